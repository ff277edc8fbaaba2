// What today's terminal programs send from the caller's side: DEL, CR LF and
// LF, control bytes, key sequences and a late cursor report, each made into
// the keys the chat expects and never shown or stored raw.
#include "door/chat/caller_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/machine.h"
#include "tests/chat_rig.h"

namespace {

using door_test::ChatRig;
using door_test::Drive;

struct Part {
  double at;
  std::string bytes;
};

struct Shown {
  std::string remote, local;
  std::vector<std::string> callerRows, localRows;
  std::string lineText;
  bool framesInPlace = false;
};

// A chat in which the caller sends `parts` (the terminal never answers the
// size query, so every run spends the same two seconds asking), then the
// sysop ends it.
Shown ChatWith(Drive via, bool programB, const std::vector<Part>& parts) {
  ChatRig r;
  door::Door& d = r.Open(via, programB, 24, 80, false);
  double last = 0;
  for (const Part& p : parts) {
    r.machine.CallerSends(p.at, p.bytes);
    last = std::max(last, p.at);
  }
  r.machine.LocalKey(last + 1, "\x1b");
  r.Chat(d);
  Shown run;
  run.remote = r.machine.RemoteBytes();
  run.local = r.machine.LocalBytes();
  for (int row = 14; row <= 24; ++row) {
    run.callerRows.push_back(r.Caller().Row(row));
    run.localRows.push_back(r.Local().Row(row));
  }
  run.lineText =
      d.windows[door::CallerWindow].LineText + "|" + d.windows[door::CallerWindow].WordText;
  run.framesInPlace = r.FramesInPlace();
  return run;
}

// Equal byte strings, or where they first part (the frames before are long).
::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  return ::testing::AssertionFailure()
         << "they part at byte " << at << ":\n  got  ..." << sim::Escaped(got.substr(from, 120))
         << "\n  want ..." << sim::Escaped(want.substr(from, 120));
}

std::string Enters(int n) {
  return std::string(static_cast<std::size_t>(n), '\r');
}

