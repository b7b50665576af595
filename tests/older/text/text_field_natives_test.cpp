// Tests of the older model's TextField class (native class 104): its
// properties over the field's engine, its methods (formats, text
// replacement, script-made fields, rendering settings) and getTextExtent
// of text formats, which measures with a temporary field.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "api/text/classic_style_sheet.h"
#include "older/text/text_field_natives.h"
#include "player/display/csm_settings.h"
#include "player/display/display_list.h"
#include "tests/older/natives/natives_test_support.h"
#include "tests/older/text/text_test_support.h"

namespace {

using namespace text_natives_test;

// The order is the numbering of the natives: property p is read by method 2 * p + 1 and written by
// 2 * p + 2, with 0 left for the constructor. kText is 7, so its getter is 15 and its setter 16.
// Inserting or moving a name shifts the methods of those after it.
enum FieldProperty {
  kScroll, kMaxScroll, kBorderColor, kBackgroundColor, kTextColor, kTabIndex, kAutoSize, kText, kType, kHtmlText,
  kVariable, kHScroll, kMaxHScroll, kMaxChars, kEmbedFonts, kHtml, kBorder, kBackground, kWordWrap, kPassword,
  kMultiline, kSelectable, kLength, kBottomScroll, kTextWidth, kTextHeight, kRestrict, kCondenseWhite,
  kMouseWheelEnabled, kStyleSheet
};

TEST(TextFieldNativesTest, PropertiesReadBackAsSet) {
  struct Case {
    FieldProperty property;
    std::function<ScriptAtom(TextStage&)> value;
    const char* shown;
  };
  // Values are given as functions because each case runs on a stage of its own, and a string must
  // be made by the fixture of the stage that uses it.
  const auto num = [](double v) { return [v](TextStage& s) { return s.f.number(v); }; };
  const auto str = [](const char* v) { return [v](TextStage& s) { return s.f.string(v); }; };
  // The atoms are built from their raw words, 50 for true and 18 for false.
  const auto boolean = [](bool v) { return [v](TextStage&) { return ScriptAtom::fromWord(v ? 50 : 18); }; };
  const auto null = [](TextStage&) { return ScriptAtom::null(); };
  // Colours read back as 24 bits, so -1 gives 0xFFFFFF = 16777215. For autoSize the boolean true
  // means "left", but the string "true" is an unknown name and gives "none". A maxChars of 0 reads
  // as null while -3 is kept, an unknown type such as "readonly" becomes "input", and a scroll of
  // -4 is raised to 1, the first line.
  const Case cases[] = {
      {kBorderColor, num(-1), "16777215"},  {kBackgroundColor, num(0x123456), "1193046"},
      {kAutoSize, boolean(true), "left"},   {kAutoSize, str("middle"), "none"},
      {kAutoSize, str("CENTER"), "center"}, {kAutoSize, str("true"), "none"},
      {kMaxChars, num(0), "null"},          {kMaxChars, num(-3), "-3"},
      {kMaxChars, null, "null"},            {kType, str("dynamic"), "dynamic"},
      {kType, str("readonly"), "input"},    {kTabIndex, null, "undefined"},
      {kTabIndex, num(5), "5"},             {kVariable, null, "null"},
      {kSelectable, boolean(false), "false"}, {kMouseWheelEnabled, num(1), "undefined"},
      {kText, str("abc"), "abc"},           {kCondenseWhite, num(1), "true"},
      {kRestrict, str("a-z"), "a-z"},       {kRestrict, null, "null"},
      {kScroll, num(-4), "1"},              {kWordWrap, boolean(true), "true"},
  };
  for (const Case& c : cases) {
    TextStage s(8);
    s.set(c.property, c.value(s));
    EXPECT_EQ(s.shown(s.get(c.property)), c.shown) << c.property << " " << c.shown;
  }
  TextStage s(8);
  s.set(kBorderColor, s.f.integer(0x123456));
  // The field stores the colour with a full alpha byte on top, which the getter leaves out of its
  // answer.
  EXPECT_EQ(s.field().m_borderColor, 0xFF123456u);
  s.set(kSelectable, ScriptAtom::fromWord(18));
  // The property is stored inverted: setting selectable to false sets the kNoSelect bit.
  EXPECT_NE(s.field().m_flags & RichEdit::kNoSelect, 0u);
  EXPECT_EQ(s.shown(s.get(kLength)), "11");
  EXPECT_EQ(s.shown(s.get(kText)), "hello world");
}

TEST(TextFieldNativesTest, HorizontalScrollByVersion) {
  for (const std::uint8_t version : {8, 10}) {
    TextStage s(version);
    s.field().m_flags |= RichEdit::kUseOutlines;
    // The position is written straight into the field in twips, past the setter. SWF 8 reads the
    // raw 410, while SWF 10 reads pixels: 410 / 20 = 20.5, which gives 20.
    s.field().m_scrollH = 410;
    EXPECT_EQ(s.shown(s.get(kHScroll)), version == 8 ? "410" : "20") << int(version);
  }
}

TEST(TextFieldNativesTest, StyleSheetAttachesAndDetaches) {
  TextStage s(8);
  ScriptObject* sheet = s.f.object();
  // The qualified name is the class number passed to call. The bare kStyleSheet is hidden here by
  // the enumerator above and means the property, so dropping the qualifier would call a different
  // class.
  s.call(text_natives_test::kStyleSheet, 0, sheet, {}, true);
  s.set(kStyleSheet, OlderFixture::value(sheet));
  EXPECT_EQ(s.get(kStyleSheet).object(), sheet);
  EXPECT_TRUE(s.field().hasStyleSheet());
  // Formats are refused while a sheet styles the text.
  ScriptObject* format = s.format({ScriptAtom(), s.f.integer(30)});
  s.call(kTextField, 102, s.self, {OlderFixture::value(format)});
  // Size 12 is what the field had before. Reading 12 and not 30 is the proof that the format was
  // refused.
  EXPECT_EQ(s.shown(s.formatGet(s.call(kTextField, 101, s.self).object(), kSize)), "12");
  s.set(kStyleSheet, ScriptAtom::null());
  EXPECT_TRUE(s.get(kStyleSheet).isUndefined());
  EXPECT_FALSE(s.field().hasStyleSheet());
}

TEST(TextFieldNativesTest, WrongReceiversDoNothing) {
  TextStage s(8);
  ScriptObject* plain = s.f.object();
  EXPECT_TRUE(s.call(kTextField, 2 * kText + 1, plain).isUndefined());
  s.call(kTextField, 2 * kText + 2, plain, {s.f.string("x")});
  // The field's own text is checked as well, since a setter called on a plain object must not fall
  // through to some other field.
  EXPECT_EQ(s.shown(s.get(kText)), "hello world");
  // The class called as a plain function matches no method.
  EXPECT_TRUE(s.call(kTextField, 0, s.self).isUndefined());
}

TEST(TextFieldNativesTest, FormatsAndReplacement) {
  TextStage s(8);
  // The range is reversed, its start 5 lying past its end 2. The native still returns a format
  // object, but with every property unset; display has no unset reading and shows "block".
  ScriptObjectBase* none = s.call(kTextField, 101, s.self, {s.f.integer(5), s.f.integer(2)}).object();
  ASSERT_NE(none, nullptr);
  for (std::int32_t p = 0; p < kFormatPropertyCount; ++p)
    EXPECT_EQ(s.shown(s.formatGet(none, p)), p == kDisplay ? "block" : "null") << p;
  // One character formatted; the whole text then gathers as mixed size.
  ScriptObject* big = s.format({ScriptAtom(), s.f.integer(30)});
  // With one index in front of the format, just the character at that position changes. The whole
  // text then holds sizes 12 and 30, and a property whose values differ across the range reads as
  // null.
  s.call(kTextField, 102, s.self, {s.f.integer(2), OlderFixture::value(big)});
  EXPECT_EQ(s.shown(s.formatGet(s.call(kTextField, 101, s.self, {s.f.integer(2)}).object(), kSize)), "30");
  EXPECT_EQ(s.shown(s.formatGet(s.call(kTextField, 101, s.self).object(), kSize)), "null");
  // -1, -1 formats only text added later; a plain object is no format.
  s.call(kTextField, 102, s.self, {s.f.integer(-1), s.f.integer(-1), OlderFixture::value(big)});
  // Method 104 reads the format kept for text added later. The size of 30 must also survive the
  // next call, which passes an object that is no text format.
  EXPECT_EQ(s.shown(s.formatGet(s.call(kTextField, 104, s.self).object(), kSize)), "30");
  s.call(kTextField, 105, s.self, {OlderFixture::value(s.f.object())});
  EXPECT_EQ(s.shown(s.formatGet(s.call(kTextField, 104, s.self).object(), kSize)), "30");

  // The selection covers just the "h". It is set before the replacements to show that they leave
  // it in place, and method 100 later writes into it.
  s.field().setSelection(0, 1);
  // Both ranges are invalid, the first because it ends before it starts and the second because it
  // starts at -1. Neither may alter the text.
  s.call(kTextField, 107, s.self, {s.f.integer(4), s.f.integer(2), s.f.string("xy")});
  s.call(kTextField, 107, s.self, {s.f.integer(-1), s.f.integer(2), s.f.string("xy")});
  EXPECT_EQ(s.shown(s.get(kText)), "hello world");
  // The end index is exclusive: positions 2 and 3, the "ll", become "xy" and the text reads "hexyo
  // world".
  s.call(kTextField, 107, s.self, {s.f.integer(2), s.f.integer(4), s.f.string("xy")});
  EXPECT_EQ(s.shown(s.get(kText)), "hexyo world");
  EXPECT_EQ(s.field().selectionMin(), 0);
  EXPECT_EQ(s.field().selectionMax(), 1);
  // Method 100 replaces the current selection, still 0 to 1, so the "h" turns into "H" and the
  // rest stays.
  s.call(kTextField, 100, s.self, {s.f.string("H")});
  EXPECT_EQ(s.shown(s.get(kText)), "Hexyo world");
}

TEST(TextFieldNativesTest, ScriptMadeFieldsAndDepths) {
  TextStage s(8);
  ScriptObjectBase* root = s.f.model().clipObject(s.f.player(), s.f.stage().rootClip()->thread());
  const auto place = [&](std::vector<ScriptAtom> args) { return s.call(kTextField, 200, root, std::move(args)); };
  EXPECT_TRUE(place({s.f.string("t"), s.f.integer(5), s.f.integer(10), s.f.integer(20), s.f.integer(100)})
                  .isUndefined());
  // Script depths lie 16384 above their number on the display list, so depth 5 is 16389. The call
  // above gave five arguments without a height and must have placed nothing there.
  EXPECT_EQ(s.f.stage().at(16389), nullptr);
  const ScriptAtom made =
      place({s.f.string("t"), s.f.integer(5), s.f.integer(10), s.f.integer(20), s.f.integer(100), s.f.integer(30)});
  SObject* node = s.f.stage().at(16389);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(made.getThread(), node->thread());
  auto* field = dynamic_cast<RichEdit*>(node->extra().textField.get());
  ASSERT_NE(field, nullptr);
  EXPECT_NE(field->m_flags & RichEdit::kReadOnly, 0u);
  // Positions and sizes are given in pixels and stored in twips, twenty to the pixel: 10 and 20
  // become 200 and 400, and the size of 100 by 30 becomes bounds of 2000 by 600.
  EXPECT_EQ(node->m_matrix.tx, 200);
  EXPECT_EQ(node->m_matrix.ty, 400);
  EXPECT_EQ(field->m_bounds.xmax, 2000);
  EXPECT_EQ(field->m_bounds.ymax, 600);
  ScriptObjectBase* object = made.referencedObject();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(s.shown(s.call(kTextField, 106, object)), "5");
  // Method 106 takes the 16384 off again. The timeline field sits at depth 1, so it reads 1 -
  // 16384 = -16383.
  EXPECT_EQ(s.shown(s.call(kTextField, 106, s.self)), "-16383");
  // A timeline field stays; a script-made one goes.
  s.call(kTextField, 103, s.self);
  EXPECT_NE(s.f.stage().at(1), nullptr);
  s.call(kTextField, 103, object);
  EXPECT_EQ(s.f.stage().at(16389), nullptr);
  // Device fonts never include hidden names.
  ScriptObjectBase* fonts = s.call(kTextField, 201, nullptr).object();
  ASSERT_NE(fonts, nullptr);
  // The helper joins the names with "|", so "|." would match a name that starts with a dot
  // anywhere after the first entry.
  EXPECT_EQ(natives_test::elements(s.f, fonts).find("|."), std::string::npos);
}

TEST(TextFieldNativesTest, RenderingSettingsByContentVersion) {
  // SWF 9 content limits the two numbers, 500 to 200 and -1000 to -400, while SWF 8 content keeps
  // them as given. NaN passes through in both, so the limits do not replace it.
  for (const std::uint8_t version : {8, 9}) {
    TextStage s(version);
    s.call(kTextField, 305, s.self, {s.f.number(500)});
    EXPECT_EQ(s.shown(s.call(kTextField, 304, s.self)), version == 9 ? "200" : "500");
    s.call(kTextField, 307, s.self, {s.f.number(-1000)});
    EXPECT_EQ(s.shown(s.call(kTextField, 306, s.self)), version == 9 ? "-400" : "-1000");
    s.call(kTextField, 307, s.self, {s.f.number(NAN)});
    EXPECT_EQ(s.shown(s.call(kTextField, 306, s.self)), "NaN");
    // Without an argument the setters change nothing.
    s.call(kTextField, 305, s.self);
    // An absent argument converted to a number would give NaN. A reading that is still a number
    // shows that the setter returned before converting anything.
    EXPECT_NE(s.shown(s.call(kTextField, 304, s.self)), "NaN");
    const std::string before = s.shown(s.call(kTextField, 300, s.self));
    // These names are matched by exact case: "Pixel" is refused and the earlier value stays, while
    // "subpixel" is taken.
    s.call(kTextField, 301, s.self, {s.f.string("Pixel")});
    EXPECT_EQ(s.shown(s.call(kTextField, 300, s.self)), before);
    s.call(kTextField, 301, s.self, {s.f.string("subpixel")});
    EXPECT_EQ(s.shown(s.call(kTextField, 300, s.self)), "subpixel");
    s.call(kTextField, 303, s.self, {s.f.string("advanced")});
    EXPECT_EQ(s.shown(s.call(kTextField, 302, s.self)), "advanced");
  }
}

TEST(TextFieldNativesTest, TextExtentMeasures) {
  // The depth where the temporary field sits during measuring. The check further down that this
  // depth is empty proves something only while the native uses the same number.
  constexpr std::int32_t kMeasureDepth = 0x7EFFFFF0;
  // Lists the six members in a fixed order with "-" for one that is absent, so a single comparison
  // covers both the values and which members exist.
  const auto members = [](TextStage& s, const ScriptAtom& v) {
    std::string out;
    auto* o = dynamic_cast<ScriptObject*>(v.object());
    if (o == nullptr) return std::string("none");
    for (const char* name : {"width", "height", "textFieldWidth", "textFieldHeight", "ascent", "descent"}) {
      ScriptSlot* slot = o->findSlotByName(name);
      out += std::string(name) + "=" + (slot != nullptr ? s.f.text(slot->m_value.get()) : "-") + " ";
    }
    return out;
  };
  {
    TextStage s(8);
    ScriptObject* format = s.format({ScriptAtom(), s.f.integer(12)});
    // A missing text and a null text give no result object at all, whereas an empty string gives
    // one with all six members at 0.
    EXPECT_TRUE(s.call(kTextFormat, 43, format).isUndefined());
    EXPECT_TRUE(s.call(kTextFormat, 43, format, {ScriptAtom::null()}).isUndefined());
    EXPECT_EQ(members(s, s.call(kTextFormat, 43, format, {s.f.string("")})),
              "width=0 height=0 textFieldWidth=0 textFieldHeight=0 ascent=0 descent=0 ");
    const ScriptAtom measured = s.call(kTextFormat, 43, format, {s.f.string("Hello"), s.f.integer(150)});
    auto* o = dynamic_cast<ScriptObject*>(measured.object());
    ASSERT_NE(o, nullptr);
    // The measured width depends on the font in use, so the test asks just for a positive value.
    // The field width is the 150 passed in and comes back unchanged.
    EXPECT_GT(s.f.player().toNumber(o->findSlotByName("width")->m_value.get(), false), 0);
    EXPECT_EQ(s.f.text(o->findSlotByName("textFieldWidth")->m_value.get()), "150");
    EXPECT_EQ(s.f.stage().at(kMeasureDepth), nullptr);
  }
  // For SWF 6 content the result carries width and height and lacks the other four members.
  TextStage old(6);
  ScriptObject* format = old.format({ScriptAtom(), old.f.integer(12)});
  const std::string shown = members(old, old.call(kTextFormat, 43, format, {old.f.string("Hello")}));
  EXPECT_NE(shown.find("textFieldWidth=- textFieldHeight=- ascent=- descent=-"), std::string::npos) << shown;
  // The space after the 0 matters: without it the search would also match a width such as 0.5.
  EXPECT_EQ(shown.find("width=0 "), std::string::npos) << shown;
}

}  // namespace

