// tests/vm/builtins/date_class_test.cpp: the Date class on a toplevel made
// from the builtin block: construction and calling, the statics, the setter
// body with the arguments as passed, the AS3 methods and accessors, and the
// prototype with its 41 functions.
#include "vm/builtins/date_class.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <iterator>
#include <list>
#include <limits>
#include <string>
#include <vector>

#include "gc/vmpi_clock.h"
#include "tests/support/test_numbers.h"
#include "tests/vm/builtins/builtin_objects_test_support.h"
#include "tests/vm/builtins/date_test_support.h"
#include "vm/builtins/date_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/core/traits_bindings.h"

namespace {

using namespace zemplar;
using test::kPacificZone;
using test::kUtcZone;
using test::ScopedTimeZone;

// Runs dates through the ways a script can reach them: construction, a plain call, the statics,
// AS3 methods, prototype functions and public accessors. The fixture holds the process in the
// Pacific zone, so local and UTC fields differ, and expected times are built from UTC fields and
// shifted by hand. Objects whose valueOf counts its calls are passed as arguments to show which
// ones get converted and which are left alone. Invalid dates are NaN and are therefore tested with
// isnan throughout.
constexpr double kHour = DateValue::kMsPerHour;

// The helpers that make calls share one argument layout: slot 0 is the receiver, the arguments
// start at slot 1, and the count passed along leaves the receiver out. The arrays have nine slots,
// so a call can take eight arguments at most.
class DateClassTest : public ::testing::Test {
 protected:
  DateClassTest() : zone(kPacificZone) {}

  [[nodiscard]] DateClass* dates() { return static_cast<DateClass*>(f.toplevel->dateClass()); }
  [[nodiscard]] Atom num(double d) { return f.core->doubleToAtom(d); }
  [[nodiscard]] Atom str(const char* s) { return f.kept.keep(f.core->newStringLatin1(s))->toAtom(); }
  [[nodiscard]] double number(Atom a) { return f.core->toNumber(a); }
  [[nodiscard]] std::string text(Atom a) { return vm_test::text(f.core->atomToString(a)); }

  // new Date(args...)
  DateObject* make(std::initializer_list<Atom> args) {
    // For {2003, 0} this fills slots 1 and 2 and leaves n at 2. Slot 0 stays null, as there is no
    // instance yet to be the receiver.
    Atom argv[9] = {atom::kNullObject};
    std::int32_t n = 0;
    for (Atom a : args) argv[++n] = a;
    return f.kept.keep(atom::pointer<DateObject>(dates()->construct(n, argv)));
  }
  double timeOf(std::initializer_list<Atom> args) { return make(args)->valueOf(); }

  // A method of a vtable by local name (AS3 and public names alike).
  MethodEnv* env(VTable* vtable, const char* name) {
    // The vtable decides what is found: the one of the class object holds statics such as parse
    // and UTC, the one of an instance its methods. The binding's index is used as it comes, so the
    // name must belong to a method.
    const Binding b = vtable->traits()->getTraitsBindings()->lookupBindingByName(f.core->internStringLatin1(name));
    return vtable->methodEnv(binding::index(b));
  }
  // The AS3 method of a Date, called with the arguments as given.
  Atom callAS3(DateObject* d, const char* name, std::initializer_list<Atom> args) {
    Atom argv[9] = {d->toAtom()};
    std::int32_t n = 0;
    for (Atom a : args) argv[++n] = a;
    return env(d->vtable(), name)->invokeAtoms(n, argv);
  }
  // The function a prototype property holds, called on the receiver.
  Atom callPrototype(Atom receiver, const char* name, std::initializer_list<Atom> args) {
    // Fetches the function as a property value and calls it on whatever receiver is given, so
    // tests can also hand it an object that is not a Date. The property must exist and hold a
    // function.
    const Atom fn = dates()->prototypeObject()->getAtomProperty(f.core->internConstantString(name)->toAtom());
    Atom argv[9] = {receiver};
    std::int32_t n = 0;
    for (Atom a : args) argv[++n] = a;
    return atom::pointer<ScriptObject>(fn)->call(n, argv);
  }
  // A plain object whose valueOf counts its calls and gives the value.
  Atom counting(double value, int& calls) {
    // The function made below gets a pointer to this body, so bodies is a list, whose elements
    // keep their address as more are added; a vector could move them. The counter is captured by
    // reference and must outlive every call of valueOf.
    bodies.emplace_back([this, value, &calls](Atom, const std::vector<Atom>&) {
      ++calls;
      return num(value);
    });
    Atom none[1] = {atom::kNullObject};
    auto* object = f.kept.keep(atom::pointer<ScriptObject>(f.toplevel->objectClass()->construct(0, none)));
    object->setAtomProperty(f.core->internConstantString("valueOf")->toAtom(),
                            vm_test::NativeFunction::make(f, &bodies.back())->toAtom());
    return object->toAtom();
  }

