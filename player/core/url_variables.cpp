// player/core/url_variables.cpp: URL-variable decoding and URL comparison.
#include "player/core/url_variables.h"

#include <cstring>

#include "gc/system_alloc.h"
#include "player/core/c_string_utils.h"
#include "player/core/text_encoding.h"
#include "vm/core/string.h"
#include "vm/core/dud_core.h"
#include "vm/core/script_object.h"

namespace {

// Decodes URL text one unit at a time: each step takes a position, appends what it decoded to a
// string and returns the position behind it. Variable parsing cuts the raw text into names and
// values while decoding, then hands each pair to the older-model target and the ActionScript 3
// object, whichever are given. URL comparison runs the same decoder over whole URLs with fixed
// settings and compares the results without regard to case.
bool isFormReserved(int c) { return c == '+' || c == '&' || c == '%' || c == '='; }

// The byte of a "%XX" escape at p, or -1 when p holds no complete escape.
int escapedByte(const char* p) {
  if (p[0] != '%') return -1;
  const int hi = hexDigitValue(p[1]);
  if (hi < 0) return -1;
  const int lo = hexDigitValue(p[2]);
  if (lo < 0) return -1;
  return hi << 4 | lo;
}

// A run of escaped bytes from p, converted from the system code page.
const char* appendCodePageRun(const char* p, SpraxString& out, bool formMode) {
  // The run is gathered before converting so that a character whose bytes span several escapes
  // reaches the converter whole.
  SpraxString bytes("");
  // A zero byte ends the run too: the conversion reads NUL-terminated bytes.
  for (int c = escapedByte(p); c > 0 && !(formMode && isFormReserved(c)); c = escapedByte(p)) {
    bytes.appendChar(char(c));
    p += 3;
  }
  char* utf8 = convertToUTF8(bytes.c_str(), kSelectorSystemCodePage);
  out.append(utf8);
  Vxgc::systemFree(utf8);
  return p;
}

bool containsUseCodepageTrue(const char* text) {
  static constexpr char kWord[] = "useCodepage";
  constexpr std::size_t kWordLength = sizeof kWord - 1;
  for (const char* p = text; *p != 0; ++p) {
    if (compareIgnoreCaseN(p, kWord, kWordLength) != 0) continue;
    const char* after = p + kWordLength;
    // Testing for the end first keeps after + 1 inside the text. Only four characters are
    // compared, so "useCodepage=trueish" matches too.
    if (*after != 0 && compareIgnoreCaseN(after + 1, "true", 4) == 0) return true;
  }
  return false;
}

// Decodes up to one of the stop bytes (or the end) into out.
const char* decodeUntil(const char* p, const char* stops, SpraxString& out, std::int32_t swfVersion,
                        bool useCodePage, bool convertCodePage) {
  // Stops are looked for in the raw text, so an escaped separator is data: "a=1%262&b=3" gives a
  // the value "1&2" and b the value "3".
  while (*p != 0 && std::strchr(stops, *p) == nullptr) {
    p = decodeURLChar(p, out, swfVersion, useCodePage, false, false, convertCodePage);
  }
  return p;
}

}  // namespace

// Input must stand on a character, not on the terminator; the loops here test for that first. Each
// call then moves at least one byte, which is what ends them.
const char* decodeURLChar(const char* input, SpraxString& out, std::int32_t swfVersion, bool useCodePage,
                          bool keepZeroEscape, bool formMode, bool convertCodePage) {
  const char* p = input;
  const auto lead = static_cast<std::uint8_t>(*p);
  if (swfVersion >= 6 && !useCodePage && utf8LeadByteLength(lead) > 1) {
    const std::int32_t length = utf8LeadByteLength(lead);
    out.appendChar(char(lead));
    ++p;
    // Only continuation bytes belong to the sequence: a broken one never
    // swallows a '&' or '=' that follows it.
    for (std::int32_t i = 1; i < length && (static_cast<std::uint8_t>(*p) & 0xC0) == 0x80; ++i) out.appendChar(*p++);
    return p;
  }
  if (*p == '%') {
    // "%G1" leaves just "1" to decode; a '%' at the very end stops on the terminator instead of
    // stepping over it.
    if (hexDigitValue(p[1]) < 0) return p[1] == 0 ? p + 1 : p + 2;
    if (hexDigitValue(p[2]) < 0) return p[2] == 0 ? p + 2 : p + 3;
    const int c = escapedByte(p);
    if (c == 0 && (keepZeroEscape || swfVersion >= 9)) {
      out.appendN(p, 3);
      return p + 3;
    }
    if (formMode && isFormReserved(c)) {
      out.appendN(p, 3);
      return p + 3;
    }
    // Zero and, in form mode, reserved bytes must be dealt with before this call: the run would
    // stop at once and return p unmoved, and the caller would loop forever.
    if (convertCodePage && c != 0) return appendCodePageRun(p, out, formMode);
    out.appendChar(char(c));
    return p + 3;
  }
  if (*p == '+' && !formMode) {
    out.appendChar(' ');
    return p + 1;
  }
  out.appendChar(*p);
  return p + 1;
}

