// media/video/h263_decoder.cpp: the Sorenson H.263 picture decoder.
#include "media/video/h263_decoder.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "gc/system_alloc.h"
#include "media/video/integer_idct.h"

namespace {

// ---- variable-length codes (ITU-T H.263 tables) ------------------------------

struct VlcCode {
  // The code's bits are right-aligned, so its leading zeros are known only from length: {1, 3}
  // stands for 001.
  std::uint16_t code;
  std::uint8_t length;
};

// MCBPC of I-pictures: index = (type 3 or 4 - 3) * 4 + CBPC; 8 = stuffing.
constexpr VlcCode kIntraMcbpc[9] = {{1, 1}, {1, 3}, {2, 3}, {3, 3}, {1, 4}, {1, 6}, {2, 6}, {3, 6}, {1, 9}};
// MCBPC of P-pictures: index = type * 4 + CBPC; 20 = stuffing.
constexpr VlcCode kInterMcbpc[21] = {{1, 1}, {3, 4}, {2, 4}, {5, 6}, {3, 3}, {7, 7}, {6, 7},
                                     {5, 9}, {2, 3}, {5, 7}, {4, 7}, {5, 8}, {3, 5}, {4, 8},
                                     {3, 8}, {3, 7}, {4, 6}, {4, 9}, {3, 9}, {2, 9}, {1, 9}};
// CBPY as coded for intra macroblocks (inter macroblocks invert it).
constexpr VlcCode kCbpy[16] = {{3, 4}, {5, 5}, {4, 5}, {9, 4},  {3, 5}, {7, 4}, {2, 6}, {11, 4},
                               {2, 5}, {3, 6}, {5, 4}, {10, 4}, {4, 4}, {8, 4}, {6, 4}, {3, 2}};
// Vector difference magnitudes 0..32 (half pixels); a sign bit follows a
// non-zero one.
constexpr VlcCode kMvd[33] = {{1, 1},   {1, 2},  {1, 3},   {1, 4},   {3, 6},   {5, 7},   {4, 7},   {3, 7},   {11, 9},
                              {10, 9},  {9, 9},  {17, 10}, {16, 10}, {15, 10}, {14, 10}, {13, 10}, {12, 10}, {11, 10},
                              {10, 10}, {9, 10}, {8, 10},  {7, 10},  {6, 10},  {5, 10},  {4, 10},  {7, 11},  {6, 11},
                              {5, 11},  {4, 11}, {3, 11},  {2, 11},  {3, 12},  {2, 12}};
// Transform coefficients: indices 0..101 as the standard lists them, 102 =
// escape. Indices from 58 on are the last of their block.
constexpr VlcCode kTcoef[103] = {
    {0x2, 2},   {0xf, 4},   {0x15, 6},  {0x17, 7},  {0x1f, 8},  {0x25, 9},  {0x24, 9},  {0x21, 10}, {0x20, 10},
    {0x7, 11},  {0x6, 11},  {0x20, 11}, {0x6, 3},   {0x14, 6},  {0x1e, 8},  {0xf, 10},  {0x21, 11}, {0x50, 12},
    {0xe, 4},   {0x1d, 8},  {0xe, 10},  {0x51, 12}, {0xd, 5},   {0x23, 9},  {0xd, 10},  {0xc, 5},   {0x22, 9},
    {0x52, 12}, {0xb, 5},   {0xc, 10},  {0x53, 12}, {0x13, 6},  {0xb, 10},  {0x54, 12}, {0x12, 6},  {0xa, 10},
    {0x11, 6},  {0x9, 10},  {0x10, 6},  {0x8, 10},  {0x16, 7},  {0x55, 12}, {0x15, 7},  {0x14, 7},  {0x1c, 8},
    {0x1b, 8},  {0x21, 9},  {0x20, 9},  {0x1f, 9},  {0x1e, 9},  {0x1d, 9},  {0x1c, 9},  {0x1b, 9},  {0x1a, 9},
    {0x22, 11}, {0x23, 11}, {0x56, 12}, {0x57, 12}, {0x7, 4},   {0x19, 9},  {0x5, 11},  {0xf, 6},   {0x4, 11},
    {0xe, 6},   {0xd, 6},   {0xc, 6},   {0x13, 7},  {0x12, 7},  {0x11, 7},  {0x10, 7},  {0x1a, 8},  {0x19, 8},
    {0x18, 8},  {0x17, 8},  {0x16, 8},  {0x15, 8},  {0x14, 8},  {0x13, 8},  {0x18, 9},  {0x17, 9},  {0x16, 9},
    {0x15, 9},  {0x14, 9},  {0x13, 9},  {0x12, 9},  {0x11, 9},  {0x7, 10},  {0x6, 10},  {0x5, 10},  {0x4, 10},
    {0x24, 11}, {0x25, 11}, {0x26, 11}, {0x27, 11}, {0x58, 12}, {0x59, 12}, {0x5a, 12}, {0x5b, 12}, {0x5c, 12},
    {0x5d, 12}, {0x5e, 12}, {0x5f, 12}, {0x3, 7}};
// Zero coefficients before the coded one, by event index. Index 14 is run 1, level 3; at index 58
// the runs start again from 0 for events that end their block. The sign is not part of the index
// but a bit of its own.
constexpr std::uint8_t kTcoefRun[102] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  1,  1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  4,
    4,  4,  5,  5,  5,  6,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
    21, 22, 23, 24, 25, 26, 0,  0,  0,  1,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40};
