/*
 * Exercises the VM's string class through pointer identity, storage flags and rendered text. A
 * shared fixture supplies a core and its heap. Strings are built by one route, such as creation,
 * slicing or appending, and then checked by another. Many expectations compare pointers because
 * sharing, not only equal text, is part of the contract. Later tests take finished strings through
 * comparison, search, case mapping, number conversion and the UTF-8 and UTF-16 views. Where a test
 * caches state in a string or writes behind its units, the order of its statements is part of what
 * it checks.
 */
#include "vm/core/string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "tests/vm/core/core_test_support.h"
#include "vm/core/math_utils.h"
#include "vm/core/string_views.h"

namespace zemplar {
namespace {

using vm_test::CoreFixture;
using vm_test::text;

class StringTest : public ::testing::Test {
 protected:
  // Must stay declared before `core`: members are initialised in declaration order, and the
  // initialiser of `core` reads `f.core`.
  CoreFixture f;
  DudCore* core = f.core;

  // Both helpers leave width, static and strict arguments at their defaults, and the result may be
  // a shared string, as with "" and "a". Tests that need an unshared object use `exact` instead.
  String* latin1(const char* s) { return String::createLatin1(core, s); }
  String* utf16(const char16_t* s) { return String::createUTF16(core, s); }
  // A fresh dynamic copy (never a shared one-unit string).
  String* exact(const char* s) { return String::createDynamic(f.gc, s, std::int32_t(std::strlen(s)), 0, true); }
};

// These are pointer comparisons: Latin-1, UTF-16 and UTF-8 creation must all hand back the one
// object the core keeps for the empty text or for a single ASCII unit.
TEST_F(StringTest, SharedEmptyAndOneUnitStrings) {
  EXPECT_EQ(latin1(""), core->emptyString());
  EXPECT_EQ(latin1("a"), core->singleCharString('a'));
  EXPECT_EQ(utf16(u"a"), core->singleCharString('a'));
  EXPECT_EQ(String::createUTF8(core, reinterpret_cast<const std::uint8_t*>("z"), 1), core->singleCharString('z'));
  EXPECT_NE(latin1("\xE9"), latin1("\xE9")) << "one unit above 127 is not shared";
  // Sharing gives way to an explicit width: the caller asked for 16-bit storage, so a separate
  // string is made even though 'a' has a shared one.
  EXPECT_NE(String::createLatin1(core, "a", 1, String::kWidth16Units), core->singleCharString('a'))
      << "a 16-bit request is honoured";

  String* s = latin1("hello");
  // Ranges are half open, so 1 to 2 of "hello" is the single unit "e". A range that is empty (3,
  // 3) or reversed (4, 2) gives the shared empty string rather than an error.
  EXPECT_EQ(String::substringRange(s, 1, 2), core->singleCharString('e'));
  EXPECT_EQ(String::substringRange(s, 3, 3), core->emptyString());
  EXPECT_EQ(String::substringRange(s, 4, 2), core->emptyString());
  // Appending to the empty string falls back to the shared strings too, so building "q" this way
  // yields the same object as creating it.
  EXPECT_EQ(String::appendBuffer(core->emptyString(), "q", 1, 0), core->singleCharString('q'));
}

TEST_F(StringTest, CreationKindsAndWidths) {
  struct Case {
    const char* name;
    String* s;
    std::uint32_t kind;
    bool is8Bit;
    bool is7Bit;
    const char* expected;
  };
  // Static strings point straight at these arrays instead of copying them, so the arrays need
  // static storage that outlives the strings.
  static const char kConstant[] = "constant text";
  static const char16_t kWide[] = u"wide \u20AC";
  // The expected text writes a unit outside ASCII as a backslash, "u" and its decimal value: 0xE9
  // is 233 and U+20AC is 8364. U+1F600 becomes the surrogates 0xD83D and 0xDE00, hence 55357 and
  // 56832. The 7-bit flag means known to be ASCII, not merely ASCII: static Latin-1 "constant
  // text" lacks it, while the same bytes read as UTF-8 have it.
  const Case cases[] = {
      {"latin1 copy", latin1("caf\xE9"), String::kDynamic, true, false, "caf\\u233"},
      {"latin1 static", String::createLatin1(core, kConstant, -1, -1, true), String::kStatic, true, false,
       "constant text"},
      {"latin1 widened", String::createLatin1(core, "ab", 2, 1), String::kDynamic, false, false, "ab"},
      {"utf16 narrowed", utf16(u"ascii"), String::kDynamic, true, true, "ascii"},
      {"utf16 latin1", utf16(u"\u00FF!"), String::kDynamic, true, false, "\\u255!"},
      {"utf16 wide", utf16(u"\u0100x"), String::kDynamic, false, false, "\\u256x"},
      {"utf16 static", String::createUTF16(core, kWide, -1, 1, true), String::kStatic, false, false,
       "wide \\u8364"},
      {"utf8 static ascii", String::createUTF8(core, reinterpret_cast<const std::uint8_t*>(kConstant), -1, -1, true),
       String::kStatic, true, true, "constant text"},
      {"utf8 latin1", String::createUTF8(core, reinterpret_cast<const std::uint8_t*>("caf\xC3\xA9"), -1),
       String::kDynamic, true, false, "caf\\u233"},
      {"utf8 pair", String::createUTF8(core, reinterpret_cast<const std::uint8_t*>("\xF0\x9F\x98\x80"), -1),
       String::kDynamic, false, false, "\\u55357\\u56832"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.s, nullptr) << c.name;
    EXPECT_EQ(c.s->kind(), c.kind) << c.name;
    EXPECT_EQ(c.s->is8Bit(), c.is8Bit) << c.name;
    EXPECT_EQ((c.s->flags() & String::k7Bit) != 0, c.is7Bit) << c.name;
    EXPECT_EQ(text(c.s), c.expected) << c.name;
  }
  // Compares the unit pointer with the array itself, which holds only if creation borrowed the
  // bytes.
  EXPECT_EQ(String::createLatin1(core, kConstant, -1, -1, true)->units(), kConstant) << "static: not copied";
}

TEST_F(StringTest, InvalidUtf16AndUtf8) {
  // A lone high surrogate: null when strict, kept as a 16-bit unit otherwise.
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  // The last argument asks for strict decoding, and the one before it is the static flag. The high
  // surrogate 0xD800 is followed by "b" instead of a low surrogate, so strict creation returns
  // null, while the lenient call below keeps it as unit 55296.
  EXPECT_EQ(String::createUTF16(core, lone, 3, -1, false, true), nullptr);
  String* lenient = String::createUTF16(core, lone, 3);
  ASSERT_NE(lenient, nullptr);
  EXPECT_FALSE(lenient->is8Bit());
  EXPECT_EQ(text(lenient), "a\\u55296b");
  // A high surrogate as the last unit has nothing after it to pair with. It must fail the strict
  // check without a read past the given length of 2.
  const char16_t trailing[] = {u'a', 0xDBFF};
  EXPECT_EQ(String::createUTF16(core, trailing, 2, -1, false, true), nullptr);
  const char16_t lowAlone[] = {0xDC00};
  EXPECT_NE(String::createUTF16(core, lowAlone, 1, -1, false, true), nullptr) << "a lone low surrogate is a unit";
  // Width 0 demands 8-bit storage. U+0100 is the first value past 255, so creation returns null
  // instead of truncating it.
  EXPECT_EQ(String::createUTF16(core, u"\u0100", 1, 0), nullptr) << "width 0 cannot hold it";

  struct Case {
    const char* name;
    const char* bytes;
    const char* lenient;  // nullptr: creation fails even when lenient
    bool strictFails;
  };
  // Lenient decoding keeps bytes that form no valid sequence as one unit each: C0 80 turns into
  // 192 and 128, not into a NUL. The last row is the control: E2 82 AC is well formed, so both
  // modes accept it and it decodes to the single unit 8364.
  const Case cases[] = {
      {"overlong NUL", "\xC0\x80", "\\u192\\u128", true},
      {"stray continuation", "a\x80z", "a\\u128z", true},
      {"truncated", "\xE2\x82", "\\u226\\u130", true},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\\u244\\u144\\u128\\u128", true},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", "\\u248\\u136\\u128\\u128\\u128", true},
      {"valid euro", "\xE2\x82\xAC", "\\u8364", false},
  };
  for (const Case& c : cases) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes);
    EXPECT_EQ(text(String::createUTF8(core, bytes, -1)), c.lenient) << c.name;
    String* strict = String::createUTF8(core, bytes, -1, -1, false, true);
    EXPECT_EQ(strict == nullptr, c.strictFails) << c.name;
  }
  EXPECT_EQ(String::createUTF8(core, reinterpret_cast<const std::uint8_t*>("\xE2\x82\xAC"), 3, 0), nullptr)
      << "width 0 cannot hold U+20AC";
}

