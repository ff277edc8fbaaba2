// The line a drop file says the BBS left open for the door: what the
// descriptor really is, looked at before the door uses it, and whether the
// door speaks telnet on it.
#pragma once

#include <string>

#include "platform/platform.h"

namespace posix {

// "" when descriptor `handed.descriptor` may be taken as the caller's line
// of that kind: open, inherited (every descriptor the door opens itself is
// close-on-exec), and a connected stream socket for a socket or a terminal
// for a serial handle, but not the controlling terminal when that is the
// sysop's screen (`sysopTerminal`). Else why not, in words for the sysop.
std::string HandoverProblem(const platform::Handover& handed, bool sysopTerminal);

// Whether the door speaks telnet on a handed socket when the command line
// does not say: DOOR32.SYS's comm type 2 is a telnet connection, raw, but
// for a BBS known to hand over its own pass-through socket, on which it
// has taken the caller's telnet out already.
bool HandedSocketCarriesTelnet(const std::string& software);

}  // namespace posix