constexpr std::uint8_t kTcoefLevel[102] = {
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3,
    1, 2, 1, 2, 1, 2, 1, 2, 1, 1,  1,  1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 1, 2, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1,  1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
constexpr std::int32_t kEscape = 102;
constexpr std::int32_t kLastFrom = 58;

// Coded position to row * 8 + column: position 2 maps to 8, the first column of the second row.
constexpr std::uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                      12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                      35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                      58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
constexpr std::int32_t kQuantDelta[4] = {-1, -2, 1, 2};

// A direct lookup of `bits` bits: value and code length (0 = no code).
struct VlcTable {
  // Must not exceed 13, or fillTable would write past entries.
  std::int32_t bits;
  struct Entry {
    std::int16_t value;
    std::uint8_t length;
  } entries[1 << 13];
};

// Repeats each code at every index that begins with it, so one lookup of a fixed width finds the
// code whatever bits follow. In the 6-bit cbpy table, {3, 2} has shift 4 and fills entries 48 to
// 63. No code may be longer than bits, since the shift would turn negative.
template <std::size_t N>
void fillTable(VlcTable& t, std::int32_t bits, const VlcCode (&codes)[N]) {
  t.bits = bits;
  for (std::size_t v = 0; v < N; ++v) {
    const std::int32_t shift = bits - codes[v].length;
    const std::int32_t first = codes[v].code << shift;
    for (std::int32_t i = 0; i < (1 << shift); ++i) t.entries[first + i] = {std::int16_t(v), codes[v].length};
  }
}

// Each index width equals the longest code of its set: 9 bits for both mcbpc sets, 6 for cbpy, 12
// for mvd and tcoef. A longer code in a set needs a larger width here.
struct VlcTables {
  VlcTable intraMcbpc, interMcbpc, cbpy, mvd, tcoef;
  VlcTables() {
    fillTable(intraMcbpc, 9, kIntraMcbpc);
    fillTable(interMcbpc, 9, kInterMcbpc);
    fillTable(cbpy, 6, kCbpy);
    fillTable(mvd, 12, kMvd);
    fillTable(tcoef, 12, kTcoef);
  }
};

// Built on first use and kept for the process: decoders never see them go.
const VlcTables& vlcTables() {
  // The language runs this initialiser once even if several threads arrive together, so decoders
  // can share the tables.
  static const VlcTables* const tables = new VlcTables();
  return *tables;
}

// |level| dequantised: q x (2|l| + 1), less 1 for even q; clamped.
std::int32_t dequantise(std::int32_t q, std::int32_t level) {
  // An escape can carry level 0, which the formula below would turn into q or q - 1.
  if (level == 0) return 0;
  // For q 4 and level -3 the magnitude is 4 x 7 - 1 = 27, returned as -27. An escaped level can
  // leave the range: q 31 and level 127 give 7905, cut to 2047.
  const std::int32_t magnitude = q * (2 * std::abs(level) + 1) - ((q & 1) == 0 ? 1 : 0);
  return std::clamp(level < 0 ? -magnitude : magnitude, -2048, 2047);
}


// A row of eight 32-bit results, saturated to 16 bits, plus eight pixels
// (none for put), clamped to bytes: the same as clamping the full sum.
inline void storeRow(const std::int32_t* values, const std::uint8_t* base, std::uint8_t* dst) {
  __m128i sum = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 4)));
  if (base != nullptr) {
    const __m128i pixels = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(base)), _mm_setzero_si128());
    // The add saturates because a wrapped sum would turn negative, and the pack below would then
    // store 0 instead of 255.
    sum = _mm_adds_epi16(sum, pixels);
  }
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(sum, sum));
}

// For intra blocks: the transform's result replaces whatever dst held.
void putBlock(const std::int16_t* coefficients, std::uint8_t* dst, std::int32_t stride) {
  std::int32_t out[64];
  inverseDct(coefficients, out);
  for (std::int32_t y = 0; y < 8; ++y) storeRow(out + y * 8, nullptr, dst + std::ptrdiff_t(y) * stride);
}

