// platform/host/icu_number_formatter.cpp
#include "platform/host/icu_number_formatter.h"

#include <unicode/unum.h>

namespace {

// A property is either one of the format's symbols or one of its text
// attributes.
struct TextProperty {
  // Decides which of the next two fields counts; the other one is only a filler.
  bool isSymbol;
  UNumberFormatSymbol symbol;
  UNumberFormatTextAttribute attribute;
};

TextProperty icuTextProperty(PlatformNumberText property) {
  // A real attribute used as a filler, so isSymbol has to be tested before the attribute is used.
  const UNumberFormatTextAttribute none = UNUM_POSITIVE_PREFIX;
  switch (property) {
    case PlatformNumberText::kDecimalSeparator:
      return {true, UNUM_DECIMAL_SEPARATOR_SYMBOL, none};
    case PlatformNumberText::kGroupingSeparator:
      return {true, UNUM_GROUPING_SEPARATOR_SYMBOL, none};
    case PlatformNumberText::kCurrencyDecimalSeparator:
      return {true, UNUM_MONETARY_SEPARATOR_SYMBOL, none};
    case PlatformNumberText::kCurrencyGroupingSeparator:
      return {true, UNUM_MONETARY_GROUPING_SEPARATOR_SYMBOL, none};
    case PlatformNumberText::kCurrencySymbol:
      return {true, UNUM_CURRENCY_SYMBOL, none};
    case PlatformNumberText::kMinusSign:
      return {true, UNUM_MINUS_SIGN_SYMBOL, none};
    case PlatformNumberText::kZeroSymbol:
      return {true, UNUM_ZERO_DIGIT_SYMBOL, none};
    case PlatformNumberText::kCurrencyCode:
      // The currency code, such as "USD", is a text attribute in ICU, while the currency sign is a
      // symbol.
      return {false, UNUM_FORMAT_SYMBOL_COUNT, UNUM_CURRENCY_CODE};
    case PlatformNumberText::kPositivePrefix:
      return {false, UNUM_FORMAT_SYMBOL_COUNT, UNUM_POSITIVE_PREFIX};
    case PlatformNumberText::kPositiveSuffix:
      return {false, UNUM_FORMAT_SYMBOL_COUNT, UNUM_POSITIVE_SUFFIX};
    case PlatformNumberText::kNegativePrefix:
      return {false, UNUM_FORMAT_SYMBOL_COUNT, UNUM_NEGATIVE_PREFIX};
    case PlatformNumberText::kNegativeSuffix:
      return {false, UNUM_FORMAT_SYMBOL_COUNT, UNUM_NEGATIVE_SUFFIX};
  }
  // A value outside the cases gets a symbol number ICU refuses, so text() answers nothing and
  // setText() answers false.
  return {true, UNUM_FORMAT_SYMBOL_COUNT, none};
}

// The properties share one integer call; kUseGroupingSeparator is a flag, 0 or 1, while the others
// are digit counts or group sizes.
UNumberFormatAttribute icuIntegerProperty(PlatformNumberInteger property) {
  switch (property) {
    case PlatformNumberInteger::kMaxFractionDigits:
      return UNUM_MAX_FRACTION_DIGITS;
    case PlatformNumberInteger::kMinFractionDigits:
      return UNUM_MIN_FRACTION_DIGITS;
    case PlatformNumberInteger::kMinIntegerDigits:
      return UNUM_MIN_INTEGER_DIGITS;
    case PlatformNumberInteger::kGroupingSize:
      return UNUM_GROUPING_SIZE;
    case PlatformNumberInteger::kSecondaryGroupingSize:
      return UNUM_SECONDARY_GROUPING_SIZE;
    case PlatformNumberInteger::kUseGroupingSeparator:
      return UNUM_GROUPING_USED;
  }
  return UNUM_GROUPING_USED;
}

// Owns one ICU format, and the setters change it in place: a new separator, digit count or
// rounding increment shows in every number formatted afterwards.
class IcuNumberFormatter final : public PlatformNumberFormatter {
 public:
  explicit IcuNumberFormatter(UNumberFormat* format) : icuFormat(format) {}
  ~IcuNumberFormatter() override { unum_close(icuFormat); }

