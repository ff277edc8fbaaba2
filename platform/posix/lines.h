// Lines of the real machine: a serial device or pty, a descriptor the BBS
// left open (fd:K), or the door's standard input and output (stdio); and the
// telnet layer on any of them.
#pragma once

#include <memory>
#include <string>

#include "platform/line.h"
#include "platform/posix/charset_line.h"

namespace posix {

// `where` is a device path, "fd:K" or "stdio". Null with a reason when it
// cannot be opened. With `telnet` the line carries telnet; with an
// `encoding` the caller's terminal may read UTF-8 (telnet comes off first,
// the encoding after it). Null `encoding`: the bytes pass as they are.
std::unique_ptr<platform::Line> OpenLine(const std::string& where, bool telnet, std::string& error,
                                         std::shared_ptr<const CallerEncoding> encoding = nullptr);

// Every open line is told the BBS hung up (SIGHUP): carrier is gone.
void HangUpAllLines();

}  // namespace posix
