// Inputs the fuzz targets (fuzz/) found faults with, kept as tests: the
// sysop's key decoding, the telnet layer, the console driver's painting and
// a macro longer than a window's cursor can count.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "door/chat/macros.h"
#include "platform/posix/console_driver.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/telnet_line.h"
#include "platform/sim/machine.h"
#include "tests/chat_rig.h"
#include "tests/painted_console.h"

namespace {

std::string X(int scan) {
  return std::string(1, '\0') + static_cast<char>(scan);
}

std::string Joined(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& key : keys) out += "[" + sim::Escaped(key) + "]";
  return out;
}

// The keys of `bytes` read in one go, and read a byte at a time.
std::vector<std::string> KeysOf(const std::string& term, bool utf8, const std::string& bytes,
                                bool byteByByte) {
  posix::KeyDecoder decoder(term, utf8);
  if (!byteByByte) return decoder.DecodeAll(bytes);
  std::vector<std::string> keys;
  for (const char ch : bytes) {
    decoder.Feed(std::string(1, ch));
    for (std::string key = decoder.Next(); !key.empty(); key = decoder.Next()) keys.push_back(key);
  }
  for (std::string key = decoder.Next(true); !key.empty(); key = decoder.Next(true)) {
    keys.push_back(key);
  }
  return keys;
}

// libtermkey crashed on a CSI with an intermediate byte (ESC [ & D) and made
// keys up from a private marker or a missing first number (ESC [ u).
TEST(FuzzRegressions, SequencesThatAreNoKeysGiveNoKeyAndDoNotCrash) {
  struct Case {
    const char* name;
    std::string bytes;
    bool utf8;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"Intermediate", "\x1b[&Da", true, {"a"}},
      {"IntermediateAfterNumbers", "\x1b[1;-5Da", true, {"a"}},
      {"IntermediateBeforeF", "\x1b[1&Fa", false, {"a"}},
      {"PrivateMarkerAndIntermediate", "\x1b[?&Da", true, {"a"}},
      {"PrivateMarker", "\x1b[?Aa", true, {"a"}},
      {"C1Csi", "\x9b&Da", true, {"a"}},
      {"C1CsiRaw", "\x9b&Da", false, {"a"}},
      {"C1CsiAfterALeadByteRaw", "\xc2\x9b&Da", false, {"a"}},
      {"CsiUWithoutNumber", "\x1b[ua", true, {"a"}},
      {"CsiUWithEmptyFirstNumber", "\x1b[;ua", true, {"a"}},
      {"CsiTildeWithoutNumber", "\x1b[~a", true, {"a"}},
      // Keys on either side still come through.
      {"KeysAround", "\x1b[A\x1b[&D\x1b[1;5D", true, {X(72), X(115)}},
      {"CsiUKey", "\x1b[97;5u", true, {"\x01"}},
      {"Utf8WithA9BByte", "\xe2\x95\x9b", true, {"\xbe"}},
      // Seven keys that crashed both programs: a CSI the screen lost track
      // of at DEL, ESC, a byte from 0x80 or a string's start, so that the
      // next one's intermediate reached libtermkey.
      {"DelInCsi", "\x1b[\x7f\x1b[$Fa", true, {"\b", "a"}},
      {"DelInCsiRaw", "\x1b[\x7f\x1b[$Fa", false, {"\b", "a"}},
      {"EscInC1Csi", "\x9b\x1b[\"Aa", true, {"a"}},
      {"DelInC1Csi", "\x9b\x7f\x1b[*Da", false, {"\b", "a"}},
      {"StringEndedBySt", "\x1b]\x1b[\x9c\x1b[\"Aa", false, {"a"}},
      {"StringEndedByStInACharacter", "\x1b]\xe2\x9c\x9b$Fa", true, {"a"}},
      {"Utf8LeadOf5Bytes", "\xf8\x80\x80\x80\x9b$Fa", true, {"$", "F", "a"}},
      {"OverlongLead", "\xc0\x9b$Fa", true, {"$", "F", "a"}},
      {"SeventeenParameters", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17Aa", true, {"a"}},
      {"NumberPastALong", "\x1b[99999999999999999999999Aa", true, {"a"}},
      {"X10MouseReport", "\x1b[M !!a", true, {"a"}},
      {"Osc",
       "\x1b]0;title\x07"
       "a",
       true,
       {"a"}},
      {"Dcs", "\x1bP$q\x1b\\a", true, {"a"}},
      {"C1Osc",
       "\x9d"
       "0;t\x9c"
       "a",
       false,
       {"a"}},
      // ESCs just before a string passed on at once met the byte after the
      // string in libtermkey: ESC [ / there, an intermediate, a crash.
      {"EscBeforeC1Dcs", "\x1b\x90\x9c[/Pa", true, {"a"}},
      {"EscBeforeC1Osc", "\x1b\x9d\x07[/Pa", false, {"a"}},
      {"EscBeforeOsc", "\x1b\x1b]\x07[/Pa", true, {"a"}},
      {"EscBeforeDcsEndedBySt", "\x1b\x1bP\x1b\\[/Pa", true, {"a"}},
      // A string that never ends was typed: Alt+P and the keys after it.
      {"AltShiftP", "\x1bPab", true, {X(25), "a", "b"}},
  };
  for (const Case& c : cases) {
    for (const char* term : {"xterm", "linux", "rxvt-unicode", "dumb"}) {
      SCOPED_TRACE(std::string(c.name) + " " + term);
      const std::vector<std::string> once = KeysOf(term, c.utf8, c.bytes, false);
      EXPECT_EQ(Joined(once), Joined(c.keys));
      EXPECT_EQ(Joined(KeysOf(term, c.utf8, c.bytes, true)), Joined(once));
    }
  }
}

