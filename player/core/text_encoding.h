// player/core/text_encoding.h: the player core's text conversions between
// UTF-8 (its C strings), UTF-16 (its wide strings) and the code pages of old
// content, and the encoding selector that names a text's encoding:
//   0 UTF-8, 1 UTF-16 big-endian (opposite to this machine), 2 UTF-16
//   little-endian (this machine's order), 3-6 code pages converted by the
//   platform (platform/host/code_pages.h); 6 is the system code page.
// Malformed text never passes through: invalid, overlong, truncated and
// surrogate UTF-8 sequences decode to U+FFFD, and lone UTF-16 surrogates
// encode as U+FFFD. New buffers come from Vxgc::systemAlloc; callers free
// them with Vxgc::systemFree. Pure functions: any thread may call them.
#pragma once

#include <cstdint>

enum TextEncodingSelector : std::int32_t {
  kSelectorUtf8 = 0,
  kSelectorUtf16BigEndian = 1,
  kSelectorUtf16LittleEndian = 2,
  kSelectorSystemCodePage = 6,
};

// UTF-8 bytes to UTF-16 units; the number of units. With null units it only
// counts. When the units do not fit in capacity the output is emptied (first
// unit 0, when there is room for it) and 0 returned. No terminator is written.
std::int32_t decodeUtf8(const std::uint8_t* bytes, std::int32_t byteCount, char16_t* units, std::int32_t capacity);
// New NUL-terminated UTF-16 copy; a null text gives an empty one.
[[nodiscard]] char16_t* utf8ToUtf16(const char* text);

// UTF-16 units to UTF-8 bytes; the number of bytes. With null out it counts
// (3 bytes per unit at most, so a counted buffer always suffices; a count
// past 2^31-1 is the heap's too-large abort). When the bytes do not fit the
// output becomes "" and 0 is returned. No terminator.
std::int32_t encodeUtf8(const char16_t* units, std::int32_t count, std::uint8_t* out, std::int32_t size);
// New NUL-terminated UTF-8 copy of NUL-terminated units, byte-swapped first
// when swap is set; null or empty input gives "".
[[nodiscard]] char* utf16ToUtf8(const char16_t* units, bool swap);
// The bytes of one code point (a high surrogate pairs with a following low
// one: 4 bytes means both units were used); 0 when they do not fit before outEnd.
std::int32_t encodeUtf8CodePoint(char16_t unit, char16_t next, std::uint8_t* out, const std::uint8_t* outEnd);

// New UTF-8 copy of NUL-terminated text in an encoding (for selectors 1 and
// 2, text holds UTF-16 units ending in a zero unit). Null, empty text and
// unknown selectors give "".
[[nodiscard]] char* convertToUTF8(const void* text, std::int32_t selector);
// 0 for EF BB BF, 1 for FE FF, 2 for FF FE, otherwise 6 (also for null and
// texts shorter than the mark). byteCount -1: NUL-terminated.
[[nodiscard]] std::int32_t detectByteOrderMark(const std::uint8_t* bytes, std::int32_t byteCount = -1);

// Old content (SWF 5 and older) is code-page text, newer content UTF-8.
// A new UTF-8 copy: text of SWF 6 and later marked as code-page text is
// converted from the system code page, anything else copied; null gives "".
[[nodiscard]] char* toUtf8ForSwfVersion(const char* text, std::int32_t swfVersion, bool codePage);
// Null stays null; SWF 6 and later copy, older content converts to the
// platform's 8-bit text of the selector (3 and 5: Windows-1252, else the
// system code page).
[[nodiscard]] char* fromUtf8ForSwfVersion(const char* text, std::int32_t swfVersion, std::int32_t selector);

// UTF-8 text in the system code page, or null when there is nothing to
// convert or the text has no form there (callers keep the UTF-8).
[[nodiscard]] char* utf8ToSystemCodePage(const char* text);
// The script of a double-byte system code page: 1 Japanese (932), 2
// traditional Chinese (950), 3 Korean (949), 25 simplified Chinese (936);
// 0 for any other code page.
[[nodiscard]] std::int32_t systemScriptCode();
