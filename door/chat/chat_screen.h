// The chat's set-up, its frame and its end.
#pragma once

#include "door/door.h"

namespace door {

void ChatSession(Door& door);
void DrawChatScreen(Door& door);
void ClearChatScreen(Door& door);

}  // namespace door
