// api/system/locale/locale_date_format.h: the date formatter of the locale
// service. It keeps a date style and a time style, or a custom pattern it
// has checked and repaired (letters outside quotes from a fixed set, runs
// cut to their longest form, an open quote closed), and makes a platform
// formatter from that state for every operation; no platform object lives
// between calls. Binds to the "calendar" data of locale_matching.h.
#pragma once
#include <cstdint>

#include "api/system/locale/locale_matching.h"

inline constexpr std::int32_t kLocalePatternCapacity = 256;  // units, terminator included

// Styles: 1 long, 2 short, 3 none, 4 medium; 0 while a custom pattern is in
// force.
struct LocaleDateFormat {
  LocaleDataBinding binding;
  std::int32_t dateStyle = 0;
  std::int32_t timeStyle = 0;
  char16_t pattern[kLocalePatternCapacity] = {};  // "" while the styles are in force
};

// Calendar fields to format, in the zone of the host (TZ) or in UTC.
struct LocaleDateFields {
  std::int32_t year = 0;
  std::int32_t month = 1;  // month, day, hour and minute reach the platform as 8-bit values
  std::int32_t day = 1;
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  std::int32_t second = 0;
  std::int32_t utc = 0;
};

// Name lists of localeDateFormatCountSymbols and localeDateFormatGetSymbol.
enum LocaleDateSymbolKind : std::int32_t {
  kDateSymbolMonths = 1,
  kDateSymbolStandaloneMonths = 2,
  kDateSymbolShortMonths = 3,
  kDateSymbolWeekdays = 4,
  kDateSymbolShortWeekdays = 5,
  kDateSymbolVeryShortStandaloneWeekdays = 6,
};

// Both styles 1 to 4, else status 6.
[[nodiscard]] LocaleDateFormat* localeDateFormatOpen(std::int32_t dateStyle, std::int32_t timeStyle,
                                                     const LocaleRecord* locale, std::int32_t* status);
void localeDateFormatClose(LocaleDateFormat* formatter);
[[nodiscard]] LocaleRecord* localeDateFormatGetLocale(const LocaleDateFormat* formatter, std::int32_t type,
                                                      std::int32_t* status);
// Both styles 1 to 4 (else status 6); the custom pattern goes.
void localeDateFormatSetStyles(LocaleDateFormat* formatter, std::int32_t dateStyle, std::int32_t timeStyle,
                               std::int32_t* status);
// Puts a pattern in force (length -1: 0-terminated). Longer than 255 units,
// or a letter outside quotes that no field uses, is status 3 and changes
// nothing; a run of a letter longer than its field allows is cut (-127); an
// open quote is closed (-127), or for a pattern of 255 units the pattern
// becomes empty (status 13).
void localeDateFormatApplyPattern(LocaleDateFormat* formatter, const char16_t* pattern, std::int32_t length,
                                  std::int32_t* status);
// The platform's pattern of the styles, or the custom pattern.
std::int32_t localeDateFormatGetPattern(const LocaleDateFormat* formatter, char16_t* buffer, std::int32_t capacity,
                                        std::int32_t* status);
// 0: the first day of the week (0 is Sunday); 1 and 2: the date and time
// styles. -1 with status 6 for anything else or a null formatter.
[[nodiscard]] std::int32_t localeDateFormatGetAttribute(const LocaleDateFormat* formatter, std::int32_t which,
                                                        std::int32_t* status);
// -1 on error.
[[nodiscard]] std::int32_t localeDateFormatCountSymbols(const LocaleDateFormat* formatter, std::int32_t kind,
                                                        std::int32_t* status);
// Index out of range is status 10.
std::int32_t localeDateFormatGetSymbol(const LocaleDateFormat* formatter, std::int32_t kind, std::int32_t index,
                                       char16_t* buffer, std::int32_t capacity, std::int32_t* status);
// A year outside 1601 to 30827 is status 6.
std::int32_t localeDateFormatFormat(const LocaleDateFormat* formatter, const LocaleDateFields* fields, char16_t* buffer,
                                    std::int32_t capacity, std::int32_t* status);
