// platform/host/property_list.cpp: the property-list reader. A hand-written
// recursive descent over the bytes with a line counter; the depth, the value
// count and the input size are bounded before any recursion or allocation
// they would drive.
#include "platform/host/property_list.h"

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/host/utf_text.h"

// ---- values ----

PropertyListValue PropertyListValue::string(std::string text, int line) {
  PropertyListValue v;
  v.m_kind = Kind::kString;
  v.m_text = std::move(text);
  v.m_line = line;
  return v;
}

PropertyListValue PropertyListValue::integer(std::int64_t value, int line) {
  PropertyListValue v;
  v.m_kind = Kind::kInteger;
  v.m_integer = value;
  v.m_line = line;
  return v;
}

PropertyListValue PropertyListValue::boolean(bool value, int line) {
  PropertyListValue v;
  v.m_kind = Kind::kBoolean;
  v.m_boolean = value;
  v.m_line = line;
  return v;
}

PropertyListValue PropertyListValue::array(Array items, int line) {
  PropertyListValue v;
  v.m_kind = Kind::kArray;
  // The array moves into a shared const object, so copying a value copies a pointer and not the
  // tree below it. Nothing can change the items afterwards, which keeps that sharing invisible to
  // the holders.
  v.m_array = std::make_shared<const Array>(std::move(items));
  v.m_line = line;
  return v;
}

PropertyListValue PropertyListValue::dictionary(Dictionary entries, int line) {
  PropertyListValue v;
  v.m_kind = Kind::kDictionary;
  v.m_dictionary = std::make_shared<const Dictionary>(std::move(entries));
  v.m_line = line;
  return v;
}

const std::string& PropertyListValue::text() const {
  assert(m_kind == Kind::kString && "not a string");
  return m_text;
}

std::int64_t PropertyListValue::integerValue() const {
  assert(m_kind == Kind::kInteger && "not an integer");
  return m_integer;
}

bool PropertyListValue::booleanValue() const {
  assert(m_kind == Kind::kBoolean && "not a boolean");
  return m_boolean;
}

// m_array is set by array() and by nothing else, so the caller must have checked kind() before it
// dereferences here; entries() has the same rule for m_dictionary.
const PropertyListValue::Array& PropertyListValue::items() const {
  assert(m_kind == Kind::kArray && "not an array");
  return *m_array;
}

const PropertyListValue::Dictionary& PropertyListValue::entries() const {
  assert(m_kind == Kind::kDictionary && "not a dictionary");
  return *m_dictionary;
}

// Callers need no kind check first, so lookups can be tried on values of unknown shape. The
// pointer leads into the shared dictionary and holds only while some copy of this value keeps that
// dictionary alive.
const PropertyListValue* PropertyListValue::find(std::string_view key) const {
  if (m_kind != Kind::kDictionary) return nullptr;
  auto it = m_dictionary->find(key);
  return it == m_dictionary->end() ? nullptr : &it->second;
}

namespace {

bool propertyListIsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Blanks, then at most one sign, then zeros: where a string's number starts.
std::size_t propertyListNumberStart(const std::string& s, bool& negative) {
  // The result is the index just behind the blanks and the sign; zeros are left for the caller to
  // handle. For "  -07" it is 3, with negative set to true.
  std::size_t i = 0;
  while (i < s.size() && propertyListIsBlank(s[i])) ++i;
  negative = false;
  // One sign at most is taken. In "+-5" the '-' stays in place, so intValue() meets no digit there
  // and yields 0.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  return i;
}

std::int32_t propertyListSaturate(std::int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return std::int32_t(v);
}

}  // namespace

