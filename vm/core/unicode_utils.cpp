// vm/core/unicode_utils.cpp: UTF-8 / UTF-16 conversions and length checks.
#include "vm/core/unicode_utils.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "gc/gc_heap.h"
#include "gc/gc_heap_constants.h"

namespace zemplar {

namespace {

// Takes the place of a lone surrogate in utf16ToUtf8. It lies below 0x10000, so it is written as
// three bytes, EF BF BD.
constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

[[nodiscard]] bool isContinuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }
[[nodiscard]] bool isHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
[[nodiscard]] bool isLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Consuming just one byte lets a reader go on at the next one, so the bytes after a broken lead
// are looked at again on their own.
[[nodiscard]] Utf8Step invalidStep(std::uint8_t lead) { return {lead, 1, false}; }

// The UTF-8 byte count of a code that utf16ToUtf8 writes (pairs handled apart).
[[nodiscard]] std::int32_t encodedSize(std::uint32_t code) {
  if (code < 0x80) return 1;
  if (code < 0x800) return 2;
  if (code < 0x10000) return 3;
  return 4;
}

}  // namespace

// Tests eight bytes at once for a set top bit, then finishes byte by byte. The mask only asks
// whether some byte is non-ASCII, so the machine's byte order does not matter.
std::int32_t asciiPrefixLength(const std::uint8_t* bytes, std::int32_t length) {
  std::int32_t i = 0;
  for (; length - i >= 8; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    // i stays at the start of this word and the byte loop finds the exact place: with the first
    // non-ASCII byte at index 10, the break leaves i at 8 and the result is 10.
    if ((word & 0x8080808080808080u) != 0) break;
  }
  while (i < length && bytes[i] < 0x80) ++i;
  return i;
}

Utf8Step decodeUtf8Step(const std::uint8_t* bytes, std::int32_t available, bool strict) {
  const std::uint8_t lead = bytes[0];
  // The top four bits of the lead choose the sequence length. A branch compares `available` with
  // that length before it reads a continuation byte, so a sequence cut off by the end of the text
  // is not read past it.
  switch (lead >> 4) {
    case 0x0: case 0x1: case 0x2: case 0x3: case 0x4: case 0x5: case 0x6: case 0x7:
      return {lead, 1, true};
    case 0xC:
    case 0xD: {
      if (available < 2 || !isContinuation(bytes[1])) return invalidStep(lead);
      // For example, C3 A9 gives 3 << 6 | 0x29 = 0xE9.
      const std::uint32_t code = (lead & 0x1Fu) << 6 | (bytes[1] & 0x3Fu);
      // Leads C0 and C1 can only reach values below 0x80, which belong in the one-byte form.
      if (code < 0x80) return invalidStep(lead);
      return {code, 2, true};
    }
    case 0xE: {
      if (available < 3 || !isContinuation(bytes[1]) || !isContinuation(bytes[2]))
        return invalidStep(lead);
      const std::uint32_t code =
          (lead & 0xFu) << 12 | (bytes[1] & 0x3Fu) << 6 | (bytes[2] & 0x3Fu);
      if (code < 0x800) return invalidStep(lead);
      return {code, 3, true};
    }
    case 0xF: {
      if (strict && lead >= 0xF8) return invalidStep(lead);
      if (available < 4 || !isContinuation(bytes[1]) || !isContinuation(bytes[2]) ||
          !isContinuation(bytes[3]))
        return invalidStep(lead);
      const std::uint32_t code = (lead & 7u) << 18 | (bytes[1] & 0x3Fu) << 12 |
                                 (bytes[2] & 0x3Fu) << 6 | (bytes[3] & 0x3Fu);
      // Above U+10FFFF the surrogate arithmetic would give units outside the
      // surrogate ranges, so such text is refused like any broken sequence.
      if (code < 0x10000 || code > 0x10FFFF) return invalidStep(lead);
      return {code, 4, true};
    }
    default:  // 0x8-0xB: a continuation byte without a lead
      return invalidStep(lead);
  }
}

