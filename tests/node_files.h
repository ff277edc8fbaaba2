// A node's files on the simulated machine (its configuration and drop file,
// written as the BBS leaves them), and whole runs of the programs against them.
#pragma once

#include <string>

#include "door/door.h"
#include "platform/sim/machine.h"

namespace door_test {

// A drop file, line by line; Text() writes its 13 lines with CR LF.
struct DropFile {
  std::string bbs = "ORBIT BBS";
  std::string sysopFirst = "JANE";
  std::string sysopLast = "SYSOP";
  std::string com = "COM1";
  std::string speed = "2400 BAUD,N,8,1";
  std::string line6 = "0";
  std::string userFirst = "JOHN";
  std::string userLast = "DOE";
  std::string city = "SPRINGFIELD, IL";
  std::string graphics = "1";
  std::string security = "10";
  std::string minutes = "45";
  std::string fossil = "0";
  std::string Text(const std::string& lineEnd = "\r\n") const;
};

// Writes TALKDOO<node>.CFG naming dropDir (a DOS path) and the drop file
// DORINFO<node>.DEF in it.
void WriteNode(sim::Machine& machine, const DropFile& drop, const std::string& node = "1",
               const std::string& dropDir = "C:\\BBS");

// A local-mode drop file (COM0).
DropFile LocalDrop();

// Runs program A or B to its end on the machine.
double RunProgramA(sim::Machine& machine, double limitSeconds = 4000);
double RunProgramB(sim::Machine& machine, double limitSeconds = 4000);

}  // namespace door_test