bool PropertyListValue::boolValue() const {
  switch (m_kind) {
    case Kind::kBoolean:
      return m_boolean;
    case Kind::kInteger:
      return m_integer != 0;
    case Kind::kString: {
      // The letters are looked for right behind the blanks, before any sign is skipped, so " yes"
      // is true and "-Y" is not. Only when this fails does the text get its second reading as a
      // number.
      std::size_t i = 0;
      while (i < m_text.size() && propertyListIsBlank(m_text[i])) ++i;
      if (i < m_text.size() && (m_text[i] == 'Y' || m_text[i] == 'y' || m_text[i] == 'T' || m_text[i] == 't'))
        return true;
      bool negative = false;
      i = propertyListNumberStart(m_text, negative);
      while (i < m_text.size() && m_text[i] == '0') ++i;
      // The first character behind the zeros decides: "-007" stops at the 7 and is true, while
      // "00" runs out of text and "0x1" stops at the x, so both are false.
      return i < m_text.size() && m_text[i] >= '1' && m_text[i] <= '9';
    }
    case Kind::kArray:
    case Kind::kDictionary:
      return false;
  }
  return false;
}

std::int32_t PropertyListValue::intValue() const {
  switch (m_kind) {
    case Kind::kBoolean:
      return m_boolean ? 1 : 0;
    case Kind::kInteger:
      return propertyListSaturate(m_integer);
    case Kind::kString: {
      bool negative = false;
      std::size_t i = propertyListNumberStart(m_text, negative);
      std::int64_t value = 0;
      for (; i < m_text.size() && m_text[i] >= '0' && m_text[i] <= '9'; ++i) {
        value = value * 10 + (m_text[i] - '0');
        // The limit is one above INT32_MAX so that "-2147483648" is read whole and negated to
        // exactly INT32_MIN, while "2147483648" without the sign saturates to 2147483647. Stopping
        // here also bounds value before the next multiplication, so a long run of digits cannot
        // overflow the 64 bits.
        if (value > std::int64_t(INT32_MAX) + 1) break;  // saturates below
      }
      return propertyListSaturate(negative ? -value : value);
    }
    case Kind::kArray:
    case Kind::kDictionary:
      return 0;
  }
  return 0;
}

// ---- reader ----

namespace {

// One forward pass over the text, without backtracking: m_at and m_line are the shared position
// that the read methods move on. Each returns false once an error is recorded, and its caller must
// then return at once, because the position is no longer at a meaningful place. Results come back
// through the out parameters, which are set only on success for whole values.
class PropertyListReader {
 public:
  PropertyListReader(std::string_view text, PropertyListError& error, const PropertyListLimits& limits)
      : m_text(text), m_error(error), m_limits(limits) {}

  std::optional<PropertyListValue> read();

 private:
  // Keeps the line of the opening '<', because by the time a value is found faulty the reader may
  // be many lines further. The same number becomes the value's line().
  struct Tag {
    std::string name;
    bool selfClosing = false;
    int line = 0;
  };

  bool fail(const std::string& message) { return failAt(m_line, message); }
  bool failAt(int line, const std::string& message) {
    // The first message stands, so a later, more general failure cannot replace it. This relies on
    // the message being empty when the reader starts. The false it returns lets callers report and
    // leave in one statement.
    if (m_error.message.empty()) {
      m_error.line = line;
      m_error.message = message;
    }
    return false;
  }
  [[nodiscard]] bool atEnd() const { return m_at >= m_text.size(); }
  // substr would throw for a position behind the end; advance() stops at the size, so m_at never
  // gets there. At the end the piece is empty and matches no non-empty s.
  [[nodiscard]] bool startsWith(std::string_view s) const { return m_text.substr(m_at, s.size()) == s; }
  // The one place that moves m_at. Text passed over in any other way would lose its line feeds and
  // make later errors name the wrong line.
  void advance(std::size_t count) {
    for (std::size_t i = 0; i < count && m_at < m_text.size(); ++i)
      if (m_text[m_at++] == '\n') ++m_line;
  }
  void skipBlanks() {
    while (!atEnd() && propertyListIsBlank(m_text[m_at])) advance(1);
  }
  // Skips to just behind `end`; false when the text ends first.
  bool skipPast(std::string_view end, const char* what) {
    // Taken before the search, so the error names the line where the unterminated piece begins and
    // not the last one of the file.
    const int startLine = m_line;
    const std::size_t found = m_text.find(end, m_at);
    if (found == std::string_view::npos) return failAt(startLine, std::string("unterminated ") + what);
    advance(found + end.size() - m_at);
    return true;
  }
  // Blanks and comments; with prolog also the XML declaration and DOCTYPE.
  bool skipMisc(bool prolog);
  bool readTag(Tag& tag);
  bool readEndTag(const std::string& name);
  bool readValue(int depth, PropertyListValue& out);
  bool readValueAfterTag(const Tag& tag, int depth, PropertyListValue& out);
  // Character data up to the end tag of `name` (entities decoded).
  bool readText(const std::string& name, std::string& out);
  bool readEntity(std::string& out);
  bool readDictionary(const Tag& tag, int depth, PropertyListValue& out);
  bool readArray(const Tag& tag, int depth, PropertyListValue& out);
  bool readInteger(const Tag& tag, PropertyListValue& out);