TEST_F(StringTest, SubstringOfSubstringDependsOnTheOuterMaster) {
  String* master = latin1("the quick brown fox");
  // Units 4 to 15 of the master spell "quick brown". The result borrows the master's units, so it
  // is a dependent string and not a copy.
  String* middle = String::substringRange(master, 4, 15);
  ASSERT_TRUE(middle->isDependent());
  EXPECT_EQ(middle->master(), master);
  EXPECT_EQ(text(middle), "quick brown");
  // Offsets are relative to the middle string: 6 to 11 there is 4 + 6 = 10 to 15 in the master.
  // Pointing at the outer master keeps chains one level deep, so the middle string need not stay
  // alive for the inner one.
  String* inner = String::substringRange(middle, 6, 11);
  ASSERT_TRUE(inner->isDependent());
  EXPECT_EQ(inner->master(), master) << "never the middle string";
  EXPECT_EQ(text(inner), "brown");
  // The middle and inner strings count one each. A dependent string that hung off the middle one
  // would leave this at 1.
  EXPECT_EQ(master->getRefCount(), 2u) << "each dependent counts its master";
  // A range covering the whole string returns that same string, so no new dependent is made and
  // the master's count stays as it was.
  EXPECT_EQ(String::substringRange(middle, 0, 11), middle);

  struct Case {
    std::int32_t start, end;
    const char* expected;
  };
  // Both ends are clamped to 0 and the length 19, so -5 to 3 reads as 0 to 3 and 99 to 100
  // collapses to nothing.
  const Case ranges[] = {{-5, 3, "the"}, {16, 99, "fox"}, {99, 100, ""}, {0, 19, "the quick brown fox"}};
  for (const Case& c : ranges) EXPECT_EQ(text(String::substringRange(master, c.start, c.end)), c.expected);

  struct CountCase {
    std::int32_t start, count;
    const char* expected;
  };
  // A negative count gives an end of start + count, and the length is added if that is still
  // negative. For 10 and -15 the end is -5 + 19 = 14, so units 10 to 14, "brow", remain. For 10
  // and -6 the end is 4, which lies before the start, so the result is empty. A negative start is
  // clamped to 0, not counted from the end: -3 with count 3 gives "the", not "fox".
  const CountCase counts[] = {
      {4, 5, "quick"}, {16, String::kToEnd, "fox"}, {-3, 3, "the"}, {10, -6, ""}, {10, -15, "brow"}, {10, -100, ""},
      {16, 100, "fox"},
  };
  for (const CountCase& c : counts) {
    EXPECT_EQ(text(String::substrByCount(master, c.start, c.count)), c.expected) << c.start << "," << c.count;
  }
}

