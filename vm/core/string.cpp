// vm/core/string.cpp: string storage: creation, ranges, appends, detaching
// from masters, the cached index value and ToNumber.
#include "vm/core/string.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "gc/gc_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/managed_size.h"
#include "vm/core/math_utils.h"
#include "vm/core/unicode_utils.h"

namespace zemplar {

namespace {

// Makes strings in three kinds and keeps their text reachable: dynamic ones own a collector block,
// static ones point at the caller's units, and dependent ones hold a counted master plus a byte
// offset into its units. Units are 8-bit Latin-1 (width 0) or 16-bit (width 1), and width doubles
// as the shift from units to bytes. Ranges share their master's text, and appends grow into spare
// room at the end of a block where they can, so a block may hold more text than its owner's length
// covers. Detaching later turns a dependent or static string into a dynamic one.
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// The shared strings of the core, once it has made them.
[[nodiscard]] DudCore* sharedStringsOf(DudCore* core) {
  // A core exists before its empty string does; until then callers get null here and build a fresh
  // string instead of a shared one.
  return core != nullptr && core->emptyString() != nullptr ? core : nullptr;
}
[[nodiscard]] DudCore* sharedStringsOf(Vxgc::GC* gc) { return sharedStringsOf(gc->getCore()); }

// Bytes of n units of the given width, or the too-large abort.
[[nodiscard]] std::size_t unitBytes(std::int64_t n, std::int32_t width) {
  // The shift is done in 64 bits so it cannot wrap: 0x40000000 units of width 1 give 0x80000000
  // bytes, just past kInt32Max, and abort.
  const std::int64_t bytes = n << width;
  if (n < 0 || bytes > kInt32Max) signalObjectTooLarge();
  return std::size_t(bytes);
}

void widenInto(char16_t* out, const std::uint8_t* in, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) out[i] = in[i];
}

}  // namespace

// Only a dependent string releases a master, and only a dynamic one frees a block; a static
// string's units belong to someone else. Testing the kind first matters because m_extra may hold a
// cached index instead of a master.
String::~String() {
  if (isDependent()) {
    Vxgc::GC::releaseRCField(&m_extra.master);
  } else if (isDynamic() && m_buffer.pointer != nullptr) {
    Vxgc::GC::free(const_cast<void*>(m_buffer.pointer));
  }
  m_buffer.pointer = nullptr;
  m_extra.master = nullptr;
  m_length = 0;
  m_flags = 0;
}

std::uint32_t String::bytesUsed() const {
  return std::uint32_t(managedUsableSize(this) - 8);
}

// ---- creators ----

String* String::createDynamic(Vxgc::GC* gc, const void* data, std::int32_t length,
                              std::int32_t width, bool is7Bit, std::int32_t extra) {
  assert((width == 0 || width == 1) && "unit width");
  // The string gets length units at once, and extra is only spare room for later appends. With
  // zero bytes no block is made and the pointer stays null.
  if (length < 0 || extra < 0) signalObjectTooLarge();
  const std::int32_t total = checkedLengthSum(length, extra);
  std::size_t bytes = unitBytes(total, width);
  void* block = nullptr;
  if (bytes > 0) {
    block = gc->alloc(bytes, Vxgc::kAllocMayFail);
    if (block == nullptr) {
      // Short of memory: retry once without most of the spare room.
      extra = std::min(extra, 0x4000 >> width);
      // The spare room is cut to 16 KB in either width: 0x4000 units of width 0 or 0x2000 of width
      // 1. The length itself is never cut.
      bytes = unitBytes(std::int64_t(length) + extra, width);
      block = gc->alloc(bytes, 0);
    }
  }
  std::uint32_t flags = std::uint32_t(width);
  if (width == 0 && is7Bit) flags |= k7Bit;
  auto* s = new (gc) String(length, flags);
  if (block != nullptr) {
    // Spare room is counted from the block's usable size, not from the bytes asked for.
    // blockCapacity measures the same way, so appendBuffer can find the end of the used part as
    // capacity minus units left.
    const std::size_t capacity = managedUsableSize(block) >> width;
    s->setUnitsLeft(std::uint32_t(std::min<std::size_t>(capacity - std::size_t(length), kMaxUnitsLeft)));
    Vxgc::GC::writeBarrierContainer(gc, s, &s->m_buffer.pointer, block);
    // With null data the units are left for the caller to fill before the string is used.
    if (data != nullptr && length != 0) std::memcpy(block, data, std::size_t(length) << width);
  }
  return s;
}

