// The sysop's keys as the chat takes them. The local keyboard gives control
// bytes for Ctrl+letter as a PC keyboard does; the local console shows them
// as glyphs, but the caller's terminal would act on them (LF, VT and FF move
// its cursor, SO switches its character set), and the stored line would send
// them again after a word wrap or a scroll repaint, on both screens.
#pragma once

#include <string>

namespace door {

// What the chat does with one key from the local keyboard.
struct SysopChatKey {
  std::string key;    // the key for the window: "" for none
  bool ring = false;  // Ctrl+G: ring both sides' bells, nothing stored
};

// Backspace, Tab, Enter and Esc are the chat's own keys; DEL is Backspace and
// LF (Ctrl+J) is Enter; every other control byte is dropped. Printable keys
// pass unchanged; a two-byte extended key (NUL and a scan code, which program
// B's chat is handed) types nothing.
SysopChatKey TakeSysopKey(const std::string& key);

}  // namespace door
