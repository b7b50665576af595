// platform/host/utf_text.h: UTF-8 <-> UTF-16 conversion for the host layer and
// for the layers above it (the player core reuses these rather than keeping a
// second copy). Malformed input never passes through: an invalid or truncated
// UTF-8 sequence, an overlong form, an encoded surrogate or a code point above
// U+10FFFF decodes to U+FFFD, and a lone surrogate in UTF-16 encodes as U+FFFD.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace host {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the sequence starting at bytes[at] and moves `at` behind it
// (at < bytes.size()). An invalid lead byte consumes one byte; a sequence cut
// short by a byte that is no continuation (or by the end) consumes the bytes
// before it; a complete sequence with a forbidden value consumes all of it.
// Each of these gives U+FFFD.
[[nodiscard]] char32_t decodeUtf8Sequence(std::string_view bytes, std::size_t& at);

// Code points above U+10FFFF and surrogates append U+FFFD.
void appendUtf8(std::string& out, char32_t codePoint);
void appendUtf16(std::u16string& out, char32_t codePoint);

[[nodiscard]] std::u16string utf8ToUtf16(std::string_view utf8);
[[nodiscard]] std::string utf16ToUtf8(std::u16string_view utf16);

// Units of a NUL-terminated UTF-16 string before its terminator.
[[nodiscard]] std::size_t utf16Length(const char16_t* text);

// Reads the code point at text[at] (pairing surrogates) and moves `at`.
[[nodiscard]] char32_t decodeUtf16Sequence(std::u16string_view text, std::size_t& at);

}  // namespace host
