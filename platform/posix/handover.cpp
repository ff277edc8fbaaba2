// Looking at a descriptor a drop file names before taking it as the line.
#include "platform/posix/handover.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/ascii.h"
#include "platform/posix/terminal.h"

namespace posix {
namespace {

std::string KindOf(const struct stat& st, int fd) {
  if (S_ISREG(st.st_mode)) return "a regular file";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISFIFO(st.st_mode)) return "a pipe";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode)) return ::isatty(fd) ? "a terminal" : "a device that is no terminal";
  if (S_ISBLK(st.st_mode)) return "a block device";
  return "something else";
}

// A caller's connection: a stream socket that is connected, not one that
// listens for connections or carries datagrams.
std::string SocketProblem(int fd, const std::string& name) {
  int type = 0, listening = 0;
  socklen_t len = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0) {
    return name + " cannot be looked at (" + std::strerror(errno) + ")";
  }
  if (type != SOCK_STREAM) return name + " is a socket for datagrams, not a connection";
  len = sizeof listening;
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening) {
    return name + " is a listening socket, not a caller's connection";
  }
  struct sockaddr_storage peer {};
  len = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<struct sockaddr*>(&peer), &len) != 0) {
    return name + " is a socket with no connection (" + std::strerror(errno) + ")";
  }
  return "";
}

}  // namespace

std::string HandoverProblem(const platform::Handover& handed, bool sysopTerminal) {
  const bool socket = handed.kind == platform::Handover::Kind::kSocket;
  if (handed.descriptor < 0) {
    return std::string("the drop file names no descriptor for its ") +
           (socket ? "socket" : "serial line") +
           " (give the caller's line with --com, e.g. --com 1=stdio)";
  }
  const std::string name = "descriptor " + std::to_string(handed.descriptor);
  if (handed.descriptor > INT_MAX) return name + " is not open";
  const int fd = static_cast<int>(handed.descriptor);
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0) return name + " is not open";
  // Whatever survived the exec that started the door was not close-on-exec.
  if (flags & FD_CLOEXEC) return name + " is the door's own, not one the BBS left open";
  struct stat st {};
  if (::fstat(fd, &st) != 0) return name + " cannot be looked at (" + std::strerror(errno) + ")";
  // Standard input and output are a hand-over of their own.
  const std::string stdioHint =
      fd <= 2 ? " (a BBS that hands the caller over as standard input and output needs "
                "--com 1=stdio)"
              : "";
  if (socket) {
    if (!S_ISSOCK(st.st_mode)) return name + " is not a socket but " + KindOf(st, fd) + stdioHint;
    return SocketProblem(fd, name);
  }
  if (!S_ISCHR(st.st_mode) || !::isatty(fd)) {
    return name + " is not a serial line but " + KindOf(st, fd) + stdioHint;
  }
  if (sysopTerminal && IsTheControllingTerminal(fd)) {
    return name + " is the sysop's terminal, not a caller's line";
  }
  return "";
}

bool HandedSocketCarriesTelnet(const std::string& software) {
  // Synchronet's socket for a native door is its own pass-through.
  return platform::AsciiUpper(software).rfind("SYNCHRONET", 0) != 0;
}

}  // namespace posix
