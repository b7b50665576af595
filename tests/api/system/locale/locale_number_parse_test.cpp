// Number and currency parsing: the attempts and their indexes, sign layouts,
// grouping separators given back, digits of other scripts and look-alike
// signs, currency layouts against the formatter's, long texts read in
// linear time, and refused memory.
#include "api/system/locale/locale_number_parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "api/system/locale/locale_status.h"
#include "tests/api/system/locale/locale_test_support.h"
#include "tests/support/thread_cpu_clock.h"
#include "tests/support/time_bounds.h"

namespace {

// Each test opens a formatter for one locale, adjusts attributes where a layout matters, and runs
// a table of texts through localeNumberParse or localeCurrencyParse. The number parser takes a
// start and a length through two pointers and, on success, hands back the start and end of what it
// read through the same two. Every call also reports a status, which the tables check together
// with the value. The currency parser fills a caller's buffer with the currency text it found. The
// last two tests bound the CPU time on texts without digits and let memory be refused during a
// parse.
TEST(LocaleNumberParseTest, Numbers) {
  LocaleTestScope user;
  struct Case {
    const char16_t* text;
    // With 1 the blanks around a number belong to its span, so "  12  " gives 0 to 6; with 0 they
    // do not, and the span is 2 to 4. Both modes skip the letters of "ab12".
    std::int32_t lenient;
    // The layout decides whether a sign counts: "5-" is 5 ending at 1 under the locale's own
    // layout, but -5 ending at 2 under layout 3. Under layout 3 the leading sign of "-5" is
    // skipped like other text, which gives 5 starting at 1.
    std::int32_t negativeLayout;  // -1: the locale's
    double value;
    std::int32_t status;
    std::int32_t start;
    // One past the last unit, counted in UTF-16 units: the two supplementary-plane digits span 0
    // to 4. The -9 in failing rows is not compared.
    std::int32_t end;
  };
  constexpr std::int32_t kParse = kLocaleStatusParseError;
  const Case cases[] = {
      {u"ab12", 1, -1, 12, 0, 2, 4},
      {u"ab12", 0, -1, 12, 0, 2, 4},
      {u"  12  ", 1, -1, 12, 0, 0, 6},
      {u"  12  ", 0, -1, 12, 0, 2, 4},
      {u"1,234.5x", 1, -1, 1234.5, 0, 0, 7},
      {u"1,234,", 1, -1, 1234, 0, 0, 5},  // the last separator is given back
      {u"1,,2", 1, -1, 1, 0, 0, 1},
      {u"1,.5", 1, -1, 1, 0, 0, 1},  // no decimal part behind a separator given back
      {u".5", 1, -1, 0.5, 0, 0, 2},
      {u"-5", 1, -1, -5, 0, 0, 2},
      {u"- 5", 1, -1, -5, 0, 0, 3},
      {u"5-", 1, -1, 5, 0, 0, 1},
      {u"\u2212"
       u"5",
       1, -1, -5, 0, 0, 2},
      {u"\uFF0D\uFF15", 1, -1, -5, 0, 0, 2},
      {u"\u0661\u0662\u0663", 1, -1, 123, 0, 0, 3},
      {u"\uFF11\uFF12\uFF13", 1, -1, 123, 0, 0, 3},
      {u"\u0967\u096F", 1, -1, 19, 0, 0, 2},
      {u"\U000104A1\U000104A2", 1, -1, 12, 0, 0, 4},
      {u"abc", 1, -1, 0, kParse, -9, -9},
      {u"", 1, -1, 0, kParse, -9, -9},
      {u"(5)", 1, 0, -5, 0, 0, 3},
      {u"( 5 )", 1, 0, -5, 0, 0, 5},
      // Digits behind an unclosed "(" are no number; a later one still is.
      {u"(5", 1, 0, 0, kParse, -9, -9},
      {u"(5", 0, 0, 0, kParse, -9, -9},
      {u"(5 x 7", 1, 0, 7, 0, 4, 6},
      {u"((", 1, 0, 0, kParse, -9, -9},
      {u"5)", 1, 0, 5, 0, 0, 1},
      {u"5-", 1, 3, -5, 0, 0, 2},
      {u"5 -", 1, 4, -5, 0, 0, 3},
      {u"-5", 1, 3, 5, 0, 1, 2},
  };
  for (const Case& c : cases) {
    // A fresh formatter for each row keeps a layout set by one row from reaching the rows that
    // rely on the locale's own.
    const LocaleOwner<LocaleNumberFormat> formatter = openNumberFormatter("en-US");
    std::int32_t status = 0;
    if (c.negativeLayout >= 0)
      localeNumberFormatSetAttribute(formatter.get(), kNumberAttributeNegativeNumberPattern, c.negativeLayout, &status);
    // These go in as start 0 and length -1, which reads up to the terminator. After a success the
    // second holds an end index, not a length, so they must be set anew for each parse.
    std::int32_t startIn = 0;
    std::int32_t endIn = -1;
    const double value = localeNumberParse(formatter.get(), c.text, &startIn, &endIn, c.lenient, &status);
    EXPECT_EQ(status, c.status) << utf8(c.text);
    EXPECT_EQ(value, c.value) << utf8(c.text);
    if (c.status == 0) {
      EXPECT_EQ(startIn, c.start) << utf8(c.text);
      EXPECT_EQ(endIn, c.end) << utf8(c.text);
    } else {
      EXPECT_EQ(startIn, 0) << "unchanged";
      EXPECT_EQ(endIn, -1) << "unchanged";
    }
  }
}

TEST(LocaleNumberParseTest, SeparatorsDigitsAndArguments) {
  LocaleTestScope user;
  std::int32_t status = 0;
  // French groups with U+202F, which folds to a space like U+00A0.
  const LocaleOwner<LocaleNumberFormat> french = openNumberFormatter("fr-FR");
  EXPECT_EQ(localeNumberParse(french.get(), u"1\u00A0234,5", nullptr, nullptr, 1, &status), 1234.5);
  EXPECT_EQ(localeNumberParse(french.get(), u"1 234,5", nullptr, nullptr, 1, &status), 1234.5);
  // A zero digit of the caller's reads as digits too.
  const LocaleOwner<LocaleNumberFormat> english = openNumberFormatter("en-US");
  // With "A" as zero, "B" is 1 and "C" is 2, so "BC" reads as 12. The attribute stays set for the
  // rows below, where ASCII digits must still be read.
  localeNumberFormatSetAttribute(english.get(), kNumberAttributeZeroDigit, u'A', &status);
  EXPECT_EQ(localeNumberParse(english.get(), u"BC", nullptr, nullptr, 1, &status), 12);
  // A fraction longer than a double's exponent still has a value.
  const std::u16string third = u"0." + std::u16string(400, u'3');
  // Read as one integer, the 400 digits would be about 3.3e399, beyond the largest double of about
  // 1.8e308, so scaling down only at the end would not give a finite value.
  const double value = localeNumberParse(english.get(), third.c_str(), nullptr, nullptr, 1, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(value, 1.0 / 3.0, 1e-12);

  struct Case {
    const LocaleNumberFormat* formatter;
    const char16_t* text;
    std::int32_t start;
    std::int32_t length;
    std::int32_t status;
    double value;
  };
  // A start equal to the text's length is allowed but leaves nothing to read: 5 in "12345" is a
  // parse error, while 6 is an illegal argument.
  const Case cases[] = {
      {english.get(), u"12345", 0, 3, 0, 123},
      {english.get(), u"12345", 2, -1, 0, 345},
      {english.get(),
       u"12\0"
       u"45",
       0, 5, 0, 12},
      {english.get(), u"12345", 0, 0, kLocaleStatusIllegalArgument, 0},
      {english.get(), u"12345", 3, 3, kLocaleStatusIllegalArgument, 0},
      {english.get(), u"12345", 6, -1, kLocaleStatusIllegalArgument, 0},
      {english.get(), u"12345", 5, -1, kLocaleStatusParseError, 0},
      {english.get(), u"12345", -1, -1, kLocaleStatusIllegalArgument, 0},
      {nullptr, u"12345", 0, -1, kLocaleStatusIllegalArgument, 0},
      {english.get(), nullptr, 0, -1, kLocaleStatusIllegalArgument, 0},
  };
  for (const Case& c : cases) {
    std::int32_t start = c.start;
    std::int32_t length = c.length;
    // The status variable is shared by all rows, and an illegal argument is followed by a parse
    // error, so the call must overwrite an earlier error rather than keep it.
    EXPECT_EQ(localeNumberParse(c.formatter, c.text, &start, &length, 1, &status), c.value) << c.start;
    EXPECT_EQ(status, c.status) << c.start << " " << c.length;
  }
}

TEST(LocaleNumberParseTest, CurrencyAmounts) {
  LocaleTestScope user;
  const LocaleOwner<LocaleNumberFormat> dollars = openNumberFormatter("en-US", kNumberFormatKindCurrency);
  const LocaleOwner<LocaleNumberFormat> euros = openNumberFormatter("fr-FR", kNumberFormatKindCurrency);
  struct Case {
    const LocaleNumberFormat* formatter;
    const char16_t* text;
    // Counts the terminator: "dollars" has seven units, so 7 overflows and 8 fits.
    std::int32_t capacity;
    double value;
    std::int32_t status;
    const char* currency;
  };
  constexpr std::int32_t kParse = kLocaleStatusParseError;
  const Case cases[] = {
      {dollars.get(), u"$12.50", 16, 12.5, 0, "$"},
      {dollars.get(), u"  USD 1,234.50 ", 16, 1234.5, 0, "USD"},
      {dollars.get(), u"-$5.00", 16, -5, 0, "$"},
      {dollars.get(), u"12", 16, 12, 0, ""},
      // The currency after the amount is not a layout of en-US.
      {dollars.get(), u"12.50 USD", 16, 0, kParse, ""},
      {dollars.get(), u"($5.00)", 16, 0, kParse, ""},
      {euros.get(), u"12,50\u00A0\u20AC", 16, 12.5, 0, "\u20AC"},
      {euros.get(), u"-12,50 EUR", 16, -12.5, 0, "EUR"},
      {euros.get(), u"\u20AC12,50", 16, 0, kParse, ""},
      {dollars.get(), u"USD", 16, 0, kParse, ""},
      {dollars.get(), u"dollars 5", 7, 0, kLocaleStatusBufferOverflow, ""},
      {dollars.get(), u"dollars 5", 8, 5, 0, "dollars"},
      {dollars.get(), u"$5", 0, 0, kLocaleStatusIllegalArgument, "?"},
  };
  for (const Case& c : cases) {
    // The "?" shows whether the buffer was touched: a parse error or overflow empties it, while
    // capacity 0 leaves it alone.
    char16_t currency[16] = u"?";
    std::int32_t status = 0;
    EXPECT_EQ(localeCurrencyParse(c.formatter, c.text, -1, currency, c.capacity, &status), c.value) << utf8(c.text);
    EXPECT_EQ(status, c.status) << utf8(c.text);
    EXPECT_EQ(utf8(currency), c.currency) << utf8(c.text);
  }
  char16_t currency[4];
  std::int32_t status = 0;
  EXPECT_EQ(localeCurrencyParse(dollars.get(), u"$5", 0, currency, 4, &status), 0);
  EXPECT_EQ(status, kLocaleStatusIllegalArgument);
  // A layout that shares a flag with the configured one is read alike.
  localeNumberFormatSetAttribute(dollars.get(), kNumberAttributePositiveCurrencyPattern, 3, &status);
  EXPECT_EQ(localeCurrencyParse(dollars.get(), u"12.50 USD", -1, currency, 4, &status), 12.5);
  EXPECT_EQ(status, 0);
}

TEST(LocaleNumberParseTest, LongTextsWithoutDigitsTakeLinearTime) {
  LocaleTestScope user;
  const LocaleOwner<LocaleNumberFormat> formatter = openNumberFormatter("en-US");
  std::int32_t status = 0;
  // Layout 0 makes "(" a possible sign, so each one in the second text could open a negative
  // number.
  localeNumberFormatSetAttribute(formatter.get(), kNumberAttributeNegativeNumberPattern, 0, &status);
  constexpr std::size_t kUnits = 1000000;
  // If every space were tried as a start and scanned up to the "x", this text would cost about
  // 5e11 steps.
  std::u16string spacesThenLetter(kUnits - 1, u' ');
  spacesThenLetter += u'x';
  std::u16string spacedLetters;
  while (spacedLetters.size() < kUnits) spacedLetters += u"  (x";
  const std::u16string* texts[] = {&spacesThenLetter, &spacedLetters};
  for (const std::u16string* text : texts) {
    for (std::int32_t lenient : {1, 0}) {
      // CPU time of this thread is measured, so waiting for other work on the machine does not
      // count against the bound.
      const double started = test_support::threadCpuSeconds();
      EXPECT_EQ(localeNumberParse(formatter.get(), text->c_str(), nullptr, nullptr, lenient, &status), 0);
      EXPECT_EQ(status, kLocaleStatusParseError);
      const double elapsed = test_support::threadCpuSeconds() - started;
      // Retrying at every start inside the spaces would take minutes.
      EXPECT_LT(elapsed, 5.0 * time_bounds::kSanitizerSlowdown) << lenient;
    }
  }
  char16_t currency[8];
  const double started = test_support::threadCpuSeconds();
  EXPECT_EQ(localeCurrencyParse(formatter.get(), spacedLetters.c_str(), -1, currency, 8, &status), 0);
  EXPECT_EQ(status, kLocaleStatusParseError);
  EXPECT_LT(test_support::threadCpuSeconds() - started, 5.0 * time_bounds::kSanitizerSlowdown);
}

TEST(LocaleNumberParseTest, RefusedMemoryIsStatus14) {
  LocaleTestScope user;
  const LocaleOwner<LocaleNumberFormat> formatter = openNumberFormatter("en-US", kNumberFormatKindCurrency);
  expectRefusedBlocksReported([&formatter] {
    std::int32_t status = 0;
    char16_t currency[8];
    const double value = localeCurrencyParse(formatter.get(), u"$1.50", -1, currency, 8, &status);
    // A run that reports success must also have the right amount; for a failed one only the status
    // is handed back.
    if (status == 0) EXPECT_EQ(value, 1.5);
    return status;
  });
}

}  // namespace
