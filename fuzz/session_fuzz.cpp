// A whole scripted session, either program, on the simulated machine: the
// fuzzed bytes become what the caller sends and when, a few local keys,
// carrier changes and a stop request, and the sysop's Esc at the end. The
// run must end, with a whole log whose last line is the caller's exit line.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "programs/talkdoor-b/talkdoor_b.h"
#include "programs/talkdoor/talkdoor.h"
#include "tests/node_files.h"

namespace {

using fuzzing::Require;

// Scan codes worth pressing: the function keys, the cursor and editing keys.
constexpr std::uint8_t kScans[] = {59, 60, 61, 62, 63, 64, 65,  66,  67,  68,  71,  72,  73, 75,
                                   77, 79, 80, 81, 82, 83, 115, 116, 117, 118, 132, 141, 145};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::uint8_t flags = in.ConsumeIntegral<std::uint8_t>();
  const bool programB = flags & 1;
  // 0 local, 1 serial, 2 FOSSIL, 3 FOSSIL asked for but not installed.
  const int mode = (flags >> 1) & 3;
  const bool modemLines = !(flags & 8);
  const bool answers = !(flags & 16);
  const bool macros = flags & 32;
  const bool lineRefused = flags & 64;
  const bool noShell = flags & 128;

  sim::Machine machine;
  door_test::DropFile drop = mode == 0 ? door_test::LocalDrop() : door_test::DropFile{};
  if (mode >= 2) drop.fossil = "-1";
  door_test::WriteNode(machine, drop);
  machine.SetCommandTail("1");
  if (mode == 3) machine.SetFossilInstalled(false);
  if (lineRefused) machine.FailLineOpen("device busy");
  if (noShell) machine.FailShell("not found");
  if (macros) {
    machine.WriteFile("MACROS.DEF",
                      "MS,MicroSoft\r\nDOS,Disk Operating System\r\n,empty\r\nL,"
                      "A very long expansion that cannot fit on the row of its abbreviation "
                      "at all, not even close\r\n");
  }
  if (mode != 0) {
    sim::CallerOptions caller;
    caller.modemLines = modemLines;
    caller.answersCursorQuery = answers;
    caller.rows = in.ConsumeIntegralInRange(1, 60);
    caller.cols = in.ConsumeIntegralInRange(1, 132);
    machine.AttachCaller(caller);
  }

  // The script: every step comes some time after the one before.
  double at = 0;
  bool foreignEsc = false;
  while (in.remaining_bytes() > 0) {
    at += in.ConsumeIntegralInRange(0, 2000) / 100.0;
    switch (in.ConsumeIntegralInRange(0, 9)) {
      case 0:
      case 1:
      case 2:
      case 3: {
        const std::string bytes = in.ConsumeRandomLengthString(64);
        foreignEsc = foreignEsc || bytes.find('\x1b') != std::string::npos;
        machine.CallerSends(at, bytes);
        break;
      }
      case 4:
      case 5: {
        // Local typing; the sysop's Esc comes only at the end.
        std::string keys = in.ConsumeRandomLengthString(16);
        for (char& ch : keys) {
          if (ch == '\x1b') ch = 'e';
        }
        machine.LocalKeys(at, keys);
        break;
      }
      case 6:
        machine.ExtendedKey(at,
                            kScans[in.ConsumeIntegralInRange<std::size_t>(0, sizeof kScans - 1)]);
        break;
      case 7:
        machine.ExtendedKey(at, in.ConsumeIntegral<std::uint8_t>());
        break;
      case 8:
        machine.Carrier(at, in.ConsumeBool());
        break;
      case 9:
        if (in.ConsumeIntegralInRange(0, 7) == 0) machine.RequestStop(at);
        break;
    }
  }
  machine.LocalKey(at + 1, "\x1b");

  // Every wait ends at the idle limit at the latest, so the run is bounded.
  const double limit = at + 1000;
  const bool ended = fuzzing::RunChecked(
      machine, programB ? talkdoor_b::RunTalkdoorB : talkdoor::RunTalkdoor, limit);
  Require(ended, "the run did not end");
  const std::vector<std::string> log = fuzzing::CheckedLog(machine.ReadFile("TALKDOO1.LOG"));
  Require(log.size() >= 4, "the log is short");
  Require(log.back() == "JOHN DOE Exited Door.",
          "the last log line is not the exit line: " + log.back());
  if (!foreignEsc) {
    fuzzing::CheckLocates(machine.LocalBytes(), 25, 80);
    fuzzing::CheckLocates(machine.RemoteBytes(), 25, 80);
  }
  return 0;
}
