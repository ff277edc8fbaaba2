// talkdoor-train: the training run of a profile-guided build. It runs the
// built programs (instrumented) through chats as a BBS starts them and as
// callers and sysops use them: both programs on every kind of caller's line,
// the door on stdio with the sysop attached, typing at a few paces, the
// sysop's command keys, a paste from each side, and each way a chat ends.
// What the programs count here decides how the release build lays out their
// code, so it follows the paths a chat takes, not the rare ones.
//
// Every step is checked: a chat that does not open, a key that does not
// echo, a door that does not end as it should ends the run with a message
// and exit status 1, so a build never ships a profile of a run that went
// wrong. A door killed rather than ended would write no profile, so each one
// is made to end by the sysop or the caller.
//
//   talkdoor-train    runs the programs it was built with (TALKDOOR_BIN, TALKDOOR_B_BIN)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::CallerLine;
using e2e::DoorRun;
using e2e::Node;

// A chat's typing: words of a few letters, a macro ("MS" expands), Enter now
// and then, long enough to wrap and scroll both windows.
const std::string kCallerText =
    "hello sysop i have a question about the file area\r"
    "it says MS is needed for the upload but i use linux\r"
    "thanks for the help ok bye for now see you later\r";
const std::string kSysopText =
    "hi there what can i do for you today\r"
    "the MS part is old text i will change it tonight\r"
    "any time have a good evening\r";

// The gaps between keys, in milliseconds, and what is typed so: as fast as
// the chat echoes, and at paces where the door sleeps between keys (the
// slowest one short, to keep the run short).
struct Gap {
  int ms;
  std::string caller, sysop;
};
const std::vector<Gap> kGaps = {
    {0, kCallerText, kSysopText}, {2, kCallerText, kSysopText}, {25, "ok then\r", "right\r"}};

[[noreturn]] void Fail(const std::string& what, const std::string& dump) {
  std::fprintf(stderr, "talkdoor-train: %s\n%s\n", what.c_str(), dump.c_str());
  std::exit(1);
}

