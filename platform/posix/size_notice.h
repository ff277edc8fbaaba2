// The notice on a sysop's terminal smaller than the door's 80 x 25 screen
// (80 x 24 is a common default, and it hides row 25: program A's status
// line, program B's last panel row). It is shown at start and again each
// time a resize makes the terminal smaller, for a few seconds, on the top
// row; the door's screen is painted whole again after it.
#pragma once

#include "platform/posix/brief_notice.h"

namespace posix {

class SizeNotice : public BriefNotice {
 public:
  static constexpr double kShownSeconds = 8;

  // The terminal's size now; the notice starts when it is too small and
  // either was not told yet or has just become smaller.
  void Size(int rows, int cols, double now);

 private:
  int rows_ = 0, cols_ = 0;  // the size last seen
};

}  // namespace posix
