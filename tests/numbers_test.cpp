// The door's number reading, rounding and writing.
#include "door/numbers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ascii.h"

namespace {

TEST(Numbers, ReadNumberStopsAtTheFirstCharacterThatCannotContinueIt) {
  const std::vector<std::pair<std::string, double>> cases = {
      {"2400 BAUD", 2400},
      {"  -1", -1},
      {"+7", 7},
      {"45.5", 45.5},
      {".5", 0.5},
      {"12E", 12},
      {"1E3X", 1000},
      {"25e-1", 2.5},
      {"1D2", 100},
      {"X 2", 0},
      {"", 0},
      {"-", 0},
      {".", 0},
      {"3-4", 3},
      {"1.2.3", 1.2},
      {"\t5", 0},
      {"COM2", 0},
      {"2", 2},
      {"007", 7},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    EXPECT_DOUBLE_EQ(door::ReadNumber(text), value);
  }
}

TEST(Numbers, ReadInt16RoundsHalfToEvenAndClampsToSixteenBits) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"0.5", 0},         {"1.5", 2},         {"2.5", 2},         {"-2.5", -2},
      {"2.6", 3},         {"-1", -1},         {"32767", 32767},   {"32768", 32767},
      {"99999", 32767},   {"-32768", -32768}, {"-99999", -32768}, {"1E400", 32767},
      {"-1E400", -32768}, {"1E-400", 0},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(door::ReadInt16(text), value);
  }
}

TEST(Numbers, FormatsForSequencesAndForDisplay) {
  EXPECT_EQ(door::FormatNumber(0), "0");
  EXPECT_EQ(door::FormatNumber(37), "37");
  EXPECT_EQ(door::FormatNumber(-1), "-1");
  const std::vector<std::pair<double, std::string>> display = {
      {45, " 45"},  {45.5, " 45.5"}, {0, " 0"},       {-5, "-5"},
      {-0.0, " 0"}, {0.1f, " 0.1"},  {2400, " 2400"}, {-2.25, "-2.25"},
  };
  for (const auto& [value, text] : display) EXPECT_EQ(door::FormatDisplay(value), text);
  EXPECT_EQ(platform::AsciiUpper("node 1 \x81x"), "NODE 1 \x81X");
}

}  // namespace
