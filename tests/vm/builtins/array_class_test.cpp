// tests/vm/builtins/array_class_test.cpp: the static natives of Array: the
// sort with its options, undefined and missing elements, compare functions
// and sortOn fields; the generic natives on arrays and on other objects.
#include "vm/builtins/array_class.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/thread_cpu_clock.h"
#include "tests/vm/builtins/builtin_objects_test_support.h"
#include "vm/core/function_class.h"
#include "vm/core/method_env.h"
#include "vm/core/object_class.h"
#include "vm/core/string.h"
#include "vm/core/traits_bindings.h"

namespace {

using namespace zemplar;
using vm_test::kHole;

class ArrayNatives : public vm_test::ToplevelFixture {
 public:
  ArrayClass* arrays() { return toplevel->arrayClass(); }
  static Atom n(std::int32_t v) { return atom::fromInteger(v); }
  Atom s(const char* text) { return core->internStringLatin1(text)->toAtom(); }
  ArrayObject* array(const std::vector<std::optional<Atom>>& items) { return vm_test::makeArray(*this, items); }
  std::string text(ArrayObject* a) { return vm_test::contents(core, a); }
  // Arrays as their elements (their toString is compiled code).
  std::string text(Atom a) {
    if (atom::isNonNull(a, AtomKind::Object) && core->istype(a, core->builtinTraits(BuiltinType::Array)))
      return text(atom::pointer<ArrayObject>(a));
    return vm_test::text(core->atomToString(a));
  }
  // A plain object with the given properties.
  Atom object(const std::vector<std::pair<const char*, Atom>>& properties) {
    ScriptObject* o = kept.keep(toplevel->objectClass()->createPlainInstance());
    for (const auto& [name, value] : properties) o->setAtomProperty(s(name), value);
    return o->toAtom();
  }
  Atom sort(ArrayObject* a, const std::vector<std::optional<Atom>>& args) {
    return arrays()->sort(a->toAtom(), array(args));
  }
};

TEST(ArrayClassTest, SortOptionsUndefinedAndHoles) {
  ArrayNatives f;
  const Atom undefined = atom::kUndefined;
  struct Case {
    const char* name;
    std::vector<std::optional<Atom>> elements;
    std::vector<std::optional<Atom>> args;
    const char* sorted;  // the receiver afterwards
    const char* result;  // nullptr: the receiver itself
  };
  const Case cases[] = {
      {"undefined_then_holes_last", {f.n(3), undefined, f.n(1), kHole, f.n(2)}, {}, "1,2,3,undefined,_", nullptr},
      {"string_order", {f.n(10), f.n(9), f.n(1)}, {}, "1,10,9", nullptr},
      {"numeric", {f.n(10), f.n(9), f.n(1)}, {f.n(16)}, "1,9,10", nullptr},
      {"numeric_descending", {f.n(10), f.n(9), f.n(1)}, {f.n(16 | 2)}, "10,9,1", nullptr},
      {"numeric_null_and_booleans", {atom::kTrue, atom::kNullObject, f.n(2)}, {f.n(16)}, "null,true,2", nullptr},
      {"numeric_doubles_and_infinity",
       {f.core->doubleToAtom(2.5), f.core->doubleToAtom(-1.0 / 0.0), f.n(2)}, {f.n(16)}, "-Infinity,2,2.5", nullptr},
      {"case_sensitive", {f.s("b"), f.s("a"), f.s("C")}, {}, "C,a,b", nullptr},
      {"case_insensitive", {f.s("b"), f.s("a"), f.s("C")}, {f.n(1)}, "a,b,C", nullptr},
      {"descending", {f.s("b"), f.s("a"), f.s("c")}, {f.n(2)}, "c,b,a", nullptr},
      {"unique_fails_on_equal_neighbours", {f.n(1), f.n(2), f.n(1)}, {f.n(4)}, "1,2,1", "0"},
      {"unique_sorts_distinct_values", {f.n(2), f.n(3), f.n(1)}, {f.n(4 | 16)}, "1,2,3", nullptr},
      {"unique_counts_two_undefined_as_equal", {undefined, f.n(1), undefined}, {f.n(4)}, "undefined,1,undefined", "0"},
      {"indexed_leaves_the_array", {f.s("c"), f.s("a"), f.s("b")}, {f.n(8)}, "c,a,b", "1,2,0"},
      {"indexed_with_holes_lists_them_last", {kHole, f.s("b"), f.s("a")}, {f.n(8)}, "_,b,a", "2,1,0"},
  };
  for (const Case& c : cases) {
    ArrayObject* a = f.array(c.elements);
    const Atom result = f.sort(a, c.args);
    EXPECT_EQ(f.text(a), c.sorted) << c.name;
    EXPECT_EQ(a->getLength(), c.elements.size()) << c.name << ": the length never changes";
    if (c.result == nullptr) {
      EXPECT_EQ(result, a->toAtom()) << c.name;
    } else {
      EXPECT_EQ(f.text(result), c.result) << c.name;
    }
  }
  // An empty array comes back itself, whatever the options ask.
  ArrayObject* empty = f.array({});
  EXPECT_EQ(f.sort(empty, {f.n(8)}), empty->toAtom());
}

// A dense Array of numbers only or strings only takes the keyed sort; any
// other object with the same elements takes the general way. Both must give
// the same order, index array and UNIQUESORT answer: equal numbers of
// different atoms (2 and 2.0, 0 and -0), NaN and the infinities, strings of
// both widths and empty ones, every option.
TEST(ArrayClassTest, KeyedSortsMatchTheGeneralWay) {
  ArrayNatives f;
  std::vector<Atom> numbers = {f.n(0), f.n(2), f.n(-3), f.n(7)};
  for (double d : {2.0, -0.0, 0.5, 1.0 / 0.0, -1.0 / 0.0, std::nan("")}) numbers.push_back(f.core->doubleToAtom(d));
  std::vector<Atom> strings = {f.s(""), f.s("a"), f.s("B"), f.s("b"), f.s("ab"), f.s("\xE9"), f.s("a\xE9")};
  for (const char16_t* units : {u"\u0100", u"\u0101", u"a\u0100", u"b\u0101b"})
    strings.push_back(f.kept.keep(f.core->newStringUTF16(units, -1))->toAtom());
  const std::int32_t optionSets[] = {0, 1, 2, 1 | 2, 4, 8, 8 | 2, 4 | 8, 1 | 4};
  std::mt19937 random(99);
  for (int round = 0; round < 400; ++round) {
    const bool numeric = round % 2 == 0;
    const std::vector<Atom>& pool = numeric ? numbers : strings;
    std::vector<std::optional<Atom>> elements(1 + random() % 24);
    for (auto& e : elements) e = pool[random() % pool.size()];
    const std::int32_t options = optionSets[random() % std::size(optionSets)] | (numeric ? 16 : 0);
    ArrayObject* keyed = f.array(elements);
    std::vector<std::pair<const char*, Atom>> properties;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < elements.size(); ++i) names.push_back(std::to_string(i));
    for (std::size_t i = 0; i < elements.size(); ++i) properties.emplace_back(names[i].c_str(), *elements[i]);
    properties.emplace_back("length", f.n(std::int32_t(elements.size())));
    ScriptObject* general = atom::pointer<ScriptObject>(f.object(properties));
    const Atom keyedResult = f.sort(keyed, {f.n(options)});
    const Atom generalResult = f.arrays()->sort(general->toAtom(), f.array({f.n(options)}));
    const std::string context = "round " + std::to_string(round) + " options " + std::to_string(options);
    for (std::uint32_t i = 0; i < elements.size(); ++i)
      ASSERT_EQ(keyed->getUintProperty(i), general->getUintProperty(i)) << context << " at " << i;
    if (keyedResult == keyed->toAtom()) {
      EXPECT_EQ(generalResult, general->toAtom()) << context;
    } else {
      EXPECT_EQ(f.text(keyedResult), f.text(generalResult)) << context;
    }
  }
}

