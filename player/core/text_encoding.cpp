// player/core/text_encoding.cpp: UTF-8 <-> UTF-16 with the player's buffer
// contracts, selector-driven conversion and the SWF-version rules. Single
// sequences decode through the host's UTF-8 reader (platform/host/utf_text.h),
// so the player and the platform agree on malformed text; runs of ASCII take
// a fast path of their own.
#include "player/core/text_encoding.h"

#include <cstring>
#include <limits>
#include <string_view>

#include "gc/system_alloc.h"
#include "platform/host/code_pages.h"
#include "platform/host/utf_text.h"
#include "player/core/c_string_utils.h"
#include "player/core/wide_string.h"
#include "vm/core/unicode_utils.h"

namespace {

// Units that one code point needs.
constexpr std::int32_t unitsOf(char32_t c) { return c > 0xFFFF ? 2 : 1; }

// A fresh buffer and not the literal itself, because callers free whatever the conversions below
// return, empty results included.
char* emptyCString() { return duplicateString(""); }

// The cast matters where char is signed: a byte such as 0xE9 would compare as a negative number
// and pass for ASCII.
bool isAsciiCString(const char* text) {
  for (; *text != 0; ++text) {
    if (static_cast<std::uint8_t>(*text) >= 0x80) return false;
  }
  return true;
}

}  // namespace

// One loop serves both counting and writing, so a count taken with null units matches what a later
// call writes. Malformed bytes still produce units, because the host's reader turns them into
// U+FFFD.
std::int32_t decodeUtf8(const std::uint8_t* bytes, std::int32_t byteCount, char16_t* units, std::int32_t capacity) {
  // A negative count is read as zero, so null bytes are fine as long as the count is not positive.
  const std::string_view text(reinterpret_cast<const char*>(bytes), std::size_t(byteCount > 0 ? byteCount : 0));
  std::size_t at = 0;
  std::int32_t count = 0;
  while (at < text.size()) {
    const auto b = static_cast<std::uint8_t>(text[at]);
    if (b < 0x80) {
      if (units != nullptr) {
        // Leaving the loop with input still unread is what marks the overflow for the check after
        // it. "abc" with capacity 3 gives 3; with capacity 2 it stops at 'c' and ends as 0.
        if (count >= capacity) break;
        units[count] = b;
      }
      ++count;
      ++at;
      continue;
    }
    // The reader moves at past the sequence it consumed, which is what makes the loop advance
    // here.
    const char32_t c = host::decodeUtf8Sequence(text, at);
    const std::int32_t need = unitsOf(c);
    if (units != nullptr) {
      if (capacity - count < need) {
        // A surrogate pair is never split: with one unit left, a code point above U+FFFF fails as
        // a whole.
        count = -1;
        break;
      }
      if (need == 2) {
        // U+1F600 less 0x10000 is 0xF600; its upper ten bits 0x3D give D83D and its lower ten bits
        // 0x200 give DE00.
        units[count] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        units[count + 1] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        units[count] = static_cast<char16_t>(c);
      }
    }
    count += need;
  }
  if (units != nullptr && (count < 0 || at < text.size())) {
    if (capacity > 0) units[0] = 0;
    return 0;
  }
  return count;
}

char16_t* utf8ToUtf16(const char* text) {
  const std::size_t n = text == nullptr ? 0 : std::strlen(text);
  // One unit per byte is always enough: no sequence yields more units than bytes.
  auto* units = static_cast<char16_t*>(Vxgc::systemAlloc((n + 1) * sizeof(char16_t), 0));
  std::size_t lead = 0;
  // The ASCII prefix maps byte to unit, so decoding can start at lead in both buffers, and the
  // capacity left equals the bytes left.
  for (; lead < n && static_cast<std::uint8_t>(text[lead]) < 0x80; ++lead) units[lead] = char16_t(text[lead]);
  const std::int32_t rest = decodeUtf8(reinterpret_cast<const std::uint8_t*>(text) + lead,
                                       static_cast<std::int32_t>(n - lead), units + lead,
                                       static_cast<std::int32_t>(n - lead));
  const std::size_t total = lead + std::size_t(rest);
  units[total] = 0;
  // The buffer was sized by bytes, so text outside ASCII leaves slack. 100 three-byte characters
  // fill 100 of 300 units and are copied to an exact buffer; 100 two-byte ones leave only 100
  // spare and stay where they are.
  if (n - total > 128) {
    auto* shrunk = static_cast<char16_t*>(Vxgc::systemAlloc((total + 1) * sizeof(char16_t), 0));
    std::memcpy(shrunk, units, (total + 1) * sizeof(char16_t));
    Vxgc::systemFree(units);
    units = shrunk;
  }
  return units;
}

