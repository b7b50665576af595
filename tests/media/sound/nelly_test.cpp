// Nellymoser: the block decoder's result codes, levels and bit allocation,
// libavcodec's decoder as the oracle, and CNellyDecomp's skips and ends.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/sound/nelly_decomp.h"
#include "media/sound/nelly_decoder.h"
#include "tools/soundclips/sound_clips.h"

namespace {

// Two seconds of mono at 16000 Hz, encoded on the first call and then shared. Tests keep pointers
// into it and cut blocks out of it, so it has to stay unchanged for the whole run.
const std::vector<std::uint8_t>& nellyClip() {
  static const std::vector<std::uint8_t> clip = soundclips::encodeNelly(soundclips::testSignal(16000 * 2, 1, 16000), 16000);
  return clip;
}

// True if the bit allocation leaves some coefficient of this 64-byte block without bits. The block
// then holds no code for it and the decoder picks its sign at random, so its samples cannot be
// matched against another decoder. The levels have to come first, as the allocation is worked out
// from them.
bool hasZeroBitCoefficients(const std::uint8_t* block) {
  std::int32_t levels[NellyDecoder::kCoefficients];
  std::int32_t bits[NellyDecoder::kCoefficients];
  NellyDecoder::blockLevels(block, levels);
  NellyDecoder::allocateBits(levels, bits);
  for (int b : bits)
    if (b == 0) return true;
  return false;
}

TEST(NellyDecoder, ResultCodes) {
  NellyDecoder* decoder = nullptr;
  ASSERT_EQ(NellyDecoder::create(&decoder), NellyDecoder::kOk);
  std::uint8_t block[64] = {};
  std::int16_t out[256];
  struct Case {
    NellyDecodeRequest request;
    bool nullRequest;
    int code;
  };
  // Builds a request with good pointers, so that a case can spoil one field and the code returned
  // belongs to that field alone.
  auto request = [&](std::uint16_t length, std::uint16_t byte, std::uint8_t bit, std::uint16_t byte2, std::uint8_t bit2) {
    NellyDecodeRequest r;
    r.output = out;
    r.input = block;
    r.inputLength = length;
    r.bytePosition = byte;
    r.bitPosition = bit;
    r.secondBytePosition = byte2;
    r.secondBitPosition = bit2;
    return r;
  };
  NellyDecodeRequest noInput = request(64, 0, 0, 0, 0);
  noInput.input = nullptr;
  NellyDecodeRequest noOutput = request(64, 0, 0, 0, 0);
  noOutput.output = nullptr;
  // The block has 64 bytes of 8 bits, so byte position 64 and bit position 8 are the first values
  // out of range. The first and second positions have codes of their own: a bad byte gives 6145 or
  // 6150, a bad bit 6135 or 6140.
  const Case cases[] = {
      {request(64, 0, 0, 0, 0), false, 0},        {request(64, 64, 0, 0, 0), false, 6145},
      {request(64, 0, 8, 0, 0), false, 6135},     {request(64, 0, 0, 64, 0), false, 6150},
      {request(64, 0, 0, 0, 8), false, 6140},     {noInput, false, 6130},
      {noOutput, false, 6125},                    {request(64, 0, 0, 0, 0), true, 6170},
  };
  for (const Case& c : cases) {
    // A copy, because decoding writes the output count into the request and the cases are const.
    NellyDecodeRequest r = c.request;
    EXPECT_EQ(NellyDecoder::decode(decoder, c.nullRequest ? nullptr : &r), c.code);
    if (c.code == 0) {
      EXPECT_EQ(r.outputCount, 256);
    }
  }
  NellyDecodeRequest r = request(64, 0, 0, 0, 0);
  EXPECT_EQ(NellyDecoder::decode(nullptr, &r), 6100);
  // Destroying takes the address of the pointer and clears it, so the second call meets null and
  // answers with the same code as a null request.
  EXPECT_EQ(NellyDecoder::destroy(&decoder), 0);
  EXPECT_EQ(decoder, nullptr);
  EXPECT_EQ(NellyDecoder::destroy(&decoder), 6170);
}

TEST(NellyDecoder, LevelsAndBitAllocation) {
  std::uint8_t zero[64] = {};
  std::int32_t levels[NellyDecoder::kCoefficients];
  NellyDecoder::blockLevels(zero, levels);
  // Coefficients 0 and 1 share a band and so a level. With all codes zero, each of the next two
  // bands lies 11725 below the one before: 3134, then -8591 from coefficient 2 and -20316 from
  // coefficient 4.
  EXPECT_EQ(levels[0], 3134);
  EXPECT_EQ(levels[1], 3134);
  EXPECT_EQ(levels[2], 3134 - 11725);
  EXPECT_EQ(levels[4], 3134 - 2 * 11725);
  // Every block of the clip, and some extreme ones, spend at most 198 bits
  // with at most 6 a coefficient.
  std::vector<std::vector<std::uint8_t>> blocks = {std::vector<std::uint8_t>(64, 0), std::vector<std::uint8_t>(64, 0xFF),
                                                   std::vector<std::uint8_t>(64, 0x3F)};
  for (std::size_t at = 0; at + 64 <= nellyClip().size(); at += 64)
    blocks.emplace_back(nellyClip().begin() + at, nellyClip().begin() + at + 64);
  for (const auto& block : blocks) {
    std::int32_t bits[NellyDecoder::kCoefficients];
    NellyDecoder::blockLevels(block.data(), levels);
    // The return value is the number of bits left unspent: if the coefficients take 195, it has to
    // be 3. It is also checked for sign, since 200 bits spent and a padding of -2 would still add
    // up to 198.
    const int padding = NellyDecoder::allocateBits(levels, bits);
    int sum = 0;
    for (int b : bits) {
      ASSERT_GE(b, 0);
      ASSERT_LE(b, 6);
      sum += b;
    }
    EXPECT_EQ(sum + padding, 198);
    EXPECT_GE(padding, 0);
  }
}

TEST(NellyDecoder, MatchesLibavcodecOnBlocksWithoutRandomSigns) {
  const std::vector<std::uint8_t>& clip = nellyClip();
  const std::vector<float> expected = soundclips::decodeNelly(clip, 16000);
  const std::size_t blocks = clip.size() / 64;
  // Each 64-byte block decodes to 256 samples.
  ASSERT_EQ(expected.size(), blocks * 256);
  SoundRecord record;
  record.format = std::uint32_t(kSoundNelly16k) | 2u;
  record.data = clip.data();
  record.dataLength = std::int32_t(clip.size());
  CNellyDecomp nelly;
  nelly.setup(&record, true, false);
  std::vector<std::int16_t> got(blocks * 256);
  ASSERT_EQ(nelly.decompress(got.data(), int(got.size())), int(got.size()));
  // Counts the blocks really compared, so that the test fails if every block is passed over.
  int compared = 0;
  // The energies are summed over all blocks, including those left out below: random signs change
  // the samples, but should hardly change the loudness.
  double ourEnergy = 0, theirEnergy = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    for (int i = 0; i < 256; ++i) {
      ourEnergy += double(got[b * 256 + i]) * got[b * 256 + i];
      theirEnergy += double(expected[b * 256 + i]) * expected[b * 256 + i];
    }
    // A block's first half also carries the previous block's second.
    if (hasZeroBitCoefficients(clip.data() + b * 64) || (b > 0 && hasZeroBitCoefficients(clip.data() + (b - 1) * 64)))
      continue;
    ++compared;
    for (int i = 0; i < 256; ++i)
      ASSERT_NEAR(got[b * 256 + i], expected[b * 256 + i], 1.0 + 1e-3) << "block " << b << " sample " << i;
  }
  EXPECT_GT(compared, 0);
  // Half a decibel either way allows an energy ratio between about 0.89 and 1.12.
  EXPECT_LT(std::abs(10 * std::log10(ourEnergy / theirEnergy)), 0.5);
}

