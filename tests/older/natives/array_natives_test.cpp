// Tests of the older model's array class (native class 252) and its sort
// engine: the constructor forms, the generic methods on arrays and plain
// objects, slice after a conversion shortened the array, hostile lengths,
// the order in which a compare function sees its comparisons, the option
// bits, sortOn fields, long ordered inputs, sorts that run no script on
// ordered or equal keys and the keys they convert once, compare functions
// after scripts were aborted, compare functions or conversions that change
// the array mid-sort, and the member order a sort leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gc/gc.h"
#include "older/natives/array_natives.h"
#include "older/natives/date_natives.h"
#include "older/natives/object_natives.h"
#include "tests/older/natives/natives_test_support.h"
#include "tests/support/thread_cpu_clock.h"

namespace array_natives_test {

using namespace natives_test;

constexpr std::int32_t kPush = 1, kPop = 2, kConcat = 3, kShift = 4, kUnshift = 5, kSlice = 6, kJoin = 7,
                       kSplice = 8, kToString = 9, kSort = 10, kReverse = 11, kSortOn = 12;
constexpr std::int32_t kCaseInsensitive = 1, kDescending = 2, kUnique = 4, kIndexed = 8, kNumeric = 16;

// A compare function logging its arguments and answering a - b.
ScriptAtom subtracting(OlderFixture& f) {
  return f.recorder([&f](NativeCallInfo& info) {
    info.result.setDouble(numberOf(f, info.argv[0]) - numberOf(f, info.argv[1]), f.player());
  });
}

std::vector<std::pair<double, double>> comparisons(OlderFixture& f) {
  std::vector<std::pair<double, double>> out;
  for (const auto& call : f.calls) out.emplace_back(numberOf(f, call.args[0]), numberOf(f, call.args[1]));
  return out;
}

TEST(ArrayNativesTest, ConstructorForms) {
  OlderFixture f;
  ScriptObject* a = f.object();
  f.callNative(kArrayClass, 0, a, {f.integer(3)}, true);
  EXPECT_EQ(a->m_nativeKind, ScriptObjectBase::kKindArray);
  EXPECT_EQ(a->getLength(), 3);
  EXPECT_EQ(elements(f, a), "-|-|-");
  ScriptObject* b = f.object();
  f.callNative(kArrayClass, 0, b, {f.string("3")}, true);
  EXPECT_EQ(elements(f, b), "3");
  ScriptObject* c = f.object();
  f.callNative(kArrayClass, 0, c, {f.number(2.7)}, true);
  EXPECT_EQ(c->getLength(), 2);
  // The function form makes a new array of the arguments.
  const ScriptAtom made = f.callNative(kArrayClass, 0, nullptr, {f.integer(1), f.integer(2)});
  ASSERT_NE(made.object(), nullptr);
  EXPECT_EQ(elements(f, made.object()), "1|2");
}

TEST(ArrayNativesTest, MethodsOnArraysAndPlainObjects) {
  OlderFixture f;
  ScriptObject* a = texts(f, {"a", "b", "c"});
  EXPECT_EQ(numberOf(f, f.callNative(kPush, 0, nullptr)), 0);  // wrong class index: nothing
  EXPECT_EQ(numberOf(f, f.callNative(kArrayClass, kPush, a, {f.string("d")})), 4);
  EXPECT_EQ(f.text(f.callNative(kArrayClass, kPop, a)), "d");
  EXPECT_EQ(f.text(f.callNative(kArrayClass, kShift, a)), "a");
  EXPECT_EQ(numberOf(f, f.callNative(kArrayClass, kUnshift, a, {f.string("x"), f.string("y")})), 4);
  EXPECT_EQ(elements(f, a), "x|y|b|c");
  EXPECT_EQ(f.text(f.callNative(kArrayClass, kJoin, a, {f.string("-")})), "x-y-b-c");
  EXPECT_EQ(f.text(f.callNative(kArrayClass, kToString, a)), "x,y,b,c");
  EXPECT_EQ(elements(f, f.callNative(kArrayClass, kSlice, a, {ScriptAtom(), f.integer(2)}).object()), "x|y");
  EXPECT_EQ(elements(f, f.callNative(kArrayClass, kSlice, a, {f.integer(-2)}).object()), "b|c");
  f.callNative(kArrayClass, kReverse, a);
  EXPECT_EQ(elements(f, a), "c|b|y|x");

  // concat flattens its argument arrays one level only.
  ScriptObject* zero = numbers(f, {0});
  ScriptObject* inner = numbers(f, {2, 3});
  ScriptObject* arg = f.array({f.integer(1), OlderFixture::value(inner)});
  ScriptObject* joined = static_cast<ScriptObject*>(f.callNative(kArrayClass, kConcat, zero, {OlderFixture::value(arg)}).object());
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(joined->getLength(), 3);
  ScriptAtom nested;
  joined->getElement(2, nested);
  EXPECT_EQ(nested.object(), inner);

  // A plain object with "length" is an array to every method.
  ScriptObject* plain = f.object();
  plain->setMember(f.name("0"), f.string("p"), 0);
  plain->setMember(f.name("length"), f.integer(1), 0);
  EXPECT_EQ(numberOf(f, f.callNative(kArrayClass, kPush, plain, {f.string("q")})), 2);
  EXPECT_EQ(f.text(f.callNative(kArrayClass, kJoin, plain)), "p,q");
  EXPECT_EQ(f.text(f.callNative(kArrayClass, kPop, plain)), "q");
  EXPECT_TRUE(f.callNative(kArrayClass, kPop, f.object()).isUndefined());
  // A hole reversed becomes an undefined-valued element (its text is empty
  // here; "-" marks a missing one).
  ScriptObject* holed = f.array({});
  holed->setMember(f.name("1"), f.string("z"), 0);
  f.callNative(kArrayClass, kReverse, holed);
  EXPECT_EQ(elements(f, holed), "z|");
}

// The numbers 0 .. count - 1 in an array, and an argument whose valueOf
// shortens that array to shortenedTo elements and answers 1.
std::pair<ScriptObject*, ScriptAtom> arrayAndShorteningStart(OlderFixture& f, std::int32_t count,
                                                             std::int32_t shortenedTo) {
  std::vector<double> values;
  for (std::int32_t i = 0; i < count; ++i) values.push_back(i);
  ScriptObject* a = numbers(f, values);
  ScriptObject* start = f.object();
  start->setMember(f.name("valueOf"), f.recorder([&f, a, shortenedTo](NativeCallInfo& info) {
    a->setLength(shortenedTo, true);
    info.result = f.integer(1);
  }), 0);
  return {a, OlderFixture::value(start)};
}

TEST(ArrayNativesTest, SliceWhoseArgumentShortensTheArray) {
  // The range is fixed by the length read before the arguments' conversions;
  // the elements a conversion removed become undefined-valued elements of
  // the result, as holes do.
  struct Case {
    std::int32_t count;
    std::int32_t shortenedTo;
  };
  const Case cases[] = {{5, 2}, {5, 0}, {40, 0}, {40, 3}};
  for (const Case& c : cases) {
    OlderFixture f;
    const auto [a, start] = arrayAndShorteningStart(f, c.count, c.shortenedTo);
    const ScriptAtom r = f.callNative(kArrayClass, kSlice, a, {start});
    ASSERT_NE(r.object(), nullptr);
    std::string expected;
    for (std::int32_t i = 1; i < c.count; ++i) {
      if (i > 1) expected += "|";
      if (i < c.shortenedTo) expected += std::to_string(i);
    }
    EXPECT_EQ(elements(f, r.object()), expected) << c.count << " " << c.shortenedTo;
  }
}

TEST(ArrayNativesTest, SpliceWhoseArgumentShortensTheArray) {
  // splice(o, 2) where o's valueOf shortens the array and answers 1: the
  // kept head (element 0) and the removed elements 1 and 2 are fixed by the
  // length read first; what the conversion removed becomes undefined-valued
  // elements ("" here, a hole shows as "-"), as holes do. The rest runs to
  // the length read again. The copies used to stop at the new length and
  // leave holes.
  struct Case {
    std::int32_t count;
    std::int32_t shortenedTo;
    const char* removed;
    const char* left;
  };
  const Case cases[] = {{4, 0, "|", ""}, {5, 2, "1|", "0"}, {5, 4, "1|2", "0|3"}, {40, 0, "|", ""}};
  for (const Case& c : cases) {
    OlderFixture f;
    const auto [a, start] = arrayAndShorteningStart(f, c.count, c.shortenedTo);
    const ScriptAtom removed = f.callNative(kArrayClass, kSplice, a, {start, f.integer(2)});
    ASSERT_NE(removed.object(), nullptr);
    EXPECT_EQ(elements(f, removed.object()), c.removed) << c.count << " " << c.shortenedTo;
    EXPECT_EQ(elements(f, a), c.left) << c.count << " " << c.shortenedTo;
  }
}

TEST(ArrayNativesTest, Splice) {
  OlderFixture f;
  struct Case {
    std::vector<ScriptAtom> args;
    const char* removed;  // null: the result stays undefined
    const char* left;
  };
  const Case cases[] = {
      {{f.integer(1)}, "b|c", "a"},
      {{f.integer(0), ScriptAtom()}, nullptr, "a|b|c"},
      {{ScriptAtom(), f.integer(1)}, nullptr, "a|b|c"},
      {{f.integer(-1), f.integer(1)}, "c", "a|b"},
      {{f.integer(1), f.integer(-1)}, nullptr, "a|b|c"},
      {{f.integer(1), f.integer(1), f.string("x"), f.string("y")}, "b", "a|x|y|c"},
      {{f.integer(2), f.integer(99)}, "c", "a|b"},
  };
  for (const Case& c : cases) {
    ScriptObject* a = texts(f, {"a", "b", "c"});
    const ScriptAtom removed = f.callNative(kArrayClass, kSplice, a, c.args);
    if (c.removed == nullptr) {
      EXPECT_TRUE(removed.isUndefined()) << c.left;
    } else {
      ASSERT_NE(removed.object(), nullptr) << c.removed;
      EXPECT_EQ(elements(f, removed.object()), c.removed);
    }
    EXPECT_EQ(elements(f, a), c.left);
  }
}

TEST(ArrayNativesTest, HostileLengthsCostTheElementsPresent) {
  OlderFixture f;
  ScriptObject* huge = f.object();
  huge->setMember(f.name("0"), f.string("first"), 0);
  huge->setMember(f.name("2147483646"), f.string("last"), 0);
  huge->setMember(f.name("length"), f.number(2147483647.0), 0);
  const double started = test_support::threadCpuSeconds();
  ScriptObject* copy = static_cast<ScriptObject*>(f.callNative(kArrayClass, kSlice, huge, {f.integer(0)}).object());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getLength(), 2147483647);
  ScriptAtom last;
  copy->getElement(2147483646, last);
  EXPECT_EQ(f.text(last), "last");
  ScriptObject* tail = static_cast<ScriptObject*>(f.callNative(kArrayClass, kConcat, huge, {f.integer(7)}).object());
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(tail->getLength(), 2147483647);  // the appended value lies past the largest index
  const ScriptAtom removed = f.callNative(kArrayClass, kSplice, huge, {f.integer(1), f.integer(2147483645)});
  ASSERT_NE(removed.object(), nullptr);
  EXPECT_EQ(elements(f, huge), "first|last");
  huge->setMember(f.name("length"), f.number(2147483647.0), 0);
  f.callNative(kArrayClass, kReverse, huge);
  ScriptAtom moved;
  huge->getElement(2147483646, moved);
  EXPECT_EQ(f.text(moved), "first");
  // Joined, the separators alone would pass any sensible size.
  EXPECT_TRUE(f.callNative(kArrayClass, kJoin, huge).isUndefined());
  EXPECT_TRUE(f.callNative(kArrayClass, kSort, huge).object() == huge);
  // push at the largest length keeps it there instead of wrapping it.
  EXPECT_EQ(numberOf(f, f.callNative(kArrayClass, kPush, huge, {f.string("more")})), 2147483647);
  EXPECT_EQ(huge->getLength(), 2147483647);
  // unshift at the most negative length moves nothing (the element set
  // makes the length 1).
  ScriptObject* negative = f.object();
  f.callNative(kArrayClass, 0, negative, {f.number(-2147483648.0)}, true);
  EXPECT_EQ(numberOf(f, f.callNative(kArrayClass, kUnshift, negative, {f.string("x")})), 1);
  EXPECT_LT(test_support::threadCpuSeconds() - started, 5.0);
}

