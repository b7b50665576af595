// player/core/string_rep16.cpp: the older model's UTF-16 strings.
#include "player/core/string_rep16.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "gc/gc_heap.h"
#include "gc/system_alloc.h"
#include "platform/host/code_pages.h"
#include "player/core/c_string_utils.h"
#include "player/core/text_encoding.h"
#include "player/core/wide_string.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"

namespace {

// The count is tested before the unit is read, so a caller with an exact count needs no
// terminator, while one passing the largest int32 relies on it.
std::int32_t boundedLength(const char16_t* units, std::int32_t count) {
  std::int32_t n = 0;
  while (n < count && units[n] != 0) ++n;
  return n;
}

bool isAsciiRun(const char16_t* units) { return isAsciiUnits(units, -1); }

// The difference of the first differing units (0 at a common terminator).
std::int32_t compareUnits(const char16_t* a, const char16_t* b) { return wideStringCompare(a, b); }

}  // namespace

StringRep16::StringRep16(const char16_t* units, std::int32_t count, bool codePage) : m_codePage(codePage ? 1 : 0) {
  const std::int32_t n = units == nullptr ? 0 : boundedLength(units, std::max(count, 0));
  // Computed in 64 bits, terminator included, so the size cannot wrap before the check. The
  // longest text that passes has 1073741822 units, which takes 2147483646 bytes.
  const std::int64_t bytes = (std::int64_t(n) + 1) * std::int64_t(sizeof(char16_t));
  if (bytes >= (std::int64_t(1) << 31)) Vxgc::GCHeap::getInstance()->signalObjectTooLarge();
  auto* buffer = static_cast<char16_t*>(Vxgc::GC::getGC(this)->alloc(std::size_t(bytes), 0));
  if (n > 0) std::memcpy(buffer, units, std::size_t(n) * sizeof(char16_t));
  buffer[n] = 0;
  m_units = buffer;
  m_length = n;
}

// The cached UTF-8 bytes come from the system allocator, which the collector does not manage, so
// the finalizer has to free them.
StringRep16::~StringRep16() {
  Vxgc::systemFreeIfSet(m_utf8);
  m_utf8 = nullptr;
}

StringRep16* StringRep16::make(Vxgc::GC* gc, const char16_t* units, std::int32_t count, bool codePage) {
  return new (gc) StringRep16(units, count, codePage);
}

StringRep16* StringRep16::newFromCString(StringRep16Host& host, const char* text, std::int32_t swfVersion) {
  if (text == nullptr || text[0] == 0) return host.emptyString();
  const bool codePage = swfVersion < 6;
  char16_t* units = codePage ? codePageBytesToUtf16(text, getSystemCodePage(nullptr)) : utf8ToUtf16(text);
  // Non-empty bytes may still convert to no units, hence the second empty test. The converted text
  // is NUL-terminated, so the largest count means "up to the terminator"; make copies it, which
  // lets the temporary be freed right after.
  StringRep16* s = units[0] == 0 ? host.emptyString()
                                 : make(host.stringCollector(), units, std::numeric_limits<std::int32_t>::max(), codePage);
  Vxgc::systemFree(units);
  return s;
}

StringRep16* StringRep16::newFromWide(StringRep16Host& host, const char16_t* units, std::int32_t count,
                                      std::int32_t swfVersion) {
  if (units == nullptr || count <= 0 || units[0] == 0) return host.emptyString();
  return make(host.stringCollector(), units, count, swfVersion < 6);
}

StringRep16* StringRep16::newFromWideString(StringRep16Host& host, const char16_t* units, std::int32_t swfVersion) {
  return newFromWide(host, units, std::numeric_limits<std::int32_t>::max(), swfVersion);
}

// The text counts as Unicode whatever the movie's version. Copying stops at the first 0 unit, so a
// VM string holding "ab", 0, "c" arrives as "ab".
StringRep16* StringRep16::newFromString(StringRep16Host& host, zemplar::String* s) {
  if (s == nullptr || s->length() == 0) return host.emptyString();
  zemplar::TempUtf16String wide(s);
  return make(host.stringCollector(), wide.c_str(), wide.length(), false);
}

StringRep16* StringRep16::substring(StringRep16Host& host, StringRep16* s, std::int32_t start, std::int32_t end) {
  const std::int32_t length = s->length();
  // The end is settled first so that the tests below see the real range: for "hello", 1 to 3 gives
  // "el", 1 to -1 gives "ello", and an end before start gives the empty string.
  if (end == -1 || end > length) end = length;
  if (length == 0 || start == end || start < 0 || start >= length || end - start <= 0) return host.emptyString();
  return make(host.stringCollector(), s->getBuffer() + start, end - start, s->isCodePage());
}

