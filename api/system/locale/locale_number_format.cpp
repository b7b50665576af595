// api/system/locale/locale_number_format.cpp
#include "api/system/locale/locale_number_format.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "api/system/locale/locale_status.h"
#include "api/system/locale/number_patterns.h"

namespace {

// customMask bits.
enum : std::uint32_t {
  // A set bit in customMask means the caller has given that setting and its stored value is used.
  // A clear bit means the value is read from the platform's untouched formatter instead.
  kMaskFractionDigits = 0x1,
  // For this setting and the two zero settings the mask bit says only that the caller decided. The
  // decision itself is the matching bit in options, so a set mask bit with a clear option bit
  // means the caller switched the setting off.
  kMaskUseGrouping = 0x2,
  kMaskZeroDigit = 0x4,
  kMaskNegativeNumberPattern = 0x8,
  kMaskDecimalSeparator = 0x10,
  kMaskGroupingSeparator = 0x20,
  kMaskCurrencySymbol = 0x40,
  kMaskGroupingPattern = 0x80,
  kMaskCurrencyDecimalSeparator = 0x100,
  kMaskCurrencyGroupingSeparator = 0x200,
  kMaskMinusSign = 0x400,
  kMaskNegativeCurrencyPattern = 0x800,
  kMaskPositiveCurrencyPattern = 0x1000,
  kMaskLeadingZero = 0x2000,
  kMaskTrailingZeros = 0x4000,
  kMaskCurrencyIsoCode = 0x8000,
};

// options bits.
enum : std::uint32_t { kOptionGrouping = 1, kOptionLeadingZero = 2, kOptionTrailingZeros = 4 };

// Digits 1 to 9 are the nine code points after the zero: 0x10FFF6 + 9 = 0x10FFFF, the last Unicode
// code point, so a larger zero would push the nine out of range.
constexpr std::int32_t kLargestZeroDigit = 0x10FFF6;
// The largest value of the 16-bit field that keeps the count.
constexpr std::int32_t kLongestFractionDigits = 32767;
// In UTF-16 units, after "-" and "$" are replaced; a longer prefix or suffix is set as empty text.
constexpr std::size_t kLongestExpandedAffix = 192;
// The second group's size for a pattern with a single size. With "3" the platform gets 3 and 1024,
// so 1234567 is grouped as 1234,567: the next separator would come only after 1024 more digits.
constexpr std::int32_t kNoSecondaryGrouping = 1024;
constexpr std::int32_t kFormatStackUnits = 256;

// What the symbol functions need to know about one symbol: its customMask bit, the lengths a
// caller may set, and the platform property that supplies the default.
struct SymbolInfo {
  std::uint32_t mask;
  std::int32_t shortest;  // units of a caller's text
  // storeText copies up to this many units and then a terminating zero, so the symbol's slot in
  // the formatter must hold one unit more than this.
  std::int32_t longest;
  PlatformNumberText property;
};

// The symbol number is the index into the table, so the rows must stay in the order of the
// kNumberSymbol constants. Returns null for a number outside the table, which callers report as an
// illegal argument.
const SymbolInfo* symbolOf(std::int32_t symbol) {
  static constexpr SymbolInfo symbols[] = {
      {kMaskDecimalSeparator, 1, 3, PlatformNumberText::kDecimalSeparator},
      {kMaskGroupingSeparator, 1, 3, PlatformNumberText::kGroupingSeparator},
      {kMaskMinusSign, 1, 3, PlatformNumberText::kMinusSign},
      {kMaskCurrencyIsoCode, 3, 3, PlatformNumberText::kCurrencyCode},
      {kMaskCurrencySymbol, 1, 127, PlatformNumberText::kCurrencySymbol},
      {kMaskCurrencyDecimalSeparator, 1, 3, PlatformNumberText::kCurrencyDecimalSeparator},
      {kMaskCurrencyGroupingSeparator, 1, 3, PlatformNumberText::kCurrencyGroupingSeparator},
  };
  // The currency grouping separator is the last row. A symbol added after it needs a new row, a
  // new bound here and its own case in slotOf.
  if (symbol < 0 || symbol > kNumberSymbolCurrencyGroupingSeparator) return nullptr;
  return &symbols[symbol];
}

// The slot a symbol's caller value lives in.
char16_t* slotOf(LocaleNumberFormat& formatter, std::int32_t symbol) {
  // The default case stands for the currency grouping separator and would also catch an unknown
  // number, so callers check the symbol with symbolOf first.
  switch (symbol) {
    case kNumberSymbolDecimalSeparator:
      return formatter.decimalSeparator;
    case kNumberSymbolGroupingSeparator:
      return formatter.groupingSeparator;
    case kNumberSymbolMinusSign:
      return formatter.minusSign;
    case kNumberSymbolCurrencyIsoCode:
      return formatter.currencyIsoCode;
    case kNumberSymbolCurrencySymbol:
      return formatter.currencySymbol;
    case kNumberSymbolCurrencyDecimalSeparator:
      return formatter.currencyDecimalSeparator;
    default:
      return formatter.currencyGroupingSeparator;
  }
}

// Shares the switch above for read access; the cast adds no write, since the slot is handed back
// as a pointer to const.
const char16_t* slotOf(const LocaleNumberFormat& formatter, std::int32_t symbol) {
  return slotOf(const_cast<LocaleNumberFormat&>(formatter), symbol);
}

// The view points into the formatter and ends at the first zero unit, so it is good only until the
// slot is written again or the formatter is closed.
std::u16string_view slotText(const char16_t* slot) {
  std::size_t length = 0;
  while (slot[length] != 0) ++length;
  return {slot, length};
}

// The formatter that produces output and takes every setting. It and its twin below exist only
// once localeNumberFormatOpen has created both, so neither accessor may be used before that.
PlatformNumberFormatter& configured(const LocaleNumberFormat& formatter) {
  return *formatter.platformFormatter->configured;
}
// The twin with the same locale and style that this code reads but does not change. Reading
// defaults here keeps a value pushed earlier from being taken for the platform's own.
PlatformNumberFormatter& defaults(const LocaleNumberFormat& formatter) {
  return *formatter.platformFormatter->defaults;
}

// The attribute numbers must be contiguous from fraction digits to the positive currency pattern;
// attributeMask uses them as an index without checking again.
bool isAttribute(std::int32_t attribute) {
  return attribute >= kNumberAttributeFractionDigits && attribute <= kNumberAttributePositiveCurrencyPattern;
}

// The table follows the order of the attribute numbers, not of the mask bits: leading zero is the
// fourth entry although its bit is 0x2000. The attribute must have passed isAttribute.
std::uint32_t attributeMask(std::int32_t attribute) {
  constexpr std::uint32_t masks[] = {kMaskFractionDigits,
                                     kMaskUseGrouping,
                                     kMaskZeroDigit,
                                     kMaskLeadingZero,
                                     kMaskTrailingZeros,
                                     kMaskNegativeNumberPattern,
                                     kMaskNegativeCurrencyPattern,
                                     kMaskPositiveCurrencyPattern};
  return masks[attribute];
}

// Writes UTF-16: a code point above U+FFFF becomes a surrogate pair. For U+1D7CE the offset is
// 0xD7CE; its upper bits, 0x35, give 0xD835 and its lower ten, 0x3CE, give 0xDFCE.
void appendCodePoint(std::u16string& text, char32_t c) {
  if (c > 0xFFFF) {
    text += char16_t(0xD800 + ((c - 0x10000) >> 10));
    text += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    text += char16_t(c);
  }
}

// Reads one integer default. On failure the status is set and *value is left as it was, so callers
// must test the result.
bool platformInteger(const LocaleNumberFormat& formatter, PlatformNumberInteger property, std::int32_t* value,
                     std::int32_t* status) {
  const std::optional<std::int32_t> read = defaults(formatter).integer(property);
  if (!read) {
    *status = kLocaleStatusPlatformFailed;
    return false;
  }
  *value = *read;
  return true;
}

// The locale's zero digit: its zero symbol, or the digit it writes for 0.
bool platformZeroDigit(const LocaleNumberFormat& formatter, std::int32_t* value, std::int32_t* status) {
  std::optional<std::u16string> zero = defaults(formatter).text(PlatformNumberText::kZeroSymbol);
  if (!zero || zero->empty()) {
    const LocaleRecord* actual = formatter.binding.actual;
    // A plain decimal formatter is made just for this, because a currency formatter would write
    // the currency and fraction digits around the zero. It is freed on return.
    std::unique_ptr<PlatformNumberFormatter> decimal = localePlatform().createNumberFormatter(
        actual != nullptr ? actual->platformLocale : nullptr, PlatformNumberStyle::kDecimal);
    char16_t digits[16];
    const std::int32_t length = decimal != nullptr ? decimal->formatInteger(0, digits, 16) : -1;
    // A length above 16 means that the text did not fit the array, so it is refused before the
    // string is built from it.
    if (length <= 0 || length > 16) {
      *status = kLocaleStatusPlatformFailed;
      return false;
    }
    zero = std::u16string(digits, std::size_t(length));
  }
  // Only the first code point counts; it may take two units when the locale's digits lie above
  // U+FFFF.
  std::size_t at = 0;
  *value = std::int32_t(readCodePoint(*zero, at));
  return true;
}

// The layout number the platform's affixes describe; 12 and 1 when none.
bool platformLayout(const LocaleNumberFormat& formatter, bool negative, std::int32_t* value, std::int32_t* status) {
  PlatformNumberFormatter& platform = defaults(formatter);
  const std::optional<std::u16string> prefix =
      platform.text(negative ? PlatformNumberText::kNegativePrefix : PlatformNumberText::kPositivePrefix);
  const std::optional<std::u16string> suffix =
      platform.text(negative ? PlatformNumberText::kNegativeSuffix : PlatformNumberText::kPositiveSuffix);
  std::u16string minus;
  if (!prefix || !suffix) {
    *status = kLocaleStatusPlatformFailed;
    return false;
  }
  if (!localeNumberFormatSymbolText(formatter, kNumberSymbolMinusSign, &minus, status)) return false;
  // Builds a key of the same form as the layouts that setLayoutAffixes splits: the classified
  // prefix, "#" for the number, the classified suffix. Looking up this key gives the layout
  // number.
  std::u16string key(classifyAffix(*prefix, minus).text());
  key += u'#';
  key += classifyAffix(*suffix, minus).text();
  const SignPattern& row = signPatternByLayout(key);
  // Kind 0 marks a lookup without a match. The result is still true, so that
  // localeNumberFormatGetAttribute returns the 1 together with the unsupported status instead of
  // its failure value -1.
  if (row.kind == 0) {
    *status = kLocaleStatusUnsupported;
    *value = 1;
    return true;
  }
  *value = row.number;
  return true;
}

// An attribute's value: the caller's, else the platform's. True when a value
// results (a layout no template describes reads 1 with status 12).
bool attributeValue(const LocaleNumberFormat& formatter, std::int32_t attribute, std::int32_t* value,
                    std::int32_t* status) {
  // Each case below answers from the caller's value when this is set and asks the platform
  // otherwise.
  const bool custom = (formatter.customMask & attributeMask(attribute)) != 0;
  std::int32_t read = 0;
  switch (attribute) {
    case kNumberAttributeFractionDigits:
      // The comma operator assigns first and then returns true; the cases below use the same form.
      if (custom) return *value = formatter.fractionDigits, true;
      return platformInteger(formatter, PlatformNumberInteger::kMaxFractionDigits, value, status);
    case kNumberAttributeUseGrouping:
      if (custom) return *value = (formatter.options & kOptionGrouping) ? 1 : 0, true;
      if (!platformInteger(formatter, PlatformNumberInteger::kUseGroupingSeparator, &read, status)) return false;
      return *value = read != 0 ? 1 : 0, true;
    case kNumberAttributeZeroDigit:
      if (custom) return *value = formatter.zeroDigit, true;
      return platformZeroDigit(formatter, value, status);
    case kNumberAttributeLeadingZero:
      if (custom) return *value = (formatter.options & kOptionLeadingZero) ? 1 : 0, true;
      if (!platformInteger(formatter, PlatformNumberInteger::kMinIntegerDigits, &read, status)) return false;
      return *value = read != 0 ? 1 : 0, true;
    case kNumberAttributeTrailingZeros: {
      if (custom) return *value = (formatter.options & kOptionTrailingZeros) ? 1 : 0, true;
      std::int32_t minimum = 0;
      // The platform has no such switch, so it is derived: zeros are padded when the least and the
      // most fraction digits are equal. 2 and 2 read as 1, while 0 and 3 read as 0.
      if (!platformInteger(formatter, PlatformNumberInteger::kMaxFractionDigits, &read, status) ||
          !platformInteger(formatter, PlatformNumberInteger::kMinFractionDigits, &minimum, status))
        return false;
      return *value = read == minimum ? 1 : 0, true;
    }
    case kNumberAttributeNegativeNumberPattern:
      if (custom) return *value = formatter.negativeNumberPattern, true;
      return platformLayout(formatter, true, value, status);
    // Takes the same path as the negative number pattern: the platform formatter was created with
    // the style of this formatter's kind, so its negative affixes already describe that kind.
    case kNumberAttributeNegativeCurrencyPattern:
      if (custom) return *value = formatter.negativeCurrencyPattern, true;
      return platformLayout(formatter, true, value, status);
    default:
      if (custom) return *value = formatter.positiveCurrencyPattern, true;
      return platformLayout(formatter, false, value, status);
  }
}

// The grouping pattern: the caller's, or one built from the platform's
// primary and secondary grouping sizes ("3;*", "3;2;*").
bool groupingPatternText(const LocaleNumberFormat& formatter, std::u16string* out, std::int32_t* status) {
  // The caller's pattern was checked by isGroupingPattern before it was stored, so it is returned
  // as it stands.
  if (formatter.customMask & kMaskGroupingPattern) {
    *out = slotText(formatter.groupingPattern);
    return true;
  }
  std::int32_t primary = 0;
  std::int32_t secondary = 0;
  if (!platformInteger(formatter, PlatformNumberInteger::kGroupingSize, &primary, status) ||
      !platformInteger(formatter, PlatformNumberInteger::kSecondaryGroupingSize, &secondary, status))
    return false;
  // Each size is written as one character, so a size of 10 or more cannot be expressed in the
  // pattern.
  if (primary > 9 || secondary > 9) {
    *status = kLocaleStatusPlatformFailed;
    return false;
  }
  out->clear();
  *out += char16_t(u'0' + primary);
  *out += u';';
  // A secondary size of 0 is left out, and the closing "*" then repeats the primary size.
  if (secondary != 0) {
    *out += char16_t(u'0' + secondary);
    *out += u';';
  }
  *out += u'*';
  return true;
}

// Accepts sizes from 1 to 9 separated by ";", with an optional "*" as the last element. "3", "3;2"
// and "3;2;*" pass; "", "3;", "*" and "3;*;2" do not. Nine units allow at most five elements.
bool isGroupingPattern(std::u16string_view text) {
  if (text.empty() || text.size() > 9) return false;
  std::size_t at = 0;
  while (true) {
    // A digit is required at the start and after each ";", which is why a lone "*" is refused: the
    // star is tested only after a first size has been read.
    if (at >= text.size() || text[at] < u'1' || text[at] > u'9') return false;
    if (++at == text.size()) return true;
    if (text[at++] != u';') return false;
    if (at == text.size()) return false;
    if (text[at] == u'*') return at + 1 == text.size();
  }
}

// Writes one text to the configured formatter and turns a refusal into the platform-failed status,
// so callers can chain steps with && and stop at the first failure.
bool setPlatformText(LocaleNumberFormat& formatter, PlatformNumberText property, std::u16string_view text,
                     std::int32_t* status) {
  if (configured(formatter).setText(property, text)) return true;
  *status = kLocaleStatusPlatformFailed;
  return false;
}

bool setPlatformInteger(LocaleNumberFormat& formatter, PlatformNumberInteger property, std::int32_t value,
                        std::int32_t* status) {
  if (configured(formatter).setInteger(property, value)) return true;
  *status = kLocaleStatusPlatformFailed;
  return false;
}

// Sets the prefix and suffix of a layout: "-" becomes the minus sign, "$"
// the ISO code or the currency symbol.
bool setLayoutAffixes(LocaleNumberFormat& formatter, std::int32_t kind, std::int32_t number, bool withIsoCode,
                      std::int32_t* status) {
  const SignPattern& row = signPatternByNumber(kind, number);
  // "#" stands for the number, so what lies before it is the prefix and what follows is the
  // suffix. A layout without it leaves the affixes alone and counts as success.
  const std::size_t hash = row.layout.find(u'#');
  if (hash == std::u16string_view::npos) return true;
  std::u16string minus;
  std::u16string currency;
  if (!localeNumberFormatSymbolText(formatter, kNumberSymbolMinusSign, &minus, status)) return false;
  // The currency text is fetched only for a layout that shows it.
  if (row.layout.find(u'$') != std::u16string_view::npos &&
      !localeNumberFormatSymbolText(formatter, withIsoCode ? kNumberSymbolCurrencyIsoCode : kNumberSymbolCurrencySymbol,
                                    &currency, status))
    return false;
  // Replaces the placeholders in one half of the layout and copies other characters. With the
  // minus sign "-" and the code USD, the part "-$" becomes "-USD".
  const auto expand = [&](std::u16string_view part) {
    std::u16string text;
    for (char16_t c : part) {
      if (c == u'-')
        text += minus;
      else if (c == u'$')
        text += currency;
      else
        text += c;
    }
    if (text.size() > kLongestExpandedAffix) text.clear();
    return text;
  };
  // Two of the three layout kinds describe negative numbers, so only the positive currency layout
  // writes the positive affixes.
  const bool negative = kind != kPositiveCurrencyLayout;
  return setPlatformText(formatter,
                         negative ? PlatformNumberText::kNegativePrefix : PlatformNumberText::kPositivePrefix,
                         expand(row.layout.substr(0, hash)), status) &&
         setPlatformText(formatter,
                         negative ? PlatformNumberText::kNegativeSuffix : PlatformNumberText::kPositiveSuffix,
                         expand(row.layout.substr(hash + 1)), status);
}

// The settings every kind shares: grouping, minus sign, digit counts, the
// zero digit and the grouping sizes.
bool applyCommonSettings(LocaleNumberFormat& formatter, std::int32_t* status) {
  std::int32_t grouping = 0;
  std::int32_t fraction = 0;
  std::int32_t leadingZero = 0;
  std::int32_t trailingZeros = 0;
  std::int32_t zero = 0;
  // These settings are pushed whether or not the caller has set them: attributeValue supplies the
  // platform's default for the rest. Pushing all of them again also undoes anything left from an
  // earlier state.
  if (!attributeValue(formatter, kNumberAttributeUseGrouping, &grouping, status) ||
      !setPlatformInteger(formatter, PlatformNumberInteger::kUseGroupingSeparator, grouping != 0 ? 1 : 0, status))
    return false;
  if ((formatter.customMask & kMaskMinusSign) &&
      !setPlatformText(formatter, PlatformNumberText::kMinusSign, slotText(formatter.minusSign), status))
    return false;
  // The minimum follows the maximum when trailing zeros are on. If the platform's counts are 2 and
  // 2 and the caller sets only the fraction digits to 4, trailing zeros still read as 1, so both
  // counts become 4 and 1.5 shows four fraction digits.
  if (!attributeValue(formatter, kNumberAttributeFractionDigits, &fraction, status) ||
      !attributeValue(formatter, kNumberAttributeLeadingZero, &leadingZero, status) ||
      !attributeValue(formatter, kNumberAttributeTrailingZeros, &trailingZeros, status) ||
      !setPlatformInteger(formatter, PlatformNumberInteger::kMaxFractionDigits, fraction, status) ||
      !setPlatformInteger(formatter, PlatformNumberInteger::kMinIntegerDigits, leadingZero != 0 ? 1 : 0, status) ||
      !setPlatformInteger(formatter, PlatformNumberInteger::kMinFractionDigits, trailingZeros != 0 ? fraction : 0,
                          status))
    return false;
  // The platform keeps writing its own digits: a caller's zero digit is put
  // in by digit substitution after formatting. Given the caller's zero, the
  // platform would write it for 0 but its own digits for 1 to 9 (where the
  // zero is no decimal digit to it), so that a zero such as "5" could no
  // longer be told from the digit 5 when substituting.
  if (!platformZeroDigit(formatter, &zero, status)) return false;
  // Checked before the conversion to UTF-16, which has no form for a value outside the Unicode
  // range.
  if (zero < 0 || zero > 0x10FFFF) {
    *status = kLocaleStatusPlatformFailed;
    return false;
  }
  std::u16string zeroText;
  appendCodePoint(zeroText, char32_t(zero));
  if (!setPlatformText(formatter, PlatformNumberText::kZeroSymbol, zeroText, status)) return false;
  std::u16string pattern;
  if (!groupingPatternText(formatter, &pattern, status)) return false;
  // The pattern has at least one unit and starts with a digit, whether it was stored by a caller
  // or built from the platform's sizes.
  const std::int32_t primary = pattern[0] - u'0';
  std::int32_t secondary = kNoSecondaryGrouping;
  // The third unit decides: "3;*" gives 3 and 3, "3;2;*" gives 3 and 2, and "3" alone keeps 1024.
  // Only the first two sizes are passed on.
  if (pattern.size() > 2) secondary = pattern[2] == u'*' ? primary : pattern[2] - u'0';
  return setPlatformInteger(formatter, PlatformNumberInteger::kGroupingSize, primary, status) &&
         setPlatformInteger(formatter, PlatformNumberInteger::kSecondaryGroupingSize, secondary, status);
}

// The currency settings, showing the ISO code or the currency symbol.
bool applyCurrencySettings(LocaleNumberFormat& formatter, bool withIsoCode, std::int32_t* status) {
  // Layouts and separators are pushed only when the caller has set them; otherwise the platform
  // formatter keeps its own. The layouts depend on withIsoCode, so they are rebuilt at each switch
  // between code and symbol.
  if ((formatter.customMask & kMaskNegativeCurrencyPattern) &&
      !setLayoutAffixes(formatter, kNegativeCurrencyLayout, formatter.negativeCurrencyPattern, withIsoCode, status))
    return false;
  if ((formatter.customMask & kMaskPositiveCurrencyPattern) &&
      !setLayoutAffixes(formatter, kPositiveCurrencyLayout, formatter.positiveCurrencyPattern, withIsoCode, status))
    return false;
  std::u16string currency;
  // Pushed even without a caller's value, because the same platform property holds the ISO code at
  // one time and the symbol at another.
  if (!localeNumberFormatSymbolText(formatter, withIsoCode ? kNumberSymbolCurrencyIsoCode : kNumberSymbolCurrencySymbol,
                                    &currency, status) ||
      !setPlatformText(formatter, PlatformNumberText::kCurrencySymbol, currency, status))
    return false;
  if ((formatter.customMask & kMaskCurrencyDecimalSeparator) &&
      !setPlatformText(formatter, PlatformNumberText::kCurrencyDecimalSeparator,
                       slotText(formatter.currencyDecimalSeparator), status))
    return false;
  if ((formatter.customMask & kMaskCurrencyGroupingSeparator) &&
      !setPlatformText(formatter, PlatformNumberText::kCurrencyGroupingSeparator,
                       slotText(formatter.currencyGroupingSeparator), status))
    return false;
  if (!applyCommonSettings(formatter, status)) return false;
  if (configured(formatter).setRoundingIncrement(0.0)) return true;
  *status = kLocaleStatusPlatformFailed;
  return false;
}

// Pushes every setting into the platform formatter; false with the status
// set at the first step that fails.
bool applySettings(LocaleNumberFormat& formatter, std::int32_t* status) {
  // Between calls a currency formatter is kept showing the ISO code; formatValue changes to the
  // symbol for one call and back. Settings that belong to the other kind, such as a currency
  // separator on a number formatter, are stored and can be read back but are not pushed.
  if (formatter.kind == kNumberFormatKindCurrency) return applyCurrencySettings(formatter, true, status);
  if ((formatter.customMask & kMaskNegativeNumberPattern) &&
      !setLayoutAffixes(formatter, kNegativeNumberLayout, formatter.negativeNumberPattern, true, status))
    return false;
  if ((formatter.customMask & kMaskDecimalSeparator) &&
      !setPlatformText(formatter, PlatformNumberText::kDecimalSeparator, slotText(formatter.decimalSeparator), status))
    return false;
  if ((formatter.customMask & kMaskGroupingSeparator) &&
      !setPlatformText(formatter, PlatformNumberText::kGroupingSeparator, slotText(formatter.groupingSeparator),
                       status))
    return false;
  return applyCommonSettings(formatter, status);
}

// True for the five locales whose layout attributes localeNumberFormatSetAttribute refuses. The
// test is on the actual locale, not the requested one, and compares whole ids, so another Indian
// locale such as "hi-IN" is not affected.
bool isIndianLocaleRefusingLayouts(const LocaleNumberFormat& formatter) {
  const LocaleRecord* actual = formatter.binding.actual;
  if (actual == nullptr) return false;
  for (const char* id : {"or-IN", "en-IN", "ml-IN", "kn-IN", "ur-IN"})
    if (std::strcmp(actual->id, id) == 0) return true;
  return false;
}

// Status 5 for a value out of the attribute's range.
bool attributeValueInRange(std::int32_t attribute, std::int32_t value) {
  // Negative values have already been refused by the caller, so only the upper limits are tested
  // here.
  switch (attribute) {
    case kNumberAttributeZeroDigit:
      // Surrogates are no characters by themselves, and U+FFFE and U+FFFF are noncharacters, so
      // none of them can serve as a zero digit.
      return value <= kLargestZeroDigit && !(value >= 0xD800 && value <= 0xDFFF) && value != 0xFFFE && value != 0xFFFF;
    case kNumberAttributeNegativeNumberPattern:
      return value <= 4;
    case kNumberAttributeNegativeCurrencyPattern:
      return value <= 15;
    case kNumberAttributePositiveCurrencyPattern:
      return value <= 3;
    default:
      return true;
  }
}

// Expects an attribute and value that have passed the checks. It changes only the stored state;
// applySettings must follow for the platform formatter to take it up.
void storeAttribute(LocaleNumberFormat& formatter, std::int32_t attribute, std::int32_t value) {
  // Any value but 0 switches the option on, so a caller who stores 7 reads back 1.
  const auto setOption = [&formatter, value](std::uint32_t bit) {
    formatter.options = value != 0 ? formatter.options | bit : formatter.options & ~bit;
  };
  switch (attribute) {
    case kNumberAttributeFractionDigits:
      // Limited before the narrowing to 16 bits: 40000 is stored as 32767 instead of wrapping to a
      // negative count.
      formatter.fractionDigits = std::int16_t(value > kLongestFractionDigits ? kLongestFractionDigits : value);
      break;
    case kNumberAttributeUseGrouping:
      setOption(kOptionGrouping);
      break;
    case kNumberAttributeZeroDigit:
      formatter.zeroDigit = value;
      break;
    case kNumberAttributeLeadingZero:
      setOption(kOptionLeadingZero);
      break;
    case kNumberAttributeTrailingZeros:
      setOption(kOptionTrailingZeros);
      break;
    case kNumberAttributeNegativeNumberPattern:
      formatter.negativeNumberPattern = value;
      break;
    case kNumberAttributeNegativeCurrencyPattern:
      formatter.negativeCurrencyPattern = value;
      break;
    default:
      formatter.positiveCurrencyPattern = value;
      break;
  }
  // Set for a value of 0 as well, so that a setting switched off by the caller is told apart from
  // one never touched.
  formatter.customMask |= attributeMask(attribute);
}

// Stores validated text into a slot with its mask bit and applies it.
void storeText(LocaleNumberFormat& formatter, char16_t* slot, std::uint32_t mask, std::u16string_view text,
               std::int32_t* status) {
  // The text must already be within the slot's limit, since nothing here checks the length.
  std::memcpy(slot, text.data(), text.size() * sizeof(char16_t));
  slot[text.size()] = 0;
  formatter.customMask |= mask;
  // All settings are pushed again, not just this one, because some are built from others: a new
  // minus sign or currency text also changes the affixes of a caller's layout. The outcome is left
  // in the status.
  applySettings(formatter, status);
}

// A text argument measured no further than one unit past `longest`.
std::u16string_view measuredText(const char16_t* text, std::int32_t length, std::int32_t longest) {
  // The extra unit lets the caller detect text that is too long without reading all of it. With a
  // limit of 3, a terminated text of 200 units measures 4, which then fails the length check.
  const std::int32_t limit = length == -1 || length > longest ? longest + 1 : length;
  return {text, std::size_t(localeTextLength(text, limit))};
}

// The digits of the caller's zero digit in place of the platform's; the size
// a query answers when they differ, else 0.
struct DigitSubstitution {
  // Stays false when the caller has set no zero digit or has set the platform's own; the formatted
  // text is then written out unchanged.
  bool active = false;
  char32_t platformZero = 0;
  char32_t zero = 0;
};

// Fills in the substitution for one format call. Returns false only when the platform's zero digit
// cannot be found, with the status set.
bool digitSubstitution(const LocaleNumberFormat& formatter, DigitSubstitution* substitution, std::int32_t* status) {
  if (!(formatter.customMask & kMaskZeroDigit)) return true;
  std::int32_t platformZero = 0;
  if (!platformZeroDigit(formatter, &platformZero, status)) return false;
  substitution->active = formatter.zeroDigit != platformZero;
  substitution->platformZero = char32_t(platformZero);
  substitution->zero = char32_t(formatter.zeroDigit);
  return true;
}

std::u16string substituteDigits(std::u16string_view text, const DigitSubstitution& substitution) {
  std::u16string result;
  // Each unit can turn into a surrogate pair, so twice the length is the most the result can need.
  result.reserve(text.size() * 2);
  for (char16_t unit : text) {
    if (unit >= substitution.platformZero && unit <= substitution.platformZero + 9) {
      // Keeps the distance from zero. With platform zero "0" and caller zero U+0660, "12.5"
      // becomes U+0661 U+0662 "." U+0665; the separator passes through.
      appendCodePoint(result, substitution.zero + (unit - substitution.platformZero));
    } else {
      result += unit;
    }
  }
  return result;
}

// The platform's text of a value: into the stack buffer when it fits, else
// into the heap text.
struct FormattedText {
  // The text member points into this array or into heap, so the struct must stay where it was
  // filled: a copy's view would still refer to the original.
  char16_t stack[kFormatStackUnits];
  std::u16string heap;
  std::u16string_view text;
};

// Calls format once with the stack buffer and, if the returned length is larger, a second time
// with exactly that size. format must return the full length even when the buffer is too small,
// and a negative number on failure.
template <typename Format>
bool formatWithPlatform(Format format, FormattedText* out) {
  const std::int32_t length = format(out->stack, kFormatStackUnits);
  if (length < 0) return false;
  // A text of exactly 256 units still fits, because the length is kept separately and no
  // terminator is needed.
  if (length <= kFormatStackUnits) {
    out->text = std::u16string_view(out->stack, std::size_t(length));
    return true;
  }
  out->heap.resize(std::size_t(length));
  // A different length on the second call means that the text no longer matches its size, so it
  // counts as a failure. A 300-unit text must report 300 again.
  if (format(out->heap.data(), length) != length) return false;
  out->text = out->heap;
  return true;
}

// Carries a value from any of the four public format functions. The double is exact for all 32-bit
// integers, signed or unsigned, so nothing is lost on the way to the 64-bit integer call.
struct FormatValue {
  bool isDouble;
  double value;
};

// Common path of the four public format functions: check the arguments, show the currency symbol
// if asked, let the platform format, go back to the ISO code, then substitute digits and write the
// result to the caller's buffer.
std::int32_t formatValue(LocaleNumberFormat* formatter, FormatValue value, bool showsSymbol, char16_t* buffer,
                         std::int32_t capacity, std::int32_t* status) {
  if (status == nullptr) return 0;
  *status = kLocaleStatusSuccess;
  localeClearBuffer(buffer, capacity);
  // A null buffer is allowed with capacity 0, which asks for the size only.
  if (formatter == nullptr || (capacity != 0 && buffer == nullptr)) {
    *status = kLocaleStatusIllegalArgument;
    return 0;
  }
  // A number formatter has no currency to show, so the switch is skipped for it. For a currency it
  // rewrites the configured formatter during the call, so calls on one formatter must not overlap.
  const bool switchesCurrency = formatter->kind == kNumberFormatKindCurrency && showsSymbol;
  if (switchesCurrency && !applyCurrencySettings(*formatter, false, status)) return 0;
  PlatformNumberFormatter& platform = configured(*formatter);
  FormattedText formatted;
  const bool ok = formatWithPlatform(
      [&](char16_t* out, std::int32_t units) {
        return value.isDouble ? platform.formatDouble(value.value, out, units)
                              : platform.formatInteger(std::int64_t(std::trunc(value.value)), out, units);
      },
      &formatted);
  // Done before the outcome of formatting is looked at, so that the ISO code comes back even when
  // the platform failed to format.
  if (switchesCurrency && !applyCurrencySettings(*formatter, true, status)) return 0;
  if (!ok) {
    *status = kLocaleStatusPlatformFailed;
    return 0;
  }
  DigitSubstitution substitution;
  if (!digitSubstitution(*formatter, &substitution, status)) return 0;
  const std::int32_t plainLength = std::int32_t(formatted.text.size());
  if (!substitution.active) return localeWriteText(formatted.text.data(), plainLength, buffer, capacity, status);
  // An upper bound rather than the exact size: 5 units answer 2 * (5 + 1) + 1 = 13. The
  // substituted text has at most 10 units, so a buffer of that size also has room for a
  // terminator.
  if (capacity == 0) return 2 * (plainLength + 1) + 1;
  const std::u16string substituted = substituteDigits(formatted.text, substitution);
  return localeWriteText(substituted.data(), std::int32_t(substituted.size()), buffer, capacity, status);
}

}  // namespace

