// A node's files and whole runs of the programs, on the simulated machine.
#include "tests/node_files.h"

#include "programs/talkdoor-b/talkdoor_b.h"
#include "programs/talkdoor/talkdoor.h"

namespace door_test {

// Builds the files a node needs and runs either program against them on a simulated machine. Text
// puts the drop file's fields in their fixed order, WriteNode stores that text where the
// configuration it writes points, and the run functions hand the machine's platform to a program
// under a time limit.
std::string DropFile::Text(const std::string& lineEnd) const {
  const std::string lines[] = {bbs,      sysopFirst, sysopLast, com,      speed,   line6, userFirst,
                               userLast, city,       graphics,  security, minutes, fossil};
  std::string out;
  for (const std::string& line : lines) out += line + lineEnd;
  return out;
}

void WriteNode(sim::Machine& machine, const DropFile& drop, const std::string& node,
               const std::string& dropDir) {
  machine.WriteFile(
      "TALKDOO" + node + ".CFG",
      dropDir + "\r\nf:\\bulletin\\Bull1.\r\nf:\\bulletin\\Bull1c.\r\nATE1V1Q0X7&C1&D3\r\n");
  // Turns the DOS path into the simulated machine's relative form: "C:\BBS" loses its drive,
  // becomes "/BBS", then "BBS", giving "BBS/DORINFO1.DEF". A bare root becomes empty, and the file
  // then goes in without a directory.
  std::string dir = dropDir;
  if (dir.size() >= 2 && dir[1] == ':') dir.erase(0, 2);
  for (char& ch : dir) {
    if (ch == '\\') ch = '/';
  }
  while (!dir.empty() && dir.front() == '/') dir.erase(0, 1);
  machine.WriteFile((dir.empty() ? "" : dir + "/") + "DORINFO" + node + ".DEF", drop.Text());
}

DropFile LocalDrop() {
  DropFile drop;
  drop.com = "COM0";
  return drop;
}

double RunProgramA(sim::Machine& machine, double limitSeconds) {
  return machine.Run([](platform::Platform& p) { talkdoor::RunTalkdoor(p); }, limitSeconds);
}

double RunProgramB(sim::Machine& machine, double limitSeconds) {
  return machine.Run([](platform::Platform& p) { talkdoor_b::RunTalkdoorB(p); }, limitSeconds);
}

}  // namespace door_test
