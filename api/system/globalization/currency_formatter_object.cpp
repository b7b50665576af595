// api/system/globalization/currency_formatter_object.cpp: CurrencyFormatter's
// currency, string setters and parsing, and CurrencyParseResult.
#include "api/system/globalization/currency_formatter_object.h"

#include <limits>

#include "api/system/globalization/globalization_support.h"
#include "api/system/locale/locale_number_parse.h"
#include "vm/core/string_views.h"

namespace zemplar {

// Stores a parsed amount with its currency text, and passes the formatter's string settings on to
// its worker after a null check. Setters, symbol reads and parsing leave their outcome in the
// worker's status word, which a later status read reports. Parsing calls the locale service
// directly on the worker's formatter, then builds the result through the script class, whose
// constructor ends in the native ctor here. The formatter must have been opened by its own ctor
// before these methods run.
void CurrencyParseResultObject::ctor(double value, String* symbol) {
  GlobalizationSupport::checkNull(this, symbol, "symbol");
  m_value = value;
  const TempUtf16String units(symbol);
  m_currencyString = playerCore()->newStringUTF16(units.c_str(), units.length());
}

String* CurrencyParseResultObject::get_currencyString() {
  // The member stays null until ctor has stored a text, so an object whose ctor threw on a null
  // symbol answers null here.
  String* stored = m_currencyString;
  if (stored == nullptr) return nullptr;
  const TempUtf16String units(stored);
  return playerCore()->newStringUTF16(units.c_str(), units.length());
}

void CurrencyFormatterObject::set_decimalSeparator(String* value) {
  GlobalizationSupport::checkNull(this, value, "value");
  m_worker.setSymbol(kNumberSymbolCurrencyDecimalSeparator, value);
}

void CurrencyFormatterObject::set_groupingSeparator(String* value) {
  GlobalizationSupport::checkNull(this, value, "value");
  m_worker.setSymbol(kNumberSymbolCurrencyGroupingSeparator, value);
}

void CurrencyFormatterObject::set_negativeSymbol(String* value) {
  GlobalizationSupport::checkNull(this, value, "value");
  m_worker.setSymbol(kNumberSymbolMinusSign, value);
}

void CurrencyFormatterObject::set_groupingPattern(String* value) {
  GlobalizationSupport::checkNull(this, value, "value");
  m_worker.setTextAttribute(kNumberTextAttributeGroupingPattern, value);
}

void CurrencyFormatterObject::setCurrency(String* currencyISOCode, String* currencySymbol) {
  GlobalizationSupport::checkNull(this, currencyISOCode, "currencyISOCode");
  GlobalizationSupport::checkNull(this, currencySymbol, "currencySymbol");
  m_worker.setSymbol(kNumberSymbolCurrencyIsoCode, currencyISOCode);
  // After any other status the symbol step is skipped, so it cannot overwrite what the code step
  // reported.
  if (m_worker.status == kLocaleStatusSuccess) m_worker.setSymbol(kNumberSymbolCurrencySymbol, currencySymbol);
}

bool CurrencyFormatterObject::formattingWithCurrencySymbolIsSafe(String* requestedISOCode) {
  GlobalizationSupport::checkNull(this, requestedISOCode, "requestedISOCode");
  String* iso = m_worker.getSymbol(this, kNumberSymbolCurrencyIsoCode);
  // The read above goes through the worker; its status is dropped before the null exit, so both
  // outcomes leave success behind.
  m_worker.status = kLocaleStatusSuccess;
  if (iso == nullptr) return false;
  return String::equals(iso, requestedISOCode);
}

CurrencyParseResultObject* CurrencyFormatterObject::parse(String* inputString) {
  GlobalizationSupport::checkNull(this, inputString, "value");
  const TempUtf16String units(inputString);
  // One unit more than the input leaves room for a terminator even if the whole text came back as
  // currency: 4 units of input give a buffer of 5.
  const GlobalizationSupport::HeapUnits currency(units.length() + 1);
  std::int32_t status = 1;
  double amount = localeCurrencyParse(m_worker.formatter, units.c_str(), units.length(), currency.units,
                                      units.length() + 1, &status);
  // The two warnings keep the parsed amount; any other status turns the answer into NaN with an
  // empty text, still delivered as a result object.
  if (status != kLocaleStatusSuccess && status != kLocaleStatusUsingFallback && status != kLocaleStatusUsingDefault) {
    // The text below is made from the buffer without a length, so a terminator in front makes it
    // empty whatever the service wrote.
    currency.units[0] = 0;
    amount = std::numeric_limits<double>::quiet_NaN();
  }
  String* text = GlobalizationSupport::stringFromUtf16(this, currency.units);
  PlayerToplevel* toplevel = playerToplevel();
  ScriptObject* result = toplevel->constructWithFormat<"nS">(
      toplevel->playerClass(CurrencyParseResultObject::kPlayerClassId), amount, text);
  if (result == nullptr) {
    m_worker.status = kLocaleStatusParseError;
    return nullptr;
  }
  // The service's status waits in a local until the result exists, since a failed construction
  // reports a parse error instead.
  m_worker.status = status;
  return static_cast<CurrencyParseResultObject*>(result);
}

ObjectVectorObject* CurrencyFormatterClass::getAvailableLocaleIDNames() {
  std::int32_t status = 0;
  LocaleEnumeration* enumeration = localeNumberFormatAvailableLocales(&status);
  return GlobalizationSupport::availableLocaleIDNames(this, enumeration,
                                                      " CurrencyFormatter.getAvailableLocaleIDNames", &status);
}

}  // namespace zemplar
