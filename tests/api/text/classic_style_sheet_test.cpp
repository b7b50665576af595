// tests/api/text/classic_style_sheet_test.cpp: the engine side of the older
// script model's style sheets: a style is found only along a style sheet
// object, its own "_styles" object and a text format object of the name,
// and a field styled through it reads its markup with the sheet's formats.
#include <gtest/gtest.h>

#include "api/text/classic_style_sheet.h"
#include "api/text/text_format_record.h"
#include "tests/player/core/script_core_test_support.h"
#include "text/device/ios/zre_device.h"
#include "text/fields/rich_edit.h"

namespace classic_sheet_test {
namespace {

// Builds style sheet objects by hand and checks style lookup twice: directly through
// ClassicStyleSheetImpl, then through a RichEdit field that imports markup using the sheet. The
// helpers nest: text formats go into a "_styles" object, that goes into a sheet object, and the
// sheet is wrapped in an atom for the implementation. A device with fixed character widths makes
// the hover coordinates predictable.
class ClassicSheetTest : public ::testing::Test, public script_core_test::ScriptCoreFixture {
 protected:
  ScriptAtom value(ScriptObjectBase* object) {
    ScriptAtom out;
    out.setObject(object);
    return out;
  }
  void setMember(ScriptObjectBase* object, const char* name, const ScriptAtom& v) {
    // A failed ASSERT here returns only from this helper, so the calling test still runs on with
    // the member missing.
    ASSERT_TRUE(object->setMember(core->names().constant(name), v, 0));
  }
  // A text format object of the older model holding the record.
  ScriptObjectBase* textFormat(std::uint32_t color) {
    ScriptObjectBase* o = object();
    o->m_nativeKind = ScriptObjectBase::kKindTextFormat;
    auto* record = new TextFormatRecord;
    record->color = std::int32_t(color);
    // The mask marks colour as the one property this record sets.
    record->mask = TextFormatRecord::kColor;
    // The object takes over the record, and this callback deletes it with its real type.
    o->setNativeData(record, [](ScriptObjectBase*, void* data) { delete static_cast<TextFormatRecord*>(data); });
    return o;
  }
  // A style sheet object whose "_styles" holds "p" (red) and "A:hover"
  // (green); its own members are given unless told otherwise.
  ScriptObjectBase* sheetObject() {
    ScriptObjectBase* styles = object();
    setMember(styles, "p", value(textFormat(0xFF0000)));
    setMember(styles, "A:hover", value(textFormat(0x00FF00)));
    // This entry exists but has no text format kind, so lookup must reject it rather than merely
    // fail to find it.
    setMember(styles, "plain", value(object()));
    ScriptObjectBase* sheet = object();
    sheet->m_nativeKind = ScriptObjectBase::kKindStyleSheet;
    setMember(sheet, "_styles", value(styles));
    return sheet;
  }
  ClassicStyleSheetImpl* impl(const ScriptAtom& held) {
    auto* sheet = new (fixture->gc) ClassicStyleSheetImpl(*core);
    sheet->setSheetValue(held);
    return sheet;
  }
};

TEST_F(ClassicSheetTest, StyleIsFoundOnlyAlongTheSheetsOwnTable) {
  ScriptObjectBase* sheet = sheetObject();
  ScriptObjectBase* notASheet = sheetObject();
  // The "_styles" table stays intact, so only the changed kind can make this lookup fail.
  notASheet->m_nativeKind = 0;
  ScriptObjectBase* stylesNotObject = sheetObject();
  setMember(stylesNotObject, "_styles", ScriptAtom::null());
  struct Case {
    const char* name;
    ScriptAtom held;
    const char* style;
    bool found;
  };
  const Case cases[] = {
      {"tag_style", value(sheet), "p", true},
      {"pseudo_class_as_written", value(sheet), "A:hover", true},
      {"no_case_change", value(sheet), "a:hover", false},
      {"missing_style", value(sheet), "h1", false},
      {"plain_object_is_no_format", value(sheet), "plain", false},
      {"object_of_another_kind", value(notASheet), "p", false},
      {"styles_not_an_object", value(stylesNotObject), "p", false},
      {"undefined", ScriptAtom(), "p", false},
  };
  for (const Case& c : cases) {
    ClassicStyleSheetImpl* s = impl(c.held);
    EXPECT_EQ(s->getStyle(c.style) != nullptr, c.found) << c.name;
  }
  EXPECT_EQ(impl(value(sheet))->getStyle("p")->color, 0xFF0000);
  EXPECT_EQ(impl(value(sheet))->sheetValue().object(), sheet);
}

class FlatDevice : public ZREDevice {
 public:
  FlatDevice() : ZREDevice(nullptr) {}
  // Four characters measure 40 wide; the height of 13 equals the ascent of 10 plus the descent of
  // 3.
  std::int32_t measureText(const EChar*, std::int32_t count, std::int32_t, std::int32_t* height) override {
    if (height != nullptr) *height = 13;
    return count * 10;
  }
  void getFontMetrics(std::int32_t* ascent, std::int32_t* descent, std::int32_t* aveCharWidth) override {
    *ascent = 10;
    *descent = 3;
    *aveCharWidth = 12;
  }
};

TEST_F(ClassicSheetTest, FieldStyledThroughTheSheetAndItsLinkHover) {
  ZRECharFormat format;
  format.init("_sans", -240, 0, 0xFF000000u, 10);
  RichEdit field(nullptr, nullptr, &format, new FlatDevice);
  field.setContentVersion(8);
  field.m_flags = RichEdit::kHtml | RichEdit::kMultiline;
  field.m_textRect = SRECT{0, 300, 0, 100};
  ClassicStyleSheetImpl* sheet = impl(value(sheetObject()));
  field.setStyleSheet(sheet);
  field.importHtml("<p>ab<a href=\"asfunction:f\">cd</a></p>", true);
  const auto colorAt = [&](std::int32_t i) {
    EChar c{};
    // A lambda that returns a value cannot use ASSERT_TRUE, so a failed read is recorded and
    // execution continues.
    EXPECT_TRUE(field.getCharAt(i, c));
    return field.getCharFormat(c.formatIndex)->m_color & 0xFFFFFFu;
  };
  EXPECT_EQ(colorAt(0), 0xFF0000u);
  // The text is "abcd" with the link on indexes 2 and 3. At 10 units a character, x = 32 falls in
  // the link, so "d" turns green while "b" stays red.
  field.updateLinkHover(32, 5, false);
  EXPECT_EQ(colorAt(3), 0x00FF00u);
  EXPECT_EQ(colorAt(1), 0xFF0000u);
  // At x = 2 the pointer is over "a", outside the link, so "d" must go back to the red of "p".
  field.updateLinkHover(2, 5, false);
  EXPECT_EQ(colorAt(3), 0xFF0000u);
  field.setStyleSheet(nullptr);
}

}  // namespace
}  // namespace classic_sheet_test
