// Whole numbers below and above a real, for the programs' own code.
// std::floor and std::ceil are inlined only where GCC optimises for speed;
// where it optimises for size (as the profile-guided build does for code its
// training run seldom reached) they become calls into libm, and the programs
// would load libm for them alone.
#pragma once

#include <cmath>

namespace platform {

// The largest whole real not above `value`; `value` itself where it is whole
// already (every real from 2^52 up), infinite or not a number.
inline double RoundDown(double value) {
  constexpr double kAllWhole = 4503599627370496.0;  // 2^52
  if (!(std::fabs(value) < kAllWhole)) return value;
  const auto whole = static_cast<double>(static_cast<long long>(value));  // toward zero
  return whole > value ? whole - 1 : whole;
}

// The smallest whole real not below `value`, as RoundDown.
inline double RoundUp(double value) {
  return -RoundDown(-value);
}

}  // namespace platform
