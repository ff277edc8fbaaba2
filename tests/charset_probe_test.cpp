// Whether the caller's terminal reads UTF-8, asked during terminal detection
// (program A) or alone (program B) when the machine wants it probed.
#include "door/session/charset_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/session/terminal.h"
#include "platform/sim/machine.h"
#include "tests/door_rig.h"

namespace {

using Rig = door_test::DoorRig;
using door_test::Drive;
using door_test::DriveName;

// Cursor moves stop at the screen's edge, so after 99 columns right, twice, and 99 rows down the
// cursor is in the bottom right corner. The position report asked for last then gives the screen's
// size.
const std::string kQuery = "\x1b[99C\x1b[99C\x1b[99B\x1b[6n";

// The probe prints the bytes C3 A9 between two position reports. A UTF-8 terminal shows them as
// one character, so the column grows by one; a code page terminal shows two and it grows by two.
// Just a growth of exactly one on the same row counts as UTF-8.
TEST(ProbeAnswer, TheCursorMovedOneColumnOrMore) {
  struct Case {
    const char* what;
    std::string reply;
    bool complete, utf8;
  };
  // Bytes that form no whole report are passed over: in the broken case the first sequence has no
  // numeric column, so the two reports after it make the pair.
  const std::vector<Case> cases = {
      {"one column", "\x1b[24;1R\x1b[24;2R", true, true},
      {"two columns", "\x1b[24;1R\x1b[24;3R", true, false},
      {"nothing moved", "\x1b[5;1R\x1b[5;1R", true, false},
      {"another row", "\x1b[5;1R\x1b[6;2R", true, false},
      {"typing around and between", "a\x1b[3;1Rb\x1b[3;2Rc", true, true},
      {"a broken report is skipped", "\x1b[3;xR\x1b[3;1R\x1b[3;2R", true, true},
      {"one report", "\x1b[24;1R", false, false},
      {"the second unfinished", "\x1b[24;1R\x1b[24;", false, false},
      {"nothing", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const door::ProbeAnswer a = door::FindProbeAnswer(c.reply, 0);
    EXPECT_EQ(a.complete, c.complete);
    EXPECT_EQ(a.utf8, c.utf8);
  }
  // With the width asked: a third report on the probe's row, its column the width.
  struct WidthCase {
    const char* what;
    std::string reply;
    int cols;
  };
  const std::vector<WidthCase> widths = {
      {"sixty columns", "\x1b[5;1R\x1b[5;2R\x1b[5;60R", 60},
      {"typing before it", "\x1b[5;1R\x1b[5;3Rxy\x1b[5;80R", 80},
      {"not answered", "\x1b[5;1R\x1b[5;2R", 0},
      {"unfinished", "\x1b[5;1R\x1b[5;2R\x1b[5;6", 0},
      {"another row is not the probe's", "\x1b[5;1R\x1b[5;2R\x1b[6;60R", 0},
  };
  for (const WidthCase& c : widths) {
    SCOPED_TRACE(c.what);
    const door::ProbeAnswer a = door::FindProbeAnswer(c.reply, 0, true);
    EXPECT_TRUE(a.complete) << "the encoding's answer stands either way";
    EXPECT_EQ(a.cols, c.cols);
    // Each of the first two reports is 6 bytes long, so the search from 8 finds the second one's R
    // at 11 and the answer ends at 12. An unfinished or foreign third report is thus left outside
    // the answer.
    EXPECT_EQ(a.end, c.cols > 0 ? c.reply.size() : c.reply.find("R", 8) + 1);
  }
  EXPECT_EQ(door::FindProbeAnswer("\x1b[5;1R\x1b[5;2R\x1b[5;60R", 0).cols, 0) << "not asked";

  // After the size report, from where it ends.
  const std::string reply = "\x1b[24;80R\x1b[24;1R\x1b[24;2R";
  // The size report is 8 bytes long, so the search starts just behind it. Counted from 0, its
  // column 80 would be compared with the probe's column 1.
  const door::ProbeAnswer a = door::FindProbeAnswer(reply, 8);
  EXPECT_TRUE(a.complete && a.utf8);
  EXPECT_EQ(a.start, 8u);
  EXPECT_EQ(a.end, reply.size());
}

enum class Terminal { kUtf8, kCp437, kSilent };

TEST(CharsetProbe, EachTerminalGetsItsOwnAndThePrintIsErased) {
  struct Case {
    const char* what;
    Terminal terminal;
    const char* outcome;
    const char* logLine;
  };
  const std::vector<Case> cases = {
      {"UTF-8", Terminal::kUtf8, "caller charset utf8", "Caller's terminal: UTF-8"},
      {"code page 437", Terminal::kCp437, "caller charset cp437", "Caller's terminal: CP437"},
      {"no answer", Terminal::kSilent, "caller charset cp437",
       "Caller's terminal: no answer, CP437"},
  };
  for (const bool programB : {false, true}) {
    for (const Drive setup : {Drive::Fossil, Drive::Serial}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(programB ? "B " : "A ") + DriveName(setup) + ": " + c.what);
        Rig r;
        sim::CallerOptions options;
        // A size other than the usual 24 by 80 shows that the values checked at the end came from
        // the terminal's answers.
        options.rows = 16;
        options.cols = 64;
        options.utf8Terminal = c.terminal == Terminal::kUtf8;
        // The silent terminal answers no query at all, so the size question of program A goes
        // unanswered as well.
        options.answersCursorQuery = c.terminal != Terminal::kSilent;
        r.machine.AttachCaller(options);
        r.machine.ProbeCallerCharset(true);
        door::Door& d = r.OpenDoor(setup, 1, programB);
        r.Run([&] { door::DetectTerminal(d); });

        // Program A sends the size query and then the probe. Program B sends the probe alone,
        // erases the line and then moves right and asks once more: that third report stays on the
        // probe's row and its column is the width.
        EXPECT_EQ(sim::Escaped(r.machine.RemoteBytes()),
                  sim::Escaped(programB ? "\r\xA9\xA9\xA9\r\x1b[6n\xC3\xA9\x1b[6n\r\x1b[K"
                                          "\x1b[99C\x1b[6n\r"
                                        : kQuery + door::CharsetProbe));
        if (c.terminal == Terminal::kSilent) {
          // A terminal that answers nothing holds the chat no longer than
          // the reply's wait.
          EXPECT_LE(r.machine.Now(), door::ReplySeconds + 0.1);
        }
        // Comparing the whole list also pins that the outcome is set once, not first guessed and
        // then corrected.
        EXPECT_EQ(r.Effects("caller charset"), std::vector<std::string>{c.outcome});
        const std::vector<std::string> log = r.Log();
        // Has to be an ASSERT: back() on an empty vector is undefined.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), c.logLine);
        EXPECT_EQ(sim::Escaped(d.heldCallerInput), "") << "the answers are not typing";
        // The probe's characters are gone from the caller's screen.
        const sim::Screen& screen = r.machine.CallerScreen();
        for (int row = 1; row <= screen.rows(); ++row) EXPECT_EQ(screen.Row(row), "") << row;
        if (c.terminal != Terminal::kSilent) {
          // The size is still read; program B, which asks none, learns the width.
          EXPECT_EQ(d.session.ScreenRows, programB ? 24 : 16);
          EXPECT_EQ(d.session.ScreenCols, 64);
        }
      }
    }
  }
}

