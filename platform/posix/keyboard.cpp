// Key decoding with libtermkey, and the terminal's keyboard.
#include "platform/posix/keyboard.h"

#include <termkey.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/cp437.h"
#include "platform/posix/clock.h"

namespace posix {
namespace {

std::string Extended(int scan) {
  return std::string(1, '\0') + static_cast<char>(scan);
}

// PC scan codes of the letters, for Alt+letter.
constexpr unsigned char kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                           49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

struct CursorScans {
  int plain, ctrl, alt;
};

// Cursor and editing keys: plain, with Ctrl, with Alt.
bool CursorKey(TermKeySym sym, CursorScans& scans) {
  switch (sym) {
    case TERMKEY_SYM_UP:
      scans = {72, 141, 152};
      return true;
    case TERMKEY_SYM_DOWN:
      scans = {80, 145, 160};
      return true;
    case TERMKEY_SYM_LEFT:
      scans = {75, 115, 155};
      return true;
    case TERMKEY_SYM_RIGHT:
      scans = {77, 116, 157};
      return true;
    case TERMKEY_SYM_HOME:
    case TERMKEY_SYM_FIND:
      scans = {71, 119, 151};
      return true;
    case TERMKEY_SYM_END:
    case TERMKEY_SYM_SELECT:
      scans = {79, 117, 159};
      return true;
    case TERMKEY_SYM_PAGEUP:
      scans = {73, 132, 153};
      return true;
    case TERMKEY_SYM_PAGEDOWN:
      scans = {81, 118, 161};
      return true;
    case TERMKEY_SYM_INSERT:
      scans = {82, 146, 162};
      return true;
    case TERMKEY_SYM_DELETE:
      scans = {83, 147, 163};
      return true;
    default:
      return false;
  }
}

std::string ModifiedCursor(const CursorScans& scans, int modifiers) {
  if (modifiers & TERMKEY_KEYMOD_CTRL) return Extended(scans.ctrl);
  if (modifiers & TERMKEY_KEYMOD_ALT) return Extended(scans.alt);
  return Extended(scans.plain);  // Shift alone changes nothing on a PC's cursor keys
}

std::string FunctionKey(int number, int modifiers) {
  if (number >= 1 && number <= 10) {
    int base = 59;
    if (modifiers & TERMKEY_KEYMOD_ALT)
      base = 104;
    else if (modifiers & TERMKEY_KEYMOD_CTRL)
      base = 94;
    else if (modifiers & TERMKEY_KEYMOD_SHIFT)
      base = 84;
    return Extended(base + number - 1);
  }
  if (number == 11 || number == 12) {
    int base = 133;
    if (modifiers & TERMKEY_KEYMOD_ALT)
      base = 139;
    else if (modifiers & TERMKEY_KEYMOD_CTRL)
      base = 137;
    else if (modifiers & TERMKEY_KEYMOD_SHIFT)
      base = 135;
    return Extended(base + number - 11);
  }
  return {};
}

std::string UnicodeKey(long codepoint, int modifiers) {
  const bool ctrl = modifiers & TERMKEY_KEYMOD_CTRL;
  const bool alt = modifiers & TERMKEY_KEYMOD_ALT;
  if (alt) {
    if (ctrl) return {};
    if (codepoint >= 'a' && codepoint <= 'z') return Extended(kLetterScan[codepoint - 'a']);
    if (codepoint >= 'A' && codepoint <= 'Z') return Extended(kLetterScan[codepoint - 'A']);
    if (codepoint >= '1' && codepoint <= '9')
      return Extended(120 + static_cast<int>(codepoint - '1'));
    if (codepoint == '0') return Extended(129);
    if (codepoint == '-') return Extended(130);
    if (codepoint == '=') return Extended(131);
    return {};
  }
  if (ctrl) {
    // The control bytes termkey names as Ctrl+key go back to being bytes.
    if (codepoint == ' ' || codepoint == '@' || codepoint == '2') return Extended(3);  // Ctrl+@
    if (codepoint >= 'a' && codepoint <= 'z')
      return std::string(1, static_cast<char>(codepoint - 'a' + 1));
    if (codepoint >= 'A' && codepoint <= 'Z')
      return std::string(1, static_cast<char>(codepoint - 'A' + 1));
    if (codepoint >= '[' && codepoint <= '_')
      return std::string(1, static_cast<char>(codepoint - '@'));
    return {};
  }
  if (codepoint < 0x80) return std::string(1, static_cast<char>(codepoint));
  // A raw byte from a terminal not in UTF-8 is taken as Latin-1.
  const std::uint8_t cp437 = platform::UnicodeToCp437(static_cast<char32_t>(codepoint));
  if (cp437 == '?') return {};  // nothing on a PC keyboard types it
  // Nor a glyph whose byte is a control key: typed, it would act as Esc,
  // Enter, Backspace or the bell instead of showing.
  if (cp437 < 0x20 || cp437 == 0x7F) return {};
  return std::string(1, static_cast<char>(cp437));
}

std::string KeySymKey(TermKeySym sym, int modifiers) {
  CursorScans scans{};
  if (CursorKey(sym, scans)) return ModifiedCursor(scans, modifiers);
  switch (sym) {
    case TERMKEY_SYM_BACKSPACE:
    case TERMKEY_SYM_DEL:
      return "\b";
    case TERMKEY_SYM_TAB:
      return (modifiers & TERMKEY_KEYMOD_SHIFT) ? Extended(15) : "\t";
    case TERMKEY_SYM_ENTER:
    case TERMKEY_SYM_KPENTER:
      return "\r";
    case TERMKEY_SYM_ESCAPE:
      return "\x1b";
    case TERMKEY_SYM_SPACE:
      return " ";
    default:
      return {};
  }
}

// rxvt's own forms that termkey leaves undecoded: CSI n ^ (Ctrl), CSI n $
// (Shift), CSI n @ (Ctrl+Shift) on the editing and function keys, and CSI a-d
// (Shift+arrows).
std::string RxvtCsi(TermKey* tk, const TermKeyKey& key) {
  long args[16];
  size_t nargs = 16;
  unsigned long cmd = 0;
  if (termkey_interpret_csi(tk, &key, args, &nargs, &cmd) != TERMKEY_RES_KEY) return {};
  const unsigned long final = cmd & 0xFF;
  if (cmd >> 8 != 0) return {};
  if (final >= 'a' && final <= 'd' && (nargs == 0 || args[0] <= 1)) {
    static constexpr int kShiftArrows[4] = {72, 80, 77, 75};
    return Extended(kShiftArrows[final - 'a']);
  }
  if (final != '^' && final != '$' && final != '@') return {};
  if (nargs < 1) return {};
  int modifiers = 0;
  if (final == '^' || final == '@') modifiers |= TERMKEY_KEYMOD_CTRL;
  if (final == '$' || final == '@') modifiers |= TERMKEY_KEYMOD_SHIFT;
  const long code = args[0];
  static constexpr TermKeySym kEditing[] = {
      TERMKEY_SYM_NONE,     TERMKEY_SYM_HOME, TERMKEY_SYM_INSERT,
      TERMKEY_SYM_DELETE,   TERMKEY_SYM_END,  TERMKEY_SYM_PAGEUP,
      TERMKEY_SYM_PAGEDOWN, TERMKEY_SYM_HOME, TERMKEY_SYM_END};
  if (code >= 1 && code <= 8) return KeySymKey(kEditing[code], modifiers);
  static constexpr int kFunction[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (int f = 0; f < 12; ++f) {
    if (kFunction[f] == code) return FunctionKey(f + 1, modifiers);
  }
  return {};
}

// Function keys past F12 are modified F1-F12, numbered as the terminal's
// terminfo numbers them.
std::string HighFunctionKey(int number, FunctionLayout layout) {
  if (layout == FunctionLayout::Xterm) {
    if (number >= 13 && number <= 24) return FunctionKey(number - 12, TERMKEY_KEYMOD_SHIFT);
    if (number >= 25 && number <= 36) return FunctionKey(number - 24, TERMKEY_KEYMOD_CTRL);
    if (number >= 49 && number <= 60) return FunctionKey(number - 48, TERMKEY_KEYMOD_ALT);
  } else if (layout == FunctionLayout::Rxvt) {
    if (number >= 13 && number <= 20) return FunctionKey(number - 10, TERMKEY_KEYMOD_SHIFT);
    if (number >= 21 && number <= 22) return FunctionKey(number - 10, TERMKEY_KEYMOD_SHIFT);
    if (number >= 23 && number <= 32) return FunctionKey(number - 22, TERMKEY_KEYMOD_CTRL);
    if (number >= 33 && number <= 34) return FunctionKey(number - 22, TERMKEY_KEYMOD_CTRL);
  }
  return {};
}

std::string MapKey(TermKey* tk, const TermKeyKey& key, FunctionLayout layout) {
  // Modifier bits beyond Shift, Alt and Ctrl come from reports (a cursor
  // position report reads like F3 with a large modifier), not from keys.
  if (key.modifiers & ~(TERMKEY_KEYMOD_SHIFT | TERMKEY_KEYMOD_ALT | TERMKEY_KEYMOD_CTRL)) return {};
  switch (key.type) {
    case TERMKEY_TYPE_UNICODE:
      return UnicodeKey(key.code.codepoint, key.modifiers);
    case TERMKEY_TYPE_KEYSYM:
      return KeySymKey(key.code.sym, key.modifiers);
    case TERMKEY_TYPE_FUNCTION:
      if (key.code.number > 12) return HighFunctionKey(key.code.number, layout);
      return FunctionKey(key.code.number, key.modifiers);
    case TERMKEY_TYPE_UNKNOWN_CSI:
      return RxvtCsi(tk, key);
    default:
      return {};  // mouse, position and mode reports: nobody asked for them
  }
}

bool IsAltO(const TermKeyKey& key) {
  return key.type == TERMKEY_TYPE_UNICODE && key.code.codepoint == 'O' &&
         key.modifiers == TERMKEY_KEYMOD_ALT;
}

}  // namespace

KeyDecoder::KeyDecoder(const std::string& term, bool utf8) {
  utf8_ = utf8;
  if (term.rfind("rxvt", 0) == 0) {
    layout_ = FunctionLayout::Rxvt;
  } else if (term.rfind("linux", 0) == 0 || term.rfind("vt", 0) == 0) {
    layout_ = FunctionLayout::Plain;  // F13 and up are keys of their own there
  }
  const int flags = (utf8 ? TERMKEY_FLAG_UTF8 : TERMKEY_FLAG_RAW) | TERMKEY_FLAG_CONVERTKP |
                    TERMKEY_FLAG_NOTERMIOS;
  tk_ = termkey_new_abstract(term.empty() ? "xterm" : term.c_str(), flags);
  if (!tk_) tk_ = termkey_new_abstract("xterm", flags);
  if (!tk_) tk_ = termkey_new_abstract("vt100", flags);
  if (tk_) {
    termkey_set_canonflags(tk_, termkey_get_canonflags(tk_) | TERMKEY_CANON_DELBS);
    termkey_set_waittime(tk_, kEscWaitMs);
  }
}

KeyDecoder::~KeyDecoder() {
  if (tk_) termkey_destroy(tk_);
}

// libtermkey 0.22 is not sound on every input, so what reaches it is
// screened first, byte by byte, with its own reading of the bytes:
// - A CSI (ESC [ or 0x9B) runs, for libtermkey, up to the first byte from 0x40
//   to 0x7F, whatever comes between. It looks its handlers up with the whole
//   command, so a CSI with an intermediate byte or a private marker
//   (ESC [ & D, ESC [ 1 ; - 5 D, ESC [ ? A) reads past its tables: a crash or
//   a made-up key. It keeps 16 parameters and writes a 17th; its numbers
//   overflow; CSI u and CSI ~ without a first number give whatever memory
//   holds; CSI M with fewer than three parameters takes the next three bytes
//   raw as a mouse report. No key is any of these: such a CSI gets a final
//   that is no key ('z') at once, and the rest of it is dropped here.
// - A byte that libtermkey would take into a CSI but that is neither a
//   parameter, an intermediate nor a final (a control, ESC, DEL, a byte from
//   0x80) ends the CSI here with that final, and then counts afresh: so the
//   two never disagree on whether a CSI is open.
// - ESC ], ESC P, 0x9D and 0x90 start strings (OSC, DCS) that libtermkey
//   keeps until a terminator and then reads wrongly (a DCS's text came back
//   as stray memory); a 0x9C inside a UTF-8 character ends them. No key is a
//   string: they are dropped here up to BEL, ST, CAN or SUB, and an ESC waits
//   for the byte after it so they never reach libtermkey. ESCs just before a
//   string's introducer are held through it: passed on at once, libtermkey
//   would read them with the first byte after the string (ESC ESC ] ... BEL
//   [ / was an ESC [ / for it, a CSI with an intermediate, and a crash).
// - In UTF-8, bytes from 0xC0 to 0xFD lead characters of 2 to 6 bytes, as
//   libtermkey counts them; a 0x9B inside one is not a CSI.
// The Linux console's F1 to F5 are ESC [ [ A to E; termkey takes ESC [ [ at
// the end of what it has as a whole sequence, so a read that ends there would
// turn F1 into A. That '[' waits for the byte after it.
namespace {
constexpr char kNoKeyFinal = 'z';
constexpr std::uint8_t kEsc = 0x1B;
constexpr int kMaxDigits = 9;      // a long holds them
constexpr int kMaxSeparators = 8;  // no key has more than a few parameters
constexpr int kStringCap = 4096;   // a string longer than this has lost its end
}  // namespace

CsiByte ClassifyCsiByte(std::uint8_t b) {
  if (b >= '0' && b <= ';') return CsiByte::Parameter;
  if ((b >= 0x20 && b <= 0x2F) || (b >= '<' && b <= '?')) return CsiByte::NotAKey;
  if (b >= 0x40 && b <= 0x7E) return CsiByte::Final;
  return CsiByte::EndsBefore;  // C0 and ESC, DEL, 0x80 and up
}

int Utf8LeadLength(std::uint8_t b) {
  if (b >= 0xC0 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF7) return 4;
  if (b >= 0xF8 && b <= 0xFB) return 5;
  if (b >= 0xFC && b <= 0xFD) return 6;
  return 0;
}

std::string KeyDecoder::Screen(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) Take(static_cast<std::uint8_t>(c), out);
  return out;
}

void KeyDecoder::OpenCsi() {
  screening_ = Screening::Csi;
  csiFirst_ = csiInFirst_ = true;
  csiNumber_ = false;
  csiDigits_ = csiSeparators_ = 0;
}

void KeyDecoder::OpenString(const std::string& introducer, int escsBefore) {
  screening_ = Screening::String;
  dropLeft_ = kStringCap;
  stringIntroducer_ = introducer;
  stringBytes_.clear();
  escsBeforeString_ = escsBefore;
}

// What came before the string is as if the string had not been there: ESCs
// held before it wait for the byte after it.
void KeyDecoder::EndString() {
  screening_ = escsBeforeString_ > 0 ? Screening::Escape : Screening::Ground;
  heldEscs_ = escsBeforeString_;
  escsBeforeString_ = 0;
}

void KeyDecoder::Take(std::uint8_t b, std::string& out) {
  if (heldBracket_) {
    heldBracket_ = false;
    // The Linux console's F1 to F5 go on as the VT220's (ESC [ 11 ~ to
    // 15 ~), which libtermkey knows whatever the terminal's terminfo says:
    // a sysop on the console with TERM=xterm still has them.
    if (b >= 'A' && b <= 'E') {
      out += '1';
      out += static_cast<char>('1' + (b - 'A'));
      out += '~';
      return;
    }
    out += '[';
  }
  switch (screening_) {
    case Screening::Ground:
      AtGround(b, out);
      return;
    case Screening::Escape:
      if (b == kEsc) {
        if (heldEscs_ == 2) out += static_cast<char>(kEsc);  // the oldest goes on
        heldEscs_ = std::min(heldEscs_ + 1, 2);
        return;
      }
      if (b == ']' || b == 'P') {
        const int before = heldEscs_ - 1;
        heldEscs_ = 0;
        OpenString(std::string(1, static_cast<char>(kEsc)) + static_cast<char>(b), before);
        return;
      }
      if (b == 0x9D || b == 0x90) {
        const int before = heldEscs_;
        heldEscs_ = 0;
        OpenString(std::string(1, static_cast<char>(b)), before);
        return;
      }
      out.append(static_cast<std::size_t>(heldEscs_), static_cast<char>(kEsc));
      heldEscs_ = 0;
      screening_ = Screening::Ground;
      if (b == '[') {
        out += '[';
        OpenCsi();
      } else {
        AtGround(b, out);
      }
      return;
    case Screening::Csi:
      InCsi(b, out);
      return;
    case Screening::CsiDropping:
      if (b >= 0x20 && b <= 0x3F) return;
      screening_ = Screening::Ground;
      if (b >= 0x40 && b <= 0x7E) return;  // its final
      AtGround(b, out);
      return;
    case Screening::String:
      if (b == 0x07 || b == 0x9C || b == 0x18 || b == 0x1A || --dropLeft_ <= 0) {
        EndString();
      } else if (b == kEsc) {
        screening_ = Screening::StringEscape;
      } else {
        stringBytes_ += static_cast<char>(b);
      }
      return;
    case Screening::StringEscape: {
      EndString();
      if (b == '\\') return;  // ST
      // That ESC begins something new, after those held before the string;
      // as ever, two at most are held and the oldest go on.
      const int held = heldEscs_ + 1;
      out.append(static_cast<std::size_t>(std::max(0, held - 2)), static_cast<char>(kEsc));
      screening_ = Screening::Escape;
      heldEscs_ = std::min(held, 2);
      Take(b, out);
      return;
    }
    case Screening::MouseBytes:
      if (--dropLeft_ <= 0) screening_ = Screening::Ground;
      return;
  }
}

void KeyDecoder::AtGround(std::uint8_t b, std::string& out) {
  if (utf8Need_ > 0) {
    if (b >= 0x80 && b <= 0xBF) {
      --utf8Need_;
      out += static_cast<char>(b);
      return;
    }
    utf8Need_ = 0;  // cut short: libtermkey gives up on it, and so do we
  }
  if (b == kEsc) {
    screening_ = Screening::Escape;
    heldEscs_ = 1;
  } else if (b == 0x9B) {
    out += static_cast<char>(b);
    OpenCsi();
  } else if (b == 0x9D || b == 0x90) {
    OpenString(std::string(1, static_cast<char>(b)), 0);
  } else {
    if (utf8_) utf8Need_ = std::max(0, Utf8LeadLength(b) - 1);
    out += static_cast<char>(b);
  }
}

void KeyDecoder::InCsi(std::uint8_t b, std::string& out) {
  const bool first = csiFirst_;
  csiFirst_ = false;
  auto notAKey = [&] {
    out += kNoKeyFinal;
    screening_ = Screening::CsiDropping;
  };
  switch (ClassifyCsiByte(b)) {
    case CsiByte::Parameter:
      if (b == ';') {
        if (++csiSeparators_ > kMaxSeparators) return notAKey();
        csiDigits_ = 0;
        csiInFirst_ = false;
      } else if (b != ':') {
        if (++csiDigits_ > kMaxDigits) return notAKey();
        if (csiInFirst_) csiNumber_ = true;
      }
      out += static_cast<char>(b);
      return;
    case CsiByte::NotAKey:
      return notAKey();
    case CsiByte::Final:
      screening_ = Screening::Ground;
      if (b == '[' && first) {
        heldBracket_ = true;
      } else if ((b == 'u' || b == '~') && !csiNumber_) {
        out += kNoKeyFinal;
      } else if (b == 'M') {
        // A mouse report, which nobody asked for: no key. In the X10 form
        // its three raw bytes follow; they go too.
        out += kNoKeyFinal;
        if (csiSeparators_ < 2 || csiDigits_ == 0) {
          screening_ = Screening::MouseBytes;
          dropLeft_ = 3;
        }
      } else {
        out += static_cast<char>(b);
      }
      return;
    case CsiByte::EndsBefore:
      out += kNoKeyFinal;
      screening_ = Screening::Ground;
      AtGround(b, out);
      return;
  }
}

void KeyDecoder::Feed(const std::string& bytes) {
  if (!bytes.empty()) drained_ = false;
  std::size_t plain = 0;
  if (AtRest()) {
    while (plain < bytes.size() && bytes[plain] >= 0x20 && bytes[plain] < 0x7F) ++plain;
    if (plainAt_ == plain_.size()) {
      plain_.clear();
      plainAt_ = 0;
    }
    plain_.append(bytes, 0, plain);
  }
  if (plain < bytes.size()) overflow_ += Screen(std::string_view(bytes).substr(plain));
  if (!tk_ || overflow_.empty()) return;
  const std::size_t taken = termkey_push_bytes(tk_, overflow_.data(), overflow_.size());
  if (taken == static_cast<std::size_t>(-1)) return;  // no room yet
  overflow_.erase(0, taken);
  if (taken > 0) termkeyEmpty_ = false;
}

std::string KeyDecoder::NextAt(double now) {
  std::string key = Next(false);
  if (key.empty() && Partial()) {
    if (partialSince_ < 0) partialSince_ = now;
    if (now - partialSince_ >= kEscWaitMs / 1000.0) key = Next(true);
  }
  if (!Partial()) partialSince_ = -1;
  return key;
}

double KeyDecoder::DueIn(double now) const {
  if (partialSince_ < 0) return -1;
  const double due = partialSince_ + kEscWaitMs / 1000.0 - now;
  return due < 0 ? 0 : due;
}

std::string KeyDecoder::NextNow() {
  if (plainAt_ == plain_.size()) return NextAt(MonotonicSeconds());
  std::string key = Next(false);  // the plain key, ahead of any sequence
  if (!Partial()) partialSince_ = -1;
  return key;
}

std::string KeyDecoder::Next(bool force) {
  std::string key = NextKey(force);
  drained_ = key.empty() && !Partial() && !haveHeld_ && overflow_.empty();
  return key;
}

bool KeyDecoder::TermkeyEmpty() const {
  return termkey_get_buffer_remaining(tk_) == termkey_get_buffer_size(tk_);
}

std::string KeyDecoder::NextKey(bool force) {
  if (!tk_) return {};
  // Typed before anything libtermkey holds.
  if (plainAt_ < plain_.size()) return std::string(1, plain_[plainAt_++]);
  if (force) {
    // termkey takes what waits as it stands: nothing is inside a sequence
    // now, and a string or mouse report that stopped short has ended.
    if (screening_ == Screening::String || screening_ == Screening::StringEscape) {
      // A string that never ended was typed, not sent: Alt+P (ESC P) and
      // the keys after it. libtermkey, made to take it as it stands, reads
      // the introducer as a key of its own.
      const bool escape = screening_ == Screening::StringEscape;
      screening_ = Screening::Ground;
      overflow_.append(static_cast<std::size_t>(std::exchange(escsBeforeString_, 0)),
                       static_cast<char>(kEsc));
      overflow_ += stringIntroducer_;
      overflow_ += Screen(std::exchange(stringBytes_, {}));
      if (escape) {
        screening_ = Screening::Escape;
        heldEscs_ = 1;
      }
    }
    if (heldBracket_) overflow_ += '[';
    heldBracket_ = false;
    if (screening_ == Screening::Escape) {
      overflow_.append(static_cast<std::size_t>(heldEscs_), static_cast<char>(kEsc));
    }
    heldEscs_ = 0;
    screening_ = Screening::Ground;
    utf8Need_ = 0;
  }
  for (;;) {
    Feed({});
    TermKeyKey key{};
    if (haveHeld_) {
      key = held_;
      haveHeld_ = false;
    } else {
      const TermKeyResult result =
          force ? termkey_getkey_force(tk_, &key) : termkey_getkey(tk_, &key);
      partial_ = result == TERMKEY_RES_AGAIN;
      if (result == TERMKEY_RES_NONE) termkeyEmpty_ = TermkeyEmpty();
      if (result != TERMKEY_RES_KEY) return {};
    }
    if (IsAltO(key)) {
      // rxvt's Ctrl+arrows are SS3 with a small letter (ESC O a), which
      // termkey reads as Alt+O followed by the letter.
      TermKeyKey next{};
      const TermKeyResult result = termkey_getkey(tk_, &next);
      if (result == TERMKEY_RES_KEY) {
        if (next.type == TERMKEY_TYPE_UNICODE && next.modifiers == 0 &&
            next.code.codepoint >= 'a' && next.code.codepoint <= 'd') {
          static constexpr int kCtrlArrows[4] = {141, 145, 116, 115};
          return Extended(kCtrlArrows[next.code.codepoint - 'a']);
        }
        held_ = next;
        haveHeld_ = true;
      } else {
        partial_ = result == TERMKEY_RES_AGAIN;
        if (result == TERMKEY_RES_NONE) termkeyEmpty_ = TermkeyEmpty();
      }
    }
    std::string mapped = MapKey(tk_, key, layout_);
    if (!mapped.empty()) return mapped;
  }
}

std::vector<std::string> KeyDecoder::DecodeAll(const std::string& bytes) {
  Feed(bytes);
  std::vector<std::string> keys;
  for (;;) {
    std::string key = Next(false);
    if (key.empty() && Partial()) key = Next(true);
    if (key.empty()) break;
    keys.push_back(key);
  }
  return keys;
}

TerminalKeyboard::TerminalKeyboard(int fd, std::unique_ptr<KeyDecoder> decoder)
    : fd_(fd), decoder_(std::move(decoder)) {}

void TerminalKeyboard::ReadAvailable() {
  if (fd_ < 0 || gone_) return;
  char buffer[256];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      decoder_->Feed(std::string(buffer, static_cast<std::size_t>(n)));
      // Less than asked for is all there was: another read would only say
      // so (a hang-up shows in the next wait's poll).
      if (static_cast<std::size_t>(n) < sizeof buffer) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    gone_ = true;  // EOF or EIO: the terminal has hung up
    return;
  }
}

std::string TerminalKeyboard::ReadKey() {
  if (fd_ < 0) return {};
  if (!waitReads_ && !std::exchange(nothingWaiting_, false)) ReadAvailable();
  // The door looks for a key twice for every key it handles, and the sysop
  // has mostly typed nothing: libtermkey is asked only when there can be
  // something to give.
  if (decoder_->Drained()) return {};
  return decoder_->NextNow();
}

double TerminalKeyboard::EscDueIn() const {
  return decoder_ && decoder_->Timing() ? decoder_->DueIn(MonotonicSeconds()) : -1;
}

}  // namespace posix
