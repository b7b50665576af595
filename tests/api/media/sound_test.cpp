// tests/api/media/sound_test.cpp: Sound, SoundChannel and SoundMixer over the
// host mixer: an embedded sound bound to the class loads at once; play's
// start offset and position, stop and the "soundComplete" of a sound that
// ends; extract's repeated frames, its samples in either byte order,
// rebinding and refusals; ID3 version 1.1 and version 2 tags; the argument
// and state errors; SoundMixer's waveform and spectrum (checked against a
// direct transform), its errors and stopAll.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "api/display/sound_transform_object.h"
#include "api/media/sound_mixer_class.h"
#include "api/media/sound_object.h"
#include "api/net/byte_array_object.h"
#include "media/sound/host_sound_mix.h"
#include "media/sound/script_decomp.h"
#include "platform/host/clock.h"
#include "player/core/core_player.h"
#include "player/core/symbol_class_table.h"
#include "player/swf/script_player.h"
#include "player/swf/sound_tags.h"
#include "tests/api/display/display_api_test_support.h"
#include "tests/player/swf/test_movie_host.h"
#include "tools/swfwriter/swf_bytes.h"
#include "tools/swfwriter/swf_tags.h"

namespace sound_api_test {
namespace {

using namespace zemplar;
using display_api_test::DisplayApiFixture;

// Takes whatever format it is offered and drops the samples, so the tests need no audio device.
// Results are read from the mixer and the script objects instead: positions, peaks, channel counts
// and events.
struct NullSink final : AudioSink {
  bool open(const AudioStreamFormat&) override { return true; }
  void write(const std::uint8_t*, std::size_t) override {}
};

// The mixer outlives the script objects, whose channels it holds.
struct MixerParts {
  // The order of the members matters. The mixer is built from the lock, the sink and two lambdas
  // that read the clock, so these are declared before it and destroyed after it.
  PlatformCriticalSection lock;
  NullSink sink;
  // One counter feeds both clocks of the mixer: 1000000000 ns is read as 1000 ms by the first
  // lambda and unchanged by the second. No test here moves it.
  std::atomic<std::uint64_t> nowNs{1000000000ull};
  HostSoundMix mix{lock, sink, [this] { return std::int32_t(nowNs.load() / 1000000); }, [this] { return nowNs.load(); }};
};

// A movie holding sound 1: 11025 Hz 8-bit mono PCM, `frames` bytes of 192.
struct EmbeddedSoundMovie {
  TestMovieHost host;
  // Declared before the movie, so the bytes pushed into the player still exist while the player is
  // being destroyed.
  std::vector<std::uint8_t> file;
  ScriptPlayer movie{host};

  explicit EmbeddedSoundMovie(std::uint32_t frames) {
    swfw::TagStream stream;
    // Rate code 1 is 11025 Hz, and the two false values select 8-bit and mono, so one frame is one
    // byte. A byte of 192 is a level of (192 - 128) / 128 = 0.5.
    stream.add(swfw::defineSound({1, 0, 1, false, false, frames, std::vector<std::uint8_t>(frames, 192)}));
    stream.add(swfw::showFrame()).add(swfw::endTag());
    swfw::MovieHeader header;
    header.version = 10;
    file = swfw::writeSwf(header, stream);
    movie.pushSwfData(file.data(), std::int32_t(file.size()));
    // Going to the first frame must succeed before a test looks up character 1, as the sound's
    // definition comes ahead of that frame's end.
    EXPECT_EQ(movie.gotoFrame(0, false), 0);
  }
};

// MixerParts is the first base on purpose. Bases are built from left to right and destroyed in
// reverse, so the mixer exists before the script fixture and is still there when the script
// objects go.
class SoundTest : public MixerParts, public ::testing::Test, public DisplayApiFixture {
 protected:
  SoundTest() { stage.movies->setSoundMixer(&mix); }
  // Runs before either base is torn down, so no channel is left playing while the script objects
  // it refers to are destroyed.
  ~SoundTest() override { mix.stopAll(); }

