// String: the tables of the substring, search, position and case natives
// (the AS3 methods and the prototype functions give the same results),
// fromCharCode, localeCompare, the class object's conversions and the
// receiver checks of the prototype's toString and valueOf.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/test_numbers.h"
#include "tests/vm/builtins/builtin_calls_test_support.h"
#include "tests/vm/builtins/builtin_objects_test_support.h"

namespace {

using zemplar::Atom;
namespace atom = zemplar::atom;
using Core = zemplar::Toplevel::CoreClass;


// Runs String's natives inside a virtual machine that GoogleTest builds afresh for each test. Most
// tests are tables whose rows hold a receiver, arguments and the expected result; a loop turns
// each row into atoms, then calls the AS3 method, the public function or both. The members are
// initialised in the order they are declared, and the later two use the first, so their order
// matters.
class StringClassTest : public ::testing::Test {
 protected:
  vm_test::ToplevelFixture f;
  vm_test::BuiltinCalls c{f};
  zemplar::ClassClosure* strings = f.toplevel->coreClass(Core::String);

  // s.AS3::method(args) and String.prototype.method.call(s, args) agree;
  // the text of the result.
  std::string both(const char* s, const char* method, std::vector<double> args) {
    std::vector<Atom> atoms;
    // An empty args makes a call with no argument at all, which is how the tables reach the
    // default values.
    for (double d : args) atoms.push_back(c.num(d));
    const std::string viaAS3 = c.text(c.as3(c.str(s), method, atoms));
    const std::string viaPrototype = c.text(c.pub(c.str(s), method, atoms));
    // The results are compared as text, so NaN agrees with NaN, which it would not as a number. A
    // mismatch is recorded without stopping the test, and the caller still checks the AS3 text.
    EXPECT_EQ(viaAS3, viaPrototype) << method << " on " << s;
    return viaAS3;
  }
};

// substr takes a count second, while substring and slice take an end position. substring swaps
// positions that are out of order, so 5, 2 reads from 2 up to 5, where slice gives an empty
// string. A negative position is 0 to substring but counts back from the length to slice.
TEST_F(StringClassTest, Substrings) {
  struct Case {
    const char* method;
    const char* s;
    std::vector<double> args;
    const char* expected;
  };
  // With length 8, substr(-3, 2) starts at 8 - 3 = 5. substr(2, -5) ends at 2 - 5 = -3, which
  // becomes 8 - 3 = 5, so it covers indices 2 to 4; substr(2, -1) ends at 1, before its start, and
  // is empty.
  const Case cases[] = {
      // substr(start, count)
      {"substr", "abcdefgh", {2, 3}, "cde"},
      {"substr", "abcdefgh", {-3, 2}, "fg"},
      {"substr", "abcdefgh", {2, -5}, "cde"},  // the end 2 - 5 counts back from the length
      {"substr", "abcdefgh", {2, -1}, ""},
      {"substr", "abcdefgh", {2}, "cdefgh"},
      {"substr", "abcdefgh", {}, "abcdefgh"},
      {"substr", "abcdefgh", {-20, 2}, "ab"},
      {"substr", "abcdefgh", {20, 2}, ""},
      {"substr", "abcdefgh", {kNaN, 2}, "ab"},
      {"substr", "abcdefgh", {1, kInf}, "bcdefgh"},
      {"substr", "abcdefgh", {1.9, 2.9}, "bc"},
      // substring(start, end)
      {"substring", "abcdefgh", {5, 2}, "cde"},
      {"substring", "abcdefgh", {-3, 2}, "ab"},
      {"substring", "abcdefgh", {kNaN, 3}, "abc"},
      {"substring", "abcdefgh", {3}, "defgh"},
      {"substring", "abcdefgh", {3, 3}, ""},
      {"substring", "abcdefgh", {6, kInf}, "gh"},
      // slice(start, end)
      {"slice", "abcdefgh", {-3}, "fgh"},
      {"slice", "abcdefgh", {1, -1}, "bcdefg"},
      {"slice", "abcdefgh", {5, 2}, ""},
      {"slice", "abcdefgh", {-20, 2}, "ab"},
      {"slice", "abcdefgh", {kNaN, kNaN}, ""},
      {"slice", "abcdefgh", {2, 20}, "cdefgh"},
      // charAt(index)
      {"charAt", "abc", {1}, "b"},
      {"charAt", "abc", {-1}, ""},
      {"charAt", "abc", {3}, ""},
      {"charAt", "abc", {kNaN}, "a"},
      {"charAt", "abc", {}, "a"},
      {"charAt", "abc", {1.7}, "b"},
      // charCodeAt(index)
      {"charCodeAt", "abc", {2}, "99"},
      {"charCodeAt", "abc", {-1}, "NaN"},
      {"charCodeAt", "abc", {3}, "NaN"},
      {"charCodeAt", "abc", {kNaN}, "97"},
  };
  for (const Case& k : cases) EXPECT_EQ(both(k.s, k.method, k.args), k.expected) << k.method << " " << k.s;
}

TEST_F(StringClassTest, Searching) {
  struct Case {
    const char* method;
    const char* s;
    const char* sub;  // null: no argument
    std::vector<double> start;
    std::int32_t expected;
  };
  // lastIndexOf takes the last match that begins at or before the start: "bc" stands at 1 and 4,
  // so a start of 3 gives 1. A NaN start means the end here, not 0 as for charAt.
  const Case cases[] = {
      {"indexOf", "abcabc", "bc", {}, 1},
      {"indexOf", "abcabc", "bc", {2}, 4},
      {"indexOf", "abcabc", "bc", {-5}, 1},
      {"indexOf", "abcabc", "x", {}, -1},
      {"indexOf", "abcabc", "", {3}, 3},
      {"indexOf", "abcabc", "", {9}, 6},     // the start clamped to the length
      {"indexOf", "abcabc", "", {-2}, 0},
      {"indexOf", "a null b", nullptr, {}, -1},  // searches "undefined"
      {"indexOf", "is undefined", nullptr, {}, 3},
      {"lastIndexOf", "abcabc", "bc", {}, 4},  // from the end
      {"lastIndexOf", "abcabc", "bc", {3}, 1},
      {"lastIndexOf", "abcabc", "bc", {kNaN}, 4},
      {"lastIndexOf", "abcabc", "bc", {-1}, -1},
      {"lastIndexOf", "abcabc", "", {}, 6},
      {"lastIndexOf", "abcabc", "", {2}, 2},
  };
  for (const Case& k : cases) {
    std::vector<Atom> args;
    // A row without a search string must leave start empty too, or its number would become the
    // first argument.
    if (k.sub != nullptr) args.push_back(c.str(k.sub));
    for (double d : k.start) args.push_back(c.num(d));
    EXPECT_EQ(c.number(c.as3(c.str(k.s), k.method, args)), k.expected) << k.method << " " << k.s;
    EXPECT_EQ(c.number(c.pub(c.str(k.s), k.method, args)), k.expected) << k.method << " " << k.s << " (prototype)";
  }
  // A null search string searches for "null".
  EXPECT_EQ(c.number(c.as3(c.str("a null b"), "indexOf", {atom::kNullObject})), 2);
}

// Each UTF-16 unit maps to one unit, so the length never changes. Mappings that would lengthen the
// text are not applied: U+00DF stays itself in upper case, and U+0130 becomes a lone U+0069.
TEST_F(StringClassTest, CaseMappingByUtf16Units) {
  struct Case {
    std::u16string s;
    std::u16string lower;
    std::u16string upper;
  };
  const Case cases[] = {
      {u"aBc", u"abc", u"ABC"},
      {u"\u00E9\u00C9", u"\u00E9\u00E9", u"\u00C9\u00C9"},
      {u"\u00FF", u"\u00FF", u"\u0178"},                      // y diaeresis widens to 16 bits
      {u"\u03A3\u03C3", u"\u03C3\u03C3", u"\u03A3\u03A3"},    // no final-sigma rule
      {u"\u00DF", u"\u00DF", u"\u00DF"},                      // one unit stays one unit
      {u"\u0130", u"\u0069", u"\u0130"},
      {u"\xD801\xDC00", u"\xD801\xDC00", u"\xD801\xDC00"},    // a surrogate pair is left alone
      {u"", u"", u""},
  };
  for (const Case& k : cases) {
    const Atom s = c.u16(k.s);
    EXPECT_EQ(c.units(c.as3(s, "toLowerCase")), k.lower);
    EXPECT_EQ(c.units(c.as3(s, "toUpperCase")), k.upper);
    EXPECT_EQ(c.units(c.as3(s, "toLocaleLowerCase")), k.lower);
    EXPECT_EQ(c.units(c.pub(s, "toLocaleUpperCase")), k.upper);
  }
}

TEST_F(StringClassTest, FromCharCodeAndLocaleCompare) {
  // Read once as a function value, so the loop can call it apart from the class, with null as its
  // receiver.
  const Atom fromCharCode = c.getPublic(strings->toAtom(), "fromCharCode");
  struct Case {
    std::vector<Atom> codes;
    std::u16string expected;
  };
  // Each argument becomes a number, loses its fraction and keeps its low 16 bits: 65.9 gives 65,
  // the text 0x42 gives 66, and -1 gives 0xFFFF.
  const Case cases[] = {
      {{}, u""},
      {{atom::fromInteger(104), atom::fromInteger(105)}, u"hi"},
      {{atom::fromInteger(0x10041)}, u"A"},                   // the low 16 bits
      {{c.num(-1)}, u"\xFFFF"},
      {{c.num(65.9), c.str("0x42")}, u"AB"},
      {{atom::fromInteger(0xE9), atom::fromInteger(0x3A3)}, u"\u00E9\u03A3"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(c.units(c.as3(strings->toAtom(), "fromCharCode", k.codes)), k.expected);
    // The class's public fromCharCode, called with any receiver.
    EXPECT_EQ(c.units(c.callFunction(fromCharCode, atom::kNullObject, k.codes)), k.expected);
  }
  struct Compare {
    const char* s;
    Atom other;
    int sign;
  };
  // "B" is 0x42 and "a" is 0x61, hence the negative sign. A null argument is not compared as the
  // text "null", which would sort after "" and before "x"; the expected signs are 1 and 0.
  const Compare compares[] = {
      {"abc", c.str("abd"), -1}, {"abd", c.str("abc"), 1},  {"abc", c.str("abc"), 0},
      {"ab", c.str("abc"), -1},  {"B", c.str("a"), -1},     // by code units, not by locale
      {"", atom::kNullObject, 1}, {"x", atom::kNullObject, 0},
  };
  for (const Compare& k : compares) {
    const double r = c.number(c.as3(c.str(k.s), "localeCompare", {k.other}));
    // Only the sign counts: a result of 5 folds to 1 - 0 = 1, and -5 to 0 - 1 = -1.
    EXPECT_EQ((r > 0) - (r < 0), k.sign) << k.s;
  }
}

TEST_F(StringClassTest, ClassObjectConcatAndPrototypeChecks) {
  EXPECT_EQ(c.text(c.construct(strings)), "");
  EXPECT_EQ(c.text(c.callClass(strings)), "");
  EXPECT_EQ(c.text(c.construct(strings, {c.num(1.5)})), "1.5");
  // An explicit null becomes the text "null", while no argument gives the empty string, so the
  // conversion must tell the two apart.
  EXPECT_EQ(c.text(c.callClass(strings, {atom::kNullObject})), "null");
  EXPECT_TRUE(atom::is(c.construct(strings, {atom::kTrue}), zemplar::AtomKind::String));

  EXPECT_EQ(c.text(c.as3(c.str("a"), "concat", {atom::fromInteger(1), atom::kNullObject, atom::kUndefined})),
            "a1nullundefined");
  EXPECT_EQ(c.text(c.as3(c.str("a"), "concat")), "a");
  EXPECT_EQ(c.text(c.as3(c.str("q"), "toString")), "q");
  EXPECT_EQ(c.text(c.as3(c.str("q"), "valueOf")), "q");

  // The prototype functions convert any receiver (not the prototype's
  // toString and valueOf).
  const Atom prototype = strings->prototypeObject()->toAtom();
  const Atom charAt = c.getPublic(prototype, "charAt");
  EXPECT_EQ(c.text(c.callFunction(charAt, atom::fromInteger(1234), {atom::fromInteger(2)})), "3");
  EXPECT_EQ(c.text(c.callFunction(c.getPublic(prototype, "concat"), atom::kTrue, {c.str("!")})), "true!");
  // These two accept a String or the prototype itself, which counts as the empty string. The
  // integer 1 is refused with error 1004 instead of being converted.
  for (const char* name : {"toString", "valueOf"}) {
    const Atom function = c.getPublic(prototype, name);
    EXPECT_EQ(c.text(c.callFunction(function, prototype)), "") << name;
    EXPECT_EQ(c.text(c.callFunction(function, c.str("s"))), "s") << name;
    // The debugger is set only for the call that throws and is removed before the checks, so the
    // next name starts without one.
    f.core->setDebugger(vm_test::debuggerStandIn(f.core));
    const vm_test::ThrownError e = c.thrown([&] { c.callFunction(function, atom::fromInteger(1)); });
    f.core->setDebugger(nullptr);
    EXPECT_EQ(e.id, 1004) << name;
    EXPECT_NE(e.message.find(std::string("String.prototype.") + name), std::string::npos) << e.message;
  }
  // One function serves toLowerCase and toLocaleLowerCase; none is enumerable.
  EXPECT_EQ(c.getPublic(prototype, "toLowerCase"), c.getPublic(prototype, "toLocaleLowerCase"));
  Atom object = prototype;
  std::int32_t index = 0;
  // The walk starts at index 0, so a false first answer means there is no name to enumerate.
  EXPECT_FALSE(f.toplevel->mainScriptEnv()->hasNext2(object, index));
  EXPECT_EQ(c.text(c.getPublic(strings->toAtom(), "length")), "1");
}

TEST_F(StringClassTest, PatternPrototypeFunctions) {
  // The prototype's pattern functions reach the class natives with `this`
  // converted to a String.
  const Atom prototype = strings->prototypeObject()->toAtom();
  const Atom number = atom::fromInteger(12321);
  EXPECT_EQ(c.number(c.callFunction(c.getPublic(prototype, "search"), number, {c.str("3")})), 2);
  // A String pattern replaces its first occurrence only, and literally: the 2 at index 1 becomes
  // $&$, and the 2 at index 3 stays.
  EXPECT_EQ(c.text(c.callFunction(c.getPublic(prototype, "replace"), number, {c.str("2"), c.str("$&$")})),
            "1$&$321");
  auto elements = [&](Atom array) {
    return vm_test::contents(f.core, zemplar::atom::pointer<zemplar::ArrayObject>(array));
  };
  // match compiles its String as a pattern, so the dot matches the 3 although the subject contains
  // no dot.
  EXPECT_EQ(elements(c.callFunction(c.getPublic(prototype, "match"), number, {c.str("2.")})), "23");
  EXPECT_EQ(elements(c.callFunction(c.getPublic(prototype, "split"), number, {c.str("2")})), "1,3,1");
  EXPECT_EQ(elements(c.callFunction(c.getPublic(prototype, "split"), number, {c.str("2"), atom::kNullObject})),
            "1,3,1");
  EXPECT_EQ(elements(c.callFunction(c.getPublic(prototype, "split"), number, {c.str(""), atom::fromInteger(2)})),
            "1,2");
}

}  // namespace
