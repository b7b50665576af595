// api/system/locale/number_patterns.cpp
#include "api/system/locale/number_patterns.h"

namespace {

// Describes how signs and currency texts sit around a number as templates in a fixed table, and
// recognises one side's template characters in a real affix. classifyAffix walks the affix with
// readCodePoint, foldCharacter and matchesFolded, so look-alike spaces and minus signs count as
// their ASCII forms. Lookups return references to static rows, the miss row included, so callers
// test number or kind rather than a pointer. Nothing here keeps state between calls.
constexpr SignPattern kMiss{u"", -1, 0, 0};

// Row order matters where a kind and number repeat: three negative number rows have number 0, and
// "(#)" comes first so that a lookup by number returns it. The flags of the plain number rows are
// unions of currency flags: 224 is 32 + 64 + 128, the three layouts with a leading minus or a
// minus before the number, and 768 is 256 + 512.
constexpr SignPattern kPatterns[] = {
    {u"($#)", 0, kNegativeCurrencyLayout, 1},   {u"-$#", 1, kNegativeCurrencyLayout, 32},
    {u"$-#", 2, kNegativeCurrencyLayout, 64},   {u"$#-", 3, kNegativeCurrencyLayout, 4},
    {u"(#$)", 4, kNegativeCurrencyLayout, 2},   {u"-#$", 5, kNegativeCurrencyLayout, 128},
    {u"#-$", 6, kNegativeCurrencyLayout, 16},   {u"#$-", 7, kNegativeCurrencyLayout, 8},
    {u"-# $", 8, kNegativeCurrencyLayout, 128}, {u"-$ #", 9, kNegativeCurrencyLayout, 32},
    {u"# $-", 10, kNegativeCurrencyLayout, 8},  {u"$ #-", 11, kNegativeCurrencyLayout, 4},
    {u"$ -#", 12, kNegativeCurrencyLayout, 64}, {u"#- $", 13, kNegativeCurrencyLayout, 16},
    {u"($ #)", 14, kNegativeCurrencyLayout, 1}, {u"(# $)", 15, kNegativeCurrencyLayout, 2},
    {u"$#", 0, kPositiveCurrencyLayout, 256},   {u"#$", 1, kPositiveCurrencyLayout, 512},
    {u"$ #", 2, kPositiveCurrencyLayout, 256},  {u"# $", 3, kPositiveCurrencyLayout, 512},
    {u"#", 0, kPositiveNumberLayout, 768},      {u"(#)", 0, kNegativeNumberLayout, 3},
    {u"(# )", 0, kNegativeNumberLayout, 3},     {u"( #)", 0, kNegativeNumberLayout, 3},
    {u"-#", 1, kNegativeNumberLayout, 224},     {u"- #", 2, kNegativeNumberLayout, 224},
    {u"#-", 3, kNegativeNumberLayout, 28},      {u"# -", 4, kNegativeNumberLayout, 28},
};

// Ranges of decimal digits that fold onto "0" upwards.
struct DigitRange {
  // Both ends are inclusive.
  char32_t first;
  char32_t last;
};

constexpr DigitRange kDigitRanges[] = {
    {0x0660, 0x0669}, {0x06F0, 0x06F9}, {0x0966, 0x096F}, {0x09E6, 0x09EF}, {0x0A66, 0x0A6F}, {0x0AE6, 0x0AEF},
    {0x0B66, 0x0B6F}, {0x0C66, 0x0C6F}, {0x0CE6, 0x0CEF}, {0x0D66, 0x0D6F}, {0x0E50, 0x0E59}, {0x0ED0, 0x0ED9},
    {0x17E0, 0x17E9}, {0x07C0, 0x07C9}, {0x0BE6, 0x0BEF}, {0x0F20, 0x0F2F}, {0x1040, 0x104F}, {0x1090, 0x109F},
    {0x1810, 0x181F}, {0x1946, 0x194F}, {0x19D0, 0x19D9}, {0x1B50, 0x1B59}, {0x1BB0, 0x1BB9}, {0x1C40, 0x1C49},
    {0x1C50, 0x1C59}, {0xA620, 0xA629}, {0xA8D0, 0xA8D9}, {0xA900, 0xA909}, {0xAA50, 0xAA59}, {0x104A0, 0x104A9},
};

// One less than the eight units of AffixLayout's array, so a full layout still ends in a 0.
constexpr std::size_t kLongestLayout = 7;

bool isLayoutToken(char32_t folded) { return folded == u'(' || folded == u')' || folded == u' '; }

// The affix's final parenthesis, space or minus sign text when it comes
// after the run that starts at `from`: its start and template character.
bool trailingToken(std::u16string_view affix, std::size_t from, std::u16string_view minusSign, std::size_t* start,
                   char16_t* token) {
  std::size_t end = 0;
  // The strict comparison leaves at least one unit to the run and keeps the subtraction on the
  // next line from wrapping below zero.
  if (minusSign.size() < affix.size() - from &&
      matchesFolded(affix, affix.size() - minusSign.size(), minusSign, &end)) {
    *start = affix.size() - minusSign.size();
    *token = u'-';
    return true;
  }
  std::size_t last = affix.size() - 1;
  // Steps back to the high half of a surrogate pair, so that the last character is read whole.
  if (last > from && (affix[last] & 0xFC00) == 0xDC00 && (affix[last - 1] & 0xFC00) == 0xD800) --last;
  if (last <= from) return false;
  std::size_t at = last;
  const char32_t folded = foldCharacter(readCodePoint(affix, at));
  if (!isLayoutToken(folded)) return false;
  *start = last;
  *token = char16_t(folded);
  return true;
}

}  // namespace

