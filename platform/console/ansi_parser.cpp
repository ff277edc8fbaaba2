// The console's parser: a table of transitions per state, first match wins,
// in the manner of a VT parser; the few rules a table cannot say (length
// caps, a quote only at a parameter's start) are in Run.
#include "platform/console/ansi_parser.h"

#include <algorithm>
#include <iterator>

namespace console {
namespace {

constexpr std::uint8_t kBel = 0x07, kBs = 0x08, kTab = 0x09, kLf = 0x0A, kCr = 0x0D;
constexpr std::uint8_t kEsc = 0x1B, kCan = 0x18, kSub = 0x1A;
constexpr int kParamCap = 9999;
// A control sequence longer than this is not one a console driver knows
// (ANSI.SYS key remapping included); the rest is shown as text.
constexpr int kSequenceCap = 128;
// Strings (OSC, DCS, APC, PM, SOS) are swallowed up to their terminator, but
// an unterminated one gives the screen back after this many bytes.
constexpr int kStringCap = 512;

}  // namespace

using S = AnsiParser::State;

const AnsiParser::Transition* AnsiParser::Find(State state, std::uint8_t ch) {
  static constexpr Transition kGround[] = {
      {kEsc, kEsc, Do::Nothing, S::Escape},
      {0x00, 0xFF, Do::Ground, S::Ground},
  };
  static constexpr Transition kEscape[] = {
      {'[', '[', Do::BeginCsi, S::Csi},
      {']', ']', Do::Nothing, S::String},    // OSC
      {'P', 'P', Do::Nothing, S::String},    // DCS
      {'_', '_', Do::Nothing, S::String},    // APC
      {'^', '^', Do::Nothing, S::String},    // PM
      {'X', 'X', Do::Nothing, S::String},    // SOS
      {kEsc, kEsc, Do::Nothing, S::Escape},  // a second ESC starts over
      {0x20, 0x2F, Do::Nothing, S::EscIntermediate},
      {0x30, 0x7E, Do::Nothing, S::Ground},  // ESC 7, ESC c, ESC = ...: nothing DOS does
      {0x00, 0xFF, Do::GroundNoCan, S::Ground},
  };
  static constexpr Transition kEscIntermediate[] = {
      {0x20, 0x2F, Do::CountIntermediate, S::EscIntermediate},
      {0x30, 0x7E, Do::Nothing, S::Ground},  // ESC ( B, ESC # 8 ...
      {kEsc, kEsc, Do::Nothing, S::Escape},
      {0x00, 0xFF, Do::GroundNoCan, S::Ground},
  };
  static constexpr Transition kCsi[] = {
      {'0', '9', Do::Digit, S::Csi},
      {';', ';', Do::Separator, S::Csi},
      {':', ':', Do::Unsupported, S::Csi},  // sub-parameters
      {'<', '?', Do::Unsupported, S::Csi},  // private modes
      {'"', '"', Do::Quote, S::CsiQuote},
      {'\'', '\'', Do::Quote, S::CsiQuote},
      {0x20, 0x2F, Do::Unsupported, S::Csi},  // intermediates
      {0x40, 0x7E, Do::Dispatch, S::Ground},
      {kEsc, kEsc, Do::Nothing, S::Escape},
      // A control or a code page 437 byte inside a sequence: the sequence is
      // broken; the byte is shown or done as it would be outside one.
      {0x00, 0xFF, Do::GroundNoCan, S::Ground},
  };
  static constexpr Transition kCsiQuote[] = {
      {kEsc, kEsc, Do::Nothing, S::Escape},
      {0x00, 0xFF, Do::QuoteByte, S::CsiQuote},
  };
  static constexpr Transition kString[] = {
      {kBel, kBel, Do::Nothing, S::Ground},     {kCan, kCan, Do::Nothing, S::Ground},
      {kSub, kSub, Do::Nothing, S::Ground},     {kEsc, kEsc, Do::Nothing, S::StringEscape},
      {0x00, 0xFF, Do::CountString, S::String},
  };
  static constexpr Transition kStringEscape[] = {
      {'\\', '\\', Do::Nothing, S::Ground},   // ST
      {0x00, 0xFF, Do::Reescape, S::Escape},  // the ESC ends the string and starts a sequence
  };

  auto first = [&](const auto& table) -> const Transition* {
    return std::find_if(std::begin(table), std::end(table),
                        [&](const Transition& t) { return ch >= t.first && ch <= t.last; });
  };
  switch (state) {
    case S::Ground:
      return first(kGround);
    case S::Escape:
      return first(kEscape);
    case S::EscIntermediate:
      return first(kEscIntermediate);
    case S::Csi:
      return first(kCsi);
    case S::CsiQuote:
      return first(kCsiQuote);
    case S::String:
      return first(kString);
    case S::StringEscape:
      return first(kStringEscape);
  }
  return &kGround[1];
}

// Nearly every byte the door writes is text outside a sequence, or part of
// a cursor position or a colour (its start, digits, separators and final
// byte): those take the same steps as through the table, without looking
// through it.
const Action* AnsiParser::Feed(std::uint8_t ch) {
  switch (state_) {
    case S::Ground:
      return Ground(ch);
    case S::Escape:
      if (ch != '[') break;
      state_ = S::Csi;
      BeginSequence();
      return nullptr;
    case S::Csi:
      if (length_ >= kSequenceCap) break;
      if (ch >= '0' && ch <= '9') {
        ++length_;
        paramStart_ = false;
        AddDigit(ch);
        return nullptr;
      }
      if (ch == ';') {
        ++length_;
        paramStart_ = true;
        NextParameter();
        return nullptr;
      }
      if (ch >= 0x40 && ch <= 0x7E) {
        ++length_;
        paramStart_ = false;
        state_ = S::Ground;
        return Dispatch(ch);
      }
      break;
    default:
      break;
  }
  return Run(ch);
}

void AnsiParser::BeginSequence() {
  params_.fill(0);
  paramCount_ = 0;
  unsupported_ = false;
  paramStart_ = true;
  length_ = 0;
}

void AnsiParser::AddDigit(std::uint8_t ch) {
  if (paramCount_ == 0) paramCount_ = 1;
  if (paramCount_ <= kMaxParams) {
    int& p = params_[paramCount_ - 1];
    p = std::min(kParamCap, p * 10 + (ch - '0'));
  }
}

const Action* AnsiParser::Dispatch(std::uint8_t final) {
  paramCount_ = std::min(paramCount_, kMaxParams);
  if (unsupported_) return nullptr;
  action_ = Action{Action::Kind::Sequence, final, params_.data(), paramCount_};
  return &action_;
}

void AnsiParser::NextParameter() {
  if (paramCount_ == 0) paramCount_ = 1;
  ++paramCount_;
}

const Action* AnsiParser::Ground(std::uint8_t ch) {
  if (ch == kEsc) {
    state_ = S::Escape;
    return nullptr;
  }
  const bool control = ch == kBel || ch == kBs || ch == kTab || ch == kLf || ch == kCr;
  // Every other byte, 0x01-0x1F and 0x80-0xFF included, is a glyph.
  action_ = Action{control ? Action::Kind::Control : Action::Kind::Glyph, ch, nullptr, 0};
  return &action_;
}

const Action* AnsiParser::Run(std::uint8_t ch) {
  if (state_ == S::Escape) length_ = 0;
  if ((state_ == S::Csi || state_ == S::CsiQuote) && ++length_ > kSequenceCap) {
    state_ = S::Ground;
    return Ground(ch);
  }
  const bool atStart = paramStart_;
  if (state_ == S::Csi) paramStart_ = ch == ';';

  const Transition& t = *Find(state_, ch);
  state_ = t.next;
  switch (t.what) {
    case Do::Ground:
      return Ground(ch);
    case Do::GroundNoCan:
      return ch == kCan || ch == kSub ? nullptr : Ground(ch);
    case Do::Nothing:
      return nullptr;
    case Do::BeginCsi:
      BeginSequence();
      return nullptr;
    case Do::Digit:
      AddDigit(ch);
      return nullptr;
    case Do::Separator:
      NextParameter();
      return nullptr;
    case Do::Unsupported:
      unsupported_ = true;
      return nullptr;
    case Do::Quote:
      // ANSI.SYS key remapping takes strings as parameters: ESC[0;59;"dir";13p.
      // Elsewhere a quote is an intermediate (ESC[62;1"p).
      unsupported_ = true;
      if (!atStart) {
        state_ = S::Csi;
      } else {
        quote_ = ch;
      }
      return nullptr;
    case Do::QuoteByte:
      if (ch == quote_) {
        state_ = S::Csi;
        paramStart_ = false;
      }
      return nullptr;
    case Do::Dispatch:
      return Dispatch(ch);
    case Do::CountIntermediate:
      if (++length_ > kSequenceCap) state_ = S::Ground;
      return nullptr;
    case Do::CountString:
      if (++length_ > kStringCap) {
        state_ = S::Ground;
        return Ground(ch);
      }
      return nullptr;
    case Do::Reescape:
      return Run(ch);
  }
  return nullptr;
}

}  // namespace console