  // Declared before f so that the zone is set before the toplevel is built and is put back only
  // after it is gone.
  ScopedTimeZone zone;
  vm_test::ToplevelFixture f;
  std::list<vm_test::NativeFunction::Body> bodies;
};

// Local time of the Pacific zone in winter, as a UTC time value.
double winter(double year, double month, double date, double hours = 0) {
  // Reads the fields as if they were UTC, then adds the eight hours by which the zone is behind:
  // local midnight is 08:00 UTC. Months count from 0. It holds only for dates outside summer time,
  // when the difference is seven hours.
  return DateValue::fromFields(year, month, date, hours, 0, 0, 0, true) + 8 * kHour;
}

TEST_F(DateClassTest, ConstructingFromOneValue) {
  struct Case {
    const char* name;
    Atom arg;
    double time;  // NaN: invalid
  };
  DateObject* other = make({num(1234567)});
  // Numbers are truncated toward zero and limited to 8.64e15 either side; one millisecond more is
  // invalid, and a double can still hold that sum exactly. null and true convert to 0 and 1, but
  // undefined is invalid. A string is parsed as date text even if it is all digits, so "86400000"
  // does not become a day's worth of milliseconds.
  const Case cases[] = {
      {"zero", atom::fromInteger(0), 0},
      {"minus_half", num(-0.5), 0},
      {"truncated", num(1.9), 1},
      {"maximum", num(8.64e15), 8.64e15},
      {"above_maximum", num(8.64e15 + 1), kNaN},
      {"nan", num(kNaN), kNaN},
      {"undefined", atom::kUndefined, kNaN},
      {"null", atom::kNullObject, 0},
      {"true", atom::kTrue, 1},
      {"date_string", str("Thu Jan 1 00:00:00 GMT+0000 1970"), 0},
      {"local_string", str("1/2/2003"), winter(2003, 0, 2)},
      {"bad_string", str("tomorrow"), kNaN},
      {"numeric_string_is_parsed", str("86400000"), kNaN},
      {"another_date", other->toAtom(), 1234567},
  };
  for (const Case& c : cases) {
    const double t = timeOf({c.arg});
    if (std::isnan(c.time)) {
      EXPECT_TRUE(std::isnan(t)) << c.name;
    } else {
      EXPECT_EQ(t, c.time) << c.name;
      // Zero and minus zero compare equal, so the sign is checked separately: -0.5 must end up as
      // plain 0.
      EXPECT_FALSE(std::signbit(t)) << c.name;
    }
  }
}

TEST_F(DateClassTest, ConstructingFromFields) {
  // With only a year and a month, the day defaults to the first and the time to midnight.
  EXPECT_EQ(timeOf({atom::fromInteger(2003), atom::fromInteger(0)}), winter(2003, 0, 1));
  // June 15, 12:30:15.250 local, which is 19:30 UTC because summer time applies.
  EXPECT_EQ(timeOf({atom::fromInteger(2003), atom::fromInteger(5), atom::fromInteger(15), atom::fromInteger(12),
                    atom::fromInteger(30), atom::fromInteger(15), atom::fromInteger(250)}),
            DateValue::fromFields(2003, 5, 15, 19, 30, 15, 250, true))
      << "summer: seven hours behind";
  // Two-digit years get 1900, negative ones too.
  EXPECT_EQ(make({atom::fromInteger(99), atom::fromInteger(0)})->getFullYear(), 1999);
  // -1 + 1900 gives 1899, while 100 on the next line is already taken as a full year.
  EXPECT_EQ(make({atom::fromInteger(-1), atom::fromInteger(0)})->getFullYear(), 1899);
  EXPECT_EQ(make({atom::fromInteger(100), atom::fromInteger(0)})->getFullYear(), 100);
  // Not clipped, and still readable.
  DateObject* far = make({atom::fromInteger(300000), atom::fromInteger(0)});
  // Built from fields, a time beyond the limit survives, whereas the same size given as a single
  // number would make the date invalid.
  EXPECT_GT(far->valueOf(), 8.64e15);
  EXPECT_EQ(far->getUTCFullYear(), 300000);
  // An undefined field that is present makes the date invalid; only a missing one gets its
  // default.
  EXPECT_TRUE(std::isnan(timeOf({atom::fromInteger(2003), atom::kUndefined})));
  // Arguments are converted in order; an eighth one never.
  int first = 0, eighth = 0;
  // Seven fields are used, so the counting object in the eighth place must never have its valueOf
  // called.
  const double t = timeOf({counting(2003, first), atom::fromInteger(0), atom::fromInteger(1), atom::fromInteger(0),
                           atom::fromInteger(0), atom::fromInteger(0), atom::fromInteger(0), counting(1, eighth)});
  EXPECT_EQ(t, winter(2003, 0, 1));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(eighth, 0);
}

TEST_F(DateClassTest, ConstructingWithoutArgumentsAndCalling) {
  const double before = vmpiGetDate();
  const double now = timeOf({});
  // The clock is read before and after, so the new date has to fall between the two readings.
  EXPECT_GE(now, before);
  EXPECT_LE(now, vmpiGetDate());

  // Calling Date ignores its arguments and gives toString's form of now.
  Atom argv[3] = {atom::kNullObject, atom::fromInteger(0), atom::fromInteger(0)};
  const Atom called = dates()->call(2, argv);
  ASSERT_TRUE(atom::isNonNull(called, AtomKind::String));
  // The returned text only carries whole seconds, so parsing it back loses the milliseconds. The
  // five seconds allowed below cover that loss and a slow run.
  const double read = DateClass::parseDateString(atom::pointer<String>(called));
  EXPECT_LE(std::fabs(read - vmpiGetDate()), 5000) << text(called);
}

TEST_F(DateClassTest, ParseAndUTC) {
  // A static is called with the class object itself as the receiver.
  Atom parseArgs[2] = {dates()->toAtom(), str("Jan 2, 2003 10:30 PM")};
  MethodEnv* parse = env(dates()->vtable(), "parse");
  // 10:30 PM is hour 22, and the half hour is added as 30 * 60000 milliseconds.
  EXPECT_EQ(number(parse->invokeAtoms(1, parseArgs)), winter(2003, 0, 2, 22) + 30 * 60000);
  // Neither value throws; both give NaN, although the constructor takes null as 0.
  for (Atom odd : {atom::kNullObject, atom::kUndefined}) {
    parseArgs[1] = odd;
    EXPECT_TRUE(std::isnan(number(parse->invokeAtoms(1, parseArgs))));
  }
  EXPECT_GT(dates()->parse(str("Jan 2 2000000 UTC")), 8.64e15) << "not clipped";

  MethodEnv* utc = env(dates()->vtable(), "UTC");
  for (const char* zoneName : {kPacificZone, kUtcZone}) {
    // Replaces the fixture's zone for one round. The epoch must come out as 0 in both zones, since
    // UTC may not depend on local time.
    ScopedTimeZone inZone(zoneName);
    Atom epoch[3] = {dates()->toAtom(), atom::fromInteger(1970), atom::fromInteger(0)};
    EXPECT_EQ(number(utc->invokeAtoms(2, epoch)), 0) << zoneName;
  }
  Atom full[9] = {dates()->toAtom(), atom::fromInteger(99), atom::fromInteger(11), atom::fromInteger(31),
                  atom::fromInteger(23), atom::fromInteger(59), atom::fromInteger(59), atom::fromInteger(999),
                  str("ignored")};
  // The last millisecond of 1999: one more would be 946684800000, the start of 2000. The year 99
  // gets 1900 added, as in the constructor.
  EXPECT_EQ(number(utc->invokeAtoms(8, full)), 946684799999.0) << "1999, and the rest ignored";
  Atom huge[3] = {dates()->toAtom(), atom::fromInteger(300000), atom::fromInteger(0)};
  EXPECT_GT(number(utc->invokeAtoms(2, huge)), 8.64e15);
  Atom one[2] = {dates()->toAtom(), atom::fromInteger(1970)};
  // A year alone is refused with an error instead of giving NaN; UTC needs the month as well.
  const vm_test::ThrownError e = vm_test::thrownBy(f.core, [&] { utc->invokeAtoms(1, one); });
  EXPECT_EQ(e.className, "ArgumentError");
  EXPECT_EQ(e.id, 1063);
}

TEST_F(DateClassTest, SettersTakeTheArgumentsAsPassed) {
  // January 15, 10:00 local, which is 18:00 UTC.
  const double base = winter(2003, 0, 15, 10);
  struct Case {
    const char* name;
    const char* method;
    std::vector<double> args;
    double expected;  // NaN: invalid
  };
  // month_only keeps the local hour: 10:00 in June is 17:00 UTC, not 18:00. In utc_date, day 0 is
  // the day before the first, so January 15 becomes December 31 of 2002 with the UTC hour still
  // 18. setFullYear uses three arguments, yet a fourth still matters: 7 changes nothing, but NaN
  // makes the date invalid. The second argument of setMilliseconds is ignored, and a seconds value
  // of 8.64e15 lands far outside the valid range.
  const Case cases[] = {
      {"month_only", "setMonth", {5}, DateValue::fromFields(2003, 5, 15, 17, 0, 0, 0, true)},
      {"month_and_date", "setMonth", {1, 3}, winter(2003, 1, 3, 10)},
      {"no_arguments_recompute", "setMonth", {}, base},
      {"month_nan", "setMonth", {kNaN}, kNaN},
      {"full_year_with_nan_fourth", "setFullYear", {2000, 0, 1, kNaN}, kNaN},
      {"full_year_fourth_unused", "setFullYear", {2000, 0, 1, 7}, winter(2000, 0, 1, 10)},
      {"hours_four", "setHours", {1, 2, 3, 4}, winter(2003, 0, 15, 1) + 2 * 60000 + 3000 + 4},
      {"utc_hours", "setUTCHours", {1}, DateValue::fromFields(2003, 0, 15, 1, 0, 0, 0, true)},
      {"utc_date", "setUTCDate", {0}, DateValue::fromFields(2002, 11, 31, 18, 0, 0, 0, true)},
      {"milliseconds", "setMilliseconds", {999, 5}, base + 999},
      {"seconds_clip", "setSeconds", {8.64e15}, kNaN},
  };
  for (const Case& c : cases) {
    // A new date for each case, so that an invalid result does not carry over to the next.
    DateObject* d = make({num(base)});
    std::vector<Atom> args;
    for (double v : c.args) args.push_back(num(v));
    Atom argv[9] = {d->toAtom()};
    for (std::size_t i = 0; i < args.size(); ++i) argv[i + 1] = args[i];
    const double returned =
        number(env(d->vtable(), c.method)->invokeAtoms(std::int32_t(args.size()), argv));
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(d->valueOf())) << c.name;
      EXPECT_TRUE(std::isnan(returned)) << c.name;
    } else {
      EXPECT_EQ(d->valueOf(), c.expected) << c.name;
      // A setter returns the new time value, which must match what the date now holds.
      EXPECT_EQ(returned, c.expected) << c.name;
    }
  }
}