  // Constructs through the class object, as a script's "new Sound()" does, so a symbol bound to
  // the class takes effect here. The result is handed to kept so that a test can go on using the
  // pointer.
  SoundObject* newSound() {
    return kept->keep(static_cast<SoundObject*>(top->constructWithFormat<"">(cls(SoundObject::kPlayerClassId))));
  }
  // A sound over samples the test owns (format word, frames of data).
  SoundObject* soundOver(std::uint32_t format, std::vector<std::uint8_t>& data, std::int32_t frames) {
    // Fills in the record directly instead of loading. The record borrows the vector's memory, so
    // the vector must outlive playing and must not be resized. In the format word bit 0 is stereo,
    // bit 1 is 16-bit, bits 2 and 3 are the rate code and the bits above are the codec: 0x0A is
    // 22050 Hz 16-bit mono.
    SoundObject* sound = newSound();
    SoundRecord& r = sound->record();
    r.format = format;
    r.data = data.data();
    // The length is in bytes and the count in frames, and nothing here checks one against the
    // other. For 10 ms of 16-bit mono at 44100 Hz they are 882 and 441.
    r.dataLength = std::int32_t(data.size());
    r.sampleCount = frames;
    return sound;
  }
  ByteArrayObject* newBytes() {
    return kept->keep(
        static_cast<ByteArrayObject*>(top->constructWithFormat<"">(cls(ByteArrayObject::kPlayerClassId))));
  }
  // Calls the script method and gives nullptr when it returns no channel object, so callers assert
  // on the result before using it. The channel is also kept, which a test about reaping has to
  // avoid.
  SoundChannelObject* play(SoundObject* sound, double startMs = 0, std::int32_t loops = 0) {
    const Atom channel = call(sound, "play", {num(startMs), core->intToAtom(loops)});
    return atom::isNonNull(channel, AtomKind::Object) ? kept->keep(atom::pointer<SoundChannelObject>(channel)) : nullptr;
  }
  // Plays n output buffers.
  void pump(int n) {
    for (int i = 0; i < n; ++i) EXPECT_TRUE(mix.pumpOutput());
  }
  // Gives "<null>" for whatever is not a non-null string, so a missing property, a null one and a
  // number all look the same to the caller.
  std::string getText(ScriptObject* o, const char* name) {
    const Atom value = get(o, name);
    return atom::isNonNull(value, AtomKind::String) ? vm_test::text(atom::pointer<String>(value)) : "<null>";
  }
  SoundMixerClass* mixerClass() { return static_cast<SoundMixerClass*>(cls(SoundMixerClass::kPlayerClassId)); }
};

TEST_F(SoundTest, AnEmbeddedSoundBoundToTheClassLoadsAtConstruction) {
  // Comes before the binding below, while the class has no symbol, so that the later result can be
  // put down to the binding.
  EXPECT_EQ(getNumber(newSound(), "length"), 0) << "a plain Sound binds nothing";

  EmbeddedSoundMovie embedded(11025);
  // The player is a local of this test, so it has to be taken out of the toplevel again before the
  // test returns.
  static_cast<void>(top->addScriptPlayer(&embedded.movie));
  SCharacter* character = embedded.movie.findCharacter(1);
  ASSERT_NE(character, nullptr);
  // Binds the character to Sound itself rather than to a subclass, so the plain construction in
  // newSound picks up the embedded data.
  embedded.movie.createSymbolClassTable(top)->bindClass(character, cls(SoundObject::kPlayerClassId));
  SoundObject* sound = newSound();
  EXPECT_EQ(getNumber(sound, "bytesLoaded"), 11025);
  EXPECT_EQ(getNumber(sound, "bytesTotal"), 11025);
  // 11025 frames at 11025 Hz last 1000 ms.
  EXPECT_NEAR(getNumber(sound, "length"), 1000, 0.01);
  EXPECT_FALSE(core->toBoolean(get(sound, "isBuffering")));
  EXPECT_TRUE(heard.empty()) << "binding dispatches nothing";
  // A second load on a sound with data is refused.
  const auto error = thrownBy([&] { call(sound, "load", {atom::kNullObject}); });
  EXPECT_EQ(error.id, 2037);
  // Undoes the binding and the registration while the movie still exists. Otherwise the class and
  // the toplevel would go on referring to a movie that ends with this scope.
  embedded.movie.symbolClassTable()->unbindSymbol(character);
  static_cast<void>(top->removeScriptPlayer(&embedded.movie));
}

// A Sound bound to a sound character of a child movie plays that
// character's bytes: unloading the child keeps the movie (retired) while
// the Sound lives, and the Sound still plays them.
TEST_F(SoundTest, ASoundOutlivingItsChildMoviePlaysTheMoviesBytes) {
  std::vector<std::uint8_t> samples(11025, 192);  // 11025 Hz 8-bit mono, half level up and down
  // Bytes 192 and 64 stand for 0.5 and -0.5 around the midpoint of 128. The peak is therefore
  // about 0.5, and the check against 0.4 below leaves some room.
  for (std::size_t i = 1; i < samples.size(); i += 2) samples[i] = 64;
  swfw::TagStream stream;
  stream.add(swfw::defineSound({1, 0, 1, false, false, 11025, samples}));
  stream.add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 10;
  const std::vector<std::uint8_t> file = swfw::writeSwf(header, stream);
  // This movie belongs to the stage's movie list and not to the test, unlike the one in
  // EmbeddedSoundMovie, so that unloading the level decides what becomes of it.
  auto* child = static_cast<ScriptPlayer*>(stage.movies->findOrCreateLevel(1, false, true));
  ASSERT_NE(child, nullptr);
  child->pushSwfData(file.data(), std::int32_t(file.size()));
  child->processData();
  ASSERT_EQ(child->gotoFrame(0, false), 0);
  static_cast<void>(top->addScriptPlayer(child));
  SCharacter* character = child->findCharacter(1);
  ASSERT_NE(character, nullptr);
  child->createSymbolClassTable(top)->bindClass(character, cls(SoundObject::kPlayerClassId));
  SoundObject* sound = newSound();
  ASSERT_EQ(getNumber(sound, "bytesTotal"), 11025);
  // Drops the class binding and the registration first. What then holds the unloaded movie is the
  // Sound, which is what the retired count below is meant to show.
  child->symbolClassTable()->unbindSymbol(character);
  static_cast<void>(top->removeScriptPlayer(child));

  // The count is read after a timeline pass that follows the unload, so it shows a movie that has
  // stayed retired through that pass.
  stage.movies->unloadLevel(1);
  stage.movies->advanceTimelines(nullptr);
  EXPECT_EQ(stage.movies->retiredMovieCount(), 1u) << "the Sound keeps the movie whose bytes it plays";
  SoundChannelObject* channel = play(sound);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(getNumber(channel, "leftPeak"), 0) << "asks for peaks";
  pump(3);
  EXPECT_GT(getNumber(channel, "leftPeak"), 0.4) << "the character's samples, half level up and down";
  call(channel, "stop");
}

TEST_F(SoundTest, PositionCountsFromTheStartOffsetAndStaysAfterStop) {
  // 22050 frames a second, two bytes a frame, two seconds: 88200 bytes for the 44100 frames given
  // to soundOver.
  std::vector<std::uint8_t> data(22050 * 2 * 2, 0);  // two seconds of 22050 Hz 16-bit mono
  SoundObject* sound = soundOver(0x0A, data, 44100);
  SoundChannelObject* channel = play(sound, 1000);
  ASSERT_NE(channel, nullptr);
  // The start is counted in frames of the 44100 Hz output, not of the sound's own 22050 Hz: 1000
  // ms gives 44100, where the sound's own rate would give 22050.
  EXPECT_EQ(channel->channel()->settings.inPoint, 44100u);
  EXPECT_DOUBLE_EQ(getNumber(channel, "position"), 1000) << "before any sample";
  pump(4);
  // Read before the stop, because once the mixer channel is gone the script object has to answer
  // with the value it remembered.
  const double played = getNumber(channel, "position");
  EXPECT_GT(played, 1000);
  EXPECT_EQ(mix.channelCount(), 1);
  call(channel, "stop");
  // The second call checks that stopping a channel that has already stopped does nothing and
  // raises no error.
  call(channel, "stop");
  EXPECT_EQ(mix.channelCount(), 0);
  EXPECT_DOUBLE_EQ(getNumber(channel, "position"), played) << "the last value stays";
  EXPECT_EQ(getNumber(channel, "leftPeak"), 0);
}

TEST_F(SoundTest, ASoundThatEndsReportsSoundCompleteOnce) {
  std::vector<std::uint8_t> data(441 * 2, 0);  // 10 ms at 44100 Hz 16-bit mono
  SoundChannelObject* channel = play(soundOver(0x0E, data, 441));
  ASSERT_NE(channel, nullptr);
  listen(channel, "soundComplete", 1);
  // The three steps must come in this order. Pumping plays the 441 frames to their end,
  // serviceFrame moves the ended channel from the mixer to the player, and deliverSoundCompletions
  // dispatches the event.
  pump(4);
  mix.serviceFrame(stage.player);
  stage.player->deliverSoundCompletions();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].type, "soundComplete");
  // Once the event is delivered, the script object has let go of its mixer channel and the mixer
  // counts none.
  EXPECT_EQ(channel->channel(), nullptr);
  EXPECT_EQ(mix.channelCount(), 0);
}