// The left side stays an unflattened prefix, so a long run of appends copies its text once, at the
// first read, and not at each step. The result takes the left side's code-page flag, unless the
// left side is empty and ref simply becomes other.
void StringRep16::concat(StringRep16*& ref, StringRep16* other) {
  if (ref->m_length == 0) {
    if (other->m_length != 0) ref = other;
    return;
  }
  if (other->m_length == 0) return;
  const std::int64_t total = std::int64_t(ref->m_length) + other->m_length;
  if ((total + 1) * std::int64_t(sizeof(char16_t)) >= (std::int64_t(1) << 31)) {
    Vxgc::GCHeap::getInstance()->signalObjectTooLarge();
  }
  auto* node = new (Vxgc::GC::getGC(ref)) StringRep16();
  node->m_prefix = ref;
  node->m_length = static_cast<std::int32_t>(total);
  node->m_codePage = ref->m_codePage;
  // Only other is flattened here, since a node keeps its own units in one block. That block is now
  // shared by both strings, so nothing may write through m_units except into a buffer just made.
  node->m_units = const_cast<char16_t*>(other->getBuffer());
  ref = node;
}

// Fills a new buffer from the back, as the chain leads from the last piece to the first. For "ab"
// + "cd" + "e" the length is 5: "e" goes to offset 4, "cd" to 2, and the flat base "ab" to 0.
// Prefix nodes are left as they are, because other strings may still refer to them.
void StringRep16::flatten() {
  if (m_prefix.get() == nullptr) return;
  auto* buffer =
      static_cast<char16_t*>(Vxgc::GC::getGC(this)->alloc((std::size_t(m_length) + 1) * sizeof(char16_t), 0));
  buffer[m_length] = 0;
  const StringRep16* node = this;
  for (; node->m_prefix.get() != nullptr; node = node->m_prefix.get()) {
    // The prefix's total length is both where this node's units begin and what to subtract from
    // m_length to get their number.
    const std::int32_t at = node->m_prefix->m_length;
    std::memcpy(buffer + at, node->m_units.get(), std::size_t(node->m_length - at) * sizeof(char16_t));
  }
  std::memcpy(buffer, node->m_units.get(), std::size_t(node->m_length) * sizeof(char16_t));
  m_units = buffer;
  m_prefix = nullptr;
}

double StringRep16::charCodeAt(std::int32_t index) {
  if (index < 0) return std::numeric_limits<double>::quiet_NaN();
  if (index >= m_length) return isCodePage() ? 0 : std::numeric_limits<double>::quiet_NaN();
  return getBuffer()[index];
}

// Read the result as equal or not equal, since a non-zero value need not give an order: "" against
// "a" and "a" against "" both return 1. A null b equals an empty a; a itself may be null only when
// b is too.
std::int32_t StringRep16::compare(StringRep16* a, StringRep16* b) {
  if (a == b) return 0;
  if (b == nullptr) return a->m_length;
  if (a->m_length == 0) return b->m_length != 0 ? 1 : 0;
  if (b->m_length == 0) return a->m_length;
  const char16_t* x = a->getBuffer();
  const char16_t* y = b->getBuffer();
  // Units of different origin are compared only when both texts are ASCII, where the code page
  // makes no difference; otherwise the strings count as unequal even if their units match.
  if (a->m_codePage == b->m_codePage || (isAsciiRun(x) && isAsciiRun(y))) return compareUnits(x, y);
  return 1;
}

std::int32_t StringRep16::compareWide(const char16_t* units, bool codePage) {
  const char16_t* own = getBuffer();
  if (own == units) return 0;
  // Unlike compare, null units differ even from an empty string.
  if (units == nullptr) return -1;
  if (m_length == 0) return units[0] != 0 ? 1 : 0;
  if (units[0] == 0) return -1;
  if (isCodePage() == codePage || (isAsciiRun(own) && isAsciiRun(units))) return compareUnits(own, units);
  return 1;
}

bool StringRep16::equalsAt(StringRep16Host& host, std::int32_t start, std::int32_t end, StringRep16* other) {
  if (end == -1 || end > m_length) end = m_length;
  if (m_length == 0 || start == end || start < 0 || start >= m_length) return other->m_length == 0;
  if (end - start != other->m_length) return false;
  // With code-page text on either side the range becomes a string of its own, so that compare
  // applies the origin rule. Two Unicode texts need no allocation and are compared in place.
  if (isCodePage() || other->isCodePage()) return equals(substring(host, this, start, end), other);
  return std::memcmp(getBuffer() + start, other->getBuffer(), std::size_t(end - start) * sizeof(char16_t)) == 0;
}

std::int32_t StringRep16::indexOfSeparator(char16_t unit, std::int32_t start) {
  const char16_t* units = getBuffer();
  for (std::int32_t i = std::max(start, 0); i < m_length; ++i) {
    if (units[i] != unit) continue;
    // In "a.b.c" a search for '.' from 2 finds index 3 and returns 1, the length of the part "b".
    // In "ab." the only '.' is the last unit, so the result is -1.
    return i == m_length - 1 ? -1 : i - start;
  }
  return -1;
}

