// MP3 through CMp3Decomp against libmpg123 decoding the same bytes alone:
// whole clips, data appended in pieces that move, seek samples, skips and
// the conversion to another rate and channel count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "media/sound/mp3_decomp.h"
#include "media/sound/mp3_decoder.h"
#include "player/swf/mp3_frame.h"
#include "tools/soundclips/sound_clips.h"

namespace {

// 16-bit MP3 format word at a rate index.
std::uint32_t mp3Format(int rateIndex, bool stereo) {
  return std::uint32_t(kSoundMp3) | 2u | std::uint32_t(rateIndex) << 2 | (stereo ? 1u : 0u);
}

struct Clip {
  std::vector<std::uint8_t> bytes;
  std::vector<std::int16_t> reference;  // mpg123 alone
};

const Clip& stereoClip() {
  static const Clip clip = [] {
    Clip c;
    c.bytes = soundclips::encodeMp3(soundclips::testSignal(44100 * 3, 2, 44100), 2, 44100, 128000);
    c.reference = soundclips::decodeMp3(c.bytes);
    return c;
  }();
  return clip;
}

SoundRecord recordOf(const std::vector<std::uint8_t>& bytes, std::uint32_t format) {
  SoundRecord record;
  record.format = format;
  record.data = bytes.data();
  record.dataLength = std::int32_t(bytes.size());
  return record;
}

// Pulls frames in requests of piece until the decompressor gives none.
std::vector<std::int16_t> drain(CMp3Decomp& mp3, int channels, int piece) {
  std::vector<std::int16_t> out;
  std::vector<std::int16_t> buffer(std::size_t(piece) * channels);
  for (;;) {
    const int got = mp3.decompress(buffer.data(), piece);
    out.insert(out.end(), buffer.begin(), buffer.begin() + std::size_t(got) * channels);
    if (got < piece) return out;
  }
}

TEST(Mp3FrameHeader, MeasuresFramesAndRefusesInvalidHeaders) {
  struct Case {
    std::uint8_t b[4];
    bool valid;
    int bits, samples, rate, channels;
  };
  const Case cases[] = {
      {{0xFF, 0xFB, 0x90, 0x44}, true, 3336, 1152, 44100, 2},  // MPEG-1 Layer III, 128 kbit/s
      {{0xFF, 0xF3, 0x90, 0xC4}, true, 0, 576, 22050, 1},      // MPEG-2 Layer III
      {{0xFF, 0xE3, 0x90, 0x44}, true, 0, 576, 11025, 2},      // MPEG-2.5: a quarter of the rate
      {{0xFF, 0xFB, 0x00, 0x44}, false, 0, 0, 0, 0},           // free format
      {{0xFF, 0xFB, 0xF0, 0x44}, false, 0, 0, 0, 0},           // bitrate index 15
      {{0xFF, 0xFB, 0x9C, 0x44}, false, 0, 0, 0, 0},           // rate index 3
      {{0xFF, 0xEB, 0x90, 0x44}, false, 0, 0, 0, 0},           // version bits 01
      {{0xFF, 0xF9, 0x90, 0x44}, false, 0, 0, 0, 0},           // layer bits 00
  };
  for (const Case& c : cases) {
    Mp3FrameHeader header;
    EXPECT_EQ(parseMp3FrameHeader(c.b, header), c.valid);
    if (!c.valid) continue;
    if (c.bits != 0) {
      EXPECT_EQ(header.frameSizeBits, c.bits);
    }
    EXPECT_EQ(header.samplesPerFrame, c.samples);
    EXPECT_EQ(header.sampleRate, c.rate);
    EXPECT_EQ(header.channels, c.channels);
  }
}

TEST(Mp3Decomp, ContentMarkedEightBitStillDecodesSixteenBitFrames) {
  // The size bit of an MP3 sound means nothing: its frames decode to 16-bit
  // samples. Counted as 8-bit, frames were written at odd offsets and the
  // counts halved.
  const Clip& clip = stereoClip();
  SoundRecord record = recordOf(clip.bytes, mp3Format(3, true) & ~2u);
  CMp3Decomp mp3;
  mp3.setup(&record, true, true);
  EXPECT_EQ(drain(mp3, 2, 1000), clip.reference);
}

TEST(Mp3Decomp, DecodesAsMpg123Alone) {
  const Clip& clip = stereoClip();
  ASSERT_GT(clip.reference.size(), std::size_t(44100 * 2 * 2));
  SoundRecord record = recordOf(clip.bytes, mp3Format(3, true));
  record.recount = 1;
  CMp3Decomp mp3;
  mp3.setup(&record, true, true);
  // The recount scans every frame header.
  EXPECT_EQ(std::size_t(record.sampleCount) * 2, clip.reference.size());
  EXPECT_EQ(drain(mp3, 2, 1000), clip.reference);
  EXPECT_FALSE(mp3.usesBuffer(clip.bytes.data(), int(clip.bytes.size())));
  // Played again from the start.
  mp3.restart(&record);
  EXPECT_EQ(drain(mp3, 2, 4410), clip.reference);
}

TEST(Mp3Decomp, DataAppendedInMovingPiecesGivesTheSameSamples) {
  const Clip& clip = stereoClip();
  std::mt19937 random(5);
  auto buffer = std::make_unique<std::vector<std::uint8_t>>();
  SoundRecord record = recordOf(*buffer, mp3Format(3, true));
  record.dataMoves = 1;
  CMp3Decomp mp3;
  mp3.setup(&record, true, false);
  std::vector<std::int16_t> out;
  std::vector<std::int16_t> piece(2 * 700);
  std::size_t given = 0;
  while (given < clip.bytes.size()) {
    const std::size_t size = std::min<std::size_t>(1 + random() % 3000, clip.bytes.size() - given);
    // A new buffer every time: the old one is freed, as a growing load does.
    auto grown = std::make_unique<std::vector<std::uint8_t>>(clip.bytes.begin(), clip.bytes.begin() + given + size);
    buffer = std::move(grown);
    given += size;
    record.data = buffer->data();
    record.dataLength = std::int32_t(buffer->size());
    for (;;) {
      const int got = mp3.decompress(piece.data(), 700);
      out.insert(out.end(), piece.begin(), piece.begin() + 2 * got);
      if (got < 700) break;
    }
  }
  EXPECT_EQ(out, clip.reference);
}

TEST(Mp3Decomp, SeekSamplesDropTheFirstFrames) {
  const Clip& clip = stereoClip();
  SoundRecord record = recordOf(clip.bytes, mp3Format(3, true));
  record.seekSamples = 1105;
  CMp3Decomp mp3;
  mp3.setup(&record, true, false);
  EXPECT_EQ(drain(mp3, 2, 999), std::vector<std::int16_t>(clip.reference.begin() + 2 * 1105, clip.reference.end()));
}

TEST(Mp3Decomp, SkipByHeadersLandsNearTheTarget) {
  const Clip& clip = stereoClip();
  SoundRecord record = recordOf(clip.bytes, mp3Format(3, true));
  CMp3Decomp mp3;
  mp3.setup(&record, true, false);
  const int target = 80000;
  EXPECT_EQ(mp3.decompress(nullptr, target), target);
  std::vector<std::int16_t> out(2 * 4096);
  ASSERT_EQ(mp3.decompress(out.data(), 4096), 4096);
  // Decoding restarts within a frame of the target without the bit
  // reservoir and filter state of the frames walked over, so its first
  // frames are not the clip's; then it is the clip, within a frame of the
  // target.
  int bestShift = 0;
  double best = 1e30;
  for (int shift = -2304; shift <= 2304; ++shift) {
    double error = 0;
    for (int i = 3072; i < 4096; ++i)
      for (int c = 0; c < 2; ++c) {
        const double d = out[std::size_t(2 * i + c)] - clip.reference[std::size_t(2 * (target + shift + i) + c)];
        error += d * d;
      }
    if (error < best) best = error, bestShift = shift;
  }
  EXPECT_EQ(best, 0);
  EXPECT_LE(std::abs(bestShift), 1152);
}

// A skip after some decoding counts from what was played, not from the
// last byte handed to the decoder: the frames after it are those of decoding
// straight through (the oracle), whether the skip stays within what the
// decoder already holds or walks far ahead.
TEST(Mp3Decomp, ASkipAfterDecodingLandsExactlyOnItsTarget) {
  const Clip& clip = stereoClip();
  const SoundRecord base = recordOf(clip.bytes, mp3Format(3, true));
  SoundRecord whole = base;
  CMp3Decomp straight;
  straight.setup(&whole, true, false);
  const std::vector<std::int16_t> reference = drain(straight, 2, 4096);
  struct Case {
    int decoded;  // frames played before the skip
    int skipTo;
  };
  const Case cases[] = {{1000, 1500}, {1000, 5000}, {1000, 50000}, {4096, 4096 + 1152}, {30000, 100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.decoded << " to " << c.skipTo);
    SoundRecord record = base;
    CMp3Decomp mp3;
    mp3.setup(&record, true, false);
    std::vector<std::int16_t> out(2 * std::size_t(std::max(c.decoded, 2048)));
    ASSERT_EQ(mp3.decompress(out.data(), c.decoded), c.decoded);
    ASSERT_EQ(mp3.decompress(nullptr, c.skipTo - c.decoded), c.skipTo - c.decoded);
    ASSERT_EQ(mp3.decompress(out.data(), 2048), 2048);
    ASSERT_GE(reference.size(), std::size_t(2 * (c.skipTo + 2048)));
    int off = 0;
    for (int i = 0; i < 2 * 2048; ++i) off += out[std::size_t(i)] != reference[std::size_t(2 * c.skipTo + i)];
    EXPECT_EQ(off, 0);
  }
}

TEST(Mp3Decomp, SkipAtAnotherRateLandsOnTheTarget) {
  // Silence, then a loud tone from 2 s on (frame 88200 at the nominal
  // 44100 Hz), encoded at other rates. A skip to frame 80000 must find the
  // tone about 8200 frames later (and the encoder's delay), within a frame,
  // not a share of the skip or of the last stretch walked early or late.
  for (const int rate : {48000, 32000, 22050}) {
    std::vector<std::int16_t> pcm(std::size_t(2) * rate * 3, 0);
    for (std::size_t i = std::size_t(2) * 2 * rate; i < pcm.size(); ++i)
      pcm[i] = std::int16_t(16000 * std::sin(double(i / 2) * 0.05));
    const auto bytes = soundclips::encodeMp3(pcm, 2, rate, 128000);
    SoundRecord record = recordOf(bytes, mp3Format(3, true));
    CMp3Decomp mp3;
    mp3.setup(&record, true, false);
    EXPECT_EQ(mp3.decompress(nullptr, 80000), 80000);
    std::vector<std::int16_t> out(2 * 16384);
    ASSERT_EQ(mp3.decompress(out.data(), 16384), 16384);
    int onset = 0;
    while (onset < 16384 && std::abs(out[std::size_t(2 * onset)]) < 4000) ++onset;
    const double scale = 44100.0 / rate;
    EXPECT_NEAR(onset, 8200 + 1105 * scale, 1152 * scale) << rate;
  }
}

TEST(Mp3Decomp, OtherRateAndChannelsRepeatFramesBehindTheRing) {
  // A 22050 Hz mono clip declared as 44100 Hz stereo: each decoded frame is
  // heard twice on both sides, 32 input frames late.
  const auto bytes = soundclips::encodeMp3(soundclips::testSignal(22050, 1, 22050), 1, 22050, 64000);
  const auto reference = soundclips::decodeMp3(bytes);
  SoundRecord record = recordOf(bytes, mp3Format(3, true));
  CMp3Decomp mp3;
  mp3.setup(&record, true, false);
  std::vector<std::int16_t> out(2 * 8000);
  ASSERT_EQ(mp3.decompress(out.data(), 8000), 8000);
  EXPECT_EQ(mp3.actualRate(), 22050);
  EXPECT_EQ(mp3.actualChannels(), 1);
  for (int j = 0; j < 8000; ++j) {
    const int source = j / 2 - 31;
    const std::int16_t expected = source < 0 ? 0 : reference[std::size_t(source)];
    ASSERT_EQ(out[2 * j], expected) << j;
    ASSERT_EQ(out[2 * j + 1], expected) << j;
  }
}

TEST(Mp3Decomp, GarbageAndCutDataEndTheSoundQuietly) {
  const Clip& clip = stereoClip();
  std::vector<std::uint8_t> bytes(3000, 0x55);
  bytes.insert(bytes.end(), clip.bytes.begin(), clip.bytes.begin() + 20000);
  SoundRecord record = recordOf(bytes, mp3Format(3, true));
  record.recount = 1;
  CMp3Decomp mp3;
  mp3.setup(&record, true, true);
  EXPECT_GT(record.sampleCount, 0);
  const std::vector<std::int16_t> out = drain(mp3, 2, 1152);
  EXPECT_GT(out.size(), std::size_t(2 * 20 * 1152));
  // Nothing that parses: a skip ends with no frames and decoding gives none.
  std::vector<std::uint8_t> noise(5000, 0xFF);
  SoundRecord silent = recordOf(noise, mp3Format(3, true));
  mp3.setup(&silent, true, false);
  mp3.decompress(nullptr, 100000);
  std::vector<std::int16_t> buffer(2 * 100);
  EXPECT_EQ(mp3.decompress(buffer.data(), 100), 0);
}

}  // namespace
