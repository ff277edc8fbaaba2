// The door's number rules: reading a number from text, and the two ways it
// writes numbers (plain for sequences, with a leading blank for display).
#pragma once

#include <cstdint>
#include <string>

namespace door {

// Leading blanks skipped, optional sign, digits with an optional fraction and
// exponent; stops at the first character that cannot continue it; none gives 0.
double ReadNumber(const std::string& text);
// ReadNumber rounded to the nearest integer (a half to the even neighbour) and
// clamped to the 16-bit range.
std::int16_t ReadInt16(const std::string& text);
// ReadNumber as a single-precision real, clamped to its range (the record's
// real fields).
float ReadReal(const std::string& text);
// Rounds to the nearest integer, a half to the even neighbour.
long RoundHalfEven(double value);
// Decimal, no leading blank or zeros, minus sign when negative.
std::string FormatNumber(long value);
// Display form: a leading blank for values of 0 and above (" 10", "-5",
// " 45.5"); a fraction only when the value has one.
std::string FormatDisplay(double value);

// The record's 16-bit fields take computed screen positions and lengths as
// they are: the values stay within a screen, so narrowing loses nothing.
inline std::int16_t I16(long value) {
  return static_cast<std::int16_t>(value);
}
inline long Len(const std::string& text) {
  return static_cast<long>(text.size());
}

}  // namespace door
