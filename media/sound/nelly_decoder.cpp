// media/sound/nelly_decoder.cpp
#include "media/sound/nelly_decoder.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

#include "gc/system_alloc.h"

namespace {

// Decodes blocks of a transform codec into 16-bit samples. A block starts with the levels of 23
// bands; from them allocateBits works out how many bits each coefficient has, as the stream does
// not say. Two halves of quantised coefficients follow, both read with that same allocation,
// scaled by the levels' gains and passed through an inverse transform. The overlap buffer and the
// random state carry over from one half and one block to the next, so a stream's blocks have to go
// through one decoder in order.
constexpr std::uint32_t kMagic = 0xFACE;
constexpr std::uint8_t kValid = 11;

// Levels are base-2 logarithms in steps of 1/2048: 10240 stands for a gain of 2^5 = 32. The first
// band picks its level here with 6 bits.
constexpr std::int32_t kInitialLevels[64] = {
    3134,  5342,  6870,  7792,  8569,  9185,  9744,  10191, 10631, 11061, 11434, 11770, 12116,
    12513, 12925, 13300, 13674, 14027, 14352, 14716, 15117, 15477, 15824, 16157, 16513, 16804,
    17090, 17401, 17679, 17948, 18238, 18520, 18764, 19078, 19381, 19640, 19921, 20205, 20500,
    20813, 21162, 21465, 21794, 22137, 22453, 22756, 23067, 23350, 23636, 23926, 24227, 24521,
    24819, 25107, 25414, 25730, 26120, 26497, 26895, 27344, 27877, 28463, 29426, 31355};

// Each later band adds one of these, picked with 5 bits, to the level of the band before it.
constexpr std::int32_t kDeltaLevels[32] = {
    -11725, -9420, -7910, -6801, -5948, -5233, -4599, -4039, -3507, -3030, -2596,
    -2170,  -1774, -1383, -1016, -660,  -329,  -1,    337,   696,   1085,  1512,
    1962,   2433,  2968,  3569,  4314,  5279,  6622,  8154,  10076, 12975};

// Band b covers the coefficients from edge b up to, not including, edge b + 1: the last one covers
// 109 to 123.
constexpr int kBandEdges[24] = {0,  2,  4,  6,  8,  10, 12, 14, 16, 18,  21,  24,
                                28, 32, 37, 43, 49, 56, 64, 73, 83, 95, 109, 124};

constexpr float kDequant1[2] = {-0.847256f, 0.722471f};
constexpr float kDequant2[4] = {-1.524748f, -0.453148f, 0.375361f, 1.47179f};
constexpr float kDequant3[8] = {-1.982258f, -1.192938f, -0.582937f, -0.069378f,
                                0.390957f,  0.90692f,   1.486274f,  2.221541f};
constexpr float kDequant4[16] = {-2.388787f, -1.806754f, -1.410542f, -1.077361f, -0.799501f, -0.555811f,
                                 -0.333402f, -0.132449f, 0.056802f,  0.254877f,  0.477355f,  0.738685f,
                                 1.044306f,  1.395446f,  1.809875f,  2.391876f};
constexpr float kDequant5[32] = {
    -2.389383f, -1.988468f, -1.751404f, -1.564312f, -1.392213f, -1.216465f, -1.04695f,  -0.89051f,
    -0.764558f, -0.645458f, -0.525928f, -0.405955f, -0.302972f, -0.20969f,  -0.123987f, -0.047923f,
    0.025773f,  0.100134f,  0.173718f,  0.258554f,  0.35229f,   0.456988f,  0.576775f,  0.700316f,
    0.842552f,  1.009388f,  1.182135f,  1.353456f,  1.532082f,  1.733262f,  1.972235f,  2.397814f};
constexpr float kDequant6[64] = {
    -2.575631f, -2.057332f, -1.898492f, -1.772781f, -1.66626f,  -1.574218f, -1.499332f, -1.431664f,
    -1.365228f, -1.300099f, -1.228093f, -1.158858f, -1.092125f, -1.013574f, -0.920285f, -0.828705f,
    -0.737489f, -0.644776f, -0.559094f, -0.485714f, -0.411032f, -0.34597f,  -0.285116f, -0.234162f,
    -0.187058f, -0.14425f,  -0.110717f, -0.073968f, -0.036561f, -0.007329f, 0.020361f,  0.047904f,
    0.075197f,  0.0981f,    0.122039f,  0.1459f,    0.169435f,  0.197046f,  0.225243f,  0.255687f,
    0.28701f,   0.31971f,   0.352583f,  0.388907f,  0.433492f,  0.476946f,  0.520482f,  0.564453f,
    0.612204f,  0.668593f,  0.734165f,  0.803216f,  0.878404f,  0.956621f,  1.039707f,  1.129377f,
    1.221116f,  1.308028f,  1.40248f,   1.505682f,  1.622773f,  1.772496f,  1.943088f,  2.290393f};
// Indexed by a coefficient's bit count; the code read from the stream then picks one of the
// table's 2^bits values. Entry 0 is null, so a coefficient without bits must not get here.
constexpr const float* kDequant[7] = {nullptr, kDequant1, kDequant2, kDequant3, kDequant4, kDequant5, kDequant6};

// Shifts a 32-bit value left (right, arithmetically, for a negative count)
// with two's-complement wrapping.
std::int32_t shiftBy(std::int32_t value, int count) {
  // Counts of 32 and more are handled apart because C++ leaves such shifts undefined. A right
  // shift rounds down: -5 by -1 gives -3.
  if (count >= 0) return count >= 32 ? 0 : std::int32_t(std::uint32_t(value) << count);
  return -count >= 32 ? (value < 0 ? -1 : 0) : value >> -count;
}

// Doublings until x leaves -2^30..2^30; x is left doubled. 0 gives 31.
int headroom(std::int32_t& x) {
  if (x == 0) return 31;
  int count = 0;
  if (x > 0) {
    while (x <= 0x3FFFFFFF) x *= 2, ++count;
  } else {
    while (x > -0x40000000) x *= 2, ++count;
  }
  return count;
}

// Counts the bits a half would take if offset were the threshold: each value at or above it gets
// its distance in units of 2^shift, rounded to nearest and capped at 6, the largest dequantiser.
// With shift 12, a distance of 6144 gives (6144 + 2048) >> 12 = 2 bits.
int countBits(const std::int16_t s[], int shift, std::int32_t offset) {
  const std::int32_t round = shift >= 1 ? std::int32_t(1) << (shift - 1) : 0;
  int total = 0;
  for (int k = 0; k < NellyDecoder::kCoefficients; ++k) {
    if (s[k] < offset) continue;
    total += std::min<std::int32_t>(6, shiftBy(s[k] - offset + round, -shift));
  }
  return total;
}

// LSB-first reader over the request's input, wrapping at its length.
class BlockReader {
 public:
  // Holds the request by reference, so reading moves the caller's byte and bit position on to
  // where the next block starts.
  explicit BlockReader(NellyDecodeRequest& request) : r(request) {}
  std::uint32_t read(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      // The first bit read becomes the lowest: from a byte 0xB4 at bit 0, read(3) gives 4 and a
      // following read(5) gives 22.
      const std::uint32_t bit = (r.input[r.bytePosition] >> r.bitPosition) & 1;
      value |= bit << i;
      if (++r.bitPosition == 8) {
        r.bitPosition = 0;
        if (++r.bytePosition >= r.inputLength) r.bytePosition = 0;
      }
    }
    return value;
  }
  // Goes in steps of at most 8 bits because the padding can be longer than the 32 bits one read
  // can hold.
  void skip(int count) {
    while (count > 0) {
      const int step = std::min(count, 8);
      read(step);
      count -= step;
    }
  }

