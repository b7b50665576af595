/*
 * Checks how the core encodes values as tagged atom words and converts, compares and counts them.
 * Most tests are tables of named rows run through one or two core calls, with the row name printed
 * on failure; expected atoms are compared as raw words where the encoding itself matters. The
 * fixture supplies a core, its garbage collector and a factory for objects that wrap a primitive.
 * The later tests turn from values to memory: they write atoms into a heap object's field through
 * the barriers, then look at reference counts, a reap and a marking cycle to see that stored
 * strings stay alive.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/test_numbers.h"
#include "tests/vm/core/core_test_support.h"
#include "vm/core/atom.h"
#include "vm/core/namespace.h"

namespace zemplar {
namespace {

using vm_test::CoreFixture;
using vm_test::str;
using vm_test::TestObject;
using vm_test::text;


// Stricter than == in two ways: a NaN matches another NaN, since NaN is the one value unequal to
// itself, and +0 differs from -0 by its sign bit. The conversion tables need both, as a plain
// comparison would fail on NaN rows and accept a lost minus sign.
bool sameDouble(double a, double b) {
  if (a != a) return b != b;
  return a == b && std::signbit(a) == std::signbit(b);
}

// Member order matters here. Members are built from top to bottom and destroyed in reverse, so
// kept, which is given the collector of f, must come after f and goes away before it.
class AtomTest : public ::testing::Test {
 protected:
  // The type of the test objects outlives the core, which destroys them last.
  Traits objectTraits{BuiltinType::Object, nullptr, Traits::kDynamic};
  VTable objectVTable{&objectTraits};
  CoreFixture f;
  vm_test::KeptObjects kept{f.gc};
  // A shorthand for the fixture's core; its initializer reads f, so it has to stay below f.
  DudCore* core = f.core;

  // The object does not count its primitive: a string primitive is kept
  // here, beside the object.
  Atom object(Atom primitive) {
    // The guard lets callers pass undefined, integers or booleans as the primitive: the word is
    // read as a String pointer only once its tag says string and it is not null.
    if (atom::isNonNull(primitive, AtomKind::String)) kept.keep(atom::pointer<String>(primitive));
    return kept.keep(new (f.gc) TestObject(&objectVTable, primitive))->toAtom();
  }
};

// An integer atom holds -2^28 to 2^28 - 1. The rows sit on both sides of each limit, and a value
// outside must become another kind of atom without losing its numeric value, down to INT32_MIN.
TEST_F(AtomTest, IntegerAtomsKeepTheTwentyNineBitRange) {
  struct Case {
    std::int32_t value;
    bool integerAtom;
  };
  const Case cases[] = {
      {0, true},          {1, true},           {-1, true},
      {268435455, true},  {268435456, false},  {-268435456, true},
      {-268435457, false}, {INT32_MAX, false}, {INT32_MIN, false},
  };
  for (const Case& c : cases) {
    const Atom a = core->intToAtom(c.value);
    EXPECT_EQ(atom::is(a, AtomKind::Integer), c.integerAtom) << c.value;
    EXPECT_EQ(core->toNumber(a), double(c.value)) << c.value;
  }
  // The integer sits above three tag bits, and its tag is 6: 268435455 * 8 + 6 = 2147483646. By
  // the same rule zero is the word 6, not the word 0.
  EXPECT_EQ(core->intToAtom(268435455), Atom(2147483646));
  EXPECT_EQ(core->intToAtom(0), atom::kZero);

  // The unsigned path has the same upper limit, but must not go through a signed 32-bit value:
  // 0xFFFFFFFF has to read back as 4294967295, not as -1.
  EXPECT_TRUE(atom::is(core->uintToAtom(268435455), AtomKind::Integer));
  EXPECT_TRUE(atom::is(core->uintToAtom(268435456), AtomKind::Double));
  EXPECT_EQ(core->toNumber(core->uintToAtom(0xFFFFFFFFu)), 4294967295.0);
}

// A double becomes an integer atom when it is whole, within the 29-bit range and not -0. Negative
// zero needs a box because an integer word has no place for the sign of a zero.
TEST_F(AtomTest, DoubleToAtomBoxesAllButSmallIntegers) {
  struct Case {
    const char* name;
    double value;
    // Zero is free to serve as the marker because an integer word carries the tag 6 and so cannot
    // be 0.
    Atom word;  // 0: a double box
  };
  // Words are worked out by hand: 3 gives 3 * 8 + 6 = 30, and -1 gives -8 | 6, which is -2 as a
  // signed word. The pairs around 268435455 and -268435456 show the change from word to box.
  const Case cases[] = {
      {"+0", 0.0, 6},
      {"-0", -0.0, 0},
      {"3", 3.0, 30},
      {"-1", -1.0, Atom(std::intptr_t(-8)) | 6},
      {"0.5", 0.5, 0},
      {"largest", 268435455.0, 2147483646},
      {"one above", 268435456.0, 0},
      {"smallest", -268435456.0, Atom(std::intptr_t(-268435456) * 8) | 6},
      {"one below", -268435457.0, 0},
      {"2^31", 2147483648.0, 0},
      {"NaN", kNaN, 0},
      {"+Infinity", kInf, 0},
      {"-Infinity", -kInf, 0},
  };
  for (const Case& c : cases) {
    const Atom a = core->doubleToAtom(c.value);
    if (c.word != 0) {
      EXPECT_EQ(a, c.word) << c.name;
    } else {
      // An assertion rather than an expectation, because the next check reads the atom as a double
      // box and would misread an integer word.
      ASSERT_TRUE(atom::is(a, AtomKind::Double)) << c.name;
      EXPECT_TRUE(sameDouble(atom::doubleValue(a), c.value)) << c.name;
    }
  }
  // Equal values make different boxes.
  EXPECT_NE(core->doubleToAtom(0.5), core->doubleToAtom(0.5));
}

// Strings are parsed after blanks at both ends are dropped, null counts as 0 and undefined as NaN,
// and an object is converted through its primitive.
TEST_F(AtomTest, ToNumber) {
  struct Case {
    const char* name;
    Atom value;
    double expected;
  };
  // Some string rows are easy to get wrong. "1e" is 1 while "1e-" is NaN, a sign may precede hex
  // digits ("-0x10" is -16), and "0X1f" is 16 + 15 = 31. The literal "\xA0" "1" is split in two
  // because a hex escape takes as many digits as follow, and would swallow the 1.
  const Case cases[] = {
      {"undefined", atom::kUndefined, kNaN},
      {"null object", atom::kNullObject, 0},
      {"word 0", 0, 0},
      {"null string", atom::kNullString, 0},
      {"true", atom::kTrue, 1},
      {"false", atom::kFalse, 0},
      {"integer", core->intToAtom(-42), -42},
      {"-0 box", core->doubleToAtom(-0.0), -0.0},
      {"empty string", str(core, ""), 0},
      {"blanks", str(core, " \t\n "), 0},
      {"12 in spaces", str(core, "  12  "), 12},
      {"hex", str(core, "0x1A"), 26},
      {"upper hex", str(core, "0X1f"), 31},
      {"negative hex", str(core, "-0x10"), -16},
      {"exponent", str(core, "1.5e3"), 1500},
      {"negative exponent", str(core, "-25e-1"), -2.5},
      {"bare exponent", str(core, "1e"), 1},
      {"exponent without digits", str(core, "1e-"), kNaN},
      {"leading dot", str(core, ".5"), 0.5},
      {"trailing dot", str(core, "5."), 5},
      {"lone dot", str(core, "."), kNaN},
      {"trailing junk", str(core, "12abc"), kNaN},
      {"Infinity", str(core, "Infinity"), kInf},
      {"-Infinity", str(core, " -Infinity "), -kInf},
      {"no-break space is not blank", str(core, "\xA0" "1"), kNaN},
      {"object", object(str(core, "7")), 7},
      {"object to NaN", object(atom::kUndefined), kNaN},
  };
  for (const Case& c : cases) EXPECT_TRUE(sameDouble(core->toNumber(c.value), c.expected)) << c.name;

  // These blanks, an ideographic space and a line separator, do not fit in Latin-1, so the string
  // has to be UTF-16. They are skipped, unlike the no-break space in the table above.
  String* wide = String::createUTF16(core, u"\u3000 8\u2028", -1);
  EXPECT_EQ(core->toNumber(wide->toAtom()), 8) << "Unicode blanks";
  // The URI text is parsed like any other string, so "0x10" gives 16.
  auto* ns = new (f.gc) Namespace(atom::kUndefined, core->newStringLatin1("0x10"), Namespace::kPublic);
  EXPECT_EQ(core->toNumber(ns->toAtom()), 16) << "a namespace reads its URI";
}

// Conversion drops the fraction toward zero and then wraps modulo 2^32; NaN and the infinities
// give 0. The signed and unsigned results are the same 32 bits read in two ways.
TEST_F(AtomTest, ToInt32AndToUint32) {
  struct Case {
    const char* name;
    double value;
    std::int32_t int32;
    std::uint32_t uint32;
  };
  // For -2^32 - 5 the wrap leaves -5, which is 0xFFFFFFFB unsigned. 1e20 modulo 2^32 is
  // 1661992960, so -1e20 gives 4294967296 - 1661992960 = 2632974336 unsigned. 2^53 + 2 is still an
  // exact double, and its low 32 bits are 2.
  const Case cases[] = {
      {"0", 0, 0, 0},
      {"-0", -0.0, 0, 0},
      {"fraction", -1.9, -1, 0xFFFFFFFF},
      {"NaN", kNaN, 0, 0},
      {"+Infinity", kInf, 0, 0},
      {"-Infinity", -kInf, 0, 0},
      {"2^31 - 1", 2147483647.0, INT32_MAX, 0x7FFFFFFF},
      {"2^31", 2147483648.0, INT32_MIN, 0x80000000},
      {"-2^31", -2147483648.0, INT32_MIN, 0x80000000},
      {"-2^31 - 1", -2147483649.0, INT32_MAX, 0x7FFFFFFF},
      {"2^32", 4294967296.0, 0, 0},
      {"2^32 + 0.5", 4294967296.5, 0, 0},
      {"2^32 - 1", 4294967295.0, -1, 0xFFFFFFFF},
      {"-2^32 - 5", -4294967301.0, -5, 0xFFFFFFFB},
      {"2^53 + 2", 9007199254740994.0, 2, 2},
      {"1e20", 1e20, 1661992960, 1661992960},
      {"-1e20", -1e20, -1661992960, 2632974336u},
  };
  for (const Case& c : cases) {
    // The static function takes the raw double, while the calls below take an atom that may be an
    // integer word or a box; both routes have to agree.
    EXPECT_EQ(DudCore::doubleToInt32(c.value), c.int32) << c.name;
    const Atom a = core->doubleToAtom(c.value);
    EXPECT_EQ(core->toInt32(a), c.int32) << c.name;
    EXPECT_EQ(core->toUint32(a), c.uint32) << c.name;
  }
  EXPECT_EQ(core->toInt32(atom::kTrue), 1);
  EXPECT_EQ(core->toInt32(str(core, " 0x7FFFFFFF ")), INT32_MAX);
  // 4294967297 is 2^32 + 1, so a string wraps just as a number does and leaves 1.
  EXPECT_EQ(core->toInt32(str(core, "4294967297")), 1);
  // Undefined reaches 0 by way of NaN.
  EXPECT_EQ(core->toInt32(atom::kUndefined), 0);
}

TEST_F(AtomTest, ToBooleanAndToNumericAtom) {
  struct Case {
    const char* name;
    Atom value;
    bool expected;
  };
  // A string is false only when empty, so "0" is true. The object wraps false and is still true:
  // unlike in toNumber, its primitive is not consulted.
  const Case cases[] = {
      {"empty string", str(core, ""), false},
      {"0", atom::kZero, false},
      {"-0", core->doubleToAtom(-0.0), false},
      {"NaN", core->nanAtom(), false},
      {"null", atom::kNullObject, false},
      {"word 0", 0, false},
      {"undefined", atom::kUndefined, false},
      {"false", atom::kFalse, false},
      {"string 0", str(core, "0"), true},
      {"negative integer", core->intToAtom(-1), true},
      {"0.5", core->doubleToAtom(0.5), true},
      {"true", atom::kTrue, true},
      {"namespace", (new (f.gc) Namespace(atom::kUndefined, core->emptyString(), Namespace::kPublic))->toAtom(), true},
      {"object", object(atom::kFalse), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core->toBoolean(c.value), c.expected) << c.name;
    EXPECT_EQ(core->toBooleanAtom(c.value), atom::fromBoolean(c.expected)) << c.name;
  }

  // Here the result is an atom, compared by word. The NaN row therefore demands the core's shared
  // NaN box, since a fresh box would be a different word, and the numeric string has to come back
  // as an integer word rather than a box.
  EXPECT_EQ(core->toNumericAtom(atom::kNullString), atom::kZero);
  EXPECT_EQ(core->toNumericAtom(atom::kUndefined), core->nanAtom());
  EXPECT_EQ(core->toNumericAtom(atom::kTrue), core->intToAtom(1));
  EXPECT_EQ(core->toNumericAtom(str(core, "12")), core->intToAtom(12));
  const Atom seven = core->intToAtom(7);
  EXPECT_EQ(core->toNumericAtom(seven), seven);
}

// Runs one value through three renderings. They differ for strings, which formatAtom puts in
// quotes, and for objects, where atomToString reads the primitive but formatAtom gives the
// object's own text. The type of null is "object".
TEST_F(AtomTest, AtomToStringTypeOfAndFormat) {
  struct Case {
    const char* name;
    Atom value;
    const char* string;
    const char* type;
    const char* formatted;
  };
  // 0.1 + 0.2 needs all 17 digits to be told apart from 0.3, so shorter output would be wrong.
  // Negative zero prints without its sign, and 1e21 is written with an exponent.
  const Case cases[] = {
      {"null", atom::kNullObject, "null", "object", "null"},
      {"undefined", atom::kUndefined, "undefined", "undefined", "undefined"},
      {"true", atom::kTrue, "true", "boolean", "true"},
      {"integer", core->intToAtom(-268435456), "-268435456", "number", "-268435456"},
      {"double", core->doubleToAtom(0.1 + 0.2), "0.30000000000000004", "number", "0.30000000000000004"},
      {"-0", core->doubleToAtom(-0.0), "0", "number", "0"},
      {"NaN", core->nanAtom(), "NaN", "number", "NaN"},
      {"large", core->doubleToAtom(1e21), "1e+21", "number", "1e+21"},
      {"string", str(core, "abc"), "abc", "string", "\"abc\""},
      {"empty string", str(core, ""), "", "string", "\"\""},
      {"object", object(str(core, "seven")), "seven", "object", "[TestObject]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(core->atomToString(c.value)), c.string) << c.name;
    EXPECT_EQ(text(core->typeOf(c.value)), c.type) << c.name;
    EXPECT_EQ(text(core->formatAtom(c.value)), c.formatted) << c.name;
  }
  // A namespace shows its URI in both forms, and formatAtom adds no quotes although the URI is a
  // string.
  auto* ns = new (f.gc) Namespace(atom::kUndefined, core->newStringLatin1("http://x"), Namespace::kPublic);
  EXPECT_EQ(text(core->atomToString(ns->toAtom())), "http://x");
  EXPECT_EQ(text(core->typeOf(ns->toAtom())), "object");
  EXPECT_EQ(text(core->formatAtom(ns->toAtom())), "http://x");

  // Unlike atomToString, which spells out "undefined", this conversion hands back a null pointer
  // for undefined and null alike. Concatenation then treats a null pointer as the text "null".
  EXPECT_EQ(core->toStringOrNull(atom::kUndefined), nullptr);
  EXPECT_EQ(core->toStringOrNull(atom::kNullString), nullptr);
  EXPECT_EQ(text(core->concatStrings(nullptr, core->newStringLatin1("x"))), "nullx");
  EXPECT_EQ(text(core->uintToString(0xFFFFFFFFu)), "4294967295");
  // INT32_MIN is the edge case because its magnitude, 2147483648, does not fit in a signed 32-bit
  // integer.
  EXPECT_EQ(text(core->intToString(INT32_MIN)), "-2147483648");
  EXPECT_EQ(text(core->intToHexString(0xDEADBEEFu)), "deadbeef");
}

// The types are local to the test: a method closure type based on Function, an XML list type, and
// a VTable without any traits.
TEST_F(AtomTest, TypeOfFunctionsAndXml) {
  Traits functionTraits{BuiltinType::Function, &objectTraits};
  Traits closureTraits{BuiltinType::MethodClosure, &functionTraits};
  Traits xmlListTraits{BuiltinType::XMLList, &objectTraits};
  VTable closureVTable{&closureTraits};
  VTable xmlListVTable{&xmlListTraits};
  VTable noTraits{nullptr};
  // The core has to know the Function type before typeOf is asked about the closure, whose own
  // type is MethodClosure and which reaches Function through its base.
  core->setBuiltinTraits(BuiltinType::Function, &functionTraits);
  const Atom closure = (new (f.gc) TestObject(&closureVTable, atom::kUndefined))->toAtom();
  const Atom list = (new (f.gc) TestObject(&xmlListVTable, atom::kUndefined))->toAtom();
  const Atom bare = (new (f.gc) TestObject(&noTraits, atom::kUndefined))->toAtom();
  EXPECT_EQ(text(core->typeOf(closure)), "function");
  EXPECT_EQ(text(core->typeOf(list)), "xml");
  // With null traits there is no type to read, and typeOf must still answer "object". The mask
  // check below covers the same object with just bit 0 set.
  EXPECT_EQ(text(core->typeOf(bare)), "object");
  EXPECT_TRUE(DudCore::isBuiltinTypeMask(bare, 1));
  EXPECT_TRUE(DudCore::isBuiltinTypeObject(list, BuiltinType::XMLList));
  // The cast returns the very object behind the atom, and a list does not pass as a single XML
  // value.
  EXPECT_EQ(DudCore::asXMLList(list), atom::pointer<ScriptObject>(list));
  EXPECT_EQ(DudCore::asXML(list), nullptr);
  f.gc->reap(false);  // the objects die before their types (locals) do
}

TEST_F(AtomTest, StrictEquals) {
  const Atom one = core->intToAtom(1);
  // allocDouble makes a box even for 1.0, which doubleToAtom would turn into an integer word. This
  // gives one number in two representations.
  const Atom oneBox = core->allocDouble(1.0);
  const Atom a1 = str(core, "same text");
  const Atom a2 = str(core, "same text");
  const Atom obj = object(atom::kUndefined);
  struct Case {
    const char* name;
    Atom a, b;
    bool expected;
  };
  // Both NaN operands are the same word and still must compare unequal, so equal words alone do
  // not settle the answer. Nulls of different kinds are equal to one another but not to undefined,
  // and no row converts between types: true is not 1, and "1" is not 1.
  const Case cases[] = {
      {"null object, null string", atom::kNullObject, atom::kNullString, true},
      {"word 0, null namespace", 0, atom::kNullNamespace, true},
      {"null, undefined", atom::kNullObject, atom::kUndefined, false},
      {"undefined, undefined", atom::kUndefined, atom::kUndefined, true},
      {"integer, box", one, oneBox, true},
      {"box, integer", oneBox, one, true},
      {"NaN, NaN", core->nanAtom(), core->nanAtom(), false},
      {"-0, +0", core->doubleToAtom(-0.0), atom::kZero, true},
      {"two strings", a1, a2, true},
      {"string, number", str(core, "1"), one, false},
      {"true, 1", atom::kTrue, one, false},
      {"object, itself", obj, obj, true},
      {"two objects", obj, object(atom::kUndefined), false},
      {"object, null", obj, atom::kNullObject, false},
  };
  for (const Case& c : cases) EXPECT_EQ(core->strictEquals(c.a, c.b), atom::fromBoolean(c.expected)) << c.name;
}

TEST_F(AtomTest, LooseEquals) {
  const Atom one = core->intToAtom(1);
  const Atom objOne = object(str(core, "1"));
  String* uri = core->newStringLatin1("u");
  const Atom ns1 = (new (f.gc) Namespace(atom::kUndefined, uri, Namespace::kPublic))->toAtom();
  const Atom ns2 = (new (f.gc) Namespace(atom::kUndefined, uri, Namespace::kPublic))->toAtom();
  // Differs from ns1 only in its first argument, a null string in place of undefined. That is
  // enough to make the two unequal although the URI is shared, while ns1 and ns2 are equal as
  // separate objects.
  const Atom nsNoPrefix = (new (f.gc) Namespace(atom::kNullString, uri, Namespace::kPublic))->toAtom();
  struct Case {
    const char* name;
    Atom a, b;
    bool expected;
  };
  // Strings, booleans and objects are converted until numbers or strings can be compared: " 1.0 "
  // becomes 1, and the object is read as its primitive "1". Null equals undefined but not 0,
  // although toNumber turns null into 0, so null must be handled before any numeric conversion.
  const Case cases[] = {
      {"null, undefined", atom::kNullObject, atom::kUndefined, true},
      {"undefined, null string", atom::kUndefined, atom::kNullString, true},
      {"null, null", 0, atom::kNullNamespace, true},
      {"string 1, integer 1", str(core, "1"), one, true},
      {"integer 1, string with blanks", one, str(core, " 1.0 "), true},
      {"true, 1", atom::kTrue, one, true},
      {"true, string 1", atom::kTrue, str(core, "1"), true},
      {"false, empty string", atom::kFalse, str(core, ""), true},
      {"null, 0", atom::kNullObject, atom::kZero, false},
      {"undefined, false", atom::kUndefined, atom::kFalse, false},
      {"NaN, NaN", core->nanAtom(), core->nanAtom(), false},
      {"integer, box", one, core->allocDouble(1.0), true},
      {"hex string, number", str(core, "0x10"), core->intToAtom(16), true},
      {"object, string", objOne, str(core, "1"), true},
      {"number, object", one, objOne, true},
      {"object, true", objOne, atom::kTrue, true},
      {"object, null", objOne, atom::kNullObject, false},
      {"namespaces with one URI", ns1, ns2, true},
      {"namespace without prefix", ns1, nsNoPrefix, false},
      {"NaN string, NaN", str(core, "x"), core->nanAtom(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(core->equals(c.a, c.b), atom::fromBoolean(c.expected)) << c.name;
}

// The result has three states: true, false, or undefined when either side converts to NaN. A
// caller cannot get "greater or equal" by negating it.
TEST_F(AtomTest, Compare) {
  struct Case {
    const char* name;
    Atom a, b;
    Atom expected;
  };
  // Two strings compare as text, so "10" < "9" holds because '1' sorts before '9'; with one number
  // present both sides become numbers and 10 < 9 is false. The row "integer words" needs a signed
  // comparison, as the word of -268435456 read as unsigned would be the larger. The two empty
  // strings are created through different calls, one UTF-16 and one Latin-1.
  const Case cases[] = {
      {"NaN < 1", core->nanAtom(), core->intToAtom(1), atom::kUndefined},
      {"1 < NaN", core->intToAtom(1), core->nanAtom(), atom::kUndefined},
      {"undefined < 1", atom::kUndefined, core->intToAtom(1), atom::kUndefined},
      {"-1 < 0", core->intToAtom(-1), atom::kZero, atom::kTrue},
      {"integer words", core->intToAtom(-268435456), core->intToAtom(268435455), atom::kTrue},
      {"a < b", str(core, "a"), str(core, "b"), atom::kTrue},
      {"b < a", str(core, "b"), str(core, "a"), atom::kFalse},
      {"'10' < '9'", str(core, "10"), str(core, "9"), atom::kTrue},
      {"'10' < 9", str(core, "10"), core->intToAtom(9), atom::kFalse},
      {"equal strings", str(core, "ab"), str(core, "ab"), atom::kFalse},
      {"two empty strings", core->newStringUTF16(u"", 0)->toAtom(), String::createLatin1(core, "", 0, 0, true)->toAtom(),
       atom::kFalse},
      {"empty < a", str(core, ""), str(core, "a"), atom::kTrue},
      {"prefix", str(core, "ab"), str(core, "abc"), atom::kTrue},
      {"-0 < 0", core->doubleToAtom(-0.0), atom::kZero, atom::kFalse},
      {"null < 1", atom::kNullObject, core->intToAtom(1), atom::kTrue},
      {"object < 2", object(core->intToAtom(1)), core->intToAtom(2), atom::kTrue},
      {"-Infinity < box", core->doubleToAtom(-kInf), core->doubleToAtom(-1e308), atom::kTrue},
  };
  for (const Case& c : cases) EXPECT_EQ(core->compare(c.a, c.b), c.expected) << c.name;
}

// Numeric types are judged by value and not by representation: a box holding 2^31 is a uint but
// not an int, and a box holding -0 is both. Null belongs to no class, not even Object.
TEST_F(AtomTest, IsType) {
  Traits intTraits{BuiltinType::Int, &objectTraits};
  Traits uintTraits{BuiltinType::Uint, &objectTraits};
  Traits numberTraits{BuiltinType::Number, &objectTraits};
  Traits voidTraits{BuiltinType::Void, nullptr};
  Traits stringTraits{BuiltinType::String, &objectTraits};
  Traits interfaceTraits{BuiltinType::None, nullptr, 0, nullptr, TraitsPosType::Interface};
  // The interface list is ended by a null pointer, which must stay last.
  Traits* const interfaces[] = {&interfaceTraits, nullptr};
  Traits baseTraits{BuiltinType::None, &objectTraits};
  Traits derivedTraits{BuiltinType::None, &baseTraits, 0, interfaces};
  VTable derivedVTable{&derivedTraits};
  const Atom derived = (new (f.gc) TestObject(&derivedVTable, atom::kUndefined))->toAtom();
  struct Case {
    const char* name;
    Atom value;
    const Traits* type;
    bool expected;
  };
  const Case cases[] = {
      {"anything, *", atom::kUndefined, nullptr, true},
      {"-1, uint", core->intToAtom(-1), &uintTraits, false},
      {"1, uint", core->intToAtom(1), &uintTraits, true},
      {"-1, int", core->intToAtom(-1), &intTraits, true},
      {"-0 box, int", core->doubleToAtom(-0.0), &intTraits, true},
      {"-0 box, uint", core->doubleToAtom(-0.0), &uintTraits, true},
      {"-1.0 box, uint", core->allocDouble(-1.0), &uintTraits, false},
      {"2^31 box, uint", core->doubleToAtom(2147483648.0), &uintTraits, true},
      {"2^31 box, int", core->doubleToAtom(2147483648.0), &intTraits, false},
      {"NaN, int", core->nanAtom(), &intTraits, false},
      {"0.5, Number", core->doubleToAtom(0.5), &numberTraits, true},
      {"null, Object", atom::kNullObject, &objectTraits, false},
      {"undefined, void", atom::kUndefined, &voidTraits, true},
      {"string, String", str(core, "s"), &stringTraits, true},
      {"string, Object", str(core, "s"), &objectTraits, true},
      {"true, int", atom::kTrue, &intTraits, false},
      {"object, its base", derived, &baseTraits, true},
      {"object, its interface", derived, &interfaceTraits, true},
      {"object, Object", derived, &objectTraits, true},
      {"object, int", derived, &intTraits, false},
  };
  for (const Case& c : cases) EXPECT_EQ(core->istype(c.value, c.type), c.expected) << c.name;
  f.gc->reap(false);  // the object dies before its type (a local) does
}

// A counted object a test can watch.
struct Holder : Vxgc::GCFinalizedObject {
  // A bare word: plain assignment would count nothing, so the tests write it through the barriers.
  // Starting at 0 means that the first write finds no old value to release.
  Atom field = 0;
};

// Follows two strings through one field. A write must release the old atom and count the new one,
// and a string is in the zero-count table exactly when the checks find its count at zero.
TEST_F(AtomTest, AtomFieldsCarryTheCountingBarriers) {
  auto* holder = new (f.gc) Holder;
  String* s = core->newStringLatin1("counted");
  String* t = core->newStringLatin1("another");
  ASSERT_EQ(s->getRefCount(), 0u);
  ASSERT_TRUE(s->isInTable());

  DudCore::atomWriteBarrier(f.gc, holder, &holder->field, s->toAtom());
  EXPECT_EQ(holder->field, s->toAtom());
  EXPECT_EQ(s->getRefCount(), 1u);
  EXPECT_FALSE(s->isInTable()) << "a counted object leaves the zero-count table";

  // Replacing s by t moves both counts in one call: s goes from 1 to 0 and t from 0 to 1.
  DudCore::atomWriteBarrier(f.gc, holder, &holder->field, t->toAtom());
  EXPECT_EQ(s->getRefCount(), 0u);
  EXPECT_TRUE(s->isInTable()) << "released to zero: back in the table";
  EXPECT_EQ(t->getRefCount(), 1u);

  // Doubles, integers and specials take no count.
  const Atom box = core->allocDouble(2.5);
  DudCore::atomWriteBarrier(f.gc, holder, &holder->field, box);
  EXPECT_EQ(t->getRefCount(), 0u);
  DudCore::atomWriteBarrier(f.gc, holder, &holder->field, atom::kUndefined);
  EXPECT_EQ(holder->field, atom::kUndefined);

  // The field holds undefined at this point, so no count is lost by using the form for a first
  // write. clearAtomField then has to give the count back as well as zero the word.
  DudCore::atomWriteBarrierInit(f.gc, holder, &holder->field, s->toAtom());
  EXPECT_EQ(s->getRefCount(), 1u);
  DudCore::clearAtomField(&holder->field);
  EXPECT_EQ(holder->field, 0u);
  EXPECT_EQ(s->getRefCount(), 0u);

  Atom pair[2] = {};
  // The atoms lie in a local array, so there is no container to name and null is passed; the
  // strings are counted all the same. clearAtoms releases as many entries as it is told, here
  // both.
  DudCore::atomWriteBarrierInit(f.gc, nullptr, &pair[0], s->toAtom());
  DudCore::atomWriteBarrierInit(f.gc, nullptr, &pair[1], t->toAtom());
  DudCore::clearAtoms(pair, 2);
  EXPECT_EQ(s->getRefCount(), 0u);
  EXPECT_EQ(t->getRefCount(), 0u);
}

TEST_F(AtomTest, CountedAtomsSurviveAReap) {
  auto* holder = new (f.gc) Holder;
  // Kept alive by the root below, so the reap sees only the field's count.
  Vxgc::GCRoot root(f.gc, &holder, sizeof holder);
  DudCore::atomWriteBarrier(f.gc, holder, &holder->field, core->newStringLatin1("kept")->toAtom());
  f.gc->reap(false);
  EXPECT_EQ(text(atom::pointer<String>(holder->field)), "kept");
}

TEST_F(AtomTest, AnAtomStoredIntoAMarkedObjectDuringMarkingSurvives) {
  auto* holder = new (f.gc) Holder;
  Vxgc::GCRoot root(f.gc, &holder, sizeof holder);
  f.gc->startMarking();
  // Marking advances in steps until the holder has been reached. The limit of 1000 turns a holder
  // that is not found into a failed assertion instead of an endless loop.
  for (int i = 0; i < 1000 && !f.gc->isMarked(holder); ++i) f.gc->mark();
  ASSERT_TRUE(f.gc->isMarked(holder));
  // Only the holder's field refers to the new string; the barrier must grey
  // the holder again so that the final phase finds it.
  DudCore::atomWriteBarrier(f.gc, holder, &holder->field, core->newStringLatin1("stored late")->toAtom());
  EXPECT_FALSE(f.gc->isMarked(holder)) << "queued for rescanning";
  // Finishes the cycle; the string's text can be read afterwards only if the rescan reached it
  // through the field.
  f.gc->completeMarking(false);
  EXPECT_EQ(text(atom::pointer<String>(holder->field)), "stored late");
}

TEST_F(AtomTest, CoreStrings) {
  EXPECT_EQ(text(core->booleanString(atom::kFalse)), "false");
  EXPECT_EQ(text(core->booleanString(atom::kTrue)), "true");
  EXPECT_EQ(core->constantString(DudCore::kEmpty), core->emptyString());
  EXPECT_EQ(core->emptyString()->length(), 0);
  EXPECT_EQ(text(core->singleCharString('A')), "A");
  EXPECT_EQ(text(core->constantString(DudCore::kAnonymous)), "<anonymous>");
  // These compare pointers: a new one-character or empty string must be the core's existing object
  // and not a copy with the same text.
  EXPECT_EQ(core->newStringLatin1("A"), core->singleCharString('A'));
  EXPECT_EQ(core->newStringLatin1(""), core->emptyString());
  EXPECT_TRUE(atom::is(core->nanAtom(), AtomKind::Double));
  EXPECT_TRUE(std::isnan(atom::doubleValue(core->nanAtom())));
}

}  // namespace
}  // namespace zemplar
