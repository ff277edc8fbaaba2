// The split-screen chat loop: each key goes into its side's window, with word
// wrap, Backspace, Tab and Enter; only the sysop's Esc ends the chat.
#include "door/chat/chat_loop.h"

#include <algorithm>
#include <string>
#include <utility>

#include "door/chat/caller_keys.h"
#include "door/chat/chat_screen.h"
#include "door/chat/macros.h"
#include "door/chat/scrolling.h"
#include "door/chat/sysop_chat_keys.h"
#include "door/chat/sysop_wait.h"
#include "door/comm/input.h"
#include "door/comm/modem.h"
#include "door/comm/output.h"
#include "door/numbers.h"
#include "door/screen/ansi.h"

namespace door {
namespace {

const std::string kBackspace = "\b", kTab = "\t", kEnter = "\r", kEsc = "\x1b";
constexpr int kTabWidth = 5;

ChatWindow& Current(Door& door) {
  return door.windows[door.CurrentWindow];
}

bool EndsWord(const Door& door, const std::string& key) {
  return key == " " || key == kEnter || (door.variant.macros && key == std::string(8, ' '));
}

void JoinWord(ChatWindow& w, const std::string& word) {
  w.LineText = w.LineText.empty() ? word : w.LineText + " " + word;
}

// The key at the cursor in the window's colour. A line end on the caller's
// last row would scroll the caller's whole screen, so none is sent there.
void Echo(Door& door) {
  ChatWindow& w = Current(door);
  AnsiLocate(door, w.CursorRow, std::max<std::int16_t>(1, w.CursorCol));
  const int lineEnds = w.CursorRow == door.session.ScreenRows ? 0 : 1;
  SendText(door, w.WindowColour, 0);
  SendText(door, w.CurrentKey, lineEnds);
}

// Moves the word in progress (or an expansion that did not fit) from the end
// of its row to the start of the next one.
void WrapWord(Door& door) {
  ChatWindow& w = Current(door);
  const long rowWidth = door.LineWidth - 1;
  AnsiLocate(door, w.CursorRow, I16(std::max<long>(1, w.CursorCol - Len(w.WordText))));
  SendText(door, w.WindowColour + EscChar + "[K", 0);
  const bool pending = door.ExpansionPending;
  if (pending) {
    // The expansion went into the finished row's line; it belongs to the next
    // row. Taken off first: on the window's last row the new line scrolls and
    // repaints the finished row from its stored line.
    w.LineText.erase(w.LineText.size() - std::min(w.LineText.size(), w.WordText.size()));
  }
  WindowNewLine(door);

  std::string word = w.WordText;
  // Wider than a row (a long expansion): whole rows first.
  while (rowWidth > 0 && Len(word) > rowWidth) {
    AnsiLocate(door, w.CursorRow, 1);
    w.LineText = word.substr(0, static_cast<std::size_t>(rowWidth));
    SendText(door, w.LineText, 0);
    word.erase(0, static_cast<std::size_t>(rowWidth));
    WindowNewLine(door);
  }
  AnsiLocate(door, w.CursorRow, w.CursorCol);
  SendText(door, word, 0);
  if (pending) {
    w.CursorCol = I16(w.CursorCol + Len(word));
    w.LineText = word;
    door.ExpansionPending = false;
    w.WordText.clear();
  } else {
    w.CursorCol = I16(w.CursorCol + Len(word) - 1);
    w.LineText.clear();
    w.WordText = word;
  }
  w.CurrentKey.clear();
}

void Backspace(Door& door) {
  ChatWindow& w = Current(door);
  if (!w.WordText.empty()) {
    w.WordText.pop_back();
  } else if (!w.LineText.empty()) {
    // The cell before the cursor is the blank after the line's last word,
    // so that word is being typed again.
    const std::size_t blank = w.LineText.rfind(' ');
    if (blank == std::string::npos) {
      w.WordText = std::exchange(w.LineText, std::string());
    } else {
      w.WordText = w.LineText.substr(blank + 1);
      w.LineText.erase(blank);
    }
  }
  if (w.CursorCol > 1) {
    w.CursorCol = I16(w.CursorCol - 1);
    EraseCell(door);
  } else {
    EraseCell(door);
    w.CursorCol = I16(door.LineWidth - 1);
    w.CursorRow = I16(w.CursorRow - 1);
    if (w.CursorRow < w.TopRow) w.CursorRow = w.BottomRow;
    EraseCell(door);
  }
}

void Tab(Door& door) {
  ChatWindow& w = Current(door);
  if (w.CursorCol + kTabWidth > door.LineWidth) {
    // No room to move: the word typed so far stays with this row.
    if (!w.WordText.empty()) JoinWord(w, std::exchange(w.WordText, std::string()));
    w.CurrentKey.clear();
    WindowNewLine(door);
    return;
  }
  // As many blanks as the cursor moves, so the stored line matches the screen.
  w.CurrentKey = std::string(kTabWidth, ' ');
  TrackWord(door);
  w.CursorCol = I16(w.CursorCol + kTabWidth);
  AnsiLocate(door, w.CursorRow, w.CursorCol);
}

void Enter(Door& door) {
  TrackWord(door);
  // An expansion too long for this row starts the next one, then the line ends.
  if (door.ExpansionPending) WrapWord(door);
  WindowNewLine(door);
}

void OrdinaryKey(Door& door) {
  ChatWindow& w = Current(door);
  const std::string key = w.CurrentKey;
  TrackWord(door);
  if (w.CursorCol >= door.LineWidth && (door.variant.spaceWraps || key != " ")) {
    const bool inWord = !EndsWord(door, key);
    if (inWord && w.CursorCol - Len(w.WordText) + Len(key) <= 1) {
      // The word already fills the row from column 1: it is broken here and
      // the key starts the next row.
      JoinWord(w, w.WordText.substr(0, w.WordText.size() - key.size()));
      w.WordText = key;
      WindowNewLine(door);
    } else {
      WrapWord(door);
    }
  }
  Echo(door);
  w.CursorCol = I16(w.CursorCol + 1);
  if (w.CursorCol > door.LineWidth) WindowNewLine(door);
  w.CurrentKey.clear();
}

// Puts a key from `source`, come at `now`, into its window; false when it
// ends the chat.
bool RouteKey(Door& door, KeyFrom source, const std::string& key, double now) {
  if (key.empty()) return true;
  if (source == KeyFrom::Sysop) {
    door.CurrentWindow = SysopWindow;
    const SysopChatKey typed = TakeSysopKey(key);
    if (typed.key == kEsc) return false;
    if (typed.ring) SendText(door, "\a", 0);
    if (!typed.key.empty()) HandleKey(door, typed.key);
  } else if (source == KeyFrom::Caller) {
    // Several bytes that arrived together are that many keys; control bytes
    // and the terminal's key sequences are none.
    door.CurrentWindow = CallerWindow;
    for (const char ch : key) {
      const std::string typed = TakeCallerByte(door.callerKeys, ch, now);
      if (!typed.empty()) HandleKey(door, typed);
    }
  }
  return true;
}

}  // namespace

void EraseCell(Door& door) {
  ChatWindow& w = Current(door);
  AnsiLocate(door, w.CursorRow, w.CursorCol);
  SendText(door, " ", 0);
  AnsiLocate(door, w.CursorRow, w.CursorCol);
}

void TrackWord(Door& door) {
  ChatWindow& w = Current(door);
  if (EndsWord(door, w.CurrentKey)) {
    if (door.variant.macros) ExpandMacro(door);
    JoinWord(w, w.WordText);
    if (!door.ExpansionPending) w.WordText.clear();
  } else {
    w.WordText += w.CurrentKey;
  }
}

void HandleKey(Door& door, const std::string& key) {
  ChatWindow& w = Current(door);
  w.CurrentKey = key;
  if (key == kBackspace) {
    Backspace(door);
  } else if (key == kTab) {
    Tab(door);
  } else if (key == kEnter) {
    Enter(door);
  } else {
    OrdinaryKey(door);
  }
}

void ChatLoop(Door& door) {
  Session& s = door.session;
  const std::int16_t split = s.SplitRow;
  door.LineWidth = I16(s.ScreenCols - 2);
  for (std::int16_t n = 0; n < 2; ++n) {
    ChatWindow& w = door.windows[n];
    w.LineText.clear();
    w.WordText.clear();
    w.CurrentKey.clear();
    w.CursorCol = 1;
    w.TopRow = I16(n * split + 2);
    w.BottomRow = I16((n + 1) * split);
  }

  BeginSysopWait(door);
  // What the caller typed while its terminal was asked its size goes first.
  RouteKey(door, KeyFrom::Caller, std::exchange(door.heldCallerInput, std::string()),
           door.machine.clock.Elapsed());
  for (;;) {
    // What the keys handled so far wrote leaves now, before the next wait;
    // not while the sysop's keys read ahead (during a wait for room) are
    // still to come: a paste keeps to one write per pass, as it does while
    // its keys wait in the keyboard.
    if (door.keysAhead.empty()) door.machine.line.Flush();
    CarrierCheck(door);
    const std::string key = GetKey(door, SysopWaitWatch(door));
    if (s.KeySource == KeyFrom::SysopCommand) {
      s.KeySource = KeyFrom::Nobody;
      DrawChatScreen(door);
      continue;
    }
    // GetKey took the time the key came.
    if (!RouteKey(door, s.KeySource, key, door.lastKeyAt)) return;
  }
}

}  // namespace door
