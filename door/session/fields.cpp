// Reading a DOS text file by fields and by lines.
#include "door/session/fields.h"

#include <utility>

#include "platform/platform.h"

namespace door {

using platform::IsLineEnd;
using platform::LineEndLength;

FieldReader::FieldReader(std::string bytes) : text_(std::move(bytes)) {
  // The text is cut at its end mark once, here, so the readers below need only compare pos_ with
  // the size.
  text_.resize(platform::TextEnd(text_));
}

bool FieldReader::AtEnd() const {
  return pos_ >= text_.size();
}

std::string FieldReader::ReadField() {
  const std::size_t size = text_.size();
  while (pos_ < size && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;

  std::string value;
  if (pos_ < size && text_[pos_] == '"') {
    ++pos_;
    while (pos_ < size && text_[pos_] != '"' && !IsLineEnd(text_[pos_])) value += text_[pos_++];
    // A value whose quote is never closed stops at the line end, which is left for the last step
    // to consume.
    if (pos_ < size && text_[pos_] == '"') ++pos_;
    // Whatever follows the closing quote up to the separator is not part of the value.
    while (pos_ < size && text_[pos_] != ',' && !IsLineEnd(text_[pos_])) ++pos_;
  } else {
    while (pos_ < size && text_[pos_] != ',' && !IsLineEnd(text_[pos_])) {
      if (text_[pos_] != '\t') value += text_[pos_];
      ++pos_;
    }
  }

  // Just one separator goes, so a,,b reads as a, an empty field, then b.
  if (pos_ < size) pos_ += text_[pos_] == ',' ? 1 : LineEndLength(text_, pos_);
  return value;
}

std::string FieldReader::ReadLine() {
  const std::size_t size = text_.size();
  const std::size_t start = pos_;
  while (pos_ < size && !IsLineEnd(text_[pos_])) ++pos_;
  std::string line = text_.substr(start, pos_ - start);
  // After a field closed by a comma this returns the rest of that line; after one closed by a line
  // end, the next line.
  pos_ += LineEndLength(text_, pos_);
  return line;
}

int FieldReader::LinesLeft() const {
  int lines = 0;
  // Counting moves a copy, so the reading position stays put.
  std::size_t at = pos_;
  while (at < text_.size()) {
    while (at < text_.size() && !IsLineEnd(text_[at])) ++at;
    ++lines;
    at += LineEndLength(text_, at);
  }
  return lines;
}

std::string WithoutControls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Where char is signed, bytes from 0x80 up would compare as negative and be dropped.
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && byte != 0x7F) out += ch;
  }
  return out;
}

}  // namespace door
