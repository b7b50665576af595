// api/system/locale/locale_number_parse.cpp
#include "api/system/locale/locale_number_parse.h"

#include <cmath>
#include <string>
#include <string_view>

#include "api/system/locale/locale_status.h"
#include "api/system/locale/number_patterns.h"

namespace {

// Reads numbers and currency amounts from UTF-16 text, using the separators, digits and sign
// layout of a number formatter. Both entry points check their arguments and call parseNumber,
// which collects the symbols once and lets one NumberReader try successive starts until an attempt
// succeeds. An attempt moves one cursor over sign, integer digits, decimal part and closing sign,
// buffers the digits as ASCII and turns them into a double. The plain parse leaves signs to the
// reader; the currency parse reads a bare amount, then takes sign and currency from the text
// around it.
enum class ParseMode { kLenient, kNumber, kAmountOnly };

// Fraction digits past this many are read but add nothing: more would make
// the fraction's numerator and denominator both infinite.
constexpr std::int32_t kLongestFraction = 300;

struct ParseSymbols {
  std::u16string grouping;
  std::u16string decimal;
  std::u16string signAffix;    // "(" and ")" for layout 0, else the minus sign
  std::int32_t signValue = 0;  // -1 for parentheses, -2 for the minus sign
  std::int32_t negativeLayout = 1;
  char32_t zero = u'0';
};

// The formatter's kind alone selects the separators, not the parse mode, so a plain parse with a
// currency formatter uses the currency separators too.
bool readParseSymbols(const LocaleNumberFormat& formatter, ParseMode mode, ParseSymbols* symbols,
                      std::int32_t* status) {
  const bool currency = formatter.kind == kNumberFormatKindCurrency;
  if (!localeNumberFormatSymbolText(formatter,
                                    currency ? kNumberSymbolCurrencyGroupingSeparator : kNumberSymbolGroupingSeparator,
                                    &symbols->grouping, status) ||
      !localeNumberFormatSymbolText(formatter,
                                    currency ? kNumberSymbolCurrencyDecimalSeparator : kNumberSymbolDecimalSeparator,
                                    &symbols->decimal, status))
    return false;
  const std::int32_t zero = localeNumberFormatGetAttribute(&formatter, kNumberAttributeZeroDigit, status);
  // Must come before the cast: a failed read can answer -1, which would become a huge code point.
  if (localeFailed(*status)) return false;
  symbols->zero = char32_t(zero);
  // An amount-only attempt matches no sign, so the sign fields can keep their defaults.
  if (mode == ParseMode::kAmountOnly) return true;
  symbols->negativeLayout = localeNumberFormatGetAttribute(&formatter, kNumberAttributeNegativeNumberPattern, status);
  if (localeFailed(*status)) return false;
  // signAffix stays empty for layout 0; matchPrefix and matchSuffix use literal parentheses when
  // signValue is -1.
  if (symbols->negativeLayout == 0) {
    symbols->signValue = -1;
    return true;
  }
  symbols->signValue = -2;
  return localeNumberFormatSymbolText(formatter, kNumberSymbolMinusSign, &symbols->signAffix, status);
}

// Holds a view of the text, a reference to the symbols and a borrowed digit buffer, so all three
// must outlive it. Each attempt resets the cursor and digit count, which lets one reader serve
// every start.
class NumberReader {
 public:
  NumberReader(std::u16string_view text, ParseMode mode, const ParseSymbols& symbols, char* digits)
      : text(text), mode(mode), symbols(symbols), digits(digits) {}

