// The one door rig of the behaviour tests: a simulated machine and a door of
// program A or B on it, made with the program's own Variant, as its main
// starts it, and set up in one of the three driver modes as a drop file of
// COM<com> would leave the Session; then its run, its log and its effects.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "door/comm/drivers.h"
#include "door/comm/output.h"
#include "door/door.h"
#include "door/session/exits.h"
#include "platform/sim/machine.h"
#include "programs/talkdoor-b/talkdoor_b.h"
#include "programs/talkdoor/talkdoor.h"

namespace door_test {

// The driver mode a door is set up in. (Not "Setup": inside a TEST body that
// finds testing::Test::Setup.)
enum class Drive { Fossil, Serial, Local };

inline const char* DriveName(Drive drive) {
  switch (drive) {
    case Drive::Fossil:
      return "Fossil";
    case Drive::Serial:
      return "Serial";
    case Drive::Local:
      return "Local";
  }
  return "?";
}

// The driver mode's Session fields, as the drop file of COM<com> leaves them,
// and the mode they name chosen.
inline void SetDrive(door::Door& d, Drive drive, int com = 1) {
  door::Session& s = d.session;
  switch (drive) {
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
  door::ChooseMode(d);
}

// One machine and one door on it; the door goes first when it ends.
struct DoorRig {
  sim::Machine machine;
  std::unique_ptr<door::Door> made;

  // A door of program A (or B) as its main makes it: the program's Variant,
  // name and version, nothing read yet.
  door::Door& Fresh(bool programB = false) {
    made = std::make_unique<door::Door>(
        machine.platform(), programB ? talkdoor_b::ProgramBVariant() : talkdoor::ProgramAVariant());
    made->session.ProgramName = "TALKDOOR";
    made->session.ProgramVersion =
        programB ? talkdoor_b::kProgramVersion : talkdoor::kProgramVersion;
    return *made;
  }

  // The same, with the Session filled as the drop file of COM<com> would
  // leave it in `drive`, before CommInit.
  door::Door& MakeDoor(Drive drive, int com = 1, bool programB = false) {
    door::Door& d = Fresh(programB);
    door::Session& s = d.session;
    s.NodeNumber = "1";
    s.UserFirstName = "JOHN";
    s.UserLastName = "DOE";
    s.UserName = "JOHN DOE";
    s.SysopName = "JANE SYSOP";
    s.Graphics = 1;
    s.BaudRate = 2400;
    s.LineParams = "N,8,1";
    SetDrive(d, drive, com);
    return d;
  }

  // The same, with the line taken over as CommInit would, but without the
  // banner: by the FOSSIL, or by the door's own serial driver.
  door::Door& OpenDoor(Drive drive, int com = 1, bool programB = false) {
    door::Door& d = MakeDoor(drive, com, programB);
    if (drive == Drive::Fossil) {
      platform::LineRequest request;
      request.com = com;
      request.fossil = true;
      std::string error;
      d.lineOpen = machine.platform().line.Open(request, error);
    } else {
      Run([&] { door::OpenPorts(d); });
    }
    return d;
  }

  // Runs a step of the door; true when it ended the process. An Ending the
  // step raises ends the run as the top of a program does.
  bool Run(const std::function<void()>& step, double limit = 4000) {
    machine.Run(
        [&](platform::Platform&) {
          try {
            step();
          } catch (const door::Ending& ending) {
            door::EndRun(*made, ending);
          }
        },
        limit);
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
    machine.AttachCaller({.com = com, .carrier = carrier});
  }
};

}  // namespace door_test
