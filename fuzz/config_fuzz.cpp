// Start-up on arbitrary configuration and drop files: TALKDOO1.CFG and/or
// DORINFO1.DEF hold the fuzzed bytes, then the door reads them, sets up its
// port from what it read and leaves. Whatever the files hold, the run either
// refuses to start through the door's exit or goes on, never crashes, and the
// log stays whole with the exit line last.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "door/comm/drivers.h"
#include "door/session/config.h"
#include "door/session/exits.h"
#include "door/session/start_up.h"
#include "fuzz/fuzz_checks.h"
#include "programs/talkdoor-b/talkdoor_b.h"
#include "programs/talkdoor/talkdoor.h"
#include "tests/node_files.h"

namespace {

using fuzzing::Require;

const std::string kConfig = "C:\\BBS\r\nf:\\bulletin\\Bull1.\r\nf:\\bulletin\\Bull1c.\r\nATE1\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::uint8_t mode = in.ConsumeIntegral<std::uint8_t>();
  const bool programB = mode & 1;
  const bool fuzzConfig = mode & 2;
  const bool fuzzDrop = !fuzzConfig || (mode & 4);
  const bool fossil = mode & 8;
  std::string config = kConfig;
  std::string drop = door_test::DropFile{}.Text();
  if (fuzzConfig && fuzzDrop) {
    config = in.ConsumeRandomLengthString(512);
    drop = in.ConsumeRemainingBytesAsString();
  } else if (fuzzConfig) {
    config = in.ConsumeRemainingBytesAsString();
  } else {
    drop = in.ConsumeRemainingBytesAsString();
  }

  sim::Machine machine;
  sim::CallerOptions caller;
  machine.AttachCaller(caller);
  machine.SetFossilInstalled(fossil);
  machine.WriteFile("TALKDOO1.CFG", config);
  // Where the usual configuration points, and where an empty first line does.
  machine.WriteFile("BBS/DORINFO1.DEF", drop);
  machine.WriteFile("DORINFO1.DEF", drop);

  door::Door d(machine.platform(),
               programB ? talkdoor_b::ProgramBVariant() : talkdoor::ProgramAVariant());
  d.session.ProgramName = "TALKDOOR";
  const std::string version = programB ? talkdoor_b::kProgramVersion : talkdoor::kProgramVersion;
  d.session.ProgramVersion = version;
  bool readBoth = false;
  door::Session afterRead;
  const bool ended = fuzzing::RunChecked(
      machine,
      [&](platform::Platform&) {
        door::RunDoor(d, [&] {
          door::SetCommandLine(d, "1");
          door::ReadConfigAndDropFile(d);
          readBoth = true;
          afterRead = d.session;
          door::CommInit(d);
        });
      },
      600);
  Require(ended, "the run did not end");

  const std::vector<std::string> log = fuzzing::CheckedLog(machine.ReadFile("TALKDOO1.LOG"));
  Require(!log.empty(), "nothing was logged");
  const door::Session& s = d.session;
  Require(fuzzing::LoggedAs(log.back(), s.UserName + " Exited Door."),
          "the last log line is not the exit line: " + log.back());
  if (readBoth) {
    Require(log.size() >= 3, "a run that read both files logged too little");
    Require(log[0] == "TALKDOOR " + version + " Firing up!",
            "the first log line is not the start-up line");
    Require(log[1].rfind("User on-line -> ", 0) == 0,
            "the second log line is not the on-line line");
    const door::Session& r = afterRead;
    Require(r.ComPort >= -1 && r.ComPort <= 9, "ComPort is not a digit's value");
    Require(r.LocalMode == 1 || r.RemoteOn == 1, "neither local mode nor a caller line");
    Require(!(r.LocalMode == 1 && r.RemoteOn == 1), "both local mode and a caller line");
  }
  return 0;
}
