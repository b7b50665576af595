// render/bitmap/pixel_lanes.h: 128-bit lanes of pixels for the fast row
// paths (row converters, span fills, bitmap samplers), in the compilers'
// generic vector types, so that each target gets its own instructions (SSE2
// on x86-64, NEON on aarch64); only the byte-saturating add and the 16-bit
// packing use SSE2's own instructions where they exist (its saturating add,
// multiply-add and signed pack), with a generic form beside.
// Every fast path that uses them has a per-pixel rule beside it that it must
// match bit for bit; the lanes only change how many pixels one step handles.
// Loads and stores are unaligned: callers pass rows they own.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <cwchar>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Pixels are read as words and as bytes alike: 0xAARRGGBB is blue first.
static_assert(std::endian::native == std::endian::little, "pixel lanes assume little-endian words");

using U64x2 = std::uint64_t __attribute__((vector_size(16)));
using U32x4 = std::uint32_t __attribute__((vector_size(16)));
using I32x4 = std::int32_t __attribute__((vector_size(16)));
using U16x8 = std::uint16_t __attribute__((vector_size(16)));
using I16x8 = std::int16_t __attribute__((vector_size(16)));
using U8x16 = std::uint8_t __attribute__((vector_size(16)));

template <typename V>
[[nodiscard]] inline V loadLanes(const void* from) {
  V v;
  std::memcpy(&v, from, sizeof(V));
  return v;
}

template <typename V>
inline void storeLanes(void* to, V v) {
  std::memcpy(to, &v, sizeof(V));
}

// The low or high eight bytes widened to 16-bit lanes.
[[nodiscard]] inline U16x8 widenLow(U8x16 v) {
  const U8x16 zero = {};
  return reinterpret_cast<U16x8>(
      __builtin_shufflevector(v, zero, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
}
[[nodiscard]] inline U16x8 widenHigh(U8x16 v) {
  const U8x16 zero = {};
  return reinterpret_cast<U16x8>(
      __builtin_shufflevector(v, zero, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
}

// The low byte of every 16-bit lane of lo, then of hi (truncating).
[[nodiscard]] inline U8x16 narrowToBytes(U16x8 lo, U16x8 hi) {
  return __builtin_shufflevector(reinterpret_cast<U8x16>(lo & 0xFF), reinterpret_cast<U8x16>(hi & 0xFF), 0, 2, 4,
                                 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
}

// The low 16 bits of every 32-bit lane of lo, then of hi (truncating).
[[nodiscard]] inline U16x8 narrowToHalves(U32x4 lo, U32x4 hi) {
  return __builtin_shufflevector(reinterpret_cast<U16x8>(lo), reinterpret_cast<U16x8>(hi), 0, 2, 4, 6, 8, 10, 12,
                                 14);
}

// 16-bit lanes a, b interleaved into 32-bit lanes a | b << 16 (pixels 0..3
// from the low halves, 4..7 from the high ones).
[[nodiscard]] inline U32x4 interleaveLow(U16x8 a, U16x8 b) {
  return reinterpret_cast<U32x4>(__builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11));
}
[[nodiscard]] inline U32x4 interleaveHigh(U16x8 a, U16x8 b) {
  return reinterpret_cast<U32x4>(__builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15));
}

// Lanes 3 and 7 (the alpha of two widened 0xAARRGGBB pixels) copied into
// the four lanes of their pixel.
[[nodiscard]] inline U16x8 broadcastAlpha(U16x8 v) { return __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7); }

// count copies of a word, for runs of any length (a whole bitmap): the C
// library's wide-character fill where its characters are words (it has
// variants for the running machine's widest stores), else 16-byte stores.
inline void fillWordRun(std::uint32_t* out, std::size_t count, std::uint32_t value) {
  if constexpr (sizeof(wchar_t) == sizeof(std::uint32_t)) {
    std::wmemset(reinterpret_cast<wchar_t*>(out), static_cast<wchar_t>(value), count);
  } else {
    const U32x4 lanes = U32x4{} + value;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) storeLanes(out + i, lanes);
    for (; i < count; ++i) out[i] = value;
  }
}

// count copies of a word (nothing for count <= 0). Long runs go to
// fillWordRun; short ones are cheaper inline than through a call.
inline void fillWords(std::uint32_t* out, std::int32_t count, std::uint32_t value) {
  if (sizeof(wchar_t) == sizeof(std::uint32_t) && count >= 64) {
    fillWordRun(out, static_cast<std::size_t>(count), value);
    return;
  }
  const U32x4 lanes = U32x4{} + value;
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    storeLanes(out + i, lanes);
    storeLanes(out + i + 4, lanes);
  }
  for (; i < count; ++i) out[i] = value;
}