void parseURLVariables(URLVariableTarget* target, const char* text, bool useCodePage, std::int32_t swfVersion,
                       bool scanOnlyWithEscapes, bool convertCodePage, zemplar::ScriptObject* as3Object) {
  if (text == nullptr) return;
  if (!scanOnlyWithEscapes || std::strchr(text, '%') != nullptr) {
    // The whole text is scanned before any pair is decoded, so a marker in the last pair also
    // governs the first. A flag passed as true stays true.
    useCodePage = useCodePage || containsUseCodepageTrue(text);
  }
  const char* p = text;
  while (*p != 0) {
    SpraxString name("");
    SpraxString value("");
    p = decodeUntil(p, "=&", name, swfVersion, useCodePage, convertCodePage);
    // Only '&' ends a value, so "a=b=c" sets a to "b=c", and "a&b=1" gives a an empty value.
    if (*p == '=') p = decodeUntil(p + 1, "&", value, swfVersion, useCodePage, convertCodePage);
    if (*p == '&') ++p;
    // A name that an escaped NUL or a failed conversion leaves empty is no name either.
    char* utf8Name = toUtf8ForSwfVersion(name.c_str(), swfVersion, useCodePage);
    if (utf8Name[0] == 0) {
      Vxgc::systemFree(utf8Name);
      continue;
    }
    char* utf8Value = toUtf8ForSwfVersion(value.c_str(), swfVersion, useCodePage);
    // Both buffers are freed at the end of this pass, so the pointers are good only during the
    // call.
    if (target != nullptr) target->setStringMemberByName(utf8Name, utf8Value);
    if (as3Object != nullptr) {
      zemplar::DudCore* core = as3Object->core();
      zemplar::String* key = core->internStringUTF8(reinterpret_cast<const std::uint8_t*>(utf8Name),
                                                    static_cast<std::int32_t>(std::strlen(utf8Name)), false);
      zemplar::String* string = core->newStringUTF8CString(utf8Value);
      as3Object->setAtomProperty(key->toAtom(), string->toAtom());
    }
    Vxgc::systemFree(utf8Name);
    Vxgc::systemFree(utf8Value);
  }
}

SpraxString& normalizeURL(SpraxString& out, const char* url, URLCanonicalizer canonicalize) {
  out.set("");
  for (const char* p = url != nullptr ? url : ""; *p != 0;) p = decodeURLChar(p, out, 10, false, true, false, false);
  // The test follows decoding, so a final "%2F" is dropped like a plain '/'. The length check
  // guards the index for an empty URL.
  if (out.length() > 0 && out.c_str()[out.length() - 1] == '/') out.truncate(out.length() - 1);
  if (canonicalize != nullptr) canonicalize(out);
  return out;
}

// Without a canonicaliser, "A%20b/" and "a b" count as the same, as do null and "/", which both
// become empty.
bool urlsDiffer(const char* a, const char* b, URLCanonicalizer canonicalize) {
  SpraxString first;
  SpraxString second;
  normalizeURL(first, a, canonicalize);
  normalizeURL(second, b, canonicalize);
  return !equalsIgnoreCase(first.c_str(), second.c_str());
}