// Gives the caller's text for a symbol, or the platform's default. It serves the public getter as
// well as the code above that builds affixes and pushes the currency text.
bool localeNumberFormatSymbolText(const LocaleNumberFormat& formatter, std::int32_t symbol, std::u16string* out,
                                  std::int32_t* status) {
  const SymbolInfo* info = symbolOf(symbol);
  if (info == nullptr) {
    *status = kLocaleStatusIllegalArgument;
    return false;
  }
  if (formatter.customMask & info->mask) {
    *out = slotText(slotOf(formatter, symbol));
    return true;
  }
  std::optional<std::u16string> text = defaults(formatter).text(info->property);
  // "XXX" is the ISO 4217 code for no currency, and U+00A4 below is the generic currency sign.
  // Thanks to these, the two currency texts have a value even where the locale names no currency;
  // for the other symbols a missing text is an error, while an empty one is accepted.
  if (symbol == kNumberSymbolCurrencyIsoCode && (!text || text->empty())) text = u"XXX";
  if (symbol == kNumberSymbolCurrencySymbol && (!text || text->empty())) text = u"\u00A4";
  if (!text) {
    *status = kLocaleStatusPlatformFailed;
    return false;
  }
  *out = std::move(*text);
  return true;
}

// Builds a formatter in stages: locale binding, then the two platform formatters, then the first
// push of settings. A failure in the first two stages frees what exists and returns null; a
// failure in the last one still returns the formatter, with the status telling of it.
LocaleNumberFormat* localeNumberFormatOpen(std::int32_t kind, const LocaleRecord* locale, std::int32_t* status) {
  if (status == nullptr) return nullptr;
  *status = kLocaleStatusSuccess;
  if (kind != kNumberFormatKindNumber && kind != kNumberFormatKindCurrency) {
    *status = kLocaleStatusIllegalArgument;
    return nullptr;
  }
  LocaleNumberFormat* formatter = localeNew<LocaleNumberFormat>(status);
  if (formatter == nullptr) return nullptr;
  formatter->kind = kind;
  // When the binding fails it has already closed its own records, so only the formatter itself is
  // left to free.
  if (!localeBindingOpen(&formatter->binding, locale, kLocaleKindNumberFormat, status)) {
    localeDelete(formatter);
    return nullptr;
  }
  // Holds the note that the actual locale differs from the requested one (-126 or -127), because
  // the status is used again by the steps that follow.
  const std::int32_t bindingStatus = *status;
  formatter->platformFormatter = localeNew<LocaleNumberFormatters>(status);
  if (formatter->platformFormatter == nullptr) {
    localeNumberFormatClose(formatter);
    return nullptr;
  }
  const PlatformLocale* platformLocale = formatter->binding.actual->platformLocale;
  const PlatformNumberStyle style =
      kind == kNumberFormatKindCurrency ? PlatformNumberStyle::kCurrency : PlatformNumberStyle::kDecimal;
  LocalePlatform& platform = localePlatform();
  // Two formatters of the same locale and style: the first takes the settings, the second remains
  // as the source of defaults.
  formatter->platformFormatter->configured = platform.createNumberFormatter(platformLocale, style);
  formatter->platformFormatter->defaults = platform.createNumberFormatter(platformLocale, style);
  if (formatter->platformFormatter->configured == nullptr || formatter->platformFormatter->defaults == nullptr) {
    // The status is written after the cleanup, so the platform failure is what the caller sees.
    localeNumberFormatClose(formatter);
    *status = kLocaleStatusPlatformFailed;
    return nullptr;
  }
  if (kind == kNumberFormatKindCurrency) (void)configured(*formatter).setRoundingIncrement(0.0);
  // A separate status keeps the result of the settings apart from the binding's; the two are
  // merged once both are known.
  std::int32_t applyStatus = kLocaleStatusSuccess;
  applySettings(*formatter, &applyStatus);
  *status = bindingStatus;
  localeErrorMerge(status, applyStatus);
  return formatter;
}

