// The sysop's keys: byte sequences of xterm, VT220, rxvt and the Linux
// console become the BIOS keys the door reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/keyboard.h"
#include "platform/sim/machine.h"

namespace {

std::string X(int scan) {
  return std::string(1, '\0') + static_cast<char>(scan);
}

std::string Joined(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& key : keys) out += "[" + sim::Escaped(key) + "]";
  return out;
}

struct KeyCase {
  const char* term;
  std::string bytes;
  std::vector<std::string> keys;
};

TEST(PosixKeyboard, TerminalSequencesBecomePcKeys) {
  const std::vector<KeyCase> cases = {
      // Function keys.
      {"xterm", "\x1bOP", {X(59)}},
      {"xterm", "\x1bOQ\x1bOR\x1bOS", {X(60), X(61), X(62)}},
      {"xterm",
       "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {X(63), X(64), X(65), X(66), X(67), X(68)}},
      {"xterm", "\x1b[23~\x1b[24~", {X(133), X(134)}},
      {"xterm", "\x1b[1;2P\x1b[1;5P\x1b[1;3P", {X(84), X(94), X(104)}},
      {"vt220", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {X(59), X(60), X(61), X(62)}},
      {"rxvt", "\x1b[11~\x1b[21~", {X(59), X(68)}},
      {"linux", "\x1b[[A\x1b[[B\x1b[[E", {X(59), X(60), X(63)}},
      // ... and under any other terminal type: the console's own keys.
      {"xterm", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {X(59), X(60), X(61), X(62), X(63)}},
      {"rxvt", "\x1b[[A\x1b[[E", {X(59), X(63)}},
      {"linux", "\x1b[17~\x1b[21~", {X(64), X(68)}},
      // Cursor and editing keys.
      {"xterm", "\x1b[A\x1b[B\x1b[D\x1b[C", {X(72), X(80), X(75), X(77)}},
      {"xterm", "\x1bOA\x1bOB\x1bOD\x1bOC", {X(72), X(80), X(75), X(77)}},
      {"xterm", "\x1b[H\x1b[F\x1bOH\x1bOF", {X(71), X(79), X(71), X(79)}},
      {"xterm", "\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {X(73), X(81), X(82), X(83)}},
      {"vt220", "\x1b[1~\x1b[4~", {X(71), X(79)}},
      {"linux", "\x1b[1~\x1b[4~", {X(71), X(79)}},
      {"rxvt", "\x1b[7~\x1b[8~", {X(71), X(79)}},
      // With Ctrl, as the sysop's redraw keys are.
      {"xterm",
       "\x1b[1;5D\x1b[1;5C\x1b[1;5F\x1b[6;5~\x1b[5;5~\x1b[1;5A\x1b[1;5B",
       {X(115), X(116), X(117), X(118), X(132), X(141), X(145)}},
      {"rxvt", "\x1bOd\x1bOc\x1bOa\x1bOb", {X(115), X(116), X(141), X(145)}},
      {"rxvt", "\x1b[8^\x1b[6^\x1b[5^", {X(117), X(118), X(132)}},
      {"rxvt", "\x1b[a\x1b[d", {X(72), X(75)}},      // Shift+arrows are arrows on a PC
      {"rxvt", "\x1b[13^\x1b[25~", {X(96), X(86)}},  // Ctrl+F3, Shift+F3
      {"vt220", "\x1b[25~", {}},                     // F13 has no PC key
      // Shift and Alt on the cursor keys.
      {"xterm", "\x1b[1;2A\x1b[1;3A\x1b[1;3B", {X(72), X(152), X(160)}},
      {"xterm", "\x1b[Z", {X(15)}},
      // Ordinary keys.
      {"xterm", "hi 7!", {"h", "i", " ", "7", "!"}},
      {"xterm", "\r", {"\r"}},
      {"xterm", "\x7f", {"\b"}},
      {"vt220", "\x7f", {"\b"}},
      {"xterm", "\x08", {"\b"}},
      {"xterm", "\t", {"\t"}},
      {"xterm", "\x01\x03\x1a\x1c\x1f", {"\x01", "\x03", "\x1a", "\x1c", "\x1f"}},
      {"xterm", std::string("\0", 1), {X(3)}},
      {"xterm", "\xc3\xa9\xc3\x87", {"\x82", "\x80"}},  // é Ç in code page 437
      {"xterm", "\xe2\x82\xac", {}},                    // no euro sign on a PC keyboard
      // A glyph whose byte is a control key (the arrow of Esc, the bullet of
      // the bell, the note of Enter, the house of DEL ...) types nothing.
      {"xterm",
       "\xe2\x86\x90\xe2\x80\xa2\xe2\x97\x98\xe2\x97\x8b\xe2\x97\x99\xe2\x99\xaa\xe2\x98\xba"
       "\xe2\x8c\x82x",
       {"x"}},
      // Alt+letter is the letter's scan code; Alt+digit the PC's own.
      {"xterm",
       "\x1bx\x1b"
       "X\x1bq\x1bm",
       {X(45), X(45), X(16), X(50)}},
      {"rxvt",
       "\x1b"
       "a",
       {X(30)}},
      {"xterm",
       "\x1b"
       "1\x1b"
       "0",
       {X(120), X(129)}},
      // Esc alone, and Esc with nothing after it at the end of a read.
      {"xterm", "\x1b", {"\x1b"}},
      {"linux", "a\x1b", {"a", "\x1b"}},
      {"xterm", "\x1b\x1b", {"\x1b"}},
      // Reports nobody asked for are not keys.
      {"xterm", "\x1b[12;40R", {}},
      {"xterm", "\x1b[M !!", {}},
      {"xterm", "\x1b[?1;2c", {}},
      // Unknown sequences vanish without taking the next key.
      {"xterm", "\x1b[99~q", {"q"}},
  };
  for (const KeyCase& c : cases) {
    posix::KeyDecoder decoder(c.term, true);
    EXPECT_EQ(Joined(decoder.DecodeAll(c.bytes)), Joined(c.keys))
        << c.term << " " << sim::Escaped(c.bytes);
  }
}

TEST(PosixKeyboard, AnEscWaitsForTheRestOfItsSequence) {
  posix::KeyDecoder decoder("xterm", true);
  decoder.Feed("\x1b");
  EXPECT_EQ(decoder.Next(), "");
  EXPECT_TRUE(decoder.Partial());
  decoder.Feed("[A");  // the rest arrives within the wait
  EXPECT_EQ(decoder.Next(), X(72));
  EXPECT_FALSE(decoder.Partial());
  decoder.Feed("\x1b");
  EXPECT_EQ(decoder.Next(), "");
  EXPECT_EQ(decoder.Next(true), "\x1b");  // the wait passed: it is Esc
  EXPECT_EQ(decoder.Next(), "");
}

TEST(PosixKeyboard, ASplitSequenceIsOneKey) {
  posix::KeyDecoder decoder("xterm", true);
  decoder.Feed("\x1b[1;");
  EXPECT_EQ(decoder.Next(), "");
  decoder.Feed("5D");
  EXPECT_EQ(decoder.Next(), X(115));
}

TEST(PosixKeyboard, ManyKeysAtOnceAreAllKept) {
  posix::KeyDecoder decoder("xterm", true);
  std::string typed;
  for (int i = 0; i < 2000; ++i) typed += static_cast<char>('a' + i % 26);
  const std::vector<std::string> keys = decoder.DecodeAll(typed);
  ASSERT_EQ(keys.size(), typed.size());
  for (std::size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(keys[i], typed.substr(i, 1)) << i;
}

// Printable bytes are their own keys without being decoded: in whatever
// pieces they come, they keep their place among the sequences around them,
// and a byte that belongs to a sequence (Alt+x is ESC x) is still read so.
TEST(PosixKeyboard, PlainKeysKeepTheirPlaceAmongSequences) {
  const std::vector<KeyCase> cases = {
      {"xterm", "ab\x1b[Acd\x1bOQ e~", {"a", "b", X(72), "c", "d", X(60), " ", "e", "~"}},
      {"xterm", "\x1bxy", {X(45), "y"}},
      {"xterm", "q\x7fr", {"q", "\b", "r"}},
      {"xterm", "caf\xc3\xa9!", {"c", "a", "f", "\x82", "!"}},
  };
  for (const KeyCase& c : cases) {
    // Whole, cut in two at every place, and a byte at a time.
    std::vector<std::vector<std::string>> splits = {{c.bytes}};
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      splits.push_back({c.bytes.substr(0, cut), c.bytes.substr(cut)});
    }
    std::vector<std::string> bytes;
    for (const char ch : c.bytes) bytes.emplace_back(1, ch);
    splits.push_back(bytes);
    for (const auto& pieces : splits) {
      posix::KeyDecoder decoder(c.term, true);
      std::vector<std::string> keys;
      for (const std::string& piece : pieces) {
        decoder.Feed(piece);
        for (std::string key; !(key = decoder.Next()).empty();) keys.push_back(key);
      }
      for (const std::string& key : decoder.DecodeAll("")) keys.push_back(key);
      EXPECT_EQ(Joined(keys), Joined(c.keys))
          << sim::Escaped(c.bytes) << " in " << pieces.size() << " pieces";
    }
  }
}

TEST(PosixKeyboard, ARawTerminalTypesLatin1) {
  posix::KeyDecoder decoder("xterm", false);
  EXPECT_EQ(Joined(decoder.DecodeAll("\xe9"
                                     "a")),
            Joined({"\x82", "a"}));
}

// The keyboard skips the decoder while it is Drained. A decoder asked only
// then must give the same keys, at the same looks, as one asked every time,
// however the bytes are split and whatever waits for more.
TEST(PosixKeyboard, ADrainedDecoderHasNothingToGive) {
  struct SplitCase {
    const char* term;
    std::vector<std::string> reads;
  };
  const std::vector<SplitCase> cases = {
      {"xterm", {"a", "", "b\x1b", "[A"}},             // a sequence cut after its ESC
      {"xterm", {"\x1b"}},                             // a lone Esc, taken once it has waited
      {"xterm", {"\x1b", "\x1b", "[1;", "5D"}},        // two ESCs held, then a CSI in two reads
      {"linux", {"\x1b[[", "A"}},                      // F1 cut after ESC [ [
      {"linux", {"x\x1b[["}},                          // ... and never finished
      {"rxvt", {"\x1bO", "a\x1bOx"}},                  // Ctrl+Left, then Alt+O and a held x
      {"rxvt", {"\x1bOx"}},                            // the held key is the last there is
      {"xterm", {"\xc3", "\xa9z"}},                    // UTF-8 cut inside a character
      {"xterm", {"\xe2\x82"}},                         // ... and never finished
      {"xterm", {"\x1b]0;title", "\x07q"}},            // a string dropped across reads
      {"xterm", {"\x1bP", "hi"}},                      // Alt+P and keys: a string that never ends
      {"xterm", {"\x1b[M", " !\"k"}},                  // a mouse report and its raw bytes
      {"xterm", {"\x1b[?1;2c", "\x1b[12;40R", "y"}},   // reports, which are no keys
      {"xterm", {std::string(5000, 'x') + "\x1b[B"}},  // more than libtermkey holds at once
  };
  for (const SplitCase& c : cases) {
    posix::KeyDecoder skipping(c.term, true), asked(c.term, true);
    std::string skippingKeys, askedKeys;
    double now = 100;
    auto look = [&] {
      const std::string fromSkipping = skipping.Drained() ? "" : skipping.NextAt(now);
      const std::string fromAsked = asked.NextAt(now);
      skippingKeys += "[" + sim::Escaped(fromSkipping) + "]";
      askedKeys += "[" + sim::Escaped(fromAsked) + "]";
      return !fromSkipping.empty() || !fromAsked.empty();
    };
    auto looks = [&] {
      while (look()) {
      }
      look();
    };
    for (const std::string& bytes : c.reads) {
      skipping.Feed(bytes);
      asked.Feed(bytes);
      looks();
      now += 0.001;
    }
    now += posix::KeyDecoder::kEscWaitMs / 1000.0;  // what waits is taken as it stands
    looks();
    EXPECT_EQ(skippingKeys, askedKeys) << c.term << " " << sim::Escaped(c.reads.front());
    EXPECT_TRUE(skipping.Drained()) << c.term << " " << sim::Escaped(c.reads.front());
  }
}

TEST(PosixKeyboard, NoTerminalNoKey) {
  posix::TerminalKeyboard keyboard(-1, std::make_unique<posix::KeyDecoder>("xterm", true));
  EXPECT_EQ(keyboard.ReadKey(), "");
  EXPECT_EQ(keyboard.descriptor(), -1);
}

}  // namespace