  // One attempt from `from`; false when it finds no number, with nextFrom
  // the first start worth another attempt: every attempt from inside the
  // leading white space it skipped would skip to the same place and fail the
  // same way, and digits behind an unclosed parenthesis are no number.
  bool attempt(std::size_t from, std::size_t* nextFrom) {
    at = from;
    digitCount = 0;
    std::int32_t firstSign = 1;
    std::int32_t secondSign = 1;
    if (mode == ParseMode::kLenient) skipWhiteSpace();
    *nextFrom = at > from ? at + 1 : from + 1;
    if (mode != ParseMode::kAmountOnly) matchPrefix(&firstSign);
    const bool gaveBackGrouping = readIntegerPart();
    if (at < text.size() && !gaveBackGrouping) readDecimalPart();
    if (mode != ParseMode::kAmountOnly) {
      const std::size_t beforeSuffix = at;
      matchSuffix(&secondSign);
      // With layout 0, "(12 34" in kNumber mode fails at 0 with the cursor at 3. Going on from
      // there skips the digits already read, so the parse finds 34 and not 12.
      if (firstSign == -1 && secondSign == 1) {
        if (at > *nextFrom) *nextFrom = at;
        return false;
      }
      // A closing parenthesis without an opening one is not the number's.
      if (firstSign == 1 && secondSign == -1) at = beforeSuffix;
    }
    if (mode == ParseMode::kLenient) skipWhiteSpace();
    // Tests hasDigit rather than digitCount, because a lone decimal separator also puts a "." into
    // the buffer.
    if (!hasDigit) return false;
    value = digitsValue();
    // 1 stands for no sign on that side. A minus sign on one side gives -2 + 1 = -1 and both
    // parentheses give -1 - 1 = -2, so both negate; a stray ")" gives 1 - 1 = 0 and leaves the
    // value positive.
    if (firstSign + secondSign < 0) value = -value;
    return true;
  }

  // result and end describe a number only after attempt has returned true.
  [[nodiscard]] double result() const { return value; }
  [[nodiscard]] std::size_t end() const { return at; }

 private:
  void skipWhiteSpace() {
    while (at < text.size() && isNumberWhiteSpace(text[at])) ++at;
  }

  void skipDirectionalMark() {
    if (at < text.size() && isDirectionalMark(text[at])) ++at;
  }

  bool consumeFolded(std::u16string_view affix) {
    std::size_t end = 0;
    if (!matchesFolded(text, at, affix, &end)) return false;
    at = end;
    return true;
  }

  bool consumeFoldedSpace() {
    if (at >= text.size()) return false;
    std::size_t next = at;
    if (foldCharacter(readCodePoint(text, next)) != u' ') return false;
    at = next;
    return true;
  }

  // Layouts 3 and 4 carry the sign behind the number, so nothing is matched here; 1 and 2 carry it
  // in front and are left out of matchSuffix. Layout 0 needs both sides.
  void matchPrefix(std::int32_t* sign) {
    skipDirectionalMark();
    const std::int32_t layout = symbols.negativeLayout;
    if (layout == 3 || layout == 4) return;
    if (!consumeFolded(symbols.signValue == -1 ? std::u16string_view(u"(") : symbols.signAffix)) return;
    *sign = symbols.signValue;
    consumeFoldedSpace();
  }

  void matchSuffix(std::int32_t* sign) {
    skipDirectionalMark();
    const std::int32_t layout = symbols.negativeLayout;
    if (layout == 1 || layout == 2) return;
    const std::u16string_view affix = symbols.signValue == -1 ? std::u16string_view(u")") : symbols.signAffix;
    if (consumeFolded(affix)) {
      *sign = symbols.signValue;
      return;
    }
    // Taken behind any directional mark, so the mark stays part of the number while a space
    // without a sign after it is given back.
    const std::size_t before = at;
    if (consumeFoldedSpace() && consumeFolded(affix)) {
      *sign = symbols.signValue;
      return;
    }
    at = before;
  }

  // The digit at `at`, moving behind it, or -1 (and `at` unchanged).
  int readDigit() {
    if (at >= text.size()) return -1;
    std::size_t next = at;
    const char32_t folded = foldCharacter(readCodePoint(text, next));
    int digit = -1;
    // ASCII digits are accepted beside the formatter's own, and both may be mixed in one number.
    if (folded >= u'0' && folded <= u'9')
      digit = int(folded - u'0');
    else if (folded >= symbols.zero && folded <= symbols.zero + 9)
      digit = int(folded - symbols.zero);
    if (digit >= 0) at = next;
    return digit;
  }

  void pushDigit(int digit) {
    // Each digit stored here has consumed at least one unit of text, which keeps the count within
    // the buffer.
    digits[digitCount++] = char('0' + digit);
    hasDigit = true;
  }

  // Digits with grouping separators between them; true when a separator
  // read last was given back.
  bool readIntegerPart() {
    hasDigit = false;
    bool afterDigit = false;
    std::size_t separatorStart = 0;
    bool separatorLast = false;
    while (true) {
      const int digit = readDigit();
      if (digit >= 0) {
        pushDigit(digit);
        afterDigit = true;
        separatorLast = false;
        continue;
      }
      const std::size_t before = at;
      // A separator counts only directly behind a digit, and group sizes are not checked: "1,2,3"
      // reads as 123, while "1,,2" stops at the second comma and gives 1.
      if (afterDigit && consumeFolded(symbols.grouping)) {
        separatorStart = before;
        separatorLast = true;
        afterDigit = false;
        continue;
      }
      break;
    }
    // With "," and "." as separators, "12,.5" ends at offset 2 with the value 12; the true result
    // keeps attempt from trying a decimal part.
    if (separatorLast) at = separatorStart;
    return separatorLast;
  }

