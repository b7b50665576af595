// tests/player/swf/sound_tags_test.cpp: MPEG audio frame headers, sample
// counts of sound data, sound characters, and event and streaming sounds
// started by timelines, against a mixer that records what it gets and
// refuses when told to.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "player/swf/mp3_frame.h"
#include "player/swf/script_player.h"
#include "player/swf/sound_channel.h"
#include "player/swf/sound_tags.h"
#include "tests/player/swf/test_movie_host.h"
#include "tools/swfwriter/swf_bytes.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps every channel it takes (one reference each) until stopped.
class RecordingMixer : public SoundMixer {
 public:
  // Gives back the references of channels that were never stopped; without this they would leak at
  // the end of each test that leaves a sound playing.
  ~RecordingMixer() override {
    for (CSoundChannel* c : playing) c->release();
  }
  bool addChannel(CSoundChannel& channel, std::int32_t swfVersion) override {
    // The field is cleared before stop runs, so the chosen channel is stopped once and later
    // channels are taken as usual. The stop comes back into this mixer through stopChannel and
    // changes the playing list before the new channel is added.
    if (stopOnAdd != nullptr) std::exchange(stopOnAdd, nullptr)->stop();
    // Offers are noted before the refusal, so tests can tell a refused sound from one that was
    // never offered. No reference is taken here, so these pointers may outlive their channels and
    // serve for counting.
    offered.push_back(&channel);
    if (refuse) return false;
    channel.addRef();
    playing.push_back(&channel);
    started.emplace_back(channel);
    return true;
  }
  // The channel must be one that addChannel took, as the release gives back that reference. It
  // comes last because it may free the channel, which the lines before it still use.
  void stopChannel(CSoundChannel& channel) override {
    channel.m_mixer = nullptr;
    std::erase(playing, &channel);
    ++stops;
    channel.release();
  }
  // What a channel looked like when it was taken.
  struct Started {
    // The settings are copied since the channel may be gone when a test looks at them. The sound,
    // owner and record stay plain pointers that the tests compare with the ones they expect.
    explicit Started(const CSoundChannel& c)
        : settings(c.settings), sound(c.m_sound), streaming(c.m_streaming), startSample(c.m_startSample),
          scriptOwner(c.m_scriptOwner), record(c.m_record) {}
    SoundChannelSettings settings;
    const SCharacter* sound;
    bool streaming;
    std::uint32_t startSample;
    const void* scriptOwner;
    const SoundRecord* record;
  };
  // The answer stands for whether a decoder took the block. No audio is decoded, so a test picks
  // the outcome through the decodes field.
  bool feedStreamBlock(CSoundChannel&, bool, std::int32_t) override { return decodes; }
  bool refuse = false;
  bool decodes = false;                // the channels it takes have a decoder
  CSoundChannel* stopOnAdd = nullptr;  // stopped when the next channel comes
  int stops = 0;
  std::vector<CSoundChannel*> offered, playing;
  std::vector<Started> started;
};

class SoundHost : public TestMovieHost {
 public:
  SoundMixer* soundMixer() override { return &mixer; }
  // The counter goes up and down with the timelines that stream: 1 while a stream has its channel,
  // and 0 again once it is stopped or refused.
  void addStreamSoundTimeline(ScriptThread&) override { ++streaming; }
  void removeStreamSoundTimeline(ScriptThread&) override { --streaming; }
  RecordingMixer mixer;
  int streaming = 0;
};

struct SoundMovie {
  // The order of the members matters: the movie is built with a reference to the host, and as the
  // later member it is destroyed first, while the host and its mixer still exist.
  SoundHost host;
  Bytes file;
  ScriptPlayer movie{host};