// For inter blocks: dst must already hold the prediction, as each row is read as the base and
// written back in place.
void addBlock(const std::int16_t* coefficients, std::uint8_t* dst, std::int32_t stride) {
  std::int32_t out[64];
  inverseDct(coefficients, out);
  for (std::int32_t y = 0; y < 8; ++y) {
    std::uint8_t* row = dst + std::ptrdiff_t(y) * stride;
    storeRow(out + y * 8, row, row);
  }
}

// Eight or sixteen bytes at p.
inline __m128i loadPixels(const std::uint8_t* p, bool wide) {
  return wide ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
              : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

inline void storePixels(std::uint8_t* p, __m128i v, bool wide) {
  if (wide) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  } else {
    // Stores only eight bytes, since a full store would overwrite the block to the right.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  }
}

// (a + b + c + d + 2) >> 2 over bytes, in 16-bit lanes.
inline __m128i average4(__m128i a, __m128i b, __m128i c, __m128i d) {
  // Four bytes plus 2 reach 1022, hence the 16-bit lanes. Chaining two byte averages would round
  // up twice: 0, 1, 0, 0 would give 1, while the single sum gives 3 >> 2 = 0.
  const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
  const auto half = [&](auto unpack) {
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(unpack(a, zero), unpack(b, zero)),
                                      _mm_add_epi16(unpack(c, zero), unpack(d, zero)));
    return _mm_srli_epi16(_mm_add_epi16(sum, two), 2);
  };
  return _mm_packus_epi16(half([](__m128i x, __m128i z) { return _mm_unpacklo_epi8(x, z); }),
                          half([](__m128i x, __m128i z) { return _mm_unpackhi_epi8(x, z); }));
}

// Half-pixel prediction of a size x size block, size 8 or 16 (rounding 0:
// the two-tap averages round up, as the byte average does).
void predictBlock(const std::uint8_t* ref, std::uint8_t* dst, std::int32_t stride, std::int32_t size, std::int32_t mx,
                  std::int32_t my) {
  // mx and my count half pixels. The arithmetic shift floors the whole part and the low bit asks
  // for averaging, so mx -3 starts two pixels to the left and averages with the next pixel, which
  // is 1.5 to the left.
  const std::uint8_t* src = ref + std::ptrdiff_t(my >> 1) * stride + (mx >> 1);
  const bool hx = mx & 1, hy = my & 1, wide = size == 16;
  for (std::int32_t y = 0; y < size; ++y) {
    const std::uint8_t* a = src + std::ptrdiff_t(y) * stride;
    std::uint8_t* d = dst + std::ptrdiff_t(y) * stride;
    const __m128i p = loadPixels(a, wide);
    __m128i v;
    if (!hx && !hy) {
      v = p;
    } else if (hx && !hy) {
      v = _mm_avg_epu8(p, loadPixels(a + 1, wide));
    } else if (!hx) {
      v = _mm_avg_epu8(p, loadPixels(a + stride, wide));
    } else {
      v = average4(p, loadPixels(a + 1, wide), loadPixels(a + stride, wide), loadPixels(a + stride + 1, wide));
    }
    storePixels(d, v, wide);
  }
}

// Brings prediction plus difference back into -32..31 half pixels. One step is enough: a
// prediction in that range and a difference of at most 32 either way sum to -64..63. For example
// 20 + 15 = 35 becomes -29.
std::int32_t wrapVector(std::int32_t v) {
  if (v >= 32) return v - 64;
  if (v < -32) return v + 64;
  return v;
}

// The middle value: for 5, -3 and 2 it is max(-3, min(5, 2)) = 2.
std::int32_t median(std::int32_t a, std::int32_t b, std::int32_t c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Pixels kept around each plane. A vector of -32 half pixels starts a block 16 pixels before the
// plane; one of 31 ends it 15 pixels beyond, and the half position reads one pixel more. A wider
// vector range needs a wider border.
constexpr std::int32_t kBorder = 16;

}  // namespace

