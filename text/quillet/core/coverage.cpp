// text/quillet/core/coverage.cpp
#include "text/quillet/core/coverage.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/quillet/core/distance_grid.h"
#include "text/quillet/core/fixed_point.h"
#include "text/quillet/core/glyph_cache.h"
#include "text/quillet/core/glyph_placement.h"

namespace quillet {

namespace {

constexpr std::array<std::int32_t, 256> makeLumaTable(std::int32_t thousandths) {
  std::array<std::int32_t, 256> table{};
  for (std::int32_t i = 0; i < 256; ++i) table[std::size_t(i)] = i * thousandths / 1000;
  return table;
}

constexpr std::int32_t kDefaultFringeLimit = 64;

// The ramp between the cutoffs, as a byte per sample value.
class CoverageRamp {
 public:
  explicit CoverageRamp(const RenderParams& params)
      : m_lo(toFixed(params.outsideCutoff)), m_hi(toFixed(params.insideCutoff)),
        m_exponent(toFixed(params.coverageExponent)) {
    if (wrapSub(m_hi, m_lo) > 2) {
      std::int32_t status;
      m_scale = fixedDiv(kFixedOne, wrapSub(m_hi, m_lo), status);
      m_offset = wrapMul(wrapNeg(m_lo), m_scale);
    } else {
      // Too narrow for a ramp: a hard edge at the mean.
      m_lo = m_hi = wrapAdd(m_lo, m_hi) >> 1;
    }
  }

  bool linear() const { return m_exponent == kFixedOne; }
  // operator() for the linear ramp, by selects instead of branches.
  std::uint8_t linearByte(std::int32_t d) const {
    const std::uint32_t u = std::uint32_t(d) * std::uint32_t(m_scale) + std::uint32_t(m_offset);
    std::uint32_t c = (u - (u >> 8)) >> 24;
    c = d >= m_hi ? 255 : c;
    c = d <= m_lo ? 0 : c;  // wins when the cutoffs meet
    return std::uint8_t(c);
  }

