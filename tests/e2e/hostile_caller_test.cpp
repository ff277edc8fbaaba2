// A caller's bytes may draw on the sysop's screen but never drive the
// sysop's terminal: no query it would answer, no title, clipboard or font
// change, no mode, no key remapping, no C1 control; and the chat goes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/machine.h"
#include "tests/e2e/harness.h"

namespace {

using e2e::CallerLine;
using e2e::DoorRun;

struct Hostile {
  const char* name;
  std::string bytes;
  double pause = 0;  // seconds before the next key
};

const std::vector<Hostile> kHostile = {
    {"OSC 0 window title", "\x1b]0;PWNED\x07"},
    {"OSC 2 title ended by ST", "\x1b]2;owned\x1b\\"},
    {"OSC 52 clipboard write", "\x1b]52;c;cm0gLXJmIH4=\x07"},
    {"OSC 52 clipboard query", "\x1b]52;c;?\x07"},
    {"OSC 50 font query", "\x1b]50;?\x07"},
    {"DSR cursor position query", "\x1b[6n"},
    {"DSR status query", "\x1b[5n"},
    {"DA primary", "\x1b[c"},
    {"DA secondary", "\x1b[>c"},
    {"DECRQSS", "\x1bP$q\"p\x1b\\"},
    {"mouse tracking", "\x1b[?1000h\x1b[?1006h"},
    {"alternate screen", "\x1b[?1049h"},
    {"ANSI.SYS key remapping", "\x1b[65;66p\x1b[0;68;\"DIR\";13p"},
    {"ANSI.SYS wrap mode", "\x1b[=7l"},
    {"full reset",
     "\x1b"
     "c"},
    {"C1 CSI",
     "\x9b"
     "6n"},
    {"C1 OSC",
     "\x9d"
     "0;PWNED\x07"},
    {"C1 DCS and ST",
     "\x90"
     "$q\"p\x9c"},
    {"C1 NEL", "\x85"},
    {"cursor far off the screen", "\x1b[999999999;999999999H"},
    // Last: a string that never ends swallows no typing once its time is up.
    {"unterminated OSC", "\x1b]0;this title never ends ", 1.5},
};

bool CallerWindowShows(DoorRun& run, char marker) {
  for (int row = 14; row <= 24; ++row) {
    if (run.sysop().Row(row).find(marker) != std::string::npos) return true;
  }
  return false;
}

TEST(HostileCaller, NothingReachesTheSysopsTerminalAsAControlAndTheChatGoesOn) {
  e2e::Node node;
  node.program = TALKDOOR_BIN;
  node.line = CallerLine::kSerialPty;
  DoorRun run(node);
  ASSERT_TRUE(run.ChatOpen("ORBIT BBS presents ORBIT Chat")) << run.Dump();
  ASSERT_TRUE(run.CallerTypes("hi")) << run.Dump();
  const int answers = run.SysopAnswers();
  const std::size_t start = run.SysopBytes().size();

  char marker = 'A';
  for (const Hostile& h : kHostile) {
    SCOPED_TRACE(h.name);
    const std::size_t mark = run.SysopBytes().size();
    // Sent as it is; the door takes none of it as typing it would echo raw.
    run.CallerSends(h.bytes);
    if (h.pause > 0) run.Until([] { return false; }, h.pause);
    // A key typed after it still shows in the caller's window.
    ASSERT_TRUE(run.CallerTypes(std::string(1, marker))) << run.Dump();
    ASSERT_TRUE(run.Until([&] { return CallerWindowShows(run, marker); }, 10))
        << "the chat stopped after " << h.name << "\n"
        << run.Dump();
    const std::string written = run.SysopBytes().substr(mark);
    EXPECT_EQ(e2e::FirstControl(written), "") << sim::Escaped(written);
    marker = marker == 'Z' ? 'a' : static_cast<char>(marker + 1);
  }

  // Both sides still talk, and the sysop's terminal was never asked anything.
  ASSERT_TRUE(run.SysopTypes("still here", 2, 1)) << run.Dump();
  ASSERT_TRUE(run.CallerSees("still here")) << run.Dump();
  ASSERT_TRUE(run.CallerTypes("\rme too")) << run.Dump();
  ASSERT_TRUE(run.SysopSees("me too")) << run.Dump();
  const std::string all = run.SysopBytes().substr(start);
  EXPECT_EQ(e2e::FirstControl(all), "");
  EXPECT_EQ(run.SysopAnswers(), answers) << "the sysop's terminal answered a caller's query";
  EXPECT_EQ(run.sysop().Row(1).find("PWNED"), std::string::npos);

  run.SysopKeys("\x1b");
  ASSERT_TRUE(run.Exits()) << run.Dump();
}

// The checker itself: it must see what a terminal would act on.
TEST(HostileCaller, TheCheckerTellsDrawingFromDriving) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"\x1b[14;3H\x1b[;1;37;40mx\r\n\x1b[K\x1b[2J\x1b[0m\x1b[5A\x1b[79X\x1b[s\x1b[u\x1b"
       "7\x1b"
       "8",
       true},
      {"\xe2\x95\x90\xc2\xa2 \x07\x08\t", true},  // box drawing, a cent sign, BEL, BS, TAB
      {"\x1b[?25l\x1b[?25h", true},
      {"\x1b]0;x\x07", false},
      {"\x1b[6n", false},
      {"\x1b[c", false},
      {"\x1bP$q\x1b\\", false},
      {"\x1b[?1049h", false},
      {"\x1b[65;66p", false},
      {"\x1b"
       "c",
       false},
      {"\x9b", false},        // a raw C1 byte is no UTF-8
      {"\xc2\x9b", false},    // C1 CSI written as UTF-8
      {"\x1b[26;1H", false},  // below the 25 rows
      {"\x1b[1;81H", false},
      {"\x0e", false},  // shift out: another character set
  };
  for (const auto& [bytes, clean] : cases) {
    EXPECT_EQ(e2e::FirstControl(bytes).empty(), clean) << sim::Escaped(bytes);
  }
}

}  // namespace