// MSB-first reader; bits past the end read as zero and set kH263EndOfData.
class H263Decoder::Reader {
 public:
  // Keeps the pointer, not a copy, so the data must outlive the reader. The bit count is 64-bit
  // because length * 8 can overflow 32 bits.
  Reader(const std::uint8_t* data, std::int32_t length) : m_data(data), m_bits(std::int64_t(length) * 8) {}
  // The next n (1 to 32) bits without consuming them.
  std::uint32_t peek(std::int32_t n) const {
    // Gathers eight bytes from the current one, then shifts out the up to 7 bits already used. At
    // least 57 bits remain, enough for n of 32; n of 0 would make the last shift 64, which is
    // undefined.
    const std::int64_t byte = m_pos >> 3, bytes = m_bits >> 3;
    std::uint64_t window = 0;
    for (std::int32_t i = 0; i < 8; ++i) window = window << 8 | (byte + i < bytes ? m_data[byte + i] : 0);
    window <<= (m_pos & 7);
    return std::uint32_t(window >> (64 - n));
  }
  void skip(std::int32_t n) {
    m_pos += n;
    // Stopping exactly at the end is no error. The position still moves on when it passes the end,
    // and later reads yield zeros.
    if (m_pos > m_bits) m_error = kH263EndOfData;
  }
  std::uint32_t read(std::int32_t n) {
    const std::uint32_t v = peek(n);
    skip(n);
    return v;
  }
  std::int32_t readSigned(std::int32_t n) {
    const std::uint32_t v = read(n);
    // Moves the field's top bit to bit 31 so that the shift back copies it down: with n 7, 0x7F
    // becomes -1 and 0x3F stays 63.
    return std::int32_t(v << (32 - n)) >> (32 - n);
  }
  // A code of the table, or -1 (kH263BadCode set) for an invalid one.
  std::int32_t readVlc(const VlcTable& t) {
    const auto& e = t.entries[peek(t.bits)];
    if (e.length == 0) {
      // No code, or the data ended inside one.
      if (m_error == 0) m_error = m_pos + t.bits > m_bits ? kH263EndOfData : kH263BadCode;
      return -1;
    }
    // Consumes the code's own length, not the t.bits examined; the remaining bits belong to the
    // next field.
    skip(e.length);
    return e.value;
  }
  [[nodiscard]] std::int64_t position() const { return m_pos; }
  std::int32_t m_error = 0;

 private:
  const std::uint8_t* m_data;
  std::int64_t m_bits;
  std::int64_t m_pos = 0;
};

// Walks the header bit by bit with a position of its own, so it can run before a decoder of the
// right size exists. On failure out may be partly filled; headerBits is set only on success.
std::int32_t parseH263Header(const std::uint8_t* data, std::int32_t length, H263PictureHeader& out) {
  if (data == nullptr || length < 0 || std::int64_t(length) * 8 < 17) return kH263BadCode;
  std::int64_t pos = 0;
  const std::int64_t bits = std::int64_t(length) * 8;
  auto read = [&](std::int32_t n) {
    std::uint32_t v = 0;
    for (std::int32_t i = 0; i < n; ++i, ++pos) {
      const std::uint32_t bit = pos < bits ? (data[pos >> 3] >> (7 - (pos & 7))) & 1 : 0;
      v = v << 1 | bit;
    }
    return v;
  };
  // The start code is sixteen zero bits and a one.
  if (read(17) != 1) return kH263BadCode;
  out.version = std::int32_t(read(5));
  if (out.version > 1) return kH263BadCode;
  read(8);
  // Codes 0 and 1 carry the size in 8-bit or 16-bit fields, 2 to 6 stand for fixed sizes, and 7 is
  // refused.
  switch (read(3)) {
    case 0:
      out.width = std::int32_t(read(8)), out.height = std::int32_t(read(8));
      break;
    case 1:
      out.width = std::int32_t(read(16)), out.height = std::int32_t(read(16));
      break;
    case 2:
      out.width = 352, out.height = 288;
      break;
    case 3:
      out.width = 176, out.height = 144;
      break;
    case 4:
      out.width = 128, out.height = 96;
      break;
    case 5:
      out.width = 320, out.height = 240;
      break;
    case 6:
      out.width = 160, out.height = 120;
      break;
    default:
      return kH263BadCode;
  }
  if (out.height == 0 || out.width == 0) return kH263BadCode;
  out.type = std::int32_t(read(2));
  out.deblocking = std::int32_t(read(1));
  out.quantiser = std::int32_t(read(5));
  while (read(1) == 1 && pos < bits) read(8);
  // pos also counts bits requested beyond the end, which read as zero, so this one test catches a
  // header cut short in an earlier field.
  if (pos > bits) return kH263BadCode;
  // The macroblock data starts here, not necessarily on a byte boundary.
  out.headerBits = pos;
  return 0;
}

