// MACROS.DEF from arbitrary bytes: the table keeps its bounds, and a chat in
// which the sysop types every abbreviation (ended by a space and by Enter)
// runs to the sysop's Esc with the cursor always on the screen.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "door/chat/macros.h"
#include "fuzz/fuzz_checks.h"
#include "programs/talkdoor/talkdoor.h"
#include "tests/node_files.h"

namespace {

using fuzzing::Require;

bool Typable(const std::string& word) {
  for (const unsigned char ch : word) {
    if (ch < 0x20 || ch == 0x7F) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const door::MacroTable table = door::ParseMacros(bytes);
  Require(table.entries.size() <= static_cast<std::size_t>(door::MaxMacros), "more than 49 macros");
  std::size_t taken = 0;
  for (const door::MacroEntry& e : table.entries) {
    for (const char ch : e.MacroName) {
      Require(!(ch >= 'a' && ch <= 'z'), "an abbreviation is not upper case", e.MacroName);
    }
    Require((e.MacroName + e.MacroText).find_first_of("\r\n\x1a") == std::string::npos,
            "a macro holds a line end or ^Z", e.MacroName + "," + e.MacroText);
    taken += e.MacroName.size() + e.MacroText.size();
  }
  Require(taken <= size, "the table holds more than the file");

  // A chat in local mode with these macros; the sysop types each abbreviation.
  sim::Machine machine;
  door_test::WriteNode(machine, door_test::LocalDrop());
  machine.SetCommandTail("1");
  machine.WriteFile("MACROS.DEF", bytes);
  double at = 1;
  std::size_t typed = 0;
  for (const door::MacroEntry& e : table.entries) {
    if (!Typable(e.MacroName) || typed++ == 8) continue;
    machine.LocalKeys(at, "x " + e.MacroName + " " + e.MacroName + "\r");
    at += 1;
  }
  machine.LocalKeys(at, "done\r");
  machine.LocalKey(at + 1, "\x1b");
  Require(fuzzing::RunChecked(machine, talkdoor::RunTalkdoor, at + 60), "the chat did not end");
  Require(machine.LocalBytes().find("Chat over.  BBS resuming") != std::string::npos,
          "the sysop's Esc did not end the chat");
  const std::vector<std::string> log = fuzzing::CheckedLog(machine.ReadFile("TALKDOO1.LOG"));
  Require(!log.empty() && log.back() == "JOHN DOE Exited Door.", "the exit line is not last");
  if (bytes.find('\x1b') == std::string::npos) {
    fuzzing::CheckLocates(machine.LocalBytes(), 25, 80);
  }
  return 0;
}
