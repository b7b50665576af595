// api/system/locale/number_patterns.h: the layouts of signs and currency
// texts around a number that the number formatter and parser know: the
// table of templates ("#" the number, "$" the currency text, "-" the minus
// sign, a space, parentheses), the classification of a platform's or a
// text's affix into a template, the folding of look-alike characters under
// which affixes, separators and digits compare, and white space.
#pragma once
#include <cstdint>
#include <string_view>

enum SignPatternKind : std::int32_t {
  kNegativeCurrencyLayout = 1,
  kPositiveCurrencyLayout = 2,
  kNegativeNumberLayout = 3,
  kPositiveNumberLayout = 4,
};

struct SignPattern {
  std::u16string_view layout;  // the template; "" for a miss
  std::int32_t number;         // -1 for a miss
  std::int32_t kind;           // 0 for a miss
  std::uint32_t flags;         // compatibility bits: layouts sharing one are read alike
};

// The first row with exactly this template, or the miss row.
[[nodiscard]] const SignPattern& signPatternByLayout(std::u16string_view layout);
// The row of a kind and number, or the miss row.
[[nodiscard]] const SignPattern& signPatternByNumber(std::int32_t kind, std::int32_t number);

// A template character per token of an affix, at most seven; the "$" run's
// place in the affix (in units) when there is one.
struct AffixLayout {
  char16_t layout[8] = {};
  std::int32_t length = 0;
  std::int32_t runStart = -1;
  std::int32_t runEnd = -1;
  [[nodiscard]] std::u16string_view text() const { return {layout, std::size_t(length)}; }
};

// Turns an affix into template characters (a leading directional mark is
// skipped): parentheses, a space or the minus sign text at its first or last
// character, and a space right after a parenthesis or minus token, become
// tokens; any other character starts one "$" run to the end of the affix,
// after which a final parenthesis, space or minus sign is a token of its own.
[[nodiscard]] AffixLayout classifyAffix(std::u16string_view affix, std::u16string_view minusSign);

// The look-alike folding: spaces to U+0020, minus and plus signs to ASCII,
// full-width ASCII to ASCII, and the decimal digits of other scripts onto
// "0" upwards.
[[nodiscard]] char32_t foldCharacter(char32_t c);
// Reads the code point at text[at] (a surrogate pair counts as one) and
// moves `at` behind it.
[[nodiscard]] char32_t readCodePoint(std::u16string_view text, std::size_t& at);
// True when text from `at` starts with affix, character by character under
// folding; `end` then is the unit behind the match. An empty affix never
// matches.
[[nodiscard]] bool matchesFolded(std::u16string_view text, std::size_t at, std::u16string_view affix, std::size_t* end);
// The eighteen white-space units.
[[nodiscard]] bool isNumberWhiteSpace(char16_t c);
// U+202A to U+202D, which may precede an affix.
[[nodiscard]] bool isDirectionalMark(char16_t c);
