// Who serves a socket, and its text for the sysop's terminal.
#include "platform/posix/untrusted_peer.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace posix {

// Walks the text once, each branch moving i past what it consumed, so a bad byte costs only itself
// and the scan picks up again right after it. Printable ASCII is copied unchanged.
std::string EscapedForTerminal(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  auto hex = [&](unsigned char b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) {
      out += '^';
      // Flipping bit 6 gives the caret letter: 0x1B becomes [, 0x00 becomes @ and 0x7F becomes ?.
      out += static_cast<char>(b ^ 0x40);
      ++i;
      continue;
    }
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // A whole UTF-8 character passes, unless it is a C1 control.
    const int length = b >= 0xC2 && b < 0xE0   ? 2
                       : b >= 0xE0 && b < 0xF0 ? 3
                       : b >= 0xF0 && b < 0xF5 ? 4
                                               : 0;
    bool whole = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
    for (int k = 1; whole && k < length; ++k) {
      whole = (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0xC0) == 0x80;
    }
    const bool c1 = length == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (whole && !c1) {
      out.append(text.substr(i, static_cast<std::size_t>(length)));
      i += static_cast<std::size_t>(length);
    } else if (whole) {
      // For U+0080 to U+009F the second byte equals the code point, so C2 9B shows as \x9B and
      // both bytes are consumed.
      hex(static_cast<unsigned char>(text[i + 1]));
      i += 2;
    } else {
      // Only this byte is escaped; the next is judged afresh, so E2 41 gives \xE2A.
      hex(b);
      ++i;
    }
  }
  return out;
}

// Asks the kernel, not the peer: SO_PEERCRED holds the credentials recorded when the connection
// was set up. A failed query counts as a refusal, and error is left untouched on success.
bool PeerIsUserOrRoot(int fd, uid_t uid, std::string& error) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
    error = std::string("cannot tell who serves the socket: ") + std::strerror(errno);
    return false;
  }
  if (cred.uid == uid || cred.uid == 0) return true;
  error = "served by uid " + std::to_string(cred.uid) + ", who is neither you nor root";
  return false;
}

}  // namespace posix
