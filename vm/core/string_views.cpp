// vm/core/string_views.cpp: UTF-8 and UTF-16 copies of strings.
#include "vm/core/string_views.h"

#include <cassert>
#include <cstring>

#include "vm/core/unicode_utils.h"

namespace zemplar {

namespace {

char gEmptyUtf8[1] = {0};
char16_t gEmptyUtf16[1] = {0};

[[nodiscard]] void* allocCopy(const String* s, std::size_t bytes) {
  return Vxgc::GC::getGC(s)->alloc(bytes, 0);
}

}  // namespace

TempUtf8String::TempUtf8String(String* s) : m_bytes(gEmptyUtf8) {
  if (s == nullptr || s->length() == 0) return;
  const std::int32_t n = s->length();
  if (!s->is8Bit()) {
    const char16_t* units = s->utf16Units();
    // The conversion fails only on a final high surrogate. Every high
    // surrogate of a trailing run of them is unpaired, so each is written as
    // U+FFFD and the view still holds every other character.
    std::int32_t count = n;
    while (count > 0 && units[count - 1] >= 0xD800 && units[count - 1] <= 0xDBFF) --count;
    const std::int32_t replaced = n - count;
    const std::int32_t head = utf16ToUtf8(units, count, nullptr, 0);
    assert(head >= 0 && "no final high surrogate left");
    const std::int32_t size = checkedLengthSum(head, checkedLengthSum(replaced, 2 * replaced));
    m_bytes = static_cast<char*>(allocCopy(s, std::size_t(checkedLengthSum(size, 1))));
    m_owned = true;
    auto* out = reinterpret_cast<std::uint8_t*>(m_bytes);
    std::int32_t written = utf16ToUtf8(units, count, out, size);
    for (std::int32_t i = 0; i < replaced; ++i) {
      out[written++] = 0xEF;
      out[written++] = 0xBF;
      out[written++] = 0xBD;
    }
    out[written] = 0;
    m_length = written;
    return;
  }
  const std::uint8_t* units = s->latin1Units();
  std::int32_t high = 0;
  if ((s->flags() & String::k7Bit) == 0) {
    for (std::int32_t i = 0; i < n; ++i) high += units[i] >= 0x80;
    if (high == 0) s->note7Bit();
  }
  const std::int32_t size = checkedLengthSum(n, high);
  m_bytes = static_cast<char*>(allocCopy(s, std::size_t(checkedLengthSum(size, 1))));
  m_owned = true;
  auto* out = reinterpret_cast<std::uint8_t*>(m_bytes);
  std::int32_t j = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint8_t u = units[i];
    assert(j + (u < 0x80 ? 1 : 2) <= size && "the 7-bit flag matches the units");
    if (u < 0x80) {
      out[j++] = u;
    } else {
      out[j++] = std::uint8_t(0xC0 | u >> 6);
      out[j++] = std::uint8_t(0x80 | (u & 0x3F));
    }
  }
  out[j] = 0;
  m_length = j;
}

TempUtf8String::~TempUtf8String() {
  if (m_owned) Vxgc::GC::free(m_bytes);
}

TempUtf16String::TempUtf16String(const String* s) : m_units(gEmptyUtf16) {
  if (s == nullptr || s->length() == 0) return;
  const std::int32_t n = s->length();
  const std::size_t bytes = std::size_t(2) * std::size_t(checkedLengthSum(n, 1));
  m_units = static_cast<char16_t*>(allocCopy(s, bytes));
  m_owned = true;
  if (s->is8Bit()) {
    const std::uint8_t* units = s->latin1Units();
    for (std::int32_t i = 0; i < n; ++i) m_units[i] = units[i];
  } else {
    std::memcpy(m_units, s->utf16Units(), std::size_t(n) * 2);
  }
  m_units[n] = 0;
  m_length = n;
}

TempUtf16String::~TempUtf16String() {
  if (m_owned) Vxgc::GC::free(m_units);
}

std::int32_t Utf8IndexView::stepFor(std::uint8_t lead) {
  const std::uint8_t low = lead & 0x3F;
  if (low < 32) return 2;
  if (low < 48) return 3;
  if (low < 56) return 4;
  if (low < 60) return 5;
  return 6;
}

void Utf8IndexView::step(const std::uint8_t* b) {
  const std::uint8_t lead = b[m_cursorByte];
  const std::int32_t bytes = lead < 0x80 ? 1 : stepFor(lead);
  m_cursorByte += bytes;
  // A four-byte character is a surrogate pair: two units of the string.
  m_cursorUnit += bytes == 4 ? 2 : 1;
}

std::int32_t Utf8IndexView::byteIndexOf(std::int32_t unitIndex) {
  if (m_allAscii || unitIndex <= 0 || unitIndex >= length()) return unitIndex;
  if (unitIndex < m_cursorUnit) {
    m_cursorUnit = 0;
    m_cursorByte = 0;
  }
  const std::uint8_t* b = bytes();
  while (m_cursorUnit < unitIndex && m_cursorByte < length()) step(b);
  if (m_cursorByte > length()) m_cursorByte = length();
  return m_cursorByte;
}

std::int32_t Utf8IndexView::charIndexOf(std::int32_t byteIndex) {
  if (m_allAscii || byteIndex <= 0) return byteIndex;
  // At or past the end the walk stops at the end: the string's length in
  // units (a match that ends the subject ends at its last unit).
  if (byteIndex > length()) byteIndex = length();
  if (byteIndex < m_cursorByte) {
    m_cursorUnit = 0;
    m_cursorByte = 0;
  }
  const std::uint8_t* b = bytes();
  while (m_cursorByte < byteIndex && m_cursorByte < length()) step(b);
  // The cursor records the requested byte index with the units reached.
  m_cursorByte = byteIndex;
  return m_cursorUnit;
}

}  // namespace zemplar