TEST(CharsetProbe, TypingMeanwhileGoesToTheChat) {
  for (const bool programB : {false, true}) {
    SCOPED_TRACE(programB ? "B" : "A");
    Rig r;
    sim::CallerOptions options;
    options.utf8Terminal = true;
    // The answers take 0.3 s and the typing comes at 0.1 s, so it arrives ahead of the reports in
    // the same stream. It has to be picked out of them and kept in heldCallerInput for the chat.
    options.answerDelay = 0.3;
    r.machine.AttachCaller(options);
    r.machine.ProbeCallerCharset(true);
    r.machine.CallerSends(0.1, "hi");
    door::Door& d = r.OpenDoor(Drive::Serial, 1, programB);
    r.Run([&] { door::DetectTerminal(d); });
    EXPECT_EQ(r.Effects("caller charset"), std::vector<std::string>{"caller charset utf8"});
    EXPECT_EQ(sim::Escaped(d.heldCallerInput), "hi");
  }
}

TEST(CharsetProbe, NotAskedUnlessTheMachineWantsIt) {
  for (const bool programB : {false, true}) {
    Rig r;
    r.machine.AttachCaller({});
    door::Door& d = r.OpenDoor(Drive::Serial, 1, programB);
    r.Run([&] { door::DetectTerminal(d); });
    // The size query of program A does not depend on the probe and is still sent; program B, which
    // asks for no size, sends nothing.
    EXPECT_EQ(sim::Escaped(r.machine.RemoteBytes()), sim::Escaped(programB ? "" : kQuery));
    EXPECT_TRUE(r.Effects("caller charset").empty());
  }
}

}  // namespace
