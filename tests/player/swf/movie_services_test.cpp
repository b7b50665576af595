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
#include "player/swf/movie_loaders.h"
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

// Hands over the complete data in one call; tests that care how data is split call pushSwfData
// themselves.
void pushAll(ScriptPlayer& movie, const Bytes& b) { movie.pushSwfData(b.data(), static_cast<std::int32_t>(b.size())); }

// Writes the file uncompressed, so tests can count tag bytes back from its end and find the "FWS"
// signature in the buffer.
Bytes movieWithTags(const swfw::TagStream& tags, std::uint8_t version = 10) {
  swfw::MovieHeader header;
  header.version = version;
  return swfw::writeSwf(header, tags, swfw::Compression::kNone);
}

TEST(DebuggerScanTest, DebuggerTagsOfTheFirstFrameDecide) {
  struct Case {
    const char* name;
    bool actionScript3;
    // Value of host.mode before any data. The cases start from 2, except the one that starts from
    // 1 to show that an older movie's debugger tag leaves that mode alone.
    int modeBefore;
    std::vector<std::uint16_t> tags;  // before the first ShowFrame (0: a ShowFrame first)
    int modeAfter;
    // Whether the debug file's address is requested. In the table this goes with the mode changing
    // from 2 to 0; the ActionScript 3 movie moves from 2 to 1 and requests nothing.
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
    // The attributes tag goes first because the decision depends on the script model: the same
    // EnableDebugger2 tag ends in mode 0 for an older movie and in mode 1 for an ActionScript 3
    // one.
    tags.add(swfw::fileAttributes(c.actionScript3 ? std::uint32_t{swfw::kActionScript3} : 0u));
    // A 0 in the list becomes a ShowFrame, so {0, kDebugId} puts the DebugID tag in the second
    // frame, where it must no longer count.
    for (std::uint16_t code : c.tags) {
      if (code == 0)
        tags.add(swfw::showFrame());
      else
        tags.add(code, Bytes(16, 0xAB));
    }
    // The closing ShowFrame ends the first frame in the cases without a debugger tag too, so the
    // scan has a point at which to give up.
    tags.add(swfw::showFrame()).add(swfw::endTag());
    TestMovieHost host;
    host.mode = c.modeBefore;
    ScriptPlayer movie(host);
    // Set before the data is pushed, because the request is made from this address while the tags
    // arrive. The query shows that only the part before "?" changes.
    movie.m_url.text = "http://example.test/dir/movie.swf?x=1";
    pushAll(movie, movieWithTags(tags));
    EXPECT_EQ(movie.m_isActionScript3, c.actionScript3) << c.name;
    // The scan must be over in every case, including those that found no debugger tag; an open
    // scan would hold back the first frame.
    EXPECT_FALSE(movie.m_debuggerScan) << c.name;
    EXPECT_EQ(host.mode, c.modeAfter) << c.name;
    // Comparing the whole list also catches a second request for the same movie.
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
  // A root movie whose first frame has not been shown yet: from this state processData is expected
  // to go to the frame as soon as nothing holds it back.
  host.rootMovie = true;
  host.shownFirstFrame = false;
  ScriptPlayer movie(host);
  movie.m_url.text = "file:///app/main";
  // ShowFrame and End take 2 bytes each and the DebugID body 16, together 20, so the cut falls
  // where that body starts: the tag has been announced but is not complete.
  const std::size_t cut = file.size() - 20;  // inside the DebugID tag
  movie.pushSwfData(file.data(), static_cast<std::int32_t>(cut));
  movie.processData();
  // A debugger tag that is only partly there must not close the scan.
  EXPECT_TRUE(movie.m_debuggerScan);
  EXPECT_EQ(host.gotoCalls, 0);
  movie.pushSwfData(file.data() + cut, static_cast<std::int32_t>(file.size() - cut));
  movie.processData();
  // The extra call changes nothing: the list below still holds a single request.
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

// A byte order mark outranks the code page setting: the UTF-8 mark case asks for the code page and
// still never uses it. UTF-16 units become UTF-8, so 20 AC turns into E2 82 AC, and an odd last
// byte, the 'x' of the little-endian case, is dropped.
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
  // Declared outside the loop so that code page 1252 is in force for every case; there the byte E9
  // is é, which becomes C3 A9 in UTF-8.
  ScopedHostSettings codePage(windows1252());
  for (const auto& c : cases) {
    TestMovieHost host;
    host.codePage = c.codePage;
    ScriptPlayer movie(host);
    // These bytes are plain data without a SWF header, so the script target is set before the
    // first of them arrives.
    movie.m_hasScriptTarget = true;
    pushAll(movie, c.data);
    EXPECT_EQ(movie.getDataText(true), c.expected) << c.name;
    EXPECT_EQ(host.codePageUses, c.codePageUses) << c.name;
  }
  TestMovieHost host;
  // No data was ever pushed to this movie; its text is empty.
  ScriptPlayer empty(host);
  EXPECT_EQ(empty.getDataText(false), "");
}

// Texts of a movie loaded by URL follow its real version when the version
// assumed before its header lies on the other side of 6.
TEST(MovieUrlTest, TextsFollowTheRealVersion) {
  swfw::TagStream tags;
  tags.add(swfw::showFrame()).add(swfw::endTag());
  // Below version 6 the text ends up in the system code page, so C3 A9 shrinks to the single byte
  // E9; from version 6 on it stays UTF-8.
  const struct {
    std::uint8_t version;
    const char* expected;
  } cases[] = {{5, "caf\xE9"}, {6, "caf\xC3\xA9"}, {10, "caf\xC3\xA9"}};
  ScopedHostSettings codePage(windows1252());
  for (const auto& c : cases) {
    TestMovieHost host;
    ScriptPlayer movie(host);
    movie.m_url.text = "caf\xC3\xA9";
    // Both addresses get the same text, so urlText must give the expected result whichever of the
    // two it reads.
    movie.m_finalUrl.text = "caf\xC3\xA9";
    pushAll(movie, movieWithTags(tags, c.version));
    EXPECT_EQ(movie.m_url.text, c.expected) << int(c.version);
    EXPECT_EQ(movie.urlText(true), c.expected) << int(c.version);
    // The flag is set for versions 6 and 10 as well, although their text did not change.
    EXPECT_TRUE(movie.m_url.converted);
    // Once converted, a second file does not convert again.
    movie.reset();
    // The addresses are not set again, so they must outlast reset(). For version 5 the text now
    // ends in a lone E9, which is not valid UTF-8, and a second conversion could not leave it as
    // it is.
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
    // One use for the owner and one for each of the two users. The assertion is fatal because the
    // later checks rest on this count.
    ASSERT_EQ(owner.sharedBuffer()->useCount, 3);
    EXPECT_EQ(a.buffer(), owner.buffer());
    owner.reset();
    // The users are told in the order in which they were given the buffer.
    EXPECT_EQ(host.sharedReleased, (std::vector<ScriptPlayer*>{&a, &b}));
    EXPECT_EQ(a.sharedBuffer(), nullptr);
    EXPECT_EQ(a.buffer(), nullptr);
  }
  // While the player is corrupt the buffer is left to its users, and the
  // last one frees it.
  {
    TestMovieHost host;
    // Held by a pointer so that the owner can be destroyed in mid-test while its user lives on.
    auto owner = std::make_unique<ScriptPlayer>(host);
    ScriptPlayer a(host);
    pushAll(*owner, file);
    owner->shareBufferWith(a);
    host.corruptFlags = 1;
    // This is the smart pointer's reset: it destroys the owner, unlike owner.reset() in the first
    // block, which resets a living player. The corrupt flag has to be set before it.
    owner.reset();
    ASSERT_NE(a.buffer(), nullptr);
    // Reads the bytes after the owner is gone, which works only if the buffer was left allocated
    // for its remaining user.
    EXPECT_EQ(std::memcmp(a.buffer(), "FWS", 3), 0);
    EXPECT_TRUE(host.sharedReleased.empty());
    // Here reset() is the player's own; it drops the last use.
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
    // The count falls from 2 to 1, and the owner keeps the buffer.
    EXPECT_EQ(owner.sharedBuffer()->useCount, 1);
    EXPECT_NE(owner.buffer(), nullptr);
  }
}

// Response headers with at most one entry. A null disposition makes find return null, the same
// answer as for any other name, so it stands for a missing header.
class Headers : public ResponseHeaders {
 public:
  explicit Headers(const char* disposition) : m_disposition(disposition) {}
  const char* find(const char* name) const override {
    return std::strcmp(name, "Content-Disposition") == 0 ? m_disposition : nullptr;
  }

 private:
  // Not copied: the text must outlive this object. The tests pass string literals or null.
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
  // Only the address of this variable matters; it serves as a non-null network stream.
  int stream = 0;
  for (const auto& c : cases) {
    TestMovieHost host;
    ScriptPlayer movie(host);
    movie.m_networkStream = c.stream ? &stream : nullptr;
    movie.setResponseHeaders(std::make_unique<Headers>(c.disposition));
    EXPECT_EQ(isAttachment(movie), c.attachment) << c.name;
  }
}

// Code is refused only when loader info exists and the host forbids it. The mark then selects how
// the error is reported: marked movies clear first and throw last, unmarked ones send the event
// before clearing. Since the calls are compared as a list, their order is part of the test.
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
  // These variables serve only as distinct addresses for the host to compare; their values are not
  // used.
  int displayObject = 0, stage = 0, other = 0, sprite = 0;
  // No SObject stands behind this pointer, so the code under test may compare it but must not read
  // through it.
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
    // Two conditions must hold together: the parent is the stage, and the owned object is the
    // movie's own display object. The last three cases each break one of them.
    EXPECT_EQ(isStageRoot(movie, root), c.stageRoot) << c.name;
    EXPECT_FALSE(isStageRoot(movie, nullptr)) << c.name;
    // Loader info takes precedence and receives the byte count. Without it a stage root reports
    // plain "progress", and only if there is a script engine; otherwise nothing is called.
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
  // A different sound needs a decoder of its own, which takes the place of the kept one.
  EXPECT_EQ(timeline.getSoundDecoder(data, second), 7);
  EXPECT_EQ(host.decodersMade, 2);
  EXPECT_EQ(host.decodes, (std::vector<const SCharacter*>{&first, &first, &second}));
  // The second sound has displaced the first, so asking for the first again needs a new decoder,
  // which the host now refuses to make.
  host.makeDecoders = false;
  EXPECT_EQ(timeline.getSoundDecoder(data, first), 0) << "no decoder for the sound";
  EXPECT_EQ(timeline.getActionList(), nullptr) << "no collector, no list";
}

