// Text blocks of sprax.text.engine: lines composed from the content until
// the paragraph is complete, widths that fit nothing, the lines' list and
// validity as settings and content change, tab stops, boundaries, and the
// engine guard after a failure inside composition.
#include <memory>
#include <string>
#include <vector>

#include "api/text/content_element_objects.h"
#include "api/text/element_format_object.h"
#include "api/text/font_description_object.h"
#include "api/text/text_block_object.h"
#include "api/text/text_justifier_objects.h"
#include "api/text/text_line_object.h"
#include "gc/enter_frame.h"
#include "player/core/core_player.h"
#include "tests/api/text/text_block_support.h"
#include "tests/support/thread_cpu_clock.h"
#include "tests/support/time_bounds.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "text/engine/layout/core_services.h"
#include "text/engine/layout/engine_font_client.h"
#include "text/engine/layout/line_iterator.h"
#include "tools/fontwriter/builtin_font.h"
#include "tools/fontwriter/cff_writer.h"
#include "tools/fontwriter/cmap_writer.h"
#include "tools/fontwriter/font_tables.h"
#include "tools/fontwriter/sfnt_writer.h"
#include "tools/swfwriter/swf_tags.h"

namespace text_api_test {
namespace {

using zemplar::TextBlockObject;
using zemplar::TextLineObject;

class TextBlockTest : public TextBlockFixture {};

TEST_F(TextBlockTest, NoContentGivesNullAndLeavesTheResult) {
  TextBlockObject* block = newBlock(nullptr);
  EXPECT_TRUE(isNull(call(block, "createTextLine")));
  EXPECT_TRUE(isNull(get(block, "textLineCreationResult")));
  EXPECT_EQ(textOf(block, "lineRotation"), "rotate0");
  EXPECT_EQ(textOf(block, "baselineZero"), "roman");
  EXPECT_EQ(numberOf(block, "baselineFontSize"), 12);
  EXPECT_TRUE(top->isPlayerClassInstance(get(block, "textJustifier"), zemplar::SpaceJustifierObject::kPlayerClassId));
}

TEST_F(TextBlockTest, LinesFollowEachOtherUntilComplete) {
  const std::string words = "The quick brown fox jumps over the lazy dog again and again";
  TextBlockObject* block = newBlock(textElement(words.c_str()));
  std::vector<TextLineObject*> lines = allLines(block, 120);
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(textOf(block, "textLineCreationResult"), "complete");
  std::int32_t at = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    TextLineObject* line = lines[i];
    EXPECT_EQ(line->get_textBlock(), block);
    EXPECT_EQ(line->get_textBlockBeginIndex(), at) << i;
    EXPECT_LE(line->get_textWidth(), 120) << i;
    EXPECT_GT(line->get_ascent(), 0);
    EXPECT_GT(line->get_descent(), 0);
    EXPECT_EQ(line->get_previousLine(), i > 0 ? lines[i - 1] : nullptr);
    EXPECT_EQ(line->get_nextLine(), i + 1 < lines.size() ? lines[i + 1] : nullptr);
    at += line->get_rawTextLength();
  }
  EXPECT_EQ(at, std::int32_t(words.size()));
  EXPECT_EQ(block->get_firstLine(), lines.front());
  EXPECT_EQ(block->get_lastLine(), lines.back());
  EXPECT_EQ(object(call(block, "getTextLineAtCharIndex", {num(at - 1)})), lines.back());
  EXPECT_EQ(thrownBy([&] { call(block, "getTextLineAtCharIndex", {num(at)}); }).id, 2006);
  // Asking again after the last line stays complete.
  EXPECT_TRUE(isNull(call(block, "createTextLine", {lines.back()->toAtom(), num(120)})));
  EXPECT_TRUE(isNull(get(block, "firstInvalidLine")));

