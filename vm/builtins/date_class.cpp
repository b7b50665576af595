// vm/builtins/date_class.cpp: the class object of Date.
#include "vm/builtins/date_class.h"

#include <array>
#include <limits>

#include "vm/builtins/date_object.h"
#include "vm/builtins/date_parser.h"
#include "vm/core/dud_core.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/core/toplevel.h"

namespace zemplar {

DateClass::DateClass(VTable* cvtable) : ClassClosure(cvtable), m_slots{} {
  // Passes Object.prototype explicitly: prototypeForInstances, which newDate uses, would be asked
  // for the very object being made here.
  setPrototypeObject(DateObject::create(ivtable(), toplevel()->objectPrototype(), DateValue()));
}

// Takes the value without clipping or converting it, so construct has to finish both before it
// calls this.
DateObject* DateClass::newDate(DateValue value) {
  return DateObject::create(ivtable(), prototypeForInstances(), value);
}

ScriptObject* DateClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return DateObject::create(ivtable, prototype, DateValue());
}

double DateClass::parseDateString(const String* s) {
  // Tested before the string's units or length are touched.
  if (s == nullptr) return std::numeric_limits<double>::quiet_NaN();
  const StringDataPointer units(s);
  const auto length = static_cast<std::size_t>(s->length());
  // Strings are stored with 8-bit or 16-bit units, and the parser is instantiated for a view of
  // either, so no string is widened first. units stays in scope for the whole parse because the
  // views are built on its pointer.
  if (units.is8Bit()) return parseDateUnits(Latin1Units(static_cast<const std::uint8_t*>(units.units()), length));
  return parseDateUnits(Utf16Units(static_cast<const char16_t*>(units.units()), length));
}

Atom DateClass::call(std::int32_t, Atom*) {
  DateValue now;
  now.setToNow();
  // Sized by DateValue's own limit for a formatted date; format reports through length how many
  // units it really wrote, and only those go into the string.
  std::array<char16_t, DateValue::kFormatUnits> buffer;
  std::int32_t length = 0;
  now.format(buffer, DateValue::kToString, length);
  return core()->newStringUTF16(buffer.data(), length)->toAtom();
}

// argv[0] is the receiver slot, so the arguments start at argv[1] and argc does not count it.
Atom DateClass::construct(std::int32_t argc, Atom* argv) {
  DudCore* core = this->core();
  DateValue value;
  if (argc == 0) {
    value.setToNow();
  } else if (argc == 1) {
    const Atom arg = argv[1];
    // A null String atom fails the test and goes to toNumber, giving 0, whereas parseDateString
    // would give NaN. A string is parsed as a date and never read as a number.
    value.setTime(atom::isNonNull(arg, AtomKind::String) ? parseDateString(atom::pointer<String>(arg))
                                                         : core->toNumber(arg));
  } else {
    // The defaults stand for 1 January, midnight: months count from 0 but days from 1. new
    // Date(99, 5) leaves {99, 5, 1, 0, 0, 0, 0}, which is 1 June 1999 in local time.
    double fields[7] = {0, 0, 1, 0, 0, 0, 0};
    // Arguments after the seventh are not even converted, so a valueOf on them does not run.
    for (std::int32_t i = 0; i < argc && i < 7; ++i) fields[i] = core->toNumber(argv[i + 1]);
    // The final false selects local time; UTC below passes true to the same function.
    value = DateValue(DateValue::fromFields(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5],
                                            fields[6], false));
  }
  return newDate(value)->toAtom();
}

// Conversion to a String comes first, so a Number argument is parsed as text here, unlike in
// construct, where it is taken as the time value.
double DateClass::parse(Atom s) { return parseDateString(core()->atomToString(s)); }

double DateClass::UTC(Atom year, Atom month, Atom date, Atom hours, Atom minutes, Atom seconds, Atom ms,
                      const Atom*, std::int32_t) {
  DudCore* core = this->core();
  // Each conversion is a statement of its own because C++ leaves the order of evaluation of call
  // arguments open, and toNumber can run script code whose order is observable.
  const double y = core->toNumber(year);
  const double mo = core->toNumber(month);
  const double d = core->toNumber(date);
  const double h = core->toNumber(hours);
  const double mi = core->toNumber(minutes);
  const double s = core->toNumber(seconds);
  const double milli = core->toNumber(ms);
  return DateValue::fromFields(y, mo, d, h, mi, s, milli, true);
}

}  // namespace zemplar