TEST(MovieLoadersTest, KindsAnswerTheirQueries) {
  TestMovieHost host;
  ScriptPlayer movie(host);
  // The four loaders are created with new and never deleted here, because swfDataComplete deletes
  // them.
  auto* debug = new DebugInfoLoader(host, movie);
  auto* application = new ApplicationLoader(host);
  auto* netStream = new NetStreamFileLoader(host, nullptr);
  auto* policy = new PolicyFileLoader(host, nullptr);
  const struct {
    ScriptPlayer* loader;
    bool netStream, debugInfo;
  } cases[] = {{&movie, false, false},
               {debug, false, true},
               {application, false, false},
               {netStream, true, false},
               {policy, false, false}};
  // Runs before the loaders are completed, as the table's pointers to them dangle afterwards.
  for (const auto& c : cases) {
    EXPECT_EQ(c.loader->isNetStreamLoader(), c.netStream);
    EXPECT_EQ(c.loader->isDebugInfoLoader(), c.debugInfo);
  }
  // The self-deleting loaders end with their data; without an owner stream
  // or requester they only delete themselves.
  for (ScriptPlayer* loader : {static_cast<ScriptPlayer*>(application), static_cast<ScriptPlayer*>(netStream),
                               static_cast<ScriptPlayer*>(policy), static_cast<ScriptPlayer*>(debug)})
    EXPECT_FALSE(loader->swfDataComplete(true, 10));
  // The one timeline left is the movie itself.
  EXPECT_EQ(host.timelines.size(), 1u) << "the deleted loaders left the registry";
}

