// vm/builtins/date_object.h: zemplar::DateObject, the native instance of
// Date: one DateValue (date_value.h) behind a handful of natives. The field
// getters read one field code each; the fourteen field setters share one body
// (setFields) that takes the arguments exactly as they were passed.
//
// Instances come from DateClass::construct (Date is final); the object may
// carry dynamic properties. The time value follows DateValue's rules: the
// natives clip, the multi-argument constructor does not.
#pragma once

#include <cstdint>

#include "vm/builtins/date_value.h"
#include "vm/core/script_object.h"

namespace zemplar {

class DateObject final : public ScriptObject {
 public:
  // A new Date of the instance vtable holding the value as it is.
  static DateObject* create(VTable* ivtable, ScriptObject* prototype, DateValue value);
  // The time value becomes +0.
  ~DateObject() override;

  // "<" + toString's text form + ">@" + the object's number in hexadecimal
  // (the number, not the address, as every object's text for messages).
  String* format(DudCore* core) override;

  [[nodiscard]] const DateValue& date() const { return m_date; }
  [[nodiscard]] DateValue& date() { return m_date; }

  // ---- natives ----
  double valueOf() { return m_date.time(); }
  // Text form 0-6 (DateValue::TextKind); the empty string for another kind.
  String* _toString(std::int32_t index);
  // Stores the clipped value and returns it.
  double _setTime(double value);
  // Field code 0-17 (DateValue::Field).
  double _get(std::int32_t index) { return m_date.getField(index); }

  double getUTCFullYear() { return _get(DateValue::kUtcYear); }
  double getUTCMonth() { return _get(DateValue::kUtcMonth); }
  double getUTCDate() { return _get(DateValue::kUtcDate); }
  double getUTCDay() { return _get(DateValue::kUtcDay); }
  double getUTCHours() { return _get(DateValue::kUtcHours); }
  double getUTCMinutes() { return _get(DateValue::kUtcMinutes); }
  double getUTCSeconds() { return _get(DateValue::kUtcSeconds); }
  double getUTCMilliseconds() { return _get(DateValue::kUtcMilliseconds); }
  double getFullYear() { return _get(DateValue::kLocalYear); }
  double getMonth() { return _get(DateValue::kLocalMonth); }
  double getDate() { return _get(DateValue::kLocalDate); }
  double getDay() { return _get(DateValue::kLocalDay); }
  double getHours() { return _get(DateValue::kLocalHours); }
  double getMinutes() { return _get(DateValue::kLocalMinutes); }
  double getSeconds() { return _get(DateValue::kLocalSeconds); }
  double getMilliseconds() { return _get(DateValue::kLocalMilliseconds); }
  double getTimezoneOffset() { return _get(DateValue::kTimezoneOffset); }
  double getTime() { return _get(DateValue::kTimeValue); }

  // Field indices of setFields: 1-7 year, month, date, hours, minutes,
  // seconds, milliseconds in local time; the negated index in UTC.
  double _setFullYear(const Atom* rest, std::int32_t count) { return setFields(1, rest, count); }
  double _setMonth(const Atom* rest, std::int32_t count) { return setFields(2, rest, count); }
  double _setDate(const Atom* rest, std::int32_t count) { return setFields(3, rest, count); }
  double _setHours(const Atom* rest, std::int32_t count) { return setFields(4, rest, count); }
  double _setMinutes(const Atom* rest, std::int32_t count) { return setFields(5, rest, count); }
  double _setSeconds(const Atom* rest, std::int32_t count) { return setFields(6, rest, count); }
  double _setMilliseconds(const Atom* rest, std::int32_t count) { return setFields(7, rest, count); }
  double _setUTCFullYear(const Atom* rest, std::int32_t count) { return setFields(-1, rest, count); }
  double _setUTCMonth(const Atom* rest, std::int32_t count) { return setFields(-2, rest, count); }
  double _setUTCDate(const Atom* rest, std::int32_t count) { return setFields(-3, rest, count); }
  double _setUTCHours(const Atom* rest, std::int32_t count) { return setFields(-4, rest, count); }
  double _setUTCMinutes(const Atom* rest, std::int32_t count) { return setFields(-5, rest, count); }
  double _setUTCSeconds(const Atom* rest, std::int32_t count) { return setFields(-6, rest, count); }
  double _setUTCMilliseconds(const Atom* rest, std::int32_t count) { return setFields(-7, rest, count); }

  // The shared setter body: the arguments fill the fields from the index's
  // field on, each converted to a Number in order (arguments past the
  // milliseconds are not converted); the first NaN makes the date invalid at
  // once. Then the date fields (indices up to 3) or the time fields (from 4)
  // are replaced; fields no argument reached keep their value, and arguments
  // that land in the other group are converted but not used. Returns the
  // stored time value.
  double setFields(std::int32_t index, const Atom* argv, std::int32_t argc);

 private:
  DateObject(VTable* ivtable, ScriptObject* prototype, DateValue value);

  DateValue m_date;
};

}  // namespace zemplar
