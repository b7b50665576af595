// player/core/sprax_string.h: SpraxString, the player core's growable
// NUL-terminated byte string (UTF-8 or system-code-page bytes; it interprets
// encodings only in its URL encoder). Two empty states are kept apart: absent
// (no buffer) and present-empty (a buffer holding ""); equals tells them
// apart, operator< treats them as one key. While a buffer is present,
// m_buf[m_len] is NUL and m_len < m_size. Buffers come from Vxgc::systemAlloc
// and are never shared; assignment and copies keep the text up to its first
// NUL only and do not carry capacity over. Not thread-safe: one owner at a time.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace zemplar {
class String;
}

class SpraxString {
 public:
  SpraxString() = default;
  // As set(text): a null text gives present-empty.
  SpraxString(const char* text);  // NOLINT: C strings convert implicitly, as the player's code expects
  SpraxString(const SpraxString& other);
  // Capacity constructor: m_size = n, m_len 0; a buffer holding "" when n > 0.
  explicit SpraxString(std::int32_t capacity);
  // Bytes start..end inclusive of source (end -1: its last byte). Any range
  // outside the source, or end < start, gives absent.
  SpraxString(const SpraxString& source, std::int32_t start, std::int32_t end);
  // The VM string's UTF-8 form; a null or empty string gives present-empty.
  explicit SpraxString(zemplar::String* s);
  ~SpraxString() { clear(); }

  SpraxString& operator=(const SpraxString& other);
  SpraxString& operator=(const char* text) {
    set(text);
    return *this;
  }

  void clear();
  void set(const char* text);
  // Keeps min(strlen(text), n) bytes (n >= 0).
  void setWithMaxLength(const char* text, std::int32_t n);
  void setFromString(zemplar::String* s);

  // ---- appending (null texts append nothing) ----
  void append(const char* text);
  void appendN(const char* text, std::int32_t n);
  // Any byte, NUL included.
  void appendChar(char c);
  // Exactly three bytes of text (month and day names); they must be readable.
  void append3(const char* text);
  // Radix 2..36 (others append nothing); radix 10 is signed, every other radix
  // prints the 32-bit pattern unsigned; digits above 9 are lower case.
  void appendInt(std::int32_t value, std::int32_t radix);
  // Decimal, left-padded with '0' to width; the zeros come before a '-'.
  void appendZeroPadded(std::int32_t value, std::int32_t width);
  // The older script model's number text (numberToString).
  void appendNumber(double value);
  // Directives: %% %2 %3 %b %c %d %f %p %x %s; no widths or flags. Another
  // byte after '%' drops the directive without taking an argument.
  void appendFormat(const char* fmt, ...);
  void appendFormatV(const char* fmt, std::va_list args);
  // clear() then the formatting engine.
  void format(const char* fmt, ...);
  // Percent-encodes every byte but ASCII letters and digits (a space as '+'
  // when spaceAsPlus). For SWF 6 and later with useCodePage the text is first
  // converted from UTF-8 to the system code page.
  void appendURLEncoded(const char* text, std::int32_t swfVersion, bool spaceAsPlus, bool useCodePage);

  // ---- editing and queries ----
  // NUL at pos when pos < m_len (pos >= 0); capacity unchanged.
  SpraxString& truncate(std::int32_t pos);
  void toLowerCase();
  void toUpperCase();
  // The byte read as signed 8-bit; NaN outside 0..m_len-1.
  [[nodiscard]] double charCodeAt(std::int32_t index) const;
  [[nodiscard]] bool equals(const SpraxString& other) const;
  [[nodiscard]] bool equalsCString(const char* text) const;
  bool operator<(const SpraxString& other) const;

  // The bytes, or null for a string never set.
  [[nodiscard]] const char* c_str() const { return m_buf; }
  // The bytes, or "" for a string never set: for callers that read text.
  [[nodiscard]] const char* text() const { return m_buf != nullptr ? m_buf : ""; }
  [[nodiscard]] std::int32_t length() const { return m_len; }
  [[nodiscard]] std::int32_t capacity() const { return m_size; }
  [[nodiscard]] bool isAbsent() const { return m_buf == nullptr; }

 private:
  // Makes room for `extra` more bytes plus the NUL by the growth rule: 256
  // spare bytes, or half the old size once the buffer is above 1023 bytes,
  // never past 2^31-1 bytes. extra 0 is appendChar's form of the rule (room
  // for one byte). A string that would not fit is the heap's too-large abort.
  void reserveForAppend(std::int32_t extra);

  char* m_buf = nullptr;
  std::int32_t m_len = 0;
  std::int32_t m_size = 0;
};

// The UTF-8 sequence length that a lead byte announces, by the player's byte
// classes (0x00-0xBF 1, then 2, 3, 4, 5 and 6); continuation bytes are not
// checked. Shared by the percent-encoder and the URL decoder.
[[nodiscard]] inline std::int32_t utf8LeadByteLength(std::uint8_t lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  return 6;
}

// New C string of the UTF-8 bytes with every byte of a multi-byte sequence as
// %XX; single bytes unchanged, or with escapeAscii only letters, digits, '.'
// and '-' unchanged. A sequence cut short by the end ends the output. Null for
// an empty string; freed with Vxgc::systemFree.
[[nodiscard]] char* percentEncodeUTF8(const SpraxString& text, bool escapeAscii);
