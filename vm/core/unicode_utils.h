// vm/core/unicode_utils.h: conversions between UTF-8 and UTF-16 buffers,
// one-character UTF-8 encoding and decoding, the length checks that turn a
// length beyond int32 into the heap's too-large abort, and the bound of text
// that natives build from sizes script gives. Plain functions over
// caller buffers; the String type (string.h) builds on them.
//
// Invalid input is never read or written out of bounds: every routine takes
// explicit lengths and reports a short output buffer as failure (-1).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zemplar {

// The decoding of one UTF-8 sequence as String creation and utf8ToUtf16 read
// it: `length` bytes consumed (at least 1 unless the input is empty) and
// `code`. A sequence that is not valid (stray continuation byte, short or
// broken sequence, overlong form, a code above U+10FFFF) has valid == false,
// length 1 and code = the lead byte, which non-strict readers keep as one unit.
struct Utf8Step {
  std::uint32_t code;
  std::int32_t length;
  bool valid;
};
// strict: a lead byte of 0xF8 or above is invalid; otherwise only its low
// three bits count. `available` must be at least 1.
[[nodiscard]] Utf8Step decodeUtf8Step(const std::uint8_t* bytes, std::int32_t available,
                                      bool strict);

// The number of leading bytes below 0x80, read a word at a time: length
// when the whole text is ASCII.
[[nodiscard]] std::int32_t asciiPrefixLength(const std::uint8_t* bytes, std::int32_t length);

// UTF-16 to UTF-8. With a null out: the UTF-8 length. Otherwise writes at most
// outSize bytes and returns the number written. A valid surrogate pair takes 4
// bytes; a lone surrogate (low, or high followed by a non-low unit) becomes
// U+FFFD. -1 when the last unit is a high surrogate or the output is too small.
[[nodiscard]] std::int32_t utf16ToUtf8(const char16_t* units, std::int32_t count,
                                       std::uint8_t* out, std::int32_t outSize);

// UTF-8 to UTF-16 by the rules of decodeUtf8Step; a four-byte sequence gives a
// surrogate pair. Non-strict: an invalid byte becomes one unit of its own
// value. With a null out: the unit count. -1 on the first invalid sequence in
// strict mode, and when the output (outSize units) is full.
[[nodiscard]] std::int32_t utf8ToUtf16(const std::uint8_t* bytes, std::int32_t length,
                                       char16_t* out, std::int32_t outSize, bool strict);

// One character of one to three bytes (codes up to U+FFFF, no surrogate
// check): the bytes consumed, or 0 for an invalid, overlong or short sequence.
[[nodiscard]] std::int32_t utf8DecodeChar(const std::uint8_t* bytes, std::int32_t length,
                                          std::uint32_t& code);

// Writes 1 to 6 bytes (codes below 0x80, 0x800, 0x10000, 0x200000, 0x4000000,
// then 6) into out (room for 6) and returns the count; 0 for a code with the
// top bit set.
[[nodiscard]] std::int32_t utf8EncodeChar(std::uint32_t code, std::uint8_t* out);

// Units before the first 0 unit.
[[nodiscard]] std::int32_t utf16Length(const char16_t* units);

// strlen of a C string; a length beyond int32 ends in the too-large abort.
[[nodiscard]] std::int32_t checkedStrlen(const char* text);

// The heap's abort for an object too large to allocate ("Implementation limit
// exceeded: ..."); without a heap the process ends. Never returns.
[[noreturn]] void signalObjectTooLarge();

// a + b for lengths, or the too-large abort when the sum leaves int32.
[[nodiscard]] std::int32_t checkedLengthSum(std::int32_t a, std::int32_t b);

// The most units one new text may take: what a String holds (int32), and
// under a hard heap limit half the pages the limit leaves beside those the
// heap holds (free ones too: the limit bounds them), at two bytes a unit (the other half for the heap's own records and
// what else the caller makes). A native that builds text whose size script
// controls checks against it and raises the catchable Error 1000 past it,
// where the heap would end the player or the system refuse the buffer.
[[nodiscard]] std::size_t textUnitLimit();

}  // namespace zemplar