TEST_F(DateClassTest, SettersConvertInOrderAndStopAtNaN) {
  // setHours with five arguments converts four; the fifth is not touched.
  DateObject* d = make({num(winter(2003, 0, 15, 10))});
  int fifth = 0;
  callAS3(d, "setHours", {atom::fromInteger(1), atom::fromInteger(2), atom::fromInteger(3), atom::fromInteger(4),
                          counting(5, fifth)});
  EXPECT_EQ(fifth, 0);
  // 01:02:03.004 local: two minutes are 120000 and three seconds 3000, plus 4.
  EXPECT_EQ(d->valueOf(), winter(2003, 0, 15, 1) + 2 * 60000 + 3000 + 4);
  // The first NaN ends the conversions.
  int after = 0;
  // The steps from here on build on each other through d: this one makes it invalid, which the
  // next two depend on.
  callAS3(d, "setFullYear", {num(kNaN), counting(1, after)});
  EXPECT_TRUE(std::isnan(d->valueOf()));
  EXPECT_EQ(after, 0);
  // An invalid date stays invalid for a month, takes a year from local 1970.
  callAS3(d, "setMonth", {atom::fromInteger(1)});
  EXPECT_TRUE(std::isnan(d->valueOf()));
  callAS3(d, "setFullYear", {atom::fromInteger(2000)});
  // The month and day come from January 1 and the time is midnight, so nothing of the date's
  // earlier hours is left.
  EXPECT_EQ(d->valueOf(), winter(2000, 0, 1));
  // setTime without an argument makes it invalid.
  callAS3(d, "setTime", {});
  EXPECT_TRUE(std::isnan(d->valueOf()));
}

