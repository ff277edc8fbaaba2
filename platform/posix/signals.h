// SIGHUP, SIGTERM, SIGINT, every other signal whose default would end the
// door (and SIGWINCH, SIGTSTP, SIGCONT) reach the door through its waits:
// the handler only writes the signal's number into a pipe that the idle
// wait polls.
// SIGPIPE and SIGXFSZ are ignored, so a write to a closed connection or past
// the file size limit is an error instead.
#pragma once

#include <csignal>

namespace posix {

class SignalPipe {
 public:
  struct Arrived {
    bool hangup = false;   // SIGHUP: the BBS hung up
    bool stop = false;     // SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGALRM, ...: leave
                           // through the door's exit
    bool resized = false;  // SIGWINCH: the sysop's terminal changed its size
    bool suspend = false;  // SIGTSTP: stop, once the terminal is in its own mode
    bool resumed = false;  // SIGCONT: going on after a stop
  };

  // Installs the handlers; one instance at a time.
  SignalPipe();
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  // Readable when a signal has arrived.
  int descriptor() const { return read_; }
  // A signal has arrived since the last Drain. Asked on every pass of the
  // door, so without a call of its own.
  static bool Pending() { return pending_ != 0; }
  // What arrived since the last call, without waiting.
  Arrived Drain();
  // Stops the process as SIGTSTP's default would; returns once it goes on.
  void StopHere();
  // Puts the dispositions back as they were, for a child about to exec.
  // Async-signal-safe.
  void RestoreInChild() const;

 private:
  static void OnSignal(int sig);
  // Set with the pipe's byte.
  static inline volatile sig_atomic_t pending_ = 0;
  int read_ = -1;
  int write_ = -1;
};

}  // namespace posix