  const std::string dump = text(call(block, "dump"));
  EXPECT_EQ(dump.rfind("<?xml version='1.0' encoding='UTF-8'?>\n<block>\n", 0), 0u);
  EXPECT_NE(dump.find("</block>\n"), std::string::npos);
}

TEST_F(TextBlockTest, AHugeParagraphLevelLaysLinesOutAtOnce) {
  // The paragraph level is any non-negative integer; its lines (trailing
  // spaces take the paragraph's level) are ordered in levels of 7 bits, not
  // in one pass per level up to the one given.
  TextBlockObject* block = newBlock(textElement("ab cd ef gh "));
  block->set_bidiLevel(0x7FFFFFFF);
  const double began = test_support::threadCpuSeconds();
  const std::vector<TextLineObject*> lines = allLines(block, 30);
  EXPECT_FALSE(lines.empty());
  EXPECT_LT(test_support::threadCpuSeconds() - began, 5.0 * time_bounds::kSanitizerSlowdown);
}

// Each line is made after the last without a walk over the lines before
// it: 40,000 one-word lines take time in proportion to their number, about
// 0.5 s of this thread's processor time, 5 s under the address sanitizer.
TEST_F(TextBlockTest, LinesAppendedOneByOneCostLinearTime) {
  std::string words;
  for (int i = 0; i < 40000; ++i) words += "a ";
  TextBlockObject* block = newBlock(textElement(words.c_str()));
  const double began = test_support::threadCpuSeconds();
  // The block's list holds its lines.
  TextLineObject* previous = nullptr;
  std::int32_t count = 0;
  while (zemplar::ScriptObject* line = object(
             call(block, "createTextLine", {previous != nullptr ? previous->toAtom() : atom::kNullObject, num(12)}))) {
    previous = static_cast<TextLineObject*>(line);
    ++count;
  }
  const double spent = test_support::threadCpuSeconds() - began;
  EXPECT_EQ(count, 40000);
  EXPECT_EQ(text(get(block, "textLineCreationResult")), "complete");
  EXPECT_EQ(previous->get_textBlockBeginIndex(), 79998);
  EXPECT_LT(spent, 4.0 * time_bounds::kAllocatingSanitizerSlowdown);
}

TEST_F(TextBlockTest, AWidthThatFitsNothing) {
  TextBlockObject* block = newBlock(textElement("Wide"));
  EXPECT_TRUE(isNull(call(block, "createTextLine", {atom::kNullObject, num(1)})));
  EXPECT_EQ(textOf(block, "textLineCreationResult"), "insufficientWidth");
  EXPECT_TRUE(isNull(call(block, "createTextLine", {atom::kNullObject, num(0)})));

  auto* forced = lineOf(call(block, "createTextLine", {atom::kNullObject, num(1), num(0), atom::kTrue}));
  ASSERT_NE(forced, nullptr);
  EXPECT_EQ(textOf(block, "textLineCreationResult"), "emergency");
  EXPECT_EQ(forced->get_rawTextLength(), 1);

  EXPECT_EQ(thrownBy([&] { call(block, "createTextLine", {atom::kNullObject, num(-1)}); }).id, 2004);
  EXPECT_EQ(thrownBy([&] { call(block, "createTextLine", {atom::kNullObject, num(1000001)}); }).id, 2004);
  TextBlockObject* other = newBlock(textElement("other"));
  EXPECT_EQ(thrownBy([&] { call(other, "createTextLine", {forced->toAtom()}); }).id, 2004);
}

TEST_F(TextBlockTest, SettingsInvalidateLinesAsTheyAffectThem) {
  TextBlockObject* block = newBlock(textElement("one two three four five six"));
  std::vector<TextLineObject*> lines = allLines(block, 60);
  ASSERT_GE(lines.size(), 2u);
  set(block, "baselineZero", strAtom("ascent"));
  set(block, "baselineFontSize", num(20));
  for (TextLineObject* line : lines) EXPECT_EQ(textOf(line, "validity"), "valid");
  EXPECT_TRUE(isNull(get(block, "firstInvalidLine")));

  set(block, "bidiLevel", num(1));
  for (TextLineObject* line : lines) EXPECT_EQ(textOf(line, "validity"), "invalid");
  EXPECT_EQ(object(get(block, "firstInvalidLine")), lines.front());
  EXPECT_TRUE(isNull(get(block, "textLineCreationResult")));
  EXPECT_EQ(thrownBy([&] { call(block, "createTextLine", {lines.front()->toAtom()}); }).id, 2004);

  // Lines made again from the start replace the old ones in the list.
  std::vector<TextLineObject*> again = allLines(block, 60);
  EXPECT_EQ(block->get_firstLine(), again.front());
  EXPECT_TRUE(isNull(get(block, "firstInvalidLine")));

  EXPECT_EQ(thrownBy([&] { set(block, "bidiLevel", num(-1)); }).id, 2004);
  EXPECT_EQ(thrownBy([&] { set(block, "baselineZero", strAtom("Roman")); }).id, 2008);
  EXPECT_EQ(thrownBy([&] { set(block, "lineRotation", atom::kNullString); }).id, 2007);
  EXPECT_EQ(thrownBy([&] { set(block, "baselineFontSize", num(-1)); }).id, 2004);
  EXPECT_EQ(thrownBy([&] { set(block, "textJustifier", atom::kNullObject); }).id, 2007);

  set(block, "lineRotation", strAtom("rotate90"));
  EXPECT_EQ(textOf(again.front(), "validity"), "invalid");
  EXPECT_EQ(textOf(block, "lineRotation"), "rotate90");
}

TEST_F(TextBlockTest, ContentChangesInvalidateFromTheChange) {
  zemplar::TextElementObject* first = textElement("alpha beta gamma ");
  zemplar::TextElementObject* second = textElement("delta epsilon zeta");
  TextBlockObject* block = newBlock(group({first, second}));
  std::vector<TextLineObject*> lines = allLines(block, 70);
  ASSERT_GE(lines.size(), 3u);
  set(second, "text", strAtom("eta theta iota"));
  EXPECT_EQ(textOf(lines.front(), "validity"), "valid");
  EXPECT_EQ(textOf(lines.back(), "validity"), "invalid");
  // The block's content must be a root: an element inside a group is refused.
  EXPECT_EQ(thrownBy([&] { set(block, "content", first->toAtom()); }).id, 2004);
  // An element without a format cannot be laid out.
  zemplar::TextElementObject* bare = kept.keep(static_cast<zemplar::TextElementObject*>(
      top->constructWithFormat<"S">(top->playerClass(zemplar::TextElementObject::kPlayerClassId), str("bare"))));
  set(block, "content", bare->toAtom());
  EXPECT_EQ(object(get(bare, "textBlock")), block);
  EXPECT_TRUE(isNull(get(first->get_groupElement(), "textBlock")));
  const vm_test::ThrownError e = thrownBy([&] { call(block, "createTextLine"); });
  EXPECT_EQ(e.id, 2175);
  // The failure left the engine free for the next composition.
  vqt::EngineGuard guard(core->corePlayer()->textEngineHome());
  EXPECT_TRUE(guard.acquire(true));
  guard.release();
  set(bare, "elementFormat", format(12)->toAtom());
  EXPECT_NE(lineOf(call(block, "createTextLine")), nullptr);
}

TEST_F(TextBlockTest, AHeapAbortDuringCompositionLeavesTheEngineFree) {
  zemplar::ScriptObject* shape =
      kept.keep(top->constructWithFormat<"">(top->playerClass(zemplar::DisplayObject::kShapeClass)));
  zemplar::GraphicElementObject* graphic = graphicElement(shape, 10, 10);
  TextBlockObject* block = newBlock(group({textElement("a"), graphic}));
  // Placing the graphic in the new line runs its holder's listeners, still
  // inside composition.
  listen(graphic->getHolder(), "added", 7);
  events_support::g_listenerHook = [](int id, zemplar::EventObject*) {
    if (id == 7) throw Vxgc::HeapAbortException{};
  };
  bool aborted = false;
  try {
    call(block, "createTextLine");
  } catch (const Vxgc::HeapAbortException&) {
    aborted = true;
  }
  events_support::g_listenerHook = nullptr;
  EXPECT_TRUE(aborted);
  vqt::EngineGuard guard(core->corePlayer()->textEngineHome());
  EXPECT_TRUE(guard.acquire(true));
}

TEST_F(TextBlockTest, TabStops) {
  TextBlockObject* block = newBlock(textElement("a\tb"));
  // Without stops, a tab goes to the next multiple of 48 pixels.
  TextLineObject* line = lineOf(call(block, "createTextLine"));
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->get_hasTabs());
  EXPECT_NEAR(atomLeft(line, 2), 48, 0.01);