// The caller passes the following unit, or 0 at the end of the text, and must skip that unit when
// 4 comes back, since only a surrogate pair gives four bytes.
std::int32_t encodeUtf8CodePoint(char16_t unit, char16_t next, std::uint8_t* out, const std::uint8_t* outEnd) {
  char32_t c = unit;
  if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
    // For D801 DC37 this is 0x10000 + (1 << 10) + 0x37, which is U+10437.
    c = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(next) - 0xDC00);
  } else if (unit >= 0xD800 && unit <= 0xDFFF) {
    // Reached by a low surrogate on its own and by a high one without a low one after it; the
    // replacement takes three bytes.
    c = host::kReplacementCharacter;
  }
  const std::int32_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  // Checked before the first store, so a code point that does not fit leaves no partial sequence
  // behind.
  if (outEnd - out < length) return 0;
  switch (length) {
    case 1:
      out[0] = std::uint8_t(c);
      break;
    case 2:
      out[0] = std::uint8_t(0xC0 | (c >> 6));
      out[1] = std::uint8_t(0x80 | (c & 0x3F));
      break;
    case 3:
      // U+20AC splits into 2, 0x02 and 0x2C, giving E2 82 AC.
      out[0] = std::uint8_t(0xE0 | (c >> 12));
      out[1] = std::uint8_t(0x80 | ((c >> 6) & 0x3F));
      out[2] = std::uint8_t(0x80 | (c & 0x3F));
      break;
    default:
      out[0] = std::uint8_t(0xF0 | (c >> 18));
      out[1] = std::uint8_t(0x80 | ((c >> 12) & 0x3F));
      out[2] = std::uint8_t(0x80 | ((c >> 6) & 0x3F));
      out[3] = std::uint8_t(0x80 | (c & 0x3F));
      break;
  }
  return length;
}

std::int32_t encodeUtf8(const char16_t* units, std::int32_t count, std::uint8_t* out, std::int32_t size) {
  if (out == nullptr) {
    // Counted wide: up to three bytes a unit passes the 32-bit sizes for long
    // texts, which is the implementation limit, not a lack of memory.
    std::int64_t bytes = 0;
    // Surrogates are counted singly at three bytes each, so a pair counts 6 though it is written
    // as 4. The result is an upper bound, and only the writing pass gives the true length.
    for (std::int32_t i = 0; i < count; ++i) bytes += units[i] < 0x80 ? 1 : units[i] < 0x800 ? 2 : 3;
    if (bytes > std::numeric_limits<std::int32_t>::max()) zemplar::signalObjectTooLarge();
    return static_cast<std::int32_t>(bytes);
  }
  std::uint8_t* p = out;
  const std::uint8_t* end = out + size;
  for (std::int32_t i = 0; i < count; ++i) {
    const char16_t next = i + 1 < count ? units[i + 1] : 0;
    const std::int32_t written = encodeUtf8CodePoint(units[i], next, p, end);
    if (written == 0) {
      if (size > 0) out[0] = 0;
      return 0;
    }
    // The low surrogate was encoded together with the high one; without this step it would come
    // out again as U+FFFD.
    if (written == 4) ++i;
    p += written;
  }
  return static_cast<std::int32_t>(p - out);
}