// Stores the pointer without copying, so the units must outlive the string or be detached first
// (detachFromRange).
String* String::createStatic(Vxgc::GC* gc, const void* units, std::int32_t length,
                             std::uint32_t flags) {
  auto* s = new (gc) String(length, flags | kStatic);
  s->m_buffer.pointer = units;
  return s;
}

// The width comes from the master, since both read the same units. The counted reference keeps the
// master, and so its text, alive as long as this string needs it.
String* String::createDependent(String* master, std::int32_t start, std::int32_t length,
                                std::uint32_t flags7Bit) {
  assert(!master->isDependent() && "a master is never dependent");
  Vxgc::GC* gc = Vxgc::GC::getGC(master);
  auto* s = new (gc) String(length, (master->m_flags & kWidth16) | flags7Bit | kDependent);
  // The offset is in bytes: start 5 in a 16-bit master is stored as 10.
  s->m_buffer.offset = std::intptr_t(start) << master->width();
  Vxgc::GC::writeBarrierRCContainer(gc, s, &s->m_extra.master, master);
  return s;
}

// A negative length means the bytes end in a zero and are measured. Automatic width is 8-bit here,
// because every Latin-1 byte fits in one unit.
String* String::createLatin1(DudCore* core, const char* bytes, std::int32_t length,
                             std::int32_t desiredWidth, bool isStatic) {
  if (bytes == nullptr) length = 0;
  if (length < 0) length = checkedStrlen(bytes);
  const std::int32_t width = desiredWidth == kAutoWidth ? 0 : desiredWidth;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes);
  // Sharing applies to 8-bit results only; a caller that asked for 16-bit units gets a string of
  // that width even for empty or one-character text.
  if (width == 0) {
    if (DudCore* shared = sharedStringsOf(core)) {
      if (length == 0) return shared->emptyString();
      if (length == 1 && data[0] < 0x80) return shared->singleCharString(data[0]);
    }
  }
  Vxgc::GC* gc = core->getGC();
  if (width == 1) {
    // Widening changes the unit size, so this path copies even when isStatic is set.
    String* s = createDynamic(gc, nullptr, length, 1, false);
    if (length > 0) widenInto(const_cast<char16_t*>(s->utf16Units()), data, length);
    return s;
  }
  if (data != nullptr && !isStatic) return createDynamic(gc, data, length, 0, false);
  return createStatic(gc, data, length, 0);
}

// Scans the units to choose the narrowest width that holds them all, unless 16-bit was asked for.
// Returns null when 8-bit was asked for but some unit is above 0xFF.
String* String::createUTF16(DudCore* core, const char16_t* units, std::int32_t length,
                            std::int32_t desiredWidth, bool isStatic, bool strict) {
  if (units == nullptr) length = 0;
  if (length < 0) length = utf16Length(units);
  bool needs16 = false;
  bool all7Bit = true;
  if (desiredWidth != kWidth16Units) {
    for (std::int32_t i = 0; i < length; ++i) {
      const char16_t u = units[i];
      if (u < 0x80) continue;
      all7Bit = false;
      if (u <= 0xFF) continue;
      needs16 = true;
      if (u >= 0xD800 && u <= 0xDBFF) {
        const bool paired = i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
        if (!paired && strict) return nullptr;
        ++i;  // a pair, or a lone high surrogate and the unit after it
      }
    }
  }
  std::int32_t width = desiredWidth;
  if (width == kAutoWidth) width = needs16 ? 1 : 0;
  if (width == 0 && needs16) return nullptr;
  if (width == 0) {
    if (DudCore* shared = sharedStringsOf(core)) {
      if (length == 0) return shared->emptyString();
      if (length == 1 && units[0] < 0x80) return shared->singleCharString(units[0]);
    }
  }
  Vxgc::GC* gc = core->getGC();
  if (width == 0) {
    // The source units are 16-bit, so a narrow result must be copied and isStatic has no effect on
    // it.
    String* s = createDynamic(gc, nullptr, length, 0, all7Bit && desiredWidth != kWidth16Units);
    auto* out = const_cast<std::uint8_t*>(s->latin1Units());
    for (std::int32_t i = 0; i < length; ++i) out[i] = std::uint8_t(units[i]);
    return s;
  }
  if (units != nullptr && !isStatic) return createDynamic(gc, units, length, 1, false);
  return createStatic(gc, units, length, kWidth16);
}

