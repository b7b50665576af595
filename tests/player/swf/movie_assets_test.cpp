// tests/player/swf/movie_assets_test.cpp: assets shared between movies
// written by the SWF writer: exports, imports from ready, loading and refused
// sources, sources that go away, and fonts found by name and style across
// movies and versions.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "player/swf/font_tags.h"
#include "player/swf/movie_assets.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/swf_tag_codes.h"
#include "tests/player/swf/test_movie_host.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One player's movies by URL and level, with its decisions recorded.
class AssetHost : public TestMovieHost {
 public:
  // Null means that no movie with this URL is there yet, and the importer then asks
  // loadImportSource for it. A test chooses between the two paths by filling byUrl or leaving it
  // empty.
  ScriptPlayer* findMovieByUrl(const char* url) override {
    auto it = byUrl.find(url);
    return it != byUrl.end() ? it->second : nullptr;
  }
  std::int32_t loadImportSource(ScriptPlayer&, const char* url) override {
    log.push_back(std::string("load ") + url);
    // The level promised for the source. The importer keeps it in m_importWaitLevel, and the
    // waiting test later puts the library at this same level in byLevel.
    return 7;
  }
  // A waiting importer looks for its source here. While the level is missing from the map the
  // answer is null and the wait goes on.
  ScriptPlayer* movieAtLevel(std::int32_t level) override {
    auto it = byLevel.find(level);
    return it != byLevel.end() ? it->second : nullptr;
  }
  // When this is false the importer must ask through requestImportAccess and wait for
  // importAccessDecided, even if the source is ready.
  bool sameSecurityIdentity(const ScriptPlayer&, const ScriptPlayer&) override { return sameIdentity; }
  void requestImportAccess(ScriptPlayer&, ScriptPlayer&) override { log.push_back("ask"); }
  void reportImportRefused(ScriptPlayer&, const ScriptPlayer&) override { log.push_back("refused"); }
  void holdQueuedActions(ScriptThread&) override { log.push_back("hold"); }
  void releaseHeldActions(ScriptThread&) override { log.push_back("release"); }
  void queueTimelineActions(int list, ScriptThread&, const std::uint8_t* code, std::int32_t, std::int32_t,
                            std::int32_t) override {
    // Logs the list number and the first four bytes of the code, so "0:init" is list 0 with the
    // code 'init'. Code used in these tests must be at least four bytes long, as the length is not
    // looked at.
    log.push_back(std::to_string(list) + ":" + std::string(reinterpret_cast<const char*>(code), 4));
  }
  bool bindSymbolClass(ScriptPlayer&, std::uint16_t id, SCharacter* character, const char*) override {
    // Records the character as it was passed, null included, so a test can see whether a symbol
    // class reached a character at all.
    bound.emplace_back(id, character);
    return true;
  }
  std::vector<ScriptPlayer*> childMovies(const ScriptPlayer& m) override {
    auto it = children.find(&m);
    return it != children.end() ? it->second : std::vector<ScriptPlayer*>{};
  }

  // The maps hold plain pointers and own nothing. The tests own the movies and must not let a
  // lookup reach an entry whose movie is gone.
  std::map<std::string, ScriptPlayer*> byUrl;
  std::map<std::int32_t, ScriptPlayer*> byLevel;
  std::map<const ScriptPlayer*, std::vector<ScriptPlayer*>> children;
  bool sameIdentity = true;
  // One log for all callbacks, so tests can compare the order between different kinds of call,
  // such as init actions before the release.
  std::vector<std::string> log;
  std::vector<std::pair<std::uint16_t, SCharacter*>> bound;
};

// The font has no glyphs, which is still valid, and its name and style are all that these lookups
// need.
swfw::Font namedFont(std::uint16_t id, const std::string& name, bool bold) {
  swfw::Font f;
  f.id = id;
  f.name = name;
  f.bold = bold;
  return f;
}

// A movie of one frame over its own file, loaded whole.
std::unique_ptr<ScriptPlayer> loadMovie(MovieHost& host, const std::vector<swfw::Tag>& tags, std::uint8_t version,
                                        Bytes& file) {
  swfw::TagStream stream;
  for (const swfw::Tag& t : tags) stream.add(t);
  stream.add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = version;
  // The bytes go into the caller's buffer because the movie is handed a pointer to them, so that
  // buffer must outlive the movie. Tests therefore declare it first.
  file = swfw::writeSwf(header, stream);
  auto movie = std::make_unique<ScriptPlayer>(host);
  // The data is pushed but no tag is run. The caller decides whether to step with doTag or to run
  // the whole frame with gotoFrame.
  movie->pushSwfData(file.data(), std::int32_t(file.size()));
  return movie;
}

