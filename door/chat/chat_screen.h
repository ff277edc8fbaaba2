// The chat's set-up, its frame and its end.
#pragma once

#include <string>

#include "door/door.h"

namespace door {

void ChatSession(Door& door);
// ChatSession's two halves around the chat loop: the set-up and drawing, and
// the closing screen. BeginChat gives back the StatusColour EndChat restores.
std::string BeginChat(Door& door);
void EndChat(Door& door, const std::string& savedStatusColour);
void DrawChatScreen(Door& door);
void ClearChatScreen(Door& door);

}  // namespace door
