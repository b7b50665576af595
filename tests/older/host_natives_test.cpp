// Tests of the video (class 667), button (105), URL resolve (15),
// clipboard (1066) and host query (2198, 2401, 1999) natives, on a movie
// with a button "go" at depth 1 and a clip "screen" at depth 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/message/vl_message.h"
#include "net/rtmp/stream/net_stream.h"
#include "player/core/security_decisions.h"
#include "player/core/settings_manager.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/swf/asset_cache.h"
#include "player/swf/player_movies.h"
#include "player/swf/s_character.h"
#include "render/bitmap/sbitmap_core.h"
#include "player/swf/script_thread.h"
#include "tests/older/older_fixture.h"
#include "tests/player/core/fake_player.h"

namespace {

using older_fixture::OlderFixture;

// Calls natives by class id and index on the script objects of a small movie built here, then
// checks both the returned atoms and the state left in display objects, streams and cache files.
// HostStage loads the movie, finds the object at a depth and forwards calls; the button and video
// tests run index 0 as a constructor before using the properties. Two video tests swap the clip's
// character for a local video one and must put the old one back before the local one dies. Tests
// that install their own security context likewise take it off before it goes.
swfw::TagStream buttonMovie() {
  swfw::ButtonRecord record;
  record.characterId = 1;
  swfw::TagStream screen;
  // The clip needs one frame of its own but no content, since the video tests supply a character
  // or a bitmap.
  screen.add(swfw::showFrame()).add(swfw::endTag());
  swfw::TagStream tags;
  // Characters are defined before they are placed: shape 1 is drawn by button 2, and sprite 3
  // becomes the clip.
  tags.add(timeline_test::rectangleShape(1)).add(swfw::defineButton2(2, false, {record}));
  tags.add(swfw::defineSprite(3, screen));
  swfw::PlaceObject go;
  go.depth = 1;
  go.characterId = 2;
  go.name = "go";
  swfw::PlaceObject clip;
  clip.depth = 2;
  clip.characterId = 3;
  clip.name = "screen";
  tags.add(swfw::placeObject2(go)).add(swfw::placeObject2(clip)).add(swfw::showFrame()).add(swfw::endTag());
  return tags;
}

struct HostStage {
  explicit HostStage(std::uint8_t version = 8) : f(version, buttonMovie()) {}
  ScriptObjectBase* objectAt(std::int32_t depth) {
    SObject* o = f.stage().at(depth);
    // Gives null for an empty depth and for an object without a thread, so callers check the
    // result before using it.
    return o != nullptr && o->thread() != nullptr ? f.model().clipObject(f.player(), o->thread()) : nullptr;
  }
  ScriptAtom call(std::uint32_t classId, std::int32_t index, ScriptObjectBase* self, std::vector<ScriptAtom> args = {},
                  bool construct = false) {
    return f.callNative(classId, index, self, std::move(args), construct);
  }
  player_test::FakePlayer& fake() { return static_cast<player_test::FakePlayer&>(f.player()); }
  OlderFixture f;
};

TEST(HostNativesTest, ButtonProperties) {
  // Both versions run the same steps; only the scaling grid at the end differs between them.
  for (std::uint8_t version : {7, 8}) {
    HostStage s(version);
    ScriptObjectBase* button = s.objectAt(1);
    ASSERT_NE(button, nullptr);
    // Nothing answers before the constructor gave the object its kind.
    EXPECT_TRUE(s.call(105, 3, button).isUndefined());
    s.call(105, 0, button, {}, true);
    EXPECT_EQ(s.f.player().toNumber(s.call(105, 3, button), false), -16383);
    EXPECT_TRUE(s.call(105, 1, button).isUndefined());
    // The fraction is dropped, so 4.7 is read back as 4; null then returns the property to
    // undefined.
    s.call(105, 2, button, {s.f.number(4.7)});
    EXPECT_EQ(s.f.player().toNumber(s.call(105, 1, button), false), 4);
    s.call(105, 2, button, {ScriptAtom::null()});
    EXPECT_TRUE(s.call(105, 1, button).isUndefined());

    ScriptObject* grid = s.f.object();
    const std::pair<const char*, int> members[] = {{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}};
    for (auto& [name, v] : members) grid->setMember(s.f.name(name), s.f.integer(v), 0);
    s.call(105, 5, button, {OlderFixture::value(grid)});
    // The rectangle is kept in twips, 20 to a pixel, so the x of 1 set above is stored as xmin 20.
    const SRECT& stored = s.f.stage().at(1)->extra().scalingGrid;
    // SWF 7 buttons keep no grid.
    EXPECT_EQ(rectIsEmpty(stored), version < 8) << int(version);
    if (version >= 8) EXPECT_EQ(stored.xmin, 20);
  }
}

TEST(HostNativesTest, VideoSmoothingAndDeblocking) {
  HostStage s;
  ScriptObjectBase* video = s.objectAt(2);
  ASSERT_NE(video, nullptr);
  SObject* object = s.f.stage().at(2);
  // The clip stands in for a video object: its character becomes a video
  // stream for the test.
  SCharacter character(&s.f.rootMovie(), 90, kCharVideo, 60);
  // The 0x01 is the flag bit behind index 36, so that property reads true before anything has
  // written it.
  character.typeData.video = VideoCharacterData{nullptr, nullptr, 0, 0x01, 2, 0};
  // In twips: 3200 by 2400 is 160 by 120 pixels.
  character.bounds = SRECT{0, 3200, 0, 2400};
  SCharacter* saved = object->m_character;
  object->m_character = &character;
  s.call(667, 0, video, {}, true);
  EXPECT_TRUE(s.call(667, 36, video).booleanValue());
  struct Case {
    // Levels are cut to whole numbers and held between 0 and 7: 12 gives 7, -3 gives 0, 5.9 gives
    // 5, and NaN gives 0.
    double level;
    double stored;
  } const levels[] = {{12, 7}, {-3, 0}, {5.9, 5}, {NAN, 0}};
  for (const Case& c : levels) {
    s.call(667, 39, video, {s.f.number(c.level)});
    EXPECT_EQ(s.f.player().toNumber(s.call(667, 38, video), false), c.stored) << c.level;
  }
  s.call(667, 37, video, {ScriptAtom(false)});
  // Writing true after false does not bring the bit back: the property still reads false and the
  // flag in the character stays clear.
  s.call(667, 37, video, {ScriptAtom(true)});
  EXPECT_FALSE(s.call(667, 36, video).booleanValue());
  EXPECT_EQ(character.typeData.video.flags & 0x01, 0);
  // The local character is destroyed before the stage, so the clip must stop pointing at it here.
  object->m_character = saved;
}

// The constructors register their properties on the object; a video's size
// is that of the frames it shows, and clearing blanks the frame shown.
TEST(HostNativesTest, VideoSizeClearAndPropertyLists) {
  HostStage s;
  ScriptObjectBase* video = s.objectAt(2);
  ScriptObjectBase* button = s.objectAt(1);
  ASSERT_NE(video, nullptr);
  ASSERT_NE(button, nullptr);
  SObject* object = s.f.stage().at(2);
  s.call(667, 0, video, {}, true);
  s.call(105, 0, button, {}, true);
  // Looks the property up by name on the object, as a script would, so it succeeds only if the
  // constructor registered that name.
  auto member = [&s](ScriptObjectBase* o, const char* name) {
    ScriptAtom value;
    EXPECT_TRUE(s.f.player().getMember(o, s.f.name(name), value, 0, nullptr)) << name;
    return value;
  };
  EXPECT_EQ(s.f.player().toNumber(member(video, "width"), false), 0) << "no frame shown yet";
  auto* frame = new SBitmapCore();
  ASSERT_TRUE(frame->allocBits(5, 64, 48, nullptr, false, true));
  // Fills the whole buffer, row padding included, with a value other than zero, so that the count
  // of zero bytes after the clear proves something.
  std::memset(frame->m_bits, 0x7F, std::size_t(frame->m_rowBytes) * 48);
  object->setVideoFrameBitmap(frame);
  object->setVideoFrameNumber(3);
  EXPECT_EQ(s.f.player().toNumber(member(video, "width"), false), 64);
  EXPECT_EQ(s.f.player().toNumber(member(video, "height"), false), 48);
  // Written through the native index and read back by name, which ties the registered property to
  // the same stored value.
  s.call(105, 2, button, {s.f.integer(6)});
  EXPECT_EQ(s.f.player().toNumber(member(button, "tabIndex"), false), 6);

  s.call(667, 2, video);
  const std::size_t bytes = std::size_t(frame->m_rowBytes) * 48;
  // The clear works on the bitmap already shown, so the pointer taken earlier sees it; every byte
  // must now be zero.
  EXPECT_EQ(std::count(frame->m_bits, frame->m_bits + bytes, 0), std::ptrdiff_t(bytes));
  EXPECT_EQ(object->extra().videoFrameNumber, 3) << "the frame shown is not decoded again";
}

// The video tags of a one-colour Sorenson clip that Debian ffmpeg encodes
// now, handed to the stream as its play step hands due frames.
void feedClip(NetStream& stream, const char* colour) {
  // Two frames of 32 by 16 at 10 per second, written as FLV to standard output so that no file is
  // left behind.
  const std::string command = std::string("ffmpeg -nostdin -loglevel error -f lavfi -i color=c=") + colour +
                              ":size=32x16:rate=10 -frames:v 2 -c:v flv -f flv pipe:1";
  std::vector<std::uint8_t> file;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::uint8_t block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, pipe)) > 0;) file.insert(file.end(), block, block + n);
    pclose(pipe);
  }
  // This check returns from this function only; the calling test goes on and fails at its own
  // checks.
  ASSERT_GT(file.size(), 13u) << "ffmpeg encodes the clip";
  std::uint32_t time = 0;
  // 13 skips the 9-byte FLV header and the 4-byte tag size after it. Each tag then starts with an
  // 11-byte header, which must fit in what is left.
  for (std::size_t at = 13; at + 11 <= file.size();) {
    // The payload size is 24 bits, high byte first: the bytes 00 01 2C give 300.
    const std::size_t size = std::size_t(file[at + 1]) << 16 | std::size_t(file[at + 2]) << 8 | file[at + 3];
    // A tag cut short at the end of the file is dropped, so append never reads past the buffer.
    if (at + 11 + size > file.size()) break;
    // Type 9 is video; other tags, such as the metadata, are stepped over.
    if (file[at] == 9) {
      VLMessage* m = VLMessage::create(std::uint32_t(size));
      static_cast<void>(m->append(file.data() + at + 11, std::uint32_t(size)));
      m->setType(9);
      // Times are made up here as 100, 200 and so on, which fits 10 frames per second, and the
      // tag's own time is not read.
      m->setTimestamp(time += 100);
      m->setStreamId(1);
      static_cast<void>(stream.deliverVideo(m, false, false));
      VLMessage::deleteMessage(m);
    }
    // Steps over header, payload and the 4-byte size that follows each tag: a payload of 300 moves
    // on by 315.
    at += 11 + size + 4;
  }
}

