// api/system/globalization/number_formatter_object.cpp: NumberFormatter's
// string setters, integer formatting and parsing.
#include "api/system/globalization/number_formatter_object.h"

#include <cmath>
#include <limits>

#include "api/system/globalization/globalization_support.h"
#include "api/system/locale/locale_number_parse.h"
#include "vm/core/string_views.h"

namespace zemplar {

namespace {

// Formats integers and parses text through the service formatter held by m_worker, and checks
// string settings for null before the worker gets them. Formatting and parsing run on a local
// status and copy the outcome to m_worker.status, which get_lastOperationStatus reports. Both
// integer formatters share one buffer routine. The two parsers make the same service call but
// differ in what they accept: parseNumber insists that the number spans the text, while parse
// hands back the indexes. This constant marks both indexes when no number was found.
constexpr std::int32_t kNoIndex = 2147483647;

// The fallback and default codes are warnings that still come with a usable value, so they count
// as parsed; any other code makes the callers return NaN.
bool numberParsed(std::int32_t status) {
  return status == kLocaleStatusSuccess || status == kLocaleStatusUsingFallback ||
         status == kLocaleStatusUsingDefault;
}

}  // namespace

void NumberFormatterObject::set_decimalSeparator(String* value) {
  GlobalizationSupport::checkNull(this, value, "value");
  m_worker.setSymbol(kNumberSymbolDecimalSeparator, value);
}

void NumberFormatterObject::set_groupingSeparator(String* value) {
  GlobalizationSupport::checkNull(this, value, "value");
  m_worker.setSymbol(kNumberSymbolGroupingSeparator, value);
}

void NumberFormatterObject::set_negativeSymbol(String* value) {
  GlobalizationSupport::checkNull(this, value, "value");
  m_worker.setSymbol(kNumberSymbolMinusSign, value);
}

void NumberFormatterObject::set_groupingPattern(String* value) {
  GlobalizationSupport::checkNull(this, value, "value");
  m_worker.setTextAttribute(kNumberTextAttributeGroupingPattern, value);
}

// format may run three times, so it must give the same text each time. A text needing 1500 units
// overflows the 1024 on the stack, the second call returns 1500, and the third fills a heap buffer
// of that size.
template <typename Format>
String* NumberFormatterObject::formatInteger(Format format) {
  char16_t stackBuffer[1024];
  stackBuffer[0] = 0;
  std::int32_t status = 1;
  format(stackBuffer, 1024, &status);
  if (status == kLocaleStatusBufferOverflow) {
    const std::int32_t needed = format(nullptr, 0, &status);
    if (status == kLocaleStatusSuccess && needed > 0) {
      // Allocated with mayFail set, so a lack of memory shows as a null pointer that can be turned
      // into a script error before format writes through it.
      const GlobalizationSupport::HeapUnits heap(needed, true);
      if (heap.units == nullptr)
        GlobalizationSupport::throwNativeError(this, GlobalizationSupport::kMemoryErrorClass, 1000, nullptr);
      format(heap.units, needed, &status);
      m_worker.status = status;
      return GlobalizationSupport::stringFromUtf16(this, heap.units);
    }
  }
  // Reached when the stack buffer was enough, and also after a failure, including a failed size
  // query, whose status then replaces the overflow code.
  m_worker.status = status;
  return GlobalizationSupport::stringFromUtf16(this, stackBuffer);
}

String* NumberFormatterObject::formatInt(std::int32_t value) {
  return formatInteger([this, value](char16_t* buffer, std::int32_t capacity, std::int32_t* status) {
    return localeNumberFormatInt(m_worker.formatter, value, buffer, capacity, status);
  });
}

// Has its own service call because a signed one would misread large values: 4294967295 as an int32
// is -1.
String* NumberFormatterObject::formatUint(std::uint32_t value) {
  return formatInteger([this, value](char16_t* buffer, std::int32_t capacity, std::int32_t* status) {
    return localeNumberFormatUint(m_worker.formatter, value, buffer, capacity, status);
  });
}

double NumberFormatterObject::parseNumber(String* parseString) {
  GlobalizationSupport::checkNull(this, parseString, "parseString");
  const TempUtf16String units(parseString);
  std::int32_t start = 0;
  std::int32_t end = units.length();
  std::int32_t status = 1;
  // start and end go in as the whole range and come back as the bounds of the number found.
  const double value = localeNumberParse(m_worker.formatter, units.c_str(), &start, &end, 1, &status);
  m_worker.status = status;
  if (!numberParsed(status)) return std::numeric_limits<double>::quiet_NaN();
  // If the service reports 0 to 2 for the five units of "12abc", end differs from the length and
  // the result is NaN with a parse error, although the call itself succeeded.
  if (start == 0 && end == units.length()) return value;
  m_worker.status = kLocaleStatusParseError;
  return std::numeric_limits<double>::quiet_NaN();
}

NumberParseResultObject* NumberFormatterObject::parse(String* parseString) {
  GlobalizationSupport::checkNull(this, parseString, "parseString");
  const TempUtf16String units(parseString);
  std::int32_t start = 0;
  std::int32_t end = units.length();
  std::int32_t status = 1;
  double value = localeNumberParse(m_worker.formatter, units.c_str(), &start, &end, 0, &status);
  m_worker.status = status;
  if (!numberParsed(status)) {
    // Replaces whatever the failed call left in the three variables, so the result object carries
    // one fixed pattern for "no number".
    value = std::numeric_limits<double>::quiet_NaN();
    start = kNoIndex;
    end = kNoIndex;
  }
  PlayerToplevel* toplevel = playerToplevel();
  // The format letters stand for the arguments in order, a double and two ints, and must match the
  // parameters of NumberParseResultObject::ctor.
  ScriptObject* result = toplevel->constructWithFormat<"nii">(
      toplevel->playerClass(NumberParseResultObject::kPlayerClassId), value, start, end);
  if (result == nullptr) {
    m_worker.status = kLocaleStatusParseError;
    return nullptr;
  }
  return static_cast<NumberParseResultObject*>(result);
}

ObjectVectorObject* NumberFormatterClass::getAvailableLocaleIDNames() {
  std::int32_t status = 0;
  LocaleEnumeration* enumeration = localeNumberFormatAvailableLocales(&status);
  return GlobalizationSupport::availableLocaleIDNames(this, enumeration,
                                                      " NumberFormatter.getAvailableLocaleIDNames", &status);
}

}  // namespace zemplar
