// platform/host/utf_text.cpp
#include "platform/host/utf_text.h"

#include <cassert>

namespace host {

namespace {

// Converts text between UTF-8 and UTF-16 one code point at a time. Each direction loops over a
// decoder, which reads a sequence and moves the position past it, and an appender, which encodes
// the result. Malformed input becomes U+FFFD instead of stopping the conversion, and since a
// decoder consumes at least one unit per call, the loops end.
bool isUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Sequence length announced by a lead byte, 0 for a byte that cannot lead
// (continuations, the overlong-only C0 and C1, and F5..FF beyond U+10FFFF).
int utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Indexed by sequence length; a smaller value was encoded with more bytes than it needs.
constexpr char32_t kSmallestOfLength[5] = {0, 0, 0x80, 0x800, 0x10000};

}  // namespace

char32_t decodeUtf8Sequence(std::string_view bytes, std::size_t& at) {
  assert(at < bytes.size() && "decoding past the end");
  const auto lead = static_cast<unsigned char>(bytes[at]);
  const int length = utf8SequenceLength(lead);
  ++at;
  if (length == 1) return lead;
  if (length == 0) return kReplacementCharacter;
  // Keeps the lead's payload bits: for length 3 the mask is 0x0F, so E2 82 AC starts at 2 and
  // builds up to 0x20AC.
  char32_t value = lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    // The offending byte is not consumed, so it is decoded afresh: E2 82 41 gives U+FFFD and then
    // "A".
    if (at >= bytes.size() || !isUtf8Continuation(static_cast<unsigned char>(bytes[at])))
      return kReplacementCharacter;
    value = (value << 6) | (static_cast<unsigned char>(bytes[at]) & 0x3F);
    ++at;
  }
  // Rejects E0 80 80 (overlong), ED A0 80 (a surrogate) and F4 90 80 80 (0x110000).
  if (value < kSmallestOfLength[length] || isSurrogate(value) || value > 0x10FFFF)
    return kReplacementCharacter;
  return value;
}

void appendUtf8(std::string& out, char32_t c) {
  if (isSurrogate(c) || c > 0x10FFFF) c = kReplacementCharacter;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

void appendUtf16(std::u16string& out, char32_t c) {
  if (isSurrogate(c) || c > 0x10FFFF) c = kReplacementCharacter;
  if (c < 0x10000) {
    out += char16_t(c);
    return;
  }
  // The 20 bits left are split in half: U+1F600 leaves 0xF600, giving D83D and DE00.
  c -= 0x10000;
  out += char16_t(0xD800 + (c >> 10));
  out += char16_t(0xDC00 + (c & 0x3FF));
}

std::u16string utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for the whole result, as no sequence yields more UTF-16 units than it has bytes.
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) appendUtf16(out, decodeUtf8Sequence(utf8, at));
  return out;
}

char32_t decodeUtf16Sequence(std::u16string_view text, std::size_t& at) {
  assert(at < text.size() && "decoding past the end");
  const char16_t unit = text[at++];
  if (!isSurrogate(unit)) return unit;
  // A low surrogate first, or a high one without a low after it, uses up one unit only; the next
  // is decoded on its own.
  if (unit >= 0xDC00 || at >= text.size() || text[at] < 0xDC00 || text[at] > 0xDFFF)
    return kReplacementCharacter;
  const char16_t low = text[at++];
  return 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
}

std::string utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  // Only a starting size: one unit can need three bytes.
  out.reserve(utf16.size());
  for (std::size_t at = 0; at < utf16.size();) appendUtf8(out, decodeUtf16Sequence(utf16, at));
  return out;
}

// Counts units, not code points, up to the zero that must end the text.
std::size_t utf16Length(const char16_t* text) {
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

}  // namespace host
