// api/desktop/name_comparison.cpp: the byte-by-unit comparison.
#include "api/desktop/name_comparison.h"

std::int32_t compareUTF16ToCString(const char16_t* text, const char* cstring, std::int32_t length) {
  std::int32_t i = 0;
  for (; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(cstring[i]);
    // The end of cstring is tested before the units are compared, so a zero unit in text at that
    // place gives -1, not 0.
    if (byte == 0) return -1;
    if (byte != text[i]) return std::int32_t(byte) - std::int32_t(text[i]);
  }
  return cstring[i < 0 ? 0 : i] != '\0' ? 1 : 0;
}
