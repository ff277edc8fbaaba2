// A caller's line over descriptors: a serial device or pty opened by path, or
// descriptors the BBS left open (a socket, a tty, standard input and output).
// Everything is non-blocking; what the line changed on an inherited
// descriptor (flags, terminal mode) is put back when the line goes.
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/line.h"

namespace posix {

class DescriptorLine : public platform::Line {
 public:
  // Opens a serial device or pty (read-write, not as controlling terminal).
  // Null with a reason when it cannot be opened or is not a terminal.
  static std::unique_ptr<DescriptorLine> OpenDevice(const std::string& path, std::string& error);
  // Takes over descriptors the process inherited: `in` is read, `out` written
  // (the same for a socket). They stay open when the line goes.
  static std::unique_ptr<DescriptorLine> Adopt(int in, int out, const std::string& name,
                                               std::string& error);
  ~DescriptorLine() override;
  DescriptorLine(const DescriptorLine&) = delete;
  DescriptorLine& operator=(const DescriptorLine&) = delete;

  bool Configure(const platform::LineSettings& settings, std::string& error) override;
  std::size_t Send(std::string_view bytes) override;
  void Receive(std::string& into) override;
  bool HasModemLines() override { return modemLines_; }
  platform::ModemInputs Inputs() override;
  void SetOutputs(bool dtr, bool rts) override;
  bool CanHangUp() override {
    return modemLines_ || owned_ || ((inSocket_ || outSocket_) && !passThrough_);
  }
  // A socket the BBS has already taken telnet out of is its own pass-through
  // (Synchronet's %H), not the caller's connection: shutting it down gives
  // the caller back to the BBS, it does not hang up.
  void BbsPassesThrough() { passThrough_ = true; }
  int PollDescriptor() override;
  int PollOutputDescriptor() override;
  void Watched() override { watched_ = true; }
  void FarEndGone() override { Lost(); }
  void Release() override;

  // False once the far end has gone, the line was hung up or the BBS hung up.
  bool StillOpen();

 private:
  struct Held {
    int fd = -1;
    int flags = 0;  // file status flags as found
    bool tty = false;
    bool socket = false;
    struct termios mode {};  // terminal mode as found (tty only)
    bool replaced = false;   // hung up: now /dev/null or closed
    bool taken = false;      // made raw and non-blocking: put back at the end
  };

  DescriptorLine(std::string name, bool owned);
  bool Look(int fd, std::string& error);
  bool Take(Held& held, std::string& error);
  void HangUp();
  void PutBack(Held& held);
  void Lost() { lost_ = true; }
  bool LostOnConfigure() {
    Lost();
    return true;
  }

  std::string name_;
  bool owned_;              // opened by us: closed when the line goes
  std::vector<Held> held_;  // the input descriptor first
  int in_ = -1, out_ = -1;
  bool inSocket_ = false, outSocket_ = false;
  bool modemLines_ = false;
  bool passThrough_ = false;
  bool closed_ = false;   // hung up by DTR low
  bool lost_ = false;     // EOF, EIO, HUP or a reset seen
  bool watched_ = false;  // the machine's wait tells a hang-up (Watched)
};

// The door's serial driver's terminal mode for a line's settings, made on
// `mode`: raw, CLOCAL, no flow control, no hang-up on close, speed, parity
// (mark and space through CMSPAR), data and stop bits. False with the
// setting it cannot make. (A line only opened, as a FOSSIL's is, is made raw
// and keeps the rest as the BBS set it.)
bool ApplySettings(const platform::LineSettings& settings, struct termios& mode, std::string& what);

// Set by HangUpAllLines (lines.h): the BBS hung up, every line has lost its
// carrier from then on.
bool BbsHungUp();

}  // namespace posix