// `sound.play()` whose channel script never stores: the mixer's channel
// counts its script object, so a reap while it plays spares it, and so does
// the completion waiting in the player's list after the sound ended.
TEST_F(SoundTest, AChannelScriptDoesNotKeepPlaysThroughReapsToItsCompletion) {
  std::vector<std::uint8_t> data(441 * 2 * 20, 0);  // 200 ms at 44100 Hz 16-bit mono
  SoundObject* sound = soundOver(0x0E, data, 441 * 20);
  // Calls play directly, because the play helper would keep the channel and the reap would then
  // prove nothing. The raw pointer below stays valid just because the mixer, and later the player,
  // counts the object.
  const Atom played = call(sound, "play");
  ASSERT_TRUE(atom::isNonNull(played, AtomKind::Object));
  auto* channel = atom::pointer<SoundChannelObject>(played);
  listen(channel, "soundComplete", 1);
  // The first reap, with the sound in the mixer. 200 ms of data is long enough that the first four
  // buffers below do not end it.
  stage.fx.gc->reap(false);
  ASSERT_EQ(mix.channelCount(), 1) << "the reap stopped the sound";
  ASSERT_NE(channel->channel(), nullptr);
  pump(4);
  EXPECT_GT(getNumber(channel, "position"), 0);
  pump(4);
  mix.serviceFrame(stage.player);  // the ended channel is handed to the player
  EXPECT_EQ(mix.channelCount(), 0);
  // The second reap, in the gap between the two owners: the mixer has already dropped the channel
  // and the event has not been dispatched yet.
  stage.fx.gc->reap(false);
  stage.player->deliverSoundCompletions();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].type, "soundComplete");
  EXPECT_EQ(heard[0].target, channel);
  EXPECT_EQ(channel->channel(), nullptr);
}

// Sound.play's loops are an int: every count plays, not only the 16 bits
// a timeline's sound info holds.
TEST_F(SoundTest, PlayLoopsTheCountItIsGiven) {
  std::vector<std::uint8_t> data(441 * 2, 0);
  SoundObject* sound = soundOver(0x0E, data, 441);
  // Pairs of the count given and the plays expected. Counts below one play once. 65535 and 65536
  // lie on both sides of the 16-bit limit; cut to 16 bits, 65536 would become 0 and 70000 would
  // become 4464.
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {0, 1}, {1, 1}, {-5, 1}, {65535, 65535}, {65536, 65536}, {70000, 70000}, {INT32_MAX, INT32_MAX}};
  for (const auto& [loops, plays] : cases) {
    SoundChannelObject* channel = play(sound, 0, loops);
    ASSERT_NE(channel, nullptr) << loops;
    EXPECT_EQ(channel->channel()->m_loops, plays) << loops;
    call(channel, "stop");
  }
}

TEST_F(SoundTest, ChannelTransformsRoundTripAndReachTheMixerChannel) {
  std::vector<std::uint8_t> data(44100 * 2, 0);
  SoundChannelObject* channel = play(soundOver(0x0E, data, 44100));
  ASSERT_NE(channel, nullptr);
  auto* transform = static_cast<SoundTransformObject*>(
      top->constructWithFormat<"nn">(cls(SoundTransformClass::kPlayerClassId), 0.5, 0.0));
  set(channel, "soundTransform", transform->toAtom());
  EXPECT_TRUE(channel->channel()->m_hasTransform);
  // The mixer's transform holds the volume as a whole percentage, so the script's 0.5 arrives as
  // 50 and is read back as 0.5.
  EXPECT_EQ(channel->channel()->m_transform.volume, 50);
  EXPECT_DOUBLE_EQ(getNumber(atom::pointer<ScriptObject>(get(channel, "soundTransform")), "volume"), 0.5);
}

