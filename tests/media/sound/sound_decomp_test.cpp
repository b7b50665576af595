// The decompressor factory and cache, uncompressed PCM, and SWF ADPCM
// against libavcodec's decoder.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "media/sound/adpcm_decomp.h"
#include "media/sound/mp3_decomp.h"
#include "media/sound/nelly_decomp.h"
#include "media/sound/pcm_decomp.h"
#include "media/sound/sound_decomp.h"
#include "tools/soundclips/sound_clips.h"

namespace {

// Format word of a 16-bit sound: stereo bit, rate index 1 (11025 Hz), code.
std::uint32_t formatWord(std::int32_t code, bool stereo) { return std::uint32_t(code) | 2u | (1u << 2) | (stereo ? 1u : 0u); }

// The record only points at the bytes: the vector must outlive it and must not be resized while a
// decompressor reads from it. A sample count of 0 means that the length is unknown.
SoundRecord recordOf(const std::vector<std::uint8_t>& bytes, std::uint32_t format, std::int32_t sampleCount) {
  SoundRecord record;
  record.format = format;
  record.data = bytes.data();
  record.dataLength = std::int32_t(bytes.size());
  record.sampleCount = sampleCount;
  return record;
}

TEST(SoundDecompFactory, ServesEachFormatCodeAndRefusesOthers) {
  struct Case {
    std::int32_t code;
    const char* kind;
  };
  const Case cases[] = {{0, "pcm"},    {48, "pcm"},   {16, "adpcm"}, {32, "mp3"},  {64, "nelly"},
                        {80, "nelly"}, {96, "nelly"}, {112, nullptr}, {160, nullptr}, {256, nullptr}};
  // A refused code yields null. Casting null gives null again, so the kind is null as well, and
  // EXPECT_STREQ takes two null strings as equal.
  for (const Case& c : cases) {
    std::unique_ptr<CSoundDecomp> decomp(createSoundDecompressor(c.code));
    const char* kind = dynamic_cast<CPCMDecomp*>(decomp.get())     ? "pcm"
                       : dynamic_cast<CAdpcmDecomp*>(decomp.get()) ? "adpcm"
                       : dynamic_cast<CMp3Decomp*>(decomp.get())   ? "mp3"
                       : dynamic_cast<CNellyDecomp*>(decomp.get()) ? "nelly"
                                                                   : nullptr;
    EXPECT_STREQ(kind, c.kind) << "code " << c.code;
  }
}

TEST(SoundDecompCache, KeepsOneDecompressorPerSlot) {
  SoundDecompCache cache;
  // With false the cache only looks a slot up, so an unused one gives null and nothing is created.
  EXPECT_EQ(cache.get(0, false), nullptr);
  CSoundDecomp* pcm = cache.get(0, true);
  ASSERT_NE(pcm, nullptr);
  EXPECT_EQ(cache.get(48, true), pcm);  // codes 0 and 48 share the PCM slot
  CSoundDecomp* nelly = cache.get(80, true);
  // Codes 64 and 80 share a slot too: the lookup finds the object created for 80.
  EXPECT_EQ(cache.get(64, false), nelly);
  EXPECT_EQ(cache.get(160, true), nullptr);
  EXPECT_EQ(cache.get(256, true), nullptr);
  EXPECT_TRUE(cache.contains(pcm));
  // The same kind of decompressor, but not one the cache holds: membership goes by object, not by
  // format.
  std::unique_ptr<CSoundDecomp> other(createSoundDecompressor(0));
  EXPECT_FALSE(cache.contains(other.get()));
  cache.destroyAll();
  // The pointer dangles by now, so the cache may compare its address but must not follow it.
  EXPECT_FALSE(cache.contains(pcm));
  EXPECT_EQ(cache.get(0, false), nullptr);
}

TEST(PcmDecomp, CopiesOnlyTheBytesPresentAndLimitsBySampleCount) {
  std::vector<std::uint8_t> bytes(40);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i + 1);
  // 16-bit stereo: 4 bytes a frame, 10 frames present.
  SoundRecord unknown = recordOf(bytes, formatWord(kSoundPcmLittleEndian, true), 0);
  CPCMDecomp pcm;
  pcm.setup(&unknown, true, false);
  std::vector<std::uint8_t> out(64, 0xEE);
  EXPECT_EQ(pcm.decompress(out.data(), 8), 8);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 32), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 32));
  // Refilled, so that bytes left unwritten can be told from those of the first request.
  out.assign(64, 0xEE);
  // Two frames remain, bytes 33 to 40. They fill out[0] to out[7], yet the answer is the full 16.
  EXPECT_EQ(pcm.decompress(out.data(), 16), 16);  // no count: every request is served
  EXPECT_EQ(out[7], 40);
  EXPECT_EQ(out[8], 0xEE);  // bytes not present are not written
  EXPECT_EQ(pcm.decompress(out.data(), 4), 4);

  // 16-bit mono: the 40 bytes hold 20 frames, but the count of 100 sets the limit. A request for
  // 500 gets 100 and the next one gets 0.
  SoundRecord counted = recordOf(bytes, formatWord(kSoundPcm, false), 100);
  pcm.setup(&counted, true, false);
  std::vector<std::uint8_t> big(1000);
  EXPECT_EQ(pcm.decompress(big.data(), 500), 100);
  EXPECT_EQ(pcm.decompress(big.data(), 5), 0);

  SoundRecord empty;
  empty.format = formatWord(kSoundPcm, false);
  // Without data a decode gives no frames, while a skip still reports its whole length.
  pcm.setup(&empty, true, false);
  EXPECT_EQ(pcm.decompress(big.data(), 5), 0);
  EXPECT_EQ(pcm.decompress(nullptr, 5), 5);

  // A count of 2^31 or more reads as negative: no frames, never a negative
  // answer, and nothing written.
  SoundRecord negative = recordOf(bytes, formatWord(kSoundPcm, false), -5);
  pcm.setup(&negative, true, false);
  big.assign(1000, 0xEE);
  EXPECT_EQ(pcm.decompress(big.data(), 8), 0);
  // The skip comes between two decodes to show that it cannot move the position so that a negative
  // remainder turns into frames.
  EXPECT_EQ(pcm.decompress(nullptr, 8), 0);
  EXPECT_EQ(pcm.decompress(big.data(), 8), 0);
  EXPECT_EQ(big[0], 0xEE);
}