  explicit SoundMovie(const swfw::TagStream& stream) {
    swfw::MovieHeader header;
    header.version = 9;
    file = swfw::writeSwf(header, stream);
    // The whole file is loaded here, but no sound starts until playTo runs the tags.
    movie.pushSwfData(file.data(), std::int32_t(file.size()));
  }
  // Reads tags until the timeline reaches the frame's last tag.
  void playTo(std::int32_t frame) {
    // m_currentFrame moves on at a ShowFrame, so playTo(0) runs the tags of the first frame and
    // relies on the movie starting below 0. A nonzero result from doTag also ends the loop, which
    // keeps a frame that is never reached from looping forever.
    while (movie.m_currentFrame < frame && movie.doTag() == 0) {
    }
  }
};

// An MPEG-1 layer III frame: 128 kbit/s, 44.1 kHz, stereo, 417 bytes.
Bytes mp3Frame() {
  // The size follows from the header: 144 * 128000 / 44100 = 417.96, cut to 417 as the padding bit
  // is clear.
  Bytes frame(417, 0);
  frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = 0x90, frame[3] = 0x00;
  return frame;
}

TEST(Mp3FrameTest, HeadersOfEachVersionAndLayer) {
  struct Case {
    const char* name;
    std::uint8_t bytes[4];
    bool valid;
    std::int32_t sampleRate, samples, frameBytes;
  };
  const Case cases[] = {
      {"mpeg1_layer3_128k", {0xFF, 0xFB, 0x90, 0x00}, true, 44100, 1152, 417},
      {"padded", {0xFF, 0xFB, 0x92, 0x00}, true, 44100, 1152, 418},
      {"mpeg2_layer3_64k_22k", {0xFF, 0xF3, 0x80, 0xC0}, true, 22050, 576, 208},
      {"mpeg25_layer3_8k", {0xFF, 0xE3, 0x18, 0xC0}, true, 8000, 576, 72},
      {"mpeg1_layer1_32k_32k", {0xFF, 0xFF, 0x18, 0x00}, true, 32000, 384, 48},
      {"mpeg1_layer2_192k_48k", {0xFF, 0xFD, 0xA4, 0x00}, true, 48000, 1152, 576},
      {"no_sync", {0xFE, 0xFB, 0x90, 0x00}, false, 0, 0, 0},
      {"reserved_version", {0xFF, 0xEB, 0x90, 0x00}, false, 0, 0, 0},
      {"reserved_layer", {0xFF, 0xF9, 0x90, 0x00}, false, 0, 0, 0},
      {"free_bitrate", {0xFF, 0xFB, 0x00, 0x00}, false, 0, 0, 0},
      {"bad_bitrate", {0xFF, 0xFB, 0xF0, 0x00}, false, 0, 0, 0},
      {"reserved_rate", {0xFF, 0xFB, 0x9C, 0x00}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Mp3FrameHeader h;
    EXPECT_EQ(parseMp3FrameHeader(c.bytes, h), c.valid) << c.name;
    // For a refused header the contents of h are not part of what is tested, so the zeros in those
    // rows are fillers.
    if (!c.valid) continue;
    EXPECT_EQ(h.sampleRate, c.sampleRate) << c.name;
    EXPECT_EQ(h.samplesPerFrame, c.samples) << c.name;
    EXPECT_EQ(h.frameSizeBits, c.frameBytes * 8) << c.name;
  }
  Mp3FrameHeader h;
  ASSERT_TRUE(parseMp3FrameHeader(mp3Frame().data(), h));
  // One frame lasts 1152 / 44100 seconds, or 26.122 ms.
  EXPECT_NEAR(h.durationMs, 26.122, 0.001);
  EXPECT_EQ(h.channels, 2);
}

TEST(Mp3FrameTest, SamplesTheDataHolds) {
  Bytes mp3 = {0, 0};  // seek samples
  for (int i = 0; i < 3; ++i) {
    const Bytes f = mp3Frame();
    mp3.insert(mp3.end(), f.begin(), f.end());
  }
  Bytes cutMp3 = mp3;
  // Dropping one byte loses the whole third frame from the count, because a partial frame holds no
  // samples that can be relied on: 2 * 1152 = 2304.
  cutMp3.resize(cutMp3.size() - 1);  // the last frame is not whole
  struct Case {
    const char* name;
    std::uint8_t format;
    Bytes data;
    std::uint32_t samples;
  };
  // The format byte has the codec in its high four bits, then the rate, the 16-bit flag and the
  // stereo flag. 0x0F takes 4 bytes a sample pair, so 100 bytes hold 25. The ADPCM row has three
  // bytes, which hold just the 2-bit code size, a 16-bit first sample and a 6-bit index: one
  // sample.
  const Case cases[] = {
      {"pcm_16bit_stereo", 0x0F, Bytes(100), 25},
      {"pcm_8bit_mono", 0x3C, Bytes(100), 100},
      {"mp3_three_frames", 0x2F, mp3, 3456},
      {"mp3_last_frame_cut", 0x2F, cutMp3, 2304},
      {"nellymoser_four_a_byte", 0x6A, Bytes(64), 256},
      {"adpcm_2bit_mono_header_only", 0x1A, Bytes{0x00, 0, 0}, 1},
      {"unknown_format", 0x7F, Bytes(100), 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(soundDataSampleCount(c.format, c.data.data(), c.data.size()), c.samples) << c.name;
}

TEST(SoundTagsTest, SoundCharactersAndEventSounds) {
  // The two bytes before the frame are the seek count, little-endian 16. They are no MPEG data, so
  // whatever looks for frame headers has to start behind them.
  Bytes mp3Data = {0x10, 0x00};
  const Bytes frame = mp3Frame();
  mp3Data.insert(mp3Data.end(), frame.begin(), frame.end());
  swfw::TagStream tags;
  tags.add(swfw::defineSound({1, 2, 3, true, true, 999999, mp3Data}));  // claims more samples than it has
  tags.add(swfw::defineSound({2, 7, 3, true, false, 10, Bytes(10)}));   // format 7: not a sound
  tags.add(swfw::defineShape(1, 3, {0, 20, 0, 20}, swfw::ShapeBuilder()));
  swfw::SoundInfo info;
  info.loopCount = 3;
  info.inPoint = 100;
  tags.add(swfw::startSound(1, info));
  tags.add(swfw::startSound(2, {}));  // removed: finds nothing
  tags.add(swfw::startSound(3, {}));  // a shape: nothing
  tags.add(swfw::showFrame()).add(swfw::endTag());
  SoundMovie m(tags);
  // Runs the definitions and the three StartSound tags in one go, so by the checks below the
  // timeline's sound has already been offered to the mixer.
  m.playTo(0);
  SCharacter* c = m.movie.findCharacter(1);
  ASSERT_NE(c, nullptr);
  SoundCharacterObject* sound = soundCharacterData(*c);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->sampleCount, 1152u) << "lowered to the one frame the data holds";
  EXPECT_EQ(sound->seekSamples, 0x10);
  EXPECT_EQ(sound->dataLength, std::int32_t(mp3Data.size())) << "the seek word stays in the data";
  // The record the mixer plays starts at the frames.
  EXPECT_EQ(sound->record.format, sound->format);
  EXPECT_EQ(sound->record.data, sound->sampleData + 2);
  EXPECT_EQ(sound->record.dataLength, std::int32_t(mp3Data.size()) - 2);
  EXPECT_EQ(sound->record.seekSamples, 0x10u);
  EXPECT_EQ(sound->record.sampleCount, 1152);
  EXPECT_EQ(m.movie.findCharacter(2), nullptr) << "format 7 removes the character";
  ASSERT_EQ(m.host.mixer.started.size(), 1u);
  EXPECT_EQ(m.host.mixer.started[0].sound, c);
  EXPECT_EQ(m.host.mixer.started[0].record, &sound->record);
  EXPECT_EQ(m.host.mixer.started[0].settings.loopCount, 3);
  EXPECT_EQ(m.host.mixer.started[0].settings.inPoint, 100u);
  EXPECT_FALSE(m.host.mixer.started[0].streaming);

  // A script start: the offset in 44.1 kHz samples, the loop count.
  int owner = 0;
  // The offset of 1.5 seconds becomes 1.5 * 44100 = 66150 samples. The address of owner serves
  // merely as an identity to find again in the recorded channel.
  m.movie.startSound(nullptr, &owner, 1, 1.5, 2);
  ASSERT_EQ(m.host.mixer.started.size(), 2u);
  EXPECT_EQ(m.host.mixer.started[1].settings.inPoint, 66150u);
  EXPECT_EQ(m.host.mixer.started[1].settings.loopCount, 2);
  EXPECT_EQ(m.host.mixer.started[1].scriptOwner, &owner);

  // A refused sound is dropped and freed; a movie with sound off starts none.
  m.host.mixer.refuse = true;
  m.movie.startSound(nullptr, nullptr, 1, 0, 0);
  EXPECT_EQ(m.host.mixer.offered.size(), 3u);
  // The difference from a refusal is that the sound is not even offered, so the count of offers
  // stays at 3.
  m.movie.m_soundDisabled = true;
  m.movie.startSound(nullptr, nullptr, 1, 0, 0);
  EXPECT_EQ(m.host.mixer.offered.size(), 3u);
  // Neither the unknown format nor the starts that found no sound count as corrupt content.
  EXPECT_EQ(m.host.corruptFlags, 0);
}

// A SoundStreamHead for MP3 with the samples of one block.
swfw::Tag streamHead(std::uint16_t samplesPerBlock) {
  swfw::SwfBytes b;
  // The two bytes describe playback and stream in the same layout as a sound's format byte: 0x2F
  // is MP3, 44.1 kHz, 16 bits, stereo.
  b.u8(0x2F);
  b.u8(0x2F);
  b.u16(samplesPerBlock);
  b.u16(0);  // latency seek
  return swfw::Tag{swfw::kSoundStreamHead, b.take()};
}

swfw::TagStream streamAfterFrames(int frames, int blocks) {
  swfw::TagStream tags;
  // The stream head is in the first frame, followed by the given number of frames without sound.
  // The first block therefore belongs to the frame whose index is that number, and each block has
  // a frame of its own.
  tags.add(streamHead(1470));
  for (int i = 0; i < frames; ++i) tags.add(swfw::showFrame());
  for (int i = 0; i < blocks; ++i) tags.add(swfw::kSoundStreamBlock, mp3Frame()).add(swfw::showFrame());
  tags.add(swfw::endTag());
  return tags;
}

TEST(SoundTagsTest, AStreamStartsAtTheSampleOfItsFrame) {
  struct Case {
    const char* name;
    int framesBefore;
    std::uint32_t startSample;
  };
  // A block is read before its own ShowFrame, while the timeline still stands on the frame before
  // it. With two frames ahead that is frame 1, so the start is 1 * 1470; with eleven it is 10 *
  // 1470 = 14700. With none ahead the start is 0.
  const Case cases[] = {{"frame_0", 0, 0}, {"frame_1", 2, 1470}, {"frame_10", 11, 14700}};
  for (const Case& c : cases) {
    SoundMovie m(streamAfterFrames(c.framesBefore, 2));
    // Playing one frame beyond the first block runs over the second block too, which must not
    // start another channel.
    m.playTo(c.framesBefore + 1);
    ASSERT_EQ(m.host.mixer.started.size(), 1u) << c.name << ": a playing stream takes the next block itself";
    EXPECT_TRUE(m.host.mixer.started[0].streaming) << c.name;
    EXPECT_EQ(m.host.mixer.started[0].startSample, c.startSample) << c.name;
    EXPECT_TRUE(m.movie.streamSoundHasChannel()) << c.name;
    EXPECT_EQ(m.host.streaming, 1) << c.name;
  }
}

TEST(SoundTagsTest, ABlockNoDecoderTakesEndsTheStream) {
  // The recording mixer gives its channels no decoder.
  SoundMovie m(streamAfterFrames(0, 2));
  m.playTo(1);
  ASSERT_TRUE(m.movie.streamSoundHasChannel());
  // The mixer's false from feedStreamBlock ends the stream: the fill reports that it got nothing,
  // and ended is set.
  EXPECT_FALSE(m.movie.fillStreamSound(*m.movie.streamSound()->channel));
  EXPECT_TRUE(m.movie.streamSound()->ended);
}

TEST(SoundTagsTest, AStreamStoppedWhileItsBlocksAreReadAheadEnds) {
  // The main thread may stop the stream while the output's thread reads its
  // blocks ahead; here the event sound the read-ahead starts stops it.
  swfw::TagStream tags;
  tags.add(swfw::defineSound({1, 3, 3, true, false, 10, Bytes(20)}));
  tags.add(streamHead(1470));
  tags.add(swfw::kSoundStreamBlock, mp3Frame()).add(swfw::showFrame());
  tags.add(swfw::startSound(1, {}));
  tags.add(swfw::kSoundStreamBlock, mp3Frame()).add(swfw::showFrame());
  tags.add(swfw::endTag());
  SoundMovie m(tags);
  m.playTo(0);
  ASSERT_TRUE(m.movie.streamSoundHasChannel());
  CSoundChannel& channel = *m.movie.streamSound()->channel;
  m.host.mixer.decodes = true;
  // The first fill gets its block without reaching the StartSound tag. This matters because
  // stopOnAdd is armed afterwards and is expected to be used up in the second fill.
  ASSERT_TRUE(m.movie.fillStreamSound(channel));
  m.host.mixer.stopOnAdd = &channel;
  // The second fill meets StartSound, the mixer stops the stream's channel from inside addChannel,
  // and the fill has to notice that on its return. Stopping gives up the mixer's reference, so
  // channel is not used after this line.
  EXPECT_FALSE(m.movie.fillStreamSound(channel));
  EXPECT_EQ(m.host.mixer.stopOnAdd, nullptr) << "the event sound started";
  EXPECT_FALSE(m.movie.streamSound()->ended) << "the next block starts the stream again";
}

TEST(SoundTagsTest, StoppedAndRefusedStreams) {
  // One frame without sound and then three with a block each, so playing to frames 1, 2 and 3 runs
  // into one new block at a time.
  SoundMovie m(streamAfterFrames(1, 3));
  m.host.mixer.refuse = true;
  m.playTo(1);
  EXPECT_EQ(m.host.mixer.offered.size(), 1u);
  EXPECT_FALSE(m.movie.streamSoundHasChannel()) << "a refused stream keeps no channel";
  EXPECT_EQ(m.host.streaming, 0);
  m.host.mixer.refuse = false;
  m.playTo(2);
  EXPECT_EQ(m.host.mixer.offered.size(), 2u) << "the next block tries again";
  EXPECT_TRUE(m.movie.streamSoundHasChannel());

  m.movie.stopStreamSound();
  EXPECT_FALSE(m.movie.streamSoundHasChannel());
  // The refused channel was never taken, so just the accepted one counts as stopped.
  EXPECT_EQ(m.host.mixer.stops, 1);
  EXPECT_EQ(m.host.streaming, 0);
  ASSERT_NE(m.movie.streamSound(), nullptr);
  EXPECT_TRUE(m.movie.streamSound()->ended) << "the movie's own timeline ended";

  // The ended flag does not keep the stream silent for good: the next block the timeline meets
  // starts it again with a new channel.
  m.playTo(3);
  EXPECT_TRUE(m.movie.streamSoundHasChannel());
  m.movie.resetPlayState();
  EXPECT_FALSE(m.movie.streamSoundHasChannel());
  // The reset stops the channel but keeps the stream's record, which is why its state can still be
  // read here.
  EXPECT_EQ(m.movie.streamSound()->stateCode, 11);
  EXPECT_EQ(m.host.mixer.stops, 2);
}

}  // namespace
