// The local keyboard: the sysop's terminal's key sequences, decoded with
// libtermkey from that terminal's terminfo, become BIOS keys: one character,
// or NUL + PC scan code for function, cursor and editing keys.
#pragma once

#include <termkey.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace posix {

// How a terminal numbers modified function keys (F13 and up).
enum class FunctionLayout { Xterm, Rxvt, Plain };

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
  bool Partial() const { return partial_ || heldBracket_; }
  // The next key at monotonic time `now` (seconds): a sequence still waiting
  // for its rest is taken as it stands (a lone Esc) once it has waited
  // kEscWaitMs.
  std::string NextAt(double now);
  // Seconds from `now` until a waiting sequence is taken as it stands; -1
  // when none waits.
  double DueIn(double now) const;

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

  // Cuts off the CSI sequences libtermkey cannot take (see keyboard.cpp).
  std::string Screen(const std::string& bytes);
  enum class Csi { None, Open, Dropping } csi_ = Csi::None;
  bool csiFirst_ = false;     // nothing read of the sequence yet
  bool csiInFirst_ = false;   // still in its first parameter
  bool csiNumber_ = false;    // the first parameter has a digit
  bool heldBracket_ = false;  // the second '[' of ESC [ [, until the byte after it
  bool utf8_ = false;
  bool afterEsc_ = false;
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
  bool Gone() const { return gone_; }

 private:
  int fd_;
  std::unique_ptr<KeyDecoder> decoder_;
  bool gone_ = false;
  bool nothingWaiting_ = false;
};

}  // namespace posix
