// api/desktop/name_comparison.h: compareUTF16ToCString, the comparison of a
// UTF-16 text of known length with a NUL-terminated byte string, with which
// schema code recognises object-type words ("table", "view", "trigger",
// "index").
#pragma once

#include <cstdint>

// Compares the first length units of text with the whole of cstring, each
// byte taken as one unit. At the first difference: byte - unit. Otherwise
// -1 when cstring ends first, 1 when it goes on past length units, 0 when
// they match. Bytes are read unsigned, so 0x80 to 0xFF stand for U+0080 to
// U+00FF. A length of 0 or less compares no unit of text.
std::int32_t compareUTF16ToCString(const char16_t* text, const char* cstring, std::int32_t length);
