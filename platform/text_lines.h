// Line ends of DOS and Unix text files: CR LF, a lone LF and a lone CR each
// end one line, and a ^Z ends the text. The door's field reader and the real
// machine's drop-file port naming split lines with these same rules.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

constexpr char kEndOfText = 0x1A;  // ^Z: DOS editors and BBS packages end files with it

bool IsLineEnd(char ch);
// Length of the line end at `at`: 2 for CR LF, 1 for a lone CR or LF, else 0.
std::size_t LineEndLength(const std::string& text, std::size_t at);
// Where the text ends: at its first ^Z, or its size.
std::size_t TextEnd(const std::string& text);
// Where line `n` (from 1) starts, or npos when the text ends before it.
std::size_t LineStart(const std::string& text, int n);
// Where the line that starts at `start` ends (its line end or the text's end).
std::size_t LineStop(const std::string& text, std::size_t start);

}  // namespace platform
