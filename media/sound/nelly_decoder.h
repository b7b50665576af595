// media/sound/nelly_decoder.h: NellyDecoder, the block decoder of Nellymoser
// speech: each 64-byte block (bits least significant first) gives 256 mono
// samples from 23 band levels, a fixed-point bit allocation over 124
// coefficients and two inverse MDCTs whose halves overlap across blocks.
// A handle-based component with numeric result codes; coefficients that get
// no bits take a random sign from a seedable generator.
#pragma once

#include <cstdint>

struct NellyDecodeRequest {
  std::int16_t* output = nullptr;
  std::uint16_t outputCount = 0;  // 256 after a decode
  const std::uint8_t* input = nullptr;
  std::uint16_t inputLength = 0;
  std::uint16_t bytePosition = 0;  // advanced by reading, wrapping at inputLength
  std::uint8_t bitPosition = 0;
  std::uint16_t secondBytePosition = 0;  // only validated
  std::uint8_t secondBitPosition = 0;
};

class NellyDecoder {
 public:
  static constexpr int kBlockBytes = 64;
  static constexpr int kBlockSamples = 256;
  static constexpr int kCoefficients = 124;
  static constexpr int kSubBlockBits = 198;

  // Result codes.
  static constexpr int kOk = 0;
  static constexpr int kNoMemory = 6000;
  static constexpr int kBadHandle = 6100;
  static constexpr int kBadStateDestroy = 6110;
  static constexpr int kBadState = 6115;
  static constexpr int kNoOutput = 6125;
  static constexpr int kNoInput = 6130;
  static constexpr int kBitPosition = 6135;
  static constexpr int kSecondBitPosition = 6140;
  static constexpr int kBytePosition = 6145;
  static constexpr int kSecondBytePosition = 6150;
  static constexpr int kNullArgument = 6170;

  static int create(NellyDecoder** handle, std::uint32_t seed = 0x2545F491u);
  static int destroy(NellyDecoder** handle);
  static int decode(NellyDecoder* handle, NellyDecodeRequest* request);

  // The bits each coefficient gets from its band level; answers the
  // padding bits of a sub-block (198 minus their sum).
  static int allocateBits(const std::int32_t levels[kCoefficients], std::int32_t bits[kCoefficients]);
  // The per-coefficient levels of a block's band fields (first 116 bits).
  static void blockLevels(const std::uint8_t block[kBlockBytes], std::int32_t levels[kCoefficients]);

 private:
  NellyDecoder() = default;
  void decodeBlock(float out[kBlockSamples], NellyDecodeRequest& request);
  void inverseTransform(const float coefficients[128], float out[128]);
  float randomSign();

  std::uint32_t m_magic = 0;
  std::uint8_t m_state = 0;
  float* m_overlap = nullptr;  // w × y of the previous transform's second half (128 values)
  std::uint32_t m_random = 0;
};