TEST_F(DateClassTest, TextMethodsAndAccessors) {
  // Time 0 is 16:00 on the last day of 1969 in this zone, so local and UTC output differ in hour,
  // day and year and cannot be mistaken for each other.
  DateObject* d = make({num(0)});
  const char* const texts[][2] = {
      {"toString", "Wed Dec 31 16:00:00 GMT-0800 1969"}, {"toDateString", "Wed Dec 31 1969"},
      {"toTimeString", "16:00:00 GMT-0800"},             {"toLocaleString", "Wed Dec 31 1969 04:00:00 PM"},
      {"toLocaleDateString", "Wed Dec 31 1969"},         {"toLocaleTimeString", "04:00:00 PM"},
      {"toUTCString", "Thu Jan 1 00:00:00 1970 UTC"},
  };
  // Each text is checked twice, through the AS3 method and through the prototype function of the
  // same name.
  for (const auto& [method, expected] : texts) {
    EXPECT_EQ(text(callAS3(d, method, {})), expected) << method;
    EXPECT_EQ(text(callPrototype(d->toAtom(), method, {})), expected) << "prototype " << method;
  }
  EXPECT_EQ(text(callAS3(make({num(kNaN)}), "toString", {})), "Invalid Date");

  // Getters read the fields; setters act as the AS3 setter with one argument.
  auto get = [&](const char* name) { return number(f.toplevel->getPublicProperty(d->toAtom(), f.core->internConstantString(name))); };
  auto set = [&](const char* name, double v) {
    f.toplevel->setPublicProperty(d->toAtom(), f.core->internConstantString(name), num(v));
  };
  EXPECT_EQ(get("fullYear"), 1969);
  EXPECT_EQ(get("fullYearUTC"), 1970);
  EXPECT_EQ(get("hours"), 16);
  // Minutes, and positive for a zone behind UTC: 8 * 60.
  EXPECT_EQ(get("timezoneOffset"), 480);
  // Wednesday locally and Thursday in UTC, counting from Sunday as 0.
  EXPECT_EQ(get("day"), 3);
  EXPECT_EQ(get("dayUTC"), 4);
  set("fullYear", 2000);
  // December 31, 2000 at 16:00 local is midnight UTC on January 1, 2001. That is why setting
  // hoursUTC to 1 next gives a time in 2001.
  EXPECT_EQ(d->valueOf(), winter(2000, 11, 31, 16));
  set("hoursUTC", 1);
  EXPECT_EQ(d->valueOf(), DateValue::fromFields(2001, 0, 1, 1, 0, 0, 0, true));
  EXPECT_EQ(get("time"), d->getTime());
  set("time", -0.5);
  // The accessor truncates as the constructor does: -0.5 is stored as 0.
  EXPECT_EQ(d->valueOf(), 0);
  set("month", kNaN);
  EXPECT_TRUE(std::isnan(get("time")));
}

