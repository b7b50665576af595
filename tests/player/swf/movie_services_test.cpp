// Tests of the movie's load-time services: the debugger decision and the
// debug file's address, the data as text, the URL texts re-encoded for the
// real version, a buffer shared with other movies, the attachment test, the
// refusal of code in movies loaded from bytes, progress reports, and the
// timeline's sound decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host/host_settings.h"
#include "player/swf/load_helpers.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "tests/player/swf/test_movie_host.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

// A system code page other than UTF-8, so that conversions show.
HostSettings windows1252() {
  HostSettings settings;
  settings.systemCodePage = 1252;
  return settings;
}

using Bytes = std::vector<std::uint8_t>;

void pushAll(ScriptPlayer& movie, const Bytes& b) { movie.pushSwfData(b.data(), static_cast<std::int32_t>(b.size())); }

Bytes movieWithTags(const swfw::TagStream& tags, std::uint8_t version = 10) {
  swfw::MovieHeader header;
  header.version = version;
  return swfw::writeSwf(header, tags, swfw::Compression::kNone);
}

TEST(DebuggerScanTest, DebuggerTagsOfTheFirstFrameDecide) {
  struct Case {
    const char* name;
    bool actionScript3;
    int modeBefore;
    std::vector<std::uint16_t> tags;  // before the first ShowFrame (0: a ShowFrame first)
    int modeAfter;
    bool requested;
  };
  const Case cases[] = {
      {"older_debug_id", false, 2, {swfw::kDebugId}, 0, true},
      {"older_enable_debugger", false, 2, {swfw::kSetBackgroundColor, swfw::kEnableDebugger2}, 0, true},
      {"newer_model", true, 2, {swfw::kEnableDebugger2}, 1, false},
      {"mode_of_the_other_model", false, 1, {swfw::kDebugId}, 1, false},
      {"no_debugger_tag", false, 2, {swfw::kSetBackgroundColor}, 2, false},
      {"after_the_first_frame", false, 2, {0, swfw::kDebugId}, 2, false},
  };
  for (const Case& c : cases) {
    swfw::TagStream tags;
    tags.add(swfw::fileAttributes(c.actionScript3 ? swfw::kActionScript3 : 0));
    for (std::uint16_t code : c.tags) {
      if (code == 0)
        tags.add(swfw::showFrame());
      else
        tags.add(code, Bytes(16, 0xAB));
    }
    tags.add(swfw::showFrame()).add(swfw::endTag());
    TestMovieHost host;
    host.mode = c.modeBefore;
    ScriptPlayer movie(host);
    movie.m_url.text = "http://example.test/dir/movie.swf?x=1";
    pushAll(movie, movieWithTags(tags));
    EXPECT_EQ(movie.m_isActionScript3, c.actionScript3) << c.name;
    EXPECT_FALSE(movie.m_debuggerScan) << c.name;
    EXPECT_EQ(host.mode, c.modeAfter) << c.name;
    const std::vector<std::string> expected =
        c.requested ? std::vector<std::string>{"http://example.test/dir/movie.swd?x=1"} : std::vector<std::string>{};
    EXPECT_EQ(host.debugRequests, expected) << c.name;
  }
}

// The first frame waits while the decision is open, and the decision is made
// once however the data arrives.
TEST(DebuggerScanTest, FirstFrameWaitsForTheDecision) {
  swfw::TagStream tags;
  tags.add(swfw::fileAttributes(0)).add(swfw::kSetBackgroundColor, Bytes(3, 0));
  tags.add(swfw::kDebugId, Bytes(16, 1)).add(swfw::showFrame()).add(swfw::endTag());
  const Bytes file = movieWithTags(tags);
  TestMovieHost host;
  host.rootMovie = true;
  host.shownFirstFrame = false;
  ScriptPlayer movie(host);
  movie.m_url.text = "file:///app/main";
  const std::size_t cut = file.size() - 20;  // inside the DebugID tag
  movie.pushSwfData(file.data(), static_cast<std::int32_t>(cut));
  movie.processData();
  EXPECT_TRUE(movie.m_debuggerScan);
  EXPECT_EQ(host.gotoCalls, 0);
  movie.pushSwfData(file.data() + cut, static_cast<std::int32_t>(file.size() - cut));
  movie.processData();
  movie.processData();
  EXPECT_EQ(host.debugRequests, std::vector<std::string>{"file:///app/main.swd"});
  EXPECT_TRUE(host.shownFirstFrame);
}

TEST(DebugInfoUrlTest, Table) {
  const struct {
    const char* url;
    const char* expected;
  } cases[] = {
      {"http://a.test/m.swf", "http://a.test/m.swd"},
      {"http://a.test/m.swf?x=1", "http://a.test/m.swd?x=1"},
      {"http://a.test/m.SWF", "http://a.test/m.SWd"},
      {"http://a.test/movie", "http://a.test/movie.swd"},
      {"http://a.test/movie?q=m.swf", "http://a.test/movie.swd?q=m.swf"},
      {"res://RESOURCE_ID_7/m.swf", ""},
      {"", ".swd"},
  };
  for (const auto& c : cases) EXPECT_EQ(debugInfoUrl(c.url), c.expected) << c.url;
}

