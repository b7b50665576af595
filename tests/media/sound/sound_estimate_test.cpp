// Sample count estimates by format, and the stated count lowered to them.
#include "media/sound/sound_estimate.h"

#include <gtest/gtest.h>

#include <vector>

#include "media/sound/sound_record.h"

namespace {

// Two MPEG-1 Layer III frames at 44100 Hz and 128 kbit/s (417 bytes each),
// after one byte that is not a header.
std::vector<std::uint8_t> twoMp3Frames() {
  std::vector<std::uint8_t> data(1 + 2 * 417, 0);
  for (std::size_t at : {std::size_t(1), std::size_t(418)}) {
    data[at] = 0xFF;
    data[at + 1] = 0xFB;
    data[at + 2] = 0x90;
  }
  return data;
}

TEST(SoundEstimate, ByFormat) {
  struct Case {
    const char* name;
    std::uint32_t format;
    std::vector<std::uint8_t> data;
    std::int32_t statedCount;
    double estimate;
    std::int32_t count;
  };
  const Case cases[] = {
      {"PCM 16-bit stereo", 0x0F, std::vector<std::uint8_t>(402), 1000, 100, 100},
      {"PCM little-endian 8-bit mono keeps a smaller count", 48, std::vector<std::uint8_t>(50), 20, 50, 20},
      // First byte 0x40: 3-bit codes; 30 bytes are 240 bits, 80 codes, 40 per channel.
      {"ADPCM stereo", 16 | 1, std::vector<std::uint8_t>(30, 0x40), 100, 40, 40},
      {"MP3 frames at half the rate", 32 | (2u << 2), twoMp3Frames(), 5000, 1152, 1152},
      {"Nellymoser", 96, std::vector<std::uint8_t>(64), 1000, 256, 256},
      {"empty ADPCM", 16, {}, 7, 0, 0},
      {"a format without a rule", 256, std::vector<std::uint8_t>(8), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SoundRecord sound;
    sound.format = c.format;
    sound.data = c.data.data();
    sound.dataLength = std::int32_t(c.data.size());
    sound.sampleCount = c.statedCount;
    estimateSampleCount(sound);
    EXPECT_DOUBLE_EQ(sound.estimatedCount, c.estimate) << c.name;
    EXPECT_EQ(sound.sampleCount, c.count) << c.name;
  }
  for (std::uint32_t code : {0u, 16u, 32u, 48u, 64u, 80u, 96u, 160u}) EXPECT_TRUE(isStreamAudioFormat(code | 0xF)) << code;
  for (std::uint32_t code : {112u, 128u, 144u, 176u, 256u}) EXPECT_FALSE(isStreamAudioFormat(code)) << code;
}

}  // namespace
