// The real machine's assembly and its idle wait's sources.
#include "platform/posix/machine.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <utility>

#include "platform/posix/handover.h"
#include "platform/posix/lines.h"

namespace posix {

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return ".";
  return buffer;
}

bool Utf8Locale() {
  locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return false;
  const char* codeset = ::nl_langinfo_l(CODESET, locale);
  const bool utf8 =
      codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  ::freelocale(locale);
  return utf8;
}

// The caller's lines: what waits to go is sent before each wait and when
// the line can take more; what arrives is read into the port's buffer when
// the wait sees it, so a wait that does not read the line (a timed pause)
// still sleeps instead of finding the same bytes waiting on every pass.
class Machine::Lines : public IdleSource {
 public:
  explicit Lines(platform::ComPorts& ports) : ports_(ports) {}

  void BeforeWait() override { ports_.FlushAll(); }

  void Watch(PollFds& fds, double& wakeWithin) override {
    watched_.clear();
    for (int com = 1; com <= 4; ++com) {
      platform::ComPort* port = ports_.GetIfOpen(com);
      if (!port) continue;
      // A device's DCD tells nothing to poll(): the door looks once a second.
      if (port->line().HasModemLines()) wakeWithin = std::min(wakeWithin, kCarrierLook);
      const int fd = port->line().PollDescriptor();
      if (fd < 0) {
        // The line went while the door was busy (a failed write, the BBS's
        // hang-up): the wait returns once at once, so the door's carrier
        // check sees it now and not at the next deadline.
        if (gone_.insert(&port->line()).second) wakeWithin = 0;
        continue;
      }
      if (dead_.count({&port->line(), fd})) continue;
      port->line().Watched();
      short events = POLLRDHUP;
      // A full receive buffer leaves the rest to the line's flow control.
      if (!port->ReceiveFull()) events |= POLLIN;
      // Room to send is asked of the descriptor the line writes to, which
      // is not the one it reads when standard input and output are pipes.
      const int out = port->WantsRoom() ? port->line().PollOutputDescriptor() : -1;
      if (out == fd) events |= POLLOUT;
      fds.push_back(pollfd{fd, events, 0});
      watched_.push_back(Watching{port, false});
      if (out >= 0 && out != fd) {
        fds.push_back(pollfd{out, POLLOUT, 0});
        watched_.push_back(Watching{port, true});
      }
    }
  }

  void AfterWait(const pollfd* fds, std::size_t count) override {
    for (std::size_t i = 0; i < count && i < watched_.size(); ++i) {
      platform::ComPort& port = *watched_[i].port;
      const short revents = fds[i].revents;
      if (watched_[i].outputOnly) {
        // A reader gone from the output pipe is an error here: the send it
        // lets through finds the line gone.
        if (revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) port.RoomSeen();
        continue;
      }
      if (revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) {
        // The far end has gone: what it sent last is taken, and the line is
        // not watched again, or every wait would return at once until the
        // door notices the lost carrier.
        port.Pump();
        port.line().FarEndGone();
        dead_.insert({&port.line(), fds[i].fd});
        continue;
      }
      if (revents & POLLIN) port.ReceiveFromLine();
      if (revents & POLLOUT) port.RoomSeen();
    }
  }

 private:
  static constexpr double kCarrierLook = 1.0;
  platform::ComPorts& ports_;
  struct Watching {
    platform::ComPort* port;
    bool outputOnly;  // the descriptor the line writes to, polled for room alone
  };
  std::vector<Watching> watched_;
  std::set<std::pair<platform::Line*, int>> dead_;
  std::set<platform::Line*> gone_;
};

// The sysop's side: the screen is painted before each wait, the keyboard
// watched, and a waiting ESC decided in time.
class Machine::LocalSide : public IdleSource {
 public:
  LocalSide(Machine& machine) : machine_(machine) {}

  void BeforeWait() override {
    machine_.process_.ReapPager();
    machine_.FlushLocal();
  }

  void Watch(PollFds& fds, double& wakeWithin) override {
    const int fd = machine_.keyboard_.descriptor();
    // A terminal slow to read wakes the wait when it can take the rest.
    const bool holding = machine_.terminal_ && machine_.terminal_->Holding();
    if (fd >= 0) fds.push_back(pollfd{fd, static_cast<short>(POLLIN | (holding ? POLLOUT : 0)), 0});
    const double esc = machine_.keyboard_.EscDueIn();
    if (esc >= 0 && esc < wakeWithin) wakeWithin = esc;
    if (machine_.localViewer_) {
      const double notice = machine_.localViewer_->NoticeDueIn();
      if (notice >= 0) wakeWithin = std::min(wakeWithin, notice);
    }
  }