TEST(MovieDataTextTest, ByteOrderMarksAndCodePage) {
  const struct {
    const char* name;
    Bytes data;
    bool codePage;
    std::string expected;
    int codePageUses;
  } cases[] = {
      {"plain", {'a', '=', '1'}, false, "a=1", 0},
      {"utf16_big_endian", {0xFE, 0xFF, 0, 'h', 0, 'i', 0x20, 0xAC}, false, "hi\xE2\x82\xAC", 0},
      {"utf16_little_endian", {0xFF, 0xFE, 'h', 0, 'i', 0, 'x'}, false, "hi", 0},
      {"utf8_mark_skipped", {0xEF, 0xBB, 0xBF, 'o', 'k'}, true, "ok", 0},
      {"ends_at_nul", {'a', 0, 'b'}, false, "a", 0},
      {"code_page", {'c', 'a', 'f', 0xE9}, true, "caf\xC3\xA9", 1},
      {"mark_alone", {0xFE, 0xFF}, false, "", 0},
  };
  ScopedHostSettings codePage(windows1252());
  for (const auto& c : cases) {
    TestMovieHost host;
    host.codePage = c.codePage;
    ScriptPlayer movie(host);
    movie.m_hasScriptTarget = true;
    pushAll(movie, c.data);
    EXPECT_EQ(movie.getDataText(true), c.expected) << c.name;
    EXPECT_EQ(host.codePageUses, c.codePageUses) << c.name;
  }
  TestMovieHost host;
  ScriptPlayer empty(host);
  EXPECT_EQ(empty.getDataText(false), "");
}

// Texts of a movie loaded by URL follow its real version when the version
// assumed before its header lies on the other side of 6.
TEST(MovieUrlTest, TextsFollowTheRealVersion) {
  swfw::TagStream tags;
  tags.add(swfw::showFrame()).add(swfw::endTag());
  const struct {
    std::uint8_t version;
    const char* expected;
  } cases[] = {{5, "caf\xE9"}, {6, "caf\xC3\xA9"}, {10, "caf\xC3\xA9"}};
  ScopedHostSettings codePage(windows1252());
  for (const auto& c : cases) {
    TestMovieHost host;
    ScriptPlayer movie(host);
    movie.m_url.text = "caf\xC3\xA9";
    movie.m_finalUrl.text = "caf\xC3\xA9";
    pushAll(movie, movieWithTags(tags, c.version));
    EXPECT_EQ(movie.m_url.text, c.expected) << int(c.version);
    EXPECT_EQ(movie.urlText(true), c.expected) << int(c.version);
    EXPECT_TRUE(movie.m_url.converted);
    // Once converted, a second file does not convert again.
    movie.reset();
    pushAll(movie, movieWithTags(tags, c.version));
    EXPECT_EQ(movie.m_url.text, c.expected) << int(c.version);
  }
}

TEST(SharedBufferTest, UsersLoseTheBufferOrKeepItAlive) {
  swfw::TagStream tags;
  tags.add(swfw::defineBinaryData(1, Bytes(64, 7))).add(swfw::showFrame()).add(swfw::endTag());
  const Bytes file = movieWithTags(tags);

  // The owner resets: its users are told to release their clips' data.
  {
    TestMovieHost host;
    ScriptPlayer owner(host), a(host), b(host);
    pushAll(owner, file);
    owner.shareBufferWith(a);
    owner.shareBufferWith(b);
    ASSERT_EQ(owner.sharedBuffer()->useCount, 3);
    EXPECT_EQ(a.buffer(), owner.buffer());
    owner.reset();
    EXPECT_EQ(host.sharedReleased, (std::vector<ScriptPlayer*>{&a, &b}));
    EXPECT_EQ(a.sharedBuffer(), nullptr);
    EXPECT_EQ(a.buffer(), nullptr);
  }
  // While the player is corrupt the buffer is left to its users, and the
  // last one frees it.
  {
    TestMovieHost host;
    auto owner = std::make_unique<ScriptPlayer>(host);
    ScriptPlayer a(host);
    pushAll(*owner, file);
    owner->shareBufferWith(a);
    host.corruptFlags = 1;
    owner.reset();
    ASSERT_NE(a.buffer(), nullptr);
    EXPECT_EQ(std::memcmp(a.buffer(), "FWS", 3), 0);
    EXPECT_TRUE(host.sharedReleased.empty());
    a.reset();
    EXPECT_EQ(a.sharedBuffer(), nullptr);
  }
  // A user leaving first only drops its use.
  {
    TestMovieHost host;
    ScriptPlayer owner(host), a(host);
    pushAll(owner, file);
    owner.shareBufferWith(a);
    a.reset();
    EXPECT_EQ(owner.sharedBuffer()->useCount, 1);
    EXPECT_NE(owner.buffer(), nullptr);
  }
}

