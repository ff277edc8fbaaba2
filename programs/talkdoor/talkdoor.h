// Program A: its variant and its main flow.
#pragma once

#include "door/door.h"
#include "platform/platform.h"

namespace talkdoor {

inline constexpr const char* kProgramVersion = ".114";

door::Variant ProgramAVariant();
// The whole run, from the start-up constants to its Ending; ends by
// platform::ProcessEnded.
[[noreturn]] void RunTalkdoor(platform::Platform& machine);

}  // namespace talkdoor
