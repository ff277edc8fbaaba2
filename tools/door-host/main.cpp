// door-host: a tiny BBS for trying the door. It listens on 127.0.0.1, and for
// each caller who connects (telnet 127.0.0.1 2323) writes the node's
// configuration and drop file and starts talkdoor on the connection, with
// the terminal door-host runs in as the sysop's screen. One caller at a time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef TALKDOOR_DOOR_BIN
#define TALKDOOR_DOOR_BIN "talkdoor"
#endif

namespace {

struct Options {
  int port = 2323;
  std::string nodeDir = "demo-node";
  std::string door = TALKDOOR_DOOR_BIN;
  std::string charset;  // the door's --charset; "" leaves its default
};

void Usage() {
  std::printf(
      "usage: door-host [--port N] [--node-dir DIR] [--door PATH] [--charset WHICH]\n"
      "  Listens on 127.0.0.1:N (default 2323) and runs the door for each caller,\n"
      "  this terminal being the sysop's. Node files go to DIR (default demo-node).\n"
      "  --charset is handed to the door (cp437, utf8 or auto).\n");
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage();
      std::exit(0);
    }
    if (i + 1 >= argc) return false;
    if (arg == "--port") {
      options.port = std::atoi(argv[++i]);
      if (options.port < 0 || options.port > 65535) return false;
    } else if (arg == "--node-dir") {
      options.nodeDir = argv[++i];
    } else if (arg == "--door") {
      options.door = argv[++i];
    } else if (arg == "--charset") {
      options.charset = argv[++i];
    } else {
      return false;
    }
  }
  return true;
}

bool WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// What a BBS writes before it runs a door on node 1: the door's own
// configuration (line 1: where the drop file is) and the drop file.
bool WriteNode(const std::filesystem::path& dir) {
  const std::string crlf = "\r\n";
  return WriteFile(dir / "TALKDOO1.CFG", dir.string() + crlf + "C:\\BULL\\BULL1." + crlf +
                                             "C:\\BULL\\BULL1C." + crlf + "ATZ" + crlf) &&
         WriteFile(dir / "DORINFO1.DEF",
                   "DOOR HOST" + crlf + "DEMO" + crlf + "SYSOP" + crlf + "COM1" + crlf +
                       "38400 BAUD,N,8,1" + crlf + "0" + crlf + "GUEST" + crlf + "CALLER" + crlf +
                       "LOCALHOST" + crlf + "1" + crlf + "10" + crlf + "60" + crlf + "0" + crlf) &&
         WriteFile(dir / "MACROS.DEF",
                   "BBS,bulletin board system" + crlf + "BRB,be right back" + crlf);
}

// Runs the door on the caller's socket and waits for it; the door takes the
// terminal over and gives it back when it ends.
void RunDoor(const Options& options, const std::filesystem::path& dir, int caller) {
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("door-host: fork");
    return;
  }
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const std::string com = "1=fd:" + std::to_string(caller);
    std::vector<const char*> args = {options.door.c_str(), "--com", com.c_str(), "--telnet"};
    if (!options.charset.empty()) {
      args.push_back("--charset");
      args.push_back(options.charset.c_str());
    }
    args.push_back("1");
    args.push_back(nullptr);
    ::execv(options.door.c_str(), const_cast<char* const*>(args.data()));
    std::fprintf(stderr, "door-host: cannot run %s: %s\n", options.door.c_str(),
                 std::strerror(errno));
    ::_exit(127);
  }
  // Ctrl-C while the door runs is the door's to handle, not a reason to stop the host.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &ignore, &previous);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::sigaction(SIGINT, &previous, nullptr);
  if (WIFSIGNALED(status))
    std::printf("door-host: the door ended by signal %d\n", WTERMSIG(status));
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    Usage();
    return 2;
  }
  std::error_code failed;
  std::filesystem::create_directories(options.nodeDir, failed);
  const std::filesystem::path dir = std::filesystem::absolute(options.nodeDir, failed);
  if (failed) {
    std::fprintf(stderr, "door-host: %s: %s\n", options.nodeDir.c_str(), failed.message().c_str());
    return 1;
  }

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  struct sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(options.port));
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 4) != 0) {
    std::fprintf(stderr, "door-host: cannot listen on 127.0.0.1:%d: %s\n", options.port,
                 std::strerror(errno));
    return 1;
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);

  std::printf(
      "door-host: call the door with `telnet 127.0.0.1 %d` from another terminal\n"
      "  (%s); this one is the sysop's.\n",
      port,
      options.charset == "auto"   ? "a UTF-8 terminal or a CP437 one: the door asks which"
      : options.charset == "utf8" ? "from a UTF-8 terminal"
                                  : "box drawing shows right in a CP437 terminal");
  for (;;) {
    std::printf("door-host: waiting for a caller on 127.0.0.1:%d (Ctrl-C ends)\n", port);
    std::fflush(stdout);
    const int caller = ::accept(listener, nullptr, nullptr);
    if (caller < 0) {
      if (errno == EINTR) continue;
      std::perror("door-host: accept");
      return 1;
    }
    if (!WriteNode(dir)) {
      std::fprintf(stderr, "door-host: cannot write the node files in %s\n", dir.c_str());
      ::close(caller);
      continue;
    }
    std::printf("door-host: a caller; starting %s\n", options.door.c_str());
    std::fflush(stdout);
    RunDoor(options, dir, caller);
    ::close(caller);  // the door leaves the line up; the host hangs up
    std::printf("door-host: the door has ended; the caller is hung up\n");
  }
}