TEST_F(SoundTest, ErrorsOfPlayCloseLoadAndTheChannelTransform) {
  // Each action is stored as a function and run inside thrownBy, which yields the error that it
  // raised; the table pairs it with the expected error number.
  struct Case {
    const char* what;
    std::function<void()> action;
    std::int32_t id;
  };
  std::vector<std::uint8_t> data(16, 0);
  SoundObject* loaded = soundOver(0x0E, data, 8);
  // Constructed directly instead of returned by play, so it has no mixer channel behind it.
  auto* channel = static_cast<SoundChannelObject*>(top->constructWithFormat<"">(cls(SoundChannelObject::kPlayerClassId)));
  const Case cases[] = {
      {"play without data", [&] { call(newSound(), "play"); }, 2068},
      {"close without a download", [&] { call(newSound(), "close"); }, 2029},
      {"load on a sound with data", [&] { call(loaded, "load", {atom::kNullObject}); }, 2037},
      {"null channel transform", [&] { set(channel, "soundTransform", atom::kNullObject); }, 2007},
  };
  for (const Case& c : cases) EXPECT_EQ(thrownBy(c.action).id, c.id) << c.what;
  EXPECT_EQ(getNumber(channel, "position"), 0) << "a channel script made has none";
}

TEST_F(SoundTest, ExtractRepeatsSlowFramesAndRebindsForAnEarlierStart) {
  std::vector<std::uint8_t> data(1024, 192);  // 11025 Hz 8-bit mono
  data[0] = 64;
  SoundObject* sound = soundOver(0x04, data, 1024);
  ByteArrayObject* target = newBytes();
  // Extract delivers 44100 Hz stereo floats, so each 11025 Hz frame is written four times: 1024 *
  // 4 = 4096 frames. At two floats a frame that is 4096 * 8 = 32768 bytes.
  EXPECT_EQ(core->toNumber(call(sound, "extract", {target->toAtom(), num(4096)})), 4096);
  EXPECT_EQ(target->get_length(), 32768u);
  // Extract leaves the position behind the last float it wrote, so reading the result back needs a
  // rewind.
  target->set_position(0);
  // Byte 64 is (64 - 128) / 128 = -0.5. Four repeats on two sides make eight floats, and the ninth
  // belongs to the second source frame, byte 192, which is 0.5.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(target->readFloat(), -0.5) << "the first frame four times, both sides";
  EXPECT_EQ(target->readFloat(), 0.5);
  // Without a start argument, extract goes on from where the last call stopped, which here is the
  // end of the data.
  EXPECT_EQ(core->toNumber(call(sound, "extract", {target->toAtom(), num(4096)})), 0) << "at the end";
  ByteArrayObject* again = newBytes();
  // An explicit start of 0 lies before the place already reached, so decoding has to begin again.
  // Eight output frames use up two source frames.
  EXPECT_EQ(core->toNumber(call(sound, "extract", {again->toAtom(), num(8), num(0)})), 8);
  again->set_position(0);
  EXPECT_EQ(again->readFloat(), -0.5) << "decoded from the beginning";

  struct Refused {
    const char* what;
    Atom target;
    double length;
  };
  // Shared by the refused calls and never rewound, so the length check after the loop shows that
  // none of them wrote a byte.
  ByteArrayObject* untouched = newBytes();
  const Refused refused[] = {{"null target", atom::kNullObject, 10},
                             {"NaN length", untouched->toAtom(), std::nan("")},
                             {"zero length", untouched->toAtom(), 0},
                             {"length below one repeat", untouched->toAtom(), 3}};
  for (const Refused& r : refused)
    EXPECT_EQ(core->toNumber(call(sound, "extract", {r.target, num(r.length), num(0)})), 0) << r.what;
  EXPECT_EQ(untouched->get_length(), 0u);
  EXPECT_EQ(core->toNumber(call(newSound(), "extract", {untouched->toAtom(), num(10)})), 0) << "no data";
}

TEST_F(SoundTest, ExtractWritesEverySampleOver32768InTheTargetsByteOrder) {
  // 19 frames: whole runs of eight samples and a shorter tail, the ends of
  // the range among them.
  std::vector<std::int16_t> samples;
  // Steps evenly through the 16-bit range from -32768; the last step, 37 * 1723 - 32768 = 30983,
  // still fits. The next line puts the upper limit, zero, -1 and 1 over some of the values.
  for (int i = 0; i < 38; ++i) samples.push_back(std::int16_t(i * 1723 - 32768));
  samples[5] = 32767, samples[9] = 0, samples[36] = -1, samples[37] = 1;
  std::vector<std::uint8_t> data(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    data[2 * i] = std::uint8_t(samples[i] & 0xFF);
    // The sample goes through an unsigned type, so the shift works on a non-negative number: -1
    // becomes 0xFFFF and is stored as two bytes of 0xFF, low byte first.
    data[2 * i + 1] = std::uint8_t(std::uint16_t(samples[i]) >> 8);
  }
  struct Case {
    const char* what;
    std::uint32_t format;  // little-endian PCM, 44.1 kHz 16-bit
    const char* endian;
    std::uint32_t position;  // in a target holding three bytes
  };
  // The same 76 bytes serve as 19 stereo frames or 38 mono frames. The start positions cover
  // writing over the old bytes (0 and 1) and appending behind them (3).
  const Case cases[] = {{"stereo, big-endian target", 0x3F, "bigEndian", 0},
                        {"stereo, little-endian target", 0x3F, "littleEndian", 0},
                        {"stereo, from an odd position", 0x3F, "bigEndian", 1},
                        {"mono, big-endian target", 0x3E, "bigEndian", 0},
                        {"mono, little-endian target", 0x3E, "littleEndian", 3}};
  for (const Case& c : cases) {
    const bool stereo = (c.format & 1) != 0;
    const int frames = stereo ? 19 : 38;
    ByteArrayObject* target = newBytes();
    // Bytes that were there before the call. Those behind the start position are overwritten,
    // those ahead of it must survive.
    for (int b : {0xAA, 0xBB, 0xCC}) target->writeByte(b);
    target->set_position(c.position);
    target->set_endian(core->internConstantString(c.endian));
    // Asks for 100 frames, more than either layout has, so the result is the number of frames that
    // exist.
    EXPECT_EQ(core->toNumber(call(soundOver(c.format, data, frames), "extract", {target->toAtom(), num(100)})),
              frames)
        << c.what;
    // Eight bytes per output frame, counted from the start position: 19 frames from position 1 end
    // at 1 + 152 = 153.
    ASSERT_EQ(target->get_length(), c.position + std::uint32_t(frames) * 8) << c.what;
    EXPECT_EQ(target->get_position(), target->get_length()) << c.what;
    target->set_position(0);
    if (c.position > 0) EXPECT_EQ(target->readUnsignedByte(), 0xAAu) << c.what << ": the bytes before stay";
    target->set_position(c.position);
    for (int i = 0; i < frames; ++i) {
      const double left = samples[std::size_t(stereo ? 2 * i : i)] / 32768.0;
      const double right = samples[std::size_t(stereo ? 2 * i + 1 : i)] / 32768.0;
      // Exact equality is right here: a 16-bit integer divided by 32768 fits in a float without
      // rounding. readFloat uses the target's own byte order, so it matches only if extract wrote
      // in that order. A mono sample must appear on both sides.
      EXPECT_EQ(target->readFloat(), left) << c.what << " frame " << i;
      EXPECT_EQ(target->readFloat(), right) << c.what << " frame " << i;
    }
  }
}

