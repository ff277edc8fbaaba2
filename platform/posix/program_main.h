// What both programs' main does on the real machine: options, --help and
// --version, the machine, the door's run, and its end.
#pragma once

#include <functional>
#include <string>

#include "platform/platform.h"

namespace posix {

struct ProgramInfo {
  std::string name;                              // "talkdoor"
  std::string doorVersion;                       // ".114"
  bool nodeIsWholeTail;                          // program B: the whole tail names the node
  bool macros;                                   // program A reads MACROS.DEF
  std::function<void(platform::Platform&)> run;  // ends by platform::ProcessEnded
};

std::string Usage(const ProgramInfo& info);
std::string VersionLine(const ProgramInfo& info);

// The process's exit status: 0 after the door's run, --help and --version;
// 2 for a bad command line; 1 when the machine cannot be set up.
int RunProgram(int argc, char** argv, const ProgramInfo& info);

}  // namespace posix
