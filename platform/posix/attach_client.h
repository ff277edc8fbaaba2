// `talkdoor --attach [NODE]`: the sysop's terminal becomes the local screen
// and keyboard of the door that serves NODE's attach socket in the current
// directory, until the sysop detaches (Ctrl+]) or the door ends.
// `talkdoor --watch [NODE]` shows the same screen and sends no key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/posix/attach_frames.h"

namespace posix {

// The key that detaches; it never reaches the door.
constexpr char kDetachKey = 0x1D;  // Ctrl+]
constexpr char kStopKey = 0x1A;    // Ctrl+Z, in a watcher

// Runs the attach. `node` as given after --attach ("" when none: the one
// door serving a socket here); `nodeOf` reads it as the program reads its
// command tail. Returns the exit status: 0 after a detach or the
// door's end, 1 when there is no door to attach to, it refuses, or there is
// no terminal. `watch`: watch only (a second --attach watches too, as the
// door decides).
int RunAttach(const std::string& program, const std::string& node, const attach::NodeRule& nodeOf,
              bool watch = false);

// What comes over the socket is shown only through a console driver of the
// sysop's own, as the door shows its own terminal: parsed into cells, painted
// with clean sequences. This turns the door's UTF-8 paint back into the code
// page 437 bytes such a driver takes: characters split across calls joined,
// a broken one or one with no code page 437 byte '?', a glyph that would read
// as a control '?', and the door's erase to the row's end (CSI n X, which a
// DOS console does not know) an erase to the end of the line.
class DoorScreenText {
 public:
  std::string Convert(std::string_view bytes);

 private:
  void Take(std::uint8_t ch, std::string& out);
  char32_t code_ = 0;
  int needed_ = 0;
  std::string held_;  // ESC [ digits, until it is known to be CSI n X
};

}  // namespace posix