 private:
  NellyDecodeRequest& r;
};

struct Tables {
  float window[256];
  float preCos[64], preSin[64];    // rotation by (4k + 1)π/512
  float postCos[64], postSin[64];  // rotation by kπ/128, carrying 0.125
  std::complex<float> twiddle[32];
  Tables() {
    const double pi = std::acos(-1.0);
    // A sine window: the squares of entries n and n + 128 add up to 1, which lets the overlapped
    // halves in inverseTransform sum to an even level.
    for (int n = 0; n < 256; ++n) window[n] = float(std::sin((n + 0.5) * pi / 256));
    for (int k = 0; k < 64; ++k) {
      const double angle = (4 * k + 1) * pi / 512;
      preCos[k] = float(std::cos(angle));
      preSin[k] = float(std::sin(angle));
      postCos[k] = float(0.125 * std::cos(k * pi / 128));
      postSin[k] = float(0.125 * std::sin(k * pi / 128));
    }
    for (int k = 0; k < 32; ++k) twiddle[k] = std::polar(1.0f, float(-2 * pi * k / 64));
  }
};

const Tables& tables() {
  static const Tables instance;
  return instance;
}

// In-place radix-2 FFT of 64 points.
void fft64(std::complex<float> data[64]) {
  // Puts the input in bit-reversed order, with j counting in reverse: i = 1 pairs with 32, i = 3
  // with 48. Swapping only when i < j keeps a pair from being swapped back.
  for (int i = 1, j = 0; i < 64; ++i) {
    int bit = 32;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  const auto& twiddle = tables().twiddle;
  for (int length = 2; length <= 64; length <<= 1) {
    const int half = length / 2;
    // One table of 64th roots serves all lengths: at length 8 the stride is 8, as every eighth
    // entry is an 8th root.
    const int stride = 64 / length;
    for (int start = 0; start < 64; start += length) {
      for (int k = 0; k < half; ++k) {
        const std::complex<float> t = twiddle[k * stride] * data[start + k + half];
        data[start + k + half] = data[start + k] - t;
        data[start + k] += t;
      }
    }
  }
}

}  // namespace