TEST_F(StringTest, AppendGrowsInPlaceOnceAndKeepsEveryResult) {
  // Two units in the smallest block leave room behind them.
  String* base = String::createDynamic(f.gc, "ab", 2, 0, true);
  // The in-place steps below write "cd" and then "ef" behind "ab", so four free units are the
  // least this sequence needs. With fewer, the appends would copy and the master checks would
  // fail.
  ASSERT_GE(base->unitsLeft(), 4u);
  const std::uint32_t room = base->unitsLeft();
  String* first = String::appendBuffer(base, "cd", 2, 0);  // in place, behind base
  ASSERT_TRUE(first->isDependent());
  EXPECT_EQ(first->master(), base);
  // The two appended units are taken out of the master's free space, which is how a later append
  // can tell that the room right behind `base` is gone.
  EXPECT_EQ(base->unitsLeft(), room - 2);
  // The 7-bit flag is not carried over to a string grown in place, even though "cd" is ASCII.
  EXPECT_EQ(first->flags() & String::k7Bit, 0u);
  // The units behind "ab" now belong to `first`. Writing "XY" there would turn "abcd" into "abXY",
  // so this append has to copy.
  String* second = String::appendBuffer(base, "XY", 2, 0);  // base no longer ends the block: copy
  EXPECT_FALSE(second->isDependent());
  EXPECT_GT(second->unitsLeft(), 0u) << "a copy gets room to grow";
  // `first` ends exactly where the used part of the block ends, so "ef" can go behind it. The new
  // string depends on `base`, not on `first`, in line with the one-level rule for substrings.
  String* third = String::appendBuffer(first, "ef", 2, 0);  // first ends the block: in place
  EXPECT_EQ(third->master(), base);
  String* fourth = String::appendBuffer(first, "gh", 2, 0);  // not any more
  EXPECT_FALSE(fourth->isDependent());
  // Read back only after all the appends, so that an append which overwrote an earlier result
  // would show up here.
  EXPECT_EQ(text(base), "ab");
  EXPECT_EQ(text(first), "abcd");
  EXPECT_EQ(text(second), "abXY");
  EXPECT_EQ(text(third), "abcdef");
  EXPECT_EQ(text(fourth), "abcdgh");
  EXPECT_EQ(base->length(), 2) << "the master keeps its length";

  // The block holds 8-bit units and cannot take U+0100, so the whole text is copied into 16-bit
  // storage.
  String* wide = String::appendBuffer(third, u"\u0100", 1, 1);  // wider: copy
  EXPECT_FALSE(wide->is8Bit());
  EXPECT_EQ(text(wide), "abcdef\\u256");
  String* narrowIntoWide = String::appendBuffer(wide, "z", 1, 0);
  EXPECT_EQ(narrowIntoWide->master(), wide) << "8-bit units widen into the 16-bit block";
  EXPECT_EQ(text(narrowIntoWide), "abcdef\\u256z");

  // A range reaching into units appended in place is not 7-bit, though its
  // master is.
  String* ascii = String::createDynamic(f.gc, "ab", 2, 0, true);
  String* accented = String::appendBuffer(ascii, "\xE9", 1, 0);
  ASSERT_EQ(accented->master(), ascii);
  // Units 1 to 3 are "b" from the master and the é appended behind it. Taking the master's 7-bit
  // flag for this range would claim that é is ASCII; the UTF-8 view must give it two bytes, C3 A9.
  String* tail = String::substringRange(accented, 1, 3);
  EXPECT_EQ(tail->flags() & String::k7Bit, 0u);
  EXPECT_EQ(std::string(TempUtf8String(tail).c_str()), "b\xC3\xA9");
  EXPECT_NE(String::substringRange(accented, 0, 2)->flags() & String::k7Bit, 0u) << "within the master";

  // Adding nothing, be it null or the empty string, returns the other operand itself, so no string
  // is allocated.
  EXPECT_EQ(String::append(base, nullptr), base);
  EXPECT_EQ(String::append(base, core->emptyString()), base);
  EXPECT_EQ(String::concat(core->emptyString(), base), base);
  EXPECT_EQ(text(String::concat(second, latin1("+"))), "abXY+");
  EXPECT_EQ(text(String::appendBuffer(latin1("static"), "!", 1, 0)), "static!");
}

