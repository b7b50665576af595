// player/core/number_format.h: the older script model's number text: 15
// significant digits, the fixed form from 10^-5 up to below 10^15, the
// exponent form outside it ("1e-6", "1.5e-7", "1e+15"), integers of 32 bits
// (but -2^31) printed directly, and the infinities and NaN by name.
#pragma once

#include <cstdint>

// Units numberToString16 may write, the terminator included.
inline constexpr std::int32_t kNumberTextCapacity = 40;

// NUL-terminated text of x into out (kNumberTextCapacity units).
void numberToString16(double x, char16_t* out);
// The same as a new C string from the system allocator.
[[nodiscard]] char* numberToString(double x);
