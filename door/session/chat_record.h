// The chat as the machine records it outside the door: its start, each line
// as it is finished, and how it ended.
#pragma once

#include <cstdint>
#include <string>

#include "door/door.h"

namespace door {

// How a chat can end, as its record says.
extern const char* const kEndedByEsc;
extern const char* const kEndedByEndKey;
extern const char* const kEndedByEndKeyNoHangUp;
extern const char* const kEndedByCarrierLoss;
extern const char* const kEndedByIdleLimit;
extern const char* const kEndedByStop;
extern const char* const kEndedBySysopAbsent;
extern const char* const kEndedByCallerLeft;

void RecordChatStart(Door& door);
// Window `n`'s line in progress (LineText) is finished.
void RecordFinishedLine(Door& door, std::int16_t n);
// Finishes the lines still open and records the end; nothing once recorded
// or before the chat has started.
void RecordChatEnd(Door& door, const std::string& how);

}  // namespace door
