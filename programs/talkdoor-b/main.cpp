// talkdoor-b (program B) on the real machine.
#include <string>

#include "door/session/config.h"
#include "platform/posix/program_main.h"
#include "programs/talkdoor-b/talkdoor_b.h"

// Takes two settings from program B's variant, the node rule and the macros flag, and passes them
// with the name, version and entry point to the POSIX runner; RunTalkdoorB builds the full variant
// again for the session itself.
int main(int argc, char** argv) {
  const door::Variant variant = talkdoor_b::ProgramBVariant();
  const bool wholeTail = variant.nodeIsWholeTail;
  return posix::RunProgram(argc, argv,
                           posix::ProgramInfo{.name = "talkdoor-b",
                                              .doorVersion = talkdoor_b::kProgramVersion,
                                              .nodeOf =
                                                  [wholeTail](const std::string& tail) {
                                                    // The lambda holds its own copy of the flag.
                                                    return door::NodeNumberOf(tail, wholeTail);
                                                  },
                                              .nodeIsWholeTail = wholeTail,
                                              .macros = variant.macros,
                                              .run = talkdoor_b::RunTalkdoorB});
}
