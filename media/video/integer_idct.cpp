// media/video/integer_idct.cpp: the accurate integer 8x8 inverse DCT with
// 13-bit constants.
#include "media/video/integer_idct.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Turns 64 coefficients into 64 sample differences with two one-dimensional passes, rows first and
// then columns. inverseDct chooses the AVX2 or the scalar path; both do the same integer
// arithmetic, so their results agree exactly. The row results wait in an 8x8 intermediate with two
// extra fraction bits, and their largest magnitude decides how the columns run: in 32 bits up to
// kNarrowPassLimit, through wideColumns in 64 bits above it. inverseDctWide uses 64 bits
// throughout and so needs no such check.
constexpr std::int32_t kConstBits = 13, kPass1Bits = 2;
// Rows keep two extra fraction bits; columns drop them with the transform's
// own scale of 8.
constexpr std::int32_t kRowShift = kConstBits - kPass1Bits, kColumnShift = kConstBits + kPass1Bits + 3;
// Factors scaled by 2^13: F0541 is about 0.5412 * 8192 = 4433. They are 64-bit here and narrowed
// to the type of the pass where they are used.
constexpr std::int64_t F0298 = 2446, F0390 = 3196, F0541 = 4433, F0765 = 6270, F0899 = 7373, F1175 = 9633,
                       F1501 = 12299, F1847 = 15137, F1961 = 16069, F2053 = 16819, F2562 = 20995, F3072 = 25172;

// Divides by 2^n, rounding to nearest with ties upwards: for n = 11, 1024 gives 1 and -1024 gives
// 0. The shift must be arithmetic for negative sums to round this way.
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
[[gnu::always_inline]] inline void idctPass(const In* in, std::int32_t step, std::int32_t* out, std::int32_t outStep, std::int32_t shift) {
  // Even half: inputs 2 and 6 share one product, so their rotation takes three multiplications
  // instead of four.
  T z2 = in[2 * step], z3 = in[6 * step];
  T z1 = (z2 + z3) * T(F0541);
  T tmp2 = z1 + z3 * T(-F1847);
  T tmp3 = z1 + z2 * T(F0765);
  // Inputs 0 and 4 have a factor of one, but must be scaled by 2^13 to match the products they are
  // added to.
  z2 = in[0], z3 = in[4 * step];
  T tmp0 = (z2 + z3) * (T(1) << kConstBits);
  T tmp1 = (z2 - z3) * (T(1) << kConstBits);
  const T tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
  // Odd half: inputs 7, 5, 3 and 1, with z5 as the product shared by z3 and z4. The temporaries
  // are reused, which is why tmp10 to tmp13 had to be saved first.
  tmp0 = in[7 * step], tmp1 = in[5 * step], tmp2 = in[3 * step], tmp3 = in[1 * step];
  z1 = tmp0 + tmp3, z2 = tmp1 + tmp2, z3 = tmp0 + tmp2;
  T z4 = tmp1 + tmp3;
  const T z5 = (z3 + z4) * T(F1175);
  tmp0 *= T(F0298), tmp1 *= T(F2053), tmp2 *= T(F3072), tmp3 *= T(F1501);
  z1 *= T(-F0899), z2 *= T(-F2562), z3 *= T(-F1961), z4 *= T(-F0390);
  z3 += z5, z4 += z5;
  tmp0 += z1 + z3, tmp1 += z2 + z4, tmp2 += z2 + z3, tmp3 += z1 + z4;
  // Outputs k and 7 - k are the sum and the difference of the same even and odd terms, so four of
  // each give all eight samples.
  out[0] = descale(tmp10 + tmp3, shift), out[7 * outStep] = descale(tmp10 - tmp3, shift);
  out[1 * outStep] = descale(tmp11 + tmp2, shift), out[6 * outStep] = descale(tmp11 - tmp2, shift);
  out[2 * outStep] = descale(tmp12 + tmp1, shift), out[5 * outStep] = descale(tmp12 - tmp1, shift);
  out[3 * outStep] = descale(tmp13 + tmp0, shift), out[4 * outStep] = descale(tmp13 - tmp0, shift);
}

