// The built programs started as a BBS starts them, with a real pty for the
// sysop's terminal and the caller on a pty or a telnet socket.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::CallerLine;
using e2e::DoorRun;
using e2e::Node;

using e2e::kTitleA;
using e2e::kTitleB;
// Ends where the time and date begin, so it serves only as a prefix: StartsWith() finds the line
// by it, and LogShape() cuts the line back to it.
const std::string kOnLine = "User on-line -> GUEST CALLER @ ";
const std::string kSerialDriver =
    "FOSSIL overridden or Not Present.  Normal Comm Routines activated!";
using e2e::kBye;

// compare() clips the range to the text's length, so a text shorter than the head compares unequal
// instead of throwing. An empty head matches every text.
bool StartsWith(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}

// The log without the time and date of the on-line line.
std::vector<std::string> LogShape(const DoorRun& run) {
  // The on-line line becomes the prefix plus "...", while the other lines stay as they are. A test
  // can then compare the whole vector, which also catches an extra, a missing or a reordered line.
  std::vector<std::string> shape;
  for (const std::string& line : run.Log()) {
    shape.push_back(StartsWith(line, kOnLine) ? kOnLine + "..." : line);
  }
  return shape;
}

// The full path of a normal call: open, type in turn, end by Esc, then check the log and the
// terminal. The waits are ASSERTs, because what follows them reads a screen that would otherwise
// not be ready; looks at a settled screen are EXPECTs, so one run reports all that differ.
TEST(Chat, SerialCallerAndSysopSeeBothWindowsAndEscEndsTheChat) {
  // NodeFor needs no e2e:: here, since its CallerLine argument lets the compiler look the name up
  // in that namespace.
  DoorRun run(NodeFor(TALKDOOR_BIN, CallerLine::kSerialPty));
  ASSERT_TRUE(run.ChatOpen(kTitleA)) << run.Dump();

  // The frame: title, separator with both names, status line on the sysop's row 25 only.
  EXPECT_NE(run.sysop().Row(13).find("\xBEJANE SYSOP\xD4"), std::string::npos) << run.Dump();
  // The hex escapes stop where the name begins only because G and J are no hex digits. A name
  // beginning with A to F would be read into the escape and need a split literal.
  EXPECT_NE(run.sysop().Row(13).find("\xB8GUEST CALLER\xD5"), std::string::npos) << run.Dump();
  EXPECT_NE(run.caller().Row(13).find("\xBEJANE SYSOP\xD4"), std::string::npos) << run.Dump();
  EXPECT_NE(run.caller().Row(13).find("\xB8GUEST CALLER\xD5"), std::string::npos) << run.Dump();
  EXPECT_EQ(run.caller().At(1, 1).ch, 0xCD);
  EXPECT_EQ(run.caller().At(1, 1).bg, 4) << "frame in white on blue";
  EXPECT_TRUE(StartsWith(run.sysop().Row(25), "Node 1  ")) << run.Dump();
  EXPECT_NE(run.sysop().Row(25).find(" 10 GUEST CALLER SPRINGFIELD, IL"), std::string::npos);

  // Each side types into its own window; both screens show both.
  ASSERT_TRUE(run.SysopTypes("Hello there", 2, 1)) << run.Dump();
  // The \r moves the caller's typing down a line, which is why "hi sysop" is looked for on row 14
  // and "ok" on row 15.
  ASSERT_TRUE(run.CallerTypes("hi sysop\rok")) << run.Dump();
  // "Hello there" fills columns 1 to 11 of row 2, so the next key belongs in column 12. The caller
  // has typed in between, so this also shows that the sysop's window keeps its own cursor.
  ASSERT_TRUE(run.SysopTypes("!", 2, 12)) << run.Dump();
  ASSERT_TRUE(run.CallerSees("Hello there!")) << run.Dump();
  ASSERT_TRUE(run.SysopSees("ok")) << run.Dump();
  // The sysop's window starts below the title, on row 2, and the caller's below the separator on
  // row 13. Comparing the whole row also proves that nothing else landed on it.
  for (auto [row, text] : std::vector<std::pair<int, std::string>>{
           {2, "Hello there!"}, {14, "hi sysop"}, {15, "ok"}}) {
    EXPECT_EQ(run.sysop().Row(row), text) << run.Dump();
    EXPECT_EQ(run.caller().Row(row), text) << run.Dump();
  }
  EXPECT_EQ(run.caller().At(2, 1).fg, 5) << "the sysop types in magenta";
  EXPECT_TRUE(run.caller().At(2, 1).bold);
  EXPECT_EQ(run.sysop().At(14, 1).fg, 7) << "the caller in white";

  // The same byte begins the End and function key sequences sent elsewhere, so the door has to
  // tell a lone Esc from the start of one.
  run.SysopKeys("\x1b");  // Esc alone
  ASSERT_TRUE(run.CallerSees(kBye)) << run.Dump();
  ASSERT_TRUE(run.SysopSees(kBye)) << run.Dump();
  ASSERT_TRUE(run.Exits()) << run.Dump();
  EXPECT_EQ(LogShape(run), (std::vector<std::string>{"TALKDOOR .114 Firing up!", kOnLine + "...",
                                                     kSerialDriver, "GUEST CALLER Exited Door."}));
  // Read only after the door has exited. Line editing and echo are what a program reading single
  // keys turns off, so finding both on shows the mode was put back.
  const struct termios mode = run.SysopMode();
  EXPECT_TRUE(mode.c_lflag & ICANON) << "the sysop's terminal is given back as it was";
  EXPECT_TRUE(mode.c_lflag & ECHO);
}