// The loop ends with whichever text ends first, so "ab" also passes for the longer "abc". Bytes
// are widened unsigned, so those above 127 compare as 128 to 255.
bool StringRep16::startsWith(const char* text) {
  const char16_t* units = getBuffer();
  for (std::int32_t i = 0; text[i] != 0 && units[i] != 0; ++i) {
    if (units[i] != static_cast<std::uint8_t>(text[i])) return false;
  }
  return true;
}

char* StringRep16::toUTF8() {
  if (m_length == 0) return nullptr;
  // The cache stays valid because the text never changes. Callers get a duplicate, since they free
  // what they receive.
  if (m_utf8 == nullptr) m_utf8 = utf16ToUtf8(getBuffer(), false);
  return duplicateString(m_utf8);
}

char* StringRep16::toCString() {
  if (m_length == 0) return nullptr;
  if (isCodePage()) return utf16ToCodePageBytes(getBuffer(), getSystemCodePage(nullptr));
  return toUTF8();
}

// Writing into the units is allowed here only because make has just given the copy a buffer of its
// own. Mapping goes unit by unit, so the length stays the same.
StringRep16* StringRep16::mapCase(StringRep16* s, bool upper) {
  if (s->m_length == 0) return s;
  const char16_t* units = s->getBuffer();
  StringRep16* copy = make(Vxgc::GC::getGC(s), units, s->m_length, s->isCodePage());
  auto* out = copy->m_units.get();
  std::int32_t i = 0;
  for (; i < s->m_length && out[i] < 128; ++i) {
    out[i] = char16_t(upper ? foldToUpper(std::uint8_t(out[i])) : foldToLower(std::uint8_t(out[i])));
  }
  // Starts at the first non-ASCII unit and handles all that follow, ASCII ones included.
  for (; i < s->m_length; ++i) {
    out[i] = upper ? zemplar::String::unicharToUpper(out[i]) : zemplar::String::unicharToLower(out[i]);
  }
  return copy;
}

StringRep16* StringRep16::toLowerCase(StringRep16* s) { return mapCase(s, false); }
StringRep16* StringRep16::toUpperCase(StringRep16* s) { return mapCase(s, true); }

// The scan stops at the first upper-case ASCII or non-ASCII unit: "onLoad" stops at 'L' and goes
// through the name table, while "onload" reaches its end and becomes its own twin without a table
// lookup.
StringRep16* StringRep16::internFolded(StringRep16Host& host) {
  if (m_folded.get() != nullptr) return m_folded.get();
  const char16_t* units = getBuffer();
  std::int32_t i = 0;
  while (units[i] != 0 && units[i] < 128 && !(units[i] >= 'A' && units[i] <= 'Z')) ++i;
  if (units[i] == 0) {
    m_folded = this;
    return this;
  }
  StringRep16* twin = host.internName(toLowerCase(this));
  m_folded = twin;
  // Marks the twin as already folded, so folding it later returns at the first test.
  twin->m_folded = twin;
  return twin;
}

// At least one unit is allocated, for the terminator. The methods below keep m_count less than
// m_capacity.
StringBuffer16::StringBuffer16(std::int32_t capacity) : m_capacity(std::max(capacity, 1)) {
  m_units = static_cast<char16_t*>(Vxgc::systemAlloc(std::size_t(m_capacity) * sizeof(char16_t), Vxgc::kZero));
}

StringBuffer16::~StringBuffer16() { Vxgc::systemFree(m_units); }

void StringBuffer16::grow(std::int64_t capacity) {
  if (capacity * std::int64_t(sizeof(char16_t)) >= (std::int64_t(1) << 31)) {
    Vxgc::GCHeap::getInstance()->signalObjectTooLarge();
  }
  // Zeroed memory supplies the terminator and the zeros after it, as only m_count units are
  // copied.
  auto* fresh = static_cast<char16_t*>(Vxgc::systemAlloc(std::size_t(capacity) * sizeof(char16_t), Vxgc::kZero));
  std::memcpy(fresh, m_units, std::size_t(m_count) * sizeof(char16_t));
  Vxgc::systemFree(m_units);
  m_units = fresh;
  m_capacity = static_cast<std::int32_t>(capacity);
}

// The units must not lie inside this buffer, because grow frees the old block before they are
// copied.
void StringBuffer16::append(const char16_t* units, std::int32_t count) {
  if (count <= 0) return;
  // Using >= keeps a unit free for the terminator. With capacity 4 and 3 units held, adding 2
  // makes 5, so the buffer grows to 2 + 2 * 4 = 10.
  if (std::int64_t(m_count) + count >= m_capacity) grow(std::int64_t(count) + 2 * std::int64_t(m_capacity));
  std::memcpy(m_units + m_count, units, std::size_t(count) * sizeof(char16_t));
  m_count += count;
}

void StringBuffer16::appendString(StringRep16* s) { append(s->getBuffer(), s->length()); }

void StringBuffer16::push(char16_t unit) {
  if (m_count + 1 >= m_capacity) grow(2 * std::int64_t(m_capacity));
  m_units[m_count++] = unit;
}
