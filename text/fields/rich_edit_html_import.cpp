// text/fields/rich_edit_html_import.cpp: replacing the whole text of a text
// field, from plain text or from the HTML subset of text fields. The markup
// drives a stack of formats (each tag saves the current character and
// paragraph formats and its closing tag restores them); texts are appended
// in the current formats; paragraph tags insert breaks by content version
// and the multiline flag; IMG tags are kept as image records with their
// markup on a placeholder character. Unknown or unbalanced markup has no
// effect, and a malformed construct ends the reading with the text before
// it kept. The import appends without laying out and lays the field out
// once at its end.
#include <algorithm>
#include <limits>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/core/script_security_context.h"
#include "player/core/text_encoding.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/display/s_object.h"
#include "text/fields/rich_edit.h"
#include "text/fields/rich_edit_html.h"
#include "text/fields/rich_edit_internal.h"
#include "text/fields/style_sheet.h"

using namespace rich_edit;
using zemplar::XMLTokenType;

namespace {

// Display modes of format stack entries.
constexpr std::int32_t kDisplayNone = 2, kDisplayNoStyle = 3;

// Font sizes an import may set (twips): 1 to 127 points.
constexpr std::int64_t kMinSizeTwips = 20, kMaxSizeTwips = 2540;

// The size of an image's placeholder character (twips, negated).
constexpr std::int32_t kImagePlaceholderHeight = -40;

[[nodiscard]] bool isImportWhite(char16_t c) { return c == kTab || c == kSpace || c == kCR || c == kLF; }

// Paragraph lengths an import may set (twips): far beyond any field, yet
// small enough that layout's sums of margins, indents, tab stops and field
// coordinates stay inside 32 bits.
constexpr std::int64_t kMaxParaTwips = std::int64_t(1) << 24;

[[nodiscard]] std::int32_t paraTwips(std::int32_t points) {
  return std::int32_t(std::clamp<std::int64_t>(std::int64_t(points) * 20, -kMaxParaTwips, kMaxParaTwips));
}

// The bytes a field stores for decoded units: UTF-8 from content version 6,
// units up to 255 as one byte and others as two before.
[[nodiscard]] std::string fieldBytes(const std::u16string& units, std::int32_t version) {
  if (version < 6) return utf16ToBytes(units.data(), 0, std::int32_t(units.size()));
  std::string out(units.size() * 3, '\0');
  const std::int32_t n = encodeUtf8(units.data(), std::int32_t(units.size()),
                                    reinterpret_cast<std::uint8_t*>(out.data()), std::int32_t(out.size()));
  out.resize(std::size_t(std::max(n, 0)));
  return out;
}

// Markup kept on an image's placeholder: values are escaped so that the
// export writes them back as one attribute each.
void appendMarkupValue(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out.push_back(c);
    }
  }
}

// Replaces the tab stops by a comma-separated list of decimal numbers;
// characters other than digits and commas are ignored, an empty text
// leaves none, and stops past EParaFormat::kMaxTabStops are dropped.
void parseTabStops(EParaFormat& para, const std::u16string& text) {
  para.m_tabStops.clear();
  if (text.empty()) return;
  const std::size_t count = std::size_t(std::count(text.begin(), text.end(), u',')) + 1;
  para.m_tabStops.assign(std::min(count, EParaFormat::kMaxTabStops), 0);
  std::size_t stop = 0;
  for (char16_t c : text) {
    if (c == u',') {
      if (++stop == para.m_tabStops.size()) break;
    } else if (c >= u'0' && c <= u'9') {
      std::int32_t& value = para.m_tabStops[stop];
      // Stops are points: layout takes them times 20.
      value = std::int32_t(std::min<std::int64_t>(std::int64_t(value) * 10 + (c - u'0'), kMaxParaTwips / 20));
    }
  }
}