char* utf16ToUtf8(const char16_t* units, bool swap) {
  if (units == nullptr || units[0] == 0) return emptyCString();
  // The length can be taken before swapping because a zero unit is zero in either byte order. The
  // swapped copy gets no terminator, as encodeUtf8 works from the count.
  const std::int32_t n = wideStringLength(units);
  char16_t* swapped = nullptr;
  if (swap) {
    swapped = static_cast<char16_t*>(Vxgc::systemAlloc(std::size_t(n) * sizeof(char16_t), 0));
    for (std::int32_t i = 0; i < n; ++i) swapped[i] = char16_t((units[i] << 8) | (units[i] >> 8));
    units = swapped;
  }
  const std::int32_t size = encodeUtf8(units, n, nullptr, 0);
  auto* bytes = static_cast<std::uint8_t*>(Vxgc::systemAlloc(std::size_t(size) + 1, 0));
  const std::int32_t written = encodeUtf8(units, n, bytes, size);
  // The terminator goes at the written length, which is below size when the text has surrogate
  // pairs; the extra byte allocated covers the case where they are equal.
  bytes[written] = 0;
  if (swapped != nullptr) Vxgc::systemFree(swapped);
  return reinterpret_cast<char*>(bytes);
}

char* convertToUTF8(const void* text, std::int32_t selector) {
  if (text == nullptr) return emptyCString();
  switch (selector) {
    case kSelectorUtf8:
      return duplicateString(static_cast<const char*>(text));
    case kSelectorUtf16BigEndian:
    case kSelectorUtf16LittleEndian: {
      // The units may be unaligned bytes of a file: copy them out first.
      const auto* bytes = static_cast<const std::uint8_t*>(text);
      // Counts whole units, so the zero half of an ASCII unit does not end the text: 00 41 00 00
      // gives n = 1. The copy below takes the zero unit along, which utf16ToUtf8 needs to find the
      // end.
      std::size_t n = 0;
      while (bytes[2 * n] != 0 || bytes[2 * n + 1] != 0) ++n;
      auto* units = static_cast<char16_t*>(Vxgc::systemAlloc((n + 1) * sizeof(char16_t), 0));
      std::memcpy(units, bytes, (n + 1) * sizeof(char16_t));
      char* utf8 = utf16ToUtf8(units, selector == kSelectorUtf16BigEndian);
      Vxgc::systemFree(units);
      return utf8;
    }
    case 3:
    case 4:
    case 5:
    case kSelectorSystemCodePage: {
      const char* bytes = static_cast<const char*>(text);
      if (bytes[0] == 0) return emptyCString();
      return codePageToUtf8(bytes, selector, false);
    }
    default:
      return emptyCString();
  }
}

std::int32_t detectByteOrderMark(const std::uint8_t* bytes, std::int32_t byteCount) {
  if (bytes == nullptr) return kSelectorSystemCodePage;
  // The string length is enough even for UTF-16 text, because neither mark holds a zero byte: FF
  // FE 41 00 measures 3 and is still recognised.
  const std::size_t n = byteCount < 0 ? std::strlen(reinterpret_cast<const char*>(bytes)) : std::size_t(byteCount);
  if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return kSelectorUtf8;
  if (n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return kSelectorUtf16BigEndian;
  if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return kSelectorUtf16LittleEndian;
  return kSelectorSystemCodePage;
}

char* toUtf8ForSwfVersion(const char* text, std::int32_t swfVersion, bool codePage) {
  if (text == nullptr) return emptyCString();
  // Text of SWF 5 and older keeps its bytes even when marked as code-page text, and pure ASCII
  // skips the conversion.
  if (swfVersion <= 5 || !codePage || isAsciiCString(text)) return duplicateString(text);
  return convertToUTF8(text, kSelectorSystemCodePage);
}

char* fromUtf8ForSwfVersion(const char* text, std::int32_t swfVersion, std::int32_t selector) {
  if (text == nullptr) return nullptr;
  if (swfVersion >= 6) return duplicateString(text);
  return utf8ToCodePage(text, selector == 3 || selector == 5);
}

char* utf8ToSystemCodePage(const char* text) {
  if (text == nullptr || text[0] == 0) return nullptr;
  char* converted = utf8ToCodePage(text, false);
  // An empty result for non-empty input counts as no conversion; it is freed here because the
  // caller receives only null.
  if (converted[0] == 0) {
    Vxgc::systemFree(converted);
    return nullptr;
  }
  return converted;
}

std::int32_t systemScriptCode() {
  switch (getSystemCodePage(nullptr)) {
    case 932:
      return 1;
    case 950:
      return 2;
    case 949:
      return 3;
    case 936:
      return 25;
    default:
      return 0;
  }
}
