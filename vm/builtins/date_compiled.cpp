// vm/builtins/date_compiled.cpp: the compiled half of Date: the class
// initialiser (length 7 and the 41 prototype functions, made not
// enumerable), the AS3 methods that map the API onto the natives, the field
// accessors' setters, and the prototype functions, which coerce any receiver
// to Date (TypeError 1034) before anything else.
//
// Date is final and its natives are private, so a call of Date's own AS3
// method, or of a private native through apply with the arguments object,
// is a direct call of the native with the same arguments.
#include <cstdint>
#include <iterator>

#include "builtin/builtin_compiled.h"
#include "builtin/builtin_ids.h"
#include "vm/builtins/date_class.h"
#include "vm/builtins/date_object.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/toplevel.h"
#include "vm/runtime/AotRuntime.h"

namespace aot::builtin {

namespace {

using zemplar::ArrayObject;
using zemplar::Atom;
using zemplar::DateObject;
using zemplar::DateValue;
using zemplar::MethodEnv;
using zemplar::ScriptObject;
using ZString = zemplar::String;
namespace atom = zemplar::atom;

using Frame = zemplar::CompiledFrame;

// The receiver of an AS3 method: TypeError 1009 for null.
DateObject* checked(MethodEnv* env, DateObject* self) {
  // The throw does not come back, so callers may use the returned pointer without a test of their
  // own.
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return self;
}

// The receiver of a prototype function as a Date: TypeError 1034 for other
// values, 1009 for null and undefined.
DateObject* thisDate(MethodEnv* env, Atom self) {
  zemplar::Toplevel* top = env->toplevel();
  // Coercing to Date's instance traits is the type test for the prototype functions: once it has
  // passed, the atom is either null or a Date, which is what makes the pointer cast below valid.
  const Atom coerced = top->coerce(self, top->dateClass()->itraits());
  // Null and undefined get through the coercion as null instead of raising 1034, so they need this
  // separate test.
  if (atom::isNull(coerced)) zemplar::aotThrowNullReference(env);
  return atom::pointer<DateObject>(coerced);
}

// A setter's native with the arguments exactly as passed. No setter reads
// more than seven of them.
double setFromArguments(MethodEnv* env, DateObject* date, std::int32_t index, ArrayObject* arguments) {
  // Only the first argc slots are ever filled; the rest stay uninitialised, so argc must travel
  // with the array.
  Atom argv[7];
  // The count comes from the arguments object, not from the declared parameters, so an omitted
  // argument stays distinct from an explicit undefined: setHours(1) gives 1, setHours(1,
  // undefined) gives 2.
  std::uint32_t argc = arguments != nullptr ? arguments->getLength() : 0;
  // Must precede the copy, which would otherwise run past argv: a call with nine arguments copies
  // seven.
  if (argc > 7) argc = 7;
  for (std::uint32_t i = 0; i < argc; ++i) argv[i] = arguments->getUintProperty(i);
  static_cast<void>(env);
  // The size of index names the first field to set, from 1 for the year to 7 for milliseconds, and
  // a negative sign means UTC. setUTCHours(5, 30) arrives as index -4 with argc 2.
  return date->setFields(index, argv, std::int32_t(argc));
}

// An accessor's setter: Date's own AS3 setter with the one argument value.
void setOne(MethodEnv* env, DateObject* self, std::int32_t index, double value) {
  // The frame is linked before the receiver check, so a TypeError from checked is raised while
  // this method is on the frame chain. The other helpers that open a frame follow the same order.
  Frame frame(env);
  // setFields takes atoms because the method setters hand it unconverted script values, so the
  // Number is turned back into one.
  Atom argv[1] = {env->core()->doubleToAtom(value)};
  // A count of 1 makes date.hours = 5 the same as date.setHours(5): index 4 with one argument. The
  // time value setFields returns is dropped, since an accessor's setter has no result.
  checked(env, self)->setFields(index, argv, 1);
}

// The AS3 forms.
double as3Set(MethodEnv* env, DateObject* self, std::int32_t index, ArrayObject* arguments) {
  // Common body of the fourteen AS3 field setters, which differ only in index. A null receiver
  // throws before any element of arguments is read.
  Frame frame(env);
  return setFromArguments(env, checked(env, self), index, arguments);
}

// Common body of the AS3 text methods; kind is one of DateValue's format constants and is handed
// to the native as it is.
ZString* as3Text(MethodEnv* env, DateObject* self, std::int32_t kind) {
  Frame frame(env);
  return checked(env, self)->_toString(kind);
}

// The prototype forms.
double protoSet(MethodEnv* env, Atom self, std::int32_t index, ArrayObject* arguments) {
  // Counterpart of as3Set for a receiver of any type. thisDate is evaluated before
  // setFromArguments is entered, so a wrong receiver throws before the arguments are read.
  Frame frame(env);
  return setFromArguments(env, thisDate(env, self), index, arguments);
}

ZString* protoText(MethodEnv* env, Atom self, std::int32_t kind) {
  Frame frame(env);
  return thisDate(env, self)->_toString(kind);
}

// Serves every prototype getter except valueOf. One code selects both the field and local time or
// UTC, so unlike the setters there is no sign to choose between them.
double protoGet(MethodEnv* env, Atom self, std::int32_t code) {
  Frame frame(env);
  return thisDate(env, self)->_get(code);
}

// Every property of the prototype becomes not enumerable.
void dontEnumPrototype(ScriptObject* prototype) {
  // Index 0 both starts the walk and ends it: nextNameIndex(0) yields the first property, and a
  // result of 0 means none is left. Changing only the enumerable flag adds and removes nothing
  // while the walk runs.
  for (std::int32_t i = prototype->nextNameIndex(0); i > 0; i = prototype->nextNameIndex(i))
    prototype->setAtomPropertyIsEnumerable(prototype->nextName(i), false);
}

}  // namespace

// Runs as the initialiser of the class: slot defaults first, then the functions on the prototype,
// and the flags last. It relies on the prototype that the DateClass constructor has already
// created.
void Date::cinit(zemplar::MethodEnv* env, zemplar::DateClass* self) {
  Frame frame(env);
  // Comes before the assignment of length, so that 7 is the value that remains whatever the
  // defaults put into the slot.
  cinit_defaults(env, self);
  self->m_slots.length = 7;
  struct Function {
    const char* name;
    std::uint32_t method;
  };
  // Rows are stored in this order. A name is the public property that scripts see, and the method
  // index selects the body, so a row pairing the wrong two would compile and misdirect the call.
  static constexpr Function kFunctions[] = {
      {"setTime", method::Date_fn_setTime},
      {"valueOf", method::Date_fn_valueOf},
      {"toString", method::Date_fn_toString},
      {"toDateString", method::Date_fn_toDateString},
      {"toTimeString", method::Date_fn_toTimeString},
      {"toLocaleString", method::Date_fn_toLocaleString},
      {"toLocaleDateString", method::Date_fn_toLocaleDateString},
      {"toLocaleTimeString", method::Date_fn_toLocaleTimeString},
      {"toUTCString", method::Date_fn_toUTCString},
      {"getUTCFullYear", method::Date_fn_getUTCFullYear},
      {"getUTCMonth", method::Date_fn_getUTCMonth},
      {"getUTCDate", method::Date_fn_getUTCDate},
      {"getUTCDay", method::Date_fn_getUTCDay},
      {"getUTCHours", method::Date_fn_getUTCHours},
      {"getUTCMinutes", method::Date_fn_getUTCMinutes},
      {"getUTCSeconds", method::Date_fn_getUTCSeconds},
      {"getUTCMilliseconds", method::Date_fn_getUTCMilliseconds},
      {"getFullYear", method::Date_fn_getFullYear},
      {"getMonth", method::Date_fn_getMonth},
      {"getDate", method::Date_fn_getDate},
      {"getDay", method::Date_fn_getDay},
      {"getHours", method::Date_fn_getHours},
      {"getMinutes", method::Date_fn_getMinutes},
      {"getSeconds", method::Date_fn_getSeconds},
      {"getMilliseconds", method::Date_fn_getMilliseconds},
      {"getTimezoneOffset", method::Date_fn_getTimezoneOffset},
      {"getTime", method::Date_fn_getTime},
      {"setFullYear", method::Date_fn_setFullYear},
      {"setMonth", method::Date_fn_setMonth},
      {"setDate", method::Date_fn_setDate},
      {"setHours", method::Date_fn_setHours},
      {"setMinutes", method::Date_fn_setMinutes},
      {"setSeconds", method::Date_fn_setSeconds},
      {"setMilliseconds", method::Date_fn_setMilliseconds},
      {"setUTCFullYear", method::Date_fn_setUTCFullYear},
      {"setUTCMonth", method::Date_fn_setUTCMonth},
      {"setUTCDate", method::Date_fn_setUTCDate},
      {"setUTCHours", method::Date_fn_setUTCHours},
      {"setUTCMinutes", method::Date_fn_setUTCMinutes},
      {"setUTCSeconds", method::Date_fn_setUTCSeconds},
      {"setUTCMilliseconds", method::Date_fn_setUTCMilliseconds},
  };
  // Stops the build when a row is lost or added without this count being changed as well.
  static_assert(std::size(kFunctions) == 41);
  ScriptObject* prototype = self->prototypeObject();
  for (const Function& f : kFunctions) {
    // Reset for each row, so no function picks up what the previous call left in the cell.
    zemplar::Traits* cell = nullptr;
    // No scope types or values are passed, since the prototype functions work only on their
    // receiver and arguments.
    ScriptObject* function = zemplar::aotNewFunction(env, &cell, nullptr, 0, 0, nullptr, f.method);
    // An ordinary public store, which leaves the new property enumerable until the call after the
    // loop.
    env->toplevel()->setPublicProperty(prototype->toAtom(), env->core()->internConstantString(f.name),
                                       function->toAtom());
  }
  // Has to follow the loop: a function stored later would show up in a for-in over any Date,
  // because instances inherit from this object.
  dontEnumPrototype(prototype);
}

// ---- AS3 methods ----

double Date::AS3_setTime(zemplar::MethodEnv* env, zemplar::DateObject* self, zemplar::Atom t) {
  Frame frame(env);
  // Checked on its own line so that a null receiver throws before toNumber, which may run a
  // valueOf of the argument.
  checked(env, self);
  // The argument is converted here, while set_time receives a double and skips this step.
  return self->_setTime(env->core()->toNumber(t));
}

// This and the six methods after it differ only in the format constant, so a change to receiver
// handling belongs in as3Text and reaches all of them.
zemplar::String* Date::AS3_toString(zemplar::MethodEnv* env, zemplar::DateObject* self) {
  return as3Text(env, self, DateValue::kToString);
}
zemplar::String* Date::AS3_toDateString(zemplar::MethodEnv* env, zemplar::DateObject* self) {
  return as3Text(env, self, DateValue::kToDateString);
}
zemplar::String* Date::AS3_toTimeString(zemplar::MethodEnv* env, zemplar::DateObject* self) {
  return as3Text(env, self, DateValue::kToTimeString);
}
zemplar::String* Date::AS3_toLocaleString(zemplar::MethodEnv* env, zemplar::DateObject* self) {
  return as3Text(env, self, DateValue::kToLocaleString);
}
zemplar::String* Date::AS3_toLocaleDateString(zemplar::MethodEnv* env, zemplar::DateObject* self) {
  return as3Text(env, self, DateValue::kToLocaleDateString);
}
zemplar::String* Date::AS3_toLocaleTimeString(zemplar::MethodEnv* env, zemplar::DateObject* self) {
  return as3Text(env, self, DateValue::kToLocaleTimeString);
}
zemplar::String* Date::AS3_toUTCString(zemplar::MethodEnv* env, zemplar::DateObject* self) {
  return as3Text(env, self, DateValue::kToUTCString);
}

// The declared parameters are unnamed because their values are not used: the setters read the
// arguments object, which alone tells how many were passed. setFullYear(2020, 1) arrives as index
// 1 with two values.
double Date::AS3_setFullYear(zemplar::MethodEnv* env, zemplar::DateObject* self, zemplar::Atom, zemplar::Atom,
                             zemplar::Atom, zemplar::ArrayObject* arguments) {
  return as3Set(env, self, 1, arguments);
}
double Date::AS3_setMonth(zemplar::MethodEnv* env, zemplar::DateObject* self, zemplar::Atom, zemplar::Atom,
                          zemplar::ArrayObject* arguments) {
  return as3Set(env, self, 2, arguments);
}
// The date is the third field, so index 3. The method declares one parameter, yet further
// arguments still reach setFields through the arguments object.
double Date::AS3_setDate(zemplar::MethodEnv* env, zemplar::DateObject* self, zemplar::Atom,
                         zemplar::ArrayObject* arguments) {
  return as3Set(env, self, 3, arguments);
}
// Begins at field 4 and declares four parameters, enough to cover hours, minutes, seconds and
// milliseconds, the fields 4 to 7.
double Date::AS3_setHours(zemplar::MethodEnv* env, zemplar::DateObject* self, zemplar::Atom, zemplar::Atom,
                          zemplar::Atom, zemplar::Atom, zemplar::ArrayObject* arguments) {
  return as3Set(env, self, 4, arguments);
}
double Date::AS3_setMinutes(zemplar::MethodEnv* env, zemplar::DateObject* self, zemplar::Atom, zemplar::Atom,
                            zemplar::Atom, zemplar::ArrayObject* arguments) {
  return as3Set(env, self, 5, arguments);
}
double Date::AS3_setSeconds(zemplar::MethodEnv* env, zemplar::DateObject* self, zemplar::Atom, zemplar::Atom,
                            zemplar::ArrayObject* arguments) {
  return as3Set(env, self, 6, arguments);
}
// Field 7 is the last one, so this setter has no following field to take a second value for.
double Date::AS3_setMilliseconds(zemplar::MethodEnv* env, zemplar::DateObject* self, zemplar::Atom,
                                 zemplar::ArrayObject* arguments) {
  return as3Set(env, self, 7, arguments);
}
// From here the indices are negative: the same fields as in the local setters, read in UTC. -1 is
// the year, as 1 is above.
double Date::AS3_setUTCFullYear(zemplar::MethodEnv* env, zemplar::DateObject* self, zemplar::Atom, zemplar::Atom,
                                zemplar::Atom, zemplar::ArrayObject* arguments) {
  return as3Set(env, self, -1, arguments);
}
double Date::AS3_setUTCMonth(zemplar::MethodEnv* env, zemplar::DateObject* self, zemplar::Atom, zemplar::Atom,
                             zemplar::ArrayObject* arguments) {
  return as3Set(env, self, -2, arguments);
}
double Date::AS3_setUTCDate(zemplar::MethodEnv* env, zemplar::DateObject* self, zemplar::Atom,
                            zemplar::ArrayObject* arguments) {
  return as3Set(env, self, -3, arguments);
}
// Same field as setHours with the sign turned. Writing 4 here would still compile and would set
// the local hour instead.
double Date::AS3_setUTCHours(zemplar::MethodEnv* env, zemplar::DateObject* self, zemplar::Atom, zemplar::Atom,
                             zemplar::Atom, zemplar::Atom, zemplar::ArrayObject* arguments) {
  return as3Set(env, self, -4, arguments);
}
double Date::AS3_setUTCMinutes(zemplar::MethodEnv* env, zemplar::DateObject* self, zemplar::Atom, zemplar::Atom,
                               zemplar::Atom, zemplar::ArrayObject* arguments) {
  return as3Set(env, self, -5, arguments);
}
double Date::AS3_setUTCSeconds(zemplar::MethodEnv* env, zemplar::DateObject* self, zemplar::Atom, zemplar::Atom,
                               zemplar::ArrayObject* arguments) {
  return as3Set(env, self, -6, arguments);
}
double Date::AS3_setUTCMilliseconds(zemplar::MethodEnv* env, zemplar::DateObject* self, zemplar::Atom,
                                    zemplar::ArrayObject* arguments) {
  return as3Set(env, self, -7, arguments);
}

// ---- accessor setters ----

void Date::set_fullYear(zemplar::MethodEnv* env, zemplar::DateObject* self, double value) {
  // The accessor setters go through setOne and so change their field with exactly one argument,
  // where the method of the same field can set several at once.
  setOne(env, self, 1, value);
}
void Date::set_month(zemplar::MethodEnv* env, zemplar::DateObject* self, double value) { setOne(env, self, 2, value); }
void Date::set_date(zemplar::MethodEnv* env, zemplar::DateObject* self, double value) { setOne(env, self, 3, value); }
// Assigning 25 is not rejected at this level; the number goes to setFields as it is, just as with
// setHours(25).
void Date::set_hours(zemplar::MethodEnv* env, zemplar::DateObject* self, double value) { setOne(env, self, 4, value); }
void Date::set_minutes(zemplar::MethodEnv* env, zemplar::DateObject* self, double value) {
  setOne(env, self, 5, value);
}
void Date::set_seconds(zemplar::MethodEnv* env, zemplar::DateObject* self, double value) {
  setOne(env, self, 6, value);
}
void Date::set_milliseconds(zemplar::MethodEnv* env, zemplar::DateObject* self, double value) {
  setOne(env, self, 7, value);
}
// The UTC accessors reuse the negative indices of the setUTC methods, so date.fullYearUTC = 2020
// and date.setUTCFullYear(2020) make the same native call.
void Date::set_fullYearUTC(zemplar::MethodEnv* env, zemplar::DateObject* self, double value) {
  setOne(env, self, -1, value);
}
void Date::set_monthUTC(zemplar::MethodEnv* env, zemplar::DateObject* self, double value) {
  setOne(env, self, -2, value);
}
void Date::set_dateUTC(zemplar::MethodEnv* env, zemplar::DateObject* self, double value) {
  setOne(env, self, -3, value);
}
// Index -4, matching AS3_setUTCHours; the two must be kept in step.
void Date::set_hoursUTC(zemplar::MethodEnv* env, zemplar::DateObject* self, double value) {
  setOne(env, self, -4, value);
}
void Date::set_minutesUTC(zemplar::MethodEnv* env, zemplar::DateObject* self, double value) {
  setOne(env, self, -5, value);
}
void Date::set_secondsUTC(zemplar::MethodEnv* env, zemplar::DateObject* self, double value) {
  setOne(env, self, -6, value);
}
void Date::set_millisecondsUTC(zemplar::MethodEnv* env, zemplar::DateObject* self, double value) {
  setOne(env, self, -7, value);
}
// Does not use setOne because the time value is no field and has no index: it replaces the whole
// date through _setTime.
void Date::set_time(zemplar::MethodEnv* env, zemplar::DateObject* self, double value) {
  Frame frame(env);
  checked(env, self)->_setTime(value);
}

// ---- prototype functions ----

double Date::fn_setTime(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom t) {
  // The prototype functions may be called on any value, so each opens a frame and then proves the
  // receiver through thisDate before doing anything else.
  Frame frame(env);
  // Kept ahead of the conversion below: with a wrong receiver and an argument whose valueOf has
  // effects, the TypeError comes first and valueOf does not run.
  DateObject* date = thisDate(env, self);
  return date->_setTime(env->core()->toNumber(t));
}
// Returns an Atom where getTime returns a double, so the number is boxed here and the function
// cannot share protoGet.
zemplar::Atom Date::fn_valueOf(zemplar::MethodEnv* env, zemplar::Atom self) {
  Frame frame(env);
  return env->core()->doubleToAtom(thisDate(env, self)->valueOf());
}

// The seven text functions mirror the AS3 methods constant for constant. Only the receiver test
// differs, as protoText accepts any atom and coerces it.
zemplar::String* Date::fn_toString(zemplar::MethodEnv* env, zemplar::Atom self) {
  return protoText(env, self, DateValue::kToString);
}
zemplar::String* Date::fn_toDateString(zemplar::MethodEnv* env, zemplar::Atom self) {
  return protoText(env, self, DateValue::kToDateString);
}
zemplar::String* Date::fn_toTimeString(zemplar::MethodEnv* env, zemplar::Atom self) {
  return protoText(env, self, DateValue::kToTimeString);
}
zemplar::String* Date::fn_toLocaleString(zemplar::MethodEnv* env, zemplar::Atom self) {
  return protoText(env, self, DateValue::kToLocaleString);
}
zemplar::String* Date::fn_toLocaleDateString(zemplar::MethodEnv* env, zemplar::Atom self) {
  return protoText(env, self, DateValue::kToLocaleDateString);
}
zemplar::String* Date::fn_toLocaleTimeString(zemplar::MethodEnv* env, zemplar::Atom self) {
  return protoText(env, self, DateValue::kToLocaleTimeString);
}
zemplar::String* Date::fn_toUTCString(zemplar::MethodEnv* env, zemplar::Atom self) {
  return protoText(env, self, DateValue::kToUTCString);
}

// The getters also work on Date.prototype itself, which is a Date and so passes the coercion; its
// time value is NaN.
double Date::fn_getUTCFullYear(zemplar::MethodEnv* env, zemplar::Atom self) {
  return protoGet(env, self, DateValue::kUtcYear);
}
double Date::fn_getUTCMonth(zemplar::MethodEnv* env, zemplar::Atom self) {
  return protoGet(env, self, DateValue::kUtcMonth);
}
double Date::fn_getUTCDate(zemplar::MethodEnv* env, zemplar::Atom self) {
  return protoGet(env, self, DateValue::kUtcDate);
}
// The weekday has getters but no setter in either family, since it follows from the date.
double Date::fn_getUTCDay(zemplar::MethodEnv* env, zemplar::Atom self) { return protoGet(env, self, DateValue::kUtcDay); }
double Date::fn_getUTCHours(zemplar::MethodEnv* env, zemplar::Atom self) {
  return protoGet(env, self, DateValue::kUtcHours);
}
double Date::fn_getUTCMinutes(zemplar::MethodEnv* env, zemplar::Atom self) {
  return protoGet(env, self, DateValue::kUtcMinutes);
}
double Date::fn_getUTCSeconds(zemplar::MethodEnv* env, zemplar::Atom self) {
  return protoGet(env, self, DateValue::kUtcSeconds);
}
double Date::fn_getUTCMilliseconds(zemplar::MethodEnv* env, zemplar::Atom self) {
  return protoGet(env, self, DateValue::kUtcMilliseconds);
}
// From here on the codes select local time; everything else is the same path as for the UTC
// getters.
double Date::fn_getFullYear(zemplar::MethodEnv* env, zemplar::Atom self) {
  return protoGet(env, self, DateValue::kLocalYear);
}
double Date::fn_getMonth(zemplar::MethodEnv* env, zemplar::Atom self) {
  return protoGet(env, self, DateValue::kLocalMonth);
}
double Date::fn_getDate(zemplar::MethodEnv* env, zemplar::Atom self) { return protoGet(env, self, DateValue::kLocalDate); }
double Date::fn_getDay(zemplar::MethodEnv* env, zemplar::Atom self) { return protoGet(env, self, DateValue::kLocalDay); }
double Date::fn_getHours(zemplar::MethodEnv* env, zemplar::Atom self) {
  return protoGet(env, self, DateValue::kLocalHours);
}
double Date::fn_getMinutes(zemplar::MethodEnv* env, zemplar::Atom self) {
  return protoGet(env, self, DateValue::kLocalMinutes);
}
double Date::fn_getSeconds(zemplar::MethodEnv* env, zemplar::Atom self) {
  return protoGet(env, self, DateValue::kLocalSeconds);
}
double Date::fn_getMilliseconds(zemplar::MethodEnv* env, zemplar::Atom self) {
  return protoGet(env, self, DateValue::kLocalMilliseconds);
}
// Not a field of the date, but still obtained through _get, with a code of its own.
double Date::fn_getTimezoneOffset(zemplar::MethodEnv* env, zemplar::Atom self) {
  return protoGet(env, self, DateValue::kTimezoneOffset);
}
// Reads the time value by code, where valueOf calls the native of that name.
double Date::fn_getTime(zemplar::MethodEnv* env, zemplar::Atom self) {
  return protoGet(env, self, DateValue::kTimeValue);
}

// Uses the same indices as the AS3 setters, with protoSet in place of as3Set. The parameters are
// again unnamed, as the values come from arguments.
double Date::fn_setFullYear(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom, zemplar::Atom,
                            zemplar::Atom, zemplar::ArrayObject* arguments) {
  return protoSet(env, self, 1, arguments);
}
double Date::fn_setMonth(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom, zemplar::Atom,
                         zemplar::ArrayObject* arguments) {
  return protoSet(env, self, 2, arguments);
}
double Date::fn_setDate(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom, zemplar::ArrayObject* arguments) {
  return protoSet(env, self, 3, arguments);
}
// setHours.call(date, 1, 2) gives index 4 and two values: the receiver travels in self and is not
// counted among the arguments.
double Date::fn_setHours(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom, zemplar::Atom, zemplar::Atom,
                         zemplar::Atom, zemplar::ArrayObject* arguments) {
  return protoSet(env, self, 4, arguments);
}
double Date::fn_setMinutes(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom, zemplar::Atom, zemplar::Atom,
                           zemplar::ArrayObject* arguments) {
  return protoSet(env, self, 5, arguments);
}
double Date::fn_setSeconds(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom, zemplar::Atom,
                           zemplar::ArrayObject* arguments) {
  return protoSet(env, self, 6, arguments);
}
double Date::fn_setMilliseconds(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom,
                                zemplar::ArrayObject* arguments) {
  return protoSet(env, self, 7, arguments);
}
// The UTC half, again with the sign turned: -1 to -7 in the order of 1 to 7.
double Date::fn_setUTCFullYear(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom, zemplar::Atom,
                               zemplar::Atom, zemplar::ArrayObject* arguments) {
  return protoSet(env, self, -1, arguments);
}
double Date::fn_setUTCMonth(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom, zemplar::Atom,
                            zemplar::ArrayObject* arguments) {
  return protoSet(env, self, -2, arguments);
}
double Date::fn_setUTCDate(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom,
                           zemplar::ArrayObject* arguments) {
  return protoSet(env, self, -3, arguments);
}
// The receiver is coerced in the same way as for the local form; only the sign of the index tells
// the native to work in UTC.
double Date::fn_setUTCHours(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom, zemplar::Atom, zemplar::Atom,
                            zemplar::Atom, zemplar::ArrayObject* arguments) {
  return protoSet(env, self, -4, arguments);
}
double Date::fn_setUTCMinutes(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom, zemplar::Atom,
                              zemplar::Atom, zemplar::ArrayObject* arguments) {
  return protoSet(env, self, -5, arguments);
}
double Date::fn_setUTCSeconds(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom, zemplar::Atom,
                              zemplar::ArrayObject* arguments) {
  return protoSet(env, self, -6, arguments);
}
// Last field and last index: -7 ends the range that setFields is given from these functions.
double Date::fn_setUTCMilliseconds(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom,
                                   zemplar::ArrayObject* arguments) {
  return protoSet(env, self, -7, arguments);
}

}  // namespace aot::builtin