TEST(ArrayNativesTest, JoinWhoseElementGrowsTheLength) {
  // SWF 6: holes join as empty text.
  OlderFixture f(6);
  struct Case {
    std::int32_t grownLength;
    const char* separator;
    const char* joined;
  };
  const Case cases[] = {
      {2147483647, "", "z"},
      {40, "-", "--------------------------------------z-"},
  };
  for (const Case& c : cases) {
    ScriptObject* a = f.array({});
    ScriptObject* o = f.object();
    o->setMember(f.name("toString"), f.recorder([&f, a, c](NativeCallInfo& info) {
      a->setMember(f.name("length"), f.integer(c.grownLength), 0);
      a->setMember(f.name("38"), f.string("z"), 0);
      info.result = f.string("");
    }), 0);
    a->appendElement(OlderFixture::value(o), 0);
    const double started = test_support::threadCpuSeconds();
    EXPECT_EQ(f.text(f.callNative(kArrayClass, kJoin, a, {f.string(c.separator)})), c.joined) << c.grownLength;
    EXPECT_LT(test_support::threadCpuSeconds() - started, 5.0);
  }
}

TEST(ArraySortTest, CompareFunctionSeesTheQuicksortOrder) {
  struct Case {
    std::vector<double> input;
    std::vector<std::pair<double, double>> calls;
    const char* sorted;
  };
  const Case cases[] = {
      {{3, 1, 2}, {{3, 1}, {3, 2}, {2, 1}}, "1|2|3"},
      {{1, 2, 3}, {{1, 2}, {1, 3}, {1, 2}, {2, 3}}, "1|2|3"},
      {{2, 1}, {{2, 1}}, "1|2"},
  };
  for (const Case& c : cases) {
    OlderFixture f;
    ScriptObject* a = numbers(f, c.input);
    const ScriptAtom result = f.callNative(kArrayClass, kSort, a, {subtracting(f)});
    EXPECT_EQ(result.object(), a);
    EXPECT_EQ(comparisons(f), c.calls);
    EXPECT_EQ(elements(f, a), c.sorted);
  }
  // sort(fn, DESCENDING) sorts by the function, then reverses.
  OlderFixture f;
  ScriptObject* a = numbers(f, {2, 3, 1});
  f.callNative(kArrayClass, kSort, a, {subtracting(f), f.integer(kDescending)});
  EXPECT_EQ(elements(f, a), "3|2|1");
  // A string as the only argument does nothing.
  EXPECT_TRUE(f.callNative(kArrayClass, kSort, a, {f.string("x")}).isUndefined());
}

