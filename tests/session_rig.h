// A program A door on a fresh simulated machine, for the start-up, log, exit,
// output and ANSI tests; program B's differences are switched on by hand.
#pragma once

#include <functional>
#include <string>

#include "door/door.h"
#include "platform/sim/machine.h"
#include "programs/talkdoor-b/talkdoor_b.h"
#include "programs/talkdoor/talkdoor.h"

namespace session_test {

struct Rig {
  sim::Machine machine;
  door::Door door{machine.platform(), talkdoor::ProgramAVariant()};

  Rig() {
    door.session.ProgramName = "TALKDOOR";
    door.session.ProgramVersion = talkdoor::kProgramVersion;
  }

  // Program B's ways of taking the node and of local mode.
  void AsProgramB() {
    door.session.ProgramVersion = talkdoor_b::kProgramVersion;
    door.variant.nodeIsWholeTail = true;
    door.variant.localModeForcesGraphics = true;
  }

  // Runs a step of the door on the machine; true when it ended the process.
  bool Run(const std::function<void()>& step, double limit = 4000) {
    machine.Run([&](platform::Platform&) { step(); }, limit);
    return machine.Ended();
  }

  // A caller on COM1 with the serial channel open, as serial mode has it.
  void OpenSerial() {
    sim::CallerOptions options;
    options.com = 1;
    machine.AttachCaller(options);
    std::string error;
    door.serialChannel = machine.platform().serial.Open("COM1:2400,N,8,1,CD,CS,DS,DT", error);
    door::Session& s = door.session;
    s.ComPort = 1;
    s.Online = 1;
    s.RemoteOn = 1;
  }
  void Fossil() {
    door::Session& s = door.session;
    s.FossilFlag = -1;
    s.Online = 1;
    s.RemoteOn = 1;
    s.ComPort = 0;
  }
  void Local() {
    door.session.LocalMode = 1;
    door.session.ComPort = 0;
  }
};

}  // namespace session_test