  // A view only: the caller's text has to outlive the reader. The values built from it own copies
  // of their strings.
  std::string_view m_text;
  PropertyListError& m_error;
  const PropertyListLimits& m_limits;
  std::size_t m_at = 0;
  int m_line = 1;
  // Counts over the whole document, not per container, so many small containers reach the limit
  // just as one large one does.
  std::size_t m_values = 0;
};

bool propertyListIsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == ':';
}

// Stops without consuming at the first thing it does not skip, and succeeds even at the end of the
// text; what must follow is the caller's check. With prolog false, a "<?" is left for readTag(),
// which refuses it as a malformed element.
bool PropertyListReader::skipMisc(bool prolog) {
  for (;;) {
    skipBlanks();
    if (startsWith("<!--")) {
      if (!skipPast("-->", "comment")) return false;
    } else if (prolog && startsWith("<?")) {
      if (!skipPast("?>", "XML declaration")) return false;
    } else if (prolog && startsWith("<!DOCTYPE")) {
      const int line = m_line;
      const std::size_t close = m_text.find('>', m_at);
      const std::size_t subset = m_text.find('[', m_at);
      // A '[' counts as an internal subset only when it precedes the first '>'; one further on
      // belongs to the document's content. In <!DOCTYPE plist [<!ENTITY a "b">]> the '[' comes
      // first and the file is refused, so no document can declare entities and readEntity() needs
      // only its fixed table.
      if (subset != std::string_view::npos && (close == std::string_view::npos || subset < close))
        return failAt(line, "DOCTYPE with an internal subset is not supported");
      if (!skipPast(">", "DOCTYPE")) return false;
    } else {
      return true;
    }
  }
}

// At '<': reads "<name attributes>" or "<name attributes/>".
bool PropertyListReader::readTag(Tag& tag) {
  tag = Tag{};
  tag.line = m_line;
  if (atEnd()) return fail("unexpected end of file, expected an element");
  if (m_text[m_at] != '<') return fail("unexpected text, expected an element");
  // This and the next check only give clearer messages: past the '<', neither '/' nor '!' is a
  // name character, so both would end as "malformed element". Comments would too, which is why
  // callers run skipMisc() first.
  if (startsWith("</")) return fail("unexpected end tag");
  if (startsWith("<![CDATA[")) return fail("character data outside a string");
  advance(1);
  while (!atEnd() && propertyListIsNameChar(m_text[m_at])) {
    tag.name.push_back(m_text[m_at]);
    advance(1);
  }
  if (tag.name.empty()) return fail("malformed element");
  // Attributes: name="value" or name='value', read and ignored.
  for (;;) {
    skipBlanks();
    if (atEnd()) return failAt(tag.line, "unterminated <" + tag.name + "> tag");
    if (startsWith("/>")) {
      advance(2);
      tag.selfClosing = true;
      return true;
    }
    if (m_text[m_at] == '>') {
      advance(1);
      return true;
    }
    // The name is measured just to require at least one character; duplicates and unknown
    // attributes pass unnoticed.
    std::size_t nameLength = 0;
    while (!atEnd() && propertyListIsNameChar(m_text[m_at])) {
      advance(1);
      ++nameLength;
    }
    skipBlanks();
    if (nameLength == 0 || atEnd() || m_text[m_at] != '=') return fail("malformed attribute in <" + tag.name + ">");
    advance(1);
    skipBlanks();
    if (atEnd() || (m_text[m_at] != '"' && m_text[m_at] != '\'')) return fail("attribute value without quotes");
    // The opening quote becomes the search text for its closing partner, so a '>', a "/>" or the
    // other kind of quote inside the value does not end the tag.
    const char quote[2] = {m_text[m_at], 0};
    advance(1);
    if (!skipPast(quote, "attribute value")) return false;
  }
}