TEST(ArrayClassTest, SortRefusesWhatItCannotCompare) {
  ArrayNatives f;
  f.core->setDebugger(vm_test::debuggerStandIn(f.core));
  struct Case {
    const char* name;
    std::vector<std::optional<Atom>> elements;
    std::vector<std::optional<Atom>> args;
    const char* message;
  };
  const Case cases[] = {
      {"numeric_with_a_word", {f.n(1), f.s("x")}, {f.n(16)},
       "Error #1034: Type Coercion failed: cannot convert \"x\" to Number."},
      {"numeric_with_a_hole", {f.n(1), kHole}, {f.n(16)},
       "Error #1034: Type Coercion failed: cannot convert undefined to Number."},
      {"options_a_string", {f.n(1)}, {f.s("16")},
       "Error #1034: Type Coercion failed: cannot convert \"16\" to Function."},
      {"options_null", {f.n(1)}, {atom::kNullObject},
       "Error #1034: Type Coercion failed: cannot convert null to Function."},
  };
  for (const Case& c : cases) {
    ArrayObject* a = f.array(c.elements);
    const std::string before = f.text(a);
    const vm_test::ThrownError e = vm_test::thrownBy(f.core, [&] { f.sort(a, c.args); });
    EXPECT_EQ(e.className, "TypeError") << c.name;
    EXPECT_EQ(e.message, c.message) << c.name;
    EXPECT_EQ(f.text(a), before) << c.name;
  }
  f.core->setDebugger(nullptr);
}

