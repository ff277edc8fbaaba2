// The door's one context: the Session record, the machine, the chat windows,
// the macro table and the program's variant. Every operation of the door is a
// free function on Door&.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "door/chat/caller_keys.h"
#include "door/chat/chat_window.h"
#include "door/session/session.h"
#include "platform/platform.h"

namespace door {

struct Door;

// Which driver the door talks to the caller's line through.
enum class DriverMode { Fossil, Serial, Local };

// How a full chat window makes room: A moves half a window up, B keeps the
// last four lines.
enum class ScrollRule { HalfWindow, LastFourLines };

// What differs between the two programs: values and a few hooks, chosen by
// each program's main.
struct Variant {
  // NodeNumber from CommandLine: A takes the leading number, B the whole tail.
  bool nodeIsWholeTail = false;
  // B: COM0 forces Graphics 1 (the sysop always gets ANSI).
  bool localModeForcesGraphics = false;

  // Banner form.
  int bannerBoxCol = 3;
  int bannerTextCol = 4;
  bool bannerBottomBars = false;

  // Drawn after the banner by CommInit: A's StatusLine, B's CallerPanel.
  std::function<void(Door&)> afterBanner;
  // A loads MACROS.DEF; B has no macros (eight blanks are then an ordinary key).
  bool macros = true;
  // A reads the local key through its sysop's command keys (SysopKeys: a
  // command, or the key in LocalKey); B, without them, hands extended keys to
  // the chat.
  std::function<void(Door&)> sysopKeys;

  // Terminal detection: A asks the caller's terminal, B uses 80 x 24.
  bool detectTerminal = true;

  // Chat screen.
  std::string sysopColour;  // stored texts, ESC goes in front
  std::string callerColour;
  std::string frameColour;
  std::string titleColour;  // empty: the title uses the frame colour
  std::string titleLead;    // bytes before the board name
  std::string titleTail;    // bytes after it
  std::string sysopLabelLead, sysopLabelTail;
  std::string callerLabelLead, callerLabelTail;
  bool clearWindowsOnDraw = false;
  bool cursorAfterDraw = true;

  // Chat loop: B's space never starts a word wrap.
  bool spaceWraps = true;
  ScrollRule scroll = ScrollRule::HalfWindow;
  // End: A sends ESC[0m CR LF and clears again before the message.
  bool resetBeforeEnd = true;
};

// The fields the design names keep its names (CurrentWindow, LineWidth, ...);
// the door's own additions are written in lower camel case.
struct Door {
  Door(platform::Platform& onMachine, Variant chosen)
      : machine(onMachine), variant(std::move(chosen)) {}
  // The machine must not ask a door that has gone (CommInit gave it the check).
  ~Door() { machine.process.SetOutputWaitCheck(nullptr); }
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  platform::Platform& machine;
  Variant variant;
  Session session;

  std::array<ChatWindow, 2> windows{};
  std::int16_t CurrentWindow = SysopWindow;
  std::int16_t LineWidth = 78;
  std::string FrameColour;
  MacroTable macros;
  bool ExpansionPending = false;

  // What the caller typed while its terminal was asked for its size; the chat
  // loop takes it before its first GetKey, so none of it is lost.
  std::string heldCallerInput;
  // Where the caller's bytes stand between keys (a sequence may span reads).
  CallerKeys callerKeys;

  // The driver mode the drop file chose (ChooseMode), kept here as every
  // byte either side gets asks it; the FOSSIL's fallback changes it once.
  DriverMode mode = DriverMode::Serial;
  // The door has the caller's line open: the FOSSIL initialised or the own
  // serial driver's port open. The console is always there.
  bool lineOpen = false;

  // The sysop's keys read while output waited for room in the caller's line,
  // oldest first: the door's next reads of the keyboard take them.
  std::deque<std::string> keysAhead;
  // When the door last took a key from either side (monotonic seconds).
  double lastKeyAt = 0;
  // The sysop's Esc or End was read ahead, or the idle limit passed, while
  // output waited: the run is ending, and output no longer waits for a
  // caller who does not take it. asleepWhileSending: it was the idle limit.
  bool leaving = false;
  bool asleepWhileSending = false;
  // The caller waits for a sysop who is not at the door (door/chat/
  // sysop_wait.h): the waiting line is up, the caller's Esc leaves, and the
  // wait ends at `waitUntil` (monotonic; 0 without a limit).
  bool waitingForSysop = false;
  double waitUntil = 0;

  // The log could not be written and the sysop has been told; told once a run.
  bool logTroubleShown = false;
  // A notice found before the banner has cleared the local screen waits here
  // for it; localScreenSetUp says the banner is up and a notice shows at once.
  std::string logTroubleHeld;
  bool localScreenSetUp = false;
  // The chat's lines go to the machine's chat record from its start to its end.
  bool chatRecording = false;
  // The chat record could not be kept and the sysop has been told; once a run.
  bool recordTroubleShown = false;
};

}  // namespace door