  for (const std::vector<double>& positions : std::vector<std::vector<double>>{{100, 50}, {-1}}) {
    EXPECT_EQ(thrownBy([&] { set(block, "tabStops", tabStops(positions)->toAtom()); }).id, 2004);
  }
  set(block, "tabStops", tabStops({30, 100})->toAtom());
  EXPECT_EQ(textOf(line, "validity"), "invalid");
  line = lineOf(call(block, "createTextLine"));
  ASSERT_NE(line, nullptr);
  EXPECT_NEAR(atomLeft(line, 2), 30, 0.01);
  // The getter hands out copies.
  auto* copy = object(get(block, "tabStops"));
  EXPECT_EQ(numberOf(object(call(copy, "shift")), "position"), 30);
  EXPECT_EQ(numberOf(object(call(object(get(block, "tabStops")), "shift")), "position"), 30);
}

TEST_F(TextBlockTest, ReleasedLinesLeaveTheList) {
  TextBlockObject* block = newBlock(textElement("one two three four five six seven eight"));
  std::vector<TextLineObject*> lines = allLines(block, 50);
  ASSERT_GE(lines.size(), 4u);
  // Either order names the same range.
  call(block, "releaseLines", {lines[2]->toAtom(), lines[1]->toAtom()});
  EXPECT_EQ(lines[0]->get_nextLine(), lines[3]);
  EXPECT_EQ(lines[3]->get_previousLine(), lines[0]);
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(lines[i]->get_textBlock(), nullptr);
    EXPECT_EQ(lines[i]->get_nextLine(), nullptr);
    EXPECT_EQ(textOf(lines[i], "validity"), "invalid");
  }
  EXPECT_EQ(thrownBy([&] { call(block, "releaseLines", {lines[1]->toAtom(), lines[3]->toAtom()}); }).id, 2004);
  EXPECT_EQ(thrownBy([&] { call(block, "releaseLines", {atom::kNullObject, lines[3]->toAtom()}); }).id, 2007);
  call(block, "releaseLines", {lines.front()->toAtom(), lines.back()->toAtom()});
  EXPECT_EQ(block->get_firstLine(), nullptr);
  EXPECT_EQ(block->get_lastLine(), nullptr);
}

