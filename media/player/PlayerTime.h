#pragma once

#include <climits>
#include <cmath>
#include <cstdint>

// The player's positions are µs from the start of the file; its clocks run in seconds.

// No position reported yet.
constexpr int64_t kUnknownPosition = INT64_MIN;

inline int64_t ToMicroseconds(double seconds) {
  return std::llrint(seconds * 1e6);
}