// attachVideo: a stream object's pictures reach the clip's video object
// (its size reads the frames'); the same source again or an object of
// another kind changes nothing; a value that is no object detaches; the
// stream and the clip may each go first.
TEST(HostNativesTest, AttachedStreamShowsItsPicturesInTheClip) {
  HostStage s;
  ScriptObjectBase* video = s.objectAt(2);
  ASSERT_NE(video, nullptr);
  SObject* object = s.f.stage().at(2);
  ScriptThread* timeline = object->thread();
  SCharacter character(&s.f.rootMovie(), 90, kCharVideo, 60);
  character.typeData.video = VideoCharacterData{nullptr, nullptr, 0, 0, 2, 0};
  // In twips, this is 32 by 16 pixels, the size of the clip that feedClip encodes.
  character.bounds = SRECT{0, 640, 0, 320};
  SCharacter* saved = object->m_character;
  object->m_character = &character;
  s.call(667, 0, video, {}, true);
  // Links a stream and a script object both ways. The kind and the native data are what
  // attachVideo has to go by, and the callback is what tells the stream that its object is gone.
  auto streamObject = [&] {
    ScriptObject* o = s.f.object();
    auto* stream = new NetStream(&s.f.player(), nullptr);
    stream->m_scriptObject = o;
    o->m_nativeKind = ScriptObjectBase::kKindAudioSource;
    o->setNativeData(stream->asNativeData(), &NetStream::onScriptObjectDestroyed);
    return o;
  };
  auto listed = [](NetStream& stream) {
    std::size_t n = 0;
    for (ConsumerNode* node = stream.m_videoConsumers.first(); node != nullptr; node = node->next) ++n;
    return n;
  };
  auto width = [&] { return s.f.player().toNumber(s.call(667, 32, video), false); };

  ScriptObject* first = streamObject();
  NetStream* stream = NetStream::fromNativeData(first->nativeData());
  s.call(667, 1, video, {OlderFixture::value(first)});
  // The repeated attach must not add a second consumer; the list is checked for exactly one below.
  s.call(667, 1, video, {OlderFixture::value(first)});
  EXPECT_EQ(timeline->m_videoSource, stream->videoSource());
  EXPECT_NE(timeline->m_flags & ScriptThread::kVideoSourceAttached, 0);
  EXPECT_EQ(listed(*stream), 1u);
  feedClip(*stream, "red");
  EXPECT_EQ(width(), 32);
  EXPECT_EQ(s.f.player().toNumber(s.call(667, 34, video), false), 16);
  s.call(667, 1, video, {OlderFixture::value(s.f.object())});
  EXPECT_EQ(timeline->m_videoSource, stream->videoSource()) << "a plain object changes nothing";
  // Detaching has two sides: the timeline loses its source and the stream loses its consumer.
  s.call(667, 1, video, {ScriptAtom::null()});
  EXPECT_EQ(timeline->m_videoSource, nullptr);
  EXPECT_EQ(listed(*stream), 0u);

  // The stream goes first: the clip's slot is cleared.
  s.call(667, 1, video, {OlderFixture::value(first)});
  // The callback is run by hand, as if the script object had just been destroyed.
  NetStream::onScriptObjectDestroyed(first, first->nativeData());
  EXPECT_EQ(timeline->m_videoSource, nullptr);

  // Another stream, then the clip goes first: the stream forgets it.
  ScriptObject* second = streamObject();
  // The variable is pointed at the new stream before any further use, because the first one has
  // had its end signalled.
  stream = NetStream::fromNativeData(second->nativeData());
  s.call(667, 1, video, {OlderFixture::value(second)});
  EXPECT_EQ(stream->m_timelineVideo.timeline(), timeline);
  // The sprite character goes back before the clip is removed, so that the removal works on the
  // movie's own character and not on the local one.
  object->m_character = saved;
  DisplayList::removeObject(s.f.player(), s.f.stage().rootClip(), 2, nullptr);
  // The link back to the timeline is checked only after the removal and this advance have both
  // run.
  s.f.stage().movies->advanceTimelines(nullptr);
  EXPECT_EQ(stream->m_timelineVideo.timeline(), nullptr);
  EXPECT_EQ(listed(*stream), 0u);
  // Feeding frames now shows that the stream can still take video with no clip listening.
  feedClip(*stream, "blue");
  NetStream::onScriptObjectDestroyed(second, second->nativeData());
}

