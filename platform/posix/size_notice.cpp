// The small-terminal notice.
#include "platform/posix/size_notice.h"

#include <string>

namespace posix {
namespace {

constexpr int kRows = 25, kCols = 80;

// "row 25", "rows 21-25", "column 80", "columns 71-80": what lies past `shown`.
std::string Hidden(const char* what, int shown, int all) {
  if (shown + 1 == all) return std::string(what) + " " + std::to_string(all);
  return std::string(what) + "s " + std::to_string(shown + 1) + "-" + std::to_string(all);
}

// What is hidden first: a narrow terminal cuts the notice at its last column.
std::string Text(int rows, int cols) {
  std::string hidden;
  if (rows < kRows) hidden = Hidden("row", rows, kRows);
  if (cols < kCols) hidden += (hidden.empty() ? "" : " and ") + Hidden("column", cols, kCols);
  const bool one =
      hidden.find('-') == std::string::npos && hidden.find(" and ") == std::string::npos;
  hidden[0] = static_cast<char>(hidden[0] - 'a' + 'A');
  return " " + hidden + (one ? " is" : " are") + " not shown: this terminal is " +
         std::to_string(cols) + " x " + std::to_string(rows) + ", the door needs 80 x 25. ";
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
    Show(Text(rows, cols), 1, cols, now, kShownSeconds);
  } else if (!small) {
    // Big enough now: the notice comes down at once, and the screen is
    // painted whole again.
    TakeDown(now);
  }
}

}  // namespace posix