TEST_F(TextBlockTest, BoundarySearches) {
  TextBlockObject* block = newBlock(textElement("ab cd"));
  EXPECT_EQ(call(block, "findNextAtomBoundary", {num(0)}), num(1));
  EXPECT_EQ(call(block, "findPreviousAtomBoundary", {num(2)}), num(1));
  EXPECT_EQ(call(block, "findNextWordBoundary", {num(0)}), num(2));
  EXPECT_EQ(call(block, "findNextWordBoundary", {num(3)}), num(5));
  EXPECT_EQ(thrownBy([&] { call(block, "findPreviousAtomBoundary", {num(-1)}); }).id, 2006);
  EXPECT_EQ(thrownBy([&] { call(block, "findNextAtomBoundary", {num(5)}); }).className, "RangeError");
  TextLineObject* line = lineOf(call(block, "createTextLine"));
  ASSERT_NE(line, nullptr);
  set(block, "bidiLevel", num(0));
  EXPECT_EQ(thrownBy([&] { call(block, "findNextAtomBoundary", {num(0)}); }).id, 2160);
}

// A CFF font whose glyph 1 (a box) is "A" and "B".
fontwriter::Bytes boxCffFont() {
  fontwriter::CffFont cff;
  cff.name = "Kept";
  cff.fontBBox = {0, 0, 500, 700};
  cff.privateDict.defaultWidthX = 500;
  const fontwriter::Bytes box = fontwriter::polygonCharstring({{{0, 0}, {500, 0}, {500, 700}, {0, 700}}});
  cff.charstrings = {box, box};
  fontwriter::SfntFont font;
  font.version = fontwriter::kOtto;
  font.tables["CFF "] = fontwriter::cffTable(cff);
  fontwriter::Os2Fields os2;
  os2.typoAscender = 700;
  os2.typoDescender = -300;
  font.tables["OS/2"] = fontwriter::os2Table(os2);
  font.tables["cmap"] = fontwriter::cmapTable({{3, 1, fontwriter::cmapFormat4({{'A', 1}, {'B', 1}})}});
  fontwriter::HeadFields head;
  head.unitsPerEm = 1000;
  head.xMax = 500;
  head.yMax = 700;
  font.tables["head"] = fontwriter::headTable(head);
  font.tables["hhea"] = fontwriter::horizontalHeader(700, -300, 0, 2);
  font.tables["hmtx"] = fontwriter::metricsTable({{500, 0}, {500, 0}});
  font.tables["maxp"] = fontwriter::maxpTable(2, false);
  font.tables["post"] = fontwriter::postTable(-75, 50);
  return fontwriter::writeSfnt(font);
}

