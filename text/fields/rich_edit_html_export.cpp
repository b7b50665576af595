// text/fields/rich_edit_html_export.cpp: a range of a text field written as
// the HTML subset of text fields: paragraphs (P, or LI for bullets, inside
// TEXTFORMAT for paragraph attributes from content version 6), nested FONT
// tags carrying only the attributes that change, links, bold, italic,
// underline, the kept markup of inline images, and the text escaped and
// encoded by content version (code 0 left out, and before version 6 a code
// whose low byte is 0 written as a character reference). Attribute values are
// escaped like text, so a stored quote or angle bracket cannot end a value
// or open a tag.
#include <cstdint>
#include <string>
#include <vector>

#include "player/core/number_format.h"
#include "player/core/text_encoding.h"
#include "text/fields/rich_edit.h"
#include "text/fields/rich_edit_internal.h"

using namespace rich_edit;

namespace {

// FONT tags open at once; a deeper nesting writes its tags unrecorded.
constexpr std::size_t kMaxFontStack = 256;

// The entity of the five characters markup escapes; null for others (a
// non-breaking space is written as a character).
[[nodiscard]] const char* entityOf(std::uint32_t c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '"':
      return "&quot;";
    case '\'':
      return "&apos;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    default:
      return nullptr;
  }
}

// Bytes of a stored value inside a quoted attribute.
void appendEscaped(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    if (const char* entity = entityOf(std::uint8_t(c)))
      out += entity;
    else
      out.push_back(c);
  }
}

void appendAttribute(std::string& out, const char* name, std::string_view value) {
  out += name;
  out += '"';
  appendEscaped(out, value);
  out += '"';
}

void appendIntAttribute(std::string& out, const char* name, std::int32_t value) {
  out += name;
  out += '"';
  out += std::to_string(value);
  out += '"';
}

[[nodiscard]] bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

[[nodiscard]] std::string_view targetOf(const ECharFormat& format) {
  std::size_t n = 0;
  while (n < ECharFormat::kTargetSize && format.m_target[n] != 0) ++n;
  return std::string_view(format.m_target, n);
}

[[nodiscard]] const char* alignmentName(std::int32_t align) {
  switch (align) {
    case EParaFormat::kRight:
      return "RIGHT";
    case EParaFormat::kCenter:
      return "CENTER";
    case EParaFormat::kJustify:
      return "JUSTIFY";
    default:
      return "LEFT";
  }
}

// The writer of one export.
class HtmlWriter {
 public:
  HtmlWriter(RichEdit& field, std::int32_t version)
      : m_field(field), m_version(version), m_imageMargins(field.hasImageMargins()) {}

  std::string run(std::int32_t begin, std::int32_t end);

 private:
  void openParagraph(const EParaFormat& para);
  void closeParagraph();
  void changeFormat(std::int32_t index);
  void writeFontOpen(std::int32_t index, const ECharFormat* previous);
  void writeFontClose(const ECharFormat& format);
  void closeFontStack();
  void writeCode(std::uint16_t c, std::uint16_t next);

  RichEdit& m_field;
  const std::int32_t m_version;
  // Lines have image margins: every paragraph opens a TEXTFORMAT.
  const bool m_imageMargins;
  std::string m_out;
  std::vector<std::int32_t> m_fontStack;  // interned format indices, bottom first
  std::int32_t m_current = -1;            // format index; -1: none open
  bool m_paragraphOpen = false, m_listItem = false, m_textFormatOpen = false;
};

std::string HtmlWriter::run(std::int32_t begin, std::int32_t end) {
  std::int32_t lineIndex = 0, offset = 0;
  m_field.positionToLine(std::max(begin, 0), lineIndex, offset);
  for (std::int32_t p = std::max(begin, 0); p < end && lineIndex < m_field.lineCount();) {
    const ELine& line = *m_field.line(lineIndex);
    if (offset >= line.m_length) {
      ++lineIndex;
      offset = 0;
      continue;
    }
    const EChar& c = line.m_chars[offset];
    if (!m_paragraphOpen) {
      const EParaFormat* para = m_field.getParaFormat(paraIndexOf(c));
      openParagraph(para != nullptr ? *para : EParaFormat());
    }
    if (c.formatIndex != m_current) changeFormat(c.formatIndex);
    if (isBreakCode(c.code)) {
      closeParagraph();
    } else {
      // The low half of a pair takes part only from this line and range.
      const bool nextInside = offset + 1 < line.m_length && p + 1 < end;
      const std::uint16_t next = nextInside ? line.m_chars[offset + 1].code : 0;
      writeCode(c.code, next);
      if (m_version >= 6 && c.code >= 0xD800 && c.code <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
        ++offset;
        ++p;
      }
    }
    ++offset;
    ++p;
  }
  if (m_current >= 0) {
    if (const ECharFormat* format = m_field.getCharFormat(m_current)) writeFontClose(*format);
  }
  closeFontStack();
  if (m_paragraphOpen) m_out += m_listItem ? "</LI>" : "</P>";
  if (m_textFormatOpen) m_out += "</TEXTFORMAT>";
  return std::move(m_out);
}