  void AfterWait(const pollfd* fds, std::size_t count) override {
    // The screen was painted and the lines flushed before the wait, and
    // what came meanwhile is taken now: the door is not busy.
    machine_.lastLook_ = MonotonicSeconds();
    machine_.justLooked_ = true;
    if (count == 0) return;
    if (fds[0].revents != 0) {
      machine_.keyboard_.ReadAvailable();
    } else {
      machine_.keyboard_.NothingWaiting();
    }
  }

 private:
  Machine& machine_;
};

class Machine::Signals : public IdleSource {
 public:
  Signals(Machine& machine) : machine_(machine) {}
  void Watch(PollFds& fds, double&) override {
    fds.push_back(pollfd{machine_.signals_.descriptor(), POLLIN, 0});
  }
  void AfterWait(const pollfd* fds, std::size_t count) override {
    if (count > 0 && fds[0].revents != 0) machine_.HandleSignals();
  }

 private:
  Machine& machine_;
};

// The door looks at the keyboard on every pass of a wait, idle or not. While
// input keeps it from idling (a caller's flood), this is where the sysop's
// screen is still painted and the lines flushed, a few times a second.
class Machine::PassKeyboard : public platform::Keyboard {
 public:
  explicit PassKeyboard(Machine& machine) : machine_(machine) {}
  std::string ReadKey() override {
    machine_.BusyPass();
    return machine_.viewers_.ReadKey();
  }

 private:
  Machine& machine_;
};

// The chat's record: the transcript, and who is in chat for --list.
class Machine::Record : public platform::ChatRecord {
 public:
  explicit Record(Machine& machine) : machine_(machine) {}
  bool ChatStarted(const std::string& date, const std::string& time, const std::string& node,
                   const std::string& caller, const std::string& sysop,
                   std::string& error) override {
    machine_.attach_->ChatStarted(Cp437AsUtf8(caller), date + " " + time);
    return machine_.transcript_.ChatStarted(date, time, node, caller, sysop, error);
  }
  bool ChatLine(const std::string& time, const std::string& name, const std::string& text,
                std::string& error) override {
    return machine_.transcript_.ChatLine(time, name, text, error);
  }
  bool ChatEnded(const std::string& time, const std::string& how, std::string& error) override {
    return machine_.transcript_.ChatEnded(time, how, error);
  }

 private:
  Machine& machine_;
};

// The caller's line as the command line binds it, and its encoding.
class Machine::CallerLine : public platform::ComLine {
 public:
  explicit CallerLine(Machine& machine)
      : ComLine(machine.comPorts_, !machine.options_.noFossil), machine_(machine) {}
  int BoundCom() override { return machine_.options_.LowestBound(); }
  bool TakeHanded(const platform::Handover& handed, std::string& error) override {
    return machine_.TakeHandedLine(handed, error);
  }
  bool ProbeCallerCharset() override { return machine_.options_.charset == Charset::kAuto; }
  void CallerReadsUtf8(bool utf8) override {
    if (machine_.options_.charset == Charset::kAuto) machine_.callerEncoding_->utf8 = utf8;
  }
  int Columns() override {
    platform::ComPort* port = machine_.comPorts_.GetIfOpen(machine_.options_.LowestBound());
    return port ? port->line().WindowColumns() : 0;
  }
  void Flush() override {
    if (!machine_.comPorts_.AnyCaughtUp()) return;
    // Not while the sysop's keys may still wait: a paste on that side keeps
    // to one write per pass as well.
    if (!machine_.viewers_.MayHaveKeys()) machine_.SendAll();
  }

 private:
  Machine& machine_;
};

// What running the sysop's shell needs of the machine.
class Machine::Host : public ProcessHost {
 public:
  explicit Host(Machine& machine) : machine_(machine) {}
  void SendEverything() override {
    machine_.FlushLocal();
    machine_.comPorts_.FlushAll();
  }
  // The shell is for the sysop at the door's terminal, not for one attached
  // from elsewhere, who could not see it.
  LocalTerminal* ShellTerminal() override {
    return machine_.viewers_.LastKeyFrom() == machine_.localViewer_.get() ? machine_.terminal_.get()
                                                                          : nullptr;
  }
  void ShellEnded() override {
    machine_.FollowTerminalSize();  // the shell's terminal may have changed size
    if (machine_.localViewer_) machine_.localViewer_->Invalidate();
  }
  bool StopRequested() override { return machine_.StopRequested(); }
  int SignalDescriptor() override { return machine_.signals_.descriptor(); }

