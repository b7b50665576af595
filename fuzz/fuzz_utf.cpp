// UTF-8 and UTF-16 conversion from raw bytes: the bytes are read as UTF-8
// (strict and lenient) and, in pairs, as UTF-16, by the buffer conversions
// and by String creation. Counting and converting forms must agree, a short
// output buffer must be refused rather than overrun, text that strict
// decoding accepts must survive the round trip through UTF-8, and Strings
// must hold exactly the units the buffer conversions give. Any mismatch traps.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "tests/support/standalone_runtime.h"
#include "vm/core/dud_core.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/core/unicode_utils.h"

namespace {

using namespace zemplar;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

std::vector<char16_t> decode(const std::uint8_t* data, std::int32_t size, bool strict) {
  const std::int32_t count = utf8ToUtf16(data, size, nullptr, 0, strict);
  if (count < 0) {
    check(strict);
    return {};
  }
  check(count <= size);
  std::vector<char16_t> units(count);
  check(utf8ToUtf16(data, size, units.data(), count, strict) == count);
  if (count > 0) check(utf8ToUtf16(data, size, units.data(), count - 1, strict) == -1);
  return units;
}

std::vector<std::uint8_t> encode(const std::vector<char16_t>& units, bool& ok) {
  const auto count = std::int32_t(units.size());
  const std::int32_t size = utf16ToUtf8(units.data(), count, nullptr, 0);
  ok = size >= 0;
  if (!ok) {
    check(count > 0 && units.back() >= 0xD800 && units.back() <= 0xDBFF);
    return {};
  }
  check(size <= 3 * count);
  std::vector<std::uint8_t> bytes(size);
  check(utf16ToUtf8(units.data(), count, bytes.data(), size) == size);
  if (size > 0) check(utf16ToUtf8(units.data(), count, bytes.data(), size - 1) == -1);
  return bytes;
}

using Runtime = vm_support::StandaloneRuntime;

bool sameUnits(const String* s, const std::vector<char16_t>& units) {
  if (s->length() != std::int32_t(units.size())) return false;
  for (std::int32_t i = 0; i < s->length(); ++i) {
    if (s->codeUnitAt(i) != units[std::size_t(i)]) return false;
  }
  return true;
}

void checkStrings(DudCore* core, const std::uint8_t* data, std::int32_t size,
                  const std::vector<char16_t>& lenient, const std::vector<char16_t>& units) {
  String* fromUtf8 = String::createUTF8(core, data, size);
  check(fromUtf8 != nullptr && sameUnits(fromUtf8, lenient));
  String* strict = String::createUTF8(core, data, size, String::kAutoWidth, false, true);
  check((strict != nullptr) == (utf8ToUtf16(data, size, nullptr, 0, true) >= 0));
  if (strict != nullptr) check(sameUnits(strict, lenient));

  String* fromUtf16 = String::createUTF16(core, units.data(), std::int32_t(units.size()));
  check(fromUtf16 != nullptr && sameUnits(fromUtf16, units));
  // The UTF-8 view of any string decodes strictly back to it, with lone
  // surrogates replaced.
  TempUtf8String view(fromUtf16);
  check(std::int32_t(std::strlen(view.c_str())) <= view.length());
  check(utf8ToUtf16(view.bytes(), view.length(), nullptr, 0, true) >= 0);
  if (size > 0) {
    const std::int32_t n = fromUtf8->length();
    const std::int32_t end = data[0] % (size + 1);
    const std::int32_t start = end / 2;
    String* part = String::substringRange(fromUtf8, start, end);
    check(part->length() == std::max(0, std::min(end, n) - std::min(start, n)));
    for (std::int32_t i = 0; i < part->length(); ++i) check(part->codeUnitAt(i) == fromUtf8->codeUnitAt(start + i));
    String* joined = String::append(part, fromUtf16);
    check(joined->length() == part->length() + fromUtf16->length());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const auto length = std::int32_t(size);
  static Runtime runtime(false);

  const std::vector<char16_t> lenient = decode(data, length, false);
  const bool strictOk = utf8ToUtf16(data, length, nullptr, 0, true) >= 0;
  if (strictOk) {
    const std::vector<char16_t> strict = decode(data, length, true);
    check(strict == lenient);
    // Strict text without encoded surrogates is reproduced byte for byte.
    bool surrogates = false;
    for (char16_t u : strict) surrogates |= u >= 0xD800 && u <= 0xDFFF;
    bool ok = false;
    const std::vector<std::uint8_t> bytes = encode(strict, ok);
    if (!surrogates)
      check(ok && bytes.size() == size && (size == 0 || std::memcmp(bytes.data(), data, size) == 0));
  }

  // The same bytes as 16-bit units: the UTF-8 form decodes back to the same
  // units with every lone surrogate replaced by U+FFFD.
  std::vector<char16_t> units(size / 2);
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  bool ok = false;
  const std::vector<std::uint8_t> bytes = encode(units, ok);
  if (ok) {
    const std::vector<char16_t> back = decode(bytes.data(), std::int32_t(bytes.size()), true);
    std::size_t j = 0;
    for (std::size_t i = 0; i < units.size(); ++i, ++j) {
      check(j < back.size());
      const char16_t u = units[i];
      const bool high = u >= 0xD800 && u <= 0xDBFF;
      const bool low = u >= 0xDC00 && u <= 0xDFFF;
      if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        check(back[j] == u && back[j + 1] == units[i + 1]);
        ++i;
        ++j;
      } else if (high || low) {
        check(back[j] == 0xFFFD);
      } else {
        check(back[j] == u);
      }
    }
    check(j == back.size());
  }

  {
    Vxgc::EnterFrame frame;
    const bool ran = frame.run([&] {
      Vxgc::GCAutoEnter enter(runtime.gc);
      checkStrings(runtime.core, data, length, lenient, units);
    });
    check(ran);
  }

  std::uint32_t code = 0;
  const std::int32_t consumed = utf8DecodeChar(data, length, code);
  check(consumed >= 0 && consumed <= 3 && consumed <= length);
  if (consumed > 0) {
    std::uint8_t again[6];
    check(utf8EncodeChar(code, again) == consumed);
    check(std::memcmp(again, data, std::size_t(consumed)) == 0);
  }
  return 0;
}
