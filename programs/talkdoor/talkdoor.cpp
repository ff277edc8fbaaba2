// Program A: its variant and its start-up sequence, strictly in order.
#include "programs/talkdoor/talkdoor.h"

#include "door/chat/chat_screen.h"
#include "door/chat/macros.h"
#include "door/session/config.h"
#include "door/session/exits.h"
#include "door/session/start_up.h"
#include "door/session/status_line.h"
#include "door/session/sysop_keys.h"

namespace talkdoor {

door::Variant ProgramAVariant() {
  door::Variant v;
  v.nodeIsWholeTail = false;
  v.localModeForcesGraphics = false;

  v.bannerBoxCol = 3;
  v.bannerTextCol = 4;
  v.bannerBottomBars = false;

  v.afterBanner = [](door::Door& d) { door::StatusLine(d); };
  v.macros = true;
  v.sysopKeys = door::SysopKeys;
  v.detectTerminal = true;

  v.sysopColour = "[;1;35;40m";   // bright magenta on black
  v.callerColour = "[;1;37;40m";  // bright white on black
  v.frameColour = "[;1;37;44m";   // bright white on blue
  v.titleColour = "";             // the title is drawn in the frame colour
  v.titleLead = "\xB5 ";
  v.titleTail = " presents ORBIT Chat \xC6";
  v.sysopLabelLead = "\xBE";  // the tab opens up, towards the sysop's window
  v.sysopLabelTail = "\xD4";
  v.callerLabelLead = "\xB8";  // and down, towards the caller's
  v.callerLabelTail = "\xD5";
  v.clearWindowsOnDraw = false;
  v.cursorAfterDraw = true;

  v.spaceWraps = true;
  v.scroll = door::ScrollRule::HalfWindow;
  v.resetBeforeEnd = true;
  return v;
}

void RunTalkdoor(platform::Platform& machine) {
  // The ANSI constants and the sysop's F1/F10 codes are compile-time values of
  // their modules; everything else starts empty or 0 in the Session record.
  door::Door door(machine, ProgramAVariant());
  door.session.ProgramName = "TALKDOOR";
  door.session.ProgramVersion = kProgramVersion;
  door::RunDoor(door, [&] {
    door::SetCommandLine(door, machine.process.CommandTail());
    door::ReadConfigAndDropFile(door);
    door::CommInit(door);
    door::LoadMacros(door);
    door::ChatSession(door);
  });
}

}  // namespace talkdoor
