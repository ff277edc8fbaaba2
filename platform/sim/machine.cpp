// The simulated machine: every service of platform.h from a script, with a
// virtual clock that Idle moves to the next scripted event.
#include "platform/sim/machine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/com_line.h"
#include "platform/com_port.h"
#include "platform/dos_files.h"

namespace sim {
namespace {

// Idle and the room wait move by this when the time they picked is not ahead of now, so the clock
// advances on each pass and a polling loop ends at the time limit instead of standing still.
constexpr double kTick = 0.01;  // the smallest step of one idle pass

// `digits` is a least width, padded with zeros: Hex(0xD, 2) gives "0D", and a longer value is not
// cut.
std::string Hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

std::string At(double t) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "@%.2f", t);
  return buffer;
}

// The kind decides which fields count: `data` holds one key for Key and line bytes for Bytes, and
// `look` is called for Look alone. The other kinds carry an empty string.
struct Event {
  double at;
  long seq;
  enum Kind { Key, Bytes, CarrierOn, CarrierOff, Stop, Look } kind;
  std::string data;
  std::function<void()> look;
};

}  // namespace

namespace {

// The caller's end of the line. Bytes pass both ways only while there is carrier and the line has
// not been hung up. Nothing clears hungUp_, so a scripted "carrier on" after a hang-up is recorded
// but does not reopen this line. The options are copied when the line is made.
class SimLine : public platform::Line {
 public:
  SimLine(Machine& machine, const CallerOptions& options)
      : machine_(machine), options_(options), carrier_(options.carrier) {}

  bool Configure(const platform::LineSettings&, std::string&) override { return true; }
  // Returns how many bytes were taken, which may be fewer than offered; the sender keeps the rest.
  // With an empty 256-byte buffer, 300 bytes give 256 and leave 44. What is taken is recorded and
  // drawn on the caller's screen at once, even though held_ counts it as still on its way.
  std::size_t Send(std::string_view bytes) override {
    // Claiming all the bytes keeps a sender from waiting for room that cannot come. They are
    // neither recorded nor shown.
    if (!Open()) return bytes.size();  // a dropped line takes everything
    const std::size_t taken = std::min(bytes.size(), Room());
    if (taken == 0) return 0;
    const std::string sent(bytes.substr(0, taken));
    held_ += static_cast<double>(taken);
    machine_.RecordLine(sent);
    machine_.CallerScreen().Feed(sent);
    return taken;
  }
  void Receive(std::string& into) override {
    // Bytes that arrived but were not read before the line dropped are lost.
    if (!Open()) {
      arrived_.clear();
      return;
    }
    into += arrived_;
    arrived_.clear();
  }
  bool HasModemLines() override { return options_.modemLines; }
  bool CanHangUp() override { return options_.canHangUp; }
  platform::ModemInputs Inputs() override {
    platform::ModemInputs in;
    in.dcd = Open();
    // With modem lines DSR and CTS stay high after carrier is lost, as the modem itself is still
    // there; on a socket or pty all three inputs follow the connection.
    in.dsr = in.cts = options_.modemLines ? true : Open();
    return in;
  }
  // Only changes are recorded. Both outputs start low, so the first raising appears in the
  // transcript and lowering a line that is already low leaves no trace.
  void SetOutputs(bool dtr, bool rts) override {
    if (dtr != dtr_) {
      machine_.Record(std::string("dtr ") + (dtr ? "1 " : "0 ") + At(machine_.Now()));
      machine_.RecordDtr(dtr);
      // Reached only when DTR falls from high to low. Without modem lines that ends the connection
      // whatever dtrDropsCarrier says; with them the modem must be set to do so.
      if (!dtr && options_.canHangUp && (!options_.modemLines || options_.dtrDropsCarrier)) {
        hungUp_ = true;
      }
    }
    if (rts != rts_)
      machine_.Record(std::string("rts ") + (rts ? "1 " : "0 ") + At(machine_.Now()));
    dtr_ = dtr;
    rts_ = rts;
  }

  void Arrive(const std::string& bytes) {
    if (Open()) arrived_ += bytes;
  }
  void SetCarrier(bool on) {
    carrier_ = on;
    machine_.Record(std::string(on ? "carrier on " : "carrier off ") + At(machine_.Now()));
  }

