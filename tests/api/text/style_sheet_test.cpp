// tests/api/text/style_sheet_test.cpp: sprax.text.StyleSheet: the two
// tables kept in step by setStyle, parseCSS and clear; transform from style
// objects to TextFormats; the _styles guard; and text fields styled through
// a sheet (the field's engine given the sheet's engine-side impl directly),
// restyled when the sheet changes, also after CSS that does not parse.
#include <algorithm>

#include "api/text/style_sheet_object.h"
#include "tests/api/text/text_test_support.h"

namespace text_api_test {
namespace {

class StyleSheetTest : public TextFixture {
 protected:
  // The stage is the player's display list, which a sheet's update walks.
  void SetUp() override {
    TextFixture::SetUp();
    player->attachMainDisplayList(stage);
  }
  void TearDown() override {
    player->attachMainDisplayList(nullptr);
    TextFixture::TearDown();
  }
  zemplar::StyleSheetObject* newSheet() {
    return kept.keep(static_cast<zemplar::StyleSheetObject*>(
        top->constructWithFormat<"">(top->playerClass(zemplar::StyleSheetObject::kPlayerClassId))));
  }
  zemplar::ScriptObject* plainObject(std::initializer_list<std::pair<const char*, const char*>> values) {
    zemplar::ScriptObject* o = kept.keep(top->objectClass()->newInstance());
    for (const auto& [name, value] : values) set(o, name, strAtom(value));
    return o;
  }
  // In enumeration order, which is the table's and not the order of adding.
  std::vector<std::string> styleNames(zemplar::StyleSheetObject* sheet) {
    auto* names = static_cast<zemplar::ArrayObject*>(atom::pointer<zemplar::ScriptObject>(get(sheet, "styleNames")));
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < names->getLength(); ++i) out.push_back(text(names->getUintProperty(i)));
    return out;
  }
  zemplar::TextFormatObject* formatOf(zemplar::StyleSheetObject* sheet, const char* name) {
    const Atom value = top->getPublicProperty(sheet->get__styles(), str(name));
    return isNull(value) ? nullptr : atom::pointer<zemplar::TextFormatObject>(value);
  }
  zemplar::TextFormatObject* transform(zemplar::StyleSheetObject* sheet, zemplar::ScriptObject* style) {
    const Atom value = call(sheet, "transform", {style->toAtom()});
    return isNull(value) ? nullptr : atom::pointer<zemplar::TextFormatObject>(value);
  }
  // A field on the stage styled by the sheet.
  RichEdit* styledField(zemplar::StyleSheetObject* sheet) {
    zemplar::TextFieldObject* field = fieldOnStage();
    auto* impl = new (gc) zemplar::StyleSheetObjectImpl(sheet);
    kept.keepPlain(impl);
    RichEdit* engine = field->engine();
    engine->setStyleSheet(impl);
    return engine;
  }
  std::uint32_t colorAt(RichEdit* engine, std::int32_t index) {
    EChar c{};
    EXPECT_TRUE(engine->getCharAt(index, c));
    return engine->getCharFormat(c.formatIndex)->m_color;
  }
};

TEST_F(StyleSheetTest, SetStyleGetStyleAndNamesKeepLowerCaseCopies) {
  zemplar::StyleSheetObject* sheet = newSheet();
  EXPECT_TRUE(styleNames(sheet).empty());
  zemplar::ScriptObject* style = plainObject({{"fontWeight", "bold"}});
  call(sheet, "setStyle", {strAtom("Heading"), style->toAtom()});
  EXPECT_EQ(styleNames(sheet), std::vector<std::string>{"heading"});
  const Atom copy = call(sheet, "getStyle", {strAtom("HEADING")});
  ASSERT_FALSE(isNull(copy));
  EXPECT_NE(copy, style->toAtom());
  EXPECT_EQ(textOf(atom::pointer<zemplar::ScriptObject>(copy), "fontWeight"), "bold");
  // Changing the copy changes nothing in the sheet.
  set(atom::pointer<zemplar::ScriptObject>(copy), "fontWeight", strAtom("normal"));
  EXPECT_EQ(textOf(atom::pointer<zemplar::ScriptObject>(call(sheet, "getStyle", {strAtom("heading")})), "fontWeight"),
            "bold");
  ASSERT_NE(formatOf(sheet, "heading"), nullptr);
  EXPECT_EQ(get(formatOf(sheet, "heading"), "bold"), atom::kTrue);
  // A style that is no object is stored as null and still listed.
  call(sheet, "setStyle", {strAtom("s"), strAtom("text")});
  std::vector<std::string> names = styleNames(sheet);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"heading", "s"}));
  EXPECT_EQ(formatOf(sheet, "s"), nullptr);
  call(sheet, "clear");
  EXPECT_TRUE(styleNames(sheet).empty());
}

TEST_F(StyleSheetTest, ParseCssFillsBothTables) {
  zemplar::StyleSheetObject* sheet = newSheet();
  call(sheet, "parseCSS", {strAtom("H1,.Note { font-weight: bold; }\np{color:#FF0000}\np{font-size:12px}")});
  std::vector<std::string> names = styleNames(sheet);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".note", "h1", "p"}));
  EXPECT_EQ(get(formatOf(sheet, ".note"), "bold"), atom::kTrue);
  // The second rule for p replaced the first one's declarations.
  zemplar::TextFormatObject* p = formatOf(sheet, "p");
  EXPECT_EQ(numberOf(p, "size"), 12);
  EXPECT_TRUE(isNull(get(p, "color")));
  // Text that does not parse adds nothing and keeps what is there.
  call(sheet, "parseCSS", {strAtom("q{color:red")});
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += "s" + std::to_string(i) + (i < 16 ? "," : "{}");
  call(sheet, "parseCSS", {strAtom(seventeen.c_str())});
  std::vector<std::string> after = styleNames(sheet);
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, names);
  EXPECT_EQ(formatOf(sheet, "p"), p);
}

