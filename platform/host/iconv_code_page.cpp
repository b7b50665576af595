// platform/host/iconv_code_page.cpp
#include "platform/host/iconv_code_page.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <iconv.h>

namespace {

struct CodePageIconvName {
  int codePage;
  const char* name;
};

// Code pages whose iconv name is not simply "CP" and the number.
constexpr CodePageIconvName kCodePageIconvNames[] = {
    {708, "ISO-8859-6"},        {936, "GBK"},
    {1361, "JOHAB"},            {10007, "MAC-CYRILLIC"},
    {10017, "MACUKRAINIAN"},    {10029, "MAC-CENTRALEUROPE"},
    {10079, "MAC-IS"},          {12000, "UTF-32LE"},
    {12001, "UTF-32BE"},        {20127, "ANSI_X3.4-1968"},
    {20273, "IBM273"},          {20277, "IBM277"},
    {20278, "IBM278"},          {20280, "IBM280"},
    {20284, "IBM284"},          {20285, "IBM285"},
    {20290, "IBM290"},          {20297, "IBM297"},
    {20420, "IBM420"},          {20423, "IBM423"},
    {20424, "IBM424"},          {20866, "KOI8-R"},
    {20871, "IBM871"},          {20880, "IBM880"},
    {20905, "IBM905"},          {20932, "EUC-JP"},
    {21866, "KOI8-U"},          {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},      {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},      {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},      {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},      {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"},     {38598, "ISO-8859-8"},
    {50220, "ISO-2022-JP"},     {50221, "ISO-2022-JP"},
    {50222, "ISO-2022-JP"},     {50225, "ISO-2022-KR"},
    {51932, "EUC-JP"},          {51936, "EUC-CN"},
    {51949, "EUC-KR"},          {54936, "GB18030"},
    {65000, "UTF-7"},
};

// Names "CP<n>" live here, one per code page, made on first use.
constexpr int kCpNameLength = 12;

const char* utf16IconvName() { return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE"; }

// Opens a converter for the code page, or returns (iconv_t)-1.
iconv_t openCodePageIconv(int codePage, bool toCodePage) {
  const char* name = iconvNameOfCodePage(codePage);
  char generic[kCpNameLength];
  if (name == nullptr) {
    if (codePage <= 0 || codePage > 99999) return iconv_t(-1);
    std::snprintf(generic, sizeof generic, "CP%d", codePage);
    name = generic;
  }
  return toCodePage ? iconv_open(name, utf16IconvName()) : iconv_open(utf16IconvName(), name);
}

class IconvHandle {
 public:
  IconvHandle(int codePage, bool toCodePage) : handle(openCodePageIconv(codePage, toCodePage)) {}
  ~IconvHandle() {
    if (isOpen()) iconv_close(handle);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  [[nodiscard]] bool isOpen() const { return handle != iconv_t(-1); }
  [[nodiscard]] iconv_t get() const { return handle; }

 private:
  iconv_t handle;
};

// Appends the output of one iconv call (or of the state flush when in is
// null) to out, growing it as needed. Returns false with errno set when the
// call stopped for anything but a full output buffer.
bool runIconvInto(iconv_t cd, char** in, std::size_t* inLeft, std::string& out) {
  for (;;) {
    const std::size_t used = out.size();
    const std::size_t room = (inLeft != nullptr ? *inLeft * 4 : 0) + 16;
    out.resize(used + room);
    char* outPtr = out.data() + used;
    std::size_t outLeft = room;
    const std::size_t result = iconv(cd, in, inLeft, &outPtr, &outLeft);
    out.resize(used + (room - outLeft));
    if (result != std::size_t(-1)) return true;
    if (errno != E2BIG) return false;
  }
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

const char* iconvNameOfCodePage(int codePage) {
  for (const CodePageIconvName& entry : kCodePageIconvNames)
    if (entry.codePage == codePage) return entry.name;
  return nullptr;
}

bool iconvSupportsCodePage(int codePage) { return IconvHandle(codePage, false).isOpen(); }

std::optional<std::u16string> iconvDecodeCodePage(int codePage, std::string_view bytes) {
  IconvHandle cd(codePage, false);
  if (!cd.isOpen()) return std::nullopt;
  std::string raw;
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  if (!runIconvInto(cd.get(), &in, &inLeft, raw)) return std::nullopt;
  if (!runIconvInto(cd.get(), nullptr, nullptr, raw)) return std::nullopt;
  std::u16string text(raw.size() / 2, u'\0');
  std::memcpy(text.data(), raw.data(), text.size() * 2);
  return text;
}

std::optional<std::string> iconvEncodeCodePage(int codePage, std::u16string_view text,
                                               std::optional<char> lossByte) {
  IconvHandle cd(codePage, true);
  if (!cd.isOpen()) return std::nullopt;
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data() + at));
    std::size_t inLeft = (text.size() - at) * 2;
    const bool finished = runIconvInto(cd.get(), &in, &inLeft, out);
    at = text.size() - inLeft / 2;
    if (finished) break;
    if (!lossByte) return std::nullopt;
    // EILSEQ (no form, or a lone low surrogate) or EINVAL (a high surrogate
    // at the end). The loss byte is written in the initial shift state, so
    // stateful encodings (ISO-2022) read it as itself.
    if (!runIconvInto(cd.get(), nullptr, nullptr, out)) return std::nullopt;
    out += *lossByte;
    const bool pair = isHighSurrogate(text[at]) && at + 1 < text.size() && isLowSurrogate(text[at + 1]);
    at += pair ? 2 : 1;
  }
  if (!runIconvInto(cd.get(), nullptr, nullptr, out)) return std::nullopt;
  return out;
}
