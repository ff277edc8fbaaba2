// Program B: its variant, its main flow and its caller panel.
#pragma once

#include "door/door.h"
#include "platform/platform.h"

namespace talkdoor_b {

door::Variant ProgramBVariant();
void CallerPanel(door::Door& door);
[[noreturn]] void RunTalkdoorB(platform::Platform& machine);

}  // namespace talkdoor_b