TEST(Chat, FossilCallerDroppingCarrierIsLoggedAndEndsTheDoor) {
  DoorRun run(NodeFor(TALKDOOR_BIN, CallerLine::kFossilPty));
  ASSERT_TRUE(run.ChatOpen(kTitleA)) << run.Dump();

  ASSERT_TRUE(run.CallerTypes("bye now")) << run.Dump();
  // Waiting until the text is on the sysop's screen keeps the hang-up below from overtaking it on
  // the line.
  ASSERT_TRUE(run.SysopSees("bye now")) << run.Dump();
  EXPECT_EQ(run.sysop().Row(14), "bye now");

  run.CallerHangsUp();
  ASSERT_TRUE(run.Exits()) << run.Dump();
  // The carrier line has to come before the exit line: the loss is the reason for leaving, and the
  // vector comparison holds the two to that order.
  EXPECT_EQ(LogShape(run),
            (std::vector<std::string>{"TALKDOOR .114 Firing up!", kOnLine + "...",
                                      "FOSSIL present and ACTIVATED!", "User dropped carrier!",
                                      "GUEST CALLER Exited Door."}));
}

TEST(Chat, TelnetCallerNegotiatesChatsAndHangsUp) {
  DoorRun run(NodeFor(TALKDOOR_BIN, CallerLine::kTelnetSocket));
  ASSERT_TRUE(run.ChatOpen(kTitleA)) << run.Dump();
  const std::vector<std::string>& told = run.Negotiation();
  // Telnet option 1 is echo, 3 suppress go-ahead, 24 terminal type and 31 window size. Each is
  // searched for on its own, so the order of the negotiation is left open.
  for (const char* want : {"WILL 1", "WILL 3", "DO 3", "DO 31", "DONT 24"}) {
    EXPECT_NE(std::find(told.begin(), told.end(), want), told.end()) << want;
  }
  // WILL 1 without DO 1 leaves the echo to one side only; with both, typed keys could appear
  // twice.
  for (const char* never : {"WONT 1", "DO 1"}) {
    EXPECT_EQ(std::find(told.begin(), told.end(), never), told.end()) << never;
  }

  // Enter comes as CR NUL; the NUL must not show up as a key.
  ASSERT_TRUE(run.CallerTypes("hello\rworld")) << run.Dump();
  ASSERT_TRUE(run.SysopSees("world")) << run.Dump();
  EXPECT_EQ(run.sysop().Row(14), "hello");
  EXPECT_EQ(run.sysop().Row(15), "world");
  ASSERT_TRUE(run.SysopTypes("yo", 2, 1)) << run.Dump();
  ASSERT_TRUE(run.CallerSees("yo")) << run.Dump();
  EXPECT_EQ(run.caller().Row(2), "yo");
  EXPECT_EQ(run.caller().Row(14), "hello");

  run.CallerHangsUp();
  ASSERT_TRUE(run.Exits()) << run.Dump();
  const std::vector<std::string> log = run.Log();
  // Keeps the index size() - 2 from wrapping round on a log of fewer than two lines.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "User dropped carrier!");
  EXPECT_EQ(log.back(), "GUEST CALLER Exited Door.");
}

