// A descriptor a drop file names, looked at before the door takes it: one
// the door opened itself is never the BBS's hand-over, however it looks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/posix/handover.h"

namespace {

TEST(Handover, OnlyADescriptorThatCameThroughTheExecIsTaken) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  platform::Handover handed;
  handed.descriptor = fds[0];
  EXPECT_EQ(
      posix::HandoverProblem(handed, false),
      "descriptor " + std::to_string(fds[0]) + " is the door's own, not one the BBS left open");
  // As the BBS leaves it: open across the exec that started the door.
  ASSERT_EQ(::fcntl(fds[0], F_SETFD, 0), 0);
  EXPECT_EQ(posix::HandoverProblem(handed, false), "");
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
