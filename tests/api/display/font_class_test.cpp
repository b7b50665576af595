// sprax.text.Font over the fonts of the playing movie: which fonts are
// listed (only those with a layout, or DefineFont4 fonts with data), their
// names, styles and types, glyph tests through the code tables (8-bit codes
// never match above 255; a table that runs past its tag counts as absent),
// device fonts, and registration's errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "api/text/font_class.h"
#include "tests/api/display/played_movie_fixture.h"
#include "tests/text/device/pinned_fonts.h"
#include "tools/swfwriter/shape_builder.h"
#include "vm/core/array_object.h"

namespace display_api_test {
namespace {

using zemplar::Atom;
namespace atom = zemplar::atom;

swfw::Font boxFont(std::uint16_t id, const char* name, std::vector<std::uint16_t> codes, bool layout = true) {
  swfw::Font font;
  font.id = id;
  font.name = name;
  for (std::uint16_t code : codes) {
    swfw::ShapeBuilder s;
    s.fill1(1).rectangle({0, 500, -500, 0});
    font.glyphs.push_back({code, s.shape(), 512, {0, 500, -500, 0}});
  }
  if (layout) font.layout = swfw::Font::Layout{800, 200, 0, {}};
  return font;
}

// A DefineFont2 tag whose code-table offset points at the data's last byte:
// its two 16-bit codes would run past the tag.
swfw::Tag pastTheTag() {
  swfw::Font font = boxFont(6, "Past", {'A', 'B'});
  swfw::Tag tag = swfw::defineFont2(font);
  const std::size_t offsets = 2 + 3 + font.name.size() + 2;  // id, flags, language, name, count
  const std::size_t dataLength = tag.body.size() - offsets;
  const std::size_t entry = offsets + 2 * font.glyphs.size();
  tag.body[entry] = std::uint8_t(dataLength - 1);
  tag.body[entry + 1] = std::uint8_t((dataLength - 1) >> 8);
  return tag;
}

class FontClassTest : public ::testing::Test, public PlayedMovieFixture {
 protected:
  virtual std::vector<swfw::Tag> extraTags() { return {}; }
  void SetUp() override {
    swfw::TagStream tags;
    tags.add(swfw::fileAttributes(swfw::kActionScript3));
    swfw::Font bold = boxFont(1, "Boxes", {'A', 'B', 'C'});
    bold.bold = true;
    tags.add(swfw::defineFont3(bold));
    tags.add(swfw::defineFont2(boxFont(2, "NoLayout", {'A'}, false)));
    swfw::Font narrow = boxFont(3, "Narrow", {'A', 0xE9});
    narrow.narrowCodes = true;
    tags.add(swfw::defineFont2(narrow));
    const std::uint8_t fontFile[] = {0, 1, 0, 0, 0, 0};
    tags.add(swfw::defineFont4(4, 0x04, "", fontFile));
    tags.add(swfw::defineFont3(boxFont(5, "Empty", {})));
    tags.add(pastTheTag());
    for (const swfw::Tag& tag : extraTags()) tags.add(tag);
    load(movieOf(tags.add(swfw::showFrame())));
    ASSERT_NE(top, nullptr);
    fontClass = top->playerClass(zemplar::FontClass::kPlayerClassId);
  }
  std::vector<zemplar::FontObject*> enumerate(bool device) {
    const Atom list = call(fontClass, "enumerateFonts", {device ? atom::kTrue : atom::kFalse});
    auto* array = dynamic_cast<zemplar::ArrayObject*>(atom::pointer<zemplar::ScriptObject>(list));
    std::vector<zemplar::FontObject*> out;
    if (array == nullptr) return out;
    stageRoot->keep(array);
    for (std::uint32_t i = 0; i < array->getLength(); ++i)
      out.push_back(static_cast<zemplar::FontObject*>(atom::pointer<zemplar::ScriptObject>(array->getUintProperty(i))));
    return out;
  }
  std::map<std::string, zemplar::FontObject*> embedded() {
    std::map<std::string, zemplar::FontObject*> out;
    for (zemplar::FontObject* font : enumerate(false)) out[text(get(font, "fontName"))] = font;
    return out;
  }
  bool has(zemplar::FontObject* font, const std::u16string& units) {
    zemplar::String* s = core->newStringUTF16(units.data(), std::int32_t(units.size()));
    return call(font, "hasGlyphs", {s->toAtom()}) == atom::kTrue;
  }

