// The one door rig as the start-up, log, exit, output and ANSI tests use it:
// a door of program A (or B) made at once, as its main makes it, and the
// driver modes set by hand on it.
#pragma once

#include <string>

#include "tests/door_rig.h"

namespace door_test {

struct Rig : DoorRig {
  explicit Rig(bool programB = false) : door(Fresh(programB)) {}

  door::Door& door;

  // A caller on COM1 with the line open at 2400 N81, as serial mode has it.
  void OpenSerial() {
    AttachCaller(1);
    platform::LineRequest request;
    request.com = 1;
    request.settings = {2400, 'N', 8, 1};
    std::string error;
    door.lineOpen = machine.platform().line.Open(request, error);
    SetDrive(door, Drive::Serial, 1);
  }
  void Fossil() { SetDrive(door, Drive::Fossil, 1); }
  void Local() { SetDrive(door, Drive::Local); }
};

}  // namespace door_test