H263Decoder::H263Decoder(std::int32_t width, std::int32_t height) : m_width(width), m_height(height) {
  if (width <= 0 || height <= 0 || width > 32766 || height > 32766) return;
  vlcTables();
  // Pictures are coded in whole 16 x 16 macroblocks, so 160 x 120 is held as 160 x 128, or 10 x 8
  // macroblocks.
  m_paddedWidth = (width + 15) & ~15, m_paddedHeight = (height + 15) & ~15;
  m_mbWidth = m_paddedWidth / 16, m_mbHeight = m_paddedHeight / 16;
  m_lumaStride = m_paddedWidth + 2 * kBorder;
  // Chroma has half the size but the full border width, which lets extendReference treat all
  // planes alike.
  m_chromaStride = m_paddedWidth / 2 + 2 * kBorder;
  const std::size_t lumaBytes = std::size_t(m_lumaStride) * std::size_t(m_paddedHeight + 2 * kBorder);
  const std::size_t chromaBytes = std::size_t(m_chromaStride) * std::size_t(m_paddedHeight / 2 + 2 * kBorder);
  // A frame is its three bordered planes in a row, rounded up to 32 bytes. For 160 x 120 that is
  // 30720 + 2 x 10752 = 52224 bytes.
  const std::size_t frameBytes = (lumaBytes + 2 * chromaBytes + 31) & ~std::size_t(31);
  const std::size_t mbs = std::size_t(m_mbWidth) * std::size_t(m_mbHeight);
  m_memory = static_cast<std::uint8_t*>(Vxgc::systemAlloc(2 * frameBytes, Vxgc::kCanFail));
  m_types = static_cast<std::int16_t*>(Vxgc::systemAlloc(mbs * sizeof(std::int16_t), Vxgc::kCanFail | Vxgc::kZero));
  m_quantisers =
      static_cast<std::int32_t*>(Vxgc::systemAlloc(mbs * sizeof(std::int32_t), Vxgc::kCanFail | Vxgc::kZero));
  // Eight values per macroblock: x and y for each of its four luma blocks.
  m_vectors =
      static_cast<std::int32_t*>(Vxgc::systemAlloc(mbs * 8 * sizeof(std::int32_t), Vxgc::kCanFail | Vxgc::kZero));
  // One failure gives up the frames. m_memory is cleared after the free so that the destructor
  // does not free it again; the other arrays are left for the destructor.
  if (m_memory == nullptr || m_types == nullptr || m_quantisers == nullptr || m_vectors == nullptr) {
    Vxgc::systemFreeIfSet(m_memory);
    m_memory = nullptr;
    return;
  }
  // Gives both frames defined pixels, so an inter picture arriving before any intra picture
  // predicts from a flat grey.
  std::memset(m_memory, 0x7F, 2 * frameBytes);
  for (std::int32_t f = 0; f < 2; ++f) {
    std::uint8_t* base = m_memory + f * frameBytes;
    // Plane pointers address the first picture pixel inside the border, so offsets up to kBorder
    // rows or columns before it are valid.
    m_frames[f].planes[0] = base + kBorder * m_lumaStride + kBorder;
    m_frames[f].planes[1] = base + lumaBytes + kBorder * m_chromaStride + kBorder;
    m_frames[f].planes[2] = base + lumaBytes + chromaBytes + kBorder * m_chromaStride + kBorder;
  }
}

H263Decoder::~H263Decoder() {
  Vxgc::systemFreeIfSet(m_memory);
  Vxgc::systemFreeIfSet(m_types);
  Vxgc::systemFreeIfSet(m_quantisers);
  Vxgc::systemFreeIfSet(m_vectors);
}

std::int32_t H263Decoder::setOption(std::int32_t option, std::int32_t value) {
  if (option != kH263OptionDeblocking) return kH263UnknownOption;
  m_deblocking = value;
  return 0;
}

// Repeats the edge pixels of the reference, the frame not being decoded into, through its border.
// predictBlock has no bounds tests and relies on this having run before the first inter macroblock
// of a picture.
void H263Decoder::extendReference() {
  const Frame& ref = m_frames[m_current ^ 1];
  for (std::int32_t p = 0; p < 3; ++p) {
    const std::int32_t w = p == 0 ? m_paddedWidth : m_paddedWidth / 2;
    const std::int32_t h = p == 0 ? m_paddedHeight : m_paddedHeight / 2;
    const std::int32_t stride = p == 0 ? m_lumaStride : m_chromaStride;
    std::uint8_t* plane = ref.planes[p];
    for (std::int32_t y = 0; y < h; ++y) {
      std::uint8_t* row = plane + std::ptrdiff_t(y) * stride;
      std::memset(row - kBorder, row[0], kBorder);
      std::memset(row + w, row[w - 1], kBorder);
    }
    // Must follow the side borders: each copied row is a full stride starting in the left border,
    // so the corners are filled along with it.
    for (std::int32_t y = 1; y <= kBorder; ++y) {
      std::memcpy(plane - std::ptrdiff_t(y) * stride - kBorder, plane - kBorder, std::size_t(stride));
      std::memcpy(plane + std::ptrdiff_t(h - 1 + y) * stride - kBorder,
                  plane + std::ptrdiff_t(h - 1) * stride - kBorder, std::size_t(stride));
    }
  }
}

// Equals a prediction with a zero vector and no residual. The macroblock's stored vectors stay at
// the zeros decodePicture wrote, which its neighbours then use as candidates.
void H263Decoder::copyMacroblock(std::int32_t mbx, std::int32_t mby) {
  const Frame& ref = m_frames[m_current ^ 1];
  const Frame& cur = m_frames[m_current];
  for (std::int32_t y = 0; y < 16; ++y) {
    const std::ptrdiff_t at = std::ptrdiff_t(mby * 16 + y) * m_lumaStride + mbx * 16;
    std::memcpy(cur.planes[0] + at, ref.planes[0] + at, 16);
  }
  for (std::int32_t p = 1; p < 3; ++p) {
    for (std::int32_t y = 0; y < 8; ++y) {
      const std::ptrdiff_t at = std::ptrdiff_t(mby * 8 + y) * m_chromaStride + mbx * 8;
      std::memcpy(cur.planes[p] + at, ref.planes[p] + at, 8);
    }
  }
}