// One way for the sysop to hang up. The name becomes part of the test's name, so it has to be
// unique and made of letters and digits.
struct EndCase {
  const char* name;
  CallerLine line;
  // Terminals differ in what they send for End: xterm ESC [ F, a VT220 ESC [ 4 ~. The cases cover
  // both.
  std::string endKey;
};
// Test names and ctest's list show the case's name, not its bytes.
void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class SysopEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(SysopEnd, HangsUpTheCallerAndLeaves) {
  DoorRun run(NodeFor(TALKDOOR_BIN, GetParam().line));
  ASSERT_TRUE(run.ChatOpen(kTitleA)) << run.Dump();
  ASSERT_TRUE(run.CallerTypes("hi")) << run.Dump();
  // The number of bytes the caller had before the key. The search below starts there, so blank
  // lines sent while the chat was drawn can't satisfy it.
  const std::size_t mark = run.CallerBytes().size();
  run.SysopKeys(GetParam().endKey);
  ASSERT_TRUE(run.Until([&] { return run.CallerLineDropped(); }, 10)) << run.Dump();
  EXPECT_NE(run.CallerBytes().find(" \r\n\r\n", mark), std::string::npos) << "blank, two line ends";
  ASSERT_TRUE(run.Exits()) << run.Dump();
  const std::vector<std::string> log = run.Log();
  EXPECT_EQ(log.back(), "GUEST CALLER Exited Door.");
  // The line went down by the sysop's doing, so it must not be logged as a carrier lost by the
  // caller.
  EXPECT_EQ(std::find(log.begin(), log.end(), "User dropped carrier!"), log.end());
}

INSTANTIATE_TEST_SUITE_P(
    EndKeys, SysopEnd,
    ::testing::Values(EndCase{"SerialXtermEnd", CallerLine::kSerialPty, "\x1b[F"},
                      EndCase{"FossilVt220End", CallerLine::kFossilPty, "\x1b[4~"},
                      EndCase{"TelnetSocketShutDown", CallerLine::kTelnetSocket, "\x1b[F"}),
    [](const auto& test) { return std::string(test.param.name); });