// Outlives the movies (a base destroyed after the fixture): the engine fonts
// of their font characters are released through the client.
struct EmbeddedFontEngine {
  std::unique_ptr<vqt::EngineFontClient> fontClient;
  std::vector<std::uint8_t> childFile;
};

class EmbeddedFontBlockTest : public EmbeddedFontEngine, public TextBlockFixture {
 protected:
  // Loads a movie with the font "Kept" into level 1, whose code makes a
  // block and composes its first line with that font.
  void composeWithChildFont() {
    fontClient = std::make_unique<vqt::EngineFontClient>(player->textEngineHome());
    movies->setFontEngine(fontClient.get());
    swfw::TagStream tags;
    tags.add(swfw::fileAttributes(swfw::kActionScript3));
    const fontwriter::Bytes fontFile = boxCffFont();
    tags.add(swfw::defineFont4(1, 0x04, "Kept", fontFile));
    childFile = movieOf(tags.add(swfw::showFrame()));
    auto* child = static_cast<ScriptPlayer*>(movies->findOrCreateLevel(1, false, true));
    ASSERT_NE(child, nullptr);
    child->m_securityContext = &securityContext;
    child->pushSwfData(childFile.data(), std::int32_t(childFile.size()));
    child->processData();
    ASSERT_EQ(child->gotoFrame(0, false), 0);
    ASSERT_NE(child->ensureToplevel(), nullptr);

    auto* context = new (gc) zemplar::PlayerCodeContext(child, &securityContext, nullptr);
    zemplar::CodeContextFrame childCode(core, context);
    auto* description = static_cast<zemplar::FontDescriptionObject*>(top->constructWithFormat<"SSSS">(
        top->playerClass(zemplar::FontDescriptionObject::kPlayerClassId), str("Kept"), str("normal"), str("normal"),
        str("embeddedCFF")));
    auto* f = kept.keep(static_cast<zemplar::ElementFormatObject*>(top->constructWithFormat<"on">(
        top->playerClass(zemplar::ElementFormatObject::kPlayerClassId), description, 20.0)));
    block = newBlock(textElement("AB AB AB AB", f));
    first = lineOf(call(block, "createTextLine", {atom::kNullObject, num(70)}));
  }

  TextBlockObject* block = nullptr;
  TextLineObject* first = nullptr;
};

// Movies are freed once nothing names them, but a block's store and its
// lines' glyph records name the engine fonts of the movie whose code made
// them: that movie stays until the block and the lines let go.
TEST_F(EmbeddedFontBlockTest, BlockAndLinesKeepTheMovieOfTheirEmbeddedFont) {
  composeWithChildFont();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->engineLine(), nullptr);
  ASSERT_GT(first->engineLine()->embeddedGlyphCount, 0) << "the line draws with the child's font";

  movies->unloadLevel(1);
  step();
  step();
  EXPECT_EQ(movies->retiredMovieCount(), 1u) << "kept while the block and its line use its font";

  // The line's atoms and the block's next line read the font.
  zemplar::ScriptObject* bounds = object(call(first, "getAtomBounds", {num(1)}));
  ASSERT_NE(bounds, nullptr);
  EXPECT_GT(numberOf(bounds, "width"), 0);
  TextLineObject* second = lineOf(call(block, "createTextLine", {first->toAtom(), num(70)}));
  ASSERT_NE(second, nullptr);
  EXPECT_GT(second->engineLine()->embeddedGlyphCount, 0);

  // Emptied lines and a block without its store let the movie go.
  call(block, "releaseLineCreationData");
  call(block, "recreateTextLine", {first->toAtom(), atom::kNullObject, num(0)});
  call(block, "recreateTextLine", {second->toAtom(), atom::kNullObject, num(0)});
  step();
  EXPECT_EQ(movies->retiredMovieCount(), 0u);
}