TEST(MovieLoadersTest, DebugInformationArrivesInPieces) {
  TestMovieHost host;
  auto movie = std::make_unique<ScriptPlayer>(host);
  ScriptPlayerHandle* handle = movie->getHandle();
  handle->addRef();  // the test's own look at it
  auto* loader = new DebugInfoLoader(host, *movie);
  // One reference each for the movie, the test and the loader.
  EXPECT_EQ(handle->count, 3);
  const Bytes data(60, 0x5A);
  // Offsets 0, 10 and 30 with lengths 10, 20 and 30 cover the 60 bytes without a gap.
  for (std::size_t at : {0, 10, 30}) {
    const std::int32_t length = at == 0 ? 10 : at == 10 ? 20 : 30;
    loader->streamData(data.data() + at, length);
  }
  EXPECT_EQ(loader->m_bytesLoaded, 60);
  EXPECT_EQ(loader->bufferCapacity(), 2059u) << "10 + 2049, and the next two pieces fit";
  // The total length follows the buffer's capacity, not the 60 bytes received.
  EXPECT_EQ(loader->m_totalLength, 2059);
  // Destroys the movie, which clears the handle's player and gives up one of the three references.
  movie.reset();
  EXPECT_EQ(handle->player, nullptr) << "the loader's reference keeps the handle";
  EXPECT_EQ(handle->count, 2);
  EXPECT_FALSE(loader->swfDataComplete(true, 10)) << "the loader is gone";
  EXPECT_EQ(handle->count, 1) << "and its reference with it";
  // Drops the last reference, so the handle must not be used after this.
  handle->release();
  EXPECT_EQ(host.calls, std::vector<std::string>{"operation done"});
}

