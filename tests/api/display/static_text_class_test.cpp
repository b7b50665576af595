// StaticText and TextSnapshot as scripts see them: the text of a placed
// static text (lines joined from SWF 10 only), a container's snapshot with
// its inclusive text ranges against exclusive selection ranges, searching,
// hit tests, and snapshots without a container.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "api/display/movie_clip_object.h"
#include "api/text/static_text_objects.h"
#include "tests/api/display/older_model_support.h"
#include "tests/api/display/played_movie_fixture.h"
#include "tools/swfwriter/shape_builder.h"
#include "vm/core/array_object.h"

namespace display_api_test {
namespace {

using zemplar::Atom;
namespace atom = zemplar::atom;

constexpr std::uint16_t kFontId = 1;
constexpr std::uint16_t kTextId = 2;
constexpr std::uint16_t kSpriteId = 5;

// Box glyphs for A..P, each with a layout box so that hit tests find them.
swfw::Tag boxFont() {
  swfw::Font font;
  font.id = kFontId;
  font.name = "Boxes";
  for (char letter = 'A'; letter <= 'P'; ++letter) {
    swfw::ShapeBuilder s;
    s.fill1(1).rectangle({1000, 9000, -14000, 0});
    font.glyphs.push_back({std::uint16_t(letter), s.shape(), 10240, {1000, 9000, -14000, 0}});
  }
  font.layout = swfw::Font::Layout{16000, 4000, 0, {}};
  return swfw::defineFont3(font);
}

// Letters at (x, y) twips, 240 twips high, 120 twips apart.
swfw::TextRecord letters(const std::string& text, std::int16_t x, std::int16_t y) {
  swfw::TextRecord record;
  record.fontId = kFontId;
  record.textHeight = 240;
  record.color = swfw::Rgba{0, 0, 0, 255};
  record.xOffset = x;
  record.yOffset = y;
  for (char c : text) record.glyphs.push_back({std::uint32_t(c - 'A'), 120});
  return record;
}

class StaticTextClassTest : public ::testing::Test, public PlayedMovieFixture {
 protected:
  StaticTextClassTest() = default;
  explicit StaticTextClassTest(OlderScriptModel* model) : PlayedMovieFixture(model) {}
  // A sprite holding one static text of two lines, "ABCDE" over "FG",
  // placed on the main timeline; clip is its MovieClip.
  void loadText(std::uint8_t version = 10) {
    swfw::TagStream sprite;
    swfw::PlaceObject inner;
    inner.depth = 1;
    inner.characterId = kTextId;
    sprite.add(swfw::placeObject2(inner));
    sprite.add(swfw::showFrame());
    swfw::TagStream tags;
    tags.add(swfw::fileAttributes(swfw::kActionScript3));
    tags.add(boxFont());
    tags.add(swfw::defineText(false, kTextId, {0, 4000, 0, 2000}, {},
                              {letters("ABCDE", 0, 300), letters("FG", 0, 600)}));
    tags.add(swfw::defineSprite(kSpriteId, sprite));
    swfw::PlaceObject place;
    place.depth = 1;
    place.characterId = kSpriteId;
    tags.add(swfw::placeObject2(place));
    swfw::MovieHeader header;
    header.version = version;
    load(swfw::writeSwf(header, tags.add(swfw::showFrame())));
    ASSERT_NE(top, nullptr);
    SObject* spriteNode = rootNode()->firstChild();
    ASSERT_NE(spriteNode, nullptr);
    clip = keep(core->createDisplayObjectFor(spriteNode, false));
    ASSERT_NE(clip, nullptr);
    textNode = spriteNode->firstChild();
    ASSERT_NE(textNode, nullptr);
  }
  zemplar::ScriptObject* keep(zemplar::ScriptObject* o) {
    if (o != nullptr) stageRoot->keep(o);
    return o;
  }
  zemplar::TextSnapshotObject* snapshot() {
    const Atom value = get(clip, "textSnapshot");
    EXPECT_TRUE(atom::isNonNull(value, zemplar::AtomKind::Object));
    return static_cast<zemplar::TextSnapshotObject*>(keep(atom::pointer<zemplar::ScriptObject>(value)));
  }
  Atom i(std::int32_t v) { return core->intToAtom(v); }
  Atom d(double v) { return core->doubleToAtom(v); }
  Atom b(bool v) { return v ? atom::kTrue : atom::kFalse; }
  std::string textOf(zemplar::ScriptObject* s, std::vector<Atom> args) { return text(call(s, "getText", args)); }
  bool selected(zemplar::ScriptObject* s, std::int32_t from, std::int32_t to) {
    return call(s, "getSelected", {i(from), i(to)}) == atom::kTrue;
  }
  double hit(zemplar::ScriptObject* s, double x, double y, double distance = 0) {
    return core->toNumber(call(s, "hitTestTextNearPos", {d(x), d(y), d(distance)}));
  }