// An ID3 v2.3 frame: id, big-endian size, no flags, then the body.
void addFrame(std::vector<std::uint8_t>& tag, const char* id, const std::string& body) {
  tag.insert(tag.end(), id, id + 4);
  const auto n = std::uint32_t(body.size());
  for (int shift = 24; shift >= 0; shift -= 8) tag.push_back(std::uint8_t(n >> shift));
  tag.push_back(0);
  tag.push_back(0);
  tag.insert(tag.end(), body.begin(), body.end());
}

TEST_F(SoundTest, ID3TagsOfBothVersionsBecomeProperties) {
  std::vector<std::uint8_t> frames;
  // The leading zero is the text encoding byte, hence 13 for twelve letters. The comment frames
  // further down also carry a language code and an empty description ended by a zero before their
  // text.
  addFrame(frames, "TIT2", std::string("\0Second Title", 13));
  addFrame(frames, "TPE1", std::string("\0Tag Artist", 11));
  addFrame(frames, "COMM", std::string("\0eng\0first note", 15));
  addFrame(frames, "COMM", std::string("\0eng\0second note", 16));
  // The tag header stores its size with seven bits to a byte. The four frames take 23 + 21 + 25 +
  // 26 = 95 bytes, below 128, so the last byte alone can hold it; longer frames would need the
  // size split up.
  std::vector<std::uint8_t> file = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, std::uint8_t(frames.size())};
  file.insert(file.end(), frames.begin(), frames.end());
  // Filler in place of audio, which keeps the two tags apart. The version 1 tag has to be the last
  // 128 bytes of the file.
  file.resize(file.size() + 300, 0xFF);
  // Version 1.1 at the end: byte 125 zero, track 7, genre 17, padded texts.
  std::vector<std::uint8_t> v1(128, 0);
  std::memcpy(v1.data(), "TAG", 3);
  std::memcpy(&v1[3], "First Title  \t", 14);
  std::memcpy(&v1[33], "Old Artist", 10);
  std::memcpy(&v1[63], "Album", 5);
  std::memcpy(&v1[93], "1999", 4);
  // Copies 29 characters to bytes 97 to 125, and the next line then replaces the last of them with
  // the zero that marks a track number. That leaves 28 characters, so the text ends in "byte".
  std::memcpy(&v1[97], "a comment that fills 28 bytes", 29);
  v1[125] = 0;
  v1[126] = 7;
  v1[127] = 17;
  file.insert(file.end(), v1.begin(), v1.end());

  ScriptObject* info = kept->keep(top->constructWithFormat<"">(cls(SoundObject::kID3InfoClassId)));
  SoundObject::readID3Tags(top, info, file.data(), std::int32_t(file.size()), true);
  EXPECT_EQ(getText(info, "songName"), "Second Title") << "a v2 frame wins over v1";
  EXPECT_EQ(getText(info, "TIT2"), "Second Title");
  EXPECT_EQ(getText(info, "artist"), "Tag Artist");
  // No version 2 frame supplies the album, year, track or genre, so these four come from the
  // version 1 tag. Track and genre are single bytes there and appear as decimal text.
  EXPECT_EQ(getText(info, "album"), "Album");
  EXPECT_EQ(getText(info, "year"), "1999");
  EXPECT_EQ(getText(info, "track"), "7");
  EXPECT_EQ(getText(info, "genre"), "17");
  // With two comment frames the later one becomes "comment", while "COMM" holds both as a list.
  EXPECT_EQ(getText(info, "comment"), "second note");
  auto* comments = atom::pointer<ScriptObject>(get(info, "COMM"));
  EXPECT_EQ(getNumber(comments, "length"), 2);

  ScriptObject* v1Only = kept->keep(top->constructWithFormat<"">(cls(SoundObject::kID3InfoClassId)));
  SoundObject::readID3Tags(top, v1Only, v1.data(), 128, true);
  EXPECT_EQ(getText(v1Only, "songName"), "First Title") << "trailing blanks go";
  EXPECT_EQ(getText(v1Only, "comment"), "a comment that fills 28 byte") << "28 bytes with a track";
  ScriptObject* notLoaded = kept->keep(top->constructWithFormat<"">(cls(SoundObject::kID3InfoClassId)));
  // The same bytes as before with the last argument false, so the missing title is due to that
  // flag alone.
  SoundObject::readID3Tags(top, notLoaded, v1.data(), 128, false);
  EXPECT_EQ(getText(notLoaded, "songName"), "<null>") << "v1 is read only once the sound is loaded";
  EXPECT_EQ(getText(kept->keep(static_cast<ScriptObject*>(atom::pointer<ScriptObject>(get(newSound(), "id3")))),
                    "songName"),
            "<null>");
}