  void readDecimalPart() {
    if (!consumeFolded(symbols.decimal)) return;
    // Stored as "." whatever the formatter's separator is, since digitsValue looks for that
    // character. Digits are optional on either side as long as there is one: ".5" and "5." are
    // both numbers.
    digits[digitCount++] = '.';
    for (int digit = readDigit(); digit >= 0; digit = readDigit()) pushDigit(digit);
  }

  // Integer digits accumulate as value * 10 + digit; fraction digits the
  // same way into a numerator divided by 10 to the power of their count.
  double digitsValue() const {
    // "12.50" gives integer 12, fraction 50 and two fraction digits: 12 + 50 / 100 = 12.5. Integer
    // digits have no limit, so a long enough run becomes infinity.
    double integer = 0.0;
    double fraction = 0.0;
    std::int32_t fractionDigits = 0;
    bool inFraction = false;
    for (std::size_t i = 0; i < digitCount; ++i) {
      const char c = digits[i];
      if (c == '.') {
        inFraction = true;
      } else if (!inFraction) {
        integer = integer * 10.0 + (c - '0');
      } else if (fractionDigits < kLongestFraction) {
        fraction = fraction * 10.0 + (c - '0');
        ++fractionDigits;
      }
    }
    return integer + fraction / std::pow(10.0, fractionDigits);
  }

  std::u16string_view text;
  ParseMode mode;
  const ParseSymbols& symbols;
  char* digits;  // room for one digit or "." per unit of text
  std::size_t digitCount = 0;
  std::size_t at = 0;
  bool hasDigit = false;
  double value = 0.0;
};

// The number parse over text from `from`; the status is 4 when no attempt
// finds a number.
bool parseNumber(const LocaleNumberFormat& formatter, std::u16string_view text, std::size_t from, ParseMode mode,
                 double* value, std::size_t* start, std::size_t* end, std::int32_t* status) {
  if (from >= text.size() || text[from] == 0) {
    *status = kLocaleStatusParseError;
    return false;
  }
  char* digits = static_cast<char*>(rtmfpMalloc(text.size() + 1));
  if (digits == nullptr) {
    *status = kLocaleStatusOutOfMemory;
    return false;
  }
  ParseSymbols symbols;
  // Kept apart from the caller's status: symbols that cannot be read end as a parse error like
  // text without a number.
  std::int32_t readStatus = kLocaleStatusSuccess;
  bool found = false;
  if (readParseSymbols(formatter, mode, &symbols, &readStatus)) {
    NumberReader reader(text, mode, symbols, digits);
    std::size_t at = from;
    // Ends because attempt sets nextFrom to at least one past its start.
    while (at < text.size()) {
      std::size_t nextFrom = at + 1;
      if (reader.attempt(at, &nextFrom)) {
        *value = reader.result();
        *start = at;
        *end = reader.end();
        found = true;
        break;
      }
      at = nextFrom;
    }
  }
  rtmfpFree(digits);
  *status = found ? kLocaleStatusSuccess : kLocaleStatusParseError;
  return found;
}

}  // namespace

double localeNumberParse(const LocaleNumberFormat* formatter, const char16_t* text, std::int32_t* start,
                         std::int32_t* length, std::int32_t lenient, std::int32_t* status) {
  if (status == nullptr) return 0.0;
  *status = kLocaleStatusSuccess;
  const std::int32_t lengthValue = length != nullptr ? *length : -1;
  const std::int32_t startValue = start != nullptr ? *start : 0;
  // A length of -1, also assumed for a null pointer, means none was given. The start can then only
  // be checked once the text is measured.
  if (formatter == nullptr || text == nullptr || lengthValue == 0 || lengthValue < -1 || startValue < 0 ||
      (lengthValue > 0 && startValue >= lengthValue)) {
    *status = kLocaleStatusIllegalArgument;
    return 0.0;
  }
  const std::int32_t measured = localeTextLength(text, lengthValue);
  // A start equal to the measured length passes here and becomes a parse error in parseNumber.
  if (startValue > measured) {
    *status = kLocaleStatusIllegalArgument;
    return 0.0;
  }
  const ParseMode mode = lenient == 1 ? ParseMode::kLenient : ParseMode::kNumber;
  double value = 0.0;
  std::size_t from = 0;
  std::size_t to = 0;
  if (!parseNumber(*formatter, std::u16string_view(text, std::size_t(measured)), std::size_t(startValue), mode, &value,
                   &from, &to, status))
    return 0.0;
  if (start != nullptr) *start = std::int32_t(from);
  // This is the end offset counted from the beginning of the text, not from the new start. A
  // failed parse leaves both values untouched.
  if (length != nullptr) *length = std::int32_t(to);
  return value;
}