// The column pass in 64 bits, for row results of any size.
void wideColumns(const std::int32_t* work, std::int32_t* out) {
  for (std::int32_t col = 0; col < 8; ++col) idctPass<std::int64_t>(work + col, 8, out + col, 8, kColumnShift);
}

// ---- AVX2: one 32-bit lane per row or column

__attribute__((target("avx2"))) inline __m256i mul(__m256i v, std::int64_t k) {
  // Keeps the low 32 bits of each product, which is the whole product while the inputs stay within
  // the narrow limit.
  return _mm256_mullo_epi32(v, _mm256_set1_epi32(std::int32_t(k)));
}

// The same rounding as descale. The shift is a template argument because the instruction behind it
// takes an immediate count.
template <int Shift>
__attribute__((target("avx2"))) inline __m256i descaleLanes(__m256i v) {
  return _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(1 << (Shift - 1))), Shift);
}

// The 8-point pass of idctPass on eight vectors, each lane its own transform.
template <int Shift>
__attribute__((target("avx2"))) inline void passLanes(const __m256i* in, __m256i* out) {
  // The steps and their order mirror idctPass; a change to one has to be made in the other, or the
  // two paths stop agreeing.
  __m256i z2 = in[2], z3 = in[6];
  __m256i z1 = mul(_mm256_add_epi32(z2, z3), F0541);
  __m256i tmp2 = _mm256_add_epi32(z1, mul(z3, -F1847));
  __m256i tmp3 = _mm256_add_epi32(z1, mul(z2, F0765));
  z2 = in[0], z3 = in[4];
  __m256i tmp0 = _mm256_slli_epi32(_mm256_add_epi32(z2, z3), kConstBits);
  __m256i tmp1 = _mm256_slli_epi32(_mm256_sub_epi32(z2, z3), kConstBits);
  const __m256i tmp10 = _mm256_add_epi32(tmp0, tmp3), tmp13 = _mm256_sub_epi32(tmp0, tmp3);
  const __m256i tmp11 = _mm256_add_epi32(tmp1, tmp2), tmp12 = _mm256_sub_epi32(tmp1, tmp2);
  tmp0 = in[7], tmp1 = in[5], tmp2 = in[3], tmp3 = in[1];
  z1 = _mm256_add_epi32(tmp0, tmp3), z2 = _mm256_add_epi32(tmp1, tmp2), z3 = _mm256_add_epi32(tmp0, tmp2);
  __m256i z4 = _mm256_add_epi32(tmp1, tmp3);
  const __m256i z5 = mul(_mm256_add_epi32(z3, z4), F1175);
  tmp0 = mul(tmp0, F0298), tmp1 = mul(tmp1, F2053), tmp2 = mul(tmp2, F3072), tmp3 = mul(tmp3, F1501);
  z1 = mul(z1, -F0899), z2 = mul(z2, -F2562), z3 = mul(z3, -F1961), z4 = mul(z4, -F0390);
  z3 = _mm256_add_epi32(z3, z5), z4 = _mm256_add_epi32(z4, z5);
  tmp0 = _mm256_add_epi32(tmp0, _mm256_add_epi32(z1, z3));
  tmp1 = _mm256_add_epi32(tmp1, _mm256_add_epi32(z2, z4));
  tmp2 = _mm256_add_epi32(tmp2, _mm256_add_epi32(z2, z3));
  tmp3 = _mm256_add_epi32(tmp3, _mm256_add_epi32(z1, z4));
  out[0] = descaleLanes<Shift>(_mm256_add_epi32(tmp10, tmp3)), out[7] = descaleLanes<Shift>(_mm256_sub_epi32(tmp10, tmp3));
  out[1] = descaleLanes<Shift>(_mm256_add_epi32(tmp11, tmp2)), out[6] = descaleLanes<Shift>(_mm256_sub_epi32(tmp11, tmp2));
  out[2] = descaleLanes<Shift>(_mm256_add_epi32(tmp12, tmp1)), out[5] = descaleLanes<Shift>(_mm256_sub_epi32(tmp12, tmp1));
  out[3] = descaleLanes<Shift>(_mm256_add_epi32(tmp13, tmp0)), out[4] = descaleLanes<Shift>(_mm256_sub_epi32(tmp13, tmp0));
}