// Also used by localeNumberFormatOpen for a formatter that is only partly built. The owned parts
// go first, since they are reached through the formatter.
void localeNumberFormatClose(LocaleNumberFormat* formatter) {
  if (formatter == nullptr) return;
  localeBindingClose(&formatter->binding);
  localeDelete(formatter->platformFormatter);
  localeDelete(formatter);
}

LocaleRecord* localeNumberFormatGetLocale(const LocaleNumberFormat* formatter, std::int32_t type,
                                          std::int32_t* status) {
  if (status == nullptr) return nullptr;
  if (formatter == nullptr) {
    *status = kLocaleStatusIllegalArgument;
    return nullptr;
  }
  // Type and status are left to the binding, which returns a new record that the caller owns.
  return localeBindingGetLocale(&formatter->binding, type, status);
}

std::int32_t localeNumberFormatGetAttribute(const LocaleNumberFormat* formatter, std::int32_t attribute,
                                            std::int32_t* status) {
  if (status == nullptr) return -1;
  *status = kLocaleStatusSuccess;
  if (formatter == nullptr || !isAttribute(attribute)) {
    *status = kLocaleStatusIllegalArgument;
    return -1;
  }
  std::int32_t value = 0;
  // -1 marks a failure. A layout that matches no template counts as a value, so it returns 1 while
  // the status says unsupported.
  return attributeValue(*formatter, attribute, &value, status) ? value : -1;
}

