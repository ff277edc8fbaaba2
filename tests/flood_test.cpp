// A caller who floods the line: the port's receive buffer stays bounded and
// hands every byte over in order, one at a time (FOSSIL) or a buffer's worth
// at a time (serial-mode keys), so the door keeps up and nothing is lost.
#include <gtest/gtest.h>

#include <string>

#include "door/comm/input.h"
#include "platform/com_port.h"
#include "tests/door_rig.h"

namespace {

// A line that always has more: byte n of the stream is n % 251, handed out
// 4096 at a time, as a socket under a flood would.
class FloodLine : public platform::Line {
 public:
  std::size_t given = 0;

  bool Configure(const platform::LineSettings&, std::string&) override { return true; }
  std::size_t Send(std::string_view bytes) override { return bytes.size(); }
  void Receive(std::string& into) override {
    for (int i = 0; i < 4096; ++i) into += static_cast<char>(given++ % 251);
  }
  bool HasModemLines() override { return false; }
  platform::ModemInputs Inputs() override { return {true, true, true, false}; }
  void SetOutputs(bool, bool) override {}
};

TEST(PortFlood, BytesTakenOneAtATimeComeInOrderAndTheBufferStaysBounded) {
  auto owned = std::make_unique<FloodLine>();
  FloodLine& line = *owned;
  platform::ComPort port(std::move(owned));
  // As a FOSSIL reads: look, take one, many times over the buffer's size.
  for (std::size_t n = 0; n < 300000; ++n) {
    const int peeked = port.PeekByte();
    ASSERT_EQ(peeked, static_cast<int>(n % 251)) << "byte " << n;
    ASSERT_EQ(port.Take(1), std::string(1, static_cast<char>(n % 251))) << "byte " << n;
    if (n % 7 == 0) port.Waiting();  // the door's other looks at the line
  }
  // Nobody takes: the buffer fills to its bound and the line keeps the rest.
  for (int i = 0; i < 1000; ++i) port.Waiting();
  EXPECT_LE(port.Waiting(), 64 * 1024 + 4096);
  EXPECT_LE(line.given, 300000u + 64 * 1024 + 4096);
}

TEST(PortFlood, SerialKeysHoldAReceiveBufferAtMostAndLoseNothing) {
  door_test::DoorRig r;
  r.AttachCaller(1);
  std::string flood;
  for (int i = 0; i < 20000; ++i) flood += static_cast<char>('a' + i % 26);
  r.machine.CallerSends(1, flood);
  door::Door& d = r.OpenDoor(door_test::Drive::Serial);
  std::string got;
  r.Run([&] {
    while (got.size() < flood.size()) {
      const std::string key = door::GetKey(d);
      ASSERT_EQ(d.session.KeySource, door::KeyFrom::Caller);
      ASSERT_LE(key.size(), 4096u);
      got += key;
    }
  });
  EXPECT_EQ(got, flood);
}

}  // namespace