// Decodes exactly this many frames in requests of piece, the last one shorter: 2500 frames by 1000
// are asked for as 1000, 1000 and 500. Each request has to be met in full, so frames must not
// exceed what the decompressor will give.
std::vector<std::int16_t> decodeAll(CSoundDecomp& decomp, int frames, int channels, int piece) {
  std::vector<std::int16_t> out(std::size_t(frames) * channels);
  for (int at = 0; at < frames; at += piece) {
    const int count = std::min(piece, frames - at);
    EXPECT_EQ(decomp.decompress(out.data() + std::size_t(at) * channels, count), count);
  }
  return out;
}

TEST(AdpcmDecomp, DecodesBitForBitAsLibavcodec) {
  struct Case {
    int codeBits;
    int channels;
    bool encoded;  // libavcodec's encoder (4-bit), else random codes
  };
  const Case cases[] = {{2, 1, false}, {3, 2, false}, {4, 1, true}, {4, 2, true}, {5, 1, false}, {5, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.codeBits << " bits, " << c.channels << " channels");
    const std::vector<std::uint8_t> stream =
        c.encoded ? soundclips::encodeAdpcm(soundclips::testSignal(3 * 4096, c.channels, 22050), c.channels, 22050)
                  : soundclips::randomAdpcm(2 * 4096 + 1234, c.channels, c.codeBits, 7u + c.codeBits);
    const std::vector<std::int16_t> expected = soundclips::decodeAdpcm(stream, c.channels, 22050);
    const int frames = int(expected.size()) / c.channels;
    // More than two packets of 4096 frames, so the packet boundary examined below exists.
    ASSERT_GT(frames, 8192);
    SoundRecord record = recordOf(stream, formatWord(kSoundAdpcm, c.channels == 2), frames);
    CAdpcmDecomp adpcm;
    adpcm.setup(&record, true, false);
    // 1000 does not divide 4096, so requests straddle packets: the fifth covers frames 4000 to
    // 4999.
    const std::vector<std::int16_t> got = decodeAll(adpcm, frames, c.channels, 1000);
    ASSERT_EQ(got, expected);
    // Frame 4096 opens a packet: its samples are the packet's 16-bit headers.
    const std::size_t packetBits = std::size_t(22 + 4095 * c.codeBits) * c.channels;
    // The stream opens with 2 bits for the code size. A packet then has 22 bits a channel, a
    // 16-bit sample and a 6-bit step index, followed by 4095 codes a channel. For 4-bit stereo
    // that is (22 + 16380) * 2 = 32804 bits, so the second packet's headers start at bits 32806
    // and 32828.
    for (int ch = 0; ch < c.channels; ++ch) {
      std::int32_t header = 0;
      const std::size_t start = 2 + packetBits + std::size_t(22 * ch);
      // Bits are read from the top of each byte down. Bit 32806 is in byte 4100 at offset 6, so it
      // is shifted down by 1.
      for (int b = 0; b < 16; ++b) header = header << 1 | ((stream[(start + b) / 8] >> (7 - (start + b) % 8)) & 1);
      // The cast restores the sign: 0xFFFF is -1.
      EXPECT_EQ(got[std::size_t(4096) * c.channels + ch], std::int16_t(header));
    }
  }
}

