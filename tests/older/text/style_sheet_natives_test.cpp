// Tests of the older model's StyleSheet natives (class 113): the sheet,
// font-family and colour parsers, by SWF version where that matters.
#include <gtest/gtest.h>

#include <string>

#include "older/text/style_sheet_natives.h"
#include "tests/older/text/text_test_support.h"

namespace {

using namespace text_natives_test;

// The parsed sheet as "selector{property=value;...}" in member order;
// "null" for a failed parse.
std::string sheetShown(TextStage& s, const ScriptAtom& v) {
  if (v.kind() == ScriptAtom::kNull) return "null";
  auto* sheet = dynamic_cast<ScriptObject*>(v.object());
  // A result that is neither null nor a script object shows as "?", which no expected string
  // equals, so the case fails with a readable message.
  if (sheet == nullptr) return "?";
  std::string out;
  for (std::int32_t i = 0; i < sheet->ownSlotCount(); ++i) {
    ScriptSlot* slot = sheet->ownSlotAt(i);
    if (slot == nullptr) continue;
    out += s.f.text(slot->m_name.get()) + "{";
    auto* style = dynamic_cast<ScriptObject*>(slot->m_value.get().object());
    // A member whose value is no script object skips the loop and shows as an empty style,
    // "name{}".
    for (std::int32_t j = 0; style != nullptr && j < style->ownSlotCount(); ++j) {
      ScriptSlot* d = style->ownSlotAt(j);
      if (d != nullptr) out += s.f.text(d->m_name.get()) + "=" + s.f.text(d->m_value.get()) + ";";
    }
    out += "}";
  }
  return out;
}

TEST(StyleSheetNativesTest, SheetParser) {
  struct Case {
    std::uint8_t version;
    const char* css;
    const char* shown;
  };
  // Builds "s0,s1,...,s16{color:red}", a group of seventeen selectors. The parser refuses a group
  // this long, and the whole sheet then reads as null.
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += (i ? ",s" : "s") + std::to_string(i);
  seventeen += "{color:red}";
  // A hyphen before a letter is dropped and the letter raised, so font-size becomes fontSize,
  // while the trailing hyphen of "margin-" stays. Spaces before a colon or a closing brace are
  // kept, hence "textDecoration " and "#FF0000 ". A second rule for the same selector replaces the
  // first instead of merging with it. Braces holding a single space fail in SWF 7 but give an
  // empty style in SWF 8.
  const Case cases[] = {
      {8, "", ""},
      {8, "p{color:red}", "p{color=red;}"},
      {8, "h1, h2 { font-size: 12px; color: #FF0000 }", "h1{fontSize=12px;color=#FF0000 ;}h2{fontSize=12px;color=#FF0000 ;}"},
      {8, "p{text-decoration : underline}", "p{textDecoration =underline;}"},
      {8, "p{color:red} p{font-weight:bold}", "p{fontWeight=bold;}"},
      {8, "p{margin-:1}", "p{margin-=1;}"},
      {8, "/* c */ p{color:red}", "p{color=red;}"},
      {8, seventeen.c_str(), "null"},
      {8, "p color:red}", "null"},
      {8, "p{color:red", "null"},
      {8, "a b{color:red}", "null"},
      {7, "p{ }", "null"},
      {7, "p{}", "p{}"},
      {8, "p{ }", "p{}"},
  };
  for (const Case& c : cases) {
    TextStage s(c.version);
    EXPECT_EQ(sheetShown(s, s.call(kStyleSheet, 101, s.self, {s.f.string(c.css)})), c.shown)
        << int(c.version) << " " << c.css;
  }
  TextStage s(8);
  // The two failures differ: a valid receiver without an argument gives null, as a failed parse
  // does, while a missing receiver gives undefined.
  EXPECT_EQ(s.call(kStyleSheet, 101, s.self).kind(), ScriptAtom::kNull);
  EXPECT_TRUE(s.call(kStyleSheet, 101, nullptr, {s.f.string("p{}")}).isUndefined());
}

// A selector named twice in one group: the first style object loses its
// place in the result while the rule's declarations still go to it, over
// enough values that the collector reclaims what nothing holds.
TEST(StyleSheetNativesTest, SelectorRepeatedInAGroup) {
  TextStage s(8);
  std::string css = "a,a,b{";
  for (int i = 0; i < 5000; ++i) css += "p" + std::to_string(i) + ":v" + std::to_string(i) + ";";
  css += "}";
  const ScriptAtom sheet = s.call(kStyleSheet, 101, s.self, {s.f.string(css.c_str())});
  const std::string shown = sheetShown(s, sheet);
  // Fourteen characters cover "a{p0=v0;p1=v1;", so the surviving style object must hold the
  // declarations from the very first one.
  EXPECT_EQ(shown.substr(0, 14), "a{p0=v0;p1=v1;") << shown.substr(0, 40);
  // The last declaration is followed directly by b's block, so the repeated selector appears once
  // and both styles received the full list.
  EXPECT_NE(shown.find("p4999=v4999;}b{p0=v0;"), std::string::npos);
}

TEST(StyleSheetNativesTest, FontFamilyAndColour) {
  TextStage s(8);
  struct Case {
    std::int32_t method;
    const char* text;
    const char* shown;
  };
  // Method 102 maps generic family names to device names without regard to case, strips quotes and
  // keeps a space before a comma; text after a closing quote empties the whole result. Method 103
  // wants "#" and exactly six hex digits: #00ff80 is 255 * 256 + 128 = 65408, and a digit too few
  // or a trailing space gives null.
  const Case cases[] = {
      {102, "Arial, \"Times New Roman\", serif", "Arial,Times New Roman,_serif"},
      {102, "SANS-SERIF", "_sans"},
      {102, "Arial , serif", "Arial ,_serif"},
      {102, "\"Arial\"x, serif", ""},
      {102, "mono", "_typewriter"},
      {103, "#00ff80", "65408"},
      {103, "#00ff8", "null"},
      {103, "#00ff80 ", "null"},
      {103, "00ff80", "null"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s.shown(s.call(kStyleSheet, c.method, s.self, {s.f.string(c.text)})), c.shown) << c.text;
}

}  // namespace