// Decodes twice: the first pass counts units to settle width and length, the second writes them.
// Both must decode with the same strict value, or the second could overrun the counted length.
// Null means invalid input under strict, or text that does not fit a requested 8-bit width.
String* String::createUTF8(DudCore* core, const std::uint8_t* bytes, std::int32_t length,
                           std::int32_t desiredWidth, bool isStatic, bool strict) {
  if (bytes == nullptr) length = 0;
  if (length < 0) length = checkedStrlen(reinterpret_cast<const char*>(bytes));
  // Counting pass.
  std::int32_t units8 = 0;
  std::int32_t units16 = 0;
  std::int32_t pairs = 0;
  bool all7Bit = true;
  // A run of ASCII bytes needs no decoding: one 8-bit unit each.
  std::int32_t asciiPrefix = 0;
  while (asciiPrefix < length && bytes[asciiPrefix] < 0x80) ++asciiPrefix;
  units8 = asciiPrefix;
  for (std::int32_t pos = asciiPrefix; pos < length;) {
    const Utf8Step step = decodeUtf8Step(bytes + pos, length - pos, strict);
    if (!step.valid && strict) return nullptr;
    pos += step.length;
    if (step.code >= 0x80) all7Bit = false;
    // U+1F600 counts as a pair, U+20AC as one 16-bit unit, and U+00E9 as one 8-bit unit although
    // it takes two bytes of input.
    if (step.code >= 0x10000) {
      ++pairs;
    } else if (step.code > 0xFF) {
      ++units16;
    } else {
      ++units8;
    }
  }
  std::int32_t width = desiredWidth;
  if (width == kAutoWidth) width = (pairs > 0 || units16 > 0) ? 1 : 0;
  if (width == 0 && (pairs > 0 || units16 > 0)) return nullptr;
  if (width == 0) {
    if (DudCore* shared = sharedStringsOf(core)) {
      if (length == 0) return shared->emptyString();
      if (length == 1 && bytes[0] < 0x80) return shared->singleCharString(bytes[0]);
    }
  }
  Vxgc::GC* gc = core->getGC();
  if (width == 0) {
    // Only pure ASCII has the same bytes in UTF-8 and Latin-1, so only then can a static string
    // point straight at the input.
    if (all7Bit && (isStatic || bytes == nullptr)) return createStatic(gc, bytes, length, k7Bit);
    String* s = createDynamic(gc, nullptr, units8, 0, all7Bit);
    auto* out = const_cast<std::uint8_t*>(s->latin1Units());
    if (asciiPrefix > 0) std::memcpy(out, bytes, std::size_t(asciiPrefix));
    std::int32_t n = asciiPrefix;
    for (std::int32_t pos = asciiPrefix; pos < length; ++n) {
      const Utf8Step step = decodeUtf8Step(bytes + pos, length - pos, strict);
      assert(n < units8 && step.code <= 0xFF && "second pass matches the count");
      out[n] = std::uint8_t(step.code);
      pos += step.length;
    }
    return s;
  }
  // A pair fills two units, hence pairs is added twice: one character each of U+00E9, U+20AC and
  // U+1F600 gives 1 + 1 + 2 = 4.
  const std::int32_t total = checkedLengthSum(checkedLengthSum(units8, units16),
                                              checkedLengthSum(pairs, pairs));
  String* s = createDynamic(gc, nullptr, total, 1, false);
  if (utf8ToUtf16(bytes, length, const_cast<char16_t*>(s->utf16Units()), total, strict) < 0) {
    return nullptr;
  }
  return s;
}