bool PropertyListReader::readEndTag(const std::string& name) {
  const std::string end = "</" + name;
  if (!startsWith(end)) return fail("expected </" + name + ">");
  advance(end.size());
  skipBlanks();
  // The prefix test above also matches a longer name: "</dictx>" passes it for "dict" and is
  // refused here, because x is neither a blank nor '>'.
  if (atEnd() || m_text[m_at] != '>') return fail("malformed </" + name + ">");
  advance(1);
  return true;
}

bool PropertyListReader::readEntity(std::string& out) {
  const std::size_t semicolon = m_text.find(';', m_at);
  // Called with m_at on the '&'. The bound allows 11 characters before the semicolon, enough for
  // "#x10FFFF", and catches a bare '&' whose next semicolon lies far off in unrelated text.
  if (semicolon == std::string_view::npos || semicolon - m_at > 12) return fail("malformed entity reference");
  const std::string_view name = m_text.substr(m_at + 1, semicolon - m_at - 1);
  static const struct {
    std::string_view name;
    char value;
  } kNamed[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& entity : kNamed) {
    if (name == entity.name) {
      out.push_back(entity.value);
      advance(semicolon + 1 - m_at);
      return true;
    }
  }
  if (name.size() < 2 || name[0] != '#') return fail("unknown entity &" + std::string(name) + ";");
  const bool hex = name[1] == 'x' || name[1] == 'X';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return fail("malformed character reference");
  char32_t code = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return fail("malformed character reference");
    code = code * (hex ? 16 : 10) + char32_t(digit);
    // Checked after each digit, so code is at most 0x10FFFF before the next multiplication and
    // cannot wrap in 32 bits. "&#65;" passes through 6 to 65, the letter A.
    if (code > 0x10FFFF) return fail("character reference out of range");
  }
  // Zero and the surrogate range are within the numeric limit but are refused here: a surrogate
  // has no valid UTF-8 form.
  if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return fail("character reference out of range");
  host::appendUtf8(out, code);
  advance(semicolon + 1 - m_at);
  return true;
}

// Pieces are appended to out in order, so a comment or a CDATA section in the middle leaves no
// gap: "ab<!--x-->cd" gives "abcd". The end tag is consumed as well, so callers must not read it
// again.
bool PropertyListReader::readText(const std::string& name, std::string& out) {
  for (;;) {
    if (atEnd()) return fail("unexpected end of file in <" + name + ">");
    const char c = m_text[m_at];
    if (c == '&') {
      if (!readEntity(out)) return false;
    } else if (startsWith("<![CDATA[")) {
      advance(9);
      const std::size_t end = m_text.find("]]>", m_at);
      if (end == std::string_view::npos) return fail("unterminated CDATA section");
      // CDATA content is copied as it stands, so "&amp;" inside it stays five characters.
      out.append(m_text.substr(m_at, end - m_at));
      advance(end + 3 - m_at);
    } else if (startsWith("<!--")) {
      if (!skipPast("-->", "comment")) return false;
    } else if (c == '<') {
      // Any other '<' has to open the matching end tag; an element nested in the text therefore
      // fails with "expected </...>".
      return readEndTag(name);
    } else {
      // UTF-8 is checked here, so every string handed on is well formed.
      std::size_t next = m_at;
      const char32_t code = host::decodeUtf8Sequence(m_text, next);
      // The replacement character can also stand in the file itself. Comparing the consumed bytes
      // with its own encoding tells that legitimate case from a sequence that failed to decode.
      if (code == host::kReplacementCharacter && m_text.substr(m_at, next - m_at) != "\xEF\xBF\xBD")
        return fail("invalid UTF-8 in <" + name + ">");
      out.append(m_text.substr(m_at, next - m_at));
      advance(next - m_at);
    }
  }
}

