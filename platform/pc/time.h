#pragma once
#include <cstdint>
#include <limits>

namespace pc {

// The PC's time in nanoseconds since power-on.
using Nanos = int64_t;
inline constexpr Nanos kNever = std::numeric_limits<Nanos>::max();
inline constexpr Nanos kNanosPerSecond = 1'000'000'000;
inline constexpr Nanos kNanosPerMs = 1'000'000;
inline constexpr Nanos kNanosPerUs = 1'000;

constexpr Nanos seconds(double s) { return static_cast<Nanos>(s * 1e9); }
constexpr Nanos ms(int64_t m) { return m * kNanosPerMs; }

}  // namespace pc