const SignPattern& signPatternByLayout(std::u16string_view layout) {
  for (const SignPattern& pattern : kPatterns)
    if (pattern.layout == layout) return pattern;
  return kMiss;
}

const SignPattern& signPatternByNumber(std::int32_t kind, std::int32_t number) {
  // Kind and number must both match, since each kind counts its numbers from 0.
  for (const SignPattern& pattern : kPatterns)
    if (pattern.kind == kind && pattern.number == number) return pattern;
  return kMiss;
}

char32_t foldCharacter(char32_t c) {
  if (c < 0x80) return c;
  switch (c) {
    case 0x00A0:
    case 0x202F:
    case 0x3000:
      return u' ';
    case 0x2212:
    case 0xFE63:
    case 0xFF0D:
      return u'-';
    case 0xFB29:
    case 0xFE62:
    case 0xFF0B:
      return u'+';
    default:
      break;
  }
  if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFF01 + 0x21;
  // The offset within the range becomes the digit: U+0663 is 3 above U+0660 and folds to "3".
  for (const DigitRange& range : kDigitRanges)
    if (c >= range.first && c <= range.last) return u'0' + (c - range.first);
  return c;
}

char32_t readCodePoint(std::u16string_view text, std::size_t& at) {
  // The caller must make sure that at is inside the text. A surrogate without its partner is
  // returned as it stands and moves at by one unit.
  const char16_t unit = text[at++];
  if ((unit & 0xFC00) == 0xD800 && at < text.size() && (text[at] & 0xFC00) == 0xDC00) {
    const char16_t low = text[at++];
    // For D83D DE00 this is 0x10000 + 0xF400 + 0x200, which is U+1F600.
    return 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
  }
  return unit;
}

bool matchesFolded(std::u16string_view text, std::size_t at, std::u16string_view affix, std::size_t* end) {
  if (affix.empty()) return false;
  std::size_t affixAt = 0;
  while (affixAt < affix.size()) {
    if (at >= text.size()) return false;
    // Both sides are folded and may take different numbers of units, so callers must go on from
    // end instead of adding the affix's size. On a mismatch end is left unwritten.
    if (foldCharacter(readCodePoint(text, at)) != foldCharacter(readCodePoint(affix, affixAt))) return false;
  }
  *end = at;
  return true;
}

bool isNumberWhiteSpace(char16_t c) {
  switch (c) {
    case 0x0020:
    case 0x00A0:
    case 0x1680:
    case 0x180E:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool isDirectionalMark(char16_t c) { return c >= 0x202A && c <= 0x202D; }

AffixLayout classifyAffix(std::u16string_view affix, std::u16string_view minusSign) {
  AffixLayout result;
  std::size_t at = !affix.empty() && isDirectionalMark(affix[0]) ? 1 : 0;
  // Remembered behind the directional mark, so that a token right after the mark still counts as
  // standing at the edge.
  const std::size_t first = at;
  bool afterParenthesisOrMinus = false;
  while (at < affix.size() && std::size_t(result.length) < kLongestLayout) {
    std::size_t next = at;
    const char32_t folded = foldCharacter(readCodePoint(affix, next));
    std::size_t minusEnd = 0;
    const bool minusHere = matchesFolded(affix, at, minusSign, &minusEnd);
    const bool atEdge = at == first || (minusHere ? minusEnd : next) == affix.size();
    if (atEdge && (minusHere || isLayoutToken(folded))) {
      const char16_t token = minusHere ? u'-' : char16_t(folded);
      result.layout[result.length++] = token;
      // A space token clears the flag, so of two spaces after a parenthesis only the first becomes
      // a token here; the second starts the run unless it ends the affix.
      afterParenthesisOrMinus = token != u' ';
      at = minusHere ? minusEnd : next;
      continue;
    }
    if (afterParenthesisOrMinus && folded == u' ') {
      result.layout[result.length++] = u' ';
      afterParenthesisOrMinus = false;
      at = next;
      continue;
    }
    // A run to the end of the affix, but for a final token of its own.
    std::size_t runEnd = affix.size();
    char16_t token = 0;
    // With "-" as the minus sign, the affix "($ " has its "(" taken already; the run is unit 1
    // alone, runEnd becomes 2 and the final space is a token, which gives the layout "($ ".
    const bool trailing = trailingToken(affix, at, minusSign, &runEnd, &token);
    result.layout[result.length++] = u'$';
    result.runStart = std::int32_t(at);
    result.runEnd = std::int32_t(runEnd);
    if (trailing && std::size_t(result.length) < kLongestLayout) result.layout[result.length++] = token;
    break;
  }
  return result;
}
