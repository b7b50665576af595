// player/core/sprax_file_string.cpp: file paths in three forms.
#include "player/core/sprax_file_string.h"

#include <cstring>

#include "gc/system_alloc.h"
#include "platform/host/code_pages.h"
#include "player/core/c_string_utils.h"
#include "player/core/text_encoding.h"
#include "player/core/wide_string.h"

namespace {

// Null stays null, so copyFrom can pass on a form that has not been made yet.
char16_t* duplicateUnits(const char16_t* units) {
  if (units == nullptr) return nullptr;
  return copyWideForCodePage(units, 1200);
}

}  // namespace

SpraxFileString::SpraxFileString(zemplar::String* s) {
  m_utf8 = duplicateStringUTF8(s);
  m_kind = 1;
}

SpraxFileString& SpraxFileString::operator=(const SpraxFileString& other) {
  // Without this test, clear would free the very buffers that copyFrom is about to read.
  if (this == &other) return *this;
  clear();
  copyFrom(other);
  return *this;
}

// Copies the forms already converted as well, so the copy need not convert again. It overwrites
// the pointers without freeing them, so the object must be new or just cleared.
void SpraxFileString::copyFrom(const SpraxFileString& other) {
  m_native = duplicateString(other.m_native);
  m_utf8 = duplicateString(other.m_utf8);
  m_utf16 = duplicateUnits(other.m_utf16);
  m_kind = other.m_kind;
}

// m_kind is left alone; until a setter runs, c_str() answers null.
void SpraxFileString::clear() {
  Vxgc::systemFreeIfSet(m_native);
  Vxgc::systemFreeIfSet(m_utf8);
  Vxgc::systemFreeIfSet(m_utf16);
  m_native = nullptr;
  m_utf8 = nullptr;
  m_utf16 = nullptr;
}

void SpraxFileString::setUTF8(const char* text) {
  // Copied before clear, because text may point into one of this object's own buffers, as in
  // path.setUTF8(path.c_str()).
  char* copy = duplicateString(text != nullptr ? text : "");
  clear();
  m_utf8 = copy;
  m_kind = 1;
}

void SpraxFileString::setNative(const char* text) {
  char* copy = duplicateString(text != nullptr ? text : "");
  clear();
  m_native = copy;
  m_kind = 0;
}

void SpraxFileString::set(const char* text) {
  if (m_kind == 1) {
    setUTF8(text);
  } else {
    setNative(text);
  }
}

// The result belongs to this object and lasts until the next clear, which every setter performs.
const char* SpraxFileString::getUTF8() {
  if (m_utf8 == nullptr && m_kind == 0 && m_native != nullptr) m_utf8 = convertToUTF8(m_native, kSelectorSystemCodePage);
  return m_utf8;
}

const char16_t* SpraxFileString::getUTF16() {
  if (m_utf16 == nullptr) {
    // A native path goes through UTF-8 on its way to UTF-16, so one call may fill both cached
    // forms.
    const char* utf8 = getUTF8();
    if (utf8 != nullptr) m_utf16 = utf8ToUtf16(utf8);
  }
  return m_utf16;
}

const char* SpraxFileString::getNative() {
  if (m_native == nullptr && m_kind == 1 && m_utf8 != nullptr) m_native = utf8ToCodePage(m_utf8, false);
  return m_native;
}

// Takes a non-const path because either side may have to convert and keep its UTF-8 form. Two
// paths without one are equal.
bool SpraxFileString::equals(SpraxFileString& other) {
  const char* a = getUTF8();
  const char* b = other.getUTF8();
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

void SpraxFileString::append(SpraxFileString& other) {
  const bool utf8 = m_kind == 1;
  const char* tail = utf8 ? other.getUTF8() : other.getNative();
  // Joined in a separate buffer, since set frees the old forms and the tail may be one of them
  // when a path is appended to itself.
  char* joined = concatStrings(c_str() != nullptr ? c_str() : "", tail != nullptr ? tail : "");
  set(joined);
  Vxgc::systemFree(joined);
}

bool SpraxFileString::appendSeparator(char separator) {
  // Unsigned, so that bytes of 128 and more are recognised even where char is signed.
  const auto b = static_cast<std::uint8_t>(separator);
  if (b == 0 || b >= 128) return false;
  const char* utf8 = getUTF8();
  const std::size_t n = utf8 == nullptr ? 0 : std::strlen(utf8);
  // "a/" is left alone and "a" becomes "a/"; an empty path also takes the separator and becomes
  // "/".
  if (n > 0 && utf8[n - 1] == separator) return false;
  const char text[2] = {separator, 0};
  SpraxFileString tail(text);
  append(tail);
  return true;
}

void SpraxFileString::appendPath(SpraxFileString& other) {
  appendSeparator(kPathSeparator);
  append(other);
}

void SpraxFileString::appendPath(const char* utf8) {
  SpraxFileString other(utf8);
  appendPath(other);
}

bool SpraxFileString::splitPath(SpraxFileString* leaf) {
  // The copy also gives leaf this path's kind, which the later set keeps.
  if (leaf != nullptr) *leaf = *this;
  const char* primary = c_str();
  const char* separator = findLastChar(primary, kPathSeparator);
  if (separator == nullptr) return false;
  // Must come before this path is set to its head, which frees the buffer separator points into.
  // For "a/b/c" the leaf becomes "c" and this path "a/b"; for "/c" this path becomes empty.
  if (leaf != nullptr) leaf->set(separator + 1);
  char* head = duplicateStringN(primary, static_cast<std::int32_t>(separator - primary));
  set(head);
  Vxgc::systemFree(head);
  return true;
}
