// The player core's text paths on arbitrary bytes: the UTF-8 decoders (the
// counting and writing forms must agree, a short buffer is refused, the
// output holds no lone surrogate and survives the round trip through UTF-8),
// number parsing and printing (parsed text prints and parses back to the same
// 15 significant digits), URL-variable decoding (every step consumes input
// and stays within it) and the percent-encoder. Any mismatch traps.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gc/system_alloc.h"
#include "player/core/c_string_utils.h"
#include "player/core/number_format.h"
#include "player/core/number_text.h"
#include "player/core/sprax_string.h"
#include "player/core/text_encoding.h"
#include "player/core/url_variables.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool hasLoneSurrogate(const char16_t* u, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (u[i] >= 0xD800 && u[i] <= 0xDBFF) {
      if (i + 1 >= n || u[i + 1] < 0xDC00 || u[i + 1] > 0xDFFF) return true;
      ++i;
    } else if (u[i] >= 0xDC00 && u[i] <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

void fuzzUtf8(const std::uint8_t* data, std::int32_t size, const std::string& text) {
  const std::int32_t count = decodeUtf8(data, size, nullptr, 0);
  check(count >= 0 && count <= size);
  std::vector<char16_t> units(std::size_t(count) + 1);
  check(decodeUtf8(data, size, units.data(), count) == count);
  check(!hasLoneSurrogate(units.data(), std::size_t(count)));
  if (count > 0) check(decodeUtf8(data, size, units.data(), count - 1) == 0 && (count == 1 || units[0] == 0));

  char16_t* wide = utf8ToUtf16(text.c_str());
  char* utf8 = utf16ToUtf8(wide, false);
  char16_t* again = utf8ToUtf16(utf8);
  check(std::u16string(wide) == std::u16string(again));
  const std::int32_t n = static_cast<std::int32_t>(std::u16string(wide).size());
  check(encodeUtf8(wide, n, nullptr, 0) >= static_cast<std::int32_t>(std::strlen(utf8)));
  Vxgc::systemFree(again);
  Vxgc::systemFree(utf8);
  Vxgc::systemFree(wide);

  char* swapped = utf16ToUtf8(reinterpret_cast<const char16_t*>(units.data()), true);
  Vxgc::systemFree(swapped);
}

void fuzzNumbers(const std::string& text) {
  std::int32_t value = 0;
  for (std::int32_t radix : {2, 8, 10, 16, 36}) {
    (void)stringToIntRadix(text.c_str(), &value, radix, false);
    (void)stringToIntRadix(text.c_str(), &value, radix, true);
  }
  (void)parseDecimalInt(text.c_str());
  double parsed = 0;
  if (!stringToDouble(text.c_str(), &parsed, false)) return;
  char* printed = numberToString(parsed);
  check(std::strlen(printed) < kNumberTextCapacity);
  double back = 0;
  check(stringToDouble(printed, &back, true) == std::isfinite(parsed));
  // Fifteen significant digits survive the trip (subnormals hold fewer, and
  // the largest doubles round up past the range).
  if (parsed == 0 || (std::fabs(parsed) >= 1e-300 && std::fabs(parsed) <= 1e300)) {
    check(back == parsed || std::fabs(back - parsed) <= std::fabs(parsed) * 1e-14);
  }
  Vxgc::systemFree(printed);
  (void)doubleToUInt32(parsed);
}

struct NullTarget : URLVariableTarget {
  void setStringMemberByName(const char* name, const char* value) override {
    check(name != nullptr && name[0] != 0 && value != nullptr);
  }
};

void fuzzUrl(const std::string& text, std::uint8_t flags) {
  const bool useCodePage = flags & 1;
  const bool keepZero = flags & 2;
  const bool formMode = flags & 4;
  const bool convert = flags & 8;
  const std::int32_t version = 4 + (flags >> 4) % 8;
  SpraxString out("");
  const char* end = text.c_str() + std::strlen(text.c_str());
  for (const char* p = text.c_str(); *p != 0;) {
    const char* next = decodeURLChar(p, out, version, useCodePage, keepZero, formMode, convert);
    check(next > p && next <= end);
    p = next;
  }
  NullTarget target;
  parseURLVariables(&target, text.c_str(), useCodePage, version, flags & 16, convert, nullptr);
  (void)urlsDiffer(text.c_str(), "http://x/");
  char* encoded = percentEncodeUTF8(SpraxString(text.c_str()), flags & 32);
  Vxgc::systemFree(encoded);
  SpraxString url("");
  url.appendURLEncoded(text.c_str(), version, flags & 64, useCodePage);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  const std::uint8_t mode = data[0];
  const std::uint8_t* rest = data + 1;
  const auto n = static_cast<std::int32_t>(size - 1);
  const std::string text(reinterpret_cast<const char*>(rest), std::size_t(n));  // up to the first NUL as C text
  switch (mode % 3) {
    case 0:
      fuzzUtf8(rest, n, text);
      break;
    case 1:
      fuzzNumbers(text);
      break;
    default:
      fuzzUrl(text, mode);
      break;
  }
  return 0;
}
