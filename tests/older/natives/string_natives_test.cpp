// Tests of the older model's string class (native class 251): the wrapper
// constructor, the substring family with clamped and hostile indexes,
// searching, split under the rules of SWF 6 and later against SWF 5 with
// limits, charCodeAt and fromCharCode by version, and the case mappings.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "older/natives/change_case_natives.h"
#include "tests/older/natives/natives_test_support.h"

namespace string_natives_test {

using namespace natives_test;

// These are the method indexes handed to callNative together with the class number. Index 0 has no
// name here: the tests call it directly, as a plain conversion by default and as the wrapper
// constructor when the trailing argument is true.
constexpr std::int32_t kValueOf = 1, kToString = 2, kToUpperCase = 3, kToLowerCase = 4, kCharAt = 5,
                       kCharCodeAt = 6, kConcat = 7, kIndexOf = 8, kLastIndexOf = 9, kSlice = 10, kSubstring = 11,
                       kSplit = 12, kSubstr = 13, kFromCharCode = 14;

TEST(StringNativesTest, WrapperAndConversions) {
  OlderFixture f;
  ScriptObject* s = stringObject(f, "Hello");
  EXPECT_EQ(s->m_nativeKind, ScriptObjectBase::kKindStringWrapper);
  EXPECT_EQ(s->getLength(), 5);
  // The mask keeps the two lowest flag bits and the comparison wants both set; any other flag on
  // the slot is ignored.
  EXPECT_EQ(s->findSlot(f.name("length"), true)->getFlags() & 3, 3);
  EXPECT_EQ(f.text(f.callNative(kStringClass, kValueOf, s)), "Hello");
  EXPECT_EQ(f.text(f.callNative(kStringClass, kToString, s)), "Hello");
  // A plain object as `this` holds no string, so the expected answer is undefined, not some text
  // form of the object.
  EXPECT_TRUE(f.callNative(kStringClass, kToString, f.object()).isUndefined());
  EXPECT_EQ(f.text(f.callNative(kStringClass, kToUpperCase, s)), "HELLO");
  EXPECT_EQ(f.text(f.callNative(kStringClass, kToLowerCase, s)), "hello");
  EXPECT_EQ(f.text(f.callNative(kStringClass, kConcat, s, {f.integer(1), f.string("!")})), "Hello1!");
  EXPECT_EQ(f.text(f.callNative(kStringClass, kCharAt, s, {f.integer(1)})), "e");
  // Index 5 is one past the last letter of "Hello". charAt answers an out-of-range index with
  // empty text, while charCodeAt below answers one with NaN.
  EXPECT_EQ(f.text(f.callNative(kStringClass, kCharAt, s, {f.integer(5)})), "");
  // With no argument the index counts as 0, so the result is the code of 'H', 72.
  EXPECT_EQ(numberOf(f, f.callNative(kStringClass, kCharCodeAt, s)), 72);
  EXPECT_TRUE(std::isnan(numberOf(f, f.callNative(kStringClass, kCharCodeAt, s, {f.integer(-1)}))));
  // The function form converts; no argument gives the empty string.
  EXPECT_EQ(f.text(f.callNative(kStringClass, 0, nullptr, {f.integer(42)})), "42");
  EXPECT_EQ(f.text(f.callNative(kStringClass, 0, nullptr)), "");
}

TEST(StringNativesTest, SubstringFamily) {
  OlderFixture f;
  ScriptObject* s = stringObject(f, "abcde");
  struct Case {
    std::int32_t method;
    std::vector<ScriptAtom> args;
    const char* expected;  // null: undefined
  };
  // Negative starts differ by method: substring clamps -3 to 0, slice and substr count from the
  // end (5 - 3 = 2). substring swaps reversed bounds, so 4, 2 reads 2 to 4, yet a start at the
  // length gives "" without a swap. The huge counts would overflow a 32-bit start + count. In the
  // slice row 4294967295 acts as -1, ending at 4; clamped to the length it would give "abcde".
  const Case cases[] = {
      {kSubstring, {f.integer(5), f.integer(2)}, ""},
      {kSubstring, {f.integer(4), f.integer(2)}, "cd"},
      {kSubstring, {f.integer(-3), f.integer(2)}, "ab"},
      {kSubstring, {f.integer(1)}, "bcde"},
      {kSlice, {f.integer(-2)}, "de"},
      {kSlice, {f.integer(1), f.integer(-1)}, "bcd"},
      {kSlice, {f.integer(3), f.integer(1)}, ""},
      {kSubstr, {f.integer(-3), f.integer(2)}, "cd"},
      {kSubstr, {f.integer(1), f.integer(-1)}, ""},
      {kSubstr, {f.number(2147483647.0), f.number(2147483647.0)}, ""},
      {kSubstr, {f.integer(2), f.number(2147483647.0)}, "cde"},
      {kSubstr, {f.number(-2147483648.0), f.integer(2)}, "ab"},
      {kSlice, {f.number(-2147483648.0), f.number(4294967295.0)}, "abcd"},
      {kSubstring, {f.number(1e300), f.number(NAN)}, ""},
      {kSlice, {}, nullptr},
      {kSubstring, {}, nullptr},
      {kSubstr, {}, nullptr},
  };
  for (const Case& c : cases) {
    const ScriptAtom r = f.callNative(kStringClass, c.method, s, c.args);
    if (c.expected == nullptr) {
      EXPECT_TRUE(r.isUndefined()) << c.method;
    } else {
      EXPECT_EQ(f.text(r), c.expected) << c.method << " " << c.args.size();
    }
  }
}

TEST(StringNativesTest, Searching) {
  OlderFixture f;
  ScriptObject* s = stringObject(f, "abcabc");
  struct Case {
    std::int32_t method;
    std::vector<ScriptAtom> args;
    double expected;
  };
  // An empty needle is found at 0 going forward and at the length, 6, going backward, but a
  // forward start of 99 is not pulled back to the end. For lastIndexOf the second argument is the
  // highest position a match may start at: with 3, the "bc" at 4 is passed over for the one at 1.
  // 1e300 does not act as a far-right start, which would find "c" at 5.
  const Case cases[] = {
      {kIndexOf, {f.string("bc")}, 1},       {kIndexOf, {f.string("bc"), f.integer(2)}, 4},
      {kIndexOf, {f.string("x")}, -1},       {kIndexOf, {f.string("")}, 0},
      {kIndexOf, {f.string(""), f.integer(99)}, -1},
      {kIndexOf, {f.string("abcabcd")}, -1},
      {kLastIndexOf, {f.string("bc")}, 4},   {kLastIndexOf, {f.string("bc"), f.integer(3)}, 1},
      {kLastIndexOf, {f.string("")}, 6},     {kLastIndexOf, {f.string("a"), f.integer(-1)}, -1},
      {kLastIndexOf, {f.string("c"), f.number(1e300)}, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(numberOf(f, f.callNative(kStringClass, c.method, s, c.args)), c.expected) << c.method;
  // A missing needle gives undefined, which is distinct from the -1 of a failed search.
  EXPECT_TRUE(f.callNative(kStringClass, kIndexOf, s).isUndefined());
}

// The elements of a split's array, joined by '|'.
std::string split(OlderFixture& f, const char* text, std::vector<ScriptAtom> args) {
  const ScriptAtom r = callFromMovie(f, kStringClass, kSplit, stringObject(f, text), std::move(args));
  // The leading count tells an empty array, "0:", from an array holding one empty string, "1:";
  // the joined elements alone would look the same.
  return r.object() != nullptr ? std::to_string(static_cast<ScriptObject*>(r.object())->getLength()) + ":" +
                                     elements(f, r.object())
                               : "undefined";
}

TEST(StringNativesTest, SplitByVersion) {
  struct Case {
    std::uint8_t version;
    const char* text;
    std::vector<const char*> args;  // "~" stands for undefined
    const char* expected;
  };
  // In version 5 a missing separator means a comma, and an empty or two-character separator leaves
  // the text whole. In version 6 a missing or undefined separator leaves it whole, an empty one
  // splits between characters, and a limit of 0 or -1 gives no elements.
  const Case cases[] = {
      {6, "a,b", {}, "1:a,b"},
      {5, "a,b", {}, "2:a|b"},
      {6, "a,b", {"~"}, "1:a,b"},
      {6, "abc", {""}, "3:a|b|c"},
      {5, "abc", {""}, "1:abc"},
      {6, "", {"x"}, "1:"},
      {6, "", {""}, "0:"},
      {5, "", {"x"}, "1:"},
      {6, "a--b", {"--"}, "2:a|b"},
      {5, "a--b", {"--"}, "1:a--b"},
      {5, "a-b", {"-"}, "2:a|b"},
      {6, "a,b,c", {",", "0"}, "0:"},
      {6, "a,b,c", {",", "2"}, "2:a|b"},
      {6, "a,b,c", {",", "-1"}, "0:"},
      {6, "abc", {"", "2"}, "2:a|b"},
      {6, ",a,", {","}, "3:|a|"},
  };
  for (const Case& c : cases) {
    OlderFixture f(c.version);
    std::vector<ScriptAtom> args;
    for (const char* a : c.args) {
      // Position decides the type: the first entry goes in as a string, the second as an integer
      // limit. A second entry must therefore be "~" or decimal text, since std::stoi throws on
      // anything else.
      if (std::string(a) == "~") args.push_back(ScriptAtom());
      else if (args.size() == 1) args.push_back(f.integer(std::stoi(a)));
      else args.push_back(f.string(a));
    }
    // The cast makes the version print as a number; a std::uint8_t would be streamed as a
    // character.
    EXPECT_EQ(split(f, c.text, args), c.expected) << int(c.version) << " " << c.text;
  }
}

TEST(StringNativesTest, CharCodesByVersion) {
  for (const std::uint8_t version : {5, 6}) {
    OlderFixture f(version);
    const ScriptAtom code = f.callNative(kStringClass, kCharCodeAt, stringObject(f, ""), {f.integer(0)});
    if (version >= 6) {
      EXPECT_TRUE(std::isnan(numberOf(f, code)));
    } else {
      EXPECT_EQ(numberOf(f, code), 0);
    }
    // The zero code ends the text, so the 66 after it adds nothing.
    const ScriptAtom made = f.callNative(kStringClass, kFromCharCode, nullptr, {f.integer(65), f.integer(0), f.integer(66)});
    EXPECT_EQ(f.text(made), "A") << int(version);
    // Only the low 16 bits of a code count: 65 + 65536 comes out as 65, 'A'.
    EXPECT_EQ(f.text(f.callNative(kStringClass, kFromCharCode, nullptr, {f.integer(65 + 65536), f.integer(66)})), "AB");
  }
  OlderFixture f(6);
  const ScriptAtom euro = f.callNative(kStringClass, kFromCharCode, nullptr, {f.integer(0x20AC)});
  ScriptObject* wrapped = f.object();
  f.callNative(kStringClass, 0, wrapped, {euro}, true);
  // 0x20AC takes three bytes in UTF-8, so getting it back whole shows that charCodeAt reads a
  // character here, not a byte.
  EXPECT_EQ(numberOf(f, f.callNative(kStringClass, kCharCodeAt, wrapped)), 0x20AC);
}

// Class 102 folds ASCII letters only and passes multi-byte characters over
// whole; a sequence the terminator cuts short stops there.
TEST(StringNativesTest, ChangeCaseFoldsAsciiAndSkipsMultiByteCharacters) {
  struct Case {
    std::string text;
    bool upper;
    std::int32_t version;
    std::string expected;
  };
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // "\xA9a" would be read as one escape, not as a byte and a letter. 'q' is no hex digit, so
  // "\xD7q" needs no split.
  const std::vector<Case> cases = {
      {"abc-xyz", true, 8, "ABC-XYZ"},
      {"ABC-xyz", false, 8, "abc-xyz"},
      {"\xC3\xA9" "a\xC3\x89Z", true, 8, "\xC3\xA9" "A\xC3\x89Z"},  // e-acute kept, bytes untouched
      {"\xE2\x82\xAC" "b", true, 8, "\xE2\x82\xAC" "B"},
      {"\xC3", true, 8, "\xC3"},       // a lead byte with nothing after it
      {"a\xF0\x9F", true, 8, "A\xF0\x9F"},  // four bytes announced, two given
      {"\xD7q", true, 8, "\xD7q"},     // the letter is part of the sequence
      {"\x80" "a", true, 8, "\x80" "A"},     // a continuation byte alone is folded (no change)
  };
  for (const Case& c : cases) {
    std::vector<char> buffer(c.text.begin(), c.text.end());
    buffer.push_back(0);
    // In the upper-case rows a fold that ran past the terminator would turn this into 'Z'. It is
    // checked on its own because the string comparison stops at the first zero byte.
    buffer.push_back('z');  // beyond the terminator: never reached
    foldTextCase(buffer.data(), c.upper, c.version);
    EXPECT_EQ(std::string(buffer.data()), c.expected) << c.text;
    EXPECT_EQ(buffer.back(), 'z') << c.text;
  }
}

// Classes 102 and 2 through the table: the letter case of `this` as text,
// and the constructor-call test, false outside any function.
TEST(StringNativesTest, ChangeCaseAndConstructorCallRows) {
  OlderFixture f;
  ScriptObject* s = stringObject(f, "abc-XYZ");
  // The method index picks the direction: 0 raises the letters, 1 lowers them.
  EXPECT_EQ(f.text(f.callNative(102, 0, s)), "ABC-XYZ");
  EXPECT_EQ(f.text(f.callNative(102, 1, s)), "abc-xyz");
  EXPECT_EQ(f.callNative(2, 0, nullptr), ScriptAtom(false));
}

}  // namespace string_natives_test