  zemplar::ClassClosure* fontClass = nullptr;
};

TEST_F(FontClassTest, OnlyFontsWithALayoutOrFontDataAreListed) {
  const auto fonts = embedded();
  std::vector<std::string> names;
  for (const auto& [name, font] : fonts) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Boxes", "Builtin-Notdef", "Empty", "Narrow", "Past"}));
  zemplar::FontObject* boxes = fonts.at("Boxes");
  EXPECT_EQ(text(get(boxes, "fontStyle")), "bold");
  EXPECT_EQ(text(get(boxes, "fontType")), "embedded");
  zemplar::FontObject* cff = fonts.at("Builtin-Notdef");
  EXPECT_EQ(text(get(cff, "fontStyle")), "regular");
  EXPECT_EQ(text(get(cff, "fontType")), "embeddedCFF");

  // A Font made by script has no character: every getter answers null.
  zemplar::ScriptObject* plain = top->constructWithFormat<"">(fontClass);
  stageRoot->keep(plain);
  EXPECT_EQ(get(plain, "fontName"), atom::kNullString);
  EXPECT_FALSE(has(static_cast<zemplar::FontObject*>(plain), u""));
}

TEST_F(FontClassTest, GlyphTestsReadTheCodeTables) {
  const auto fonts = embedded();
  zemplar::FontObject* boxes = fonts.at("Boxes");
  EXPECT_TRUE(has(boxes, u"CAB"));
  EXPECT_TRUE(has(boxes, u""));
  EXPECT_FALSE(has(boxes, u"AD"));
  EXPECT_FALSE(has(boxes, u"\u0141")) << "a wide code is not its low byte";

  zemplar::FontObject* narrow = fonts.at("Narrow");
  EXPECT_TRUE(has(narrow, u"A\u00E9"));
  EXPECT_FALSE(has(narrow, u"\u0141")) << "8-bit codes never match above 255, 0x141 included";

  EXPECT_FALSE(has(fonts.at("Empty"), u"")) << "no glyphs, no code table";
  EXPECT_FALSE(has(fonts.at("Past"), u"A")) << "a code table past the tag is absent";
  EXPECT_FALSE(has(fonts.at("Past"), u""));
  EXPECT_EQ(thrownBy([&] { call(boxes, "hasGlyphs", {atom::kNullString}); }).id, 2007);
}

TEST_F(FontClassTest, DeviceFontsComeLastAsRegularDeviceFonts) {
  const std::size_t embeddedCount = enumerate(false).size();
  const auto all = enumerate(true);
  ASSERT_GE(all.size(), embeddedCount);
  for (std::size_t i = embeddedCount; i < all.size(); ++i) {
    EXPECT_EQ(text(get(all[i], "fontType")), "device");
    EXPECT_EQ(text(get(all[i], "fontStyle")), "regular");
    EXPECT_FALSE(has(all[i], u"")) << "device fonts have no character";
  }
}

TEST_F(FontClassTest, RegisteringNeedsAClassBoundToAFont) {
  EXPECT_EQ(thrownBy([&] { call(fontClass, "registerFont", {atom::kNullObject}); }).id, 2007);
  EXPECT_EQ(thrownBy([&] { call(fontClass, "registerFont", {fontClass->toAtom()}); }).id, 1508);
}

// The movie binds the Font class itself to the bold font, so that a class
// with a font character exists without a script of the movie's own.
class FontRegistrationTest : public FontClassTest {
 protected:
  std::vector<swfw::Tag> extraTags() override { return {swfw::symbolClass({{1, "sprax.text.Font"}})}; }
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    for (zemplar::FontObject* font : enumerate(false)) out.push_back(text(get(font, "fontName")));
    return out;
  }
};

TEST_F(FontRegistrationTest, ARegisteredFontIsListedAfterTheMoviesAndReplacedByTheNext) {
  const std::vector<std::string> movieFonts = listed();
  // The font without a layout has no name of its own: it is not listed
  // under the name of the font bound to the Font class.
  EXPECT_EQ(std::count(movieFonts.begin(), movieFonts.end(), "Boxes"), 1);
  call(fontClass, "registerFont", {fontClass->toAtom()});
  std::vector<std::string> expected = movieFonts;
  expected.push_back("Boxes");
  EXPECT_EQ(listed(), expected) << "listed twice: from the movie and as registered";
  const auto first = enumerate(false).back();
  call(fontClass, "registerFont", {fontClass->toAtom()});
  EXPECT_EQ(listed(), expected) << "the same key replaces the earlier object";
  EXPECT_NE(enumerate(false).back(), first);
  // A Font of the bound class reads its character.
  zemplar::ScriptObject* made = top->constructWithFormat<"">(fontClass);
  stageRoot->keep(made);
  EXPECT_EQ(text(get(made, "fontName")), "Boxes");
  EXPECT_TRUE(has(static_cast<zemplar::FontObject*>(made), u"ABC"));
}

}  // namespace
}  // namespace display_api_test