TEST(ArraySortTest, OptionBits) {
  OlderFixture f;
  struct Case {
    std::vector<ScriptAtom> values;
    std::int32_t options;
    const char* result;    // the array afterwards
    const char* returned;  // "this", "0", or the elements of the index array
  };
  const Case cases[] = {
      {{f.integer(10), f.integer(9)}, kNumeric, "9|10", "this"},
      {{f.integer(10), f.integer(9)}, 0, "10|9", "this"},
      {{f.integer(10), f.string("9"), f.integer(8)}, kNumeric, "8|10|9", "this"},
      {{f.integer(9), f.string("10")}, kNumeric, "10|9", "this"},
      {{f.string("b"), f.string("B")}, kCaseInsensitive | kUnique, "b|B", "0"},
      {{f.string("b"), f.string("a"), f.string("B")}, kUnique, "B|a|b", "this"},
      {{f.string("b"), f.string("c"), f.string("a")}, kIndexed, "b|c|a", "2|0|1"},
      {{f.string("b"), f.string("c"), f.string("a")}, kIndexed | kDescending, "b|c|a", "1|0|2"},
      {{f.number(NAN), f.integer(1)}, kNumeric | kDescending, "1|NaN", "this"},
  };
  for (const Case& c : cases) {
    ScriptObject* a = f.array(c.values);
    const ScriptAtom r = f.callNative(kArrayClass, kSort, a, {f.integer(c.options)});
    EXPECT_EQ(elements(f, a), c.result) << c.options;
    const std::string returned = r.object() == a ? "this" : r.object() != nullptr ? elements(f, r.object()) : f.text(r);
    EXPECT_EQ(returned, c.returned) << c.options;
  }
  // Holes read as undefined (whose text, empty here, sorts first) and are
  // written back only where the order moved them.
  ScriptObject* holed = f.array({});
  holed->setMember(f.name("1"), f.string("a"), 0);
  holed->setMember(f.name("length"), f.integer(3), 0);
  f.callNative(kArrayClass, kSort, holed);
  EXPECT_EQ(elements(f, holed), "-||a");
}

TEST(ArraySortTest, SortOnFields) {
  OlderFixture f;
  auto record = [&](std::int32_t a, const char* b) {
    ScriptObject* o = f.object();
    o->setMember(f.name("a"), f.integer(a), 0);
    o->setMember(f.name("b"), f.string(b), 0);
    return OlderFixture::value(o);
  };
  auto fieldA = [&](ScriptObject* array) {
    std::string out;
    for (std::int32_t i = 0; i < array->getLength(); ++i) {
      ScriptAtom e;
      array->getElement(i, e);
      ScriptObjectBase* o = e.object();
      ScriptSlot* slot = o != nullptr ? o->findSlot(f.name("a"), true) : nullptr;
      out += slot != nullptr ? f.text(slot->m_value.get()) : f.text(e);
      out += ' ';
    }
    return out;
  };
  ScriptObject* rows = f.array({record(10, "x"), record(9, "y"), record(10, "a")});
  f.callNative(kArrayClass, kSortOn, rows, {f.string("a")});
  EXPECT_EQ(fieldA(rows), "10 10 9 ");  // as strings
  f.callNative(kArrayClass, kSortOn, rows, {f.string("a"), f.integer(kNumeric | kDescending)});
  EXPECT_EQ(fieldA(rows), "10 10 9 ");
  f.callNative(kArrayClass, kSortOn, rows, {f.string("a"), f.integer(kNumeric)});
  EXPECT_EQ(fieldA(rows), "9 10 10 ");
  // Two fields, each with its own options.
  ScriptObject* names = texts(f, {"a", "b"});
  ScriptObject* options = f.array({f.integer(kNumeric), f.integer(kDescending)});
  f.callNative(kArrayClass, kSortOn, rows, {OlderFixture::value(names), OlderFixture::value(options)});
  ScriptAtom first;
  rows->getElement(1, first);
  EXPECT_EQ(f.text(first.object()->findSlot(f.name("b"), true)->m_value.get()), "x");
  // Non-objects compare with the objects by their strings.
  ScriptObject* mixed = f.array({record(2, "p"), record(1, "q"), f.integer(5)});
  f.callNative(kArrayClass, kSortOn, mixed, {f.string("a")});
  EXPECT_EQ(fieldA(mixed), "5 1 2 ");
  EXPECT_TRUE(f.callNative(kArrayClass, kSortOn, mixed).isUndefined());
}

