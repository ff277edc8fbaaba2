// The caller's terminal encoding on the real machine's lines: every code
// page 437 byte on its way out, the caller's UTF-8 on its way in (cut at any
// byte, invalid, overlong, outside code page 437), and the order of telnet
// and the encoding on a socket.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <string>

#include "platform/posix/charset_line.h"
#include "platform/posix/lines.h"

namespace {

using namespace std::string_literals;

// A line whose far end is the test: what arrives is handed over one chunk
// per Receive, and Send takes at most `room` bytes a call.
class ScriptedLine : public platform::Line {
 public:
  bool Configure(const platform::LineSettings&, std::string&) override { return true; }
  std::size_t Send(std::string_view bytes) override {
    const std::size_t n = std::min(bytes.size(), room);
    wire.append(bytes, 0, n);
    return n;
  }
  void Receive(std::string& into) override {
    if (chunks.empty()) return;
    into += chunks.front();
    chunks.pop_front();
  }
  bool HasModemLines() override { return false; }
  platform::ModemInputs Inputs() override { return {true, true, true, false}; }
  void SetOutputs(bool, bool) override {}
  void Watched() override { watched = true; }
  void FarEndGone() override { gone = true; }

  bool watched = false, gone = false;
  std::size_t room = SIZE_MAX;
  std::string wire;
  std::deque<std::string> chunks;
};

struct Stack {
  explicit Stack(bool utf8) : encoding(std::make_shared<posix::CallerEncoding>()) {
    encoding->utf8 = utf8;
    auto inner = std::make_unique<ScriptedLine>();
    far = inner.get();
    line = std::make_unique<posix::CharsetLine>(std::move(inner), encoding);
  }
  // Everything the door hands over, as the COM port does: what is not taken
  // is offered again, and the line is read meanwhile.
  void SendAll(std::string bytes) {
    for (int pass = 0; !bytes.empty() && pass < 10000; ++pass) {
      bytes.erase(0, line->Send(bytes));
      std::string ignored;
      line->Receive(ignored);
    }
    std::string ignored;
    line->Receive(ignored);  // the last part of a character
    EXPECT_TRUE(bytes.empty());
  }
  std::string Keys(const std::vector<std::string>& reads) {
    std::string keys;
    for (const std::string& r : reads) {
      far->chunks.push_back(r);
      line->Receive(keys);
    }
    return keys;
  }
  std::shared_ptr<posix::CallerEncoding> encoding;
  ScriptedLine* far = nullptr;
  std::unique_ptr<posix::CharsetLine> line;
};

// Code page 437 as a UTF-8 terminal must show it, written out by hand:
// 0x01-0x1F (NUL, BEL, BS, TAB, LF, CR and ESC are controls and stay so),
// 0x7F, and 0x80-0xFF.
const char* const kLowGlyphs[32] = {"\0", "☺", "☻",  "♥", "♦", "♣",    "♠", "\a", "\b", "\t", "\n",
                                    "♂",  "♀", "\r", "♫", "☼", "►",    "◄", "↕",  "‼",  "¶",  "§",
                                    "▬",  "↨", "↑",  "↓", "→", "\x1b", "∟", "↔",  "▲",  "▼"};
const char* const kHighGlyphs =
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

TEST(CharsetOut, EveryCp437ByteGoesOutAsItsCharacterControlsStay) {
  // Each byte on its own, so ESC's sequence does not take the next one.
  std::string expectedHigh;
  for (int b = 0; b < 256; ++b) {
    Stack s(true);
    s.SendAll(std::string(1, static_cast<char>(b)));
    std::string want;
    if (b < 0x20) {
      want = b == 0 ? "\0"s : std::string(kLowGlyphs[b]);
    } else if (b < 0x7F) {
      want = std::string(1, static_cast<char>(b));
    } else if (b == 0x7F) {
      want = "⌂";
    } else {
      expectedHigh += s.far->wire;
      continue;
    }
    EXPECT_EQ(s.far->wire, want) << "byte " << b;
  }
  EXPECT_EQ(expectedHigh, kHighGlyphs);
}

TEST(CharsetOut, SequencesPassWholeAndTheFrameBecomesBoxCharacters) {
  struct Case {
    const char* name;
    std::string door, wire;
  } cases[] = {
      {"colour and text", "\x1b[0;1;33;44m\xCD\xB5 Hi \xC6\xCD", "\x1b[0;1;33;44m═╡ Hi ╞═"},
      {"locate, clear, query", "\x1b[12;1H\x1b[2J\x1b[6n", "\x1b[12;1H\x1b[2J\x1b[6n"},
      {"two-byte and intermediate",
       "\x1b"
       "7\x1b(B\x1b"
       "8\xDB",
       "\x1b"
       "7\x1b(B\x1b"
       "8█"},
      {"a control ends a sequence", "\x1b[1\r\xC9", "\x1b[1\r╔"},
      {"CR LF and BEL", "\xBE\r\n\a", "╛\r\n\a"},
  };
  for (const Case& c : cases) {
    Stack s(true);
    s.SendAll(c.door);
    EXPECT_EQ(s.far->wire, c.wire) << c.name;
    // Handed over one byte at a time, and through a line that takes three
    // bytes at a time: the same bytes leave.
    Stack bytewise(true);
    for (const char ch : c.door) bytewise.SendAll(std::string(1, ch));
    EXPECT_EQ(bytewise.far->wire, c.wire) << c.name << " byte by byte";
    Stack narrow(true);
    narrow.far->room = 3;
    narrow.SendAll(c.door);
    EXPECT_EQ(narrow.far->wire, c.wire) << c.name << " through a narrow line";
  }
}

TEST(CharsetOut, AFullLineTakesOnlyWhatWentOutWhole) {
  Stack s(true);
  s.far->room = 4;  // "═" is 3 bytes: the first whole, the second in part
  EXPECT_EQ(s.line->Send("\xCD\xCD\xCD"), 2u);
  EXPECT_EQ(s.far->wire, "═\xE2");
  s.far->room = 0;
  EXPECT_EQ(s.line->Send("\xCD"), 0u);  // the second's tail is still waiting
  s.far->room = 100;
  EXPECT_EQ(s.line->Send("\xCD"), 1u);
  EXPECT_EQ(s.far->wire, "═══");
}

struct InCase {
  const char* name;
  std::string wire, keys;
};
const InCase kInCases[] = {
    {"accents", "café über",
     "caf\x82 \x81"
     "ber"},
    {"tilde and diaeresis", "naïve señor", "na\x8Bve se\xA4or"},
    {"box characters", "═╡╞", "\xCD\xB5\xC6"},
    {"no-break space", "\xC2\xA0", "\xFF"},
    {"not in code page 437", "€ 😀 ✓", "? ? ?"},
    {"glyphs of controls", "☺⌂↑", "???"},
    {"C1 control", "\xC2\x85", "?"},
    {"overlong slash", "\xC0\xAF", "??"},
    {"overlong three bytes", "\xE0\x80\xAF", "???"},
    {"overlong four bytes", "\xF0\x80\x80\xAF", "????"},
    {"surrogate", "\xED\xA0\x80", "???"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
    {"stray bytes", "\x80\xBF\xF5\xFF", "????"},
    {"cut short by a letter",
     "\xC3"
     "A",
     "?A"},
    {"cut short by CR", "\xE2\x95\r", "?\r"},
    {"cut short by ESC", "\xC3\x1b[A", "?\x1b[A"},
    {"a report and keys", "\x1b[24;80Rok\r\x08\x7F", "\x1b[24;80Rok\r\x08\x7F"},
};

TEST(CharsetIn, OneKeyPerCharacterWhereverTheReadsEnd) {
  for (const InCase& c : kInCases) {
    {
      Stack s(true);
      EXPECT_EQ(s.Keys({c.wire}), c.keys) << c.name;
    }
    for (std::size_t cut = 1; cut < c.wire.size(); ++cut) {
      Stack s(true);
      EXPECT_EQ(s.Keys({c.wire.substr(0, cut), c.wire.substr(cut)}), c.keys)
          << c.name << " cut after byte " << cut;
    }
    Stack s(true);
    std::vector<std::string> bytes;
    for (const char ch : c.wire) bytes.emplace_back(1, ch);
    EXPECT_EQ(s.Keys(bytes), c.keys) << c.name << " one byte a read";
  }
}

TEST(CharsetIn, EveryCharacterOfTheHighHalfTypesItsByte) {
  std::string bytes;
  for (int b = 0x80; b < 0x100; ++b) bytes += static_cast<char>(b);
  Stack s(true);
  EXPECT_EQ(s.Keys({kHighGlyphs}), bytes);
}

TEST(CharsetIn, NoCallerByteBecomesAControlItDidNotSend) {
  // Every two-byte sequence: a control key comes out only where the wire had it.
  for (int a = 0x80; a < 0x100; ++a) {
    for (int b = 0; b < 0x100; ++b) {
      Stack s(true);
      const std::string keys = s.Keys({std::string{static_cast<char>(a), static_cast<char>(b)}});
      for (const char k : keys) {
        const auto u = static_cast<unsigned char>(k);
        if (u < 0x20 || u == 0x7F) {
          ASSERT_EQ(u, b) << a << " " << b;
        }
      }
    }
  }
}

// Served code page 437 under --charset auto: a whole UTF-8 character within
// one read is read as UTF-8, every other byte as code page 437.
TEST(CharsetIn, Cp437ServedReadsWholeUtf8CharactersAndEveryOtherByteAsItIs) {
  const InCase cases[] = {
      {"a UTF-8 caller's accents", "café naïve £5 ½",
       "caf\x82 na\x8Bve \x9C"
       "5 \xAB"},
      {"a code page 437 caller's accents",
       "caf\x82 na\x8Bve \x9C"
       "5 \xAB",
       "caf\x82 na\x8Bve \x9C"
       "5 \xAB"},
      {"German from code page 437",
       "Stra\xE1"
       "e \x84\x94\x81\xE1",
       "Stra\xE1"
       "e \x84\x94\x81\xE1"},
      {"a code page 437 caller's box", "\xC9\xCD\xBB\xC3\xC4", "\xC9\xCD\xBB\xC3\xC4"},
      {"a lead byte last in the read", "ok\xC3", "ok\xC3"},
      {"a lead byte before a letter",
       "\xC3"
       "a",
       "\xC3"
       "a"},
      {"UTF-8 box characters", "═╡╞", "\xCD\xB5\xC6"},
      {"not in code page 437: the bytes", "€ ☺", "\xE2\x82\xAC \xE2\x98\xBA"},
      {"overlong", "\xC0\xAF\xE0\x80\xAF", "\xC0\xAF\xE0\x80\xAF"},
      {"surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
      // What it could mistake: a line character, then an accented letter.
      {"\xC3 then \x87 reads as one character", "\xC3\x87", "\x80"},
      {"reports and keys", "\x1b[24;80Rok\r\x08\x7F", "\x1b[24;80Rok\r\x08\x7F"},
  };
  for (const InCase& c : cases) {
    std::string keys;
    posix::Utf8OrCp437(c.wire, keys);
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

TEST(CharsetLine, TheMachinesWaitReachesTheLineBelow) {
  // Watched and the far end's going are the inner line's to act on: it
  // stops looking at the carrier itself and drops it.
  Stack s(true);
  s.line->Watched();
  s.line->FarEndGone();
  EXPECT_TRUE(s.far->watched);
  EXPECT_TRUE(s.far->gone);
}

TEST(CharsetLine, AutoServesCp437UntilTheProbeFindsUtf8) {
  Stack s(false);
  s.encoding->utf8TypingToo = true;
  s.SendAll("\xCD");
  EXPECT_EQ(s.far->wire, "\xCD");
  EXPECT_EQ(s.Keys({"\xC3\xA9\x82"}), "\x82\x82") << "UTF-8 typing and code page 437 alike";
  s.encoding->utf8TypingToo = false;  // --charset cp437: the bytes as they are
  EXPECT_EQ(s.Keys({"\xC3\xA9"}), "\xC3\xA9");
  s.encoding->utf8 = true;
  s.SendAll("\xCD");
  EXPECT_EQ(s.far->wire, "\xCD═");
  EXPECT_EQ(s.Keys({"\xC3\xA9"}), "\x82");
}

// Reads what has arrived on a descriptor within a short wait.
std::string ReadSome(int fd) {
  std::string out;
  struct pollfd p = {fd, POLLIN, 0};
  while (::poll(&p, 1, out.empty() ? 500 : 50) > 0) {
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::string ReceiveFor(platform::Line& line, std::size_t want) {
  std::string got;
  for (int i = 0; i < 50 && got.size() < want; ++i) {
    line.Receive(got);
    if (got.size() < want) ::usleep(10000);
  }
  return got;
}

TEST(CharsetLine, OnAPtyTheDeviceCarriesUtf8) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  ::close(slave);
  auto encoding = std::make_shared<posix::CallerEncoding>();
  encoding->utf8 = true;
  std::string error;
  auto line = posix::OpenLine(name, false, error, encoding);
  ASSERT_NE(line, nullptr) << error;
  EXPECT_EQ(line->Send("\xD5\xCD\xB8"), 3u);
  EXPECT_EQ(ReadSome(master), "╒═╕");
  const std::string typed = "café";
  ASSERT_EQ(::write(master, typed.data(), typed.size()), 5);
  EXPECT_EQ(ReceiveFor(*line, 4), "caf\x82");
  ::close(master);
}

TEST(CharsetLine, TelnetComesOffFirstThenTheEncoding) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  auto encoding = std::make_shared<posix::CallerEncoding>();
  encoding->utf8 = true;
  std::string error;
  auto line = posix::OpenLine("fd:" + std::to_string(pair[0]), true, error, encoding);
  ASSERT_NE(line, nullptr) << error;
  ReadSome(pair[1]);  // the door's offers
  // A command between the two bytes of "é", and CR NUL for Enter.
  const std::string typed = "caf\xC3\xFF\xF1\xA9\r\0"s;
  ASSERT_EQ(::write(pair[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  EXPECT_EQ(ReceiveFor(*line, 5), "caf\x82\r");
  // No byte of UTF-8 is 0xFF, so the no-break space needs no doubling.
  EXPECT_EQ(line->Send("\xFF\xCD"), 2u);
  EXPECT_EQ(ReadSome(pair[1]), "\xC2\xA0═");
  line.reset();
  ::close(pair[1]);
}

}  // namespace
