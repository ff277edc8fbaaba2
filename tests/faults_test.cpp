// Faults during a whole session on the simulated machine: the carrier dropped
// at every pass of the door's waits in turn, and the idle limit reached at
// every stage. Each run must end through the door's one way out with a whole log.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/machine.h"
#include "programs/talkdoor-b/talkdoor_b.h"
#include "programs/talkdoor/talkdoor.h"
#include "tests/door_rig.h"
#include "tests/node_files.h"

namespace {

using door_test::DropFile;

const std::string kOverridden =
    "FOSSIL overridden or Not Present.  Normal Comm Routines activated!";
const std::string kFossilActive = "FOSSIL present and ACTIVATED!";
const std::string kExitLine = "JOHN DOE Exited Door.";
constexpr std::uint8_t kF1 = 59, kF2 = 60, kF10 = 68, kUp = 72;

using door_test::Drive;

struct Mode {
  const char* name;
  bool programB;
  Drive drive;
};

const std::vector<Mode> kLineSetups = {
    {"ASerial", false, Drive::Serial},
    {"AFossil", false, Drive::Fossil},
    {"BSerial", true, Drive::Serial},
    {"BFossil", true, Drive::Fossil},
};

// The machine's clock with a note of the virtual time after every pass of a
// wait: the points between which the world can change under the door.
class PassClock : public platform::Clock {
 public:
  PassClock(platform::Clock& inner, sim::Machine& machine) : inner_(inner), machine_(machine) {}
  double SecondsSinceMidnight() override { return inner_.SecondsSinceMidnight(); }
  std::string TimeOfDay() override { return inner_.TimeOfDay(); }
  std::string Date() override { return inner_.Date(); }
  double Elapsed() override { return inner_.Elapsed(); }
  void Idle(double deadline) override {
    inner_.Idle(deadline);
    passes.push_back(machine_.Now());
  }
  std::vector<double> passes;

 private:
  platform::Clock& inner_;
  sim::Machine& machine_;
};

void Prepare(sim::Machine& m, const Mode& setup, const sim::CallerOptions& caller = {}) {
  DropFile drop = setup.drive == Drive::Local ? door_test::LocalDrop() : DropFile{};
  if (setup.drive == Drive::Fossil) drop.fossil = "-1";
  door_test::WriteNode(m, drop);
  m.SetCommandTail("1");
  if (!setup.programB) m.WriteFile("MACROS.DEF", "MS,MicroSoft\r\nDOS,Disk Operating System\r\n");
  if (setup.drive != Drive::Local) m.AttachCaller(caller);
}

// Runs the setup's program; the passes of its waits are noted in `clock`'s list.
void RunCounted(sim::Machine& m, const Mode& setup, std::vector<double>* passes = nullptr) {
  m.Run([&](platform::Platform& p) {
    PassClock clock(p.clock, m);
    platform::Platform counted{.clock = clock,
                               .files = p.files,
                               .console = p.console,
                               .screen = p.screen,
                               .keyboard = p.keyboard,
                               .line = p.line,
                               .process = p.process,
                               .record = p.record,
                               .sysop = p.sysop};
    struct Note {
      PassClock& clock;
      std::vector<double>* into;
      ~Note() {
        if (into) *into = clock.passes;
      }
    } note{clock, passes};
    if (setup.programB) {
      talkdoor_b::RunTalkdoorB(counted);
    } else {
      talkdoor::RunTalkdoor(counted);
    }
  });
}

// The log of a run that ended: whole 80-byte records, and the exit line once,
// last. Returns the lines.
std::vector<std::string> WholeLog(const sim::Machine& m) {
  const std::string bytes = m.ReadFile("TALKDOO1.LOG");
  EXPECT_EQ(bytes.size() % 80, 0u);
  for (std::size_t at = 0; at + 80 <= bytes.size(); at += 80) {
    EXPECT_EQ(sim::Escaped(bytes.substr(at + 78, 2)), "\\r\\n") << "record at " << at;
  }
  const std::vector<std::string> lines = m.LogLines("TALKDOO1.LOG");
  EXPECT_FALSE(lines.empty());
  if (!lines.empty()) {
    EXPECT_EQ(lines.back(), kExitLine);
  }
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kExitLine), 1);
  return lines;
}