int NellyDecoder::create(NellyDecoder** handle, std::uint32_t seed) {
  if (handle == nullptr) return kNullArgument;
  *handle = nullptr;
  void* block = Vxgc::systemAlloc(sizeof(NellyDecoder), Vxgc::kZero | Vxgc::kCanFail);
  auto* overlap = static_cast<float*>(Vxgc::systemAlloc(128 * sizeof(float), Vxgc::kZero | Vxgc::kCanFail));
  // Both allocations are tried before either is checked, so whichever one succeeded is given back
  // here.
  if (block == nullptr || overlap == nullptr) {
    Vxgc::systemFreeIfSet(block);
    Vxgc::systemFreeIfSet(overlap);
    return kNoMemory;
  }
  auto* decoder = new (block) NellyDecoder();
  decoder->m_magic = kMagic;
  decoder->m_state = kValid;
  decoder->m_overlap = overlap;
  // xorshift never leaves a state of 0, so a zero seed becomes 1.
  decoder->m_random = seed != 0 ? seed : 1;
  *handle = decoder;
  return kOk;
}

int NellyDecoder::destroy(NellyDecoder** handle) {
  if (handle == nullptr || *handle == nullptr) return kNullArgument;
  NellyDecoder* decoder = *handle;
  if (decoder->m_magic != kMagic) return kBadHandle;
  if (decoder->m_state != kValid) return kBadStateDestroy;
  decoder->m_magic = 0;
  // The overlap buffer goes first, while the object that points to it still exists. The object was
  // built in place in a system block, hence the explicit destructor call before the free.
  Vxgc::systemFree(decoder->m_overlap);
  decoder->~NellyDecoder();
  Vxgc::systemFree(decoder);
  *handle = nullptr;
  return kOk;
}

int NellyDecoder::decode(NellyDecoder* handle, NellyDecodeRequest* request) {
  if (handle == nullptr || handle->m_magic != kMagic) return kBadHandle;
  if (handle->m_state != kValid) return kBadState;
  if (request == nullptr) return kNullArgument;
  if (request->input == nullptr) return kNoInput;
  if (request->output == nullptr) return kNoOutput;
  // The reader wraps a position only after advancing it, so the start has to lie inside the input
  // already.
  if (request->bytePosition >= request->inputLength) return kBytePosition;
  if (request->secondBytePosition >= request->inputLength) return kSecondBytePosition;
  if (request->bitPosition > 7) return kBitPosition;
  if (request->secondBitPosition > 7) return kSecondBitPosition;
  float samples[kBlockSamples];
  handle->decodeBlock(samples, *request);
  for (int i = 0; i < kBlockSamples; ++i) {
    const float v = samples[i];
    // Levels near the top of their range overflow the gains: infinities
    // clamp, and what they make of zero coefficients (not a number) is silence.
    request->output[i] = v > 32767.0f ? 32767 : v < -32768.0f ? -32768 : std::isnan(v) ? 0 : std::int16_t(v);
  }
  request->outputCount = kBlockSamples;
  return kOk;
}

// Stands in for coefficients that got no bits: a random sign with magnitude 1/√2, taken from the
// state's top bit.
float NellyDecoder::randomSign() {
  // xorshift32
  std::uint32_t x = m_random;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  m_random = x;
  return (x & 0x80000000u) ? -0.70710677f : 0.70710677f;
}

