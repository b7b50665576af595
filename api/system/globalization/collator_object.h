// api/system/globalization/collator_object.h: the native half of
// sprax.globalization.Collator: one collator of the locale service, opened
// by ctor in sorting or matching mode, with six comparison options and the
// status of its last operation.
#pragma once

#include <cstdint>

#include "api/system/locale/locale_collation.h"
#include "player/core/player_class_closure.h"

namespace zemplar {

class ObjectVectorObject;
class String;

class CollatorObject final : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 233;

  CollatorObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
  ~CollatorObject() override;

  // TypeError 2007 for a null argument or no collator; ArgumentError 1508
  // for a mode other than the interned "sorting" and "matching" (after the
  // collator is open: the destructor closes it).
  void ctor(String* requestedLocaleIDName, String* initialMode);

  bool get_ignoreCase() { return option(kCollatorIgnoreCase); }
  void set_ignoreCase(bool value) { setOption(kCollatorIgnoreCase, value); }
  bool get_ignoreDiacritics() { return option(kCollatorIgnoreDiacritics); }
  void set_ignoreDiacritics(bool value) { setOption(kCollatorIgnoreDiacritics, value); }
  bool get_ignoreKanaType() { return option(kCollatorIgnoreKanaType); }
  void set_ignoreKanaType(bool value) { setOption(kCollatorIgnoreKanaType, value); }
  bool get_ignoreSymbols() { return option(kCollatorIgnoreSymbols); }
  void set_ignoreSymbols(bool value) { setOption(kCollatorIgnoreSymbols, value); }
  bool get_ignoreCharacterWidth() { return option(kCollatorIgnoreWidth); }
  void set_ignoreCharacterWidth(bool value) { setOption(kCollatorIgnoreWidth, value); }
  bool get_numericComparison() { return option(kCollatorNumeric); }
  void set_numericComparison(bool value) { setOption(kCollatorNumeric, value); }

  // -1, 0 or 1; every answer of the service other than 0 and 1 is -1.
  std::int32_t compare(String* string1, String* string2);
  bool equals(String* string1, String* string2);

  String* get_lastOperationStatus();
  String* get_actualLocaleIDName();
  String* get_requestedLocaleIDName();

 private:
  // The service's attribute bits of the options.
  static constexpr std::int32_t kCollatorIgnoreCase = 1;
  static constexpr std::int32_t kCollatorIgnoreSymbols = 2;
  static constexpr std::int32_t kCollatorIgnoreKanaType = 4;
  static constexpr std::int32_t kCollatorIgnoreDiacritics = 8;
  static constexpr std::int32_t kCollatorIgnoreWidth = 16;
  static constexpr std::int32_t kCollatorNumeric = 32;

  // Reads with a status of its own; the status word stays.
  bool option(std::int32_t bit);
  void setOption(std::int32_t bit, bool value);

  LocaleCollator* m_collator = nullptr;  // owned
  std::int32_t m_status = 0;
};

class CollatorClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = CollatorObject::kPlayerClassId;

  explicit CollatorClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override {
    return new (allocScriptObject(ivtable, sizeof(CollatorObject))) CollatorObject(ivtable, prototype);
  }

  ObjectVectorObject* getAvailableLocaleIDNames();
};

}  // namespace zemplar
