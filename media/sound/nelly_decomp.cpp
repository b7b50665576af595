// media/sound/nelly_decomp.cpp
#include "media/sound/nelly_decomp.h"

#include <algorithm>
#include <cstring>

#include "gc/system_alloc.h"

// Serves 16-bit mono samples from a one-block buffer that decompress refills through
// decodeBlockAt. m_used is the read position in that buffer and starts at its end, so the first
// request decodes. m_consumed is the byte offset of the next block and grows by 64 per block,
// decoded or skipped. Running past the data yields silence, and decompress still answers n.
CNellyDecomp::CNellyDecomp() {
  NellyDecoder::create(&m_decoder);
  m_block = static_cast<std::int16_t*>(Vxgc::systemAlloc(NellyDecoder::kBlockSamples * sizeof(std::int16_t), 0));
  std::memset(m_block, 0, NellyDecoder::kBlockSamples * sizeof(std::int16_t));
}

CNellyDecomp::~CNellyDecomp() {
  if (m_decoder != nullptr) NellyDecoder::destroy(&m_decoder);
  Vxgc::systemFree(m_block);
}

void CNellyDecomp::reset(SoundRecord*, bool) { m_consumed = 0; }

void CNellyDecomp::decodeBlockAt(std::int64_t offset) {
  // Cleared first, so the early return below leaves a block of silence, not the previous block's
  // samples.
  std::memset(m_block, 0, NellyDecoder::kBlockSamples * sizeof(std::int16_t));
  const std::int64_t length = m_sound != nullptr ? std::max(m_sound->dataLength, 0) : 0;
  // With 100 bytes of data and offset 64, 36 bytes are present; an offset at or past the end gives
  // 0.
  const std::int64_t present = std::clamp<std::int64_t>(length - offset, 0, NellyDecoder::kBlockBytes);
  if (m_data == nullptr || m_decoder == nullptr || present == 0) return;
  std::uint8_t bytes[NellyDecoder::kBlockBytes] = {};
  std::memcpy(bytes, m_data + offset, std::size_t(present));
  NellyDecodeRequest request;
  request.output = m_block;
  request.input = bytes;
  request.inputLength = NellyDecoder::kBlockBytes;
  if (NellyDecoder::decode(m_decoder, &request) != NellyDecoder::kOk) {
    std::memset(m_block, 0, NellyDecoder::kBlockSamples * sizeof(std::int16_t));
    return;
  }
  // 36 bytes present keep 144 samples, and the other 112, decoded from zero padding, are cleared.
  const std::int64_t heard = present * 4;
  if (heard < NellyDecoder::kBlockSamples)
    std::memset(m_block + heard, 0, std::size_t(NellyDecoder::kBlockSamples - heard) * sizeof(std::int16_t));
}

int CNellyDecomp::decompress(void* dst, int n) {
  if (n <= 0) return n;
  auto* out = static_cast<std::int16_t*>(dst);
  int remaining = n;
  while (remaining > 0) {
    // Taking one off remaining keeps 1 to 256 samples for a block that is decoded: skipping 600
    // passes 2 blocks (128 bytes) and leaves 88.
    if (m_used >= NellyDecoder::kBlockSamples && out == nullptr && remaining > NellyDecoder::kBlockSamples) {
      // Whole blocks that a skip passes over are not decoded.
      const std::int64_t blocks = (remaining - 1) / NellyDecoder::kBlockSamples;
      m_consumed = std::int32_t(std::min<std::int64_t>(m_consumed + blocks * NellyDecoder::kBlockBytes, INT32_MAX));
      remaining -= int(blocks * NellyDecoder::kBlockSamples);
    }
    if (m_used >= NellyDecoder::kBlockSamples) {
      decodeBlockAt(m_consumed);
      // Stops at INT32_MAX so the offset cannot overflow and wrap back into the data.
      m_consumed = m_consumed > INT32_MAX - NellyDecoder::kBlockBytes ? INT32_MAX : m_consumed + NellyDecoder::kBlockBytes;
      m_used = 0;
    }
    const int take = std::min(NellyDecoder::kBlockSamples - m_used, remaining);
    if (out != nullptr) {
      std::memcpy(out, m_block + m_used, std::size_t(take) * sizeof(std::int16_t));
      out += take;
    }
    m_used += take;
    remaining -= take;
  }
  return n;
}
