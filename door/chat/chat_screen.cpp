// The chat's set-up, its frame (title bar, separator with both names) and its
// end; the program's variant gives colours, title and label bytes.
#include "door/chat/chat_screen.h"

#include <algorithm>
#include <string>

#include "door/chat/chat_loop.h"
#include "door/comm/output.h"
#include "door/numbers.h"
#include "door/screen/ansi.h"
#include "door/session/chat_record.h"
#include "door/session/log.h"
#include "door/session/status_line.h"
#include "door/session/terminal.h"

namespace door {
namespace {

constexpr int kFrameCols = 80;
constexpr std::int16_t kSysopLabelCol = 3, kCallerLabelCol = 43;

// lead + name + tail, the name shortened so the whole ends by column `lastCol`.
std::string Label(const std::string& lead, const std::string& name, const std::string& tail,
                  int firstCol, int lastCol) {
  const int room = lastCol - firstCol + 1 - static_cast<int>(lead.size() + tail.size());
  return lead + name.substr(0, static_cast<std::size_t>(std::max(room, 0))) + tail;
}

// A door with no sysop at its screen may have the machine page one.
void PageSysop(Door& door) {
  const Session& s = door.session;
  std::string error;
  if (door.machine.process.PageSysop(s.NodeNumber, s.UserName, s.SysopName, error)) return;
  WriteLog(door, "Cannot page the sysop: " + error);
}

}  // namespace

void ClearChatScreen(Door& door) {
  SendText(door, EscChar + "[2J", 0);
  StatusLine(door);
  AnsiLocate(door, 1, 1);
}

void DrawChatScreen(Door& door) {
  const Session& s = door.session;
  const Variant& v = door.variant;
  // A caller narrower than 80 columns gets the frame cut at its last column,
  // as the labels are, so nothing of it wraps into the windows.
  const int lastCol = std::min<int>(kFrameCols, s.ScreenCols);
  const std::string doubleRule(static_cast<std::size_t>(lastCol), '\xCD');
  const std::int16_t separator = static_cast<std::int16_t>(s.SplitRow + 1);

  ClearChatScreen(door);
  AnsiLocate(door, 1, 1);
  SendText(door, door.FrameColour + doubleRule, 0);

  // Centred on column 40, a half to the even column; a board name too long
  // for that is cut so the title still starts in column 1.
  const std::size_t maxName =
      78 - std::min<std::size_t>(78, v.titleLead.size() + v.titleTail.size());
  const std::string title = v.titleLead + s.BbsName.substr(0, maxName) + v.titleTail;
  const auto titleCol =
      static_cast<std::int16_t>(RoundHalfEven(40.0 - static_cast<double>(title.size()) / 2.0));
  const int titleRoom = lastCol - titleCol + 1;
  if (titleRoom > 0) {
    AnsiLocate(door, 1, titleCol);
    SendText(door,
             (v.titleColour.empty() ? door.FrameColour : EscChar + v.titleColour) +
                 title.substr(0, static_cast<std::size_t>(titleRoom)),
             0);
  }

  AnsiLocate(door, separator, 1);
  SendText(door, door.FrameColour + doubleRule, 0);
  // The sysop's label stops short of the caller's; the caller's at the row's end.
  AnsiLocate(door, separator, kSysopLabelCol);
  SendText(door,
           door.FrameColour + Label(v.sysopLabelLead, s.SysopName, v.sysopLabelTail, kSysopLabelCol,
                                    kCallerLabelCol - 1),
           0);
  AnsiLocate(door, separator, kCallerLabelCol);
  SendText(door,
           door.FrameColour +
               Label(v.callerLabelLead, s.UserName, v.callerLabelTail, kCallerLabelCol, lastCol),
           0);

  if (v.cursorAfterDraw) {
    const ChatWindow& w = door.windows[door.CurrentWindow];
    AnsiLocate(door, w.CursorRow, w.CursorCol);
  }
  StatusLine(door);

  if (v.clearWindowsOnDraw) {
    SendText(door, EscChar + "[0m", 0);
    for (int row = 2; row <= s.SplitRow; ++row) {
      AnsiLocate(door, static_cast<std::int16_t>(row), 1);
      SendText(door, EscChar + "[K", 0);
    }
    SendText(door, EscChar + "[0m", 0);
    for (int row = s.SplitRow + 2; row <= s.ScreenRows; ++row) {
      AnsiLocate(door, static_cast<std::int16_t>(row), 1);
      SendText(door, EscChar + "[K", 0);
    }
  }
}

std::string BeginChat(Door& door) {
  Session& s = door.session;
  const Variant& v = door.variant;
  door.CurrentWindow = SysopWindow;
  DetectTerminal(door);

  door.windows = {};
  ChatWindow& sysop = door.windows[SysopWindow];
  sysop.CursorRow = 2;
  sysop.CursorCol = 1;
  sysop.WindowColour = EscChar + v.sysopColour;
  ChatWindow& caller = door.windows[CallerWindow];
  caller.CursorRow = static_cast<std::int16_t>(s.SplitRow + 2);
  caller.CursorCol = 1;
  caller.WindowColour = EscChar + v.callerColour;
  s.KeySource = KeyFrom::Nobody;

  std::string savedStatusColour = s.StatusColour;
  door.FrameColour = EscChar + v.frameColour;
  s.StatusColour = door.FrameColour;
  DrawChatScreen(door);
  AnsiLocate(door, 2, 1);
  return savedStatusColour;
}

void EndChat(Door& door, const std::string& savedStatusColour) {
  Session& s = door.session;
  RecordChatEnd(door, kEndedByEsc);
  s.KeySource = KeyFrom::Nobody;
  ClearChatScreen(door);
  if (door.variant.resetBeforeEnd) {
    SendText(door, EscChar + "[0m", 1);
    SendText(door, EscChar + "[2J" + "Chat over.  BBS resuming", 1);
  } else {
    // Program B: the message comes out in the colour last sent.
    SendText(door, "Chat over.  BBS resuming", 1);
  }
  s.StatusColour = savedStatusColour;
}

void ChatSession(Door& door) {
  const std::string savedStatusColour = BeginChat(door);
  RecordChatStart(door);
  PageSysop(door);
  ChatLoop(door);
  EndChat(door, savedStatusColour);
}

}  // namespace door