void localeNumberFormatSetAttribute(LocaleNumberFormat* formatter, std::int32_t attribute, std::int32_t value,
                                    std::int32_t* status) {
  if (status == nullptr) return;
  *status = kLocaleStatusSuccess;
  // The checks run from here down before anything is stored, so a refused call leaves the
  // formatter unchanged.
  if (formatter == nullptr || !isAttribute(attribute) || value < 0) {
    *status = kLocaleStatusIllegalArgument;
    return;
  }
  if (!attributeValueInRange(attribute, value)) {
    *status = kLocaleStatusInvalidAttributeValue;
    return;
  }
  // The three layout attributes have the highest numbers, so one comparison covers them all.
  if (attribute >= kNumberAttributeNegativeNumberPattern && isIndianLocaleRefusingLayouts(*formatter)) {
    *status = kLocaleStatusUnsupported;
    return;
  }
  // Stored first, because applySettings takes its values from the formatter.
  storeAttribute(*formatter, attribute, value);
  applySettings(*formatter, status);
}

std::int32_t localeNumberFormatGetSymbol(const LocaleNumberFormat* formatter, std::int32_t symbol, char16_t* buffer,
                                         std::int32_t capacity, std::int32_t* status) {
  if (status == nullptr) return 0;
  *status = kLocaleStatusSuccess;
  localeClearBuffer(buffer, capacity);
  if (formatter == nullptr) {
    *status = kLocaleStatusIllegalArgument;
    return 0;
  }
  std::u16string text;
  // An unknown symbol number is refused in this call, which sets the status.
  if (!localeNumberFormatSymbolText(*formatter, symbol, &text, status)) return 0;
  return localeWriteText(text.data(), std::int32_t(text.size()), buffer, capacity, status);
}