// Where the BBS keeps the call (standard input and output it pumps, a
// socket it has taken telnet out of), End leaves at once and says what it
// did, in the log and the transcript, not a hang-up.
TEST(Chat, EndWhereTheBbsKeepsTheCallSaysThereWasNoLineToDrop) {
  struct Case {
    const char* name;
    CallerLine line;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases = {
      // The sysop's pty is the door's controlling terminal and standard error.
      {"stdio", CallerLine::kStdioPty, {"--sysop-terminal", "yes"}},
      {"pass-through socket", CallerLine::kSocket, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node = NodeFor(TALKDOOR_BIN, c.line);
    node.options = c.options;
    // Appended behind the case's own options, so that "--sysop-terminal" keeps its "yes" next to
    // it.
    node.options.insert(node.options.end(), {"--transcript", "chat.txt"});
    DoorRun run(node);
    ASSERT_TRUE(run.ChatOpen(kTitleA)) << run.Dump();
    ASSERT_TRUE(run.CallerTypes("hi")) << run.Dump();
    const std::size_t mark = run.CallerBytes().size();
    run.SysopKeys("\x1b[F");
    // The clock starts once the key is sent, so the limit covers the leaving alone and not the
    // time the chat took to open.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.Exits()) << run.Dump();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3)
        << "no hang-up to wait for";
    const std::string sent = run.CallerBytes().substr(mark);
    EXPECT_EQ(sent.find("\xB0\xB1\xB2\xDB"), std::string::npos) << "no bar as for a hang-up";
    const std::vector<std::string> log = run.Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Sysop ended chat! No line to drop: caller back to the BBS");
    EXPECT_EQ(std::find(log.begin(), log.end(), "Sysop disconnected caller!"), log.end());
    // Opened after the exit, when the door can add nothing more. The loop leaves the final line in
    // last; if the file can't be opened, last stays empty and the check fails.
    std::ifstream in(run.dir() + "/chat.txt");
    std::string last;
    for (std::string line; std::getline(in, line);) last = line;
    EXPECT_NE(last.find("chat ended: the sysop pressed End; there was no line to drop, so the "
                        "caller went back to the BBS"),
              std::string::npos)
        << last;
  }
}

// One way for the door to let go of the line: the kind of line and what ends the run on it.
struct LetGoCase {
  const char* name;
  CallerLine line;
  std::string key;  // the sysop's key that ends the run; "" a SIGTERM
};
void PrintTo(const LetGoCase& c, std::ostream* os) {
  *os << c.name;
}

class LineLetGo : public ::testing::TestWithParam<LetGoCase> {};

// However the door lets go of the caller's line, the BBS gets it back with
// the settings it had, and its open file blocking again.
TEST_P(LineLetGo, LeavesTheLineAsTheBbsSetIt) {
  Node node = NodeFor(TALKDOOR_BIN, GetParam().line);
  node.lineMode = e2e::BbsLineMode;
  node.bbsHoldsLine = true;
  DoorRun run(node);
  ASSERT_TRUE(run.CallerSees(kTitleA)) << run.Dump();
  // Without this the comparison at the end would prove nothing, as a door that never changed the
  // mode would pass it too. An empty string means no difference.
  EXPECT_NE(e2e::ChangedFromBbsMode(run.LineMode()), "") << "the chat's own mode while it runs";
  // On standard input and output the door has no terminal of its own: the
  // sysop attaches.
  std::unique_ptr<e2e::PtyProgram> attached;
  // Started in the run's own directory with the node's number, a second copy of the program gives
  // the sysop a terminal on the running door.
  if (GetParam().line == CallerLine::kStdioPty) {
    attached = std::make_unique<e2e::PtyProgram>(
        run.dir(), std::vector<std::string>{TALKDOOR_BIN, "--attach", "1"});
    ASSERT_TRUE(run.Until(
        [&] {
          // The attached terminal is a PtyProgram of its own, so the condition pumps it before
          // looking at its screen.
          attached->Pump();
          return attached->screen().Row(1).find(kTitleA) != std::string::npos;
        },
        15))
        << run.Dump();
  }
  // The empty key is tested first, so StdioTerm attaches a sysop and is still ended by the signal.
  // With a key, it goes to the attached terminal if there is one, otherwise to the door's own.
  if (GetParam().key.empty()) {
    run.Signal(SIGTERM);
  } else if (attached) {
    attached->Keys(GetParam().key);
  } else {
    run.SysopKeys(GetParam().key);
  }
  // Waits on Running() in place of Exits(), so that the attached terminal goes on being pumped
  // while the door shuts down.
  ASSERT_TRUE(run.Until(
      [&] {
        if (attached) attached->Pump();
        return !run.Running();
      },
      30))
      << run.Dump();
  EXPECT_EQ(e2e::ChangedFromBbsMode(run.LineMode()), "") << run.Dump();
  // O_NONBLOCK belongs to the open file, not to a process. Left set by the door, it would stay set
  // for everyone sharing that open file.
  EXPECT_EQ(run.LineFlags() & O_NONBLOCK, 0);
}

INSTANTIATE_TEST_SUITE_P(Ends, LineLetGo,
                         ::testing::Values(LetGoCase{"SerialEnd", CallerLine::kSerialPty, "\x1b[F"},
                                           LetGoCase{"FossilEnd", CallerLine::kFossilPty, "\x1b[F"},
                                           LetGoCase{"StdioEnd", CallerLine::kStdioPty, "\x1b[F"},
                                           LetGoCase{"SerialEsc", CallerLine::kSerialPty, "\x1b"},
                                           LetGoCase{"StdioEsc", CallerLine::kStdioPty, "\x1b"},
                                           LetGoCase{"StdioTerm", CallerLine::kStdioPty, ""},
                                           LetGoCase{"FossilTerm", CallerLine::kFossilPty, ""}),
                         [](const auto& test) { return std::string(test.param.name); });

// The Linux console's F1 and F5 (ESC [ [ A, ESC [ [ E) under TERM=xterm are
// function keys in both programs: program A redraws, program B's chat types
// nothing for them, and no letter reaches either screen.
TEST(Chat, TheLinuxConsolesFunctionKeysTypeNoLetter) {
  for (const auto& [program, title] :
       {std::pair{TALKDOOR_BIN, kTitleA}, std::pair{TALKDOOR_B_BIN, kTitleB}}) {
    SCOPED_TRACE(program);
    DoorRun run(NodeFor(program, CallerLine::kSerialPty));
    ASSERT_TRUE(run.ChatOpen(title, 30)) << run.Dump();
    run.SysopKeys("\x1b[[A");
    // A condition that is never true makes this a plain half-second wait, giving the door time to
    // deal with the key before the next arrives.
    run.Until([] { return false; }, 0.5);
    run.SysopKeys("\x1b[[E");
    run.Until([] { return false; }, 0.5);
    // The position is the real check: had the A or E of a sequence been typed as a letter, it
    // would hold column 1 and push the x to the right.
    ASSERT_TRUE(run.SysopTypes("x", 2, 1)) << run.Dump();
    ASSERT_TRUE(run.CallerSees("x")) << run.Dump();
    EXPECT_EQ(run.sysop().Row(2), "x") << run.Dump();
    EXPECT_EQ(run.caller().Row(2), "x") << run.Dump();
    run.SysopKeys("\x1b");
    ASSERT_TRUE(run.Exits()) << run.Dump();
  }
}

TEST(Chat, F10ListsTheMacrosToTheSysopAloneAndMacrosExpandOnBothScreens) {
  DoorRun run(NodeFor(TALKDOOR_BIN, CallerLine::kSerialPty));
  ASSERT_TRUE(run.ChatOpen(kTitleA)) << run.Dump();
  run.SysopKeys("\x1b[21~");
  ASSERT_TRUE(run.SysopSees("MS        MicroSoft")) << run.Dump();
  EXPECT_TRUE(run.sysop().Shows("MACROS"));
  EXPECT_TRUE(run.sysop().Shows("DOS       Disk Operating System"));
  // Searches everything the caller has been sent since the start, so even a list shown and wiped
  // again would be found.
  EXPECT_EQ(run.CallerBytes().find("MicroSoft"), std::string::npos) << "the list is the sysop's";
  // After its pause the chat screen comes back.
  ASSERT_TRUE(run.Until([&] { return !run.sysop().Shows("MicroSoft"); }, 10)) << run.Dump();
  ASSERT_TRUE(run.ChatOpen(kTitleA)) << run.Dump();

  // Typed in lower case, it still matches the MS of the list. The blank ends the word, and the row
  // then reads "MicroSoft" with no "ms" left on it.
  ASSERT_TRUE(run.CallerTypes("ms ")) << run.Dump();
  ASSERT_TRUE(run.SysopSees("MicroSoft")) << run.Dump();
  EXPECT_EQ(run.sysop().Row(14), "MicroSoft");
  EXPECT_EQ(run.caller().Row(14), "MicroSoft");
  run.SysopKeys("\x1b");
  ASSERT_TRUE(run.Exits()) << run.Dump();
}

TEST(Chat, ProgramBShowsItsPanelAndItsOwnChatScreen) {
  DoorRun run(NodeFor(TALKDOOR_B_BIN, CallerLine::kSerialPty));
  ASSERT_TRUE(run.SysopSees("User Name: GUEST CALLER")) << run.Dump();
  EXPECT_TRUE(StartsWith(run.sysop().Row(24), "User Name: GUEST CALLER")) << run.Dump();
  // Row 24, from column 42, 21 characters: exactly the length of "From: SPRINGFIELD, IL".
  EXPECT_EQ(run.sysop().Text(24, 42, 21), "From: SPRINGFIELD, IL");
  EXPECT_EQ(run.CallerBytes().find("User Name"), std::string::npos) << "the panel is the sysop's";

  ASSERT_TRUE(run.ChatOpen(kTitleB)) << run.Dump();
  EXPECT_NE(run.caller().Row(13).find("\xB0\x18JANE SYSOP\x18\xB0"), std::string::npos)
      << run.Dump();
  EXPECT_NE(run.caller().Row(13).find("\xB0\x19GUEST CALLER\x19\xB0"), std::string::npos);
  ASSERT_TRUE(run.SysopTypes("hey", 2, 1)) << run.Dump();
  ASSERT_TRUE(run.CallerTypes("yes")) << run.Dump();
  ASSERT_TRUE(run.SysopSees("yes")) << run.Dump();
  ASSERT_TRUE(run.CallerSees("hey")) << run.Dump();
  // The colours tell the programs apart: sysop and caller are 5 and 7 in program A, 2 and 3 here.
  EXPECT_EQ(run.caller().At(2, 1).fg, 2) << "B's sysop types in green";
  EXPECT_EQ(run.sysop().At(14, 1).fg, 3) << "B's caller in yellow";

  run.SysopKeys("\x1b");
  ASSERT_TRUE(run.CallerSees(kBye)) << run.Dump();
  ASSERT_TRUE(run.Exits()) << run.Dump();
  EXPECT_EQ(LogShape(run), (std::vector<std::string>{"TALKDOOR .002 Firing up!", kOnLine + "...",
                                                     kSerialDriver, "GUEST CALLER Exited Door."}));
}

TEST(Chat, MissingConfigurationShowsTheFormatAndLeavesTheLineAlone) {
  Node node = NodeFor(TALKDOOR_BIN, CallerLine::kSerialPty);
  node.writeConfig = false;
  DoorRun run(node);
  ASSERT_TRUE(run.SysopSees("I Cannot find TALKDOO1.CFG!")) << run.Dump();
  EXPECT_TRUE(run.sysop().Shows("IMPORTANT: Modem Init string must ALSO Enable CONNECT Message!"));
  ASSERT_TRUE(run.Exits()) << run.Dump();
  // Compared without LogShape(), as the run ends before any on-line line. The exit line starts
  // with a blank because no caller's name stands before it; with one it reads "GUEST CALLER Exited
  // Door."
  EXPECT_EQ(run.Log(),
            (std::vector<std::string>{"Didn't find TALKDOO1.CFG file!", " Exited Door."}));
  // Not one byte may reach the caller, not even a cleared screen or a terminal query.
  EXPECT_EQ(run.CallerBytes(), "");
}

}  // namespace