// Works on the decoded text, so entities and comments inside the element are already resolved.
// Errors use tag.line because the position is behind the end tag by now.
bool PropertyListReader::readInteger(const Tag& tag, PropertyListValue& out) {
  std::string text;
  if (!readText(tag.name, text)) return false;
  std::size_t i = 0, end = text.size();
  while (i < end && propertyListIsBlank(text[i])) ++i;
  while (end > i && propertyListIsBlank(text[end - 1])) --end;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == end) return failAt(tag.line, "<integer> holds no number");
  // Magnitudes up to 2^63 are read, so the most negative value fits.
  std::uint64_t magnitude = 0;
  for (; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return failAt(tag.line, "<integer> holds \"" + text + "\", not a number");
    // 2^63 / 10 is 922337203685477580. A magnitude up to that gives at most 9223372036854775809 in
    // the next step, which fits the unsigned type, so the exact comparison below it works on a
    // true value.
    if (magnitude > (std::uint64_t(1) << 63) / 10) return failAt(tag.line, "<integer> out of range");
    magnitude = magnitude * 10 + std::uint64_t(text[i] - '0');
    if (magnitude > (std::uint64_t(1) << 63)) return failAt(tag.line, "<integer> out of range");
  }
  // The loop lets 2^63 through for the sake of the negative side: -9223372036854775808 is
  // accepted, the same digits without the minus are not.
  if (!negative && magnitude == (std::uint64_t(1) << 63)) return failAt(tag.line, "<integer> out of range");
  // The negation is done unsigned, where it wraps; negating 2^63 as a signed number would
  // overflow.
  const std::int64_t value = negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
  out = PropertyListValue::integer(value, tag.line);
  return true;
}

bool PropertyListReader::readDictionary(const Tag& tag, int depth, PropertyListValue& out) {
  PropertyListValue::Dictionary entries;
  if (!tag.selfClosing) {
    for (;;) {
      if (!skipMisc(false)) return false;
      // Any end tag leaves the loop; readEndTag() below then insists that it is the dictionary's
      // own. At the end of the text the loop goes on to readTag(), which reports it.
      if (startsWith("</")) break;
      Tag keyTag;
      if (!readTag(keyTag)) return false;
      if (keyTag.name != "key") return failAt(keyTag.line, "expected <key> in <dict>, found <" + keyTag.name + ">");
      std::string key;
      if (!keyTag.selfClosing && !readText("key", key)) return false;
      // A repeated key is refused before its value is read, so neither entry silently wins. <key/>
      // and <key></key> both give the empty key, which is allowed once.
      if (entries.count(key) != 0) return failAt(keyTag.line, "duplicate key \"" + key + "\"");
      if (!skipMisc(false)) return false;
      // Caught here so that the message can name the key; readTag() would only report an
      // unexpected end tag.
      if (startsWith("</")) return failAt(keyTag.line, "key \"" + key + "\" has no value");
      PropertyListValue value;
      if (!readValue(depth + 1, value)) return false;
      entries.emplace(std::move(key), std::move(value));
    }
    if (!readEndTag("dict")) return false;
  }
  out = PropertyListValue::dictionary(std::move(entries), tag.line);
  return true;
}

bool PropertyListReader::readArray(const Tag& tag, int depth, PropertyListValue& out) {
  PropertyListValue::Array items;
  if (!tag.selfClosing) {
    for (;;) {
      if (!skipMisc(false)) return false;
      if (startsWith("</")) break;
      PropertyListValue value;
      // The recursion runs readValue(), readValueAfterTag() and back into a container; the depth
      // passed on here is what bounds the stack.
      if (!readValue(depth + 1, value)) return false;
      items.push_back(std::move(value));
    }
    if (!readEndTag("array")) return false;
  }
  out = PropertyListValue::array(std::move(items), tag.line);
  return true;
}

bool PropertyListReader::readValue(int depth, PropertyListValue& out) {
  if (!skipMisc(false)) return false;
  Tag tag;
  if (!readTag(tag)) return false;
  return readValueAfterTag(tag, depth, out);
}

