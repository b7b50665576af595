// Sample conversion, transforms and envelopes: rate steps, format changes,
// clipping in 64 bits, envelope ramps and envelopes with points that are
// too close together or out of order.
#include "media/sound/sound_convert.h"

#include <gtest/gtest.h>

#include <climits>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Format words: bit 0 stereo, bit 1 16-bit, bits 2-3 the rate index.
constexpr std::uint32_t kRate11 = 1u << 2, kRate22 = 2u << 2, kRate44 = 3u << 2;
constexpr std::uint32_t kStereo = 1u, k16Bit = 2u;

TEST(SoundXform, ComposeAndApply) {
  const SoundXform identity;
  const SoundXform pan{80, 30, 70, 60, 40};
  SoundXform out;
  composeSoundXform(out, identity, pan);
  EXPECT_EQ(out, pan);
  composeSoundXform(out, pan, identity);
  EXPECT_EQ(out, pan);
  SoundXform half{50, 100, 0, 0, 100};
  composeSoundXform(half, half, half);  // out aliases both inputs
  EXPECT_EQ(half, (SoundXform{25, 100, 0, 0, 100}));
  // a applies first, then b: a swaps the channels, b keeps only the left.
  composeSoundXform(out, SoundXform{100, 0, 100, 100, 0}, SoundXform{100, 100, 0, 0, 0});
  EXPECT_EQ(out, (SoundXform{100, 0, 100, 0, 0}));
  // Gains that overflow 32 bits saturate instead of wrapping.
  composeSoundXform(out, SoundXform{2000000000, 100, 0, 0, 100}, SoundXform{2000, 100, 0, 0, 100});
  EXPECT_EQ(out.volume, 2147483647);

  struct Case {
    const char* name;
    std::uint32_t format;
    SoundXform x;
    std::vector<std::int16_t> in, out;
  };
  const Case cases[] = {
      {"identity leaves stereo alone", kStereo | k16Bit, {}, {123, -456, 32767, -32768}, {123, -456, 32767, -32768}},
      {"8-bit data is never touched", kStereo, {50, 0, 100, 100, 0}, {0x1234, 0x5678}, {0x1234, 0x5678}},
      {"left sum clips high", kStereo | k16Bit, {100, 100, 100, 0, 100}, {30000, 10000}, {32767, 10000}},
      {"left sum clips low", kStereo | k16Bit, {100, 100, 100, 0, 100}, {-30000, -10000}, {-32768, -10000}},
      {"halving truncates toward zero", kStereo | k16Bit, {50, 100, 0, 0, 100}, {-3, 3}, {-1, 1}},
      // Volume 300 with pan gains of 10000 overflows a 32-bit product.
      {"large gains clip, not wrap", kStereo | k16Bit, {300, 10000, 0, 0, 10000}, {20000, -20000}, {32767, -32768}},
      {"mono takes only the volume", k16Bit, {200, 0, 0, 0, 0}, {100, -20000}, {200, -32768}},
      {"mono with a huge volume", k16Bit, {2000000000, 100, 0, 0, 100}, {2, -1}, {32767, -32768}},
      {"stereo with the largest gains", kStereo | k16Bit, {INT32_MAX, INT32_MAX, 0, 0, INT32_MAX},
       {20000, -20000}, {32767, -32768}},
  };
  for (const Case& c : cases) {
    std::vector<std::int16_t> samples = c.in;
    const int frames = int(samples.size()) / soundChannels(c.format);
    applySoundXform(samples.data(), frames, c.format, c.x);
    EXPECT_EQ(samples, c.out) << c.name;
  }
}

TEST(SoundConvert, RateSteps) {
  // Mono halving keeps every other sample; stereo averages pairs.
  std::vector<std::int16_t> mono{10, 20, 30, 40, -5, -6};
  halveRate16(mono.data(), 6, false);
  EXPECT_EQ(std::vector<std::int16_t>(mono.begin(), mono.begin() + 3), (std::vector<std::int16_t>{10, 30, -5}));
  std::vector<std::int16_t> stereo{10, -3, 21, 0};
  halveRate16(stereo.data(), 2, true);
  EXPECT_EQ(stereo[0], 15);
  EXPECT_EQ(stereo[1], -1);
  std::vector<std::uint8_t> stereo8{10, 255, 13, 254};
  halveRate8(stereo8.data(), 2, true);
  EXPECT_EQ(stereo8[0], 11);
  EXPECT_EQ(stereo8[1], 254);

  // Doubling: input k lands on 2k + 1, 2k averages k - 1 and k, the first
  // frame averages with the previous buffer's last frame.
  std::vector<std::int16_t> up{100, -100, 200, 300, 0, 0, 0, 0};
  const std::int16_t previous[2] = {0, -200};
  doubleRate16(up.data(), 2, true, previous);
  EXPECT_EQ(up, (std::vector<std::int16_t>{50, -150, 100, -100, 150, 100, 200, 300}));
  std::vector<std::uint8_t> up8{10, 20, 0, 0};
  doubleRate8(up8.data(), 2, false, nullptr);  // no previous frame: frame 0 repeats
  EXPECT_EQ(up8, (std::vector<std::uint8_t>{10, 10, 15, 20}));
}

