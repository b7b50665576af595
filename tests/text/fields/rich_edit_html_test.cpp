// tests/text/fields/rich_edit_html_test.cpp: the HTML of classic text
// fields: the markup reader over the XML tokenizer's rules (encodings,
// white-space options, attribute lookups), the export (paragraphs, nested
// FONT tags, links and styles, escaping and byte encodings by content
// version) and the import (tags, sizes, breaks by version and multiline,
// images kept, malformed and unknown markup), and export, import, export
// giving the same markup. Fields have no display object and measure every
// character 10 pixels wide.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/device/ios/zre_device.h"
#include "text/fields/rich_edit.h"
#include "text/fields/rich_edit_html.h"
#include "tests/support/thread_cpu_clock.h"
#include "tests/support/time_bounds.h"

namespace {

class HtmlTestDevice : public ZREDevice {
 public:
  HtmlTestDevice() : ZREDevice(nullptr) {}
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

constexpr std::uint32_t kHtmlMultiline = RichEdit::kHtml | RichEdit::kMultiline | RichEdit::kReadOnly;

struct HtmlField {
  explicit HtmlField(std::int32_t version, std::uint32_t flags = kHtmlMultiline)
      : format(makeFormat(version)), field(nullptr, nullptr, &format, new HtmlTestDevice) {
    field.setContentVersion(version);
    field.m_flags = flags;
    field.m_textRect = SRECT{0, 400, 0, 400};
    field.m_wrapAtLayout = field.wordWrap();
  }
  static ZRECharFormat makeFormat(std::int32_t version) {
    ZRECharFormat f;
    f.init("_sans", -240, 0, 0xFF000000u, version);
    return f;
  }
  void html(std::string_view text) { field.importHtml(text, true); }
  // Appends text in a format changed from the current one by edit.
  template <typename Edit>
  void appendIn(const std::u16string& text, Edit edit) {
    ZRECharFormat saved = field.m_currentFormat;
    edit(field.m_currentFormat);
    field.setSelection(field.textLength(), field.textLength());
    ASSERT_TRUE(field.replaceSelection(text.data(), std::int32_t(text.size())));
    field.m_currentFormat = saved;
  }
  std::string exported() { return field.exportHtml(0, field.textLength()); }
  ZRECharFormat format;
  RichEdit field;
};

const char* const kPlainFont = R"(<FONT FACE="_sans" SIZE="12" COLOR="#000000" LETTERSPACING="0" KERNING="0">)";

std::string paragraph(const std::string& inner) { return std::string("<P ALIGN=\"LEFT\">") + kPlainFont + inner + "</FONT></P>"; }

// ---- the markup reader ----

std::vector<std::string> tokensOf(std::string_view text, std::int32_t version, bool ignoreWhite, bool condense) {
  HtmlTokenizer tokenizer(text, version, false, ignoreWhite);
  tokenizer.setCondenseWhite(condense);
  std::vector<std::string> out;
  HtmlToken token;
  while (tokenizer.getNext(token)) {
    std::string s = token.type == zemplar::XMLTokenType::Text ? "T:" : "E:";
    for (char16_t c : token.value) s += c < 128 ? char(c) : '?';
    out.push_back(s);
  }
  return out;
}

TEST(HtmlTokenizer, TokensWhiteSpaceOptionsAndMalformedEnd) {
  using Tokens = std::vector<std::string>;
  EXPECT_EQ(tokensOf("<p>a &lt;b&gt;</p>", 8, false, false), (Tokens{"E:p", "T:a <b>", "E:/p"}));
  // Ignore-white drops texts of white space only, and nothing else.
  EXPECT_EQ(tokensOf("<p> </p>\n<p> a </p>", 6, true, false), (Tokens{"E:p", "E:/p", "E:p", "T: a ", "E:/p"}));
  EXPECT_EQ(tokensOf("<p> </p>", 8, false, false), (Tokens{"E:p", "T: ", "E:/p"}));
  // Condensing makes one space of every run.
  EXPECT_EQ(tokensOf("a \t\r\n b  c", 8, false, true), (Tokens{"T:a b c"}));
  // A malformed tag ends the tokens; those before it stay read.
  EXPECT_EQ(tokensOf("x<b>y<font size=3>z", 8, false, false), (Tokens{"T:x", "E:b", "T:y"}));
  EXPECT_EQ(tokensOf("x<b attr=\"open", 8, false, false), (Tokens{"T:x"}));
  // A NUL ends the text.
  EXPECT_EQ(tokensOf(std::string_view("a\0<b>", 5), 8, false, false), (Tokens{"T:a"}));
}

TEST(HtmlTokenizer, BytesDecodeByContentVersion) {
  const std::string bytes = "\xE4\xB8\xAD";  // U+4E2D in UTF-8
  HtmlTokenizer utf8(bytes, 6, false, false);
  EXPECT_EQ(utf8.units(), u"\u4E2D");
  // Before 6 the bytes are code-page text: each byte that is no lead byte
  // stands for itself.
  HtmlTokenizer codePage("ab", 5, false, false);
  EXPECT_EQ(codePage.units(), u"ab");
}

TEST(HtmlTokenizer, AttributeLookups) {
  HtmlTokenizer tokenizer(R"(<FONT Size="+2" COLOR='#FF0000' letterSpacing="1.5" x="px" n=" -7q">)", 8, false, false);
  HtmlToken token;
  ASSERT_TRUE(tokenizer.getNext(token));
  ASSERT_NE(token.getAttribute("color"), nullptr);
  EXPECT_EQ(*token.getAttribute("color"), u"#FF0000");
  EXPECT_EQ(token.getIntAttribute("SIZE"), 2);
  EXPECT_EQ(token.getIntAttribute("n"), -7);
  EXPECT_EQ(token.getIntAttribute("x"), std::nullopt);
  EXPECT_EQ(token.getIntAttribute("missing"), std::nullopt);
  EXPECT_EQ(token.getNumberAttribute("letterspacing"), 1.5);
  EXPECT_EQ(token.getNumberAttribute("x"), std::nullopt);
}

// ---- export ----

TEST(HtmlExport, OnePlainParagraph) {
  for (std::int32_t v : {6, 7, 8, 9, 10, 11}) {
    HtmlField f(v);
    f.field.importHtml("hello", false);
    EXPECT_EQ(f.exported(), paragraph("hello")) << v;
    std::string html;
    ASSERT_TRUE(f.field.getHtmlText(html));
    EXPECT_EQ(html, f.exported());
  }
  // Without the html flag htmlText is the plain text, breaks as CR.
  HtmlField plain(10, RichEdit::kMultiline);
  plain.field.importHtml("a\nb", false);
  std::string text;
  ASSERT_TRUE(plain.field.getHtmlText(text));
  EXPECT_EQ(text, "a\rb");
}

TEST(HtmlExport, CharactersEscapedAndEncodedByVersion) {
  struct Case {
    const char* name;
    std::int32_t version;
    std::u16string text;
    std::string expected;
  };
  const Case cases[] = {
      {"entities", 10, u"<&>\"'", "&lt;&amp;&gt;&quot;&apos;"},
      {"nbsp_as_utf8", 10, u"\u00A0", "\xC2\xA0"},
      {"cjk_utf8", 6, u"\u4E2D", "\xE4\xB8\xAD"},
      {"cjk_reference", 5, u"\u4E2D", "&#20013;"},  // its two bytes would read back as two characters
      {"latin1_one_byte", 5, u"\u00E9", "\xE9"},
      {"surrogate_pair", 10, u"\U0001F600", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    HtmlField f(c.version);
    f.appendIn(c.text, [](ZRECharFormat&) {});
    const std::string out = f.exported();
    const std::string::size_type open = out.find("KERNING=\"0\">");
    ASSERT_NE(open, std::string::npos) << c.name;
    const std::string::size_type start = open + 12;
    EXPECT_EQ(out.substr(start, out.find("</FONT>") - start), c.expected) << c.name;
  }
}

// Before version 6 a code is written as its bytes only where they read
// back as that code (a lead byte of the system's code page, then a byte
// other than 0). Otherwise its two raw bytes read back as two characters:
// one whose low byte is 0 (U+0100, the ideographic space, U+4E00) put a NUL
// into the markup, which ended there; U+5C3C wrote "\<" and U+3C42 "<B",
// which opened tags and lost the text after them. Those are character
// references.
TEST(HtmlExport, AnOlderFieldsCodesReadBackAsThemselves) {
  HtmlField f(5);
  const std::u16string text = u"a\u0100b\u3000c\u4E00d\u4E2De\u5C3Cf\u3C42g\u263Ch<i";
  f.appendIn(text, [](ZRECharFormat&) {});
  const std::string html = f.exported();
  EXPECT_EQ(html.find('\0'), std::string::npos);
  EXPECT_NE(html.find("a&#256;b&#12288;c&#19968;d&#20013;e&#23612;f&#15426;g&#9788;h&lt;i</FONT>"), std::string::npos)
      << html;
  HtmlField g(5);
  g.html(html);
  EXPECT_EQ(g.field.getText().substr(0, text.size()), text);
  EXPECT_EQ(g.exported(), html);
}

TEST(HtmlExport, FontTagsCarryOnlyChangesAndCloseBackToOpenFormats) {
  auto red = [](ZRECharFormat& g) { g.m_color = 0xFFFF0000u; };
  auto build = [&](HtmlField& f) {
    f.appendIn(u"a", [](ZRECharFormat&) {});
    f.appendIn(u"b", red);
    f.appendIn(u"c", [](ZRECharFormat& g) {
      g.m_color = 0xFFFF0000u;
      g.m_height = -300;
    });
    f.appendIn(u"d", [](ZRECharFormat& g) {
      g.m_color = 0xFFFF0000u;
      g.m_height = -300;
      g.m_letterSpacing = 30;
    });
    f.appendIn(u"e", [](ZRECharFormat&) {});
  };
  const std::string opened =
      R"(a<FONT COLOR="#FF0000">b<FONT SIZE="15">c<FONT LETTERSPACING="1.5">d)";
  HtmlField v10(10);
  build(v10);
  // Back to the first format: the three tags above it close.
  EXPECT_EQ(v10.exported(), paragraph(opened + "</FONT></FONT></FONT>e"));
  HtmlField v7(7);
  build(v7);
  // Older content closes every other tag above it.
  EXPECT_EQ(v7.exported(), paragraph(opened + "</FONT></FONT>e</FONT>"));
}

TEST(HtmlExport, LinksStylesAndEscapedAttributeValues) {
  HtmlField f(10);
  f.appendIn(u"x", [](ZRECharFormat& g) {
    g.m_flags |= ECharFormat::kBold | ECharFormat::kItalic | ECharFormat::kUnderline;
    g.setURL("http://a/?q=\"><B>&", false);
    g.setTarget("_blank");
  });
  EXPECT_EQ(f.exported(),
            paragraph(R"(<A HREF="http://a/?q=&quot;&gt;&lt;B&gt;&amp;" TARGET="_blank"><B><I><U>x</U></I></B></A>)"));
  // A quote in a font name stays inside FACE.
  HtmlField g(10);
  g.appendIn(u"y", [](ZRECharFormat& h) { h.setFontName("Evil\" SIZE=\"99", 10); });
  const std::string out = g.exported();
  EXPECT_NE(out.find(R"(FACE="Evil&quot; SIZE=&quot;99")"), std::string::npos) << out;
  // The import reads the values back whole.
  HtmlField back(10);
  back.html(f.exported());
  EChar c{};
  ASSERT_TRUE(back.field.getCharAt(0, c));
  const ZRECharFormat* link = back.field.getCharFormat(c.formatIndex);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->m_url, "http://a/?q=\"><B>&");
  EXPECT_STREQ(link->m_target, "_blank");
}

TEST(HtmlExport, ParagraphFormatsListItemsAndRanges) {
  HtmlField f(10);
  f.field.m_currentParaFormat.m_leftMargin = 100;
  f.field.m_currentParaFormat.m_indent = -41;
  f.field.m_currentParaFormat.setTabStops(std::vector<std::int32_t>{10, 20}.data(), 2);
  f.field.m_currentParaFormat.m_bullet = true;
  f.appendIn(u"ab\n", [](ZRECharFormat&) {});
  f.field.m_currentParaFormat = EParaFormat();
  f.field.m_currentParaFormat.m_align = EParaFormat::kCenter;
  f.appendIn(u"cd", [](ZRECharFormat&) {});
  EXPECT_EQ(f.exported(), std::string(R"(<TEXTFORMAT LEFTMARGIN="5" INDENT="-2" TABSTOPS="10,20"><LI>)") + kPlainFont +
                              "ab</FONT></LI></TEXTFORMAT><P ALIGN=\"CENTER\">" + kPlainFont + "cd</FONT></P>");
  // A range ending inside a paragraph still closes its tags.
  EXPECT_EQ(f.field.exportHtml(0, 1), std::string(R"(<TEXTFORMAT LEFTMARGIN="5" INDENT="-2" TABSTOPS="10,20"><LI>)") +
                                          kPlainFont + "a</FONT></LI></TEXTFORMAT>");
  EXPECT_EQ(f.field.exportHtml(4, 3), "");
  // Before 6 neither TEXTFORMAT nor LI is written.
  HtmlField old(5);
  old.field.m_currentParaFormat.m_leftMargin = 100;
  old.field.m_currentParaFormat.m_bullet = true;
  old.appendIn(u"a", [](ZRECharFormat&) {});
  EXPECT_EQ(old.exported().rfind("<P ALIGN=\"LEFT\"><FONT FACE=\"_sans\"", 0), 0u) << old.exported();
}

// ---- import ----

TEST(HtmlImport, ParagraphBreaksByVersionAndMultiline) {
  struct Case {
    std::int32_t version;
    std::uint32_t flags;
    std::u16string text;
  };
  constexpr std::uint32_t kSingleLine = RichEdit::kHtml | RichEdit::kReadOnly;
  const Case cases[] = {
      {6, kSingleLine, u"x\ry\r"},  {7, kSingleLine, u"xy"},      {8, kSingleLine, u"xy"},
      {11, kSingleLine, u"xy"},     {7, kHtmlMultiline, u"x\ry\r"}, {10, kHtmlMultiline, u"x\ry\r"},
  };
  for (const Case& c : cases) {
    HtmlField f(c.version, c.flags);
    f.html("<P>x</P><P>y</P>");
    EXPECT_EQ(f.field.getText(), c.text) << c.version << " " << c.flags;
  }
  // BR breaks like P; SBR is a CR in any field; TAB a tab.
  HtmlField single(10, RichEdit::kHtml);
  single.html("a<BR>b<SBR>c<TAB>d");
  EXPECT_EQ(single.field.getText(), u"abc\td");  // CR is not read back
  EXPECT_EQ(single.field.getCharCodeAt(2), 13);
}

TEST(HtmlImport, FontSizesAttributesAndStyles) {
  struct Case {
    const char* size;
    std::int32_t height;  // stored, twips
  };
  const Case cases[] = {{"+2", -280}, {"-2", -200}, {"200", -2540}, {"0", -20}, {"-100", -20}, {"x", -240}, {"18", -360}};
  for (const Case& c : cases) {
    HtmlField f(10);
    f.html(std::string("<FONT SIZE=\"") + c.size + "\">a</FONT>");
    EChar ch{};
    ASSERT_TRUE(f.field.getCharAt(0, ch));
    EXPECT_EQ(f.field.getCharFormat(ch.formatIndex)->m_height, c.height) << c.size;
  }
  HtmlField f(8);
  f.html(R"(<font face="Mono" color="#12abEF" letterspacing="1.26" kerning="TRUE"><b><i><u>a</u></i></b></font>b)");
  EChar a{}, b{};
  ASSERT_TRUE(f.field.getCharAt(0, a));
  ASSERT_TRUE(f.field.getCharAt(1, b));
  const ZRECharFormat& fa = *f.field.getCharFormat(a.formatIndex);
  EXPECT_EQ(fa.m_fontName, "Mono");
  EXPECT_EQ(fa.m_color, 0xFF12ABEFu);
  EXPECT_EQ(fa.m_letterSpacing, 25);
  EXPECT_EQ(fa.m_flags & 0x10B, ECharFormat::kKerning | ECharFormat::kBold | ECharFormat::kItalic |
                                    ECharFormat::kUnderline);
  // The closing tags restored the format before them.
  const ZRECharFormat& fb = *f.field.getCharFormat(b.formatIndex);
  EXPECT_EQ(fb.m_fontName, "_sans");
  EXPECT_EQ(fb.m_flags & 0x10B, 0u);
  // Before 8 letter spacing and kerning are not read.
  HtmlField v7(7);
  v7.html(R"(<font letterspacing="2" kerning="1">a</font>)");
  ASSERT_TRUE(v7.field.getCharAt(0, a));
  EXPECT_EQ(v7.field.getCharFormat(a.formatIndex)->m_letterSpacing, 0);
}

TEST(HtmlImport, ParagraphAttributesAndListItems) {
  HtmlField f(10);
  f.html(R"(<TEXTFORMAT LEFTMARGIN="5" BLOCKINDENT="2" TABSTOPS="10, 2x0,,7"><P ALIGN="right">a</P></TEXTFORMAT>)"
         R"(<LI>b</LI>c<LI>d</LI>)");
  EXPECT_EQ(f.field.getText(), u"a\rb\rc\rd\r");
  EChar c{};
  ASSERT_TRUE(f.field.getCharAt(0, c));
  const EParaFormat& a = *f.field.getParaFormat(paraIndexOf(c));
  EXPECT_EQ(a.m_align, EParaFormat::kRight);
  EXPECT_EQ(a.m_leftMargin, 100);
  EXPECT_EQ(a.m_blockIndent, 40);
  EXPECT_EQ(a.m_tabStops, (std::vector<std::int32_t>{10, 20, 0, 7}));
  ASSERT_TRUE(f.field.getCharAt(2, c));
  EXPECT_TRUE(f.field.getParaFormat(paraIndexOf(c))->m_bullet);
  ASSERT_TRUE(f.field.getCharAt(4, c));
  EXPECT_FALSE(f.field.getParaFormat(paraIndexOf(c))->m_bullet);
}

TEST(HtmlImport, ExtremeParagraphValuesAreBoundedSoLayoutStaysInRange) {
  constexpr std::int32_t kBound = 1 << 24;
  const char* const sources[] = {
      R"(<TEXTFORMAT LEFTMARGIN="-107374182" RIGHTMARGIN="200000000" LEADING="-9999999999" TABSTOPS="99999999999,5">)"
      R"(<P>a b c</P><P>d&#9;e&#9;f</P></TEXTFORMAT>)",
      R"(<TEXTFORMAT INDENT="107374182" BLOCKINDENT="107374182" LEFTMARGIN="107374182" RIGHTMARGIN="-200000000">)"
      R"(<P>a b c d e f</P><P>g</P></TEXTFORMAT>)",
  };
  for (std::uint32_t outlines : {0u, std::uint32_t(RichEdit::kUseOutlines)}) {
    for (const char* source : sources) {
      HtmlField f(10, kHtmlMultiline | RichEdit::kWordWrap | outlines);
      f.html(source);
      EChar c{};
      ASSERT_TRUE(f.field.getCharAt(0, c));
      const EParaFormat& para = *f.field.getParaFormat(paraIndexOf(c));
      for (std::int32_t value : {para.m_leftMargin, para.m_rightMargin, para.m_indent, para.m_blockIndent,
                                 para.m_leading}) {
        EXPECT_LE(std::abs(value), kBound) << source;
      }
      for (std::int32_t stop : para.m_tabStops) EXPECT_LE(stop, kBound / 20) << source;
      // Lines lay out and measure without leaving 32 bits.
      for (std::int32_t line = 0; line < f.field.lineCount(); ++line) {
        std::int32_t lineEnd = 0;
        (void)f.field.measureLineTo(line, 0, f.field.line(line)->m_length, &lineEnd, false, false, 0);
      }
    }
  }
  HtmlField f(10);
  f.html(R"(<TEXTFORMAT LEFTMARGIN="-107374182" TABSTOPS="99999999999"><P>a</P></TEXTFORMAT>)");
  EChar c{};
  ASSERT_TRUE(f.field.getCharAt(0, c));
  EXPECT_EQ(f.field.getParaFormat(paraIndexOf(c))->m_leftMargin, -kBound);
  EXPECT_EQ(f.field.getParaFormat(paraIndexOf(c))->m_tabStops, std::vector<std::int32_t>{kBound / 20});
}

TEST(HtmlImport, AListOfAMillionTabStopsKeepsItsFirstOnesAndLaysOutPromptly) {
  // Every tab searched all the stops, none of which lies past the pen:
  // two thousand tabs over a million stops took most of a minute.
  std::string stops = "5";
  for (std::int32_t i = 1; i < 1000000; ++i) stops += ",0";
  std::string line;
  for (std::int32_t i = 0; i < 2000; ++i) line += "a&#9;";
  HtmlField f(10, kHtmlMultiline);
  const double start = test_support::threadCpuSeconds();
  f.html("<TEXTFORMAT TABSTOPS=\"" + stops + "\"><P>" + line + "</P></TEXTFORMAT>");
  for (std::int32_t i = 0; i < f.field.lineCount(); ++i) {
    std::int32_t lineEnd = 0;
    (void)f.field.measureLineTo(i, 0, f.field.line(i)->m_length, &lineEnd, false, false, 0);
  }
  const double seconds = test_support::threadCpuSeconds() - start;
  EChar c{};
  ASSERT_TRUE(f.field.getCharAt(0, c));
  const std::vector<std::int32_t>& kept = f.field.getParaFormat(paraIndexOf(c))->m_tabStops;
  ASSERT_EQ(kept.size(), EParaFormat::kMaxTabStops);
  EXPECT_EQ(kept.front(), 5);
  EXPECT_EQ(kept.back(), 0);
  EXPECT_EQ(f.field.textLength(), 4000 + 1);
  EXPECT_LT(seconds, 5.0);
  // A list up to the limit is kept whole, in the markup too.
  HtmlField g(10);
  g.html(R"(<TEXTFORMAT TABSTOPS="30,abc10,,2147483648"><P>a</P></TEXTFORMAT>)");
  ASSERT_TRUE(g.field.getCharAt(0, c));
  EXPECT_EQ(g.field.getParaFormat(paraIndexOf(c))->m_tabStops.size(), 4u);
  EXPECT_NE(g.exported().find(R"(TABSTOPS="30,10,0,838860")"), std::string::npos) << g.exported();
}

TEST(HtmlImport, ManyParagraphFormatsImportInLinearTime) {
  // 30000 paragraphs, each with a paragraph format of its own: interning
  // that compared every format already kept took a quarter of a minute.
  // Linear interning takes about 3 s under the address sanitizer, in this
  // thread's processor time.
  std::string html;
  for (std::int32_t i = 0; i < 30000; ++i)
    html += "<TEXTFORMAT INDENT=\"" + std::to_string(i) + "\"><P>x<B>y</B>z</P></TEXTFORMAT>";
  HtmlField f(10);
  const double start = test_support::threadCpuSeconds();
  f.html(html);
  const double seconds = test_support::threadCpuSeconds() - start;
  EXPECT_EQ(f.field.textLength(), 4 * 30000);
  EXPECT_EQ(f.field.paraFormatCount(), 30000);
  EChar c{};
  ASSERT_TRUE(f.field.getCharAt(4 * 29999 + 1, c));
  EXPECT_EQ(f.field.getParaFormat(paraIndexOf(c))->m_indent, 29999 * 20);
  EXPECT_LT(seconds, 5.0 * time_bounds::kSanitizerSlowdown);
}

TEST(HtmlImport, UnknownUnbalancedAndMalformedMarkup) {
  struct Case {
    const char* name;
    std::int32_t version;
    const char* html;
    std::u16string text;
  };
  const Case cases[] = {
      {"unlisted_tags_keep_their_text", 10, "<blink>a<x/>b</blink>", u"ab"},
      {"unbalanced_closings_ignored", 10, "</b></font></p>a</i>", u"a"},
      {"entities", 10, "&lt;&amp;&gt;&quot;&apos;&nbsp;&#65;&#x42;&bogus;", u"<&>\"'\u00A0AB&bogus;"},
      {"declarations_never_text", 10, "<!-- c --><![CDATA[x]]><?xml version=\"1\"?>a", u"a"},
      {"malformed_ends_the_import", 10, "a<b>b<font size=2>c", u"ab"},
      {"empty", 10, "", u""},
  };
  for (const Case& c : cases) {
    HtmlField f(c.version);
    f.html(c.html);
    EXPECT_EQ(f.field.getText(), c.text) << c.name;
  }
  // A bold left open stays the current format for later typing.
  HtmlField open(10);
  open.html("<b>a");
  EXPECT_NE(open.field.m_currentFormat.m_flags & ECharFormat::kBold, 0u);
}

TEST(HtmlImport, ReferenceToNulEndsItsValueAndTheMarkupReadsBack) {
  HtmlField f(10);
  f.html(R"(<P>a&#0;b</P><P><A HREF="u&#x0;v" TARGET="t">c</A><FONT FACE="F&#0;G">d</FONT></P>)");
  EXPECT_EQ(f.field.getText(), u"a\rcd\r");
  EChar c{}, d{};
  ASSERT_TRUE(f.field.getCharAt(2, c));
  ASSERT_TRUE(f.field.getCharAt(3, d));
  EXPECT_EQ(f.field.getCharFormat(c.formatIndex)->m_url, "u");
  EXPECT_EQ(f.field.getCharFormat(d.formatIndex)->m_fontName, "F");
  // No NUL reaches the markup, so all of it is read again.
  const std::string html = f.exported();
  EXPECT_EQ(html.find('\0'), std::string::npos);
  HtmlField g(10);
  g.html(html);
  EXPECT_EQ(g.field.getText(), f.field.getText());
}

// Before version 6 an attribute's units are stored as bytes, two for a
// code of 256 or more: a face name whose code had a low byte of 0 kept the
// NUL, which the export wrote into the markup, losing the rest of it.
TEST(HtmlImport, AnOlderFieldsFontNameEndsAtTheNulOfItsBytes) {
  HtmlField f(5);
  f.html(R"(<P><FONT FACE="F&#256;G">d</FONT>e</P>)");
  EChar d{};
  ASSERT_TRUE(f.field.getCharAt(0, d));
  EXPECT_EQ(f.field.getCharFormat(d.formatIndex)->fontNameFor(5), "F\x01");
  const std::string html = f.exported();
  EXPECT_EQ(html.find('\0'), std::string::npos) << html.substr(0, html.find('\0'));
  HtmlField g(5);
  g.html(html);
  EXPECT_EQ(g.field.getText(), f.field.getText());
  EXPECT_EQ(g.exported(), html);
}

// The process's address space as /proc reports it, in bytes.
std::size_t addressSpaceBytes() {
  std::size_t pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return pages * std::size_t(::sysconf(_SC_PAGESIZE));
}

// Exit codes of the child below: 0 when 4000 tags nested in a link with a
// 256 KB URL were imported with 256 MB of address space to spare (a copy of
// the URL per level would need a gigabyte).
int importDeepTagsInALongLink() {
  std::string html = "<A HREF=\"" + std::string(256 * 1024, 'u') + "\">";
  for (int i = 0; i < 4000; ++i) html += "<B>";
  html += "x";
  HtmlField f(10);
  const rlimit limit = {addressSpaceBytes() + (std::size_t(256) << 20), RLIM_INFINITY};
  if (::setrlimit(RLIMIT_AS, &limit) != 0) return 2;
  f.html(html);
  if (f.field.getText() != u"x") return 3;
  EChar c{};
  if (!f.field.getCharAt(0, c) || f.field.getCharFormat(c.formatIndex)->m_url.size() != 256 * 1024) return 4;
  return 0;
}

TEST(HtmlImport, NestedTagsInALongLinkNeedNoCopyOfItsURLPerLevel) {
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string saved = sanitizer != nullptr ? sanitizer : "";
  ::setenv("ASAN_OPTIONS", (saved.empty() ? "" : saved + ":").append("allocator_may_return_null=1").c_str(), 1);
  EXPECT_EXIT(std::_Exit(importDeepTagsInALongLink()), testing::ExitedWithCode(0), "");
  if (sanitizer != nullptr) {
    ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
  } else {
    ::unsetenv("ASAN_OPTIONS");
  }
}

TEST(HtmlImport, CondenseWhiteFromVersion8) {
  for (std::int32_t v : {7, 8}) {
    HtmlField f(v);
    f.field.m_condenseWhite = true;
    f.html("<P>  a  \n b </P><P>\n  c</P>");
    EXPECT_EQ(f.field.getText(), v >= 8 ? u"a b \rc\r" : u" a b \r c\r") << v;
  }
}

TEST(HtmlImport, ImagesAreKeptWithTheirMarkup) {
  HtmlField f(10);
  f.html(R"(<A HREF="l" TARGET="t"><IMG SRC="pic.JPG" WIDTH="20" height="10" align="right" ALT="a&quot;b" )"
         R"(id="i1" hspace="3" checkPolicyFile="TRUE"></A>x<img src="Symbol"><img width="4">)");
  ASSERT_EQ(f.field.imageTags().size(), 2u);
  const ImageTag& first = *f.field.imageTags()[0];
  EXPECT_EQ(first.m_position, 0);
  EXPECT_TRUE(first.m_atStart);
  EXPECT_TRUE(first.m_loadFromURL);
  EXPECT_EQ(first.m_width, 20);
  EXPECT_EQ(first.m_height, 10);
  EXPECT_EQ(first.m_alignRight, 1);
  EXPECT_EQ(first.m_alt, "a\"b");
  EXPECT_EQ(first.m_id, "i1");
  EXPECT_EQ(first.m_hspace, 3);
  EXPECT_EQ(first.m_vspace, 8);
  EXPECT_TRUE(first.m_checkPolicyFile);
  EXPECT_EQ(first.m_linkURL, "l");
  EXPECT_EQ(first.m_linkTarget, "t");
  const ImageTag& second = *f.field.imageTags()[1];
  EXPECT_EQ(second.m_position, 2);
  EXPECT_FALSE(second.m_atStart);
  EXPECT_FALSE(second.m_loadFromURL);
  // Each image stands as a 2-point space carrying its markup.
  EXPECT_EQ(f.field.getText(), u" x ");
  EChar c{};
  ASSERT_TRUE(f.field.getCharAt(0, c));
  const ZRECharFormat& placeholder = *f.field.getCharFormat(c.formatIndex);
  EXPECT_EQ(placeholder.m_height, -40);
  EXPECT_EQ(placeholder.m_imageMarkup,
            R"(<IMG SRC="pic.JPG" WIDTH="20" HEIGHT="10" ALT="a&quot;b" ID="i1" ALIGN="right" HSPACE="3" )"
            R"(CHECKPOLICYFILE="true">)");
  // Before 7 IMG is not read; a new import drops the old images.
  HtmlField v6(6);
  v6.html(R"(<img src="a.png">)");
  EXPECT_TRUE(v6.field.imageTags().empty());
  EXPECT_EQ(v6.field.getText(), u"");
  f.html("plain");
  EXPECT_TRUE(f.field.imageTags().empty());
}

TEST(HtmlImport, EqualHtmlTextChangesNothingButTheLink) {
  HtmlField f(10);
  f.html("<P>abc</P>");
  f.field.setSelection(1, 2);
  const std::string html = f.exported();
  f.field.m_currentFormat.setURL("http://x", false);
  f.html(html);
  EXPECT_EQ(f.field.selectionMin(), 1);
  EXPECT_EQ(f.field.selectionMax(), 2);
  EXPECT_EQ(f.field.m_currentFormat.m_url, "");
  EXPECT_EQ(f.exported(), html);
  // Plain text compares with CR and LF alike.
  HtmlField plain(10, RichEdit::kMultiline);
  plain.field.importHtml("a\nb", false);
  plain.field.setSelection(3, 3);
  plain.field.importHtml("a\rb", true);
  EXPECT_EQ(plain.field.selectionMin(), 3);
  // A different text replaces it; the selection is clamped.
  plain.field.importHtml("c", true);
  EXPECT_EQ(plain.field.getText(), u"c");
  EXPECT_EQ(plain.field.selectionMin(), 1);
}

TEST(HtmlImport, SelectionIsPutBackAndTheSavedOneEndsBehindTheText) {
  for (std::int32_t v : {7, 10}) {
    HtmlField f(v);
    f.html("abcdef");
    f.field.setSelection(2, 5);
    f.html("<P>xy</P>");
    EXPECT_EQ(f.field.m_selBegin, 2) << v;
    EXPECT_EQ(f.field.m_selEnd, 3) << v;  // clamped to the new text
    EXPECT_EQ(f.field.m_savedSelBegin, 3) << v;
    EXPECT_EQ(f.field.m_savedSelEnd, 3) << v;
  }
}

TEST(HtmlImport, ExportImportExportIsStable) {
  // A field built by edits in several formats and paragraph formats.
  for (std::int32_t v = 6; v <= 11; ++v) {
    HtmlField a(v);
    a.field.m_currentParaFormat.m_align = EParaFormat::kCenter;
    a.appendIn(u"Title ", [](ZRECharFormat& g) { g.m_height = -280; });
    a.appendIn(u"bold\n", [](ZRECharFormat& g) {
      g.m_height = -280;
      g.m_flags |= ECharFormat::kBold;
    });
    a.field.m_currentParaFormat = EParaFormat();
    a.field.m_currentParaFormat.m_leftMargin = 80;
    a.field.m_currentParaFormat.setTabStops(std::vector<std::int32_t>{30, 60}.data(), 2);
    a.appendIn(u"a <tag> & ", [](ZRECharFormat&) {});
    a.appendIn(u"link", [](ZRECharFormat& g) {
      g.setURL("event:go", false);
      g.setTarget("_self");
    });
    a.appendIn(u" red", [](ZRECharFormat& g) { g.m_color = 0xFFFF0000u; });
    a.appendIn(u" \u4E2D\n", [](ZRECharFormat& g) { g.setFontName("Serif", 10); });
    a.field.m_currentParaFormat = EParaFormat();
    a.field.m_currentParaFormat.m_bullet = true;
    a.appendIn(u"item", [](ZRECharFormat& g) { g.m_flags |= ECharFormat::kItalic | ECharFormat::kUnderline; });
    const std::string first = a.exported();
    HtmlField b(v);
    b.html(first);
    EXPECT_EQ(b.exported(), first) << "version " << v;
    EXPECT_EQ(b.field.getText(), a.field.getText() + u"\r") << "version " << v;
  }
  // Hand-written markup: a paragraph break takes the format of the last
  // FONT closed before it, so the first export may differ from the source;
  // from then on the markup stays the same.
  const std::string source =
      R"(<TEXTFORMAT LEFTMARGIN="4" TABSTOPS="30,60"><P ALIGN="CENTER"><FONT FACE="Serif" SIZE="14" COLOR="#336699">)"
      R"(Title <B>bold</B> and <I><U>both</U></I></FONT></P></TEXTFORMAT><P>a <A HREF="event:go" TARGET="_self">link)"
      R"(</A> &amp; &lt;tag&gt; <FONT COLOR="#FF0000" SIZE="+3">red<FONT SIZE="9">small</FONT>back</FONT> end</P>)"
      R"(<LI>one</LI><LI>two</LI><P>&#x4E2D; last</P>)";
  for (std::int32_t v = 6; v <= 11; ++v) {
    HtmlField a(v);
    a.html(source);
    HtmlField b(v);
    b.html(a.exported());
    const std::string second = b.exported();
    HtmlField c(v);
    c.html(second);
    EXPECT_EQ(c.exported(), second) << "version " << v;
    EXPECT_EQ(c.field.getText(), a.field.getText()) << "version " << v;
  }
}

}  // namespace