// The values computeSpectrum writes, as a direct transform gives them.
std::vector<float> directSpectrum(const std::vector<float>& samples, std::int32_t stretch) {
  std::vector<float> out;
  for (int channel = 0; channel < 2; ++channel) {
    for (int i = 0; i < 256; ++i) {
      // Factor 0 takes each second bin, up to 510; factors 1 and 2 take each bin; larger ones
      // repeat a bin factor - 1 times. With factor 5, values 0 to 3 come from bin 0 and value 255
      // from bin 63.
      const int bin = stretch < 2 ? i * (2 - stretch) : stretch == 2 ? i : i / (stretch - 1);
      double re = 0;
      for (int k = 0; k < 512; ++k) re += samples[std::size_t(channel * 512 + k)] * std::cos(2 * std::numbers::pi * bin * k / 2048);
      // The logarithm of zero is avoided, and sums of magnitude 1 or less come out as 0 because
      // negative logarithms are cut off. What is left is scaled by a quarter.
      const double value = re != 0 ? std::log(std::fabs(re)) : 0;
      out.push_back(value > 0 ? float(value * 0.25) : 0.0f);
    }
  }
  return out;
}

TEST_F(SoundTest, SpectrumValuesFollowTheStretchFactorAndADirectTransform) {
  std::vector<float> samples(1024);
  // Both halves hold the same rising ramp, so within a half each value tells which sample it came
  // from.
  for (int k = 0; k < 1024; ++k) samples[std::size_t(k)] = float(k % 512) / 512.0f;
  std::vector<float> out(512);
  struct Stretch {
    std::int32_t factor;
    std::vector<int> firstIndexes;
  };
  // The lists name the source samples expected in the first three values: factor 0 skips each
  // second sample, 1 and 2 copy them in turn, and 3 uses each one twice.
  for (const Stretch& s : {Stretch{0, {0, 2, 4}}, Stretch{1, {0, 1, 2}}, Stretch{2, {0, 1, 2}}, Stretch{3, {0, 0, 1}}}) {
    SoundMixerClass::spectrumValues(samples.data(), false, s.factor, out.data());
    for (std::size_t i = 0; i < s.firstIndexes.size(); ++i)
      EXPECT_EQ(out[i], samples[std::size_t(s.firstIndexes[i])]) << "stretch " << s.factor << " value " << i;
    EXPECT_EQ(out[256], samples[512]) << "the right channel follows";
  }

  std::vector<float> silent(1024, 0.0f);
  SoundMixerClass::spectrumValues(silent.data(), true, 0, out.data());
  EXPECT_EQ(out, std::vector<float>(512, 0.0f));

  std::vector<float> dc(1024, 1.0f);
  SoundMixerClass::spectrumValues(dc.data(), true, 0, out.data());
  // For bin 0 each cosine is 1, so the 512 ones add up to 512, and ln(512) / 4 is about 1.56.
  EXPECT_NEAR(out[0], std::log(512.0) * 0.25, 1e-5);

  // The fixed seed gives the same samples on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1, 1);
  for (float& s : samples) s = value(random);
  for (std::int32_t stretch : {0, 1, 5}) {
    SoundMixerClass::spectrumValues(samples.data(), true, stretch, out.data());
    const std::vector<float> expected = directSpectrum(samples, stretch);
    for (std::size_t i = 0; i < 512; ++i) EXPECT_NEAR(out[i], expected[i], 2e-3) << "stretch " << stretch << " value " << i;
  }
}

TEST_F(SoundTest, SoundMixerStaticsCheckTheirArgumentsAndStopAll) {
  SoundMixerClass* mixer = mixerClass();
  ByteArrayObject* bytes = newBytes();
  struct Case {
    const char* what;
    std::function<void()> action;
    std::int32_t id;
  };
  const Case cases[] = {
      {"null array", [&] { mixer->computeSpectrum(nullptr, false, 0); }, 2007},
      {"negative stretch", [&] { mixer->computeSpectrum(bytes, false, -1); }, 2027},
      {"negative buffer time", [&] { mixer->set_bufferTime(-1); }, 2027},
      {"null transform", [&] { mixer->set_soundTransform(nullptr); }, 2007},
  };
  for (const Case& c : cases) EXPECT_EQ(thrownBy(c.action).id, c.id) << c.what;

  mixer->computeSpectrum(bytes, false, 0);
  // Two sides of 256 floats make 2048 bytes even with nothing playing, and the position is back at
  // 0, ready for the caller to read.
  EXPECT_EQ(bytes->get_length(), 2048u);
  EXPECT_EQ(bytes->get_position(), 0u);
  mixer->set_bufferTime(3);
  EXPECT_EQ(mixer->get_bufferTime(), 3);

  std::vector<std::uint8_t> data(44100 * 2, 0);
  // Two channels play at once over the same samples, so stopAll has more than one to remove.
  ASSERT_NE(play(soundOver(0x0E, data, 44100)), nullptr);
  ASSERT_NE(play(soundOver(0x0E, data, 44100)), nullptr);
  EXPECT_EQ(mix.channelCount(), 2);
  EXPECT_FALSE(mixer->areSoundsInaccessible());
  mixer->stopAll();
  EXPECT_EQ(mix.channelCount(), 0);
}

}  // namespace
}  // namespace sound_api_test

