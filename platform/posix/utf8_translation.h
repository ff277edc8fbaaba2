// Code page 437 and UTF-8 at the edge of a caller's line: the door's bytes
// on their way out, the caller's typing on its way in. Both keep their state
// between calls, so a sequence or a character may be cut anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace posix {

// The door's code page 437 output as a UTF-8 terminal must get it. Each text
// byte, 0x7F and 0x80-0xFF included, becomes its character; so do the glyph
// bytes 0x01-0x1F a DOS screen draws (program B's arrows), so every byte the
// door counts as one column stays one. NUL, BEL, BS, TAB, LF, CR and ESC stay
// controls, and an escape sequence passes byte for byte.
class Cp437ToUtf8 {
 public:
  // The most bytes one byte becomes.
  static constexpr std::size_t kMostBytes = 4;
  // Writes the translation of one byte at `out`, which has room for
  // kMostBytes; gives how many bytes it wrote (at least one).
  std::size_t Put(std::uint8_t byte, char* out);
  // The same for each of `bytes` in turn, at `out` with room for
  // kMostBytes each; gives how many bytes it wrote.
  std::size_t Put(std::string_view bytes, char* out);
  // Starts afresh outside any sequence.
  void Reset() { state_ = State::kText; }

 private:
  enum class State { kText, kEscape, kControlSequence };
  State state_ = State::kText;
};

// The caller's UTF-8 typing as code page 437 keys: each character one key,
// whichever reads it arrives in. A character code page 437 has not got, or
// one it has only as a control glyph, is '?'; so is each invalid, overlong or
// cut-short sequence (its longest valid start) and each stray byte, so no
// byte a caller sends becomes a control it did not type as one.
class Utf8ToCp437 {
 public:
  static constexpr char kReplacement = '?';
  // Appends the keys of one byte to `out` (none while a character is open).
  void Put(std::uint8_t byte, std::string& out);
  // Bytes of a character still to come.
  bool Open() const { return need_ > 0; }
  void Reset() { need_ = 0; }

 private:
  int need_ = 0;  // continuation bytes the open character still needs
  char32_t code_ = 0;
  std::uint8_t low_ = 0x80, high_ = 0xBF;  // the range of the next continuation byte
};

// The typing of a caller whose terminal may read either, as it reaches a
// door behind a BBS that converts the door's output but not its input:
// each whole, well-formed UTF-8 character of two to four bytes within one
// read, of those code page 437 has, becomes its key; every other byte is a
// code page 437 key as it stands. A UTF-8 terminal sends a character in one
// write, so nothing is held for bytes to come, and a code page 437 caller's
// lone byte is never kept waiting. The code page 437 runs this takes for
// UTF-8 are few, and not typed in a chat: \xC2 or \xC3 (a line character)
// followed by a letter or sign of 0x80-0xBF, \xC6 \x92, \xCE or \xCF (line
// characters) followed by some of 0x80-0xB5, and \xE2 (Greek Gamma)
// followed by two bytes of 0x80-0xBF.
void Utf8OrCp437(std::string_view wire, std::string& out);

}  // namespace posix