std::string DriverLine(const Mode& setup) {
  return setup.drive == Drive::Fossil ? kFossilActive : kOverridden;
}

// Both sides type, program A's sysop asks for a redraw and goes to the shell
// and back, then the Esc.
constexpr double kEscAt = 20;
void Script(sim::Machine& m, const Mode& setup) {
  m.CallerSends(1, "hello ms");
  m.LocalKeys(2, "hi there ");
  m.CallerSends(3, "how are you\r");
  m.ExtendedKey(4, setup.programB ? kUp : kF1);
  m.LocalKeys(5, "bye dos ");
  m.CallerSends(6, "\x08\x08x");
  if (!setup.programB) m.ExtendedKey(7, kF2);
  m.CallerSends(16, "back?");
  m.LocalKey(kEscAt, "\x1b");
}

TEST(Faults, CarrierLostAtAnyPassEndsTheRunCleanly) {
  for (const Mode& setup : kLineSetups) {
    SCOPED_TRACE(setup.name);
    std::vector<double> passes;
    {
      sim::Machine m;
      Prepare(m, setup);
      Script(m, setup);
      RunCounted(m, setup, &passes);
      ASSERT_TRUE(m.Ended());
      WholeLog(m);
    }
    // Passes at one virtual time are one point: the drop is seen at the first.
    // A drop between two points makes a pass of its own, so those count too.
    const std::set<double> passTimes(passes.begin(), passes.end());
    ASSERT_GE(passTimes.size(), 8u) << "the session has too few waits to be a test";
    ASSERT_GT(*passTimes.rbegin(), kEscAt) << "the sweep does not reach the closing steps";
    std::set<double> points = passTimes;
    for (auto it = passTimes.begin(); std::next(it) != passTimes.end(); ++it) {
      points.insert((*it + *std::next(it)) / 2);
    }
    for (const double at : points) {
      SCOPED_TRACE("carrier lost at " + std::to_string(at));
      sim::Machine m;
      Prepare(m, setup);
      Script(m, setup);
      m.Carrier(at, false);
      ASSERT_NO_THROW(RunCounted(m, setup));
      ASSERT_TRUE(m.Ended());
      const std::vector<std::string> log = WholeLog(m);
      ASSERT_GE(log.size(), 4u);
      EXPECT_EQ(log[2], DriverLine(setup));
      const bool noticed = log[log.size() - 2] == "User dropped carrier!";
      // Before the sysop's Esc the chat is still waiting for keys, so the loss
      // is always seen; afterwards the closing steps need not look.
      if (at <= kEscAt) {
        EXPECT_TRUE(noticed) << sim::Escaped(log[log.size() - 2]);
      }
      EXPECT_EQ(log.size(), noticed ? 5u : 4u);
    }
  }
}

// The carrier is gone before the door starts, or flickers and stays off.
TEST(Faults, CarrierAbsentOrFlickeringEndsTheRunCleanly) {
  for (const Mode& setup : kLineSetups) {
    SCOPED_TRACE(setup.name);
    for (const bool atStart : {true, false}) {
      sim::Machine m;
      sim::CallerOptions caller;
      caller.carrier = !atStart;
      Prepare(m, setup, caller);
      if (!atStart) {
        for (int i = 0; i < 5; ++i) m.Carrier(0.5 + i * 0.013, i % 2 == 1);
      }
      m.LocalKey(30, "\x1b");
      ASSERT_NO_THROW(RunCounted(m, setup));
      ASSERT_TRUE(m.Ended());
      const std::vector<std::string> log = WholeLog(m);
      ASSERT_GE(log.size(), 2u);
      EXPECT_EQ(log[log.size() - 2], "User dropped carrier!");
    }
  }
}

// The virtual times of the last key each side typed.
struct Last {
  double local = 0, caller = 0;
};

struct IdleStage {
  const char* name;
  bool programAOnly;
  Last (*script)(sim::Machine&, const Mode&);
  sim::CallerOptions caller;
};

