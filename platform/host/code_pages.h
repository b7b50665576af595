// platform/host/code_pages.h: the platform's text conversions between UTF-8,
// UTF-16 and 8-bit or multi-byte code pages, and its system code page (a host
// setting, UTF-8 by default; see host_settings.h). Code pages are Windows code
// page numbers: 1200 and 1201 are UTF-16 little- and big-endian, 65001 UTF-8;
// UTF-8, Latin-1, Mac Roman and Windows-1252 convert by table, every other
// through iconv, and a number the host cannot convert means Mac Roman.
//
// The C-string functions return a new NUL-terminated buffer from
// Vxgc::systemAlloc that the caller frees with Vxgc::systemFree; they never
// return null and never fail (they fall back as documented).
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

inline constexpr int kCodePageUtf16LittleEndian = 1200;
inline constexpr int kCodePageUtf16BigEndian = 1201;

// Encoding kinds of the player's text conversions that the platform converts
// (the player converts kinds 0 to 2: UTF-8, UTF-16 big- and little-endian).
enum TextEncodingKind : int {
  kEncodingWindows1252 = 3,      // by table
  kEncodingMacRoman = 4,
  kEncodingWindowsLatin1 = 5,    // Windows-1252 again
  kEncodingPlatformDefault = 6,  // Windows-1252 with the caller's flag, else the system code page
};

// What the player's character-set handler answers: whether it converts a
// code page. The player implements it.
class CodePageSupport {
 public:
  virtual ~CodePageSupport() = default;
  [[nodiscard]] virtual bool isSupported(int codePage) const = 0;
};

// The system code page; 10000 (Mac Roman) when the setting is 0, when the host
// cannot convert it, or when the handler (may be null) does not support it.
[[nodiscard]] int getSystemCodePage(const CodePageSupport* handler);

// length bytes in a code page to UTF-16; no terminator is needed and no
// byte past the length is read. For 1200 and 1201 the bytes are UTF-16
// already: their whole units up to the first zero unit (an odd last byte is
// dropped). For the other code pages the bytes up to the first NUL; bytes
// that are invalid in the code page are read as UTF-8 instead.
[[nodiscard]] char16_t* codePageBytesToUtf16(const char* bytes, std::size_t length, int codePage);
// The same for NUL-terminated bytes: the bytes before the first NUL. Nothing
// past that NUL is read, so UTF-16 text, whose units may hold zero bytes,
// ends at its first zero byte here: text of 1200 and 1201 goes with its
// length to the form above.
[[nodiscard]] char16_t* codePageBytesToUtf16(const char* bytes, int codePage);
// NUL-terminated UTF-16 to bytes in a code page; a character without a form in
// it becomes "?". For 1200 and 1201 the result is the units in that byte
// order, ended by a zero unit. Null text gives an empty result.
[[nodiscard]] char* utf16ToCodePageBytes(const char16_t* text, int codePage);
// NUL-terminated bytes of an encoding kind (3 to 6) to UTF-8. Null or empty
// bytes, an unknown kind, or bytes invalid in the code page give "". The last
// argument is not used.
[[nodiscard]] char* codePageToUtf8(const char* bytes, int kind, bool flag, int spare = 0);
// UTF-8 to the platform's default 8-bit text: Windows-1252 with the flag (a
// character without a form becomes "?"), else the system code page (a
// character without a form makes the whole result ""). ASCII is copied.
[[nodiscard]] char* utf8ToCodePage(const char* utf8, bool flag);

// The conversions behind the functions above, for C++ callers. Decoding
// answers nullopt for bytes invalid in the code page; encoding answers
// nullopt for a character without a form when there is no loss byte.
// Neither handles 1200 and 1201.
[[nodiscard]] std::optional<std::u16string> decodeCodePageText(int codePage, std::string_view bytes);
[[nodiscard]] std::optional<std::string> encodeCodePageText(int codePage, std::u16string_view text,
                                                            std::optional<char> lossByte);