// The exporting library: a font and a sprite with init actions.
struct Library {
  // Declared before the movie so that it is destroyed after it.
  Bytes file;
  std::unique_ptr<ScriptPlayer> movie;
  explicit Library(AssetHost& host) {
    swfw::TagStream sprite;
    sprite.add(swfw::showFrame());
    const Bytes init = {'i', 'n', 'i', 't'};
    movie = loadMovie(host,
                      {swfw::defineFont2(namedFont(3, "Shared", false)), swfw::defineSprite(4, sprite),
                       swfw::doInitAction(4, init), swfw::exportAssets({{3, "font"}, {4, "clip"}})},
                      8, file);
    // Runs the definitions and the export tag. Until then the names lead nowhere, and an importer
    // could not resolve against this movie in the same tag.
    EXPECT_EQ(movie->gotoFrame(0, false), 0);
    EXPECT_TRUE(movie->isReady());
    host.log.clear();  // the library's own frame queued its init actions
  }
};

// The importer's ids 10 and 11 differ from the library's 3 and 4, so a lookup that confused the
// two numberings would fail. No library exports "missing", which covers a name that stays
// unresolved.
swfw::Tag importTag() { return swfw::importAssets2("lib.swf", {{10, "font"}, {11, "clip"}, {12, "missing"}}); }

TEST(MovieAssetsTest, AnImportFromAReadyMovieResolvesInTheSameTag) {
  AssetHost host;
  Library lib(host);
  host.byUrl["lib.swf"] = lib.movie.get();
  Bytes file;
  auto importer = loadMovie(host, {importTag(), swfw::showFrame()}, 8, file);
  // One call handles one tag, so the checks that follow see the state straight after the import,
  // before any ShowFrame.
  EXPECT_EQ(importer->doTag(), 0);  // the import tag
  EXPECT_EQ(importer->m_importWaitLevel, -1);
  // The pointers are equal: an import leads to the source's own character and makes no copy. The
  // tests on ownership below follow from this.
  EXPECT_EQ(importer->findCharacter(10), lib.movie->findCharacter(3));
  EXPECT_EQ(importer->findCharacter(11), lib.movie->findCharacter(4));
  EXPECT_EQ(importer->findCharacter(12), nullptr);
  // An import also brings the export name along, so the importer finds the font under "font"
  // without having exported it.
  EXPECT_EQ(findFont(*importer, "font"), lib.movie->findCharacter(3));
  EXPECT_EQ(host.log, (std::vector<std::string>{"0:init", "release"})) << "the library's init actions run first";
  EXPECT_EQ(host.corruptFlags, 0);

  // A second importer does not queue the library's init actions again.
  host.log.clear();
  Bytes again;
  auto second = loadMovie(host, {importTag()}, 8, again);
  EXPECT_EQ(second->doTag(), 0);
  EXPECT_EQ(host.log, (std::vector<std::string>{"release"}));
}