TEST(ArrayClassTest, CompareFunctionsAndOneThatThrows) {
  ArrayNatives f;
  std::int32_t calls = 0;
  Atom seenReceiver = 0;
  const vm_test::NativeFunction::Body descending = [&](Atom receiver, const std::vector<Atom>& args) {
    ++calls;
    seenReceiver = receiver;
    return f.core->doubleToAtom(f.core->toNumber(args[1]) - f.core->toNumber(args[0]));
  };
  ArrayObject* a = f.array({f.n(3), f.n(1), f.n(4), f.n(1), f.n(5), f.n(9), f.n(2), f.n(6)});
  Atom compare = vm_test::NativeFunction::make(f, &descending)->toAtom();
  EXPECT_EQ(f.sort(a, {compare}), a->toAtom());
  EXPECT_EQ(f.text(a), "9,6,5,4,3,2,1,1");
  EXPECT_GT(calls, 0);
  EXPECT_EQ(seenReceiver, a->toAtom()) << "the compare function runs on the receiver";
  // With options after the function: the second argument must be a number.
  EXPECT_EQ(vm_test::thrownBy(f.core, [&] { f.sort(a, {compare, f.s("2")}); }).id, 1034);

  // A compare function that throws part way leaves every element in place.
  std::int32_t budget = 5;
  const vm_test::NativeFunction::Body throwing = [&](Atom, const std::vector<Atom>& args) {
    if (--budget == 0) f.toplevel->throwTypeError(1009);
    return f.core->doubleToAtom(f.core->toNumber(args[0]) - f.core->toNumber(args[1]));
  };
  ArrayObject* b = f.array({f.n(3), f.n(1), f.n(4), kHole, f.n(5), atom::kUndefined, f.n(2), f.n(6)});
  const std::string before = f.text(b);
  const vm_test::ThrownError e =
      vm_test::thrownBy(f.core, [&] { f.sort(b, {vm_test::NativeFunction::make(f, &throwing)->toAtom()}); });
  EXPECT_EQ(e.id, 1009) << "the compare function's error passes through";
  EXPECT_EQ(f.text(b), before);
  EXPECT_EQ(b->getLength(), 8u);
}

