// The small-terminal notice: when it comes up, what it says, when it goes.
#include "platform/posix/size_notice.h"

#include <gtest/gtest.h>

namespace {

TEST(SizeNotice, ComesUpForASmallTerminalAndWhenItShrinks) {
  posix::SizeNotice notice;
  notice.Size(24, 80, 100);
  EXPECT_TRUE(notice.Fresh());
  EXPECT_TRUE(notice.Showing(100));
  EXPECT_NE(notice.Bytes().find("This terminal is 80 x 24: the door needs 80 x 25; row 25 is"),
            std::string::npos);
  // Told at 100, the notice is not yet expired at 107 and is at 108, so it lasts eight seconds.
  EXPECT_FALSE(notice.Expired(107));
  EXPECT_TRUE(notice.Expired(108));
  notice.Size(24, 80, 110);  // the same size again: told already
  EXPECT_FALSE(notice.Showing(110));
  notice.Size(23, 80, 111);  // smaller: told again
  EXPECT_TRUE(notice.Fresh());
  EXPECT_TRUE(notice.Showing(111));
}

TEST(SizeNotice, ABigEnoughTerminalTakesItDownAtOnce) {
  struct Case {
    int rows, cols;
  };
  // 80 x 25 is the exact minimum and 100 x 30 exceeds it both ways, so the limit itself counts as
  // big enough.
  for (const Case grown : {Case{.rows = 25, .cols = 80}, Case{.rows = 30, .cols = 100}}) {
    posix::SizeNotice notice;
    notice.Size(24, 80, 0);
    ASSERT_TRUE(notice.Showing(0));
    notice.Size(grown.rows, grown.cols, 2);
    EXPECT_FALSE(notice.Showing(2)) << grown.rows << " x " << grown.cols;
    EXPECT_TRUE(notice.Expired(2)) << "the screen is painted whole again";
    // Expired reports the end a single time here: true at 2, false at 3. A caller that repaints on
    // it thus paints once.
    EXPECT_FALSE(notice.Expired(3));
  }
  // Nothing was shown for this one, so nothing expires and no repaint is asked for.
  posix::SizeNotice big;
  big.Size(25, 80, 0);
  EXPECT_FALSE(big.Fresh());
  EXPECT_FALSE(big.Showing(0));
  EXPECT_FALSE(big.Expired(0));
}

}  // namespace
