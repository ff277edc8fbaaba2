// Code page 437 and UTF-8 at the edge of a caller's line.
#include "platform/posix/utf8_translation.h"

#include "platform/cp437.h"

namespace posix {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

// The bytes that act on a DOS screen rather than draw on it.
bool IsControl(std::uint8_t byte) {
  return byte == 0x00 || byte == 0x07 || byte == 0x08 || byte == 0x09 || byte == 0x0A ||
         byte == 0x0D || byte == kEsc;
}

}  // namespace

std::size_t Cp437ToUtf8::Put(std::uint8_t byte, char* out) {
  // Plain text is most of what the door writes: it goes as it is.
  const bool printable = byte >= 0x20 && byte < 0x7F;
  if (state_ == State::kText && printable) {
    *out = static_cast<char>(byte);
    return 1;
  }
  switch (state_) {
    case State::kEscape:
      if (byte == '[') {
        state_ = State::kControlSequence;
        *out = static_cast<char>(byte);
        return 1;
      }
      if (byte >= 0x20 && byte <= 0x2F) {  // an intermediate byte: the final one follows
        *out = static_cast<char>(byte);
        return 1;
      }
      if (byte >= 0x30 && byte <= 0x7E) {  // ESC 7, ESC c, ...
        state_ = State::kText;
        *out = static_cast<char>(byte);
        return 1;
      }
      state_ = State::kText;  // not a sequence after all: the byte is text or a control
      break;
    case State::kControlSequence:
      if (printable) {
        if (byte >= 0x40) state_ = State::kText;  // the final byte
        *out = static_cast<char>(byte);
        return 1;
      }
      state_ = State::kText;
      break;
    case State::kText:
      break;
  }
  if (byte == kEsc) state_ = State::kEscape;
  if (IsControl(byte) || printable) {
    *out = static_cast<char>(byte);
    return 1;
  }
  return platform::EncodeUtf8(platform::Cp437ToUnicode(byte), out);
}

std::size_t Cp437ToUtf8::Put(std::string_view bytes, char* out) {
  char* const start = out;
  for (const char ch : bytes) {
    const auto byte = static_cast<std::uint8_t>(ch);
    // Plain text and a control sequence's parameters, most of what the door
    // writes, go as they are and leave the state as it was.
    const bool asItIs = state_ == State::kText
                            ? byte >= 0x20 && byte < 0x7F
                            : state_ == State::kControlSequence && byte >= 0x20 && byte < 0x40;
    if (asItIs) {
      *out++ = ch;
    } else {
      out += Put(byte, out);
    }
  }
  return static_cast<std::size_t>(out - start);
}

void Utf8ToCp437::Put(std::uint8_t byte, std::string& out) {
  if (need_ > 0) {
    if (byte >= low_ && byte <= high_) {
      code_ = code_ << 6 | (byte & 0x3F);
      low_ = 0x80;
      high_ = 0xBF;
      if (--need_ > 0) return;
      const std::uint8_t key = platform::UnicodeToCp437(code_);
      // Glyphs of control bytes and of DEL would type as the controls.
      out += key >= 0x80 ? static_cast<char>(key) : kReplacement;
      return;
    }
    // Cut short: what came so far is one bad character; the byte starts anew.
    need_ = 0;
    out += kReplacement;
  }
  if (byte < 0x80) {
    out += static_cast<char>(byte);
    return;
  }
  // Lead bytes as Unicode allows them; the second byte's range shuts out
  // overlong forms, surrogates and characters past U+10FFFF.
  low_ = 0x80;
  high_ = 0xBF;
  if (byte >= 0xC2 && byte <= 0xDF) {
    need_ = 1;
    code_ = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    need_ = 2;
    code_ = byte & 0x0F;
    if (byte == 0xE0) low_ = 0xA0;
    if (byte == 0xED) high_ = 0x9F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    need_ = 3;
    code_ = byte & 0x07;
    if (byte == 0xF0) low_ = 0x90;
    if (byte == 0xF4) high_ = 0x8F;
  } else {
    out += kReplacement;  // a stray continuation byte, C0, C1 or F5-FF
  }
}

namespace {

// The length of the well-formed UTF-8 character at the start of `bytes` (2
// to 4) and its key, or 0 when `bytes` does not start with a whole one that
// code page 437 has.
std::size_t WholeUtf8Character(std::string_view bytes, char& key) {
  Utf8ToCp437 decoder;
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < 4; ++i) {
    decoder.Put(static_cast<std::uint8_t>(bytes[i]), out);
    if (out.empty()) continue;
    // A key at the first byte is ASCII or a stray byte; a character cut
    // short gives its replacement with the next byte keyed or left open.
    if (i == 0 || out.size() != 1 || decoder.Open()) return 0;
    // A character code page 437 lacks reads better as the bytes it was:
    // from a code page 437 caller they are letters and lines (0xCD 0xBB: ═╗).
    if (out[0] == Utf8ToCp437::kReplacement) return 0;
    key = out[0];
    return i + 1;
  }
  return 0;
}

}  // namespace

void Utf8OrCp437(std::string_view wire, std::string& out) {
  for (std::size_t i = 0; i < wire.size();) {
    char key = 0;
    const std::size_t length =
        static_cast<std::uint8_t>(wire[i]) >= 0xC2 ? WholeUtf8Character(wire.substr(i), key) : 0;
    if (length > 0) {
      out += key;
      i += length;
    } else {
      out += wire[i++];
    }
  }
}

}  // namespace posix