namespace {

// A conversion that removes the field from the stage: the native then
// leaves the gone field alone (arguments: the method and where the
// remover goes among plain arguments).
TEST(TextFieldNativesTest, ConversionRemovingTheFieldStopsTheCall) {
  struct Case {
    std::int32_t method;
    std::int32_t argc;
    std::int32_t removerAt;
  };
  // Property setters are written as 2 * p + 2 and take the remover as their single argument. In
  // methods 101 and 107 it comes second, after a plain "1", so the field disappears when part of
  // the arguments may already be converted.
  const Case cases[] = {
      {2 * kText + 2, 1, 0}, {2 * kHtmlText + 2, 1, 0}, {2 * kType + 2, 1, 0}, {2 * kRestrict + 2, 1, 0},
      {2 * kAutoSize + 2, 1, 0}, {100, 1, 0}, {101, 2, 1}, {107, 3, 1}, {301, 1, 0}, {305, 1, 0},
  };
  for (const Case& c : cases) {
    TextStage s(8);
    ScriptObject* remover = s.f.object();
    const ScriptAtom body = s.f.recorder([&s](NativeCallInfo& info) {
      // Removes the field under test, at depth 1 of the root clip, in the middle of the native's
      // argument conversion. The "3" returned afterwards is usable both as text and as a number,
      // so a native that went on would have a valid value to write.
      DisplayList::removeObject(s.f.player(), s.f.stage().rootClip(), 1, nullptr);
      info.result = s.f.string("3");
    });
    // Both conversion methods get the same body, because some of the natives ask for a string and
    // others for a number.
    ASSERT_TRUE(remover->setMemberByName("toString", body, 0));
    ASSERT_TRUE(remover->setMemberByName("valueOf", body, 0));
    std::vector<ScriptAtom> args;
    for (std::int32_t i = 0; i < c.argc; ++i)
      args.push_back(i == c.removerAt ? OlderFixture::value(remover) : s.f.string("1"));
    EXPECT_TRUE(s.call(kTextField, c.method, s.self, args).isUndefined()) << c.method;
    // The empty depth proves that the conversion really ran. Without this check a native that
    // ignored its argument would also pass with undefined.
    EXPECT_EQ(s.f.stage().at(1), nullptr) << c.method;
  }
}

}  // namespace

