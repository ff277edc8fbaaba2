// The driver modes at start-up (FOSSIL, the door's own serial driver, local)
// and the screen they lead to.
#include "door/session/start_up.h"

#include <cstdint>

#include "door/comm/drivers.h"
#include "door/comm/fossil_mode.h"
#include "door/comm/input.h"
#include "door/comm/output.h"
#include "door/comm/waits.h"
#include "door/screen/ansi.h"
#include "door/screen/boxes.h"
#include "door/session/log.h"

namespace door {
namespace {

// Where and how long a log notice held for the set-up screen is shown: the
// row below the banner box, for long enough to read it.
constexpr std::int16_t kLogNoticeRow = 7;
constexpr double kLogNoticeSeconds = 3;

}  // namespace

void CommInit(Door& door) {
  Session& s = door.session;
  door.lastKeyAt = door.machine.clock.Elapsed();
  door.machine.process.SetOutputWaitCheck([&door] { return OutputMayWait(door); });
  if (s.FossilFlag == -1 && s.Online == 1) {
    if (FossilOpen(door)) {
      AnsiColor(door, AttrBlink, AttrBold, Red, Black);
      LocalText(door, "FOSSIL FOUND!", 1);
      AnsiColor(door, AttrNormal, AttrNormal, White, Black);
      PurgeBuffers(door);
      WriteLog(door, "FOSSIL present and ACTIVATED!");
    } else {
      ConsolePrint(door, "\aCannot Initialize FOSSIL!!\a\r\n");
      WriteLog(door, "Fossil Not Active.  Normal Comm routines used!");
      // Back to the door's own driver, which numbers the port from COM1.
      s.FossilFlag = 0;
      ChooseMode(door);
      s.ComPort = static_cast<std::int16_t>(s.ComPort + 1);
      OpenPorts(door);
    }
  } else {
    WriteLog(door, "FOSSIL overridden or Not Present.  Normal Comm Routines activated!");
    OpenPorts(door);
  }
  ShowBanner(door);
  if (door.variant.afterBanner) door.variant.afterBanner(door);
  door.localScreenSetUp = true;
  if (!door.logTroubleHeld.empty()) {
    // Under the banner, with time to read it before the chat screen is drawn.
    LocalOnly(door, [&] {
      AnsiColor(door, AttrNormal, AttrBold, White, Black);
      AnsiLocate(door, kLogNoticeRow, 1);
    });
    ShowHeldLogTrouble(door);
    WaitSeconds(door, kLogNoticeSeconds);
  }
}

}  // namespace door
