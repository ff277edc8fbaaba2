// The caller's line handed over by the drop file alone: a DOOR32.SYS naming
// a socket the door inherited, with no --com; the telnet the door speaks on
// it by the BBS software the file names, or as the command line says; and
// descriptors that are not what the file says, refused before any use.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::CallerLine;
using e2e::DoorRun;
using e2e::Node;

constexpr int kPlanted = 250;  // where a case leaves its descriptor for the door

std::string Door32(const std::string& comm, const std::string& descriptor,
                   const std::string& software) {
  return comm + "\r\n" + descriptor + "\r\n38400\r\n" + software +
         "\r\n7\r\nGUEST CALLER\r\nguest\r\n10\r\n45\r\n1\r\n1\r\n";
}

// The door as the BBS starts it: the drop file's path and the node, no line.
Node HandedNode(CallerLine line, const std::string& door32, std::vector<std::string> options) {
  Node node = e2e::NodeFor(TALKDOOR_BIN, line);
  node.writeDropFile = false;
  node.files = {{"DOOR32.SYS", door32}};
  node.args = std::move(options);
  node.args.insert(node.args.end(), {"--bbs-name", "ORBIT BBS", "--drop-file", "DOOR32.SYS", "1"});
  return node;
}

struct HandedCase {
  const char* name;
  std::string software;  // DOOR32.SYS line 4
  CallerLine line;       // kTelnetSocket: the caller's side speaks telnet
  std::vector<std::string> options;
  bool hangsUp;  // End shuts the socket down (else it is the BBS's to keep)
};

const std::vector<HandedCase>& HandedCases() {
  static const std::vector<HandedCase> cases = {
      {"a raw telnet socket", "Magicka 0.16", CallerLine::kTelnetSocket, {}, true},
      {"Synchronet's pass-through",
       "Synchronet BBS for Linux  Version 3.22a",
       CallerLine::kSocket,
       {},
       false},
      {"--no-telnet on a raw socket", "Magicka 0.16", CallerLine::kSocket, {"--no-telnet"}, false},
      {"--telnet on Synchronet's",
       "Synchronet BBS for Linux  Version 3.20",
       CallerLine::kTelnetSocket,
       {"--telnet"},
       true},
  };
  return cases;
}

TEST(HandedLine, TheSocketDoor32NamesCarriesTheChatUntilTheCallerHangsUp) {
  for (const HandedCase& c : HandedCases()) {
    SCOPED_TRACE(c.name);
    DoorRun run(HandedNode(c.line, Door32("2", "{fd}", c.software), c.options));
    ASSERT_TRUE(run.ChatOpen(e2e::kTitleA)) << run.Dump();
    if (c.line == CallerLine::kTelnetSocket) {
      const std::vector<std::string>& told = run.Negotiation();
      EXPECT_NE(std::find(told.begin(), told.end(), "WILL 1"), told.end()) << "the door echoes";
    } else {
      EXPECT_EQ(run.CallerBytes().find('\xFF'), std::string::npos) << "no telnet on this socket";
    }
    ASSERT_TRUE(run.CallerTypes("hello door")) << run.Dump();
    ASSERT_TRUE(run.SysopSees("hello door")) << run.Dump();
    ASSERT_TRUE(run.SysopTypes("hi caller", 2, 1)) << run.Dump();
    ASSERT_TRUE(run.CallerSees("hi caller")) << run.Dump();
    run.CallerHangsUp();
    ASSERT_TRUE(run.Exits()) << run.Dump();
    const std::vector<std::string> log = run.Log();
    ASSERT_GE(log.size(), 2u) << run.Dump();
    EXPECT_EQ(log[log.size() - 2], e2e::kDropped);
    EXPECT_EQ(log.back(), e2e::kExited);
  }
}

