// media/video/integer_idct.cpp: the accurate integer 8x8 inverse DCT with
// 13-bit constants.
#include "media/video/integer_idct.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr std::int32_t kConstBits = 13, kPass1Bits = 2;
constexpr std::int64_t F0298 = 2446, F0390 = 3196, F0541 = 4433, F0765 = 6270, F0899 = 7373, F1175 = 9633,
                       F1501 = 12299, F1847 = 15137, F1961 = 16069, F2053 = 16819, F2562 = 20995, F3072 = 25172;

template <typename T>
inline std::int32_t descale(T x, std::int32_t n) {
  return std::int32_t((x + (T(1) << (n - 1))) >> n);
}

// One 8-point pass over in[0], in[step], ... into out[0], out[outStep], ...,
// with the products and sums in T. In 32 bits every intermediate stays in
// range while the inputs stay within kNarrowPassLimit: the largest sum of
// absolute multipliers of one input vector is 61,214, plus the rounding term.
constexpr std::int32_t kNarrowPassLimit = 35079;

template <typename T, typename In>
inline void idctPass(const In* in, std::int32_t step, std::int32_t* out, std::int32_t outStep, std::int32_t shift) {
  T z2 = in[2 * step], z3 = in[6 * step];
  T z1 = (z2 + z3) * T(F0541);
  T tmp2 = z1 + z3 * T(-F1847);
  T tmp3 = z1 + z2 * T(F0765);
  z2 = in[0], z3 = in[4 * step];
  T tmp0 = (z2 + z3) * (T(1) << kConstBits);
  T tmp1 = (z2 - z3) * (T(1) << kConstBits);
  const T tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
  tmp0 = in[7 * step], tmp1 = in[5 * step], tmp2 = in[3 * step], tmp3 = in[1 * step];
  z1 = tmp0 + tmp3, z2 = tmp1 + tmp2, z3 = tmp0 + tmp2;
  T z4 = tmp1 + tmp3;
  const T z5 = (z3 + z4) * T(F1175);
  tmp0 *= T(F0298), tmp1 *= T(F2053), tmp2 *= T(F3072), tmp3 *= T(F1501);
  z1 *= T(-F0899), z2 *= T(-F2562), z3 *= T(-F1961), z4 *= T(-F0390);
  z3 += z5, z4 += z5;
  tmp0 += z1 + z3, tmp1 += z2 + z4, tmp2 += z2 + z3, tmp3 += z1 + z4;
  out[0] = descale(tmp10 + tmp3, shift), out[7 * outStep] = descale(tmp10 - tmp3, shift);
  out[1 * outStep] = descale(tmp11 + tmp2, shift), out[6 * outStep] = descale(tmp11 - tmp2, shift);
  out[2 * outStep] = descale(tmp12 + tmp1, shift), out[5 * outStep] = descale(tmp12 - tmp1, shift);
  out[3 * outStep] = descale(tmp13 + tmp0, shift), out[4 * outStep] = descale(tmp13 - tmp0, shift);
}

// The column pass over all eight columns at once in 32-bit lanes.
inline void narrowColumns(const std::int32_t* work, std::int32_t* out) {
  for (std::int32_t col = 0; col < 8; ++col) {
    idctPass<std::int32_t>(work + col, 8, out + col, 8, kConstBits + kPass1Bits + 3);
  }
}
__attribute__((target("avx2"))) void narrowColumnsAvx2(const std::int32_t* work, std::int32_t* out) {
  narrowColumns(work, out);
}
void narrowColumnsDefault(const std::int32_t* work, std::int32_t* out) { narrowColumns(work, out); }

}  // namespace

void inverseDct(const std::int16_t* coefficients, std::int32_t* out) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  std::int32_t work[64];
  for (std::int32_t row = 0; row < 8; ++row) {
    const std::int16_t* in = coefficients + row * 8;
    bool acZero = true;
    for (std::int32_t c = 1; c < 8 && acZero; ++c) acZero = in[c] == 0;
    if (acZero) {
      for (std::int32_t c = 0; c < 8; ++c) work[row * 8 + c] = in[0] * (1 << kPass1Bits);
      continue;
    }
    idctPass<std::int32_t>(in, 1, work + row * 8, 1, kConstBits - kPass1Bits);
  }
  std::int32_t largest = 0;
  for (const std::int32_t w : work) largest = std::max(largest, std::abs(w));
  if (largest <= kNarrowPassLimit) {
    if (avx2) {
      narrowColumnsAvx2(work, out);
    } else {
      narrowColumnsDefault(work, out);
    }
    return;
  }
  for (std::int32_t col = 0; col < 8; ++col) {
    idctPass<std::int64_t>(work + col, 8, out + col, 8, kConstBits + kPass1Bits + 3);
  }
}

void inverseDctWide(const std::int16_t* coefficients, std::int32_t* out) {
  std::int32_t work[64];
  for (std::int32_t row = 0; row < 8; ++row) {
    idctPass<std::int64_t>(coefficients + row * 8, 1, work + row * 8, 1, kConstBits - kPass1Bits);
  }
  for (std::int32_t col = 0; col < 8; ++col) {
    idctPass<std::int64_t>(work + col, 8, out + col, 8, kConstBits + kPass1Bits + 3);
  }
}

