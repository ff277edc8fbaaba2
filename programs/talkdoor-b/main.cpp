// talkdoor-b (program B) on the real machine.
#include "platform/posix/program_main.h"
#include "programs/talkdoor-b/talkdoor_b.h"

int main(int argc, char** argv) {
  return posix::RunProgram(argc, argv,
                           posix::ProgramInfo{.name = "talkdoor-b",
                                              .doorVersion = talkdoor_b::kProgramVersion,
                                              .nodeIsWholeTail = true,
                                              .macros = false,
                                              .run = talkdoor_b::RunTalkdoorB});
}