// Candidate vectors by block: ITU-T H.263's left, above and above-right.
void H263Decoder::predictMotion(std::int32_t mbx, std::int32_t mby, std::int32_t block, std::int32_t& px,
                                std::int32_t& py) const {
  struct Candidate {
    std::int32_t dx, dy, block;
  };
  // Per block 0..3: left, above, above-right (dx, dy in macroblocks).
  static constexpr Candidate kCandidates[4][3] = {
      {{-1, 0, 1}, {0, -1, 2}, {1, -1, 2}},
      {{0, 0, 0}, {0, -1, 3}, {1, -1, 2}},
      {{-1, 0, 3}, {0, 0, 0}, {0, 0, 1}},
      {{0, 0, 2}, {0, 0, 0}, {0, 0, 1}},
  };
  std::int32_t v[3][2];
  for (std::int32_t i = 0; i < 3; ++i) {
    Candidate c = kCandidates[block][i];
    // Block 1's above-right lies in the above macroblock's right neighbour.
    const std::int32_t x = mbx + c.dx, y = mby + c.dy;
    // Neighbours outside the picture count as zero vectors. No candidate lies below or after the
    // current macroblock, so y needs no upper limit.
    if (x < 0 || y < 0 || x >= m_mbWidth) {
      v[i][0] = v[i][1] = 0;
    } else {
      // Already final: macroblocks to the left and above are done, and lower-numbered blocks of
      // this one were stored by decodeInterMacroblock. Intra macroblocks read as zero.
      const std::int32_t* mv = vector(x, y, c.block);
      v[i][0] = mv[0], v[i][1] = mv[1];
    }
  }
  // In the top row the candidates above are missing, so the left one is taken as it is; a median
  // with two zeros would turn a left value of 6 into 0. Blocks 2 and 3 have no candidates above
  // the macroblock.
  if (mby == 0 && block < 2) {
    px = v[0][0], py = v[0][1];
    return;
  }
  px = median(v[0][0], v[1][0], v[2][0]);
  py = median(v[0][1], v[1][1], v[2][1]);
}

namespace {

// Decodes the TCOEF events of one block into natural-order coefficients.
std::int32_t readCoefficients(auto& r, const VlcTable& table, std::int16_t* block, std::int32_t start,
                              std::int32_t quant, std::int32_t version) {
  // Counts in coded order. Intra blocks start at 1 because their first coefficient is read
  // separately.
  std::int32_t pos = start;
  for (;;) {
    const std::int32_t index = r.readVlc(table);
    if (index < 0) return r.m_error;
    std::int32_t last, run, level;
    if (index == kEscape) {
      if (version == 0) {
        last = std::int32_t(r.read(1)), run = std::int32_t(r.read(6)), level = r.readSigned(8);
      } else {
        // Here the escape has a leading bit that selects an 11-bit or a 7-bit level; version 0 has
        // no such bit and a fixed 8-bit level.
        const bool wide = r.read(1) != 0;
        last = std::int32_t(r.read(1)), run = std::int32_t(r.read(6));
        level = r.readSigned(wide ? 11 : 7);
      }
    } else if (index > kEscape) {
      return 0;
    } else {
      last = index >= kLastFrom, run = kTcoefRun[index], level = kTcoefLevel[index];
      if (r.read(1)) level = -level;
    }
    pos += run;
    // Must come before the write, since kZigzag and block have 64 entries and an escape's run
    // alone can be 63.
    if (pos > 63) return 0;
    // Starting at 0, a run of 2 lands on coded position 2 and so writes block[8].
    block[kZigzag[pos]] = std::int16_t(dequantise(quant, level));
    ++pos;
    if (last || r.m_error) return r.m_error;
  }
}

}  // namespace

// Each block is read, transformed and stored before the next, so an error leaves the earlier
// blocks of the macroblock already written.
std::int32_t H263Decoder::decodeIntraMacroblock(Reader& r, std::int32_t mbx, std::int32_t mby, std::int32_t cbp,
                                                std::int32_t quant, std::int32_t version) {
  const Frame& cur = m_frames[m_current];
  const VlcTables& t = vlcTables();
  for (std::int32_t b = 0; b < 6; ++b) {
    std::int16_t block[64] = {};
    std::int32_t dc = std::int32_t(r.read(8));
    // The code 255 stands for 128, giving a coefficient of 1024. The factor 8 below is fixed and
    // does not depend on quant.
    if (dc == 255) dc = 128;
    block[0] = std::int16_t(dc * 8);
    // The pattern's bit 5 is block 0 and bit 0 is block 5. A block whose bit is clear has only its
    // first coefficient and comes out flat.
    if (cbp & (32 >> b)) {
      if (const std::int32_t e = readCoefficients(r, t.tcoef, block, 1, quant, version); e != 0) return e;
    }
    std::uint8_t* dst;
    std::int32_t stride;
    if (b < 4) {
      stride = m_lumaStride;
      // b >> 1 selects the lower pair and b & 1 the right-hand one: block 3 of macroblock (2, 1)
      // starts at column 40, row 24.
      dst = cur.planes[0] + std::ptrdiff_t(mby * 16 + (b >> 1) * 8) * stride + mbx * 16 + (b & 1) * 8;
    } else {
      stride = m_chromaStride;
      dst = cur.planes[b - 3] + std::ptrdiff_t(mby * 8) * stride + mbx * 8;
    }
    putBlock(block, dst, stride);
  }
  return r.m_error;
}

