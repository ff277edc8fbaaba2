// The notice on a sysop's terminal smaller than the door's 80 x 25 screen
// (80 x 24 is a common default, and it hides row 25: program A's status
// line, program B's last panel row). It is shown at start and again each
// time a resize makes the terminal smaller, for a few seconds, on the top
// row; the door's screen is painted whole again after it.
#pragma once

#include <string>

namespace posix {

class SizeNotice {
 public:
  static constexpr double kShownSeconds = 8;

  // The terminal's size now; the notice starts when it is too small and
  // either was not told yet or has just become smaller.
  void Size(int rows, int cols, double now);
  // True once after Size started the notice: it is drawn even if nothing
  // else is painted.
  bool Fresh() {
    const bool fresh = fresh_;
    fresh_ = false;
    return fresh;
  }
  // True while the notice should be drawn after each painting.
  bool Showing(double now) const { return until_ > now; }
  // True once, when the notice has had its time: the screen is repainted.
  bool Expired(double now);
  // Seconds until Expired should be asked, or -1.
  double DueIn(double now) const { return until_ > 0 ? (until_ > now ? until_ - now : 0) : -1; }
  // A notice is up or still to be taken down (DueIn has a time).
  bool Up() const { return until_ > 0; }
  // The notice drawn over the top row, the cursor and colours left as they were.
  std::string Bytes() const;

 private:
  int rows_ = 0, cols_ = 0;  // the size last seen
  double until_ = 0;         // 0: nothing to take down
  bool fresh_ = false;
};

}  // namespace posix