TEST_F(StringTest, AppendInALoopIsAmortisedLinear) {
  String* s = core->emptyString();
  // Copying the text on each pass would move 0 + 1 + ... + 19999 units, about 200 million.
  // Appending in place, with spare room in each copy, keeps the total proportional to the length.
  for (int i = 0; i < 20000; ++i) s = String::appendBuffer(s, "x", 1, 0);
  EXPECT_EQ(s->length(), 20000);
  EXPECT_EQ(s->codeUnitAt(19999), u'x');
}

TEST_F(StringTest, DetachFromMasterAndRange) {
  String* master = latin1("a long master string of some fifty characters or so");
  String* small = String::substringRange(master, 2, 6);
  // Four units would otherwise keep the whole master alive. Detaching copies "long" into storage
  // of its own and gives up the count on the master, which is why that count is 0 afterwards.
  String::detachFromMaster(small);
  EXPECT_TRUE(small->isDynamic());
  EXPECT_EQ(text(small), "long");
  EXPECT_EQ(master->getRefCount(), 0u);
  // All but the first unit of the master: a copy would cost nearly as much memory as keeping the
  // master does, so the call leaves the string dependent.
  String* large = String::substringRange(master, 1, master->length());
  String::detachFromMaster(large);
  EXPECT_TRUE(large->isDependent()) << "nearly the whole master stays dependent";

  static const char kBlock[] = "bytes of a block that goes away";
  // Borrows 7 bytes from offset 9, "a block". The first range covers offsets 0 to 7 only and must
  // leave the string alone; the second covers the whole array and forces a copy, so the text
  // survives once the memory goes.
  String* borrowed = String::createLatin1(core, kBlock + 9, 7, -1, true);
  String::detachFromRange(borrowed, kBlock, 8);
  EXPECT_TRUE(borrowed->isStatic()) << "outside the range";
  String::detachFromRange(borrowed, kBlock, sizeof kBlock);
  EXPECT_TRUE(borrowed->isDynamic());
  EXPECT_NE(borrowed->units(), kBlock + 9);
  EXPECT_EQ(text(borrowed), "a block");
}

