// A door set up by hand in one of the three driver modes, on the simulated
// machine, for the driver, input and modem tests.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "door/comm/drivers.h"
#include "door/door.h"
#include "platform/sim/machine.h"
#include "programs/talkdoor-b/talkdoor_b.h"
#include "programs/talkdoor/talkdoor.h"

namespace comm_test {

// Named Drive, not Setup: inside a TEST body `Setup` finds testing::Test::Setup.
enum class Drive { Fossil, Serial, Local };
using Setup = Drive;  // for code outside TEST bodies

inline const char* DriveName(Drive setup) {
  switch (setup) {
    case Drive::Fossil:
      return "Fossil";
    case Drive::Serial:
      return "Serial";
    case Drive::Local:
      return "Local";
  }
  return "?";
}
inline const char* SetupName(Drive drive) {
  return DriveName(drive);
}

// One machine and one door on it; the door goes first when it ends.
struct Rig {
  sim::Machine machine;
  std::unique_ptr<door::Door> door;

  // A door of program A (or B) with the Session filled as the drop file of
  // COM<com> would leave it, before CommInit.
  door::Door& MakeDoor(Drive setup, int com = 1, bool programB = false) {
    door = std::make_unique<door::Door>(
        machine.platform(), programB ? talkdoor_b::ProgramBVariant() : talkdoor::ProgramAVariant());
    door::Session& s = door->session;
    s.ProgramName = "TALKDOOR";
    s.ProgramVersion = programB ? talkdoor_b::kProgramVersion : talkdoor::kProgramVersion;
    s.NodeNumber = "1";
    s.UserFirstName = "JOHN";
    s.UserLastName = "DOE";
    s.UserName = "JOHN DOE";
    s.SysopName = "JANE SYSOP";
    s.Graphics = 1;
    s.BaudRate = 2400;
    s.LineParams = "N,8,1";
    switch (setup) {
      case Drive::Fossil:
        s.FossilFlag = -1;
        s.Online = 1;
        s.RemoteOn = 1;
        s.ComPort = static_cast<std::int16_t>(com - 1);
        break;
      case Drive::Serial:
        s.Online = 1;
        s.RemoteOn = 1;
        s.ComPort = static_cast<std::int16_t>(com);
        break;
      case Drive::Local:
        s.LocalMode = 1;
        s.ComPort = 0;
        break;
    }
    return *door;
  }

  // The same, with the port taken over as CommInit would, but without the
  // banner: FOSSIL initialised, or the channels opened.
  door::Door& OpenDoor(Drive setup, int com = 1, bool programB = false) {
    door::Door& d = MakeDoor(setup, com, programB);
    if (setup == Drive::Fossil) {
      machine.platform().fossil.Initialize(d.session.ComPort);
    } else {
      Run([&] { door::OpenPorts(d); });
    }
    return d;
  }

  // Runs a step of the door; true when it ended the process.
  bool Run(const std::function<void()>& step, double limit = 4000) {
    machine.Run([&](platform::Platform&) { step(); }, limit);
    return machine.Ended();
  }

  std::vector<std::string> Log() const { return machine.LogLines("TALKDOO1.LOG"); }

  // Transcript lines that start with `prefix`, in order.
  std::vector<std::string> Effects(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& line : machine.Transcript()) {
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
  }

  void AttachCaller(int com, bool carrier = true) {
    sim::CallerOptions options;
    options.com = com;
    options.carrier = carrier;
    machine.AttachCaller(options);
  }
};

}  // namespace comm_test