TEST_F(DateClassTest, ThePrototype) {
  DateClass* c = dates();
  // Seven, as many as the fields from year to milliseconds.
  EXPECT_EQ(c->m_slots.length, 7);
  ScriptObject* prototype = c->prototypeObject();
  auto* asDate = dynamic_cast<DateObject*>(prototype);
  // Fatal on failure, because the next line reads through the cast pointer.
  ASSERT_NE(asDate, nullptr) << "the prototype is a Date";
  EXPECT_TRUE(std::isnan(asDate->getTime()));
  EXPECT_EQ(prototype->getDelegate(), f.toplevel->objectPrototype());
  // The prototype passes as a Date receiver, so this gives NaN and not a TypeError.
  EXPECT_TRUE(std::isnan(number(callPrototype(prototype->toAtom(), "getTime", {}))));
  // Asking for the first name after index 0 and getting 0 back means there is nothing to
  // enumerate.
  EXPECT_EQ(prototype->nextNameIndex(0), 0) << "none of the functions is enumerable";
  const char* const names[] = {
      "setTime", "valueOf", "toString", "toDateString", "toTimeString", "toLocaleString", "toLocaleDateString",
      "toLocaleTimeString", "toUTCString", "getUTCFullYear", "getUTCMonth", "getUTCDate", "getUTCDay",
      "getUTCHours", "getUTCMinutes", "getUTCSeconds", "getUTCMilliseconds", "getFullYear", "getMonth",
      "getDate", "getDay", "getHours", "getMinutes", "getSeconds", "getMilliseconds", "getTimezoneOffset",
      "getTime", "setFullYear", "setMonth", "setDate", "setHours", "setMinutes", "setSeconds",
      "setMilliseconds", "setUTCFullYear", "setUTCMonth", "setUTCDate", "setUTCHours", "setUTCMinutes",
      "setUTCSeconds", "setUTCMilliseconds"};
  // Guards the list itself: dropping a name by mistake fails to compile. It does not count what
  // the prototype holds.
  static_assert(std::size(names) == 41);
  for (const char* name : names)
    EXPECT_TRUE(prototype->hasAtomProperty(f.core->internConstantString(name)->toAtom())) << name;

  // Through the prototype functions, on a Date.
  DateObject* d = make({num(0)});
  EXPECT_EQ(number(callPrototype(d->toAtom(), "valueOf", {})), 0);
  EXPECT_EQ(number(callPrototype(d->toAtom(), "getUTCFullYear", {})), 1970);
  EXPECT_EQ(number(callPrototype(d->toAtom(), "getTimezoneOffset", {})), 480);
  int fifth = 0;
  // Starting from time 0, 01:02:03.004 in UTC is 3600000 + 120000 + 3000 + 4 = 3723004. The local
  // zone plays no part.
  EXPECT_EQ(number(callPrototype(d->toAtom(), "setUTCHours",
                                            {atom::fromInteger(1), atom::fromInteger(2), atom::fromInteger(3),
                                             atom::fromInteger(4), counting(5, fifth)})),
            3723004);
  EXPECT_EQ(fifth, 0);
  EXPECT_TRUE(std::isnan(number(callPrototype(d->toAtom(), "setTime", {})))) << "no argument: NaN";
  // The NaN is stored in the date as well as returned.
  EXPECT_TRUE(std::isnan(d->valueOf()));

  // Other receivers: TypeError 1034 before any argument is converted.
  Atom none[1] = {atom::kNullObject};
  const Atom plain = f.kept.keep(atom::pointer<ScriptObject>(f.toplevel->objectClass()->construct(0, none)))->toAtom();
  int touched = 0;
  const Atom month = counting(1, touched);
  for (const char* name : {"getTime", "setMonth", "toString"}) {
    // Of the three names only setMonth starts with s, so only it is given the counting argument.
    const bool takesArgument = name[0] == 's';
    const vm_test::ThrownError e = vm_test::thrownBy(f.core, [&] {
      takesArgument ? callPrototype(plain, name, {month}) : callPrototype(plain, name, {});
    });
    EXPECT_EQ(e.className, "TypeError") << name;
    EXPECT_EQ(e.id, 1034) << name;
  }
  // Still 0 after setMonth was refused, so the receiver was checked before valueOf could run.
  EXPECT_EQ(touched, 0);
}

TEST_F(DateClassTest, DebugText) {
  DateObject* d = make({num(0)});
  const std::string shown = vm_test::text(d->format(f.core));
  // rfind with position 0 can only match at the very start, which makes it a prefix test. What
  // follows the @ is left open.
  EXPECT_EQ(shown.rfind("<Wed Dec 31 16:00:00 GMT-0800 1969>@", 0), 0u) << shown;
  EXPECT_EQ(vm_test::text(make({num(kNaN)})->format(f.core)).rfind("<Invalid Date>@", 0), 0u);
}

}  // namespace