TEST(ArraySortTest, SortOnNamesWithALongRunOfHoles) {
  OlderFixture f;
  auto record = [&](std::int32_t a, std::int32_t b) {
    ScriptObject* o = f.object();
    o->setMember(f.name("a"), f.integer(a), 0);
    o->setMember(f.name("b"), f.integer(b), 0);
    return OlderFixture::value(o);
  };
  ScriptObject* rows = f.array({record(1, 2), record(1, 1), record(0, 5)});
  // Fields a, then twenty million holes, then b.
  ScriptObject* names = f.array({f.string("a")});
  names->setMember(f.name("19999999"), f.string("b"), 0);
  const double started = test_support::threadCpuSeconds();
  f.callNative(kArrayClass, kSortOn, rows, {OlderFixture::value(names), f.integer(kNumeric)});
  EXPECT_LT(test_support::threadCpuSeconds() - started, 5.0);
  std::string order;
  for (std::int32_t i = 0; i < 3; ++i) {
    ScriptAtom e;
    rows->getElement(i, e);
    order += f.text(e.object()->findSlot(f.name("a"), true)->m_value.get()) +
             f.text(e.object()->findSlot(f.name("b"), true)->m_value.get()) + " ";
  }
  EXPECT_EQ(order, "05 11 12 ");
}

TEST(ArraySortTest, LongOrderedInputs) {
  OlderFixture f;
  constexpr std::int32_t kCount = 1000000;
  for (const bool descending : {false, true}) {
    std::vector<ScriptAtom> values;
    for (std::int32_t i = 0; i < kCount; ++i) values.push_back(f.integer(descending ? kCount - i : i));
    ScriptObject* a = f.array(values);
    f.callNative(kArrayClass, kSort, a, {f.integer(kNumeric)});
    for (const std::int32_t i : {0, 1, kCount / 2, kCount - 1}) {
      ScriptAtom e;
      a->getElement(i, e);
      EXPECT_EQ(numberOf(f, e), descending ? i + 1 : i);
    }
  }
}

// Object.prototype of the fixture's globals, given the built-in toString
// (ASnative(101, 4)) as content's own set-up gives it: objects made on it
// convert to text through that.
ScriptObjectBase* objectPrototype(OlderFixture& f) {
  ScriptObjectBase* global = f.player().getGlobalObject(true);
  ScriptSlot* objectClass = global != nullptr ? global->findSlot(f.name("Object"), true) : nullptr;
  ScriptObjectBase* classObject = objectClass != nullptr ? objectClass->m_value.get().object() : nullptr;
  ScriptSlot* slot = classObject != nullptr ? classObject->findSlot(f.name("prototype"), true) : nullptr;
  ScriptObjectBase* prototype = slot != nullptr ? slot->m_value.get().object() : nullptr;
  if (prototype == nullptr) return nullptr;
  ScriptObjectBase* toString = f.player().newScriptObject(nullptr);
  toString->setNativeFunction(&objectNative, 4);
  prototype->setMember(f.name("toString"), OlderFixture::value(toString), kSlotDontEnum);
  return prototype;
}

TEST(ArraySortTest, SortsThatRunNoScriptStayFastOnOrderedAndEqualKeys) {
  // No compare function and no conversion that runs script: long runs of
  // ordered or equal keys, in sortOn fields or in objects sorted by their
  // text, finish in n log n comparisons. Each result is in order, and equal
  // keys keep their places.
  enum Shape { kOrdered, kEqual };
  struct Case {
    const char* name;
    bool sortOn;
    Shape shape;
    std::int32_t options;
    bool objectKeys;  // the keys are objects (their text) rather than numbers
  };
  const Case cases[] = {
      {"sortOn ordered, as text", true, kOrdered, 0, false},
      {"sortOn ordered, numeric", true, kOrdered, kNumeric, false},
      {"sortOn ordered, descending", true, kOrdered, kNumeric | kDescending, false},
      {"sortOn equal", true, kEqual, 0, false},
      {"sortOn object fields", true, kEqual, 0, true},
      {"sort of plain objects", false, kEqual, 0, true},
      {"sort of plain objects, case-insensitive", false, kEqual, kCaseInsensitive, true},
  };
  constexpr std::int32_t kCount = 20000;
  for (const Case& c : cases) {
    OlderFixture f;
    ScriptObjectBase* prototype = objectPrototype(f);
    ASSERT_NE(prototype, nullptr);
    // Each object goes into the array as soon as it is made (the array
    // keeps it alive).
    ScriptObject* a = f.array({});
    std::vector<ScriptAtom> values;
    for (std::int32_t i = 0; i < kCount; ++i) {
      ScriptObjectBase* o = f.player().newScriptObject(prototype);
      a->appendElement(OlderFixture::value(o));
      if (c.sortOn) {
        const ScriptAtom key = c.objectKeys ? OlderFixture::value(f.player().newScriptObject(prototype))
                                            : f.integer(c.shape == kOrdered ? i : 7);
        o->setMember(f.name("a"), key, 0);
      }
      values.push_back(OlderFixture::value(o));
    }
    const double started = test_support::threadCpuSeconds();
    if (c.sortOn) {
      f.callNative(kArrayClass, kSortOn, a, {f.string("a"), f.integer(c.options)});
    } else {
      f.callNative(kArrayClass, kSort, a, {f.integer(c.options)});
    }
    // About 0.1 s, 1 s under the address sanitizer: a loaded machine's
    // figure is well within the bound.
    EXPECT_LT(test_support::threadCpuSeconds() - started, 10.0) << c.name;
    for (std::int32_t i = 0; i + 1 < kCount; ++i) {
      ScriptAtom x, y;
      a->getElement(i, x);
      a->getElement(i + 1, y);
      if (c.shape == kEqual) {
        ASSERT_EQ(x, values[std::size_t(i)]) << c.name << " " << i;
        continue;
      }
      const double p = numberOf(f, x.object()->findSlot(f.name("a"), true)->m_value.get());
      const double q = numberOf(f, y.object()->findSlot(f.name("a"), true)->m_value.get());
      if ((c.options & kDescending) != 0) {
        ASSERT_GT(p, q) << c.name << " " << i;
      } else if ((c.options & kNumeric) != 0) {
        ASSERT_LT(p, q) << c.name << " " << i;
      } else {
        ASSERT_LT(std::to_string(std::int32_t(p)), std::to_string(std::int32_t(q))) << c.name << " " << i;
      }
    }
  }
}

