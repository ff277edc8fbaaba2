// The sysop's terminal: the controlling terminal in raw mode while the door
// runs, restored on every way out (normal end, exit(), the handled signals,
// exceptions, and a crash as far as a crash allows).
#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "platform/posix/options.h"

namespace posix {

// True when descriptor `fd` is one of the callers' lines the options bind
// (standard input and output for stdio): what is meant for the sysop must not
// be written there.
bool IsACallersLine(const Options& options, int fd);

// True when descriptor `fd` is the door's controlling terminal, the one a
// LocalTerminal is opened on.
bool IsTheControllingTerminal(int fd);

class LocalTerminal {
 public:
  // The controlling terminal when it is the sysop's: never when it is the
  // caller's line (bound with --com as stdio, or as the same device or
  // descriptor); under --sysop-terminal auto only when the door's standard
  // input or output is that terminal (not when the door merely inherited it
  // from a BBS started on it); never under --sysop-terminal no. Null with
  // the reason in `why`.
  static std::unique_ptr<LocalTerminal> Open(const Options& options, std::string& why);

  ~LocalTerminal();
  LocalTerminal(const LocalTerminal&) = delete;
  LocalTerminal& operator=(const LocalTerminal&) = delete;

  int descriptor() const { return fd_; }
  // Writes everything (what Offer left first), waiting for the terminal when
  // it is slow; false when the terminal is gone or stuck.
  bool Write(const std::string& bytes);
  // Writes what the terminal takes now and keeps the rest for Drain, so a
  // terminal that stops reading never holds the door up.
  void Offer(const std::string& bytes);
  // Writes what is kept, as far as the terminal takes it now; true when
  // nothing is left.
  bool Drain();
  bool Holding() const { return !held_.empty(); }
  // What an end by exit() or a crash writes after the mode is restored (the
  // terminal's own screen back); "" for a line end.
  void OnAbruptEnd(const std::string& bytes);
  // The terminal's own mode, for a program run on it; Resume goes raw again.
  void Suspend();
  void Resume();
  // In raw mode (not suspended for a program)?
  bool IsRaw() const;
  // Raw mode set again, when something else may have changed the mode (the
  // shell while the door was stopped).
  void RawAgain();
  // Rows and columns; false when the terminal does not say.
  bool Size(int& rows, int& cols) const;
  // Read EOF or EIO, or a write failed: the sysop's terminal has gone.
  void MarkGone() { gone_ = true; }
  bool Gone() const { return gone_; }

 private:
  LocalTerminal(int fd, const termios& saved);
  void Raw();

  int fd_;
  termios saved_;
  bool gone_ = false;
  std::string held_;  // offered, not yet taken by the terminal
};

}  // namespace posix