// A new movie loaded into the level takes the old one's place instead of
// clearing it: the old movie's fonts stay for the block that uses them.
TEST_F(EmbeddedFontBlockTest, LevelReplacedWhileItsFontIsUsed) {
  composeWithChildFont();
  ASSERT_NE(first, nullptr);
  auto* old = static_cast<ScriptPlayer*>(movies->levelRoot(1));
  auto* fresh = static_cast<ScriptPlayer*>(movies->findOrCreateLevel(1, false, true));
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, old) << "the kept movie is not emptied for the new one";
  EXPECT_EQ(movies->levelRoot(1), fresh);
  step();
  EXPECT_EQ(movies->retiredMovieCount(), 1u);
  TextLineObject* second = lineOf(call(block, "createTextLine", {first->toAtom(), num(70)}));
  ASSERT_NE(second, nullptr);
  EXPECT_GT(second->engineLine()->embeddedGlyphCount, 0);
}

}  // namespace
}  // namespace text_api_test

namespace text_api_test {
namespace {

class SoftHyphenTest : public TextBlockFixture {
 protected:
  // A block over one element of UTF-8 text (the fixture's strings are
  // Latin-1).
  TextBlockObject* blockOf(const std::string& utf8) {
    zemplar::TextElementObject* element = textElement("x");
    set(element, "text",
        core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(utf8.data()), std::int32_t(utf8.size()))->toAtom());
    return newBlock(element);
  }
  static std::u16string utf16(const std::string& utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
      const auto c = std::uint8_t(utf8[i]);
      if (c == 0xC2) out += char16_t(std::uint8_t(utf8[++i]));
      else out += char16_t(c);
    }
    return out;
  }
};

constexpr const char* kShy = "\xC2\xAD";

// A line may end at a soft hyphen only by showing a hyphen there: the
// last atom stands for the soft hyphen and has a width. No line ends at a
// soft hyphen without one.
TEST_F(SoftHyphenTest, LinesBreakAtSoftHyphensShowingAHyphen) {
  const std::string words = std::string("Extraordinary un") + kShy + "be" + kShy + "liev" + kShy + "able words";
  const std::u16string raw = utf16(words);
  for (double width : {110.0, 120.0, 140.0}) {
    TextBlockObject* block = blockOf(words);
    const std::vector<TextLineObject*> lines = allLines(block, width);
    std::int32_t at = 0, hyphenated = 0;
    for (TextLineObject* line : lines) {
      EXPECT_EQ(line->get_textBlockBeginIndex(), at);
      at += line->get_rawTextLength();
      const bool atSoftHyphen = raw[std::size_t(at - 1)] == u'\u00AD';
      EXPECT_EQ(line->composerFlag(), atSoftHyphen) << width << " " << at;
      EXPECT_LE(line->get_textWidth(), width);
      if (!atSoftHyphen) continue;
      ++hyphenated;
      const std::int32_t last = line->get_atomCount() - 1;
      EXPECT_EQ(call(line, "getAtomTextBlockBeginIndex", {num(last)}), num(at - 1));
      EXPECT_GT(numberOf(object(call(line, "getAtomBounds", {num(last)})), "width"), 2) << width;
    }
    EXPECT_EQ(at, std::int32_t(raw.size()));
    EXPECT_GE(hyphenated, 1) << width;
  }
  // Without soft hyphens the word moves whole to the next line.
  const std::vector<TextLineObject*> plain = allLines(blockOf("Extraordinary unbelievable words"), 120);
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(plain.front()->get_rawTextLength(), 14);
}

