// The small-terminal notice.
#include "platform/posix/size_notice.h"

#include <algorithm>

namespace posix {
namespace {

constexpr int kRows = 25, kCols = 80;
// A notice taken down by a resize before any time has passed still counts
// as one to take down.
constexpr double kNoticeEnded = 1e-9;

// "row 25", "rows 21-25", "column 80", "columns 71-80": what lies past `shown`.
std::string Hidden(const char* what, int shown, int all) {
  if (shown + 1 == all) return std::string(what) + " " + std::to_string(all);
  return std::string(what) + "s " + std::to_string(shown + 1) + "-" + std::to_string(all);
}

}  // namespace

void SizeNotice::Size(int rows, int cols, double now) {
  if (rows <= 0 || cols <= 0) return;
  const bool small = rows < kRows || cols < kCols;
  const bool first = rows_ == 0;
  const bool shrank = rows < rows_ || cols < cols_;
  rows_ = rows;
  cols_ = cols;
  if (small && (first || shrank)) {
    until_ = now + kShownSeconds;
    fresh_ = true;
  } else if (!small && until_ > now) {
    // Big enough now: the notice comes down at once, and the screen is
    // painted whole again (Expired answers on the next look).
    until_ = std::max(now, kNoticeEnded);
  }
}

bool SizeNotice::Expired(double now) {
  if (until_ <= 0 || until_ > now) return false;
  until_ = 0;
  return true;
}

std::string SizeNotice::Bytes() const {
  // What is hidden first: a narrow terminal cuts the notice at its last column.
  std::string hidden;
  if (rows_ < kRows) hidden = Hidden("row", rows_, kRows);
  if (cols_ < kCols) hidden += (hidden.empty() ? "" : " and ") + Hidden("column", cols_, kCols);
  const bool one =
      hidden.find('-') == std::string::npos && hidden.find(" and ") == std::string::npos;
  hidden[0] = static_cast<char>(hidden[0] - 'a' + 'A');
  std::string text = " " + hidden + (one ? " is" : " are") + " not shown: this terminal is " +
                     std::to_string(cols_) + " x " + std::to_string(rows_) +
                     ", the door needs 80 x 25. ";
  text.resize(std::min<std::size_t>(text.size(), static_cast<std::size_t>(cols_)));
  // Saved and restored around it: the painting goes on where it was.
  const std::string esc = "\x1b", save = esc + "7", restore = esc + "8";
  return save + "\x1b[1;1H\x1b[0;1;37;41m" + text + restore;
}

}  // namespace posix