 private:
  bool Open() const { return carrier_ && !hungUp_; }
  // What the line's buffer has room for now: it empties at the caller's
  // reading speed.
  std::size_t Room() {
    // At 240 bytes a second, a full buffer half a second later has lost 120 bytes: held_ is 136
    // and there is room for 120. At rate 0 nothing drains, so once 256 bytes are held the room
    // stays 0.
    const double rate = options_.bytesPerSecond;
    // The cast gives the largest size_t, so Send takes whatever it is offered.
    if (rate < 0) return static_cast<std::size_t>(-1);
    const double now = machine_.Now();
    held_ = std::max(0.0, held_ - rate * (now - drainedAt_));
    drainedAt_ = now;
    // Rounding up lets a partly read byte keep its place. Send never takes more than this room, so
    // held_ stays at or below kLineBuffer and the difference cannot go negative.
    return static_cast<std::size_t>(static_cast<double>(kLineBuffer) - std::ceil(held_));
  }
  Machine& machine_;
  CallerOptions options_;
  bool carrier_;
  bool hungUp_ = false;
  bool dtr_ = false;
  bool rts_ = false;
  std::string arrived_;
  double held_ = 0;       // bytes on the way to the caller's terminal
  double drainedAt_ = 0;  // virtual time of the last look at them
};

}  // namespace