namespace {

// Script a setter runs through the field's bound variable may remove the
// field: writing the new text runs the variable's setter; binding a bound
// field again, and measuring (hscroll from SWF 9), read it through its
// getter. The setter then leaves the gone field alone.
TEST(TextFieldNativesTest, BoundVariableAccessorRemovingTheFieldStopsTheSetter) {
  struct Case {
    FieldProperty property;
    std::uint8_t version;
    const char* value;
  };
  const Case cases[] = {{kText, 8, "abc"}, {kVariable, 8, "v"}, {kHScroll, 10, "3"}};
  for (const Case& c : cases) {
    TextStage s(c.version);
    auto* root = static_cast<ScriptObject*>(s.f.model().clipObject(s.f.player(), s.f.stage().rootClip()->thread()));
    ASSERT_NE(root, nullptr);
    // The accessors stay harmless until the field is bound. Binding may already run them, and a
    // removal at that point would leave no field for the setter under test.
    bool armed = false;
    const ScriptAtom remover = s.f.recorder([&s, &armed](NativeCallInfo&) {
      if (armed) DisplayList::removeObject(s.f.player(), s.f.stage().rootClip(), 1, nullptr);
    });
    // For kText the getter is a plain recorder, so the removal can come only from the setter that
    // the new text triggers. The other two cases remove the field from the getter as well, since
    // they read the variable.
    ASSERT_TRUE(root->addProperty(s.f.name("v"), c.property == kText ? s.f.recorder() : remover, remover, 0));
    s.set(kVariable, s.f.string("v"));
    armed = true;
    s.set(c.property, s.f.string(c.value));
    // Checks that the accessor ran and removed the field. That the setter then left it alone shows
    // in the call above returning normally.
    EXPECT_EQ(s.f.stage().at(1), nullptr) << c.property;
  }
}

}  // namespace
