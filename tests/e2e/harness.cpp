// The end-to-end harness: node files, the two ptys or the socket, the door's
// process, and a terminal emulator on each side.
#include "tests/e2e/harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/cp437.h"
#include "platform/sim/machine.h"

namespace e2e {
namespace {

// WILL, WONT, DO and DONT are the unbroken run 251 to 254, and FromTelnet tells an option request
// from other commands by that range.
constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                        kSe = 240;
constexpr unsigned char kEcho = 1, kSga = 3, kBinary = 0, kNaws = 31, kTtype = 24;

// The steady clock keeps deadlines and read budgets right when the system's time of day is
// changed.
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Matters most for a descriptor opened before the fork: a door that inherited the test's end of
// its own line would hold it open and miss the caller's hang-up.
void CloseOnExec(int fd) {
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Writes to a non-blocking descriptor until all is taken, waiting up to 100 ms at a time when the
// far end is full. Nothing is read meanwhile, unlike in CallerFloods, which drains both sides as
// it writes.
void WriteFully(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      struct pollfd p = {fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return;  // the far end is gone: the test sees it elsewhere
    }
  }
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Gives the form the tests search for in Negotiation: verb 251 with option 1 becomes "WILL 1". The
// verb must be one of the four, as whatever is not WILL, WONT or DO is called DONT.
std::string NegotiationName(unsigned char verb, unsigned char option) {
  const char* name = verb == kWill ? "WILL" : verb == kWont ? "WONT" : verb == kDo ? "DO" : "DONT";
  return std::string(name) + " " + std::to_string(option);
}

// Built from a list of characters and not from a C string, so that option 0 stays in as the third
// byte.
std::string Telnet(unsigned char verb, unsigned char option) {
  return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

// The caller's client: `cols` x 24, character mode, the door echoes.
std::string NawsReport(int cols) {
  // Width and height go as two bytes each, high byte first, with the high bytes fixed at 0. For 80
  // columns the report is 255 250 31 0 80 0 24 255 240. `cols` must stay below 255, since a 255
  // inside a subnegotiation would read as a command.
  return std::string{static_cast<char>(kIac),
                     static_cast<char>(kSb),
                     static_cast<char>(kNaws),
                     0,
                     static_cast<char>(cols),
                     0,
                     24,
                     static_cast<char>(kIac),
                     static_cast<char>(kSe)};
}

}  // namespace

Node NodeFor(const std::string& program, CallerLine line, const std::string& number) {
  Node node;
  node.program = program;
  node.line = line;
  node.node = number;
  return node;
}

// --- DoorRun --------------------------------------------------------------

DoorRun::DoorRun(const Node& node) : node_(node) {
  // A hosted door gets no line here: it listens on a port of its own, and CallTheHost connects to
  // it later.
  const bool hosted = node.line == CallerLine::kDoorHost;
  telnet_ = node.line == CallerLine::kTelnetSocket || hosted;
  // Every telnet line is a socket, but kSocket and kFossilSocket are sockets that carry the bytes
  // as they are.
  socket_ = telnet_ || node.line == CallerLine::kSocket || node.line == CallerLine::kFossilSocket;
  sysop_ = std::make_unique<Terminal>(25, 80);
  caller_ = std::make_unique<sim::Screen>(
      24, node.callerCols, node.callerUtf8 ? sim::Screen::Input::Utf8 : sim::Screen::Input::Cp437);
  // Both terminals answer what they are asked, as real ones do.
  sysop_->OnAnswer([this](const std::string& answer) {
    ++sysopAnswers_;
    SysopKeys(answer);
  });
  if (node.callerAnswers) {
    caller_->OnAnswer([this](const std::string& answer) { CallerSends(answer); });
  }

  char tmpl[] = "/tmp/talkdoor-e2e-XXXXXX";
  // mkdtemp fills in the template and makes the directory. A directory given by the node is used
  // as it is, and the destructor leaves that one in place.
  dir_ = node.dir.empty() ? ::mkdtemp(tmpl) : node.dir;
  int doorEnd = -1;
  std::vector<std::string> args;
  if (hosted) {
    args = {node.program, "--port", "0", "--node-dir", dir_};
  } else {
    // The line comes first because WriteNode puts the number of the door's descriptor into the
    // files wherever they say {fd}.
    doorEnd = OpenLine(args);
    WriteNode(doorEnd);
  }

  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(node.sysopRows);
  size.ws_col = static_cast<unsigned short>(node.sysopCols);
  // forkpty in two steps, so the terminal's mode is known before the door
  // can change it.
  int sysopSlave = -1;
  // The window size is set as the pty is made, so the door finds it right from its first look.
  if (::openpty(&sysopFd_, &sysopSlave, nullptr, nullptr, &size) == 0) {
    ::tcgetattr(sysopSlave, &sysopStartMode_);
    pid_ = ::fork();
  }
  // From here to execv is the child. Its exit status tells what failed: 125 for the case's
  // beforeExec, 126 for the set-up of terminal, line or directory, 127 for the exec itself.
  if (pid_ == 0) {
    ::close(sysopFd_);
    if (node.sysopTerminal) {
      // Starts a new session with the pty as its controlling terminal and puts it on descriptors
      // 0, 1 and 2.
      if (::login_tty(sysopSlave) != 0) ::_exit(126);
    } else {
      const int null = ::open("/dev/null", O_RDWR);
      // Without a sysop's terminal the door gets a session with no controlling terminal at all, so
      // opening /dev/tty cannot reach the terminal the tests were started from.
      if (::setsid() < 0 || null < 0) ::_exit(126);
      for (const int fd : {0, 1, 2}) ::dup2(null, fd);
      ::close(null);
      ::close(sysopSlave);
    }
    // Done after login_tty, which would otherwise overwrite 0 and 1 again. Descriptor 2 stays on
    // the sysop's terminal, and the copies made by dup2 survive the exec although lineSlave_
    // itself is closed by it.
    if (node.line == CallerLine::kStdioPty &&
        (::dup2(lineSlave_, 0) != 0 || ::dup2(lineSlave_, 1) != 1)) {
      ::_exit(126);
    }
    // Relative names on the command line, such as DOOR32.SYS, are looked up in the node's
    // directory from here on.
    if (::chdir(dir_.c_str()) != 0) ::_exit(126);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("TERM", "xterm", 1);
    ::unsetenv("LINES");
    ::unsetenv("COLUMNS");
    // Runs last before the exec, in the child alone, so what a case does to descriptors here
    // reaches the door and leaves the test's own process untouched.
    if (node.beforeExec && !node.beforeExec(dir_)) ::_exit(125);
    // The pointers lead into the strings of `args`, which must stay unchanged until execv. execv
    // searches no PATH and runs after the chdir, so a relative program path counts from the node's
    // directory.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // The test must not keep a copy of the door's end, or the line would not read as closed when the
  // door goes.
  if (doorEnd >= 0) ::close(doorEnd);
  // ReadSysop learns that the door has gone from EIO, which the master reports when no slave is
  // open any more, this one included.
  if (sysopSlave >= 0) ::close(sysopSlave);
  if (sysopFd_ >= 0) {
    CloseOnExec(sysopFd_);
    ::fcntl(sysopFd_, F_SETFL, ::fcntl(sysopFd_, F_GETFL) | O_NONBLOCK);
  }
  // The client speaks first on a telnet line. For a hosted door this waits until CallTheHost has a
  // connection.
  if (telnet_ && !hosted) ClientOpens();
}

void DoorRun::WriteNode(int doorEnd) {
  const Node& node = node_;
  const std::string& n = node.node;
  if (node.writeConfig) {
    WriteFile(dir_ + "/TALKDOO" + n + ".CFG",
              dir_ + "\r\nC:\\BULL\\BULL1.\r\nC:\\BULL\\BULL1C.\r\nATZ\r\n");
  }
  // Both FOSSIL lines are marked by -1 on the last line of DORINFO, the others by 0.
  const bool fossilMode =
      node.line == CallerLine::kFossilPty || node.line == CallerLine::kFossilSocket;
  const char* fossil = fossilMode ? "-1" : "0";
  if (node.writeDropFile) {
    WriteFile(dir_ + "/DORINFO" + n + ".DEF",
              node.bbs + "\r\n" + node.sysopFirst + "\r\n" + node.sysopLast + "\r\nCOM1\r\n" +
                  node.speed + "\r\n0\r\n" + node.userFirst + "\r\n" + node.userLast + "\r\n" +
                  node.city + "\r\n" + node.graphics + "\r\n" + node.security + "\r\n" +
                  node.minutes + "\r\n" + fossil + "\r\n");
  }
  // Written after the configuration and DORINFO, so an entry with the same path replaces the
  // standard file.
  for (const Node::File& file : node.files) {
    const std::filesystem::path path = std::filesystem::path(dir_) / file.path;
    std::filesystem::create_directories(path.parent_path());
    std::string bytes = InDir(file.bytes);
    // {dir} has been replaced by now. With the door's end on descriptor 7, "{fd}" becomes "7"; on
    // a pty line there is no such end and it becomes "-1".
    for (std::size_t at; (at = bytes.find("{fd}")) != std::string::npos;) {
      bytes.replace(at, 4, std::to_string(doorEnd));
    }
    WriteFile(path.string(), bytes);
    if (file.executable) ::chmod(path.c_str(), 0755);
  }
  if (!node.macros.empty()) WriteFile(dir_ + "/MACROS.DEF", node.macros);
}

// The caller's line and the door's command line; returns the door's end of
// a socket (closed here once the door has it), or -1.
int DoorRun::OpenLine(std::vector<std::string>& args) {
  std::string where;
  int doorEnd = -1;
  if (socket_) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return -1;
    // The test keeps one end as lineFd_. The other has no close-on-exec flag, so the door inherits
    // it under the same number.
    lineFd_ = fds[0];
    doorEnd = fds[1];
    // Small buffers at the door's sending side and the test's receiving side make the line fill up
    // after little output.
    if (node_.lineBuffer > 0) {
      ::setsockopt(doorEnd, SOL_SOCKET, SO_SNDBUF, &node_.lineBuffer, sizeof node_.lineBuffer);
      ::setsockopt(lineFd_, SOL_SOCKET, SO_RCVBUF, &node_.lineBuffer, sizeof node_.lineBuffer);
    }
    where = "fd:" + std::to_string(doorEnd);
  } else {
    char name[256];
    // The slave stays open in the test after the fork, so the line does not look hung up before
    // the door has opened it by name.
    if (::openpty(&lineFd_, &lineSlave_, name, nullptr, nullptr) != 0) return -1;
    struct termios raw {};
    ::tcgetattr(lineSlave_, &raw);
    ::cfmakeraw(&raw);
    // lineMode starts from raw and may change whatever it likes; without it the door finds a raw
    // line.
    if (node_.lineMode) node_.lineMode(raw);
    ::tcsetattr(lineSlave_, TCSANOW, &raw);
    CloseOnExec(lineSlave_);
    where = name;
  }
  // Set before the fork, so the door does not carry the caller's end through its exec. O_NONBLOCK
  // lets ReadCaller drain the line until EAGAIN.
  CloseOnExec(lineFd_);
  ::fcntl(lineFd_, F_SETFL, ::fcntl(lineFd_, F_GETFL) | O_NONBLOCK);
  if (node_.line == CallerLine::kStdioPty) where = "stdio";
  // A node with its own args decides the whole command line: no --com or --telnet is added, and
  // the node's options and number are left out unless the args hold them.
  if (!node_.args.empty()) {
    args = {InDir(node_.program)};
    for (const std::string& arg : node_.args) {
      std::string a = InDir(arg);
      for (std::size_t at; (at = a.find("{fd}")) != std::string::npos;) {
        a.replace(at, 4, std::to_string(doorEnd));
      }
      args.push_back(a);
    }
    return doorEnd;
  }
  // A telnet socket whose door end is 7 gives: program --com 1=fd:7 --telnet, then the options,
  // then the node number.
  args = {node_.program, "--com", "1=" + where};
  if (telnet_) args.push_back("--telnet");
  args.insert(args.end(), node_.options.begin(), node_.options.end());
  args.push_back(node_.node);
  return doorEnd;
}

// Sets a mode that differs from raw in each flag ChangedFromBbsMode looks at, so a door that fails
// to put the line back is noticed. The two must be changed together.
void BbsLineMode(struct termios& t) {
  ::cfsetspeed(&t, B2400);
  t.c_cflag = (t.c_cflag | CRTSCTS | HUPCL) & ~static_cast<tcflag_t>(CLOCAL);
  t.c_iflag |= ISTRIP | IXON | IXOFF | ICRNL;
  t.c_oflag |= OPOST;
  t.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
}

// Returns an empty string when all is as BbsLineMode set it. Otherwise it names the differences: a
// flag that was lost has a minus, one that was gained has none, so ECHO cleared and CLOCAL set
// give " clocal -echo".
std::string ChangedFromBbsMode(const struct termios& t) {
  std::string out;
  if (::cfgetospeed(&t) != B2400) out += " speed";
  const struct {
    tcflag_t flags;
    tcflag_t bit;
    bool on;
    const char* name;
  } kWanted[] = {{t.c_cflag, CRTSCTS, true, "crtscts"}, {t.c_cflag, HUPCL, true, "hupcl"},
                 {t.c_cflag, CLOCAL, false, "clocal"},  {t.c_iflag, ISTRIP, true, "istrip"},
                 {t.c_iflag, IXON, true, "ixon"},       {t.c_iflag, IXOFF, true, "ixoff"},
                 {t.c_iflag, ICRNL, true, "icrnl"},     {t.c_oflag, OPOST, true, "opost"},
                 {t.c_lflag, ECHO, true, "echo"},       {t.c_lflag, ICANON, true, "icanon"},
                 {t.c_lflag, ISIG, true, "isig"},       {t.c_lflag, IEXTEN, true, "iexten"}};
  for (const auto& w : kWanted) {
    if (((w.flags & w.bit) != 0) != w.on) out += std::string(" ") + (w.on ? "-" : "") + w.name;
  }
  return out;
}

std::string DoorRun::InDir(std::string text) const {
  // Each search starts again from the front, so the loop ends because dir_ does not itself contain
  // "{dir}".
  for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir_);
  return text;
}

// A client opens with its own offers: the door must refuse TTYPE.
void DoorRun::ClientOpens() {
  // The window size goes out at once, without waiting for the door's DO; FromTelnet sends it again
  // when that DO arrives.
  ToLine(Telnet(kWill, kTtype) + Telnet(kWill, kNaws) + NawsReport(node_.callerCols));
}

// lineFd_ is simply overwritten, so an earlier call has to be ended with CallerHangsUp first.
// Returns false if the door does not announce its port in time or the connection fails.
bool DoorRun::CallTheHost(double seconds) {
  const std::string said = "waiting for a caller on 127.0.0.1:";
  std::size_t at = std::string::npos;
  // rfind takes the latest announcement, as a host that waits for another caller may have printed
  // more than one.
  if (!Until([&] { return (at = sysopBytes_.rfind(said)) != std::string::npos; }, seconds)) {
    return false;
  }
  // atoi starts right after the colon and stops at the first character that is not a digit.
  const int port = std::atoi(sysopBytes_.c_str() + at + said.size());
  lineFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(lineFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  ::fcntl(lineFd_, F_SETFL, ::fcntl(lineFd_, F_GETFL) | O_NONBLOCK);
  // A new call starts with a fresh line: not dropped, and the telnet parser back in its data
  // state, which is 0. The bytes of earlier calls stay in callerBytes_.
  lineDropped_ = false;
  telnetState_ = 0;
  ClientOpens();
  return true;
}

// pid_ is above 0 just while the door is not yet reaped, so the kill cannot hit a process that was
// given the same number later. The wait leaves no zombie behind.
DoorRun::~DoorRun() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {sysopFd_, lineFd_, lineSlave_}) {
    if (fd >= 0) ::close(fd);
  }
  std::error_code ignored;
  if (!dir_.empty() && node_.dir.empty()) std::filesystem::remove_all(dir_, ignored);
}

// Setting pid_ to -1 is what marks the door as ended for Exits, Signal and the destructor. status_
// keeps the raw wait status, to be read with WIFEXITED and the like.
void DoorRun::Reap(bool block) {
  if (pid_ <= 0) return;
  int status = 0;
  if (::waitpid(pid_, &status, block ? 0 : WNOHANG) == pid_) {
    pid_ = -1;
    status_ = status;
  }
}

// Opens the slave a second time and writes NULs until the pty takes no more, so the door's next
// output finds it full. It stays full until ReadSysop drains it, which Pump leaves out while
// sysopReads_ is off. O_NOCTTY keeps the test from taking the pty as its own terminal.
void DoorRun::FillSysopTerminal() {
  const char* name = sysopFd_ >= 0 ? ::ptsname(sysopFd_) : nullptr;
  const int slave = name ? ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (slave < 0) return;
  const std::string nuls(4096, '\0');
  while (::write(slave, nuls.data(), nuls.size()) > 0) {
  }
  ::close(slave);
}

void DoorRun::Signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

// Changes the pty alone; the emulator in sysop_ keeps its 25 by 80.
void DoorRun::ResizeSysop(int rows, int cols) {
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  // The pty tells its foreground process group, the door, with SIGWINCH.
  if (sysopFd_ >= 0) ::ioctl(sysopFd_, TIOCSWINSZ, &size);
}

void DoorRun::ReadSysop() {
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(sysopFd_, buf, sizeof buf);
    if (n > 0) {
      const std::string bytes(buf, static_cast<std::size_t>(n));
      // All output is kept here even when screensFollow_ is off and the emulator is left behind.
      sysopBytes_ += bytes;
      if (screensFollow_) sysop_->Feed(bytes);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    // EIO: every slave is closed, the door has gone.
    sysopGone_ = true;
    return;
  }
}

// A rate of 0 or less lifts the limit. The budget starts empty, so a slow reader takes nothing in
// the first instant.
void DoorRun::CallerReadsAt(double bytesPerSecond) {
  readRate_ = bytesPerSecond;
  readBudget_ = 0;
  budgetAt_ = Now();
}

// What a slow reader may take now: its rate since the last look, with no
// more than a tenth of a second saved up.
std::size_t DoorRun::CallerMayRead() {
  if (readRate_ <= 0) return static_cast<std::size_t>(-1);
  const double now = Now();
  // At 240 bytes a second, 50 ms add 12 bytes and the budget stops at 24. The rate has to be at
  // least 10: below that the cap is under one byte and nothing is read.
  readBudget_ = std::min(readBudget_ + readRate_ * (now - budgetAt_), readRate_ / 10);
  budgetAt_ = now;
  // The fraction is cut from the answer but stays in readBudget_, so it counts towards the next
  // byte.
  return static_cast<std::size_t>(readBudget_);
}

void DoorRun::ReadCaller() {
  char buf[8192];
  for (;;) {
    const std::size_t may = std::min(CallerMayRead(), sizeof buf);
    // A read of 0 bytes returns 0, which below would pass for the end of the line.
    if (may == 0) return;
    const ssize_t n = ::read(lineFd_, buf, may);
    // Charged with what was really read, which may be less than was allowed.
    if (n > 0 && readRate_ > 0) readBudget_ -= static_cast<double>(n);
    if (n > 0) {
      const std::string bytes(buf, static_cast<std::size_t>(n));
      // The door has the line open: from now on its close is seen here.
      if (lineSlave_ >= 0 && !node_.bbsHoldsLine) {
        ::close(lineSlave_);
        // While this copy is open the master reports no EIO, so the door's close would stay
        // hidden. With bbsHoldsLine that is wanted and the copy is kept.
        lineSlave_ = -1;
      }
      if (telnet_) {
        FromTelnet(bytes);
      } else {
        callerBytes_ += bytes;
        if (screensFollow_) caller_->Feed(bytes);
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    lineDropped_ = true;  // EOF on the socket, EIO on the pty
    return;
  }
}

// The caller's telnet client: data to the screen, options answered as a
// character-mode client that leaves the echo to the door.
void DoorRun::FromTelnet(const std::string& bytes) {
  // The state is kept in telnetState_ between calls, because a read can end in the middle of a
  // sequence. kData must stay first, as CallTheHost resets the state to 0.
  enum { kData, kCommand, kOption, kSub, kSubIac };
  std::string data, reply;
  for (unsigned char b : bytes) {
    switch (telnetState_) {
      case kData:
        if (b == kIac) {
          telnetState_ = kCommand;
        } else {
          data += static_cast<char>(b);
        }
        break;
      case kCommand:
        // Two 255 bytes in a row stand for one 255 of data.
        if (b == kIac) {
          data += static_cast<char>(b);
          telnetState_ = kData;
        } else if (b >= kWill && b <= kDont) {
          telnetVerb_ = b;
          telnetState_ = kOption;
        } else {
          // A command other than SB has no option byte and is dropped after its two bytes.
          telnetState_ = b == kSb ? kSub : kData;
        }
        break;
      case kOption:
        // Noted before it is answered: 255 251 1 is kept as "WILL 1" and answered 255 253 1. WONT
        // and DONT are noted too but get no answer.
        negotiation_.push_back(NegotiationName(telnetVerb_, b));
        if (telnetVerb_ == kWill) {
          const bool ok = b == kEcho || b == kSga || b == kBinary;
          reply += Telnet(ok ? kDo : kDont, b);
        } else if (telnetVerb_ == kDo) {
          // ECHO is not in this list, so the client refuses to echo itself. DO 24 gets WONT as
          // well, although ClientOpens offered it.
          const bool ok = b == kSga || b == kNaws || b == kBinary;
          reply += Telnet(ok ? kWill : kWont, b);
          if (b == kNaws) reply += NawsReport(node_.callerCols);
        }
        telnetState_ = kData;
        break;
      case kSub:
        if (b == kIac) telnetState_ = kSubIac;
        break;
      case kSubIac:
        // What the door sends in a subnegotiation is skipped. A 255 followed by anything but SE, a
        // doubled 255 included, stays inside it.
        telnetState_ = b == kSe ? kData : kSub;
        break;
    }
  }
  // callerBytes_ thus holds what the caller would see, with the negotiation taken out, so text
  // searches are not broken by it.
  if (!data.empty()) {
    callerBytes_ += data;
    if (screensFollow_) caller_->Feed(data);
  }
  // Sent by ToLine and not CallerSends, which would double the 255 bytes that begin each command.
  if (!reply.empty()) ToLine(reply);
}

void DoorRun::ToLine(const std::string& bytes) {
  if (lineFd_ >= 0 && !lineDropped_) WriteFully(lineFd_, bytes);
}

void DoorRun::Pump(int waitMs) {
  struct pollfd fds[3];
  nfds_t count = 0;
  // This descriptor just ends the wait early; whoever set it has to read it.
  if (alsoWakeFor_ >= 0) fds[count++] = {alsoWakeFor_, POLLIN, 0};
  const bool sysop = sysopFd_ >= 0 && !sysopGone_ && sysopReads_;
  // With sysopReads_ off the door's output is left in the pty, as from a terminal that has stopped
  // taking any.
  if (sysop) fds[count++] = {sysopFd_, POLLIN, 0};
  // A slow reader with nothing left to read this moment waits for its time.
  const bool caller = lineFd_ >= 0 && !lineDropped_ && CallerMayRead() > 0;
  if (caller) fds[count++] = {lineFd_, POLLIN, 0};
  if (count > 0) {
    ::poll(fds, count, waitMs);
  } else {
    ::usleep(static_cast<useconds_t>(waitMs) * 1000);
  }
  if (sysop) ReadSysop();
  // Tried even when the line was not polled; CallerMayRead is asked again inside, and time may
  // have passed since.
  if (lineFd_ >= 0 && !lineDropped_) ReadCaller();
  Reap(false);
}

// The condition is tested before the clock, so one that already holds succeeds even with no time
// left. Both sides are served between tests, so `done` can look at screens and flags without
// reading anything itself.
bool DoorRun::Until(const std::function<bool()>& done, double seconds) {
  const double deadline = Now() + seconds;
  for (;;) {
    if (done()) return true;
    if (Now() >= deadline) return false;
    Pump(20);
  }
}

bool DoorRun::SysopSees(const std::string& text, double seconds) {
  return Until([&] { return sysop_->Shows(text); }, seconds);
}

bool DoorRun::CallerSees(const std::string& text, double seconds) {
  return Until(
      [&] {
        // Rows count from 1 and are searched one by one, so text that wraps onto the next row is
        // not found.
        for (int r = 1; r <= caller_->rows(); ++r) {
          if (caller_->Row(r).find(text) != std::string::npos) return true;
        }
        return false;
      },
      seconds);
}

bool DoorRun::ChatOpen(const std::string& title, double seconds) {
  return Until(
      [&] {
        // Both titles must be there at the same moment, not one after the other.
        return sysop_->Row(1).find(title) != std::string::npos &&
               caller_->Row(1).find(title) != std::string::npos;
      },
      seconds);
}

void DoorRun::SysopKeys(const std::string& bytes) {
  if (sysopFd_ >= 0 && !sysopGone_) WriteFully(sysopFd_, bytes);
}

struct termios DoorRun::SysopMode() const {
  struct termios mode {};
  ::tcgetattr(sysopFd_, &mode);
  return mode;
}

// The master's terminal calls reach the slave's mode.
struct termios DoorRun::LineMode() const {
  struct termios mode {};
  ::tcgetattr(lineFd_, &mode);
  return mode;
}

// The flags belong to the open line and not to one descriptor, so on a stdio line a change the
// door makes on its descriptor 0 or 1 shows here. The answer is -1 once ReadCaller has closed the
// slave; bbsHoldsLine keeps it open.
int DoorRun::LineFlags() const {
  return lineSlave_ >= 0 ? ::fcntl(lineSlave_, F_GETFL) : -1;
}

// Waits for each character in its cell before it sends the next: "hi" at row 2, column 1 expects h
// at 2,1 and i at 2,2. The text has to fit on the row, as wrapping is not followed.
bool DoorRun::SysopTypes(const std::string& text, int row, int col) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    SysopKeys(text.substr(i, 1));
    const int at = col + static_cast<int>(i);
    if (!Until([&] { return sysop_->At(row, at).ch == static_cast<unsigned char>(text[i]); }, 10)) {
      return false;
    }
  }
  return true;
}

// On a telnet line a data byte of 255 is sent twice, so the door does not take it for a command.
void DoorRun::CallerSends(const std::string& bytes) {
  if (!telnet_) {
    ToLine(bytes);
    return;
  }
  std::string escaped;
  for (char ch : bytes) {
    escaped += ch;
    if (static_cast<unsigned char>(ch) == kIac) escaped += ch;
  }
  ToLine(escaped);
}

// Writes as fast as the door takes it and reads both sides in between; otherwise a door blocked on
// its own output would stop reading and the two would wait for each other.
bool DoorRun::CallerFloods(const std::string& bytes, double seconds) {
  std::string out;
  for (char ch : bytes) {
    out += ch;
    if (telnet_ && static_cast<unsigned char>(ch) == kIac) out += ch;
  }
  const double deadline = Now() + seconds;
  std::size_t at = 0;
  while (at < out.size()) {
    if (lineFd_ < 0 || lineDropped_ || Now() >= deadline) return false;
    struct pollfd fds[2];
    nfds_t count = 0;
    fds[count++] = {lineFd_, POLLIN | POLLOUT, 0};
    const bool sysop = sysopFd_ >= 0 && !sysopGone_ && sysopReads_;
    if (sysop) fds[count++] = {sysopFd_, POLLIN, 0};
    ::poll(fds, count, 20);
    if (fds[0].revents & POLLOUT) {
      // A write that takes nothing leaves `at` where it was and is tried again until the deadline.
      const ssize_t n = ::write(lineFd_, out.data() + at, out.size() - at);
      if (n > 0) at += static_cast<std::size_t>(n);
    }
    if (sysop) ReadSysop();
    ReadCaller();
    Reap(false);
  }
  return true;
}

bool DoorRun::CallerKey(const std::string& key) {
  // The echo is looked for after this mark, so the same letter typed earlier does not count.
  const std::size_t mark = callerBytes_.size();
  // Enter on a telnet line is CR NUL; the length is given because the NUL would end the string.
  CallerSends(key == "\r" && telnet_ ? std::string("\r\0", 2) : key);
  // An ordinary key comes back as position, colour, the key, CR LF (all of
  // it, should the line have split it); Enter erases the row the cursor
  // moves to.
  const std::string echo =
      key == "\r" ? std::string("\x1b[K") : key.substr(key.size() - 1) + "\r\n";
  return Until([&] { return callerBytes_.find(echo, mark) != std::string::npos; }, 10);
}

bool DoorRun::CallerTypes(const std::string& text) {
  for (char ch : text) {
    if (!CallerKey(std::string(1, ch))) return false;
  }
  return true;
}

// The slave is closed too, or a copy held here could keep the pty alive. lineFd_ at -1 keeps Pump
// and ToLine off the line.
void DoorRun::CallerHangsUp() {
  if (lineFd_ >= 0) ::close(lineFd_);
  lineFd_ = -1;
  if (lineSlave_ >= 0) ::close(lineSlave_);
  lineSlave_ = -1;
}

bool DoorRun::Exits(double seconds) {
  // pid_ drops to -1 when Pump reaps the door. The second wait does not change the result; it
  // gives the last output time to arrive.
  if (!Until([&] { return pid_ <= 0; }, seconds)) return false;
  Until([&] { return sysopGone_; }, 2);  // what the door wrote last
  return true;
}

std::vector<std::string> DoorRun::Log() const {
  std::ifstream in(dir_ + "/TALKDOO" + node_.node + ".LOG", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string all = bytes.str();
  std::vector<std::string> lines;
  // Records are 80 bytes with no separator looked for: the first 78 are taken as text and trailing
  // spaces cut, so 160 bytes give two lines. A short last record is taken as far as it goes, and a
  // missing file gives no lines.
  for (std::size_t at = 0; at < all.size(); at += 80) {
    std::string text = all.substr(at, std::min<std::size_t>(78, all.size() - at));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    lines.push_back(text);
  }
  return lines;
}

std::string DoorRun::Dump() const {
  std::string out = "sysop's screen:\n" + sysop_->Dump() + "caller's screen:\n";
  for (int r = 1; r <= caller_->rows(); ++r) {
    std::string shown;
    for (unsigned char ch : caller_->Row(r)) {
      // The screen's rows hold CP437 bytes, turned into UTF-8 so that box characters can be read
      // in the test's output.
      platform::AppendUtf8(shown, platform::Cp437ToUnicode(ch));
    }
    out += (r < 10 ? " " : "") + std::to_string(r) + "|" + shown + "\n";
  }
  out += "log:\n";
  for (const std::string& line : Log()) out += "  " + line + "\n";
  out += pid_ > 0 ? "door still running\n" : "door ended\n";
  return out;
}

// --- the sysop's terminal kept clean ---------------------------------------

std::string FirstControl(const std::string& bytes) {
  // Walks the bytes as a terminal would and describes the first thing the sysop's terminal should
  // not be sent; an empty string means none was found. A sequence cut off at the end also gives an
  // empty string, as its rest may not have been read yet.
  const std::size_t size = bytes.size();
  for (std::size_t i = 0; i < size;) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const std::size_t start = i;
    auto shown = [&](std::size_t end) { return sim::Escaped(bytes.substr(start, end - start)); };
    if (b == 0x1B) {
      if (i + 1 >= size) return "";  // cut at the end of what was read
      const char next = bytes[i + 1];
      if (next == '7' || next == '8') {  // save and restore the cursor
        i += 2;
        continue;
      }
      if (next != '[') return "escape sequence " + shown(i + 2);
      std::size_t j = i + 2;
      bool privateMode = j < size && bytes[j] == '?';
      if (privateMode) ++j;
      // Begins with one 0, so that a left-out number counts as 0: ESC [ H gives {0} and ESC [
      // 12;40 H gives {12, 40}.
      std::vector<long> params(1, 0);
      while (j < size && (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';')) {
        if (bytes[j] == ';') {
          params.push_back(0);
        } else if (params.back() < 100000) {
          // Digits stop counting once the number has reached 100000, so a long run of them cannot
          // overflow.
          params.back() = params.back() * 10 + (bytes[j] - '0');
        }
        ++j;
      }
      if (j >= size) return "";
      const char final = bytes[j];
      i = j + 1;
      if (privateMode) {
        // Showing and hiding the cursor is the console's own business, and
        // so is wrapping, off only while the bottom-right cell is written.
        if ((final == 'h' || final == 'l') && params.size() == 1 &&
            (params[0] == 25 || params[0] == 7)) {
          continue;
        }
        return "private mode " + shown(i);
      }
      if (std::strchr("HfABCDJKXmsu", final) == nullptr) return "control sequence " + shown(i);
      // Row 26 or column 81 is refused. 0 passes, since terminals take a missing or zero position
      // as 1.
      if ((final == 'H' || final == 'f') &&
          (params[0] > 25 || (params.size() > 1 && params[1] > 80))) {
        return "cursor position off the screen " + shown(i);
      }
      continue;
    }
    if (b < 0x20 || b == 0x7F) {
      // Bell, backspace, tab, line feed and carriage return are allowed.
      if (b == 0x07 || b == 0x08 || b == 0x09 || b == 0x0A || b == 0x0D) {
        ++i;
        continue;
      }
      return "control byte " + shown(i + 1);
    }
    if (b < 0x80) {
      ++i;
      continue;
    }
    // UTF-8: a lead byte and its continuation bytes, and no C1 control in it.
    const std::size_t length = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (length == 0 || b >= 0xF5) return "byte that is not UTF-8 " + shown(i + 1);
    if (i + length > size) return "";
    // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three and
    // 0x07 for four.
    char32_t cp = b & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) return "byte that is not UTF-8 " + shown(i + k + 1);
      cp = cp << 6 | (c & 0x3F);
    }
    // C2 9B, for one, decodes to U+009B, which a terminal may take as the start of a control
    // sequence.
    if (cp >= 0x80 && cp <= 0x9F) return "C1 control " + shown(i + length);
    i += length;
  }
  return "";
}