TEST(ArrayClassTest, SortOnFields) {
  ArrayNatives f;
  const Atom undefined = atom::kUndefined;
  // Records named by "id": sort by name (caseless), then by age, descending
  // and numeric.
  ArrayObject* people = f.array({
      f.object({{"id", f.s("p1")}, {"name", f.s("bob")}, {"age", f.n(30)}}),
      f.object({{"id", f.s("p2")}, {"name", f.s("Alice")}, {"age", f.n(9)}}),
      f.object({{"id", f.s("p3")}, {"name", f.s("alice")}, {"age", f.n(40)}}),
      f.object({{"id", f.s("p4")}, {"name", f.s("Bob")}, {"age", f.n(100)}}),
  });
  auto ids = [&](Atom sorted) {
    ArrayObject* a = atom::pointer<ArrayObject>(sorted);
    std::string out;
    for (std::uint32_t i = 0; i < a->getLength(); ++i) {
      const Atom e = a->getUintProperty(i);
      out += (i > 0 ? "," : "") +
             (atom::isNonNull(e, AtomKind::Object) ? f.text(atom::pointer<ScriptObject>(e)->getAtomProperty(f.s("id")))
                                                   : f.text(e));
    }
    return out;
  };
  Atom names = f.array({f.s("name"), f.s("age")})->toAtom();
  Atom options = f.array({f.n(1), f.n(16 | 2)})->toAtom();
  EXPECT_EQ(ids(f.arrays()->sortOn(people->toAtom(), names, options)), "p3,p2,p4,p1");
  // One options word for every field: case-sensitive names first, then
  // ages compared as strings ("100" < "30").
  EXPECT_EQ(ids(f.arrays()->sortOn(people->toAtom(), names, f.n(0))), "p2,p4,p3,p1");
  // An options list of another length: every field 0.
  EXPECT_EQ(ids(f.arrays()->sortOn(people->toAtom(), names, f.array({f.n(2)})->toAtom())), "p2,p4,p3,p1");
  // By a name alone, numeric: the index permutation, the array unchanged.
  EXPECT_EQ(f.text(f.arrays()->sortOn(people->toAtom(), f.s("age"), f.n(16 | 8))), "0,3,2,1");
  EXPECT_EQ(ids(people->toAtom()), "p2,p4,p3,p1");

  // Defined values first; of two without one, the object that has the
  // property sorts before the one that lacks it (compared field by field).
  ArrayObject* mixed = f.array({
      f.object({{"id", f.s("lacks")}}),
      f.object({{"id", f.s("undef")}, {"x", undefined}}),
      f.object({{"id", f.s("two")}, {"x", f.n(2)}}),
      f.object({{"id", f.s("one")}, {"x", f.n(1)}}),
      f.n(7),
  });
  Atom twoFields = f.array({f.s("x"), f.s("missing")})->toAtom();
  EXPECT_EQ(ids(f.arrays()->sortOn(mixed->toAtom(), twoFields, f.n(0))), "one,two,undef,lacks,7");
  // A single field keeps the elements (not their field values) and moves
  // non-objects out of the sort.
  ArrayObject* single = f.array({f.n(7), f.object({{"id", f.s("b")}, {"x", f.s("b")}}),
                                 f.object({{"id", f.s("a")}, {"x", f.s("a")}})});
  EXPECT_EQ(ids(f.arrays()->sortOn(single->toAtom(), f.s("x"), f.n(0))), "a,b,7");
  // UNIQUESORT by one field: the non-objects' entries read as undefined, so
  // two of them compare equal; one of them does not.
  ArrayObject* twoNumbers = f.array({f.n(5), f.object({{"id", f.s("a")}, {"x", f.n(1)}}), f.n(6)});
  EXPECT_EQ(f.arrays()->sortOn(twoNumbers->toAtom(), f.s("x"), f.n(4)), atom::kZero);
  EXPECT_EQ(f.text(twoNumbers->getUintProperty(0)), "5") << "unchanged";
  ArrayObject* oneNumber = f.array({f.n(5), f.object({{"id", f.s("b")}, {"x", f.n(2)}}),
                                    f.object({{"id", f.s("a")}, {"x", f.n(1)}})});
  EXPECT_EQ(ids(f.arrays()->sortOn(oneNumber->toAtom(), f.s("x"), f.n(4))), "a,b,5");
  // Names that are neither a String nor an Array: nothing to compare by.
  EXPECT_EQ(f.arrays()->sortOn(oneNumber->toAtom(), f.n(3), f.n(0)), oneNumber->toAtom());
  EXPECT_EQ(f.arrays()->sortOn(atom::kNullObject, f.s("x"), f.n(0)), atom::kUndefined);
}