// An announced size is reserved at once unless the first piece is larger. When a piece does not
// fit, the capacity becomes the larger of the needed size and 1.2 times the old one: 110 bytes
// give 120 (100 * 1.2), 610 bytes exceed 144 and give 610, and 615 bytes give 732 (610 * 1.2).
TEST(MovieLoadersTest, ApplicationFileInTheSniffBuffer) {
  const struct {
    const char* name;
    std::int32_t announced;
    std::vector<std::int32_t> pieces;
    std::vector<std::int32_t> capacities;  // after each piece
  } cases[] = {
      {"announced", 100000, {1000, 2000}, {100000, 100000}},
      {"not_announced", 0, {100, 10, 500, 5}, {100, 120, 610, 732}},
      {"announced_smaller_than_the_piece", 50, {80}, {80}},
  };
  for (const auto& c : cases) {
    TestMovieHost host;
    auto* loader = new ApplicationLoader(host);
    loader->setBytesTotal(c.announced);
    std::int32_t total = 0;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      // Each piece is filled with its own index, so the last byte in the buffer tells whether the
      // last piece landed at the end.
      const Bytes piece(static_cast<std::size_t>(c.pieces[i]), static_cast<std::uint8_t>(i));
      loader->streamData(piece.data(), c.pieces[i]);
      total += c.pieces[i];
      EXPECT_EQ(loader->sniffCapacity(), c.capacities[i]) << c.name << " " << i;
    }
    EXPECT_EQ(loader->sniffLength(), total) << c.name;
    EXPECT_EQ(loader->bytesReceived(), total) << c.name;
    EXPECT_EQ(loader->sniffData()[total - 1], static_cast<std::uint8_t>(c.pieces.size() - 1)) << c.name;
    // An empty piece with a null pointer is accepted and counts nothing.
    loader->streamData(nullptr, 0);
    EXPECT_EQ(loader->bytesReceived(), total) << c.name;
    // Must come last, since the loader deletes itself here.
    EXPECT_FALSE(loader->swfDataComplete(true, 10));
  }
}