  // k when the scale is 2^k, else -1.
  int scaleShift() const {
    const std::uint32_t scale = std::uint32_t(m_scale);
    return scale != 0 && (scale & (scale - 1)) == 0 ? std::countr_zero(scale) : -1;
  }
  // linearByte for a scale of 2^shift: the same product as a shift.
  std::uint8_t linearByteShifted(std::int32_t d, int shift) const {
    const std::uint32_t u = (std::uint32_t(d) << shift) + std::uint32_t(m_offset);
    std::uint32_t c = (u - (u >> 8)) >> 24;
    c = d >= m_hi ? 255 : c;
    c = d <= m_lo ? 0 : c;
    return std::uint8_t(c);
  }

#if defined(__SSE2__)
  // linearByteShifted of sixteen samples: the same sums and selects on four
  // lanes of 32 bits, then SSE2's saturating packs, which keep bytes 0 to
  // 255 as they are, take the lanes down to bytes in one step each (the
  // compiler's own narrowing shuffles them byte by byte).
  void linearBytesShifted16(const std::int32_t* in, std::uint8_t* out, int shift) const {
    using U32x4 = std::uint32_t __attribute__((vector_size(16)));
    using I32x4 = std::int32_t __attribute__((vector_size(16)));
    const I32x4 lo = {m_lo, m_lo, m_lo, m_lo};
    // d >= hi as d > hi - 1, one compare on SSE2 (hi is at least
    // -0x7FFFFFFF: toFixed never gives INT32_MIN, nor does the mean of two of
    // its values).
    const std::int32_t below = m_hi - 1;
    const I32x4 hiLess1 = {below, below, below, below};
    const U32x4 offset = {std::uint32_t(m_offset), std::uint32_t(m_offset), std::uint32_t(m_offset),
                          std::uint32_t(m_offset)};
    const U32x4 full = {255, 255, 255, 255};
    auto lanes = [&](const std::int32_t* from) {
      I32x4 d;
      std::memcpy(&d, from, sizeof d);
      const U32x4 u = (U32x4(d) << shift) + offset;
      U32x4 c = (u - (u >> 8)) >> 24;
      c |= U32x4(d > hiLess1) & full;
      c &= U32x4(d > lo);
      return __m128i(c);
    };
    const __m128i low = _mm_packs_epi32(lanes(in), lanes(in + 4));
    const __m128i high = _mm_packs_epi32(lanes(in + 8), lanes(in + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
  }
#endif

  bool outside(std::int32_t d) const { return d <= m_lo; }
  bool inside(std::int32_t d) const { return d >= m_hi; }

  std::int32_t operator()(std::int32_t d) const {
    if (d <= m_lo) return 0;
    if (d >= m_hi) return 255;
    // (d - lo) / (hi - lo) as a 0.32 fraction.
    const std::uint32_t u = std::uint32_t(d) * std::uint32_t(m_scale) + std::uint32_t(m_offset);
    if (m_exponent == kFixedOne) return std::int32_t((u - (u >> 8)) >> 24);
    const std::int64_t bent = fixedPow(std::int32_t(u >> 16), m_exponent);
    return std::int32_t((bent * 255) >> 16 & 0xFF);
  }

 private:
  std::int32_t m_lo;
  std::int32_t m_hi;
  std::int32_t m_exponent;
  std::int32_t m_scale = 0;
  std::int32_t m_offset = 0;
};

// Brings the channels toward their luma until their total deviation from it
// is about limit.
void limitFringes(std::int32_t& r, std::int32_t& g, std::int32_t& b, std::int32_t limit) {
  const std::int32_t luma = kLumaRed[std::size_t(r)] + kLumaGreen[std::size_t(g)] + kLumaBlue[std::size_t(b)];
  const std::int32_t deviation = std::abs(r - luma) + std::abs(g - luma) + std::abs(b - luma);
  if (deviation <= limit) return;
  assert(deviation < std::int32_t(kReciprocalTable.size()) && "channel bytes deviate by at most 405");
  const std::int64_t k = kReciprocalTable[std::size_t(std::min(deviation, 511))];
  // Taken to 32 bits as the product of three 32-bit values would be.
  auto toward = [&](std::int32_t c) {
    return wrapAdd(luma, std::int32_t(std::uint32_t(std::uint64_t(k * (c - luma) * limit))) >> 16);
  };
  r = toward(r);
  g = toward(g);
  b = toward(b);
}

void greyCoverage(const DistanceGrid& grid, const CoverageRamp& ramp, GlyphBitmap& bitmap) {
  const std::size_t n = std::size_t(bitmap.width) * bitmap.height;
  std::uint8_t* out = bitmap.pixels;
  const std::int32_t* in = grid.values;
  if (!ramp.linear()) {
    for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(ramp(in[i]));
    return;
  }
  // The linear ramp without branches, so that the loop runs on vectors. A
  // power-of-two scale (cutoffs a whole pixel apart, the usual case) turns
  // its multiply into a shift, which vectors do cheaply.
  if (const int shift = ramp.scaleShift(); shift >= 0) {
#if defined(__SSE2__)
    // A bitmap of sixteen pixels or more ends with the sixteen before its
    // end, which writes some bytes a second time with the same values.
    if (n >= 16) {
      for (std::size_t i = 0; i + 16 <= n; i += 16) ramp.linearBytesShifted16(in + i, out + i, shift);
      if (n % 16 != 0) ramp.linearBytesShifted16(in + n - 16, out + n - 16, shift);
      return;
    }
#endif
    for (std::size_t i = 0; i < n; ++i) out[i] = ramp.linearByteShifted(in[i], shift);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) out[i] = ramp.linearByte(in[i]);
}

void subpixelCoverage(const DistanceGrid& grid, const CoverageRamp& ramp, const RenderParams& params,
                      GlyphBitmap& bitmap) {
  const std::uint32_t strengthBits = std::bit_cast<std::uint32_t>(params.subpixelFilterStrength);
  const std::int32_t limit = (strengthBits >> 23 & 0xFF) == 0
                                 ? kDefaultFringeLimit
                                 : wrapSub(kFixedOne, toFixed(params.subpixelFilterStrength)) >> 10;
  auto* out = reinterpret_cast<std::uint32_t*>(bitmap.pixels);
  const std::int32_t* in = grid.values;
  for (std::uint32_t y = 0; y < bitmap.height; ++y) {
    std::int32_t previous = 0;
    for (std::uint32_t x = 0; x < bitmap.width; ++x, in += 3, ++out) {
      const std::int32_t d0 = in[0];
      const std::int32_t d1 = in[1];
      if (previous == 0 && ramp.outside(d0) && ramp.outside(d1)) {
        // Left cleared.
      } else if (previous == 255 && ramp.inside(d0) && ramp.inside(d1)) {
        *out = 0xFFFFFFFFu;
      } else {
        std::int32_t r = previous;
        std::int32_t g = ramp(d0);
        std::int32_t b = ramp(d1);
        if ((r != g || g != b) && params.subpixelFilter != 0) limitFringes(r, g, b, limit);
        const std::int32_t a = std::max({r, g, b});
        *out = (std::uint32_t(a) << 24) + (std::uint32_t(r) << 16) + (std::uint32_t(g) << 8) + std::uint32_t(b);
      }
      previous = ramp(in[2]);
    }
  }
}

}  // namespace

constinit const std::array<std::int32_t, 256> kLumaRed = makeLumaTable(299);
constinit const std::array<std::int32_t, 256> kLumaGreen = makeLumaTable(587);
constinit const std::array<std::int32_t, 256> kLumaBlue = makeLumaTable(114);

void convertToCoverage(const DistanceGrid& grid, const RenderParams& params, std::int32_t kind,
                       GlyphBitmap& bitmap) {
  const CoverageRamp ramp(params);
  if (kind == 0) {
    greyCoverage(grid, ramp, bitmap);
  } else if (kind == 1 && bitmap.kind != 0) {
    subpixelCoverage(grid, ramp, params, bitmap);
  }
}

}  // namespace quillet
