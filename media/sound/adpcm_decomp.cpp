// media/sound/adpcm_decomp.cpp
#include "media/sound/adpcm_decomp.h"

#include <algorithm>

namespace {

constexpr std::int32_t kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Step index changes by code size (2 to 5) and the code without its sign.
constexpr std::int8_t kIndex2[2] = {-1, 2};
constexpr std::int8_t kIndex3[4] = {-1, -1, 2, 4};
constexpr std::int8_t kIndex4[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr std::int8_t kIndex5[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};
constexpr const std::int8_t* kIndexTables[4] = {kIndex2, kIndex3, kIndex4, kIndex5};

// The magnitude each code adds at each step index, by code size: the sum
// of step >> k over the set magnitude bits, plus step >> (size - 1).
struct DeltaTables {
  // Indexed by code size - 2, step index and magnitude. A smaller code size fills only its first
  // columns: 2 of the 16 for 2-bit codes.
  std::int32_t delta[4][89][16];
  DeltaTables() {
    for (int bits = 2; bits <= 5; ++bits)
      for (int index = 0; index < 89; ++index)
        for (int code = 0; code < (1 << (bits - 1)); ++code) {
          const std::int32_t step = kStepTable[index];
          std::int32_t d = 0;
          // The highest magnitude bit adds the full step and each lower bit half as much. With
          // 4-bit codes, step 16 and code 5 (binary 101), the sum is 16 + 4, and the final 16 >> 3
          // makes it 22.
          for (int k = 0; k <= bits - 2; ++k)
            if (code & (1 << (bits - 2 - k))) d += step >> k;
          delta[bits - 2][index][code] = d + (step >> (bits - 1));
        }
  }
};

const DeltaTables& deltaTables() {
  // Built on the first call; C++ runs this initialisation once even when several threads arrive
  // together.
  static const DeltaTables tables;
  return tables;
}

}  // namespace

void CAdpcmDecomp::reset(SoundRecord* sound, bool) {
  m_stereo = sound != nullptr && soundIsStereo(sound->format);
  // Zero makes the next decompress read the 2-bit code size, so m_data must stand at the very
  // start of the sound by then.
  m_codeSize = 0;
  m_sample[0] = m_sample[1] = 0;
  m_index[0] = m_index[1] = 0;
  m_frameCounter = 0;
  m_bitBuffer = 0;
  m_bitCount = 0;
  // A negative length counts as 0, and without a sound the end equals m_data, so reads yield zero
  // bits.
  m_end = m_data != nullptr && sound != nullptr ? m_data + std::max(sound->dataLength, 0) : m_data;
}

void CAdpcmDecomp::fillBits() {
  while (m_bitCount <= 24 && m_data < m_end) {
    // The new byte goes directly below the held bits: with 6 held it is shifted left by 18. Above
    // 24 held bits a whole byte would no longer fit, hence the loop's limit.
    m_bitBuffer |= std::uint32_t(*m_data++) << (24 - m_bitCount);
    m_bitCount += 8;
  }
}

std::uint32_t CAdpcmDecomp::getBits(int count) {
  if (m_bitCount < count) fillBits();
  // count must be at least 1, as a shift by 32 is undefined. Callers ask for 16 bits at most, and
  // a refill leaves at least 25 unless the data ends.
  const std::uint32_t value = m_bitBuffer >> (32 - count);
  m_bitBuffer = count == 32 ? 0 : m_bitBuffer << count;
  // Past the end of data the missing bits read as zero.
  m_bitCount = std::max(m_bitCount - count, 0);
  return value;
}

void CAdpcmDecomp::skipBits(std::int64_t count) {
  if (count > 32) {
    // Whole bytes are jumped over, but never beyond the end of data.
    const std::int64_t rest = count - m_bitCount;
    // The held bits are part of the skip, so they are dropped and only the rest is counted from
    // m_data. Skipping 100 bits with 14 held leaves 86: 10 bytes are jumped and 6 bits read.
    m_bitBuffer = 0;
    m_bitCount = 0;
    const std::int64_t room = m_end - m_data;
    // Compared before the pointer moves, so m_data never goes past m_end.
    if (rest / 8 >= room) {
      m_data = m_end;
      return;
    }
    m_data += rest / 8;
    if (rest % 8 != 0) getBits(int(rest % 8));
    return;
  }
  while (count > 0) {
    const int step = int(std::min<std::int64_t>(count, 16));
    getBits(step);
    count -= step;
  }
}

std::int16_t CAdpcmDecomp::decodeCode(int channel, std::uint32_t code) {
  const int bits = m_codeSize;
  const std::uint32_t signBit = 1u << (bits - 1);
  const std::uint32_t magnitude = code & (signBit - 1);
  // Looked up before the index changes: a code's own index change affects only the next code. With
  // 4-bit codes, sample 100 and index 8, code 13 has the sign set and magnitude 5, giving sample
  // 78 and index 12.
  const std::int32_t delta = deltaTables().delta[bits - 2][m_index[channel]][magnitude];
  std::int32_t sample = (code & signBit) ? m_sample[channel] - delta : m_sample[channel] + delta;
  sample = std::clamp(sample, -32768, 32767);
  m_sample[channel] = sample;
  // The clamp keeps the index inside the 89 rows of the step and delta tables.
  m_index[channel] = std::clamp(m_index[channel] + kIndexTables[bits - 2][magnitude], 0, 88);
  return std::int16_t(sample);
}

template <int Channels>
std::int16_t* CAdpcmDecomp::decodeRun(std::int16_t* out, int frames) {
  // Locals for the state the loop changes; the caller made sure that the
  // data holds every bit of the run.
  const int bits = m_codeSize;
  const std::uint32_t signBit = 1u << (bits - 1);
  const auto& delta = deltaTables().delta[bits - 2];
  const std::int8_t* indexTable = kIndexTables[bits - 2];
  std::uint32_t buffer = m_bitBuffer;
  std::int32_t count = m_bitCount;
  const std::uint8_t* data = m_data;
  std::int32_t sample[2] = {m_sample[0], m_sample[1]};
  std::int32_t index[2] = {m_index[0], m_index[1]};
  for (int frame = 0; frame < frames; ++frame) {
    for (int c = 0; c < Channels; ++c) {
      // This refill does not test m_end and may read a few bytes ahead of the codes it decodes,
      // which is why decompress demands spare bytes before calling.
      while (count <= 24) {
        buffer |= std::uint32_t(*data++) << (24 - count);
        count += 8;
      }
      const std::uint32_t code = buffer >> (32 - bits);
      buffer <<= bits;
      count -= bits;
      const std::uint32_t magnitude = code & (signBit - 1);
      const std::int32_t d = delta[index[c]][magnitude];
      sample[c] = std::clamp((code & signBit) ? sample[c] - d : sample[c] + d, -32768, 32767);
      index[c] = std::clamp(index[c] + indexTable[magnitude], 0, 88);
      *out++ = std::int16_t(sample[c]);
    }
  }
  m_bitBuffer = buffer;
  m_bitCount = count;
  m_data = data;
  for (int c = 0; c < 2; ++c) m_sample[c] = sample[c], m_index[c] = index[c];
  m_frameCounter += std::uint32_t(frames);
  return out;
}

int CAdpcmDecomp::decompress(void* dst, int n) {
  // Done before the test of n, so even a call for zero frames consumes these bits. The values 0 to
  // 3 become sizes 2 to 5.
  if (m_codeSize == 0) m_codeSize = int(getBits(2)) + 2;
  if (n <= 0) return n;
  const int channels = m_stereo ? 2 : 1;
  if (dst == nullptr) {
    // Whole packets by bits (the skip starts on a packet boundary), the
    // rest decoded into scratch.
    const std::int64_t packets = n / kPacketFrames;
    // Per channel a packet takes 16 + 6 header bits, which give its first frame, and 4095 codes:
    // 16402 bits at code size 4. m_frameCounter can stay as it is, since whole packets do not
    // change its place within a packet.
    skipBits(packets * (std::int64_t(kPacketFrames - 1) * m_codeSize + 22) * channels);
    std::int16_t scratch[1024];
    // Each sample builds on the one before, so a partial packet must be decoded, not jumped. For n
    // = 10000, two packets are skipped and 1808 frames decoded, in stereo as pieces of 512, 512,
    // 512 and 272.
    int left = n % kPacketFrames;
    const int piece = 1024 / channels;
    while (left > 0 && !exhausted()) {
      const int count = std::min(left, piece);
      decompress(scratch, count);
      left -= count;
    }
    return n;
  }
  auto* out = static_cast<std::int16_t*>(dst);
  for (int frame = 0; frame < n; ++frame) {
    // Codes up to the next packet header, while the data surely holds them
    // (with 4 bytes to spare for the refill), decode in one run.
    const int inPacket = int(kPacketFrames - m_frameCounter % kPacketFrames) % kPacketFrames;
    const int run = std::min(n - frame, inPacket);
    if (run > 1 && (std::int64_t(run) * m_codeSize * channels) / 8 + 8 < m_end - m_data) {
      out = channels == 2 ? decodeRun<2>(out, run) : decodeRun<1>(out, run);
      // The loop's own increment adds the last frame, and decodeRun has already advanced
      // m_frameCounter.
      frame += run - 1;
      continue;
    }
    if (m_frameCounter % kPacketFrames == 0) {
      for (int c = 0; c < channels; ++c) {
        // The cast restores the sign of the 16 raw bits. The 6-bit index is at most 63, so it
        // needs no clamp.
        m_sample[c] = std::int16_t(getBits(16));
        m_index[c] = int(getBits(6));
        *out++ = std::int16_t(m_sample[c]);
      }
    } else {
      for (int c = 0; c < channels; ++c) *out++ = decodeCode(c, getBits(m_codeSize));
    }
    // Wrapping at 2^32 is harmless to the packet position, as 4096 divides that range evenly.
    ++m_frameCounter;
    if (exhausted()) break;
  }
  return n;
}