// The Linux console's F1 to F5 are ESC [ [ A to E; a read that ended after
// ESC [ [ gave the letter instead of the key.
// Every byte, in every place the screen in front of libtermkey tells apart
// (after ESC, in a CSI at its start or in a parameter, in a CSI being dropped,
// in a string, inside a UTF-8 character), followed by each input that once
// crashed: the keys are well formed, and a clean Up after them still arrives.
TEST(FuzzRegressions, EveryByteInEveryPlaceLeavesTheDecoderSound) {
  const std::vector<std::string> places = {
      "",      "\x1b",       "\x1b[", "\x1b[1",   "\x1b[1;",  "\x9b",   "\x1b[$", "\x1b]",
      "\x1bP", "\x1b]x\x1b", "\xe2",  "\xe2\x80", "\x1b\x1b", "\x1b[M", "\x1b[[", "\x1bO"};
  const std::vector<std::string> crashes = {"\x1b[\x7f\x1b[$F", "\x9b\x1b[\"A", "\x9b\x7f\x1b[*D",
                                            "\x1b]\x1b[\x9c\x1b[\"A"};
  // BEL ends a string and a CSI; four of them outlast a mouse report.
  const std::string up = "\a\a\a\a\x1b[A";
  for (const char* term : {"xterm", "linux", "rxvt-unicode", "screen", "vt220"}) {
    for (const bool utf8 : {true, false}) {
      posix::KeyDecoder decoder(term, utf8);
      for (const std::string& place : places) {
        for (int b = 0; b < 256; ++b) {
          for (const std::string& crash : crashes) {
            const std::string bytes = place + static_cast<char>(b) + crash + up;
            const std::vector<std::string> keys = decoder.DecodeAll(bytes);
            ASSERT_FALSE(keys.empty()) << term << " " << sim::Escaped(bytes);
            EXPECT_EQ(keys.back(), X(72))
                << term << " " << sim::Escaped(bytes) << " " << Joined(keys);
            for (const std::string& key : keys) {
              ASSERT_TRUE(key.size() == 1 || (key.size() == 2 && key[0] == '\0'))
                  << sim::Escaped(bytes) << " " << Joined(keys);
            }
          }
        }
      }
    }
  }
}

// The screen's reading of a byte inside a CSI, by class.
TEST(FuzzRegressions, TheCsiByteClassesAreLibtermkeysOwn) {
  using posix::CsiByte;
  for (int b = 0; b < 256; ++b) {
    CsiByte expected = CsiByte::EndsBefore;
    if (b >= '0' && b <= ';') expected = CsiByte::Parameter;
    if ((b >= 0x20 && b <= 0x2F) || (b >= '<' && b <= '?')) expected = CsiByte::NotAKey;
    if (b >= 0x40 && b <= 0x7E) expected = CsiByte::Final;
    EXPECT_EQ(posix::ClassifyCsiByte(static_cast<std::uint8_t>(b)), expected) << b;
  }
  const std::pair<int, int> leads[] = {{0x7F, 0}, {0x80, 0}, {0xBF, 0}, {0xC0, 2}, {0xDF, 2},
                                       {0xE0, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 5}, {0xFC, 6},
                                       {0xFD, 6}, {0xFE, 0}, {0xFF, 0}};
  for (const auto& [b, length] : leads) {
    EXPECT_EQ(posix::Utf8LeadLength(static_cast<std::uint8_t>(b)), length) << b;
  }
}