std::int32_t utf16ToUtf8(const char16_t* units, std::int32_t count, std::uint8_t* out,
                         std::int32_t outSize) {
  // 64 bits wide, because a unit can take three bytes and the total of a long text may pass int32
  // before it is checked.
  std::int64_t written = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint32_t code = units[i];
    if (isHighSurrogate(code)) {
      if (i + 1 == count) return -1;
      const std::uint32_t next = units[i + 1];
      if (isLowSurrogate(next)) {
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra increment
        // below keeps the low half from being read again as a lone surrogate.
        code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      } else {
        // The following unit is not consumed: it may be a delimiter that must
        // survive the conversion.
        code = kReplacementCharacter;
      }
    } else if (isLowSurrogate(code)) {
      code = kReplacementCharacter;
    }
    const std::int32_t size = encodedSize(code);
    if (out == nullptr) {
      written += size;
      // Only the measuring pass needs this check: when writing, the total never passes outSize,
      // itself an int32.
      if (written > std::numeric_limits<std::int32_t>::max()) signalObjectTooLarge();
      continue;
    }
    // The whole character must fit before its first byte is written. Characters stored earlier
    // stay in out when this fails.
    if (outSize - written < size) return -1;
    std::uint8_t* p = out + written;
    switch (size) {
      case 1:
        p[0] = static_cast<std::uint8_t>(code);
        break;
      case 2:
        p[0] = static_cast<std::uint8_t>(0xC0 | code >> 6);
        p[1] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
        break;
      case 3:
        p[0] = static_cast<std::uint8_t>(0xE0 | code >> 12);
        p[1] = static_cast<std::uint8_t>(0x80 | (code >> 6 & 0x3F));
        p[2] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
        break;
      default:
        p[0] = static_cast<std::uint8_t>(0xF0 | code >> 18);
        p[1] = static_cast<std::uint8_t>(0x80 | (code >> 12 & 0x3F));
        p[2] = static_cast<std::uint8_t>(0x80 | (code >> 6 & 0x3F));
        p[3] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
        break;
    }
    written += size;
  }
  return static_cast<std::int32_t>(written);
}

std::int32_t utf8ToUtf16(const std::uint8_t* bytes, std::int32_t length, char16_t* out,
                         std::int32_t outSize, bool strict) {
  std::int32_t units = 0;
  std::int32_t pos = 0;
  while (pos < length) {
    // ASCII, most of every constant pool: one unit, nothing to decode.
    if (bytes[pos] < 0x80) {
      if (out != nullptr) {
        if (outSize - units < 1) return -1;
        out[units] = char16_t(bytes[pos]);
      }
      ++pos;
      ++units;
      continue;
    }
    const Utf8Step step = decodeUtf8Step(bytes + pos, length - pos, strict);
    if (!step.valid && strict) return -1;
    // For an invalid byte in non-strict mode this is one, and the code, being the byte itself,
    // takes one unit.
    pos += step.length;
    const std::int32_t needed = step.code >= 0x10000 ? 2 : 1;
    if (out != nullptr) {
      if (outSize - units < needed) return -1;
      if (needed == 2) {
        // 0x1F600 less 0x10000 is 0xF600: its upper bits, 0x3D, give D83D and its low ten bits,
        // 0x200, give DE00. The low half needs no subtraction, as 0x10000 has no bits there.
        out[units] = static_cast<char16_t>(0xD800 | (step.code - 0x10000) >> 10);
        out[units + 1] = static_cast<char16_t>(0xDC00 | (step.code & 0x3FF));
      } else {
        out[units] = static_cast<char16_t>(step.code);
      }
    }
    // Never more units than bytes, so the count stays within int32.
    units += needed;
  }
  return units;
}

