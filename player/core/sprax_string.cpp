// player/core/sprax_string.cpp: SpraxString and its percent-encoders.
#include "player/core/sprax_string.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

#include "gc/system_alloc.h"
#include "player/core/c_string_utils.h"
#include "player/core/number_format.h"
#include "player/core/text_encoding.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/core/unicode_utils.h"

namespace {

// Plain ranges do not depend on the locale, and bytes of 128 and more never match.
bool isAsciiAlphanumeric(std::uint8_t b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
}

void appendPercentEscape(SpraxString& out, std::uint8_t b) {
  out.appendChar('%');
  out.appendChar(hexDigitChar(b >> 4));
  // The whole byte is passed, so this relies on hexDigitChar using the low four bits only.
  out.appendChar(hexDigitChar(b));
}

}  // namespace

SpraxString::SpraxString(const char* text) { set(text); }

SpraxString::SpraxString(const SpraxString& other) {
  // A source without a buffer is not turned into an empty string, because equals tells the two
  // apart.
  if (other.m_buf != nullptr) set(other.m_buf);
}

// The capacity includes the terminator, so it leaves room for one character fewer. Zero allocates
// nothing.
SpraxString::SpraxString(std::int32_t capacity) : m_size(capacity) {
  assert(capacity >= 0 && "a capacity");
  if (capacity > 0) {
    m_buf = static_cast<char*>(Vxgc::systemAlloc(std::size_t(capacity), 0));
    m_buf[0] = 0;
  }
}

// Both positions are inclusive, and an end of -1 means the last byte: positions 1 to 3 of "hello"
// give "ell". A range outside the source copies nothing.
SpraxString::SpraxString(const SpraxString& source, std::int32_t start, std::int32_t end) {
  if (end == -1) end = source.m_len - 1;
  if (start < 0 || start >= source.m_len || end >= source.m_len || end < start) return;
  setWithMaxLength(source.m_buf + start, end - start + 1);
}

SpraxString::SpraxString(zemplar::String* s) { setFromString(s); }

SpraxString& SpraxString::operator=(const SpraxString& other) {
  if (this == &other) return *this;
  if (other.m_buf != nullptr) {
    set(other.m_buf);
  } else {
    clear();
  }
  return *this;
}

void SpraxString::clear() {
  if (m_buf != nullptr) Vxgc::systemFree(m_buf);
  m_buf = nullptr;
  m_len = 0;
  m_size = 0;
}

// Null text still yields an allocated empty string, whereas clear leaves no buffer at all.
void SpraxString::set(const char* text) {
  setWithMaxLength(text, std::numeric_limits<std::int32_t>::max());
}

void SpraxString::setWithMaxLength(const char* text, std::int32_t n) {
  assert(n >= 0 && "a byte count");
  // The text may be the string's own buffer (set(c_str())): copy first.
  const std::size_t len = text == nullptr ? 0 : strnlen(text, std::size_t(n));
  // The terminator must fit too: m_size is len + 1 and has to stay within 32 bits.
  if (len >= std::size_t(std::numeric_limits<std::int32_t>::max())) zemplar::signalObjectTooLarge();
  char* fresh = static_cast<char*>(Vxgc::systemAlloc(len + 1, 0));
  if (len > 0) std::memcpy(fresh, text, len);
  fresh[len] = 0;
  clear();
  m_buf = fresh;
  m_len = static_cast<std::int32_t>(len);
  m_size = m_len + 1;
}

void SpraxString::setFromString(zemplar::String* s) {
  if (s == nullptr || s->length() == 0) {
    set(nullptr);
    return;
  }
  // The copy is measured up to the first zero byte, so a zero character in the script string ends
  // the text there.
  zemplar::TempUtf8String utf8(s);
  set(utf8.c_str());
}

void SpraxString::reserveForAppend(std::int32_t extra) {
  // appendChar's rule compares m_len + 1 with the size and grows from there;
  // appendN's compares and grows from m_len + k + 1.
  const std::int64_t needed = std::int64_t(m_len) + (extra == 0 ? 1 : std::int64_t(extra) + 1);
  // The strict comparison matters when extra is 0: needed is then m_len + 1, and an equal size
  // would have room for the terminator but not for the new character.
  if (needed < m_size) return;
  // Scripts reach here with their own texts (escapeMultiByte triples every
  // escaped byte): a string past the 32-bit sizes is the implementation
  // limit, and the spare room stops at that limit.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
  if (needed >= kLimit) zemplar::signalObjectTooLarge();
  // The first append to a string without a buffer asks for 257 bytes (1 + 256) when it adds one
  // character. Past 1023 bytes the spare room is half the old size, so a full 2000-byte buffer
  // grows to 3000.
  const std::int64_t grown = std::min(needed + (m_size > 1023 ? m_size / 2 : 256), kLimit);
  char* fresh = static_cast<char*>(Vxgc::systemAlloc(std::size_t(grown), 0));
  if (m_buf != nullptr) {
    // The extra byte carries the terminator along.
    std::memcpy(fresh, m_buf, std::size_t(m_len) + 1);
    Vxgc::systemFree(m_buf);
  }
  m_buf = fresh;
  m_size = static_cast<std::int32_t>(grown);
}