TEST(FuzzRegressions, LinuxConsoleFunctionKeysSurviveAReadEndingInside) {
  const std::string bytes = "\x1b[[A\x1b[[Ex";
  const std::vector<std::string> want = {X(59), X(63), "x"};
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    posix::KeyDecoder decoder("linux", true);
    std::vector<std::string> keys;
    for (const std::string& read : {bytes.substr(0, cut), bytes.substr(cut)}) {
      decoder.Feed(read);
      for (std::string key = decoder.Next(); !key.empty(); key = decoder.Next()) {
        keys.push_back(key);
      }
    }
    EXPECT_FALSE(decoder.Partial());
    EXPECT_EQ(Joined(keys), Joined(want));
  }
}

// A telnet connection whose client sends given reads; what goes out is kept.
struct Connection : platform::Line {
  std::deque<std::string> reads;
  std::string sent;
  bool Configure(const platform::LineSettings&, std::string&) override { return true; }
  std::size_t Send(std::string_view bytes) override {
    sent += bytes;
    return bytes.size();
  }
  void Receive(std::string& into) override {
    if (reads.empty()) return;
    into += reads.front();
    reads.pop_front();
  }
  bool HasModemLines() override { return false; }
  platform::ModemInputs Inputs() override { return {true, true, true, false}; }
  void SetOutputs(bool, bool) override {}
};

std::string Received(const std::vector<std::string>& reads) {
  auto connection = std::make_unique<Connection>();
  connection->reads.assign(reads.begin(), reads.end());
  Connection& c = *connection;
  posix::TelnetLine telnet(std::move(connection));
  std::string data;
  while (!c.reads.empty()) telnet.Receive(data);
  return data;
}

// libtelnet took IAC SB COMPRESS2 from the client as the start of a
// compressed stream the door never offered: it inflated the rest, and how
// much it dropped after that depended on where the reads ended.
TEST(FuzzRegressions, AClientsCompressionMarkerLeavesThePlainBytesAfterIt) {
  EXPECT_EQ(Received({std::string("ab\xff\xfa\x56\xff\xf0hello", 12)}), "abhello");
  const std::vector<std::string> streams = {
      std::string("ab\xff\xfa\x56\xff\xf0hello", 12),
      std::string("\xff\xfa"
                  "V\xff\x00n-\x00-",
                  9),  // found by the fuzzer
  };
  for (const std::string& stream : streams) {
    SCOPED_TRACE(sim::Escaped(stream));
    const std::string whole = Received({stream});
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
      EXPECT_EQ(sim::Escaped(Received({stream.substr(0, cut), stream.substr(cut)})),
                sim::Escaped(whole))
          << "cut at " << cut;
    }
  }
}

// On a terminal smaller than the screen the cursor is painted at its edge;
// the painter kept saying there was more to paint, for ever.
TEST(FuzzRegressions, NothingIsLeftToPaintAfterRenderOnASmallerTerminal) {
  door_test::PaintedConsole driver(true);
  driver.SetTerminalSize(24, 60);
  driver.Write("\x1b[25;70Hx");
  driver.Render();
  EXPECT_EQ(driver.Render(), "");
  driver.Write("y");  // beyond the terminal's edge: nothing it can show changed
  EXPECT_EQ(driver.Render(), "");
  driver.Write("\x1b[1;1Hy");
  EXPECT_NE(driver.Render(), "");
  EXPECT_EQ(driver.Render(), "");
}

// An expansion of 64 KiB moved the window's 16-bit cursor column round to a
// negative value: it was never shown and every later key went to column 1.
TEST(FuzzRegressions, AnExpansionOf64KiBIsShownAndTypingGoesOnAfterIt) {
  door_test::ChatRig r;
  door::Door& d = r.Open(door_test::Drive::Local);
  std::string text;
  for (int i = 0; i < 64 * 1024; ++i) text += static_cast<char>('a' + i % 26);
  d.macros = door::ParseMacros("X," + text + "\r\n");
  r.machine.LocalKeys(1, "x ABC DEF");
  r.machine.LocalKey(5, "\x1b");
  r.Chat(d);
  const std::string& bytes = r.machine.LocalBytes();
  EXPECT_EQ(bytes.find(";-"), std::string::npos) << "a cursor position left of the screen";
  const door::ChatWindow& w = d.windows[door::SysopWindow];
  EXPECT_GE(w.CursorCol, 1);
  EXPECT_LE(w.CursorCol, d.LineWidth);
  // The row the cursor is on ends with the expansion's last letters, a blank
  // and the words typed after it.
  const std::string row = r.Local().Row(w.CursorRow);
  ASSERT_GE(row.size(), 9u) << r.Local().Dump();
  EXPECT_EQ(row.substr(row.size() - 8), " ABC DEF") << r.Local().Dump();
  const char last = row[row.size() - 9];
  EXPECT_TRUE(last >= 'a' && last <= 'z') << r.Local().Dump();
}

}  // namespace
