// The local keyboard: the sysop's terminal's key sequences, decoded with
// libtermkey from that terminal's terminfo, become BIOS keys: one character,
// or NUL + PC scan code for function, cursor and editing keys.
#pragma once

#include <termkey.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace posix {

// How a terminal numbers modified function keys (F13 and up).
enum class FunctionLayout { Xterm, Rxvt, Plain };

// The byte classes of the screen in front of libtermkey (keyboard.cpp says
// why): how a byte inside an open CSI is taken.
enum class CsiByte {
  Parameter,   // 0-9 : ; (libtermkey reads them as numbers)
  NotAKey,     // intermediates 0x20-0x2F, private markers < = > ?: the CSI is no key
  Final,       // 0x40-0x7E: ends it
  EndsBefore,  // a control, ESC, DEL, 0x80 and up: ends it, then counts afresh
};
CsiByte ClassifyCsiByte(std::uint8_t b);
// How many bytes a UTF-8 character with this first byte has, as libtermkey
// counts them (up to 6); 0 when the byte leads none.
int Utf8LeadLength(std::uint8_t b);

// Bytes in, keys out; no descriptor of its own, so any terminal type's
// sequences can be fed to it.
class KeyDecoder {
 public:
  // How long a lone ESC waits for the rest of a sequence.
  static constexpr int kEscWaitMs = 40;

  // `term`: the terminal type (TERM); `utf8`: the terminal sends UTF-8.
  KeyDecoder(const std::string& term, bool utf8);
  ~KeyDecoder();
  KeyDecoder(const KeyDecoder&) = delete;
  KeyDecoder& operator=(const KeyDecoder&) = delete;

  void Feed(const std::string& bytes);
  // The next key, "" when there is none yet. With `force` a sequence that
  // is still waiting for more bytes is taken as it stands (a lone ESC).
  std::string Next(bool force = false);
  // Bytes are waiting for the rest of a sequence.
  bool Partial() const {
    return partial_ || heldBracket_ || screening_ != Screening::Ground || utf8Need_ > 0;
  }
  // The next key at monotonic time `now` (seconds): a sequence still waiting
  // for its rest is taken as it stands (a lone Esc) once it has waited
  // kEscWaitMs.
  std::string NextAt(double now);
  // NextAt the monotonic time now, which is read only when no key typed as
  // its own byte is ready.
  std::string NextNow();
  // Seconds from `now` until a waiting sequence is taken as it stands; -1
  // when none waits.
  double DueIn(double now) const;
  // A sequence waits to be taken as it stands (DueIn has a time).
  bool Timing() const { return partialSince_ >= 0; }
  // The last look found no key and nothing held, and no byte has come
  // since: the next would find nothing either.
  bool Drained() const { return drained_; }

  // Every key in `bytes` as one read, then what is left once the wait passes.
  std::vector<std::string> DecodeAll(const std::string& bytes);

 private:
  TermKey* tk_;
  double partialSince_ = -1;  // when the waiting sequence began to wait
  FunctionLayout layout_ = FunctionLayout::Xterm;
  std::string overflow_;  // bytes the decoder had no room for yet
  bool partial_ = false;
  TermKeyKey held_{};  // a key read ahead, given out next
  bool haveHeld_ = false;
  bool drained_ = false;

  std::string NextKey(bool force);

  // Printable ASCII typed while nothing waits to be decoded is its own key,
  // nearly everything a sysop types: it is kept here, ahead of whatever
  // libtermkey is given after it, and libtermkey never sees it.
  std::string plain_;
  std::size_t plainAt_ = 0;   // plain_ from here on is still to be given out
  bool termkeyEmpty_ = true;  // libtermkey holds no byte (its last look found none)
  bool TermkeyEmpty() const;
  bool AtRest() const {
    return tk_ && termkeyEmpty_ && overflow_.empty() && !haveHeld_ && !Partial() && heldEscs_ == 0;
  }

  // Keeps from libtermkey what it cannot take soundly (see keyboard.cpp).
  std::string Screen(std::string_view bytes);
  void Take(std::uint8_t b, std::string& out);
  void AtGround(std::uint8_t b, std::string& out);
  void InCsi(std::uint8_t b, std::string& out);
  void OpenCsi();
  // `escsBefore`: ESCs held just before it, held on until the string ends.
  void OpenString(const std::string& introducer, int escsBefore);
  void EndString();
  enum class Screening { Ground, Escape, Csi, CsiDropping, String, StringEscape, MouseBytes };
  Screening screening_ = Screening::Ground;
  int heldEscs_ = 0;          // ESCs held until the byte after them is known
  bool heldBracket_ = false;  // the second '[' of ESC [ [, until the byte after it
  bool csiFirst_ = false;     // nothing read of the CSI yet
  bool csiInFirst_ = false;   // still in its first parameter
  bool csiNumber_ = false;    // the first parameter has a digit
  int csiDigits_ = 0;         // digits of the current parameter
  int csiSeparators_ = 0;     // ';' so far
  int dropLeft_ = 0;          // bytes of a string or a mouse report still to drop
  std::string stringIntroducer_, stringBytes_;  // a string so far, should it prove typed
  int escsBeforeString_ = 0;  // ESCs that came just before the string's introducer
  bool utf8_ = false;
  int utf8Need_ = 0;  // continuation bytes the current UTF-8 character still has
};

// The keyboard of the sysop's terminal (descriptor -1: none, no key ever).
class TerminalKeyboard : public platform::Keyboard {
 public:
  TerminalKeyboard(int fd, std::unique_ptr<KeyDecoder> decoder);

  std::string ReadKey() override;

  // For the idle wait.
  int descriptor() const { return gone_ ? -1 : fd_; }
  // Seconds until a waiting ESC counts as Esc, or a negative value.
  double EscDueIn() const;
  // Reads what the terminal has sent; notes EOF or EIO as the terminal gone.
  void ReadAvailable();
  // The idle wait has just seen nothing to read: the next ReadKey need not
  // ask the terminal again.
  void NothingWaiting() { nothingWaiting_ = true; }
  // The machine's wait reads the terminal whenever it has something
  // (ReadAvailable); ReadKey then only decodes, with no read of its own.
  void LeaveReadingToTheWait() { waitReads_ = true; }
  bool Gone() const { return gone_; }
  // The last look found a key: more may wait (a paste).
  bool MayHaveKeys() const { return fd_ >= 0 && !gone_ && decoder_ && !decoder_->Drained(); }

 private:
  int fd_;
  std::unique_ptr<KeyDecoder> decoder_;
  bool gone_ = false;
  bool nothingWaiting_ = false;
  bool waitReads_ = false;
};

}  // namespace posix