// A context whose own callout refuses every URL on the host "refused".
class CalloutContext : public script_core_test::TestSecurityContext {
 public:
  class Callout : public SecurityDecisionCallout {
   public:
    std::int32_t decide(const UrlResolution&, ScriptSecurityContext*, CorePlayer*, std::int32_t) override {
      // The answer depends on the refuse flag alone and not on the URL: 5 leads to
      // onResolveFailure and 1 to onResolveSuccess.
      return refuse ? 5 : 1;
    }
    bool refuse = true;
  };
  SecurityDecisionCallout* decisionCallout() const override { return &callout; }
  // Mutable because the const getter above hands out a pointer that callers may use to change it.
  mutable Callout callout;
};

TEST(HostNativesTest, UrlResolveAnswersTheAsker) {
  HostStage s;
  CalloutContext context;
  s.f.player().setCurrentSecurityContext(&context);
  ScriptObjectBase* asker = s.f.object();
  std::vector<std::string> heard;
  const ScriptAtom listener = s.f.recorder([&](NativeCallInfo& call) {
    // All arguments go into one flat list, so one event adds its name and then its URL.
    for (std::int32_t i = 0; i < call.argc; ++i) heard.push_back(s.f.text(call.argv[i]));
  });
  asker->setMember(s.f.name("broadcastMessage"), listener, 0);
  s.call(15, 0, asker, {s.f.string("http://refused.example/data")});
  EXPECT_EQ(heard, (std::vector<std::string>{"onResolveFailure", "http://refused.example/data"}));
  heard.clear();
  context.callout.refuse = false;
  s.call(15, 0, asker, {s.f.string("http://fine.example/")});
  EXPECT_EQ(heard, (std::vector<std::string>{"onResolveSuccess", "http://fine.example/"}));
  // Only a string names a URL.
  heard.clear();
  s.call(15, 0, asker, {s.f.integer(5)});
  EXPECT_TRUE(heard.empty());
  // The context is destroyed before the stage, so the player must let go of it first.
  s.f.player().setCurrentSecurityContext(nullptr);
}