// ---- ranges and concatenation ----

String* String::substringRange(String* s, std::int32_t start, std::int32_t end) {
  // Out-of-range ends are clamped, not refused. The whole range returns s itself, and an empty or
  // reversed one gives an empty string.
  start = std::clamp(start, 0, s->m_length);
  end = std::clamp(end, 0, s->m_length);
  if (start == 0 && end == s->m_length) return s;
  DudCore* shared = sharedStringsOf(Vxgc::GC::getGC(s));
  if (start >= end) {
    if (shared != nullptr) return shared->emptyString();
    return createStatic(Vxgc::GC::getGC(s), nullptr, 0, 0);
  }
  if (end == start + 1 && shared != nullptr) {
    const char16_t unit = s->codeUnitAt(start);
    if (unit < 0x80) return shared->singleCharString(unit);
  }
  // Masters are never dependent, so a range of a dependent string is moved into its master's
  // units: 2 to 5 of a string starting at 10 becomes 12 to 15.
  String* master = s;
  if (s->isDependent()) {
    master = s->m_extra.master;
    const std::int32_t offset = s->startInMaster();
    start += offset;
    end += offset;
  }
  // The master's 7-bit flag covers only its own units, not units appended
  // in place behind them.
  const std::uint32_t flags7Bit = end <= master->m_length ? (master->m_flags & k7Bit) : 0;
  return createDependent(master, start, end - start, flags7Bit);
}

// Clamps like substringRange, but hands the units of a partial range straight to the core's intern
// functions, with no dependent string made in between.
String* String::internSubstring(String* s, std::int32_t start, std::int32_t end) {
  DudCore* core = Vxgc::GC::getGC(s)->getCore();
  assert(core != nullptr && "interning needs the collector's core");
  start = start < 0 ? 0 : (start > s->length() ? s->length() : start);
  end = end < start ? start : (end > s->length() ? s->length() : end);
  if (start == 0 && end == s->length()) return core->internString(s);
  if (s->is8Bit()) {
    return core->internStringLatin1(reinterpret_cast<const char*>(s->latin1Units() + start), end - start);
  }
  return core->internStringUTF16(s->utf16Units() + start, end - start);
}

// A negative count moves the end before start, and an end below zero counts from the string's end.
// With length 10, start 2 and count -5, the end is -3, then 7, giving units 2 to 7.
String* String::substrByCount(String* s, std::int32_t start, std::int32_t count) {
  start = std::clamp(start, 0, s->m_length);
  std::int64_t end = 0;
  if (count >= kToEnd) {
    end = s->m_length;
  } else {
    end = std::int64_t(start) + count;
    if (end < 0) end = std::max<std::int64_t>(0, s->m_length + end);
    end = std::min<std::int64_t>(end, s->m_length);
  }
  return substringRange(s, start, std::int32_t(end));
}

std::int64_t String::blockCapacity() const {
  assert(isDynamic() && "only dynamic strings own a block");
  if (m_buffer.pointer == nullptr) return 0;
  return std::int64_t(managedUsableSize(m_buffer.pointer) >> width());
}

