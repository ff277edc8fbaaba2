// How a run of the door ends: one value, raised where the reason is found
// (a wait sees the carrier gone, the sysop presses End, a file is missing)
// and caught once at the top of each program, which logs it and says
// goodbye (door/session/exits.h). A new way to end is one more Why and one
// more case there.
#pragma once

#include <string>
#include <utility>

#include "platform/platform.h"

namespace door {

struct Ending {
  enum class Why {
    Esc,          // the chat ended as it should (the sysop's Esc)
    EndKey,       // the sysop pressed End: the caller is hung up on
    CarrierLost,  // the caller hung up
    Idle,         // nobody typed for the idle limit
    Stopped,      // the system asked the door to stop (a signal)
    SysopAbsent,  // no sysop came within --wait-for-sysop's time
    CallerLeft,   // the caller pressed Esc while the sysop was being paged
    CannotRun,    // the door cannot go on: the fields below say why
  };
  explicit Ending(Why found = Why::Esc) : why(found) {}
  // The door cannot go on: the machine hears `why`, the log keeps `log`, the
  // sysop is shown `screen`.
  static Ending CannotGoOn(platform::RunFailure kind, std::string why, std::string log,
                           std::string screen = {}) {
    Ending ending(Why::CannotRun);
    ending.failure = kind;
    ending.reason = std::move(why);
    ending.logText = std::move(log);
    ending.shown = std::move(screen);
    return ending;
  }

  Why why;

  // CannotRun: what the machine hears, for whoever started the door; what the
  // sysop is shown (on a cleared screen, for some seconds, when asked) and the
  // log's line.
  platform::RunFailure failure = platform::RunFailure::kConfiguration;
  std::string reason;
  std::string shown;
  bool clearFirst = false;
  double showSeconds = 0;
  std::string logText;
};

}  // namespace door