// Runs a program on a pty of its own, 80 columns wide, with its output drawn on screen_. The child
// exits with 126 if the directory cannot be entered and 127 if the exec fails; argv[0] has to be a
// path, as no PATH is searched.
PtyProgram::PtyProgram(const std::string& dir, std::vector<std::string> argv, int rows,
                       const std::vector<std::string>& env)
    : screen_(rows, 80) {
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = 80;
  pid_ = ::forkpty(&fd_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("TERM", "xterm", 1);
    for (const std::string& e : env) {
      // "NAME=value" sets a variable and a bare "NAME" removes it, after the defaults above, so
      // LC_ALL and TERM can be overridden. putenv keeps the pointer it is given, hence the copy.
      if (e.find('=') == std::string::npos) {
        ::unsetenv(e.c_str());
      } else {
        ::putenv(::strdup(e.c_str()));
      }
    }
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (fd_ >= 0) {
    ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
}

PtyProgram::~PtyProgram() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (fd_ >= 0) ::close(fd_);
}

void PtyProgram::Pump() {
  // Reaped first, then read: what it wrote before it ended is all there.
  if (pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
  char buf[8192];
  for (;;) {
    // The descriptor is non-blocking, so this takes what is there and returns; callers have to
    // pump again for more.
    const ssize_t n = fd_ >= 0 ? ::read(fd_, buf, sizeof buf) : -1;
    if (n <= 0) break;  // EAGAIN, or EIO once it has gone
    bytes_.append(buf, static_cast<std::size_t>(n));
    if (screenFollows_) screen_.Feed(std::string(buf, static_cast<std::size_t>(n)));
  }
}

// One write with no retry, meant for short input: what the pty does not take is lost.
void PtyProgram::Keys(const std::string& bytes) {
  if (fd_ >= 0) [[maybe_unused]]
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
}

std::string PtyProgram::TtyName() const {
  char name[128] = {};
  return fd_ >= 0 && ::ptsname_r(fd_, name, sizeof name) == 0 ? name : "";
}

struct termios PtyProgram::Mode() const {
  struct termios mode {};
  ::tcgetattr(fd_, &mode);
  return mode;
}

// Gives -1 while there is no exit status yet and also when a signal ended the program.
int PtyProgram::ExitCode() const {
  return status_ != -1 && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program's name stands in parentheses and may itself hold spaces or a ')', so counting
  // starts after the last one, at field 3. The process must still be in /proc, as substr throws on
  // an empty text.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    // Fields 14 and 15 are user and system time in clock ticks: 150 and 50 at 100 ticks a second
    // make 2.0 seconds.
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace e2e
