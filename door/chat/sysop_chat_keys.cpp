// The sysop's keys made into the chat's keys.
#include "door/chat/sysop_chat_keys.h"

namespace door {

SysopChatKey TakeSysopKey(const std::string& key) {
  // An extended key has no character: its scan code is no letter to type.
  if (key.size() == 2 && key[0] == '\0') return {};
  if (key.size() != 1) return {key};
  const auto ch = static_cast<unsigned char>(key[0]);
  switch (ch) {
    case 0x07:
      return {"", true};
    case 0x08:
    case 0x09:
    case 0x0D:
    case 0x1B:
      return {key};
    case 0x7F:
      return {"\b"};
    case 0x0A:
      return {"\r"};
    default:
      if (ch < 0x20) return {};
      return {key};
  }
}

}  // namespace door
