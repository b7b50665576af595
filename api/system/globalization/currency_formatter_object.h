// api/system/globalization/currency_formatter_object.h: the native halves of
// sprax.globalization.CurrencyFormatter (a currency formatter of the locale
// service behind NumberFormatterWorker: the currency's code and symbol,
// settings, formatting and parsing) and CurrencyParseResult (a parsed amount
// with the currency text found beside it).
#pragma once

#include <cstdint>

#include "api/system/globalization/number_formatter_worker.h"
#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"
#include "vm/core/string.h"

namespace zemplar {

// Declares a holder for one parsed amount and a currency formatter that forwards its work to a
// single NumberFormatterWorker. Numbers and flags travel as integer attributes, texts as symbols
// or text attributes, and the worker keeps the service's formatter and the status word between
// calls. The class closures allocate the objects, and the script constructors then call ctor,
// which must open the worker before any other method is used. Setters that take a String are
// defined out of line because they check for null first.
class ObjectVectorObject;

class CurrencyParseResultObject final : public PlayerScriptObject {
 public:
  // The formatter's parse looks up the result class by this id, and the closure below takes its
  // own id from here.
  static constexpr std::uint32_t kPlayerClassId = 234;

  CurrencyParseResultObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}

  // TypeError 2007 for a null symbol; keeps a copy of its text.
  void ctor(double value, String* symbol);
  double get_value() { return m_value; }
  // A new String of the stored text on every read; null when none.
  String* get_currencyString();

 private:
  // The value read when ctor has not completed; ctor checks the symbol first, so a null symbol
  // leaves this 0 too.
  double m_value = 0.0;
  Vxgc::WriteBarrierRC<String> m_currencyString;  // released with the member
};

class CurrencyParseResultClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = CurrencyParseResultObject::kPlayerClassId;

  explicit CurrencyParseResultClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override {
    // The C++ constructor runs in place in memory from the script object allocator, sized for the
    // native class; the script arguments arrive later, through ctor.
    return new (allocScriptObject(ivtable, sizeof(CurrencyParseResultObject)))
        CurrencyParseResultObject(ivtable, prototype);
  }
};

