// Asks the caller's terminal for its size: the cursor is pushed to the bottom
// right corner and its position is asked for; the answer sets the layout.
#include "door/session/terminal.h"

#include <algorithm>
#include <string>

#include "door/comm/drivers.h"
#include "door/comm/input.h"
#include "door/comm/output.h"
#include "door/comm/waits.h"
#include "door/numbers.h"
#include "door/screen/ansi.h"
#include "door/session/charset_probe.h"

namespace door {
namespace {

// Right 99, right 99, down 99, then the device status report.
const std::string kSizeQuery =
    EscChar + "[99C" + EscChar + "[99C" + EscChar + "[99B" + EscChar + "[6n";

constexpr std::int16_t kDefaultCols = 80, kDefaultRows = 24;

// Everything the caller's line holds now, without waiting: a FOSSIL is
// asked until its read-ahead finds nothing.
std::string TakeWaiting(Door& door) {
  if (Mode(door) != DriverMode::Fossil) return TakeFromLine(door, kAllWaiting);
  std::string bytes;
  do {
    bytes += TakeFromLine(door, kAllWaiting);
  } while (door.session.RxStatus != kNothingWaiting);
  return bytes;
}

// The chat needs windows of at least two rows, and room for the caller's
// label tabs from column 43.
bool LayoutFits(const Door& door, std::int16_t rows, std::int16_t cols) {
  const int minCols =
      43 +
      static_cast<int>(door.variant.callerLabelLead.size() + door.variant.callerLabelTail.size()) -
      1;
  return rows / 2 - 1 >= 2 && cols >= minCols;
}

}  // namespace

CursorReport FindCursorReport(const std::string& reply) {
  CursorReport report;
  const std::size_t p1 = reply.find("\x1b[");
  if (p1 == std::string::npos) return report;
  report.found = true;
  report.start = p1;
  const std::size_t p2 = reply.find(';', p1);
  if (p2 == std::string::npos) return report;
  const std::size_t p3 = reply.find('R', p2);
  if (p3 == std::string::npos) return report;
  report.complete = true;
  report.semicolon = p2;
  report.end = p3 + 1;
  return report;
}

namespace {

// Everything the caller sends for up to ReplySeconds, or until `done` says
// the answer is whole.
template <typename Done>
std::string GatherReply(Door& door, Done done) {
  platform::Clock& clock = door.machine.clock;
  const double deadline = clock.Elapsed() + ReplySeconds;
  const WaitStart start = BeginWait(door);
  std::string reply;
  // Local keys stay in the keyboard for the chat (sysop commands included).
  for (;;) {
    IdleCheck(door, start);
    reply += TakeWaiting(door);
    if (done(reply) || clock.Elapsed() >= deadline) return reply;
    clock.Idle(deadline);
  }
}

// The caller's encoding and width, asked where no size query is sent
// (program B); the width reported, 0 when none came in time.
int ProbeCharsetAndWidth(Door& door) {
  RemoteText(door, CharsetAndWidthProbe);
  ProbeAnswer answer;
  std::string reply = GatherReply(door, [&](const std::string& r) {
    answer = FindProbeAnswer(r, 0, true);
    return answer.complete && answer.cols > 0;
  });
  if (answer.complete) reply.erase(answer.start, answer.end - answer.start);
  door.heldCallerInput += reply;
  TakeProbeOutcome(door, answer);
  return answer.cols;
}

}  // namespace

void ReadCursorReport(Door& door, std::int16_t& rows, std::int16_t& cols, ProbeAnswer* probe) {
  CursorReport report;
  std::string reply = GatherReply(door, [&](const std::string& r) {
    report = FindCursorReport(r);
    if (!report.complete) return false;
    if (probe == nullptr) return true;
    *probe = FindProbeAnswer(r, report.end);
    return probe->complete;
  });

  // The answer is not typing. An unfinished one stays: the chat's reader of
  // the caller's keys takes it whole with the rest that comes later.
  std::string typed = reply;
  if (report.complete) {
    if (probe != nullptr && probe->complete) typed.erase(probe->start, probe->end - probe->start);
    typed.erase(report.start, report.end - report.start);
  }
  door.heldCallerInput += typed;

  if (report.complete) {
    rows = ReadInt16(reply.substr(report.start + 2));
    cols = ReadInt16(reply.substr(report.semicolon + 1));
  }
}

void DetectTerminal(Door& door) {
  Session& s = door.session;
  s.ScreenCols = kDefaultCols;
  s.ScreenRows = kDefaultRows;
  s.SplitRow = static_cast<std::int16_t>(kDefaultRows / 2);
  if (s.LocalMode != 0) return;
  // With --charset auto the caller's encoding is asked too: with the size
  // query, or alone where the size is not asked.
  const bool probe = door.machine.line.ProbeCallerCharset();
  if (!door.variant.detectTerminal) {
    // A narrower width the terminal reported to the probe, or else one the
    // line has told (a telnet client's window size), cuts the frame as a
    // size answer does; otherwise 80 columns.
    int told = probe ? ProbeCharsetAndWidth(door) : 0;
    if (told <= 0) told = door.machine.line.Columns();
    if (told > 0 && told < kDefaultCols &&
        LayoutFits(door, s.ScreenRows, static_cast<std::int16_t>(told))) {
      s.ScreenCols = static_cast<std::int16_t>(told);
    }
    return;
  }

  PurgeBuffers(door);
  RemoteText(door, probe ? kSizeQuery + CharsetProbe : kSizeQuery);
  std::int16_t rows = s.ScreenRows, cols = s.ScreenCols;
  ProbeAnswer answer;
  ReadCursorReport(door, rows, cols, probe ? &answer : nullptr);
  if (probe) TakeProbeOutcome(door, answer);
  cols = std::min(cols, kDefaultCols);
  rows = std::min(rows, kDefaultRows);
  if (!LayoutFits(door, rows, cols)) return;  // too small to lay out: 80 x 24
  s.ScreenCols = cols;
  s.ScreenRows = rows;
  s.SplitRow = static_cast<std::int16_t>(rows / 2);
}

}  // namespace door
