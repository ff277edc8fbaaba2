// The chat loop: keys into their windows on both screens, word wrap,
// Backspace, Tab, Enter, and what each side's keys may do.
#include "door/chat/chat_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/screen/ansi.h"
#include "platform/sim/machine.h"
#include "tests/chat_rig.h"
#include "tests/node_files.h"

namespace {

using door_test::ChatRig;
using door_test::Drive;

std::string Rep(int n, char ch) {
  return std::string(static_cast<std::size_t>(n), ch);
}

// n letters a, b, ..., z, a, ... so a moved piece shows where it came from.
std::string Letters(int n, int from = 0) {
  // The second argument carries on where an earlier piece stopped: Letters(77) ends in y, as 76 %
  // 26 is 24, and Letters(23, 77) starts with z.
  std::string out;
  for (int i = from; i < from + n; ++i) out += static_cast<char>('a' + i % 26);
  return out;
}

const std::string kEsc = "\x1b";

// Looks for a cursor position with column 0 or a negative number. A column such as 10 does not
// match, since the 0 must follow the semicolon directly.
bool HasColumnBelowOne(const std::string& bytes) {
  return bytes.find(";0H") != std::string::npos || bytes.find(";-") != std::string::npos;
}

TEST(ChatLoop, BothSidesTypeInTurnEachInItsWindowAndColour) {
  struct Case {
    bool programB;
    int sysopFg, callerFg;
  };
  for (const Case& c :
       {Case{false, door::Magenta, door::White}, Case{true, door::Green, door::Yellow}}) {
    SCOPED_TRACE(c.programB ? "B" : "A");
    ChatRig r;
    door::Door& d = r.Open(Drive::Serial, c.programB);
    // The whole input is scheduled before Chat is called, because Chat runs until the sysop's Esc.
    // The half-second steps make the two sides strictly alternate, which fixes the order of the
    // echoes searched for below.
    r.machine.LocalKey(1, "h");
    r.machine.CallerSends(1.5, "y");
    r.machine.LocalKey(2, "i");
    r.machine.CallerSends(2.5, "o");
    r.machine.LocalKey(3, kEsc);
    r.Chat(d);
    for (sim::Screen* s : {&r.Caller(), &r.Local()}) {
      EXPECT_EQ(s->Row(2), "hi") << s->Dump();
      EXPECT_EQ(s->Row(14), "yo");
      ChatRig::ExpectCell(*s, 2, 1, 'h', c.sysopFg, true);
      ChatRig::ExpectCell(*s, 2, 2, 'i', c.sysopFg, true);
      ChatRig::ExpectCell(*s, 14, 1, 'y', c.callerFg, true);
      ChatRig::ExpectCell(*s, 14, 2, 'o', c.callerFg, true);
    }
    // Each key carries its own position and colour, then a line end.
    const std::string sysop = c.programB ? "\x1b[;1;32;40m" : "\x1b[;1;35;40m";
    const std::string caller = c.programB ? "\x1b[;1;33;40m" : "\x1b[;1;37;40m";
    const std::string& bytes = r.machine.RemoteBytes();
    // One search for the four echoes joined together also pins that nothing else is sent between
    // them.
    EXPECT_NE(bytes.find("\x1b[2;1H" + sysop + "h\r\n\x1b[14;1H" + caller + "y\r\n\x1b[2;2H" +
                         sysop + "i\r\n\x1b[14;2H" + caller + "o\r\n"),
              std::string::npos)
        << sim::Escaped(bytes);
  }
}

TEST(ChatLoop, WordThatReachesColumn78MovesToTheNextRow) {
  ChatRig r;
  door::Door& d = r.Open();
  // The 70 letters and the blank fill columns 1 to 71, so b to g stand in columns 72 to 77 and h
  // would need column 78. At that point the word begun is erased and moved to row 3, where i and j
  // follow it.
  r.machine.LocalKeys(1, Rep(70, 'a') + " bcdefghij");
  r.machine.LocalKey(2, kEsc);
  r.Chat(d);
  for (sim::Screen* s : {&r.Caller(), &r.Local()}) {
    EXPECT_EQ(s->Row(2), Rep(70, 'a')) << s->Dump();
    EXPECT_EQ(s->Row(3), "bcdefghij");
  }
  // Erased from the blank before the word to the end of the row.
  EXPECT_NE(r.machine.RemoteBytes().find("\x1b[2;71H\x1b[;1;35;40m\x1b[K"), std::string::npos);
  // The finished row is stored without the blank before the word. LineBuffer counts from 1 at the
  // window's first row, which is screen row 2. The moved word is still being typed, so it stands
  // in WordText, and its 9 letters leave the cursor in column 10.
  const door::ChatWindow& w = d.windows[door::SysopWindow];
  EXPECT_EQ(w.LineBuffer[1], Rep(70, 'a'));
  EXPECT_EQ(w.WordText, "bcdefghij");
  EXPECT_EQ(w.CursorRow, 3);
  EXPECT_EQ(w.CursorCol, 10);
}

TEST(ChatLoop, RowEndsWithoutAColumnBelowOne) {
  struct Case {
    const char* what;
    std::string typed;
    std::vector<std::string> rows;  // rows 2, 3, ... of the sysop window
  };
  // A row holds 77 characters, so 100 letters break into 77 and 23. After "hi " the long word
  // first moves to a row of its own and is broken there, which leaves "hi" alone in its row.
  const std::vector<Case> cases = {
      // The space arrives at column 78 and starts the next row.
      {"space at the end", Letters(77) + " x", {Letters(77), "x"}},
      // A word wider than a row is broken hard at the row's end.
      {"one long word", Letters(100), {Letters(77), Letters(23, 77)}},
      {"long word after a short one", "hi " + Letters(100), {"hi", Letters(77), Letters(23, 77)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChatRig r;
    door::Door& d = r.Open();
    r.machine.LocalKeys(1, c.typed);
    r.machine.LocalKey(2, kEsc);
    r.Chat(d);
    const sim::Screen& s = r.Caller();
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(s.Row(static_cast<int>(i) + 2), c.rows[i]) << s.Dump();
    }
    // Stops before the last row: no Enter was typed, so that row is not finished and not yet
    // stored.
    for (std::size_t i = 0; i + 1 < c.rows.size(); ++i) {
      EXPECT_EQ(d.windows[0].LineBuffer[i + 1], c.rows[i]) << "stored row " << i + 1;
    }
    EXPECT_FALSE(HasColumnBelowOne(r.machine.RemoteBytes()))
        << sim::Escaped(r.machine.RemoteBytes());
  }
}

TEST(ChatLoop, BackspaceAcrossTheRowStart) {
  struct Case {
    const char* what;
    std::string typed;
    int row;              // where the x lands: column 77
    std::string rowText;  // that row as shown
  };
  // Backspace in column 1 goes to column 77 of the row above, or from the window's first row, 2,
  // round to its last, 12. The x is then written in column 77, behind 76 columns of blanks or of
  // "ab" and blanks, and the cursor ends in column 78.
  const std::vector<Case> cases = {
      {"in the window's first row: to its last row", "\bx", 12, Rep(76, ' ') + "x"},
      {"in a later row: up one row", "ab\r\bx", 2, "ab" + Rep(74, ' ') + "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChatRig r;
    door::Door& d = r.Open();
    r.machine.LocalKeys(1, c.typed);
    r.machine.LocalKey(2, kEsc);
    r.Chat(d);
    EXPECT_EQ(r.Caller().Row(c.row), c.rowText) << r.Caller().Dump();
    const door::ChatWindow& w = d.windows[door::SysopWindow];
    EXPECT_EQ(w.CursorRow, c.row);
    EXPECT_EQ(w.CursorCol, 78);
    EXPECT_EQ(w.LineBuffer[1], c.row == 2 ? "ab" : "")
        << "Backspace leaves a finished row's line alone";
  }
}

TEST(ChatLoop, BackspaceAndTabKeepTheStoredLineAsShown) {
  struct Case {
    std::string typed;
    std::string line;
  };
  // Each case ends with Enter so that the line is stored. The awkward step is a Backspace over a
  // blank that had already ended a word: the word must be open again, so that x makes "cdx" and
  // not a new word. A Tab is taken back blank by blank: in the last case the two Backspaces remove
  // c and one of the five blanks, leaving four.
  const std::vector<Case> cases = {
      {"ab cd \bx\r", "ab cdx"},  // the blank taken back: the last word goes on
      {"ab cd\b\bx\r", "ab x"},    {"ab  \b\bcd\r", "abcd"},
      {"ab\tcd\r", "ab     cd"},  // a Tab is five blanks on screen and in the line
      {"ab\tc\b\bd\r", "ab    d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(sim::Escaped(c.typed));
    ChatRig r;
    door::Door& d = r.Open();
    r.machine.LocalKeys(1, c.typed);
    r.machine.LocalKey(2, kEsc);
    r.Chat(d);
    EXPECT_EQ(r.Caller().Row(2), c.line) << r.Caller().Dump();
    EXPECT_EQ(d.windows[0].LineBuffer[1], c.line);
  }
}

TEST(ChatLoop, TabMovesFiveColumnsOrStartsANewRow) {
  ChatRig r;
  door::Door& d = r.Open();
  // After "ab" the cursor is in column 3, so the Tab takes it to column 8.
  r.machine.LocalKeys(1, "ab\t");
  // From column 74 the Tab would end in column 79, beyond the row's 77 usable columns, so it
  // starts row 4 instead.
  r.machine.LocalKeys(2, "\r" + Rep(73, 'x') + "\ty\r");  // Tab at column 74: no room
  r.machine.LocalKey(3, kEsc);
  r.Chat(d);
  const std::string& bytes = r.machine.RemoteBytes();
  // The two cursor moves must follow each other directly; blanks written for the Tab would stand
  // between them.
  EXPECT_NE(bytes.find("b\r\n\x1b[2;8H\x1b[3;1H"), std::string::npos) << "moved, nothing written";
  const sim::Screen& s = r.Caller();
  EXPECT_EQ(s.Row(3), Rep(73, 'x')) << s.Dump();
  EXPECT_EQ(s.Row(4), "y");
  const door::ChatWindow& w = d.windows[0];
  EXPECT_EQ(w.LineBuffer[2], Rep(73, 'x')) << "the word stays with its row";
  EXPECT_EQ(w.LineBuffer[3], "y");
}

// The sysop's keys read ahead while output waited for room in the line (a
// paste) are echoed to the caller in one write, as keys still waiting in the
// keyboard are, not in one write each.
TEST(ChatLoop, KeysReadAheadReachTheCallerInOneWrite) {
  ChatRig r;
  door::Door& d = r.Open(Drive::Serial);
  int before = 0, after = 0;
  // The first count is taken after the start-up has drawn the frames, so their writes are left
  // out. The second comes before the Esc at 2 s, so the difference is the echo of the three keys
  // alone.
  r.machine.Call(0.4, [&] { before = r.machine.LineWrites(); });
  r.machine.Call(0.5, [&] { d.keysAhead = {"a", "b", "c"}; });
  r.machine.Call(1, [&] { after = r.machine.LineWrites(); });
  r.machine.LocalKey(2, kEsc);
  r.Chat(d);
  EXPECT_EQ(after - before, 1);
  EXPECT_EQ(r.Caller().Row(2), "abc") << r.Caller().Dump();
}

TEST(ChatLoop, CallerKeysThatArriveTogetherAreSeparateKeys) {
  ChatRig r;
  door::Door& d = r.Open(Drive::Serial);
  // Traced: a and b, Backspace takes the b, c makes "ac". The blank ends that word and moves it to
  // LineText, while "hi" is still open in WordText. Five columns are filled, so the cursor is in
  // column 6.
  r.machine.CallerSends(1, "ab\bc hi");
  r.machine.LocalKey(2, kEsc);
  r.Chat(d);
  EXPECT_EQ(r.Caller().Row(14), "ac hi") << r.Caller().Dump();
  const door::ChatWindow& w = d.windows[door::CallerWindow];
  EXPECT_EQ(w.LineText, "ac");
  EXPECT_EQ(w.WordText, "hi");
  EXPECT_EQ(w.CursorCol, 6);
}

// Only the sysop's Esc ends the chat; the caller's is dropped (and the
// caller's other control bytes: tests/caller_keys_test.cpp).
TEST(ChatLoop, CallerEscDoesNotEndTheChat) {
  ChatRig r;
  door::Door& d = r.Open();
  r.machine.CallerSends(1, kEsc);
  // The pause matters: an Esc with a letter right behind it is read as Alt and that key, and types
  // nothing. After 0.7 s the Esc counts as a key of its own and the a as typing.
  r.machine.CallerSends(1.7, "a");
  r.machine.LocalKey(2, "z");
  r.machine.LocalKey(3, kEsc);
  r.Chat(d);
  EXPECT_EQ(r.Caller().Row(2), "z") << "the chat went on after the caller's Esc";
  EXPECT_EQ(r.Caller().Row(14), "a");
  const door::ChatWindow& w = d.windows[door::CallerWindow];
  EXPECT_EQ(w.WordText, "a");
  EXPECT_EQ(w.CursorCol, 2);
}

TEST(ChatLoop, EchoOnTheCallersLastRowDoesNotScrollItsScreen) {
  for (const bool programB : {false, true}) {
    SCOPED_TRACE(programB ? "B" : "A");
    ChatRig r;
    door::Door& d = r.Open(Drive::Serial, programB);
    // The caller's window starts on row 14, so nine Enters lead to row 23.
    for (int i = 0; i < 9; ++i) r.machine.CallerSends(1 + i * 0.1, "\r");
    r.machine.CallerSends(2, "y");  // row 23
    r.machine.CallerSends(2.5, "\r");
    r.machine.CallerSends(3, "z");  // row 24, the caller's last
    r.machine.LocalKey(4, kEsc);
    r.Chat(d);
    const sim::Screen& s = r.Caller();
    EXPECT_EQ(s.Row(23), "y") << s.Dump();
    EXPECT_EQ(s.Row(24), "z");
    EXPECT_EQ(s.At(1, 1).ch, 0xCD) << "the title bar is still on row 1";
    EXPECT_EQ(s.At(13, 1).ch, 0xCD);
    const std::string colour = programB ? "\x1b[;1;33;40m" : "\x1b[;1;37;40m";
    const std::string& bytes = r.machine.RemoteBytes();
    // On row 23 the echo still ends with a line end, as there is a row below to move to.
    EXPECT_NE(bytes.find("\x1b[23;1H" + colour + "y\r\n"), std::string::npos);
    const std::string last = "\x1b[24;1H" + colour + "z";
    // Keeps the subtraction below from wrapping round, which would make substr throw.
    ASSERT_GE(bytes.size(), last.size());
    // On row 24 a line end would scroll the whole screen and push the title bar off row 1, so the
    // echo of z has none. Nothing is sent after it, so it has to be the very end of the bytes.
    EXPECT_EQ(sim::Escaped(bytes.substr(bytes.size() - last.size())), sim::Escaped(last));
    EXPECT_EQ(d.windows[door::CallerWindow].CursorCol, 2);
  }
}

TEST(ChatLoop, KeysTypedWhileTheTerminalIsAskedGoFirst) {
  ChatRig r;
  door::Door& d = r.Open(Drive::Fossil);
  // The terminal answers after 0.05 s; these come before.
  r.machine.LocalKey(0.01, "q");
  r.machine.CallerSends(0.02, "x");
  r.machine.LocalKeys(1, "r");
  r.machine.LocalKey(2, kEsc);
  r.Chat(d);
  // The early q goes in front of the r typed a second later, and the caller's x is in its window
  // although it arrived among the terminal's answers.
  EXPECT_EQ(r.Caller().Row(2), "qr") << r.Caller().Dump();
  EXPECT_EQ(r.Caller().Row(14), "x");
  // The held input is used up once it has been typed into the window; left there, it could be
  // typed twice.
  EXPECT_EQ(d.heldCallerInput, "");
}

TEST(ChatLoop, SysopCommandRedrawsTheFrameAndTypingGoesOn) {
  ChatRig r;
  door::Door& d = r.Open();
  r.machine.LocalKeys(1, "ab");
  r.machine.CallerSends(1.5, "yo");
  r.machine.ExtendedKey(2, 59);  // F1
  r.machine.LocalKeys(3, "c");
  r.machine.LocalKey(4, kEsc);
  r.Chat(d);
  const sim::Screen& s = r.Caller();
  // The redraw clears what both windows showed but keeps the typing state: the cursor stays in
  // column 3, so c appears behind two blanks, and the open word below is still "abc".
  EXPECT_EQ(s.Row(2), "  c") << s.Dump();
  EXPECT_EQ(s.Row(14), "");
  EXPECT_EQ(s.At(13, 3).ch, 0xBE);
  EXPECT_EQ(d.session.KeySource, door::KeyFrom::Sysop);
  EXPECT_EQ(d.windows[0].WordText, "abc");
}

TEST(ChatLoop, ProgramBSpaceIsShownInColumn78) {
  ChatRig r;
  door::Door& d = r.Open(Drive::Serial, true);
  r.machine.LocalKeys(1, Letters(77) + " x");
  r.machine.LocalKey(2, kEsc);
  r.Chat(d);
  // The 77 letters fill the row and the blank is written in column 78 before the next row begins.
  // The stored line does not keep it.
  EXPECT_NE(r.machine.RemoteBytes().find("\x1b[2;78H\x1b[;1;32;40m \r\n"), std::string::npos);
  EXPECT_EQ(r.Caller().Row(3), "x") << r.Caller().Dump();
  EXPECT_EQ(d.windows[0].LineBuffer[1], Letters(77));
}

TEST(ChatLoop, ProgramBExtendedKeyTypesNothing) {
  ChatRig r;
  door::Door& d = r.Open(Drive::Serial, true);
  r.machine.LocalKeys(1, "a");
  r.machine.ExtendedKey(1, 72);  // Up
  r.machine.LocalKey(2, kEsc);
  r.Chat(d);
  // An extended key comes as a zero byte and its code, and 72 is the letter H. The zero byte is
  // built as a string of length 1, because a literal starting with it would be taken as empty.
  EXPECT_EQ(r.machine.RemoteBytes().find(std::string(1, '\0') + "H"), std::string::npos);
  EXPECT_EQ(d.windows[0].WordText, "a");
  EXPECT_EQ(d.windows[0].CursorCol, 2);
}

TEST(ChatLoop, ExpansionThatDoesNotFitStartsTheNextRow) {
  struct Case {
    const char* what;
    std::string typed;
    std::vector<std::string> rows;    // rows 2, 3, ... as shown
    std::vector<std::string> stored;  // their stored lines
  };
  // After 70 letters and a blank, "ms" fits in columns 72 and 73, but the 9 letters of its
  // expansion would reach column 80. So the expansion goes to the next row, and the row it leaves
  // is stored with its blank, unlike a row left by an ordinary word wrap. The wide one leaves row
  // 2 empty and breaks into 77 and 23.
  const std::vector<Case> cases = {
      {"ended by a space",
       Rep(70, 'x') + " ms ok\r",
       {Rep(70, 'x'), "MicroSoft ok"},
       {Rep(70, 'x') + " ", "MicroSoft ok"}},
      // Enter shows the expansion on the next row and ends that row.
      {"ended by Enter",
       Rep(70, 'x') + " ms\rok\r",
       {Rep(70, 'x'), "MicroSoft", "ok"},
       {Rep(70, 'x') + " ", "MicroSoft", "ok"}},
      // Wider than a row: it fills whole rows first.
      {"wider than a row",
       "long \r",
       {"", Letters(77), Letters(23, 77)},
       {"", Letters(77), Letters(23, 77) + " "}},  // the blank that ended the word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChatRig r;
    door::Door& d = r.Open();
    // The names are stored in capitals and typed in small letters, so the cases also need the
    // lookup to ignore case.
    d.macros.entries = {{"MS", "MicroSoft"}, {"LONG", Letters(100)}};
    r.machine.LocalKeys(1, c.typed);
    r.machine.LocalKey(2, kEsc);
    r.Chat(d);
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(r.Caller().Row(static_cast<int>(i) + 2), c.rows[i]) << r.Caller().Dump();
      // Every row can be checked here, the last one too, because each case ends with Enter.
      EXPECT_EQ(d.windows[0].LineBuffer[i + 1], c.stored[i]) << "stored row " << i + 1;
    }
    EXPECT_FALSE(d.ExpansionPending);
    EXPECT_EQ(d.windows[0].WordText, "");
    EXPECT_FALSE(HasColumnBelowOne(r.machine.RemoteBytes()));
  }
}

TEST(TrackWord, EightBlanksEndAWordOnlyWithMacros) {
  for (const bool programB : {false, true}) {
    SCOPED_TRACE(programB ? "B" : "A");
    ChatRig r;
    door::Door& d = r.Open(Drive::Serial, programB);
    r.Run([&] {
      door::BeginChat(d);
      d.windows[0].WordText = "ab";
      // The key is put straight into the window, after BeginChat so that the start of a chat
      // cannot overwrite it. Program A then ends the word and moves "ab" to LineText; program B
      // takes the eight blanks as part of the word.
      d.windows[0].CurrentKey = Rep(8, ' ');
      door::TrackWord(d);
    });
    const door::ChatWindow& w = d.windows[0];
    EXPECT_EQ(w.LineText, programB ? "" : "ab");
    EXPECT_EQ(w.WordText, programB ? "ab" + Rep(8, ' ') : "");
  }
}

}  // namespace

namespace {

// Whole runs of each program: both sides type, the sysop's Esc ends the chat.
TEST(WholeChat, BothProgramsRunAChatFromStartToTheSysopsEsc) {
  struct Case {
    bool programB;
    std::string sysopKey, callerKey;
    bool asksTheTerminal;
  };
  // Just the first key of each side is looked for, with its position and colour, since the second
  // may be echoed in between.
  const std::vector<Case> cases = {
      {false, "\x1b[2;1H\x1b[;1;35;40mh\r\n", "\x1b[14;1H\x1b[;1;37;40my\r\n", true},
      {true, "\x1b[2;1H\x1b[;1;32;40mh\r\n", "\x1b[14;1H\x1b[;1;33;40my\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.programB ? "B" : "A");
    sim::Machine m;
    m.AttachCaller({});
    door_test::DropFile drop;
    if (!c.programB) drop.fossil = "-1";
    door_test::WriteNode(m, drop);
    m.SetCommandTail("1");
    // The typing starts at 10 s to leave the start-up time to finish, as these runs go through the
    // whole program and not just the chat.
    m.LocalKeys(10, "hi");
    m.CallerSends(11, "yo");
    m.LocalKey(12, kEsc);
    if (c.programB) {
      door_test::RunProgramB(m);
    } else {
      door_test::RunProgramA(m);
    }
    // The checks below read the finished run, so a program that did not end stops the test here.
    ASSERT_TRUE(m.Ended());
    const std::string& bytes = m.RemoteBytes();
    EXPECT_NE(bytes.find(c.sysopKey), std::string::npos) << sim::Escaped(bytes);
    EXPECT_NE(bytes.find(c.callerKey), std::string::npos);
    // The cursor query is sent by program A alone; the charset probe, which would make program B
    // send one too, is not switched on here.
    EXPECT_EQ(bytes.find("\x1b[6n") != std::string::npos, c.asksTheTerminal);
    EXPECT_NE(m.CallerScreen().Dump().find("Chat over.  BBS resuming"), std::string::npos)
        << m.CallerScreen().Dump();
  }
}

}  // namespace