class Headers : public ResponseHeaders {
 public:
  explicit Headers(const char* disposition) : m_disposition(disposition) {}
  const char* find(const char* name) const override {
    return std::strcmp(name, "Content-Disposition") == 0 ? m_disposition : nullptr;
  }

 private:
  const char* m_disposition;
};

TEST(LoadHelpersTest, Attachment) {
  const struct {
    const char* name;
    bool stream;
    const char* disposition;  // null: no header
    bool attachment;
  } cases[] = {
      {"capitals_and_file_name", true, "ATTACHMENT; filename=\"m.swf\"", true},
      {"inline", true, "inline", false},
      {"no_header", true, nullptr, false},
      {"no_stream", false, "attachment", false},
  };
  int stream = 0;
  for (const auto& c : cases) {
    TestMovieHost host;
    ScriptPlayer movie(host);
    movie.m_networkStream = c.stream ? &stream : nullptr;
    movie.setResponseHeaders(std::make_unique<Headers>(c.disposition));
    EXPECT_EQ(isAttachment(movie), c.attachment) << c.name;
  }
}

TEST(LoadHelpersTest, CodeInMoviesLoadedFromBytes) {
  const struct {
    const char* name;
    bool loaderInfo, forbid, marked;
    bool stopped;
    std::vector<std::string> calls;
  } cases[] = {
      {"no_loader_info", false, true, true, false, {}},
      {"code_allowed", true, false, false, false, {}},
      {"thrown", true, true, true, true, {"cancel", "forget", "clear", "throw 3015"}},
      {"event", true, true, false, true, {"cancel", "forget", "event 3015", "clear"}},
  };
  for (const auto& c : cases) {
    TestMovieHost host;
    host.loaderInfo = c.loaderInfo;
    host.forbidCode = c.forbid;
    host.fromBytesMarked = c.marked;
    ScriptPlayer movie(host);
    EXPECT_EQ(checkLoadedBytesCode(movie), c.stopped) << c.name;
    EXPECT_EQ(host.calls, c.calls) << c.name;
  }
}

TEST(LoadHelpersTest, ProgressAndStageRoots) {
  int displayObject = 0, stage = 0, other = 0, sprite = 0;
  auto* root = reinterpret_cast<SObject*>(&sprite);
  const struct {
    const char* name;
    bool loaderInfo, engine;
    const void* parent;
    const void* owned;
    bool stageRoot;
    std::vector<std::string> calls;
  } cases[] = {
      {"loader_info", true, true, &stage, &displayObject, true, {"bytes 500"}},
      {"stage_root", false, true, &stage, &displayObject, true, {"progress"}},
      {"no_script_engine", false, false, &stage, &displayObject, true, {}},
      {"parent_not_stage", false, true, &other, &displayObject, false, {}},
      {"owned_elsewhere", false, true, &stage, &other, false, {}},
      {"no_parent", false, true, nullptr, &displayObject, false, {}},
  };
  for (const auto& c : cases) {
    TestMovieHost host;
    host.loaderInfo = c.loaderInfo;
    host.scriptEngine = c.engine;
    host.displayObject = &displayObject;
    host.parentObject = c.parent;
    host.stage = &stage;
    host.ownedObject = c.owned;
    ScriptPlayer movie(host);
    movie.storeRootObject(root);
    EXPECT_EQ(isStageRoot(movie, root), c.stageRoot) << c.name;
    EXPECT_FALSE(isStageRoot(movie, nullptr)) << c.name;
    reportProgress(movie, 500);
    EXPECT_EQ(host.calls, c.calls) << c.name;
  }
}

TEST(ScriptThreadServicesTest, OneSoundDecoderPerTimeline) {
  TestMovieHost host;
  ScriptThread timeline(host);
  SCharacter first(nullptr, 1, kCharSound, 14), second(nullptr, 2, kCharSound, 14);
  const std::uint8_t data[4] = {};
  EXPECT_EQ(timeline.getSoundDecoder(data, first), 7);
  EXPECT_EQ(timeline.getSoundDecoder(data, first), 7);
  EXPECT_EQ(host.decodersMade, 1) << "the kept decoder serves its sound again";
  EXPECT_EQ(timeline.getSoundDecoder(data, second), 7);
  EXPECT_EQ(host.decodersMade, 2);
  EXPECT_EQ(host.decodes, (std::vector<const SCharacter*>{&first, &first, &second}));
  host.makeDecoders = false;
  EXPECT_EQ(timeline.getSoundDecoder(data, first), 0) << "no decoder for the sound";
  EXPECT_EQ(timeline.getActionList(), nullptr) << "no collector, no list";
}

}  // namespace