TEST(SoundConvert, Formats) {
  // 11025 Hz 8-bit mono to 44100 Hz 16-bit stereo: two doublings, expansion
  // and duplication, four output frames per input frame.
  {
    std::vector<std::uint8_t> buffer(2 * 4 * 4, 0);
    buffer[0] = 128 + 64;
    buffer[1] = 128 - 64;
    const std::uint8_t previous = 128;
    convertSamples(buffer.data(), 8, kRate11, kRate44 | k16Bit | kStereo, &previous);
    std::vector<std::int16_t> out(16);
    std::memcpy(out.data(), buffer.data(), 32);
    // The first doubling gives 160 192 128 64, the second averages again,
    // starting from the previous frame 128.
    const std::int16_t levels[8] = {144, 160, 176, 192, 160, 128, 96, 64};
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(out[2 * i], (levels[i] - 128) * 256) << i;
      EXPECT_EQ(out[2 * i + 1], out[2 * i]) << i;
    }
  }
  struct Case {
    const char* name;
    std::uint32_t source, target;
    std::vector<std::uint8_t> in, out;
  };
  const Case cases[] = {
      {"equal formats", kRate22 | k16Bit, kRate22 | k16Bit, {1, 2, 3, 4}, {1, 2, 3, 4}},
      // 16-bit 0x8001 (-32767) -> 0x80 ^ 0x80 = 0; 0x7FFF -> 0xFF; 0x0100 -> 129.
      {"16 to 8 keeps the high byte, sign flipped", kRate44 | k16Bit, kRate44, {0x01, 0x80, 0xFF, 0x7F, 0x00, 0x01},
       {0x00, 0xFF, 0x81, 0x7F, 0x00, 0x01}},
      {"stereo 16 to mono averages truncating", kRate44 | k16Bit | kStereo, kRate44 | k16Bit,
       {0xFD, 0xFF, 0x00, 0x00}, {0xFF, 0xFF, 0x00, 0x00}},
      {"stereo 8 to mono shifts", kRate44 | kStereo, kRate44, {3, 4}, {3, 4}},
      {"44 to 22 mono keeps samples 0 and 2", kRate44, kRate22, {1, 2, 3, 4}, {1, 3, 3, 4}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> buffer = c.in;
    const int frames44 = (int(buffer.size()) / soundFrameBytes(c.source)) << soundRateShift(c.source);
    convertSamples(buffer.data(), frames44, c.source, c.target, nullptr);
    EXPECT_EQ(buffer, c.out) << c.name;
  }
}

TEST(SoundEnvelope, Ramps) {
  // Levels are in 1/32768 steps: full scale is 32768.
  std::vector<std::int16_t> stereo(8, 16384);
  const SoundEnvelopePoint silent[] = {{0, 0, 0}};
  applyEnvelope(kRate44 | k16Bit | kStereo, stereo.data(), 4, 100, silent);
  EXPECT_EQ(stereo, std::vector<std::int16_t>(8, 0));
  std::vector<std::uint8_t> eight(4, 200);
  applyEnvelope(kRate44, eight.data(), 4, 0, silent);
  EXPECT_EQ(eight, std::vector<std::uint8_t>(4, 128));

  // A constant level of 1 is almost silence, not unchanged samples.
  std::vector<std::int16_t> quiet{32767, -32768};
  const SoundEnvelopePoint one[] = {{0, 1, 1}};
  applyEnvelope(kRate44 | k16Bit, quiet.data(), 2, 0, one);
  EXPECT_EQ(quiet, (std::vector<std::int16_t>{0, -1}));

  // A point inside the buffer splits it: 0 -> 32768 over frames 0..4, then
  // full level for the rest. Left ramps, right stays full throughout.
  std::vector<std::int16_t> ramp(16, 8192);
  const SoundEnvelopePoint points[] = {{0, 0, 32768}, {4, 32768, 32768}};
  applyEnvelope(kRate44 | k16Bit | kStereo, ramp.data(), 8, 0, points);
  const std::int16_t left[8] = {0, 2048, 4096, 6144, 8192, 8192, 8192, 8192};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(ramp[2 * i], left[i]) << i;
    EXPECT_EQ(ramp[2 * i + 1], 8192) << i;
  }
  // At 11025 Hz (shift 2) the same ramp continues from where a buffer
  // started: a start position of 8 (44 kHz) is source frame 2 of 4.
  std::vector<std::int16_t> later(2, 8192);
  const SoundEnvelopePoint slow[] = {{0, 0, 0}, {16, 32768, 32768}};
  applyEnvelope(kRate11 | k16Bit, later.data(), 8, 8, slow);
  EXPECT_EQ(later, (std::vector<std::int16_t>{4096, 6144}));
}

TEST(SoundEnvelope, HostilePointsEndInBoundedWork) {
  struct Case {
    const char* name;
    std::uint32_t format;
    std::vector<SoundEnvelopePoint> points;
  };
  const Case cases[] = {
      {"points one 44 kHz frame apart at 5512 Hz", k16Bit, {{0, 0, 0}, {1, 32768, 32768}, {2, 0, 0}}},
      {"equal positions", k16Bit | kStereo | kRate11, {{5, 100, 100}, {5, 32768, 0}, {5, 0, 32768}}},
      {"out of order", kRate22, {{400, 0, 0}, {3, 32768, 32768}, {100, 0, 0}, {2, 10, 10}}},
      {"next point inside the current source frame", k16Bit, {{0, 0, 0}, {9, 32768, 32768}, {2000, 0, 0}}},
      {"levels above full scale", k16Bit | kStereo | kRate44, {{0, 65535, 65535}, {3, 0, 65535}, {64, 65535, 0}}},
  };
  for (const Case& c : cases) {
    std::vector<std::int16_t> buffer(512, 30000);
    applyEnvelope(c.format, buffer.data(), 128 << soundRateShift(c.format) >> 1, 0, c.points);
    if (!soundIs16Bit(c.format)) continue;
    for (std::int16_t s : buffer) ASSERT_GE(s, 0) << c.name;  // clipped, never wrapped
  }
}

}  // namespace
