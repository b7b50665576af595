// tests/vm/builtins/vector_compiled_test.cpp: the compiled half of the vector
// classes: type application's argument count, construction, the clamp rule,
// slice and splice (fixed vectors included), the other AS3 methods and the
// prototype functions with their own treatment of absent arguments, on the
// four specialisations.
#include "vm/builtins/vector_compiled.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/vm/builtins/collections_test_support.h"

namespace {

using namespace zemplar;
using collections_test::CollectionsTest;

// Exercises the vector classes from the script side: a test builds a vector, calls an AS3 method
// or the prototype's function on it, and reads the outcome back as joined text or as a thrown
// error id. The helpers fill a vector through its own push and fix it last. Methods that change
// their receiver get a fresh vector for each table row, or are followed by a check of what is
// left, since later steps build on that state.
class VectorCompiledTest : public CollectionsTest {
 public:
  ClassClosure* vectorClass(Toplevel::CoreClass which) const { return top()->coreClass(which); }
  ClassClosure* intVectors() const { return vectorClass(Toplevel::CoreClass::VectorInt); }
  ClassClosure* objectVectors() const { return vectorClass(Toplevel::CoreClass::VectorObject); }
  // Vector.<T> for a class.
  ClassClosure* applied(ClassClosure* element) const {
    Atom argv[1] = {element->toAtom()};
    return atom::pointer<ClassClosure>(top()->opApplyType(vectorClass(Toplevel::CoreClass::Vector)->toAtom(), 1, argv));
  }
  // A vector of the class holding the values.
  Atom vector(ClassClosure* c, const std::vector<Atom>& items, bool fixed = false) {
    const Atom v = construct(c);
    for (Atom item : items) static_cast<void>(callAS3(v, "push", {item}));
    // Fixing comes after the pushes because a fixed vector refuses a change of length with error
    // 1126.
    atom::pointer<VectorBaseObject>(v)->set_fixed(fixed);
    return v;
  }
  Atom ints(const std::vector<double>& items, bool fixed = false) {
    std::vector<Atom> atoms;
    for (double d : items) atoms.push_back(n(d));
    return vector(intVectors(), atoms, fixed);
  }
  static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  static constexpr double kInf = std::numeric_limits<double>::infinity();
};

TEST_F(VectorCompiledTest, TypeApplicationTakesOneArgument) {
  ClassClosure* generic = vectorClass(Toplevel::CoreClass::Vector);
  // The counts on either side of the one that is accepted. argv holds two atoms, so the larger
  // count still stays within the array.
  for (std::int32_t count : {0, 2}) {
    Atom argv[2] = {top()->objectClass()->toAtom(), top()->objectClass()->toAtom()};
    const vm_test::ThrownError e = thrown([&] { static_cast<void>(top()->opApplyType(generic->toAtom(), count, argv)); });
    EXPECT_EQ(e.id, 1128) << count;
    EXPECT_EQ(e.className, "TypeError") << count;
  }
  // Applying the generic class to int gives the existing specialised class itself, not a second
  // class that behaves like it.
  EXPECT_EQ(applied(top()->coreClass(Toplevel::CoreClass::Int)), intVectors());
}

TEST_F(VectorCompiledTest, ConstructionSetsLengthThenFixed) {
  const Atom empty = construct(intVectors());
  EXPECT_EQ(str(empty), "");
  EXPECT_FALSE(atom::pointer<VectorBaseObject>(empty)->isFixed());
  // The length has to be set before the vector is fixed: the other way round, growing from 0 to 3
  // would be a refused change of length.
  const Atom doubles = construct(vectorClass(Toplevel::CoreClass::VectorDouble), {n(3), atom::kTrue});
  EXPECT_EQ(str(doubles), "0,0,0");
  EXPECT_TRUE(atom::pointer<VectorBaseObject>(doubles)->isFixed());
  // New elements take the element type's default, so Strings start as null where Numbers start as
  // 0.
  const Atom strings = construct(applied(top()->coreClass(Toplevel::CoreClass::String)), {n(2)});
  EXPECT_EQ(str(strings), "null,null");
}

TEST_F(VectorCompiledTest, ClampTurnsPositionsIntoIndices) {
  struct Case {
    double value;
    std::uint32_t clamped;
  };
  // A negative value has the length added before the fraction is cut: -1.5 + 5 = 3.5 gives 3,
  // whereas cutting first would give -1 + 5 = 4. The result is held between 0 and the length, so
  // -7 + 5 = -2 gives 0 and 7 gives 5. NaN gives 0.
  const Case cases[] = {{-7, 0}, {-2, 3}, {-1.5, 3}, {7, 5}, {2.9, 2}, {-0.0, 0}, {kNaN, 0}, {kInf, 5}, {-kInf, 0}, {5, 5}};
  for (const Case& c : cases) EXPECT_EQ(vectorClamp(c.value, 5), c.clamped) << c.value;
  // indexOf starts at the clamped position: on five equal elements it finds that position.
  const Atom same = ints({7, 7, 7, 7, 7});
  for (const Case& c : cases) {
    // A clamped value of 5 is one past the last index, so the search has nothing to look at and
    // answers -1.
    const double expected = c.clamped == 5 ? -1 : double(c.clamped);
    EXPECT_EQ(core()->toNumber(callAS3(same, "indexOf", {n(7), n(c.value)})), expected) << c.value;
  }
}

TEST_F(VectorCompiledTest, SliceTable) {
  struct Case {
    std::vector<Atom> args;
    const char* result;
  };
  // On three elements, -2 and -1 become 1 and 2, and the end is exclusive, so only the element 2
  // is copied. An end before the start gives an empty vector, not a swap.
  const Case cases[] = {
      {{n(1)}, "2,3"}, {{n(-2), n(-1)}, "2"}, {{n(2), n(1)}, ""}, {{n(kNaN), n(2)}, "1,2"}, {{}, "1,2,3"},
  };
  for (const Case& c : cases) {
    const Atom v = ints({1, 2, 3});
    const Atom r = callAS3(v, "slice", c.args);
    EXPECT_EQ(str(r), c.result) << c.result;
    EXPECT_EQ(str(v), "1,2,3");
    EXPECT_TRUE(core()->istype(r, intVectors()->itraits()));
  }
  // The prototype function takes null and undefined as absent.
  EXPECT_EQ(str(call(ints({1, 2, 3}), "slice")), "1,2,3");
  EXPECT_EQ(str(call(ints({1, 2, 3}), "slice", {atom::kNullObject, n(2)})), "1,2");
}

TEST_F(VectorCompiledTest, SpliceTable) {
  struct Case {
    std::vector<Atom> args;
    const char* removed;
    const char* left;
  };
  // The delete count is clamped against the elements left after the start. For 1, -1 there are 5 -
  // 1 = 4 left, so the count is -1 + 4 = 3 and 2,3,4 go; for 2, 100 it is cut to 3. A start of -1
  // means index 4, so 9 lands before the 5.
  const Case cases[] = {
      {{n(1), n(2)}, "2,3", "1,4,5"},
      {{n(2), n(100)}, "3,4,5", "1,2"},
      {{n(1), n(-1)}, "2,3,4", "1,5"},
      {{n(-1), n(0), n(9)}, "", "1,2,3,4,9,5"},
      {{n(0), n(kNaN), n(8), n(9)}, "", "8,9,1,2,3,4,5"},
  };
  for (const Case& c : cases) {
    for (bool prototypeFunction : {false, true}) {
      // splice changes its receiver, so each route needs its own vector to start from the same
      // five elements.
      const Atom v = ints({1, 2, 3, 4, 5});
      const Atom r = prototypeFunction ? call(v, "splice", c.args) : callAS3(v, "splice", c.args);
      EXPECT_EQ(str(r), c.removed) << c.left << (prototypeFunction ? " (prototype)" : "");
      EXPECT_EQ(str(v), c.left) << c.left << (prototypeFunction ? " (prototype)" : "");
    }
  }
  // On a fixed vector: int vectors refuse every splice, object vectors only a change of length.
  const Atom fixedInts = ints({1, 2}, true);
  // One element out and one in would keep the length at 2, yet an int vector still refuses and its
  // contents stay as they were.
  const vm_test::ThrownError e = thrown([&] { static_cast<void>(callAS3(fixedInts, "splice", {n(0), n(1), n(7)})); });
  EXPECT_EQ(e.id, 1126);
  EXPECT_EQ(e.className, "RangeError");
  EXPECT_EQ(str(fixedInts), "1,2");
  const Atom fixedObjects = vector(objectVectors(), {n(1), n(2)}, true);
  EXPECT_EQ(str(callAS3(fixedObjects, "splice", {n(0), n(1), n(7)})), "1");
  EXPECT_EQ(str(fixedObjects), "7,2");
  // Removing one element without a replacement would shorten the vector to 1. The error comes
  // before anything is changed, as the next check shows.
  EXPECT_EQ(thrown([&] { static_cast<void>(callAS3(fixedObjects, "splice", {n(0), n(1)})); }).id, 1126);
  EXPECT_EQ(str(fixedObjects), "7,2");
}

TEST_F(VectorCompiledTest, SearchJoinShiftAndConcat) {
  const Atom v = ints({1, 2, 3, 2});
  struct Case {
    const char* method;
    std::vector<Atom> args;
    double index;
  };
  // The value is converted to the element type first, so 2.7 is searched for as 2. A start of -1
  // becomes 3 and finds the last 2, while 10 is clamped to 4, past the end. For lastIndexOf, -5 is
  // clamped to 0, where the 1 stands.
  const Case cases[] = {
      {"indexOf", {n(2)}, 1},         {"indexOf", {n(2), n(2)}, 3},       {"indexOf", {n(2), n(-1)}, 3},
      {"indexOf", {n(2), n(10)}, -1}, {"indexOf", {n(2.7)}, 1},           {"lastIndexOf", {n(2)}, 3},
      {"lastIndexOf", {n(2), n(2)}, 1}, {"lastIndexOf", {n(1), n(-5)}, 0}, {"lastIndexOf", {n(9)}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(core()->toNumber(callAS3(v, c.method, c.args)), c.index) << c.method;
  EXPECT_EQ(core()->toNumber(callAS3(ints({}), "lastIndexOf", {n(1)})), -1);
  // The prototype functions convert the value and take null and undefined positions as absent.
  EXPECT_EQ(core()->toNumber(call(v, "indexOf", {s("2")})), 1);
  const Atom aba = ints({1, 2, 1});
  EXPECT_EQ(core()->toNumber(call(aba, "lastIndexOf", {n(1)})), 2);
  EXPECT_EQ(core()->toNumber(call(aba, "lastIndexOf", {n(1), atom::kNullObject})), 2);
  // An explicit 0 looks at index 0 only. It shows that the null above was taken as absent, since a
  // null read as 0 would have given 0 and not 2.
  EXPECT_EQ(core()->toNumber(callAS3(aba, "lastIndexOf", {n(1), n(0)})), 0);
  const Atom withNull = vector(objectVectors(), {n(1), atom::kNullObject});
  EXPECT_EQ(core()->toNumber(call(withNull, "indexOf", {atom::kUndefined})), 1);
  const Atom doubles = vector(vectorClass(Toplevel::CoreClass::VectorDouble), {n(kNaN)});
  // NaN is not equal to itself, so it is not found even in a vector that holds it.
  EXPECT_EQ(core()->toNumber(callAS3(doubles, "indexOf", {n(kNaN)})), -1);

  // join: the AS3 method writes a null separator, the prototype function takes it as absent.
  const Atom one23 = ints({1, 2, 3});
  EXPECT_EQ(str(callAS3(one23, "join", {atom::kNullObject})), "1null2null3");
  EXPECT_EQ(str(call(one23, "join", {atom::kNullObject})), "1,2,3");
  EXPECT_EQ(str(call(one23, "join")), "1,2,3");
  EXPECT_EQ(str(callAS3(one23, "toString")), "1,2,3");
  const Atom nulls = vector(objectVectors(), {atom::kNullObject, atom::kUndefined});
  EXPECT_EQ(str(callAS3(nulls, "join")), "null,undefined");
  // toLocaleString leaves null and undefined elements empty, while join writes them out; only the
  // separator remains.
  EXPECT_EQ(str(callAS3(nulls, "toLocaleString")), ",");

  // shift: the element result of each kind, 1126 on fixed vectors even when empty.
  EXPECT_EQ(str(callAS3(ints({}), "shift")), "0");
  EXPECT_TRUE(std::isnan(core()->toNumber(callAS3(construct(vectorClass(Toplevel::CoreClass::VectorDouble)), "shift"))));
  // An empty vector has no element to return, so the result depends on the kind: 0 for int, NaN
  // for Number, undefined for objects.
  EXPECT_EQ(callAS3(construct(objectVectors()), "shift"), atom::kUndefined);
  const Atom shifted = ints({4, 5});
  EXPECT_EQ(str(call(shifted, "shift")), "4");
  EXPECT_EQ(str(shifted), "5");
  EXPECT_EQ(thrown([&] { static_cast<void>(callAS3(ints({}, true), "shift")); }).id, 1126);

  // concat: items in order into a new vector that is not fixed; a vector of another kind is refused.
  const Atom fixed12 = ints({1, 2}, true);
  const Atom joined = callAS3(fixed12, "concat", {ints({3}), ints({4})});
  EXPECT_EQ(str(joined), "1,2,3,4");
  EXPECT_FALSE(atom::pointer<VectorBaseObject>(joined)->isFixed());
  // Even without arguments concat returns a new vector that is open, though its receiver is fixed.
  EXPECT_FALSE(atom::pointer<VectorBaseObject>(callAS3(fixed12, "concat"))->isFixed());
  const Atom uints = vector(vectorClass(Toplevel::CoreClass::VectorUint), {n(3)});
  EXPECT_EQ(thrown([&] { static_cast<void>(callAS3(fixed12, "concat", {uints})); }).id, 1034);
  EXPECT_EQ(thrown([&] { static_cast<void>(callAS3(fixed12, "concat", {atom::kNullObject})); }).id, 1009);
}

TEST_F(VectorCompiledTest, CallbacksSortAndReverse) {
  const Atom odd = function([&](Atom, const std::vector<Atom>& args) {
    return atom::fromBoolean(core()->toInt32(args[0]) % 2 != 0);
  });
  const Atom twice = function([&](Atom, const std::vector<Atom>& args) { return n(2 * core()->toNumber(args[0])); });
  // A positive result puts the first argument after the second: for 1 and 2 it is 2 - 1 = 1, so 2
  // comes first.
  const Atom descending = function([&](Atom, const std::vector<Atom>& args) {
    return n(core()->toNumber(args[1]) - core()->toNumber(args[0]));
  });
  const Atom v = ints({1, 2, 3});
  EXPECT_EQ(str(callAS3(v, "filter", {odd})), "1,3");
  EXPECT_EQ(str(call(v, "filter", {odd})), "1,3");
  EXPECT_EQ(str(callAS3(v, "map", {twice})), "2,4,6");
  EXPECT_EQ(str(callAS3(v, "every", {odd})), "false");
  EXPECT_EQ(str(call(v, "some", {odd})), "true");
  EXPECT_EQ(thrown([&] { static_cast<void>(callAS3(v, "some", {n(1)})); }).id, 1034);
  EXPECT_EQ(str(v), "1,2,3");
  // sort and reverse work in place and return their receiver. Equal atoms here mean the same
  // vector, not one with equal contents.
  EXPECT_EQ(callAS3(v, "sort", {descending}), v);
  EXPECT_EQ(str(v), "3,2,1");
  EXPECT_EQ(callAS3(v, "reverse"), v);
  EXPECT_EQ(str(v), "1,2,3");
  // The two results "5" differ in meaning: push returns the new length, 3 + 2, while pop returns
  // the removed element, the last 5. The calls depend on each other's order.
  EXPECT_EQ(str(call(v, "push", {n(4), n(5)})), "5");
  EXPECT_EQ(str(call(v, "unshift", {n(0)})), "6");
  EXPECT_EQ(str(call(v, "pop")), "5");
  EXPECT_EQ(str(v), "0,1,2,3,4");
}

TEST_F(VectorCompiledTest, PrototypeFunctionsAreHiddenAndCastTheirReceiver) {
  for (Toplevel::CoreClass which : {Toplevel::CoreClass::VectorObject, Toplevel::CoreClass::VectorInt,
                                    Toplevel::CoreClass::VectorUint, Toplevel::CoreClass::VectorDouble}) {
    ScriptObject* prototype = vectorClass(which)->prototypeObject();
    EXPECT_TRUE(enumerated(prototype).empty()) << int(which);
    auto* objects = static_cast<ObjectClass*>(top()->objectClass());
    for (const char* name : {"toString", "toLocaleString", "join", "concat", "every", "filter", "forEach", "indexOf",
                             "lastIndexOf", "map", "pop", "push", "reverse", "shift", "slice", "some", "sort",
                             "splice", "unshift"}) {
      // Each of the four prototypes must own the name itself; one that was merely inherited would
      // fail here.
      EXPECT_TRUE(objects->_hasOwnProperty(prototype->toAtom(), intern(name))) << name;
      EXPECT_FALSE(objects->_propertyIsEnumerable(prototype->toAtom(), intern(name))) << name;
    }
  }
  ScriptObject* intPrototype = intVectors()->prototypeObject();
  const Atom uints = vector(vectorClass(Toplevel::CoreClass::VectorUint), {n(1)});
  // The int prototype's functions take int vectors only: a uint vector and an Array are refused
  // with 1034 even though both hold the value 1.
  EXPECT_EQ(thrown([&] { static_cast<void>(apply(intPrototype, "toString", uints)); }).id, 1034);
  EXPECT_EQ(thrown([&] { static_cast<void>(apply(intPrototype, "toString", array({n(1)}))); }).id, 1034);
  // Vectors of every object element type share Vector.<*>'s functions.
  const Atom strings = vector(applied(top()->coreClass(Toplevel::CoreClass::String)), {s("a"), s("b")});
  EXPECT_EQ(str(call(strings, "join", {s("-")})), "a-b");
  const Atom sliced = callAS3(strings, "slice", {n(1)});
  EXPECT_EQ(str(sliced), "b");
  EXPECT_EQ(top()->toTraits(sliced), top()->toTraits(strings)) << "the copy keeps the element type";
}

}  // namespace