double localeCurrencyParse(const LocaleNumberFormat* formatter, const char16_t* text, std::int32_t length,
                           char16_t* currency, std::int32_t capacity, std::int32_t* status) {
  if (status == nullptr) return 0.0;
  *status = kLocaleStatusSuccess;
  if (currency == nullptr || capacity < 1 || formatter == nullptr || text == nullptr || length == 0) {
    *status = kLocaleStatusIllegalArgument;
    return 0.0;
  }
  // Every later failure thus leaves the caller an empty currency string.
  currency[0] = 0;
  std::u16string_view whole(text, std::size_t(localeTextLength(text, length)));
  while (!whole.empty() && isNumberWhiteSpace(whole.front())) whole.remove_prefix(1);
  while (!whole.empty() && isNumberWhiteSpace(whole.back())) whole.remove_suffix(1);
  double amount = 0.0;
  std::size_t start = 0;
  std::size_t end = 0;
  if (!parseNumber(*formatter, whole, 0, ParseMode::kAmountOnly, &amount, &start, &end, status)) return 0.0;
  std::u16string minus;
  if (!localeNumberFormatSymbolText(*formatter, kNumberSymbolMinusSign, &minus, status)) return 0.0;
  const std::u16string_view prefix = whole.substr(0, start);
  const std::u16string_view suffix = whole.substr(end);
  const AffixLayout prefixLayout = classifyAffix(prefix, minus);
  const AffixLayout suffixLayout = classifyAffix(suffix, minus);
  // The two classified sides joined by "#" for the amount form the lookup key; kind 0 means that
  // no known layout matches.
  std::u16string key(prefixLayout.text());
  key += u'#';
  key += suffixLayout.text();
  const SignPattern& found = signPatternByLayout(key);
  if (found.kind == 0) {
    *status = kLocaleStatusParseError;
    return 0.0;
  }
  // A negative layout of plain numbers counts as negative too, and is then held against the
  // formatter's negative currency layout.
  const bool negative = found.kind == kNegativeCurrencyLayout || found.kind == kNegativeNumberLayout;
  const std::int32_t layout = localeNumberFormatGetAttribute(
      formatter, negative ? kNumberAttributeNegativeCurrencyPattern : kNumberAttributePositiveCurrencyPattern, status);
  if (localeFailed(*status)) return 0.0;
  const SignPattern& configured =
      signPatternByNumber(negative ? kNegativeCurrencyLayout : kPositiveCurrencyLayout, layout);
  // The layout found need not equal the formatter's; sharing one flag with it is enough.
  if ((configured.flags & found.flags) == 0) {
    *status = kLocaleStatusParseError;
    return 0.0;
  }
  // The prefix wins over the suffix. With no run on either side the text stays empty and the parse
  // still succeeds.
  std::u16string_view currencyText;
  if (prefixLayout.runStart >= 0) {
    currencyText =
        prefix.substr(std::size_t(prefixLayout.runStart), std::size_t(prefixLayout.runEnd - prefixLayout.runStart));
  } else if (suffixLayout.runStart >= 0) {
    currencyText =
        suffix.substr(std::size_t(suffixLayout.runStart), std::size_t(suffixLayout.runEnd - suffixLayout.runStart));
  }
  // Room for the closing 0 is required: three units need a capacity of 4.
  if (currencyText.size() + 1 > std::size_t(capacity)) {
    *status = kLocaleStatusBufferOverflow;
    return 0.0;
  }
  for (std::size_t i = 0; i < currencyText.size(); ++i) currency[i] = currencyText[i];
  currency[currencyText.size()] = 0;
  // The amount was read without its sign, so the sign of the matched layout is applied here.
  return negative ? -amount : amount;
}