TEST(ArrayClassTest, GenericNativesOnArraysAndOtherObjects) {
  ArrayNatives f;
  ArrayClass* arrays = f.arrays();
  ArrayObject* a = f.array({f.n(1), f.n(2), f.n(3)});
  ArrayObject* removed = arrays->splice(a->toAtom(), f.array({f.n(1), f.n(1), f.s("x"), f.s("y")}));
  EXPECT_EQ(f.text(removed), "2");
  EXPECT_EQ(f.text(a), "1,x,y,3");
  EXPECT_EQ(f.text(arrays->slice(f.array({f.n(1), f.n(2), f.n(3)})->toAtom(), -2, 4294967295.0)), "2,3");
  EXPECT_EQ(f.text(arrays->slice(f.array({f.n(1), f.n(2), f.n(3)})->toAtom(), 2, 1)), "");
  EXPECT_EQ(arrays->lastIndexOf(f.array({f.n(1), f.n(2), f.n(3)})->toAtom(), f.n(1), -100), 0);
  EXPECT_EQ(arrays->indexOf(f.array({f.n(1), f.n(2), f.n(3)})->toAtom(), f.n(3), -1), 2);
  ArrayObject* joined = arrays->concat(f.array({f.n(1), kHole})->toAtom(),
                                       f.array({f.array({f.n(3), kHole, f.n(5)})->toAtom(), f.n(6)}));
  EXPECT_EQ(f.text(joined), "1,undefined,3,undefined,5,6") << "holes become values";
  EXPECT_TRUE(joined->isSimpleDense());

  // unshift on a receiver that is no Array: its indexed properties move up
  // and its length property grows, as the other generic natives treat it.
  ScriptObject* plain = atom::pointer<ScriptObject>(f.object({{"0", f.s("a")}, {"1", f.s("b")}, {"length", f.n(3)}}));
  EXPECT_EQ(arrays->unshift(plain->toAtom(), f.array({f.s("x"), f.s("y")})), 5u);
  EXPECT_EQ(vm_test::contents(f.core, plain, 5), "x,y,a,b,_");
  EXPECT_EQ(f.text(plain->getAtomProperty(f.s("length"))), "5");
  EXPECT_EQ(arrays->unshift(atom::fromInteger(4), f.array({f.s("x")})), 0u) << "a non-object has nothing to shift";
  ArrayObject* b = f.array({f.n(1), f.n(2)});
  EXPECT_EQ(arrays->unshift(b->toAtom(), f.array({f.s("x"), f.s("y")})), 4u);
  EXPECT_EQ(f.text(b), "x,y,1,2");
  // pop and shift on a plain object go through its length property.
  EXPECT_EQ(f.text(arrays->pop(plain->toAtom())), "undefined");
  EXPECT_EQ(f.text(arrays->shift(plain->toAtom())), "x");
  EXPECT_EQ(vm_test::contents(f.core, plain, 3), "y,a,b");
  EXPECT_EQ(f.text(plain->getAtomProperty(f.s("length"))), "3");
}