TEST(HostNativesTest, ClipboardNeedsAUserInteraction) {
  HostStage s;
  s.call(1066, 0, nullptr, {s.f.string("secret")});
  // With no event in progress the call is refused and logged once, as the pair 3 and 101.
  EXPECT_EQ(s.fake().securityLog, (std::vector<std::pair<std::int32_t, std::int32_t>>{{3, 101}}));
  s.f.player().m_contextMenuEventInProgress = true;
  s.call(1066, 0, nullptr, {s.f.string("secret")});
  // Cleared before the next flag is set, so that each kind of event is shown to be enough by
  // itself.
  s.f.player().m_contextMenuEventInProgress = false;
  s.f.player().m_userEventInProgress = true;
  s.call(1066, 0, nullptr, {s.f.string("secret")});
  s.f.player().m_userEventInProgress = false;
  // Still one entry, so neither of the two later calls was refused.
  EXPECT_EQ(s.fake().securityLog.size(), 1u);
}

TEST(HostNativesTest, ExactDomainQueries) {
  HostStage s;
  // Content without the exact-domain flag gets no answer.
  EXPECT_TRUE(s.call(2198, 101, nullptr).isUndefined());
  EXPECT_TRUE(s.call(2401, 207, nullptr).isUndefined());
  // Without a calling timeline the view query leaves the result alone.
  EXPECT_TRUE(s.call(1999, 0, nullptr).isUndefined());
}

