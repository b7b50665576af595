// vm/core/toplevel_globals.cpp: the package-level functions of the builtin
// script that are native: escape and unescape, the four URI functions,
// parseInt, parseFloat, isNaN, isFinite and isXMLName. They work on UTF-16
// code units; the URI functions fail (URIError 1052) only on malformed
// input, every other function accepts any text.
//
// escape grows a text up to sixfold and encodeURI up to ninefold: a result
// past textUnitLimit (what one String holds, and what a hard heap limit
// leaves) is the catchable Error 1000, sized before its buffer is made, as is
// a buffer the system refuses.
#include <array>
#include <cmath>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>

#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/math_utils.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/core/unicode_utils.h"

namespace zemplar {

namespace {

// A set of code units below 128: bit c of word c / 32.
class UnitSet {
 public:
  constexpr explicit UnitSet(std::string_view members, std::string_view more = {}) {
    for (std::string_view part : {members, more}) {
      for (char c : part) m_words[std::uint8_t(c) / 32] |= 1u << (std::uint8_t(c) % 32);
    }
  }
  [[nodiscard]] constexpr bool contains(char16_t c) const {
    return c < 128 && (m_words[c / 32] & (1u << (c % 32))) != 0;
  }

 private:
  std::array<std::uint32_t, 4> m_words{};
};

constexpr std::string_view kAlphanumeric = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

constexpr UnitSet kEscapeSafe(kAlphanumeric, "@*_+-./");
constexpr UnitSet kUriUnreserved(kAlphanumeric, "-_.!~*'()");
constexpr UnitSet kUriReserved = UnitSet(";/?:@&=+$,#");

constexpr char kUriHexDigits[] = "0123456789ABCDEF";

// The units of a string, read through the address and width taken once:
// the coders below read every unit of texts of millions.
class UnitReader {
 public:
  explicit UnitReader(const String* s) : m_units(s->units()), m_wide(!s->is8Bit()), m_length(s->length()) {}
  [[nodiscard]] std::int32_t length() const { return m_length; }
  // No bounds check.
  [[nodiscard]] char16_t operator[](std::int32_t i) const {
    return m_wide ? static_cast<const char16_t*>(m_units)[i] : static_cast<const std::uint8_t*>(m_units)[i];
  }