TEST(NellyDecoder, SameBlockTwiceRepeatsOnlyItsSecondHalf) {
  // Find a clip block without random signs and decode it twice.
  const std::vector<std::uint8_t>& clip = nellyClip();
  std::size_t at = 0;
  while (at + 64 <= clip.size() && hasZeroBitCoefficients(clip.data() + at)) at += 64;
  // If the search runs off the end, this stops the test before a block is read from there.
  ASSERT_LT(at + 64, clip.size());
  NellyDecoder* decoder = nullptr;
  ASSERT_EQ(NellyDecoder::create(&decoder), 0);
  std::int16_t first[256], second[256];
  // Both passes use one decoder, so its overlap carries over. The first pass overlaps with a fresh
  // decoder's state, the second with the block's own tail. That changes only the first 128
  // samples.
  for (std::int16_t* out : {first, second}) {
    NellyDecodeRequest request;
    request.output = out;
    request.input = clip.data() + at;
    request.inputLength = 64;
    ASSERT_EQ(NellyDecoder::decode(decoder, &request), 0);
  }
  EXPECT_TRUE(std::equal(first + 128, first + 256, second + 128));
  EXPECT_FALSE(std::equal(first, first + 128, second));
  NellyDecoder::destroy(&decoder);
}

TEST(NellyDecomp, SkipPassesWholeBlocksUndecoded) {
  const std::vector<std::uint8_t>& clip = nellyClip();
  SoundRecord record;
  record.format = std::uint32_t(kSoundNelly) | 2u;
  record.data = clip.data();
  record.dataLength = std::int32_t(clip.size());
  CNellyDecomp skipping;
  skipping.setup(&record, true, false);
  EXPECT_EQ(skipping.decompress(nullptr, 1000), 1000);
  // 1000 frames are three blocks of 256 and 232 frames of the fourth. The skip ends inside the
  // fourth block, so that one is consumed too: 4 * 64 = 256 bytes.
  EXPECT_EQ(skipping.consumed(), 256);
  // The 24 frames left of the fourth block, 256 - 232.
  std::vector<std::int16_t> rest(24);
  skipping.decompress(rest.data(), 24);
  // The fourth block was decoded by a decoder that had seen no other block.
  SoundRecord fourth = record;
  // Starts at the fourth block, 3 * 64 bytes in.
  fourth.data = clip.data() + 192;
  fourth.dataLength -= 192;
  CNellyDecomp fresh;
  fresh.setup(&fourth, true, false);
  std::vector<std::int16_t> alone(256);
  fresh.decompress(alone.data(), 256);
  EXPECT_EQ(rest, std::vector<std::int16_t>(alone.begin() + 232, alone.end()));
}

