// Date formatters: custom patterns checked and repaired, styles and patterns
// against ICU's own formatting, the time zone of TZ (named or as POSIX
// rules) and UTC, the first weekday and the name lists.
#include "api/system/locale/locale_date_format.h"

#include <gtest/gtest.h>
#include <unicode/udat.h>

#include <cstring>
#include <string>

#include "api/system/locale/locale_status.h"
#include "tests/api/system/locale/locale_test_support.h"

namespace {

// The record is a temporary that dies with this statement, so the formatter has to work without it
// afterwards. The status is dropped: a failed opening shows only as an empty owner.
LocaleOwner<LocaleDateFormat> openDateFormatter(const char* id, std::int32_t dateStyle = 1,
                                                std::int32_t timeStyle = 1) {
  std::int32_t status = 0;
  return LocaleOwner<LocaleDateFormat>(localeDateFormatOpen(dateStyle, timeStyle, makeRecord(id).get(), &status));
}

std::u16string datePattern(const LocaleDateFormat* formatter) {
  char16_t buffer[kLocalePatternCapacity];
  std::int32_t status = 0;
  localeDateFormatGetPattern(formatter, buffer, kLocalePatternCapacity, &status);
  return status == 0 ? buffer : u"(error)";
}

// Takes the text up to its terminator and ignores the returned length, so a refused call must
// still leave an empty string in the buffer; the refused years below expect exactly that.
std::u16string formatDate(const LocaleDateFormat* formatter, const LocaleDateFields& fields, std::int32_t* status) {
  char16_t buffer[256];
  localeDateFormatFormat(formatter, &fields, buffer, 256, status);
  return buffer;
}

constexpr LocaleDateFields kMarch14 = {2011, 3, 14, 15, 9, 26, 0};

TEST(LocaleDateFormatTest, PatternsAreCheckedAndRepaired) {
  LocaleTestScope user;
  struct Case {
    std::u16string input;
    std::int32_t length;
    std::int32_t status;
    std::u16string stored;  // the pattern afterwards; "(styles)" when still in style mode
  };
  // 255 units with the quote left open. The repair would append a closing quote and make 256, one
  // more than the 255 dashes that fit further down, so the result is an overflow and not a
  // repaired pattern.
  const std::u16string longOpen = u"'" + std::u16string(254, u'a');
  // Runs longer than a field allows are cut with a warning: six E become four, seven y become
  // five, ddd becomes dd. Five E pass as they are. Letters between quotes are text and are neither
  // checked nor cut, as 'j' and 'EEEEEEE' show.
  const Case cases[] = {
      {u"yyyy-MM-dd HH:mm", -1, 0, u"yyyy-MM-dd HH:mm"},
      {u"j", -1, kLocaleStatusPatternSyntax, u"(styles)"},
      {u"yyyy x", -1, kLocaleStatusPatternSyntax, u"(styles)"},
      {u"'j' yyyy", -1, 0, u"'j' yyyy"},
      {u"EEEEEE", -1, kLocaleStatusUsingFallback, u"EEEE"},
      {u"EEEEE", -1, 0, u"EEEEE"},
      {u"yyyyyyy", -1, kLocaleStatusUsingFallback, u"yyyyy"},
      {u"MMMMMM d, ddd", -1, kLocaleStatusUsingFallback, u"MMMM d, dd"},
      {u"'EEEEEEE' E", -1, 0, u"'EEEEEEE' E"},
      {u"HH 'o''clock'", -1, 0, u"HH 'o''clock'"},
      {u"HH 'open", -1, kLocaleStatusUsingFallback, u"HH 'open'"},
      {u"yyyyX", 4, 0, u"yyyy"},
      {longOpen, -1, kLocaleStatusBufferOverflow, u""},
      {std::u16string(255, u'-'), -1, 0, std::u16string(255, u'-')},
      {std::u16string(256, u'-'), -1, kLocaleStatusPatternSyntax, u"(styles)"},
  };
  for (const Case& c : cases) {
    const LocaleOwner<LocaleDateFormat> formatter = openDateFormatter("en-US");
    std::int32_t status = 0;
    localeDateFormatApplyPattern(formatter.get(), c.input.c_str(), c.length, &status);
    EXPECT_EQ(status, c.status) << utf8(c.input);
    // A date style of 0 marks pattern mode. The overflow row ends there too, with an empty
    // pattern, while the syntax errors leave the styles in force.
    const bool styles = formatter->dateStyle != 0;
    EXPECT_EQ(styles ? u"(styles)" : datePattern(formatter.get()), c.stored) << utf8(c.input);
    EXPECT_EQ(localeDateFormatGetAttribute(formatter.get(), 1, &status), styles ? 1 : 0);
  }
  const LocaleOwner<LocaleDateFormat> formatter = openDateFormatter("en-US");
  std::int32_t status = 0;
  localeDateFormatApplyPattern(formatter.get(), nullptr, -1, &status);
  EXPECT_EQ(status, kLocaleStatusIllegalArgument);
  // The status still holds the refusal of the null pattern here; the 0 expected after the next two
  // calls shows that success overwrites an earlier error.
  localeDateFormatApplyPattern(formatter.get(), u"yyyy", -1, &status);
  localeDateFormatSetStyles(formatter.get(), 2, 4, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(formatter->pattern[0], 0) << "the styles replace the pattern";
  localeDateFormatSetStyles(formatter.get(), 5, 1, &status);
  EXPECT_EQ(status, kLocaleStatusIllegalArgument);
  EXPECT_EQ(localeDateFormatGetAttribute(formatter.get(), 2, &status), 4);
  EXPECT_EQ(localeDateFormatGetAttribute(formatter.get(), 3, &status), -1);
  EXPECT_EQ(status, kLocaleStatusIllegalArgument);
  EXPECT_EQ(localeDateFormatOpen(0, 1, nullptr, &status), nullptr);
  EXPECT_EQ(status, kLocaleStatusIllegalArgument);
}

// Serves date and time styles alike. Style 3 falls to the default, which leaves that half of the
// text out; 4 is the medium style, not 3.
UDateFormatStyle icuDateStyle(std::int32_t style) {
  switch (style) {
    case 1:
      return UDAT_LONG;
    case 2:
      return UDAT_SHORT;
    case 4:
      return UDAT_MEDIUM;
    default:
      return UDAT_NONE;
  }
}

std::u16string icuText(UDateFormat* format, double milliseconds) {
  char16_t buffer[256];
  UErrorCode error = U_ZERO_ERROR;
  const std::int32_t length = udat_format(format, milliseconds, buffer, 256, nullptr, &error);
  return U_SUCCESS(error) ? std::u16string(buffer, std::size_t(length)) : u"(icu error)";
}

TEST(LocaleDateFormatTest, StylesAndPatternsFormatAsIcuDoes) {
  // kMarch14 has its UTC flag at 0 and is read in the user's zone, so pinning that zone to UTC
  // makes it the same instant as the fixed milliseconds given to ICU.
  LocaleTestScope user({"en-US"}, "UTC");
  const double march14 = 1300115366000.0;  // 2011-03-14 15:09:26 UTC
  for (const char* locale : {"en_US", "fr_FR", "ja_JP"}) {
    for (std::int32_t dateStyle = 1; dateStyle <= 4; ++dateStyle) {
      for (std::int32_t timeStyle = 1; timeStyle <= 4; ++timeStyle) {
        const LocaleOwner<LocaleDateFormat> formatter = openDateFormatter(locale, dateStyle, timeStyle);
        std::int32_t status = 0;
        const std::u16string ours = formatDate(formatter.get(), kMarch14, &status);
        EXPECT_EQ(status, 0);
        // With both halves off the expected text is fixed as empty and ICU is not asked, which
        // leaves 15 of the 16 style pairs to compare for each locale.
        if (dateStyle == 3 && timeStyle == 3) {
          EXPECT_EQ(ours, u"") << locale << ": neither date nor time";
          continue;
        }
        UErrorCode error = U_ZERO_ERROR;
        // udat_open takes the time style before the date style, the reverse of our own open call.
        UDateFormat* icu =
            udat_open(icuDateStyle(timeStyle), icuDateStyle(dateStyle), locale, u"UTC", -1, nullptr, 0, &error);
        ASSERT_TRUE(U_SUCCESS(error));
        EXPECT_EQ(utf8(ours), utf8(icuText(icu, march14))) << locale << " " << dateStyle << " " << timeStyle;
        // The pattern the styles stand for formats the same.
        const std::u16string stylePattern = datePattern(formatter.get());
        udat_applyPattern(icu, false, stylePattern.data(), std::int32_t(stylePattern.size()));
        localeDateFormatApplyPattern(formatter.get(), stylePattern.c_str(), -1, &status);
        // A style pattern that our check cuts or refuses gives a nonzero status; the stored
        // pattern then no longer equals the one ICU holds, and the comparison is left out.
        if (status == 0) EXPECT_EQ(utf8(formatDate(formatter.get(), kMarch14, &status)), utf8(icuText(icu, march14)));
        udat_close(icu);
      }
    }
  }
}

TEST(LocaleDateFormatTest, YearsAndTimeZones) {
  struct Case {
    const char* zone;
    std::int32_t utc;
    const char* text;
  };
  // The clock time stays put in every row and only the offset moves. In 2011 daylight time in New
  // York began on March 13, so March 14 is at -0400; the rule M3.2.0, second Sunday of March, says
  // the same. POSIX counts offsets westward, which makes JST-9 nine hours ahead of UTC.
  const Case cases[] = {
      {"UTC", 0, "2011-03-14 15:09:26 +0000"},
      {"America/New_York", 0, "2011-03-14 15:09:26 -0400"},
      {"America/New_York", 1, "2011-03-14 15:09:26 +0000"},
      {"EST5EDT,M3.2.0,M11.1.0", 0, "2011-03-14 15:09:26 -0400"},  // POSIX rules: the host's zone
      {"JST-9", 0, "2011-03-14 15:09:26 +0900"},
  };
  for (const Case& c : cases) {
    // The scope has to exist before the formatter is opened and last through the formatting, for
    // the row's zone to apply to both.
    LocaleTestScope user({"en-US"}, c.zone);
    const LocaleOwner<LocaleDateFormat> formatter = openDateFormatter("en-US");
    std::int32_t status = 0;
    localeDateFormatApplyPattern(formatter.get(), u"yyyy-MM-dd HH:mm:ss Z", -1, &status);
    LocaleDateFields fields = kMarch14;
    fields.utc = c.utc;
    EXPECT_EQ(utf8(formatDate(formatter.get(), fields, &status)), c.text) << c.zone << " " << c.utc;
    EXPECT_EQ(status, 0);
  }
  LocaleTestScope user;
  const LocaleOwner<LocaleDateFormat> formatter = openDateFormatter("en-US");
  std::int32_t status = 0;
  localeDateFormatApplyPattern(formatter.get(), u"yyyy-MM-dd", -1, &status);
  struct YearCase {
    LocaleDateFields fields;
    std::int32_t status;
    const char* text;
  };
  // 1601 and 30827 are the outermost years accepted; the year beyond each is refused with an empty
  // text. All rows set the UTC flag, so no zone can shift the day. 256 + 14 keeps 14 in its low
  // eight bits.
  const YearCase years[] = {
      {{1600, 12, 31, 0, 0, 0, 1}, kLocaleStatusIllegalArgument, ""},
      {{1601, 1, 1, 0, 0, 0, 1}, 0, "1601-01-01"},
      {{30827, 12, 31, 0, 0, 0, 1}, 0, "30827-12-31"},
      {{30828, 1, 1, 0, 0, 0, 1}, kLocaleStatusIllegalArgument, ""},
      {{2011, 13, 1, 0, 0, 0, 1}, 0, "2012-01-01"},        // fields carry over
      {{2011, 3, 256 + 14, 0, 0, 0, 1}, 0, "2011-03-14"},  // days reach the platform as 8-bit values
  };
  for (const YearCase& c : years) {
    EXPECT_EQ(utf8(formatDate(formatter.get(), c.fields, &status)), c.text) << c.fields.year;
    EXPECT_EQ(status, c.status) << c.fields.year;
  }
  char16_t buffer[4];
  // A null buffer is refused when a capacity comes with it. Capacity 0 is a size query: the ten
  // characters of 2011-03-14 and the terminator make 11. Too small a buffer returns 0, not the
  // size needed.
  EXPECT_EQ(localeDateFormatFormat(formatter.get(), &kMarch14, nullptr, 4, &status), 0);
  EXPECT_EQ(status, kLocaleStatusIllegalArgument);
  EXPECT_EQ(localeDateFormatFormat(formatter.get(), &kMarch14, buffer, 0, &status), 11);
  EXPECT_EQ(localeDateFormatFormat(formatter.get(), &kMarch14, buffer, 4, &status), 0);
  EXPECT_EQ(status, kLocaleStatusBufferOverflow);
}

TEST(LocaleDateFormatTest, FirstWeekdayAndNames) {
  LocaleTestScope user;
  std::int32_t status = 0;
  // Attribute 0 numbers the first weekday from Sunday as 0, the order the weekday names use below,
  // so France's Monday is 1.
  EXPECT_EQ(localeDateFormatGetAttribute(openDateFormatter("en-US").get(), 0, &status), 0);
  EXPECT_EQ(localeDateFormatGetAttribute(openDateFormatter("fr-FR").get(), 0, &status), 1);

  const LocaleOwner<LocaleDateFormat> english = openDateFormatter("en-US");
  struct Case {
    std::int32_t kind;
    std::int32_t count;
    std::int32_t index;
    const char* name;
  };
  const Case cases[] = {
      {kDateSymbolMonths, 12, 0, "January"},   {kDateSymbolStandaloneMonths, 12, 11, "December"},
      {kDateSymbolShortMonths, 12, 8, "Sep"},  {kDateSymbolWeekdays, 7, 0, "Sunday"},
      {kDateSymbolShortWeekdays, 7, 6, "Sat"}, {kDateSymbolVeryShortStandaloneWeekdays, 7, 1, "M"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(localeDateFormatCountSymbols(english.get(), c.kind, &status), c.count) << c.kind;
    char16_t buffer[32];
    // The returned length counts the terminator, so January gives 8. The index equal to the count
    // is the first one past the end.
    EXPECT_EQ(localeDateFormatGetSymbol(english.get(), c.kind, c.index, buffer, 32, &status),
              std::int32_t(std::strlen(c.name)) + 1);
    EXPECT_EQ(utf8(buffer), c.name) << c.kind;
    EXPECT_EQ(localeDateFormatGetSymbol(english.get(), c.kind, c.count, buffer, 32, &status), 0);
    EXPECT_EQ(status, kLocaleStatusIndexOutOfBounds) << c.kind;
  }
  EXPECT_EQ(localeDateFormatCountSymbols(english.get(), 7, &status), -1);
  EXPECT_EQ(status, kLocaleStatusIllegalArgument);
  char16_t small[4];
  EXPECT_EQ(localeDateFormatGetSymbol(english.get(), kDateSymbolMonths, 0, small, 0, &status), 8);
  EXPECT_EQ(localeDateFormatGetSymbol(english.get(), kDateSymbolMonths, 0, small, 4, &status), 0);
  EXPECT_EQ(status, kLocaleStatusBufferOverflow);

  // Polish months differ standing alone; without standalone names the
  // formatting ones stand in with a warning.
  const LocaleOwner<LocaleDateFormat> polish = openDateFormatter("pl-PL");
  char16_t buffer[32];
  localeDateFormatGetSymbol(polish.get(), kDateSymbolStandaloneMonths, 0, buffer, 32, &status);
  EXPECT_EQ(utf8(buffer), "stycze\xC5\x84");
  EXPECT_EQ(status, 0);
  RecordingPlatform platform;
  // The Polish formatter was opened before this platform took over, so the missing feature must be
  // noticed when a name is read, not when the formatter is opened.
  platform.platformFeatures.standaloneDateSymbols = false;
  ScopedLocalePlatform scope(platform);
  localeDateFormatGetSymbol(polish.get(), kDateSymbolStandaloneMonths, 0, buffer, 32, &status);
  EXPECT_EQ(utf8(buffer), "stycznia");
  EXPECT_EQ(status, kLocaleStatusUsingFallback);
  EXPECT_EQ(localeDateFormatCountSymbols(polish.get(), kDateSymbolVeryShortStandaloneWeekdays, &status), 7);
  EXPECT_EQ(status, kLocaleStatusUsingFallback);
}

TEST(LocaleDateFormatTest, RefusedMemoryIsStatus14) {
  LocaleTestScope user;
  (void)localeAvailableCount();
  // Built outside the callback, which leaves opening and formatting as the work under trial.
  const LocaleOwner<LocaleRecord> request = makeRecord("fr_FR@calendar=arabic");
  expectRefusedBlocksReported([&request] {
    std::int32_t status = 0;
    const LocaleOwner<LocaleDateFormat> formatter(localeDateFormatOpen(1, 2, request.get(), &status));
    if (formatter != nullptr) {
      char16_t buffer[128];
      localeDateFormatFormat(formatter.get(), &kMarch14, buffer, 128, &status);
    }
    return status;
  });
}

}  // namespace
