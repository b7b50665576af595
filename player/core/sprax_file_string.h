// player/core/sprax_file_string.h: SpraxFileString, a file path kept in up
// to three forms: the platform's native 8-bit form (the system code page),
// UTF-8 and UTF-16. One form is primary (kind 1: UTF-8, kind 0: native); a
// missing form is made from the primary one on first request and kept. Plain
// values; worker threads use their own. The path separator is '/'.
#pragma once

#include <cstdint>

namespace zemplar {
class String;
}

class SpraxFileString {
 public:
  static constexpr char kPathSeparator = '/';

  SpraxFileString() { setEmpty(); }
  explicit SpraxFileString(const char* utf8) { setUTF8(utf8); }
  explicit SpraxFileString(zemplar::String* s);
  SpraxFileString(const SpraxFileString& other) { copyFrom(other); }
  SpraxFileString& operator=(const SpraxFileString& other);
  ~SpraxFileString() { clear(); }

  // Clear, then keep a copy as the primary form (a null text is empty).
  void setUTF8(const char* text);
  void setNative(const char* text);
  // In the current kind.
  void set(const char* text);
  void setEmpty() { setUTF8(""); }
  void clear();

  // The primary form.
  [[nodiscard]] const char* c_str() const { return m_kind == 1 ? m_utf8 : m_native; }
  [[nodiscard]] bool isEmpty() const { return c_str() == nullptr || c_str()[0] == 0; }
  [[nodiscard]] std::int32_t kind() const { return m_kind; }

  const char* getUTF8();
  const char16_t* getUTF16();
  const char* getNative();
  // The UTF-8 forms are equal byte for byte.
  [[nodiscard]] bool equals(SpraxFileString& other);

  // This path followed by other's, in this string's kind.
  void append(SpraxFileString& other);
  // Appends the byte unless it is 0 or 128 or more, or the non-empty path
  // already ends with it; true when appended.
  bool appendSeparator(char separator);
  void appendPath(SpraxFileString& other);
  void appendPath(const char* utf8);
  // Splits at the last separator of the primary form: this keeps the text
  // before it, leaf (when given; first a copy of this) takes the text after.
  // False, with this unchanged, when there is no separator.
  bool splitPath(SpraxFileString* leaf);

 private:
  void copyFrom(const SpraxFileString& other);

  char* m_native = nullptr;
  char* m_utf8 = nullptr;
  char16_t* m_utf16 = nullptr;
  std::int32_t m_kind = 1;
};
