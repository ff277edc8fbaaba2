// talkdoor (program A) on the real machine.
#include <string>

#include "door/session/config.h"
#include "platform/posix/program_main.h"
#include "programs/talkdoor/talkdoor.h"

// Hands program A's name, version, node parser, macros flag and entry point to the POSIX runner,
// whose result becomes the exit status.
int main(int argc, char** argv) {
  const door::Variant variant = talkdoor::ProgramAVariant();
  // One value feeds both the parser and the nodeIsWholeTail field, so the two cannot disagree
  // about how much of the tail is the node.
  const bool wholeTail = variant.nodeIsWholeTail;
  return posix::RunProgram(argc, argv,
                           posix::ProgramInfo{.name = "talkdoor",
                                              .doorVersion = talkdoor::kProgramVersion,
                                              .nodeOf =
                                                  [wholeTail](const std::string& tail) {
                                                    return door::NodeNumberOf(tail, wholeTail);
                                                  },
                                              .nodeIsWholeTail = wholeTail,
                                              .macros = variant.macros,
                                              .run = talkdoor::RunTalkdoor});
}
