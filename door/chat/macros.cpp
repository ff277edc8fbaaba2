// Abbreviation macros (program A): the table read from MACROS.DEF before the
// chat, and the expansion of a finished word in either window.
#include "door/chat/macros.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/comm/output.h"
#include "door/comm/waits.h"
#include "door/numbers.h"
#include "door/screen/ansi.h"
#include "door/screen/boxes.h"
#include "door/session/fields.h"
#include "door/session/log.h"
#include "platform/ascii.h"

namespace door {
namespace {

const std::string kMacroFile = "MACROS.DEF";
// 49 pairs never need more; a larger file is read only this far.
constexpr std::size_t kMaxFileBytes = 1 << 20;
// The windows' cursor columns are 16-bit and an expansion moves the cursor by
// its length before the word wrap takes it: a longer one would wrap the column
// round. No abbreviation needs more; the rest of a longer one is dropped.
constexpr std::size_t kMaxExpansion = 16 * 1024;

const char* const kHelpLines[] = {
    "Could not Find MACROS.DEF!",
    "MACROS.DEF looks like this....",
    "MACRO,FULL SPELLING",
    "I.E.",
    "MS,MicroSoft",
    "DOS,Disk Operating System",
};

}  // namespace

MacroTable ParseMacros(const std::string& fileBytes) {
  MacroTable table;
  FieldReader reader(fileBytes);
  while (!reader.AtEnd() && table.entries.size() < static_cast<std::size_t>(MaxMacros)) {
    MacroEntry entry;
    entry.MacroName = platform::AsciiUpper(WithoutControls(reader.ReadField()));
    // A file that ends after an abbreviation gives that entry an empty
    // expansion. What goes to the caller carries no control bytes, and the
    // cursor moves by the cells it shows.
    entry.MacroText = WithoutControls(reader.ReadField());
    if (entry.MacroText.size() > kMaxExpansion) entry.MacroText.resize(kMaxExpansion);
    table.entries.push_back(std::move(entry));
  }
  return table;
}

void LoadMacros(Door& door) {
  door.macros = MacroTable{};
  platform::Files& files = door.machine.files;
  if (!files.Exists(kMacroFile)) {
    for (const char* line : kHelpLines) LocalText(door, line, 1);
    WaitSeconds(door, 2);
    return;
  }

  std::string bytes, error;
  const bool read = files.ReadText(kMacroFile, kMaxFileBytes, bytes, error);
  DrawBox(door, 10, 1, 33, 2, Red);
  AnsiLocate(door, 11, 3);
  SendText(door, "Please wait, loading MACROS", 1);
  if (read) door.macros = ParseMacros(bytes);
  FillArea(door, 10, 1, 33, 3, White);
  if (!read) {
    // Found but unreadable: the sysop learns why, now and in the log; the
    // chat runs without macros.
    LocalText(door, "Cannot read " + kMacroFile + ": " + error, 1);
    WriteLog(door, "Can't read " + kMacroFile + ": " + error);
    WaitSeconds(door, 2);
  }
}

void ExpandMacro(Door& door) {
  ChatWindow& w = door.windows[door.CurrentWindow];
  const std::string typed = platform::AsciiUpper(w.WordText);
  const auto& entries = door.macros.entries;
  const auto match = std::find_if(entries.begin(), entries.end(),
                                  [&](const MacroEntry& e) { return e.MacroName == typed; });
  if (match == entries.end()) return;

  const std::string& text = match->MacroText;
  const long grow = Len(text) - Len(w.WordText);
  door.ExpansionPending = true;
  // The typed word's first cell; never left of the row, whatever Tabs did.
  const long first = std::max(1L, w.CursorCol - Len(w.WordText));
  AnsiLocate(door, w.CursorRow, I16(first));
  if (w.CursorCol + grow < door.LineWidth) {
    // A shorter expansion blanks the cells of the word it did not cover.
    const long uncovered = std::max(0L, w.CursorCol - first - Len(text));
    SendText(door, w.WindowColour + text + std::string(static_cast<std::size_t>(uncovered), ' '),
             0);
    door.ExpansionPending = false;
  }
  // When it did not fit, the chat loop's word wrap shows it on the next row.
  w.CursorCol = I16(w.CursorCol + grow);
  w.WordText = text;
}

}  // namespace door
