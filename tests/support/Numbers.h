#pragma once

// NaN and infinity, how close a value computed two ways must come, and bitwise
// equality of doubles.

#include <cstring>
#include <limits>

namespace fieldpot::testsupport {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// A potential or a loss against the same ratio of exact counts computed here:
// the two differ by a few roundings at most.
inline constexpr double kTolerance = 1e-12;

// A node score (a weighted sum of some twenty such ratios) against one summed
// by another search, or a value a program printed with 17 digits against the
// one computed here.
inline constexpr double kScoreTolerance = 1e-9;

// Equal bits: NaN matches NaN of the same payload, -0.0 does not match 0.0.
template <typename T>
bool sameBits(const T& x, const T& y) {
  return std::memcmp(&x, &y, sizeof x) == 0;
}

}  // namespace fieldpot::testsupport
