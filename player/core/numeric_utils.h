// player/core/numeric_utils.h: the player core's shared numeric functions:
// fixed-point sine, cosine and arctangent in degrees (F fraction bits in, C
// out; the player uses 16 and 16, and F is at most 20), the special doubles
// and their tests, a modulo that never traps, two roundings, an integer hash,
// a power of two for table sizes and TRandomFast, the process random
// generator (a record of the core globals). Angles outside what 32 bits hold
// with F fraction bits are outside the angle functions' contract.
#pragma once

#include <cstdint>

// Sine of an angle in [0, 90] degrees.
[[nodiscard]] std::int32_t fixedSinFirstQuadrant(std::int32_t angle, int F, int C);
[[nodiscard]] std::int32_t fixedSin(std::int32_t angle, int F, int C);
[[nodiscard]] std::int32_t fixedCos(std::int32_t angle, int F, int C);
// Arctangent in degrees of x in [0, 1] (F <= 25).
[[nodiscard]] std::int32_t fixedAtanUnit(std::int32_t x, int F, int C);
[[nodiscard]] std::int32_t fixedAtan(std::int32_t x, int F, int C);
// The angle of the vector (x, y), in (-180, 180]; (0, 0) gives 90.
[[nodiscard]] std::int32_t fixedAtan2(std::int32_t y, std::int32_t x, int F, int C);

// The quiet NaN with all bits but the sign set, and +Infinity.
[[nodiscard]] double nanValue();
[[nodiscard]] double infinityValue();
// 1 for +Infinity, -1 for -Infinity, 0 otherwise.
[[nodiscard]] int isInfiniteDouble(double x);
[[nodiscard]] bool isNaNDouble(double x);
// NaN when y compares equal to 0 (either sign), else fmod(x, y).
[[nodiscard]] double moduloOrNaN(double x, double y);
// floor(x + 0.5).
[[nodiscard]] double roundHalfUp(double x);
[[nodiscard]] double truncateTowardZero(double x);
// A pure 32-bit integer hash (wrapping arithmetic).
[[nodiscard]] std::int32_t integerNoise(std::int32_t x);
// integerNoise of the millisecond clock (possibly negative), for the
// identifiers of proxy discovery. Keeps no state: any thread may call it.
[[nodiscard]] double randomFromClock();
// The smallest power of two that is at least n, and at least 2. A value above
// 2^31 has no 32-bit answer: 0 (callers only pass table sizes).
[[nodiscard]] std::uint32_t nextPowerOfTwoAtLeastTwo(std::uint32_t n);

// The process random generator: a Galois shift register run through
// integerNoise. All zero until the first next(), which seeds it from the
// millisecond clock; a state that steps to 0 reseeds on the next call.
struct TRandomFast {
  std::uint32_t uValue = 0;  // the state; 0: not seeded
  std::uint32_t uXorMask = 0;
  std::uint32_t uSequenceLength = 0;  // set, never read

  void seed();
  // A value in [0, 2^31 - 1].
  [[nodiscard]] std::int32_t next();
};