void HtmlWriter::openParagraph(const EParaFormat& para) {
  if (m_version >= 6) {
    if (m_textFormatOpen) {
      m_out += "</TEXTFORMAT>";
      m_textFormatOpen = false;
    }
    if (!para.isPlain() || m_imageMargins) {
      m_out += "<TEXTFORMAT";
      const std::pair<const char*, std::int32_t> values[] = {
          {" LEFTMARGIN=", para.m_leftMargin}, {" RIGHTMARGIN=", para.m_rightMargin}, {" INDENT=", para.m_indent},
          {" LEADING=", para.m_leading},       {" BLOCKINDENT=", para.m_blockIndent},
      };
      for (const auto& [name, twips] : values)
        if (twips != 0) appendIntAttribute(m_out, name, twips / 20);
      if (!para.m_tabStops.empty()) {
        m_out += " TABSTOPS=\"";
        for (std::size_t i = 0; i < para.m_tabStops.size(); ++i) {
          if (i > 0) m_out += ',';
          m_out += std::to_string(para.m_tabStops[i]);
        }
        m_out += '"';
      }
      m_out += '>';
      m_textFormatOpen = true;
    }
    if (para.m_bullet) {
      m_out += "<LI>";
      m_paragraphOpen = m_listItem = true;
      return;
    }
  }
  m_out += "<P ALIGN=\"";
  m_out += alignmentName(para.m_align);
  m_out += "\">";
  m_paragraphOpen = true;
  m_listItem = false;
}

void HtmlWriter::closeParagraph() {
  if (m_current >= 0) {
    if (const ECharFormat* format = m_field.getCharFormat(m_current)) writeFontClose(*format);
  }
  closeFontStack();
  m_out += m_listItem ? "</LI>" : "</P>";
  m_current = -1;
  m_paragraphOpen = m_listItem = false;
}

void HtmlWriter::changeFormat(std::int32_t index) {
  const ECharFormat* previous = nullptr;
  if (m_current >= 0) {
    previous = m_field.getCharFormat(m_current);
    if (previous != nullptr) writeFontClose(*previous);
  }
  m_current = index;
  writeFontOpen(index, previous);
}

void HtmlWriter::closeFontStack() {
  for (std::size_t i = 0; i < m_fontStack.size(); ++i) m_out += "</FONT>";
  m_fontStack.clear();
}