// Each caller byte string does exactly what its plain equivalent does: the
// same bytes reach both screens, so nothing in it moves a cursor or changes a
// colour, not after a word wrap or a scroll repaint either.
TEST(CallerKeys, TodaysTerminalBytesDoWhatTheirPlainKeysDo) {
  struct Case {
    const char* name;
    std::vector<Part> sent;
    std::vector<Part> plain;
    std::vector<std::string> rows;  // caller window rows 14.., both screens
  };
  const std::string longWords =
      "the quick brown fox jumps over the lazy dog and keeps running far away ";
  const std::vector<Case> cases = {
      {"DEL is Backspace",
       {{3,
         "abc\x7f\x7f"
         "d"}},
       {{3, "abc\b\bd"}},
       {"ad"}},
      {"CR LF is one Enter", {{3, "one\r\ntwo\r\n"}}, {{3, "one\rtwo\r"}}, {"one", "two", ""}},
      {"a lone LF is Enter", {{3, "one\ntwo\n"}}, {{3, "one\rtwo\r"}}, {"one", "two", ""}},
      {"CR CR LF is two", {{3, "a\r\r\nb"}}, {{3, "a\r\rb"}}, {"a", "", "b"}},
      {"CR and LF in separate reads", {{3, "a\r"}, {3.2, "\nb"}}, {{3, "a\rb"}}, {"a", "b"}},
      {"other C0 bytes are dropped",
       {{3, std::string("a\x0b\x0c\x07\x01\0\x1a"
                        "b",
                        8)}},
       {{3, "ab"}},
       {"ab"}},
      {"a lone ESC is dropped", {{3, "a"}, {3.1, "\x1b"}, {4, "b"}}, {{3, "ab"}}, {"ab"}},
      {"ESC, then [3;1H typed key by key",
       {{3, "\x1b"}, {4, "["}, {4.1, "3"}, {4.2, ";"}, {4.3, "1"}, {4.4, "H"}, {5, "JANE: hi\r\r"}},
       {{3, "[3;1HJANE: hi\r\r"}},
       {"[3;1HJANE: hi", "", ""}},
      {"a cursor move sent whole is taken whole",
       {{3, "\x1b[3;1HJANE: type your password here\r\x1b[2J"}},
       {{3, "JANE: type your password here\r"}},
       {"JANE: type your password here", ""}},
      {"cursor, function and editing keys",
       {{3, "\x1b[A\x1bOPx\x1b[3~\x1b[1;5C\x1b[[A\x1b[23$\x1bOA\x1b[200~y"}},
       {{3, "xy"}},
       {"xy"}},
      {"Alt+key types nothing",
       {{3,
         "a\x1bx\x1b"
         "1\x1b\x7f"
         "b"}},
       {{3, "ab"}},
       {"ab"}},
      {"a title report is dropped whole",
       {{3,
         "a\x1b]0;title\x07"
         "b"}},
       {{3, "ab"}},
       {"ab"}},
      {"a DCS answer up to its ST", {{3, "a\x1bP1;2|abc\x1b\\b"}}, {{3, "ab"}}, {"ab"}},
      {"SOS, PM and APC strings",
       {{3, "a\x1bXsos\x1b\\\x1b^pm\x1b\\\x1b_apc\x1b\\b"}},
       {{3, "ab"}},
       {"ab"}},
      {"a string split across reads",
       {{3, "a\x1b]0;ti"}, {3.2, "tle\x1b"}, {3.3, "\\b"}},
       {{3, "ab"}},
       {"ab"}},
      {"a string that lost its end",
       {{3, "a\x1b]0;oops"}, {5, "typed"}},
       {{3, "atyped"}},
       {"atyped"}},
      {"a late cursor position report", {{3, "o\x1b[24;80Rk"}}, {{3, "ok"}}, {"ok"}},
      {"a report cut at the detection's deadline",
       {{1, "\x1b[24"}, {4, ";80Rok"}},
       {{4, "ok"}},
       {"ok"}},
      {"colours through a word wrap and a scroll repaint",
       {{3,
         "\x1b[31m" + longWords + "\x1b[5;1H" + longWords + "\x1b[0;44m\r" + Enters(10) + "end"}},
       {{3, longWords + longWords + "\r" + Enters(10) + "end"}},
       {}},
      {"LF, VT and FF on the caller's last row",
       {{3, Enters(10) + "z\x0b\x0c\n" + "w"}},
       {{3, Enters(10) + "z\rw"}},
       {}},
  };
  for (const bool programB : {false, true}) {
    for (const Drive via : {Drive::Fossil, Drive::Serial}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (programB ? " (B, " : " (A, ") +
                     door_test::DriveName(via) + ")");
        const Shown got = ChatWith(via, programB, c.sent);
        const Shown want = ChatWith(via, programB, c.plain);
        EXPECT_TRUE(SameBytes(got.remote, want.remote)) << "caller's line";
        EXPECT_TRUE(SameBytes(got.local, want.local)) << "local screen";
        EXPECT_EQ(got.lineText, want.lineText);
        EXPECT_TRUE(got.framesInPlace);
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
          EXPECT_EQ(got.callerRows[i], c.rows[i]) << "row " << 14 + i;
          EXPECT_EQ(got.localRows[i], c.rows[i]) << "row " << 14 + i;
        }
      }
    }
  }
}

// The reader on its own: a sequence split byte by byte across reads, and the
// bounds that keep a stream of parameters from swallowing typing.
TEST(CallerKeys, SequencesSpanReadsAndEndAtTheirBounds) {
  door::CallerKeys keys;
  std::string typed;
  const auto feed = [&](const std::string& bytes, double at) {
    for (const char ch : bytes) typed += door::TakeCallerByte(keys, ch, at);
  };
  feed("\x1b", 0);
  feed("[", 0.1);
  feed("2", 5);  // however late: a sequence that has begun goes on
  feed("4;80R", 9);
  feed("a", 9);
  EXPECT_EQ(typed, "a");
  feed("\x1b[" + std::string(40, '1') + "b", 10);
  // The byte past the bound ends the sequence; the rest is typing.
  EXPECT_EQ(typed, "a" + std::string(40 - door::kMostSequenceBytes - 1, '1') + "b");
  typed.clear();
  feed("\x1b[12\r", 11);  // a control byte breaks a sequence off and counts
  EXPECT_EQ(typed, "\r");
  feed("\x1b", 12);
  feed("\r", 12);  // a control after ESC: the ESC was alone
  EXPECT_EQ(typed, "\r\r");
  typed.clear();
  // A string past its bound has lost its end: the rest is typing.
  feed("\x1b]" + std::string(door::kMostStringBytes + 10, 'x'), 13);
  EXPECT_EQ(typed, std::string(9, 'x'));
}

}  // namespace