// The store built again (after releaseLineCreationData) holds the hyphens
// of the lines kept, so the next line starts after the hyphenated one's
// soft hyphen, as it did before; recreating the hyphenated line gives it
// again.
TEST_F(SoftHyphenTest, TheNextLineFollowsAHyphenatedLineAfterTheStoreIsRebuilt) {
  const std::string words = std::string("Extraordinary un") + kShy + "be" + kShy + "liev" + kShy +
                            "able words and in" + kShy + "com" + kShy + "pre" + kShy + "hen" + kShy + "si" + kShy +
                            "ble things";
  TextBlockObject* block = blockOf(words);
  const std::vector<TextLineObject*> lines = allLines(block, 110);
  std::size_t k = 0;
  while (k < lines.size() && !lines[k]->composerFlag()) ++k;
  ASSERT_LT(k + 1, lines.size());
  call(block, "releaseLineCreationData");
  call(block, "releaseLines", {lines[k + 1]->toAtom(), lines.back()->toAtom()});
  TextLineObject* next = lineOf(call(block, "createTextLine", {lines[k]->toAtom(), num(110)}));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->get_textBlockBeginIndex(), lines[k + 1]->get_textBlockBeginIndex());
  EXPECT_EQ(next->get_rawTextLength(), lines[k + 1]->get_rawTextLength());

  call(block, "releaseLineCreationData");
  TextLineObject* before = k > 0 ? lines[k - 1] : nullptr;
  TextLineObject* again = lineOf(call(block, "recreateTextLine",
                                      {lines[k]->toAtom(), before != nullptr ? before->toAtom() : atom::kNullObject,
                                       num(110)}));
  ASSERT_EQ(again, lines[k]);
  EXPECT_TRUE(again->composerFlag());
  EXPECT_EQ(again->get_textBlockBeginIndex() + again->get_rawTextLength(), next->get_textBlockBeginIndex());
}

// Lines released from the front of the list leave a hyphenated line
// first: after the store is built again, it is composed again from where
// it started, not from the paragraph's start.
TEST_F(SoftHyphenTest, AHyphenatedFirstLineOfTheListKeepsItsStartAfterTheStoreIsRebuilt) {
  const std::string words = std::string("Some words Extraordinary un") + kShy + "be" + kShy + "liev" + kShy +
                            "able words and more";
  TextBlockObject* block = blockOf(words);
  const std::vector<TextLineObject*> lines = allLines(block, 110);
  std::size_t k = 0;
  while (k < lines.size() && !lines[k]->composerFlag()) ++k;
  ASSERT_GE(k, 1u);
  ASSERT_LT(k + 1, lines.size());
  call(block, "releaseLines", {lines[0]->toAtom(), lines[k - 1]->toAtom()});
  call(block, "releaseLines", {lines[k + 1]->toAtom(), lines.back()->toAtom()});
  call(block, "releaseLineCreationData");
  TextLineObject* next = lineOf(call(block, "createTextLine", {lines[k]->toAtom(), num(110)}));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->get_textBlockBeginIndex(), lines[k + 1]->get_textBlockBeginIndex());
  EXPECT_EQ(next->get_rawTextLength(), lines[k + 1]->get_rawTextLength());
}

// Every point of a range is a replacement of the whole range: long runs
// of soft hyphens cost time in proportion to the text, not its square:
// about 0.5 s of this thread's processor time, 8 s under the address
// sanitizer.
TEST_F(SoftHyphenTest, LongWordsFullOfSoftHyphensStayLinear) {
  std::string words;
  for (int w = 0; w < 60; ++w) {
    for (int i = 0; i < 80; ++i) words += std::string("ab") + kShy;
    words += " ";
  }
  TextBlockObject* block = blockOf(words);
  const double began = test_support::threadCpuSeconds();
  const std::vector<TextLineObject*> lines = allLines(block, 200);
  const double spent = test_support::threadCpuSeconds() - began;
  EXPECT_EQ(textOf(block, "textLineCreationResult"), "complete");
  std::int32_t hyphenated = 0;
  for (TextLineObject* line : lines) hyphenated += line->composerFlag() ? 1 : 0;
  EXPECT_GT(hyphenated, 60);
  EXPECT_LT(spent, 4.0 * time_bounds::kAllocatingSanitizerSlowdown);
}

}  // namespace
}  // namespace text_api_test
