// Field and line reading of DOS text files.
#include "door/session/fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/machine.h"

namespace {

// 'F' reads a field, 'L' a line; the results are joined with '|'.
std::string Read(const std::string& bytes, const std::string& steps) {
  // One reader serves all the steps, so each read goes on where the one before it stopped.
  door::FieldReader reader(bytes);
  std::string out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) out += '|';
    out += steps[i] == 'F' ? reader.ReadField() : reader.ReadLine();
  }
  return out;
}

struct ReadCase {
  const char* name;
  std::string bytes;
  std::string steps;
  std::string expected;
};

TEST(FieldReader, FieldsAndLinesFollowTheDoorsRules) {
  // Commas and line ends both finish a field, and the one that finishes it is consumed. In
  // "A,\r\nB" the first read takes the comma, the second finds the line end at once and gives an
  // empty field, and the third gives B. Ctrl-Z counts as the end of the file, and reads from there
  // on give empty strings.
  const std::vector<ReadCase> cases = {
      {"BlanksBeforeSkippedAfterKept", "  COM1 \r\nX\r\n", "FF", "COM1 |X"},
      {"CommaSplitsAField", "JOHN, JR\r\nDOE\r\n", "FFF", "JOHN|JR|DOE"},
      {"TrailingCommaLeavesAnEmptyField", "A,\r\nB\r\n", "FFF", "A||B"},
      {"QuotedFieldHoldsCommas", "\"SMITH, JR\"\r\nX\r\n", "FF", "SMITH, JR|X"},
      {"AfterTheClosingQuoteSkippedToComma", "\"AB\"CD,EF\r\n", "FF", "AB|EF"},
      {"AfterTheClosingQuoteSkippedToLineEnd", "\"AB\" junk\r\nNEXT\r\n", "FF", "AB|NEXT"},
      {"UnclosedQuoteStopsAtLineEnd", "\"OPEN, STILL\r\nNEXT\r\n", "FF", "OPEN, STILL|NEXT"},
      {"TabsDroppedInUnquotedFields", "\tA\tB\tC\r\n", "F", "ABC"},
      {"TabsKeptInQuotedFields", "\"A\tB\"\r\n", "F", "A\tB"},
      {"LineTakesCommasAndBlanks", " 2400 BAUD,N,8,1 \r\nX\r\n", "LF", " 2400 BAUD,N,8,1 |X"},
      {"EmptyLineIsAnEmptyField", "\r\nX\r\n", "FF", "|X"},
      {"LfOnlyLineEnds", "A\nB,C\nD\n", "FFFF", "A|B|C|D"},
      {"LoneCrLineEnds", "A\rB\rC", "FLF", "A|B|C"},
      {"LastLineWithoutLineEnd", "A\r\nB", "FF", "A|B"},
      {"CtrlZEndsTheFile",
       "A\r\nB\r\n\x1a"
       "C\r\n",
       "FFF", "A|B|"},
      {"CtrlZInsideALine",
       "AB\x1a"
       "CD\r\n",
       "FF", "AB|"},
      {"PastTheEndEmpty", "A", "FLF", "A||"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides are escaped so that a failure shows tabs and control characters readably.
    EXPECT_EQ(sim::Escaped(Read(c.bytes, c.steps)), sim::Escaped(c.expected));
  }
}

// A last line without a line end still counts, CR LF together count as one end, and whatever
// follows a Ctrl-Z is not counted.
TEST(FieldReader, LinesLeftCountsWhatIsLeftWhateverTheLineEnds) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"", 0},
      {"A\r\nB\r\n", 2},
      {"A\nB\n", 2},
      {"A\nB", 2},
      {"A\rB\r", 2},
      {"\r\n\r\n", 2},
      {"A\r\nB\r\n\x1a\r\n", 2},
      {"\x1a"
       "A\r\n",
       0},
  };
  for (const auto& [bytes, lines] : cases) {
    SCOPED_TRACE(sim::Escaped(bytes));
    EXPECT_EQ(door::FieldReader(bytes).LinesLeft(), lines);
  }
  door::FieldReader reader("A\r\nB\r\nC");
  reader.ReadField();
  // Reading the field A also consumed its line end, which leaves B and the unfinished C.
  EXPECT_EQ(reader.LinesLeft(), 2);
  reader.ReadLine();
  reader.ReadLine();
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.LinesLeft(), 0);
}

}  // namespace