class CurrencyFormatterObject final : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 235;

  CurrencyFormatterObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
  // This also runs for an object whose ctor threw or never ran, so close has to accept a worker
  // that was not opened.
  ~CurrencyFormatterObject() override { m_worker.close(); }

  void ctor(String* requestedLocaleIDName) {
    // The kind given here must agree with the one formatImplementation passes for each number.
    m_worker.init(this, requestedLocaleIDName, kNumberFormatKindCurrency);
  }

  std::int32_t get_fractionalDigits() { return m_worker.getIntAttribute(kNumberAttributeFractionDigits); }
  void set_fractionalDigits(std::int32_t value) { m_worker.setIntAttribute(kNumberAttributeFractionDigits, value); }
  // Flags are integers in the service: any nonzero value reads as true, while the setter writes
  // exactly 1 or 0.
  bool get_useGrouping() { return m_worker.getIntAttribute(kNumberAttributeUseGrouping) != 0; }
  void set_useGrouping(bool value) { m_worker.setIntAttribute(kNumberAttributeUseGrouping, value ? 1 : 0); }
  // The attribute is signed and the script type is not, so the cast keeps the bits: -1 would read
  // as 4294967295, and the setter turns that back into -1.
  std::uint32_t get_digitsType() { return std::uint32_t(m_worker.getIntAttribute(kNumberAttributeZeroDigit)); }
  void set_digitsType(std::uint32_t value) {
    m_worker.setIntAttribute(kNumberAttributeZeroDigit, std::int32_t(value));
  }
  bool get_leadingZero() { return m_worker.getIntAttribute(kNumberAttributeLeadingZero) != 0; }
  void set_leadingZero(bool value) { m_worker.setIntAttribute(kNumberAttributeLeadingZero, value ? 1 : 0); }
  bool get_trailingZeros() { return m_worker.getIntAttribute(kNumberAttributeTrailingZeros) != 0; }
  void set_trailingZeros(bool value) { m_worker.setIntAttribute(kNumberAttributeTrailingZeros, value ? 1 : 0); }
  std::uint32_t get_negativeCurrencyFormat() {
    return std::uint32_t(m_worker.getIntAttribute(kNumberAttributeNegativeCurrencyPattern));
  }
  void set_negativeCurrencyFormat(std::uint32_t value) {
    // The layout is chosen by number; which numbers are accepted is left to the worker and the
    // service.
    m_worker.setIntAttribute(kNumberAttributeNegativeCurrencyPattern, std::int32_t(value));
  }
  std::uint32_t get_positiveCurrencyFormat() {
    return std::uint32_t(m_worker.getIntAttribute(kNumberAttributePositiveCurrencyPattern));
  }
  void set_positiveCurrencyFormat(std::uint32_t value) {
    m_worker.setIntAttribute(kNumberAttributePositiveCurrencyPattern, std::int32_t(value));
  }
  // Getter and setter name the same currency form of the separator, and must be changed together.
  String* get_decimalSeparator() { return m_worker.getSymbol(this, kNumberSymbolCurrencyDecimalSeparator); }
  void set_decimalSeparator(String* value);
  String* get_groupingSeparator() { return m_worker.getSymbol(this, kNumberSymbolCurrencyGroupingSeparator); }
  void set_groupingSeparator(String* value);
  String* get_negativeSymbol() { return m_worker.getSymbol(this, kNumberSymbolMinusSign); }
  void set_negativeSymbol(String* value);
  // The pattern is a text attribute, not a symbol, so it takes another pair of worker calls than
  // the separators.
  String* get_groupingPattern() { return m_worker.getTextAttribute(this, kNumberTextAttributeGroupingPattern); }
  void set_groupingPattern(String* value);
  // The code and the symbol have no setters of their own; setCurrency changes them, code first.
  String* get_currencyISOCode() { return m_worker.getSymbol(this, kNumberSymbolCurrencyIsoCode); }
  String* get_currencySymbol() { return m_worker.getSymbol(this, kNumberSymbolCurrencySymbol); }

  // The symbol is set only when the code was taken without a warning.
  void setCurrency(String* currencyISOCode, String* currencySymbol);
  String* formatImplementation(double value, bool withCurrencySymbol) {
    // The worker makes the text and keeps the status; the flag only passes through.
    return m_worker.formatNumber(this, value, kNumberFormatKindCurrency, withCurrencySymbol);
  }
  // Whether the formatter's ISO code is exactly the requested one; the
  // status word becomes 0.
  bool formattingWithCurrencySymbolIsSafe(String* requestedISOCode);
  // NaN and "" when the text holds no amount in a currency layout.
  CurrencyParseResultObject* parse(String* inputString);

  String* get_lastOperationStatus() { return m_worker.lastOperationStatus(this); }
  String* get_actualLocaleIDName() { return m_worker.actualLocaleIDName(this); }
  String* get_requestedLocaleIDName() { return m_worker.requestedLocaleIDName(this); }

 private:
  // Holds the formatter and the status word; parse uses both directly, so changes to the worker's
  // fields reach beyond its methods.
  NumberFormatterWorker m_worker;
};

class CurrencyFormatterClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = CurrencyFormatterObject::kPlayerClassId;

  explicit CurrencyFormatterClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override {
    return new (allocScriptObject(ivtable, sizeof(CurrencyFormatterObject)))
        CurrencyFormatterObject(ivtable, prototype);
  }

  // Belongs to the class, not to an instance, so it runs without a worker and has no status word
  // to leave behind.
  ObjectVectorObject* getAvailableLocaleIDNames();
};

}  // namespace zemplar
