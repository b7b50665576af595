// api/system/globalization/number_formatter_object.h: the native halves of
// sprax.globalization.NumberFormatter (a number formatter of the locale
// service behind NumberFormatterWorker: settings, symbols, formatting and
// parsing) and NumberParseResult (a parsed value with the indexes of the
// number in the text).
#pragma once

#include <cstdint>

#include "api/system/globalization/number_formatter_worker.h"
#include "player/core/player_class_closure.h"

namespace zemplar {

// Declares the script-facing number formatter and the small value object its parse method returns.
// The formatter keeps no settings of its own: properties are read from and written to the worker,
// which ctor sets up for one locale and the destructor closes, so ctor must run before anything
// else is used. Formatting and parsing share the worker too, so its status reflects the operation
// that last stored one. The class closures allocate the instances, and the class ids tie them to
// the player's class table.
class ObjectVectorObject;
class String;

class NumberParseResultObject final : public PlayerScriptObject {
 public:
  // NumberFormatterObject::parse finds the class to construct through this id, so it must keep
  // naming this type, to which the result is cast.
  static constexpr std::uint32_t kPlayerClassId = 243;

  NumberParseResultObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}

  // Stores the values as given, without checking that the indexes are in order, because parse
  // passes NaN with 2147483647 twice when it finds no number.
  void ctor(double value, std::int32_t startIndex, std::int32_t endIndex) {
    m_value = value;
    m_startIndex = startIndex;
    m_endIndex = endIndex;
  }
  double get_value() { return m_value; }
  std::int32_t get_startIndex() { return m_startIndex; }
  std::int32_t get_endIndex() { return m_endIndex; }

 private:
  // These defaults are what the getters return on an instance whose ctor has not run.
  double m_value = 0.0;
  std::int32_t m_startIndex = 0;
  std::int32_t m_endIndex = 0;
};

class NumberParseResultClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = NumberParseResultObject::kPlayerClassId;

  explicit NumberParseResultClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  // The size passed to the allocator must be that of the type built in the memory, so a copy of
  // this method for another class has to change both names.
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override {
    return new (allocScriptObject(ivtable, sizeof(NumberParseResultObject)))
        NumberParseResultObject(ivtable, prototype);
  }
};

class NumberFormatterObject final : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 244;

  NumberFormatterObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
  // The worker is closed here explicitly, and this also runs for an instance whose ctor threw or
  // was never called.
  ~NumberFormatterObject() override { m_worker.close(); }

  // Passing this lets the worker reach the core and toplevel; the kind selects plain numbers, and
  // formatNumber passes the same kind again.
  void ctor(String* requestedLocaleIDName) { m_worker.init(this, requestedLocaleIDName, kNumberFormatKindNumber); }

  std::int32_t get_fractionalDigits() { return m_worker.getIntAttribute(kNumberAttributeFractionDigits); }
  void set_fractionalDigits(std::int32_t value) { m_worker.setIntAttribute(kNumberAttributeFractionDigits, value); }
  // The service holds flags as integers, so any value other than 0 reads as true, while the setter
  // writes only 0 or 1.
  bool get_useGrouping() { return m_worker.getIntAttribute(kNumberAttributeUseGrouping) != 0; }
  void set_useGrouping(bool value) { m_worker.setIntAttribute(kNumberAttributeUseGrouping, value ? 1 : 0); }
  std::uint32_t get_digitsType() { return std::uint32_t(m_worker.getIntAttribute(kNumberAttributeZeroDigit)); }
  // Passes the value through a signed attribute without a range check: 4294967295 goes down as -1,
  // and the getter's cast turns -1 back into 4294967295.
  void set_digitsType(std::uint32_t value) {
    m_worker.setIntAttribute(kNumberAttributeZeroDigit, std::int32_t(value));
  }
  bool get_leadingZero() { return m_worker.getIntAttribute(kNumberAttributeLeadingZero) != 0; }
  void set_leadingZero(bool value) { m_worker.setIntAttribute(kNumberAttributeLeadingZero, value ? 1 : 0); }
  bool get_trailingZeros() { return m_worker.getIntAttribute(kNumberAttributeTrailingZeros) != 0; }
  void set_trailingZeros(bool value) { m_worker.setIntAttribute(kNumberAttributeTrailingZeros, value ? 1 : 0); }
  std::uint32_t get_negativeNumberFormat() {
    return std::uint32_t(m_worker.getIntAttribute(kNumberAttributeNegativeNumberPattern));
  }
  // Uses the same signed round trip as digitsType; judging whether the pattern number is valid is
  // left to the worker.
  void set_negativeNumberFormat(std::uint32_t value) {
    m_worker.setIntAttribute(kNumberAttributeNegativeNumberPattern, std::int32_t(value));
  }
  // Symbol getters take this because a new String has to be made from an object's core; the
  // setters are defined apart, as they first refuse null.
  String* get_decimalSeparator() { return m_worker.getSymbol(this, kNumberSymbolDecimalSeparator); }
  void set_decimalSeparator(String* value);
  String* get_groupingSeparator() { return m_worker.getSymbol(this, kNumberSymbolGroupingSeparator); }
  void set_groupingSeparator(String* value);
  String* get_negativeSymbol() { return m_worker.getSymbol(this, kNumberSymbolMinusSign); }
  void set_negativeSymbol(String* value);
  // The grouping pattern is a text attribute, not a symbol, so it takes a different worker call
  // from the separators.
  String* get_groupingPattern() { return m_worker.getTextAttribute(this, kNumberTextAttributeGroupingPattern); }
  void set_groupingPattern(String* value);

  String* formatNumber(double value) {
    return m_worker.formatNumber(this, value, kNumberFormatKindNumber, false);
  }
  String* formatInt(std::int32_t value);
  String* formatUint(std::uint32_t value);
  // NaN with "parseError" unless the number is the whole text (white space
  // around it allowed).
  double parseNumber(String* parseString);
  // The number and where it stands in the text; NaN and 2147483647 twice
  // when there is none.
  NumberParseResultObject* parse(String* parseString);

  // Reports the status left in the worker, so a script has to read it before another operation on
  // the same formatter replaces it.
  String* get_lastOperationStatus() { return m_worker.lastOperationStatus(this); }
  String* get_actualLocaleIDName() { return m_worker.actualLocaleIDName(this); }
  String* get_requestedLocaleIDName() { return m_worker.requestedLocaleIDName(this); }

 private:
  // The two-pass protocol of formatInt and formatUint; MemoryError 1000 when
  // the heap buffer cannot be had.
  template <typename Format>
  String* formatInteger(Format format);

  // Held by value, so it lives exactly as long as this object. The integer formatting and parsing
  // methods use its formatter and status members directly.
  NumberFormatterWorker m_worker;
};

class NumberFormatterClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = NumberFormatterObject::kPlayerClassId;

  explicit NumberFormatterClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override {
    return new (allocScriptObject(ivtable, sizeof(NumberFormatterObject))) NumberFormatterObject(ivtable, prototype);
  }

  // Belongs to the class, not an instance, so it needs no open formatter and reports failure by
  // throwing rather than through a last status.
  ObjectVectorObject* getAvailableLocaleIDNames();
};

}  // namespace zemplar
