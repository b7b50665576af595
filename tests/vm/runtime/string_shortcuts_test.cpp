// tests/vm/runtime/string_shortcuts_test.cpp: the String method shortcuts of
// compiled code: null receivers and operands read as "null", integer
// operands become positions, the defaults of the missing operands, the
// pattern shortcuts and the XML escaping of element text.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "tests/vm/builtins/builtin_objects_test_support.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/string_shortcuts.h"

namespace {

using namespace zemplar;

// Strings built by s and the environment env are shared by the cases of a test. Expected values
// are plain C strings, so each result is turned into text before it is compared.
class StringShortcutsTest : public ::testing::Test {
 protected:
  vm_test::ToplevelFixture f;
  // Members are initialized in order of declaration, and this initializer reads f.toplevel, so f
  // has to stay above it.
  MethodEnv* env = f.toplevel->mainScriptEnv();
  String* s(const char* text) { return f.kept.keep(f.core->newStringLatin1(text)); }
  static std::string text(const String* v) { return vm_test::text(v); }
};

TEST_F(StringShortcutsTest, PositionsAndSearches) {
  String* hello = s("hello");
  // The case holds a callable, so each shortcut runs inside the checking loop. Characters, codes
  // and positions are all returned as text, which lets one table hold them.
  struct Case {
    const char* name;
    std::function<std::string()> run;
    const char* expected;
  };
  // A NaN position counts as 0, giving "h", while 4294967295 lies past the end and gives an empty
  // string. Position 5 is just past the five units of "hello", so charCodeAt yields NaN. A null
  // receiver is the text "null", whose unit 1 is "u". In "abab" a forward search from 1 finds "ab"
  // at 2, but a backward search from 1 finds it at 0.
  const Case cases[] = {
      {"charAt_int", [&] { return text(aotStringCharAtInt(env, hello, 1)); }, "e"},
      {"charAt_uint_max", [&] { return text(aotStringCharAtUint(env, hello, 4294967295u)); }, ""},
      {"charAt_num_nan", [&] { return text(aotStringCharAtNum(env, hello, std::nan(""))); }, "h"},
      {"charAt_null_receiver", [&] { return text(aotStringCharAtInt(env, nullptr, 1)); }, "u"},
      {"charCodeAt_int", [&] { return std::to_string(int(aotStringCharCodeAtInt(env, hello, 0))); }, "104"},
      {"charCodeAt_out", [&] { return std::isnan(aotStringCharCodeAtNum(env, hello, 5)) ? "NaN" : "?"; }, "NaN"},
      {"indexOf_second_unit_of_null", [&] { return std::to_string(aotStringIndexOfStr(env, nullptr, s("u"))); }, "1"},
      {"indexOf_null_search", [&] { return std::to_string(aotStringIndexOfStr(env, s("a null"), nullptr)); }, "2"},
      {"indexOf_start", [&] { return std::to_string(aotStringIndexOfStrNum(env, s("abab"), s("ab"), 1)); }, "2"},
      {"lastIndexOf_default_end", [&] { return std::to_string(aotStringLastIndexOfStr(env, s("abab"), s("ab"))); }, "2"},
      {"lastIndexOf_null_search",
       [&] { return std::to_string(aotStringLastIndexOfStr(env, s("null or null"), nullptr)); }, "8"},
      {"lastIndexOf_start",
       [&] { return std::to_string(aotStringLastIndexOfStrNum(env, s("abab"), s("ab"), 1)); }, "0"},
      {"localeCompare_null_receiver", [&] { return std::to_string(aotStringLocaleCompareStr(env, nullptr, s("null"), 0, nullptr)); }, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.name;

  // Further arguments of localeCompare are boxed and ignored: (int 7, String).
  const ArgSlot words[2] = {slotFromInt32(7), slotFromPointer(s("zzz"))};
  // The descriptor is read from its top four bits downwards: 7 describes the first entry of words
  // and 5 the second. The zero descriptor with null words in the table above stands for no further
  // arguments.
  const AotArgDescriptor intThenString = 0x75000000u;
  EXPECT_EQ(aotStringLocaleCompareStr(env, s("a"), s("a"), intThenString, words), 0);
  // The check is on the sign, not the size. Had "zzz" been compared instead of "a", the result
  // would be negative.
  EXPECT_GT(aotStringLocaleCompareStr(env, s("b"), s("a"), intThenString, words), 0);
}

TEST_F(StringShortcutsTest, SubstringsAndTheirDefaults) {
  String* five = s("abcde");
  // Unlike the table of the previous test, this one stores results: every shortcut has run by the
  // time the loop starts, so an exception would end the test before the first comparison.
  struct Case {
    const char* name;
    String* result;
    const char* expected;
  };
  // For substring, negative and NaN positions become 0, large ones stop at the length, and a start
  // beyond the end is swapped: (4, 1) reads units 1 to 3, "bcd". A fraction is cut, so 2.9 ends at
  // 2. The second operand of substr is a length: (-4, 2) starts at 5 - 4 = 1 and takes two units,
  // "bc". For slice both operands may count from the end: (-3, -1) becomes 2 to 4, "cd".
  const Case cases[] = {
      {"substring_int_to_end", aotStringSubstringInt(env, five, 2), "cde"},
      {"substring_int_int_swapped", aotStringSubstringIntInt(env, five, 4, 1), "bcd"},
      {"substring_int_num", aotStringSubstringIntNum(env, five, 1, 2.9), "b"},
      {"substring_uint_uint_large", aotStringSubstringUintUint(env, five, 3, 4294967295u), "de"},
      {"substring_num", aotStringSubstringNum(env, five, -1), "abcde"},
      {"substring_num_num", aotStringSubstringNumNum(env, five, std::nan(""), 2), "ab"},
      {"substr_int_to_end", aotStringSubstrInt(env, five, -2), "de"},
      {"substr_int_int", aotStringSubstrIntInt(env, five, 1, 2), "bc"},
      {"substr_int_negative_end", aotStringSubstrIntInt(env, five, 1, -2), "bcd"},  // end -1 counts back
      {"substr_int_uint_large", aotStringSubstrIntUint(env, five, 1, 4294967295u), "bcde"},
      {"substr_num", aotStringSubstrNum(env, five, 3), "de"},
      {"substr_num_num", aotStringSubstrNumNum(env, five, -4, 2), "bc"},
      {"slice", aotStringSliceNumNum(env, five, -3, -1), "cd"},
      {"slice_null_receiver", aotStringSliceNumNum(env, nullptr, 1, 3), "ul"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.result), c.expected) << c.name;
}

TEST_F(StringShortcutsTest, PatternsAndXmlEscaping) {
  // The cast is unchecked, so this is for results that are arrays. The elements come back joined
  // by commas, which means an element that itself contains a comma couldn't be told from two
  // elements.
  auto elements = [&](ScriptObject* a) { return vm_test::contents(f.core, static_cast<ArrayObject*>(a)); };
  // The separator at the end leaves an empty third element, visible as the final comma.
  EXPECT_EQ(elements(aotStringSplitStr(env, s("a,b,"), s(","))), "a,b,");
  // A null separator is the text "null", and the spaces around it stay with the pieces: "a " and "
  // b".
  EXPECT_EQ(elements(aotStringSplitStr(env, s("a null b"), nullptr)), "a , b");
  // The integer atom is turned into the text "1" before the split.
  EXPECT_EQ(elements(aotStringSplitAtom(env, s("a1b"), atom::fromInteger(1))), "a,b");
  EXPECT_EQ(elements(aotStringSplitObj(env, s("xnullx"), nullptr)), "x,x");
  EXPECT_EQ(elements(aotStringMatchObj(env, s("null"), nullptr)), "null");
  EXPECT_EQ(aotStringSearchObj(env, s("is null"), nullptr), 3);
  EXPECT_EQ(text(aotStringReplaceObjStr(env, s("a null"), nullptr, s("x"))), "a x");
  // Here the replacement is null, and it is inserted as the text "null" between the two letters.
  EXPECT_EQ(text(aotStringReplaceAtomStr(env, s("aXa"), s("X")->toAtom(), nullptr)), "anulla");
  // The dot is a String atom, so it matches just a dot; as a regular expression it would already
  // match the leading "a".
  const Atom replaced = aotStringReplaceAtomAtomToAtom(env, s("a.b"), s(".")->toAtom(), s("$&$&")->toAtom());
  EXPECT_TRUE(atom::is(replaced, AtomKind::String));
  EXPECT_EQ(text(atom::pointer<String>(replaced)), "a$&$&b") << "a plain pattern takes the text literally";

  // The ampersands that belong to the new entities aren't escaped again, or "&lt;" would turn into
  // "&amp;lt;".
  EXPECT_EQ(text(aotEscapeXmlElementStr(env, s("<a & b>"))), "&lt;a &amp; b&gt;");
  EXPECT_EQ(text(aotEscapeXmlElementStr(env, nullptr)), "null");
}

}  // namespace