std::vector<IdleStage> IdleStages() {
  sim::CallerOptions silent;
  silent.answersCursorQuery = false;
  sim::CallerOptions late;
  late.answerDelay = 100;  // long after the door stopped asking
  return {
      {"NobodyTypesAfterStartUp", false, [](sim::Machine&, const Mode&) { return Last{}; }, {}},
      {"TerminalNeverAnswers", false, [](sim::Machine&, const Mode&) { return Last{}; }, silent},
      // Program A asks; the late answer is then typing to the chat, and the
      // limit counts from it.
      {"TerminalAnswersLate", false,
       [](sim::Machine&, const Mode& setup) {
         return Last{0, setup.programB ? 0 : 100.0};
       },
       late},
      {"MidChat",
       false,
       [](sim::Machine& m, const Mode&) {
         m.LocalKeys(5, "hello ");
         m.CallerSends(20, "hi there, how");
         return Last{5, 20};
       },
       {}},
      {"MidWord",
       false,
       [](sim::Machine& m, const Mode&) {
         m.LocalKeys(3, "unfin");
         m.CallerSends(7, "unfinish");
         return Last{3, 7};
       },
       {}},
      {"AfterARedrawKey",
       false,
       [](sim::Machine& m, const Mode& setup) {
         m.LocalKeys(5, "x");
         m.ExtendedKey(10, setup.programB ? kUp : kF1);
         return Last{10, 0};
       },
       {}},
      {"AfterTheMacroList",
       true,
       [](sim::Machine& m, const Mode&) {
         m.ExtendedKey(10, kF10);
         return Last{10, 0};
       },
       {}},
  };
}

// The run ended for the idle limit: its reason, the exit line, and the time.
void ExpectFellAsleep(const sim::Machine& m, double lastActivity, double slack) {
  ASSERT_TRUE(m.Ended());
  const std::vector<std::string> log = WholeLog(m);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "User fell asleep");
  EXPECT_GT(m.Now(), lastActivity + 180);
  EXPECT_LE(m.Now(), lastActivity + 180 + slack);
}

TEST(Faults, IdleLimitAtEveryStageEndsTheRunCleanly) {
  std::vector<Mode> setups = kLineSetups;
  setups.push_back({"ALocal", false, Drive::Local});
  setups.push_back({"BLocal", true, Drive::Local});
  for (const IdleStage& stage : IdleStages()) {
    for (const Mode& setup : setups) {
      if (stage.programAOnly && setup.programB) continue;
      if (setup.drive == Drive::Local && !stage.caller.answersCursorQuery) continue;
      SCOPED_TRACE(std::string(stage.name) + " " + setup.name);
      sim::Machine m;
      Prepare(m, setup, stage.caller);
      const Last last = stage.script(m, setup);
      // In local mode nobody is on the line.
      const double lastKey =
          setup.drive == Drive::Local ? last.local : std::max(last.local, last.caller);
      ASSERT_NO_THROW(RunCounted(m, setup));
      // Start-up's own pauses (banner, macros, B's two seconds) and the
      // macro list's four come before the wait; the exit waits one second.
      ExpectFellAsleep(m, lastKey, 12);
    }
  }
}

// Time in the sysop's shell is not idle time: the key wait starts again when
// the sysop is back.
TEST(Faults, IdleLimitCountsFromTheSysopsReturnFromTheShell) {
  for (const Drive via : {Drive::Serial, Drive::Fossil, Drive::Local}) {
    const Mode setup{"A", false, via};
    SCOPED_TRACE(static_cast<int>(via));
    sim::Machine m;
    Prepare(m, setup);
    double back = 0;
    m.OnShell([&] {
      platform::Clock& clock = m.platform().clock;
      clock.Idle(clock.Elapsed() + 300);
      back = m.Now();
    });
    m.ExtendedKey(10, kF2);
    ASSERT_NO_THROW(RunCounted(m, setup));
    ASSERT_GT(back, 300);
    ExpectFellAsleep(m, back, 5);
  }
}

}  // namespace