TEST(HandedLine, EndDoesWhatTheHandedSocketAllows) {
  for (const HandedCase& c : HandedCases()) {
    SCOPED_TRACE(c.name);
    DoorRun run(HandedNode(c.line, Door32("2", "{fd}", c.software), c.options));
    ASSERT_TRUE(run.ChatOpen(e2e::kTitleA)) << run.Dump();
    ASSERT_TRUE(run.CallerTypes("hi")) << run.Dump();
    run.SysopKeys("\x1b[F");
    if (c.hangsUp) {
      ASSERT_TRUE(run.Until([&] { return run.CallerLineDropped(); }, 10)) << run.Dump();
    }
    ASSERT_TRUE(run.Exits()) << run.Dump();
    const std::vector<std::string> log = run.Log();
    const std::string said = c.hangsUp
                                 ? "Sysop disconnected caller!"
                                 : "Sysop ended chat! No line to drop: caller back to the BBS";
    EXPECT_NE(std::find(log.begin(), log.end(), said), log.end()) << run.Dump();
  }
}

// Leaves `fd` at kPlanted in the door's process, open across its exec.
bool Plant(int fd) {
  if (fd < 0 || ::dup2(fd, kPlanted) != kPlanted) return false;
  if (fd != kPlanted) ::close(fd);
  return true;
}

int ListeningSocket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 1) != 0) {
    return -1;
  }
  return fd;
}

// Each is refused at once with the exit status of a line the door cannot
// open and the reason on standard error; the door never reads or writes it.
TEST(HandedLine, DescriptorsThatAreNotWhatTheDropFileSaysAreRefused) {
  struct Case {
    const char* name;
    std::string comm, descriptor;
    std::function<bool(const std::string& dir)> setUp;  // in the door's process
    std::string says;
  };
  const std::string planted = std::to_string(kPlanted);
  const std::string name = "descriptor " + planted;
  const std::string stdioHint =
      " (a BBS that hands the caller over as standard input and output needs --com 1=stdio)";
  const std::vector<Case> cases = {
      {"closed", "2", planted, nullptr, name + " is not open"},
      {"a regular file", "2", planted,
       [](const std::string& dir) {
         return Plant(::open((dir + "/plain").c_str(), O_RDWR | O_CREAT, 0600));
       },
       name + " is not a socket but a regular file"},
      {"a pipe", "2", planted,
       [](const std::string&) {
         int fds[2];
         return ::pipe(fds) == 0 && Plant(fds[0]);
       },
       name + " is not a socket but a pipe"},
      {"a listening socket", "2", planted,
       [](const std::string&) { return Plant(ListeningSocket()); },
       name + " is a listening socket, not a caller's connection"},
      {"a datagram socket", "2", planted,
       [](const std::string&) { return Plant(::socket(AF_INET, SOCK_DGRAM, 0)); },
       name + " is a socket for datagrams, not a connection"},
      {"a socket never connected", "2", planted,
       [](const std::string&) { return Plant(::socket(AF_INET, SOCK_STREAM, 0)); },
       name + " is a socket with no connection (Transport endpoint is not connected)"},
      {"none (-1)", "2", "-1", nullptr,
       "the drop file names no descriptor for its socket (give the caller's line with --com, "
       "e.g. --com 1=stdio)"},
      {"standard input, a terminal", "2", "0", nullptr,
       "descriptor 0 is not a socket but a terminal" + stdioHint},
      {"a socket as a serial handle", "1", planted,
       [](const std::string&) {
         int fds[2];
         return ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0 && Plant(fds[0]);
       },
       name + " is not a serial line but a socket"},
      {"the sysop's terminal as a serial handle", "1", "0", nullptr,
       "descriptor 0 is the sysop's terminal, not a caller's line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node = HandedNode(CallerLine::kSerialPty, Door32(c.comm, c.descriptor, "BBS 1.0"), {});
    node.beforeExec = c.setUp;
    DoorRun run(node);
    ASSERT_TRUE(run.Exits(15)) << run.Dump();
    ASSERT_TRUE(WIFEXITED(run.Status())) << run.Dump();
    EXPECT_EQ(WEXITSTATUS(run.Status()), 5) << run.Dump();
    EXPECT_NE(
        run.SysopBytes().find(
            "talkdoor: cannot take the caller's line the drop file names: " + c.says + "\r\n"),
        std::string::npos)
        << run.SysopBytes();
  }
}

}  // namespace
