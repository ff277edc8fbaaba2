// A notice over one row, for a few seconds.
#include "platform/posix/brief_notice.h"

#include <algorithm>

namespace posix {
namespace {

// A notice taken down before any time has passed still counts as one to
// take down.
constexpr double kNoticeEnded = 1e-9;

}  // namespace

void BriefNotice::Show(const std::string& text, int row, int cols, double now, double seconds,
                       bool blankRest) {
  text_ = text;
  blankRest_ = blankRest;
  row_ = std::max(row, 1);
  cols_ = cols;
  until_ = now + seconds;
  fresh_ = true;
  bytes_ = MakeBytes();
}

void BriefNotice::TakeDown(double now) {
  if (until_ > now) until_ = std::max(now, kNoticeEnded);
}

bool BriefNotice::Expired(double now) {
  if (until_ <= 0 || until_ > now) return false;
  until_ = 0;
  return true;
}

std::string BriefNotice::MakeBytes() const {
  const std::string text = text_.substr(0, static_cast<std::size_t>(std::max(cols_, 0)));
  // Saved and restored around it: the painting goes on where it was.
  const std::string esc = "\x1b", save = esc + "7", restore = esc + "8";
  std::string bytes = save + esc + "[" + std::to_string(row_) + ";1H" + esc + "[0;1;37;41m" + text;
  const int rest = std::min(cols_, 80) - static_cast<int>(text.size());
  if (blankRest_ && rest > 0) bytes += esc + "[0m" + esc + "[" + std::to_string(rest) + "X";
  return bytes + restore;
}

}  // namespace posix