// count words from in to out with `mask` ORed into each (no overlap).
inline void orWords(std::uint32_t* out, const std::uint32_t* in, std::int32_t count, std::uint32_t mask) {
  if (mask == 0) {
    if (count > 0) std::memcpy(out, in, std::size_t(count) * sizeof(std::uint32_t));
    return;
  }
  const U32x4 lanes = U32x4{} + mask;
  std::int32_t i = 0;
  for (; i + 4 <= count; i += 4) storeLanes(out + i, loadLanes<U32x4>(in + i) | lanes);
  for (; i < count; ++i) out[i] = in[i] | mask;
}

// Byte-wise a + b, saturating at 255.
[[nodiscard]] inline U8x16 addSaturating(U8x16 a, U8x16 b) {
#if defined(__SSE2__)
  return reinterpret_cast<U8x16>(_mm_adds_epu8(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b)));
#else
  const U8x16 room = ~a;
  return a + (b < room ? b : room);
#endif
}

// Lane-wise minimum of lanes below 2^15 (the signed form every target has).
[[nodiscard]] inline U16x8 minSmall(U16x8 a, U16x8 b) {
  const I16x8 x = reinterpret_cast<I16x8>(a), y = reinterpret_cast<I16x8>(b);
  return reinterpret_cast<U16x8>(x < y ? x : y);
}

// Eight 0x??RRGGBB words (lo: pixels 0..3) cut to 5-6-5 or 5-5-5 (the top
// bits of each channel, as packRgb565 and packRgb555 do).
[[nodiscard]] inline U16x8 packLanes565(U32x4 lo, U32x4 hi) {
#if defined(__SSE2__)
  // Red and blue moved by one multiply-add into r << 16 | b << 5, green
  // or-ed in at bit 10; the lanes then hold the result in bits 16..31,
  // which a shift pair sign-extends for the signed pack.
  const __m128i redBlue = _mm_set1_epi32(0x00F800F8), green = _mm_set1_epi32(0x0000FC00);
  const __m128i multiplier = _mm_set1_epi32(0x20000004);
  const auto pack = [&](U32x4 v) {
    const __m128i x = reinterpret_cast<__m128i>(v);
    const __m128i t = _mm_or_si128(_mm_madd_epi16(_mm_and_si128(x, redBlue), multiplier), _mm_and_si128(x, green));
    return _mm_srai_epi32(_mm_slli_epi32(t, 11), 16);
  };
  return reinterpret_cast<U16x8>(_mm_packs_epi32(pack(lo), pack(hi)));
#else
  const auto pack = [](U32x4 v) { return ((v >> 8) & 0xF800u) | ((v >> 5) & 0x07E0u) | ((v >> 3) & 0x001Fu); };
  return narrowToHalves(pack(lo), pack(hi));
#endif
}

[[nodiscard]] inline U16x8 packLanes555(U32x4 lo, U32x4 hi) {
#if defined(__SSE2__)
  // r << 16 | g << 11 | b << 6, then the same shift pair (bit 15 stays clear).
  const __m128i redBlue = _mm_set1_epi32(0x00F800F8), green = _mm_set1_epi32(0x0000F800);
  const __m128i multiplier = _mm_set1_epi32(0x20000008);
  const auto pack = [&](U32x4 v) {
    const __m128i x = reinterpret_cast<__m128i>(v);
    const __m128i t = _mm_or_si128(_mm_madd_epi16(_mm_and_si128(x, redBlue), multiplier), _mm_and_si128(x, green));
    return _mm_srai_epi32(_mm_slli_epi32(t, 10), 16);
  };
  return reinterpret_cast<U16x8>(_mm_packs_epi32(pack(lo), pack(hi)));
#else
  const auto pack = [](U32x4 v) { return ((v >> 9) & 0x7C00u) | ((v >> 6) & 0x03E0u) | ((v >> 3) & 0x001Fu); };
  return narrowToHalves(pack(lo), pack(hi));
#endif
}
