// api/system/locale/locale_number_parse.h: parsing of localized numbers and
// currency amounts with a number formatter's symbols, negative number layout
// and zero digit. The service reads the text itself, under the look-alike
// folding of number_patterns.h: attempts start at each position until one
// finds a number, but a failed attempt that skipped leading white space lets
// the next start behind it (every attempt inside that space would fail the
// same way), and one that read digits behind an unclosed parenthesis lets the
// next start behind them (they are no number), so a text is read in time
// linear in its length. A currency
// amount is a plain number whose surrounding text must fit the formatter's
// currency layouts; that text's currency run is handed back.
#pragma once
#include <cstdint>

#include "api/system/locale/locale_number_format.h"

// Mode 0 (lenient 1): white space around the number skipped, sign affixes
// read; mode 1 (lenient 0): sign affixes, no white space. start and length
// are optional: on entry the text's length (-1: 0-terminated; 0 is status 6)
// and the index to begin at (below the length, else status 6); on success
// the index where the number began and the index behind what was read.
// Status 4 and 0 when no attempt finds a number.
[[nodiscard]] double localeNumberParse(const LocaleNumberFormat* formatter, const char16_t* text, std::int32_t* start,
                                       std::int32_t* length, std::int32_t lenient, std::int32_t* status);
// The amount of a currency text (white space around it ignored), negative
// for a negative layout; the currency text found around it goes to currency
// with a terminating 0 (status 13 and 0 when it does not fit). Status 4 when
// the text's layout is none of the formatter's currency layouts. A null
// currency buffer, a capacity below 1, a null formatter or text, or a length
// of 0 is status 6.
[[nodiscard]] double localeCurrencyParse(const LocaleNumberFormat* formatter, const char16_t* text, std::int32_t length,
                                         char16_t* currency, std::int32_t capacity, std::int32_t* status);
