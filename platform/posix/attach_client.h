// `talkdoor --attach [NODE]`: the sysop's terminal becomes the local screen
// and keyboard of the door that serves NODE's attach socket in the current
// directory, until the sysop detaches (Ctrl+]) or the door ends.
#pragma once

#include <string>
#include <string_view>

namespace posix {

// The key that detaches; it never reaches the door.
constexpr char kDetachKey = 0x1D;  // Ctrl+]

// Runs the attach. `node` as given after --attach ("" when none: the one
// door serving a socket here); `nodeIsWholeTail` reads it as the program
// reads its command tail. Returns the exit status: 0 after a detach or the
// door's end, 1 when there is no door to attach to, it refuses (a sysop is
// already attached), or there is no terminal.
int RunAttach(const std::string& program, const std::string& node, bool nodeIsWholeTail);

// What the door's UTF-8 screen becomes on a terminal without UTF-8: each
// character as the ASCII look-alike of its code page 437 byte. Sequences
// split across calls are joined.
class AsciiScreenText {
 public:
  std::string Convert(std::string_view bytes);

 private:
  char32_t code_ = 0;
  int needed_ = 0;
};

}  // namespace posix
