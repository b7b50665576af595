// tests/player/display/static_text_test.cpp: static text as glyph records:
// the walk over its glyphs (which never hands out a glyph whose bits run past
// the data), the recovery of its characters, the choice between the glyph
// renderer and outlines by device height, and text snapshots over the static
// texts of a sprite (order, ranges, selection, hit tests).
#include "player/display/static_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "older/older_model.h"
#include "player/core/script_object_base.h"
#include "player/display/render_transform.h"
#include "player/swf/font_tags.h"
#include "player/display/text_snapshot.h"
#include "player/swf/s_parser.h"
#include "tests/player/core/script_core_test_support.h"
#include "tests/player/display/definition_movie.h"

namespace {

using display_test::DefinitionMovie;
using display_test::placeCharacter;
using display_test::StageFixture;

constexpr std::uint16_t kFontId = 1;

// A DefineFont3 font of box glyphs for the letters A..P (glyph i is letter
// 'A' + i), each 10240 units wide, with a layout (ascent 16000, descent
// 4000) so that every glyph has a box.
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

// One text record of the letters at (x, y) twips, 240 twips high; every
// glyph advances 120 twips.
swfw::TextRecord letters(const std::string& text, std::int16_t x, std::int16_t y, std::uint16_t height = 240) {
  swfw::TextRecord record;
  record.fontId = kFontId;
  record.textHeight = height;
  record.color = swfw::Rgba{0, 0, 0, 255};
  record.xOffset = x;
  record.yOffset = y;
  for (char c : text) record.glyphs.push_back({std::uint32_t(c - 'A'), 120});
  return record;
}

swfw::Tag text(std::uint16_t id, const std::vector<swfw::TextRecord>& records) {
  return swfw::defineText(false, id, {0, 4000, 0, 2000}, {}, records);
}

std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

std::string staticText(SObject& object, std::int32_t from = 0, std::int32_t to = 0x7FFFFFFF,
                       const char16_t* ending = nullptr) {
  std::u16string out;
  if (!object.getStaticText(from, to, ending, out)) return "<fails>";
  return narrow(out);
}

// The glyph indexes a walk hands out.
std::vector<std::int32_t> walkedGlyphs(SObject& object, bool* finished = nullptr) {
  std::vector<std::int32_t> out;
  const bool done = object.walkStaticTextGlyphs(
      nullptr,
      [](const StaticTextGlyph& glyph, void* user) {
        static_cast<std::vector<std::int32_t>*>(user)->push_back(glyph.glyphIndex);
        return true;
      },
      &out);
  if (finished != nullptr) *finished = done;
  return out;
}

TEST(StaticTextTest, RecordsOfAnyGlyphLengthFollowEachOther) {
  StageFixture f(10, true);
  // Two glyphs of the first record fill fewer than four bytes: the next
  // record must start on the byte after them, not where the bit reader
  // stopped fetching.
  DefinitionMovie defs({boxFont(), text(2, {letters("AB", 0, 300), letters("CDE", 240, 300)})});
  SObject* object = placeCharacter(f, defs.character(2), 1);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(staticText(*object), "ABCDE");
  bool finished = false;
  EXPECT_EQ(walkedGlyphs(*object, &finished), (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(finished);
  EXPECT_FALSE(f.player->hasCorruptContent());
}

TEST(StaticTextTest, HugeAdvancesWrapLikeTheDevice) {
  StageFixture f(10, true);
  swfw::TextRecord record = letters("ABC", 0, 300);
  for (auto& glyph : record.glyphs) glyph.advance = 0x7FFFFFFF;
  DefinitionMovie defs({boxFont(), text(2, {record})});
  SObject* object = placeCharacter(f, defs.character(2), 1);
  std::vector<std::int32_t> pens;
  EXPECT_TRUE(object->walkStaticTextGlyphs(
      nullptr,
      [](const StaticTextGlyph& glyph, void* user) {
        static_cast<std::vector<std::int32_t>*>(user)->push_back(glyph.matrix.tx);
        return true;
      },
      &pens));
  EXPECT_EQ(pens, (std::vector<std::int32_t>{0, 0x7FFFFFFF, -2})) << "32-bit wrap";
  RenderTransform t;
  object->buildDrawing(t, nullptr, true, false);
  EXPECT_EQ(staticText(*object), "ABC");
  object->freeRenderCache();
}

TEST(StaticTextTest, ExtractsRangesAndLineEndings) {
  StageFixture f(10, true);
  // The second record lies below the first: it starts a new line.
  DefinitionMovie defs({boxFont(), text(2, {letters("ABC", 0, 300), letters("DEF", 0, 900)})});
  SObject* object = placeCharacter(f, defs.character(2), 1);
  struct Case {
    const char* name;
    std::int32_t from, to;
    const char16_t* ending;
    const char* expected;
  };
  const Case cases[] = {
      {"whole_without_endings", 0, 0x7FFFFFFF, nullptr, "ABCDEF"},
      {"whole_with_endings", 0, 0x7FFFFFFF, u"\n", "ABC\nDEF"},
      {"inside_first_line", 0, 1, u"\n", "AB"},
      {"last_of_the_first_line", 1, 2, u"\n", "BC\n"},
      {"ends_before_the_new_line", 0, 2, u"\n", "ABC\n"},
      {"starts_on_the_new_line", 3, 4, u"\n", "DE"},
      {"to_past_the_end", 4, 100, u"\n", "EF"},
  };
  for (const Case& c : cases) EXPECT_EQ(staticText(*object, c.from, c.to, c.ending), c.expected) << c.name;
}

TEST(StaticTextTest, WalksNeverUseBitsPastTheData) {
  StageFixture f(10, true);
  DefinitionMovie defs({boxFont(), text(2, {letters("ABCDEFGHIJKL", 0, 300)})});
  SCharacter* character = defs.character(2);
  SObject* object = placeCharacter(f, character, 1);
  ASSERT_NE(object, nullptr);
  const std::vector<std::uint8_t> full(character->data, character->data + character->dataLength);
  SParser header;
  header.attach(full.data(), 0, std::int32_t(full.size()));
  MATRIX ignored;
  header.getMatrix(ignored);
  const std::int32_t bitsPerGlyph = header.getByte() + header.getByte();
  // One record: flags, font id, colour, x, y, height, count, then the
  // entries and the end flag.
  const std::int32_t entriesStart = std::int32_t(full.size()) - 1 - (12 * bitsPerGlyph + 7) / 8;
  ASSERT_GT(entriesStart, 3);
  for (std::int32_t length = 0; length <= std::int32_t(full.size()); ++length) {
    // An exact-size copy: any read past it is caught by the address checker.
    std::unique_ptr<std::uint8_t[]> cut(new std::uint8_t[std::size_t(std::max(length, 1))]);
    std::copy(full.begin(), full.begin() + length, cut.get());
    character->data = cut.get();
    character->dataLength = length;
    const std::int32_t whole =
        length < entriesStart ? 0 : std::min(12, (length - entriesStart) * 8 / bitsPerGlyph);
    bool finished = false;
    EXPECT_EQ(std::int32_t(walkedGlyphs(*object, &finished).size()), whole) << "length " << length;
    EXPECT_EQ(finished, length == std::int32_t(full.size())) << "length " << length;
    std::u16string characters;
    if (object->getStaticText(0, 0x7FFFFFFF, nullptr, characters)) {
      EXPECT_LE(characters.size(), std::size_t(whole)) << "length " << length;
    }
    object->invalidate(SObject::kContentChanged);
    RenderTransform t;
    object->buildDrawing(t, nullptr, true, false);
    object->freeRenderCache();
  }
  character->data = nullptr;
  character->dataLength = 0;
}

// Stands in for the glyph renderer: every text qualifies, its scale is 1 and
// the glyphs it is given are recorded.
class RecordingGlyphHooks : public GlyphTextHooks {
 public:
  bool usesAdvancedAntiAliasing(SObject&) override { return true; }
  void* beginText(SObject&, const MATRIX&, const MATRIX&, bool, std::int32_t&) override { return this; }
  float textScale(void*) override { return 1.0f; }
  void drawGlyph(void*, SCharacter&, std::uint32_t code, std::uint32_t, std::int32_t height, float, float) override {
    codes.push_back(code);
    heights.push_back(height);
  }
  void endText(void*) override {}
  GlyphCoverageRenderer* coverageRenderer() override { return nullptr; }
  std::vector<std::uint32_t> codes;
  std::vector<std::int32_t> heights;
};

TEST(StaticTextTest, DeviceHeightAbove5120DrawsOutlines) {
  for (const std::uint16_t height : {std::uint16_t(5120), std::uint16_t(5121)}) {
    StageFixture f(10, true);
    RecordingGlyphHooks hooks;
    f.player->m_glyphTextHooks = &hooks;
    DefinitionMovie defs({boxFont(), text(2, {letters("AB", 0, 6000, height)})});
    SObject* object = placeCharacter(f, defs.character(2), 1);
    ASSERT_NE(object, nullptr);
    RenderTransform t;
    object->buildDrawing(t, nullptr, true, false);
    if (height == 5120) {
      EXPECT_EQ(hooks.codes, (std::vector<std::uint32_t>{'A', 'B'})) << "through the renderer";
      EXPECT_EQ(object->m_edges, nullptr) << "no outlines";
    } else {
      EXPECT_TRUE(hooks.codes.empty()) << "not through the renderer";
      EXPECT_NE(object->m_edges, nullptr) << "drawn as outlines";
    }
    EXPECT_FALSE(f.player->hasCorruptContent());
    object->freeRenderCache();
    f.player->m_glyphTextHooks = nullptr;
  }
}

// ---- text snapshots ----

// A sprite at depth 1 of the stage's root holding static texts.
struct SnapshotFixture {
  explicit SnapshotFixture(const std::vector<swfw::Tag>& tags) : defs(tags) {
    sprite = f.place(&f.root(), 1, kCharSprite, {0, 0, 0, 0});
  }
  SObject* addText(std::uint16_t id, std::int32_t depth) { return placeCharacter(f, defs.character(id), depth, MATRIX{}, sprite); }
  std::unique_ptr<TextSnapshot> snapshot() { return TextSnapshot::create(f.root(), *sprite, false); }

  Dud1Model model;
  StageFixture f{10, true, &model};
  DefinitionMovie defs;
  SObject* sprite = nullptr;
};

TEST(TextSnapshotTest, GetTextRaisesToAndJoinsObjects) {
  SnapshotFixture s({boxFont(), text(2, {letters("ABCDEFGH", 0, 300)}), text(3, {letters("IJ", 0, 300)})});
  s.addText(2, 1);
  s.addText(3, 2);
  std::unique_ptr<TextSnapshot> snapshot = s.snapshot();
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(snapshot->charCount(), 10);
  EXPECT_EQ(narrow(snapshot->getText(5, 2, false)), "F") << "to is raised to from";
  EXPECT_EQ(narrow(snapshot->getText(5, 2, true)), "F");
  EXPECT_EQ(narrow(snapshot->getText(6, 9, false)), "GHIJ");
  EXPECT_EQ(narrow(snapshot->getText(6, 9, true)), "GH\nIJ") << "a new line between two objects";
  EXPECT_EQ(narrow(snapshot->getText(-4, 200, false)), "ABCDEFGHIJ") << "clamped";
  EXPECT_EQ(snapshot->findText(0, u"hij", false), 7);
  EXPECT_EQ(snapshot->findText(0, u"hij", true), -1);
  EXPECT_EQ(snapshot->findText(10, u"J", true), -1) << "start past the text";
}

// A search without case sensitivity lowers both sides by the simple Unicode
// mapping: Greek and Cyrillic capitals find their small letters.
TEST(TextSnapshotTest, CaseFreeSearchLowersGreekAndCyrillicCapitals) {
  swfw::Font font;
  font.id = kFontId;
  font.name = "Capitals";
  for (std::uint16_t code : {0x391, 0x392, 0x410, 0x411}) {
    swfw::ShapeBuilder shape;
    shape.fill1(1).rectangle({1000, 9000, -14000, 0});
    font.glyphs.push_back({code, shape.shape(), 10240, {1000, 9000, -14000, 0}});
  }
  font.layout = swfw::Font::Layout{16000, 4000, 0, {}};
  swfw::TextRecord record = letters("ABCD", 0, 300);  // glyphs 0 to 3
  SnapshotFixture s({swfw::defineFont3(font), text(2, {record})});
  s.addText(2, 1);
  std::unique_ptr<TextSnapshot> snapshot = s.snapshot();
  ASSERT_NE(snapshot, nullptr);
  ASSERT_EQ(snapshot->text(), u"\u0391\u0392\u0410\u0411");
  EXPECT_EQ(snapshot->findText(0, u"\u03B1\u03B2", false), 0);
  EXPECT_EQ(snapshot->findText(0, u"\u0431", false), 3);
  EXPECT_EQ(snapshot->findText(0, u"\u03B2\u0430", false), 1);
  EXPECT_EQ(snapshot->findText(0, u"\u03B1", true), -1) << "exact when case-sensitive";
}

TEST(TextSnapshotTest, RunsFollowTabIndexes) {
  SnapshotFixture s({boxFont(), text(2, {letters("AB", 0, 300)}), text(3, {letters("CD", 0, 300)}),
                     text(4, {letters("EF", 0, 300)})});
  s.addText(2, 1)->setTabIndex(5);
  s.addText(3, 2)->setTabIndex(2);
  s.addText(4, 3)->setTabIndex(5);
  std::unique_ptr<TextSnapshot> snapshot = s.snapshot();
  ASSERT_NE(snapshot, nullptr);
  // Equal tab indexes keep depth order.
  EXPECT_EQ(narrow(snapshot->text()), "CDABEF");
  EXPECT_EQ(narrow(snapshot->getText(0, 1, false)), "CD");
  ASSERT_EQ(snapshot->runs().size(), 3u);
  EXPECT_EQ(snapshot->runs()[0].depth, 2);
}

TEST(TextSnapshotTest, SelectionSpreadsOverRuns) {
  SnapshotFixture s({boxFont(), text(2, {letters("ABCDE", 0, 300)}), text(3, {letters("FGHIJKLM", 0, 300)})});
  SObject* first = s.addText(2, 1);
  SObject* second = s.addText(3, 2);
  std::unique_ptr<TextSnapshot> snapshot = s.snapshot();
  ASSERT_NE(snapshot, nullptr);
  snapshot->setSelected(3, 10, true);
  const auto selected = [](SObject* o, std::int32_t count) {
    std::string marks;
    for (std::int32_t i = 0; i < count; ++i) marks += o->isTextSelected(i, i) ? 'x' : '.';
    return marks;
  };
  EXPECT_EQ(selected(first, 5), "...xx");
  EXPECT_EQ(selected(second, 8), "xxxxxx..");
  EXPECT_TRUE(snapshot->getSelected(0, 3));
  EXPECT_FALSE(snapshot->getSelected(0, 2));
  EXPECT_FALSE(snapshot->getSelected(11, 12));
  EXPECT_EQ(narrow(snapshot->getSelectedText(false)), "DEFGHIJK");
  EXPECT_EQ(narrow(snapshot->getSelectedText(true)), "DE\nFGHIJK");
  snapshot->setSelectColor(0xFF00FF00);
  EXPECT_EQ(first->m_extra->textSelection->color, 0xFF00FF00u);
  // Selected glyphs draw their highlight.
  RenderTransform t;
  first->buildDrawing(t, nullptr, true, false);
  EXPECT_NE(first->m_edges, nullptr);
  first->freeRenderCache();
  snapshot->destroy(false);
  EXPECT_EQ(selected(first, 5), ".....");
  EXPECT_EQ(selected(second, 8), "........");
}

TEST(TextSnapshotTest, HitTestNearPositions) {
  // Glyphs 120 twips (6 pixels) apart, boxes from 112 to 347 twips down.
  SnapshotFixture s({boxFont(), text(2, {letters("ABCD", 0, 300)})});
  s.addText(2, 1);
  std::unique_ptr<TextSnapshot> snapshot = s.snapshot();
  ASSERT_NE(snapshot, nullptr);
  struct Case {
    const char* name;
    double x, y, maxDistance;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"inside_the_first", 3, 12, 0, 0},
      {"inside_the_third", 14, 12, 0, 2},
      {"far_without_distance", 1000, 12, 0, -1},
      {"far_within_distance", 1000, 12, 30000, 3},  // the squared limit needs 64 bits
      {"far_beyond_distance", 1000, 12, 900, -1},
      {"unlimited_distance", 1000, 12, 1e9, 3},
      {"thirty_thousand_pixels_away", 30000, 30000, 30000, -1},
      {"negative_far", -30000, -30000, 1e9, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(snapshot->hitTestTextNearPos(c.x, c.y, c.maxDistance), c.expected) << c.name;
}

TEST(TextSnapshotTest, RunInfoPerGlyph) {
  SnapshotFixture s({boxFont(), text(2, {letters("AB", 0, 300)}), text(3, {letters("CDE", 40, 600)})});
  s.addText(2, 1);
  s.addText(3, 2);
  std::unique_ptr<TextSnapshot> snapshot = s.snapshot();
  ASSERT_NE(snapshot, nullptr);
  snapshot->setSelected(2, 2, true);
  CorePlayer& player = *s.f.player;
  ScriptObjectBase* infos = snapshot->getTextRunInfo(player, 1, 3);
  ASSERT_NE(infos, nullptr);
  infos->incrementRef();
  const auto member = [&](ScriptObjectBase* o, const char* name) {
    ScriptSlot* slot = o->findSlot(player.names().constant(name), true);
    return slot != nullptr ? slot->m_value.get().unwrapped() : ScriptAtom();
  };
  const auto number = [&](ScriptObjectBase* o, const char* name) {
    const ScriptAtom v = member(o, name);
    return v.kind() == ScriptAtom::kInt ? double(v.intValue()) : v.doubleValue();
  };
  ASSERT_EQ(number(infos, "length"), 3.0) << "glyphs 1 to 3";
  struct Expected {
    double indexInRun, tx, ty;
    bool selected;
  };
  // Glyph 1 is the B of the first text, 2 and 3 the C and D of the second.
  const Expected expected[] = {{1, 6, 15, false}, {0, 2, 30, true}, {1, 8, 30, false}};
  for (int i = 0; i < 3; ++i) {
    ScriptObjectBase* info = member(infos, std::to_string(i).c_str()).object();
    ASSERT_NE(info, nullptr) << i;
    EXPECT_EQ(number(info, "indexInRun"), expected[i].indexInRun) << i;
    EXPECT_EQ(member(info, "selected"), ScriptAtom(expected[i].selected)) << i;
    EXPECT_EQ(script_core_test::atomText(member(info, "font")), "Boxes") << i;
    EXPECT_EQ(number(info, "height"), 12.0) << i;
    // DefineFont3 glyphs scale by height / 20480: without the height, 1/20.
    EXPECT_DOUBLE_EQ(number(info, "matrix_a"), 0.05) << i;
    EXPECT_DOUBLE_EQ(number(info, "matrix_b"), 0.0) << i;
    EXPECT_DOUBLE_EQ(number(info, "matrix_d"), 0.05) << i;
    EXPECT_EQ(number(info, "matrix_tx"), expected[i].tx) << i;
    EXPECT_EQ(number(info, "matrix_ty"), expected[i].ty) << i;
    // The box: advance 120 twips wide, 187.5 above and 47 below the pen.
    EXPECT_NEAR(number(info, "corner0x"), expected[i].tx, 0.06) << i;
    EXPECT_NEAR(number(info, "corner2x"), expected[i].tx + 6, 0.06) << i;
    const double top = std::min(number(info, "corner0y"), number(info, "corner2y"));
    EXPECT_NEAR(top, expected[i].ty - 9.375, 0.06) << i;
  }
  infos->decrementRef();
  // A clip that is gone answers an empty array.
  snapshot->destroy(false);
  ScriptObjectBase* none = snapshot->getTextRunInfo(player, 0, 3);
  ASSERT_NE(none, nullptr);
  none->incrementRef();
  EXPECT_EQ(number(none, "length"), 0.0);
  none->decrementRef();
}

TEST(TextSnapshotTest, RunInfoOfAFontNamePastItsDataIsCorrupt) {
  SnapshotFixture s({boxFont(), text(2, {letters("AB", 0, 300)})});
  s.addText(2, 1);
  std::unique_ptr<TextSnapshot> snapshot = s.snapshot();
  ASSERT_NE(snapshot, nullptr);
  // "Boxes" announces 5 bytes after flags, language and length; 4 remain.
  fontCharacterData(*s.defs.character(kFontId))->fontDataLength = 3 + 4;
  ScriptObjectBase* infos = snapshot->getTextRunInfo(*s.f.player, 0, 1);
  ASSERT_NE(infos, nullptr);
  EXPECT_TRUE(s.f.player->hasCorruptContent());
  ScriptSlot* length = infos->findSlot(s.f.player->names().constant("length"), true);
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length->m_value.get().unwrapped().intValue(), 0) << "the walk ends at the glyph";
}

TEST(TextSnapshotTest, NamedRunsSharingANameStayWithinTheText) {
  // Paths by name: two texts of one name both resolve to the first, so the
  // text gathered in run order is shorter than the character count.
  SnapshotFixture s({boxFont(), text(2, {letters("AB", 0, 300)}), text(3, {letters("CDEFGHIJ", 0, 300)})});
  const auto name = [&](SObject* o, const char* text) {
    ScriptAtom atom;
    s.f.player->newStringAtom(atom, text);
    o->setName(atom);
  };
  name(s.sprite, "clip");
  name(s.addText(2, 1), "t");
  name(s.addText(3, 2), "t");
  std::unique_ptr<TextSnapshot> snapshot = TextSnapshot::create(s.f.root(), *s.sprite, true);
  ASSERT_NE(snapshot, nullptr);
  ASSERT_EQ(snapshot->charCount(), 10);
  EXPECT_EQ(narrow(snapshot->getText(6, 9, false)), "");
  EXPECT_EQ(narrow(snapshot->getText(0, 9, false)), narrow(snapshot->text()));
}

TEST(TextSnapshotTest, NoStaticTextGivesAnEmptySnapshot) {
  SnapshotFixture s({boxFont()});
  std::unique_ptr<TextSnapshot> snapshot = s.snapshot();
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(snapshot->charCount(), 0);
  EXPECT_EQ(narrow(snapshot->getText(0, 5, true)), "");
  EXPECT_EQ(snapshot->hitTestTextNearPos(0, 0, 1e9), -1);
  // A shape is no container.
  SObject* shape = s.f.place(&s.f.root(), 2);
  EXPECT_EQ(TextSnapshot::create(s.f.root(), *shape, false), nullptr);
}

}  // namespace
