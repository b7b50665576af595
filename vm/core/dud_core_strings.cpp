// vm/core/dud_core_strings.cpp: the core's string creators and its string
// and namespace interning. Raw texts are looked up before a string is made,
// so repeated lookups of a known name allocate nothing.
#include <cassert>
#include <cstring>

#include "gc/gc.h"
#include "vm/core/dud_core.h"
#include "vm/core/math_utils.h"
#include "vm/core/namespace.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/core/unicode_utils.h"

namespace zemplar {

namespace {

// Conversion buffers up to this many bytes live on the stack; larger ones in
// the collector's scratch memory.
constexpr std::size_t kStackBufferBytes = 4000;

// A buffer of char16_t units on the stack or in scratch memory.
class UnitBuffer {
 public:
  UnitBuffer(Vxgc::GC* gc, std::size_t units) {
    if (units * sizeof(char16_t) > kStackBufferBytes) {
      m_units = static_cast<char16_t*>(gc->allocaPush(units * sizeof(char16_t), &m_mark));
    }
  }
  ~UnitBuffer() {
    if (m_units != m_local) Vxgc::GC::allocaRelease(m_mark);
  }
  UnitBuffer(const UnitBuffer&) = delete;
  UnitBuffer& operator=(const UnitBuffer&) = delete;
  [[nodiscard]] char16_t* data() { return m_units; }

