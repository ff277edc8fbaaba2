// Program B: its variant, the caller panel it shows the sysop at start-up,
// and its start-up sequence, strictly in order.
#include "programs/talkdoor-b/talkdoor_b.h"

#include "door/chat/chat_screen.h"
#include "door/comm/output.h"
#include "door/comm/waits.h"
#include "door/numbers.h"
#include "door/screen/ansi.h"
#include "door/session/config.h"
#include "door/session/exits.h"
#include "door/session/start_up.h"

namespace talkdoor_b {

door::Variant ProgramBVariant() {
  door::Variant v;
  v.nodeIsWholeTail = true;          // "3 X" is node "3 X"
  v.localModeForcesGraphics = true;  // the sysop at the console always gets ANSI

  v.bannerBoxCol = 1;
  v.bannerTextCol = 2;
  v.bannerBottomBars = true;  // the caller panel's two rows

  v.afterBanner = [](door::Door& d) { CallerPanel(d); };
  v.macros = false;
  v.detectTerminal = false;  // always 80 x 24

  v.sysopColour = "[;1;32;40m";   // bright green on black
  v.callerColour = "[;1;33;40m";  // bright yellow on black
  v.frameColour = "[;1;36;44m";   // bright cyan on blue
  v.titleColour = "[;1;33;44m";   // bright yellow on blue
  v.titleLead = "\xB0*>>> ";
  v.titleTail = " presents ORBIT Chat <<<*\xB0";
  v.sysopLabelLead = "\xB0\x18";  // arrows pointing at each side's window
  v.sysopLabelTail = "\x18\xB0";
  v.callerLabelLead = "\xB0\x19";
  v.callerLabelTail = "\x19\xB0";
  v.clearWindowsOnDraw = true;
  v.cursorAfterDraw = false;

  v.spaceWraps = false;
  v.scroll = door::ScrollRule::LastFourLines;
  v.resetBeforeEnd = false;
  return v;
}

void CallerPanel(door::Door& door) {
  using namespace door;
  const Session& s = door.session;
  // The caller's particulars are for the sysop only.
  LocalOnly(door, [&] {
    AnsiColor(door, AttrNormal, AttrBold, White, Blue);
    AnsiLocate(door, 24, 1);
    LocalText(door, "User Name: " + s.UserName, 0);
    AnsiLocate(door, 24, 42);
    LocalText(door, "From: " + s.UserCity, 0);
    AnsiLocate(door, 25, 1);
    LocalText(door, "Security Level: " + s.SecurityText, 0);
    AnsiLocate(door, 25, 25);
    LocalText(door, "Time Remaining:" + FormatDisplay(s.MinutesLeft), 0);
    AnsiLocate(door, 8, 1);
  });
}

void RunTalkdoorB(platform::Platform& machine) {
  // The ANSI constants are compile-time values of their module; everything
  // else starts empty or 0 in the Session record.
  door::Door door(machine, ProgramBVariant());
  door.session.ProgramName = "TALKDOOR";
  door.session.ProgramVersion = kProgramVersion;
  door::RunDoor(door, [&] {
    door::SetCommandLine(door, machine.process.CommandTail());
    door::ReadConfigAndDropFile(door);
    door::CommInit(door);                    // the banner, then the caller panel
    door::WaitSeconds(door, kPanelSeconds);  // time to read the panel
    door::ChatSession(door);
  });
}

}  // namespace talkdoor_b
