// tests/vm/core/number_samples.h: doubles for the randomised number-text
// tests (round trips and the fast paths held against the exact ones), and
// how many the differential tests take: a quick sample by default, any count
// through NUMBER_DIFFERENTIAL_SAMPLES for a long run by hand.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>

namespace zemplar::number_samples {

inline constexpr int kCategories = 8;

// A positive finite double of category i % kCategories: any bit pattern,
// subnormals, ordinary magnitudes, integers near the 2^53 edge, the extremes
// of the range, powers of two, the edges of the exponent forms (near 1e21,
// 1e-6 and 1e-7) and large values with a few fraction bits (where exact ties
// between two shortest texts live).
inline double positiveDouble(std::mt19937_64& random, int i) {
  const std::uint64_t bits = random();
  constexpr std::uint64_t kMantissaMask = (std::uint64_t{1} << 52) - 1;
  switch (i % kCategories) {
    case 0: return std::bit_cast<double>((bits & kMantissaMask) | (std::uint64_t{1 + (bits >> 52) % 0x7FE} << 52));
    case 1: return std::bit_cast<double>((bits & kMantissaMask) | 1);  // subnormal
    case 2: return std::ldexp(static_cast<double>((bits >> 11) | 1), static_cast<int>(random() % 140) - 123);
    case 3: return static_cast<double>((bits >> (random() % 63)) | 1);
    case 4: {
      const int exponent = random() % 2 == 0 ? 1023 - static_cast<int>(random() % 40)
                                             : -1022 + static_cast<int>(random() % 40);
      return std::ldexp(1.0 + static_cast<double>(bits >> 12) / 4503599627370496.0, exponent);
    }
    case 5: return std::ldexp(1.0, static_cast<int>(random() % 2098) - 1074);
    case 6: {
      constexpr double kEdges[] = {1e21, 1e-6, 1e-7, 1e20, 1e-5};
      const double edge = kEdges[random() % 5];
      const std::int64_t step = static_cast<std::int64_t>(random() % 20001) - 10000;
      return std::bit_cast<double>(static_cast<std::uint64_t>(std::bit_cast<std::int64_t>(edge) + step));
    }
    default: {
      const int fractionBits = 1 + static_cast<int>(random() % 12);
      return std::ldexp(static_cast<double>((bits >> (11 + random() % 40)) | 1), -fractionBits);
    }
  }
}

// NUMBER_DIFFERENTIAL_SAMPLES, or the quick sample (a tenth of it in
// sanitizer builds).
inline long differentialSamples(long quickSample) {
#ifdef NUMBER_TESTS_SANITIZED
  quickSample /= 10;
#endif
  const char* text = std::getenv("NUMBER_DIFFERENTIAL_SAMPLES");
  if (text == nullptr) return quickSample;
  const long count = std::strtol(text, nullptr, 10);
  return count > 0 ? count : quickSample;
}

}  // namespace zemplar::number_samples