TEST(NellyDecomp, BlockCutShortIsReadNoFurther) {
  const std::vector<std::uint8_t>& clip = nellyClip();
  std::vector<std::uint8_t> cut(clip.begin(), clip.begin() + 64 + 10);
  // Makes the allocation end with the data, so that a memory checker can notice a read past the
  // tenth byte of the second block.
  cut.shrink_to_fit();
  SoundRecord record;
  record.format = std::uint32_t(kSoundNelly) | 2u;
  record.data = cut.data();
  record.dataLength = std::int32_t(cut.size());
  CNellyDecomp nelly;
  nelly.setup(&record, true, false);
  // Filled with ones, so the silence expected below has to be written and cannot be what the
  // buffer held before.
  std::vector<std::int16_t> out(4 * 256, 1);
  // The request is answered in full although the data ends early, as the record gives no sample
  // count. A byte stands for 256 / 64 = 4 samples, hence 40 from ten bytes.
  EXPECT_EQ(nelly.decompress(out.data(), 4 * 256), 4 * 256);
  // Ten bytes of the second block carry its first 40 samples; the rest of
  // it and the blocks wholly missing are silence.
  EXPECT_TRUE(std::all_of(out.begin() + 256 + 40, out.end(), [](std::int16_t s) { return s == 0; }));
  EXPECT_FALSE(std::all_of(out.begin() + 256, out.begin() + 256 + 40, [](std::int16_t s) { return s == 0; }));
}

}  // namespace