  zemplar::ScriptObject* clip = nullptr;
  SObject* textNode = nullptr;
};

TEST_F(StaticTextClassTest, StaticTextJoinsItsLinesWithANewlineInVersionTen) {
  loadText(10);
  zemplar::ScriptObject* object = keep(core->createDisplayObjectFor(textNode, false));
  ASSERT_NE(dynamic_cast<zemplar::StaticTextObject*>(object), nullptr);
  EXPECT_EQ(text(get(object, "text")), "ABCDE\nFG");
  // Only the player makes static text objects.
  EXPECT_EQ(thrownBy([&] { static_cast<void>(top->constructWithFormat<"">(top->playerClass(391))); }).id, 2012);
}

TEST_F(StaticTextClassTest, StaticTextRunsItsLinesTogetherBeforeVersionTen) {
  loadText(9);
  zemplar::ScriptObject* object = keep(core->createDisplayObjectFor(textNode, false));
  EXPECT_EQ(text(get(object, "text")), "ABCDEFG");
}

TEST_F(StaticTextClassTest, TextRangesIncludeTheirEndWhileSelectionRangesDoNot) {
  loadText();
  zemplar::ScriptObject* s = snapshot();
  EXPECT_EQ(core->toInt32(get(s, "charCount")), 7);
  EXPECT_EQ(textOf(s, {i(0), i(4)}), "ABCDE");
  EXPECT_EQ(textOf(s, {i(5), i(2)}), "F") << "an end below the begin is raised to it";
  EXPECT_EQ(textOf(s, {i(0), i(7)}), "ABCDEFG");
  EXPECT_EQ(textOf(s, {i(0), i(4), b(true)}), "ABCDE\n");

  call(s, "setSelected", {i(4), i(5), b(true)});
  EXPECT_FALSE(selected(s, 0, 4)) << "tests characters 0 to 3";
  EXPECT_TRUE(selected(s, 0, 5));
  EXPECT_TRUE(selected(s, 4, 4)) << "an empty range tests its begin";
  EXPECT_EQ(text(call(s, "getSelectedText", {})), "E");
  call(s, "setSelected", {i(5), i(5), b(true)});
  // E ends its line: with line endings each character comes by itself.
  EXPECT_EQ(text(call(s, "getSelectedText", {b(true)})), "E\nF");

  // The lowest end wraps to the highest when one is taken off, as the
  // device's arithmetic does: the range then reaches the last character.
  constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
  EXPECT_TRUE(selected(s, 5, kLowest));
  call(s, "setSelected", {i(0), i(kLowest), b(false)});
  EXPECT_FALSE(selected(s, 0, 7));
}

TEST_F(StaticTextClassTest, SearchesAndHitTests) {
  loadText();
  zemplar::ScriptObject* s = snapshot();
  EXPECT_EQ(core->toInt32(call(s, "findText", {i(0), str("cde")->toAtom(), b(false)})), 2);
  EXPECT_EQ(core->toInt32(call(s, "findText", {i(0), str("cde")->toAtom(), b(true)})), -1);
  EXPECT_EQ(core->toInt32(call(s, "findText", {i(0), str("")->toAtom(), b(false)})), -1);
  EXPECT_EQ(core->toInt32(call(s, "findText", {i(7), str("A")->toAtom(), b(true)})), -1);
  EXPECT_EQ(thrownBy([&] { call(s, "findText", {i(0), atom::kNullString, b(true)}); }).id, 2007);

  // Glyph boxes of the first line: x from 0 + 1000/1024 * 12 px per
  // glyph, rows at y 15 px minus up to 14000/1024 * 12 px.
  EXPECT_EQ(hit(s, 0.7 + 6 * 2, 12), 2.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(hit(s, nan, 12), -1.0);
  EXPECT_EQ(hit(s, nan, nan, 1000), -1.0);
  EXPECT_EQ(hit(s, 500, 500), -1.0);
  EXPECT_EQ(hit(s, 500, 500, std::numeric_limits<double>::infinity()), 4.0) << "the nearest centre, E's";
  EXPECT_EQ(hit(s, -500, -500, 10), -1.0);
  // A distance that is not a number is 0 twips: no nearest search.
  EXPECT_EQ(hit(s, 500, 500, nan), -1.0);
  EXPECT_EQ(hit(s, 500, 500, -std::numeric_limits<double>::infinity()), 4.0) << "the sign does not matter";
}

// A snapshot made by script, and one whose container left: nothing fails,
// and every member answers its "nothing".
TEST_F(StaticTextClassTest, SnapshotsWithoutAContainerAnswerNothing) {
  loadText();
  zemplar::ScriptObject* made = keep(top->constructWithFormat<"">(top->playerClass(126)));
  zemplar::ScriptObject* removed = snapshot();
  call(removed, "setSelected", {i(0), i(1), b(true)});
  runQueues();
  ASSERT_NE(rootObject(), nullptr);
  call(rootObject(), "removeChild", {clip->toAtom()});
  for (zemplar::ScriptObject* s : {made, removed}) {
    EXPECT_FALSE(selected(s, 0, 7));
    EXPECT_EQ(textOf(s, {i(0), i(4)}), "");
    EXPECT_EQ(text(call(s, "getSelectedText", {})), "");
    EXPECT_EQ(hit(s, 1, 12, 100), -1.0);
    const Atom info = call(s, "getTextRunInfo", {i(0), i(3)});
    ASSERT_TRUE(atom::isNonNull(info, zemplar::AtomKind::Object));
    EXPECT_EQ(dynamic_cast<zemplar::ArrayObject*>(atom::pointer<zemplar::ScriptObject>(info))->getLength(), 0u);
    call(s, "setSelected", {i(0), i(7), b(false)});
    call(s, "setSelectColor", {});
  }
  EXPECT_EQ(core->toInt32(get(made, "charCount")), 0);
  EXPECT_EQ(core->toInt32(call(made, "findText", {i(0), str("A")->toAtom(), b(true)})), -1);
  // The removed snapshot keeps its text to count and search.
  EXPECT_EQ(core->toInt32(get(removed, "charCount")), 7);
  EXPECT_EQ(core->toInt32(call(removed, "findText", {i(0), str("FG")->toAtom(), b(true)})), 5);

  // The removed clip is a root of its own now: its new snapshot finds it.
  zemplar::ScriptObject* detached = snapshot();
  EXPECT_EQ(core->toInt32(get(detached, "charCount")), 7);
  EXPECT_EQ(textOf(detached, {i(0), i(4)}), "ABCDE");
  call(detached, "setSelected", {i(1), i(2), b(true)});
  EXPECT_TRUE(selected(detached, 1, 2));
}

// Run records come from the older script model's array, written in AMF0 and
// read back as script values: one object per character of the clamped range.
class ModelHolder {
 protected:
  OlderModelPtr model = newOlderScriptModel();
};

class StaticTextRunInfoTest : public ModelHolder, public StaticTextClassTest {
 protected:
  StaticTextRunInfoTest() : StaticTextClassTest(model.get()) {}
};

TEST_F(StaticTextRunInfoTest, RunInfoListsOneRecordPerCharacter) {
  loadText();
  zemplar::ScriptObject* s = snapshot();
  call(s, "setSelected", {i(5), i(6), b(true)});
  const Atom info = call(s, "getTextRunInfo", {i(4), i(5)});
  auto* records = dynamic_cast<zemplar::ArrayObject*>(atom::pointer<zemplar::ScriptObject>(info));
  ASSERT_NE(records, nullptr);
  keep(records);
  ASSERT_EQ(records->getLength(), 2u);
  struct Expected {
    std::int32_t indexInRun;
    bool selected;
    double tx, ty;
  };
  const Expected expected[] = {{4, false, 24, 15}, {0, true, 0, 30}};
  for (std::uint32_t k = 0; k < 2; ++k) {
    zemplar::ScriptObject* record = atom::pointer<zemplar::ScriptObject>(records->getUintProperty(k));
    EXPECT_EQ(text(get(record, "font")), "Boxes") << k;
    EXPECT_EQ(core->toInt32(get(record, "indexInRun")), expected[k].indexInRun) << k;
    EXPECT_EQ(get(record, "selected"), b(expected[k].selected)) << k;
    EXPECT_EQ(core->toNumber(get(record, "height")), 12.0) << k;
    EXPECT_EQ(core->toNumber(get(record, "matrix_tx")), expected[k].tx) << k;
    EXPECT_EQ(core->toNumber(get(record, "matrix_ty")), expected[k].ty) << k;
    EXPECT_FALSE(std::isnan(core->toNumber(get(record, "corner3y")))) << k;
  }
  const Atom last = call(s, "getTextRunInfo", {i(6), i(100)});
  auto* lastRecords = dynamic_cast<zemplar::ArrayObject*>(atom::pointer<zemplar::ScriptObject>(last));
  ASSERT_NE(lastRecords, nullptr);
  EXPECT_EQ(lastRecords->getLength(), 1u) << "clamped to the last character";
}

}  // namespace
}  // namespace display_api_test
