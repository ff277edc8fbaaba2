// Bytes written to the DOS console, turned into actions: a glyph to show, a
// control to do, or a control sequence a DOS ANSI driver knows. Everything
// else (strings, private modes, queries, key remapping) is consumed here and
// never comes out: the console parses, it does not pass.
#pragma once

#include <array>
#include <cstdint>

namespace console {

struct Action {
  enum class Kind { Glyph, Control, Sequence };
  Kind kind = Kind::Glyph;
  std::uint8_t byte = 0;  // the glyph, the control (BEL BS TAB LF CR) or the final
  const int* params = nullptr;
  int paramCount = 0;  // 0: the sequence had no parameter at all

  int Param(int i) const { return i < paramCount ? params[i] : 0; }
};

class AnsiParser {
 public:
  static constexpr int kMaxParams = 16;

  // The action this byte completes, or null while a sequence is under way
  // or when the byte was consumed. Valid until the next call.
  const Action* Feed(std::uint8_t ch);
  // The same, with every byte looked up in the transition table: what Feed's
  // shortcuts must always agree with.
  const Action* FeedThroughTable(std::uint8_t ch) { return Run(ch); }

  enum class State { Ground, Escape, EscIntermediate, Csi, CsiQuote, String, StringEscape };

 private:
  // What a transition does with its byte.
  enum class Do {
    Ground,       // the byte as outside any sequence
    GroundNoCan,  // the same, but CAN and SUB only cancel
    Nothing,
    BeginCsi,
    Digit,
    Separator,
    Unsupported,
    Quote,      // a quote at a parameter's start opens a remap string
    QuoteByte,  // inside one: its closing quote ends it
    Dispatch,
    CountIntermediate,  // capped: past the cap the run is dropped
    CountString,        // capped: past the cap the screen is given back
    Reescape,           // the byte again, in the escape state
  };
  struct Transition {
    std::uint8_t first, last;
    Do what;
    State next;
  };
  static const Transition* Find(State state, std::uint8_t ch);
  const Action* Ground(std::uint8_t ch);
  const Action* Run(std::uint8_t ch);
  void BeginSequence();
  void AddDigit(std::uint8_t ch);
  void NextParameter();
  const Action* Dispatch(std::uint8_t final);

  State state_ = State::Ground;
  std::array<int, kMaxParams> params_{};
  int paramCount_ = 0;
  bool unsupported_ = false;  // a private marker, intermediate, sub-parameter or quote
  bool paramStart_ = false;   // the next byte starts a parameter
  std::uint8_t quote_ = 0;
  int length_ = 0;  // bytes of the sequence or string so far
  Action action_;
};

}  // namespace console
