// tests/text/fields/style_sheet_test.cpp: style sheets of classic text
// fields: the CSS readers (rules, selector lists, declarations, comments and
// syntax errors; colours; font family lists) and the HTML import of a field
// with a sheet attached (tag, class and link selectors, display modes, the
// kept source, re-importing when the sheet changes). The sheet here is a
// small one over the CSS reader's rules that applies colours, bold and
// display modes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "text/device/ios/zre_device.h"
#include "text/fields/rich_edit.h"
#include "text/fields/style_sheet.h"
#include "tests/support/thread_cpu_clock.h"

namespace {

using Decls = std::vector<std::pair<std::string, std::string>>;

// The rules read, as selector -> declarations; "<null>" for a syntax error.
std::map<std::string, Decls> read(std::string_view text) {
  const auto styles = css::parseStyleSheet(text);
  std::map<std::string, Decls> out;
  if (!styles) return {{"<null>", {}}};
  for (const css::Style& style : *styles) {
    Decls& decls = out[style.selector];
    for (const css::Declaration& d : style.declarations) decls.emplace_back(d.name, d.value);
  }
  return out;
}

TEST(Css, SelectorListsAreLowerCasedAndShareTheirDeclarations) {
  using Rules = std::map<std::string, Decls>;
  EXPECT_EQ(read("H1,.Note { font-weight: bold;}"),
            (Rules{{"h1", {{"fontWeight", "bold"}}}, {".note", {{"fontWeight", "bold"}}}}));
  EXPECT_EQ(read("p{color:#FF0000;font-size:12px}"), (Rules{{"p", {{"color", "#FF0000"}, {"fontSize", "12px"}}}}));
  // A later rule for a selector replaces the earlier one's declarations; a
  // repeated property keeps the last value.
  EXPECT_EQ(read("p{color:red}\nP{font-size:9;font-size:10}"), (Rules{{"p", {{"fontSize", "10"}}}}));
  // Comments between rules and before properties; an empty selector.
  EXPECT_EQ(read("/* a */ p { /* b */ color: red; } {x:y}"), (Rules{{"p", {{"color", "red"}}}, {"", {{"x", "y"}}}}));
  // Space before a terminator stays in the value; a final dash stays.
  EXPECT_EQ(read("a{text-decoration :underline ;x-:1}"),
            (Rules{{"a", {{"textDecoration", "underline "}, {"x-", "1"}}}}));
  // The text may end where a selector list begins or after a comma.
  EXPECT_EQ(read(""), Rules{});
  EXPECT_EQ(read("  /* open comment"), Rules{});
  EXPECT_EQ(read("p{}q,"), (Rules{{"p", {}}, {"q", {}}}));
}

TEST(Css, SyntaxErrorsGiveNoRules) {
  std::string sixteen, seventeen;
  for (int i = 0; i < 16; ++i) sixteen += "s" + std::to_string(i) + ",";
  seventeen = sixteen + "s16{}";
  sixteen.back() = '{';
  sixteen += "}";
  EXPECT_EQ(read(sixteen).size(), 16u);
  for (const char* text : {"p{color:red", "p{color:red;", "p{color}", "p{color red}", "p", "p q{}", "p{;}"})
    EXPECT_EQ(read(text).count("<null>"), 1u) << text;
  EXPECT_EQ(read(seventeen).count("<null>"), 1u);
}

TEST(Css, ManyRulesAndDeclarationsReadInLinearTime) {
  // Script can hand over megabytes of CSS: looking each selector and each
  // property up among all the earlier ones made such a sheet take minutes.
  // Read in linear time it takes about a second, three under the address
  // sanitizer, in this thread's processor time.
  constexpr int kCount = 200000;
  std::string rules, block = "p{";
  for (int i = 0; i < kCount; ++i) {
    rules += "s" + std::to_string(i) + "{}";
    block += "x" + std::to_string(i) + ":1;";
  }
  block += "x7:2}";
  rules += "S7{a:b}";
  const double start = test_support::threadCpuSeconds();
  const auto manyRules = css::parseStyleSheet(rules);
  const auto manyDeclarations = css::parseStyleSheet(block);
  const double seconds = test_support::threadCpuSeconds() - start;
  ASSERT_TRUE(manyRules && manyDeclarations);
  ASSERT_EQ(manyRules->size(), std::size_t(kCount));
  EXPECT_EQ((*manyRules)[7].selector, "s7");
  ASSERT_EQ((*manyRules)[7].declarations.size(), 1u);
  EXPECT_EQ((*manyRules)[7].declarations[0].value, "b");
  ASSERT_EQ(manyDeclarations->size(), 1u);
  const css::Style& p = manyDeclarations->front();
  ASSERT_EQ(p.declarations.size(), std::size_t(kCount));
  EXPECT_EQ(p.declarations[7].name, "x7");
  EXPECT_EQ(p.declarations[7].value, "2");
  EXPECT_EQ(*p.find("x199999"), "1");
  EXPECT_LT(seconds, 30.0);
}

TEST(Css, Colors) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"#abc", 0xABC},     {"#FF0000", 0xFF0000}, {"#aBcDeF \t", 0xABCDEF}, {"red", 0},   {"#12345678", 0},
      {"#12g", 0},         {"#", 0},              {"", 0},                  {"#12 ", 0}, {" #123", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(css::parseColor(text), value) << text;
}

