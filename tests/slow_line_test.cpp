// A caller's line slower than the door: output waits for room in the line
// and is never dropped, so once the line has drained the caller's screen is
// the sysop's; the keys typed meanwhile all arrive; a hang-up, a stop
// request or a line that takes nothing at all still ends the run in order.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/sim/machine.h"
#include "tests/node_files.h"

namespace {

using sim::Escaped;

const std::string kDropped = "User dropped carrier!";

// Words of several lengths, so both windows wrap and scroll.
std::string Paste(std::size_t size, char first) {
  static const char* const kWords[] = {"the",  "quick", "brown", "fox", "jumps",
                                       "over", "a",     "lazy",  "dog", "again"};
  std::string out;
  for (int i = 0; out.size() < size; ++i) {
    std::string word = kWords[i % 10];
    word[0] = static_cast<char>(first + i % 20);
    out += word + ' ';
  }
  out.resize(size);
  return out;
}

struct Screens {
  std::vector<std::string> caller, sysop;
  std::vector<std::string> callerColours, sysopColours;
  bool drained = false;
};

// Rows 1-24 of both screens, text and the colours of what is written (the
// two emulators keep blank cells' attributes each their own way).
Screens Look(sim::Machine& m) {
  Screens s;
  s.drained = m.LineBytes().size() == m.RemoteBytes().size();
  for (int row = 1; row <= 24; ++row) {
    s.caller.push_back(m.CallerScreen().Row(row));
    s.sysop.push_back(m.LocalScreen().Row(row));
    std::string callerColour, sysopColour;
    for (int col = 1; col <= 80; ++col) {
      const sim::Cell c = m.CallerScreen().At(row, col), l = m.LocalScreen().At(row, col);
      callerColour += c.ch == ' ' ? ' ' : static_cast<char>('a' + c.fg + 8 * c.bold);
      sysopColour += l.ch == ' ' ? ' ' : static_cast<char>('a' + l.fg + 8 * l.bold);
    }
    s.callerColours.push_back(callerColour);
    s.sysopColours.push_back(sysopColour);
  }
  return s;
}

struct SlowCase {
  const char* name;
  const char* fossil;  // drop file line 13
  bool sysopPastes;    // else the caller pastes
  std::size_t size;
};

void PrintTo(const SlowCase& c, std::ostream* os) {
  *os << c.name;
}

class SlowLine : public ::testing::TestWithParam<SlowCase> {};

TEST_P(SlowLine, TheCallersScreenIsTheSysopsOnceTheLineHasDrained) {
  const SlowCase& c = GetParam();
  sim::Machine m;
  sim::CallerOptions caller;
  caller.bytesPerSecond = 960;  // a 9600 bps modem
  m.AttachCaller(caller);
  door_test::DropFile drop;
  drop.speed = "9600 BAUD,N,8,1";
  drop.fossil = c.fossil;
  door_test::WriteNode(m, drop);
  m.SetCommandTail("1");
  const std::string paste = Paste(c.size, 'A');
  if (c.sysopPastes) {
    m.LocalKeys(10, paste);
  } else {
    m.CallerSends(10, paste);
  }
  // Typed by the other side while the door waits for the line: nothing lost.
  const std::string other = "Then we talk";
  if (c.sysopPastes) {
    m.CallerSends(12, other + "\r");
  } else {
    m.LocalKeys(12, other + "\r");
  }
  Screens seen;
  bool looked = false;
  m.Call(170, [&] {
    seen = Look(m);
    looked = true;
  });
  m.LocalKey(171, "\x1b");  // before the idle limit of the keys at 12
  door_test::RunProgramA(m);

  ASSERT_TRUE(looked) << m.LocalScreen().Dump();
  EXPECT_TRUE(seen.drained) << "the line had not drained by then";
  for (int row = 0; row < 24; ++row) {
    EXPECT_EQ(Escaped(seen.caller[row]), Escaped(seen.sysop[row])) << "row " << row + 1;
    EXPECT_EQ(seen.callerColours[row], seen.sysopColours[row]) << "colours of row " << row + 1;
  }
  EXPECT_EQ(sim::FirstBrokenSequence(m.LineBytes()), "");
  EXPECT_EQ(Escaped(m.LineBytes()), Escaped(m.RemoteBytes())) << "every byte reached the caller";
  // The pasted text's last words and the other side's line are on the screens.
  bool otherShown = false, pasteEndShown = false;
  const std::string pasteEnd = paste.substr(paste.size() - 8);
  for (const std::string& row : seen.sysop) {
    otherShown = otherShown || row.find(other) != std::string::npos;
    pasteEndShown = pasteEndShown || row.find(pasteEnd) != std::string::npos;
  }
  EXPECT_TRUE(otherShown) << m.LocalScreen().Dump();
  EXPECT_TRUE(pasteEndShown) << "'" << pasteEnd << "'\n" << m.LocalScreen().Dump();
  const std::vector<std::string> log = m.LogLines("TALKDOO1.LOG");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "JOHN DOE Exited Door.");
}

