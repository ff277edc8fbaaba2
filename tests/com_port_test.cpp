// A COM port lets what the door queued go as soon as the door, having taken
// everything that arrived, looks at the modem status: not while input still
// waits (a paste keeps one write per pass), and not while the line still
// has earlier output to take (a slow line is not asked on every look).
#include "platform/com_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace {

// A watched line in memory: what arrives waits in `incoming` until the
// machine's wait would read it (ReceiveFromLine); sends are counted.
class CountingLine : public platform::Line {
 public:
  std::string sent, incoming;
  int sends = 0;
  std::size_t room = SIZE_MAX;  // bytes taken per send

  bool Configure(const platform::LineSettings&, std::string&) override { return true; }
  std::size_t Send(const std::string& bytes) override {
    ++sends;
    const std::size_t n = std::min(room, bytes.size());
    sent += bytes.substr(0, n);
    return n;
  }
  void Receive(std::string& into) override {
    into += incoming;
    incoming.clear();
  }
  bool HasModemLines() override { return false; }
  platform::ModemInputs Inputs() override { return {true, true, true, false}; }
  void SetOutputs(bool, bool) override {}
  int PollDescriptor() override { return 99; }
};

struct Port {
  CountingLine* line;
  int caughtUp = 0;
  platform::CaughtUp hook;
  std::unique_ptr<platform::ComPort> port;
  Port() {
    auto owned = std::make_unique<CountingLine>();
    line = owned.get();
    hook = [this] {
      ++caughtUp;
      port->Flush();
    };
    port = std::make_unique<platform::ComPort>(std::move(owned), nullptr, &hook);
  }
  void Queue(const std::string& bytes) {
    for (const char ch : bytes) port->Queue(static_cast<std::uint8_t>(ch));
  }
  void Arrives(const std::string& bytes) {
    line->incoming += bytes;
    port->ReceiveFromLine();
  }
};

TEST(ComPortCaughtUp, AnEchoLeavesAtTheFirstLookOnceTheInputIsTaken) {
  Port p;
  p.Arrives("k");
  EXPECT_EQ(p.port->Take(1), "k");
  p.Queue("\x1b[14;38Hk");
  EXPECT_TRUE(p.port->ModemStatus() & platform::kMsrDcd);
  EXPECT_EQ(p.line->sent, "\x1b[14;38Hk");
  EXPECT_EQ(p.caughtUp, 1);
  // Looks with nothing new queued ask for nothing.
  p.port->ModemStatus();
  p.port->Flush();
  EXPECT_EQ(p.caughtUp, 1);
  EXPECT_EQ(p.line->sends, 1);
}

TEST(ComPortCaughtUp, APasteIsAnsweredOnceAllOfItIsTaken) {
  Port p;
  p.Arrives("pasted");
  for (int i = 0; i < 5; ++i) {
    p.port->Take(1);
    p.Queue("x");
    p.port->ModemStatus();
    EXPECT_EQ(p.line->sends, 0) << "byte " << i << ": input still waits";
  }
  p.port->Take(1);
  p.Queue("x");
  p.port->ModemStatus();
  EXPECT_EQ(p.line->sent, "xxxxxx");
  EXPECT_EQ(p.line->sends, 1);
}

TEST(ComPortCaughtUp, ALineStillTakingEarlierOutputIsLeftToTheWait) {
  Port p;
  p.line->room = 2;
  p.Queue("abcd");
  p.port->ModemStatus();
  EXPECT_EQ(p.line->sent, "ab");
  // The line is full: neither a look nor new output asks it again; the
  // rest goes when the wait sees room.
  p.port->ModemStatus();
  p.Queue("e");
  p.port->ModemStatus();
  EXPECT_EQ(p.line->sends, 1);
  p.line->room = SIZE_MAX;
  p.port->Flush();
  EXPECT_EQ(p.line->sent, "abcde");
  // It took all: the next answer leaves at the look again.
  p.Queue("f");
  p.port->ModemStatus();
  EXPECT_EQ(p.line->sent, "abcdef");
  EXPECT_EQ(p.caughtUp, 2);
}

}  // namespace
