// api/system/globalization/date_time_formatter_object.h: the native half of
// sprax.globalization.DateTimeFormatter: one date formatter of the locale
// service with its date and time styles or a custom pattern, the localized
// month and weekday names, the first day of the week, and the status of the
// last operation.
#pragma once

#include <cstdint>

#include "api/system/locale/locale_date_format.h"
#include "player/core/player_class_closure.h"

namespace zemplar {

class DateObject;
class ObjectVectorObject;
class String;

class DateTimeFormatterObject final : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 239;

  DateTimeFormatterObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
  ~DateTimeFormatterObject() override;

  // TypeError 2007 for a null argument or no formatter; ArgumentError 2008
  // "DateTimeFormatterStyle" for a style that is not an interned style name
  // (checked before the formatter is opened).
  void ctor(String* requestedLocaleIDName, String* dateStyle, String* timeStyle);
  void setDateTimeStyles(String* dateStyle, String* timeStyle);
  String* getDateStyle();
  String* getTimeStyle();
  // 0 is Sunday.
  std::int32_t getFirstWeekday();
  String* getDateTimePattern();
  void setDateTimePattern(String* pattern);
  // The date's fields in UTC or in the host's local time; "" and the
  // service's status when it refuses them (an invalid Date included).
  String* formatImplementation(DateObject* dateTime, bool utc);
  // ArgumentError 2008 "invalid style or context" for other names.
  ObjectVectorObject* getMonthNames(String* nameStyle, String* context);
  ObjectVectorObject* getWeekdayNames(String* nameStyle, String* context);

  String* get_lastOperationStatus();
  String* get_actualLocaleIDName();
  String* get_requestedLocaleIDName();

 private:
  // The service's code of an interned style name; -1 for any other string.
  std::int32_t styleCode(String* style);
  // The interned name of a code, or null for a code with no name.
  String* styleName(std::int32_t code);
  String* styleOf(std::int32_t attribute, const char* operation);
  ObjectVectorObject* getNames(std::int32_t kind);

  std::int32_t m_status = 0;
  LocaleDateFormat* m_formatter = nullptr;  // owned
};

class DateTimeFormatterClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = DateTimeFormatterObject::kPlayerClassId;

  explicit DateTimeFormatterClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override {
    return new (allocScriptObject(ivtable, sizeof(DateTimeFormatterObject)))
        DateTimeFormatterObject(ivtable, prototype);
  }

  ObjectVectorObject* getAvailableLocaleIDNames();
};

}  // namespace zemplar
