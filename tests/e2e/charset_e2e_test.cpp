// The caller's terminal encoding end to end: a caller in UTF-8 on a pty and
// on a telnet socket with a UTF-8 sysop, the probe of --charset auto for
// both programs and both kinds of terminal, and the default's bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/machine.h"
#include "tests/e2e/harness.h"

namespace {

using e2e::CallerLine;
using e2e::DoorRun;
using e2e::Node;

// Runs the built programs with callers of either encoding and compares what the two screens and
// the raw caller bytes hold. CharsetNode sets up a run, and BothShow waits until one text stands
// on both screens. Screen text is compared as code page 437 bytes whatever the caller's encoding,
// so é is \x82 in the expectations even when it was typed as UTF-8. OpeningBytes looks below the
// screens, at the byte stream itself.
const std::string kTitleA = "ORBIT BBS presents ORBIT Chat";
using e2e::kTitleB;

// An empty charset adds no --charset option, so the program runs on its own default. callerUtf8
// sets up the caller's side and does not appear among the program's options.
Node CharsetNode(const std::string& program, CallerLine line, const std::string& charset,
                 bool callerUtf8) {
  Node node = e2e::NodeFor(program, line);
  if (!charset.empty()) node.options = {"--charset", charset};
  node.callerUtf8 = callerUtf8;
  return node;
}

const char* LineName(CallerLine line) {
  return line == CallerLine::kSerialPty ? "pty" : "telnet socket";
}

bool Shows(const sim::Screen& screen, const std::string& text) {
  return screen.Shows(text);
}

// One predicate asks for both screens, so the text must stand on both in the same poll.
bool BothShow(DoorRun& run, const std::string& text) {
  return run.Until([&] { return Shows(run.sysop(), text) && Shows(run.caller(), text); }, 10);
}

// Every row the caller's screen has reads the same on the sysop's.
void ExpectSameChatScreens(DoorRun& run) {
  for (int row = 1; row <= run.caller().rows(); ++row) {
    EXPECT_EQ(run.caller().Row(row), run.sysop().Row(row)) << "row " << row << "\n" << run.Dump();
  }
}

TEST(CharsetE2e, Utf8CallerSeesTheFrameAndBothSidesTypeAccents) {
  for (const CallerLine line : {CallerLine::kSerialPty, CallerLine::kTelnetSocket}) {
    SCOPED_TRACE(LineName(line));
    DoorRun run(CharsetNode(TALKDOOR_BIN, line, "utf8", true));
    ASSERT_TRUE(run.ChatOpen(kTitleA)) << run.Dump();
    ASSERT_TRUE(BothShow(run, "\xBEJANE SYSOP\xD4")) << run.Dump();
    ExpectSameChatScreens(run);
    std::string glyphs;
    for (int row = 1; row <= run.caller().rows(); ++row) glyphs += run.caller().Row(row);
    for (const char frame : std::string("\xCD\xB5\xC6\xBE\xD4\xB8\xD5")) {
      // The cast through unsigned char makes the message print 205 for \xCD; a signed char would
      // give -51.
      EXPECT_NE(glyphs.find(frame), std::string::npos)
          << "frame byte " << static_cast<int>(static_cast<unsigned char>(frame)) << "\n"
          << run.Dump();
    }

    run.CallerSends("café über");
    // The literal is split after \x81 because a hex escape takes in all hex digits that follow it,
    // and the b and e of "ber" are hex digits.
    EXPECT_TRUE(BothShow(run,
                         "caf\x82 \x81"
                         "ber"))
        << run.Dump();
    run.SysopKeys("naïve señor");
    EXPECT_TRUE(BothShow(run, "na\x8Bve se\xA4or")) << run.Dump();
    ExpectSameChatScreens(run);
  }
}

TEST(CharsetE2e, AutoServesEachTerminalItsOwnInBothPrograms) {
  struct Case {
    const char* program;
    std::string title;
    CallerLine line;
  };
  const std::vector<Case> programs = {
      {TALKDOOR_BIN, kTitleA, CallerLine::kSerialPty},
      {TALKDOOR_BIN, kTitleA, CallerLine::kTelnetSocket},
      {TALKDOOR_B_BIN, kTitleB, CallerLine::kTelnetSocket},
  };
  for (const Case& p : programs) {
    for (const bool utf8 : {true, false}) {
      SCOPED_TRACE(std::string(p.program) + " on a " + LineName(p.line) +
                   (utf8 ? ", UTF-8 caller" : ", code page 437 caller"));
      DoorRun run(CharsetNode(p.program, p.line, "auto", utf8));
      ASSERT_TRUE(run.ChatOpen(p.title)) << run.Dump();
      // The frame in the caller's own encoding; nothing of the probe is left.
      EXPECT_EQ(run.caller().At(1, 1).ch, 0xCD) << run.Dump();
      // Nobody has typed yet, so both windows must be blank. Row 13 is left out because it holds
      // the separator with the names.
      for (int row = 2; row <= 12; ++row) {
        EXPECT_EQ(run.caller().Row(row), "") << "row " << row << "\n" << run.Dump();
        EXPECT_EQ(run.sysop().Row(row), "") << "row " << row << "\n" << run.Dump();
      }
      for (int row = 14; row <= 23; ++row) {
        EXPECT_EQ(run.caller().Row(row), "") << "row " << row << "\n" << run.Dump();
      }

      // The é leaves a UTF-8 caller as the two bytes C3 A9 and the other caller as the single byte
      // 82; both must end as the same \x82 on the screens.
      run.CallerSends(utf8 ? "café" : "caf\x82");
      EXPECT_TRUE(BothShow(run, "caf\x82")) << run.Dump();
      const std::vector<std::string> log = run.Log();
      const std::string found = utf8 ? "Caller's terminal: UTF-8" : "Caller's terminal: CP437";
      EXPECT_NE(std::find(log.begin(), log.end(), found), log.end()) << run.Dump();
    }
  }
}

// What the caller gets until the chat is open and quiet.
std::string OpeningBytes(const std::string& charset) {
  DoorRun run(CharsetNode(TALKDOOR_BIN, CallerLine::kSerialPty, charset, false));
  if (!run.ChatOpen(kTitleA)) return "chat did not open:\n" + run.Dump();
  std::size_t seen = 0;
  run.Until(
      [&] {
        // The comparison must come before seen is updated, or it would hold at once. With 900
        // bytes in, the first poll compares 900 with 0 and stores 900; a second poll that still
        // finds 900 is quiet.
        const bool quiet = run.CallerBytes().size() == seen;
        seen = run.CallerBytes().size();
        return quiet && run.caller().Row(13).find("GUEST CALLER") != std::string::npos;
      },
      5);
  return run.CallerBytes();
}

TEST(CharsetE2e, TheDefaultSendsTheBytesAsTheyAre) {
  const std::string bytes = OpeningBytes("");
  // The clear-screen sequence must follow the cursor query directly, so the match fails if
  // anything is sent between them.
  EXPECT_NE(bytes.find("\x1b[99C\x1b[99C\x1b[99B\x1b[6n\x1b[2J"), std::string::npos)
      << "the size query alone";
  EXPECT_NE(bytes.find("\xCD\xCD\xCD"), std::string::npos) << "the frame as PC characters";
  // These two bytes begin the UTF-8 form of the double-line frame characters; \xCD would go out as
  // E2 95 90.
  EXPECT_EQ(bytes.find("\xE2\x95"), std::string::npos) << "no UTF-8 of it";
  EXPECT_EQ(bytes.find("\xC3\xA9"), std::string::npos) << "no probe";
  // This compares a second full run byte for byte, so the opening output must hold nothing that
  // varies between runs.
  EXPECT_EQ(OpeningBytes("cp437"), bytes);
}

}  // namespace