// Tags of an importing movie that add to a definition (font info and align
// zones, a scaling grid, init actions, a button's sound and colour
// transform, text settings, video frames, a symbol class) name imported ids
// here: they change nothing of the source's characters, which would
// otherwise keep pointers into the importer's file after it goes (and the
// importer's font names a pointer to the source's font after that goes).
TEST(MovieAssetsTest, AnImportersTagsLeaveTheSourcesCharactersAlone) {
  AssetHost host;
  Bytes libFile;
  swfw::TagStream sprite;
  sprite.add(swfw::showFrame());
  swfw::ButtonRecord state;
  state.characterId = 4;
  state.depth = 1;
  // One character of each kind that a later tag can complete. The sprite comes before the button
  // because the button's record refers to it as id 4.
  auto lib = loadMovie(host,
                       {swfw::defineFont2(namedFont(3, "Shared", false)), swfw::defineSprite(4, sprite),
                        swfw::defineButton2(5, false, {state}), swfw::defineText(false, 6, {0, 100, 0, 100}, {}, {}),
                        swfw::defineVideoStream(7, 2, 16, 16, 0, 2),
                        swfw::exportAssets({{3, "font"}, {4, "clip"}, {5, "button"}, {6, "text"}, {7, "video"}})},
                       8, libFile);
  ASSERT_EQ(lib->gotoFrame(0, false), 0);
  host.byUrl["lib.swf"] = lib.get();
  host.log.clear();

  const Bytes mine = {'m', 'i', 'n', 'e'};
  // The first two bytes are the little-endian id 13, the imported button, and the rest is filler.
  // The text settings below begin with id 14 in the same way.
  const Bytes idAndBody = {13, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes csm = {14, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes importerFile;
  // The import comes first in the list, since the later tags name ids that exist only once it has
  // resolved.
  auto importer = loadMovie(
      host,
      {swfw::importAssets2("lib.swf", {{10, "font"}, {11, "clip"}, {13, "button"}, {14, "text"}, {15, "video"}}),
       swfw::defineFontInfo(false, 10, "Stolen", 0, 0, {}), swfw::defineFontAlignZones(10, 2, {}),
       swfw::defineScalingGrid(11, {0, 20, 0, 20}), swfw::doInitAction(11, mine),
       swfw::Tag{swftag::kDefineButtonSound, idAndBody}, swfw::Tag{swftag::kDefineButtonCxform, idAndBody},
       swfw::Tag{swftag::kCsmTextSettings, csm}, swfw::videoFrame(15, 0, mine), swfw::symbolClass({{11, "Mine"}})},
      8, importerFile);
  ASSERT_EQ(importer->gotoFrame(0, false), 0);
  // Without this check the test could pass for the wrong reason: with unresolved ids the later
  // tags would find nothing to change.
  ASSERT_EQ(importer->findCharacter(11), lib->findCharacter(4)) << "the imports resolved";

  const SCharacter* font = lib->findCharacter(3);
  // The checks look at the library's characters directly, because the imported ids lead to these
  // same objects.
  EXPECT_EQ(fontCharacterData(*font)->fontInfoData, nullptr);
  EXPECT_EQ(fontCharacterData(*font)->csmThicknessHint, 0);
  EXPECT_EQ(findFont(*importer, "Stolen"), nullptr);
  EXPECT_EQ(lib->findCharacter(4)->scalingGrid, nullptr);
  EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "0:mine"), 0);
  EXPECT_EQ(lib->findCharacter(5)->typeData.button.soundData, nullptr);
  EXPECT_EQ(lib->findCharacter(5)->typeData.button.cxformData, nullptr);
  EXPECT_EQ(lib->findCharacter(6)->typeData.text.csmSettings, nullptr);
  EXPECT_EQ(lib->findCharacter(7)->typeData.video.frameData[0], nullptr);
  // Holds both when the symbol class is never bound and when it is bound without a character; what
  // must not appear is the library's sprite.
  for (const auto& [id, character] : host.bound) EXPECT_EQ(character, nullptr) << "symbol class of id " << id;

  // Either may go first now: nothing of one points into the other.
  importer.reset();
  EXPECT_EQ(lib->findCharacter(4)->scalingGrid, nullptr);
}

// A source that frees a character another movie imported takes it from the
// importer's placeholder too, retired (still shown) or freed.
TEST(MovieAssetsTest, AFreedCharacterLeavesTheImportersPlaceholders) {
  AssetHost host;
  Library lib(host);
  host.byUrl["lib.swf"] = lib.movie.get();
  Bytes file;
  auto importer = loadMovie(host, {importTag()}, 8, file);
  ASSERT_EQ(importer->doTag(), 0);
  ASSERT_NE(importer->findCharacter(11), nullptr);
  // Frees the sprite in the library only. Its importer is never told by the test, so the library
  // has to find the placeholder for id 11 itself.
  lib.movie->freeCharacter(4, true);
  EXPECT_EQ(lib.movie->findCharacter(4), nullptr);
  EXPECT_EQ(importer->findCharacter(11), nullptr) << "the placeholder leads nowhere";
  EXPECT_NE(importer->findCharacter(10), nullptr) << "the other import stays";
}

