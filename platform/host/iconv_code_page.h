// platform/host/iconv_code_page.h: conversions between Windows code pages and
// UTF-16 through the C library's iconv, for every code page the host does not
// convert by table. Owns the mapping from Windows code page numbers to iconv's
// names; does not own the fallbacks (code_pages.h decides what a missing
// converter or invalid input becomes).
#pragma once
#include <optional>
#include <string>
#include <string_view>

// The iconv name for a Windows code page, or null when none is known. A name
// being known does not promise that this C library has its converter.
[[nodiscard]] const char* iconvNameOfCodePage(int codePage);
// Whether this C library can convert the code page.
[[nodiscard]] bool iconvSupportsCodePage(int codePage);

// The text of bytes in the code page; nullopt when there is no converter or
// the bytes are not valid in it (an invalid or incomplete sequence).
[[nodiscard]] std::optional<std::u16string> iconvDecodeCodePage(int codePage, std::string_view bytes);
// The bytes of text in the code page; a character without a form in it, and
// a lone surrogate, becomes lossByte. nullopt when there is no converter, or
// when such a character occurs and there is no loss byte.
[[nodiscard]] std::optional<std::string> iconvEncodeCodePage(int codePage, std::u16string_view text,
                                                             std::optional<char> lossByte);
