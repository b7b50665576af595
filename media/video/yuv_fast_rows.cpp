// media/video/yuv_fast_rows.cpp: fitting a colour table's terms and the AVX2
// row converter.
#include "media/video/yuv_fast_rows.h"

#include <immintrin.h>

#include <algorithm>

#include "media/video/yuv_output.h"

namespace {

constexpr std::int32_t kLumaLo = 16, kLumaHi = 235;
constexpr std::int32_t kChromaLo = 16, kChromaHi = 240;

std::int32_t termValue(const YuvLinearTerm& t, std::int32_t lo, std::int32_t hi, std::int32_t input) {
  return (std::clamp(input, lo, hi) * t.mul + t.add) >> kYuvTermShift;
}

// Finds mul and add giving f over every input, trying the coarsest shifts
// first (their multipliers lie close to the rise over the run) and scaling
// the result to kYuvTermShift; false when none does.
bool fitTerm(const std::int32_t (&f)[256], std::int32_t lo, std::int32_t hi, YuvLinearTerm& out) {
  const double slope = double(f[hi] - f[lo]) / double(hi - lo);
  for (std::int32_t shift = 4; shift <= kYuvTermShift; ++shift) {
    const auto guess = static_cast<std::int32_t>(slope * double(1 << shift));
    for (std::int32_t step = 0; step <= 512; ++step) {
      const std::int32_t mul = guess + ((step & 1) ? -(step + 1) / 2 : step / 2);
      // The offsets that keep every input inside its value's window.
      std::int64_t lowest = INT32_MIN, highest = INT32_MAX;
      for (std::int32_t x = lo; x <= hi; ++x) {
        const std::int64_t product = std::int64_t(x) * mul;
        lowest = std::max(lowest, (std::int64_t(f[x]) << shift) - product);
        highest = std::min(highest, (std::int64_t(f[x]) << shift) + (std::int64_t(1) << shift) - 1 - product);
        if (lowest > highest) break;
      }
      if (lowest > highest) continue;
      const std::int32_t scale = kYuvTermShift - shift;
      const YuvLinearTerm t{mul * (1 << scale), static_cast<std::int32_t>(lowest) * (1 << scale)};
      for (std::int32_t i = 0; i < 256; ++i) {
        if (termValue(t, lo, hi, i) != f[i]) return false;
      }
      out = t;
      return true;
    }
  }
  return false;
}

// Eight clamped bytes through one term, as eight 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i termOf8(__m128i bytes, const YuvLinearTerm& t) {
  const __m256i x = _mm256_cvtepu8_epi32(bytes);
  const __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(x, _mm256_set1_epi32(t.mul)), _mm256_set1_epi32(t.add));
  return _mm256_srai_epi32(sum, kYuvTermShift);
}

// Sixteen clamped bytes through one term, as sixteen 16-bit lanes in order.
__attribute__((target("avx2"))) inline __m256i termOf16(__m128i bytes, const YuvLinearTerm& t) {
  const __m256i packed = _mm256_packs_epi32(termOf8(bytes, t), termOf8(_mm_srli_si128(bytes, 8), t));
  return _mm256_permute4x64_epi64(packed, 0xD8);
}

// One output channel of thirty-two pixels: luma lanes (pixels [0-7 | 16-23]
// and [8-15 | 24-31]) plus the chroma term, each chroma lane serving two
// pixels, saturated to thirty-two bytes in pixel order.
__attribute__((target("avx2"))) inline __m256i channelBytes(__m256i lumaA, __m256i lumaB, __m256i chroma) {
  const __m256i a = _mm256_add_epi16(lumaA, _mm256_unpacklo_epi16(chroma, chroma));
  const __m256i b = _mm256_add_epi16(lumaB, _mm256_unpackhi_epi16(chroma, chroma));
  return _mm256_packus_epi16(a, b);
}