TEST(ArraySortTest, KeysConvertedOnceOrderAsTheConversionsWould) {
  // The same values sorted twice: once with objects whose text comes from
  // the built-in toString (the keys are converted once), once with objects
  // whose toString is a function giving that same text (every comparison
  // converts). The permutations (INDEXED) agree: numbers, strings in either
  // case, missing fields, objects, and non-objects beside records.
  struct Case {
    bool sortOn;
    std::int32_t options;
    std::uint32_t seed;
  };
  const Case cases[] = {{false, 0, 1},          {false, kNumeric, 2},         {false, kCaseInsensitive, 3},
                        {true, 0, 4},           {true, kNumeric, 5},          {true, kCaseInsensitive | kNumeric, 6},
                        {true, kDescending, 7}, {false, kNumeric | kDescending, 8}};
  for (const Case& c : cases) {
    OlderFixture f;
    ScriptObjectBase* prototype = objectPrototype(f);
    ASSERT_NE(prototype, nullptr);
    const ScriptAtom scriptedText = f.recorder([&f](NativeCallInfo& info) { info.result = f.string("[object Object]"); });
    auto plainObject = [&](bool scripted) {
      ScriptObjectBase* o = f.player().newScriptObject(prototype);
      if (scripted) o->setMember(f.name("toString"), scriptedText, 0);
      return OlderFixture::value(o);
    };
    auto build = [&](bool scripted) {
      std::mt19937 random(c.seed);
      auto key = [&]() {
        const std::uint32_t pick = random() % 20;
        const std::int32_t n = std::int32_t(random() % 1000);
        if (pick == 0) return plainObject(scripted);
        if (pick < 4) return f.string((std::string(pick == 1 ? "K" : "k") + std::to_string(n)).c_str());
        if (pick < 6) return f.string(std::to_string(n).c_str());
        return pick < 13 ? f.integer(n) : f.number(n + 0.5);
      };
      // Each value goes into the array (which keeps it alive) as it is made.
      ScriptObject* a = f.array({});
      for (std::int32_t i = 0; i < 300; ++i) {
        if (!c.sortOn || random() % 10 == 0) {
          a->appendElement(key());
          continue;
        }
        ScriptObjectBase* record = f.player().newScriptObject(prototype);
        a->appendElement(OlderFixture::value(record));
        if (scripted) record->setMember(f.name("toString"), scriptedText, 0);
        for (const char* field : {"a", "b"})
          if (random() % 8 != 0) record->setMember(f.name(field), key(), 0);
      }
      return a;
    };
    const std::int32_t options = c.options | kIndexed;
    ScriptObject* names = texts(f, {"a", "b"});
    auto run = [&](ScriptObject* a) {
      const ScriptAtom r = c.sortOn ? f.callNative(kArrayClass, kSortOn, a, {OlderFixture::value(names), f.integer(options)})
                                    : f.callNative(kArrayClass, kSort, a, {f.integer(options)});
      return r.object() != nullptr ? elements(f, r.object()) : std::string("none");
    };
    const std::string once = run(build(false));
    f.calls.clear();
    const std::string converting = run(build(true));
    EXPECT_FALSE(f.calls.empty()) << "the scripted objects' toString ran";
    EXPECT_EQ(once, converting) << c.sortOn << " " << c.options;
  }
}

TEST(ArraySortTest, ACompareFunctionIsNotCalledOnceScriptsAreAborted) {
  // Scripts aborted (by the function itself at its third call, or by the
  // depth limit at the first): the function is not called again and the
  // sort leaves the order as no-op calls would (every comparison not
  // greater), without their n^2/2 cost.
  enum Abort { kByTheFunction, kByTheDepthLimit };
  struct Case {
    Abort abort;
    std::int32_t count;
  };
  const Case cases[] = {{kByTheFunction, 7}, {kByTheDepthLimit, 7}, {kByTheFunction, 16000},
                        {kByTheDepthLimit, 16000}};
  for (const Case& c : cases) {
    OlderFixture f;
    std::vector<double> input;
    for (std::int32_t i = 0; i < c.count; ++i) input.push_back(i % 7 == 3 ? -i : i);
    // The reference: a function that answers as many calls as the aborted
    // one does and undefined to every later one, called every time.
    const std::int32_t answers = c.abort == kByTheFunction ? 2 : 0;
    std::int32_t answered = 0;
    const ScriptAtom fading = f.recorder([&](NativeCallInfo& info) {
      if (++answered <= answers)
        info.result.setDouble(numberOf(f, info.argv[1]) - numberOf(f, info.argv[0]), f.player());
    });
    ScriptObject* reference = numbers(f, input);
    if (c.count < 100) f.callNative(kArrayClass, kSort, reference, {fading});
    f.calls.clear();

    std::int32_t calls = 0;
    const ScriptAtom aborting = f.recorder([&](NativeCallInfo& info) {
      if (++calls == 3) {
        f.player().abortScripts();
        return;
      }
      info.result.setDouble(numberOf(f, info.argv[1]) - numberOf(f, info.argv[0]), f.player());
    });
    ScriptObject* a = numbers(f, input);
    if (c.abort == kByTheDepthLimit) f.player().m_callDepth = std::uint16_t(f.player().m_callDepthLimit - 1);
    const double started = test_support::threadCpuSeconds();
    f.callNative(kArrayClass, kSort, a, {aborting});
    EXPECT_LT(test_support::threadCpuSeconds() - started, 2.0) << c.count;
    EXPECT_TRUE(f.player().m_scriptsAborted);
    EXPECT_EQ(calls, c.abort == kByTheFunction ? 3 : 0) << c.count;
    if (c.count < 100) EXPECT_EQ(elements(f, a), elements(f, reference)) << c.abort;
    f.player().m_scriptsAborted = false;
    f.player().m_callDepth = 0;
  }
}

