// Control keys the sysop can type (Ctrl+letter gives a control byte, as on a
// PC keyboard) never reach the caller's terminal as controls and never stay
// in the stored line, where a scroll repaint would send them again.
#include "door/chat/sysop_chat_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sim/machine.h"
#include "tests/chat_rig.h"

namespace {

using door_test::ChatRig;
using door_test::Drive;

// Runs each chat twice, once with control bytes among the sysop's keys and once with the plain
// keys that should give the same result, and requires both runs to leave the same bytes, rows and
// stored text. ChatWith fills a Shown from one finished run; the first test compares two of them
// after WithoutBells has taken out BEL, whose count is checked separately. The last test calls
// TakeSysopKey directly, with no chat around it.
struct Shown {
  std::string remote, local;
  std::vector<std::string> callerRows, localRows;
  std::string lineText;
  bool framesInPlace = false;
};

// A chat in which the sysop types `keys`, one key per byte, then Esc.
Shown ChatWith(Drive via, bool programB, const std::string& keys) {
  ChatRig r;
  door::Door& d = r.Open(via, programB);
  r.machine.LocalKeys(1, keys);
  r.machine.LocalKey(2, "\x1b");
  r.Chat(d);
  Shown run;
  run.remote = r.machine.RemoteBytes();
  run.local = r.machine.LocalBytes();
  // Row n lands at index n - 2, so callerRows[0] is screen row 2; the failure message further down
  // adds the 2 back.
  for (int row = 2; row <= 12; ++row) {
    run.callerRows.push_back(r.Caller().Row(row));
    run.localRows.push_back(r.Local().Row(row));
  }
  const door::ChatWindow& w = d.windows[door::SysopWindow];
  // The bar keeps the two parts apart: "ab" with "c" gives "ab|c", while "a" with "bc" gives
  // "a|bc".
  run.lineText = w.LineText + "|" + w.WordText;
  run.framesInPlace = r.FramesInPlace();
  return run;
}

std::string WithoutBells(std::string bytes) {
  bytes.erase(std::remove(bytes.begin(), bytes.end(), '\a'), bytes.end());
  return bytes;
}

TEST(SysopChatKeys, ControlKeysDoWhatTheirPlainKeysDoOnBothScreens) {
  struct Case {
    const char* name;
    std::string typed, plain;
    std::vector<std::string> rows;  // sysop window rows 2.., both screens
    int bells;                      // BELs the caller is sent
  };
  // Eleven Enters, one for each of the rows 2 to 12 that are read back. With the Enter after "xy"
  // that makes twelve, enough to push the first line past the top.
  const std::string enters(11, '\r');
  // Octal escapes stop after three digits, so "\177d" is DEL and then d; a hex escape would take
  // the d as one more digit.
  const std::vector<Case> cases = {
      {"Ctrl+J (LF) is Enter", "one\ntwo", "one\rtwo", {"one", "two"}, 0},
      {"DEL is Backspace", "abc\177d", "abc\bd", {"abd"}, 0},
      {"other control bytes are dropped", "a\v\f\016\001\032\024b", "ab", {"ab"}, 0},
      {"Ctrl+G rings and takes no cell", "a\ab", "ab", {"ab"}, 1},
      {"none comes back in a scroll repaint",
       "x\v\f\016y\r" + enters + "end",
       "xy\r" + enters + "end",
       {},
       0},
  };
  for (const bool programB : {false, true}) {
    for (const Drive via : {Drive::Fossil, Drive::Serial}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (programB ? " (B, " : " (A, ") +
                     door_test::DriveName(via) + ")");
        const Shown got = ChatWith(via, programB, c.typed);
        const Shown want = ChatWith(via, programB, c.plain);
        // Counted on the raw bytes, before the bells are stripped for the comparisons below.
        EXPECT_EQ(std::count(got.remote.begin(), got.remote.end(), '\a'), c.bells);
        EXPECT_EQ(sim::Escaped(WithoutBells(got.remote)), sim::Escaped(want.remote));
        EXPECT_EQ(sim::Escaped(WithoutBells(got.local)), sim::Escaped(want.local));
        EXPECT_EQ(got.lineText, want.lineText);
        EXPECT_EQ(got.callerRows, want.callerRows);
        EXPECT_EQ(got.localRows, want.localRows);
        EXPECT_TRUE(got.framesInPlace);
        // The scroll case lists no rows, so it rests on the comparisons with the plain run alone.
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
          EXPECT_EQ(got.callerRows[i], c.rows[i]) << "row " << 2 + i;
        }
      }
    }
  }
}

TEST(SysopChatKeys, PrintableKeysPassUnchangedAndExtendedKeysAreNone) {
  for (const std::string& key : {std::string("a"), std::string("\xe1"), std::string("\r"),
                                 std::string("\b"), std::string("\t")}) {
    const door::SysopChatKey typed = door::TakeSysopKey(key);
    EXPECT_EQ(typed.key, key) << sim::Escaped(key);
    EXPECT_FALSE(typed.ring);
  }
  // The length is given because a string built from a plain literal would end at the leading NUL
  // and be empty.
  for (const std::string& key : {std::string("\0H", 2), std::string("\0D", 2)}) {
    EXPECT_EQ(door::TakeSysopKey(key).key, "") << sim::Escaped(key);
  }
}

}  // namespace
