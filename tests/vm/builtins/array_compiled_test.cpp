// tests/vm/builtins/array_compiled_test.cpp: the compiled half of Array: the
// constructor's single-number rule, join's separators and empty elements,
// the AS3 methods on arrays and the prototype functions on arrays and on
// other objects with a length, and the class initialiser's prototype.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/vm/builtins/collections_test_support.h"

namespace {

using namespace zemplar;
using collections_test::CollectionsTest;

class ArrayCompiledTest : public CollectionsTest {
 public:
  ArrayClass* arrays() const { return top()->arrayClass(); }
  ScriptObject* prototype() const { return arrays()->prototypeObject(); }
  // The plain object {0: "a", 1: "b", 2: "c", length: 3}.
  Atom arrayLike() { return object({{"0", s("a")}, {"1", s("b")}, {"2", s("c")}, {"length", n(3)}}); }
  std::string lengthOf(Atom o) const { return str(top()->getPublicProperty(o, intern("length"))); }
};

TEST_F(ArrayCompiledTest, ConstructorTakesOneNumberAsLength) {
  struct Case {
    const char* name;
    std::vector<Atom> args;
    const char* contents;  // nullptr: RangeError 1005
    std::uint32_t length;
  };
  // A null contents stands for two things, told apart by length: with length 0 the row expects the
  // error, with another length the array is made but its elements are not compared. Holes read as
  // "_", so n(3) gives "_,_,_" while s("3") gives one real element.
  const Case cases[] = {
      {"number_3_is_a_length", {n(3)}, "_,_,_", 3},
      {"integer_atom", {atom::fromInteger(2)}, "_,_", 2},
      {"zero", {n(0)}, "", 0},
      {"largest_uint", {n(4294967295.0)}, nullptr, 4294967295u},
      {"fraction", {n(3.5)}, nullptr, 0},
      {"negative", {n(-1)}, nullptr, 0},
      {"nan", {n(std::nan(""))}, nullptr, 0},
      {"above_uint", {n(4294967296.0)}, nullptr, 0},
      {"string_3_is_an_element", {s("3")}, "3", 1},
      {"two_numbers_are_elements", {n(1), n(2)}, "1,2", 2},
      {"no_arguments", {}, "", 0},
  };
  for (const Case& c : cases) {
    Atom made = 0;
    const vm_test::ThrownError e = thrown([&] { made = construct(arrays(), c.args); });
    // The largest_uint row also has null contents but must construct, so length is tested too;
    // listing its 4294967295 holes as text would take far too long.
    if (c.contents == nullptr && c.length == 0) {
      EXPECT_EQ(e.id, 1005) << c.name;
      EXPECT_EQ(e.className, "RangeError") << c.name;
      continue;
    }
    // Stops on an unexpected error, because made would still be 0 and must not be read as an
    // array.
    ASSERT_FALSE(e.thrown) << c.name << ": " << e.message;
    auto* a = atom::pointer<ArrayObject>(made);
    EXPECT_EQ(a->getLength(), c.length) << c.name;
    if (c.contents != nullptr) EXPECT_EQ(str(made), c.contents) << c.name;
  }
  // Calling the class constructs.
  Atom argv[2] = {arrays()->toAtom(), n(2)};
  // argv[0] is the receiver slot and argc counts only what follows it, hence 1 for two atoms.
  EXPECT_EQ(atom::pointer<ArrayObject>(arrays()->call(1, argv))->getLength(), 2u);
}

TEST_F(ArrayCompiledTest, JoinSeparatorsAndEmptyElements) {
  // Null and undefined elements join as empty text, so the four elements yield three separators
  // around two empty places.
  const Atom a = array({n(1), atom::kNullObject, atom::kUndefined, s("x")});
  struct Case {
    const char* name;
    std::vector<Atom> args;
    const char* joined;
  };
  // Undefined as a separator acts like a missing one, but null is converted to text: 1, null,
  // empty, null, empty, null, x. The number 0 likewise becomes "0" and gives 1, three zeros, x.
  const Case cases[] = {
      {"no_argument", {}, "1,,,x"},
      {"undefined", {atom::kUndefined}, "1,,,x"},
      {"null_is_text", {atom::kNullObject}, "1nullnullnullx"},
      {"string", {s("-")}, "1---x"},
      {"number", {n(0)}, "1000x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(str(callAS3(a, "join", c.args)), c.joined) << c.name << " (AS3)";
    EXPECT_EQ(str(call(a, "join", c.args)), c.joined) << c.name << " (prototype)";
  }
  EXPECT_EQ(str(apply(prototype(), "join", arrayLike(), {s("+")})), "a+b+c");
  EXPECT_EQ(str(call(array({}), "join")), "");
}

// The methods on an array, by AS3 name and by public name, and the prototype
// functions applied to an object that only has a length and indexed values.
TEST_F(ArrayCompiledTest, MethodsOnArraysAndArrayLikeObjects) {
  // Filled by the record callback through its reference capture; it has to be emptied before each
  // run so that the entries of one receiver form do not mix with the next.
  std::vector<std::string> seen;
  const Atom isNotB = function([&](Atom, const std::vector<Atom>& args) {
    return atom::fromBoolean(str(args[0]) != "b");
  });
  const Atom isB = function([&](Atom, const std::vector<Atom>& args) { return atom::fromBoolean(str(args[0]) == "b"); });
  // Subtracting 32 turns lower-case ASCII letters into capitals, 'a' 97 into 'A' 65; it would
  // spoil other characters.
  const Atom upper = function([&](Atom, const std::vector<Atom>& args) {
    std::string t = str(args[0]);
    for (char& ch : t) ch = char(ch - 32);
    return s(t.c_str());
  });
  const Atom record = function([&](Atom receiver, const std::vector<Atom>& args) {
    seen.push_back(str(args[0]) + "@" + str(args[1]) + ":" + str(receiver));
    return atom::kTrue;
  });
  const Atom thisObject = s("T");
  struct Case {
    const char* method;
    std::vector<Atom> args;
    const char* result;
    const char* receiverAfter;  // the receiver's elements 0 .. length - 1 afterwards
    const char* likeResult = nullptr;  // where an array-like receiver gives another result
  };
  // Negative slice bounds count from the end: with length 3, -2 and -1 become 1 and 2, which
  // leaves b. An explicit undefined end gives an empty slice, unlike a left-out end, which runs to
  // the last element. splice returns the removed elements and changes the receiver. lastIndexOf
  // searches downwards, so from index 1 it does not reach c at 2.
  const Case cases[] = {
      {"join", {s("/")}, "a/b/c", "a,b,c"},
      {"concat", {array({s("d")}), s("e")}, "a,b,c,d,e", "a,b,c", "d,e"},  // only arrays contribute
      {"slice", {n(1)}, "b,c", "a,b,c"},
      {"slice", {n(-2), n(-1)}, "b", "a,b,c"},
      {"slice", {s("1"), atom::kUndefined}, "", "a,b,c"},
      {"splice", {n(1), n(1), s("x"), s("y")}, "b", "a,x,y,c"},
      {"splice", {n(1)}, "b,c", "a"},
      {"splice", {}, "undefined", "a,b,c"},
      {"indexOf", {s("b")}, "1", "a,b,c"},
      {"indexOf", {s("b"), n(2)}, "-1", "a,b,c"},
      {"indexOf", {s("z")}, "-1", "a,b,c"},
      {"lastIndexOf", {s("a")}, "0", "a,b,c"},
      {"lastIndexOf", {s("c"), n(1)}, "-1", "a,b,c"},
      {"every", {isNotB}, "false", "a,b,c"},
      {"every", {atom::kNullObject}, "true", "a,b,c"},
      {"some", {isB}, "true", "a,b,c"},
      {"filter", {isNotB}, "a,c", "a,b,c"},
      {"map", {upper}, "A,B,C", "a,b,c"},
      {"forEach", {record, thisObject}, "undefined", "a,b,c"},
  };
  for (const Case& c : cases) {
    for (int form = 0; form < 3; ++form) {
      const char* formName = form == 0 ? "AS3" : form == 1 ? "prototype" : "array-like";
      // A new receiver for each run, since splice changes it and the next form has to start from
      // a, b, c again.
      const Atom receiver = form == 2 ? arrayLike() : array({s("a"), s("b"), s("c")});
      seen.clear();
      Atom result = 0;
      const vm_test::ThrownError e = thrown([&] {
        // The first two forms look the method up on the receiver, by AS3 or public name. The third
        // takes the function from the prototype, because a plain object has no such method itself.
        result = form == 0 ? callAS3(receiver, c.method, c.args)
                 : form == 1 ? call(receiver, c.method, c.args)
                             : apply(prototype(), c.method, receiver, c.args);
      });
      ASSERT_FALSE(e.thrown) << c.method << " " << formName << ": " << e.message;
      EXPECT_EQ(str(result), form == 2 && c.likeResult != nullptr ? c.likeResult : c.result) << c.method << " " << formName;
      // Read by name since a plain object has no getLength. This also checks that the function
      // stored the new length: after splice puts in x and y it must be 4; had it stayed 3, the
      // text would end at y.
      const std::uint32_t length = top()->core()->toUint32(top()->getPublicProperty(receiver, intern("length")));
      EXPECT_EQ(vm_test::contents(core(), atom::pointer<ScriptObject>(receiver), length), c.receiverAfter)
          << c.method << " " << formName;
      if (std::string(c.method) == "forEach") {
        EXPECT_EQ(seen, (std::vector<std::string>{"a@0:T", "b@1:T", "c@2:T"})) << formName;
      }
    }
  }
}

TEST_F(ArrayCompiledTest, GenericPrototypeFunctions) {
  // push on an object without a length starts at 0.
  const Atom o = object({});
  EXPECT_EQ(str(apply(prototype(), "push", o, {s("p"), s("q")})), "2");
  EXPECT_EQ(lengthOf(o), "2");
  EXPECT_EQ(vm_test::contents(core(), atom::pointer<ScriptObject>(o), 2), "p,q");

  // unshift on an array-like object moves the elements up, keeping holes.
  const Atom like = object({{"0", s("a")}, {"2", s("c")}, {"length", n(3)}});
  // With one new element the old indexes rise by one: a goes from 0 to 1, c from 2 to 3, and the
  // missing index 1 becomes a missing index 2, not a stored undefined.
  EXPECT_EQ(str(apply(prototype(), "unshift", like, {s("x")})), "4");
  EXPECT_EQ(vm_test::contents(core(), atom::pointer<ScriptObject>(like), 4), "x,a,_,c");
  // ... and on an array through the native.
  const Atom a = array({s("a")});
  EXPECT_EQ(str(call(a, "unshift", {s("x"), s("y")})), "3");
  EXPECT_EQ(str(a), "x,y,a");

  EXPECT_EQ(str(apply(prototype(), "pop", arrayLike())), "c");
  EXPECT_EQ(str(apply(prototype(), "shift", arrayLike())), "a");
  EXPECT_EQ(str(apply(prototype(), "reverse", array({n(1), n(2)}))), "2,1");

  // toString and toLocaleString take arrays only.
  EXPECT_EQ(str(call(array({n(1), atom::kNullObject, n(2)}), "toString")), "1,,2");
  // A plain object is refused here although join accepts it; the cast only discards the result, as
  // the call is made for its error.
  const vm_test::ThrownError e = thrown([&] { static_cast<void>(apply(prototype(), "toString", arrayLike())); });
  EXPECT_EQ(e.id, 1034);
  EXPECT_EQ(e.className, "TypeError");
  EXPECT_EQ(thrown([&] { static_cast<void>(apply(prototype(), "toLocaleString", arrayLike())); }).id, 1034);
  // toLocaleString calls each element's own toLocaleString.
  const Atom localized = object({{"toLocaleString", function([&](Atom, const std::vector<Atom>&) { return s("L"); })}});
  EXPECT_EQ(str(call(array({localized, atom::kUndefined, localized}), "toLocaleString")), "L,,L");
}

TEST_F(ArrayCompiledTest, ClassInitialiserHidesThePrototypeFunctions) {
  // An empty walk could also mean that the functions are absent, so the loop below checks that
  // they exist.
  EXPECT_TRUE(enumerated(prototype()).empty());
  auto* objects = static_cast<ObjectClass*>(top()->objectClass());
  for (const char* name : {"join", "pop", "toString", "toLocaleString", "push", "reverse", "concat", "shift", "slice",
                           "unshift", "splice", "sort", "sortOn", "indexOf", "lastIndexOf", "every", "filter",
                           "forEach", "map", "some"}) {
    // The own-property test matters for names such as toString, which the prototype could
    // otherwise inherit from Object.
    EXPECT_TRUE(objects->_hasOwnProperty(prototype()->toAtom(), intern(name))) << name;
    EXPECT_FALSE(objects->_propertyIsEnumerable(prototype()->toAtom(), intern(name))) << name;
  }
  for (const char* name : {"CASEINSENSITIVE", "DESCENDING", "UNIQUESORT", "RETURNINDEXEDARRAY", "NUMERIC", "length"})
    EXPECT_NE(str(top()->getPublicProperty(arrays()->toAtom(), intern(name))), "0") << name;
  EXPECT_EQ(str(top()->getPublicProperty(arrays()->toAtom(), intern("NUMERIC"))), "16");
}

}  // namespace
