// Locale records: the id grammar and its case normalisation, likely subtags,
// the part getters with their fallbacks and the buffer protocol, keywords,
// writing direction, status merging and refused memory.
#include "api/system/locale/locale_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "api/system/locale/locale_status.h"
#include "tests/api/system/locale/locale_test_support.h"

namespace {

// Most tests build a record from an id with makeRecord, then read it back through the getters and
// compare text, returned size and status with a table. This helper serves the table of ids: it
// reads one part into a local buffer and turns any status other than 0 into text, so a failing
// getter shows up as a mismatch instead of passing for an empty part. Other tests work without a
// record, on status merging and text lengths. The last ones copy a record that holds a platform
// locale, first to check ownership and then with memory refused.
std::string part(const LocaleRecord* record, LocalePart which) {
  char buffer[256];
  std::int32_t status = 0;
  localeGetPart(record, which, buffer, sizeof buffer, &status);
  return status == 0 ? buffer : "(status " + std::to_string(status) + ")";
}

TEST(LocaleRecordTest, IdsAreNormalisedAndSplit) {
  struct Case {
    const char* input;
    // Subtags are joined by "-" whichever delimiter came in. Languages become lower case, scripts
    // get a leading capital, and regions and variants become upper case: "zh_hant_tw" gives
    // "zh-Hant-TW".
    const char* id;
    const char* language;
    const char* script;
    const char* region;
    const char* variant;
    // Not the script written in the id: "sr-LATN-rs" has the script Latn, but its likely script is
    // still Cyrl.
    const char* likelyScript;
    // The explicit region does not override a known language's likely one: "en-GB" gives US. For
    // the unknown language of "xx-YY" the written region comes back.
    const char* likelyRegion;
  };
  const Case cases[] = {
      {"en_us", "en-US", "en", "", "US", "", "Latn", "US"},
      {"EN", "en", "en", "", "", "", "Latn", "US"},
      {"sr-LATN-rs", "sr-Latn-RS", "sr", "Latn", "RS", "", "Cyrl", "RS"},
      {"sr-RS", "sr-RS", "sr", "", "RS", "", "Cyrl", "RS"},
      {"en-GB", "en-GB", "en", "", "GB", "", "Latn", "US"},
      {"zh_hant_tw", "zh-Hant-TW", "zh", "Hant", "TW", "", "Hant", "TW"},
      {"zh-Hant", "zh-Hant", "zh", "Hant", "", "", "Hant", "TW"},
      {"mn-CN", "mn-CN", "mn", "", "CN", "", "Mong", "MN"},  // keyed by the explicit script
      {"my", "my", "my", "", "", "", "Mymr", "MM"},
      {"eo", "eo", "eo", "", "", "", "Latn", ""},
      {"es-419", "es-419", "es", "", "419", "", "Latn", "ES"},
      {"en_US_posix_abcde", "en-US-POSIX-ABCDE", "en", "", "US", "POSIX-ABCDE", "Latn", "US"},
      {"ca-ES-valencia", "ca-ES-VALENCIA", "ca", "", "ES", "VALENCIA", "Latn", "ES"},
      {"xx-YY", "xx-YY", "xx", "", "YY", "", "", "YY"},
      // No rule takes a one-letter language or a four-digit subtag after
      // the region: the whole id, lower case, is the language, and spans
      // found before keep their places.
      {"i-default", "i-default", "i-default", "", "", "", "", ""},
      {"de-DE-1996", "de-de-1996", "de-de-1996", "", "de", "", "", "de"},
      {"x", "x", "x", "", "", "", "", ""},
      {"", "", "", "", "", "", "", ""},
      // A character that is no delimiter ends the parse quietly.
      {"fr.FR", "fr.FR", "fr", "", "", "", "Latn", "FR"},
  };
  for (const Case& c : cases) {
    const LocaleOwner<LocaleRecord> record = makeRecord(c.input);
    // Stops the test here, because the next check reads through the pointer.
    ASSERT_NE(record, nullptr) << c.input;
    EXPECT_STREQ(record->id, c.id) << c.input;
    EXPECT_EQ(part(record.get(), kLocalePartLanguage), c.language) << c.input;
    EXPECT_EQ(part(record.get(), kLocalePartScript), c.script) << c.input;
    EXPECT_EQ(part(record.get(), kLocalePartRegion), c.region) << c.input;
    EXPECT_EQ(part(record.get(), kLocalePartVariant), c.variant) << c.input;
    EXPECT_EQ(part(record.get(), kLocalePartLikelyScript), c.likelyScript) << c.input;
    EXPECT_EQ(part(record.get(), kLocalePartLikelyRegion), c.likelyRegion) << c.input;
  }
  // A null id becomes "i-default", unlike the empty id in the table, which stays empty. The
  // temporary owner lives until the comparison is done, so the id can still be read.
  EXPECT_STREQ(makeRecord(nullptr)->id, "i-default");
  // 199 characters are the most an id can have. One more still yields a record, but with an empty
  // id rather than a shortened one.
  EXPECT_STREQ(makeRecord(std::string(199, 'a').c_str())->id, std::string(199, 'a').c_str());
  EXPECT_STREQ(makeRecord(std::string(200, 'a').c_str())->id, "") << "too long for the record";
}

TEST(LocaleRecordTest, ScriptAndRegionFallBackToLikelyOnes) {
  struct Case {
    const char* id;
    bool script;  // localeGetScript, else localeGetRegion
    const char* expected;
    // The fallback is reported even when it finds nothing: "xx" gives an empty script with the
    // fallback status.
    std::int32_t status;
  };
  const Case cases[] = {
      {"en-US", true, "Latn", kLocaleStatusUsingFallback}, {"zh-Hant", true, "Hant", kLocaleStatusSuccess},
      {"fr", false, "FR", kLocaleStatusUsingFallback},     {"fr-CA", false, "CA", kLocaleStatusSuccess},
      {"xx", true, "", kLocaleStatusUsingFallback},
  };
  for (const Case& c : cases) {
    const LocaleOwner<LocaleRecord> record = makeRecord(c.id);
    char buffer[16];
    std::int32_t status = 0;
    const std::int32_t result = c.script ? localeGetScript(record.get(), buffer, 16, &status)
                                         : localeGetRegion(record.get(), buffer, 16, &status);
    EXPECT_STREQ(buffer, c.expected) << c.id;
    // The result counts the terminator, so "Latn" returns 5 and an empty text returns 1.
    EXPECT_EQ(result, std::int32_t(std::strlen(c.expected)) + 1) << c.id;
    EXPECT_EQ(status, c.status) << c.id;
  }
  // An error of the buffer outranks the warning.
  const LocaleOwner<LocaleRecord> english = makeRecord("en-US");
  char small[2] = {'x', 'x'};
  std::int32_t status = 0;
  // "en-US" names no script, so this call both falls back to Latn and lacks room for it.
  EXPECT_EQ(localeGetScript(english.get(), small, 2, &status), 0);
  EXPECT_EQ(status, kLocaleStatusBufferOverflow);
}

TEST(LocaleRecordTest, TextResultsFollowTheBufferProtocol) {
  const LocaleOwner<LocaleRecord> record = makeRecord("en_US");
  struct Case {
    const char* name;
    // A plain integer rather than the enum type, so that the table can also hold 7, which is no
    // known part.
    std::int32_t part;
    // Capacity 0 asks for the size: "en-US" needs five characters and a terminator, hence 6, with
    // or without a buffer. A negative capacity is an overflow and must not touch the buffer,
    // whereas a positive one that is too small leaves an empty text.
    std::int32_t capacity;
    bool withBuffer;
    std::int32_t result;
    std::int32_t status;
    const char* text;  // the buffer afterwards; nullptr: untouched
  };
  const Case cases[] = {
      {"size_query", kLocalePartName, 0, true, 6, 0, nullptr},
      {"size_query_without_buffer", kLocalePartName, 0, false, 6, 0, nullptr},
      {"exact_fit", kLocalePartName, 6, true, 6, 0, "en-US"},
      {"one_short", kLocalePartName, 5, true, 0, kLocaleStatusBufferOverflow, ""},
      {"null_buffer", kLocalePartName, 6, false, 0, kLocaleStatusIllegalArgument, nullptr},
      {"negative_capacity", kLocalePartName, -1, true, 0, kLocaleStatusBufferOverflow, nullptr},
      {"absent_part", kLocalePartVariant, 8, true, 1, 0, ""},
      {"unknown_part", 7, 8, true, 0, kLocaleStatusIllegalArgument, ""},
  };
  for (const Case& c : cases) {
    char buffer[8];
    // Filling the buffer with "X" lets the check below tell an untouched buffer from an emptied
    // one.
    std::memset(buffer, 'X', sizeof buffer);
    // 99 is not an expected status in any row, so a call that forgot to store one would fail.
    std::int32_t status = 99;
    EXPECT_EQ(localeGetPart(record.get(), c.part, c.withBuffer ? buffer : nullptr, c.capacity, &status), c.result)
        << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    if (c.text != nullptr)
      EXPECT_STREQ(buffer, c.text) << c.name;
    else
      EXPECT_EQ(buffer[0], 'X') << c.name << ": nothing written";
  }
  char buffer[8];
  std::int32_t status = 0;
  EXPECT_EQ(localeGetPart(nullptr, 0, buffer, 8, &status), 0);
  EXPECT_EQ(status, kLocaleStatusIllegalArgument);
  EXPECT_EQ(localeGetPart(record.get(), 0, buffer, 8, nullptr), 0) << "no status: nothing done";
  EXPECT_EQ(localeIdCanonicalize("en", nullptr), nullptr);
}

TEST(LocaleRecordTest, Keywords) {
  const LocaleOwner<LocaleRecord> record = makeRecord("de_DE@Collation=phonebook,currency=EUR");
  // The keyword's name becomes lower case and the comma a semicolon, while the values keep their
  // case.
  EXPECT_STREQ(record->id, "de-DE@collation=phonebook;currency=EUR");
  std::int32_t status = -1;
  EXPECT_EQ(localeCountKeywords(record.get(), &status), 2);
  EXPECT_EQ(status, 0);

  struct NameCase {
    std::int32_t index;
    // Includes the terminator: "collation" has nine letters, so 9 overflows and 10 would be
    // needed.
    std::int32_t capacity;
    std::int32_t result;
    std::int32_t status;
    const char* name;
  };
  const NameCase names[] = {
      {0, 16, 10, 0, "collation"},
      {1, 16, 9, 0, "currency"},
      {2, 16, 0, kLocaleStatusIndexOutOfBounds, ""},
      {0, 9, 0, kLocaleStatusBufferOverflow, ""},
      {0, 0, 0, kLocaleStatusBufferOverflow, "?"},  // capacity 0 is no size query here
  };
  for (const NameCase& c : names) {
    char buffer[16] = "?";
    EXPECT_EQ(localeGetKeywordName(record.get(), c.index, buffer, c.capacity, &status), c.result) << c.index;
    EXPECT_EQ(status, c.status) << c.index;
    EXPECT_STREQ(buffer, c.name) << c.index;
  }

  struct ValueCase {
    const char* id;
    // Lookup is case-sensitive although names are lowered when the id is parsed, so "Currency"
    // finds nothing where "currency" returns EUR.
    const char* keyword;
    std::int32_t capacity;
    // Length with the terminator, so "EUR" gives 4. A value that does not fit returns 0 with
    // status 0, so a caller must look at the result as well as the status to notice it.
    std::int32_t result;
    std::int32_t status;
    const char* value;
  };
  const ValueCase values[] = {
      {"de_DE@collation=phonebook;currency=EUR", "currency", 16, 4, 0, "EUR"},
      {"de_DE@collation=phonebook;currency=EUR", "Currency", 16, 0, kLocaleStatusIndexOutOfBounds, ""},
      {"de_DE@collation=phonebook;currency=EUR", "collation", 9, 0, 0, ""},  // does not fit: no error
      {"de_DE@collation=phonebook;currency=EUR", "collation", 0, 0, 0, "?"},
      // A "-" inside a value stops the parse, but the value is read whole.
      {"th@calendar=islamic-civil", "calendar", 16, 14, 0, "islamic-civil"},
      // A value without a name is a keyword without "=" and a value.
      {"en-US=foo", "foo", 16, 0, kLocaleStatusUnexpectedToken, ""},
  };
  for (const ValueCase& c : values) {
    const LocaleOwner<LocaleRecord> withKeywords = makeRecord(c.id);
    char buffer[16] = "?";
    EXPECT_EQ(localeGetKeywordValue(withKeywords.get(), c.keyword, buffer, c.capacity, &status), c.result)
        << c.id << " " << c.keyword;
    EXPECT_EQ(status, c.status) << c.id << " " << c.keyword;
    EXPECT_STREQ(buffer, c.value) << c.id << " " << c.keyword;
  }
  // The value is readable as a whole, yet the numbers keyword behind it is not counted, so a
  // hyphen in a value hides the keywords that follow.
  const LocaleOwner<LocaleRecord> civil = makeRecord("th@calendar=islamic-civil;numbers=thai");
  EXPECT_EQ(localeCountKeywords(civil.get(), &status), 1) << "the parse stopped at the value's hyphen";

  // Null arguments are status 6, and a given buffer is emptied all the same.
  char buffer[16] = "?";
  EXPECT_EQ(localeGetKeywordValue(record.get(), nullptr, buffer, 16, &status), 0);
  EXPECT_EQ(status, kLocaleStatusIllegalArgument);
  EXPECT_STREQ(buffer, "");
  // Put back before each call, so that the empty text seen afterwards must come from that call.
  std::strcpy(buffer, "?");
  EXPECT_EQ(localeGetKeywordValue(nullptr, "currency", buffer, 16, &status), 0);
  EXPECT_EQ(status, kLocaleStatusIllegalArgument);
  EXPECT_STREQ(buffer, "");
  std::strcpy(buffer, "?");
  EXPECT_EQ(localeGetKeywordName(nullptr, 0, buffer, 16, &status), 0);
  EXPECT_EQ(status, kLocaleStatusIllegalArgument);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(localeGetKeywordName(record.get(), 0, nullptr, 16, &status), 0);
  EXPECT_EQ(status, kLocaleStatusIllegalArgument);
}

TEST(LocaleRecordTest, CharacterOrientation) {
  struct Case {
    const char* id;
    // Follows the script, not just the language: "mn" gives 1, but "mn-Mong" gives 4, and so does
    // "mn-CN", whose likely script is Mong. "xx" and "i-default", which have no likely script,
    // give 1.
    std::int32_t orientation;
  };
  const Case cases[] = {{"ar", 2}, {"he-IL", 2}, {"ur", 2},      {"dv", 2}, {"mn-Mong", 4},  {"mn-CN", 4},
                        {"mn", 1}, {"en", 1},    {"az-Arab", 2}, {"xx", 1}, {"i-default", 1}};
  for (const Case& c : cases) {
    std::int32_t status = -5;
    EXPECT_EQ(localeGetCharacterOrientation(makeRecord(c.id).get(), &status), c.orientation) << c.id;
    EXPECT_EQ(status, 0) << c.id << ": the likely script's warning does not stay";
  }
}

TEST(LocaleRecordTest, ErrorMerge) {
  // Any error, which is positive, replaces a warning, which is negative, and a warning replaces
  // success. Between two errors or two warnings the larger number wins, so -126 survives -127 and
  // 13 survives 6.
  struct Case {
    std::int32_t status;
    std::int32_t code;
    // 1 when the code was taken over, 0 when the old status stayed; an equal code counts as not
    // stored.
    std::int32_t stored;
    std::int32_t after;
  };
  const Case cases[] = {
      {0, 6, 1, 6},    {6, 6, 0, 6},    {6, 13, 1, 13},     {13, 6, 0, 13},        {0, 0, 0, 0},          {5, 0, 0, 5},
      {-127, 6, 1, 6}, {6, -127, 0, 6}, {0, -127, 1, -127}, {-126, -127, 0, -126}, {-127, -126, 1, -126},
  };
  for (const Case& c : cases) {
    std::int32_t status = c.status;
    EXPECT_EQ(localeErrorMerge(&status, c.code), c.stored) << c.status << " " << c.code;
    EXPECT_EQ(status, c.after) << c.status << " " << c.code;
  }
}

// A given length may run past the text's block when a 0 unit ends the text
// first: every length, with a 0 unit at every position (or none), in a block
// that ends at the 0 unit or at the length, so ASan sees any read past it.
TEST(LocaleRecordTest, TextLengthsStopAtTheFirstZeroUnit) {
  for (std::int32_t length = 0; length <= 24; ++length) {
    // A zeroAt equal to length means that the given length holds no 0 unit, so the whole length is
    // the answer.
    for (std::int32_t zeroAt = 0; zeroAt <= length; ++zeroAt) {
      // For length 5 and zeroAt 2 the block has 3 units, the 0 included; for zeroAt 5 it has 5 and
      // no terminator. The outer max keeps one unit for length 0.
      const auto text = std::make_unique<char16_t[]>(std::size_t(std::max(std::min(zeroAt + 1, length), 1)));
      // The letters run at most from "a" to "x", so no filler unit is 0 by accident.
      for (std::int32_t i = 0; i < std::min(zeroAt, length); ++i) text[i] = char16_t(u'a' + i);
      if (zeroAt < length) text[zeroAt] = 0;
      EXPECT_EQ(localeTextLength(text.get(), length), zeroAt) << length << " " << zeroAt;
      // The same text with a terminator added, for the -1 form that looks for the end itself.
      const std::u16string terminated(text.get(), std::size_t(std::min(zeroAt, length)));
      EXPECT_EQ(localeTextLength(terminated.c_str(), -1), zeroAt) << length << " " << zeroAt;
    }
  }
  // Only -1 means "up to the terminator"; another negative length counts as no text, and so does a
  // null text with a positive length.
  EXPECT_EQ(localeTextLength(u"abc", -2), 0);
  EXPECT_EQ(localeTextLength(nullptr, 5), 0);
}

TEST(LocaleRecordTest, CopiesOwnTheirPlatformLocale) {
  LocaleOwner<LocaleRecord> record = makeRecord("fr_CA");
  // The record takes this raw pointer over; nothing in the test deletes it.
  record->platformLocale = new PlatformLocale("fr_CA");
  std::int32_t status = -1;
  LocaleOwner<LocaleRecord> copy(localeCopy(record.get(), &status));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_STREQ(copy->id, "fr-CA");
  ASSERT_NE(copy->platformLocale, nullptr);
  // A shared pointer would dangle in the copy once the original is released below.
  EXPECT_NE(copy->platformLocale, record->platformLocale);
  // Releasing the original first proves that the copy's identifier does not depend on it.
  record.reset();
  EXPECT_EQ(copy->platformLocale->identifier(), "fr_CA");
  // Copying a null record is no error: it yields a record for "i-default", like a null id.
  EXPECT_STREQ(LocaleOwner<LocaleRecord>(localeCopy(nullptr, &status))->id, "i-default");
}

TEST(LocaleRecordTest, RefusedMemoryIsStatus14) {
  LocaleOwner<LocaleRecord> record = makeRecord("fr_CA");
  record->platformLocale = new PlatformLocale("fr_CA");
  // The refusal point moves on by one each round until a copy runs through with nothing refused,
  // so failures at successive allocations are all tried.
  for (int refuse = 0;; ++refuse) {
    FailingAllocator allocator(refuse);
    std::int32_t status = 0;
    LocaleOwner<LocaleRecord> copy(localeCopy(record.get(), &status));
    // Read directly after the copy, before the checks below can allocate anything of their own.
    const bool refused = allocator.refused();
    EXPECT_EQ(copy == nullptr, refused) << refuse;
    EXPECT_EQ(status, refused ? kLocaleStatusOutOfMemory : 0) << refuse;
    // The copy must be released before the count is read; outstanding blocks then mean a leak,
    // either from a copy given up halfway or from the release of a complete one.
    copy.reset();
    EXPECT_EQ(allocator.outstanding(), 0) << refuse;
    if (!refused) break;
  }
  FailingAllocator allocator(0);
  std::int32_t status = 0;
  // With the first allocation refused there is no record to return, so the result is null and only
  // the status tells why.
  EXPECT_EQ(localeIdCanonicalize("en", &status), nullptr);
  EXPECT_EQ(status, kLocaleStatusOutOfMemory);
}

}  // namespace