// The grouping pattern is the only text attribute. When the caller has set none, the answer is
// built from the platform's sizes, such as "3;*".
std::int32_t localeNumberFormatGetTextAttribute(const LocaleNumberFormat* formatter, std::int32_t attribute,
                                                char16_t* buffer, std::int32_t capacity, std::int32_t* status) {
  if (status == nullptr) return 0;
  *status = kLocaleStatusSuccess;
  localeClearBuffer(buffer, capacity);
  if (formatter == nullptr || attribute != kNumberTextAttributeGroupingPattern) {
    *status = kLocaleStatusIllegalArgument;
    return 0;
  }
  std::u16string pattern;
  if (!groupingPatternText(*formatter, &pattern, status)) return 0;
  return localeWriteText(pattern.data(), std::int32_t(pattern.size()), buffer, capacity, status);
}

void localeNumberFormatSetSymbol(LocaleNumberFormat* formatter, std::int32_t symbol, const char16_t* text,
                                 std::int32_t length, std::int32_t* status) {
  if (status == nullptr) return;
  *status = kLocaleStatusSuccess;
  // Null for an unknown symbol, so the test below must come before the limits are read through it.
  const SymbolInfo* info = symbolOf(symbol);
  if (formatter == nullptr || text == nullptr || info == nullptr) {
    *status = kLocaleStatusIllegalArgument;
    return;
  }
  const std::u16string_view value = measuredText(text, length, info->longest);
  bool wellFormed = std::int32_t(value.size()) >= info->shortest && std::int32_t(value.size()) <= info->longest;
  // The length limits already require three units, so this leaves exactly three capital letters:
  // "USD" is accepted, "usd" and "US1" are not.
  if (symbol == kNumberSymbolCurrencyIsoCode)
    for (char16_t c : value) wellFormed = wellFormed && c >= u'A' && c <= u'Z';
  if (!wellFormed) {
    *status = kLocaleStatusIllegalArgument;
    return;
  }
  storeText(*formatter, slotOf(*formatter, symbol), info->mask, value, status);
}

