// Date strings from raw bytes: the bytes are read as 8-bit text and, in
// pairs, as 16-bit text. Every reading must end in a time value or NaN; any
// result, however far outside the valid range, must give fields and every
// text form; and a valid result whose years print as they read (100 and
// later) must read back from its toString and toUTCString forms to the same
// value. Local time is the Pacific zone with its daylight-saving rules, so
// the offsets change with the date. Any mismatch traps.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "vm/builtins/date_parser.h"
#include "vm/builtins/date_value.h"

namespace {

using zemplar::DateValue;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

double readBack(double time, std::int32_t kind) {
  char16_t buffer[DateValue::kFormatUnits];
  std::int32_t length = -1;
  check(DateValue(time).format(buffer, kind, length));
  check(length > 0 && length < 64 && buffer[length] == 0);
  return zemplar::parseDateUnits(zemplar::Utf16Units(buffer, std::size_t(length)));
}

void exercise(double time) {
  if (std::isnan(time)) return;
  const DateValue date(time);
  for (std::int32_t code = 0; code <= DateValue::kTimeValue; ++code) {
    const double field = date.getField(code);
    if (code % 8 == DateValue::kUtcMonth && code < DateValue::kTimezoneOffset) check(field >= 0 && field <= 11);
  }
  for (std::int32_t kind = 0; kind <= DateValue::kToUTCString; ++kind) (void)readBack(time, kind);

  if (DateValue::clip(time) != time) return;
  // The parser reads whole seconds only, and two-digit years as 19xx.
  check(std::fmod(time, 1000) == 0);
  if (DateValue::yearOf(DateValue::localTime(time)) >= 100) check(readBack(time, DateValue::kToString) == time);
  if (DateValue::yearOf(time) >= 100) check(readBack(time, DateValue::kToUTCString) == time);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "PST8PDT,M3.2.0,M11.1.0", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  exercise(zemplar::parseDateUnits(zemplar::Latin1Units(data, size)));
  std::vector<char16_t> wide(size / 2);
  for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
  exercise(zemplar::parseDateUnits(zemplar::Utf16Units(wide.data(), wide.size())));
  return 0;
}