// Sets code only on success; a result of 0 leaves it as it was. Leads from F0 up and stray
// continuation bytes fall through to the final return.
std::int32_t utf8DecodeChar(const std::uint8_t* bytes, std::int32_t length, std::uint32_t& code) {
  if (length < 1) return 0;
  const std::uint8_t lead = bytes[0];
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  if (lead >= 0xC0 && lead <= 0xDF) {
    if (length < 2 || !isContinuation(bytes[1])) return 0;
    const std::uint32_t value = (lead & 0x1Fu) << 6 | (bytes[1] & 0x3Fu);
    if (value < 0x80) return 0;
    code = value;
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (length < 3 || !isContinuation(bytes[1]) || !isContinuation(bytes[2])) return 0;
    const std::uint32_t value = (lead & 0xFu) << 12 | (bytes[1] & 0x3Fu) << 6 | (bytes[2] & 0x3Fu);
    if (value < 0x800) return 0;
    code = value;
    return 3;
  }
  return 0;
}

std::int32_t utf8EncodeChar(std::uint32_t code, std::uint8_t* out) {
  // Six bytes hold 31 bits: one in the lead and six in each of the five continuation bytes.
  if (code & 0x80000000u) return 0;
  if (code < 0x80) {
    out[0] = static_cast<std::uint8_t>(code);
    return 1;
  }
  std::int32_t size = 6;
  std::uint8_t lead = 0xFC;
  if (code < 0x800) {
    size = 2;
    lead = 0xC0;
  } else if (code < 0x10000) {
    size = 3;
    lead = 0xE0;
  } else if (code < 0x200000) {
    size = 4;
    lead = 0xF0;
  } else if (code < 0x4000000) {
    size = 5;
    lead = 0xF8;
  }
  // Fills from the last byte back, six bits at a time, and what remains goes into the lead. 0x20AC
  // gives AC, then 82, and the remaining 2 makes the lead E2.
  for (std::int32_t i = size - 1; i > 0; --i) {
    out[i] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
    code >>= 6;
  }
  out[0] = static_cast<std::uint8_t>(lead | code);
  return size;
}

// The buffer must hold a zero unit, since nothing else ends the scan.
std::int32_t utf16Length(const char16_t* units) {
  std::size_t n = 0;
  while (units[n] != 0) ++n;
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    signalObjectTooLarge();
  return static_cast<std::int32_t>(n);
}

std::int32_t checkedStrlen(const char* text) {
  const std::size_t n = std::strlen(text);
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    signalObjectTooLarge();
  return static_cast<std::int32_t>(n);
}

void signalObjectTooLarge() {
  // Callers such as checkedLengthSum go straight on to use their value, so neither path may
  // return.
  if (Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance()) heap->signalObjectTooLarge();
  Vxgc::GCHeap::abortWithoutHeap();
}

std::int32_t checkedLengthSum(std::int32_t a, std::int32_t b) {
  std::int32_t sum = 0;
  // A negative operand is treated like an overflow, so the result is never negative.
  if (a < 0 || b < 0 || __builtin_add_overflow(a, b, &sum)) signalObjectTooLarge();
  return sum;
}

std::size_t textUnitLimit() {
  std::size_t units = std::size_t(std::numeric_limits<std::int32_t>::max());
  if (const Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance()) {
    const std::uint32_t limit = heap->getConfig().heapLimit;
    // The limit bounds the pages the heap holds, free or not: free pages
    // it cannot give back still keep a new text from growing it.
    const std::uint32_t used = heap->getTotalHeapSize();
    if (limit != Vxgc::GCHeapConfig::kNoLimit) {
      // A heap already above the limit gives no room, where the unsigned subtraction would wrap
      // round to a huge one.
      const std::size_t room = limit > used ? std::size_t(limit - used) : 0;
      // The divisor is two for half the room times two bytes a unit: a room of eight blocks allows
      // 2 * kBlockSize units, which fill four blocks.
      units = std::min(units, room * Vxgc::kBlockSize / 4);
    }
  }
  return units;
}

}  // namespace zemplar
