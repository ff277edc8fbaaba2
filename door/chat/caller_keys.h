// The bytes a caller's terminal sends, made into the chat's keys. Today's
// terminals send DEL for Backspace and CR LF or LF for Enter, and escape
// sequences for their cursor, function and editing keys; no control byte or
// sequence from the caller may reach either screen, where it would move the
// cursor or change colours (and do so again from the stored line after a
// word wrap or a scroll).
#pragma once

#include <cstddef>
#include <string>

namespace door {

struct CallerKeys {
  enum class State { Text, Escape, Csi, CsiBracket, Ss3, String, StringEscape };
  State state = State::Text;
  double escapeAt = 0;            // when the ESC that began the sequence came
  std::size_t sequenceBytes = 0;  // parameter bytes taken in the sequence so far
  std::size_t stringBytes = 0;    // bytes of a control string taken so far
  bool afterCr = false;           // the last byte was a CR: an LF now is its line end
};

// Takes one caller byte that came at monotonic time `now`; returns the key it
// makes: "" (none: a control byte, or part of a key sequence), Backspace (8),
// Tab (9), Enter (13), or one ordinary character.
//  - DEL and BS are Backspace; CR, LF and CR LF are one Enter each.
//  - Every other C0 byte is dropped, a lone ESC included.
//  - ESC [ ... final, ESC [ [ x, ESC O ... final are taken whole and dropped,
//    a late cursor position report too, however far apart its bytes come.
//  - A control string (OSC ESC ], DCS ESC P, SOS ESC X, PM ESC ^, APC ESC _:
//    a terminal's title or answer-back report) is dropped whole up to its
//    BEL, ST (ESC backslash), CAN or SUB; one that has not ended within
//    kStringSeconds of its ESC, or past kMostStringBytes, has lost its end,
//    and what follows is typing again.
//  - An ESC followed by an ordinary key (Alt+key) is dropped with that key;
//    followed by a control byte, it was alone and the control counts.
//  - An ESC with nothing after it for kLoneEscSeconds was a lone Esc: what
//    follows is typing again, so a caller who presses Esc and then types
//    "[3;1H" sees that text.
std::string TakeCallerByte(CallerKeys& keys, char byte, double now);

inline constexpr double kLoneEscSeconds = 0.5;
// A sequence with more parameter bytes than this is nobody's key: it is
// ended there and what follows is typing again.
inline constexpr std::size_t kMostSequenceBytes = 32;
// A terminal sends its reports at once and they are short.
inline constexpr double kStringSeconds = 1.0;
inline constexpr std::size_t kMostStringBytes = 1024;

}  // namespace door
