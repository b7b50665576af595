// platform/host/code_pages.cpp
#include "platform/host/code_pages.h"

#include <cassert>
#include <cstring>

#include "gc/system_alloc.h"
#include "platform/host/eight_bit_code_pages.h"
#include "platform/host/host_settings.h"
#include "platform/host/iconv_code_page.h"
#include "platform/host/utf_text.h"

namespace {

// Converts text by first choosing a route for the code page number, then running a table, the
// UTF-8 routines or iconv. UTF-16 goes between the forms at the centre: decoding produces it and
// encoding consumes it, so a conversion from one byte encoding to another is a decode followed by
// an encode. The C-string functions wrap this pair, handle null and UTF-16 byte input before it,
// choose a fallback when it answers nullopt, and copy the result into a system allocation. UTF-8
// to Windows-1252 under the caller's flag is the exception, with a byte scanner of its own.
enum class CodePageRoute { kUtf8, kWindows1252, kLatin1, kMacRoman, kIconv };

CodePageRoute routeOfCodePage(int codePage) {
  switch (codePage) {
    case kCodePageUtf8: return CodePageRoute::kUtf8;
    case kCodePageWindows1252: return CodePageRoute::kWindows1252;
    case kCodePageLatin1: return CodePageRoute::kLatin1;
    case kCodePageMacRoman: return CodePageRoute::kMacRoman;
    default: break;
  }
  // A number iconv cannot convert shares the Mac Roman route, and getSystemCodePage relies on this
  // to detect such a setting.
  return iconvSupportsCodePage(codePage) ? CodePageRoute::kIconv : CodePageRoute::kMacRoman;
}

bool isUtf16CodePage(int codePage) {
  return codePage == kCodePageUtf16LittleEndian || codePage == kCodePageUtf16BigEndian;
}

bool isAsciiBytes(std::string_view bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

char* copyToSystemString(std::string_view text) {
  auto* copy = static_cast<char*>(Vxgc::systemAlloc(text.size() + 1, 0));
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

char16_t* copyToSystemUtf16(std::u16string_view text) {
  auto* copy = static_cast<char16_t*>(Vxgc::systemAlloc((text.size() + 1) * sizeof(char16_t), 0));
  if (!text.empty()) std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
  copy[text.size()] = 0;
  return copy;
}

// Bytes as units of the code page's byte order, up to the first zero unit.
// The whole units of length bytes up to the first zero unit; an odd last
// byte is dropped. Nothing past the length is read.
std::u16string readUtf16Bytes(const char* bytes, std::size_t length, int codePage) {
  const bool bigEndian = codePage == kCodePageUtf16BigEndian;
  std::u16string units;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  // Testing i + 1 keeps both bytes of a unit inside the length: with 5 bytes, units are read at 0
  // and 2 and the last byte is left.
  for (std::size_t i = 0; i + 1 < length; i += 2) {
    const char16_t unit = bigEndian ? char16_t(p[i] << 8 | p[i + 1]) : char16_t(p[i + 1] << 8 | p[i]);
    if (unit == 0) break;
    units += unit;
  }
  return units;
}

char* writeUtf16Bytes(std::u16string_view units, int codePage) {
  const bool bigEndian = codePage == kCodePageUtf16BigEndian;
  const std::size_t size = (units.size() + 1) * 2;
  auto* out = static_cast<unsigned char*>(Vxgc::systemAlloc(size, 0));
  // Runs one step past the text to write the zero unit that ends it. The unit 0x0041 is stored as
  // 41 00 in little-endian order and 00 41 in big-endian order.
  for (std::size_t i = 0; i <= units.size(); ++i) {
    const char16_t unit = i < units.size() ? units[i] : 0;
    out[2 * i + (bigEndian ? 1 : 0)] = static_cast<unsigned char>(unit & 0xFF);
    out[2 * i + (bigEndian ? 0 : 1)] = static_cast<unsigned char>(unit >> 8);
  }
  return reinterpret_cast<char*>(out);
}

template <typename ByteToUnicode>
std::u16string decodeByTable(std::string_view bytes, ByteToUnicode toUnicode) {
  std::u16string text;
  text.reserve(bytes.size());
  for (char c : bytes) text += toUnicode(static_cast<std::uint8_t>(c));
  return text;
}

template <typename UnicodeToByte>
std::optional<std::string> encodeByTable(std::u16string_view text, std::optional<char> lossByte,
                                         UnicodeToByte toByte) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // The decoder moves `at` past the units it consumed, which is the loop's only advance. The
    // lookup therefore works on whole code points, and one without a form costs one loss byte
    // however many units it took.
    const int byte = toByte(host::decodeUtf16Sequence(text, at));
    if (byte >= 0) {
      bytes += char(byte);
    } else if (lossByte) {
      bytes += *lossByte;
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

int latin1Byte(char32_t codePoint) { return codePoint <= 0xFF ? int(codePoint) : -1; }
char16_t latin1Unit(std::uint8_t byte) { return byte; }

// The code page of an encoding kind of the platform (kinds 4 to 6).
int codePageOfEncodingKind(int kind, bool flag) {
  // Tested before the flag, so the flag has no effect on Mac Roman text; it matters only for the
  // platform default kind.
  if (kind == kEncodingMacRoman) return kCodePageMacRoman;
  if (kind == kEncodingWindowsLatin1 || flag) return kCodePageWindows1252;
  return getSystemCodePage(nullptr);
}

// UTF-8 forms of the Windows-1252 bytes 0x80..0x9F, matched byte by byte.
struct Windows1252Utf8Forms {
  char bytes[32][4];
  std::uint8_t length[32];
};

// Built once, on first use, by encoding each of the 32 table characters. Byte 0x80, the euro sign,
// is stored as E2 82 AC with length 3.
const Windows1252Utf8Forms& windows1252Utf8Forms() {
  static const Windows1252Utf8Forms forms = [] {
    Windows1252Utf8Forms made{};
    for (int i = 0; i < 32; ++i) {
      std::string utf8;
      host::appendUtf8(utf8, windows1252ToUnicode(std::uint8_t(0x80 + i)));
      assert(utf8.size() <= 3 && "forms of the table are 2 or 3 bytes");
      std::memcpy(made.bytes[i], utf8.data(), utf8.size());
      made.length[i] = std::uint8_t(utf8.size());
    }
    return made;
  }();
  return forms;
}

// Called only for leads from 0xC4 up, after the scanner has dealt with the lower ones. The 5 and 6
// byte lengths belong to the older, longer UTF-8 forms.
int utf8SequenceLengthOfLead(unsigned char lead) {
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  return 6;
}

// The Windows-1252 form of UTF-8 text. Lead bytes C1..C3 are decoded without
// checks, other bytes up to C0 pass unchanged, and a longer sequence becomes
// the table's byte or "?", skipping the length its lead byte announces.
std::string utf8ToWindows1252(std::string_view text) {
  const Windows1252Utf8Forms& forms = windows1252Utf8Forms();
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte <= 0xC0) {
      out += char(byte);
      i += 1;
    } else if (byte <= 0xC3) {
      const unsigned char next = i + 1 < n ? static_cast<unsigned char>(text[i + 1]) : 0;
      // The low six bits of both bytes are joined: C3 A9 gives 0xC0 | 0x29 = 0xE9. A lead that
      // ends the text is joined with 0, so a final C3 becomes 0xC0.
      out += char(((byte & 0x3F) << 6 | (next & 0x3F)) & 0xFF);
      i += 2;
    } else {
      int match = -1;
      for (int entry = 0; entry < 32 && match < 0; ++entry) {
        const std::size_t length = forms.length[entry];
        // The remaining length is checked first, so a sequence cut off by the end of the text is
        // never compared beyond it.
        if (n - i >= length && std::memcmp(text.data() + i, forms.bytes[entry], length) == 0) match = entry;
      }
      out += match >= 0 ? char(0x80 + match) : '?';
      // Skipping the whole sequence yields one "?" per character: E4 BD A0 gives one and moves on
      // by 3. The step may pass the end of a cut-off sequence, which the loop condition then
      // catches.
      i += match >= 0 ? forms.length[match] : std::size_t(utf8SequenceLengthOfLead(byte));
    }
  }
  return out;
}

}  // namespace

std::optional<std::u16string> decodeCodePageText(int codePage, std::string_view bytes) {
  assert(!isUtf16CodePage(codePage) && "UTF-16 is not a byte code page");
  switch (routeOfCodePage(codePage)) {
    case CodePageRoute::kUtf8: return host::utf8ToUtf16(bytes);
    case CodePageRoute::kWindows1252: return decodeByTable(bytes, windows1252ToUnicode);
    case CodePageRoute::kLatin1: return decodeByTable(bytes, latin1Unit);
    case CodePageRoute::kMacRoman: return decodeByTable(bytes, macRomanToUnicode);
    // The only route that can answer nullopt; the others produce a string for any bytes.
    case CodePageRoute::kIconv: return iconvDecodeCodePage(codePage, bytes);
  }
  return std::nullopt;
}

std::optional<std::string> encodeCodePageText(int codePage, std::u16string_view text,
                                              std::optional<char> lossByte) {
  assert(!isUtf16CodePage(codePage) && "UTF-16 is not a byte code page");
  switch (routeOfCodePage(codePage)) {
    // The loss byte plays no part here, as this route always yields a string.
    case CodePageRoute::kUtf8: return host::utf16ToUtf8(text);
    case CodePageRoute::kWindows1252: return encodeByTable(text, lossByte, unicodeToWindows1252);
    case CodePageRoute::kLatin1: return encodeByTable(text, lossByte, latin1Byte);
    case CodePageRoute::kMacRoman: return encodeByTable(text, lossByte, unicodeToMacRoman);
    case CodePageRoute::kIconv: return iconvEncodeCodePage(codePage, text, lossByte);
  }
  return std::nullopt;
}

int getSystemCodePage(const CodePageSupport* handler) {
  const int codePage = hostSystemCodePage();
  // UTF-16 is turned away here because callers pass the result straight to the byte code page
  // conversions, which assert against it.
  if (codePage == 0 || isUtf16CodePage(codePage)) return kCodePageMacRoman;
  // Reduces an unconvertible number to the Mac Roman one, so callers get a page that matches the
  // conversion used. The handler is not asked in this case.
  if (routeOfCodePage(codePage) == CodePageRoute::kMacRoman) return kCodePageMacRoman;
  if (handler != nullptr && !handler->isSupported(codePage)) return kCodePageMacRoman;
  return codePage;
}

char16_t* codePageBytesToUtf16(const char* bytes, std::size_t length, int codePage) {
  if (bytes == nullptr) return copyToSystemUtf16({});
  if (isUtf16CodePage(codePage)) return copyToSystemUtf16(readUtf16Bytes(bytes, length, codePage));
  std::string_view text(bytes, length);
  // Without a NUL, find answers npos and substr keeps the whole view.
  text = text.substr(0, text.find('\0'));
  std::optional<std::u16string> decoded = decodeCodePageText(codePage, text);
  return copyToSystemUtf16(decoded ? *decoded : host::utf8ToUtf16(text));
}

char16_t* codePageBytesToUtf16(const char* bytes, int codePage) {
  return codePageBytesToUtf16(bytes, bytes != nullptr ? std::strlen(bytes) : 0, codePage);
}

char* utf16ToCodePageBytes(const char16_t* text, int codePage) {
  const std::u16string_view units = text != nullptr ? std::u16string_view(text) : std::u16string_view();
  if (isUtf16CodePage(codePage)) return writeUtf16Bytes(units, codePage);
  // With "?" as loss byte the table routes cannot fail, so the UTF-8 fallback below serves iconv
  // failures alone.
  std::optional<std::string> encoded = encodeCodePageText(codePage, units, '?');
  return copyToSystemString(encoded ? *encoded : host::utf16ToUtf8(units));
}

char* codePageToUtf8(const char* bytes, int kind, bool flag, int /*spare*/) {
  if (bytes == nullptr || bytes[0] == '\0') return copyToSystemString({});
  const std::string_view text(bytes);
  // Handled ahead of the range check below, which starts at Mac Roman and would reject this kind.
  if (kind == kEncodingWindows1252) {
    return copyToSystemString(host::utf16ToUtf8(decodeByTable(text, windows1252ToUnicode)));
  }
  if (kind < kEncodingMacRoman || kind > kEncodingPlatformDefault) return copyToSystemString({});
  // Pure ASCII is copied without looking up a code page, so it does not depend on the system
  // setting or on iconv.
  if (isAsciiBytes(text)) return copyToSystemString(text);
  const int codePage = codePageOfEncodingKind(kind, flag);
  std::optional<std::u16string> decoded = decodeCodePageText(codePage, text);
  return copyToSystemString(decoded ? host::utf16ToUtf8(*decoded) : std::string());
}

char* utf8ToCodePage(const char* utf8, bool flag) {
  if (utf8 == nullptr || utf8[0] == '\0') return copyToSystemString({});
  const std::string_view text(utf8);
  if (isAsciiBytes(text)) return copyToSystemString(text);
  if (flag) return copyToSystemString(utf8ToWindows1252(text));
  const int codePage = getSystemCodePage(nullptr);
  // No loss byte is given, so in the table routes a single character without a form discards the
  // whole text, unlike the flagged path above.
  std::optional<std::string> encoded = encodeCodePageText(codePage, host::utf8ToUtf16(text), std::nullopt);
  return copyToSystemString(encoded ? *encoded : std::string());
}