// slice, splice and sort of an Array whose length is far beyond what it
// holds visit only the indices that hold an element (stepping through 2^32
// indices, or reserving for them, would hang or exhaust the heap): the
// elements arrive where a full walk puts them, holes stay holes, and an
// index the prototype provides is read as before.
TEST(ArrayClassTest, SparseArraysVisitOnlyWhatTheyHold) {
  ArrayNatives f;
  ArrayClass* arrays = f.arrays();
  constexpr std::uint32_t kMax = 0xFFFFFFFFu;
  constexpr std::uint32_t kFar = 4000000000u;
  const auto sparse = [&](std::uint32_t length) {
    ArrayObject* a = f.array({f.s("c"), f.s("a")});
    a->setUintProperty(300000, f.s("d"));
    a->setUintProperty(kFar, f.s("b"));
    a->setLength(length);
    return a;
  };
  f.arrays()->prototypeObject()->setUintProperty(70000, f.s("p"));

  ArrayObject* a = sparse(kMax);
  ArrayObject* sliced = arrays->slice(a->toAtom(), 1, kMax);
  EXPECT_EQ(sliced->getLength(), kMax - 1);
  EXPECT_EQ(vm_test::contents(f.core, sliced, 2), "a,_");
  EXPECT_TRUE(sliced->hasUintProperty(69999)) << "from the prototype";
  EXPECT_EQ(f.text(sliced->getUintProperty(299999)), "d");
  EXPECT_EQ(f.text(sliced->getUintProperty(kFar - 1)), "b");
  EXPECT_FALSE(sliced->hasUintProperty(kFar - 2));

  // Removing two elements moves the rest down by one after the insertion.
  ArrayObject* removed = arrays->splice(a->toAtom(), f.array({f.n(1), f.n(2), f.s("x")}));
  EXPECT_EQ(removed->getLength(), 2u);
  EXPECT_EQ(vm_test::contents(f.core, removed, 2), "a,_");
  EXPECT_EQ(a->getLength(), kMax - 1);
  EXPECT_EQ(vm_test::contents(f.core, a, 3), "c,x,_");
  EXPECT_EQ(f.text(a->getUintProperty(299999)), "d");
  EXPECT_FALSE(a->hasUintProperty(300000));
  EXPECT_EQ(f.text(a->getUintProperty(kFar - 1)), "b");
  EXPECT_FALSE(a->hasUintProperty(kFar));
  // Growing past the largest length is refused, and leaves the array.
  EXPECT_EQ(vm_test::thrownBy(f.core, [&] { arrays->splice(a->toAtom(), f.array({f.n(0), f.n(0), f.n(1), f.n(2)})); }).id,
            1005);
  EXPECT_EQ(a->getLength(), kMax - 1);
  EXPECT_EQ(f.text(a->getUintProperty(0)), "c");
  // Inserting moves the rest up.
  ArrayObject* b = sparse(kFar + 10);
  EXPECT_EQ(arrays->splice(b->toAtom(), f.array({f.n(1), f.n(0), f.s("y")}))->getLength(), 0u);
  EXPECT_EQ(b->getLength(), kFar + 11);
  EXPECT_EQ(vm_test::contents(f.core, b, 3), "c,y,a");
  EXPECT_EQ(f.text(b->getUintProperty(300001)), "d");
  EXPECT_EQ(f.text(b->getUintProperty(kFar + 1)), "b");

  // A sort gathers the elements at the front (the prototype's too, as own
  // elements) and deletes the indices they came from.
  constexpr std::uint32_t kSortable = (1u << 28) - 1;
  ArrayObject* c = f.array({f.s("c"), f.s("a")});
  c->setUintProperty(300000, f.s("d"));
  c->setUintProperty(kSortable - 1, f.s("b"));
  EXPECT_EQ(f.sort(c, {}), c->toAtom());
  EXPECT_EQ(c->getLength(), kSortable);
  EXPECT_EQ(vm_test::contents(f.core, c, 6), "a,b,c,d,p,_");
  EXPECT_FALSE(c->hasUintProperty(300000));
  EXPECT_FALSE(c->hasUintProperty(kSortable - 1));
  // A numeric sort meets a missing element, which has no number.
  ArrayObject* d = f.array({f.n(2), f.n(1)});
  d->setLength(kSortable);
  EXPECT_EQ(vm_test::thrownBy(f.core, [&] { f.sort(d, {f.n(16)}); }).id, 1034);
  EXPECT_EQ(vm_test::contents(f.core, d, 3), "2,1,_");
}

