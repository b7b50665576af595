// api/system/locale/locale_record.h: one locale id of the locale service,
// parsed: its text normalised in place (hyphens between subtags, language and
// keyword names lower case, script title case, region and variants upper
// case), the spans of its parts, its likely script and region, its keywords
// and its writing direction. The id grammar accepts any text: what matches
// no rule before the keywords makes the whole id the language. A record owns
// its platform locale; records are made, copied and closed only here.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/host/locale_platform.h"

inline constexpr std::int32_t kLocaleIdCapacity = 200;  // an id of 200 bytes or more is stored as ""

struct LocaleRecord {
  char id[kLocaleIdCapacity];  // normalised in place by the parse
  char likelyScript[6];        // "" when none
  char likelyRegion[4];        // "" when none
  // Spans in id; start -1 and length 0 when absent.
  std::int32_t languageStart, languageLength;
  std::int32_t scriptStart, scriptLength;
  std::int32_t regionStart, regionLength;
  std::int32_t variantStart, variantLength;    // every variant with the separators between them
  std::int32_t keywordsStart, keywordsLength;  // first keyword name to the end of the last value
  PlatformLocale* platformLocale;              // owned; null when none was made
};

// The parts localeGetPart reads.
enum LocalePart : std::int32_t {
  kLocalePartName = 0,
  kLocalePartLanguage = 1,
  kLocalePartScript = 2,
  kLocalePartLikelyScript = 3,
  kLocalePartRegion = 4,
  kLocalePartLikelyRegion = 5,
  kLocalePartVariant = 6,
};

// A new record of id ("i-default" for null), parsed, with no platform locale.
// Status 0, or 14 and null.
[[nodiscard]] LocaleRecord* localeIdCanonicalize(const char* id, std::int32_t* status);
// A new record with the contents of record and a copy of its platform locale;
// a null record gives the record of "i-default".
[[nodiscard]] LocaleRecord* localeCopy(const LocaleRecord* record, std::int32_t* status);
// Null is ignored.
void localeClose(LocaleRecord* record);

// Bytes per the buffer protocol (locale_status.h); an absent part is "" (result
// 1); another part number, or a null record, is status 6.
std::int32_t localeGetPart(const LocaleRecord* record, std::int32_t part, char* buffer, std::int32_t capacity,
                           std::int32_t* status);
std::int32_t localeGetName(const LocaleRecord* record, char* buffer, std::int32_t capacity, std::int32_t* status);
std::int32_t localeGetLanguage(const LocaleRecord* record, char* buffer, std::int32_t capacity, std::int32_t* status);
std::int32_t localeGetVariant(const LocaleRecord* record, char* buffer, std::int32_t capacity, std::int32_t* status);
std::int32_t localeGetLikelyRegion(const LocaleRecord* record, char* buffer, std::int32_t capacity,
                                   std::int32_t* status);
// The script, or when the id names none the likely script with status -127.
std::int32_t localeGetScript(const LocaleRecord* record, char* buffer, std::int32_t capacity, std::int32_t* status);
// The region, or when the id names none the likely region with status -127.
std::int32_t localeGetRegion(const LocaleRecord* record, char* buffer, std::int32_t capacity, std::int32_t* status);

// The keywords behind "@", in order (status 6 for a null record).
std::int32_t localeCountKeywords(const LocaleRecord* record, std::int32_t* status);
// The index-th keyword name: status 10 when there is none, 13 when it does
// not fit (capacity 0 is no size query here). A null record or buffer is
// status 6; a nonzero capacity's buffer is emptied first.
std::int32_t localeGetKeywordName(const LocaleRecord* record, std::int32_t index, char* buffer, std::int32_t capacity,
                                  std::int32_t* status);
// The value of the keyword called name (compared exactly; names are lower
// case), read over letters, digits and "-" ("islamic-civil" whole): status
// 10 when missing, 2 when the name has no "=" and value, 6 for a null record,
// name or buffer. A value that does not fit (capacity 0 included) gives
// result 0 and an empty buffer with status 0.
std::int32_t localeGetKeywordValue(const LocaleRecord* record, const char* name, char* buffer, std::int32_t capacity,
                                   std::int32_t* status);

// The writing direction of the id's script (its likely script when it names
// none): 2 right to left, 4 top to bottom, 1 otherwise and for a null
// record. The status ends at 0.
std::int32_t localeGetCharacterOrientation(const LocaleRecord* record, std::int32_t* status);

// Views of a record's parts for the service's own use ("" when absent).
[[nodiscard]] std::string_view localePartText(const LocaleRecord& record, LocalePart part);
// The region and whether it is the likely region standing in for none.
[[nodiscard]] std::string_view localeRegionOrLikely(const LocaleRecord& record, bool* fellBack);
[[nodiscard]] std::string_view localeScriptOrLikely(const LocaleRecord& record);
// The keyword items as parsed ("name=value", separated by ";"; "" when
// none): the span from the first keyword name to the end of the last value.
[[nodiscard]] std::string_view localeKeywordSection(const LocaleRecord& record);
// The id from the first keyword name to its end, which may run past the
// section where a "-" inside a value stopped the parse ("" when the id has
// no keywords).
[[nodiscard]] std::string_view localeKeywordText(const LocaleRecord& record);
// The value of a keyword as localeGetKeywordValue reads it; false when the
// keyword is missing or has no value.
[[nodiscard]] bool localeFindKeywordValue(const LocaleRecord& record, std::string_view name, std::string_view* value);
