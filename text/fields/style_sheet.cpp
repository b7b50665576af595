// text/fields/style_sheet.cpp: the CSS subset of text-field style sheets:
// rules of selector lists and declaration blocks, colours and font family
// lists. The readers work on UTF-8 bytes; only ASCII bytes are delimiters,
// so any other character passes through selectors, names and values as it
// is.
#include "text/fields/style_sheet.h"

#include <cstddef>
#include <unordered_map>

namespace css {
namespace {

[[nodiscard]] bool isCssSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

[[nodiscard]] char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

[[nodiscard]] std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

// "font-family" becomes "fontFamily": a dash before a character is dropped
// and an ASCII lower-case letter after it raised; a final dash stays.
[[nodiscard]] std::string camelCase(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '-' && i + 1 < name.size()) {
      const char next = name[++i];
      out.push_back(next >= 'a' && next <= 'z' ? char(next - 32) : next);
    } else {
      out.push_back(name[i]);
    }
  }
  return out;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : m_text(text) {}

  std::optional<std::vector<Style>> run() {
    while (true) {
      std::vector<std::size_t> rule;
      // The selector list.
      while (true) {
        skipSpace();
        if (atEnd()) return std::move(m_styles);
        const std::size_t start = m_pos;
        while (!atEnd() && !isCssSpace(peek()) && peek() != ',' && peek() != '{') ++m_pos;
        if (atEnd() || rule.size() == kMaxSelectorsPerRule) return std::nullopt;
        rule.push_back(styleFor(lowerAscii(m_text.substr(start, m_pos - start))));
        skipSpace();
        if (atEnd()) return std::nullopt;
        const char c = m_text[m_pos++];
        if (c == '{') break;
        if (c != ',') return std::nullopt;
      }
      // The declaration block.
      while (true) {
        skipSpace();
        if (atEnd()) return std::nullopt;
        if (peek() == '}') {
          ++m_pos;
          break;
        }
        const std::size_t nameStart = m_pos;
        while (!atEnd() && !isCssSpace(peek()) && peek() != ':') ++m_pos;
        const std::string name = camelCase(m_text.substr(nameStart, m_pos - nameStart));
        skipSpace();
        if (atEnd() || peek() != ':') return std::nullopt;
        ++m_pos;
        skipSpace();
        const std::size_t valueStart = m_pos;
        while (!atEnd() && peek() != ';' && peek() != '\n' && peek() != '\r' && peek() != '}') ++m_pos;
        if (atEnd()) return std::nullopt;
        const std::string_view value = m_text.substr(valueStart, m_pos - valueStart);
        if (peek() == ';') ++m_pos;
        for (std::size_t index : rule) declare(index, name, value);
      }
    }
  }

 private:
  [[nodiscard]] bool atEnd() const { return m_pos >= m_text.size(); }
  [[nodiscard]] char peek() const { return m_text[m_pos]; }

  // White space and comments; an unclosed comment runs to the end.
  void skipSpace() {
    while (!atEnd()) {
      if (isCssSpace(peek())) {
        ++m_pos;
      } else if (m_text.substr(m_pos, 2) == "/*") {
        const std::size_t close = m_text.find("*/", m_pos + 2);
        m_pos = close == std::string_view::npos ? m_text.size() : close + 2;
      } else {
        break;
      }
    }
  }

  // A new empty style for the selector, in place of an earlier one. The
  // indexes keep the lookups constant: a sheet may hold any number of rules
  // and properties.
  std::size_t styleFor(std::string selector) {
    const auto [it, added] = m_styleIndex.try_emplace(selector, m_styles.size());
    if (!added) {
      m_styles[it->second].declarations.clear();
      m_declarationIndex[it->second].clear();
      return it->second;
    }
    m_styles.push_back(Style{std::move(selector), {}});
    m_declarationIndex.emplace_back();
    return m_styles.size() - 1;
  }

  void declare(std::size_t index, const std::string& name, std::string_view value) {
    Style& style = m_styles[index];
    const auto [it, added] = m_declarationIndex[index].try_emplace(name, style.declarations.size());
    if (!added) {
      style.declarations[it->second].value = value;
      return;
    }
    style.declarations.push_back(Declaration{name, std::string(value)});
  }

  std::string_view m_text;
  std::size_t m_pos = 0;
  std::vector<Style> m_styles;
  std::unordered_map<std::string, std::size_t> m_styleIndex;
  // Per style: a property name to its declaration's index.
  std::vector<std::unordered_map<std::string, std::size_t>> m_declarationIndex;
};

[[nodiscard]] bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

}  // namespace

const std::string* Style::find(std::string_view name) const {
  for (const Declaration& d : declarations)
    if (d.name == name) return &d.value;
  return nullptr;
}

std::optional<std::vector<Style>> parseStyleSheet(std::string_view text) { return Reader(text).run(); }

std::uint32_t parseColor(std::string_view text) {
  if (text.empty() || text[0] != '#') return 0;
  std::uint32_t value = 0;
  std::size_t pos = 1;
  for (; pos < text.size() && pos <= 6; ++pos) {
    const char c = text[pos];
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9')
      digit = std::uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = std::uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = std::uint32_t(c - 'A' + 10);
    else
      return 0;
    value = value << 4 | digit;
  }
  for (; pos < text.size(); ++pos)
    if (!isCssSpace(text[pos])) return 0;
  return value;
}

std::optional<std::string> parseFontFamily(std::string_view text) {
  std::string out;
  bool any = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && isCssSpace(text[pos])) ++pos;
    if (pos >= text.size()) break;
    std::string_view item;
    if (text[pos] == '"') {
      const std::size_t close = text.find('"', pos + 1);
      const std::size_t end = close == std::string_view::npos ? text.size() : close;
      item = text.substr(pos + 1, end - pos - 1);
      pos = close == std::string_view::npos ? text.size() : close + 1;
      while (pos < text.size() && isCssSpace(text[pos])) ++pos;
      if (pos < text.size()) {
        // Anything but a comma after a quoted name ends the list without it.
        if (text[pos] != ',') break;
        ++pos;
      }
    } else {
      const std::size_t comma = text.find(',', pos);
      const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
      item = text.substr(pos, end - pos);
      pos = comma == std::string_view::npos ? text.size() : comma + 1;
    }
    if (item.empty()) continue;
    if (any) out.push_back(',');
    any = true;
    if (equalsIgnoringAsciiCase(item, "sans-serif"))
      out += "_sans";
    else if (equalsIgnoringAsciiCase(item, "serif"))
      out += "_serif";
    else if (equalsIgnoringAsciiCase(item, "mono"))
      out += "_typewriter";
    else
      out += item;
  }
  if (!any) return std::nullopt;
  return out;
}

}  // namespace css
