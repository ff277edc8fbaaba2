// What comes from the far end of a Unix socket in a directory others may
// write: who serves it, and its text made fit to be shown on the sysop's
// terminal. Every path that prints what a socket (or its name) said goes
// through these.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace posix {

// `text` fit for the sysop's terminal: controls (C0, DEL, C1, in UTF-8 or
// not) and bytes that are not UTF-8 in visible escaped form (^[, \x9B).
std::string EscapedForTerminal(std::string_view text);

// True when the peer of a connected Unix socket is `uid` or root; otherwise
// false with the peer's uid (or the failure) in `error`.
bool PeerIsUserOrRoot(int fd, uid_t uid, std::string& error);

}  // namespace posix