void SpraxString::append(const char* text) { appendN(text, std::numeric_limits<std::int32_t>::max()); }

void SpraxString::appendN(const char* text, std::int32_t n) {
  if (text == nullptr || n < 0) return;
  const auto k = static_cast<std::int32_t>(strnlen(text, std::size_t(n)));
  // Appending part of the string to itself: the buffer may move.
  const bool ownBytes = m_buf != nullptr && text >= m_buf && text < m_buf + m_size;
  // Kept as an offset because growing frees the old buffer and would leave text dangling.
  const std::ptrdiff_t offset = ownBytes ? text - m_buf : 0;
  reserveForAppend(k);
  if (ownBytes) text = m_buf + offset;
  std::memmove(m_buf + m_len, text, std::size_t(k));
  m_len += k;
  // The copy began on the old terminator, so a new one is needed.
  m_buf[m_len] = 0;
}

// A zero character is counted in the length, although readers that look for the terminator stop at
// it.
void SpraxString::appendChar(char c) {
  reserveForAppend(0);
  m_buf[m_len++] = c;
  m_buf[m_len] = 0;
}

// Copies exactly three bytes without looking for a terminator, so the text must have at least
// three.
void SpraxString::append3(const char* text) {
  for (int i = 0; i < 3; ++i) appendChar(text[i]);
}

// Only radix 10 is signed; in other radices a negative value shows its 32-bit pattern, so -1 in
// radix 16 gives "ffffffff". A radix outside 2 to 36 appends nothing.
void SpraxString::appendInt(std::int32_t value, std::int32_t radix) {
  if (radix < 2 || radix > 36) return;
  if (value == 0) {
    appendChar('0');
    return;
  }
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  if (radix == 10 && value < 0) {
    appendChar('-');
    // Negating as unsigned also works for the lowest value, whose magnitude 2147483648 does not
    // fit a signed 32-bit integer.
    magnitude = 0u - magnitude;
  }
  char digits[128];
  int count = 0;
  while (magnitude != 0) {
    // Digits come out lowest first and are appended in reverse. Radix 2 needs the most, 32, which
    // the array holds easily.
    digits[count++] = "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % std::uint32_t(radix)];
    magnitude /= std::uint32_t(radix);
  }
  while (count > 0) appendChar(digits[--count]);
}

void SpraxString::appendZeroPadded(std::int32_t value, std::int32_t width) {
  SpraxString text;
  text.appendInt(value, 10);
  // Only pads, never cuts: 7 at width 2 gives "07", while 123 stays "123".
  for (std::int32_t zeros = width - text.m_len; zeros > 0; --zeros) appendChar('0');
  append(text.m_buf);
}

void SpraxString::appendNumber(double value) {
  char* text = numberToString(value);
  append(text);
  // The text from numberToString is the caller's to free.
  Vxgc::systemFree(text);
}

void SpraxString::appendFormat(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  appendFormatV(fmt, args);
  va_end(args);
}

void SpraxString::format(const char* fmt, ...) {
  // The old buffer is freed before the arguments are read, so none of them may point into this
  // string.
  clear();
  std::va_list args;
  va_start(args, fmt);
  appendFormatV(fmt, args);
  va_end(args);
}

// The directives are this class's own, not printf's: there are no widths or precisions, and "%2"
// and "%3" are complete directives. An unknown one prints nothing and takes no argument, so the
// next directive reads the argument meant for it.
void SpraxString::appendFormatV(const char* fmt, std::va_list args) {
  if (fmt == nullptr) return;
  // A copy, so that a caller's list is read through one va_list only.
  std::va_list ap;
  va_copy(ap, args);
  for (; *fmt != 0; ++fmt) {
    if (*fmt != '%') {
      appendChar(*fmt);
      continue;
    }
    ++fmt;
    switch (*fmt) {
      // A lone percent sign at the end stops here; the loop's own step would otherwise move past
      // the terminator.
      case 0:
        va_end(ap);
        return;
      case '%':
        appendChar('%');
        break;
      case '2':
        appendZeroPadded(va_arg(ap, int), 2);
        break;
      case '3':
        // Takes a pointer to three bytes, not a number.
        append3(va_arg(ap, const char*));
        break;
      case 'b':
        appendChar(va_arg(ap, int) != 0 ? 't' : 'f');
        break;
      case 'c':
        appendChar(static_cast<char>(va_arg(ap, int)));
        break;
      case 'd':
        appendInt(va_arg(ap, int), 10);
        break;
      case 'f':
        appendNumber(va_arg(ap, double));
        break;
      case 'p':
        // A 32-bit value, as the device's words are.
        append("0x");
        // Not padded: 255 gives "0xff".
        appendInt(va_arg(ap, int), 16);
        break;
      case 'x':
        appendInt(va_arg(ap, int), 16);
        break;
      case 's':
        // A null argument appends nothing, because appendN returns at once.
        append(va_arg(ap, const char*));
        break;
      default:
        break;
    }
  }
  va_end(ap);
}

