// Number formatters: grouping patterns, symbols and attributes as the caller
// sets them and as the platform answers them, what reaches the platform's
// formatter, ICU's own text for the locale's defaults, currency texts, and
// digits of another script.
#include "api/system/locale/locale_number_format.h"

#include <gtest/gtest.h>
#include <unicode/unum.h>

#include <cstring>
#include <string>

#include "api/system/locale/locale_status.h"
#include "tests/api/system/locale/locale_test_support.h"

namespace {

// Any status but 0 becomes part of the text, so a failed comparison prints the status. On a
// currency formatter the flag picks the symbol; without it the plain call writes the ISO code.
std::string formatted(LocaleNumberFormat* formatter, double value, bool withSymbol = false) {
  char16_t buffer[128];
  std::int32_t status = 0;
  if (withSymbol)
    localeNumberFormatDoubleWithSymbol(formatter, value, buffer, 128, &status);
  else
    localeNumberFormatDouble(formatter, value, buffer, 128, &status);
  return status == 0 ? utf8(buffer) : "(status " + std::to_string(status) + ")";
}

std::string symbol(const LocaleNumberFormat* formatter, std::int32_t which) {
  char16_t buffer[128];
  std::int32_t status = 0;
  localeNumberFormatGetSymbol(formatter, which, buffer, 128, &status);
  return status == 0 ? utf8(buffer) : "(status " + std::to_string(status) + ")";
}

// Reads the platform's own formatter behind ours, and so shows what reached it and not what our
// getters answer. -1 stands for a property the platform gives no value for.
std::int32_t platformInteger(const LocaleNumberFormat* formatter, PlatformNumberInteger property) {
  return formatter->platformFormatter->configured->integer(property).value_or(-1);
}

TEST(LocaleNumberFormatTest, GroupingPatterns) {
  LocaleTestScope user;
  struct Case {
    const char16_t* pattern;
    std::int32_t status;
    std::int32_t primary;
    std::int32_t secondary;
    const char* text;  // 1234567 formatted
  };
  // The first number sizes the group next to the decimal point, the second the groups before it; a
  // star repeats the last size. A single size without a star sets a secondary size of 1024, longer
  // than any number here, so only one separator appears: 1234,567. Yet 4;2 goes on repeating its
  // 2, and of five sizes the first two count: 12,34,56,7.
  const Case cases[] = {
      {u"3;2;*", 0, 3, 2, "12,34,567"},
      {u"3", 0, 3, 1024, "1234,567"},
      {u"3;*", 0, 3, 3, "1,234,567"},
      {u"4;2", 0, 4, 2, "1,23,4567"},
      {u"1;2;3;4;5", 0, 1, 2, "12,34,56,7"},
      {u"3;", kLocaleStatusIllegalArgument, 3, 3, "1,234,567"},
      {u"0;3", kLocaleStatusIllegalArgument, 3, 3, "1,234,567"},
      {u"3*", kLocaleStatusIllegalArgument, 3, 3, "1,234,567"},
      {u"3;*;", kLocaleStatusIllegalArgument, 3, 3, "1,234,567"},
      {u"3;22", kLocaleStatusIllegalArgument, 3, 3, "1,234,567"},
      {u"1;2;3;4;5;", kLocaleStatusIllegalArgument, 3, 3, "1,234,567"},
      {u"*", kLocaleStatusIllegalArgument, 3, 3, "1,234,567"},
      {u"", kLocaleStatusIllegalArgument, 3, 3, "1,234,567"},
  };
  for (const Case& c : cases) {
    // A formatter of its own for each row: the refused patterns must leave the 3 and 3 of en-US in
    // place, and with a shared one an earlier row's sizes would show.
    const LocaleOwner<LocaleNumberFormat> formatter = openNumberFormatter("en-US");
    std::int32_t status = 0;
    localeNumberFormatSetTextAttribute(formatter.get(), 1, c.pattern, -1, &status);
    EXPECT_EQ(status, c.status) << utf8(c.pattern);
    EXPECT_EQ(platformInteger(formatter.get(), PlatformNumberInteger::kGroupingSize), c.primary) << utf8(c.pattern);
    EXPECT_EQ(platformInteger(formatter.get(), PlatformNumberInteger::kSecondaryGroupingSize), c.secondary)
        << utf8(c.pattern);
    EXPECT_EQ(formatted(formatter.get(), 1234567), c.text) << utf8(c.pattern);
  }
  struct DefaultCase {
    const char* locale;
    const char* pattern;
  };
  // Equal sizes read back as 3;* and not as 3;3;*. The length returned counts the terminator,
  // which makes 4 for this pattern.
  for (const DefaultCase& c : {DefaultCase{"en-US", "3;*"}, DefaultCase{"en-IN", "3;2;*"}}) {
    char16_t buffer[16];
    std::int32_t status = 0;
    EXPECT_EQ(localeNumberFormatGetTextAttribute(openNumberFormatter(c.locale).get(), 1, buffer, 16, &status),
              std::int32_t(std::strlen(c.pattern)) + 1);
    EXPECT_EQ(utf8(buffer), c.pattern) << c.locale;
  }
  std::int32_t status = 0;
  char16_t buffer[16];
  EXPECT_EQ(localeNumberFormatGetTextAttribute(openNumberFormatter("en-US").get(), 2, buffer, 16, &status), 0);
  EXPECT_EQ(status, kLocaleStatusIllegalArgument);
}

TEST(LocaleNumberFormatTest, Symbols) {
  LocaleTestScope user;
  const LocaleOwner<LocaleNumberFormat> currency = openNumberFormatter("en-US", kNumberFormatKindCurrency);
  EXPECT_EQ(symbol(currency.get(), kNumberSymbolDecimalSeparator), ".");
  EXPECT_EQ(symbol(currency.get(), kNumberSymbolGroupingSeparator), ",");
  EXPECT_EQ(symbol(currency.get(), kNumberSymbolMinusSign), "-");
  EXPECT_EQ(symbol(currency.get(), kNumberSymbolCurrencyIsoCode), "USD");
  EXPECT_EQ(symbol(currency.get(), kNumberSymbolCurrencySymbol), "$");
  EXPECT_EQ(symbol(currency.get(), 7), "(status 6)");
  struct Case {
    std::int32_t symbol;
    std::u16string text;
    std::int32_t status;
  };
  // Codes must be exactly three capital letters, the decimal separator one to three units, the
  // currency symbol at most 127, which with the terminator fills the 128 units that symbol() reads
  // into. Symbol numbers on either side of the known ones are refused.
  const Case cases[] = {
      {kNumberSymbolCurrencyIsoCode, u"usd", kLocaleStatusIllegalArgument},
      {kNumberSymbolCurrencyIsoCode, u"US", kLocaleStatusIllegalArgument},
      {kNumberSymbolCurrencyIsoCode, u"EURO", kLocaleStatusIllegalArgument},
      {kNumberSymbolCurrencyIsoCode, u"EUR", 0},
      {kNumberSymbolDecimalSeparator, u"", kLocaleStatusIllegalArgument},
      {kNumberSymbolDecimalSeparator, u"abcd", kLocaleStatusIllegalArgument},
      {kNumberSymbolDecimalSeparator, u"abc", 0},
      {kNumberSymbolCurrencySymbol, std::u16string(127, u'$'), 0},
      {kNumberSymbolCurrencySymbol, std::u16string(128, u'$'), kLocaleStatusIllegalArgument},
      {7, u",", kLocaleStatusIllegalArgument},
      {-1, u",", kLocaleStatusIllegalArgument},
  };
  for (const Case& c : cases) {
    const LocaleOwner<LocaleNumberFormat> formatter = openNumberFormatter("en-US", kNumberFormatKindCurrency);
    std::int32_t status = 0;
    localeNumberFormatSetSymbol(formatter.get(), c.symbol, c.text.c_str(), -1, &status);
    EXPECT_EQ(status, c.status) << c.symbol << " " << utf8(c.text);
    if (c.status == 0) EXPECT_EQ(symbol(formatter.get(), c.symbol), utf8(c.text));
  }
  std::int32_t status = 0;
  // The explicit length ends the code after EUR; read up to its terminator, EURX would be refused
  // for having four letters.
  localeNumberFormatSetSymbol(currency.get(), kNumberSymbolCurrencyIsoCode, u"EURX", 3, &status);
  EXPECT_EQ(status, 0) << "the length counts";
  EXPECT_EQ(symbol(currency.get(), kNumberSymbolCurrencyIsoCode), "EUR");
}

TEST(LocaleNumberFormatTest, Attributes) {
  LocaleTestScope user;
  struct DefaultCase {
    const char* locale;
    std::int32_t kind;
    std::int32_t attribute;
    std::int32_t value;
    std::int32_t status;
  };
  // The kind decides some defaults: an en-US number has up to 3 fraction digits without padding, a
  // currency 2 with padding. The zero digit is answered as a code point. Where no template fits,
  // as for ar-EG, the call still returns 1 along with the unsupported status, so the value alone
  // does not show the failure.
  const DefaultCase defaults[] = {
      {"en-US", 1, kNumberAttributeFractionDigits, 3, 0},
      {"en-US", 1, kNumberAttributeUseGrouping, 1, 0},
      {"en-US", 1, kNumberAttributeZeroDigit, u'0', 0},
      {"ar-EG", 1, kNumberAttributeZeroDigit, 0x0660, 0},
      {"en-US", 1, kNumberAttributeLeadingZero, 1, 0},
      {"en-US", 1, kNumberAttributeTrailingZeros, 0, 0},
      {"en-US", 1, kNumberAttributeNegativeNumberPattern, 1, 0},
      {"en-US", 2, kNumberAttributeFractionDigits, 2, 0},
      {"en-US", 2, kNumberAttributeTrailingZeros, 1, 0},
      {"en-US", 2, kNumberAttributeNegativeCurrencyPattern, 1, 0},
      {"en-US", 2, kNumberAttributePositiveCurrencyPattern, 0, 0},
      {"fr-FR", 2, kNumberAttributeNegativeCurrencyPattern, 8, 0},
      {"fr-FR", 2, kNumberAttributePositiveCurrencyPattern, 3, 0},
      {"nl-NL", 2, kNumberAttributeNegativeCurrencyPattern, 2, 0},
      // A right-to-left mark before the amount matches no template.
      {"ar-EG", 2, kNumberAttributePositiveCurrencyPattern, 1, kLocaleStatusUnsupported},
      {"en-US", 1, 8, -1, kLocaleStatusIllegalArgument},
  };
  for (const DefaultCase& c : defaults) {
    std::int32_t status = 0;
    EXPECT_EQ(localeNumberFormatGetAttribute(openNumberFormatter(c.locale, c.kind).get(), c.attribute, &status),
              c.value)
        << c.locale << " " << c.attribute;
    EXPECT_EQ(status, c.status) << c.locale << " " << c.attribute;
  }
  struct SetCase {
    const char* locale;
    std::int32_t attribute;
    std::int32_t value;
    std::int32_t status;
  };
  // The highest zero digit is 0x10FFF6, since the nine must fit too: 0x10FFF6 + 9 is 0x10FFFF, the
  // last code point, and 0x10FFF7 would need 0x110000. A surrogate and a noncharacter are refused
  // as well. Template numbers end at 4 for negative numbers, 15 for negative and 3 for positive
  // currency amounts. en-IN takes fraction digits but neither of the templates tried.
  const SetCase sets[] = {
      {"en-US", kNumberAttributeNegativeNumberPattern, 4, 0},
      {"en-US", kNumberAttributeNegativeNumberPattern, 5, kLocaleStatusInvalidAttributeValue},
      {"en-US", kNumberAttributeNegativeCurrencyPattern, 15, 0},
      {"en-US", kNumberAttributeNegativeCurrencyPattern, 16, kLocaleStatusInvalidAttributeValue},
      {"en-US", kNumberAttributePositiveCurrencyPattern, 4, kLocaleStatusInvalidAttributeValue},
      {"en-US", kNumberAttributeZeroDigit, 0x10FFF6, 0},
      {"en-US", kNumberAttributeZeroDigit, 0x10FFF7, kLocaleStatusInvalidAttributeValue},
      {"en-US", kNumberAttributeZeroDigit, 0xD800, kLocaleStatusInvalidAttributeValue},
      {"en-US", kNumberAttributeZeroDigit, 0xFFFE, kLocaleStatusInvalidAttributeValue},
      {"en-US", kNumberAttributeFractionDigits, -1, kLocaleStatusIllegalArgument},
      {"en-US", 8, 0, kLocaleStatusIllegalArgument},
      {"en-IN", kNumberAttributeNegativeNumberPattern, 0, kLocaleStatusUnsupported},
      {"en-IN", kNumberAttributePositiveCurrencyPattern, 0, kLocaleStatusUnsupported},
      {"en-IN", kNumberAttributeFractionDigits, 1, 0},
  };
  for (const SetCase& c : sets) {
    const LocaleOwner<LocaleNumberFormat> formatter = openNumberFormatter(c.locale);
    // Taken before the call, since a refused value must leave the mask as it was, whatever the
    // opening had put there.
    const std::int32_t before = formatter->customMask;
    std::int32_t status = 0;
    localeNumberFormatSetAttribute(formatter.get(), c.attribute, c.value, &status);
    EXPECT_EQ(status, c.status) << c.locale << " " << c.attribute << " " << c.value;
    if (c.status == 0)
      EXPECT_EQ(localeNumberFormatGetAttribute(formatter.get(), c.attribute, &status), c.value);
    else
      EXPECT_EQ(std::int32_t(formatter->customMask), before) << "refused: nothing stored";
  }
  const LocaleOwner<LocaleNumberFormat> formatter = openNumberFormatter("en-US");
  std::int32_t status = 0;
  // Too large a count is cut to 32767, the largest signed 16-bit value, instead of being refused.
  localeNumberFormatSetAttribute(formatter.get(), kNumberAttributeFractionDigits, 70000, &status);
  EXPECT_EQ(localeNumberFormatGetAttribute(formatter.get(), kNumberAttributeFractionDigits, &status), 32767);
}

TEST(LocaleNumberFormatTest, CallerSettingsReachThePlatform) {
  LocaleTestScope user;
  struct Case {
    const char* name;
    std::int32_t symbol;  // -1: none
    const char16_t* text;
    std::int32_t attribute;  // -1: none
    std::int32_t value;
    double number;
    const char* expected;
  };
  // Each row changes one setting against en-US. A decimal comma stands beside the grouping comma,
  // hence 1,234,5. 1.25 lies exactly between 1.2 and 1.3 and goes to the even digit. Trailing
  // zeros pad up to the default of three fraction digits, so 1.5 becomes 1.500. The negative
  // templates 0, 2, 3 and 4 give (5), - 5, 5- and 5 -.
  const Case cases[] = {
      {"decimal", kNumberSymbolDecimalSeparator, u",", -1, 0, 1234.5, "1,234,5"},
      {"grouping", kNumberSymbolGroupingSeparator, u"'", -1, 0, 1234.5, "1'234.5"},
      {"minus", kNumberSymbolMinusSign, u"~", -1, 0, -5, "~5"},
      {"parentheses", -1, nullptr, kNumberAttributeNegativeNumberPattern, 0, -5, "(5)"},
      {"minus_after", -1, nullptr, kNumberAttributeNegativeNumberPattern, 3, -5, "5-"},
      {"minus_after_space", -1, nullptr, kNumberAttributeNegativeNumberPattern, 4, -5, "5 -"},
      {"minus_before_space", -1, nullptr, kNumberAttributeNegativeNumberPattern, 2, -5, "- 5"},
      {"no_grouping", -1, nullptr, kNumberAttributeUseGrouping, 0, 1234567, "1234567"},
      {"fraction_digits", -1, nullptr, kNumberAttributeFractionDigits, 1, 1.25, "1.2"},
      {"trailing_zeros", -1, nullptr, kNumberAttributeTrailingZeros, 1, 1.5, "1.500"},
      {"no_leading_zero", -1, nullptr, kNumberAttributeLeadingZero, 0, 0.5, ".5"},
  };
  for (const Case& c : cases) {
    const LocaleOwner<LocaleNumberFormat> formatter = openNumberFormatter("en-US");
    std::int32_t status = 0;
    if (c.symbol >= 0) localeNumberFormatSetSymbol(formatter.get(), c.symbol, c.text, -1, &status);
    if (c.attribute >= 0) localeNumberFormatSetAttribute(formatter.get(), c.attribute, c.value, &status);
    EXPECT_EQ(status, 0) << c.name;
    EXPECT_EQ(formatted(formatter.get(), c.number), c.expected) << c.name;
  }
}

TEST(LocaleNumberFormatTest, DefaultsFormatAsIcuDoes) {
  LocaleTestScope user;
  for (const char* locale : {"de_DE", "fr_FR", "en_IN", "ar_EG", "en_US", "ja_JP"}) {
    for (std::int32_t kind : {kNumberFormatKindNumber, kNumberFormatKindCurrency}) {
      UErrorCode error = U_ZERO_ERROR;
      UNumberFormat* icu = unum_open(kind == 1 ? UNUM_DECIMAL : UNUM_CURRENCY, nullptr, 0, locale, nullptr, &error);
      ASSERT_TRUE(U_SUCCESS(error));
      const LocaleOwner<LocaleNumberFormat> formatter = openNumberFormatter(locale, kind);
      // The values cover grouping, the rounding of a third decimal in currencies with two, the
      // sign, the leading zero and zero itself.
      for (double value : {1234567.891, -1234567.891, 0.5, 0.0}) {
        char16_t expected[128];
        // ICU calls do nothing when handed an error already set, so the code is cleared before
        // each of them.
        error = U_ZERO_ERROR;
        const std::int32_t length = unum_formatDouble(icu, value, expected, 128, nullptr, &error);
        // With the symbol, because ICU's currency style writes the symbol while our plain call
        // writes the ISO code. ICU's text is bounded by the length it returned.
        EXPECT_EQ(formatted(formatter.get(), value, true), utf8(std::u16string_view(expected, std::size_t(length))))
            << locale << " " << kind << " " << value;
      }
      unum_close(icu);
    }
  }
}

TEST(LocaleNumberFormatTest, CurrencyTexts) {
  LocaleTestScope user;
  const LocaleOwner<LocaleNumberFormat> formatter = openNumberFormatter("en-US", kNumberFormatKindCurrency);
  // The code and the amount are parted by a no-break space, U+00A0. The third call repeats the
  // first to prove that writing the symbol in between leaves nothing behind in the formatter.
  EXPECT_EQ(formatted(formatter.get(), 1), "USD\u00A01.00");
  EXPECT_EQ(formatted(formatter.get(), 1, true), "$1.00");
  EXPECT_EQ(formatted(formatter.get(), 1), "USD\u00A01.00") << "the ISO code again";
  char16_t buffer[32];
  std::int32_t status = 0;
  // The integer calls write the symbol, even right after a call that wrote the code.
  localeNumberFormatInt(formatter.get(), -12, buffer, 32, &status);
  EXPECT_EQ(utf8(buffer), "-$12.00");
  // 4000000000 is above the signed 32-bit maximum of 2147483647 and would come out negative if it
  // were narrowed to a signed integer on the way.
  localeNumberFormatUint(formatter.get(), 4000000000u, buffer, 32, &status);
  EXPECT_EQ(utf8(buffer), "$4,000,000,000.00");

  // Template 14 puts the amount in parentheses with a space after the symbol or code. The symbol
  // and the code set below then fill that same place, each for its own call.
  localeNumberFormatSetAttribute(formatter.get(), kNumberAttributeNegativeCurrencyPattern, 14, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(formatted(formatter.get(), -5), "(USD 5.00)");
  EXPECT_EQ(formatted(formatter.get(), -5, true), "($ 5.00)");
  localeNumberFormatSetSymbol(formatter.get(), kNumberSymbolCurrencySymbol, u"US$", -1, &status);
  localeNumberFormatSetSymbol(formatter.get(), kNumberSymbolCurrencyIsoCode, u"XTS", -1, &status);
  EXPECT_EQ(formatted(formatter.get(), -5, true), "(US$ 5.00)");
  EXPECT_EQ(formatted(formatter.get(), -5), "(XTS 5.00)");
}

// ICU's formatter, but without a currency symbol or code.
class FormatterWithoutCurrency : public PlatformNumberFormatter {
 public:
  // Takes ownership. In the initializer the name inside the parentheses is the parameter, the one
  // outside it the member.
  explicit FormatterWithoutCurrency(std::unique_ptr<PlatformNumberFormatter> icu) : icu(std::move(icu)) {}
  std::optional<std::u16string> text(PlatformNumberText property) override {
    // Answers an empty text and not an empty optional: the property exists but has nothing in it.
    // Other properties come from ICU.
    if (property == PlatformNumberText::kCurrencySymbol || property == PlatformNumberText::kCurrencyCode) return u"";
    return icu->text(property);
  }
  bool setText(PlatformNumberText property, std::u16string_view value) override {
    return icu->setText(property, value);
  }
  std::optional<std::int32_t> integer(PlatformNumberInteger property) override { return icu->integer(property); }
  bool setInteger(PlatformNumberInteger property, std::int32_t value) override {
    return icu->setInteger(property, value);
  }
  bool setRoundingIncrement(double increment) override { return icu->setRoundingIncrement(increment); }
  std::int32_t formatDouble(double value, char16_t* out, std::int32_t capacity) override {
    return icu->formatDouble(value, out, capacity);
  }
  std::int32_t formatInteger(std::int64_t value, char16_t* out, std::int32_t capacity) override {
    return icu->formatInteger(value, out, capacity);
  }

 private:
  std::unique_ptr<PlatformNumberFormatter> icu;
};

class PlatformWithoutCurrency : public RecordingPlatform {
 public:
  std::unique_ptr<PlatformNumberFormatter> createNumberFormatter(const PlatformLocale* locale,
                                                                 PlatformNumberStyle style) override {
    // Names the ICU base class outright, so the call goes past any override in RecordingPlatform
    // and the wrapper holds ICU's own formatter.
    return std::make_unique<FormatterWithoutCurrency>(IcuLocalePlatform::createNumberFormatter(locale, style));
  }
};

TEST(LocaleNumberFormatTest, MissingCurrencySymbolReadsTheCurrencySign) {
  LocaleTestScope user;
  PlatformWithoutCurrency platform;
  ScopedLocalePlatform scope(platform);
  const LocaleOwner<LocaleNumberFormat> formatter = openNumberFormatter("en-US", kNumberFormatKindCurrency);
  // Empty answers are replaced: the symbol by the generic currency sign, the code by XXX, which
  // ISO 4217 keeps for no currency.
  EXPECT_EQ(symbol(formatter.get(), kNumberSymbolCurrencySymbol), "\u00A4");
  EXPECT_EQ(symbol(formatter.get(), kNumberSymbolCurrencyIsoCode), "XXX");
}

TEST(LocaleNumberFormatTest, DigitsOfAnotherScript) {
  LocaleTestScope user;
  const LocaleOwner<LocaleNumberFormat> formatter = openNumberFormatter("en-US");
  std::int32_t status = 0;
  // 0x0966 is the Devanagari zero. Digits are replaced by their distance from it, 1 by U+0967,
  // while the sign and the separators stay those of en-US.
  localeNumberFormatSetAttribute(formatter.get(), kNumberAttributeZeroDigit, 0x0966, &status);
  EXPECT_EQ(formatted(formatter.get(), -1234.5), "-\u0967,\u0968\u0969\u096A.\u096B");
  char16_t buffer[32];
  // The query answers 13, an upper bound worked out for digits of two units, although this text
  // needs 6: five characters and the terminator. A buffer of exactly 6 is therefore enough, and
  // the real call returns what it used.
  EXPECT_EQ(localeNumberFormatDouble(formatter.get(), 1234, buffer, 0, &status), 2 * (5 + 1) + 1);
  EXPECT_EQ(localeNumberFormatDouble(formatter.get(), 1234, buffer, 6, &status), 6) << "an exact fit";

  // Above U+FFFF every digit is a surrogate pair.
  localeNumberFormatSetAttribute(formatter.get(), kNumberAttributeZeroDigit, 0x1D7CE, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(formatted(formatter.get(), 1234), "\U0001D7CF,\U0001D7D0\U0001D7D1\U0001D7D2");
  // The size query leaves room for every unit of the plain text to become a pair.
  EXPECT_EQ(localeNumberFormatDouble(formatter.get(), 1234, buffer, 0, &status), 2 * (5 + 1) + 1);
  // Four digits of two units, one comma and the terminator make 10. With one unit less the result
  // is an empty string, not part of a number.
  EXPECT_EQ(localeNumberFormatDouble(formatter.get(), 1234, buffer, 10, &status), 10);
  EXPECT_EQ(localeNumberFormatDouble(formatter.get(), 1234, buffer, 9, &status), 0);
  EXPECT_EQ(status, kLocaleStatusBufferOverflow);
  EXPECT_EQ(buffer[0], 0);

  // Zero digits that are no decimal zero, or that lie among the platform's
  // own digits, still give every digit its place from the zero on.
  const struct {
    char32_t zero;
    const char* text;
  } zeros[] = {{U'A', "B,CDE.F"}, {U'5', "6,789.:"}, {U'1', "2,345.6"}, {U'0', "1,234.5"}};
  // With a zero of A, 1234.5 reads B,CDE.F. With 5 the digit 5 becomes the colon, which follows 9
  // in ASCII. With 1 the results are digits themselves, so each digit may be replaced only once: a
  // second replacement would turn the 2 made from 1 into 3.
  for (const auto& c : zeros) {
    localeNumberFormatSetAttribute(formatter.get(), kNumberAttributeZeroDigit, std::int32_t(c.zero), &status);
    EXPECT_EQ(formatted(formatter.get(), 1234.5), c.text) << std::uint32_t(c.zero);
    const std::string ten{char(c.zero + 1), char(c.zero)};
    EXPECT_EQ(formatted(formatter.get(), 10), ten) << std::uint32_t(c.zero);
  }

  // The locale's own digits are no substitution.
  const LocaleOwner<LocaleNumberFormat> arabic = openNumberFormatter("ar-EG");
  localeNumberFormatSetAttribute(arabic.get(), kNumberAttributeZeroDigit, 0x0660, &status);
  // Two digits and the terminator: without a substitution the query is exact, where the doubled
  // bound would be 2 * (2 + 1) + 1, that is 7.
  EXPECT_EQ(localeNumberFormatDouble(arabic.get(), 12, buffer, 0, &status), 3);
}

TEST(LocaleNumberFormatTest, ArgumentsAndRefusedMemory) {
  LocaleTestScope user;
  std::int32_t status = 0;
  EXPECT_EQ(localeNumberFormatOpen(3, nullptr, &status), nullptr);
  EXPECT_EQ(status, kLocaleStatusIllegalArgument);
  const LocaleOwner<LocaleNumberFormat> formatter = openNumberFormatter("en-US");
  // A capacity above 0 needs a buffer. The formatting calls answer a bad argument with 0, the
  // attribute getter with -1, because 0 is a valid attribute value.
  EXPECT_EQ(localeNumberFormatDouble(formatter.get(), 1, nullptr, 4, &status), 0);
  EXPECT_EQ(status, kLocaleStatusIllegalArgument);
  EXPECT_EQ(localeNumberFormatDouble(nullptr, 1, nullptr, 0, &status), 0);
  EXPECT_EQ(status, kLocaleStatusIllegalArgument);
  EXPECT_EQ(localeNumberFormatGetAttribute(nullptr, 0, &status), -1);

  (void)localeAvailableCount();
  // The record is made before the callback, which leaves opening and formatting as the work under
  // trial. A refusal while opening gives a null formatter, and the status of the opening is then
  // the one returned.
  const LocaleOwner<LocaleRecord> request = makeRecord("de-DE");
  expectRefusedBlocksReported([&request] {
    std::int32_t status = 0;
    const LocaleOwner<LocaleNumberFormat> formatter(
        localeNumberFormatOpen(kNumberFormatKindCurrency, request.get(), &status));
    if (formatter != nullptr) {
      char16_t buffer[64];
      localeNumberFormatDoubleWithSymbol(formatter.get(), 12.5, buffer, 64, &status);
    }
    return status;
  });
}

}  // namespace
