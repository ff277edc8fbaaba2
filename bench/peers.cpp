// echo, peers: the door beside what a user could pick instead for a
// two-sided chat on this machine, each side on a terminal of its own:
//   tmux      one session running `cat`, one client attached to it for each
//             side; both type into the one pane and see it
//   BSD talk  `talk` on a pty for each side, connected through a talkd of the
//             benchmark's own (on the ntalk port of 127.0.0.1)
// A key is typed on one side and timed until it shows on both sides'
// terminals, as for the door. A peer that is not installed or does not come
// up is left out with the reason; the rest goes on.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmpx.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/channels.h"
#include "bench/measure.h"
#include "bench/sections.h"
#include "bench/sides.h"

namespace bench {
namespace {

using e2e::PtyProgram;

// The text drawn on a terminal: what it was sent with the control sequences
// taken out, so a key is found where it was drawn and not inside a cursor
// movement (a peer's sequences use letters the door's do not).
class DrawnText {
 public:
  void Feed(const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      switch (state_) {
        case kText:
          if (b == 0x1b) {
            state_ = kEscape;
          } else if (b >= 0x20 && b != 0x7f && !lines_) {
            text_ += static_cast<char>(b);
          }
          break;
        case kEscape:
          state_ = b == '['                                       ? kCsi
                   : b == ']' || b == 'P' || b == '_' || b == '^' ? kString
                   : b == '(' || b == ')' || b == '*' || b == '+' ? kCharset
                                                                  : kText;
          designating_ = b == '(';
          break;
        case kCsi:
          if (b >= 0x40 && b <= 0x7e) state_ = kText;
          break;
        case kString:
          if (b == 0x07) state_ = kText;
          if (b == 0x1b) state_ = kCharset;  // ESC \ ends it; the '\' is skipped
          break;
        case kCharset:
          if (designating_) lines_ = b == '0';
          designating_ = false;
          state_ = kText;
          break;
      }
    }
  }
  const std::string& text() const { return text_; }

 private:
  enum State { kText, kEscape, kCsi, kString, kCharset } state_ = kText;
  bool designating_ = false;  // ESC ( names the character set that follows
  bool lines_ = false;        // the line-drawing set: its letters are lines
  std::string text_;
};

// A peer's two sides: a client on a pty for each, and the processes behind
// them (a server, a daemon) whose CPU counts as well.
class PeerSides : public Sides {
 public:
  PeerSides(std::unique_ptr<PtyProgram> caller, std::unique_ptr<PtyProgram> sysop) {
    ends_[kCaller] = std::move(caller);
    ends_[kSysop] = std::move(sysop);
    for (auto& end : ends_) end->ScreenFollows(false);
  }
  void AlsoCount(pid_t pid) {
    if (pid > 0) others_.push_back(pid);
  }
  PtyProgram& end(Side side) { return *ends_[side]; }

  void Type(Side side, const std::string& key) override { ends_[side]->Keys(key); }
  const std::string& Seen(Side side) override { return drawn_[side].text(); }
  bool Until(const std::function<bool()>& done, double seconds) override {
    const double deadline = Now() + seconds;
    for (;;) {
      for (const Side side : {kCaller, kSysop}) {
        PtyProgram& end = *ends_[side];
        const std::size_t had = end.bytes().size();
        end.Pump();
        drawn_[side].Feed(end.bytes().data() + had, end.bytes().size() - had);
      }
      if (done()) return true;
      const double left = deadline - Now();
      if (left <= 0) return false;
      pollfd fds[2] = {{ends_[kCaller]->fd(), POLLIN, 0}, {ends_[kSysop]->fd(), POLLIN, 0}};
      ::poll(fds, 2, std::max(1, std::min(20, static_cast<int>(left * 1000))));
    }
  }
  std::vector<pid_t> Processes() override {
    std::vector<pid_t> pids = others_;
    for (auto& end : ends_) {
      if (end->Running()) pids.push_back(end->pid());
    }
    return pids;
  }
  std::string Dump() override {
    std::string out;
    for (const Side side : {kCaller, kSysop}) {
      const std::string& text = drawn_[side].text();
      out += std::string(side == kCaller ? "caller's" : "sysop's") + " terminal ends: " +
             text.substr(text.size() - std::min<std::size_t>(text.size(), 300)) + "\n";
    }
    return out;
  }

