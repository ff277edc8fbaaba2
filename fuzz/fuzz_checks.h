// What every fuzz target checks after a run: a broken invariant prints what
// was found and aborts, so libFuzzer keeps the input as a crash.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/sim/machine.h"

namespace fuzzing {

[[noreturn]] void Fail(const std::string& what, const std::string& bytes = "");
inline void Require(bool ok, const std::string& what, const std::string& bytes = "") {
  if (!ok) Fail(what, bytes);
}

// Every record 80 bytes: 78 bytes of text without a control byte (nor a C1
// control as UTF-8 reads it), then CR LF. Returns the texts without their
// trailing blanks.
std::vector<std::string> CheckedLog(const std::string& logBytes);

// True when `logged` (a text as CheckedLog returns it) is `text` as a record
// must keep it: each C0 control and DEL in caret notation, each C1 control
// in UTF-8 spelt \xC2\x9B, everything else as it is, cut at 78 columns and
// without trailing blanks.
bool LoggedAs(const std::string& logged, const std::string& text);

// Every cursor position the bytes hold (ESC [ row ; col H) lies on a screen of
// rows x cols. Only for output whose every ESC is the door's own.
void CheckLocates(const std::string& bytes, int rows, int cols);

// Runs the door on the machine; a run past the machine's time limit (the
// simulated clock ran away: a hang) or any exception but the door's own end
// is a failure. Returns whether the door ended its process.
bool RunChecked(sim::Machine& machine, const std::function<void(platform::Platform&)>& door,
                double limitSeconds);

}  // namespace fuzzing