TEST(AdpcmDecomp, SkipAfterSetupLandsOnTheSameFrame) {
  for (int channels : {1, 2}) {
    const std::vector<std::uint8_t> stream = soundclips::randomAdpcm(12000, channels, 3, 99);
    SoundRecord record = recordOf(stream, formatWord(kSoundAdpcm, channels == 2), 12000);
    CAdpcmDecomp full;
    full.setup(&record, true, false);
    const std::vector<std::int16_t> all = decodeAll(full, 12000, channels, 12000);
    CAdpcmDecomp skipping;
    skipping.setup(&record, true, false);
    // Two packets of 4096 and 1808 frames of the third. With 3-bit codes a mono packet takes 12307
    // bits, so the second starts at bit 12309, in the middle of a byte, and the skip has to keep
    // its place to the bit.
    EXPECT_EQ(skipping.decompress(nullptr, 10000), 10000);
    std::vector<std::int16_t> next(std::size_t(100) * channels);
    skipping.decompress(next.data(), 100);
    EXPECT_EQ(next, std::vector<std::int16_t>(all.begin() + 10000 * channels, all.begin() + 10100 * channels));
  }
}

TEST(AdpcmDecomp, NeverReadsBeyondTheData) {
  // A short stream in a buffer of its own: skips and decodes far past its
  // end stay inside it (the sanitizers see any read beyond).
  const std::vector<std::uint8_t> full = soundclips::randomAdpcm(5000, 2, 5, 3);
  // A stereo stream needs 2 + 44 bits before its first code, so cuts of 1 and 5 bytes end inside
  // the headers.
  for (std::size_t cut : {std::size_t(1), std::size_t(5), full.size() / 2, full.size()}) {
    std::vector<std::uint8_t> bytes(full.begin(), full.begin() + cut);
    bytes.shrink_to_fit();
    // With a count of 0 the end of the data does not shorten the answers, so every request below
    // is met in full.
    SoundRecord record = recordOf(bytes, formatWord(kSoundAdpcm, true), 0);
    CAdpcmDecomp adpcm;
    adpcm.setup(&record, true, false);
    // At 10 bits a frame this skip spans more than 2^33 bits, so a bit position kept in 32 bits
    // would wrap and could point back into the data.
    EXPECT_EQ(adpcm.decompress(nullptr, 1 << 30), 1 << 30);
    std::vector<std::int16_t> out(2 * 9000, 77);
    EXPECT_EQ(adpcm.decompress(out.data(), 9000), 9000);
    // Setting up again returns to the start, so this decode runs through the real data and over
    // its end, where the one before began beyond it.
    adpcm.setup(&record, true, false);
    EXPECT_EQ(adpcm.decompress(out.data(), 9000), 9000);
    EXPECT_EQ(out.back(), 77);  // frames after the end are left as they were
    adpcm.setup(&record, true, false);
    // This skip ends 5 frames into a fourth packet, though the whole stream has only 5000 frames.
    EXPECT_EQ(adpcm.decompress(nullptr, 3 * 4096 + 5), 3 * 4096 + 5);
  }
}

}  // namespace
