/*
 * Describes the lines a door is measured on and starts a door or plain echo there, handing it back
 * only when it is ready for keys. A failed start prints the harness's dump and ends the whole
 * benchmark, so callers need no check of their own.
 */
#include "bench/channels.h"

#include <cstdio>
#include <cstdlib>

#include "bench/measure.h"

namespace bench {

using e2e::CallerLine;
using e2e::DoorRun;
using e2e::Node;

const std::vector<Channel> kChannels = {
    {"pty, serial mode", CallerLine::kSerialPty},
    {"pty, FOSSIL mode", CallerLine::kFossilPty},
    {"socket (fd:K)", CallerLine::kSocket},
    {"socket, --telnet", CallerLine::kTelnetSocket},
    {"pty, serial, utf8", CallerLine::kSerialPty, true},
    {"telnet, utf8", CallerLine::kTelnetSocket, true},
};

std::string KeyOf(const Channel& channel, int i) {
  // On a UTF-8 channel even keys are the two bytes of "é" and odd ones a plain letter: 1 gives
  // 'b', 2 gives "é".
  if (channel.utf8 && i % 2 == 0) return "\xC3\xA9";
  return std::string(1, kKeys[static_cast<std::size_t>(i) % kKeys.size()]);
}

std::string DoorProgram(const std::string& program) {
  const char* wrapper = std::getenv("BENCH_DOOR");
  return wrapper != nullptr ? wrapper : program;
}

std::unique_ptr<DoorRun> StartDoor(CallerLine line, const std::string& program, bool utf8) {
  Node node = e2e::NodeFor(DoorProgram(program), line);
  if (utf8) {
    // Replaces the node's whole option list; callerUtf8 sets the caller's end to match.
    node.options = {"--charset", "utf8"};
    node.callerUtf8 = true;
  }
  auto run = std::make_unique<DoorRun>(node);
  if (!run->ChatOpen(kTitle, 30)) {
    std::fprintf(stderr, "the door's chat did not open:\n%s", run->Dump().c_str());
    std::exit(1);
  }
  return run;
}

std::unique_ptr<DoorRun> StartPlainEcho(CallerLine line, const std::vector<std::string>& options) {
  Node node = e2e::NodeFor(PLAIN_ECHO_BIN, line);
  node.options = options;
  auto run = std::make_unique<DoorRun>(node);
  if (!run->SysopSees("plain echo ready", 30)) {
    std::fprintf(stderr, "the plain echo did not start:\n%s", run->Dump().c_str());
    std::exit(1);
  }
  return run;
}

}  // namespace bench