// Transposes an 8x8 matrix in place. The unpack steps interleave within each 128-bit half, so the
// last step joins the matching halves: 0x20 takes the two low ones, 0x31 the two high ones.
__attribute__((target("avx2"))) inline void transpose8(__m256i* r) {
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
  r[0] = _mm256_permute2x128_si256(u0, u4, 0x20), r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  r[2] = _mm256_permute2x128_si256(u2, u6, 0x20), r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  r[4] = _mm256_permute2x128_si256(u0, u4, 0x31), r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  r[6] = _mm256_permute2x128_si256(u2, u6, 0x31), r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// Rows: the coefficients transposed so that each lane holds one row, one
// pass, transposed back. Columns: each lane holds one column.
__attribute__((target("avx2"))) void inverseDctAvx2(const std::int16_t* coefficients, std::int32_t* out) {
  __m256i v[8], w[8];
  for (std::int32_t r = 0; r < 8; ++r) {
    // Sign-extends one row of sixteen-bit coefficients to 32 bits; the load does not require
    // alignment.
    v[r] = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8 * r)));
  }
  transpose8(v);
  passLanes<kRowShift>(v, w);
  transpose8(w);
  // Takes the largest magnitude per lane over all eight rows. A single lane above the limit sends
  // the whole block to the 64-bit columns.
  __m256i largest = _mm256_abs_epi32(w[0]);
  for (std::int32_t r = 1; r < 8; ++r) largest = _mm256_max_epi32(largest, _mm256_abs_epi32(w[r]));
  const __m256i over = _mm256_cmpgt_epi32(largest, _mm256_set1_epi32(kNarrowPassLimit));
  if (!_mm256_testz_si256(over, over)) {
    std::int32_t work[64];
    for (std::int32_t r = 0; r < 8; ++r) _mm256_storeu_si256(reinterpret_cast<__m256i*>(work + 8 * r), w[r]);
    wideColumns(work, out);
    return;
  }
  passLanes<kColumnShift>(w, v);
  for (std::int32_t r = 0; r < 8; ++r) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * r), v[r]);
}

}  // namespace

void inverseDct(const std::int16_t* coefficients, std::int32_t* out) {
  // Initialised on the first call and kept, so the processor is asked once. The AVX2 function must
  // not run where this is false.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    inverseDctAvx2(coefficients, out);
  } else {
    inverseDctScalar(coefficients, out);
  }
}

void inverseDctScalar(const std::int16_t* coefficients, std::int32_t* out) {
  std::int32_t work[64];
  for (std::int32_t row = 0; row < 8; ++row) {
    const std::int16_t* in = coefficients + row * 8;
    bool acZero = true;
    for (std::int32_t c = 1; c < 8 && acZero; ++c) acZero = in[c] == 0;
    // With a DC term alone the full pass gives (in[0] * 8192 + 1024) >> 11, which is exactly in[0]
    // * 4, so the shortcut does not change the result.
    if (acZero) {
      for (std::int32_t c = 0; c < 8; ++c) work[row * 8 + c] = in[0] * (1 << kPass1Bits);
      continue;
    }
    idctPass<std::int32_t>(in, 1, work + row * 8, 1, kRowShift);
  }
  std::int32_t largest = 0;
  for (const std::int32_t w : work) largest = std::max(largest, std::abs(w));
  // At the limit the worst sum is 61,214 * 35,079 + 131,072 = 2,147,456,978, just under 2^31; at
  // 35,080 it would overflow.
  if (largest > kNarrowPassLimit) {
    wideColumns(work, out);
    return;
  }
  for (std::int32_t col = 0; col < 8; ++col) idctPass<std::int32_t>(work + col, 8, out + col, 8, kColumnShift);
}

void inverseDctWide(const std::int16_t* coefficients, std::int32_t* out) {
  std::int32_t work[64];
  for (std::int32_t row = 0; row < 8; ++row) {
    // No DC shortcut and no range test, so this gives a plain reference for the two faster paths.
    // A lone DC of 8 becomes 32 here and 1 in all 64 samples after the columns.
    idctPass<std::int64_t>(coefficients + row * 8, 1, work + row * 8, 1, kRowShift);
  }
  wideColumns(work, out);
}

