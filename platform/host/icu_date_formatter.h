// platform/host/icu_date_formatter.h: the platform's date formatter over an
// ICU date format: styles or a pattern, a time zone applied when a point in
// time is formatted, the calendar's first weekday and the lists of month and
// weekday names in the platform's form (seven weekdays, Sunday first).
#pragma once
#include <memory>

#include "platform/host/locale_platform.h"

// Null when ICU opens no formatter for the locale ("" is root). Both styles
// kNone give a formatter of the empty pattern, which formats to "".
[[nodiscard]] std::unique_ptr<PlatformDateFormatter> openIcuDateFormatter(const char* localeId,
                                                                          PlatformDateStyle dateStyle,
                                                                          PlatformDateStyle timeStyle,
                                                                          const PlatformTimeZone& zone);
