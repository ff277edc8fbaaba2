// A caller who waits for a sysop who is not at the door (a board run under a
// daemon, the sysop paged): a waiting line in the caller's window that names
// the caller's way out, the joined line when the sysop comes, and the end
// when nobody comes in time. A chat with the sysop at the door from the start
// sees none of it.
#pragma once

#include <string>

#include "door/comm/input.h"
#include "door/door.h"

namespace door {

// Ours, each one row of the caller's window.
extern const char* const kWaitingLine;
extern const char* const kJoinedLine;
extern const char* const kNotAvailableLine;

// At the chat's start: with no sysop here the caller is told the sysop is
// being paged, and the wait begins.
void BeginSysopWait(Door& door);

// What the chat's key wait watches while the caller waits: the wait ends
// with no key once the sysop has come (the joined line is then up); the
// ending is raised when the time is up (SysopAbsent, the caller told so) or
// the caller pressed Esc (CallerLeft). Nothing once the wait is over.
AlsoWatched SysopWaitWatch(Door& door);

// One row of ours in the caller's window, in its colour, where it hides no
// typing: the window's last row, or its first while the caller types on the
// last. The cursor goes back where the chat has it.
void CallerNotice(Door& door, const std::string& text);

}  // namespace door