TEST_F(StringTest, IndexParsing) {
  struct Case {
    const char* text;
    bool index;
    std::uint32_t value;
    Atom intAtom;
    bool notIntAtomFlag;
  };
  // Only canonical decimal text is an index: no leading zeros, sign or fraction. Two limits apply.
  // 4294967294 is the largest index, and 268435455 (2^28 - 1) is the largest one that also has an
  // integer atom. From 268435456 on, a text can still be an index while its integer atom is 0,
  // meaning none.
  const Case cases[] = {
      {"0", true, 0, atom::fromInteger(0), false},
      {"00", false, 0, 0, true},
      {"01", false, 0, 0, true},
      {"007", false, 0, 0, true},
      {"", false, 0, 0, true},
      {"-1", false, 0, 0, true},
      {"1.5", false, 0, 0, true},
      {"268435455", true, 268435455, atom::fromInteger(268435455), false},
      {"268435456", true, 268435456, 0, true},
      {"4294967294", true, 4294967294u, 0, true},
      {"4294967295", false, 0, 0, true},
      {"99999999999", false, 0, 0, true},
  };
  for (const Case& c : cases) {
    String* s = exact(c.text);
    // Starts at a value no row expects, so an index call that reports success without writing its
    // result is caught, even for "0".
    std::uint32_t value = 12345;
    EXPECT_EQ(DudCore::getIndexFromString(s, value), c.index) << c.text;
    if (c.index) {
      EXPECT_EQ(value, c.value) << c.text;
    }
    // The flag means that no integer atom exists, not that the text is no index: "268435456" is an
    // index and still carries it.
    EXPECT_EQ((s->flags() & String::kNotIntAtomIndex) != 0, c.notIntAtomFlag) << c.text;
    EXPECT_EQ(s->getIntAtom(), c.intAtom) << c.text;
    // Asked again, the cached answer is the same.
    value = 0;
    EXPECT_EQ(s->getIndex(value), c.index) << c.text;
    if (c.index) {
      EXPECT_EQ(value, c.value) << c.text;
    }
    // A fresh string asked for the integer atom first.
    EXPECT_EQ(exact(c.text)->getIntAtom(), c.intAtom) << c.text;
  }
  // Dependent strings record only the negative flags.
  String* holder = latin1("x123y");
  // Units 1 to 4 are "123". The value is parsed correctly, but the cached-index flag stays clear
  // because this string depends on a master.
  String* digits = String::substringRange(holder, 1, 4);
  std::uint32_t value = 0;
  EXPECT_TRUE(digits->getIndex(value));
  EXPECT_EQ(value, 123u);
  EXPECT_EQ(digits->flags() & String::kCachedArrayIndex, 0u);
  EXPECT_EQ(digits->master(), holder);
}

TEST_F(StringTest, CompareEqualsAndHash) {
  String* abc8 = latin1("abc");
  // Width 1 forces 16-bit storage for text that would fit in 8 bits. Equality and hash must depend
  // on the units alone, or the same text in two widths would count as two different keys.
  String* abc16 = String::createUTF16(core, u"abc", 3, 1);
  EXPECT_TRUE(String::equals(abc8, abc16));
  EXPECT_EQ(abc8->hashCode(), abc16->hashCode());
  EXPECT_EQ(abc8->hashCode(), String::hashLatin1("abc", -1));
  EXPECT_EQ(abc8->hashCode(), String::hashUTF16(u"abc", 3));
  EXPECT_EQ(core->emptyString()->hashCode(), 0);
  // h = (h >> 28) ^ (h << 4) ^ unit, in signed 32-bit arithmetic.
  std::int32_t h = 0;
  // Recomputes the hash independently. For "a " the first step gives 0x61 and the second 0x610 ^
  // 0x20 = 0x630. Once the value fills 32 bits, the top four bits are folded back in by the signed
  // right shift. The left shift goes through unsigned so that overflow is well defined, and the
  // unit through uint8_t so that its sign cannot spread.
  for (char c : std::string("a fairly long text that overflows")) {
    h = (h >> 28) ^ std::int32_t(std::uint32_t(h) << 4) ^ std::int32_t(std::uint8_t(c));
  }
  EXPECT_EQ(latin1("a fairly long text that overflows")->hashCode(), h);

  EXPECT_TRUE(abc8->equalsLatin1("abc"));
  EXPECT_FALSE(abc8->equalsLatin1("ab"));
  EXPECT_TRUE(abc16->equalsUTF16(u"abc", 3));

  struct Case {
    const char* self;
    const char* other;
    std::int32_t start, length;
    std::int32_t expected;
  };
  // The sign is that of other minus self: "abc" against "abd" gives 1, and a longer other also
  // gives 1. Start and length select a part of the other string; length 0 means the rest, a
  // negative start becomes 0 and an excess length is cut. So "b" against "abc" from 1 with length
  // 99 compares with "bc" and yields 1.
  const Case cases[] = {
      {"abc", "abd", 0, 0, 'd' - 'c'},
      {"abd", "abc", 0, 0, 'c' - 'd'},
      {"abc", "abc", 0, 0, 0},
      {"ab", "abc", 0, 0, 1},
      {"abc", "ab", 0, 0, -1},
      {"", "x", 1, 0, -1},
      {"", "", 0, 0, 0},
      {"b", "abc", 1, 1, 0},
      {"bc", "abc", 1, 0, 0},
      {"bc", "abc", -4, 0, 'a' - 'b'},
      {"b", "abc", 1, 99, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exact(c.self)->compareRange(exact(c.other), c.start, c.length), c.expected)
        << c.self << " / " << c.other;
  }
  EXPECT_EQ(String::compare(abc8, nullptr), 0);
  EXPECT_EQ(String::compare(core->emptyString(), nullptr), 1);
  // The two-argument form has the usual sign, positive when the first string is greater, which is
  // the reverse of `compareRange`. Swapping one for the other would invert a sort.
  EXPECT_GT(String::compare(latin1("b"), latin1("a")), 0);

  String* s = latin1("Hello");
  // The arguments are pattern, pattern length and position. Length -1 measures the pattern up to
  // its NUL, and a negative position counts as 0. "lo!" at 3 would run past the end, and at
  // position 5, the length, even an empty pattern does not match.
  EXPECT_TRUE(s->matchesLatin1("ell", -1, 1));
  EXPECT_TRUE(s->matchesLatin1("He", 2, -7));
  EXPECT_FALSE(s->matchesLatin1("lo!", -1, 3));
  EXPECT_FALSE(s->matchesLatin1("", -1, 5));
  EXPECT_FALSE(s->matchesLatin1(nullptr, 0, 0));
  EXPECT_TRUE(s->matchesLatin1CaseInsensitive("hELLO", -1, 0));
  EXPECT_TRUE(latin1("\xE9t\xE9")->matchesLatin1CaseInsensitive("\xC9T\xC9", -1, 0));
}

