// Program B: its variant, its main flow and its caller panel.
#pragma once

#include "door/door.h"
#include "platform/platform.h"

namespace talkdoor_b {

inline constexpr const char* kProgramVersion = ".002";
// The caller panel stays this long before the chat screen replaces it.
inline constexpr int kPanelSeconds = 2;

door::Variant ProgramBVariant();
void CallerPanel(door::Door& door);
[[noreturn]] void RunTalkdoorB(platform::Platform& machine);

}  // namespace talkdoor_b