// The least thread processor time of three runs of body, each given a
// fresh fixture-made input by setUp. A run past ten times the bound ends
// the runs (a slow path need not be met three times to be seen).
double bestCpuSeconds(const std::function<void()>& setUp, const std::function<void()>& body, double bound = 1e9) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    setUp();
    const double started = test_support::threadCpuSeconds();
    body();
    best = std::min(best, test_support::threadCpuSeconds() - started);
    if (best > 10 * bound) break;
  }
  return best;
}

TEST(ArraySortTest, ACompareFunctionThatRunsNothingIsCalledOnce) {
  // A compare "function" whose calls run nothing (an object without a
  // native handler, a script-defined function the model cannot run)
  // answers undefined to every comparison: after the first call, which
  // leaves the trace any would, no call is made, and the order is the one
  // the "not greater" answers give. Its sort costs about what a sort by
  // keys of the same numbers does; it used to make n^2/2 calls (8.8 s at
  // 16,000 elements for a plain object).
  static const std::uint8_t kBody[] = {0, 0, 0, 0};  // no parameters, empty body
  struct Case {
    const char* name;
    bool scriptDefined;
    std::int32_t count;
  };
  const Case cases[] = {{"plain object", false, 16000}, {"script-defined function", true, 4000}};
  for (const Case& c : cases) {
    OlderFixture f;
    ScriptObject* compare = f.object();
    if (c.scriptDefined) compare->setFunctionDefinition({kBody, sizeof kBody, false, 7, nullptr}, ScriptAtom());
    ASSERT_TRUE(f.player().callRunsNothing(compare)) << c.name;
    std::mt19937 random(7);
    std::vector<double> input;
    for (std::int32_t i = 0; i < c.count; ++i) input.push_back(double(random() % 100000));
    // The order no-op answers give, on a short array: a native answering
    // nothing, called every time.
    std::vector<double> shortInput(input.begin(), input.begin() + 9);
    ScriptObject* reference = numbers(f, shortInput);
    f.callNative(kArrayClass, kSort, reference, {f.recorder()});
    ScriptObject* shortArray = numbers(f, shortInput);
    f.callNative(kArrayClass, kSort, shortArray, {OlderFixture::value(compare)});
    EXPECT_EQ(elements(f, shortArray), elements(f, reference)) << c.name;

    ScriptObject* a = nullptr;
    const auto fresh = [&] { a = numbers(f, input); };
    const double byKeys = bestCpuSeconds(fresh, [&] { f.callNative(kArrayClass, kSort, a, {}); });
    const double bound = 4 * byKeys + 0.005;
    const double byFunction =
        bestCpuSeconds(fresh, [&] { f.callNative(kArrayClass, kSort, a, {OlderFixture::value(compare)}); }, bound);
    EXPECT_LT(byFunction, bound) << c.name << ": " << byFunction << " s against " << byKeys << " s";
  }
}

TEST(ArraySortTest, DatesAndArraysWithTheBuiltInTextAreKeyedOnce) {
  // Dates and arrays whose text comes from the built-in toString of their
  // class (the array's over elements of the same kind) convert without
  // script, so their keys are taken once: sort() of 4,000 equal dates or
  // of 4,000 arrays [1], and sortOn over 2,000 records whose date fields
  // are in order, cost about what the same sort of objects with Object's
  // toString does. They used to convert per comparison: 34 s, 17 s and
  // 6.8 s. The orders equal those of the per-comparison path (objects whose
  // toString is a native giving the same text).
  enum Kind { kDates, kArrays, kRecordsOfDates };
  struct Case {
    const char* name;
    Kind kind;
    std::int32_t count;
  };
  const Case cases[] = {{"equal dates", kDates, 4000}, {"arrays [1]", kArrays, 4000},
                        {"records of ordered dates", kRecordsOfDates, 2000}};
  for (const Case& c : cases) {
    OlderFixture f;
    ScriptObjectBase* prototype = objectPrototype(f);
    ASSERT_NE(prototype, nullptr);
    ScriptObjectBase* dateText = f.player().newScriptObject(nullptr);
    dateText->setNativeFunction(&dateNative, 19);
    ScriptObjectBase* arrayText = f.player().newScriptObject(nullptr);
    arrayText->setNativeFunction(&arrayNative, 9);
    // The same texts through a native the sort cannot see into.
    const ScriptAtom scriptedText = f.recorder([&f](NativeCallInfo& info) {
      ScriptObject* self = static_cast<ScriptObject*>(info.thisObject);
      ScriptSlot* kind = self->findSlot(f.name("kind"));
      NativeCallInfo inner = info;
      inner.methodIndex = kind != nullptr && f.text(kind->m_value.get()) == "date" ? 19 : 9;
      (inner.methodIndex == 19 ? dateNative : arrayNative)(inner);
      info.result = inner.result;
    });
    auto makeValue = [&](std::int32_t i, bool scripted) {
      ScriptObject* o = f.object();
      if (c.kind == kArrays) {
        o->m_nativeKind = ScriptObjectBase::kKindArray;
        o->appendElement(f.integer(1), 0);
      } else {
        o->m_nativeKind = ScriptObjectBase::kKindDate;
        o->setDateValue(c.kind == kDates ? 1.0e12 : 1.0e12 + 1000.0 * i);
      }
      if (scripted) o->setMember(f.name("kind"), f.string(c.kind == kArrays ? "array" : "date"), 0);
      o->setMember(f.name("toString"),
                   scripted ? scriptedText : OlderFixture::value(c.kind == kArrays ? arrayText : dateText), 0);
      if (c.kind != kRecordsOfDates) return OlderFixture::value(o);
      ScriptObjectBase* record = f.player().newScriptObject(prototype);
      record->setMember(f.name("when"), OlderFixture::value(o), 0);
      return OlderFixture::value(record);
    };
    std::int32_t count = c.count;
    auto build = [&](bool scripted) {
      ScriptObject* a = f.array({});
      for (std::int32_t i = 0; i < count; ++i) a->appendElement(makeValue(i, scripted));
      return a;
    };
    auto run = [&](ScriptObject* a) {
      return c.kind == kRecordsOfDates ? f.callNative(kArrayClass, kSortOn, a, {f.string("when"), f.integer(kIndexed)})
                                       : f.callNative(kArrayClass, kSort, a, {f.integer(kIndexed)});
    };
    // Plain objects of the same count, keyed once: the cost to stay near.
    auto plain = [&] {
      ScriptObject* a = f.array({});
      for (std::int32_t i = 0; i < count; ++i) {
        ScriptObjectBase* o = f.player().newScriptObject(prototype);
        if (c.kind == kRecordsOfDates) {
          ScriptObjectBase* record = f.player().newScriptObject(prototype);
          record->setMember(f.name("when"), f.string(std::to_string(100000 + i).c_str()), 0);
          o = record;
        }
        a->appendElement(OlderFixture::value(o));
      }
      return a;
    };
    ScriptObject* a = nullptr;
    const double peer = bestCpuSeconds([&] { a = plain(); }, [&] { static_cast<void>(run(a)); });
    const double bound = 8 * peer + 0.01;
    const double keyed = bestCpuSeconds([&] { a = build(false); }, [&] { static_cast<void>(run(a)); }, bound);
    EXPECT_LT(keyed, bound) << c.name << ": " << keyed << " s against " << peer << " s";

    // A short array: the keys taken once order as the per-comparison path.
    count = 60;
    const ScriptAtom once = run(build(false));
    f.calls.clear();
    const ScriptAtom converting = run(build(true));
    EXPECT_FALSE(f.calls.empty()) << c.name << ": the per-comparison texts ran";
    ASSERT_NE(once.object(), nullptr);
    ASSERT_NE(converting.object(), nullptr);
    EXPECT_EQ(elements(f, once.object()), elements(f, converting.object())) << c.name;
  }
}