void localeNumberFormatSetTextAttribute(LocaleNumberFormat* formatter, std::int32_t attribute, const char16_t* text,
                                        std::int32_t length, std::int32_t* status) {
  if (status == nullptr) return;
  *status = kLocaleStatusSuccess;
  if (formatter == nullptr || text == nullptr || attribute != kNumberTextAttributeGroupingPattern) {
    *status = kLocaleStatusIllegalArgument;
    return;
  }
  // The same limit as in isGroupingPattern: a longer text measures 10 units and is refused there.
  const std::u16string_view value = measuredText(text, length, 9);
  if (!isGroupingPattern(value)) {
    *status = kLocaleStatusIllegalArgument;
    return;
  }
  storeText(*formatter, formatter->groupingPattern, kMaskGroupingPattern, value, status);
}

std::int32_t localeNumberFormatDouble(LocaleNumberFormat* formatter, double value, char16_t* buffer,
                                      std::int32_t capacity, std::int32_t* status) {
  // Without the symbol, a currency formatter writes the ISO code, which is how it is configured
  // between calls.
  return formatValue(formatter, {true, value}, false, buffer, capacity, status);
}

std::int32_t localeNumberFormatDoubleWithSymbol(LocaleNumberFormat* formatter, double value, char16_t* buffer,
                                                std::int32_t capacity, std::int32_t* status) {
  return formatValue(formatter, {true, value}, true, buffer, capacity, status);
}

std::int32_t localeNumberFormatInt(LocaleNumberFormat* formatter, std::int32_t value, char16_t* buffer,
                                   std::int32_t capacity, std::int32_t* status) {
  // The integer functions show the currency symbol, unlike localeNumberFormatDouble, so the same
  // amount can look different through the two on a currency formatter.
  return formatValue(formatter, {false, double(value)}, true, buffer, capacity, status);
}

std::int32_t localeNumberFormatUint(LocaleNumberFormat* formatter, std::uint32_t value, char16_t* buffer,
                                    std::int32_t capacity, std::int32_t* status) {
  // Values above 2147483647 stay positive, because they travel as a double and are then formatted
  // as a 64-bit integer.
  return formatValue(formatter, {false, double(value)}, true, buffer, capacity, status);
}
