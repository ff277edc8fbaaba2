// Line ends of DOS and Unix text files.
#include "platform/text_lines.h"

namespace platform {

bool IsLineEnd(char ch) {
  return ch == '\r' || ch == '\n';
}

std::size_t LineEndLength(const std::string& text, std::size_t at) {
  if (at >= text.size()) return 0;
  // CR LF is tested first so that it ends one line, not two: in "a\r\nb", position 1 gives 2.
  if (text[at] == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
  return text[at] == '\n' ? 1 : 0;
}

std::size_t TextEnd(const std::string& text) {
  const std::size_t end = text.find(kEndOfText);
  return end == std::string::npos ? text.size() : end;
}

std::size_t LineStop(const std::string& text, std::size_t start) {
  const std::size_t end = TextEnd(text);
  std::size_t at = start;
  while (at < end && !IsLineEnd(text[at])) ++at;
  return at;
}

std::size_t LineStart(const std::string& text, int n) {
  const std::size_t end = TextEnd(text);
  std::size_t at = 0;
  for (int line = 1; line < n; ++line) {
    at = LineStop(text, at);
    // The text ended without a line end, so no further line follows.
    if (at >= end) return std::string::npos;
    at += LineEndLength(text, at);
  }
  return at;
}

}  // namespace platform