  std::optional<std::u16string> text(PlatformNumberText property) override {
    const TextProperty icu = icuTextProperty(property);
    // Most values fit 16 units. For one of 20 the first attempt overflows and reports 20, and the
    // second runs with 21 units.
    std::u16string value(16, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode error = U_ZERO_ERROR;
      const std::int32_t length =
          icu.isSymbol
              ? unum_getSymbol(icuFormat, icu.symbol, value.data(), std::int32_t(value.size()), &error)
              : unum_getTextAttribute(icuFormat, icu.attribute, value.data(), std::int32_t(value.size()), &error);
      if (error == U_BUFFER_OVERFLOW_ERROR) {
        value.resize(std::size_t(length) + 1);
        continue;
      }
      if (U_FAILURE(error)) return std::nullopt;
      // The length comes from ICU, so a value that fills the buffer without a terminator is still
      // complete.
      value.resize(std::size_t(length));
      return value;
    }
    return std::nullopt;
  }

  bool setText(PlatformNumberText property, std::u16string_view value) override {
    const TextProperty icu = icuTextProperty(property);
    UErrorCode error = U_ZERO_ERROR;
    if (icu.isSymbol) {
      // The length is passed along, so the value needs no terminating 0.
      unum_setSymbol(icuFormat, icu.symbol, value.data(), std::int32_t(value.size()), &error);
    } else {
      unum_setTextAttribute(icuFormat, icu.attribute, value.data(), std::int32_t(value.size()), &error);
    }
    return U_SUCCESS(error);
  }

  std::optional<std::int32_t> integer(PlatformNumberInteger property) override {
    const std::int32_t value = unum_getAttribute(icuFormat, icuIntegerProperty(property));
    // Some ICU versions answer -1 for "no secondary grouping".
    if (value < 0 && property == PlatformNumberInteger::kSecondaryGroupingSize) return 0;
    // None of these properties has a meaningful negative value, so a negative answer means that
    // ICU has none to give.
    if (value < 0) return std::nullopt;
    return value;
  }

  bool setInteger(PlatformNumberInteger property, std::int32_t value) override {
    // ICU's setter reports no error, so the true below only says that the call was made.
    unum_setAttribute(icuFormat, icuIntegerProperty(property), value);
    return true;
  }

  bool setRoundingIncrement(double increment) override {
    // With an increment of 0.05, 1.23 is rounded to 1.25.
    unum_setDoubleAttribute(icuFormat, UNUM_ROUNDING_INCREMENT, increment);
    return true;
  }

  // Answers the full length even when the text does not fit. "1,234.5" with a capacity of 4
  // answers 7, so the caller must compare the answer with its capacity before it uses the units. A
  // capacity of exactly 7 holds the text without a terminating 0.
  std::int32_t formatDouble(double value, char16_t* out, std::int32_t capacity) override {
    UErrorCode error = U_ZERO_ERROR;
    const std::int32_t length = unum_formatDouble(icuFormat, value, out, capacity, nullptr, &error);
    return finish(length, error);
  }

  std::int32_t formatInteger(std::int64_t value, char16_t* out, std::int32_t capacity) override {
    UErrorCode error = U_ZERO_ERROR;
    // Going through a double would lose digits above 2^53: 9007199254740993 would become
    // 9007199254740992.
    const std::int32_t length = unum_formatInt64(icuFormat, value, out, capacity, nullptr, &error);
    return finish(length, error);
  }

 private:
  // A text that does not fit is no failure: its length tells the caller.
  static std::int32_t finish(std::int32_t length, UErrorCode error) {
    // The overflow code is a failure to U_SUCCESS, so it has to be named to let the length
    // through. Other failures become -1, which no length can be.
    if (error == U_BUFFER_OVERFLOW_ERROR || error == U_STRING_NOT_TERMINATED_WARNING || U_SUCCESS(error)) return length;
    return -1;
  }

  // Owned; closed by the destructor.
  UNumberFormat* icuFormat;
};

}  // namespace

std::unique_ptr<PlatformNumberFormatter> openIcuNumberFormatter(const char* localeId, PlatformNumberStyle style) {
  UErrorCode error = U_ZERO_ERROR;
  // Any style but kCurrency opens the decimal format. The pattern is null because the style alone
  // picks it.
  UNumberFormat* format = unum_open(style == PlatformNumberStyle::kCurrency ? UNUM_CURRENCY : UNUM_DECIMAL, nullptr, 0,
                                    localeId, nullptr, &error);
  if (U_FAILURE(error)) {
    unum_close(format);
    return nullptr;
  }
  // From here the formatter object owns the format and closes it.
  return std::make_unique<IcuNumberFormatter>(format);
}
