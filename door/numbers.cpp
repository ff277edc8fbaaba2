// The door's number rules: reading numbers from text and writing them back.
#include "door/numbers.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/rounding.h"

namespace door {
namespace {

bool IsDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

// The shortest text of a real is the door's own: C++'s to_chars (and
// from_chars) for reals would be the only reason the programs load libm, a
// quarter of a megabyte of a door's memory. It writes what to_chars writes.

// A decimal of `digits` significant digits (no trailing zeros once chosen)
// times ten to `exponent`, the first digit's place.
struct Decimal {
  std::uint64_t digits = 0;
  int count = 0;
  int exponent = 0;
  bool negative = false;
};

std::string Scientific(const Decimal& d) {
  const std::string all = std::to_string(d.digits);
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "e%c%02d", d.exponent < 0 ? '-' : '+',
                std::abs(d.exponent));
  return (d.negative ? "-" : "") + all.substr(0, 1) + (d.count > 1 ? "." + all.substr(1) : "") +
         exponent;
}

double ValueOf(const Decimal& d) {
  return std::strtod(Scientific(d).c_str(), nullptr);
}

// `d` for `value`, fixed or scientific, whichever is shorter (fixed on a
// tie), as C++'s shortest to_chars writes them: a whole number in fixed form
// with all its own digits, not the shortest's followed by zeros.
std::string Written(const Decimal& d, double value) {
  const std::string sci = Scientific(d);
  std::string all = std::to_string(d.digits), fixed = d.negative ? "-" : "";
  if (d.exponent >= d.count - 1) {
    if (d.exponent + 1 > static_cast<int>(sci.size())) return sci;  // the fixed form is longer
    char whole[64];
    std::snprintf(whole, sizeof whole, "%.0f", std::fabs(value));
    fixed += whole;
  } else if (d.exponent >= 0) {
    const auto whole = static_cast<std::size_t>(d.exponent + 1);
    fixed += all.substr(0, whole) + "." + all.substr(whole);
  } else {
    fixed += "0." + std::string(static_cast<std::size_t>(-d.exponent - 1), '0') + all;
  }
  return fixed.size() <= sci.size() ? fixed : sci;
}

// The decimal of `count` digits printf rounds `value` to.
Decimal RoundedTo(double value, int count) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*e", count - 1, std::fabs(value));
  Decimal d;
  d.negative = std::signbit(value);
  d.count = count;
  const char* at = text;
  for (; *at != 'e'; ++at) {
    if (IsDigit(*at)) d.digits = d.digits * 10 + static_cast<std::uint64_t>(*at - '0');
  }
  d.exponent = std::atoi(at + 1);
  return d;
}

// The next decimal of as many digits towards `value` past `d`.
Decimal Neighbour(Decimal d, double value) {
  std::uint64_t smallest = 1;
  for (int i = 1; i < d.count; ++i) smallest *= 10;
  const std::uint64_t largest = smallest * 10 - 1;
  if (std::fabs(ValueOf(d)) < std::fabs(value)) {
    if (++d.digits > largest) {
      d.digits = smallest;
      ++d.exponent;
    }
  } else if (--d.digits < smallest) {
    d.digits = largest;
    --d.exponent;
  }
  return d;
}

// The shortest decimal that reads back as `value` (the closest of those
// when two are as short), written as C++'s shortest to_chars writes it.
template <typename Real>
std::string ShortestText(Real value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  const auto readsBack = [value](const Decimal& d) {
    return static_cast<Real>(ValueOf(d)) == value;
  };
  constexpr int kMostDigits = std::numeric_limits<Real>::max_digits10;
  Decimal d;
  for (int count = 1; count <= kMostDigits; ++count) {
    d = RoundedTo(value, count);
    if (readsBack(d)) break;
    const Decimal other = Neighbour(d, value);
    if (readsBack(other)) {
      d = other;
      break;
    }
  }
  while (d.count > 1 && d.digits % 10 == 0) {
    d.digits /= 10;
    --d.count;
  }
  return Written(d, static_cast<double>(value));
}

}  // namespace

double ReadNumber(const std::string& text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && text[i] == ' ') ++i;

  // Collect what can continue the number, in the form strtod takes.
  std::string number;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') number += '-';
    ++i;
  }
  bool digits = false;
  while (i < n && IsDigit(text[i])) {
    number += text[i++];
    digits = true;
  }
  if (i < n && text[i] == '.') {
    number += text[i++];
    while (i < n && IsDigit(text[i])) {
      number += text[i++];
      digits = true;
    }
  }
  if (!digits) return 0;

  // An exponent counts only when digits follow it ("12E" is 12). D is the
  // double-precision exponent letter of the BBS world's BASIC files.
  if (i < n && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < n && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    if (j < n && IsDigit(text[j])) {
      while (j < n && IsDigit(text[j])) exponent += text[j++];
      number += exponent;
    }
  }

  // The C locale's form, as the door never changes its locale. Out of range:
  // infinity with its sign past the largest double, zero below the smallest.
  return std::strtod(number.c_str(), nullptr);
}

long RoundHalfEven(double value) {
  constexpr double kMax = static_cast<double>(std::numeric_limits<long>::max());
  constexpr double kMin = static_cast<double>(std::numeric_limits<long>::min());
  if (std::isnan(value)) return 0;
  if (value >= kMax) return std::numeric_limits<long>::max();
  if (value <= kMin) return std::numeric_limits<long>::min();
  const double below = platform::RoundDown(value);
  const double rest = value - below;
  double rounded = below;
  if (rest > 0.5) {
    rounded = below + 1;
  } else if (rest == 0.5) {
    // Whole and within a long's range here, so its parity is the integer's.
    rounded = static_cast<long>(below) % 2 == 0 ? below : below + 1;
  }
  return static_cast<long>(rounded);
}

std::int16_t ReadInt16(const std::string& text) {
  const long value = RoundHalfEven(ReadNumber(text));
  if (value > std::numeric_limits<std::int16_t>::max())
    return std::numeric_limits<std::int16_t>::max();
  if (value < std::numeric_limits<std::int16_t>::min())
    return std::numeric_limits<std::int16_t>::min();
  return static_cast<std::int16_t>(value);
}

float ReadReal(const std::string& text) {
  constexpr double kMax = std::numeric_limits<float>::max();
  const double value = ReadNumber(text);
  if (value > kMax) return std::numeric_limits<float>::max();
  if (value < -kMax) return std::numeric_limits<float>::lowest();
  return static_cast<float>(value);
}

std::string FormatNumber(long value) {
  return std::to_string(value);
}

std::string FormatDisplay(double value) {
  std::string body;
  if (std::isfinite(value) && value == platform::RoundDown(value) && std::fabs(value) < 1e15) {
    body = std::to_string(static_cast<long long>(value));
  } else if (std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max()) {
    // The door's reals are single precision: the shortest text that gives
    // the same float back, so 45.5 is "45.5" and 0.1 is not 0.10000000149.
    body = ShortestText(static_cast<float>(value));
  } else {
    body = ShortestText(value);
  }
  if (body == "-0") body = "0";
  return body[0] == '-' ? body : " " + body;
}

}  // namespace door
