// vm/core/math_utils_string.cpp: the number conversions over the VM's
// String type: texts become Latin-1 Strings of the core, Strings are read
// through their 8- or 16-bit units.
#include "vm/core/math_utils.h"

#include "vm/core/dud_core.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

template <std::size_t N>
[[nodiscard]] String* toString(DudCore* core, const NumberText<N>& text) {
  return String::createLatin1(core, text.data(), std::int32_t(text.size()));
}

// Calls read with the units of s as a span of its width.
template <typename Read>
decltype(auto) readUnits(const String* s, Read&& read) {
  const auto n = std::size_t(s->length());
  if (s->is8Bit()) return read(Latin1Units(s->length() > 0 ? s->latin1Units() : nullptr, n));
  return read(Utf16Units(s->utf16Units(), n));
}

}  // namespace

String* MathUtils::convertDoubleToString(DudCore* core, double value, std::int32_t mode,
                                         std::int32_t precision) {
  return toString(core, convertDoubleToString(value, mode, precision));
}

String* MathUtils::convertDoubleToStringRadix(DudCore* core, double value, std::int32_t radix) {
  const std::optional<RadixText> text = convertDoubleToStringRadix(value, radix);
  return text ? toString(core, *text) : nullptr;
}

String* MathUtils::convertIntegerToString(DudCore* core, std::int32_t value, bool unsignedFlag) {
  return toString(core, convertIntegerToString(value, unsignedFlag));
}

String* MathUtils::convertIntegerToStringRadix(DudCore* core, std::int32_t value,
                                               std::int32_t radix, bool unsignedFlag) {
  return toString(core, convertIntegerToStringRadix(value, radix, unsignedFlag));
}

double MathUtils::convertStringToNumber(const String* text) {
  return readUnits(text, [](auto units) { return convertStringToNumber(units); });
}

bool MathUtils::convertStringToDouble(const String* text, double& out, bool strict) {
  return readUnits(text, [&](auto units) { return convertStringToDouble(units, out, strict); });
}

double MathUtils::parseIntDigits(const String* text, std::int32_t radix, bool strict) {
  return readUnits(text, [&](auto units) { return parseIntDigits(units, radix, strict); });
}

}  // namespace zemplar
