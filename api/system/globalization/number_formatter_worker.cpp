// api/system/globalization/number_formatter_worker.cpp: the number
// formatter shared by NumberFormatter and CurrencyFormatter.
#include "api/system/globalization/number_formatter_worker.h"

#include <cmath>
#include <memory>

#include "api/system/globalization/globalization_support.h"
#include "vm/core/string_views.h"

namespace zemplar {

// Wraps one number formatter of the locale service: init opens it for a locale and kind, the
// setters and getters configure and read it, formatNumber turns a double into text, and close
// releases it. The status member carries the outcome from one call to the next: init, the setters
// and formatNumber write it, and lastOperationStatus turns it into text. Reads work on a local
// status instead, so asking for a setting does not hide how the last change or formatting went.
void NumberFormatterWorker::init(ScriptObject* object, String* requestedLocaleIDName, std::int32_t kind) {
  GlobalizationSupport::checkNull(object, requestedLocaleIDName, "requestedLocaleIDName");
  {
    // The record is needed only while the formatter is opened. The inner block ends its life
    // before checkConstructed can throw.
    const LocaleRecordCloser record(GlobalizationSupport::openLocale(requestedLocaleIDName, &status));
    formatter = localeNumberFormatOpen(kind, record.record, &status);
  }
  GlobalizationSupport::checkConstructed(object, formatter);
}

void NumberFormatterWorker::close() {
  if (formatter != nullptr) localeNumberFormatClose(formatter);
  // Clearing the pointer makes a second close do nothing. The status stays readable after closing.
  formatter = nullptr;
}

void NumberFormatterWorker::setTextAttributeOrSymbol(bool isTextAttribute, std::int32_t selector, String* value) {
  // A null value still gives the service a valid pointer, to this single 0 unit, with length 0.
  const char16_t empty[1] = {0};
  const char16_t* units = empty;
  std::int32_t length = 0;
  // Declared outside the branch because units points into the copy until the service call below
  // has returned.
  std::unique_ptr<TempUtf16String> copy;
  if (value != nullptr) {
    copy = std::make_unique<TempUtf16String>(value);
    units = copy->c_str();
    length = copy->length();
  }
  std::int32_t result = 1;
  if (isTextAttribute) {
    localeNumberFormatSetTextAttribute(formatter, selector, units, length, &result);
  } else {
    localeNumberFormatSetSymbol(formatter, selector, units, length, &result);
  }
  status = result;
}

String* NumberFormatterWorker::getTextAttributeOrSymbol(ScriptObject* object, bool isTextAttribute,
                                                        std::int32_t selector) {
  std::int32_t own = 1;
  return GlobalizationSupport::fetchText<32>(
      object, &own,
      [this, isTextAttribute, selector](char16_t* buffer, std::int32_t capacity, std::int32_t* callStatus) {
        return isTextAttribute ? localeNumberFormatGetTextAttribute(formatter, selector, buffer, capacity, callStatus)
                               : localeNumberFormatGetSymbol(formatter, selector, buffer, capacity, callStatus);
      },
      [this, object](std::int32_t failed) {
        // Recorded before the throw, since the local status is lost once the exception leaves.
        status = failed;
        GlobalizationSupport::throwMemoryError(object, "getTextAttributeOrSymbol");
      });
}

void NumberFormatterWorker::setIntAttribute(std::int32_t selector, std::int32_t value) {
  std::int32_t result = 1;
  localeNumberFormatSetAttribute(formatter, selector, value, &result);
  status = result;
}

std::int32_t NumberFormatterWorker::getIntAttribute(std::int32_t selector) {
  std::int32_t own = 1;
  // The outcome in own is dropped, so a failed read shows only in the returned value.
  return localeNumberFormatGetAttribute(formatter, selector, &own);
}

String* NumberFormatterWorker::formatNumber(ScriptObject* object, double value, std::int32_t kind, bool useSymbol) {
  if (std::isnan(value)) return playerCoreOf(object)->constantString(globalization_strings::kNaN);
  // Only a currency formatter with useSymbol false takes the ISO code call. A plain number takes
  // the WithSymbol call whatever useSymbol says.
  const bool withIsoCode = kind == kNumberFormatKindCurrency && !useSymbol;
  std::int32_t own = 1;
  String* text = GlobalizationSupport::fetchText<1024>(
      object, &own, [this, value, withIsoCode](char16_t* buffer, std::int32_t capacity, std::int32_t* callStatus) {
        return withIsoCode ? localeNumberFormatDouble(formatter, value, buffer, capacity, callStatus)
                           : localeNumberFormatDoubleWithSymbol(formatter, value, buffer, capacity, callStatus);
      });
  status = own;
  return text;
}

String* NumberFormatterWorker::lastOperationStatus(ScriptObject* object) {
  return GlobalizationSupport::statusString(object, status);
}

String* NumberFormatterWorker::actualLocaleIDName(ScriptObject* object) {
  return serviceLocaleName(object, formatter, 1, localeNumberFormatGetLocale);
}

String* NumberFormatterWorker::requestedLocaleIDName(ScriptObject* object) {
  return serviceLocaleName(object, formatter, 2, localeNumberFormatGetLocale);
}

}  // namespace zemplar