// One object implements most of the services, so they share one clock, one event list and one stop
// flag. Time moves only in AdvanceTo, called from Idle and from the wait for transmit room, and
// each move delivers the events that fell due. The calls the door makes are passed on to the
// screens and the COM line, with many noted in the machine's transcript on the way.
struct Machine::Impl : platform::Clock,
                       platform::Console,
                       platform::LocalScreen,
                       platform::Keyboard,
                       platform::CallerLine,
                       platform::Process,
                       platform::ChatRecord,
                       platform::SysopSide {
  explicit Impl(Machine& m)
      : machine(m),
        files(m.dir_),
        comLine(comPorts, true),
        services{.clock = *this,
                 .files = files,
                 .console = *this,
                 .screen = *this,
                 .keyboard = *this,
                 .line = *this,
                 .process = *this,
                 .record = *this,
                 .sysop = *this},
        local(Screen::DosConsole{}),
        caller(24, 80) {
    // A full transmit buffer waits on the virtual clock, scripted events
    // (keys, bytes, carrier, stop) still arriving meanwhile.
    comPorts.SetRoomWait(platform::RoomWait{
        [this] { return now; },
        [this](double deadline) {
          // The stop flag and the door's own check are asked before the clock moves and again
          // after it, because a delivered event can change either answer. False ends the wait.
          if (stop || (outputWaitCheck && !outputWaitCheck())) return false;
          // A caller who reads nothing makes no room however long it waits.
          const bool reads = callerOptions.bytesPerSecond != 0;
          // A reading caller frees room bit by bit, so the wait looks again each tick. At 2.00
          // with a deadline of 5.00 and an event at 3.50, the next time is 2.01 for a reading
          // caller and 3.50 for a stalled one.
          double t = reads ? std::min(deadline, now + kTick) : deadline;
          if (!events.empty()) t = std::min(t, events.front().at);
          if (t <= now + 1e-9) t = now + kTick;
          AdvanceTo(t);
          return !stop && (!outputWaitCheck || outputWaitCheck());
        },
    });
  }

  Machine& machine;
  platform::DosFiles files;
  // Must stay declared before comLine, which is constructed from it and must be destroyed first.
  platform::ComPorts comPorts;
  // The caller-line service both machines share, recorded on its way.
  platform::ComLine comLine;
  platform::Platform services;
  Screen local;
  std::unique_ptr<Screen> callerScreen;
  Screen caller;
  // Not owned: the binding made in AttachCaller gives the line itself to comPorts. Null until a
  // caller is attached, and scripted bytes and carrier changes are dropped while it is.
  SimLine* line = nullptr;
  CallerOptions callerOptions;

  double startTod = 14 * 3600 + 3 * 60 + 27;  // 14:03:27
  int month = 6, day = 21, year = 1992;
  double now = 0;
  double limit = 4000;
  std::vector<Event> events;
  long seq = 0;
  std::deque<std::string> keys;
  std::string tail;
  std::string dropFile;
  platform::DropStandIns standIns;
  std::string lineFailure;
  int boundCom = 0;
  std::string handedFailure;
  std::function<void()> onShell;
  std::string shellFailure;
  std::string shellUnavailable;
  std::string localSideProblem;
  bool probeCharset = false;
  bool sysopAway = false;
  double sysopComesAt = -1;  // < 0: never
  double sysopWait = 0;
  bool stop = false;
  std::function<bool()> outputWaitCheck;  // the door's (SetOutputWaitCheck)

  // Keeps `events` sorted by time, which Deliver and both waits rely on when they look only at the
  // front. Two keys scripted for 1.00 arrive in the order they were scheduled.
  void Schedule(double at, Event::Kind kind, std::string data,
                std::function<void()> look = nullptr) {
    // After every event due at the same time or earlier: scripted order.
    const auto after = std::upper_bound(events.begin(), events.end(), at,
                                        [](double t, const Event& e) { return t < e.at; });
    events.insert(after, Event{at, seq++, kind, std::move(data), std::move(look)});
  }

  void Deliver() {
    // The same slack as in the waits, so an event that rounding puts a hair after now still counts
    // as due.
    while (!events.empty() && events.front().at <= now + 1e-9) {
      // Copied and removed before it is acted on, because a look may call Schedule, which changes
      // the vector. The loop reads the front again, so an event that a look schedules for the
      // present moment is delivered in this same call.
      Event e = events.front();
      events.erase(events.begin());
      switch (e.kind) {
        case Event::Key:
          keys.push_back(e.data);
          break;
        case Event::Bytes:
          if (line) line->Arrive(e.data);
          break;
        case Event::CarrierOn:
        case Event::CarrierOff:
          if (line) line->SetCarrier(e.kind == Event::CarrierOn);
          break;
        case Event::Stop:
          stop = true;
          machine.Record("stop requested " + At(now));
          break;
        case Event::Look:
          e.look();
          break;
      }
    }
  }

  void AdvanceTo(double t) {
    // Checked before the clock moves. Run does not catch this exception, so a door that never ends
    // fails the test that started it.
    if (t > limit) {
      throw std::runtime_error("the simulated run passed its time limit of " +
                               std::to_string(limit) + " s");
    }
    // Time never runs backwards, even when the requested time is already past.
    now = std::max(now, t);
    Deliver();
  }

  // --- Clock ---
  double TodNow() const { return startTod + now; }
  double SecondsSinceMidnight() override { return std::fmod(TodNow(), 86400.0); }
  std::string TimeOfDay() override {
    // Rounding can reach 86400, for example from 86399.7, and the remainder turns that into
    // 00:00:00 instead of 24:00:00.
    long s = std::lround(SecondsSinceMidnight()) % 86400;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    return buffer;
  }
  std::string Date() override { return DateOf(TodNow()); }
  // Rounds once and takes both texts from the result. At 23:59:59.7 on 06-21-1992, TimeOfDay gives
  // 00:00:00 while Date still gives 06-21; this gives 00:00:00 with 06-22-1992. Code that needs a
  // matching pair must ask here.
  void TimeAndDate(std::string& timeOfDay, std::string& date) override {
    const double rounded = std::round(TodNow());
    const long s = std::lround(rounded) % 86400;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    timeOfDay = buffer;
    date = DateOf(rounded);
  }
  // The date `tod` seconds after the start date's midnight.
  std::string DateOf(double tod) const {
    // Days since the start date, added on a civil calendar.
    int days = static_cast<int>(std::floor(tod / 86400.0));
    int m = month, d = day, y = year;
    static const int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Goes forward one day at a time, carrying into month and year. Ten days after 06-21 are nine
    // steps to 06-30 and one more to 07-01.
    while (days-- > 0) {
      const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
      const int length = (m == 2 && leap) ? 29 : kLengths[m - 1];
      if (++d > length) {
        d = 1;
        if (++m > 12) {
          m = 1;
          ++y;
        }
      }
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d-%02d-%04d", m, d, y);
    return buffer;
  }
  double Elapsed() override { return now; }
  // Queued output is offered to the line first, at the present time, then the clock moves and
  // events arrive, and last the open ports take in what came. It may return well before the
  // deadline, so callers have to check their own condition again.
  void Idle(double deadline) override {
    comPorts.PumpAll();
    double t = deadline;
    if (!events.empty()) t = std::min(t, events.front().at);
    // Output still waiting for a slow line wakes the wait to send more, as
    // the real machine's wait wakes when the line can take it.
    for (int com = 1; com <= 4; ++com) {
      const platform::ComPort* port = comPorts.GetIfOpen(com);
      // A stalled caller gets no ticks, since no amount of waiting would let the port send more.
      if (port && !port->TransmitEmpty() && callerOptions.bytesPerSecond != 0) {
        t = std::min(t, now + kTick);
      }
    }
    if (t <= now + 1e-9) t = now + kTick;
    AdvanceTo(t);
    // What arrived during the wait is taken into the port, as the real
    // machine's wait reads a line it saw input on.
    for (int com = 1; com <= 4; ++com) {
      if (platform::ComPort* port = comPorts.GetIfOpen(com)) port->ReceiveFromLine();
    }
  }

  // --- Console and local screen ---
  void Write(std::uint8_t ch) override {
    // Recorded before it is drawn, so LocalBytes and Order hold the raw byte whatever the screen
    // makes of it.
    machine.Emit('L', ch);
    local.Feed(std::string(1, static_cast<char>(ch)));
  }
  void GetCursor(int& row, int& col) override {
    row = local.CursorRow();
    col = local.CursorCol();
  }
  void SetCursor(int row, int col) override { local.SetCursor(row, col); }
  void Clear() override {
    machine.Record("screen clear");
    // Fed straight to the screen model, past Emit, so a clear shows up in the transcript but adds
    // nothing to LocalBytes.
    local.Feed("\x1b[2J\x1b[H");
  }

  // --- Keyboard ---
  std::string ReadKey() override {
    // An empty string means that no key is waiting. It cannot be mistaken for an extended key,
    // which is two bytes starting with NUL.
    if (keys.empty()) return {};
    std::string key = keys.front();
    keys.pop_front();
    return key;
  }

  // --- the caller's line: the shared service, its effects recorded ---
  bool Open(const platform::LineRequest& request, std::string& error) override {
    const platform::LineSettings& set = request.settings;
    std::string what = "open COM" + std::to_string(request.com);
    what += request.fossil ? std::string(" fossil")
                           : " " + std::to_string(set.speed) + " " + set.parity +
                                 std::to_string(set.dataBits) + std::to_string(set.stopBits);
    // Recorded before the DTR and RTS the opening raises; a refusal takes its place.
    machine.Record(what + " " + At(now));
    // A scripted refusal is tested first, so comLine is then not asked at all and raises no
    // outputs.
    if (lineFailure.empty() && comLine.Open(request, error)) return true;
    if (!lineFailure.empty()) error = lineFailure;
    // Overwrites the last transcript entry, so a refused opening leaves one line with the reason
    // in place of the time.
    machine.transcript_.back() = what + " failed: " + error;
    return false;
  }
  void Send(std::uint8_t ch) override {
    // Recorded here as the door sent it. The same byte reaches LineBytes only when SimLine takes
    // it, so the two differ while output is queued or after the line has dropped.
    machine.Emit('R', ch);
    comLine.Send(ch);
  }
  int Waiting() override { return comLine.Waiting(); }
  int Peek() override { return comLine.Peek(); }
  std::string Take(int n) override { return comLine.Take(n); }
  bool Carrier() override { return comLine.Carrier(); }
  bool AllSent() override { return comLine.AllSent(); }
  void SetDtr(bool raised) override { comLine.SetDtr(raised); }
  void SetRts(bool raised) override { comLine.SetRts(raised); }
  void Purge() override {
    machine.Record("purge " + At(now));
    comLine.Purge();
  }
  void Drain() override {
    machine.Record("drain " + At(now));
    comLine.Drain();
  }
  void Close() override {
    machine.Record("close " + At(now));
    comLine.Close();
  }
  int BoundCom() override { return boundCom; }
  // Only records the handover and answers; no port is opened here. A refusal keeps its time, as in
  // "take socket 7 as COM1 failed: why @0.00".
  bool TakeHanded(const platform::Handover& handed, std::string& error) override {
    const bool socket = handed.kind == platform::Handover::Kind::kSocket;
    std::string what = std::string("take ") + (socket ? "socket " : "serial ") +
                       std::to_string(handed.descriptor) + " as COM" + std::to_string(handed.com);
    if (!handedFailure.empty()) {
      error = handedFailure;
      what += " failed: " + error;
    }
    machine.Record(what + " " + At(now));
    return handedFailure.empty();
  }
  bool CanHangUp() override { return comLine.CanHangUp(); }
  int Columns() override { return callerOptions.lineTellsWidth ? callerOptions.cols : 0; }
  void Flush() override {
    // A waiting local key holds the flush back; Idle's pumping and the flush at the end of Run
    // still move the output later.
    if (comPorts.AnyCaughtUp() && keys.empty()) comPorts.FlushAll();
  }

  // --- process ---
  std::string CommandTail() override { return tail; }
  std::string DropFile() override { return dropFile; }
  platform::DropStandIns StandIns() override { return standIns; }
  bool CanRunCommandInterpreter(std::string& why) override {
    why = shellUnavailable;
    return shellUnavailable.empty();
  }
  bool RunCommandInterpreter(const std::string& command, std::string& error) override {
    // Recorded before the outcome is known, so a shell that fails to start is in the transcript as
    // well.
    machine.Record("shell " + command + " " + At(now));
    if (!shellFailure.empty()) {
      error = shellFailure;
      return false;
    }
    if (onShell) onShell();
    return true;
  }
  bool StopRequested() override { return stop; }
  void SetOutputWaitCheck(std::function<bool()> check) override {
    outputWaitCheck = std::move(check);
  }
  std::string LocalSideProblem() override { return localSideProblem; }
  void CouldNotRun(platform::RunFailure why, const std::string& reason) override {
    // Indexed by the value of RunFailure, so the order and number of names must match that enum.
    static const char* const kNames[] = {"configuration", "drop file", "line", "no sysop side"};
    machine.failure_ = std::string(kNames[static_cast<int>(why)]) + ": " + reason;
  }

  bool PageSysop(const std::string& node, const std::string&, const std::string&,
                 std::string& error) override {
    machine.Record("page sysop " + node);
    // An empty reason means success, so clearing pagingFailure_ makes paging work again. The
    // attempt is recorded either way.
    error = machine.pagingFailure_;
    return error.empty();
  }

  // --- the sysop's side ---
  bool SysopHere() override { return !sysopAway || (sysopComesAt >= 0 && now >= sysopComesAt); }
  double WaitForSysopSeconds() override { return sysopWait; }

  bool ProbeCallerCharset() override { return probeCharset; }
  void CallerReadsUtf8(bool utf8) override {
    machine.Record(utf8 ? "caller charset utf8" : "caller charset cp437");
  }

  // --- ChatRecord ---
  bool Keep(const std::string& entry, std::string& error) {
    // Refused entries are not stored, so ChatRecords holds only what the door was told had been
    // kept.
    if (!machine.chatFailure_.empty()) {
      error = machine.chatFailure_;
      return false;
    }
    machine.chat_.push_back(entry);
    return true;
  }
  bool ChatStarted(const std::string& date, const std::string& time, const std::string& node,
                   const std::string& callerName, const std::string& sysop,
                   std::string& error) override {
    return Keep("start " + date + " " + time + " node " + node + " caller " + callerName +
                    " sysop " + sysop,
                error);
  }
  bool ChatLine(const std::string& time, const std::string& name, const std::string& text,
                std::string& error) override {
    return Keep("line " + time + " " + name + ": " + text, error);
  }
  bool ChatEnded(const std::string& time, const std::string& how, std::string& error) override {
    return Keep("end " + time + " " + how, error);
  }
  // Throwing unwinds the door back to Run, so nothing after this call runs in the door, though its
  // destructors do. A catch-all handler on the way would swallow the end.
  [[noreturn]] void EndProcess() override {
    machine.Record("end " + At(now));
    throw platform::ProcessEnded();
  }
};

Machine::Machine() {
  std::string pattern = (std::filesystem::temp_directory_path() / "talkdoor-sim-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so `pattern` holds the real path afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
  dir_ = pattern;
  // Has to follow the setting of dir_, because Impl builds its file service from that path.
  impl_ = std::make_unique<Impl>(*this);
}

Machine::~Machine() {
  // Released by hand because impl_ is the first member and would otherwise be destroyed last,
  // after the recordings and the path it refers to. The directory goes only once the file service
  // is gone.
  impl_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

platform::Platform& Machine::platform() {
  return impl_->services;
}

void Machine::SetClock(int hour, int minute, double second) {
  // This is the time of day at virtual second 0, not at the moment of the call: 23:59:50 gives
  // 86390, and ten virtual seconds later it is midnight.
  impl_->startTod = hour * 3600 + minute * 60 + second;
}
void Machine::SetDate(int month, int day, int year) {
  impl_->month = month;
  impl_->day = day;
  impl_->year = year;
}
void Machine::SetCommandTail(const std::string& tail) {
  impl_->tail = tail;
}
void Machine::SetDropFile(const std::string& path) {
  impl_->dropFile = path;
}

void Machine::SetStandIns(const platform::DropStandIns& standIns) {
  impl_->standIns = standIns;
}

void Machine::WriteFile(const std::string& name, const std::string& bytes) {
  const std::filesystem::path path = std::filesystem::path(dir_) / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A file that is missing or cannot be opened reads as an empty string; use FileExists to tell it
// from an empty file.
std::string Machine::ReadFile(const std::string& name) const {
  std::ifstream in(std::filesystem::path(dir_) / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool Machine::FileExists(const std::string& name) const {
  return std::filesystem::exists(std::filesystem::path(dir_) / name);
}

void Machine::AttachCaller(const CallerOptions& options) {
  Impl& m = *impl_;
  // Stored first, since the answer handler and the line's factory below both read it from here
  // when they run.
  m.callerOptions = options;
  m.callerScreen =
      std::make_unique<Screen>(options.rows, options.cols,
                               options.utf8Terminal ? Screen::Input::Utf8 : Screen::Input::Cp437);
  // The caller's terminal answers through the script: a query sent at 1.00 with a delay of 0.05
  // becomes a Bytes event at 1.05, and Deliver hands it to the line as if the caller had typed it.
  m.callerScreen->OnAnswer([this](const std::string& answer) {
    if (impl_->callerOptions.answersCursorQuery) {
      impl_->Schedule(impl_->now + impl_->callerOptions.answerDelay, Event::Bytes, answer);
    }
  });
  m.comPorts.Bind(options.com, [this](std::string&) -> std::unique_ptr<platform::Line> {
    auto line = std::make_unique<SimLine>(*this, impl_->callerOptions);
    impl_->line = line.get();
    return line;
  });
  // The line exists from the start, so scripted bytes and carrier changes
  // reach it even before the door opens the port.
  std::string ignored;
  m.comPorts.Get(options.com, ignored);
}

void Machine::BindCom(int com) {
  impl_->boundCom = com;
}
void Machine::SetFossilInstalled(bool installed) {
  impl_->comLine.SetFossilInstalled(installed);
}
void Machine::RefuseHandedLine(const std::string& reason) {
  impl_->handedFailure = reason;
}
void Machine::FailLineOpen(const std::string& reason) {
  impl_->lineFailure = reason;
}
void Machine::OnShell(std::function<void()> whileRunning) {
  impl_->onShell = std::move(whileRunning);
}
void Machine::FailShell(const std::string& reason) {
  impl_->shellFailure = reason;
}
void Machine::NoShellTerminal(const std::string& reason) {
  impl_->shellUnavailable = reason;
}
void Machine::FailLocalSide(const std::string& reason) {
  impl_->localSideProblem = reason;
}
void Machine::FailChatRecord(const std::string& reason) {
  chatFailure_ = reason;
}
void Machine::ProbeCallerCharset(bool probe) {
  impl_->probeCharset = probe;
}

void Machine::LocalKey(double at, const std::string& key) {
  impl_->Schedule(at, Event::Key, key);
}
void Machine::LocalKeys(double at, const std::string& keys) {
  for (char ch : keys) impl_->Schedule(at, Event::Key, std::string(1, ch));
}
void Machine::ExtendedKey(double at, std::uint8_t scanCode) {
  // The NUL is built by count because a "\0" literal would convert to an empty string. Scan code
  // 0x44 becomes the two bytes 00 44, delivered as one key.
  impl_->Schedule(at, Event::Key, std::string(1, '\0') + static_cast<char>(scanCode));
}
void Machine::CallerSends(double at, const std::string& bytes) {
  impl_->Schedule(at, Event::Bytes, bytes);
}
void Machine::Carrier(double at, bool on) {
  impl_->Schedule(at, on ? Event::CarrierOn : Event::CarrierOff, "");
}
// With `at` 30, SysopHere is false until the clock reaches 30 and true from then on; a negative
// `at` keeps it false. The empty look scheduled below makes Idle stop at that moment rather than
// pass over it.
void Machine::SysopAway(double at, double waitSeconds) {
  impl_->sysopAway = true;
  impl_->sysopComesAt = at;
  impl_->sysopWait = waitSeconds;
  // The wait notices the sysop at the time they come.
  if (at >= 0) Call(at, [] {});
}
void Machine::RequestStop(double at) {
  impl_->Schedule(at, Event::Stop, "");
}
void Machine::Call(double at, std::function<void()> look) {
  impl_->Schedule(at, Event::Look, "", std::move(look));
}

double Machine::Run(const std::function<void(platform::Platform&)>& door, double limitSeconds) {
  // Counted from the present time, so a second run on the same machine gets its full allowance.
  impl_->limit = impl_->now + limitSeconds;
  // Events due at the start, such as a key at 0, are in place before the door's first call.
  impl_->Deliver();
  try {
    door(impl_->services);
  } catch (const platform::ProcessEnded&) {
    // Set only when the door called EndProcess; a door that simply returns leaves Ended() false.
    ended_ = true;
  }
  // Output still queued when the door finished gets its chance to reach the line, and so
  // LineBytes, before the caller looks at the recordings.
  impl_->comPorts.FlushAll();
  return impl_->now;
}

double Machine::Now() const {
  return impl_->now;
}

bool Machine::TranscriptHas(const std::string& prefix) const {
  // Searching backwards from position 0 can match only at the start, so this tests the prefix
  // without scanning the line.
  return std::any_of(transcript_.begin(), transcript_.end(),
                     [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

Screen& Machine::LocalScreen() {
  return impl_->local;
}
Screen& Machine::CallerScreen() {
  // Before AttachCaller the plain 24 by 80 screen stands in, so the reference is valid. Attaching
  // makes a new screen, so take the reference again afterwards.
  return impl_->callerScreen ? *impl_->callerScreen : impl_->caller;
}

std::vector<std::string> Machine::LogLines(const std::string& name) const {
  const std::string bytes = ReadFile(name);
  std::vector<std::string> lines;
  // Each record is 80 bytes, of which the first 78 are text. A file of 170 bytes gives three
  // lines, the last from the 10 bytes left over.
  for (std::size_t at = 0; at < bytes.size(); at += 80) {
    std::string text = bytes.substr(at, std::min<std::size_t>(78, bytes.size() - at));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    lines.push_back(text);
  }
  return lines;
}

void Machine::Record(const std::string& effect) {
  transcript_.push_back(effect);
}
void Machine::RecordDtr(bool raised) {
  dtr_.push_back(DtrChange{Now(), raised});
}

void Machine::Emit(char side, std::uint8_t byte) {
  // One list for both sides keeps how they interleave, which the separate strings below cannot
  // show.
  order_.push_back(Emitted{side, byte});
  (side == 'R' ? remote_ : local_) += static_cast<char>(byte);
}

std::string Escaped(const std::string& bytes) {
  std::string out;
  // Read as unsigned so that bytes from 0x80 up compare as large values and Hex gets two digits:
  // 0xCD becomes \xCD.
  for (unsigned char ch : bytes) {
    switch (ch) {
      case 0x1B:
        out += "\\e";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      // Doubled so that a backslash in the data cannot be read as the start of an escape.
      case '\\':
        out += "\\\\";
        break;
      default:
        if (ch < 0x20 || ch >= 0x7F) {
          out += "\\x" + Hex(ch, 2);
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  return out;
}

// Accepts ESC [, then digits and semicolons, then a final byte from 0x40 to 0x7E. A sequence with
// any other parameter character, such as the ? in ESC [?25h, is reported too.
std::string FirstBrokenSequence(const std::string& bytes) {
  for (std::size_t at = bytes.find('\x1b'); at != std::string::npos;
       at = bytes.find('\x1b', at + 1)) {
    std::size_t end = at + 1;
    bool whole = end < bytes.size() && bytes[end] == '[';
    if (whole) {
      ++end;
      while (end < bytes.size() &&
             ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) {
        ++end;
      }
      whole = end < bytes.size() && bytes[end] >= 0x40 && bytes[end] <= 0x7E;
    }
    // Shows at most 12 bytes from the ESC on. For "ab" followed by ESC [1; and the end of the
    // data, the result is "\e[1; at byte 2".
    if (!whole) return Escaped(bytes.substr(at, 12)) + " at byte " + std::to_string(at);
  }
  return "";
}

}  // namespace sim