TEST(Css, FontFamilies) {
  const std::pair<const char*, const char*> cases[] = {
      {"Arial, sans-serif", "Arial,_sans"},
      {"\"Times New Roman\", serif", "Times New Roman,_serif"},
      {"MONO", "_typewriter"},
      {"a ,, b", "a ,b"},
      {"\"Quoted\" x, y", nullptr},
      {"a, \"Quoted\" x", "a"},
      {"", nullptr},
      {" , ", nullptr},
  };
  for (const auto& [text, expected] : cases) {
    const auto result = css::parseFontFamily(text);
    if (expected == nullptr)
      EXPECT_FALSE(result) << text;
    else
      EXPECT_EQ(result.value_or("<null>"), expected) << text;
  }
}

// ---- fields with a sheet ----

class TestDevice : public ZREDevice {
 public:
  TestDevice() : ZREDevice(nullptr) {}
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

class TestSheet : public StyleSheetImpl {
 public:
  explicit TestSheet(std::string_view text) { set(text); }
  void set(std::string_view text) { styles = css::parseStyleSheet(text).value_or(std::vector<css::Style>{}); }
  bool applyStyle(const char* name, ZRECharFormat& format, EParaFormat&, std::int32_t, std::int32_t& display) override {
    asked.emplace_back(name);
    for (const css::Style& style : styles) {
      if (style.selector != name) continue;
      if (const std::string* color = style.find("color")) format.m_color = 0xFF000000u | css::parseColor(*color);
      if (const std::string* weight = style.find("fontWeight"); weight != nullptr && *weight == "bold")
        format.m_flags |= ECharFormat::kBold;
      const std::string* mode = style.find("display");
      display = mode == nullptr ? 0 : *mode == "inline" ? 1 : *mode == "none" ? 2 : 0;
      return true;
    }
    return false;
  }
  bool applyStyleToRange(const char*, RichEdit&, std::int32_t, std::int32_t) override { return false; }
  std::vector<css::Style> styles;
  std::vector<std::string> asked;
};

struct SheetField {
  explicit SheetField(std::uint32_t flags = RichEdit::kHtml | RichEdit::kMultiline)
      : format(makeFormat()), field(nullptr, nullptr, &format, new TestDevice) {
    field.setContentVersion(10);
    field.m_flags = flags;
    field.m_textRect = SRECT{0, 400, 0, 400};
  }
  static ZRECharFormat makeFormat() {
    ZRECharFormat f;
    f.init("_sans", -240, 0, 0xFF000000u, 10);
    return f;
  }
  const ZRECharFormat& formatAt(std::int32_t i) {
    EChar c{};
    EXPECT_TRUE(field.getCharAt(i, c));
    return *field.getCharFormat(c.formatIndex);
  }
  ZRECharFormat format;
  RichEdit field;
};

TEST(StyleSheetImport, TagAndClassSelectorsStyleTheText) {
  TestSheet sheet("p {color:#FF0000} .Note{font-weight:bold} a:link{color:#0000FF}");
  SheetField f;
  f.field.setStyleSheet(&sheet);
  f.field.importHtml("<p>x</p>y<span class=\"NOTE\">z</span><a href=\"u\">l</a>", true);
  EXPECT_EQ(f.field.getText(), u"x\ryzl");
  EXPECT_EQ(f.formatAt(0).m_color, 0xFFFF0000u);
  EXPECT_EQ(f.formatAt(2).m_color, 0xFF000000u);
  EXPECT_EQ(f.formatAt(3).m_flags & ECharFormat::kBold, ECharFormat::kBold);
  EXPECT_EQ(f.formatAt(2).m_flags & ECharFormat::kBold, 0u);
  EXPECT_EQ(f.formatAt(4).m_color, 0xFF0000FFu);
  // Tag and class names are asked in lower case.
  EXPECT_EQ(sheet.asked, (std::vector<std::string>{"p", ".note", "a", "a:link"}));
}

TEST(StyleSheetImport, DisplayModesOfUnlistedTags) {
  TestSheet sheet("hide{display:none} run{display:inline;color:#00FF00} blk{color:#000001}");
  SheetField f;
  f.field.setStyleSheet(&sheet);
  f.field.importHtml("a<hide>gone</hide>b<run>c</run>d<blk>e</blk>f", true);
  EXPECT_EQ(f.field.getText(), u"abcde\rf");
  EXPECT_EQ(f.formatAt(2).m_color, 0xFF00FF00u);
  EXPECT_EQ(f.formatAt(4).m_color, 0xFF000001u);
}

TEST(StyleSheetImport, SheetKeepsTheSourceReadsHtmlAndReimports) {
  TestSheet sheet("p {color:#FF0000}");
  // No html flag: with a sheet the text is read as HTML all the same.
  SheetField f(RichEdit::kMultiline);
  f.field.importHtml("<p>plain</p>", true);
  EXPECT_EQ(f.field.getText(), u"<p>plain</p>");
  EXPECT_TRUE(f.field.isEditable());
  f.field.setStyleSheet(&sheet);  // no kept source: the field's own text is imported again
  EXPECT_FALSE(f.field.isEditable());
  const std::string source = "<p>x</p><p>y</p>";
  f.field.importHtml(source, true);
  EXPECT_EQ(f.field.getText(), u"x\ry\r");
  std::string html;
  ASSERT_TRUE(f.field.getHtmlText(html));
  EXPECT_EQ(html, source);
  EXPECT_EQ(f.formatAt(2).m_color, 0xFFFF0000u);
  // The sheet changes: the kept source is imported again with it.
  sheet.set("p {color:#0000FF}");
  f.field.reapplyStyleSheet();
  EXPECT_EQ(f.field.getText(), u"x\ry\r");
  EXPECT_EQ(f.formatAt(2).m_color, 0xFF0000FFu);
  ASSERT_TRUE(f.field.getHtmlText(html));
  EXPECT_EQ(html, source);
  // The same source again changes nothing.
  sheet.set("p {color:#00FF00}");
  f.field.importHtml(source, true);
  EXPECT_EQ(f.formatAt(2).m_color, 0xFF0000FFu);
  // Detached: the text stays as styled, and the field is editable again.
  f.field.setStyleSheet(nullptr);
  EXPECT_EQ(f.formatAt(0).m_color, 0xFF0000FFu);
  EXPECT_TRUE(f.field.isEditable());
}

}  // namespace
