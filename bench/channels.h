// The kinds of caller's line the door is measured on, and starting the door
// or the plain echo on one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace bench {

struct Channel {
  const char* name;
  e2e::CallerLine line;
  // The caller's terminal reads UTF-8 (--charset utf8), and every other key
  // it types is an "é".
  bool utf8 = false;
};

extern const std::vector<Channel> kChannels;

// The i-th key typed on a channel, as the caller's terminal sends it.
std::string KeyOf(const Channel& channel, int i);

// The door's program: `program`, or what BENCH_DOOR names to run in its place
// with its arguments (scripts/profile.sh runs the door under callgrind so).
std::string DoorProgram(const std::string& program = TALKDOOR_BIN);
// The program in its chat on `line`; exits with a message when it does not open.
std::unique_ptr<e2e::DoorRun> StartDoor(e2e::CallerLine line,
                                        const std::string& program = TALKDOOR_BIN,
                                        bool utf8 = false);
// The plain echo on `line`, `options` before the node; exits with a message
// when it does not start.
std::unique_ptr<e2e::DoorRun> StartPlainEcho(e2e::CallerLine line,
                                             const std::vector<std::string>& options = {});

}  // namespace bench