// Returns a string with s's text followed by the given units; s keeps its own length and text. The
// units are written into spare room when possible, and otherwise both parts are copied to a new
// block with room to grow.
String* String::appendBuffer(String* s, const void* units, std::int32_t count, std::int32_t w) {
  if (count < 1) return s;
  if (s->m_length == 0 && count == 1) {
    const char16_t unit = w == 0 ? *static_cast<const std::uint8_t*>(units)
                                 : *static_cast<const char16_t*>(units);
    if (unit < 0x80) {
      if (DudCore* shared = sharedStringsOf(Vxgc::GC::getGC(s))) return shared->singleCharString(unit);
    }
  }
  const std::int32_t newLength = checkedLengthSum(s->m_length, count);
  String* master = s->isDependent() ? s->m_extra.master : s;
  const std::int32_t start = s->startInMaster();
  const std::int64_t end = std::int64_t(start) + s->m_length;  // in master units

  // In place: s ends exactly where the used part of its master's block ends.
  if (master->isDynamic() && s->width() >= w && master->m_buffer.pointer != nullptr) {
    const std::int64_t usedEnd = master->blockCapacity() - master->unitsLeft();
    // Take "abc" in a 32-unit block with 29 left: its end, 3, equals 32 - 29, so "de" goes in at 3
    // and 27 remain. A second append to "abc" finds the used end at 5 and must copy, or it would
    // overwrite "de".
    if (end == usedEnd && master->unitsLeft() >= std::uint32_t(count)) {
      char* at = static_cast<char*>(const_cast<void*>(master->m_buffer.pointer)) +
                 (std::size_t(end) << master->width());
      if (master->width() == w) {
        std::memcpy(at, units, std::size_t(count) << w);
      } else {
        widenInto(reinterpret_cast<char16_t*>(at), static_cast<const std::uint8_t*>(units), count);
      }
      master->setUnitsLeft(master->unitsLeft() - std::uint32_t(count));
      return createDependent(master, start, newLength, 0);
    }
  }

  const std::int32_t newWidth = std::max(s->width(), w);
  // Doubling keeps repeated appends from copying each time: length 20 gets 12 spare units and
  // length 100 gets 100. The cap limits the spare room of very long strings to 4,194,303 units.
  const std::int64_t capacity = newLength <= 31 ? 32 : 2 * std::int64_t(newLength);
  const auto extra = std::int32_t(std::min<std::int64_t>(capacity - newLength, 0x3FFFFF));
  String* result = createDynamic(Vxgc::GC::getGC(s), nullptr, newLength, newWidth, false, extra);
  char* out = static_cast<char*>(const_cast<void*>(result->m_buffer.pointer));
  if (s->width() == newWidth) {
    if (s->m_length > 0) std::memcpy(out, s->units(), std::size_t(s->m_length) << newWidth);
  } else {
    widenInto(reinterpret_cast<char16_t*>(out), s->latin1Units(), s->m_length);
  }
  char* tail = out + (std::size_t(s->m_length) << newWidth);
  if (w == newWidth) {
    std::memcpy(tail, units, std::size_t(count) << w);
  } else {
    widenInto(reinterpret_cast<char16_t*>(tail), static_cast<const std::uint8_t*>(units), count);
  }
  return result;
}

String* String::append(String* left, String* right) {
  if (right == nullptr || right->m_length == 0) return left;
  String* result = appendBuffer(left, right->units(), right->m_length, right->width());
  // appendBuffer reads right's units after it allocates, and an allocation
  // may reap the zero-count table: right has to stay where the stack scan
  // pins it (a register or a stack slot) until then, or a right operand that
  // nothing else holds is deleted with its units before they are copied.
  asm volatile("" : : "r"(right) : "memory");
  return result;
}

// Unlike append, this accepts a null left operand. When either side is empty the other string is
// returned as it is, not a copy.
String* String::concat(String* left, String* right) {
  assert(right != nullptr && "concat needs a right operand");
  if (left == nullptr || left->m_length == 0) return right;
  return append(left, right);
}

// Changes the string in place, so existing references to it stay good. Call it only on dependent
// or static strings: the old pointer is overwritten without being freed.
void String::makeOwnCopy() {
  Vxgc::GC* gc = Vxgc::GC::getGC(this);
  const std::size_t bytes = std::size_t(m_length) << width();
  void* block = bytes > 0 ? gc->alloc(bytes, 0) : nullptr;
  if (bytes > 0) std::memcpy(block, units(), bytes);
  // The release must follow the copy, since a dependent string's units lie in its master and may
  // go with the last reference.
  if (isDependent()) Vxgc::GC::releaseRCField(&m_extra.master);
  m_extra.master = nullptr;
  Vxgc::GC::writeBarrierContainer(gc, this, &m_buffer.pointer, block);
  // Now dynamic, with no units left; the cached index went with extra.
  m_flags &= ~(kKindMask | kCachedArrayIndex | kCachedIntAtomIndex);
  // With no units left, appendBuffer cannot extend this block in place, so the next append copies.
  setUnitsLeft(0);
}

