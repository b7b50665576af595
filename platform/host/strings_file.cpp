// platform/host/strings_file.cpp: decoding and parsing ".strings" tables.
#include "platform/host/strings_file.h"

#include "platform/host/utf_text.h"

namespace {

// Turns the raw bytes of a strings table into a key-value map in two stages. decodeStringsFileText
// picks the encoding from the leading bytes and yields checked UTF-8 without NULs; StringsParser
// then walks that text with a single position, m_at, which its reading methods move forward as
// they consume characters. A failure at any depth comes back as false or nullopt and discards the
// whole table, so callers never see a partial one. The surrogate tests serve both the UTF-16
// decoder and the \U escapes.
bool isSurrogateUnit(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

std::optional<std::string> decodeUtf16Bytes(std::span<const std::uint8_t> bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  const auto unitAt = [&](std::size_t i) -> char32_t {
    const std::uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
    // The bytes 41 00 give 0x0041 in little-endian order and 0x4100 in big-endian order.
    return bigEndian ? char32_t(a << 8 | b) : char32_t(b << 8 | a);
  };
  const std::size_t units = bytes.size() / 2;
  std::string out;
  out.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    char32_t c = unitAt(i);
    if (c == 0) return std::nullopt;
    if (isSurrogateUnit(c)) {
      // The bound on i + 1 is tested before unitAt reads the second unit, so a high surrogate at
      // the very end is refused without reading past the bytes.
      if (!isHighSurrogate(c) || i + 1 >= units || !isLowSurrogate(unitAt(i + 1))) return std::nullopt;
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00);
      ++i;
    }
    host::appendUtf8(out, c);
  }
  return out;
}

// Valid UTF-8 only: the decoder's replacement character must have been in
// the text itself (EF BF BD), not stand for a broken sequence.
std::optional<std::string> checkUtf8Bytes(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    // The decoder moves at past the sequence it read; the loop's progress and the substr
    // comparison below depend on that.
    const char32_t c = host::decodeUtf8Sequence(text, at);
    if (c == 0) return std::nullopt;
    if (c == host::kReplacementCharacter && text.substr(start, at - start) != "\xEF\xBF\xBD") return std::nullopt;
  }
  return std::string(text);
}

// A recursive-descent reader over the text; every look at a character is
// bounded by the text's size.
class StringsParser {
 public:
  // Only a view is kept, so the text must outlive the parser; the finished table owns copies of
  // its strings.
  explicit StringsParser(std::string_view text) : m_text(text) {}

  std::optional<StringsTable> parse() {
    StringsTable table;
    for (;;) {
      if (!skipSpaceAndComments()) return std::nullopt;
      // The one successful way out: the text may end only between entries, so an empty or
      // comment-only text gives an empty table.
      if (atEnd()) return table;
      std::string key;
      if (!readString(key)) return std::nullopt;
      // The atEnd test has to come before the peek below, which does no bounds check of its own.
      if (!skipSpaceAndComments() || atEnd()) return std::nullopt;
      if (peek() == ';') {
        ++m_at;
        table.insert_or_assign(key, key);
        continue;
      }
      if (peek() != '=') return std::nullopt;
      ++m_at;
      if (!skipSpaceAndComments() || atEnd()) return std::nullopt;
      std::string value;
      if (!readString(value)) return std::nullopt;
      if (!skipSpaceAndComments() || atEnd() || peek() != ';') return std::nullopt;
      ++m_at;
      table.insert_or_assign(std::move(key), std::move(value));
    }
  }