// Reads all vectors, then all coefficients, and only then writes pixels, so a failed read leaves
// this macroblock's pixels untouched. The order also follows the stream and must not change.
std::int32_t H263Decoder::decodeInterMacroblock(Reader& r, std::int32_t mbx, std::int32_t mby, std::int32_t type,
                                                std::int32_t cbp, std::int32_t quant, std::int32_t version) {
  const VlcTables& t = vlcTables();
  const std::int32_t vectors = type == 2 ? 4 : 1;
  for (std::int32_t b = 0; b < vectors; ++b) {
    std::int32_t px, py;
    predictMotion(mbx, mby, b, px, py);
    std::int32_t mv[2] = {px, py};
    for (std::int32_t k = 0; k < 2; ++k) {
      const std::int32_t magnitude = r.readVlc(t.mvd);
      if (magnitude < 0) return r.m_error;
      std::int32_t d = magnitude;
      // A zero difference has no sign bit; reading one would shift everything after it.
      if (d != 0 && r.read(1)) d = -d;
      mv[k] = wrapVector(mv[k] + d);
    }
    if (vectors == 1) {
      // Filling all four slots lets neighbours' predictions and the luma loop below work by block,
      // whichever kind of macroblock this is.
      for (std::int32_t i = 0; i < 4; ++i) vector(mbx, mby, i)[0] = mv[0], vector(mbx, mby, i)[1] = mv[1];
    } else {
      // Stored before the next pass, because predictMotion takes blocks 0 to 2 of this macroblock
      // as candidates for later ones.
      vector(mbx, mby, b)[0] = mv[0], vector(mbx, mby, b)[1] = mv[1];
    }
  }
  // readCoefficients writes only the coded positions, so values of the previous macroblock would
  // otherwise remain.
  std::memset(m_residual, 0, sizeof(m_residual));
  for (std::int32_t b = 0; b < 6; ++b) {
    if (!(cbp & (32 >> b))) continue;
    if (const std::int32_t e = readCoefficients(r, t.tcoef, m_residual[b], 0, quant, version); e != 0) {
      return e;
    }
  }
  const Frame& ref = m_frames[m_current ^ 1];
  const Frame& cur = m_frames[m_current];
  for (std::int32_t b = 0; b < 4; ++b) {
    const std::int32_t* mv = vector(mbx, mby, b);
    const std::ptrdiff_t at = std::ptrdiff_t(mby * 16 + (b >> 1) * 8) * m_lumaStride + mbx * 16 + (b & 1) * 8;
    // Prediction goes first, as addBlock adds the residual to what is in the current frame.
    predictBlock(ref.planes[0] + at, cur.planes[0] + at, m_lumaStride, 8, mv[0], mv[1]);
    if (cbp & (32 >> b)) addBlock(m_residual[b], cur.planes[0] + at, m_lumaStride);
  }
  std::int32_t cx, cy;
  if (vectors == 1) {
    const std::int32_t* mv = vector(mbx, mby, 0);
    // Halves the luma vector for the half-size planes, with quarter positions moved to the half
    // pixel: 5 is 1.25 chroma pixels and becomes 3, or 1.5. For -3 the result is -1.
    cx = (mv[0] >> 1) | (mv[0] & 1), cy = (mv[1] >> 1) | (mv[1] & 1);
  } else {
    static constexpr std::int32_t kRound[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};
    std::int32_t sx = 0, sy = 0;
    for (std::int32_t b = 0; b < 4; ++b) sx += vector(mbx, mby, b)[0], sy += vector(mbx, mby, b)[1];
    // The sum of four vectors is in sixteenths of a chroma pixel; the table rounds the fraction to
    // 0, 1 or 2 half pixels. A sum of 20 gives 2 + 1 = 3, and -3 gives -2 + 1 = -1, as the shift
    // floors.
    cx = 2 * (sx >> 4) + kRound[sx & 15], cy = 2 * (sy >> 4) + kRound[sy & 15];
  }
  for (std::int32_t p = 1; p < 3; ++p) {
    const std::ptrdiff_t at = std::ptrdiff_t(mby * 8) * m_chromaStride + mbx * 8;
    predictBlock(ref.planes[p] + at, cur.planes[p] + at, m_chromaStride, 8, cx, cy);
    if (cbp & (32 >> (p + 3))) addBlock(m_residual[p + 3], cur.planes[p] + at, m_chromaStride);
  }
  return r.m_error;
}

