// The door's number rules: reading numbers from text and writing them back.
#include "door/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace door {
namespace {

bool IsDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

}  // namespace

double ReadNumber(const std::string& text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && text[i] == ' ') ++i;

  // Collect what can continue the number, in the form from_chars takes.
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
  bool negativeExponent = false;
  if (i < n && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < n && (text[j] == '+' || text[j] == '-')) {
      negativeExponent = text[j] == '-';
      exponent += text[j++];
    }
    if (j < n && IsDigit(text[j])) {
      while (j < n && IsDigit(text[j])) exponent += text[j++];
      number += exponent;
    } else {
      negativeExponent = false;
    }
  }

  double value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    if (negativeExponent) return 0;
    const double huge = std::numeric_limits<double>::infinity();
    return number[0] == '-' ? -huge : huge;
  }
  return value;
}

long RoundHalfEven(double value) {
  constexpr double kMax = static_cast<double>(std::numeric_limits<long>::max());
  constexpr double kMin = static_cast<double>(std::numeric_limits<long>::min());
  if (std::isnan(value)) return 0;
  if (value >= kMax) return std::numeric_limits<long>::max();
  if (value <= kMin) return std::numeric_limits<long>::min();
  const double below = std::floor(value);
  const double rest = value - below;
  double rounded = below;
  if (rest > 0.5) {
    rounded = below + 1;
  } else if (rest == 0.5) {
    rounded = std::fmod(below, 2.0) == 0 ? below : below + 1;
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
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
    body = std::to_string(static_cast<long long>(value));
  } else {
    // The door's reals are single precision: show the shortest text that
    // gives the same float back, so 45.5 is "45.5" and 0.1 is not 0.10000000149.
    char buffer[64];
    std::to_chars_result result;
    if (std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max()) {
      result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value));
    } else {
      result = std::to_chars(buffer, buffer + sizeof buffer, value);
    }
    body.assign(buffer, result.ptr);
  }
  if (body == "-0") body = "0";
  return body[0] == '-' ? body : " " + body;
}

}  // namespace door
