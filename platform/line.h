// A caller's line as the machine provides it: bytes in and out, modem lines
// in and out, hang-up. The caller-line service is built once on top of it
// (com_port.h, com_line.h); the real machine gives Lines over devices,
// descriptors and stdio, the simulated one from a script.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform {

struct ModemInputs {
  bool dcd = false;
  bool dsr = false;
  bool cts = false;
  bool ri = false;
};

class Line {
 public:
  virtual ~Line() = default;
  // Sets speed and framing; false with a reason when the line cannot take them.
  // Lines without a speed (sockets, stdio) accept any settings.
  virtual bool Configure(const LineSettings& settings, std::string& error) = 0;
  // Sends what it can without blocking; returns how many bytes were taken.
  virtual std::size_t Send(std::string_view bytes) = 0;
  // What was offered and not taken is dropped, not offered again: the next
  // Send starts afresh.
  virtual void OfferDropped() {}
  // Bytes the line took and could not pass on yet wait inside it (a telnet
  // answer, the tail of a character the line below refused): the port asks
  // for room while they do, and SendHeld sends what the line below takes now.
  virtual bool HoldsOutput() const { return false; }
  virtual void SendHeld() {}
  // Appends what has arrived to `into` without blocking.
  virtual void Receive(std::string& into) = 0;
  // False for sockets, pipes and ptys: then carrier is "the far end is still open".
  virtual bool HasModemLines() = 0;
  // Modem inputs; without modem lines DCD, DSR and CTS follow "still open".
  virtual ModemInputs Inputs() = 0;
  // DTR and RTS; without modem lines DTR low hangs the connection up.
  virtual void SetOutputs(bool dtr, bool rts) = 0;
  // Whether DTR low reaches the caller: a device's DTR, a socket shut down,
  // a device the door opened itself and closes. Not standard input and
  // output (a pty or pipes the BBS pumps to the caller): the BBS keeps the
  // call whatever the door does with its end.
  virtual bool CanHangUp() { return true; }
  // The door's own driver has closed the port (for the sysop's shell, or at
  // the end): what Configure set on the device goes back as it was found.
  // The line stays open; the next Configure sets it again.
  virtual void Release() {}
  // Descriptor to poll for input, or -1 when there is none (simulated lines).
  virtual int PollDescriptor() { return -1; }
  // Descriptor to poll for room to send: the input's, unless the line writes
  // to another one (standard input and output as two pipes).
  virtual int PollOutputDescriptor() { return PollDescriptor(); }
  // The machine's wait polls this line's descriptor from now on and says
  // when the far end goes (FarEndGone), so the carrier needs no look of its
  // own.
  virtual void Watched() {}
  virtual void FarEndGone() {}
  // The width of the far end's terminal when the line carries it (telnet's
  // window size report); 0 when it does not.
  virtual int WindowColumns() { return 0; }
};

}  // namespace platform
