// Whether the caller's terminal reads UTF-8: the probe and its answer.
#include "door/session/charset_probe.h"

#include <cctype>

#include "door/screen/ansi.h"
#include "door/session/log.h"

namespace door {
namespace {

struct Position {
  bool found = false;
  long row = 0, col = 0;
  std::size_t start = 0, end = 0;
};

bool Digits(const std::string& text, std::size_t& at, long& value) {
  const std::size_t first = at;
  value = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && at - first < 5) {
    value = value * 10 + (text[at] - '0');
    ++at;
  }
  return at > first;
}

// The first whole report ESC "[" digits ";" digits "R" at or after `from`.
Position NextReport(const std::string& reply, std::size_t from) {
  for (std::size_t at = reply.find("\x1b[", from); at != std::string::npos;
       at = reply.find("\x1b[", at + 1)) {
    Position p;
    std::size_t i = at + 2;
    if (!Digits(reply, i, p.row) || i >= reply.size() || reply[i] != ';') continue;
    ++i;
    if (!Digits(reply, i, p.col) || i >= reply.size() || reply[i] != 'R') continue;
    p.found = true;
    p.start = at;
    p.end = i + 1;
    return p;
  }
  return {};
}

}  // namespace

// The banner's code page 437 went out before: a UTF-8 terminal may have been
// left in the middle of a character by it. Three ⌐ (a continuation byte in
// UTF-8) finish any such character, so the terminal reads the probe afresh.
// Then ├⌐ in code page 437, which are the bytes of é in UTF-8.
const std::string CharsetProbe =
    "\r\xA9\xA9\xA9\r" + EscChar + "[6n" + "\xC3\xA9" + EscChar + "[6n" + "\r" + EscChar + "[K";
// The cursor stops at the right margin: its column is the width.
const std::string CharsetAndWidthProbe = CharsetProbe + EscChar + "[99C" + EscChar + "[6n" + "\r";

ProbeAnswer FindProbeAnswer(const std::string& reply, std::size_t from, bool width) {
  ProbeAnswer answer;
  const Position before = NextReport(reply, from);
  if (!before.found) return answer;
  const Position after = NextReport(reply, before.end);
  if (!after.found) return answer;
  answer.complete = true;
  answer.utf8 = after.row == before.row && after.col == before.col + 1;
  answer.start = before.start;
  answer.end = after.end;
  if (!width) return answer;
  const Position right = NextReport(reply, after.end);
  if (right.found && right.row == before.row && right.col >= before.col) {
    answer.cols = static_cast<int>(right.col);
    answer.end = right.end;
  }
  return answer;
}

void TakeProbeOutcome(Door& door, const ProbeAnswer& answer) {
  door.machine.line.CallerReadsUtf8(answer.utf8);
  if (!answer.complete) {
    WriteLog(door, "Caller's terminal: no answer, CP437");
  } else {
    WriteLog(door, answer.utf8 ? "Caller's terminal: UTF-8" : "Caller's terminal: CP437");
  }
}

}  // namespace door
