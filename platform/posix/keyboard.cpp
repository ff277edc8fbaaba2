// Key decoding with libtermkey, and the terminal's keyboard.
#include "platform/posix/keyboard.h"

#include <termkey.h>
#include <unistd.h>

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

// libtermkey 0.22 looks its CSI handlers up with the whole command, so a
// sequence with an intermediate byte or a private marker (ESC [ & D,
// ESC [ 1 ; - 5 D, ESC [ ? A) reads past its tables: a crash or a made-up key.
// Its CSI u and CSI ~ read a first number that is not there (ESC [ u) and give
// whatever memory holds. No key is such a sequence: it is ended at once with
// a final that is no key and the rest of it is dropped. A CSI ends, as termkey
// reads it, at the first byte from 0x40 to 0x7E; 0x9B starts one unless it
// continues a UTF-8 character.
// The Linux console's F1 to F5 are ESC [ [ A to E; termkey takes ESC [ [ at
// the end of what it has as a whole sequence, so a read that ends there would
// turn F1 into A. That '[' waits for the byte after it.
std::string KeyDecoder::Screen(const std::string& bytes) {
  constexpr char kNoKeyFinal = 'z';
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (heldBracket_) {
      out += '[';
      heldBracket_ = false;
    }
    const bool final = b >= 0x40 && b <= 0x7E;
    if (csi_ == Csi::Dropping) {
      if (final) csi_ = Csi::None;
      continue;
    }
    if (csi_ == Csi::Open) {
      if (final) {
        csi_ = Csi::None;
        if (b == '[' && csiFirst_) {
          heldBracket_ = true;
          continue;
        }
        out += (b == 'u' || b == '~') && !csiNumber_ ? kNoKeyFinal : c;
      } else if ((b >= 0x20 && b <= 0x2F) || (csiFirst_ && b >= 0x3C && b <= 0x3F)) {
        out += kNoKeyFinal;
        csi_ = Csi::Dropping;
      } else {
        if (b == ';') csiInFirst_ = false;
        if (csiInFirst_ && b >= '0' && b <= '9') csiNumber_ = true;
        csiFirst_ = false;
        out += c;
      }
      continue;
    }
    if (utf8Need_ > 0 && b >= 0x80 && b <= 0xBF) {
      --utf8Need_;
      out += c;
      continue;
    }
    utf8Need_ = 0;
    if (b == 0x9B || (afterEsc_ && b == '[')) {
      csi_ = Csi::Open;
      csiFirst_ = csiInFirst_ = true;
      csiNumber_ = false;
      afterEsc_ = false;
    } else {
      afterEsc_ = b == 0x1B;
      if (utf8_ && b >= 0xC2 && b <= 0xF4) utf8Need_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    }
    out += c;
  }
  return out;
}

void KeyDecoder::Feed(const std::string& bytes) {
  overflow_ += Screen(bytes);
  if (!tk_ || overflow_.empty()) return;
  const std::size_t taken = termkey_push_bytes(tk_, overflow_.data(), overflow_.size());
  if (taken != static_cast<std::size_t>(-1)) overflow_.erase(0, taken);  // -1: no room yet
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

std::string KeyDecoder::Next(bool force) {
  if (!tk_) return {};
  if (force) {
    // termkey takes what waits as it stands: nothing is inside a sequence now.
    if (heldBracket_) overflow_ += '[';
    heldBracket_ = false;
    csi_ = Csi::None;
    afterEsc_ = false;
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
  if (!std::exchange(nothingWaiting_, false)) ReadAvailable();
  return decoder_->NextAt(MonotonicSeconds());
}

double TerminalKeyboard::EscDueIn() const {
  return decoder_ ? decoder_->DueIn(MonotonicSeconds()) : -1;
}

}  // namespace posix