[[nodiscard]] bool containsAny(const std::string& text, std::initializer_list<const char*> parts) {
  for (const char* part : parts)
    if (text.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace

// One import of markup into a field that the import has emptied.
class HtmlImport {
 public:
  explicit HtmlImport(RichEdit& field) : m_field(field), m_version(field.getContentVersion()) {}
  void run(std::string_view text);

 private:
  struct Entry {
    std::u16string name;  // empty: unnamed
    ZRECharFormat format;  // its link URL is url's
    EParaFormat para;
    std::int32_t displayMode = 0;
    // Entries share the copy of a link URL that nested tags leave as it
    // is: a long URL is not copied again for every level of nesting.
    std::shared_ptr<const std::string> url;
  };

  void handleElement(const HtmlToken& token);
  void handleText(std::u16string& text);
  void handleImage(const HtmlToken& token);
  void openUnlisted(const std::u16string& name);
  void closeUnlisted(const std::u16string& name);
  void applyFont(const HtmlToken& token);

  void push(std::u16string name) {
    ZRECharFormat& current = m_field.m_currentFormat;
    std::string url = std::move(current.m_url);
    current.m_url.clear();
    Entry entry{std::move(name), current, m_field.m_currentParaFormat, 0, nullptr};
    if (!m_stack.empty() && *m_stack.back().url == url) {
      entry.url = m_stack.back().url;
      current.m_url = std::move(url);
    } else {
      current.m_url = std::move(url);
      entry.url = std::make_shared<const std::string>(current.m_url);
    }
    m_stack.push_back(std::move(entry));
  }
  void pop() {
    if (m_stack.empty()) return;
    Entry& top = m_stack.back();
    std::string url = std::move(m_field.m_currentFormat.m_url);
    m_field.m_currentFormat = top.format;
    if (url == *top.url)
      m_field.m_currentFormat.m_url = std::move(url);
    else
      m_field.m_currentFormat.m_url = *top.url;
    m_field.m_currentParaFormat = top.para;
    m_stack.pop_back();
  }
  [[nodiscard]] bool topIs(std::string_view name) const {
    return !m_stack.empty() && equalsIgnoringCase(m_stack.back().name, name);
  }
  [[nodiscard]] bool topIs(const std::u16string& name) const {
    return !m_stack.empty() && !m_stack.back().name.empty() && m_stack.back().name.size() == name.size() &&
           std::equal(name.begin(), name.end(), m_stack.back().name.begin(), [](char16_t a, char16_t b) {
             const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
             return lower(a) == lower(b);
           });
  }
  [[nodiscard]] std::int32_t topDisplayMode() const { return m_stack.empty() ? -1 : m_stack.back().displayMode; }
  // Applies the field's style for a tag name or (isTag false) a class name
  // to the current formats and the top entry's display mode; false without
  // a sheet or such a style.
  [[nodiscard]] bool applyStyleSelector(std::u16string_view name, bool isTag);
  [[nodiscard]] bool applyClassAttribute(const HtmlToken& token) {
    const std::u16string* name = token.getAttribute("class");
    return name != nullptr && applyStyleSelector(*name, false);
  }

  // A paragraph break, unless display is off: always before content
  // version 7, in multiline fields only from 7.
  void insertBreak() {
    if (topDisplayMode() == kDisplayNone) return;
    if (m_version <= 6 || (m_field.m_flags & RichEdit::kMultiline) != 0) append(u"\n", 1);
  }
  // Appends units at the end of the text (the caret stays at the end
  // throughout an import) in the current formats; false when the format
  // tables or memory ran out (nothing of the text inserted).
  bool append(const char16_t* units, std::int32_t count);
  [[nodiscard]] std::uint16_t lastCode() const;
  [[nodiscard]] bool lastLineEmpty() const { return m_field.m_lines.empty() || m_field.m_lines.back()->m_length == 0; }

  RichEdit& m_field;
  const std::int32_t m_version;
  std::vector<Entry> m_stack;
  ZRECharFormat m_savedFormat;
  bool m_styled = false, m_paragraphOpen = false, m_firstContent = true;
};

bool HtmlImport::append(const char16_t* units, std::int32_t count) {
  if (count <= 0) return true;
  const std::int32_t format = m_field.internCharFormat(m_field.m_currentFormat);
  const std::int32_t para = format < 0 ? -1 : m_field.internParaFormat(m_field.m_currentParaFormat);
  if (format < 0 || para < 0) return false;
  if (m_field.m_lines.empty() || m_field.m_lines.back()->endsParagraph()) {
    if (!m_field.insertLine(m_field.lineCount())) return false;
  }
  m_field.m_cachedTextWidth = m_field.m_cachedMaxLineHeight = -1;
  m_field.m_autoSizeValid = false;
  std::vector<EChar> cells(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i)
    cells[std::size_t(i)] = EChar{std::uint16_t(units[i]), std::uint16_t(format), std::uint16_t(para)};
  for (std::int32_t i = 0; i < count;) {
    std::int32_t n = 0;
    while (i + n < count && !isBreakCode(cells[std::size_t(i + n)].code)) ++n;
    const bool endsWithBreak = i + n < count;
    if (endsWithBreak) ++n;
    ELine& line = *m_field.m_lines.back();
    if (!line.insertChars(line.m_length, &cells[std::size_t(i)], n, false)) return false;
    i += n;
    if (endsWithBreak && !m_field.insertLine(m_field.lineCount())) return false;
  }
  return true;
}

bool HtmlImport::applyStyleSelector(std::u16string_view name, bool isTag) {
  StyleSheetImpl* sheet = m_field.m_styleSheet;
  if (sheet == nullptr) return false;
  std::u16string key;
  key.reserve(name.size() + 1);
  if (!isTag) key.push_back(u'.');
  for (char16_t c : name) key.push_back(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
  std::string bytes(key.size() * 3, '\0');
  const std::int32_t n = encodeUtf8(key.data(), std::int32_t(key.size()), reinterpret_cast<std::uint8_t*>(bytes.data()),
                                    std::int32_t(bytes.size()));
  bytes.resize(std::size_t(std::max(n, 0)));
  std::int32_t display = 0;
  if (!sheet->applyStyle(bytes.c_str(), m_field.m_currentFormat, m_field.m_currentParaFormat, m_version, display))
    return false;
  m_field.m_currentFormat.invalidateMetrics();
  m_field.m_formatFromText = false;
  if (!m_stack.empty()) m_stack.back().displayMode = display;
  return true;
}

std::uint16_t HtmlImport::lastCode() const {
  for (auto it = m_field.m_lines.rbegin(); it != m_field.m_lines.rend(); ++it)
    if ((*it)->m_length > 0) return (*it)->m_chars[(*it)->m_length - 1].code;
  return 0;
}

void HtmlImport::run(std::string_view text) {
  RichEdit& f = m_field;
  HtmlTokenizer tokenizer(text, m_version, false, m_version == 6 || m_version == 7);
  tokenizer.setCondenseWhite(f.m_condenseWhite);
  SObject* object = f.m_displayObject;
  const bool fromRecord = object != nullptr && object->m_character != nullptr &&
                          object->m_character->type == kCharEditText;
  if (fromRecord || (object != nullptr && m_version < 8)) {
    f.readInitialFormats(&f.m_currentFormat, &f.m_currentParaFormat);
    if (m_version < 8) f.m_currentParaFormat.m_align = EParaFormat::kLeft;
  }
  push(u"");
  m_savedFormat = f.m_currentFormat;

  HtmlToken token;
  while (tokenizer.getNext(token)) {
    if (token.type == XMLTokenType::Text)
      handleText(token.value);
    else if (token.type == XMLTokenType::ElementTag)
      handleElement(token);
    else
      openUnlisted(token.value);  // declarations and the like: their content is never text
  }
  if (m_version > 7 || f.wordWrap())
    f.relayout(0, 0);
  else
    f.invalidateObject();
  if (f.hasImages()) f.placeImageTags();
  m_stack.clear();
}

void HtmlImport::handleText(std::u16string& text) {
  if (topDisplayMode() == kDisplayNone) return;
  std::size_t start = 0;
  if (m_version > 7 && m_field.m_condenseWhite && (lastLineEmpty() || isImportWhite(char16_t(lastCode())))) {
    while (start < text.size() && isImportWhite(text[start])) ++start;
  }
  (void)append(text.data() + start, std::int32_t(text.size() - start));
  m_firstContent = false;
}

void HtmlImport::handleElement(const HtmlToken& token) {
  RichEdit& f = m_field;
  const std::u16string& name = token.value;
  auto is = [&name](std::string_view tag) { return equalsIgnoringCase(name, tag); };
  if (is("p")) {
    push(u"p");
    m_styled = applyStyleSelector(u"p", true) || applyStyleSelector(u"body", true);
    if (applyClassAttribute(token)) m_styled = true;
    if (const std::u16string* align = token.getAttribute("align")) {
      std::int32_t value = EParaFormat::kLeft;
      if (equalsIgnoringCase(*align, "right")) value = EParaFormat::kRight;
      if (equalsIgnoringCase(*align, "center")) value = EParaFormat::kCenter;
      if (equalsIgnoringCase(*align, "justify")) value = EParaFormat::kJustify;
      f.m_currentParaFormat.m_align = value;
    }
    m_paragraphOpen = true;
  } else if (is("/p")) {
    if (m_styled) m_savedFormat = f.m_currentFormat;
    if (m_paragraphOpen) {
      f.m_currentFormat = m_savedFormat;
      push(u"");
      insertBreak();
      pop();
    }
    if (topIs("p")) pop();
    m_styled = m_paragraphOpen = false;
  } else if (is("br")) {
    insertBreak();
  } else if (is("sbr")) {
    if (topDisplayMode() != kDisplayNone) append(u"\r", 1);
  } else if (is("tab")) {
    if (topDisplayMode() != kDisplayNone) append(u"\t", 1);
  } else if (is("a")) {
    push(u"a");
    (void)applyStyleSelector(u"a", true);
    if (token.getAttribute("class") != nullptr)
      (void)applyClassAttribute(token);
    else
      (void)applyStyleSelector(u"a:link", true);
    if (const std::u16string* href = token.getAttribute("href"))
      f.m_currentFormat.setURL(fieldBytes(*href, m_version), m_version >= 8);
    if (const std::u16string* target = token.getAttribute("target"))
      f.m_currentFormat.setTarget(fieldBytes(*target, m_version));
  } else if (is("font")) {
    push(u"font");
    applyFont(token);
  } else if (is("b") || is("i") || is("u")) {
    push(name);
    f.m_currentFormat.m_flags |= is("b") ? ECharFormat::kBold : is("i") ? ECharFormat::kItalic : ECharFormat::kUnderline;
    f.m_currentFormat.invalidateMetrics();
  } else if (is("/b") || is("/i") || is("/a") || is("/u") || is("/textformat")) {
    if (topIs(name.substr(1))) pop();
  } else if (is("/font") || is("/span")) {
    m_savedFormat = f.m_currentFormat;
    if (topIs(name.substr(1))) pop();
  } else if (is("li")) {
    if (f.m_textLength > 0 && !isBreakCode(lastCode())) insertBreak();
    push(u"li");
    m_styled = applyStyleSelector(u"li", true);
    if (applyClassAttribute(token)) m_styled = true;
    f.m_currentParaFormat.m_bullet = true;
  } else if (is("/li")) {
    if (m_styled) m_savedFormat = f.m_currentFormat;
    if (topIs("li")) {
      insertBreak();
      pop();
    }
    m_styled = false;
  } else if (is("textformat")) {
    push(u"textformat");
    EParaFormat& para = f.m_currentParaFormat;
    const std::pair<const char*, std::int32_t*> values[] = {
        {"leftmargin", &para.m_leftMargin}, {"rightmargin", &para.m_rightMargin}, {"indent", &para.m_indent},
        {"blockindent", &para.m_blockIndent}, {"leading", &para.m_leading},
    };
    for (const auto& [attribute, field] : values)
      if (const auto value = token.getIntAttribute(attribute)) *field = paraTwips(*value);
    if (const std::u16string* stops = token.getAttribute("tabstops")) parseTabStops(para, *stops);
  } else if (is("span")) {
    push(u"span");
    (void)applyClassAttribute(token);
  } else if (is("img")) {
    handleImage(token);
  } else if (!name.empty() && name[0] == u'/') {
    closeUnlisted(name);
  } else {
    openUnlisted(name);
  }
}

void HtmlImport::applyFont(const HtmlToken& token) {
  ZRECharFormat& format = m_field.m_currentFormat;
  if (const std::u16string* face = token.getAttribute("face")) {
    format.setFontName(fieldBytes(*face, m_version), m_version);
    format.invalidateMetrics();
  }
  if (const std::u16string* color = token.getAttribute("color"); color != nullptr && !color->empty() &&
                                                                    (*color)[0] == u'#') {
    std::uint32_t value = 0;
    std::size_t digits = 0;
    for (std::size_t i = 1; i < color->size(); ++i, ++digits) {
      const char16_t c = (*color)[i];
      std::uint32_t d = 0;
      if (c >= u'0' && c <= u'9')
        d = c - u'0';
      else if (c >= u'a' && c <= u'f')
        d = c - u'a' + 10;
      else if (c >= u'A' && c <= u'F')
        d = c - u'A' + 10;
      else
        break;
      value = value << 4 | d;
    }
    if (digits > 0) {
      format.m_color = 0xFF000000u | (value & 0xFFFFFFu);
      format.invalidateMetrics();
    }
  }
  if (const auto size = token.getIntAttribute("size")) {
    const std::u16string& text = *token.getAttribute("size");
    const std::size_t first = text.find_first_not_of(u" \t\r\n");
    const bool relative = first != std::u16string::npos && (text[first] == u'+' || text[first] == u'-');
    std::int64_t twips = std::int64_t(*size) * 20;
    if (relative) twips += std::abs(std::int64_t(format.m_height));
    format.m_height = -std::int32_t(std::clamp(twips, kMinSizeTwips, kMaxSizeTwips));
    format.invalidateMetrics();
  }
  if (m_version < 8) return;
  if (const auto spacing = token.getNumberAttribute("letterspacing")) {
    format.m_letterSpacing = vmpi::armConvert<std::int32_t>(std::floor(*spacing * 20 + 0.5));
    format.invalidateMetrics();
  }
  if (const std::u16string* kerning = token.getAttribute("kerning")) {
    std::optional<bool> on;
    if (equalsIgnoringCase(*kerning, "true"))
      on = true;
    else if (const auto n = token.getIntAttribute("kerning"))
      on = *n != 0;
    if (on) {
      format.m_flags = *on ? format.m_flags | ECharFormat::kKerning : format.m_flags & ~ECharFormat::kKerning;
      format.invalidateMetrics();
    }
  }
}

void HtmlImport::handleImage(const HtmlToken& token) {
  RichEdit& f = m_field;
  if (m_version < 7) return;
  if (f.m_movie != nullptr && f.m_movie->m_securityContext != nullptr) {
    const int sandbox = f.m_movie->m_securityContext->sandboxType();
    if (sandbox == ScriptSecurityContext::kApplication || sandbox == ScriptSecurityContext::kRuntime) return;
  }
  const std::u16string* src = token.getAttribute("src");
  if (src == nullptr) return;
  auto shared = std::make_shared<ImageTag>();
  ImageTag& tag = *shared;
  tag.m_position = f.m_textLength;
  tag.m_src = fieldBytes(*src, m_version);
  tag.m_atStart = m_firstContent;
  tag.m_loadFromURL = containsAny(tag.m_src, {".jpg", ".swf", ".JPG", ".SWF", ".png", ".PNG", ".gif", ".GIF"});
  std::string markup = "<IMG SRC=\"";
  appendMarkupValue(markup, tag.m_src);
  auto addToMarkup = [&](const char* upperName, std::string_view value) {
    markup += "\" ";
    markup += upperName;
    markup += "=\"";
    appendMarkupValue(markup, value);
  };
  auto rawValue = [&](const char* attribute) { return fieldBytes(*token.getAttribute(attribute), m_version); };
  if (const auto width = token.getIntAttribute("width")) {
    tag.m_width = *width;
    addToMarkup("WIDTH", rawValue("width"));
  }
  if (const auto height = token.getIntAttribute("height")) {
    tag.m_height = *height;
    addToMarkup("HEIGHT", rawValue("height"));
  }
  if (token.getAttribute("alt") != nullptr) {
    tag.m_alt = rawValue("alt");
    addToMarkup("ALT", *tag.m_alt);
  }
  if (token.getAttribute("id") != nullptr) {
    tag.m_id = rawValue("id");
    addToMarkup("ID", *tag.m_id);
  }
  if (const std::u16string* align = token.getAttribute("align")) {
    tag.m_alignRight = *align == u"right" ? 1 : 0;
    addToMarkup("ALIGN", tag.m_alignRight != 0 ? "right" : "left");
  }
  if (const auto vspace = token.getIntAttribute("vspace")) {
    tag.m_vspace = *vspace;
    addToMarkup("VSPACE", rawValue("vspace"));
  }
  if (const auto hspace = token.getIntAttribute("hspace")) {
    tag.m_hspace = *hspace;
    addToMarkup("HSPACE", rawValue("hspace"));
  }
  if (const std::u16string* check = token.getAttribute("checkPolicyFile");
      check != nullptr && equalsIgnoringCase(*check, "true")) {
    tag.m_checkPolicyFile = true;
    addToMarkup("CHECKPOLICYFILE", "true");
  }
  if (!f.m_currentFormat.m_url.empty()) {
    tag.m_linkURL = f.m_currentFormat.m_url;
    if (f.m_currentFormat.m_target[0] != 0) tag.m_linkTarget = std::string(f.m_currentFormat.m_target);
  }
  markup += "\">";
  const bool shown = topDisplayMode() != kDisplayNone;
  push(u"img");
  f.m_currentFormat.m_imageMarkup = std::move(markup);
  f.m_currentFormat.m_height = kImagePlaceholderHeight;
  f.m_currentFormat.invalidateMetrics();
  if (shown) (void)append(u" ", 1);
  pop();
  f.m_imageTags.push_back(std::move(shared));
  m_firstContent = false;
}

void HtmlImport::openUnlisted(const std::u16string& name) {
  push(name);
  if (applyStyleSelector(name, true)) {
    m_styled = m_paragraphOpen = true;
    return;
  }
  m_stack.back().displayMode = kDisplayNoStyle;
  pop();
}

void HtmlImport::closeUnlisted(const std::u16string& name) {
  const std::u16string opened = name.substr(1);
  if (!topIs(opened)) {
    openUnlisted(name);
    return;
  }
  const std::int32_t mode = topDisplayMode();
  if (mode == 1) {
    m_savedFormat = m_field.m_currentFormat;
  } else if (mode != kDisplayNoStyle) {
    if (m_styled) m_savedFormat = m_field.m_currentFormat;
    if (m_paragraphOpen) {
      m_field.m_currentFormat = m_savedFormat;
      push(u"");
      m_stack.back().displayMode = mode;
      if (mode != kDisplayNone) append(u"\n", 1);
      pop();
    } else {
      m_styled = false;
    }
  }
  pop();
}

void RichEdit::importHtml(std::string_view text, bool asHtml) {
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  const std::int32_t v = getContentVersion();
  const bool plain = (!asHtml || (m_flags & kHtml) == 0) && !hasStyleSheet();
  // A field with a sheet and no kept source has no htmlText to compare.
  if (std::string present; asHtml && getHtmlText(present)) {
    bool equal = present.size() == text.size();
    if (plain) {
      const auto same = [](char a, char b) { return a == b || ((a == '\r' || a == '\n') && (b == '\r' || b == '\n')); };
      for (std::size_t i = 0; equal && i < text.size(); ++i) equal = same(present[i], text[i]);
    } else {
      equal = equal && present == text;
    }
    if (v > 8 && m_formatFromText && m_variablePath.empty()) {
      m_currentFormat = m_savedFormat;
      m_currentParaFormat = m_savedParaFormat;
      m_formatFromText = false;
    } else {
      m_currentFormat.setURL("", false);
    }
    if (equal) return;
  }
  if (hasStyleSheet()) m_sourceText = std::string(text);
  const ImageWorkScope imageWork(*this);
  updateTransform();
  const std::int32_t savedBegin = m_selBegin, savedEnd = m_selEnd;
  if (m_textLength > 0) deleteText(0, m_textLength);
  removeImageTags(0, std::numeric_limits<std::int32_t>::max());
  m_selBegin = m_selEnd = 0;
  if (plain) {
    m_keepSelection = true;
    std::u16string units = v >= 6 ? UTF16Text::fromUTF8(text.data(), std::int32_t(text.size())).m_chars
                                  : bytesToUTF16(text.data(), std::int32_t(text.size()));
    for (char16_t& c : units)
      if (c == u'\r') c = u'\n';
    (void)replaceSelection(units.data(), std::int32_t(units.size()));
  } else {
    {
      std::optional<CurrentSecurityContextScope> context;
      if (m_player != nullptr) context.emplace(*m_player, m_movie != nullptr ? m_movie->m_securityContext : nullptr);
      HtmlImport(*this).run(text);
    }
    // Markup is inserted as script text would be: the saved selection ends
    // up behind it, and before content version 8 the caret went there too,
    // scrolling the field to it, before the selection is put back below.
    if (m_textLength > 0) {
      if (v > 7) {
        m_savedSelBegin = m_savedSelEnd = m_textLength;
      } else {
        setSelection(m_textLength, m_textLength);
      }
    }
  }
  m_selBegin = std::clamp(savedBegin, 0, m_textLength);
  m_selEnd = std::clamp(savedEnd, 0, m_textLength);
  if (getScriptObject() != nullptr) {
    m_savedSelBegin = std::clamp(m_savedSelBegin, 0, m_textLength);
    m_savedSelEnd = std::clamp(m_savedSelEnd, 0, m_textLength);
  }
  m_keepSelection = false;
}

void RichEdit::setStyleSheet(StyleSheetImpl* sheet) {
  // The engine of a placed field is a managed object the collector scans:
  // the store into it goes through the marking barrier, so a sheet
  // attached while marking runs is not lost.
  Vxgc::GC* gc = m_player != nullptr ? m_player->m_gc : nullptr;
  if (gc != nullptr && gc->pageType(this) != Vxgc::kPageUnmanaged)
    Vxgc::GC::writeBarrierContainer(gc, this, &m_styleSheet, sheet);
  else
    m_styleSheet = sheet;
  reapplyStyleSheet();
}

void RichEdit::reapplyStyleSheet() {
  if (m_styleSheet == nullptr) return;
  std::string source;
  if (m_sourceText) {
    source = std::move(*m_sourceText);
    m_sourceText.reset();
  } else {
    source = exportHtml(0, m_textLength);
  }
  importHtml(source, true);
}