 private:
  Machine& machine_;
};

// The local screen as the door sees it: the console's cells, and whether the
// sysop's side can be served at all (a door without a terminal needs its
// attach socket).
class Machine::SysopScreen : public platform::LocalScreen {
 public:
  explicit SysopScreen(Machine& machine) : machine_(machine) {}
  void GetCursor(int& row, int& col) override { machine_.console_.GetCursor(row, col); }
  void SetCursor(int row, int col) override { machine_.console_.SetCursor(row, col); }
  void Clear() override { machine_.console_.Clear(); }
  // With a terminal the sysop has a screen even when the socket could not
  // be made.
  std::string LocalSideProblem() override {
    const AttachServer& attach = *machine_.attach_;
    return !machine_.terminal_ && !attach.Listening() ? attach.problem() : std::string();
  }

 private:
  Machine& machine_;
};

// Whether a sysop is there for the caller: the door's terminal, or a sysop
// who has attached.
class Machine::SysopSide : public platform::SysopSide {
 public:
  explicit SysopSide(Machine& machine) : machine_(machine) {}
  bool SysopHere() override {
    return machine_.terminal_ || (machine_.attach_ && machine_.attach_->SysopCame());
  }
  double WaitForSysopSeconds() override { return machine_.options_.waitForSysopSeconds; }

 private:
  Machine& machine_;
};

Machine::Machine(const Options& options, const attach::NodeRule& nodeOf)
    : options_(options),
      terminal_(LocalTerminal::Open(options_, noTerminal_)),
      keyboard_(terminal_ ? terminal_->descriptor() : -1,
                std::make_unique<KeyDecoder>(std::getenv("TERM") ? std::getenv("TERM") : "",
                                             Utf8Locale())),
      localViewer_(terminal_
                       ? std::make_unique<LocalViewer>(
                             *terminal_, keyboard_, Utf8Locale(),
                             AlternateScreenFor(std::getenv("TERM") ? std::getenv("TERM") : ""))
                       : nullptr),
      attach_(std::make_unique<AttachServer>(console_, nodeOf(options_.commandTail), &viewers_)),
      host_(std::make_unique<Host>(*this)),
      sysopScreen_(std::make_unique<SysopScreen>(*this)),
      process_(options_.commandTail, options_.dropFile, *host_),
      transcript_(options_.transcript, options_.transcriptLimitKb * 1024),
      record_(std::make_unique<Record>(*this)),
      callerLine_(std::make_unique<CallerLine>(*this)),
      sysopSide_(std::make_unique<SysopSide>(*this)),
      lines_(std::make_unique<Lines>(comPorts_)),
      local_(std::make_unique<LocalSide>(*this)),
      signalSource_(std::make_unique<Signals>(*this)),
      passKeyboard_(std::make_unique<PassKeyboard>(*this)),
      platform_{.clock = clock_,
                .files = files_,
                .console = console_,
                .screen = *sysopScreen_,
                .keyboard = *passKeyboard_,
                .line = *callerLine_,
                .process = process_,
                .record = *record_,
                .sysop = *sysopSide_} {
  if (!terminal_ && options_.sysopTerminal == SysopTerminal::kYes) {
    throw std::runtime_error("--sysop-terminal yes: " + noTerminal_);
  }
  if (localViewer_) viewers_.Add(*localViewer_);
  if (options_.charset != Charset::kCp437) {
    // auto serves code page 437 until the door's probe finds UTF-8.
    callerEncoding_ = std::make_shared<CallerEncoding>();
    callerEncoding_->utf8 = options_.charset == Charset::kUtf8;
    callerEncoding_->utf8TypingToo = options_.charset == Charset::kAuto;
  }
  process_.SetStandIns({options_.bbsName, options_.sysopName, options_.city});
  // Paging is for a door with nobody at its screen.
  if (!terminal_ && !options_.notify.empty()) {
    process_.SetPager(options_.notify, CurrentDirectory(), attach_->path());
  }
  // A full transmit buffer waits here: the sysop's side keeps being served,
  // signals and hang-ups still end the wait, and so does the door's own
  // check (the sysop's Esc and End, its idle limit).
  comPorts_.SetRoomWait(platform::RoomWait{
      [this] { return clock_.Elapsed(); },
      [this](double deadline) {
        if (StopRequested() || !process_.OutputMayWait()) return false;
        clock_.Idle(deadline);
        return !StopRequested() && process_.OutputMayWait();
      },
  });
  for (int com = 1; com <= 4; ++com) BindLine(com, options_.telnet);
  FollowTerminalSize();
  keyboard_.LeaveReadingToTheWait();
  clock_.AddSource(*lines_);
  clock_.AddSource(*local_);
  clock_.AddSource(*signalSource_);
  clock_.AddSource(*attach_);
}

