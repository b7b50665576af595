// api/system/locale/locale_matching.h: which locales the platform offers and
// how close two locales are: the process-wide list of available locales
// (built on first need, freed by localeServiceShutdown; player thread only,
// no lock) with its enumerations per kind of data, the binding of a
// requested locale to the best available one, match scores, and the choice
// of preferred locales from a wanted list.
#pragma once
#include <cstdint>

#include "api/system/locale/locale_record.h"

// Kinds of locale data, by name.
inline constexpr const char* kLocaleKindCollation = "collation";  // collators and case converters
inline constexpr const char* kLocaleKindCalendar = "calendar";    // date formatters
inline constexpr const char* kLocaleKindNumberFormat = "numberformat";
inline constexpr const char* kLocaleKindUserInterface = "userinterface";  // changes the score only

// Scores of matchIds and choosePreferred: above kLocaleScoreSameScript the
// language and the script agree.
inline constexpr std::uint32_t kLocaleScoreSameScript = 0xBFFF;
inline constexpr std::uint32_t kLocaleScoreBothNull = 0xFE00;

// The locale a collator, formatter or case converter works with (actual)
// and the one its caller asked for (requested); both owned.
struct LocaleDataBinding {
  LocaleRecord* actual = nullptr;
  LocaleRecord* requested = nullptr;
};

// A walk over the available locales that have one kind of data.
struct LocaleEnumeration {
  std::int32_t index = -1;                // -1 before the first step
  const LocaleRecord* current = nullptr;  // in the list; not owned
  const char* kind = nullptr;             // one of the kind names above
};

// New enumerations for "collation", "calendar", "numberformat" and
// "collation"; each builds the available list first when it is empty.
[[nodiscard]] LocaleEnumeration* localeAvailableLocales(std::int32_t* status);
[[nodiscard]] LocaleEnumeration* localeDateFormatAvailableLocales(std::int32_t* status);
[[nodiscard]] LocaleEnumeration* localeNumberFormatAvailableLocales(std::int32_t* status);
[[nodiscard]] LocaleEnumeration* localeStringToolsAvailableLocales(std::int32_t* status);
// 1 when it moved to the next locale whose data of the kind is its own (it
// binds to itself); 0 with status 10 at the end, or 0 with a binding's error.
std::int32_t localeEnumerationNext(LocaleEnumeration* enumeration, std::int32_t* status);
// A copy of the current record (status 6 when there is none).
[[nodiscard]] LocaleRecord* localeEnumerationCurrent(const LocaleEnumeration* enumeration, std::int32_t* status);
// Frees the enumeration, never the list's records; null is ignored.
void localeEnumerationClose(LocaleEnumeration* enumeration);
// Closes every record of the available list and frees it.
void localeServiceShutdown();
// The records of the available list (built if needed), for tests and tools.
[[nodiscard]] std::int32_t localeAvailableCount();

// 1 on success: requested = a copy of record ("i-default" for null), actual =
// the best available locale for it (localeResolve), or the current locale
// when record is null or "i-default" (localeDefault). 0 when no actual
// record results (the requested copy is closed). Leaves -126 or -127 when
// the actual locale is not the requested one.
std::int32_t localeBindingOpen(LocaleDataBinding* binding, const LocaleRecord* record, const char* kind,
                               std::int32_t* status);
// A copy of actual for types 0 and 1, of requested for type 2; status 6 else.
[[nodiscard]] LocaleRecord* localeBindingGetLocale(const LocaleDataBinding* binding, std::int32_t type,
                                                   std::int32_t* status);
// Closes both records and nulls them.
void localeBindingClose(LocaleDataBinding* binding);

// How well B serves a request for A (0 for different languages).
[[nodiscard]] std::uint32_t localeMatchScore(const LocaleRecord* a, const LocaleRecord* b, const char* kind,
                                             std::int32_t* status);
// The score of two ids (null: "i-default"); 0xFE00 when both are null.
[[nodiscard]] std::uint32_t localeMatchIds(const char* a, const char* b, const char* kind, std::int32_t* status);
// Reorders the null-terminated array available in place so that the entries
// that match the null-terminated array wanted come first, best first;
// returns how many match. A null array is status 6.
std::int32_t localeChoosePreferred(const char* const* wanted, const char** available, const char* kind,
                                   std::int32_t* status);

// The best available locale for a requested one, as a new record: the
// current locale (-126) when none shares language and script, a close one
// (-127) when inexact; keywords of the request are carried over.
[[nodiscard]] LocaleRecord* localeResolve(const LocaleRecord* requested, const char* kind, std::int32_t* status);
// The current locale as a new record; with a platform locale except for
// "collation".
[[nodiscard]] LocaleRecord* localeDefault(const char* kind, std::int32_t* status);