namespace sound_api_test {
namespace {

// A sampleData listener that writes `frames` frames of a ramp each event
// (and `extraBytes` more), recording the positions it was given.
struct Supplier {
  std::int32_t frames = 2048;
  std::int32_t extraBytes = 0;
  std::vector<double> positions;
  std::uint32_t jumpBytes = 0;  // then moves the position this far without writing
};

class SampleDataTest : public SoundTest {
 protected:
  SoundObject* suppliedSound(Supplier& supplier) {
    SoundObject* sound = newSound();
    // Runs inside play as well, which asks for its first samples before it returns; the tests
    // therefore look at the recorded positions right after play.
    listen(sound, "sampleData", 7, [this, &supplier](EventObject* event) {
      supplier.positions.push_back(getNumber(event, "position"));
      auto* data = atom::pointer<ByteArrayObject>(get(event, "data"));
      // A frame is a left and a right float, eight bytes, so 2048 frames move the position on by
      // 16384.
      for (std::int32_t i = 0; i < supplier.frames; ++i) {
        data->writeFloat(0.5);
        data->writeFloat(-0.25);
      }
      for (std::int32_t i = 0; i < supplier.extraBytes; ++i) data->writeByte(0);
      // Added after the writes, so a non-zero jump leaves the position beyond the bytes that
      // exist.
      data->set_position(data->get_position() + supplier.jumpBytes);
    });
    return sound;
  }
  // Gives nullptr once the script object has no mixer channel, for instance after the sound has
  // completed.
  static CScriptDecomp* ring(SoundChannelObject* channel) {
    return channel->channel() != nullptr ? SoundChannelObject::scriptDecomp(*channel->channel()) : nullptr;
  }
};

TEST_F(SampleDataTest, DeliveriesSetTheRingsFillAndEndTheSound) {
  struct Case {
    std::int32_t frames;
    std::int32_t extraBytes;
    std::int32_t limit;        // after the start (88200: never set)
    std::size_t events;        // at the start
    bool ended;
    std::uint32_t jumpBytes = 0;
  };
  // With n the largest delivery, at least 2048, the limit is 2n + (n - 2048)^1.1727: 4096 for 2048
  // frames and 16384 + 27715 = 44099 for 8192. Play asks while fewer than limit - n frames wait.
  // For 8192 that is 35907: four deliveries give 32768, too few, and the fifth gives 40960. Twelve
  // bytes are not a whole number of frames.
  const Case cases[] = {
      {2048, 0, 4096, 1, false},   // one event per 2048 frames: 2048 buffered of 4096 is enough
      {8192, 0, 44099, 5, false},  // events until at least 44099 - 8192 frames wait
      {1000, 0, 4096, 1, true},    // fewer than 2048 frames end it after one event
      {0, 12, 88200, 1, true},     // a position of 12 bytes: an error, nothing pushed
      {2048, 0, 88200, 1, true, 1u << 30},  // a position past the data: an error, nothing pushed
  };
  for (const Case& c : cases) {
    Supplier supplier{c.frames, c.extraBytes, {}, c.jumpBytes};
    SoundChannelObject* channel = play(suppliedSound(supplier));
    ASSERT_NE(channel, nullptr) << c.frames;
    CScriptDecomp* samples = ring(channel);
    ASSERT_NE(samples, nullptr);
    EXPECT_EQ(samples->limit(), c.limit) << c.frames;
    EXPECT_EQ(supplier.positions.size(), c.events) << c.frames;
    EXPECT_EQ(samples->samplesEnded(), c.ended) << c.frames;
    ASSERT_FALSE(supplier.positions.empty());
    EXPECT_EQ(supplier.positions[0], 0) << "the first event starts at 0";
    // Event positions are in frames, so the second event starts at the size of the first delivery.
    if (supplier.positions.size() > 1) EXPECT_EQ(supplier.positions[1], c.frames) << "then counts what was supplied";
    call(channel, "stop");
  }
}

TEST_F(SampleDataTest, SuppliedFramesPlayAndAShortDeliveryEndsTheChannel) {
  // 1000 frames are below the 2048 needed to go on, so this one delivery marks the end, yet its
  // frames are still buffered and played.
  Supplier supplier{1000, 0, {}};
  SoundObject* sound = suppliedSound(supplier);
  SoundChannelObject* channel = play(sound);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(ring(channel)->availableFrames(), 1000);
  listen(channel, "soundComplete", 8);
  pump(4);
  mix.serviceFrame(stage.player);
  stage.player->deliverSoundCompletions();
  EXPECT_EQ(supplier.positions.size(), 1u) << "no event after the sound ended";
  EXPECT_EQ(mix.channelCount(), 0);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back().type, "soundComplete");

