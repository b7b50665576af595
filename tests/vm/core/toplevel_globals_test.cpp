// tests/vm/core/toplevel_globals_test.cpp: the package-level functions of the
// builtin script: escape and unescape, the URI functions and their URIError,
// parseInt, parseFloat, isNaN, isFinite and isXMLName, called as the natives
// they are bound as (and once through the global object).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "gc/gc_heap.h"
#include "tests/vm/core/toplevel_test_support.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"

namespace {

using namespace zemplar;

// Null and the empty string both come out as empty text, so the loop needs no separate null check.
std::u16string units(const String* s) {
  std::u16string out;
  for (std::int32_t i = 0; s != nullptr && i < s->length(); ++i) out += s->codeUnitAt(i);
  return out;
}

class GlobalsTest : public ::testing::Test {
 protected:
  // Passes the size explicitly, so a NUL inside the text is kept. The round trip below depends on
  // this, as its text begins with unit 0.
  String* make(const std::u16string& text) { return f.core->newStringUTF16(text.data(), std::int32_t(text.size())); }
  ScriptObject* global() { return f.global(); }

  vm_test::ToplevelFixture f;
};

using Coder = String* (*)(ScriptObject*, String*);

TEST_F(GlobalsTest, EscapeAndUnescape) {
  struct Case {
    const char* name;
    Coder coder;
    std::u16string in;
    std::u16string out;
  };
  // Units below 256 take the two-digit form and wider ones %u with four digits. `unescape` copies
  // whatever is not a complete escape: "%u20A" has only three digits after the u, and "u2" is no
  // hex pair, so the text stays as it is. In "a%41u" the two digits are complete and the final u
  // is plain text.
  const Case cases[] = {
      {"space", &Toplevel::escape, u"a b", u"a%20b"},
      {"latin1_two_digits", &Toplevel::escape, u"\u00e9", u"%E9"},
      {"wide_four_digits", &Toplevel::escape, u"\u20ac", u"%u20AC"},
      {"safe_set_unchanged", &Toplevel::escape, u"Az09@*_+-./", u"Az09@*_+-./"},
      {"unsafe_ascii", &Toplevel::escape, u"~!#\n", u"%7E%21%23%0A"},
      {"lone_surrogate", &Toplevel::escape, u"\xd800", u"%uD800"},
      {"unescape_four", &Toplevel::unescape, u"%u20AC", u"\u20ac"},
      {"unescape_two", &Toplevel::unescape, u"%E9x", u"\u00e9x"},
      {"lower_case_digits", &Toplevel::unescape, u"%e9%u20ac!", u"\u00e9\u20ac!"},
      {"bad_digits_kept", &Toplevel::unescape, u"%zz%", u"%zz%"},
      {"u_near_the_end_reads_two_digits", &Toplevel::unescape, u"%u20A", u"%u20A"},
      {"u_near_the_end_two_digit_form", &Toplevel::unescape, u"a%41u", u"aAu"},
      {"half_escape", &Toplevel::unescape, u"%4", u"%4"},
      {"empty", &Toplevel::unescape, u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(units(c.coder(global(), make(c.in))), c.out) << c.name;
  // A null String is the text "null".
  EXPECT_EQ(units(Toplevel::escape(global(), nullptr)), u"null");
  // escape and unescape are inverse on any text.
  std::u16string all;
  // Covers 768 consecutive units, from NUL up to 0x2FF, so both escape forms and "%" itself take
  // part. The surrogates added next are escaped one unit at a time, as this coder does not combine
  // pairs.
  for (char16_t c = 0; c < 0x300; ++c) all += c;
  all += u"\xd83d\xde00\xffff";
  EXPECT_EQ(units(Toplevel::unescape(global(), Toplevel::escape(global(), make(all)))), all);
}

TEST_F(GlobalsTest, UriFunctions) {
  struct Case {
    const char* name;
    Coder coder;
    std::u16string in;
    std::u16string out;  // empty with `fails`: URIError 1052
    bool fails = false;
  };
  // `decodeURI` leaves an escape alone when it stands for a reserved character, in its original
  // spelling: "%3B%3b%41" becomes "%3B%3bA", while the component form decodes %3B to ";". The
  // failing rows break UTF-8 in different ways: C0 80 is an overlong NUL, 0x41 is no continuation
  // byte, and F4 90 80 80 would be U+110000, one past the last code point.
  const Case cases[] = {
      {"reserved_kept", &Toplevel::encodeURI, u";/?:@&=+$,#", u";/?:@&=+$,#"},
      {"reserved_escaped_in_components", &Toplevel::encodeURIComponent, u";/?:@&=+$,#",
       u"%3B%2F%3F%3A%40%26%3D%2B%24%2C%23"},
      {"unreserved_kept", &Toplevel::encodeURIComponent, u"aZ9-_.!~*'()", u"aZ9-_.!~*'()"},
      {"two_and_three_bytes", &Toplevel::encodeURI, u"\u00e9 \u20ac", u"%C3%A9%20%E2%82%AC"},
      {"surrogate_pair", &Toplevel::encodeURIComponent, u"\xd83d\xde00", u"%F0%9F%98%80"},
      {"lone_low_surrogate", &Toplevel::encodeURIComponent, u"\xdc00", u"", true},
      {"high_surrogate_at_end", &Toplevel::encodeURI, u"a\xd800", u"", true},
      {"high_surrogate_then_letter", &Toplevel::encodeURI, u"\xd800x", u"", true},
      {"reserved_escape_kept", &Toplevel::decodeURI, u"%3B%3b%41", u"%3B%3bA"},
      {"reserved_escape_decoded", &Toplevel::decodeURIComponent, u"%3B%41", u";A"},
      {"four_bytes_to_pair", &Toplevel::decodeURI, u"%F0%9F%98%80", u"\xd83d\xde00"},
      {"three_bytes", &Toplevel::decodeURIComponent, u"x%E2%82%ACy", u"x\u20acy"},
      {"overlong", &Toplevel::decodeURI, u"%C0%80", u"", true},
      {"overlong_three", &Toplevel::decodeURI, u"%E0%80%80", u"", true},
      {"incomplete", &Toplevel::decodeURI, u"%E2%82", u"", true},
      {"bad_continuation", &Toplevel::decodeURI, u"%E2%41%41", u"", true},
      {"continuation_first", &Toplevel::decodeURI, u"%80", u"", true},
      {"five_byte_lead", &Toplevel::decodeURI, u"%F8%80%80%80%80", u"", true},
      {"beyond_unicode", &Toplevel::decodeURIComponent, u"%F4%90%80%80", u"", true},
      {"bad_hex", &Toplevel::decodeURI, u"%G1", u"", true},
      {"percent_at_end", &Toplevel::decodeURI, u"abc%", u"", true},
      {"plain", &Toplevel::decodeURI, u"plain text", u"plain text"},
  };
  for (const Case& c : cases) {
    String* result = nullptr;
    // The coder runs inside the lambda so that a script error comes back as data. `result` lives
    // outside it, and when the call throws it is never assigned, which is why failing rows skip
    // the text check.
    const vm_test::ThrownError e = vm_test::thrownBy(f.core, [&] { result = c.coder(global(), make(c.in)); });
    if (c.fails) {
      EXPECT_EQ(e.className, "URIError") << c.name;
      EXPECT_EQ(e.id, 1052) << c.name;
      continue;
    }
    EXPECT_FALSE(e.thrown) << c.name;
    EXPECT_EQ(units(result), c.out) << c.name;
  }
  // The message names the function.
  f.core->setDebugger(vm_test::debuggerStandIn(f.core));
  const vm_test::ThrownError e =
      vm_test::thrownBy(f.core, [&] { static_cast<void>(Toplevel::decodeURIComponent(global(), make(u"%C0%80"))); });
  EXPECT_EQ(e.message, "Error #1052: Invalid URI passed to decodeURIComponent function.");
  f.core->setDebugger(nullptr);
  // Encoding and decoding are inverse for well-formed text.
  const std::u16string text = u"a b/?\u00e9\u20ac\xd83d\xde00;#";
  EXPECT_EQ(units(Toplevel::decodeURI(global(), Toplevel::encodeURI(global(), make(text)))), text);
  EXPECT_EQ(units(Toplevel::decodeURIComponent(global(), Toplevel::encodeURIComponent(global(), make(text)))), text);
}

// A result past what the heap's hard limit leaves is the catchable Error
// 1000 before its buffer is made, where the heap would end the player: escape
// grows a text sixfold, the URI encoding ninefold, and unescaping a wide
// unit makes the whole text two bytes a unit. Text within the bound codes as
// before, and so does all of it once the limit is lifted.
TEST_F(GlobalsTest, ResultsPastTheHeapLimitAreTheOutOfMemoryError) {
  // About a million units. The inputs are made before the limit is set, because their own memory
  // must already be part of the heap size the limit is based on.
  constexpr std::size_t kUnits = std::size_t(1) << 20;
  String* euros = make(std::u16string(kUnits, u'\u20ac'));
  // One wide unit and then 3 * 2^20 ASCII ones. At one byte a unit the decoded text would take 3
  // MB and fit under the 4 MB margin; the leading U+0100 makes it two bytes a unit, about 6 MB,
  // which does not.
  String* escapedWide = make(u"%u0100" + std::u16string(3 * kUnits, u'a'));
  String* encodedWide = make(u"%C4%80" + std::u16string(3 * kUnits, u'a'));
  String* fewEuros = make(std::u16string(kUnits / 16, u'\u20ac'));

  Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance();
  const std::uint32_t hard = heap->getConfig().heapLimit;
  const std::uint32_t soft = heap->getConfig().heapSoftLimit;
  // Puts the old limits back on every way out of the test, an exception included. The heap is a
  // process-wide instance, so a limit left behind would affect the tests that follow.
  struct Restore {
    Vxgc::GCHeap* heap;
    std::uint32_t hard, soft;
    ~Restore() { heap->setPageLimits(hard, soft); }
  } restore{heap, hard, soft};
  // 4 MB above the pages the heap holds now: texts up to a million units.
  heap->setPageLimits(heap->getTotalHeapSize() + 1024, 0);
  struct Case {
    const char* name;
    Coder coder;
    String* in;
  };
  // Each euro sign becomes the six units of %u20AC or the nine of %E2%82%AC, so the results would
  // be about 6.3 and 9.4 million units.
  const Case past[] = {
      {"escape_sixfold", &Toplevel::escape, euros},
      {"encode_uri_ninefold", &Toplevel::encodeURI, euros},
      {"encode_uri_component_ninefold", &Toplevel::encodeURIComponent, euros},
      {"unescape_wide", &Toplevel::unescape, escapedWide},
      {"decode_uri_wide", &Toplevel::decodeURI, encodedWide},
      {"decode_uri_component_wide", &Toplevel::decodeURIComponent, encodedWide},
  };
  for (const Case& c : past) {
    const vm_test::ThrownError e = vm_test::thrownBy(f.core, [&] { static_cast<void>(c.coder(global(), c.in)); });
    EXPECT_EQ(e.className, "Error") << c.name;
    EXPECT_EQ(e.id, 1000) << c.name;
  }
  // 65536 euro signs give 393216 units, well under the margin. The limit is still in force here,
  // so this shows that it rejects by size and not every call.
  EXPECT_EQ(Toplevel::escape(global(), fewEuros)->length(), std::int32_t(kUnits / 16 * 6)) << "within the bound";

  // Lifted by hand rather than left to the guard, since the results below are the ones the limit
  // refused. They show that the earlier errors did no lasting harm to the inputs or the heap.
  heap->setPageLimits(hard, soft);
  EXPECT_EQ(Toplevel::escape(global(), euros)->length(), std::int32_t(kUnits * 6));
  EXPECT_EQ(Toplevel::encodeURI(global(), euros)->length(), std::int32_t(kUnits * 9));
  EXPECT_EQ(units(Toplevel::unescape(global(), escapedWide)), u"\u0100" + std::u16string(3 * kUnits, u'a'));
}


// The bound is exact and counts the pages the heap holds, free or not (the
// hard limit bounds those): a result of exactly textUnitLimit units is made,
// one unit more is Error 1000 instead of a heap that cannot grow ending the
// player. Each block codes to 1024 units through every width of its coder.
TEST_F(GlobalsTest, ResultsAtTheHeapBoundAreMadeAndOneUnitMoreIsTheOutOfMemoryError) {
  // 1024 blocks of 1024 units make 1048576 units, set against a margin of 1024 pages. The bound
  // thus works out at 1024 units for each page left.
  constexpr std::size_t kBlocks = 1024;  // the result: kBlocks pages' worth of units
  const auto repeat = [](const std::u16string& block, std::size_t n) {
    std::u16string out;
    for (std::size_t i = 0; i < n; ++i) out += block;
    return out;
  };
  // Sums to 600 + 300 + 124 = 1024 units: six for each euro sign, three for each space, one for
  // each plain letter. Changing a count here needs a matching change elsewhere in the block.
  const std::u16string escapeBlock =  // 100 x 6 + 100 x 3 + 124 x 1
      std::u16string(100, u'\u20ac') + std::u16string(100, u' ') + std::u16string(124, u'a');
  // Sums to 450 + 300 + 120 + 90 + 64 = 1024. The emoji counts as one code point of four bytes, so
  // its surrogate pair yields twelve units, not two separate escapes.
  const std::u16string encodeBlock =  // 50 x 9 + 50 x 6 + 10 x 12 + 30 x 3 + 64 x 1
      std::u16string(50, u'\u20ac') + std::u16string(50, u'\u00e9') + repeat(u"\U0001F600", 10) +
      std::u16string(30, u' ') + std::u16string(64, u'a');
  const std::u16string unescapeBlock = repeat(u"%u20AC", 1024);
  // Decodes to 512 euro signs and 512 letters "A", so 1024 units again although the input is far
  // longer. The bound must be measured on the result and not on the input.
  const std::u16string decodeBlock = repeat(u"%E2%82%AC", 512) + repeat(u"%41", 512);
  struct Case {
    const char* name;
    Coder coder;
    std::u16string in;
    std::u16string more;
  };
  // `more` is the text added to go past the bound. A letter adds one unit, the tightest overshoot
  // possible, while the space in the second row adds the three units of "%20".
  const Case cases[] = {
      {"escape", &Toplevel::escape, repeat(escapeBlock, kBlocks), u"a"},
      {"escape_a_byte_more", &Toplevel::escape, repeat(escapeBlock, kBlocks), u" "},
      {"encode_uri", &Toplevel::encodeURI, repeat(encodeBlock, kBlocks), u"a"},
      {"encode_uri_component", &Toplevel::encodeURIComponent, repeat(encodeBlock, kBlocks), u"a"},
      {"unescape", &Toplevel::unescape, repeat(unescapeBlock, kBlocks), u"a"},
      {"decode_uri", &Toplevel::decodeURI, repeat(decodeBlock, kBlocks), u"a"},
      {"decode_uri_component", &Toplevel::decodeURIComponent, repeat(decodeBlock, kBlocks), u"a"},
  };
  Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance();
  const std::uint32_t hard = heap->getConfig().heapLimit;
  const std::uint32_t soft = heap->getConfig().heapSoftLimit;
  struct Restore {
    Vxgc::GCHeap* heap;
    std::uint32_t hard, soft;
    ~Restore() { heap->setPageLimits(hard, soft); }
  } restore{heap, hard, soft};
  for (const Case& c : cases) {
    // Both inputs and the expected text are made under the normal limits. Allocating them after
    // the limit is set would eat into the margin and move the edge.
    String* edge = make(c.in);
    String* past = make(c.in + c.more);
    const std::u16string expected = units(c.coder(global(), edge));
    EXPECT_EQ(expected.size(), kBlocks * 1024) << c.name;
    // Leaves exactly 1024 pages above what the heap holds at this moment, just enough for the edge
    // result.
    heap->setPageLimits(heap->getTotalHeapSize() + kBlocks, 0);
    String* made = nullptr;
    const vm_test::ThrownError atEdge = vm_test::thrownBy(f.core, [&] { made = c.coder(global(), edge); });
    EXPECT_FALSE(atEdge.thrown) << c.name;
    if (made != nullptr) EXPECT_EQ(units(made), expected) << c.name;
    // The first call may have grown the heap, so the old limit no longer marks the edge. It is
    // lifted and then set afresh from the current size, which gives the second call the same
    // margin as the first.
    heap->setPageLimits(hard, soft);
    heap->setPageLimits(heap->getTotalHeapSize() + kBlocks, 0);
    const vm_test::ThrownError pastEdge = vm_test::thrownBy(f.core, [&] { static_cast<void>(c.coder(global(), past)); });
    EXPECT_EQ(pastEdge.id, 1000) << c.name;
    heap->setPageLimits(hard, soft);
  }
}

TEST_F(GlobalsTest, NumberParsingAndTests) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct IntCase {
    std::u16string in;
    std::int32_t radix;
    double out;
  };
  // Radix 0 lets the text decide: "0x1F" is 31, whereas radix 10 stops at the x and gives 0. Radix
  // 1 and 37 are out of range and give NaN. Leading U+3000 and U+2028 are skipped as white space,
  // but U+00A0 is not, so that row has no digit to start with.
  const IntCase ints[] = {
      {u" 0x1F", 0, 31}, {u"0x1F", 10, 0}, {u"0x1F", 16, 31}, {u"12abc", 0, 12},
      {u"", 0, nan},     {u"12", 37, nan}, {u"12", 1, nan},   {u"\u3000\u2028-ff", 16, -255},
      {u"z", 36, 35},    {u"-", 0, nan},   {u"  +7", 0, 7},   {u"\u00a012", 0, nan},
  };
  for (const IntCase& c : ints) {
    const double got = Toplevel::parseInt(global(), make(c.in), c.radix);
    // NaN is unequal to itself, so an equality check could not pass for these rows.
    if (std::isnan(c.out)) {
      EXPECT_TRUE(std::isnan(got)) << "parseInt radix " << c.radix;
    } else {
      EXPECT_EQ(got, c.out) << "parseInt radix " << c.radix;
    }
  }
  // Minus zero equals zero, so only the sign bit can show that the sign of "-0" was kept.
  EXPECT_TRUE(std::signbit(Toplevel::parseInt(global(), make(u"-0"), 0)));

  struct FloatCase {
    std::u16string in;
    double out;
  };
  // The longest numeric prefix counts: "1e" gives 1 because an exponent without digits is dropped,
  // and "3.5e2xyz" gives 350. Text without a number in front, blank text included, gives NaN.
  const FloatCase floats[] = {
      {u"3.5e2xyz", 350}, {u".5", 0.5},         {u"-Infinity", -inf}, {u"abc", nan}, {u"", nan},
      {u"  \t", nan},     {u" -1.5e-1", -0.15}, {u"12abc", 12},       {u"1e", 1},
  };
  for (const FloatCase& c : floats) {
    const double got = Toplevel::parseFloat(global(), make(c.in));
    if (std::isnan(c.out)) {
      EXPECT_TRUE(std::isnan(got));
    } else {
      EXPECT_EQ(got, c.out);
    }
  }
  EXPECT_TRUE(std::isnan(Toplevel::parseFloat(global(), nullptr))) << "the text null";

  EXPECT_TRUE(Toplevel::isNaN(global(), nan));
  EXPECT_FALSE(Toplevel::isNaN(global(), inf));
  for (double d : {inf, -inf, nan}) EXPECT_FALSE(Toplevel::isFinite(global(), d));
  for (double d : {0.0, -0.0, 1e308}) EXPECT_TRUE(Toplevel::isFinite(global(), d));
}

TEST_F(GlobalsTest, XmlNames) {
  struct Case {
    Atom value;
    bool name;
  };
  // Null and undefined are refused as values, although their texts "null" and "undefined" would be
  // well-formed names. Other values are judged by their text: true passes as "true", and 5 fails
  // because a name cannot start with a digit. A colon is refused as well, so a prefixed name does
  // not count.
  const Case cases[] = {
      {vm_test::str(f.core, "a.b-c"), true},
      {vm_test::str(f.core, "_x1"), true},
      {vm_test::str(f.core, "1a"), false},
      {vm_test::str(f.core, "a:b"), false},
      {vm_test::str(f.core, ""), false},
      {make(u"\u00e9t\u00e9")->toAtom(), true},
      {atom::kNullObject, false},
      {atom::kUndefined, false},
      {atom::fromInteger(5), false},
      {atom::kTrue, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Toplevel::isXMLName(global(), c.value), c.name) << vm_test::text(f.core->atomToString(c.value));
}

TEST_F(GlobalsTest, BoundAsNativesOfTheGlobalObject) {
  // The global object's escape is the native above, reached through the
  // builtin block's binding tables.
  const Atom escape = f.toplevel->getPublicProperty(global()->toAtom(), f.core->internStringLatin1("escape"));
  // Stops the test here if the lookup found no object, since the next step turns the atom into a
  // pointer and calls through it.
  ASSERT_TRUE(atom::isNonNull(escape, AtomKind::Object));
  // Slot 0 holds the receiver and the arguments follow. The count passed to `call` leaves the
  // receiver out: 1 for this array of two, and 2 for the array of three below.
  Atom argv[2] = {global()->toAtom(), vm_test::str(f.core, "a b")};
  EXPECT_EQ(vm_test::text(f.core->atomToString(atom::pointer<ScriptObject>(escape)->call(1, argv))), "a%20b");
  const Atom parseInt = f.toplevel->getPublicProperty(global()->toAtom(), f.core->internStringLatin1("parseInt"));
  Atom args[3] = {global()->toAtom(), vm_test::str(f.core, "ff"), atom::fromInteger(16)};
  // Compares atoms directly: the native computes a double, yet the call must hand back 255 as an
  // integer atom, not as a boxed number of equal value.
  EXPECT_EQ(atom::pointer<ScriptObject>(parseInt)->call(2, args), atom::fromInteger(255));
}

}  // namespace