TEST(ArraySortTest, PastTheBudgetTiesKeepTheQuicksortsOrder) {
  // Sorts without a compare function that spend their comparison budget
  // (1,500 elements of four keys: the quicksort's partitions then take
  // about n^2/8 comparisons, four times the budget) finish in the order
  // the quicksort itself gives, ties included: the permutation (INDEXED)
  // equals the one a compare function answering the same comparisons
  // gives. The finish used to be a stable merge sort that put tied
  // elements elsewhere.
  enum Shape { kNumbers, kNumbersWithNaN, kTexts, kRecords };
  struct Case {
    const char* name;
    Shape shape;
    std::int32_t options;
  };
  const Case cases[] = {
      {"numbers", kNumbers, kNumeric},
      {"numbers and NaN", kNumbersWithNaN, kNumeric},
      {"numbers, descending", kNumbers, kNumeric | kDescending},
      {"texts", kTexts, 0},
      {"sortOn a numeric field", kRecords, kNumeric},
  };
  constexpr std::int32_t kCount = 1500;
  for (const Case& c : cases) {
    OlderFixture f;
    ScriptObjectBase* prototype = objectPrototype(f);
    ASSERT_NE(prototype, nullptr);
    std::mt19937 random(std::uint32_t(c.shape * 7 + c.options + 3));
    // Each value goes into both arrays (which keep it alive) as it is made.
    ScriptObject* byKeysArray = f.array({});
    ScriptObject* byFunctionArray = f.array({});
    for (std::int32_t i = 0; i < kCount; ++i) {
      const std::int32_t k = std::int32_t(random() % 4);
      ScriptAtom key = c.shape == kNumbersWithNaN && k == 0 ? f.number(NAN) : f.integer(k);
      if (c.shape == kRecords) {
        ScriptObjectBase* record = f.player().newScriptObject(prototype);
        record->setMember(f.name("k"), key, 0);
        record->setMember(f.name("id"), f.integer(i), 0);
        key = OlderFixture::value(record);
      }
      byKeysArray->appendElement(key);
      byFunctionArray->appendElement(key);
    }
    const auto keyOf = [&](const ScriptAtom& v) {
      if (c.shape != kRecords) return v;
      ScriptSlot* slot = v.unwrapped().object()->findSlot(f.name("k"), true);
      return slot != nullptr ? slot->m_value.get() : ScriptAtom();
    };
    const ScriptAtom compare = f.recorder([&](NativeCallInfo& info) {
      f.calls.clear();  // n^2/8 calls: none kept
      const ScriptAtom a = keyOf(info.argv[0]), b = keyOf(info.argv[1]);
      std::int32_t r;
      if (c.shape == kTexts) {
        const std::string x = f.text(a), y = f.text(b);
        r = x > y ? 1 : (x < y ? -1 : 0);
      } else {
        const double x = numberOf(f, a), y = numberOf(f, b);
        r = x > y ? 1 : (x < y ? -1 : 0);
      }
      info.result.setInt(r, f.player());
    });
    const std::int32_t shared = kIndexed | (c.options & kDescending);
    const ScriptAtom byKeys =
        c.shape == kRecords ? f.callNative(kArrayClass, kSortOn, byKeysArray, {f.string("k"), f.integer(c.options | kIndexed)})
                            : f.callNative(kArrayClass, kSort, byKeysArray, {f.integer(c.options | kIndexed)});
    const ScriptAtom byFunction = f.callNative(kArrayClass, kSort, byFunctionArray, {compare, f.integer(shared)});
    ASSERT_NE(byKeys.object(), nullptr) << c.name;
    ASSERT_NE(byFunction.object(), nullptr) << c.name;
    EXPECT_EQ(elements(f, byKeys.object()), elements(f, byFunction.object())) << c.name;
  }
}

TEST(ArraySortTest, ScriptThatChangesTheArrayMidSort) {
  OlderFixture f;
  // A compare function that empties the array and collects.
  ScriptObject* a = numbers(f, {5, 4, 3, 2, 1});
  const ScriptAtom shrinking = f.recorder([&f, a](NativeCallInfo& info) {
    a->setLength(0, true);
    Vxgc::GC::getGC(a)->collect();
    info.result.setDouble(numberOf(f, info.argv[0]) - numberOf(f, info.argv[1]), f.player());
  });
  f.callNative(kArrayClass, kSort, a, {shrinking});
  // Only the positions whose element moved are written back.
  EXPECT_EQ(elements(f, a), "1|2|-|4|5");

  // Objects whose toString shrinks the array: the copies sort on.
  ScriptObject* b = f.array({});
  std::vector<ScriptObjectBase*> objects;
  for (const char* text : {"c", "a", "b"}) {
    ScriptObject* o = f.object();
    const std::string s = text;
    o->setMember(f.name("toString"), f.recorder([&f, b, s](NativeCallInfo& info) {
      b->setLength(0, true);
      info.result = f.string(s.c_str());
    }), 0);
    b->appendElement(OlderFixture::value(o), 0);
    objects.push_back(o);
  }
  f.callNative(kArrayClass, kSort, b, {f.integer(kUnique)});
  ASSERT_EQ(b->getLength(), 3);
  for (const std::int32_t i : {0, 1, 2}) {
    ScriptAtom e;
    b->getElement(i, e);
    EXPECT_EQ(e.object(), objects[std::size_t((i + 1) % 3)]) << i;
  }
}