// Thirty-two pixels of one row from its luma bytes and the chroma terms.
__attribute__((target("avx2"))) inline void convert32(const YuvLinearTerm& lumaTerm, const std::uint8_t* yRow,
                                                      __m256i redC, __m256i greenC, __m256i blueC,
                                                      std::uint32_t* out) {
  const __m256i lumaLo = _mm256_set1_epi8(char(kLumaLo)), lumaHi = _mm256_set1_epi8(char(kLumaHi));
  __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(yRow));
  y = _mm256_min_epu8(_mm256_max_epu8(y, lumaLo), lumaHi);
  const __m128i y0 = _mm256_castsi256_si128(y), y1 = _mm256_extracti128_si256(y, 1);
  // packs works inside each half: (pixels 0-7, 16-23) gives [0-3, 16-19 | 4-7, 20-23].
  const __m256i lumaA = _mm256_permute4x64_epi64(
      _mm256_packs_epi32(termOf8(y0, lumaTerm), termOf8(y1, lumaTerm)), 0xD8);
  const __m256i lumaB = _mm256_permute4x64_epi64(
      _mm256_packs_epi32(termOf8(_mm_srli_si128(y0, 8), lumaTerm), termOf8(_mm_srli_si128(y1, 8), lumaTerm)), 0xD8);
  const __m256i blue = channelBytes(lumaA, lumaB, blueC);
  const __m256i green = channelBytes(lumaA, lumaB, greenC);
  const __m256i red = channelBytes(lumaA, lumaB, redC);
  const __m256i opaque = _mm256_set1_epi8(char(0xFF));
  const __m256i bgLo = _mm256_unpacklo_epi8(blue, green), bgHi = _mm256_unpackhi_epi8(blue, green);
  const __m256i raLo = _mm256_unpacklo_epi8(red, opaque), raHi = _mm256_unpackhi_epi8(red, opaque);
  const __m256i p0 = _mm256_unpacklo_epi16(bgLo, raLo);  // [0-3 | 16-19]
  const __m256i p1 = _mm256_unpackhi_epi16(bgLo, raLo);  // [4-7 | 20-23]
  const __m256i p2 = _mm256_unpacklo_epi16(bgHi, raHi);  // [8-11 | 24-27]
  const __m256i p3 = _mm256_unpackhi_epi16(bgHi, raHi);  // [12-15 | 28-31]
  auto* o = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(o, _mm256_permute2x128_si256(p0, p1, 0x20));
  _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
  _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
  _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
}

}  // namespace

YuvLinearTerms fitColorTerms(const YUVColorTable& table) {
  std::int32_t f[5][256];
  for (std::int32_t i = 0; i < 256; ++i) {
    f[0][i] = std::int32_t((table.luma[i] >> 2) & 0x3FF);
    f[1][i] = std::int32_t((table.cr[i] >> 22) & 0x3FF) - 256;
    f[2][i] = std::int32_t((table.cr[i] >> 12) & 0x3FF) - 256;
    f[3][i] = std::int32_t((table.cb[i] >> 12) & 0x3FF) - 256;
    f[4][i] = std::int32_t((table.cb[i] >> 2) & 0x3FF) - 256;
  }
  YuvLinearTerms terms;
  terms.exact = fitTerm(f[0], kLumaLo, kLumaHi, terms.term[0]);
  for (std::int32_t k = 1; k < 5 && terms.exact; ++k) terms.exact = fitTerm(f[k], kChromaLo, kChromaHi, terms.term[k]);
  return terms;
}

bool yuvVectorRowsAvailable() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

__attribute__((target("avx2"))) std::int32_t convertRowsVector(const YuvLinearTerms& terms, const std::uint8_t* row0,
                                                               const std::uint8_t* row1, const std::uint8_t* uRow,
                                                               const std::uint8_t* vRow, std::int32_t count,
                                                               std::uint32_t* out0, std::uint32_t* out1) {
  const __m128i chromaLo = _mm_set1_epi8(char(kChromaLo)), chromaHi = _mm_set1_epi8(char(kChromaHi));
  const YuvLinearTerm* t = terms.term;
  std::int32_t x = 0;
  for (; x + 32 <= count; x += 32) {
    // Sixteen chroma samples serve thirty-two pixels of each row.
    const __m128i u = _mm_min_epu8(
        _mm_max_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(uRow + x / 2)), chromaLo), chromaHi);
    const __m128i v = _mm_min_epu8(
        _mm_max_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(vRow + x / 2)), chromaLo), chromaHi);
    const __m256i redC = termOf16(v, t[1]);
    const __m256i greenC = _mm256_add_epi16(termOf16(v, t[2]), termOf16(u, t[3]));
    const __m256i blueC = termOf16(u, t[4]);
    convert32(t[0], row0 + x, redC, greenC, blueC, out0 + x);
    if (row1 != nullptr) convert32(t[0], row1 + x, redC, greenC, blueC, out1 + x);
  }
  return x;
}
