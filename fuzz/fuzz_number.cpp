// Text to number and back, from raw bytes: the bytes are read as 8-bit text
// and (in pairs) as 16-bit text by every reading (ToNumber, parseFloat,
// parseInt); every result, and the first eight bytes as a double, is written
// in every format and must read back. Any mismatch traps.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vm/core/math_utils.h"

namespace {

using zemplar::DoubleText;
using zemplar::MathUtils;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool sameBits(double a, double b) {
  if (a != a) return b != b;
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The shortest text reads back exactly (both zeros read back as +0), and the
// formatted texts read back as numbers of the same sign and class.
void writeAndReadBack(double value, std::uint8_t precisionByte) {
  const DoubleText shortest = MathUtils::convertDoubleToString(value, 0, 15);
  const double back = MathUtils::convertStringToNumber(shortest.view());
  check(sameBits(back, value == 0 ? 0.0 : value));

  const std::int32_t places = precisionByte % 21;
  const std::int32_t digits = 1 + precisionByte % 21;
  const std::pair<std::int32_t, std::int32_t> formats[] = {
      {MathUtils::DTOSTR_FIXED, places},
      {MathUtils::DTOSTR_PRECISION, digits},
      {MathUtils::DTOSTR_EXPONENTIAL, places},
  };
  for (const auto& [mode, precision] : formats) {
    const DoubleText text = MathUtils::convertDoubleToString(value, mode, precision);
    double read = 0;
    const bool ok = MathUtils::convertStringToDouble(text.view(), read, true);
    check(ok || value != value);
    if (!ok || !std::isfinite(value)) continue;
    check(std::signbit(read) == (value < 0) || read == 0);
    // toExponential(20) and toPrecision(21) keep every double apart.
    if (mode != MathUtils::DTOSTR_FIXED && precision >= 17 - (mode == MathUtils::DTOSTR_EXPONENTIAL))
      check(read == value);
  }
  if (const auto radix = MathUtils::convertDoubleToStringRadix(value, 2 + precisionByte % 35)) {
    check(radix->size() > 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const zemplar::Latin1Units narrow(data, size);
  std::vector<char16_t> wideStorage(size / 2);
  if (!wideStorage.empty()) std::memcpy(wideStorage.data(), data, wideStorage.size() * 2);
  const zemplar::Utf16Units wide(wideStorage);
  // The same bytes widened unit by unit must read the same.
  const std::vector<char16_t> widened(data, data + size);

  const double number = MathUtils::convertStringToNumber(narrow);
  check(sameBits(number, MathUtils::convertStringToNumber(zemplar::Utf16Units(widened))));
  const double wideNumber = MathUtils::convertStringToNumber(wide);

  double prefix = 0;
  const bool hasPrefix = MathUtils::convertStringToDouble(narrow, prefix, false);
  double widenedPrefix = 0;
  check(hasPrefix == MathUtils::convertStringToDouble(zemplar::Utf16Units(widened), widenedPrefix, false));
  if (hasPrefix) check(sameBits(prefix, widenedPrefix));

  const std::int32_t radix = size > 0 ? data[0] % 40 : 0;
  const bool strict = size > 1 && (data[1] & 1) != 0;
  const double integer = MathUtils::parseIntDigits(narrow, radix, strict);
  check(sameBits(integer, MathUtils::parseIntDigits(zemplar::Utf16Units(widened), radix, strict)));

  const std::uint8_t precisionByte = size > 2 ? data[2] : 0;
  for (double value : {number, wideNumber, prefix, integer}) writeAndReadBack(value, precisionByte);
  if (size >= 8) {
    double raw = 0;
    std::memcpy(&raw, data, sizeof raw);
    writeAndReadBack(raw, precisionByte);
    const std::int32_t asInt = static_cast<std::int32_t>(std::bit_cast<std::uint64_t>(raw));
    char buffer[16];
    std::int32_t length = 0;
    const char* text = MathUtils::convertIntegerToStringBuffer(
        asInt, std::span<char>(buffer, 4 + precisionByte % 12), length, radix, strict);
    if (text != nullptr)
      check(MathUtils::parseIntDigits(std::string_view(text, static_cast<std::size_t>(length)), radix,
                                      true) == (strict ? static_cast<double>(static_cast<std::uint32_t>(asInt))
                                                       : static_cast<double>(asInt)));
  }
  return 0;
}
