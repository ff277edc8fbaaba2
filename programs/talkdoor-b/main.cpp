// talkdoor-b (program B) on the real machine.
#include "platform/posix/program_main.h"
#include "programs/talkdoor-b/talkdoor_b.h"

int main(int argc, char** argv) {
  return posix::RunProgram(
      argc, argv,
      posix::ProgramInfo{"talkdoor-b", talkdoor_b::ProgramBVariant().ProgramVersion, true, false,
                         talkdoor_b::RunTalkdoorB});
}