TEST(MovieAssetsTest, AMovieWaitsForASourceThatIsStillLoading) {
  AssetHost host;
  Bytes file;
  auto importer = loadMovie(host, {importTag()}, 8, file);
  // The call that starts the wait still returns 0, as the import tag itself was read. Only the
  // calls after it return kTagWait.
  EXPECT_EQ(importer->doTag(), 0);
  EXPECT_EQ(importer->m_importWaitLevel, 7);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(importer->doTag(), ScriptThread::kTagWait) << "nothing is read meanwhile";
  // The frame is still -1, so the ShowFrame behind the import has not been reached.
  EXPECT_EQ(importer->m_currentFrame, -1);
  // Four calls have been made, yet loading and holding appear once each: repeated calls while
  // waiting must not start another load or hold the queue again.
  EXPECT_EQ(host.log, (std::vector<std::string>{"load lib.swf", "hold"}));

  Library lib(host);
  // The source is registered by level and not by URL, so the wait can end only through the level
  // the importer stored.
  host.byLevel[7] = lib.movie.get();
  host.log.clear();
  EXPECT_EQ(importer->doTag(), 0) << "the source is ready: the wait ends and the ShowFrame is read";
  EXPECT_EQ(importer->m_currentFrame, 0);
  EXPECT_EQ(importer->findCharacter(11), lib.movie->findCharacter(4));
  // The library's init actions are queued before the held actions are released, so they run ahead
  // of whatever the importer had waiting.
  EXPECT_EQ(host.log, (std::vector<std::string>{"0:init", "release"}));

  // The library goes: the importer's placeholders lead nowhere, safely.
  lib.movie.reset();
  EXPECT_EQ(importer->findCharacter(10), nullptr);
  EXPECT_EQ(importer->findCharacter(11), nullptr);
  EXPECT_EQ(findFont(*importer, "font"), nullptr);
}

// Tags that complete a character (font information, alignment zones, a
// scaling grid) complete only the movie's own: an imported character
// belongs to its source, which would keep pointers into the importer's
// bytes after the importer unloads.
TEST(MovieAssetsTest, TagsThatCompleteACharacterCompleteOnlyTheMoviesOwn) {
  AssetHost host;
  Library lib(host);
  host.byUrl["lib.swf"] = lib.movie.get();
  Bytes file;
  // Flag 0x02 marks the info as bold, and the lookup of "Other" below asks for bold, so a name
  // registered by mistake would really be found.
  auto importer = loadMovie(host,
                            {importTag(), swfw::defineFontInfo(false, 10, "Other", 0x02, 0, {}),
                             swfw::defineFontAlignZones(10, 2, {}), swfw::defineScalingGrid(11, {0, 20, 0, 20})},
                            8, file);
  importer->gotoFrame(0, false);
  SCharacter* font = lib.movie->findCharacter(3);
  // Shows that id 10 leads to the library's font, so the tags after the import did have a
  // character they could have changed.
  ASSERT_EQ(importer->findCharacter(10), font);
  ASSERT_NE(fontCharacterData(*font), nullptr);
  EXPECT_EQ(fontCharacterData(*font)->fontInfoData, nullptr);
  EXPECT_EQ(fontCharacterData(*font)->csmThicknessHint, 0);
  EXPECT_EQ(lib.movie->findCharacter(4)->scalingGrid, nullptr);
  EXPECT_EQ(findFontByStyle(*importer, "Other", kFontStyleBold, false, false), nullptr);
  importer.reset();
  // With the importer gone, the library still finds its font by the exported name: unloading an
  // importer takes nothing from the source.
  EXPECT_EQ(findFont(*lib.movie, "font"), font);
}

TEST(MovieAssetsTest, ARefusedImportIsReportedAndResolvesNothing) {
  AssetHost host;
  // Being ready is not enough for a source of another identity. The library is found by URL, but
  // the import stops at the question.
  host.sameIdentity = false;
  Library lib(host);
  host.byUrl["lib.swf"] = lib.movie.get();
  Bytes file;
  auto importer = loadMovie(host, {importTag()}, 8, file);
  EXPECT_EQ(importer->doTag(), 0);
  EXPECT_EQ(host.log, (std::vector<std::string>{"ask", "hold"}));
  EXPECT_EQ(importer->doTag(), ScriptThread::kTagWait) << "the movie waits for the decision";
  // The importer stays in kTagWait until this call. A refusal is reported first and the held
  // actions are released after it, so each hold gets its release whichever way the decision goes.
  importer->importAccessDecided(*lib.movie, false);
  EXPECT_EQ(host.log, (std::vector<std::string>{"ask", "hold", "refused", "release"}));
  EXPECT_EQ(importer->findCharacter(10), nullptr);
  EXPECT_EQ(importer->doTag(), 0) << "the movie goes on without the imports";
}