Machine::~Machine() {
  FlushLocal();
  if (localViewer_) localViewer_->HandBack();
  comPorts_.FlushAll();
}

void Machine::BindLine(int com, bool telnet) {
  const std::string where = options_.Where(com);
  std::shared_ptr<const CallerEncoding> encoding = callerEncoding_;
  comPorts_.Bind(com, [where, telnet, encoding](std::string& error) {
    return OpenLine(where, telnet, error, encoding);
  });
}

// The drop file's line becomes COM n's binding, as --com fd:K would make it,
// once the descriptor has shown it is what the file says.
bool Machine::TakeHandedLine(const platform::Handover& handed, std::string& error) {
  if (handed.com < 1 || handed.com > 4) {
    error = "COM" + std::to_string(handed.com) + " is not a port the door can open";
    return false;
  }
  error = HandoverProblem(handed, terminal_ != nullptr);
  if (!error.empty()) return false;
  const bool socket = handed.kind == platform::Handover::Kind::kSocket;
  const bool telnet = options_.telnet ||
                      (socket && !options_.noTelnet && HandedSocketCarriesTelnet(handed.software));
  options_.com[static_cast<std::size_t>(handed.com)] = "fd:" + std::to_string(handed.descriptor);
  BindLine(handed.com, telnet);
  return true;
}

void Machine::FlushLocal() {
  viewers_.Paint(console_);
  viewers_.Show();
}

// The caller's lines are written first, before any painting is made: the
// sysop's side waits for its painting either way, the caller for nothing.
void Machine::SendAll() {
  comPorts_.FlushAll();
  FlushLocal();
}

void Machine::BusyPass() {
  constexpr double kBusyPaint = 0.05;
  // The first key asked for after a wait comes straight after the wait's
  // own look: nothing is due, and the clock need not be read to know it.
  if (std::exchange(justLooked_, false)) return;
  const double now = MonotonicSeconds();
  if (now - lastLook_ < kBusyPaint) return;
  lastLook_ = now;
  SendAll();
  // The keys, the lines' input and signals are read by the wait; a door too
  // busy to wait takes them here.
  clock_.Look();
}

void Machine::HandleSignals() {
  if (!SignalPipe::Pending()) return;
  const SignalPipe::Arrived arrived = signals_.Drain();
  if (arrived.stop) stop_ = true;
  if (arrived.resized) FollowTerminalSize();
  if (arrived.suspend) StopForJobControl();
  if (arrived.resumed && terminal_ && terminal_->IsRaw()) {
    // Stopped by SIGSTOP, or by a stop we did not see: the shell may have
    // put its own mode on the terminal meanwhile.
    terminal_->RawAgain();
    FollowTerminalSize();
    localViewer_->Invalidate();
  }
  if (arrived.hangup) {
    HangUpAllLines();
    // With no caller's line open the door is in local mode: the hang-up
    // can only end the run.
    bool lineOpen = false;
    for (int com = 1; com <= 4; ++com) lineOpen = lineOpen || comPorts_.GetIfOpen(com) != nullptr;
    if (!lineOpen) stop_ = true;
  }
}

// As full-screen programs do: the terminal goes back to its own mode (and
// the cursor below the screen) while the door is stopped, and to raw mode
// and a fresh painting when it goes on. While a shell runs the terminal is
// the shell's: it is left alone.
void Machine::StopForJobControl() {
  const bool raw = terminal_ && !terminal_->Gone() && terminal_->IsRaw();
  if (raw) {
    FlushLocal();
    localViewer_->HandBack();
    terminal_->Suspend();
  }
  signals_.StopHere();
  if (raw) {
    terminal_->Resume();
    FollowTerminalSize();
    localViewer_->Invalidate();
  }
}

void Machine::FollowTerminalSize() {
  if (localViewer_) localViewer_->FollowSize();
}

bool Machine::StopRequested() {
  HandleSignals();
  if (keyboard_.Gone() || (terminal_ && terminal_->Gone())) stop_ = true;
  return stop_;
}

}  // namespace posix
