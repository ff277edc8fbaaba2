// What both programs' main does on the real machine: options, --help and
// --version, the machine, the door's run, and its end.
#pragma once

#include <functional>
#include <string>

#include "platform/platform.h"
#include "platform/posix/attach_frames.h"

namespace posix {

// What the real machine needs to know of a program; the program's main fills
// it in, so nothing under platform/ reaches into the door.
struct ProgramInfo {
  std::string name;              // "talkdoor"
  std::string doorVersion;       // ".114"
  attach::NodeRule nodeOf{};     // the node a command tail names, by the program's rule
  bool nodeIsWholeTail = false;  // for --help: the whole tail names the node
  bool macros = false;           // for --help: the program reads MACROS.DEF
  std::function<void(platform::Platform&)> run{};  // ends by platform::ProcessEnded
};

std::string Usage(const ProgramInfo& info);
std::string VersionLine(const ProgramInfo& info);

// The process's exit status: 0 after the door's run, --help and --version;
// 2 for a bad command line; 1 when the machine cannot be set up.
int RunProgram(int argc, char** argv, const ProgramInfo& info);

}  // namespace posix