void HtmlWriter::writeFontOpen(std::int32_t index, const ECharFormat* previous) {
  const ECharFormat* format = m_field.getCharFormat(index);
  if (format == nullptr) return;
  const ECharFormat& f = *format;
  const std::string& face = f.fontNameFor(m_version);
  const bool faceDiffers = previous == nullptr || !sameIgnoringCase(face, previous->fontNameFor(m_version));
  const bool colorDiffers = previous == nullptr || f.m_color != previous->m_color;
  const bool sizeDiffers = previous == nullptr || f.m_height != previous->m_height;
  const bool spacingDiffers = previous == nullptr || f.m_letterSpacing != previous->m_letterSpacing;
  const bool kerningDiffers =
      previous == nullptr || ((f.m_flags ^ previous->m_flags) & ECharFormat::kKerning) != 0;
  if (faceDiffers || colorDiffers || sizeDiffers || spacingDiffers || kerningDiffers) {
    std::int32_t found = -1;
    for (std::int32_t i = std::int32_t(m_fontStack.size()) - 1; i >= 0; --i) {
      if (m_fontStack[std::size_t(i)] == index) {
        found = i;
        break;
      }
    }
    if (found < 0) {
      if (m_fontStack.size() < kMaxFontStack) m_fontStack.push_back(index);
      m_out += "<FONT";
      if (faceDiffers) appendAttribute(m_out, " FACE=", face);
      if (sizeDiffers) appendIntAttribute(m_out, " SIZE=", f.m_height < 0 ? -f.m_height / 20 : f.m_height / 10);
      if (colorDiffers) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        m_out += " COLOR=\"#";
        for (int shift = 20; shift >= 0; shift -= 4) m_out += kHex[(f.m_color >> shift) & 0xF];
        m_out += '"';
      }
      if (spacingDiffers) {
        char16_t units[kNumberTextCapacity];
        numberToString16(f.m_letterSpacing / 20.0, units);
        std::string text;
        for (const char16_t* u = units; *u != 0; ++u) text.push_back(char(*u));
        appendAttribute(m_out, " LETTERSPACING=", text);
      }
      if (kerningDiffers) m_out += (f.m_flags & ECharFormat::kKerning) != 0 ? " KERNING=\"1\"" : " KERNING=\"0\"";
      m_out += '>';
    } else if (m_version > 7) {
      // Back to a format still open: the tags above it close.
      while (std::int32_t(m_fontStack.size()) > found + 1) {
        m_out += "</FONT>";
        m_fontStack.pop_back();
      }
    } else {
      // Older content closes every other tag above it, but at least one.
      do {
        m_out += "</FONT>";
        m_fontStack.pop_back();
        ++found;
      } while (std::int32_t(m_fontStack.size()) > found);
    }
  }
  if (m_version <= 7 && !f.m_imageMarkup.empty()) m_out += f.m_imageMarkup;
  if (!f.m_url.empty()) {
    appendAttribute(m_out, "<A HREF=", f.m_url);
    appendAttribute(m_out, " TARGET=", targetOf(f));
    m_out += '>';
  }
  if (m_version > 7 && !f.m_imageMarkup.empty()) m_out += f.m_imageMarkup;
  if (f.m_flags & ECharFormat::kBold) m_out += "<B>";
  if (f.m_flags & ECharFormat::kItalic) m_out += "<I>";
  if (f.m_flags & ECharFormat::kUnderline) m_out += "<U>";
}

void HtmlWriter::writeFontClose(const ECharFormat& format) {
  if (format.m_flags & ECharFormat::kUnderline) m_out += "</U>";
  if (format.m_flags & ECharFormat::kItalic) m_out += "</I>";
  if (format.m_flags & ECharFormat::kBold) m_out += "</B>";
  if (!format.m_url.empty()) m_out += "</A>";
}

void HtmlWriter::writeCode(std::uint16_t c, std::uint16_t next) {
  // A code 0 (script can insert one) has no place in markup read as a C
  // string: its NUL byte ended the markup, losing every tag and character
  // after it when the markup was set back.
  if (c == 0) return;
  if (const char* entity = entityOf(c)) {
    m_out += entity;
  } else if (m_version < 6) {
    if (c >= 256 && (c & 0xFF) == 0) {
      // Its two bytes would put a NUL into the markup (U+0100, U+3000,
      // U+4E00, ... typed into an older field): a character reference
      // reads back as the same code.
      m_out += "&#";
      m_out += std::to_string(c);
      m_out += ';';
      return;
    }
    if (c >= 256) m_out.push_back(char(c >> 8));
    m_out.push_back(char(c & 0xFF));
  } else {
    std::uint8_t bytes[4];
    const std::int32_t n = encodeUtf8CodePoint(char16_t(c), char16_t(next), bytes, bytes + 4);
    m_out.append(reinterpret_cast<const char*>(bytes), std::size_t(n));
  }
}

}  // namespace

std::string RichEdit::exportHtml(std::int32_t begin, std::int32_t end) {
  return HtmlWriter(*this, getContentVersion()).run(begin, std::min(end, m_textLength));
}

bool RichEdit::getHtmlText(std::string& out) {
  if (hasStyleSheet()) {
    if (!m_sourceText) return false;
    out = *m_sourceText;
    return true;
  }
  out = (m_flags & kHtml) != 0 ? exportHtml(0, m_textLength) : getTextRange(0, m_textLength, "\r");
  return true;
}
