// The caller's bytes made into the chat's keys.
#include "door/chat/caller_keys.h"

namespace door {
namespace {

constexpr unsigned char kBel = 0x07, kBs = 0x08, kTab = 0x09, kLf = 0x0A, kCr = 0x0D, kCan = 0x18,
                        kSub = 0x1A, kEsc = 0x1B, kDel = 0x7F;

// ESC ] (OSC), ESC P (DCS), ESC X (SOS), ESC ^ (PM), ESC _ (APC).
bool OpensString(unsigned char ch) {
  return ch == ']' || ch == 'P' || ch == 'X' || ch == '^' || ch == '_';
}

bool IsParameter(unsigned char ch) {
  return ch >= 0x20 && ch <= 0x3F && ch != '$';
}
// rxvt ends its shifted keys with '$'; ECMA-48 ends a sequence with 0x40-0x7E.
bool IsFinal(unsigned char ch) {
  return (ch >= 0x40 && ch <= 0x7E) || ch == '$';
}

std::string TextByte(CallerKeys& keys, unsigned char ch, double now) {
  const bool afterCr = keys.afterCr;
  keys.afterCr = ch == kCr;
  switch (ch) {
    case kBs:
    case kDel:
      return "\b";
    case kTab:
      return "\t";
    case kCr:
      return "\r";
    case kLf:
      return afterCr ? "" : "\r";
    case kEsc:
      keys.state = CallerKeys::State::Escape;
      keys.escapeAt = now;
      return "";
    default:
      if (ch < 0x20) return "";  // no other control byte is typing
      return std::string(1, static_cast<char>(ch));
  }
}

// The sequence is over, or broken off by a byte that cannot belong to it:
// that byte is typing again.
std::string Broken(CallerKeys& keys, unsigned char ch, double now) {
  keys.state = CallerKeys::State::Text;
  return TextByte(keys, ch, now);
}

std::string Finished(CallerKeys& keys) {
  keys.state = CallerKeys::State::Text;
  return "";
}

std::string InParameters(CallerKeys& keys, unsigned char ch, double now) {
  if (IsFinal(ch)) return Finished(keys);
  if (!IsParameter(ch)) return Broken(keys, ch, now);
  if (++keys.sequenceBytes > kMostSequenceBytes) keys.state = CallerKeys::State::Text;
  return "";
}

}  // namespace

std::string TakeCallerByte(CallerKeys& keys, char byte, double now) {
  const auto ch = static_cast<unsigned char>(byte);
  switch (keys.state) {
    case CallerKeys::State::Text:
      return TextByte(keys, ch, now);
    case CallerKeys::State::Escape:
      keys.afterCr = false;
      if (now - keys.escapeAt > kLoneEscSeconds) return Broken(keys, ch, now);
      keys.sequenceBytes = 0;
      if (ch == '[') {
        keys.state = CallerKeys::State::Csi;
        return "";
      }
      if (ch == 'O') {
        keys.state = CallerKeys::State::Ss3;
        return "";
      }
      if (OpensString(ch)) {
        keys.state = CallerKeys::State::String;
        keys.stringBytes = 0;
        return "";
      }
      // ESC ESC, ESC CR: the first was alone. Alt+key: nothing the chat types.
      if (ch < 0x20) return Broken(keys, ch, now);
      return Finished(keys);
    case CallerKeys::State::Csi:
      // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
      if (ch == '[' && keys.sequenceBytes == 0) {
        keys.state = CallerKeys::State::CsiBracket;
        return "";
      }
      return InParameters(keys, ch, now);
    case CallerKeys::State::CsiBracket:
      return IsFinal(ch) ? Finished(keys) : Broken(keys, ch, now);
    case CallerKeys::State::Ss3:
      return InParameters(keys, ch, now);
    case CallerKeys::State::String:
      if (now - keys.escapeAt > kStringSeconds) return Broken(keys, ch, now);
      if (ch == kBel || ch == kCan || ch == kSub) return Finished(keys);
      if (ch == kEsc) {
        keys.state = CallerKeys::State::StringEscape;
      } else if (++keys.stringBytes > kMostStringBytes) {
        keys.state = CallerKeys::State::Text;
      }
      return "";
    case CallerKeys::State::StringEscape:
      if (ch == '\\') return Finished(keys);
      // Not its end: that ESC begins something new.
      keys.state = CallerKeys::State::Escape;
      keys.escapeAt = now;
      return TakeCallerByte(keys, static_cast<char>(ch), now);
  }
  return "";
}

}  // namespace door