// Goes through the macroblocks row by row, which motion prediction needs. quant starts from the
// header and carries over from one macroblock to the next, across rows too.
std::int32_t H263Decoder::decodeMacroblocks(Reader& r, const H263PictureHeader& h) {
  const VlcTables& t = vlcTables();
  std::int32_t quant = h.quantiser;
  const bool intraPicture = h.type == 0;
  for (std::int32_t mby = 0; mby < m_mbHeight; ++mby) {
    for (std::int32_t mbx = 0; mbx < m_mbWidth; ++mbx) {
      const std::int32_t index = mby * m_mbWidth + mbx;
      std::int32_t mcbpc;
      bool skipped = false;
      do {
        // In inter pictures a set bit means the macroblock is skipped. The bit is read again on
        // each pass, since stuffing is followed by a new one.
        if (!intraPicture && r.read(1)) {
          skipped = true;
          break;
        }
        mcbpc = r.readVlc(intraPicture ? t.intraMcbpc : t.interMcbpc);
        if (mcbpc < 0) return r.m_error;
      } while (mcbpc == (intraPicture ? 8 : 20));
      // The skip bit may have been read past the end, which readVlc does not see when the
      // macroblock is coded as skipped.
      if (r.m_error) return r.m_error;
      if (skipped) {
        copyMacroblock(mbx, mby);
        m_types[index] = 0;
        m_quantisers[index] = quant;
        continue;
      }
      // The intra table covers only types 3 and 4, hence the offset; inter pictures can also
      // contain those types.
      const std::int32_t type = intraPicture ? 3 + (mcbpc >> 2) : mcbpc >> 2;
      if (type > 4) return kH263BadMacroblockType;
      std::int32_t cbpy = r.readVlc(t.cbpy);
      if (cbpy < 0) return r.m_error;
      if (type < 3) cbpy ^= 0xF;
      // Only types 1 and 4 carry the two-bit change. The clamp holds quant in 1..31, so 31 with a
      // change of +2 stays 31.
      if (type == 1 || type == 4) quant = std::clamp(quant + kQuantDelta[r.read(2)], 1, 31);
      // Four luma bits above two chroma bits, the layout that 32 >> b tests: luma bits 1100 with
      // chroma 01 give 49, blocks 0, 1 and 5.
      const std::int32_t cbp = cbpy << 2 | (mcbpc & 3);
      const std::int32_t e = type >= 3 ? decodeIntraMacroblock(r, mbx, mby, cbp, quant, h.version)
                                       : decodeInterMacroblock(r, mbx, mby, type, cbp, quant, h.version);
      m_types[index] = std::int16_t(type);
      m_quantisers[index] = quant;
      if (e != 0) return e;
    }
  }
  return r.m_error;
}

// Checks the header and size before touching any decoder state, decodes into m_frames[m_current]
// with the other frame as reference, then publishes the plane pointers. On an error the frames are
// not swapped, so the reference remains in place for the next picture.
std::int32_t H263Decoder::decodePicture(const std::uint8_t* data, std::int32_t length) {
  if (!valid()) return kH263BadCode;
  H263PictureHeader h;
  if (const std::int32_t e = parseH263Header(data, length, h); e != 0) return e;
  if (h.width != m_width || h.height != m_height) return kH263NewSize;
  Reader r(data, length);
  r.skip(std::int32_t(h.headerBits));
  std::int32_t error = 0;
  if (h.type != 3) {
    // Intra pictures do not read the reference, so its border is needed only for the others.
    if (h.type != 0) extendReference();
    // Skipped and intra macroblocks store no vectors; without this, their neighbours would predict
    // from the previous picture's.
    std::memset(m_vectors, 0, std::size_t(m_mbWidth) * std::size_t(m_mbHeight) * 8 * sizeof(std::int32_t));
    error = decodeMacroblocks(r, h);
  }
  if (error != 0) return error;
  ++m_picturesDecoded;
  // Deblocking requested or not, the picture just decoded is shown: there
  // is no filter, and showing the previous picture would lag one frame.
  const Frame& out = m_frames[m_current];
  // These pointers lead into the decoder's own frame, so the pixels change when that frame is
  // decoded into again.
  for (std::int32_t p = 0; p < 3; ++p) m_output[p] = out.planes[p];
  // The swap makes this picture the next reference. A type 2 picture is shown but not kept as one,
  // and the next picture overwrites it.
  if (h.type != 2) m_current ^= 1;
  return 0;
}
