// Ends a window's row; a full window is moved up and repainted from its line
// buffer, so the terminal never scrolls and the other window stays put.
#include "door/chat/scrolling.h"

#include <string>

#include "door/comm/output.h"
#include "door/numbers.h"
#include "door/screen/ansi.h"
#include "door/session/chat_record.h"

namespace door {
namespace {

const std::string& SlotOrEmpty(const ChatWindow& w, int slot) {
  static const std::string kEmpty;
  return slot >= 0 && slot < static_cast<int>(w.LineBuffer.size()) ? w.LineBuffer[slot] : kEmpty;
}

// Program A: up by half a window. The window has S - 1 rows; the lines after
// the first H = S / 2 (rounded down) are kept at the top.
void ScrollHalf(Door& door, ChatWindow& w, int n, int split) {
  const int half = split / 2;
  w.LineBuffer[split - 1] = w.LineText;
  for (int i = 1; i <= split - 1; ++i) {
    w.LineBuffer[i] = SlotOrEmpty(w, half + i);
    SendText(door, w.WindowColour, 0);
    AnsiLocate(door, I16(1 + n * split + i), 1);
    SendText(door, w.LineBuffer[i] + EscChar + "[K", 0);
  }
  // The first row below the kept lines (S - 1 - H of them).
  w.CursorRow = I16(n * split + split - half + 1);
}

// Program B: the window's last four lines move to its top.
void ScrollFour(Door& door, ChatWindow& w, int first, int last) {
  constexpr int kKept = 4;
  const int rows = last - first + 1;
  const int shift = rows - kKept;
  w.LineBuffer[rows] = w.LineText;
  for (int k = 1; k <= rows; ++k) {
    w.LineBuffer[k] = k + shift <= rows ? w.LineBuffer[k + shift] : std::string();
    const auto row = I16(first + k - 1);
    SendText(door, w.WindowColour, 0);
    AnsiLocate(door, row, 1);
    SendText(door, EscChar + "[K", 0);
    AnsiLocate(door, row, 1);
    SendText(door, w.LineBuffer[k], 0);
  }
  w.CursorRow = I16(first + kKept);
}

}  // namespace

void WindowNewLine(Door& door) {
  const int n = door.CurrentWindow;
  const int split = door.session.SplitRow;
  const int first = n * split + 2, last = (n + 1) * split;
  ChatWindow& w = door.windows[n];
  RecordFinishedLine(door, I16(n));

  w.CursorCol = 1;
  w.CursorRow = I16(w.CursorRow + 1);
  if (w.CursorRow <= last) {
    w.LineBuffer[w.CursorRow - n * split - 2] = w.LineText;
    // The new row is erased in the colour last sent.
    AnsiLocate(door, w.CursorRow, 1);
    SendText(door, EscChar + "[K", 0);
    AnsiLocate(door, w.CursorRow, 1);
  } else if (door.variant.scroll == ScrollRule::LastFourLines) {
    ScrollFour(door, w, first, last);
  } else {
    ScrollHalf(door, w, n, split);
  }
  w.LineText.clear();
}

}  // namespace door
