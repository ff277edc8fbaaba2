// A notice drawn over one row of a sysop's terminal for a few seconds (a
// terminal too small, a watcher who came or went); the door's screen is
// painted whole again once it has had its time.
#pragma once

#include <string>

namespace posix {

class BriefNotice {
 public:
  // `text` over row `row` (from 1) of a terminal `cols` wide, from `now`
  // for `seconds`; `blankRest`: the rest of the row (to the screen's 80
  // columns) is blank meanwhile, so nothing that was under the notice
  // reads on after its words.
  void Show(const std::string& text, int row, int cols, double now, double seconds,
            bool blankRest = false);
  // Taken down at once; the screen is painted whole again (Expired answers
  // on the next look).
  void TakeDown(double now);
  // True once after Show: it is drawn even if nothing else is painted.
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
  // The notice drawn over its row, the cursor and colours left as they were;
  // made once when it is shown, as it is drawn again after every painting.
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string MakeBytes() const;
  std::string text_;
  int row_ = 1, cols_ = 80;
  double until_ = 0;  // 0: nothing to take down
  bool fresh_ = false;
  bool blankRest_ = false;
  std::string bytes_;
};

}  // namespace posix