 private:
  char16_t m_local[kStackBufferBytes / sizeof(char16_t)];
  char16_t* m_units = m_local;
  Vxgc::ScratchMark m_mark;
};

}  // namespace

// ---- creation ----

String* DudCore::newStringLatin1(const char* bytes, std::int32_t length) {
  return String::createLatin1(this, bytes, length, String::kAutoWidth, false);
}

String* DudCore::newStringUTF16(const char16_t* units, std::int32_t count) {
  return String::createUTF16(this, units, count, String::kAutoWidth, false, false);
}

String* DudCore::newConstantStringLatin1(const char* text) {
  return String::createLatin1(this, text, -1, String::kAutoWidth, true);
}

String* DudCore::newStringUTF8(const std::uint8_t* bytes, std::int32_t length, bool strict) {
  return String::createUTF8(this, bytes, length, String::kAutoWidth, false, strict);
}

String* DudCore::newStringUTF8CString(const char* text) {
  if (text == nullptr) return emptyString();
  return newStringUTF8(reinterpret_cast<const std::uint8_t*>(text), -1, false);
}

String* DudCore::newStringEndianUTF16(bool nativeOrder, const char16_t* units, std::int32_t count,
                                      bool strict) {
  if (units == nullptr) return emptyString();
  if (count < 0) count = utf16Length(units);
  if (count == 0) return emptyString();
  if (nativeOrder) return String::createUTF16(this, units, count, String::kAutoWidth, false, strict);
  UnitBuffer swapped(m_gc, std::size_t(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const char16_t u = units[i];
    swapped.data()[i] = char16_t((u >> 8) | (u << 8));
  }
  return String::createUTF16(this, swapped.data(), count, String::kAutoWidth, false, strict);
}

// ---- strings ----

String* DudCore::enterString(std::uint32_t slot, String* s) {
  String::detachFromMaster(s);
  s->setInterned();
  m_strings.insert(slot, s);
  return s;
}

String* DudCore::internString(String* s) {
  if (s->isInterned()) return s;
  const std::uint32_t slot = m_strings.findSlot(s);
  if (String* existing = m_strings.at(slot)) return existing;
  return enterString(slot, s);
}

String* DudCore::internStringAtom(Atom stringAtom) {
  assert(atom::isNonNull(stringAtom, AtomKind::String) && "a string atom");
  return internString(atom::pointer<String>(stringAtom));
}

String* DudCore::internStringLatin1(const char* bytes, std::int32_t length) {
  if (bytes == nullptr) length = 0;
  if (length < 0) length = checkedStrlen(bytes);
  const std::uint32_t slot = m_strings.findSlotLatin1(bytes, length);
  if (String* existing = m_strings.at(slot)) return existing;
  const std::uint64_t stamp = m_strings.stamp();
  String* s = newStringLatin1(bytes, length);
  if (s->isInterned()) return s;  // a shared string
  // Making the string may have run a collection that rebuilt or purged the
  // table: then the slot is looked up again.
  return enterString(m_strings.stamp() == stamp ? slot : m_strings.findSlotLatin1(bytes, length), s);
}

String* DudCore::internStringUTF16(const char16_t* units, std::int32_t count) {
  if (units == nullptr) count = 0;
  if (count < 0) count = utf16Length(units);
  const std::uint32_t slot = m_strings.findSlotUTF16(units, count);
  if (String* existing = m_strings.at(slot)) return existing;
  const std::uint64_t stamp = m_strings.stamp();
  String* s = newStringUTF16(units, count);
  if (s->isInterned()) return s;
  return enterString(m_strings.stamp() == stamp ? slot : m_strings.findSlotUTF16(units, count), s);
}

String* DudCore::internStringUTF8(const std::uint8_t* bytes, std::int32_t length, bool strict) {
  return internUTF8(bytes, length, strict, false);
}

String* DudCore::internStringUTF8OverBytes(const std::uint8_t* bytes, std::int32_t length) {
  return internUTF8(bytes, length, true, true);
}

String* DudCore::internUTF8(const std::uint8_t* bytes, std::int32_t length, bool strict, bool overBytes) {
  if (bytes == nullptr) length = 0;
  if (length < 0) length = checkedStrlen(reinterpret_cast<const char*>(bytes));
  // ASCII reads the same as Latin-1: a name already interned (most names of
  // a constant pool) is found without making a string.
  const bool ascii = asciiPrefixLength(bytes, length) == length;
  const auto* text = reinterpret_cast<const char*>(bytes);
  std::uint32_t slot = 0;
  if (ascii) {
    slot = m_strings.findSlotLatin1(text, length);
    if (String* existing = m_strings.at(slot)) return existing;
  }
  const std::uint64_t stamp = m_strings.stamp();
  String* s = nullptr;
  if (ascii && overBytes) {
    // ASCII reads the same as Latin-1: the bytes are the string's 8-bit units.
    s = String::createLatin1(this, text, length, 0, true);
    if (!s->isInterned()) s->note7Bit();  // else a shared empty or one-character string
  } else {
    s = String::createUTF8(this, bytes, length, String::kAutoWidth, false, strict);
  }
  if (s == nullptr || !ascii || s->isInterned()) return s != nullptr ? internString(s) : nullptr;
  // Making the string may have run a collection that rebuilt or purged the
  // table: the slot is looked up again unless the table is as it was.
  return enterString(m_strings.stamp() == stamp ? slot : m_strings.findSlotLatin1(text, length), s);
}

String* DudCore::internConstantString(const char* text) { return internString(newConstantStringLatin1(text)); }

String* DudCore::internInt(std::int32_t value) {
  const IntegerText text = MathUtils::convertIntegerToString(value, false);
  return internStringLatin1(text.data(), std::int32_t(text.size()));
}

String* DudCore::internUint(std::uint32_t value) {
  // The unsigned decimal digits are those of the value as a double.
  const IntegerText text = MathUtils::convertIntegerToString(std::int32_t(value), true);
  return internStringLatin1(text.data(), std::int32_t(text.size()));
}

String* DudCore::internDouble(double value) {
  const DoubleText text = MathUtils::convertDoubleToString(value, MathUtils::DTOSTR_SHORTEST, 15);
  return internStringLatin1(text.data(), std::int32_t(text.size()));
}

String* DudCore::internAtom(Atom a) {
  // Numbers go through their own caches; everything else is interned as the
  // text the general conversion gives (namespace URIs are interned already).
  if (!atom::isNull(a)) {
    if (atom::kind(a) == AtomKind::Integer) return internInt(atom::toInteger(a));
    if (atom::kind(a) == AtomKind::Double) return internDouble(atom::doubleValue(a));
  }
  return internString(atomToString(a));
}

String* DudCore::findInternedUTF8(const std::uint8_t* bytes, std::int32_t length) {
  const std::int32_t count = utf8ToUtf16(bytes, length, nullptr, 0, true);
  if (count < 0) return nullptr;
  UnitBuffer units(m_gc, std::size_t(count));
  if (utf8ToUtf16(bytes, length, units.data(), count, true) != count) return nullptr;
  return m_strings.at(m_strings.findSlotUTF16(units.data(), count));
}

String* DudCore::findInternedLatin1(const char* text) {
  return m_strings.at(m_strings.findSlotLatin1(text, checkedStrlen(text)));
}

// ---- namespaces ----

Namespace* DudCore::internNamespace(Namespace* ns) { return m_namespaces.intern(ns); }

}  // namespace zemplar

