// api/system/locale/locale_number_format.h: the number formatter of the
// locale service, for plain numbers (kind 1) or currency amounts (kind 2).
// It keeps the caller's own choices (symbols, grouping pattern, zero digit,
// fraction digits, sign and currency layouts) and pushes them into a
// platform formatter it owns after every change; what the caller has not
// set comes from a second, untouched platform formatter of the locale.
// Digits in another script than the platform's are substituted after
// formatting. Binds to the "numberformat" data of locale_matching.h; the
// parser (locale_number_parse.h) reads the same record.
#pragma once
#include <cstdint>
#include <memory>

#include "api/system/locale/locale_matching.h"

inline constexpr std::int32_t kNumberFormatKindNumber = 1;
inline constexpr std::int32_t kNumberFormatKindCurrency = 2;

// Public symbol numbers.
enum LocaleNumberSymbol : std::int32_t {
  kNumberSymbolDecimalSeparator = 0,
  kNumberSymbolGroupingSeparator = 1,
  kNumberSymbolMinusSign = 2,
  kNumberSymbolCurrencyIsoCode = 3,
  kNumberSymbolCurrencySymbol = 4,
  kNumberSymbolCurrencyDecimalSeparator = 5,
  kNumberSymbolCurrencyGroupingSeparator = 6,
};

inline constexpr std::int32_t kNumberTextAttributeGroupingPattern = 1;

// Integer attributes.
enum LocaleNumberAttribute : std::int32_t {
  kNumberAttributeFractionDigits = 0,
  kNumberAttributeUseGrouping = 1,
  kNumberAttributeZeroDigit = 2,
  kNumberAttributeLeadingZero = 3,
  kNumberAttributeTrailingZeros = 4,
  kNumberAttributeNegativeNumberPattern = 5,
  kNumberAttributeNegativeCurrencyPattern = 6,
  kNumberAttributePositiveCurrencyPattern = 7,
};

// The platform formatters of a number formatter, in a block of their own.
struct LocaleNumberFormatters {
  std::unique_ptr<PlatformNumberFormatter> configured;  // carries the caller's choices
  std::unique_ptr<PlatformNumberFormatter> defaults;    // the locale's own values, never changed
};

struct LocaleNumberFormat {
  std::uint32_t options = 0;     // bit 0 grouping used, bit 1 leading zero, bit 2 trailing zeros
  std::uint32_t customMask = 0;  // one bit per item the caller set
  std::int16_t fractionDigits = -1;
  std::int32_t zeroDigit = 0;  // a code point
  std::int32_t negativeNumberPattern = -1;
  std::int32_t negativeCurrencyPattern = -1;
  std::int32_t positiveCurrencyPattern = -1;
  LocaleDataBinding binding;
  std::int32_t kind = 0;
  LocaleNumberFormatters* platformFormatter = nullptr;
  char16_t decimalSeparator[8] = {};
  char16_t groupingSeparator[8] = {};
  char16_t currencyDecimalSeparator[8] = {};
  char16_t currencyGroupingSeparator[8] = {};
  char16_t currencySymbol[128] = {};
  char16_t currencyIsoCode[8] = {};
  char16_t minusSign[8] = {};
  char16_t groupingPattern[64] = {};
};

// Kind 1 or 2 (else status 6); status 11 when the platform has no formatter.
// Errors of applying the settings merge into the status of a formatter that
// is returned all the same.
[[nodiscard]] LocaleNumberFormat* localeNumberFormatOpen(std::int32_t kind, const LocaleRecord* locale,
                                                         std::int32_t* status);
void localeNumberFormatClose(LocaleNumberFormat* formatter);
[[nodiscard]] LocaleRecord* localeNumberFormatGetLocale(const LocaleNumberFormat* formatter, std::int32_t type,
                                                        std::int32_t* status);

// The caller's value, or the platform's. -1 with status 6 for a null
// formatter or an attribute outside 0-7; a sign or currency layout the
// platform uses but no template describes reads 1 with status 12.
[[nodiscard]] std::int32_t localeNumberFormatGetAttribute(const LocaleNumberFormat* formatter, std::int32_t attribute,
                                                          std::int32_t* status);
// Negative values and attributes outside 0-7 are status 6, values out of an
// attribute's range status 5; the layouts of the Indian locales "or-IN",
// "en-IN", "ml-IN", "kn-IN" and "ur-IN" are status 12. Fraction digits above
// 32767 are stored as 32767.
void localeNumberFormatSetAttribute(LocaleNumberFormat* formatter, std::int32_t attribute, std::int32_t value,
                                    std::int32_t* status);
// Units per the buffer protocol: the caller's text or the platform's.
std::int32_t localeNumberFormatGetSymbol(const LocaleNumberFormat* formatter, std::int32_t symbol, char16_t* buffer,
                                         std::int32_t capacity, std::int32_t* status);
std::int32_t localeNumberFormatGetTextAttribute(const LocaleNumberFormat* formatter, std::int32_t attribute,
                                                char16_t* buffer, std::int32_t capacity, std::int32_t* status);
// Length -1: 0-terminated. Empty, too long or badly formed text is status 6:
// separators and the minus sign take 1 to 3 units, the currency symbol 1 to
// 127, the ISO code exactly three letters A-Z; the grouping pattern is 1 to 9
// characters, digits 1 to 9 with ";" between them and an optional ";*" at
// the end ("3", "3;*", "3;2;*").
void localeNumberFormatSetSymbol(LocaleNumberFormat* formatter, std::int32_t symbol, const char16_t* text,
                                 std::int32_t length, std::int32_t* status);
void localeNumberFormatSetTextAttribute(LocaleNumberFormat* formatter, std::int32_t attribute, const char16_t* text,
                                        std::int32_t length, std::int32_t* status);

// Units per the buffer protocol. A currency formatter shows its ISO code in
// localeNumberFormatDouble and its symbol in the others. With a zero digit
// of the caller's, a size query answers 2 * (length + 1) + 1, room for every
// digit to become a surrogate pair; an exact fit of the substituted text is
// accepted.
std::int32_t localeNumberFormatDouble(LocaleNumberFormat* formatter, double value, char16_t* buffer,
                                      std::int32_t capacity, std::int32_t* status);
std::int32_t localeNumberFormatDoubleWithSymbol(LocaleNumberFormat* formatter, double value, char16_t* buffer,
                                                std::int32_t capacity, std::int32_t* status);
std::int32_t localeNumberFormatInt(LocaleNumberFormat* formatter, std::int32_t value, char16_t* buffer,
                                   std::int32_t capacity, std::int32_t* status);
std::int32_t localeNumberFormatUint(LocaleNumberFormat* formatter, std::uint32_t value, char16_t* buffer,
                                    std::int32_t capacity, std::int32_t* status);

// Shared with the parser: a symbol's text (caller's or platform's) into
// out; false with the status set when it cannot be read.
[[nodiscard]] bool localeNumberFormatSymbolText(const LocaleNumberFormat& formatter, std::int32_t symbol,
                                                std::u16string* out, std::int32_t* status);