TEST(ArraySortTest, NumericSortMatchesTheSameComparisonsThroughACompareFunction) {
  // The permutation a NUMERIC sort of numbers gives (read through INDEXED)
  // equals the one a compare function answering the same comparisons gives:
  // repeated keys, integers beside doubles and NaN land where the
  // quicksort's steps put them.
  struct Case {
    std::int32_t count;
    std::int32_t distinct;  // keys drawn from this many values
    bool descending;
  };
  const Case cases[] = {{2, 2, false}, {50, 5, false}, {300, 40, false}, {300, 1000, false}, {300, 7, true}};
  for (const Case& c : cases) {
    OlderFixture f;
    std::mt19937 random(std::uint32_t(c.count * 31 + c.distinct));
    std::vector<ScriptAtom> values;
    for (std::int32_t i = 0; i < c.count; ++i) {
      const std::int32_t k = std::int32_t(random() % std::uint32_t(c.distinct));
      values.push_back(k == 0 ? f.number(NAN) : (k % 2 == 0 ? f.integer(k / 2) : f.number(k / 2 + 0.5)));
    }
    const ScriptAtom compare = f.recorder([&f](NativeCallInfo& info) {
      const double a = numberOf(f, info.argv[0]), b = numberOf(f, info.argv[1]);
      info.result.setInt(a > b ? 1 : (a < b ? -1 : 0), f.player());
    });
    const std::int32_t options = kIndexed | (c.descending ? kDescending : 0);
    const ScriptAtom byKeys = f.callNative(kArrayClass, kSort, f.array(values), {f.integer(options | kNumeric)});
    const ScriptAtom byFunction = f.callNative(kArrayClass, kSort, f.array(values), {compare, f.integer(options)});
    ASSERT_NE(byKeys.object(), nullptr);
    ASSERT_NE(byFunction.object(), nullptr);
    EXPECT_EQ(elements(f, byKeys.object()), elements(f, byFunction.object())) << c.count << " " << c.distinct;
  }
}

TEST(ArraySortTest, WriteBackLeavesTheMembersElementStoresWould) {
  // A sorted array against a twin given the same members, whose moved
  // elements are stored one by one with setElement in index order: the
  // members (for..in order), their values and attributes, and the length
  // agree, whether the array is large enough for the write-back in bulk or
  // holds an element that needs the general path.
  enum Extra { kNone, kDontDelete, kAccessor };
  struct Case {
    std::int32_t count;
    std::uint32_t seed;
    Extra extra;
  };
  const Case cases[] = {{6, 1, kNone},      {40, 2, kNone},    {300, 3, kNone},    {1000, 4, kNone},
                        {40, 5, kDontDelete}, {300, 6, kDontDelete}, {40, 7, kAccessor}, {300, 8, kAccessor}};
  for (const Case& c : cases) {
    OlderFixture f;
    std::mt19937 random(c.seed);
    std::vector<double> values(std::size_t(c.count));
    for (std::int32_t i = 0; i < c.count; ++i) values[std::size_t(i)] = i + 0.5;
    std::shuffle(values.begin(), values.end(), random);
    // The smallest stays first: an element the sort leaves where it is.
    std::swap(values[0], *std::min_element(values.begin(), values.end()));
    const ScriptAtom accessor = f.recorder();
    auto build = [&]() {
      ScriptObject* a = f.array({});
      for (std::int32_t i = 0; i < c.count; ++i) {
        if (i % 7 == 3) a->setMember(f.name(("x" + std::to_string(i)).c_str()), f.integer(i), 0);
        a->appendElement(f.number(values[std::size_t(i)]), 0);
      }
      const std::string special = std::to_string(c.count / 2);
      if (c.extra == kDontDelete) {
        a->setMember(f.name(special.c_str()), f.number(c.count + 0.25), 0);
        a->findSlot(f.name(special.c_str()), true)->setFlags(kSlotDontDelete);
      }
      if (c.extra == kAccessor) {
        EXPECT_TRUE(a->addProperty(f.name(special.c_str()), accessor, accessor, 0));
      }
      const std::uint16_t mark =
          c.extra == kDontDelete ? std::uint16_t(kSlotDontDelete) : c.extra == kAccessor ? std::uint16_t(kSlotWatched) : 0;
      EXPECT_EQ(a->findSlot(f.name(special.c_str()), true)->getFlags() & mark, mark);
      return a;
    };
    auto members = [&](ScriptObject* a) {
      std::vector<std::string> out;
      for (std::int32_t k = 0; k < a->ownSlotCount(); ++k) {
        ScriptSlot* slot = a->ownSlotAt(k);
        if (slot == nullptr || !slot->isUsed()) continue;
        out.push_back(f.text(slot->m_name.get()) + "=" + f.text(slot->m_value.get()) + "/" +
                      std::to_string(slot->getFlags()));
      }
      out.push_back("length=" + std::to_string(a->getLength()));
      return out;
    };
    ScriptObject* sorted = build();
    ScriptObject* twin = build();
    ASSERT_EQ(members(sorted), members(twin));
    f.callNative(kArrayClass, kSort, sorted, {f.integer(kNumeric)});
    for (std::int32_t i = 0; i < c.count; ++i) {
      ScriptAtom before, after;
      twin->getElement(i, before);
      sorted->getElement(i, after);
      if (f.text(before) != f.text(after)) twin->setElement(i, after);
    }
    EXPECT_EQ(members(sorted), members(twin)) << c.count << " " << c.extra;
    EXPECT_EQ(elements(f, sorted).substr(0, 3), "0.5");
  }
}

}  // namespace array_natives_test