TEST(MovieAssetsTest, ExportsKeepOneNamePerCharacter) {
  AssetHost host;
  Bytes file;
  // Covers an empty export list, an id that is not defined and a name given to a second character,
  // all in one frame.
  auto movie = loadMovie(host,
                         {swfw::defineFont2(namedFont(1, "A", false)), swfw::defineFont2(namedFont(2, "B", false)),
                          swfw::exportAssets({}), swfw::exportAssets({{1, "x"}, {9, "undefined"}}),
                          swfw::exportAssets({{2, "x"}})},
                         8, file);
  movie->gotoFrame(0, false);
  EXPECT_EQ(findFont(*movie, "x"), movie->findCharacter(2)) << "a name exported again moves";
  // The names are kept in two maps, by name and by character, which must change together. When "x"
  // moves to character 2, the entry of character 1 has to go, or freeing 1 later could act on a
  // name it no longer has.
  EXPECT_EQ(movie->m_exportNames.count(movie->findCharacter(1)), 0u);
  // Exporting id 9, which has no character, leaves no entry behind.
  EXPECT_EQ(movie->m_exports.count("undefined"), 0u);
  movie->freeCharacter(2, true);
  EXPECT_EQ(findFont(*movie, "x"), nullptr) << "a freed character loses its names";
}

TEST(MovieAssetsTest, OtherStylesAreTriedFromVersion9) {
  AssetHost host;
  Bytes f8, f9, fc;
  // The first two movies hold the same plain font and differ only in version, so the version alone
  // explains the different results below.
  auto swf8 = loadMovie(host, {swfw::defineFont2(namedFont(1, "Sans", false))}, 8, f8);
  auto swf9 = loadMovie(host, {swfw::defineFont2(namedFont(1, "Sans", false))}, 9, f9);
  auto child = loadMovie(host, {swfw::defineFont2(namedFont(1, "Serif", true))}, 9, fc);
  for (ScriptPlayer* m : {swf8.get(), swf9.get(), child.get()}) m->gotoFrame(0, false);
  // Only the version 9 movie gets the child, which holds the one bold "Serif".
  host.children[swf9.get()] = {child.get()};
  // Bold is asked for and only the plain style exists. With the last argument true, version 9
  // accepts the plain font, while version 8 gives null for the same call.
  EXPECT_EQ(findFontByStyle(*swf9, "Sans", kFontStyleBold, false, true), swf9->findCharacter(1));
  EXPECT_EQ(findFontByStyle(*swf8, "Sans", kFontStyleBold, false, true), nullptr);
  EXPECT_EQ(findFontByStyle(*swf9, "Sans", kFontStyleBold, false, false), nullptr) << "without variants";
  // This search allows no variants, so the child's font is found because its style matches
  // exactly.
  EXPECT_EQ(findFontByStyle(*swf9, "Serif", kFontStyleBold, false, false), child->findCharacter(1))
      << "movies loaded into this one are searched";
  // The version 8 movie comes first but has no italic and accepts no other style, so the search
  // moves on and the second movie offers its plain font.
  EXPECT_EQ(findFontInMovies(swf8.get(), swf9.get(), "Sans", kFontStyleItalic, false), swf9->findCharacter(1));
}

TEST(MovieAssetsTest, OutlineFontsRegisterApart) {
  AssetHost host;
  Bytes file;
  const Bytes fontFile = {0, 1, 0, 0};
  // Flag 0x01 makes the font bold, which is why both lookups below ask for kFontStyleBold.
  auto movie = loadMovie(host, {swfw::defineFont4(5, 0x04 | 0x01, "Outline", fontFile)}, 10, file);
  movie->gotoFrame(0, false);
  SCharacter* c = movie->findCharacter(5);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->tagCode, SCharacter::kOutlineFontTag);
  // The data is the four bytes of the font file alone, without the id, flags and name before them.
  EXPECT_EQ(c->dataLength, 4);
  // The fourth argument chooses between outline and glyph fonts. The same name and style give the
  // font with true and null with false, so the two kinds never stand in for each other.
  EXPECT_EQ(findFontByStyle(*movie, "Outline", kFontStyleBold, true, false), c);
  EXPECT_EQ(findFontByStyle(*movie, "Outline", kFontStyleBold, false, false), nullptr);
  // An outline font has no glyph font data, so code that handles any kind of font must expect null
  // here.
  EXPECT_EQ(fontCharacterData(*c), nullptr);
}

}  // namespace