void String::detachFromMaster(String* s) {
  if (!s->isDependent()) return;
  const String* master = s->m_extra.master;
  // Copies only when that could save more than 24 bytes of text: under an 8-bit master of 100
  // units, a string of 75 is detached and one of 76 stays.
  if (s->m_length < master->m_length - (24 >> s->width())) s->makeOwnCopy();
}

// For use before the memory in the range goes away. A dependent string is copied without looking
// at where its master's units lie; a static one only when its units start inside the range.
void String::detachFromRange(String* s, const void* rangeStart, std::size_t rangeSize) {
  if (s->isDependent()) {
    s->makeOwnCopy();
    return;
  }
  if (!s->isStatic() || s->m_buffer.pointer == nullptr) return;
  const auto* p = static_cast<const char*>(s->m_buffer.pointer);
  const auto* lo = static_cast<const char*>(rangeStart);
  if (p >= lo && p < lo + rangeSize) s->makeOwnCopy();
}

// ---- reading ----

bool String::parseIndex(std::uint32_t& value) const {
  // Accepts only the canonical decimal form, so "0" passes but "05" and "" do not. Ten digits
  // cannot overflow the 64-bit total.
  if (m_length == 0 || m_length > 10) return false;
  std::uint64_t total = 0;
  for (std::int32_t i = 0; i < m_length; ++i) {
    const char16_t u = codeUnitAt(i);
    if (u < '0' || u > '9') return false;
    if (i == 0 && u == '0' && m_length > 1) return false;
    total = total * 10 + (u - '0');
  }
  // The largest index is 4294967294; value is left untouched on failure.
  if (total >= 0xFFFFFFFFu) return false;
  value = std::uint32_t(total);
  return true;
}

// Remembers the outcome in the flags, a failure as well as a success, so text is parsed once. A
// failed parse also rules out an integer atom.
bool String::getIndex(std::uint32_t& value) {
  if (m_flags & kNotArrayIndex) return false;
  if (m_flags & (kCachedArrayIndex | kCachedIntAtomIndex)) {
    value = std::uint32_t(m_extra.index);
    return true;
  }
  if (!parseIndex(value)) {
    m_flags |= kNotIntAtomIndex | kNotArrayIndex;
    return false;
  }
  if (value >= (1u << 28)) m_flags |= kNotIntAtomIndex;
  // In a dependent string m_extra holds the master, so an index stored there would destroy that
  // reference; such strings are parsed again each time.
  if (!isDependent()) {
    m_flags |= kCachedArrayIndex;
    m_extra.index = value;
  }
  return true;
}

// Returns 0 when the text is no index below 2^28, so "5" gives the atom of 5 and "268435456" gives
// 0.
Atom String::getIntAtom() {
  if (m_flags & kNotIntAtomIndex) return 0;
  if (m_flags & kCachedIntAtomIndex) return atom::fromInteger(std::int32_t(m_extra.index));
  // An array index cached by getIndex below 2^28 serves as well.
  std::uint32_t value = 0;
  if (m_flags & kCachedArrayIndex) {
    value = std::uint32_t(m_extra.index);
  } else if (!parseIndex(value)) {
    m_flags |= kNotIntAtomIndex;
    return 0;
  }
  if (value >= (1u << 28)) {
    m_flags |= kNotIntAtomIndex;
    return 0;
  }
  if (!isDependent()) {
    m_flags |= kCachedIntAtomIndex;
    m_extra.index = value;
  }
  return atom::fromInteger(std::int32_t(value));
}

// Only tab, newline, carriage return and space count here; an empty string is whitespace too.
bool String::isWhitespace() const {
  for (std::int32_t i = 0; i < m_length; ++i) {
    const char16_t u = codeUnitAt(i);
    if (u != '\t' && u != '\n' && u != '\r' && u != ' ') return false;
  }
  return true;
}

double String::toNumber() const {
  if (m_length == 0) return 0;
  return MathUtils::convertStringToNumber(this);
}

}  // namespace zemplar