// A unique sort of an Array of 2^28 - 1 indices that holds three: its
// holes read as undefined and two undefineds are equal, so the answer (0,
// or the numeric sort's refusal of a missing element) comes without a walk
// over the length (which took seconds and gigabytes). A compare function
// decides equality itself, so it still gets the holes to compare.
TEST(ArrayClassTest, UniqueSortOfASparseArrayAnswersFromItsHoles) {
  ArrayNatives f;
  constexpr std::uint32_t kSortable = (1u << 28) - 1;
  const auto sparse = [&] {
    ArrayObject* a = f.array({f.s("c"), f.s("a")});
    a->setUintProperty(kSortable - 1, f.s("b"));
    return a;
  };
  struct Case {
    const char* name;
    std::int32_t options;
    std::int32_t errorId;  // 0: the answer is 0
  };
  const Case cases[] = {
      {"strings", 4, 0},
      {"caseless_descending", 4 | 1 | 2, 0},
      {"with_index_array", 4 | 8, 0},
      {"numeric", 4 | 16, 1034},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArrayObject* a = sparse();
    const double start = test_support::threadCpuSeconds();
    if (c.errorId != 0) {
      EXPECT_EQ(vm_test::thrownBy(f.core, [&] { f.sort(a, {f.n(c.options)}); }).id, c.errorId);
    } else {
      EXPECT_EQ(f.sort(a, {f.n(c.options)}), atom::kZero);
    }
    // A walk of the length takes over ten seconds here.
    EXPECT_LT(test_support::threadCpuSeconds() - start, 2.0);
    EXPECT_EQ(vm_test::contents(f.core, a, 3), "c,a,_") << "unchanged";
    EXPECT_EQ(a->getLength(), kSortable);
  }
  ArrayObject* people = sparse();
  const double start = test_support::threadCpuSeconds();
  EXPECT_EQ(f.arrays()->sortOn(people->toAtom(), f.s("x"), f.n(4)), atom::kZero);
  EXPECT_LT(test_support::threadCpuSeconds() - start, 2.0);

  // A compare function decides about the holes itself: one that calls two
  // undefineds equal fails the unique sort at the first two holes, without
  // a walk of the length, ascending or descending.
  const vm_test::NativeFunction::Body holesEqual = [&](Atom, const std::vector<Atom>& args) {
    if (args[0] == atom::kUndefined && args[1] == atom::kUndefined) return f.n(0);
    return f.n(args[0] == atom::kUndefined ? 1 : -1);
  };
  const Atom byHoles = vm_test::NativeFunction::make(f, &holesEqual)->toAtom();
  for (const std::int32_t options : {4, 4 | 2}) {
    ArrayObject* a = sparse();
    const double begin = test_support::threadCpuSeconds();
    EXPECT_EQ(f.sort(a, {byHoles, f.n(options)}), atom::kZero) << options;
    EXPECT_LT(test_support::threadCpuSeconds() - begin, 2.0);
    EXPECT_EQ(vm_test::contents(f.core, a, 3), "c,a,_") << "unchanged";
  }

  // A compare function that calls every pair different: each neighbouring
  // pair with a hole is compared, nothing is equal and the held elements
  // are sorted (a length just past the plain walk's keeps this quick).
  ArrayObject* holes = f.array({f.s("b"), f.s("a")});
  holes->setLength(70000);
  std::int32_t calls = 0;
  const vm_test::NativeFunction::Body differ = [&](Atom, const std::vector<Atom>&) {
    ++calls;
    return f.n(-1);
  };
  const Atom compare = vm_test::NativeFunction::make(f, &differ)->toAtom();
  EXPECT_EQ(f.sort(holes, {compare, f.n(4)}), holes->toAtom());
  EXPECT_GE(calls, 69999);
  EXPECT_EQ(holes->getLength(), 70000u);
  EXPECT_FALSE(holes->hasUintProperty(2));
}

