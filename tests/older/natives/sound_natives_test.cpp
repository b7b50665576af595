// Tests of the older model's sound object (class 500): transform, volume
// and pan, attached library sounds with their duration, stop and the
// mixed level (also as the shell's audio dump writes it), and a refused
// load.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "older/natives/sound_natives.h"
#include "player/core/security_decisions.h"
#include "player/core/url_request.h"
#include "media/sound/host_sound_mix.h"
#include "media/sound/silent_sound_mix.h"
#include "net/transport/url/curl_network_thread.h"
#include "net/transport/url/player_url_stream_maker.h"
#include "platform/host/clock.h"
#include "platform/host/host_audio_output.h"
#include "player/core/platform_sound_mix.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "tests/older/natives/natives_test_support.h"
#include "tests/net/transport/url/url_test_server.h"
#include "tests/support/thread_cpu_clock.h"

namespace sound_natives_test {

using natives_test::OlderFixture;

constexpr std::uint32_t kSoundClass = 500;
constexpr std::int16_t kLevel = 8000;

// 16-bit mono little-endian PCM, every sample kLevel.
std::vector<std::uint8_t> pcm(std::uint32_t frames) {
  std::vector<std::uint8_t> out(frames * 2);
  for (std::uint32_t i = 0; i < frames; ++i) {
    out[2 * i] = std::uint8_t(kLevel & 0xFF);
    out[2 * i + 1] = std::uint8_t(std::uint16_t(kLevel) >> 8);
  }
  return out;
}

// "tone": one second at 44 kHz; "slow": one second at 11 kHz.
swfw::TagStream soundLibrary() {
  swfw::TagStream tags;
  tags.add(swfw::defineSound({1, 3, 3, true, false, 44100, pcm(44100)}));
  tags.add(swfw::defineSound({2, 3, 1, true, false, 11025, pcm(11025)}));
  tags.add(swfw::exportAssets({{1, "tone"}, {2, "slow"}}));
  tags.add(swfw::showFrame()).add(swfw::endTag());
  return tags;
}

struct SoundStage {
  OlderFixture f{8, soundLibrary()};
  PlatformCriticalSection lock;
  SilentSoundMix mix{lock};
  SoundStage() { f.stage().movies->setSoundMixer(&mix); }
  ~SoundStage() {
    mix.close();
    f.stage().movies->setSoundMixer(nullptr);
  }
  ScriptObject* sound(std::vector<ScriptAtom> args = {}) {
    ScriptObject* o = f.object();
    o->setProto(OlderFixture::value(f.object()), 0);
    f.callNative(kSoundClass, 17, o, std::move(args), true);
    return o;
  }
  ScriptAtom call(ScriptObject* o, std::int32_t index, std::vector<ScriptAtom> args = {}) {
    return natives_test::callFromMovie(f, kSoundClass, index, o, std::move(args));
  }
  double number(const ScriptAtom& v) { return natives_test::numberOf(f, v); }
};

TEST(SoundNativesTest, PanVolumeAndTransform) {
  SoundStage s;
  ScriptObject* global = s.sound();
  struct Case {
    double pan;
    SoundXform expected;
    double readBack;
  };
  const Case cases[] = {
      {30, {100, 70, 0, 0, 100}, 30},
      {-30, {100, 100, 0, 0, 70}, -30},
      {150, {100, -50, 0, 0, 100}, 50},  // no clamping; read back as 100 - abs(ll)
      {0, {100, 100, 0, 0, 100}, 0},
  };
  for (const Case& c : cases) {
    s.call(global, 3, {s.f.number(c.pan)});
    EXPECT_EQ(s.f.player().soundTransform(), c.expected) << c.pan;
    EXPECT_EQ(s.number(s.call(global, 0)), c.readBack) << c.pan;
  }
  s.call(global, 5, {s.f.integer(250)});
  EXPECT_EQ(s.number(s.call(global, 2)), 250);
  // A transform object changes the members it has.
  ScriptObject* lrOnly = s.f.object();
  static_cast<void>(lrOnly->setNumberMember("lr", 40));
  s.call(global, 4, {OlderFixture::value(lrOnly)});
  EXPECT_EQ(s.f.player().soundTransform(), (SoundXform{250, 100, 40, 0, 100}));
  auto* read = static_cast<ScriptObject*>(s.call(global, 1).object());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(s.f.text(read->findSlotByName("lr")->m_value.get()), "40");
  // A sound bound to a path that names no clip does nothing.
  ScriptObject* lost = s.sound({s.f.string("nowhere")});
  s.call(lost, 5, {s.f.integer(10)});
  EXPECT_TRUE(s.call(lost, 2).isUndefined());
  EXPECT_EQ(s.f.player().soundTransform().volume, 250);
  // Bound to nothing when constructed with null.
  EXPECT_EQ(s.number(s.call(s.sound({ScriptAtom::null()}), 2)), 250);
}

// A sound whose clip is gone neither plays nor measures the root movie's
// character of the same id.
TEST(SoundNativesTest, ASoundOfAMissingClipDoesNothing) {
  SoundStage s;
  ScriptObject* lost = s.sound({s.f.string("nowhere")});
  soundRecordOf(lost)->characterId = 1;  // attached while the clip was there
  s.call(lost, 8);
  EXPECT_EQ(s.mix.channelCount(), 0);
  EXPECT_TRUE(s.call(lost, 9).isUndefined());
  EXPECT_TRUE(s.call(lost, 11).isUndefined());
}

TEST(SoundNativesTest, AttachedSoundsLastTheirSamples) {
  SoundStage s;
  ScriptObject* sound = s.sound();
  EXPECT_TRUE(s.call(sound, 9).isUndefined()) << "nothing attached";
  for (const char* name : {"tone", "SLOW"}) {
    s.call(sound, 7, {s.f.string(name)});
    EXPECT_EQ(s.number(s.call(sound, 9)), 1000) << name;
  }
  // attachSound puts the accessors in place.
  EXPECT_NE(sound->findSlotByName("duration"), nullptr);
  EXPECT_NE(static_cast<ScriptObject*>(sound->getPrototypeObject())->findSlotByName("id3"), nullptr);
}

// The name's conversion may construct the sound object again, which frees
// the record the call started with: attachSound and stop act on the record
// the object has once the name is known.
TEST(SoundNativesTest, ANameWhoseConversionRebuildsTheSoundActsOnTheNewRecord) {
  SoundStage s;
  ScriptObject* sound = s.sound();
  ScriptObject* name = s.f.object();
  name->setMember(s.f.name("valueOf"), s.f.recorder([&s](NativeCallInfo& call) { call.result = s.f.integer(1); }), 0);
  name->setMember(s.f.name("toString"), s.f.recorder([&s, sound](NativeCallInfo& call) {
    s.f.callNative(kSoundClass, 17, sound, {}, true);
    call.result = s.f.string("tone");
  }), 0);
  s.call(sound, 7, {OlderFixture::value(name)});
  ASSERT_NE(soundRecordOf(sound), nullptr);
  EXPECT_EQ(soundRecordOf(sound)->characterId, 1) << "the new record has the sound attached";
  EXPECT_EQ(s.number(s.call(sound, 9)), 1000);
  s.call(sound, 8);
  ASSERT_EQ(s.mix.channelCount(), 1);
  s.call(sound, 6, {OlderFixture::value(name)});
  EXPECT_EQ(s.mix.channelCount(), 0) << "stopped by its name";
}

// Stopping a global sound without a name silences every sound; a sound
// started at volume 50 mixes at half the level of volume 100.
TEST(SoundNativesTest, StartStopAndVolumeInTheMix) {
  SoundStage s;
  ScriptObject* global = s.sound();
  ScriptObject* a = s.sound();
  ScriptObject* b = s.sound();
  s.call(a, 7, {s.f.string("tone")});
  s.call(b, 7, {s.f.string("tone")});
  std::int16_t levels[2] = {};
  for (int i = 0; i < 2; ++i) {
    s.call(global, 5, {s.f.integer(i == 0 ? 100 : 50)});
    s.call(a, 8);
    ASSERT_EQ(s.mix.channelCount(), 1);
    s.mix.mixBuffer(0);
    levels[i] = s.mix.outputBuffer(0)[100];
    s.call(global, 6);
    EXPECT_EQ(s.mix.channelCount(), 0);
  }
  EXPECT_EQ(levels[0], kLevel);
  EXPECT_NEAR(levels[1], kLevel / 2, 2);
  s.call(a, 8);
  s.call(b, 8);
  ASSERT_EQ(s.mix.channelCount(), 2);
  s.call(global, 6);
  EXPECT_EQ(s.mix.channelCount(), 0);
}

// The sound a script attaches, sets to volume 50 and starts, played on the
// player's frames into the WAV writer of the shell's --audio-dump: after the
// primed silence every frame of the one-second character is half its level
// on both sides, then silence.
TEST(SoundNativesTest, AttachedSoundAtVolume50PlaysIntoTheAudioDumpAtHalfAmplitude) {
  OlderFixture f{8, soundLibrary()};
  const std::string path = ::testing::TempDir() + "older_sound_" + std::to_string(::getpid()) + ".wav";
  {
    std::unique_ptr<AudioSink> sink = makeHostAudioSink(path);
    PlatformCriticalSection lock;
    HostSoundMix mix(lock, *sink, [] { return std::int32_t(getMillisecondClock()); },
                     [] { return getMicrosecondClock() * 1000; });
    f.stage().movies->setSoundMixer(&mix);
    ScriptObject* sound = f.object();
    sound->setProto(OlderFixture::value(f.object()), 0);
    f.callNative(kSoundClass, 17, sound, {}, true);
    auto call = [&](std::int32_t index, std::vector<ScriptAtom> args = {}) {
      return natives_test::callFromMovie(f, kSoundClass, index, sound, std::move(args));
    };
    call(7, {f.string("tone")});
    call(5, {f.integer(50)});
    call(8);
    // A second and a half of frames at the movie's 24 a second, the output
    // serviced after each as the shell's timer does.
    for (int frame = 0; frame < 36; ++frame) {
      f.stage().clock.advanceMilliseconds(1000 / 24);
      f.player().doPlay();
      serviceSoundOutput(&mix);
    }
    mix.close();
    f.stage().movies->setSoundMixer(nullptr);
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  ASSERT_GT(wav.size(), 44u);
  ASSERT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  std::vector<std::int16_t> left, right;
  for (std::size_t at = 44; at + 4 <= wav.size(); at += 4) {
    left.push_back(std::int16_t(wav[at] | wav[at + 1] << 8));
    right.push_back(std::int16_t(wav[at + 2] | wav[at + 3] << 8));
  }
  // The queue's primed buffers (a full one and a short one) come first.
  constexpr std::size_t kFirstMixed = (HostSoundMix::kBufferBytes + HostSoundMix::kPrimeBytes) / 4;
  ASSERT_GE(left.size(), kFirstMixed + 44100 + 2048) << "the output was not played through";
  for (std::size_t i = 0; i < kFirstMixed; ++i) ASSERT_EQ(left[i] | right[i], 0) << "frame " << i;
  int off = 0;
  for (std::size_t i = kFirstMixed; i < kFirstMixed + 44100; ++i)
    if (left[i] != kLevel / 2 || right[i] != kLevel / 2) ++off;
  EXPECT_EQ(off, 0) << "first frame " << left[kFirstMixed] << "/" << right[kFirstMixed];
  for (std::size_t i = kFirstMixed + 44100; i < left.size(); ++i) ASSERT_EQ(left[i] | right[i], 0) << "frame " << i;
}

TEST(SoundNativesTest, ARefusedLoadTellsOnLoadAndLoadsNothing) {
  SoundStage s;
  ScriptObject* sound = s.sound();
  sound->setMember(s.f.name("onLoad"), s.f.recorder(), 0);
  // Remote content may not load a local file.
  s.call(sound, 13, {s.f.string("file:///etc/passwd.mp3")});
  ASSERT_EQ(s.f.calls.size(), 1u);
  ASSERT_EQ(s.f.calls[0].args.size(), 1u);
  EXPECT_EQ(s.f.calls[0].args[0], ScriptAtom(false));
  EXPECT_EQ(s.f.player().m_urlRequestHead, nullptr);
}

// An MP3 file: an ID3v2.3 tag titled "Loaded", 38 frames of MPEG-1 layer
// III at 128 kbit/s and 44.1 kHz (417 bytes each, 43776 samples), and an
// ID3v1 block.
std::string taggedMp3() {
  const std::string title = std::string("TIT2") + std::string("\0\0\0\x07\0\0\0", 7) + "Loaded";
  std::string out = std::string("ID3\x03\0\0\0\0\0", 9) + char(title.size());
  out += title;
  for (int i = 0; i < 38; ++i) {
    std::string frame(417, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x90);
    frame[3] = char(0x00);
    out += frame;
  }
  std::string v1(128, '\0');
  v1.replace(0, 3, "TAG");
  v1.replace(3, 6, "Oldtag");
  return out + v1;
}

// A sound file loads into a level of its own: the sound object hears its
// ID3 tag once and "onLoad" with true, reads the file's size and (loaded
// whole) its duration; a second load replaces the level, and a sound
// rebuilt lets go of its level's movie.
TEST(SoundNativesTest, ALoadedFileBecomesASoundLevel) {
  const url_test::HttpServer server = url_test::HttpServer::fromEnvironment();
  if (!server.found()) {
    if (std::getenv("CI") != nullptr) FAIL() << "the test HTTP server is not running";
    GTEST_SKIP() << "no test HTTP server (start it with .ci/test_servers.sh)";
  }
  const std::string body = taggedMp3();
  const std::string name = "sound_level_" + std::to_string(::getpid()) + ".mp3";
  {
    std::ofstream out(server.root + "/" + name, std::ios::binary);
    out << body;
  }
  for (const bool streaming : {false, true}) {
    SCOPED_TRACE(streaming);
    SoundStage s;
    script_core_test::TestSecurityContext context;
    s.f.player().m_secondSecurityContext = &context;
    CurlNetworkThread network;
    PlayerURLStreamMaker maker(network);
    maker.m_streamsManaged = false;
    s.f.player().attachURLStreamMaker(&maker);
    ScriptObject* sound = s.sound();
    sound->setMember(s.f.name("onID3"), s.f.recorder(), 0);  // recorder 0
    sound->setMember(s.f.name("onLoad"), s.f.recorder(), 0);  // recorder 1
    const std::string url = server.url("/" + name);
    std::vector<ScriptAtom> args = {s.f.string(url.c_str())};
    if (streaming) args.push_back(ScriptAtom(true));
    s.call(sound, 13, args);
    URLStream* stream = maker.m_lastStream;
    ASSERT_NE(stream, nullptr);
    auto finish = [&s](URLStream* open) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!open->isClosed() && std::chrono::steady_clock::now() < deadline) {
        if (s.f.stage().async.queuedMessageCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        s.f.stage().async.processMessages(100);
      }
      return open->isClosed();
    };
    ASSERT_TRUE(finish(stream));
    ASSERT_FALSE(s.f.calls.empty());
    EXPECT_EQ(s.f.calls.front().recorder, 0) << "onID3 first";
    EXPECT_EQ(s.f.calls.front().args, std::vector<ScriptAtom>{ScriptAtom(true)});
    EXPECT_EQ(s.f.calls.back().recorder, 1);
    EXPECT_EQ(s.f.calls.back().args, std::vector<ScriptAtom>{ScriptAtom(true)});
    EXPECT_EQ(std::count_if(s.f.calls.begin(), s.f.calls.end(), [](const auto& c) { return c.recorder == 1; }), 1);

    OlderSoundRecord* record = soundRecordOf(sound);
    ASSERT_GE(record->level, kFirstSoundLevel);
    CorePlayerMovies& movies = *s.f.stage().movies;
    ScriptPlayer* level = CorePlayerMovies::findLevel(&movies.rootPlayer(), record->level);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->m_loadMethodFlags & ScriptPlayer::kSoundLoads,
              ScriptPlayer::kWholeSoundLoad | (streaming ? ScriptPlayer::kStreamingSoundLoad : 0));
    EXPECT_EQ(s.number(s.call(sound, 15)), double(body.size()));
    EXPECT_EQ(s.number(s.call(sound, 14)), double(body.size()));
    ScriptAtom id3 = s.call(sound, 32);
    auto* tags = static_cast<ScriptObject*>(id3.object());
    ASSERT_NE(tags, nullptr);
    EXPECT_EQ(s.f.text(tags->findSlotByName("songname")->m_value.get()), "Loaded");
    if (!streaming) {
      // Frames played out before a stream ends; a whole file is a character.
      for (int i = 0; i < 3; ++i) level->doTag();
      EXPECT_EQ(s.number(s.call(sound, 9)), 993.0);
    }

    const std::int32_t first = record->level;
    delete stream;
    maker.m_lastStream = nullptr;
    s.call(sound, 13, {s.f.string(url.c_str())});
    EXPECT_EQ(CorePlayerMovies::findLevel(&movies.rootPlayer(), first), nullptr) << "the earlier level goes";
    ScriptPlayer* second = CorePlayerMovies::findLevel(&movies.rootPlayer(), soundRecordOf(sound)->level);
    ASSERT_NE(second, nullptr);
    s.f.callNative(kSoundClass, 17, sound, {}, true);  // rebuilt: the old record goes
    EXPECT_FALSE(second->m_flags & ScriptThread::kPlaying) << "the old record's level stops";
    ASSERT_NE(maker.m_lastStream, nullptr);
    EXPECT_TRUE(finish(maker.m_lastStream));
    delete maker.m_lastStream;
    s.f.player().attachURLStreamMaker(nullptr);
    s.f.player().m_secondSecurityContext = nullptr;
  }
  std::remove((server.root + "/" + name).c_str());
}

