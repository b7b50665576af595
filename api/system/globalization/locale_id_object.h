// api/system/globalization/locale_id_object.h: the native halves of
// sprax.globalization.LocaleID (one parsed locale id of the locale service:
// its parts, keywords and writing direction, and the choice of preferred
// locales) and StringTools (case conversion under a locale's rules).
#pragma once

#include <cstdint>

#include "api/system/locale/locale_collation.h"
#include "api/system/locale/locale_record.h"
#include "player/core/player_class_closure.h"
#include "player/player_slots.h"

namespace zemplar {

class ObjectVectorObject;
class String;

class LocaleIDObject final : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 241;

  LocaleIDObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
  ~LocaleIDObject() override;

  // TypeError 2007 for a null name; never throws for a malformed id.
  void ctor(String* name);
  String* get_name();
  String* getLanguage();
  // The likely script or region with "usingFallbackWarning" when the id
  // names none.
  String* getScript();
  String* getRegion();
  String* getVariant();
  // A plain Object with one property per keyword, named in lower case.
  Atom getKeysAndValues();
  bool isRightToLeft();
  String* get_lastOperationStatus();

 private:
  template <typename Read>
  String* readPart(Read read);

  LocaleRecord* m_locale = nullptr;  // owned
  std::int32_t m_status = 0;
};

class LocaleIDClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = LocaleIDObject::kPlayerClassId;

  explicit LocaleIDClass(VTable* cvtable) : PlayerClassClosure(cvtable), m_slots{} { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override {
    return new (allocScriptObject(ivtable, sizeof(LocaleIDObject))) LocaleIDObject(ivtable, prototype);
  }

  // The ids of have that match want, best first; empty on any failure.
  ObjectVectorObject* determinePreferredLocales(ObjectVectorObject* want, ObjectVectorObject* have, String* keyword);

  // DEFAULT, stored by the class initialiser.
  aot::player::sprax_globalization_LocaleID_ClassSlots m_slots;
};

class StringToolsObject final : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 245;

  StringToolsObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
  ~StringToolsObject() override;

  void ctor(String* requestedLocaleIDName);
  // "" and the service's status when it cannot convert.
  String* toLowerCase(String* s);
  String* toUpperCase(String* s);

  String* get_lastOperationStatus();
  String* get_actualLocaleIDName();
  String* get_requestedLocaleIDName();

 private:
  using CaseConverterFnPtr = std::int32_t (*)(const LocaleCaseConverter*, char16_t*, std::int32_t, const char16_t*,
                                              std::int32_t, std::int32_t*);
  String* convertCase(String* s, CaseConverterFnPtr convert);

  std::int32_t m_status = 0;
  LocaleCaseConverter* m_converter = nullptr;  // owned
};

class StringToolsClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = StringToolsObject::kPlayerClassId;

  explicit StringToolsClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override {
    return new (allocScriptObject(ivtable, sizeof(StringToolsObject))) StringToolsObject(ivtable, prototype);
  }

  ObjectVectorObject* getAvailableLocaleIDNames();
};

}  // namespace zemplar
