// Collators and case converters: attributes and the options that reach the
// platform, modes, empty texts, word lists sorted as ICU's own collator
// sorts them, and case conversion measured on the converted text.
#include "api/system/locale/locale_collation.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "api/system/locale/locale_status.h"
#include "tests/api/system/locale/locale_test_support.h"

namespace {

// The request record is a temporary that is released when the return statement ends, so the
// collator handed back is used after its request is gone. The status is dropped; a failed open
// would show only as an empty owner.
LocaleOwner<LocaleCollator> openCollator(const char* id) {
  std::int32_t status = 0;
  return LocaleOwner<LocaleCollator>(localeCollatorOpen(makeRecord(id).get(), &status));
}

TEST(LocaleCollationTest, EmptyTextsOrderByLengthWithoutThePlatform) {
  LocaleTestScope user;
  // Destruction runs in reverse order: the collator goes first, then the scope, then the platform.
  // Declaring the platform first keeps it alive for as long as the scope and the collator refer to
  // it.
  RecordingPlatform platform;
  ScopedLocalePlatform scope(platform);
  const LocaleOwner<LocaleCollator> collator = openCollator("en-US");
  struct Case {
    // A length of -1 means that the text ends at its 0 unit; other lengths are upper bounds in
    // char16_t units.
    const char16_t* a;
    std::int32_t lengthA;
    const char16_t* b;
    std::int32_t lengthB;
    std::int32_t order;
  };
  const Case cases[] = {
      {u"", -1, u"a", -1, -1},     {u"a", -1, u"", -1, 1},
      {u"", -1, u"", -1, 0},       {u"abc", 0, u"b", 1, -1},  // a length of 0 is empty
      {u"\0abc", 4, u"b", -1, -1},                            // so is a text that starts with its 0
  };
  for (const Case& c : cases) {
    // Starting at -1 proves that a successful call writes the status itself, since a call that
    // left it alone would fail the check for 0.
    std::int32_t status = -1;
    EXPECT_EQ(localeCollatorCompare(collator.get(), c.a, c.lengthA, c.b, c.lengthB, &status), c.order);
    EXPECT_EQ(status, 0);
  }
  // The count is still zero after five successful calls, so a comparison with an empty side is
  // decided without the platform.
  EXPECT_EQ(platform.comparisons, 0);
  std::int32_t status = 0;
  // Both texts shrink to "ab", one through its inner 0 unit and one through its length of 2. The
  // platform count then rises to 1, so equal texts that are not empty still go to the platform.
  EXPECT_EQ(localeCollatorCompare(collator.get(), u"ab\0zz", 5, u"ab", 2, &status), 0) << "stops at the 0 unit";
  EXPECT_EQ(platform.comparisons, 1);
  // A result of 0 also means equal, so a caller can tell this failure from a match only by the
  // status.
  EXPECT_EQ(localeCollatorCompare(nullptr, u"a", -1, u"b", -1, &status), 0);
  EXPECT_EQ(status, kLocaleStatusIllegalArgument);
  EXPECT_EQ(localeCollatorEquals(collator.get(), u"a", -1, nullptr, -1, &status), 0);
  EXPECT_EQ(status, kLocaleStatusIllegalArgument);
}

// A platform that cannot prepare a comparison fails the call: the texts are
// not reported equal.
TEST(LocaleCollationTest, AComparisonThePlatformCannotPrepareFails) {
  LocaleTestScope user;
  RecordingPlatform platform;
  // Set before the collator is opened and first used, so the refusal is in force whenever the
  // comparison gets prepared.
  platform.refuseComparators = true;
  ScopedLocalePlatform scope(platform);
  const LocaleOwner<LocaleCollator> collator = openCollator("en-US");
  std::int32_t status = 0;
  // The two calls fail with the same 0 but it reads differently: from compare it looks like equal,
  // from equals like not equal. The status is what marks both as failures.
  EXPECT_EQ(localeCollatorCompare(collator.get(), u"a", -1, u"b", -1, &status), 0);
  EXPECT_EQ(status, kLocaleStatusPlatformFailed);
  EXPECT_EQ(localeCollatorEquals(collator.get(), u"a", -1, u"b", -1, &status), 0);
  EXPECT_EQ(status, kLocaleStatusPlatformFailed);
  // The same collator is used again, which shows that a failed preparation is not remembered.
  platform.refuseComparators = false;
  EXPECT_EQ(localeCollatorCompare(collator.get(), u"a", -1, u"b", -1, &status), -1) << "the next call prepares again";
  EXPECT_EQ(status, 0);
}

// A given length may run past a text that a 0 unit ends first: each text
// lies in a block that ends at its 0 unit (so ASan sees any read behind
// it), compared under a length far past the block, and orders as its
// units in front of the 0 do. Prefixes of two words that share their start
// and differ in case meet the platform with every pair of ends.
TEST(LocaleCollationTest, GivenLengthsEndAtTheZeroUnitWithoutReadingPastIt) {
  LocaleTestScope user;
  const LocaleOwner<LocaleCollator> collator = openCollator("de-DE");
  const std::u16string word1 = u"Apfelbaum";
  const std::u16string word2 = u"apfelb\u00E4ume";
  const auto blockEndingAtZero = [](const std::u16string& word, std::size_t zeroAt) {
    // One unit more than the prefix: zeroAt 3 of "Apfelbaum" gives a block of 4 units, "Apf" and
    // the 0, with nothing readable behind it.
    auto block = std::make_unique<char16_t[]>(zeroAt + 1);
    std::copy_n(word.data(), zeroAt, block.get());
    block[zeroAt] = 0;
    return block;
  };
  // Both ends start at 1 because empty texts never reach the platform. With 9 and 10 units this
  // gives 90 pairs of prefixes.
  for (std::size_t end1 = 1; end1 <= word1.size(); ++end1) {
    for (std::size_t end2 = 1; end2 <= word2.size(); ++end2) {
      const auto text1 = blockEndingAtZero(word1, end1);
      const auto text2 = blockEndingAtZero(word2, end2);
      std::int32_t status = 0;
      // The reference result comes from the full words with exact lengths. No 0 unit lies inside
      // those lengths, so here the length alone ends the text.
      const std::int32_t expected = localeCollatorCompare(collator.get(), word1.data(), std::int32_t(end1),
                                                          word2.data(), std::int32_t(end2), &status);
      // The largest block has 11 units, so 64 is past the end for all pairs.
      EXPECT_EQ(localeCollatorCompare(collator.get(), text1.get(), 64, text2.get(), 64, &status), expected)
          << end1 << " " << end2;
      // Swapping the texts must flip the sign, and 0 stays 0. The second length differs from 64
      // but still runs 39 units past its block, so the two sides have unequal bounds.
      EXPECT_EQ(localeCollatorCompare(collator.get(), text2.get(), 64, text1.get(), std::int32_t(end1 + 40), &status),
                -expected)
          << end1 << " " << end2;
      EXPECT_EQ(localeCollatorCompare(collator.get(), text1.get(), -1, text2.get(), 64, &status), expected)
          << end1 << " " << end2 << ": one text ends at its 0 unit alone";
      EXPECT_EQ(status, 0);
    }
  }
}

TEST(LocaleCollationTest, AttributesBecomeThePlatformsOptions) {
  LocaleTestScope user;
  struct Case {
    const char* name;
    std::vector<std::int32_t> attributes;
    bool localeAware;
    std::uint32_t options;
    // Status left by the last attribute set, as the loop below reuses one variable for all of
    // them.
    std::int32_t lastStatus;
  };
  // 0x20 is present in all rows, and supported attributes add their bits to it: case 0x01, numeric
  // 0x40, diacritics 0x80, width 0x100. Case with numeric is therefore 0x20 + 0x01 + 0x40 = 0x61.
  // An unsupported attribute leaves 0x20 unchanged.
  const Case cases[] = {
      {"none", {}, true, 0x20, 0},
      {"ignore_case", {kCollatorIgnoreCase}, true, 0x21, 0},
      {"ignore_case_numeric", {kCollatorIgnoreCase, kCollatorNumericComparison}, true, 0x61, 0},
      {"diacritics", {kCollatorIgnoreDiacritics}, true, 0xA0, 0},
      {"width", {kCollatorIgnoreCharacterWidth}, true, 0x120, 0},
      {"symbols", {kCollatorIgnoreSymbols}, true, 0x20, kLocaleStatusUnsupported},
      {"kana", {kCollatorIgnoreKanaType}, true, 0x20, kLocaleStatusUnsupported},
      {"diacritics_without_locale_compare", {kCollatorIgnoreDiacritics}, false, 0x20, kLocaleStatusUnsupported},
      {"width_without_locale_compare", {kCollatorIgnoreCharacterWidth}, false, 0x20, kLocaleStatusUnsupported},
  };
  for (const Case& c : cases) {
    // A new platform per case keeps the options recorded for one case from being read in the next.
    RecordingPlatform platform;
    // The feature is set before the collator exists, so it holds whether it is read at the open,
    // at the attribute call or at the comparison.
    platform.platformFeatures.localeAwareComparison = c.localeAware;
    ScopedLocalePlatform scope(platform);
    const LocaleOwner<LocaleCollator> collator = openCollator("en-US");
    std::int32_t status = 0;
    for (std::int32_t attribute : c.attributes) localeCollatorSetAttribute(collator.get(), attribute, 1, &status);
    EXPECT_EQ(status, c.lastStatus) << c.name;
    (void)localeCollatorCompare(collator.get(), u"a", -1, u"b", -1, &status);
    // The comparison above runs for its side effect: it hands the options to the platform. Its
    // texts must not be empty, or nothing would be recorded.
    EXPECT_EQ(platform.lastOptions, c.options) << c.name;
    // An attribute reported as unsupported is still kept: symbols reads back as 1 although the
    // platform's options stay at 0x20.
    for (std::int32_t attribute : c.attributes)
      EXPECT_EQ(localeCollatorGetAttribute(collator.get(), attribute, &status), 1) << c.name << ": stored";
  }
}

TEST(LocaleCollationTest, AttributeValuesAndModes) {
  LocaleTestScope user;
  const LocaleOwner<LocaleCollator> collator = openCollator("en-US");
  std::int32_t status = 0;
  // A valid attribute goes in first, so that "unchanged" below is tested against a value other
  // than zero.
  localeCollatorSetAttribute(collator.get(), kCollatorNumericComparison, 1, &status);
  // An attribute must be exactly one bit from 1 to 32: 0 has none, 3 has two, 64 lies above the
  // range and -1 has all bits set.
  for (std::int32_t invalid : {0, 3, 64, -1}) {
    localeCollatorSetAttribute(collator.get(), invalid, 1, &status);
    EXPECT_EQ(status, kLocaleStatusIllegalArgument) << invalid;
    EXPECT_EQ(collator->attributes, std::uint32_t(kCollatorNumericComparison)) << invalid << ": unchanged";
    EXPECT_EQ(localeCollatorGetAttribute(collator.get(), invalid, &status), 0);
    EXPECT_EQ(status, kLocaleStatusIllegalArgument);
  }
  localeCollatorSetMode(collator.get(), 1, &status);
  EXPECT_EQ(status, 0) << "the unsupported switches report elsewhere";
  // Mode 1 switches on the five low bits, 31 in total, and leaves 32 off.
  EXPECT_EQ(collator->attributes, 1u | 2u | 4u | 8u | 16u);
  localeCollatorSetMode(collator.get(), 0, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(collator->attributes, 0u);
  localeCollatorSetMode(collator.get(), 2, &status);
  EXPECT_EQ(status, kLocaleStatusIllegalArgument);
  localeCollatorSetMode(nullptr, 1, &status);
  EXPECT_EQ(status, kLocaleStatusIllegalArgument);
  EXPECT_FALSE(localeCollatorIsAttribute(3));
  EXPECT_TRUE(localeCollatorIsAttribute(32));
}

TEST(LocaleCollationTest, ComparisonsFollowTheAttributes) {
  LocaleTestScope user;
  const LocaleOwner<LocaleCollator> collator = openCollator("en-US");
  std::int32_t status = 0;
  const auto compare = [&](const char16_t* a, const char16_t* b) {
    return localeCollatorCompare(collator.get(), a, -1, b, -1, &status);
  };
  // Without attributes lower case sorts before upper case, and digits compare one by one, so
  // "item10" precedes "item9" because 1 is less than 9.
  EXPECT_EQ(compare(u"a", u"A"), -1);
  EXPECT_EQ(compare(u"item10", u"item9"), -1);
  EXPECT_EQ(compare(u"r\u00E9sum\u00E9", u"resume"), 1);
  EXPECT_EQ(compare(u"\uFF21", u"A"), 1);
  localeCollatorSetAttribute(collator.get(), kCollatorIgnoreCase, 1, &status);
  EXPECT_EQ(compare(u"a", u"A"), 0);
  EXPECT_EQ(localeCollatorEquals(collator.get(), u"Hello", -1, u"hELLO", -1, &status), 1);
  localeCollatorSetAttribute(collator.get(), kCollatorNumericComparison, 1, &status);
  // The digits now count as whole numbers, and 10 is greater than 9.
  EXPECT_EQ(compare(u"item10", u"item9"), 1);
  // Mode 0 clears the earlier attributes, so the next results depend on one attribute alone. If
  // ignoring case were still set, "a" and "A" would compare as equal below.
  localeCollatorSetMode(collator.get(), 0, &status);
  localeCollatorSetAttribute(collator.get(), kCollatorIgnoreDiacritics, 1, &status);
  EXPECT_EQ(compare(u"r\u00E9sum\u00E9", u"resume"), 0);
  EXPECT_EQ(compare(u"a", u"A"), -1) << "case still counts";
  localeCollatorSetMode(collator.get(), 0, &status);
  localeCollatorSetAttribute(collator.get(), kCollatorIgnoreCharacterWidth, 1, &status);
  EXPECT_EQ(compare(u"\uFF21", u"A"), 0);
  EXPECT_EQ(compare(u"a", u"A"), -1) << "case still counts";
}

// Sorts words with a comparison.
template <typename Compare>
std::vector<std::u16string> sorted(std::vector<std::u16string> words, Compare compare) {
  // The sort must be stable: words that compare as equal, such as "zebra" and "Zebra" when case is
  // ignored, keep their input order. Otherwise two lists could differ although both comparisons
  // agree.
  std::stable_sort(words.begin(), words.end(),
                   [&](const std::u16string& a, const std::u16string& b) { return compare(a, b) < 0; });
  return words;
}

TEST(LocaleCollationTest, WordListsSortAsIcuSortsThem) {
  LocaleTestScope user;
  struct Case {
    const char* locale;
    std::uint32_t attributes;
    std::vector<std::u16string> words;
  };
  // The lists are out of order on purpose and hold words that differ only in case, accents or
  // digits, so that the attributes have something to act on.
  const std::vector<std::u16string> swedish = {u"\u00F6rn", u"apa",     u"zebra", u"\u00E5sna",   u"\u00E4rlig",
                                               u"Zebra",    u"vattnet", u"wasa",  u"\u00C5ngest", u"\u00E4ra",
                                               u"\u00F6de", u"Apa",     u"ysop",  u"\u00FCber",   u"v\u00E5g"};
  const std::vector<std::u16string> german = {u"\u00C4pfel", u"Apfel",       u"Zucker",      u"\u00D6l", u"Ofen",
                                              u"\u00DCber",  u"Ufer",        u"Stra\u00DFe", u"Strasse", u"m\u00FCde",
                                              u"Mutter",     u"M\u00FCller", u"apfel",       u"item10",  u"item9"};
  const Case cases[] = {
      {"sv-SE", 0, swedish},
      {"sv-SE", kCollatorIgnoreCase, swedish},
      {"de-DE", 0, german},
      {"de-DE", kCollatorIgnoreDiacritics, german},
      {"de-DE", kCollatorNumericComparison | kCollatorIgnoreCase, german},
  };
  for (const Case& c : cases) {
    const LocaleOwner<LocaleCollator> collator = openCollator(c.locale);
    std::int32_t status = 0;
    // The mask is split into single bits because the setter refuses combined values; case with
    // numeric becomes two calls.
    for (std::uint32_t bit = 1; bit <= 32; bit <<= 1)
      if (c.attributes & bit) localeCollatorSetAttribute(collator.get(), std::int32_t(bit), 1, &status);
    UErrorCode error = U_ZERO_ERROR;
    // ICU is opened with the locale the collator actually resolved to, not the requested name, so
    // both sides sort by the same locale.
    UCollator* icu = ucol_open(collator->binding.actual->platformLocale->identifier().c_str(), &error);
    ASSERT_TRUE(U_SUCCESS(error));
    // ICU gets the collator's own options, after the attributes were set, so both lists are sorted
    // under the same rules.
    configureIcuCollator(icu, *collator->compareOptions);
    const auto ours = sorted(c.words, [&](const std::u16string& a, const std::u16string& b) {
      return localeCollatorCompare(collator.get(), a.data(), std::int32_t(a.size()), b.data(), std::int32_t(b.size()),
                                   &status);
    });
    const auto theirs = sorted(c.words, [&](const std::u16string& a, const std::u16string& b) {
      return int(ucol_strcoll(icu, a.data(), std::int32_t(a.size()), b.data(), std::int32_t(b.size())));
    });
    // The ICU handle is a plain pointer owned by this loop and is closed once the last ICU
    // comparison is done.
    ucol_close(icu);
    EXPECT_EQ(ours, theirs) << c.locale << " " << c.attributes;
  }
  // The Swedish letters sort after z, the German umlauts beside their base.
  const LocaleOwner<LocaleCollator> sv = openCollator("sv-SE");
  std::int32_t status = 0;
  EXPECT_EQ(localeCollatorCompare(sv.get(), u"\u00E5sna", -1, u"zebra", -1, &status), 1);
  const LocaleOwner<LocaleCollator> de = openCollator("de-DE");
  EXPECT_EQ(localeCollatorCompare(de.get(), u"\u00C4pfel", -1, u"Zucker", -1, &status), -1);
}

TEST(LocaleCollationTest, CaseConversion) {
  LocaleTestScope user;
  std::int32_t status = 0;
  const LocaleOwner<LocaleCaseConverter> german(localeStringToolsOpen(makeRecord("de-DE").get(), &status));
  const LocaleOwner<LocaleCaseConverter> turkish(localeStringToolsOpen(makeRecord("tr-TR").get(), &status));
  // The table below holds bare pointers to both converters, and a null one would turn its rows
  // into the null converter case.
  ASSERT_NE(german, nullptr);
  ASSERT_NE(turkish, nullptr);
  struct Case {
    const char* name;
    const LocaleCaseConverter* converter;
    bool upper;
    const char16_t* source;
    std::int32_t capacity;
    // Counts the closing 0 unit, so "STRASSE" gives 7 + 1 = 8.
    std::int32_t result;
    std::int32_t status;
    // What the buffer holds after the call; "?" means that it was not touched.
    std::u16string text;
  };
  // Upper case can be longer than its source: "straße" needs 7 units with its 0, the result 8, so
  // a capacity of 7 overflows. That failure returns 0 and leaves an empty text. Capacity 0 asks
  // for the size and writes nothing, and a negative capacity also leaves the buffer alone.
  const Case cases[] = {
      {"size_query_of_longer_text", german.get(), true, u"stra\u00DFe", 0, 8, 0, u"?"},
      {"longer_text", german.get(), true, u"stra\u00DFe", 8, 8, 0, u"STRASSE"},
      {"source_length_is_not_enough", german.get(), true, u"stra\u00DFe", 7, 0, kLocaleStatusBufferOverflow, u""},
      {"turkish_dotted_i", turkish.get(), true, u"istanbul", 16, 9, 0, u"\u0130STANBUL"},
      {"turkish_dotless_i", turkish.get(), false, u"I", 16, 2, 0, u"\u0131"},
      {"german_i", german.get(), false, u"I", 16, 2, 0, u"i"},
      {"empty", german.get(), true, u"", 16, 1, 0, u""},
      {"capacity_minus_one", german.get(), true, u"abc", -1, 0, kLocaleStatusNumberOverflow, u"?"},
      {"null_converter", nullptr, true, u"abc", 16, 0, kLocaleStatusIllegalArgument, u""},
  };
  for (const Case& c : cases) {
    // 16 units match the largest capacity in the table. The "?" is followed by zeros, so the text
    // read back ends even when the call writes nothing.
    char16_t buffer[16] = u"?";
    EXPECT_EQ(c.upper ? localeStringToUpper(c.converter, buffer, c.capacity, c.source, -1, &status)
                      : localeStringToLower(c.converter, buffer, c.capacity, c.source, -1, &status),
              c.result)
        << c.name;
    // The status still holds the previous case's value on entry, so a success right after a
    // failure must reset it to 0.
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(std::u16string(buffer), c.text) << c.name;
  }
  // A null target with a capacity above 0 is an error, not a size query.
  EXPECT_EQ(localeStringToUpper(german.get(), nullptr, 4, u"a", -1, &status), 0);
  EXPECT_EQ(status, kLocaleStatusIllegalArgument);
  // The returned record belongs to the caller, hence the owner around it.
  const LocaleOwner<LocaleRecord> actual(localeStringToolsGetLocale(turkish.get(), 1, &status));
  EXPECT_EQ(recordId(actual.get()), "tr-TR");
}

TEST(LocaleCollationTest, RefusedMemoryIsStatus14) {
  LocaleTestScope user;
  (void)localeAvailableCount();
  // Made outside the lambdas, so that the refused blocks hit the open calls under test and not the
  // request they share.
  const LocaleOwner<LocaleRecord> request = makeRecord("sv-SE");
  expectRefusedBlocksReported([&request] {
    std::int32_t status = 0;
    const LocaleOwner<LocaleCollator> collator(localeCollatorOpen(request.get(), &status));
    // Checks both directions: no collator comes back without the out of memory status, and that
    // status never comes with a collator.
    EXPECT_EQ(collator == nullptr, status == kLocaleStatusOutOfMemory);
    // The owner releases the collator when the lambda returns, so a run leaves nothing behind for
    // the next one.
    return status;
  });
  expectRefusedBlocksReported([&request] {
    std::int32_t status = 0;
    const LocaleOwner<LocaleCaseConverter> converter(localeStringToolsOpen(request.get(), &status));
    return status;
  });
}

}  // namespace