// A handler of the sound's own load that loads the sound again replaces
// the level whose movie is still reporting to it: that movie must outlive
// the report, and the new load completes.
TEST(SoundNativesTest, AHandlerThatLoadsAgainLetsTheReportingMovieFinish) {
  const url_test::HttpServer server = url_test::HttpServer::fromEnvironment();
  if (!server.found()) {
    if (std::getenv("CI") != nullptr) FAIL() << "the test HTTP server is not running";
    GTEST_SKIP() << "no test HTTP server (start it with .ci/test_servers.sh)";
  }
  const std::string name = "sound_reload_" + std::to_string(::getpid()) + ".mp3";
  {
    std::ofstream out(server.root + "/" + name, std::ios::binary);
    out << taggedMp3();
  }
  const std::string url = server.url("/" + name);
  struct Case {
    const char* handler;
    bool streaming;
  };
  for (const Case c : {Case{"onID3", true}, Case{"onID3", false}, Case{"onLoad", true}, Case{"onLoad", false}}) {
    SCOPED_TRACE(std::string(c.handler) + (c.streaming ? " streamed" : " whole"));
    SoundStage s;
    script_core_test::TestSecurityContext context;
    s.f.player().m_secondSecurityContext = &context;
    CurlNetworkThread network;
    PlayerURLStreamMaker maker(network);
    s.f.player().attachURLStreamMaker(&maker);
    ScriptObject* sound = s.sound();
    int reloads = 0;
    sound->setMember(s.f.name(c.handler), s.f.recorder([&](NativeCallInfo&) {
      if (reloads++ == 0) s.call(sound, 13, {s.f.string(url.c_str())});
    }), 0);
    std::vector<ScriptAtom> args = {s.f.string(url.c_str())};
    if (c.streaming) args.push_back(ScriptAtom(true));
    s.call(sound, 13, args);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (reloads < 2 && std::chrono::steady_clock::now() < deadline) {
      if (s.f.stage().async.queuedMessageCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      s.f.stage().async.processMessages(100);
    }
    EXPECT_EQ(reloads, 2) << "the second load reports too";
    s.f.player().attachURLStreamMaker(nullptr);
    s.f.player().m_secondSecurityContext = nullptr;
  }
  std::remove((server.root + "/" + name).c_str());
}

// The sound levels the player holds: a level whose sound object has let
// go of it (a record rebuilt, or the object collected) goes at the next
// load, so loads in a loop keep one level; a load after the numbers have
// come round passes over a level still held.
TEST(SoundNativesTest, SoundLevelsDoNotPileUpOrCollide) {
  SoundStage s;
  script_core_test::TestSecurityContext context;
  s.f.player().m_secondSecurityContext = &context;
  CorePlayerMovies& movies = *s.f.stage().movies;
  auto soundLevels = [&movies] {
    int count = 0;
    for (ScriptPlayer* m = movies.rootPlayer().m_nextMovie; m != nullptr; m = m->m_nextMovie)
      count += m->m_level >= kFirstSoundLevel ? 1 : 0;
    return count;
  };
  ScriptObject* sound = s.sound();
  for (int i = 0; i < 50; ++i) {
    s.call(sound, 13, {s.f.string("http://localhost/a.mp3")});
    s.f.callNative(kSoundClass, 17, sound, {}, true);
  }
  s.call(sound, 13, {s.f.string("http://localhost/a.mp3")});
  EXPECT_EQ(soundLevels(), 1);
  ScriptPlayer* held = CorePlayerMovies::findLevel(&movies.rootPlayer(), soundRecordOf(sound)->level);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(movies.soundLevelOf(sound), held) << "the stream finds the record's level";

  // 2^24 loads later the count names the held level again.
  s.f.player().m_soundLevelCount = soundRecordOf(sound)->level - kFirstSoundLevel + kSoundLevelMask + 1;
  ScriptObject* other = s.sound();
  s.call(other, 13, {s.f.string("http://localhost/b.mp3")});
  EXPECT_NE(soundRecordOf(other)->level, soundRecordOf(sound)->level);
  EXPECT_EQ(held->soundListener(), sound);
  EXPECT_EQ(movies.soundLevelOf(other), CorePlayerMovies::findLevel(&movies.rootPlayer(), soundRecordOf(other)->level));
  s.f.player().m_secondSecurityContext = nullptr;
}

// Bytes loaded of a sound level: the larger of the bytes its stream handed
// over (when any) and the bytes its movie holds, but the total when that is
// smaller or once no stream delivers to the level.
TEST(SoundNativesTest, BytesLoadedReadsBothCounters) {
  SoundStage s;
  script_core_test::TestSecurityContext context;
  s.f.player().m_secondSecurityContext = &context;
  ScriptObject* sound = s.sound();
  s.call(sound, 13, {s.f.string("http://localhost/a.mp3")});
  ScriptPlayer* level = CorePlayerMovies::findLevel(&s.f.stage().movies->rootPlayer(), soundRecordOf(sound)->level);
  ASSERT_NE(level, nullptr);
  const int stream = 0;
  struct Case {
    std::int64_t received;
    std::int32_t held;
    bool open;
    double expected;
  };
  for (const Case c : {Case{300, 500, true, 500}, Case{700, 500, true, 700}, Case{0, 400, true, 400},
                       Case{1500, 100, true, 1000}, Case{300, 200, false, 1000}}) {
    SCOPED_TRACE(testing::Message() << c.received << " " << c.held << " " << c.open);
    level->m_bytesReceived = c.received;
    level->m_bytesLoaded = c.held;
    level->setBytesTotal(1000);
    level->m_networkStream = c.open ? &stream : nullptr;
    EXPECT_EQ(s.number(s.call(sound, 14)), c.expected);
    EXPECT_EQ(s.number(s.call(sound, 15)), 1000.0);
  }
  level->m_networkStream = nullptr;
  s.f.player().m_secondSecurityContext = nullptr;
}

// A sound loaded as a stream has no sound character: its level's movie
// answers for it. The duration is the stream's, the position is held to it,
// and start seeks the level to the frame of its offset and plays.
TEST(SoundNativesTest, AStreamedSoundMeasuresAndStartsItsLevel) {
  SoundStage s;
  script_core_test::TestSecurityContext context;
  s.f.player().m_secondSecurityContext = &context;
  ScriptObject* sound = s.sound();
  s.call(sound, 13, {s.f.string("http://localhost/a.mp3"), ScriptAtom(true)});
  ScriptPlayer* level = CorePlayerMovies::findLevel(&s.f.stage().movies->rootPlayer(), soundRecordOf(sound)->level);
  ASSERT_NE(level, nullptr);
  ASSERT_TRUE(level->m_loadMethodFlags & ScriptPlayer::kStreamingSoundLoad);
  const std::string body = taggedMp3();  // 38 frames of 1152 samples at 44100 Hz
  level->streamSoundAsMovie(reinterpret_cast<const std::uint8_t*>(body.data()), std::int32_t(body.size()));
  const double duration = level->m_soundDuration;  // the frames of 26.12 ms made so far
  ASSERT_GT(duration, 900);
  EXPECT_EQ(s.number(s.call(sound, 9)), std::trunc(duration + 0.5));

  sound->setSoundPosition(44100 / 2);
  EXPECT_EQ(s.number(s.call(sound, 11)), 500.0);
  sound->setSoundPosition(44100 * 2);
  EXPECT_EQ(s.number(s.call(sound, 11)), std::trunc(duration + 0.5)) << "held to the duration";

  const double msPerFrame = level->m_frameInterval;
  ASSERT_GT(msPerFrame, 0);
  struct Case {
    double seconds;
    std::int32_t frame;
  };
  for (const Case c : {Case{0.5, std::int32_t(500 / msPerFrame) - 1}, Case{0, 0}, Case{-3, 0}}) {
    SCOPED_TRACE(c.seconds);
    level->m_flags &= std::uint16_t(~ScriptThread::kPlaying);
    s.call(sound, 8, {s.f.number(c.seconds)});
    const std::int32_t f = c.frame == 0 ? 0 : c.frame + 1;
    EXPECT_EQ(sound->soundPosition(), std::int32_t(f * msPerFrame * 44100 / 1000));
    EXPECT_EQ(level->m_currentFrame, c.frame);
    EXPECT_TRUE(level->m_flags & ScriptThread::kPlaying);
  }
  s.f.player().m_secondSecurityContext = nullptr;
}

// Holds every policy-file decision until the test answers them, and
// records the loads the player opens.
class HeldDecisions final : public PlayerSecurityServices, public URLStreamMaker {
 public:
  void askPolicyFiles(std::unique_ptr<SecurityCallbackData> request) override { held.push_back(std::move(request)); }
  bool isAcceptedLocalURL(const char*) override { return false; }
  URLStream* createURLStream(CorePlayer&, const UrlResolution& url, const URLRequestTarget&, URLRequest&, std::int32_t,
                             ScriptSecurityContext*, bool) override {
    opened.push_back(url.m_url.text());
    return nullptr;
  }
  void answer(bool allowed) {
    auto pending = std::move(held);
    held.clear();
    for (auto& request : pending) request->complete(allowed);
  }
  std::vector<std::unique_ptr<SecurityCallbackData>> held;
  std::vector<std::string> opened;
};

// Loads that wait for their policy decision: a second load of the sound
// replaces the first, whose answer then loads nothing and reports nothing;
// the levels they were given stay out of the numbering while they wait.
TEST(SoundNativesTest, LoadsWaitingForADecisionKeepTheirOwnLevels) {
  for (const bool allowed : {true, false}) {
    SCOPED_TRACE(allowed);
    SoundStage s;
    script_core_test::TestSecurityContext context;
    s.f.player().m_secondSecurityContext = &context;
    HeldDecisions decisions;
    s.f.player().attachSecurityServices(&decisions);
    s.f.player().attachURLStreamMaker(&decisions);
    ScriptObject* sound = s.sound();
    sound->setMember(s.f.name("onLoad"), s.f.recorder(), 0);
    s.call(sound, 19, {ScriptAtom(true)});
    s.call(sound, 13, {s.f.string("http://localhost/a.mp3")});
    const std::int32_t first = soundRecordOf(sound)->level;
    s.call(sound, 13, {s.f.string("http://localhost/b.mp3")});
    const std::int32_t second = soundRecordOf(sound)->level;
    ASSERT_EQ(decisions.held.size(), 2u);

    // The numbers come round to the waiting levels: another sound passes
    // over both.
    s.f.player().m_soundLevelCount = first - kFirstSoundLevel;
    ScriptObject* other = s.sound();
    s.call(other, 13, {s.f.string("http://localhost/c.mp3")});
    const std::int32_t third = soundRecordOf(other)->level;
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    EXPECT_EQ(decisions.opened, (std::vector<std::string>{"http://localhost/c.mp3"})) << "no decision needed";
    decisions.opened.clear();
    decisions.answer(allowed);
    if (allowed) {
      EXPECT_EQ(decisions.opened, (std::vector<std::string>{"http://localhost/b.mp3"}));
      EXPECT_TRUE(s.f.calls.empty());
    } else {
      EXPECT_TRUE(decisions.opened.empty());
      ASSERT_EQ(s.f.calls.size(), 1u) << "only the newer load reports";
      EXPECT_EQ(s.f.calls[0].args, std::vector<ScriptAtom>{ScriptAtom(false)});
    }
    EXPECT_TRUE(s.f.model().waitingSoundLevels().empty());
    s.f.player().attachURLStreamMaker(nullptr);
    s.f.player().attachSecurityServices(nullptr);
    s.f.player().m_secondSecurityContext = nullptr;
  }
}

// Script that loads a sound in a loop while every load waits for its
// policy decision: each load numbers its level in constant time, not in
// time growing with the loads still waiting. The loads take about 1.2 s of
// this thread's processor time under the address sanitizer.
TEST(SoundNativesTest, ManyWaitingLoadsNumberTheirLevelsQuickly) {
  SoundStage s;
  script_core_test::TestSecurityContext context;
  s.f.player().m_secondSecurityContext = &context;
  HeldDecisions decisions;
  s.f.player().attachSecurityServices(&decisions);
  s.f.player().attachURLStreamMaker(&decisions);
  ScriptObject* sound = s.sound();
  s.call(sound, 19, {ScriptAtom(true)});
  const ScriptAtom url = s.f.string("http://localhost/a.mp3");
  constexpr int kLoads = 20000;
  const double started = test_support::threadCpuSeconds();
  for (int i = 0; i < kLoads; ++i) s.call(sound, 13, {url});
  EXPECT_LT(test_support::threadCpuSeconds() - started, 10.0);
  EXPECT_EQ(decisions.held.size(), std::size_t(kLoads));
  decisions.answer(false);
  EXPECT_TRUE(s.f.model().waitingSoundLevels().empty());
  s.f.player().attachURLStreamMaker(nullptr);
  s.f.player().attachSecurityServices(nullptr);
  s.f.player().m_secondSecurityContext = nullptr;
}

}  // namespace sound_natives_test
