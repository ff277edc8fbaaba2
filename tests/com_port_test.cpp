// A COM port says when the door has caught up: it has taken everything that
// arrived and queued its answer, and the line took all before it. Then the
// answer may go at once; not while input still waits (a paste keeps one
// write per pass), and not while the line still has earlier output to take
// (a slow line is not asked on every look). A look at the modem status
// sends nothing.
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
  std::size_t Send(std::string_view bytes) override {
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
  int descriptor = 99;  // -1: a line the machine's wait cannot watch
  int PollDescriptor() override { return descriptor; }
  int dropped = 0;  // offers the port dropped
  void OfferDropped() override { ++dropped; }
};

struct Port {
  CountingLine* line;
  std::unique_ptr<platform::ComPort> port;
  Port() {
    auto owned = std::make_unique<CountingLine>();
    line = owned.get();
    port = std::make_unique<platform::ComPort>(std::move(owned));
  }
  void Queue(const std::string& bytes) {
    for (const char ch : bytes) port->Queue(static_cast<std::uint8_t>(ch));
  }
  void Arrives(const std::string& bytes) {
    line->incoming += bytes;
    port->ReceiveFromLine();
  }
  // What the machine does when the door says it has handled what it read.
  bool KeysHandled() {
    if (!port->CaughtUp()) return false;
    port->Flush();
    return true;
  }
};

TEST(ComPortCaughtUp, AnEchoLeavesOnceTheInputIsTaken) {
  Port p;
  p.Arrives("k");
  EXPECT_EQ(p.port->Take(1), "k");
  p.Queue("\x1b[14;38Hk");
  EXPECT_TRUE(p.port->Carrier());
  EXPECT_EQ(p.line->sends, 0) << "a status read sends nothing";
  EXPECT_TRUE(p.KeysHandled());
  EXPECT_EQ(p.line->sent, "\x1b[14;38Hk");
  // Nothing new queued: nothing to send.
  EXPECT_FALSE(p.KeysHandled());
  p.port->Flush();
  EXPECT_EQ(p.line->sends, 1);
}

TEST(ComPortCaughtUp, APasteIsAnsweredOnceAllOfItIsTaken) {
  Port p;
  p.Arrives("pasted");
  for (int i = 0; i < 5; ++i) {
    p.port->Take(1);
    p.Queue("x");
    EXPECT_FALSE(p.KeysHandled()) << "byte " << i << ": input still waits";
  }
  p.port->Take(1);
  p.Queue("x");
  EXPECT_TRUE(p.KeysHandled());
  EXPECT_EQ(p.line->sent, "xxxxxx");
  EXPECT_EQ(p.line->sends, 1);
}

TEST(ComPortCaughtUp, ALineStillTakingEarlierOutputIsLeftToTheWait) {
  Port p;
  p.line->room = 2;
  p.Queue("abcd");
  EXPECT_TRUE(p.KeysHandled());
  EXPECT_EQ(p.line->sent, "ab");
  // The line is full: neither a look nor new output asks it again; the
  // rest goes when the wait sees room.
  EXPECT_FALSE(p.KeysHandled());
  p.Queue("e");
  EXPECT_FALSE(p.KeysHandled());
  EXPECT_EQ(p.line->sends, 1);
  p.line->room = SIZE_MAX;
  p.port->RoomSeen();
  EXPECT_EQ(p.line->sent, "abcde");
  // It took all: the next answer leaves at once again.
  p.Queue("f");
  EXPECT_TRUE(p.KeysHandled());
  EXPECT_EQ(p.line->sent, "abcdef");
}

// A line that refused part of a send is not written again until the wait
// says it has room: every flush before that (the pass's own, the one before
// the next wait) would only be refused again. A line the wait cannot watch
// is asked every time.
TEST(ComPortRefused, AFullLineIsWrittenAgainOnlyOnceTheWaitSeesRoom) {
  for (const int descriptor : {99, -1}) {
    SCOPED_TRACE(descriptor);
    Port p;
    p.line->descriptor = descriptor;
    p.line->room = 3;
    p.Queue("abcdef");
    p.port->Flush();
    EXPECT_EQ(p.line->sent, "abc");
    p.line->room = 0;
    p.port->Flush();
    p.port->Flush();
    EXPECT_EQ(p.line->sends, descriptor >= 0 ? 1 : 3);
    EXPECT_TRUE(p.port->WantsRoom()) << "the wait watches for room";
    p.line->room = SIZE_MAX;
    if (descriptor >= 0) p.port->RoomSeen();
    p.port->Flush();
    EXPECT_EQ(p.line->sent, "abcdef");
    EXPECT_TRUE(p.port->TransmitEmpty());
  }
}

// What the port drops, the line is told it will not be offered again (a
// telnet line holds half of an IAC for it).
TEST(ComPortPurge, TheLineHearsThatWhatItRefusedIsDropped) {
  Port p;
  p.line->room = 2;
  p.Queue("abcdef");
  p.port->PurgeOutput();
  EXPECT_EQ(p.line->sent, "ab");
  EXPECT_EQ(p.line->dropped, 1);
  EXPECT_TRUE(p.port->TransmitEmpty());
}

}  // namespace
