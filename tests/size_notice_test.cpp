// The small-terminal notice: when it comes up, what it says, when it goes.
#include "platform/posix/size_notice.h"

#include <gtest/gtest.h>

namespace {

// The last argument is the time in seconds. A notice put up at 100 is still there at 107 and
// expires at 108, eight seconds later. Being told again depends on the size changing, not on time
// passing.
TEST(SizeNotice, ComesUpForASmallTerminalAndWhenItShrinks) {
  posix::SizeNotice notice;
  notice.Size(24, 80, 100);
  EXPECT_TRUE(notice.Fresh());
  EXPECT_TRUE(notice.Showing(100));
  EXPECT_NE(
      notice.Bytes().find(" Row 25 is not shown: this terminal is 80 x 24, the door needs 80"),
      std::string::npos);
  EXPECT_FALSE(notice.Expired(107));
  EXPECT_TRUE(notice.Expired(108));
  notice.Size(24, 80, 110);  // the same size again: told already
  EXPECT_FALSE(notice.Showing(110));
  notice.Size(23, 80, 111);  // smaller: told again
  EXPECT_TRUE(notice.Fresh());
  EXPECT_TRUE(notice.Showing(111));
}

// It says what is hidden, that first: a narrow terminal cuts it at its edge.
TEST(SizeNotice, SaysWhatIsHidden) {
  // Size takes rows first, but the text gives columns first. The last text stops after the comma
  // because it is cut at 70 characters, the width of that terminal.
  const struct {
    int rows, cols;
    std::string text;
  } cases[] = {
      {24, 80, " Row 25 is not shown: this terminal is 80 x 24, the door needs 80 x 25. "},
      {20, 100, " Rows 21-25 are not shown: this terminal is 100 x 20, the door needs 80 x 25. "},
      {25, 79, " Column 80 is not shown: this terminal is 79 x 25, the door needs 80 x 25. "},
      {20, 70, " Rows 21-25 and columns 71-80 are not shown: this terminal is 70 x 20,"},
  };
  for (const auto& c : cases) {
    posix::SizeNotice notice;
    notice.Size(c.rows, c.cols, 0);
    // The cursor is saved before the notice and restored after it, so the door's own output goes
    // on where it was. The literals are split after \x1b because the digit would otherwise be read
    // as part of the hex escape.
    EXPECT_EQ(notice.Bytes(),
              "\x1b"
              "7\x1b[1;1H\x1b[0;1;37;41m" +
                  c.text +
                  "\x1b"
                  "8")
        << c.rows << " x " << c.cols;
  }
}

TEST(SizeNotice, ABigEnoughTerminalTakesItDownAtOnce) {
  struct Case {
    int rows, cols;
  };
  // Exactly 80 x 25 is already enough.
  for (const Case grown : {Case{.rows = 25, .cols = 80}, Case{.rows = 30, .cols = 100}}) {
    posix::SizeNotice notice;
    notice.Size(24, 80, 0);
    ASSERT_TRUE(notice.Showing(0));
    notice.Size(grown.rows, grown.cols, 2);
    EXPECT_FALSE(notice.Showing(2)) << grown.rows << " x " << grown.cols;
    // Growing makes the notice expire at once, at 2 and not at 8, and this is reported a single
    // time.
    EXPECT_TRUE(notice.Expired(2)) << "the screen is painted whole again";
    EXPECT_FALSE(notice.Expired(3));
  }
  // A terminal that was never too small has no notice to take down, so nothing expires either.
  posix::SizeNotice big;
  big.Size(25, 80, 0);
  EXPECT_FALSE(big.Fresh());
  EXPECT_FALSE(big.Showing(0));
  EXPECT_FALSE(big.Expired(0));
}

}  // namespace