TEST_F(StringTest, Searching) {
  String* s = latin1("abcabc");
  String* wide = String::createUTF16(core, u"abcabc", 6, 1);
  // The same expectations run over 8-bit and 16-bit storage while most patterns stay 8-bit, so
  // both equal and mixed widths are searched.
  for (String* h : {s, wide}) {
    EXPECT_EQ(h->indexOfString(latin1("bc"), 0), 1);
    EXPECT_EQ(h->indexOfString(latin1("bc"), 2), 4);
    EXPECT_EQ(h->indexOfString(latin1("bc"), 5), -1);
    EXPECT_EQ(h->indexOfString(latin1("abcabcd"), 0), -1);
    // An empty pattern matches at the start position after clamping: 9 becomes the length 6, and
    // -3 becomes 0.
    EXPECT_EQ(h->indexOfString(core->emptyString(), 9), 6);
    EXPECT_EQ(h->indexOfString(core->emptyString(), -3), 0);
    EXPECT_EQ(h->indexOfString(nullptr, 0), -1);
    EXPECT_EQ(h->lastIndexOfString(latin1("bc"), 99), 4);
    EXPECT_EQ(h->lastIndexOfString(latin1("bc"), 3), 1);
    // A negative start is clamped to 0 and does not rule out a match: "bc" is not at 0, so the
    // answer is -1, but "ab" is, so the next line gives 0.
    EXPECT_EQ(h->lastIndexOfString(latin1("bc"), -1), -1);
    EXPECT_EQ(h->lastIndexOfString(latin1("ab"), -1), 0);
    EXPECT_EQ(h->lastIndexOfString(core->emptyString(), 99), 6);
    EXPECT_EQ(h->indexOfCharCode(u'c', 3, 99), 5);
    // The end is exclusive. The first "c" stands at unit 2, so a search up to 2 misses it.
    EXPECT_EQ(h->indexOfCharCode(u'c', -1, 2), -1);
    EXPECT_EQ(h->indexOfLatin1("ca", -1, 0, 6), 2);
    EXPECT_EQ(h->indexOfLatin1("ca", -1, 0, 3), -1) << "the match must start by end - length";
    EXPECT_EQ(h->indexOfLatin1("", 0, 2, 4), 2);
    EXPECT_EQ(h->indexOfLatin1("a", -1, 4, 4), -1);
  }
  EXPECT_EQ(String::createUTF16(core, u"x\u20ACy")->indexOfString(String::createUTF16(core, u"\u20ACy"), 0), 1);
}

