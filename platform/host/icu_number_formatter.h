// platform/host/icu_number_formatter.h: the platform's number formatter over
// an ICU number format in the decimal or currency style: its separators,
// symbols, affixes and digit counts read and set as the platform's
// properties, and numbers formatted into the caller's units.
#pragma once
#include <memory>

#include "platform/host/locale_platform.h"

// Null when ICU opens no formatter for the locale ("" is root).
[[nodiscard]] std::unique_ptr<PlatformNumberFormatter> openIcuNumberFormatter(const char* localeId,
                                                                              PlatformNumberStyle style);