// Turns each call into a line of text, so that one comparison checks the calls, their arguments
// and their order.
class RecordingStream : public NetStreamDataSink {
 public:
  bool createdLoader(const ScriptPlayer&) const override { return ownLoader; }
  void adoptAddress(const char* url) override { events.push_back(std::string("address ") + url); }
  void streamData(const std::uint8_t*, std::int32_t count, std::int32_t total) override {
    events.push_back("data " + std::to_string(count) + "/" + std::to_string(total));
  }
  void streamEnded() override { events.emplace_back("ended"); }
  bool ownLoader = false;
  std::vector<std::string> events;
};

TEST(MovieLoadersTest, NetStreamFileGoesToItsStream) {
  for (bool ownLoader : {false, true}) {
    TestMovieHost host;
    RecordingStream stream;
    stream.ownLoader = ownLoader;
    auto* loader = new NetStreamFileLoader(host, &stream);
    loader->m_url.text = "http://a.test/v.flv";
    // Only 150 of the announced 300 bytes arrive. The stream is still given 300 as the total each
    // time, and still hears of the end.
    loader->setBytesTotal(300);
    const Bytes piece(100, 1);
    loader->streamData(piece.data(), 100);
    loader->streamData(piece.data(), 50);
    EXPECT_FALSE(loader->swfDataComplete(true, 10));
    std::vector<std::string> expected = {"data 100/300", "data 50/300", "ended"};
    // A stream that did not create the loader is given the address, once and before any data.
    if (!ownLoader) expected.insert(expected.begin(), "address http://a.test/v.flv");
    EXPECT_EQ(stream.events, expected) << ownLoader;
  }
}

class RecordingRequester : public PolicyRequester {
 public:
  void policyFileLoaded(const std::string& requestUrl, const std::string& finalUrl, bool succeeded, const char* text,
                        const ResponseHeaders* headers) override {
    // The text is appended as a C string, so it must not be null: a loader that received nothing
    // has to pass an empty string. The headers are only tested for presence.
    result = requestUrl + " " + finalUrl + " " + (succeeded ? "ok" : "failed") + " [" + text + "]" +
             (headers != nullptr ? " headers" : "");
  }
  std::string result;
};

TEST(MovieLoadersTest, PolicyTextGoesToItsRequester) {
  TestMovieHost host;
  RecordingRequester requester;
  auto* loader = new PolicyFileLoader(host, &requester);
  loader->m_requestUrl.text = "http://a.test/crossdomain.xml";
  loader->m_finalUrl.text = "http://b.test/crossdomain.xml";
  const std::string policy = "<cross-domain-policy/>";
  loader->streamData(reinterpret_cast<const std::uint8_t*>(policy.data()), 10);
  loader->streamData(reinterpret_cast<const std::uint8_t*>(policy.data()) + 10, std::int32_t(policy.size()) - 10);
  loader->pushSwfData(reinterpret_cast<const std::uint8_t*>("x"), 1);  // not the policy loader's way in
  // Completion with failure still delivers the text received so far, joined from both pieces.
  EXPECT_FALSE(loader->swfDataComplete(false, 10));
  EXPECT_EQ(requester.result,
            "http://a.test/crossdomain.xml http://b.test/crossdomain.xml failed [<cross-domain-policy/>]");

  // The first loader is gone after its completion, so a new one is needed. It has no addresses,
  // and the two empty ones leave the two leading spaces in the expected result.
  auto* empty = new PolicyFileLoader(host, &requester);
  empty->setResponseHeaders(std::make_unique<Headers>("inline"));
  EXPECT_FALSE(empty->swfDataComplete(true, 10));
  EXPECT_EQ(requester.result, "  ok [] headers");
}

}  // namespace