// Nothing comes from an idle chat, so nothing needs reading meanwhile.
void Pause(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// One chat under way: the door's run, how the sysop's keys reach it (the
// door's own terminal, or an attach client), and what else must be read
// while waiting (the attach client's terminal).
struct Chat {
  DoorRun& run;
  std::function<void(const std::string&)> sysopKeys;
  std::function<void()> pump;
  std::string where;

  void Fail(const std::string& what) const { ::Fail(where + ": " + what, run.Dump()); }

  bool Until(const std::function<bool()>& done, double seconds = 20) const {
    return run.Until(
        [&] {
          pump();
          return done();
        },
        seconds);
  }

  bool CallerShows(const std::string& text) const {
    for (int row = 1; row <= run.caller().rows(); ++row) {
      if (run.caller().Row(row).find(text) != std::string::npos) return true;
    }
    return false;
  }

  // The caller types `text` one key at a time, each once it has echoed.
  void CallerTypes(const std::string& text, int gapMs) const {
    for (char ch : text) {
      Pause(gapMs);
      if (!run.CallerKey(std::string(1, ch))) Fail(Quoted(ch) + " from the caller did not echo");
    }
  }

  // The sysop types `text` one key at a time, each once the caller has been
  // sent what it drew.
  void SysopTypes(const std::string& text, int gapMs) const {
    for (char ch : text) {
      Pause(gapMs);
      const std::size_t mark = run.CallerBytes().size();
      sysopKeys(std::string(1, ch));
      if (!Until([&] { return run.CallerBytes().size() > mark; }, 10)) {
        Fail(Quoted(ch) + " from the sysop did not reach the caller");
      }
    }
  }

  // Both sides type at each pace, the caller first.
  void Typing() const {
    for (const Gap& gap : kGaps) {
      CallerTypes(gap.caller, gap.ms);
      SysopTypes(gap.sysop, gap.ms);
    }
  }

  // A caller's paste and a sysop's paste: many keys at once from each side.
  void Pastes() const {
    std::string paste;
    while (paste.size() < 1500) paste += "pasted text of a long message line ";
    if (!run.CallerFloods(paste + "end of paste\r", 20)) Fail("the caller's paste did not go");
    if (!Until([&] { return CallerShows("end of paste"); })) {
      Fail("the caller's paste was not all echoed");
    }
    sysopKeys(paste.substr(0, 400) + "sysop paste over\r");
    if (!Until([&] { return CallerShows("sysop paste over"); })) {
      Fail("the sysop's paste did not reach the caller");
    }
  }

  static std::string Quoted(char ch) {
    return ch == '\r' ? std::string("Enter") : std::string("'") + ch + "'";
  }
};

// The log's last record says the door ended its chat and left.
void Ended(DoorRun& run, const std::string& where) {
  if (!run.Exits(30)) Fail(where + ": the door did not end", run.Dump());
  const std::vector<std::string> log = run.Log();
  if (log.empty() || log.back() != e2e::kExited) {
    Fail(where + ": the door ended without logging its exit", run.Dump());
  }
}

struct Channel {
  const char* name;
  CallerLine line;
  bool utf8 = false;
};

const std::vector<Channel> kChannels = {
    {"pty, serial mode", CallerLine::kSerialPty},
    {"pty, FOSSIL mode", CallerLine::kFossilPty},
    {"socket", CallerLine::kSocket},
    {"socket, --telnet", CallerLine::kTelnetSocket},
    {"pty, serial, utf8", CallerLine::kSerialPty, true},
    {"telnet, utf8", CallerLine::kTelnetSocket, true},
};

enum class Ending { kEsc, kEnd, kHangUp };

// One program on one channel, from start-up to the end of its chat.
void DoorChat(const std::string& program, bool programA, const Channel& channel, Ending ending) {
  const std::string where =
      std::string(programA ? "talkdoor" : "talkdoor-b") + " on " + channel.name;
  Node node = e2e::NodeFor(program, channel.line);
  if (channel.utf8) {
    node.options = {"--charset", "utf8"};
    node.callerUtf8 = true;
  }
  DoorRun run(node);
  if (!run.ChatOpen(programA ? e2e::kTitleA : e2e::kTitleB, 30)) {
    Fail(where + ": the chat did not open", run.Dump());
  }
  const Chat chat{run, [&](const std::string& keys) { run.SysopKeys(keys); }, [] {}, where};
  chat.Typing();
  if (channel.utf8) {
    for (int i = 0; i < 20; ++i) {
      if (!run.CallerKey("\xC3\xA9")) chat.Fail("an accented key did not echo");
    }
  }
  // The command keys a sysop uses in a chat: the caller's bell, and on
  // program A clearing the windows (F3). Not the macro list (F10): it holds
  // the chat for seconds, and is not on a key's path.
  std::vector<std::string> commands = {"\x07"};
  if (programA) commands.push_back("\x1bOR");
  for (const std::string& key : commands) {
    const std::size_t mark = run.CallerBytes().size();
    run.SysopKeys(key);
    if (!chat.Until([&] { return run.CallerBytes().size() > mark; }, 10)) {
      chat.Fail("the caller saw nothing of the sysop's command key");
    }
  }
  chat.Pastes();
  chat.CallerTypes("last words\r", 2);
  switch (ending) {
    case Ending::kEsc:
      run.SysopKeys("\x1b");
      break;
    case Ending::kEnd:
      run.SysopKeys("\x1b[F");
      break;
    case Ending::kHangUp:
      run.CallerHangsUp();
      break;
  }
  Ended(run, where);
}

// The door on stdio as a BBS daemon runs it, the sysop on `talkdoor --attach`.
void AttachedChat(const std::string& program) {
  const std::string where = "talkdoor on stdio with the sysop attached";
  DoorRun run(e2e::NodeFor(program, CallerLine::kStdioPty));
  if (!run.CallerSees(e2e::kTitleA, 30)) Fail(where + ": the chat did not open", run.Dump());
  const std::string socket = run.dir() + "/TALKDOO1.SOCK";
  run.Until([&] { return ::access(socket.c_str(), F_OK) == 0; }, 30);
  e2e::PtyProgram client(run.dir(), {program, "--attach", "1"});
  client.ScreenFollows(false);
  run.AlsoWakeFor(client.fd());
  const Chat chat{run, [&](const std::string& keys) { client.Keys(keys); }, [&] { client.Pump(); },
                  where};
  if (!chat.Until([&] { return client.bytes().find("Node 1  ") != std::string::npos; }, 30)) {
    chat.Fail("the sysop's client did not attach:\n" + client.bytes());
  }
  chat.Typing();
  chat.Pastes();
  client.Keys("\x1b");
  if (!chat.Until([&] { return !client.Running(); }, 30)) {
    chat.Fail("the attach client did not end with the chat");
  }
  Ended(run, where);
}

// Runs `chats` in a process of its own, which ends with status 1 when one of
// them failed (having said why).
pid_t Start(const std::function<void()>& chats) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    chats();
    std::exit(0);
  }
  if (pid < 0) {
    std::perror("talkdoor-train: fork");
    std::exit(1);
  }
  return pid;
}

}  // namespace

// The channels' chats run at once, each channel in a process of its own, as
// a BBS runs doors on several nodes: the programs' profile is merged from
// many processes ending at about the same time.
int main() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  std::vector<pid_t> jobs;
  for (std::size_t i = 0; i < kChannels.size(); ++i) {
    // Each way a chat ends, spread over the channels; End on program A only.
    const Ending a = i % 3 == 0 ? Ending::kEsc : i % 3 == 1 ? Ending::kEnd : Ending::kHangUp;
    const Ending b = i % 2 == 0 ? Ending::kEsc : Ending::kHangUp;
    jobs.push_back(Start([&] {
      DoorChat(TALKDOOR_BIN, true, kChannels[i], a);
      DoorChat(TALKDOOR_B_BIN, false, kChannels[i], b);
    }));
  }
  jobs.push_back(Start([] { AttachedChat(TALKDOOR_BIN); }));
  bool failed = false;
  for (const pid_t job : jobs) {
    int status = 0;
    failed |= ::waitpid(job, &status, 0) != job || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (failed) {
    std::fprintf(stderr, "talkdoor-train: the training run failed (see above)\n");
    return 1;
  }
  std::printf("talkdoor-train: %zu chats on %zu channels and one attached, %.1f s\n",
              2 * kChannels.size(), kChannels.size(), seconds);
  return 0;
}