  // A later play reuses the sample buffer with a fresh ring.
  SoundChannelObject* again = play(sound);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(supplier.positions.size(), 2u);
  // The position starts again from 0 instead of going on from the 1000 frames of the first play.
  EXPECT_EQ(supplier.positions.back(), 0);
}

// Frames the ring does not have are silence in the mixer's buffer, not
// what the buffer held before; a skip still counts them.
TEST_F(SampleDataTest, AnEmptyRingGivesSilence) {
  CScriptDecomp samples;
  SoundRecord record;
  samples.setup(&record, true, false);
  float value = 0.5f;
  // The reader is called once for each float, two for a frame, and here returns 0.5 each time,
  // which is 16384 as a 16-bit sample.
  samples.pushSamples(100, [](void* v) { return *static_cast<float*>(v); }, &value);
  // Filled with a pattern that is neither silence nor the pushed level, so samples that were never
  // written show up in the checks.
  std::vector<std::int16_t> out(2 * 300, 0x5555);
  EXPECT_EQ(samples.decompress(out.data(), 300), 100) << "what the ring has";
  // 100 frames are 200 values, so this call fills the part the first one left. The ring is empty
  // but not ended, so it reports the full 200 frames and writes zeros.
  EXPECT_EQ(samples.decompress(out.data() + 200, 200), 200) << "the rest is accounted for";
  for (std::size_t i = 0; i < 200; ++i) ASSERT_EQ(out[i], 16384) << i;
  for (std::size_t i = 200; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
  EXPECT_EQ(samples.decompress(nullptr, 50), 50);
}

// Each delivery tells the player when the frames it brought run out, so
// that it wakes in time to ask for more (the earliest such time stays: the
// first event's), and that samples were asked for.
TEST_F(SampleDataTest, ADeliveryTellsThePlayerWhenMoreSamplesAreWanted) {
  // Clears the time kept so far; as the earliest one wins, an older value could hide the one this
  // delivery sets.
  stage.player->m_earliestSoundEvent.store(-1.0);
  const double before = double(getMillisecondClock());
  Supplier supplier{4410, 0, {}};
  SoundChannelObject* channel = play(suppliedSound(supplier));
  ASSERT_NE(channel, nullptr);
  const double after = double(getMillisecondClock());
  ASSERT_FALSE(supplier.positions.empty());
  // 4410 frames at 44100 Hz last 100 ms. The clock was read before and after play, so the time
  // must lie between those two readings plus 100.
  const double due = stage.player->m_earliestSoundEvent.load();
  EXPECT_GE(due, before + 100 - 0.01);
  EXPECT_LE(due, after + 100 + 0.01);
  EXPECT_GE(stage.player->m_lastSoundActivity.load(), before);
  call(channel, "stop");
}

TEST_F(SampleDataTest, TheRingCopiesFramesInOrderAcrossItsWrapPoint) {
  CScriptDecomp samples;
  SoundRecord record;
  samples.setup(&record, true, false);
  std::vector<float> values;
  for (int i = 0; i < 2 * 3000; ++i) values.push_back(float(i % 1000) / 1000.0f);
  struct Source {
    const std::vector<float>& v;
    std::size_t next = 0;
  };
  auto read = [](void* s) {
    // One float is handed out per call and the index wraps at the end of the list, so the second
    // push of 3000 frames supplies the same 6000 values as the first.
    auto* source = static_cast<Source*>(s);
    return source->v[source->next++ % source->v.size()];
  };
  Source source{values};
  samples.pushSamples(3000, read, &source);
  // The limit follows from the largest delivery: 2 * 3000 + (3000 - 2048)^1.1727, about 9112
  // frames.
  ASSERT_EQ(samples.limit(), 6000 + std::int32_t(std::lrint(std::pow(952.0, 1.1727))));
  std::vector<std::int16_t> out(2 * 2500);
  EXPECT_EQ(samples.decompress(out.data(), 2500), 2500);
  samples.pushSamples(3000, read, &source);  // wraps
  std::vector<std::int16_t> rest(2 * 3500);
  EXPECT_EQ(samples.decompress(rest.data(), 3500), 3500);
  // Joins the two drains, 2500 and 3500 frames, so that one loop checks the order across the push
  // between them.
  out.insert(out.end(), rest.begin(), rest.end());
  for (std::size_t i = 0; i < out.size(); ++i)
    ASSERT_EQ(out[i], std::int16_t(std::lrint(double(values[i % values.size()]) * 32768))) << i;
  EXPECT_EQ(samples.samplePosition(), 6000);
  // Ending changes what an empty ring answers: 0 frames, which lets the sound finish, instead of
  // the silence it gives while more may still come.
  samples.setEnded();
  EXPECT_EQ(samples.decompress(out.data(), 10), 0) << "ended and drained";
}

// A delivery larger than any before grows the ring while its frames wrap:
// every frame still comes out once, in order, and the ring keeps room for
// the next delivery. Both the case where all wrapped frames fit in the new
// room and the case where some of them move down to the start.
TEST_F(SampleDataTest, TheRingGrowsWhileItsFramesWrap) {
  // One of the two numbers is zero in each step; a push above zero selects pushing, otherwise the
  // step drains.
  struct Step {
    std::int32_t push;   // frames pushed, or
    std::int32_t drain;  // frames drained (checked in order)
  };
  struct Case {
    std::vector<Step> steps;
    std::int32_t limit;  // after the last step's growth
  };
  // The ring starts with 4096 frames. In the first case 40003 new frames of room take the 1000
  // wrapped ones whole. In the second the ring grows to 4303, so 207 of the 1900 wrapped frames
  // move up behind the old end and the other 1693 move to the start. Each last step drains what
  // was waiting plus the new delivery.
  const Case cases[] = {
      // Read at 3548, 1000 wrapped frames: all move up past the old wrap point.
      {{{2048, 0}, {0, 2048}, {2048, 0}, {0, 1500}, {1000, 0}, {8192, 0}, {0, 1548 + 8192}}, 44099},
      // Read at 4000, 1900 wrapped frames, room for 207 of them.
      {{{2048, 0}, {0, 2048}, {2048, 0}, {0, 1952}, {1900, 0}, {2100, 0}, {0, 1996 + 2100}},
       4200 + std::int32_t(std::lrint(std::pow(52.0, 1.1727)))},
  };
  auto read = [](void* s) {
    auto* next = static_cast<std::int32_t*>(s);
    // Dividing by 32768 makes the drained 16-bit sample equal the counter itself. Wrapping at
    // 20000 keeps it within range, so a lost, repeated or moved sample is seen at once.
    return float((*next)++ % 20000) / 32768.0f;
  };
  for (const Case& c : cases) {
    CScriptDecomp samples;
    SoundRecord record;
    samples.setup(&record, true, false);
    // Both counters are in samples, two to a frame, hence the halving in the check of the waiting
    // frames. They run on through the steps, so order is checked across drains too.
    std::int32_t written = 0;
    std::int32_t checked = 0;
    for (const Step& step : c.steps) {
      if (step.push > 0) {
        // Keeps the steps to what play would do: it asks for samples just below this mark, and
        // that is what leaves room for a delivery as large as the largest so far.
        ASSERT_LT(samples.availableFrames(), samples.limit() - samples.largestDelivery()) << "the loop would ask";
        samples.pushSamples(step.push, read, &written);
        ASSERT_EQ(samples.availableFrames(), written / 2 - checked / 2);
        continue;
      }
      std::vector<std::int16_t> part(std::size_t(step.drain) * 2);
      ASSERT_EQ(samples.decompress(part.data(), step.drain), step.drain);
      for (std::int16_t v : part) ASSERT_EQ(v, std::int16_t(checked++ % 20000)) << c.limit;
    }
    EXPECT_EQ(samples.limit(), c.limit);
  }
}

}  // namespace
}  // namespace sound_api_test