namespace {

// Reads 6 bits for the first band and 5 for each of the other 22, 116 bits in all, and spreads
// each band's level over its coefficients.
void levelsFrom(std::uint32_t (*read)(void*, int), void* reader, std::int32_t levels[NellyDecoder::kCoefficients]) {
  std::int32_t level = kInitialLevels[read(reader, 6)];
  for (int band = 0; band < 23; ++band) {
    if (band > 0) level += kDeltaLevels[read(reader, 5)];
    for (int k = kBandEdges[band]; k < kBandEdges[band + 1]; ++k) levels[k] = level;
  }
}

}  // namespace

void NellyDecoder::blockLevels(const std::uint8_t block[kBlockBytes], std::int32_t levels[kCoefficients]) {
  NellyDecodeRequest request;
  // Reads through a request of its own, so no caller's position moves.
  request.input = block;
  request.inputLength = kBlockBytes;
  BlockReader reader(request);
  levelsFrom([](void* r, int n) { return static_cast<BlockReader*>(r)->read(n); }, &reader, levels);
}

// Shares kSubBlockBits out among the coefficients by finding a threshold on the scaled levels, and
// returns the bits left over. The result decides where each code starts in the stream, so a change
// to the rounding, the search order or the limit of 19 would misplace the reads that follow.
int NellyDecoder::allocateBits(const std::int32_t levels[kCoefficients], std::int32_t bits[kCoefficients]) {
  std::int32_t maxLevel = 0;
  for (int k = 0; k < kCoefficients; ++k) maxLevel = std::max(maxLevel, levels[k]);
  std::int32_t normalised = maxLevel;
  // Scales the largest level into 16384..32767 to fit 16 bits: 10000 takes 17 doublings, so shift
  // is 1 and it becomes 20000, then 15000 after the 3/4 below.
  const int shift = headroom(normalised) - 16;
  std::int16_t s[kCoefficients];
  std::int32_t sum = 0;
  for (int k = 0; k < kCoefficients; ++k) {
    s[k] = std::int16_t(shiftBy(levels[k], shift));
    s[k] = std::int16_t((s[k] * 3) >> 2);
    sum += s[k];
  }
  // One bit is worth 2^S in the scaled values, which comes to 8192/3 in level units.
  const int S = shift + 11;
  sum = std::int32_t(std::uint32_t(sum) - std::uint32_t(shiftBy(kSubBlockBits, S)));
  const int h2 = headroom(sum);
  // First guess: the threshold at which the distances of all 124 values add up to the budget, (sum
  // - budget * 2^S) / 124. headroom has left sum doubled h2 times, which the last shift undoes;
  // 4228 / 2^15 / 2^4 is about 1/124. Values below the threshold and the cap of 6 are ignored, so
  // the real count may differ.
  std::int16_t offset = std::int16_t(shiftBy((4228 * (sum >> 16)) >> 15, 12 - h2));

  int total = countBits(s, S, offset);
  if (total != kSubBlockBits) {
    std::int32_t d = total - kSubBlockBits;
    int doublings = 0;
    if (d > 0) {
      while (d <= 16383) d *= 2, ++doublings;
    } else {
      while (d >= -16384) d *= 2, ++doublings;
    }
    // The surplus spread over 124 coefficients, positive when too many bits were given: a surplus
    // of 10 with S = 12 is doubled 11 times to 20480, and gives 2642 >> 3 = 330, close to 10 *
    // 4096 / 124.
    const std::int32_t step = shiftBy((d * 4228) >> 15, S - doublings - 4);
    int evaluations = 0;
    std::int16_t previous = offset;
    int previousTotal = total;
    while (evaluations < 19) {
      previous = offset;
      previousTotal = total;
      offset = std::int16_t(offset + step);
      total = countBits(s, S, offset);
      ++evaluations;
      // Stops once the count meets the budget or passes to its other side, so that the last two
      // thresholds enclose it.
      if ((total - kSubBlockBits) * (previousTotal - kSubBlockBits) <= 0) break;
    }
    if (total != kSubBlockBits) {
      std::int32_t big = previous, small = offset;
      int bigTotal = previousTotal, smallTotal = total;
      // big is the threshold that gives more bits, which makes it the lower one; small gives
      // fewer.
      if (total > kSubBlockBits) {
        std::swap(big, small);
        std::swap(bigTotal, smallTotal);
      }
      // Halves the interval within what is left of the 19 counts. An exact hit is stored in small.
      while (total != kSubBlockBits && evaluations < 19) {
        const std::int32_t mid = (big + small) >> 1;
        total = countBits(s, S, mid);
        ++evaluations;
        if (total > kSubBlockBits) {
          big = mid;
          bigTotal = total;
        } else {
          small = mid;
          smallTotal = total;
        }
      }
      // Takes the threshold whose count is nearer the budget; on a tie small wins, the one with
      // fewer bits.
      offset = std::int16_t(std::abs(bigTotal - kSubBlockBits) < std::abs(smallTotal - kSubBlockBits) ? big : small);
    }
  }
  const std::int32_t round = S >= 1 ? std::int32_t(1) << (S - 1) : 0;
  int used = 0;
  for (int k = 0; k < kCoefficients; ++k) {
    bits[k] = s[k] < offset ? 0 : std::min<std::int32_t>(6, shiftBy(s[k] - offset + round, -S));
    bits[k] = std::max(bits[k], 0);
    used += bits[k];
  }
  // The nearest threshold may still overshoot. Low coefficients keep their bits, the one that
  // reaches the budget gives up the excess (5 bits with 2 too many leaves 3), and those above it
  // get none.
  if (used > kSubBlockBits) {
    int running = 0;
    int k = 0;
    for (; k < kCoefficients; ++k) {
      running += bits[k];
      if (running >= kSubBlockBits) break;
    }
    bits[k] -= running - kSubBlockBits;
    for (++k; k < kCoefficients; ++k) bits[k] = 0;
    used = kSubBlockBits;
  }
  return kSubBlockBits - used;
}