INSTANTIATE_TEST_SUITE_P(Pastes, SlowLine,
                         ::testing::Values(SlowCase{"SysopPastesSerial", "0", true, 1500},
                                           SlowCase{"SysopPastesFossil", "-1", true, 1500},
                                           SlowCase{"CallerPastesSerial", "0", false, 5000},
                                           SlowCase{"CallerPastesFossil", "-1", false, 5000}),
                         [](const auto& test) { return std::string(test.param.name); });

// While output waits for a line that takes nothing, the door still ends the
// run: at once on a hang-up or a stop request, and after the idle limit when
// the line takes nothing at all (it counts as dropped), or when it takes a
// trickle and nobody types meanwhile (the idle limit counts in the wait).
TEST(StalledLine, EndsTheRunInOrder) {
  struct Case {
    const char* name;
    const char* fossil;
    double carrierOffAt, stopAt;  // 0: not scripted
    double reads;                 // bytes a second the caller takes
    double endsBy;
    const char* lastButOne;
  };
  const std::vector<Case> cases = {
      {"HangUpSerial", "0", 30, 0, 0, 33, kDropped.c_str()},
      {"HangUpFossil", "-1", 30, 0, 0, 33, kDropped.c_str()},
      {"StopSerial", "0", 0, 30, 0, 33, nullptr},
      {"StopFossil", "-1", 0, 30, 0, 33, nullptr},
      {"NothingTakenSerial", "0", 0, 0, 0, 10 + 180 + 3, kDropped.c_str()},
      {"NothingTakenFossil", "-1", 0, 0, 0, 10 + 180 + 3, kDropped.c_str()},
      {"NobodyTypesSerial", "0", 0, 0, 0.1, 10 + 180 + 3, "User fell asleep"},
      {"NobodyTypesFossil", "-1", 0, 0, 0.1, 10 + 180 + 3, "User fell asleep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Machine m;
    sim::CallerOptions caller;
    caller.bytesPerSecond = c.reads;
    m.AttachCaller(caller);
    door_test::DropFile drop;
    drop.fossil = c.fossil;
    door_test::WriteNode(m, drop);
    m.SetCommandTail("1");
    m.LocalKeys(10, Paste(c.reads > 0 ? 5000 : 1500, 'a'));
    if (c.carrierOffAt > 0) m.Carrier(c.carrierOffAt, false);
    if (c.stopAt > 0) m.RequestStop(c.stopAt);
    const double took = door_test::RunProgramA(m, 1000);
    EXPECT_TRUE(m.Ended());
    EXPECT_LT(took, c.endsBy);
    EXPECT_GT(took, c.endsBy - 5) << "the wait ended before its cause";
    const std::vector<std::string> log = m.LogLines("TALKDOO1.LOG");
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back(), "JOHN DOE Exited Door.");
    if (c.lastButOne) {
      EXPECT_EQ(log[log.size() - 2], c.lastButOne);
    } else {
      EXPECT_NE(log[log.size() - 2], kDropped);
    }
  }
}

}  // namespace