// Content whose context carries the exact-domain flag.
class ExactDomainContext : public script_core_test::TestSecurityContext {
 public:
  bool isExactDomainFlagSet() const override { return true; }
};

// 207 reads the signed-library cache's total; 206 trims the cache to its
// limit (here 1 KiB: the stray file and the stale total go).
TEST(HostNativesTest, ExactDomainCacheCommands) {
  // Must be a writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/host_natives_cache_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  const char* savedCache = std::getenv("XDG_CACHE_HOME");
  // Copied because setenv may invalidate the pointer from getenv. The pointer is still compared
  // with null later, to tell an unset variable from an empty one.
  const std::string saved = savedCache != nullptr ? savedCache : "";
  // Set before the stage is built, so that the cache directory is found under the temporary root.
  setenv("XDG_CACHE_HOME", root.c_str(), 1);
  {
    // The inner scope ends the stage before the variable is restored and the directory is deleted.
    HostStage s;
    ExactDomainContext context;
    ScriptSecurityContext* before = s.f.player().m_currentSecurityContext;
    s.f.player().setCurrentSecurityContext(&context);
    s.f.player().settings().setNumber("secureCrossDomainCacheSize", 1);
    auto* movies = dynamic_cast<CorePlayerMovies*>(s.f.player().movies());
    ASSERT_NE(movies, nullptr);
    const std::string directory = movies->assetCache().directory();
    ASSERT_FALSE(directory.empty());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // native reads it. The directory string must end in a separator, as the name is simply
    // appended.
    std::ofstream(directory + "cacheSize.txt") << "99999";
    std::ofstream(directory + "stray.bin") << std::string(100, 'x');
    // The total comes from the file and is not measured: it reads 99999 although the stray file
    // holds only 100 bytes.
    EXPECT_EQ(s.f.player().toNumber(s.call(2401, 207, nullptr), false), 99999);
    EXPECT_TRUE(s.call(2401, 206, nullptr).isUndefined());
    // A stream that cannot be opened means the file is gone. The 100 bytes alone would fit in 1
    // KiB, so it is the recorded total that exceeds the limit.
    EXPECT_FALSE(std::ifstream(directory + "stray.bin").good());
    EXPECT_EQ(s.f.player().toNumber(s.call(2401, 207, nullptr), false), 0);
    s.f.player().setCurrentSecurityContext(before);
  }
  // If the variable was unset before, it is removed again and not left as an empty string.
  if (savedCache != nullptr) setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CACHE_HOME");
  std::filesystem::remove_all(root);
}

}  // namespace
