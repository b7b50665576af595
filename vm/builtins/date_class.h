// vm/builtins/date_class.h: zemplar::DateClass, the class object of Date:
// constructing a Date from nothing (now), one value (a date string or a
// number, clipped) or fields (local time, not clipped), calling Date (the
// current time as text), and the statics parse and UTC. Its prototype is a
// Date whose time value is NaN.
#pragma once

#include <cstdint>

#include "builtin/builtin_slots.h"
#include "vm/builtins/date_value.h"
#include "vm/core/class_closure.h"

namespace zemplar {

class DateObject;

class DateClass final : public ClassClosure {
 public:
  // Makes the prototype, an invalid Date delegating to Object.prototype.
  explicit DateClass(VTable* cvtable);

  // toString's text form of the current time; the arguments are ignored.
  Atom call(std::int32_t argc, Atom* argv) override;
  // No argument: now. One: a String is parsed, anything else converted to a
  // Number (a Date gives its time value); the result is clipped. Two or
  // more: up to seven fields (year, month, date = 1, hours, minutes, seconds,
  // ms; missing ones 0) converted in order, read in local time with 1900
  // added to years below 100, and stored unclipped.
  Atom construct(std::int32_t argc, Atom* argv) override;
  // An invalid Date (Date is final; only the VM's generic paths get here).
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // A new Date holding the value as it is (the other subsystems' way in).
  [[nodiscard]] DateObject* newDate(DateValue value);

  // The time value of a date string (date_parser.h); not clipped. A null
  // string is NaN.
  [[nodiscard]] static double parseDateString(const String* s);

  // ---- natives ----
  // The argument's String form ("null", "undefined" included), parsed.
  double parse(Atom s);
  // The seven values converted to Numbers in order, then
  // DateValue::fromFields in UTC; the rest is ignored. Not clipped.
  double UTC(Atom year, Atom month, Atom date, Atom hours, Atom minutes, Atom seconds, Atom ms, const Atom* rest,
             std::int32_t restCount);

  aot::builtin::Date_ClassSlots m_slots;
};

}  // namespace zemplar