TEST_F(StringTest, CaseMapping) {
  struct Case {
    char16_t c, upper, lower;
  };
  // The mapping is one unit to one unit and not always reversible. 0x131 goes up to "I", 0x130
  // goes down to "i", and neither has a way back. 0xB5 stays as it is, while 0xFF goes up to 0x178
  // and so leaves the 8-bit range.
  const Case cases[] = {
      {u'a', u'A', u'a'},    {u'Z', u'Z', u'z'},     {0xE9, 0xC9, 0xE9},     {0xF7, 0xF7, 0xF7},
      {0xD7, 0xD7, 0xD7},    {0xB5, 0xB5, 0xB5},     {0xFF, 0x178, 0xFF},    {0x178, 0x178, 0xFF},
      {0x101, 0x100, 0x101}, {0x100, 0x100, 0x101},  {0x131, 0x49, 0x131},   {0x130, 0x130, 0x69},
      {0x3B1, 0x391, 0x3B1}, {0x391, 0x391, 0x3B1},  {0x450, 0x400, 0x450},  {0x561, 0x531, 0x561},
      {0x1F00, 0x1F08, 0x1F00}, {0x1F08, 0x1F08, 0x1F00}, {0x1F80, 0x1F88, 0x1F80}, {0x1FF3, 0x1FFC, 0x1FF3},
      {0x2126, 0x2126, 0x3C9}, {0xFF41, 0xFF21, 0xFF41}, {0x24D0, 0x24B6, 0x24D0}, {0x221, 0x221, 0x221},
      {0x1E9B, 0x1E60, 0x1E9B}, {0x01C5, 0x01C4, 0x01C6}, {0x10A0, 0x10A0, 0x10D0}, {u'1', u'1', u'1'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(int(String::unicharToUpper(c.c)), int(c.upper)) << std::hex << int(c.c);
    EXPECT_EQ(int(String::unicharToLower(c.c)), int(c.lower)) << std::hex << int(c.c);
  }

  String* yWithDiaeresis = String::createLatin1(core, "\xFF", 1, 0, false);
  String* upper = String::toUpperCase(yWithDiaeresis);
  // The upper case of 0xFF is 0x178, decimal 376, so an 8-bit input has to produce a 16-bit
  // result.
  EXPECT_FALSE(upper->is8Bit());
  EXPECT_EQ(text(upper), "\\u376");
  String* micro = latin1("\xB5");
  EXPECT_EQ(String::toUpperCase(micro), micro) << "unchanged: the same string";
  EXPECT_EQ(String::toLowerCase(core->emptyString()), core->emptyString());
  EXPECT_EQ(text(String::toUpperCase(latin1("mIxEd \xE9"))), "MIXED \\u201");
  EXPECT_EQ(text(String::toLowerCase(utf16(u"\u0391BC"))), "\\u945bc");
}

TEST_F(StringTest, WhitespaceAndToNumber) {
  EXPECT_TRUE(core->emptyString()->isWhitespace());
  EXPECT_TRUE(latin1(" \t\r\n")->isWhitespace());
  EXPECT_FALSE(latin1(" \v")->isWhitespace());
  // White space on both sides is skipped and the hex prefix is accepted. Empty text is 0, but
  // "1e-" is NaN because leftover text that is no number spoils the whole conversion.
  EXPECT_EQ(latin1(" 0x1F ")->toNumber(), 31);
  EXPECT_EQ(core->emptyString()->toNumber(), 0);
  EXPECT_TRUE(std::isnan(latin1("1e-")->toNumber()));
}

TEST_F(StringTest, Utf8AndUtf16Views) {
  struct Case {
    const char* name;
    String* s;
    std::string utf8;
  };
  const char16_t loneHigh[] = {u'a', 0xD800};
  const char16_t highRun[] = {0xD800, u'a', 0xDBFF, 0xD800};
  // An unpaired surrogate has no UTF-8 form, so each one becomes U+FFFD, the bytes EF BF BD. The
  // run of high surrogates gives 3 + 1 + 3 + 3 = 10 bytes, which shows that two in a row are
  // replaced separately. The length counts bytes, not units.
  const Case cases[] = {
      {"null", nullptr, ""},
      {"empty", core->emptyString(), ""},
      {"ascii", latin1("abc"), "abc"},
      {"latin1", latin1("caf\xE9"), "caf\xC3\xA9"},
      {"wide", utf16(u"\u20AC\U0001F600"), "\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"trailing lone high surrogate", String::createUTF16(core, loneHigh, 2), "a\xEF\xBF\xBD"},
      {"trailing run of high surrogates", String::createUTF16(core, highRun, 4),
       "\xEF\xBF\xBD" "a\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    TempUtf8String view(c.s);
    EXPECT_EQ(std::string(view.c_str()), c.utf8) << c.name;
    EXPECT_EQ(view.length(), std::int32_t(c.utf8.size())) << c.name;
  }
  String* ascii = latin1("plain");
  // Creation from Latin-1 leaves the flag clear even for ASCII text. The view built in the block
  // below scans the units and stores what it learned in the string itself, which outlives the
  // view.
  EXPECT_EQ(ascii->flags() & String::k7Bit, 0u);
  { TempUtf8String view(ascii); }
  EXPECT_NE(ascii->flags() & String::k7Bit, 0u) << "the scan records that every unit is ASCII";

  TempUtf16String wide(latin1("h\xE9"));
  EXPECT_EQ(wide.length(), 2);
  EXPECT_EQ(std::u16string(wide.c_str()), u"h\u00E9");
  TempUtf16String none(nullptr);
  EXPECT_EQ(none.length(), 0);
  // A null string still gives a readable, terminated buffer of length 0, so a caller can use the
  // pointer without a check.
  EXPECT_EQ(none.c_str()[0], 0);

  StringDataPointer data(utf16(u"\u0100z"));
  EXPECT_FALSE(data.is8Bit());
  EXPECT_EQ(data[1], u'z');
}

TEST_F(StringTest, Utf8IndexView) {
  // Units: a, é, €, U+1F600 (two units), b.
  Utf8IndexView view(utf16(u"a\u00E9\u20AC\U0001F600b"));
  ASSERT_FALSE(view.isAllAscii());
  struct Case {
    std::int32_t unit, byte;
  };
  // The characters take 1, 2, 3, 4 and 1 bytes. Unit 3 therefore starts at byte 1 + 2 + 3 = 6, and
  // "b", unit 5 after the surrogate pair, at byte 10. The whole text is 6 units or 11 bytes.
  const Case cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 6}, {5, 10}};
  for (const Case& c : cases) EXPECT_EQ(view.byteIndexOf(c.unit), c.byte) << c.unit;
  for (const Case& c : cases) EXPECT_EQ(view.charIndexOf(c.byte), c.unit) << c.byte;
  // The lookups before this one left the view at the far end of the text, so this one has to go
  // backwards and still be right.
  EXPECT_EQ(view.byteIndexOf(2), 3) << "walking back resets the cursor";
  EXPECT_EQ(view.byteIndexOf(99), 99) << "past the end: unchanged";
  EXPECT_EQ(view.charIndexOf(11), 6) << "the end: the length in units";
  EXPECT_EQ(view.charIndexOf(99), 6) << "past the end: the walk stops at the end";

  Utf8IndexView ascii(latin1("abc"));
  EXPECT_TRUE(ascii.isAllAscii());
  EXPECT_EQ(ascii.byteIndexOf(2), 2);
}

TEST_F(StringTest, NumberWrappers) {
  EXPECT_EQ(text(MathUtils::convertDoubleToString(core, 0.1, 0, 15)), "0.1");
  // The double nearest to 1.005 lies slightly below it, so two decimals correctly give 1.00 and
  // not 1.01.
  EXPECT_EQ(text(MathUtils::convertDoubleToString(core, 1.005, MathUtils::DTOSTR_FIXED, 2)), "1.00");
  EXPECT_EQ(text(MathUtils::convertDoubleToStringRadix(core, -255, 2)), "-11111111");
  // A radix out of range is reported in two ways: null from the double conversion, the shared
  // empty string from the integer one. Callers cannot use one check for both.
  EXPECT_EQ(MathUtils::convertDoubleToStringRadix(core, 1, 37), nullptr);
  // The last argument asks for an unsigned reading, so -7 becomes 2^32 - 7 = 4294967289.
  EXPECT_EQ(text(MathUtils::convertIntegerToString(core, -7, true)), "4294967289");
  EXPECT_EQ(MathUtils::convertIntegerToStringRadix(core, 7, 1, false), core->emptyString());
  EXPECT_EQ(MathUtils::convertStringToNumber(utf16(u"\u2000 12 ")), 12);
  double out = 0;
  // The last argument is strictness. The lenient call takes the prefix "3.5e1", which is 35, and
  // ignores "xyz"; the strict call rejects the text because of it.
  EXPECT_TRUE(MathUtils::convertStringToDouble(latin1("3.5e1xyz"), out, false));
  EXPECT_EQ(out, 35);
  EXPECT_FALSE(MathUtils::convertStringToDouble(latin1("3.5e1xyz"), out, true));
  EXPECT_EQ(MathUtils::parseIntDigits(latin1("z"), 36, false), 35);
  EXPECT_TRUE(std::isnan(MathUtils::parseIntDigits(core->emptyString(), 0, false))) << "no digit";
}

}  // namespace
}  // namespace zemplar
