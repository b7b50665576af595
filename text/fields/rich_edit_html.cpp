// text/fields/rich_edit_html.cpp: the markup reader of text fields' HTML:
// the byte text decoded by content version, then cut into tokens by the XML
// tokenizer's scanning rules, with white-space skipping and condensing.
#include "text/fields/rich_edit_html.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "player/core/text_encoding.h"
#include "text/fields/rich_edit.h"

namespace {

[[nodiscard]] char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

[[nodiscard]] bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// An empty text counts as white, so a text cut to nothing by cutAtNul is skipped too when white
// space is ignored.
[[nodiscard]] bool allWhite(const std::u16string& text) {
  for (char16_t c : text)
    if (!zemplar::xml_scan::isWhitespace(c)) return false;
  return true;
}

// A decoded value becomes one of the field's byte strings, which a NUL
// ends: a reference to U+0000 cuts the value there, so that no NUL is
// stored and the field's markup never carries one (its reader would stop
// at it and drop everything after).
void cutAtNul(std::u16string& text) {
  if (const std::size_t nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
}

// Every run of white space becomes one space.
void condense(std::u16string& text) {
  // Rewrites in place: each unit read writes at most one, so out never overtakes the read
  // position. "a \n b" becomes "a b"; a run at either end still leaves one space.
  std::size_t out = 0;
  bool inRun = false;
  for (char16_t c : text) {
    if (zemplar::xml_scan::isWhitespace(c)) {
      if (!inRun) text[out++] = u' ';
      inRun = true;
    } else {
      text[out++] = c;
      inRun = false;
    }
  }
  text.resize(out);
}

}  // namespace

bool equalsIgnoringCase(std::u16string_view name, std::string_view ascii) {
  if (name.size() != ascii.size()) return false;
  // The byte goes through uint8_t so that one above 0x7F widens to 0x80..0xFF instead of being
  // sign-extended where char is signed.
  for (std::size_t i = 0; i < name.size(); ++i)
    if (asciiLower(name[i]) != asciiLower(char16_t(std::uint8_t(ascii[i])))) return false;
  return true;
}

const std::u16string* HtmlToken::getAttribute(std::string_view name) const {
  for (const auto& [key, value] : attributes)
    if (equalsIgnoringCase(key, name)) return &value;
  return nullptr;
}

std::optional<std::int32_t> HtmlToken::getIntAttribute(std::string_view name) const {
  const std::u16string* value = getAttribute(name);
  if (value == nullptr) return std::nullopt;
  std::size_t i = 0;
  while (i < value->size() && zemplar::xml_scan::isWhitespace((*value)[i])) ++i;
  bool negative = false;
  // Either sign is consumed, but only a minus sets the flag. A sign with no digit after it is
  // rejected by the next check.
  if (i < value->size() && ((*value)[i] == u'-' || (*value)[i] == u'+')) negative = (*value)[i++] == u'-';
  if (i >= value->size() || !isDigit((*value)[i])) return std::nullopt;
  std::int64_t n = 0;
  for (; i < value->size() && isDigit((*value)[i]); ++i) {
    n = n * 10 + ((*value)[i] - u'0');
    // Clamping at every digit keeps the next n * 10 well inside 64 bits. The limit is 2147483648,
    // one above INT32_MAX, so that "-2147483648" stays exact; without a minus the same digits are
    // lowered to 2147483647 below.
    if (n > std::int64_t(INT32_MAX) + 1) n = std::int64_t(INT32_MAX) + 1;
  }
  if (negative) n = -n;
  if (n > INT32_MAX) n = INT32_MAX;
  return std::int32_t(n);
}

std::optional<double> HtmlToken::getNumberAttribute(std::string_view name) const {
  const std::u16string* value = getAttribute(name);
  if (value == nullptr) return std::nullopt;
  std::string narrow;
  for (char16_t c : *value) {
    // Stops at the first unit outside ASCII, since narrowing would otherwise turn U+0131 into the
    // digit "1" (0x31).
    if (c == 0 || c > 0x7F) break;
    narrow.push_back(char(c));
  }
  const char* begin = narrow.c_str();
  char* end = nullptr;
  const double number = std::strtod(begin, &end);
  // An unmoved end means strtod converted nothing. Trailing text is accepted, so "1.5pt" gives
  // 1.5, and "inf" or "nan" give a result that is not finite.
  if (end == begin) return std::nullopt;
  return number;
}

HtmlTokenizer::HtmlTokenizer(std::string_view text, std::int32_t contentVersion, bool codePage, bool ignoreWhite)
    : m_ignoreWhite(ignoreWhite) {
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  if (contentVersion < 6 || codePage) {
    m_units = bytesToUTF16(text.data(), std::int32_t(text.size()));
  } else {
    m_units = UTF16Text::fromUTF8(text.data(), std::int32_t(text.size())).m_chars;
  }
}

bool HtmlTokenizer::getNext(HtmlToken& token) {
  using zemplar::XMLTokenStatus;
  using zemplar::XMLTokenType;
  const char16_t* units = m_units.data();
  const std::int32_t length = std::int32_t(m_units.size());
  for (;;) {
    // Callers reuse one token for the whole text, so the previous content is cleared on each pass;
    // the type stays None when the scan fails.
    token.type = XMLTokenType::None;
    token.value.clear();
    token.attributes.clear();
    zemplar::xml_scan::RawToken raw;
    const XMLTokenStatus status = zemplar::xml_scan::scanToken(
        units, length, m_position, false, false, raw,
        [&](std::int32_t nameStart, std::int32_t nameEnd, std::int32_t valueStart, std::int32_t valueEnd) {
          std::u16string name, value;
          zemplar::xml_scan::appendDecoded(units, nameStart, nameEnd, name);
          zemplar::xml_scan::appendDecoded(units, valueStart, valueEnd, value);
          // The constructor's cut sees only raw bytes; a NUL written as a reference appears only
          // after decoding, so names and values are cut again here.
          cutAtNul(name);
          cutAtNul(value);
          token.attributes.emplace_back(std::move(name), std::move(value));
        });
    if (status != XMLTokenStatus::Ok) return false;
    token.type = raw.type;
    switch (raw.type) {
      case XMLTokenType::ElementTag:
      case XMLTokenType::Text:
        // References are decoded only after the token's bounds are known, so "&lt;b&gt;" yields
        // the text "<b>" and not a tag.
        zemplar::xml_scan::appendDecoded(units, raw.start, raw.end, token.value);
        cutAtNul(token.value);
        break;
      default:
        // Copied as scanned, with references left undecoded.
        token.value.assign(units + raw.start, units + raw.end);
        break;
    }
    if (raw.type != XMLTokenType::Text) return true;
    // Tests the decoded text, so white space written as references counts as well. This is the
    // only path that loops to another token.
    if (m_ignoreWhite && allWhite(token.value)) continue;
    if (m_condenseWhite) condense(token.value);
    return true;
  }
}