 private:
  std::unique_ptr<PtyProgram> ends_[2];
  DrawnText drawn_[2];
  std::vector<pid_t> others_;
};

// `name` on PATH (and the system directories), or "" when it is not there.
std::string Which(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(std::string(path ? path : "") + ":/usr/sbin:/sbin:/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + name;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Runs `argv` without a terminal; its exit status (-1 when it did not exit)
// and, in `out`, its standard output.
int Run(std::vector<std::string> argv, std::string* out = nullptr) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 2);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  if (out != nullptr) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TempDir(const char* what) {
  std::string pattern = std::string("/tmp/talkdoor-bench-") + what + "-XXXXXX";
  return ::mkdtemp(pattern.data()) ? pattern : "";
}

// A peer as it runs for one run; `why` says what went wrong when it did not
// come up.
class Peer {
 public:
  virtual ~Peer() = default;
  virtual const char* name() const = 0;
  // What counts in its CPU, for the table.
  virtual const char* processes() const = 0;
  virtual std::unique_ptr<PeerSides> Start(std::string& why) = 0;
};

// Both clients' terminals have drawn `ready`.
bool BothShow(PeerSides& chat, const std::string& ready, double seconds) {
  return chat.Until(
      [&] {
        return chat.Seen(kCaller).find(ready) != std::string::npos &&
               chat.Seen(kSysop).find(ready) != std::string::npos;
      },
      seconds);
}

class Tmux : public Peer {
 public:
  ~Tmux() override { Stop(); }
  const char* name() const override { return "tmux"; }
  const char* processes() const override { return "server, both clients, cat"; }

  std::unique_ptr<PeerSides> Start(std::string& why) override {
    Stop();
    tmux_ = Which("tmux");
    if (tmux_.empty()) {
      why = "tmux is not installed (scripts/deps.sh --bench installs it)";
      return nullptr;
    }
    dir_ = TempDir("tmux");
    socket_ = dir_ + "/server";
    // No status line: its clock would redraw both screens now and then.
    std::ofstream(dir_ + "/tmux.conf") << "set -g status off\n";
    if (Run({tmux_, "-S", socket_, "-f", dir_ + "/tmux.conf", "new-session", "-d", "-s", "chat",
             "-x", "80", "-y", "25", "/bin/cat"}) != 0) {
      why = "tmux new-session failed";
      return nullptr;
    }
    std::string pids;
    Run({tmux_, "-S", socket_, "display-message", "-p", "-t", "chat", "#{pid} #{pane_pid}"}, &pids);
    auto client = [&] {
      return std::make_unique<PtyProgram>(
          dir_, std::vector<std::string>{tmux_, "-S", socket_, "attach-session", "-t", "chat"}, 25,
          std::vector<std::string>{"TMUX"});
    };
    auto chat = std::make_unique<PeerSides>(client(), client());
    std::istringstream numbers(pids);
    pid_t server = 0, cat = 0;
    numbers >> server >> cat;
    chat->AlsoCount(server);
    chat->AlsoCount(cat);
    // Attached once both have drawn the pane and gone quiet.
    const bool drawn = chat->Until(
        [&] { return !chat->end(kCaller).bytes().empty() && !chat->end(kSysop).bytes().empty(); },
        10);
    if (!drawn || server <= 0) {
      why = "the tmux clients did not attach";
      return nullptr;
    }
    Settle(*chat);
    return chat;
  }

 private:
  void Stop() {
    if (!socket_.empty()) Run({tmux_, "-S", socket_, "kill-server"});
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    socket_.clear();
    dir_.clear();
  }
  std::string tmux_, dir_, socket_;
};

// BSD talk: talkd finds the other side's terminal in utmp and writes the
// invitation there, so each side's pty is logged in (as the benchmark's
// user) while the run lasts.
class Talk : public Peer {
 public:
  ~Talk() override { Stop(); }
  const char* name() const override { return "BSD talk"; }
  const char* processes() const override { return "both talks, talkd"; }

  std::unique_ptr<PeerSides> Start(std::string& why) override {
    Stop();
    const std::string talk = Which("talk"), talkd = Which("in.ntalkd");
    if (talk.empty() || talkd.empty()) {
      why = "talk or talkd is not installed (scripts/deps.sh --bench installs them)";
      return nullptr;
    }
    // A machine booted without a login manager (a container) may have no
    // utmp yet: it is made as the boot makes it, and taken away after.
    if (::access(_PATH_UTMPX, F_OK) != 0) {
      const int made = ::open(_PATH_UTMPX, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0664);
      if (made < 0) {
        why = std::string("there is no ") + _PATH_UTMPX +
              " and it cannot be made: " + std::strerror(errno);
        return nullptr;
      }
      if (const group* utmp = ::getgrnam("utmp")) [[maybe_unused]]
        int ignored = ::fchown(made, 0, utmp->gr_gid);
      ::close(made);
      madeUtmp_ = true;
    }
    if (!StartTalkd(talkd, why)) return nullptr;
    // Each side's shell waits to be told the other's terminal, then is talk.
    dir_ = TempDir("talk");
    const std::string user = UserName();
    auto side = [&] {
      return std::make_unique<PtyProgram>(
          dir_,
          std::vector<std::string>{"/bin/sh", "-c",
                                   "stty -echo; read tty; exec \"$0\" \"$1\" \"$tty\"", talk,
                                   user + "@localhost"},
          25);
    };
    auto chat = std::make_unique<PeerSides>(side(), side());
    chat->AlsoCount(talkd_);
    const std::string ttys[2] = {chat->end(kCaller).TtyName(), chat->end(kSysop).TtyName()};
    for (const Side s : {kCaller, kSysop}) {
      if (ttys[s].rfind("/dev/", 0) != 0 || !LogIn(ttys[s], chat->end(s).pid(), user, true)) {
        why = "cannot log the ptys in to utmp (talkd finds the terminal there)";
        return nullptr;
      }
      // Open to messages from the tty group, as a login leaves a terminal
      // (`mesg y`): talkd writes the invitation there.
      const group* tty = ::getgrnam("tty");
      if (tty == nullptr || ::chown(ttys[s].c_str(), ::getuid(), tty->gr_gid) != 0 ||
          ::chmod(ttys[s].c_str(), 0620) != 0) {
        why = "cannot open " + ttys[s] + " to messages: " + std::strerror(errno);
        return nullptr;
      }
      logged_.push_back({ttys[s], chat->end(s).pid()});
    }
    chat->Until([] { return false; }, 0.2);  // both shells are reading
    // The caller invites; once talkd has told the sysop's terminal, the
    // sysop answers.
    chat->Type(kCaller, ttys[kSysop].substr(5) + "\n");
    if (!chat->Until([&] { return chat->Seen(kSysop).find("Talk_Daemon") != std::string::npos; },
                     10)) {
      why = "talkd did not announce the call (" + TalkdState() + "):\n" + chat->Dump();
      return nullptr;
    }
    chat->Type(kSysop, ttys[kCaller].substr(5) + "\n");
    if (!BothShow(*chat, "Connection established", 10)) {
      why = "talk did not connect:\n" + chat->Dump();
      return nullptr;
    }
    Settle(*chat);
    return chat;
  }

 private:
  static std::string UserName() {
    const passwd* pw = ::getpwuid(::getuid());
    return pw ? pw->pw_name : "root";
  }

  // A utmp record for `tty` (USER_PROCESS when `in`, else DEAD_PROCESS).
  static bool LogIn(const std::string& tty, pid_t pid, const std::string& user, bool in) {
    utmpx u{};
    u.ut_type = in ? USER_PROCESS : DEAD_PROCESS;
    u.ut_pid = pid;
    const std::string line = tty.substr(5);  // "pts/N"
    std::strncpy(u.ut_line, line.c_str(), sizeof u.ut_line);
    const std::string id = line.substr(line.size() - std::min<std::size_t>(line.size(), 4));
    std::strncpy(u.ut_id, id.c_str(), sizeof u.ut_id);
    if (in) std::strncpy(u.ut_user, user.c_str(), sizeof u.ut_user);
    timeval now{};
    ::gettimeofday(&now, nullptr);
    u.ut_tv.tv_sec = static_cast<int32_t>(now.tv_sec);
    u.ut_tv.tv_usec = static_cast<int32_t>(now.tv_usec);
    ::setutxent();
    const bool ok = ::pututxline(&u) != nullptr;
    ::endutxent();
    return ok;
  }

  // talkd as inetd runs it ("wait" on a datagram socket, as nobody.tty),
  // on the ntalk port of 127.0.0.1 only.
  bool StartTalkd(const std::string& talkd, std::string& why) {
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(518);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (sock < 0 || ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      const int error = errno;
      if (sock >= 0) ::close(sock);
      // A talkd the machine runs itself (from its inetd) serves as well; its
      // CPU is not counted then.
      if (error == EADDRINUSE) {
        std::printf("BSD talk: udp 518 is taken, so the machine's own talkd is used\n");
        return true;
      }
      why = std::string("cannot take the ntalk port (udp 518) of 127.0.0.1 for a talkd: ") +
            std::strerror(error);
      return false;
    }
    const passwd* nobody = ::getpwnam("nobody");
    const group* tty = ::getgrnam("tty");
    talkd_ = ::fork();
    if (talkd_ == 0) {
      // As inetd gives it: the socket on standard input and output (the
      // answers go out on descriptor 1).
      ::dup2(sock, 0);
      ::dup2(sock, 1);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 2);
      if (::getuid() == 0 && nobody != nullptr && tty != nullptr) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(tty->gr_gid) != 0 ||
            ::setuid(nobody->pw_uid) != 0) {
          ::_exit(126);
        }
      }
      ::execl(talkd.c_str(), talkd.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(sock);
    return talkd_ > 0;
  }

  // "running", or how talkd ended.
  std::string TalkdState() {
    int status = 0;
    if (talkd_ <= 0 || ::waitpid(talkd_, &status, WNOHANG) != talkd_) return "talkd running";
    talkd_ = -1;
    return WIFEXITED(status) ? "talkd exited with " + std::to_string(WEXITSTATUS(status))
                             : "talkd killed by signal " + std::to_string(WTERMSIG(status));
  }

  void Stop() {
    for (const auto& [tty, pid] : logged_) LogIn(tty, pid, "", false);
    logged_.clear();
    if (talkd_ > 0) {
      ::kill(talkd_, SIGKILL);
      ::waitpid(talkd_, nullptr, 0);
      talkd_ = -1;
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    dir_.clear();
    if (madeUtmp_) ::unlink(_PATH_UTMPX);
    madeUtmp_ = false;
  }

  pid_t talkd_ = -1;
  bool madeUtmp_ = false;
  std::string dir_;
  std::vector<std::pair<std::string, pid_t>> logged_;
};

struct PeersRun {
  Measured door, plain;
  std::map<std::string, Measured> peers;  // by name; only the peers that ran it all
};

}  // namespace

void PeersLatency() {
  const int keys = Keys();
  std::printf(
      "\nPeers%s: a two-sided chat, each side on a terminal of its own. A key typed on one\n"
      "side is timed until it shows on both sides' terminals: the door (pty, serial mode,\n"
      "the sysop on the door's own terminal), the plain echo (the same, the sysop's keys\n"
      "echoed too), tmux (one session running cat, a client for each side) and BSD talk\n"
      "(a talk for each side, a talkd of our own), key by key in turn; %d keys from each\n"
      "side per run, %d runs, min / median / max, microseconds. x = door / plain echo in\n"
      "the door's rows, door / peer in a peer's (below 1: the door is faster).\n\n",
      PacedTitle().c_str(), keys, Runs());
  std::printf("%-18s %-7s %20s %20s %20s %20s\n", "typed by", "seen by", "p50", "p99", "x p50",
              "x p99");
  std::fflush(stdout);
  std::vector<std::unique_ptr<Peer>> peers;
  peers.push_back(std::make_unique<Tmux>());
  peers.push_back(std::make_unique<Talk>());
  std::map<std::string, std::string> failed;  // peer: why
  std::vector<PeersRun> runs;
  for (int r = 0; r < Runs(); ++r) {
    auto doorRun = StartDoor(e2e::CallerLine::kSerialPty);
    auto plainRun = StartPlainEcho(e2e::CallerLine::kSerialPty, {"--keyboard"});
    doorRun->ScreensFollow(false);
    plainRun->ScreensFollow(false);
    DoorSides door(*doorRun), plain(*plainRun);
    std::vector<std::pair<Peer*, std::unique_ptr<PeerSides>>> up;
    for (auto& peer : peers) {
      if (failed.count(peer->name())) continue;
      std::string why;
      // Talk's rendezvous through talkd now and then misses (both ends end
      // up inviting): a peer gets three tries before it is left out.
      std::unique_ptr<PeerSides> chat;
      for (int attempt = 0; attempt < 3 && !chat; ++attempt) chat = peer->Start(why);
      if (chat) {
        up.emplace_back(peer.get(), std::move(chat));
      } else {
        failed[peer->name()] = why;
        std::printf("%s left out: %s\n", peer->name(), why.c_str());
        std::fflush(stdout);
      }
    }
    PeersRun run;
    std::vector<double> before;
    before.push_back(RuntimeOf(door.Processes()));
    before.push_back(RuntimeOf(plain.Processes()));
    for (auto& [peer, chat] : up) before.push_back(RuntimeOf(chat->Processes()));
    for (int i = 1; i <= keys; ++i) {
      const std::string key(1, kKeys[static_cast<std::size_t>(i) % kKeys.size()]);
      for (const Side from : {kCaller, kSysop}) {
        WaitTheGap();
        // In turn, the first another one each key (as on the echo channels);
        // the door and the plain echo must answer, a peer that does not is
        // left out.
        std::vector<std::size_t> order = {0, 1};  // 0 door, 1 plain echo, 2 + k up[k]
        for (std::size_t k = 0; k < up.size(); ++k) {
          if (up[k].second) order.push_back(2 + k);
        }
        for (std::size_t n = 0; n < order.size(); ++n) {
          const std::size_t which = order[(static_cast<std::size_t>(i) + n) % order.size()];
          if (which < 2) {
            if (!TimeInto(which == 0 ? static_cast<Sides&>(door) : plain, from, key,
                          which == 0 ? run.door : run.plain,
                          which == 0 ? "the door" : "the plain echo")) {
              std::exit(1);
            }
            continue;
          }
          auto& [peer, chat] = up[which - 2];
          if (TimeInto(*chat, from, key, run.peers[peer->name()], peer->name())) continue;
          failed[peer->name()] = "a key did not show within 10 s";
          std::printf("%s left out: a key did not show within 10 s\n", peer->name());
          run.peers.erase(peer->name());
          chat.reset();
        }
      }
      // All get the same keys, so all do the same work per key.
      if (PacesAfter(i)) WaitTheGap();
      Pace(door, i, true);
      Pace(plain, i, true);
      for (auto& [peer, chat] : up) {
        if (chat) Pace(*chat, i, true);
      }
    }
    // Per key received: both sides' keys, the pacing keys included.
    const double received = 2 * (keys + PacingKeys(keys));
    run.door.cpu = (RuntimeOf(door.Processes()) - before[0]) / received * 1e6;
    run.plain.cpu = (RuntimeOf(plain.Processes()) - before[1]) / received * 1e6;
    for (std::size_t k = 0; k < up.size(); ++k) {
      auto& [peer, chat] = up[k];
      if (!chat) continue;
      run.peers[peer->name()].cpu = (RuntimeOf(chat->Processes()) - before[k + 2]) / received * 1e6;
    }
    up.clear();
    doorRun->SysopKeys("\x1b");
    doorRun->Exits(10);
    runs.push_back(std::move(run));
  }

  for (const Side from : {kCaller, kSysop}) {
    for (const Side to : {kCaller, kSysop}) {
      PrintLatencyRow(to == kCaller ? (from == kCaller ? "door, caller" : "door, sysop") : "",
                      to == kCaller ? "caller" : "sysop", runs,
                      [&](const PeersRun& r) { return Compare(r.door, r.plain, from, to); });
    }
  }
  PrintCpuRow(
      "door", "door / plain echo", runs, [](const PeersRun& r) { return r.door.cpu; },
      [](const PeersRun& r) { return r.door.cpu / r.plain.cpu; });
  for (auto& peer : peers) {
    const std::string name = peer->name();
    std::vector<PeersRun> with;
    for (const PeersRun& run : runs) {
      if (run.peers.count(name)) with.push_back(run);
    }
    if (with.empty()) {
      std::printf("%-18s not measured: %s\n", name.c_str(),
                  failed.count(name) ? failed[name].c_str() : "no run");
      continue;
    }
    auto its = [name](const PeersRun& r) -> const Measured& { return r.peers.at(name); };
    // The peer's own times, and the door's over the peer's.
    for (const Side from : {kCaller, kSysop}) {
      for (const Side to : {kCaller, kSysop}) {
        const std::string label =
            to == kCaller ? name + ", " + (from == kCaller ? "caller" : "sysop") : "";
        PrintLatencyRow(label.c_str(), to == kCaller ? "caller" : "sysop", with,
                        [&](const PeersRun& r) {
                          const LatencyFigures theirs = Compare(its(r), r.door, from, to);
                          const LatencyFigures ratio = Compare(r.door, its(r), from, to);
                          return LatencyFigures{theirs.p50, theirs.p99, ratio.xP50, ratio.xP99};
                        });
      }
    }
    const std::string what = name + " (" + peer->processes() + ")";
    PrintCpuRow(
        what.c_str(), ("door / " + name).c_str(), with,
        [&](const PeersRun& r) { return its(r).cpu; },
        [&](const PeersRun& r) { return r.door.cpu / its(r).cpu; });
    if (with.size() < runs.size()) {
      std::printf("%-18s (%zu of %zu runs: %s)\n", "", with.size(), runs.size(),
                  failed[name].c_str());
    }
  }
  std::fflush(stdout);
}

}  // namespace bench