// Indices hidden from enumeration (setPropertyIsEnumerable false), the
// Array's own or its prototype's, still hold elements: the walk of a sparse
// Array over what it holds reads them as the full walk does.
TEST(ArrayClassTest, SparseWalksKeepElementsHiddenFromEnumeration) {
  ArrayNatives f;
  ArrayClass* arrays = f.arrays();
  constexpr std::uint32_t kLength = 1000000;
  auto* objects = static_cast<ObjectClass*>(f.toplevel->objectClass());
  const auto hide = [&](ScriptObject* o, const char* name) {
    objects->_setPropertyIsEnumerable(o->toAtom(), f.core->internStringLatin1(name), false);
  };
  ScriptObject* prototype = arrays->prototypeObject();
  prototype->setUintProperty(80000, f.s("p"));
  hide(prototype, "80000");
  const auto sparse = [&] {
    ArrayObject* a = f.array({f.s("c"), f.s("a")});
    a->setUintProperty(200000, f.s("d"));
    a->setUintProperty(300000, f.s("h"));
    hide(a, "300000");
    a->setLength(kLength);
    return a;
  };

  ArrayObject* sliced = arrays->slice(sparse()->toAtom(), 1, kLength);
  EXPECT_EQ(f.text(sliced->getUintProperty(299999)), "h");
  EXPECT_TRUE(sliced->hasUintProperty(79999)) << "from the prototype";

  ArrayObject* a = sparse();
  arrays->splice(a->toAtom(), f.array({f.n(0), f.n(1)}));
  EXPECT_EQ(f.text(a->getUintProperty(299999)), "h");
  EXPECT_FALSE(a->hasUintProperty(300000));

  ArrayObject* c = sparse();
  EXPECT_EQ(f.sort(c, {}), c->toAtom());
  EXPECT_EQ(vm_test::contents(f.core, c, 6), "a,c,d,h,p,_");
  EXPECT_FALSE(c->hasUintProperty(300000));
}

TEST(ArrayClassTest, CallbacksAndTheirReceivers) {
  ArrayNatives f;
  ArrayClass* arrays = f.arrays();
  ArrayObject* a = f.array({f.n(1), f.n(2), f.n(3)});
  std::vector<std::string> seen;
  const vm_test::NativeFunction::Body one = [&](Atom, const std::vector<Atom>& args) {
    seen.push_back(f.text(args[0]) + "@" + f.text(args[1]));
    return atom::fromInteger(1);
  };
  auto* fn = vm_test::NativeFunction::make(f, &one);
  EXPECT_FALSE(arrays->some(a->toAtom(), fn, atom::kNullObject)) << "1 is not true";
  EXPECT_EQ(seen, (std::vector<std::string>{"1@0", "2@1", "3@2"}));
  EXPECT_FALSE(arrays->every(a->toAtom(), fn, atom::kNullObject));
  EXPECT_EQ(f.text(arrays->map(a->toAtom(), fn, atom::kNullObject)), "1,1,1");
  EXPECT_EQ(f.text(arrays->filter(a->toAtom(), fn, atom::kNullObject)), "");

  // A bound method with a this object: 1510 from every, not from map.
  ClassClosure* error = f.toplevel->errorClass();
  const Binding b = error->vtable()->traits()->getTraitsBindings()->lookupBindingByName(
      f.core->internStringLatin1("getErrorMessage"));
  MethodEnv* env = error->vtable()->methodEnv(binding::index(b));
  MethodClosure* bound = f.toplevel->methodClosureClass()->create(env, error->toAtom());
  ArrayObject* empty = f.array({});
  const vm_test::ThrownError e = vm_test::thrownBy(f.core, [&] { arrays->every(empty->toAtom(), bound, atom::kUndefined); });
  EXPECT_EQ(e.id, 1510);
  EXPECT_FALSE(vm_test::thrownBy(f.core, [&] { arrays->map(empty->toAtom(), bound, f.n(1)); }).thrown);
  EXPECT_FALSE(vm_test::thrownBy(f.core, [&] { arrays->every(empty->toAtom(), bound, atom::kNullObject); }).thrown);
}

}  // namespace