TEST_F(StyleSheetTest, TransformConvertsDeclarations) {
  zemplar::StyleSheetObject* sheet = newSheet();
  zemplar::TextFormatObject* f = transform(
      sheet, plainObject({{"fontFamily", "Arial, sans-serif"}, {"color", "#abc"}, {"fontSize", "12px"},
                          {"textDecoration", "underline"}, {"marginLeft", "5px"}, {"textIndent", "-3"},
                          {"letterSpacing", "1.5px"}, {"fontStyle", "italic"}, {"textAlign", "center"},
                          {"display", "inline"}}));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(textOf(f, "font"), "Arial,_sans");
  EXPECT_EQ(numberOf(f, "color"), 0xABC);
  EXPECT_EQ(numberOf(f, "size"), 12);
  EXPECT_EQ(get(f, "underline"), atom::kTrue);
  EXPECT_EQ(numberOf(f, "leftMargin"), 5);
  EXPECT_EQ(numberOf(f, "indent"), -3);
  EXPECT_EQ(numberOf(f, "letterSpacing"), 1.5);
  EXPECT_EQ(get(f, "italic"), atom::kTrue);
  EXPECT_EQ(textOf(f, "align"), "center");
  EXPECT_EQ(textOf(f, "display"), "inline");
  // A style without kerning still turns kerning off; nothing else is set.
  EXPECT_EQ(get(f, "kerning"), atom::kFalse);
  EXPECT_TRUE(isNull(get(f, "bold")));
  zemplar::TextFormatObject* other =
      transform(sheet, plainObject({{"color", "red"}, {"kerning", "true"}, {"fontSize", "0"}, {"fontWeight", "x"}}));
  EXPECT_EQ(numberOf(other, "color"), 0);
  EXPECT_EQ(get(other, "kerning"), atom::kTrue);
  EXPECT_TRUE(isNull(get(other, "size")));
  EXPECT_TRUE(isNull(get(other, "bold")));
  EXPECT_TRUE(isNull(call(sheet, "transform", {atom::kNullObject})));
  const vm_test::ThrownError badAlign =
      thrownBy([&] { (void)transform(sheet, plainObject({{"textAlign", "middle"}})); });
  EXPECT_EQ(badAlign.id, 2008);
}

TEST_F(StyleSheetTest, StylesTableTakesOnlyObjects) {
  zemplar::StyleSheetObject* sheet = newSheet();
  const Atom before = sheet->get__styles();
  for (const Atom value : {atom::kNullObject, atom::kUndefined, strAtom("x")}) {
    const vm_test::ThrownError error = thrownBy([&] { sheet->set__styles(value); });
    EXPECT_EQ(error.id, 2005);
    EXPECT_EQ(error.className, "ArgumentError");
  }
  EXPECT_EQ(sheet->get__styles(), before);
}

TEST_F(StyleSheetTest, FieldsImportStyledTextAndFollowTheSheet) {
  zemplar::StyleSheetObject* sheet = newSheet();
  call(sheet, "parseCSS", {strAtom("p {color:#FF0000}")});
  RichEdit* engine = styledField(sheet);
  engine->importHtml("<p>x</p>y", true);
  EXPECT_EQ(engine->getText().substr(0, 1), u"x");
  EXPECT_EQ(colorAt(engine, 0), 0xFFFF0000u);
  // A change through setStyle reaches the field at once.
  call(sheet, "setStyle", {strAtom("P"), plainObject({{"color", "#0000FF"}})->toAtom()});
  EXPECT_EQ(colorAt(engine, 0), 0xFF0000FFu);
  // A format changed in the table directly shows only at the next update,
  // which CSS that does not parse still makes; the styles stay.
  set(formatOf(sheet, "p"), "color", num(0x00FF00));
  EXPECT_EQ(colorAt(engine, 0), 0xFF0000FFu);
  call(sheet, "parseCSS", {strAtom("p {color:#123456")});
  EXPECT_EQ(styleNames(sheet), std::vector<std::string>{"p"});
  EXPECT_EQ(colorAt(engine, 0), 0xFF00FF00u);
  // A field with another sheet is left alone.
  zemplar::StyleSheetObject* other = newSheet();
  call(other, "setStyle", {strAtom("p"), plainObject({{"color", "#000001"}})->toAtom()});
  EXPECT_EQ(colorAt(engine, 0), 0xFF00FF00u);
  // A style that is no TextFormat is reported and leaves the tag unstyled.
  set(atom::pointer<zemplar::ScriptObject>(sheet->get__styles()), "p", strAtom("oops"));
  call(sheet, "parseCSS", {strAtom("")});
  EXPECT_EQ(colorAt(engine, 0), 0xFF000000u);
  EXPECT_TRUE(consoleHas("2005"));
  // clear empties both tables and restyles the field.
  call(sheet, "setStyle", {strAtom("p"), plainObject({{"color", "#0000FF"}})->toAtom()});
  EXPECT_EQ(colorAt(engine, 0), 0xFF0000FFu);
  call(sheet, "clear");
  EXPECT_EQ(colorAt(engine, 0), 0xFF000000u);
}

}  // namespace
}  // namespace text_api_test
