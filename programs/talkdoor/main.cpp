// talkdoor (program A) on the real machine.
#include "platform/posix/program_main.h"
#include "programs/talkdoor/talkdoor.h"

int main(int argc, char** argv) {
  return posix::RunProgram(argc, argv,
                           posix::ProgramInfo{.name = "talkdoor",
                                              .doorVersion = talkdoor::kProgramVersion,
                                              .nodeIsWholeTail = false,
                                              .macros = true,
                                              .run = talkdoor::RunTalkdoor});
}
