// Waiting for the sysop: the lines the caller sees, the way out, the limit.
#include "door/chat/sysop_wait.h"

#include <algorithm>

#include "door/chat/caller_keys.h"
#include "door/comm/output.h"
#include "door/ending.h"
#include "door/numbers.h"
#include "door/screen/ansi.h"

namespace door {

// Shows the caller that the sysop is being paged, then lets the chat loop's key wait notice the
// sysop's arrival, a lone Esc from the caller or the time limit. BeginSysopWait sets
// waitingForSysop and waitUntil; SysopWaitWatch, asked again before each GetKey, pairs a check of
// them with the time it next matters. Arrival clears the flag and the chat goes on; the other two
// throw Ending, which skips ChatSession's EndChat.
const char* const kWaitingLine = "Paging the sysop... please wait, or press Esc to leave.";
const char* const kJoinedLine = "The sysop has joined the chat.";
const char* const kNotAvailableLine =
    "The sysop is not available right now. Please call again later.";

namespace {

// The caller pressed Esc and nothing followed it: an Esc of its own, not the
// start of a cursor key's sequence.
bool CallerPressedEsc(const Door& door, double now) {
  return door.callerKeys.state == CallerKeys::State::Escape &&
         now - door.callerKeys.escapeAt > kLoneEscSeconds;
}

}  // namespace

void CallerNotice(Door& door, const std::string& text) {
  const std::int16_t first = I16(door.session.SplitRow + 2);
  const std::int16_t last = I16(2 * door.session.SplitRow);
  const ChatWindow& caller = door.windows[CallerWindow];
  // Keeps the notice off the row being typed on: with SplitRow 12 it goes to row 24, or to row 14
  // when the caller's cursor is on 24.
  const std::int16_t row = caller.CursorRow == last ? first : last;
  AnsiLocate(door, row, 1);
  const auto width = static_cast<std::size_t>(std::max<int>(door.LineWidth, 1));
  SendText(door, caller.WindowColour + EscChar + "[K" + text.substr(0, width), 0);
  const ChatWindow& w = door.windows[door.CurrentWindow];
  AnsiLocate(door, w.CursorRow, w.CursorCol);
}

void BeginSysopWait(Door& door) {
  if (door.machine.sysop.SysopHere()) return;
  door.waitingForSysop = true;
  const double seconds = door.machine.sysop.WaitForSysopSeconds();
  // Zero means no limit, so the watch tests for waitUntil > 0 first.
  door.waitUntil = seconds > 0 ? door.machine.clock.Elapsed() + seconds : 0;
  CallerNotice(door, kWaitingLine);
}

AlsoWatched SysopWaitWatch(Door& door) {
  if (!door.waitingForSysop) return {};
  return AlsoWatched{
      [&door] {
        if (door.machine.sysop.SysopHere()) {
          door.waitingForSysop = false;
          CallerNotice(door, kJoinedLine);
          return true;
        }
        const double now = door.machine.clock.Elapsed();
        if (CallerPressedEsc(door, now)) throw Ending(Ending::Why::CallerLeft);
        if (door.waitUntil > 0 && now >= door.waitUntil) {
          CallerNotice(door, kNotAvailableLine);
          throw Ending(Ending::Why::SysopAbsent);
        }
        return false;
      },
      [&door] {
        double wake = door.waitUntil;
        if (door.callerKeys.state == CallerKeys::State::Escape) {
          // CallerPressedEsc needs strictly more than kLoneEscSeconds, hence the extra 0.01: an
          // ESC at 20.0 wakes at 20.51, unless waitUntil is sooner.
          const double esc = door.callerKeys.escapeAt + kLoneEscSeconds + 0.01;
          if (wake <= 0 || esc < wake) wake = esc;
        }
        return wake;
      },
  };
}

}  // namespace door
