// Tests of a sound object's ID3 data: the collection of a loading file's
// ID3v2 tag and its one announcement, the ID3v1 block, hostile headers and
// frames, and the id3 object of a tagged MP3 character, compared with what
// ffprobe reads from the same file (made at test time by ffmpeg).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "older/natives/sound_natives.h"
#include "tests/older/natives/natives_test_support.h"

namespace sound_id3_test {

using natives_test::OlderFixture;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSoundClass = 500;

void syncsafe(Bytes& out, std::uint32_t n) {
  for (int shift = 21; shift >= 0; shift -= 7) out.push_back(std::uint8_t((n >> shift) & 0x7F));
}

// A frame of an ID3v2.3 tag; text frames get the Latin-1 encoding byte.
Bytes frame(const char* id, const std::string& text, std::int32_t declaredSize = -1) {
  Bytes body = {0};
  body.insert(body.end(), text.begin(), text.end());
  Bytes out(id, id + 4);
  const std::uint32_t size = declaredSize >= 0 ? std::uint32_t(declaredSize) : std::uint32_t(body.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(size >> shift));
  out.push_back(0);
  out.push_back(0);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes comment(const std::string& text) {
  Bytes body = {0, 'e', 'n', 'g', 0};
  body.insert(body.end(), text.begin(), text.end());
  Bytes out = {'C', 'O', 'M', 'M'};
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(body.size() >> shift));
  out.push_back(0);
  out.push_back(0);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A tag of the frames (major version as given), padded with 16 zeros.
Bytes tag(std::vector<Bytes> frames, std::uint8_t major = 3) {
  Bytes body;
  for (const Bytes& f : frames) body.insert(body.end(), f.begin(), f.end());
  body.resize(body.size() + 16);
  Bytes out = {'I', 'D', '3', major, 0, 0};
  syncsafe(out, std::uint32_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// An ID3v1 block; track >= 0 makes it version 1.1.
Bytes id3v1(const char* title, const char* comment30, int track, std::uint8_t genre) {
  Bytes b(128, 0);
  std::memcpy(b.data(), "TAG", 3);
  std::memcpy(b.data() + 3, title, std::strlen(title));
  std::memcpy(b.data() + 33, "Artist", 6);
  std::memcpy(b.data() + 63, "Album", 5);
  std::memcpy(b.data() + 93, "1999", 4);
  std::memcpy(b.data() + 97, comment30, std::min<std::size_t>(30, std::strlen(comment30)));
  if (track >= 0) {
    b[125] = 0;
    b[126] = std::uint8_t(track);
  }
  b[127] = genre;
  return b;
}

struct Id3Stage {
  OlderFixture f;
  explicit Id3Stage(swfw::TagStream tags = empty()) : f(8, tags) {}
  static swfw::TagStream empty() {
    swfw::TagStream tags;
    tags.add(swfw::showFrame()).add(swfw::endTag());
    return tags;
  }
  // A sound as a load leaves it: character 1, an "id3" accessor on its
  // prototype and an "onID3" recorder.
  ScriptObject* loadedSound() {
    ScriptObject* o = f.object();
    ScriptObject* proto = f.object();
    o->setProto(OlderFixture::value(proto), 0);
    f.callNative(kSoundClass, 17, o, {}, true);
    static_cast<void>(proto->addNativePropertyByName("id3", findNativeDispatcher(kSoundClass), 32, 0, 0));
    o->setMember(f.name("onID3"), f.recorder(), 0);
    soundRecordOf(o)->characterId = 1;
    return o;
  }
  void feed(ScriptObject* o, const Bytes& bytes, std::int32_t kind, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, bytes.size());
    processSoundID3(f.player(), o, bytes.data() + from, std::int32_t(to - from), kind);
  }
  // The id3 object's string members.
  std::map<std::string, std::string> members(ScriptObject* o) {
    ScriptAtom value;
    readSoundID3(f.player(), o, value);
    std::map<std::string, std::string> out;
    auto* id3 = static_cast<ScriptObject*>(value.object());
    if (id3 == nullptr) return out;
    for (std::int32_t i = 0; i < id3->ownSlotCount(); ++i) {
      ScriptSlot* slot = id3->ownSlotAt(i);
      if (slot == nullptr || slot->m_name.get().isUndefined()) continue;
      const std::string name = f.text(slot->m_name.get());
      out[name] = name == "COMM" ? natives_test::elements(f, slot->m_value.get().object()) : f.text(slot->m_value.get());
    }
    return out;
  }
};

// A tag that arrives in three chunks is announced once, after the third,
// with the one argument true; later chunks announce nothing.
TEST(SoundId3Test, ACollectedTagIsAnnouncedOnce) {
  Id3Stage s;
  ScriptObject* sound = s.loadedSound();
  const Bytes t = tag({frame("TIT2", "Title"), frame("TPE1", "Artist")});
  const std::size_t third = t.size() / 3;
  s.feed(sound, t, kID3Chunk, 0, third);
  s.feed(sound, t, kID3Chunk, third, 2 * third);
  EXPECT_TRUE(s.f.calls.empty());
  Bytes rest(t.begin() + std::ptrdiff_t(2 * third), t.end());
  rest.resize(rest.size() + 500, 0xFF);  // audio follows the tag
  s.feed(sound, rest, kID3Chunk);
  ASSERT_EQ(s.f.calls.size(), 1u);
  ASSERT_EQ(s.f.calls[0].args.size(), 1u);
  EXPECT_EQ(s.f.calls[0].args[0], ScriptAtom(true));
  s.feed(sound, rest, kID3Chunk);
  EXPECT_EQ(s.f.calls.size(), 1u);
  EXPECT_EQ(s.members(sound)["songname"], "Title");
  EXPECT_EQ(s.members(sound)["TPE1"], "Artist");
}

// A collected object of the newer model standing for a sound: counts the
// "id3" events it would dispatch.
class CountingPeer final : public Vxgc::GCFinalizedObject, public SoundEventPeer {
 public:
  explicit CountingPeer(int* heard) : m_heard(heard) {}
  [[nodiscard]] const void* eventPeerObject() const override { return static_cast<const GCFinalizedObject*>(this); }
  void dispatchID3Event() override { ++*m_heard; }

 private:
  int* m_heard;
};

// With a peer the announcement is its "id3" event instead of "onID3"; a
// peer that has been collected leaves the sound announcing to "onID3".
TEST(SoundId3Test, APeerHearsTheAnnouncementUntilItIsGone) {
  Id3Stage s;
  const Bytes t = tag({frame("TIT2", "Title")});
  int heard = 0;
  ScriptObject* first = s.loadedSound();
  auto* peer = new (s.f.player().getCollector()) CountingPeer(&heard);
  s.f.player().model()->setSoundEventPeer(s.f.player(), first, peer);
  s.feed(first, t, kID3Chunk, 0, t.size() / 2);
  EXPECT_EQ(heard, 0);
  s.feed(first, t, kID3Chunk, t.size() / 2);
  s.feed(first, t, kID3Chunk);
  EXPECT_EQ(heard, 1) << "once, after the tag is complete";
  EXPECT_TRUE(s.f.calls.empty()) << "onID3 is not called";

  ScriptObject* second = s.loadedSound();
  s.f.player().model()->setSoundEventPeer(s.f.player(), second, peer);
  delete peer;
  s.feed(second, t, kID3Chunk);
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(s.f.calls.size(), 1u);
  // Objects that are not sounds take no peer.
  s.f.player().model()->setSoundEventPeer(s.f.player(), s.f.object(), nullptr);
}

TEST(SoundId3Test, VersionTwoTagsAreNeverCollected) {
  Id3Stage s;
  ScriptObject* sound = s.loadedSound();
  const Bytes t = tag({frame("TT2", "Old")}, 2);
  s.feed(sound, t, kID3Chunk);
  EXPECT_EQ(soundRecordOf(sound)->id3v2, nullptr);
  EXPECT_TRUE(s.f.calls.empty());
  EXPECT_TRUE(s.members(sound).empty());
}

// ID3v1.1: a 28-byte comment and a track; trailing blanks go, leading stay.
// A block without byte 125 zero has a 30-byte comment and no track.
TEST(SoundId3Test, TheLastBlockGivesTheVersionOneMembers) {
  Id3Stage s;
  ScriptObject* sound = s.loadedSound();
  s.feed(sound, id3v1("  Song   ", "0123456789012345678901234567XY", 0, 255), kID3LastBytes);
  EXPECT_EQ(s.f.calls.size(), 1u) << "a new ID3v1 block is announced";
  const std::map<std::string, std::string> v11 = {{"songname", "  Song"}, {"artist", "Artist"}, {"album", "Album"},
                                                  {"year", "1999"},        {"comment", "0123456789012345678901234567"},
                                                  {"track", "0"},          {"genre", "255"}};
  EXPECT_EQ(s.members(sound), v11);
  s.feed(sound, id3v1("Song", "012345678901234567890123456789", -1, 17), kID3LastBytes);
  auto v10 = s.members(sound);
  EXPECT_EQ(v10["comment"], "012345678901234567890123456789");
  EXPECT_EQ(v10.count("track"), 0u);
  EXPECT_EQ(s.f.calls.size(), 1u) << "a block that replaces one is not announced again";
}

TEST(SoundId3Test, TwoCommentsAndOtherFrames) {
  Id3Stage s;
  ScriptObject* sound = s.loadedSound();
  s.feed(sound, id3v1("V1 title", "v1", 3, 1), kID3LastBytes);
  s.feed(sound, tag({comment("first"), frame("TIT2", "V2 title"), frame("TCOM", "x"), comment("second")}), kID3Chunk);
  const auto m = s.members(sound);
  EXPECT_EQ(m.at("comment"), "second");
  EXPECT_EQ(m.at("COMM"), "first|second");
  EXPECT_EQ(m.at("songname"), "V2 title") << "version 2 values replace version 1 values";
  EXPECT_EQ(m.at("TIT2"), "V2 title");
  EXPECT_EQ(m.at("TCOM"), "x");
  EXPECT_EQ(m.at("artist"), "Artist");
}

// A header may announce any size: nothing large is allocated for bytes that
// do not come, and frames that run past the tag end the reading with what
// was complete.
TEST(SoundId3Test, HostileHeadersAndFrames) {
  Id3Stage s;
  ScriptObject* huge = s.loadedSound();
  Bytes announced = {'I', 'D', '3', 3, 0, 0};
  syncsafe(announced, (256u << 20) - 11);  // 256 MB with the header
  announced.resize(110, 0x41);
  s.feed(huge, announced, kID3Chunk);
  EXPECT_EQ(soundRecordOf(huge)->id3v2, nullptr) << "beyond the cap: not collected";

  ScriptObject* large = s.loadedSound();
  Bytes megabyte = {'I', 'D', '3', 3, 0, 0};
  syncsafe(megabyte, 1u << 20);
  megabyte.resize(110, 0x41);
  s.feed(large, megabyte, kID3Chunk);
  ASSERT_NE(soundRecordOf(large)->id3v2, nullptr);
  EXPECT_EQ(soundRecordOf(large)->id3v2->bytes.size(), 110u);
  EXPECT_LE(soundRecordOf(large)->id3v2->bytes.capacity(), 4096u);
  EXPECT_TRUE(s.f.calls.empty());

  for (const std::int32_t declared : {1000, 0x7FFFFFFF, 3}) {
    ScriptObject* sound = s.loadedSound();
    Bytes t = tag({frame("TIT2", "Kept"), frame("TPE1", "Overlong", declared)});
    s.feed(sound, t, kID3Chunk);
    const auto m = s.members(sound);
    EXPECT_EQ(m.count("songname") ? m.at("songname") : "", "Kept") << declared;
  }
  // A tag cut short in its header's middle collects nothing.
  ScriptObject* cut = s.loadedSound();
  s.feed(cut, Bytes{'I', 'D', '3', 3}, kID3Chunk);
  EXPECT_EQ(soundRecordOf(cut)->id3v2, nullptr);
}

// ---- a tagged MP3 character against ffprobe ----

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  return out;
}

Bytes readFile(const std::string& path) {
  Bytes out;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return out;
  std::uint8_t buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) out.insert(out.end(), buffer, buffer + n);
  std::fclose(in);
  return out;
}

TEST(SoundId3Test, AnMp3CharactersTagsMatchFfprobe) {
  const std::string path = std::string(testing::TempDir()) + "id3_" + std::to_string(::getpid()) + ".mp3";
  const std::string make =
      "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.5 -ac 1 -ar 44100 -c:a libmp3lame -b:a 64k "
      "-metadata title='Song  ' -metadata artist='  Artist' -metadata album=Album -metadata date=2001 "
      "-metadata comment='A comment' -metadata track=7 -metadata genre=Rock -id3v2_version 3 -write_id3v1 1 '" +
      path + "' 2>&1";
  ASSERT_EQ(run(make), "") << "ffmpeg (in .ci/packages) makes the file";
  const Bytes mp3 = readFile(path);
  ASSERT_GT(mp3.size(), 1000u);
  // ffprobe's tags: "TAG:name=value" lines.
  std::map<std::string, std::string> probe;
  const std::string listing =
      run("ffprobe -v quiet -show_entries format_tags -of default=noprint_wrappers=1 '" + path + "'");
  std::remove(path.c_str());
  for (std::size_t at = 0; at < listing.size();) {
    const std::size_t end = listing.find('\n', at);
    const std::string line = listing.substr(at, end - at);
    at = end == std::string::npos ? listing.size() : end + 1;
    const std::size_t eq = line.find('=');
    if (line.rfind("TAG:", 0) == 0 && eq != std::string::npos) probe[line.substr(4, eq - 4)] = line.substr(eq + 1);
  }

  Bytes data = {0, 0};  // the seek word
  data.insert(data.end(), mp3.begin(), mp3.end());
  swfw::TagStream tags;
  tags.add(swfw::defineSound({1, 2, 3, true, false, 22050, data}));
  tags.add(swfw::exportAssets({{1, "tagged"}}));
  tags.add(swfw::showFrame()).add(swfw::endTag());
  Id3Stage s(tags);
  ScriptObject* sound = s.f.object();
  sound->setProto(OlderFixture::value(s.f.object()), 0);
  s.f.callNative(kSoundClass, 17, sound, {}, true);
  natives_test::callFromMovie(s.f, kSoundClass, 7, sound, {s.f.string("tagged")});
  const auto m = s.members(sound);
  const std::pair<const char*, const char*> pairs[] = {{"songname", "title"}, {"artist", "artist"},
                                                       {"album", "album"},     {"year", "date"},
                                                       {"comment", "comment"}, {"track", "track"},
                                                       {"genre", "genre"}};
  for (const auto& [ours, theirs] : pairs) {
    ASSERT_TRUE(probe.count(theirs)) << theirs;
    ASSERT_TRUE(m.count(ours)) << ours;
    EXPECT_EQ(m.at(ours), probe.at(theirs)) << ours;
  }
  // The attached character's tag is announced on each check with no data.
  sound->setMember(s.f.name("onID3"), s.f.recorder(), 0);
  processSoundID3(s.f.player(), sound, nullptr, 0, kID3NoData);
  processSoundID3(s.f.player(), sound, nullptr, 0, kID3NoData);
  EXPECT_EQ(s.f.calls.size(), 2u);
}

}  // namespace sound_id3_test
