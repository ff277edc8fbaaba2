// The door's number reading, rounding and writing.
#include "door/numbers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/rounding.h"

namespace {

// Reads the longest number at the start of the text and ignores the rest, giving 0 when there is
// none. Leading blanks are skipped but a tab is not, D works like E as an exponent mark, and an
// exponent without digits is dropped: "12E" is 12.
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

// Halves go to the even neighbour, so 0.5 gives 0 while 1.5 and 2.5 both give 2. Values outside
// -32768 to 32767 stop at the nearer end, even 1E400, which is too big for a double; 1E-400 is too
// small for one and gives 0.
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
  // The display form puts a blank where a minus would stand, also for negative zero. 0.1f as a
  // double is slightly more than 0.1, and still shows as 0.1 because the shortest text for the
  // float is used.
  const std::vector<std::pair<double, std::string>> display = {
      {45, " 45"},  {45.5, " 45.5"}, {0, " 0"},       {-5, "-5"},
      {-0.0, " 0"}, {0.1f, " 0.1"},  {2400, " 2400"}, {-2.25, "-2.25"},
  };
  for (const auto& [value, text] : display) EXPECT_EQ(door::FormatDisplay(value), text);
  // Only ASCII letters change; the byte 0x81 must come through untouched.
  EXPECT_EQ(platform::AsciiUpper("node 1 \x81x"), "NODE 1 \x81X");
}

// The display of a value with a fraction (or beyond 1e15) is C++'s shortest
// to_chars of the float (of the double past a float's range): the door writes
// it itself, and must agree with it everywhere, powers of two (whose lower
// neighbour is nearer) and the extremes included.
TEST(Numbers, DisplayIsTheShortestTextThatReadsBack) {
  const auto reference = [](double value) {
    // Whole numbers below 1e15 get the door's own answer back, so they always agree here; the
    // cases above cover them.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
      return door::FormatDisplay(value);  // whole numbers are their integer's digits
    }
    char buffer[64];
    // Infinities, NaN and values beyond FLT_MAX are formatted as doubles, since the cast to float
    // would not hold them.
    const bool single = std::isfinite(value) && std::fabs(value) <= FLT_MAX;
    const std::to_chars_result r =
        single ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value))
               : std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the end has to come from r.ptr.
    std::string body(buffer, r.ptr);
    // A tiny negative double such as -DBL_MIN becomes -0 as a float, and the display shows no sign
    // on zero.
    if (body == "-0") body = "0";
    return body[0] == '-' ? body : " " + body;
  };
  std::vector<double> values = {0.1f,    1e-5f,    1e-4f,   0.001f,     123456.7f, 1.5e15f,
                                3e38f,   FLT_MAX,  FLT_MIN, 1e-45f,     -7.25e-3f, 1e39,
                                DBL_MAX, -DBL_MIN, 5e-324,  1e300,      -HUGE_VAL, HUGE_VAL,
                                NAN,     -NAN,     9.5e-7f, 33554432.5, 0.3f};
  // Every power of two a float can hold, from its smallest subnormal to its largest exponent.
  for (int e = -149; e <= 127; ++e) values.push_back(std::ldexp(1.0f, e));
  // The fixed seed makes a failure repeat on the next run.
  std::mt19937 random(29);
  for (int i = 0; i < 100000; ++i) {
    // Random bit patterns, not random values, spread the samples over all exponents and take in
    // subnormals, infinities and NaN.
    const auto bits = static_cast<std::uint32_t>(random());
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    values.push_back(f);
  }
  for (int i = 0; i < 10000; ++i) {
    // A double's exponent reaches far beyond a float's, so many of these take the double branch of
    // the reference.
    const std::uint64_t bits = (std::uint64_t{random()} << 32) | random();
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    values.push_back(d);
  }
  int wrong = 0;
  for (const double value : values) {
    // Counts every mismatch but prints only the first ten. Comparing texts lets NaN be checked
    // like any other value.
    if (door::FormatDisplay(value) != reference(value) && ++wrong <= 10) {
      ADD_FAILURE() << std::hexfloat << value << ": " << door::FormatDisplay(value) << " against "
                    << reference(value);
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace

// The large values sit around 2^52: 4503599627370495.5 is the last double with a fraction, and
// from 4503599627370496 on every double is whole and must come back unchanged. Negative values
// catch a plain cut towards zero, as -1.5 must go down to -2 and up to -1.
TEST(Rounding, RoundDownAndUpAreFloorAndCeil) {
  std::vector<double> values = {0.0,
                                -0.0,
                                0.5,
                                -0.5,
                                1.0,
                                -1.0,
                                1.5,
                                -1.5,
                                2.5,
                                -2.5,
                                0.9999,
                                -0.9999,
                                86399.999,
                                1e15 + 0.5,
                                -1e15 - 0.5,
                                4503599627370495.5,
                                -4503599627370495.5,
                                4503599627370496.0,
                                9007199254740993.0,
                                1e300,
                                -1e300,
                                DBL_MIN,
                                -DBL_MIN,
                                HUGE_VAL,
                                -HUGE_VAL};
  std::mt19937_64 random(29);
  std::uniform_real_distribution<double> spread(-1e6, 1e6);
  for (int i = 0; i < 10000; ++i) values.push_back(spread(random));
  for (const double value : values) {
    EXPECT_EQ(platform::RoundDown(value), std::floor(value)) << value;
    EXPECT_EQ(platform::RoundUp(value), std::ceil(value)) << value;
  }
  // NaN never equals itself, so it cannot go through the comparison loop.
  EXPECT_TRUE(std::isnan(platform::RoundDown(NAN)));
  EXPECT_TRUE(std::isnan(platform::RoundUp(NAN)));
}