bool PropertyListReader::readValueAfterTag(const Tag& tag, int depth, PropertyListValue& out) {
  // Both limits are checked before a container is entered. The value in <plist> has depth 1 and
  // scalars count as a level too, so with a maxDepth of 32 a string may sit inside 31 arrays but
  // not inside 32. Keys do not count as values.
  if (depth > m_limits.maxDepth) return failAt(tag.line, "values nested too deeply");
  if (++m_values > m_limits.maxValues) return failAt(tag.line, "too many values");
  if (tag.name == "dict") return readDictionary(tag, depth, out);
  if (tag.name == "array") return readArray(tag, depth, out);
  if (tag.name == "string") {
    std::string text;
    if (!tag.selfClosing && !readText("string", text)) return false;
    out = PropertyListValue::string(std::move(text), tag.line);
    return true;
  }
  if (tag.name == "integer") {
    if (tag.selfClosing) return failAt(tag.line, "<integer> holds no number");
    return readInteger(tag, out);
  }
  if (tag.name == "true" || tag.name == "false") {
    // <true></true> is taken like <true/>, but the end tag must follow at once: even a blank
    // between the two is refused.
    if (!tag.selfClosing && !readEndTag(tag.name)) return false;
    out = PropertyListValue::boolean(tag.name == "true", tag.line);
    return true;
  }
  if (tag.name == "key") return failAt(tag.line, "<key> outside a <dict>");
  return failAt(tag.line, "unsupported element <" + tag.name + ">");
}

std::optional<PropertyListValue> PropertyListReader::read() {
  // Comes before any scanning, so the searches to the end of the text are bounded too.
  if (m_text.size() > m_limits.maxBytes) {
    failAt(1, "file too large (more than " + std::to_string(m_limits.maxBytes) + " bytes)");
    return std::nullopt;
  }
  if (startsWith("\xEF\xBB\xBF")) advance(3);  // a byte-order mark
  if (!skipMisc(true)) return std::nullopt;
  Tag plist;
  if (!readTag(plist)) return std::nullopt;
  if (plist.name != "plist") {
    failAt(plist.line, "expected <plist>, found <" + plist.name + ">");
    return std::nullopt;
  }
  if (plist.selfClosing) {
    failAt(plist.line, "<plist> holds no value");
    return std::nullopt;
  }
  PropertyListValue value;
  if (!skipMisc(false)) return std::nullopt;
  // Tested before readValue() so that an empty <plist> gets a message of its own, on the line of
  // its opening tag.
  if (startsWith("</")) {
    failAt(plist.line, "<plist> holds no value");
    return std::nullopt;
  }
  if (!readValue(1, value)) return std::nullopt;
  if (!skipMisc(false)) return std::nullopt;
  if (!startsWith("</")) {
    fail("<plist> holds more than one value");
    return std::nullopt;
  }
  if (!readEndTag("plist")) return std::nullopt;
  if (!skipMisc(false)) return std::nullopt;
  if (!atEnd()) {
    fail("content after </plist>");
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<PropertyListValue> parsePropertyList(std::string_view text, PropertyListError& error,
                                                   const PropertyListLimits& limits) {
  // Besides dropping an earlier call's result, this empties the message, without which failAt()
  // would record nothing.
  error = PropertyListError{};
  return PropertyListReader(text, error, limits).read();
}

std::optional<PropertyListValue> readPropertyListFile(const std::string& path, PropertyListError& error,
                                                      const PropertyListLimits& limits) {
  error = PropertyListError{};
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // The line stays 0 here and for a failed read, since no line of the file is at fault.
    error.message = "cannot open the file";
    return std::nullopt;
  }
  // One byte past the limit is enough to know the file is too large.
  std::string text;
  text.resize(limits.maxBytes + 1);
  in.read(text.data(), std::streamsize(text.size()));
  // A file shorter than the buffer sets the stream's end and fail bits, which is the normal case;
  // only bad() means a real read error.
  if (in.bad()) {
    error.message = "cannot read the file";
    return std::nullopt;
  }
  // Cut to the bytes that arrived. An oversized file keeps maxBytes + 1 of them and is refused by
  // the size check in read().
  text.resize(std::size_t(in.gcount()));
  return parsePropertyList(text, error, limits);
}
