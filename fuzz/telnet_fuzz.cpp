// The telnet layer on arbitrary bytes from the client, split into reads
// anywhere: what the door receives and what the layer answers do not depend on
// the split, plain bytes pass unchanged, and what the door sends goes out
// whole with every 0xFF doubled, however little the line takes at a time.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "platform/posix/telnet_line.h"

namespace {

using fuzzing::Require;

// A connection: reads come from a script, writes are kept; it takes at most
// `room` bytes a call (0: all).
struct ScriptedLine : platform::Line {
  std::deque<std::string>* reads;
  std::string* sent;
  std::size_t room = 0;
  ScriptedLine(std::deque<std::string>* r, std::string* s) : reads(r), sent(s) {}
  bool Configure(const platform::LineSettings&, std::string&) override { return true; }
  std::size_t Send(std::string_view bytes) override {
    const std::size_t n = room == 0 ? bytes.size() : std::min(room, bytes.size());
    sent->append(bytes, 0, n);
    return n;
  }
  void Receive(std::string& into) override {
    if (reads->empty()) return;
    into += reads->front();
    reads->pop_front();
  }
  bool HasModemLines() override { return false; }
  platform::ModemInputs Inputs() override { return {true, true, true, false}; }
  void SetOutputs(bool, bool) override {}
};

struct Run {
  std::deque<std::string> reads;
  std::string sent, data;
  ScriptedLine* line = nullptr;
  std::unique_ptr<posix::TelnetLine> telnet;
  explicit Run(std::vector<std::string> chunks) : reads(chunks.begin(), chunks.end()) {
    auto inner = std::make_unique<ScriptedLine>(&reads, &sent);
    line = inner.get();
    telnet = std::make_unique<posix::TelnetLine>(std::move(inner));
  }
  void ReceiveAll() {
    while (!reads.empty()) telnet->Receive(data);
  }
};

std::string Doubled(const std::string& bytes) {
  std::string out;
  for (const char ch : bytes) {
    out += ch;
    if (static_cast<unsigned char>(ch) == 0xFF) out += ch;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string outgoing = in.ConsumeRandomLengthString(128);
  const std::size_t room = in.ConsumeIntegralInRange<std::size_t>(0, 7);
  std::vector<std::string> chunks;
  std::string all;
  while (in.remaining_bytes() > 0) {
    chunks.push_back(in.ConsumeRandomLengthString(48));
    all += chunks.back();
  }

  Run whole({all});
  whole.ReceiveAll();
  Run split(chunks);
  split.ReceiveAll();
  Require(split.data == whole.data, "what the door receives depends on the split", all);
  Require(split.sent == whole.sent, "the answers depend on the split", all);
  Require(whole.data.size() <= all.size(), "more data than bytes arrived", all);
  if (all.find_first_of(std::string("\xff\r", 2)) == std::string::npos) {
    Require(whole.data == all, "plain bytes do not pass unchanged", all);
  }

  // The door's bytes through a line that takes only `room` at a time.
  const std::size_t before = whole.sent.size();
  whole.line->room = room;
  std::string left = outgoing;
  for (std::size_t pass = 0; !left.empty(); ++pass) {
    Require(pass <= 4 * outgoing.size() + 4, "the door's bytes never all go", outgoing);
    left.erase(0, whole.telnet->Send(left));
  }
  // What the line still holds goes with the next sends.
  for (std::size_t pass = 0; pass < 2 * outgoing.size() + 4; ++pass) whole.telnet->Send("");
  Require(whole.sent.substr(before) == Doubled(outgoing),
          "the door's bytes do not go out whole with 0xFF doubled", outgoing);
  return 0;
}
