// api/system/globalization/number_formatter_worker.h: NumberFormatterWorker,
// what NumberFormatter and CurrencyFormatter share: one number formatter of
// the locale service (number or currency kind), the status word of the
// object that embeds it, and the settings, symbols and formatting that both
// classes forward to it.
#pragma once

#include <cstdint>

#include "api/system/locale/locale_number_format.h"

namespace zemplar {

class ScriptObject;
class String;

struct NumberFormatterWorker {
  std::int32_t status = 0;
  LocaleNumberFormat* formatter = nullptr;  // owned

  // TypeError 2007 for a null name or no formatter.
  void init(ScriptObject* object, String* requestedLocaleIDName, std::int32_t kind);
  void close();

  // A null value sets the empty text. The status word takes the outcome.
  void setTextAttributeOrSymbol(bool isTextAttribute, std::int32_t selector, String* value);
  void setSymbol(std::int32_t selector, String* value) { setTextAttributeOrSymbol(false, selector, value); }
  void setTextAttribute(std::int32_t selector, String* value) { setTextAttributeOrSymbol(true, selector, value); }
  // The status word stays, unless the size query of a long text fails:
  // then it takes that code and MemoryError 1067 "getTextAttributeOrSymbol"
  // is thrown.
  String* getTextAttributeOrSymbol(ScriptObject* object, bool isTextAttribute, std::int32_t selector);
  String* getSymbol(ScriptObject* object, std::int32_t selector) {
    return getTextAttributeOrSymbol(object, false, selector);
  }
  String* getTextAttribute(ScriptObject* object, std::int32_t selector) {
    return getTextAttributeOrSymbol(object, true, selector);
  }
  void setIntAttribute(std::int32_t selector, std::int32_t value);
  std::int32_t getIntAttribute(std::int32_t selector);

  // "NaN" for NaN without calling the service or touching the status word;
  // a currency formatter shows the ISO code unless useSymbol.
  String* formatNumber(ScriptObject* object, double value, std::int32_t kind, bool useSymbol);

  String* lastOperationStatus(ScriptObject* object);
  String* actualLocaleIDName(ScriptObject* object);
  String* requestedLocaleIDName(ScriptObject* object);
};

}  // namespace zemplar