 private:
  const void* m_units;
  bool m_wide;
  std::int32_t m_length;
};

// The value of a hexadecimal digit, or -1.
[[nodiscard]] int hexValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of `count` hexadecimal digits of s from `at`, or -1 when they do
// not all lie inside s or one is not a digit.
[[nodiscard]] std::int32_t hexAt(const UnitReader& s, std::int32_t at, std::int32_t count) {
  if (at < 0 || count > s.length() - at) return -1;
  std::int32_t value = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const int digit = hexValue(s[at + i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

void appendPercentByte(std::string& out, std::uint32_t byte) {
  out.push_back('%');
  out.push_back(kUriHexDigits[(byte >> 4) & 0xF]);
  out.push_back(kUriHexDigits[byte & 0xF]);
}

[[nodiscard]] String* orNullText(DudCore* core, String* s) {
  return s != nullptr ? s : core->constantString(DudCore::kNull);
}

[[noreturn]] void raiseOutOfMemory(DudCore* core, Toplevel* toplevel) {
  raiseError(core, toplevel, ErrorKind::Error, 1000);
}

// Error 1000 unless a text of `units` units stays within textUnitLimit.
void checkTextUnits(DudCore* core, Toplevel* toplevel, std::size_t units) {
  if (units > textUnitLimit()) raiseOutOfMemory(core, toplevel);
}

// What build returns; Error 1000 when the system refuses one of its buffers.
template <typename Build>
[[nodiscard]] String* buildText(DudCore* core, Toplevel* toplevel, Build&& build) {
  try {
    return build();
  } catch (const std::bad_alloc&) {
    raiseOutOfMemory(core, toplevel);
  }
}

[[nodiscard]] String* latin1String(DudCore* core, const std::string& text) {
  return core->newStringLatin1(text.data(), std::int32_t(text.size()));
}

// The units as a String; Error 1000 past textUnitLimit.
[[nodiscard]] String* utf16String(DudCore* core, Toplevel* toplevel, const std::u16string& units) {
  checkTextUnits(core, toplevel, units.size());
  return core->newStringUTF16(units.data(), std::int32_t(units.size()));
}

// The length of escape's result.
[[nodiscard]] std::size_t escapedSize(const UnitReader& s) {
  std::size_t size = 0;
  for (std::int32_t i = 0; i < s.length(); ++i) {
    const char16_t c = s[i];
    size += kEscapeSafe.contains(c) ? 1 : c < 256 ? 3 : 6;
  }
  return size;
}

// The length of encodeURI's result (an upper bound for malformed input,
// which it refuses).
[[nodiscard]] std::size_t uriEncodedSize(const UnitReader& s, bool component) {
  std::size_t size = 0;
  const std::int32_t length = s.length();
  for (std::int32_t i = 0; i < length; ++i) {
    const char16_t c = s[i];
    if (kUriUnreserved.contains(c) || (!component && kUriReserved.contains(c))) {
      size += 1;
    } else if (c < 0x80) {
      size += 3;
    } else if (c < 0x800) {
      size += 6;
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      size += 12;
      ++i;
    } else {
      size += 9;
    }
  }
  return size;
}

// The wrappers of the URI functions: the coded text, or URIError 1052
// naming the function.
String* uriFunction(ScriptObject* global, String* uri, bool encode, bool component, const char* name) {
  DudCore* core = global->core();
  String* s = orNullText(core, uri);
  Toplevel* toplevel = global->toplevel();
  String* result = encode ? Toplevel::encodeURIString(core, s, component, toplevel)
                          : Toplevel::decodeURIString(core, s, component, toplevel);
  if (result == nullptr) raiseError(core, toplevel, ErrorKind::URIError, 1052, core->newStringLatin1(name));
  return result;
}

}  // namespace

bool Toplevel::isXMLName(ScriptObject* global, Atom value) { return global->core()->isXmlNCName(value); }

String* Toplevel::escape(ScriptObject* global, String* s) {
  DudCore* core = global->core();
  const UnitReader units(orNullText(core, s));
  const std::size_t size = escapedSize(units);
  checkTextUnits(core, global->toplevel(), size);
  return buildText(core, global->toplevel(), [&] {
    std::string out;
    out.reserve(size);
    for (std::int32_t i = 0; i < units.length(); ++i) {
      const char16_t c = units[i];
      if (kEscapeSafe.contains(c)) {
        out.push_back(char(c));
      } else if (c < 256) {
        appendPercentByte(out, c);
      } else {
        out.append("%u");
        for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kUriHexDigits[(c >> shift) & 0xF]);
      }
    }
    return latin1String(core, out);
  });
}

String* Toplevel::unescape(ScriptObject* global, String* s) {
  DudCore* core = global->core();
  const UnitReader units(orNullText(core, s));
  Toplevel* toplevel = global->toplevel();
  return buildText(core, toplevel, [&] {
    const std::int32_t length = units.length();
    std::u16string out;
    out.reserve(std::size_t(length));
    for (std::int32_t i = 0; i < length;) {
      const char16_t c = units[i];
      if (c != '%') {
        out.push_back(c);
        ++i;
        continue;
      }
      // Near the end only the two-digit form fits; further in, "%u" asks for four.
      const bool fourDigits = i + 6 <= length && units[i + 1] == 'u';
      const std::int32_t start = fourDigits ? i + 2 : i + 1;
      const std::int32_t count = fourDigits ? 4 : 2;
      const std::int32_t value = hexAt(units, start, count);
      if (value < 0) {
        out.push_back('%');
        ++i;
        continue;
      }
      out.push_back(char16_t(value));
      i = start + count;
    }
    return utf16String(core, toplevel, out);
  });
}

String* Toplevel::encodeURIString(DudCore* core, String* s, bool component, Toplevel* toplevel) {
  const UnitReader units(s);
  const std::size_t size = uriEncodedSize(units, component);
  checkTextUnits(core, toplevel, size);
  return buildText(core, toplevel, [&]() -> String* {
    std::string out;
    out.reserve(size);
    const std::int32_t length = units.length();
    for (std::int32_t i = 0; i < length; ++i) {
      const char16_t c = units[i];
      if (kUriUnreserved.contains(c) || (!component && kUriReserved.contains(c))) {
        out.push_back(char(c));
        continue;
      }
      std::uint32_t v = c;
      if (c >= 0xDC00 && c <= 0xDFFF) return nullptr;
      if (c >= 0xD800 && c <= 0xDBFF) {
        if (i + 1 >= length) return nullptr;
        const char16_t d = units[i + 1];
        if (d < 0xDC00 || d > 0xDFFF) return nullptr;
        v = (std::uint32_t(c) - 0xD800) * 0x400 + (std::uint32_t(d) - 0xDC00) + 0x10000;
        ++i;
      }
      if (v < 0x80) {
        appendPercentByte(out, v);
      } else if (v < 0x800) {
        appendPercentByte(out, 0xC0 | (v >> 6));
        appendPercentByte(out, 0x80 | (v & 0x3F));
      } else if (v < 0x10000) {
        appendPercentByte(out, 0xE0 | (v >> 12));
        appendPercentByte(out, 0x80 | ((v >> 6) & 0x3F));
        appendPercentByte(out, 0x80 | (v & 0x3F));
      } else {
        appendPercentByte(out, 0xF0 | (v >> 18));
        appendPercentByte(out, 0x80 | ((v >> 12) & 0x3F));
        appendPercentByte(out, 0x80 | ((v >> 6) & 0x3F));
        appendPercentByte(out, 0x80 | (v & 0x3F));
      }
    }
    return latin1String(core, out);
  });
}

String* Toplevel::decodeURIString(DudCore* core, String* s, bool component, Toplevel* toplevel) {
  static constexpr std::uint32_t kLeastValue[5] = {0, 0, 0x80, 0x800, 0x10000};
  const UnitReader units(s);
  return buildText(core, toplevel, [&]() -> String* {
    const std::int32_t length = units.length();
    std::u16string out;
    out.reserve(std::size_t(length));
    for (std::int32_t i = 0; i < length;) {
      const char16_t c = units[i];
      if (c != '%') {
        out.push_back(c);
        ++i;
        continue;
      }
      const std::int32_t b = hexAt(units, i + 1, 2);
      if (b < 0) return nullptr;
      std::uint32_t v = std::uint32_t(b);
      std::int32_t n = 1;
      if (b >= 0x80) {
        if ((b & 0xC0) != 0xC0) return nullptr;
        n = __builtin_clz(~(std::uint32_t(b) << 24));
        if (n < 2 || n > 4 || 3 * n > length - i) return nullptr;
        v = std::uint32_t(b) & (0xFFu >> (n + 1));
        for (std::int32_t k = 1; k < n; ++k) {
          const std::int32_t at = i + 3 * k;
          const std::int32_t next = units[at] == '%' ? hexAt(units, at + 1, 2) : -1;
          if (next < 0 || (next & 0xC0) != 0x80) return nullptr;
          v = (v << 6) | (std::uint32_t(next) & 0x3F);
        }
        if (v < kLeastValue[n]) return nullptr;
      }
      if (v < 0x10000) {
        if (!component && v < 0x80 && kUriReserved.contains(char16_t(v))) {
          for (std::int32_t k = 0; k < 3; ++k) out.push_back(units[i + k]);
        } else {
          out.push_back(char16_t(v));
        }
      } else {
        if (v > 0x10FFFF) return nullptr;
        out.push_back(char16_t(0xD800 + ((v - 0x10000) >> 10)));
        out.push_back(char16_t(0xDC00 + ((v - 0x10000) & 0x3FF)));
      }
      i += 3 * n;
    }
    return utf16String(core, toplevel, out);
  });
}

String* Toplevel::encodeURI(ScriptObject* global, String* uri) {
  return uriFunction(global, uri, true, false, "encodeURI");
}
String* Toplevel::encodeURIComponent(ScriptObject* global, String* uri) {
  return uriFunction(global, uri, true, true, "encodeURIComponent");
}
String* Toplevel::decodeURI(ScriptObject* global, String* uri) {
  return uriFunction(global, uri, false, false, "decodeURI");
}
String* Toplevel::decodeURIComponent(ScriptObject* global, String* uri) {
  return uriFunction(global, uri, false, true, "decodeURIComponent");
}

double Toplevel::parseInt(ScriptObject* global, String* s, std::int32_t radix) {
  return MathUtils::parseIntDigits(orNullText(global->core(), s), radix, false);
}

double Toplevel::parseFloat(ScriptObject* global, String* s) {
  double value = 0;
  if (MathUtils::convertStringToDouble(orNullText(global->core(), s), value, false)) return value;
  return std::nan("");
}

bool Toplevel::isNaN(ScriptObject*, double d) { return d != d; }

bool Toplevel::isFinite(ScriptObject*, double d) { return std::isfinite(d); }

}  // namespace zemplar