 private:
  [[nodiscard]] bool atEnd() const { return m_at >= m_text.size(); }
  [[nodiscard]] char peek() const { return m_text[m_at]; }
  // substr throws if m_at lies beyond the text, so each advance must leave m_at at most at its
  // size.
  [[nodiscard]] bool startsWith(std::string_view prefix) const { return m_text.substr(m_at).starts_with(prefix); }

  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
  static bool isWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
  }

  // False for a comment that never ends.
  bool skipSpaceAndComments() {
    while (!atEnd()) {
      if (isSpace(peek())) {
        ++m_at;
      } else if (startsWith("/*")) {
        const std::size_t end = m_text.find("*/", m_at + 2);
        if (end == std::string_view::npos) return false;
        m_at = end + 2;
      } else if (startsWith("//")) {
        const std::size_t end = m_text.find('\n', m_at + 2);
        // A line comment on the last line needs no newline; it simply ends the text.
        m_at = end == std::string_view::npos ? m_text.size() : end + 1;
      } else {
        break;
      }
    }
    return true;
  }

  bool readString(std::string& out) {
    if (peek() == '"') return readQuoted(out);
    const std::size_t start = m_at;
    // "//" and "/*" open comments even inside a word.
    while (!atEnd() && isWordCharacter(peek()) && !startsWith("//") && !startsWith("/*")) ++m_at;
    // An empty word is refused, so a stray "=" or ";" cannot pass as an empty key or value; an
    // empty string has to be written as "".
    if (m_at == start) return false;
    out.assign(m_text.substr(start, m_at - start));
    return true;
  }

  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // \U and one to four hexadecimal digits; m_at is on the 'U'.
  bool readUnicodeEscape(char32_t& unit) {
    ++m_at;
    unit = 0;
    int digits = 0;
    // Takes as many digits as it can, up to four: \U41 before a space is 0x41, but \U41b is 0x41B.
    while (digits < 4 && !atEnd() && hexValue(peek()) >= 0) {
      unit = unit << 4 | char32_t(hexValue(peek()));
      ++m_at;
      ++digits;
    }
    return digits > 0;
  }

  bool readEscape(std::string& out) {
    if (atEnd()) return false;
    const char c = peek();
    if (c == 'U') {
      char32_t unit = 0;
      if (!readUnicodeEscape(unit)) return false;
      if (isSurrogateUnit(unit)) {
        char32_t low = 0;
        if (!isHighSurrogate(unit) || !startsWith("\\U")) return false;
        // Steps over the backslash only, since readUnicodeEscape expects m_at on the 'U'.
        ++m_at;
        if (!readUnicodeEscape(low) || !isLowSurrogate(low)) return false;
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      }
      if (unit == 0) return false;
      host::appendUtf8(out, unit);
      return true;
    }
    if (c >= '0' && c <= '7') {
      unsigned value = 0;
      // Octal digits build up from the left: \101 goes 1, 8, 65 and gives 'A'.
      for (int digits = 0; digits < 3 && !atEnd() && peek() >= '0' && peek() <= '7'; ++digits, ++m_at)
        value = value * 8 + unsigned(peek() - '0');
      // Octal escapes name bytes of the text's encoding: only ASCII is
      // one character on its own.
      if (value == 0 || value > 0x7F) return false;
      out += char(value);
      return true;
    }
    // The \U and octal branches above move m_at themselves; the single-character escapes share
    // this one step.
    ++m_at;
    switch (c) {
      case 'n': out += '\n'; return true;
      case 't': out += '\t'; return true;
      case 'r': out += '\r'; return true;
      case 'a': out += '\a'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'v': out += '\v'; return true;
      case '"': case '\\': case '\'': out += c; return true;
      default:
        // Any other escaped character stands for itself.
        out += c;
        return true;
    }
  }

  bool readQuoted(std::string& out) {
    ++m_at;
    while (!atEnd()) {
      const char c = peek();
      if (c == '"') {
        ++m_at;
        return true;
      }
      if (c == '\\') {
        ++m_at;
        if (!readEscape(out)) return false;
        continue;
      }
      // Copying byte by byte keeps multi-byte characters whole, because no byte of a UTF-8
      // sequence beyond ASCII equals a quote or a backslash. Raw line breaks inside the quotes are
      // kept as well.
      out += c;
      ++m_at;
    }
    return false;
  }

  std::string_view m_text;
  std::size_t m_at = 0;
};

}  // namespace

std::optional<std::string> decodeStringsFileText(std::span<const std::uint8_t> bytes) {
  // The size test guards the indexing, and the mark is cut off so that it does not become part of
  // the first key.
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return decodeUtf16Bytes(bytes.subspan(2), false);
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return decodeUtf16Bytes(bytes.subspan(2), true);
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    return checkUtf8Bytes(bytes.subspan(3));
  return checkUtf8Bytes(bytes);
}

std::optional<StringsTable> parseStringsText(std::string_view text) { return StringsParser(text).parse(); }

std::optional<StringsTable> parseStringsFile(std::span<const std::uint8_t> bytes) {
  const std::optional<std::string> text = decodeStringsFileText(bytes);
  if (!text) return std::nullopt;
  // The view into the local text is used only during this call, before text is destroyed.
  return parseStringsText(*text);
}
