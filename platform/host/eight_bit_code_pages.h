// platform/host/eight_bit_code_pages.h: the 8-bit code pages the host converts
// by table instead of through iconv: Windows-1252 and Mac Roman. Bytes below
// 0x80 are ASCII in both. In Windows-1252 bytes 0xA0..0xFF are U+00A0..U+00FF,
// and the five bytes the published table leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) stand for the code points of the same value, so every byte
// converts and converts back.
#pragma once
#include <cstdint>

inline constexpr int kCodePageWindows1252 = 1252;
inline constexpr int kCodePageMacRoman = 10000;
inline constexpr int kCodePageLatin1 = 28591;

[[nodiscard]] char16_t windows1252ToUnicode(std::uint8_t byte);
[[nodiscard]] char16_t macRomanToUnicode(std::uint8_t byte);
// The byte for a code point, or -1 when the code page has none.
[[nodiscard]] int unicodeToWindows1252(char32_t codePoint);
[[nodiscard]] int unicodeToMacRoman(char32_t codePoint);