void NellyDecoder::decodeBlock(float out[kBlockSamples], NellyDecodeRequest& request) {
  BlockReader reader(request);
  std::int32_t levels[kCoefficients];
  levelsFrom([](void* r, int n) { return static_cast<BlockReader*>(r)->read(n); }, &reader, levels);
  float gains[kCoefficients];
  // With levels near the top of their range the power exceeds what a float holds and becomes
  // infinite; decode deals with that when it clamps.
  for (int k = 0; k < kCoefficients; ++k) gains[k] = float(std::exp2(levels[k] / 2048.0));
  std::int32_t bits[kCoefficients];
  const int padding = allocateBits(levels, bits);
  for (int half = 0; half < 2; ++half) {
    float coefficients[128];
    for (int k = 0; k < kCoefficients; ++k) {
      if (bits[k] > 0)
        coefficients[k] = gains[k] * kDequant[bits[k]][reader.read(bits[k])];
      else
        coefficients[k] = gains[k] * randomSign();
    }
    // The transform takes 128 coefficients but the bands end at 124.
    coefficients[124] = coefficients[125] = coefficients[126] = coefficients[127] = 0;
    // Skipping the unused bits makes each half take exactly kSubBlockBits, so the next one starts
    // in the right place.
    reader.skip(padding);
    inverseTransform(coefficients, out + half * 128);
  }
}

void NellyDecoder::inverseTransform(const float x[128], float out[128]) {
  // A 128-point DCT-IV through a 64-point complex FFT with pre- and
  // post-rotation; the IMDCT's 256 outputs are its odd and even extension:
  // y[n] = u[n+64] (n < 64), -u[191-n] (n < 192), -u[n-192].
  const Tables& t = tables();
  std::complex<float> z[64];
  for (int k = 0; k < 64; ++k) {
    // Pairs the even coefficients from the front with the odd ones from the back, which is how 128
    // real values fit into 64 complex ones.
    const float re = x[2 * k], im = x[127 - 2 * k];
    z[k] = {re * t.preCos[k] + im * t.preSin[k], im * t.preCos[k] - re * t.preSin[k]};
  }
  fft64(z);
  float u[128];  // 0.125 × the DCT-IV
  for (int n = 0; n < 64; ++n) {
    const float re = z[n].real(), im = z[n].imag();
    const float cr = re * t.postCos[n] + im * t.postSin[n];
    const float ci = im * t.postCos[n] - re * t.postSin[n];
    // Undoes that pairing: the even outputs fill from the front and the odd ones from the back.
    u[2 * n] = cr;
    u[127 - 2 * n] = -ci;
  }
  const float* w = t.window;
  for (int n = 0; n < 128; ++n) {
    const float y = n < 64 ? u[n + 64] : -u[191 - n];
    // The first windowed half completes the tail kept from the previous call. This has to come
    // before the loop below, which overwrites that tail with the second half for the next call.
    out[n] = m_overlap[n] + w[n] * y;
  }
  for (int n = 128; n < 256; ++n) {
    const float y = n < 192 ? -u[191 - n] : -u[n - 192];
    m_overlap[n - 128] = w[n] * y;
  }
}
