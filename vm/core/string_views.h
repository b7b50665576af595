// vm/core/string_views.h: short-lived views through which native code
// reads a string's units or passes them on as NUL-terminated UTF-8 or UTF-16.
// Views live on the caller's stack; copies come from the string's collector
// and are freed when the view dies. A null or empty string gives a shared
// static empty buffer.
#pragma once

#include <cstdint>

#include "vm/core/string.h"

namespace zemplar {

class StringDataPointer {
 public:
  explicit StringDataPointer(const String* s)
      : m_string(s), m_units(s->units()), m_is8Bit(s->is8Bit()) {}
  [[nodiscard]] const String* string() const { return m_string; }
  [[nodiscard]] const void* units() const { return m_units; }
  [[nodiscard]] bool is8Bit() const { return m_is8Bit; }
  [[nodiscard]] char16_t operator[](std::int32_t i) const {
    return m_is8Bit ? static_cast<const std::uint8_t*>(m_units)[i]
                    : static_cast<const char16_t*>(m_units)[i];
  }

 private:
  const String* m_string;
  const void* m_units;
  bool m_is8Bit;
};

class TempUtf8String {
 public:
  // Lone surrogates become U+FFFD, a final high surrogate included.
  explicit TempUtf8String(String* s);
  ~TempUtf8String();
  TempUtf8String(const TempUtf8String&) = delete;
  TempUtf8String& operator=(const TempUtf8String&) = delete;

  [[nodiscard]] const char* c_str() const { return m_bytes; }
  [[nodiscard]] const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(m_bytes); }
  // Bytes, without the final NUL.
  [[nodiscard]] std::int32_t length() const { return m_length; }

 private:
  char* m_bytes;
  std::int32_t m_length = 0;
  bool m_owned = false;
};

class TempUtf16String {
 public:
  explicit TempUtf16String(const String* s);
  ~TempUtf16String();
  TempUtf16String(const TempUtf16String&) = delete;
  TempUtf16String& operator=(const TempUtf16String&) = delete;

  [[nodiscard]] const char16_t* c_str() const { return m_units; }
  // Units, without the final 0.
  [[nodiscard]] std::int32_t length() const { return m_length; }

 private:
  char16_t* m_units;
  std::int32_t m_length = 0;
  bool m_owned = false;
};

// Moves between UTF-16 unit indices and UTF-8 byte offsets of one string, with
// a cursor so that walks in increasing order cost linear time in all.
class Utf8IndexView : public TempUtf8String {
 public:
  explicit Utf8IndexView(String* s)
      : TempUtf8String(s), m_allAscii(s == nullptr || length() == s->length()) {}

  [[nodiscard]] bool isAllAscii() const { return m_allAscii; }
  [[nodiscard]] std::int32_t byteIndexOf(std::int32_t unitIndex);
  [[nodiscard]] std::int32_t charIndexOf(std::int32_t byteIndex);

 private:
  // The bytes a UTF-8 lead byte (0x80 or above) steps over, from its low six bits.
  [[nodiscard]] static std::int32_t stepFor(std::uint8_t lead);
  // Moves the cursor over one character.
  void step(const std::uint8_t* b);

  std::int32_t m_cursorUnit = 0;
  std::int32_t m_cursorByte = 0;
  bool m_allAscii;
};

}  // namespace zemplar