// Bytes other than ASCII letters and digits are escaped, punctuation included. A space becomes '+'
// or "%20" depending on spaceAsPlus, so "a b" gives "a+b" or "a%20b".
void SpraxString::appendURLEncoded(const char* text, std::int32_t swfVersion, bool spaceAsPlus, bool useCodePage) {
  if (text == nullptr) return;
  char* converted = nullptr;
  if (swfVersion > 5 && useCodePage) converted = utf8ToSystemCodePage(text);
  // Without a conversion, or when it returns null, the original bytes are encoded.
  const char* bytes = converted != nullptr ? converted : text;
  for (const char* p = bytes; *p != 0; ++p) {
    const auto b = static_cast<std::uint8_t>(*p);
    if (isAsciiAlphanumeric(b)) {
      appendChar(char(b));
    } else if (b == ' ' && spaceAsPlus) {
      appendChar('+');
    } else {
      appendPercentEscape(*this, b);
    }
  }
  if (converted != nullptr) Vxgc::systemFree(converted);
}

SpraxString& SpraxString::truncate(std::int32_t pos) {
  assert(pos >= 0 && "a position");
  // A position at or past the end changes nothing, which also covers a string without a buffer.
  // The buffer keeps its size when the text is cut.
  if (pos < m_len) {
    m_buf[pos] = 0;
    m_len = pos;
  }
  return *this;
}

void SpraxString::toLowerCase() {
  // Folds byte by byte in place, so the length cannot change.
  for (std::int32_t i = 0; i < m_len; ++i) m_buf[i] = char(foldToLower(std::uint8_t(m_buf[i])));
}

void SpraxString::toUpperCase() {
  for (std::int32_t i = 0; i < m_len; ++i) m_buf[i] = char(foldToUpper(std::uint8_t(m_buf[i])));
}

// The index counts bytes, not characters, and the byte is read as signed: 0xE9 gives -23.
double SpraxString::charCodeAt(std::int32_t index) const {
  if (index < 0 || index >= m_len) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<std::int8_t>(m_buf[index]);
}

bool SpraxString::equals(const SpraxString& other) const {
  if (this == &other) return true;
  // A string without a buffer equals only another such string, not an allocated empty one.
  if (m_buf == nullptr || other.m_buf == nullptr) return m_buf == other.m_buf;
  return std::strcmp(m_buf, other.m_buf) == 0;
}

bool SpraxString::equalsCString(const char* text) const {
  if (m_buf == text) return true;
  if (m_buf == nullptr || text == nullptr) return false;
  return std::strcmp(m_buf, text) == 0;
}

bool SpraxString::operator<(const SpraxString& other) const {
  if (this == &other) return false;
  if (m_buf != nullptr) return other.m_buf != nullptr && std::strcmp(m_buf, other.m_buf) < 0;
  // A string without a buffer sorts before non-empty text, but neither it nor an allocated empty
  // string is less than the other, although equals calls them different.
  return other.m_buf != nullptr && other.m_buf[0] != 0;
}

// Returns a new buffer that the caller must free, or null for empty text. With escapeAscii off,
// single-byte characters pass through unchanged, while each byte of a longer sequence is escaped
// either way.
char* percentEncodeUTF8(const SpraxString& text, bool escapeAscii) {
  if (text.length() == 0) return nullptr;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.c_str());
  const std::int32_t n = text.length();
  SpraxString out;
  for (std::int32_t i = 0; i < n;) {
    const std::uint8_t b = bytes[i];
    const std::int32_t len = utf8LeadByteLength(b);
    if (len == 1) {
      if (!escapeAscii || isAsciiAlphanumeric(b) || b == '.' || b == '-') {
        out.appendChar(char(b));
      } else {
        appendPercentEscape(out, b);
      }
      ++i;
      continue;
    }
    // A sequence cut off by the end of the text is dropped and ends the loop, which also keeps the
    // next line from reading past the text.
    if (len > n - i) break;
    for (std::int32_t k = 0; k < len; ++k) appendPercentEscape(out, bytes[i + k]);
    i += len;
  }
  // The output has no buffer if the very first sequence was cut off; the result is then an empty
  // string, not null.
  return duplicateString(out.c_str() != nullptr ? out.c_str() : "");
}
