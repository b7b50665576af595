// text/engine/unicode/locale_records.cpp: the locale records and their lookup.
#include "text/engine/unicode/locale_records.h"

#include <cstring>
#include <iterator>

namespace {

// Maps a locale name to one record of a constant table, where a record holds a language, a region,
// flags and a four-character tag. localeLookup splits the name at hyphens or underscores and
// compares the parts with the rows; a name without a matching row gets the first record.
// localeParent climbs from a region row to its language row, then to that first record, then to
// null. The functions return pointers into static storage, so callers free nothing and records can
// be compared by address.
constexpr LocaleRecord kLocales[] = {
    {"", "", 0, {'d', 'f', 'l', 't'}},
    {"af", "", 0, {'A', 'F', 'K', ' '}},
    {"am", "", 0, {'A', 'M', 'H', ' '}},
    {"ar", "", 1, {'A', 'R', 'A', ' '}},
    {"arn", "", 0, {'M', 'A', 'P', ' '}},
    {"as", "", 0, {'A', 'S', 'M', ' '}},
    {"az", "", 2, {'A', 'Z', 'E', ' '}},
    {"ba", "", 0, {'B', 'S', 'H', ' '}},
    {"be", "", 0, {'B', 'E', 'L', ' '}},
    {"bg", "", 0, {'B', 'G', 'R', ' '}},
    {"bin", "", 0, {'E', 'D', 'O', ' '}},
    {"bn", "", 0, {'B', 'E', 'N', ' '}},
    {"bo", "", 0, {'T', 'I', 'B', ' '}},
    {"br", "", 0, {'B', 'R', 'E', ' '}},
    {"bs", "", 0, {'B', 'O', 'S', ' '}},
    {"ca", "", 0, {'C', 'A', 'T', ' '}},
    {"chr", "", 0, {'C', 'H', 'R', ' '}},
    {"co", "", 0, {'C', 'O', 'S', ' '}},
    {"cs", "", 0, {'C', 'S', 'Y', ' '}},
    {"cy", "", 0, {'W', 'E', 'L', ' '}},
    {"da", "", 0, {'D', 'A', 'N', ' '}},
    {"de", "", 0, {'D', 'E', 'U', ' '}},
    {"dsb", "", 0, {'S', 'O', 'R', ' '}},
    {"dv", "", 1, {'D', 'H', 'V', ' '}},
    {"dz", "", 0, {'D', 'Z', 'N', ' '}},
    {"el", "", 0, {'E', 'L', 'L', ' '}},
    {"en", "", 0, {'E', 'N', 'G', ' '}},
    {"es", "", 0, {'E', 'S', 'P', ' '}},
    {"et", "", 0, {'E', 'T', 'I', ' '}},
    {"eu", "", 0, {'E', 'U', 'Q', ' '}},
    {"fa", "", 0, {'F', 'A', 'R', ' '}},
    {"fi", "", 0, {'F', 'I', 'N', ' '}},
    {"fil", "", 0, {'P', 'I', 'L', ' '}},
    {"fo", "", 0, {'F', 'O', 'S', ' '}},
    {"fr", "", 0, {'F', 'R', 'A', ' '}},
    {"fy", "", 0, {'F', 'R', 'I', ' '}},
    {"ga", "", 0, {'G', 'A', 'E', ' '}},
    {"gd", "", 0, {'G', 'A', 'E', ' '}},
    {"gl", "", 0, {'G', 'A', 'L', ' '}},
    {"gn", "", 0, {'G', 'U', 'A', ' '}},
    {"gu", "", 0, {'G', 'U', 'J', ' '}},
    {"ha", "", 0, {'H', 'A', 'U', ' '}},
    {"haw", "", 0, {'H', 'A', 'W', ' '}},
    {"he", "", 1, {'I', 'W', 'R', ' '}},
    {"hi", "", 0, {'H', 'I', 'N', ' '}},
    {"hr", "", 0, {'H', 'R', 'V', ' '}},
    {"hsb", "", 0, {'S', 'O', 'R', ' '}},
    {"hu", "", 0, {'H', 'U', 'N', ' '}},
    {"hy", "", 0, {'H', 'Y', 'E', ' '}},
    {"id", "", 0, {'I', 'N', 'D', ' '}},
    {"ig", "", 0, {'I', 'B', 'O', ' '}},
    {"ii", "", 0, {'M', 'Y', 'I', ' '}},
    {"is", "", 0, {'I', 'S', 'L', ' '}},
    {"it", "", 0, {'I', 'T', 'A', ' '}},
    {"iu", "", 0, {'I', 'N', 'U', ' '}},
    {"iw", "", 1, {'I', 'W', 'R', ' '}},
    {"ja", "", 0, {'J', 'A', 'N', ' '}},
    {"ji", "", 0, {'J', 'I', 'I', ' '}},
    {"ka", "", 0, {'K', 'A', 'T', ' '}},
    {"kk", "", 0, {'K', 'A', 'Z', ' '}},
    {"kl", "", 0, {'G', 'R', 'N', ' '}},
    {"km", "", 0, {'K', 'H', 'M', ' '}},
    {"kn", "", 0, {'K', 'A', 'N', ' '}},
    {"ko", "", 0, {'K', 'O', 'R', ' '}},
    {"kok", "", 0, {'K', 'O', 'K', ' '}},
    {"kr", "", 0, {'K', 'N', 'R', ' '}},
    {"ks", "", 0, {'K', 'S', 'H', ' '}},
    {"ky", "", 0, {'K', 'I', 'R', ' '}},
    {"la", "", 0, {'L', 'A', 'T', ' '}},
    {"lb", "", 0, {'L', 'T', 'Z', ' '}},
    {"lo", "", 0, {'L', 'A', 'O', ' '}},
    {"lt", "", 0, {'L', 'T', 'H', ' '}},
    {"lv", "", 0, {'L', 'V', 'I', ' '}},
    {"mg", "", 0, {'M', 'L', 'G', ' '}},
    {"mi", "", 0, {'M', 'R', 'I', ' '}},
    {"mk", "", 0, {'M', 'K', 'D', ' '}},
    {"ml", "", 0, {'M', 'A', 'L', ' '}},
    {"mn", "", 0, {'M', 'N', 'G', ' '}},
    {"mni", "", 0, {'M', 'N', 'I', ' '}},
    {"mo", "", 0, {'M', 'O', 'L', ' '}},
    {"mr", "", 0, {'M', 'A', 'R', ' '}},
    {"ms", "", 0, {'M', 'L', 'Y', ' '}},
    {"mt", "", 0, {'M', 'T', 'S', ' '}},
    {"my", "", 0, {'B', 'R', 'M', ' '}},
    {"ne", "", 0, {'N', 'E', 'P', ' '}},
    {"nl", "", 0, {'N', 'L', 'D', ' '}},
    {"no", "", 0, {'N', 'O', 'R', ' '}},
    {"nso", "", 0, {'S', 'O', 'T', ' '}},
    {"oc", "", 0, {'O', 'C', 'I', ' '}},
    {"om", "", 0, {'O', 'R', 'O', ' '}},
    {"or", "", 0, {'O', 'R', 'I', ' '}},
    {"pa", "", 0, {'P', 'A', 'N', ' '}},
    {"pap", "", 0, {'P', 'A', 'P', ' '}},
    {"pl", "", 0, {'P', 'L', 'K', ' '}},
    {"ps", "", 0, {'P', 'A', 'S', ' '}},
    {"pt", "", 0, {'P', 'T', 'G', ' '}},
    {"qu", "", 0, {'Q', 'U', 'B', ' '}},
    {"rm", "", 0, {'R', 'M', 'S', ' '}},
    {"ro", "", 0, {'R', 'O', 'M', ' '}},
    {"ru", "", 0, {'R', 'U', 'S', ' '}},
    {"rw", "", 0, {'K', 'I', 'N', ' '}},
    {"sa", "", 0, {'S', 'A', 'N', ' '}},
    {"sah", "", 0, {'Y', 'A', 'K', ' '}},
    {"sd", "", 0, {'S', 'N', 'D', ' '}},
    {"se", "", 0, {'N', 'S', 'M', ' '}},
    {"si", "", 0, {'S', 'N', 'H', ' '}},
    {"sk", "", 0, {'S', 'K', 'Y', ' '}},
    {"sl", "", 0, {'S', 'L', 'V', ' '}},
    {"sma", "", 0, {'S', 'S', 'M', ' '}},
    {"smj", "", 0, {'L', 'S', 'M', ' '}},
    {"smn", "", 0, {'I', 'S', 'M', ' '}},
    {"sms", "", 0, {'S', 'K', 'S', ' '}},
    {"so", "", 0, {'S', 'M', 'L', ' '}},
    {"sq", "", 0, {'S', 'Q', 'I', ' '}},
    {"sr", "", 0, {'S', 'R', 'B', ' '}},
    {"st", "", 0, {'S', 'X', 'T', ' '}},
    {"sv", "", 0, {'S', 'V', 'E', ' '}},
    {"sw", "", 0, {'S', 'W', 'K', ' '}},
    {"syr", "", 1, {'S', 'Y', 'R', ' '}},
    {"ta", "", 0, {'T', 'A', 'M', ' '}},
    {"te", "", 0, {'T', 'E', 'L', ' '}},
    {"tg", "", 0, {'T', 'A', 'J', ' '}},
    {"th", "", 0, {'T', 'H', 'A', ' '}},
    {"ti", "", 0, {'T', 'G', 'Y', ' '}},
    {"tk", "", 0, {'T', 'K', 'M', ' '}},
    {"tn", "", 0, {'T', 'N', 'A', ' '}},
    {"tr", "", 2, {'T', 'R', 'K', ' '}},
    {"ts", "", 0, {'T', 'S', 'G', ' '}},
    {"tt", "", 0, {'T', 'A', 'T', ' '}},
    {"ug", "", 0, {'U', 'Y', 'G', ' '}},
    {"uk", "", 0, {'U', 'K', 'R', ' '}},
    {"ur", "", 1, {'U', 'R', 'D', ' '}},
    {"uz", "", 0, {'U', 'Z', 'B', ' '}},
    {"ve", "", 0, {'V', 'E', 'N', ' '}},
    {"vi", "", 0, {'V', 'I', 'T', ' '}},
    {"wo", "", 0, {'W', 'L', 'F', ' '}},
    {"xh", "", 0, {'X', 'H', 'S', ' '}},
    {"yo", "", 0, {'Y', 'B', 'A', ' '}},
    {"zh", "", 0, {'Z', 'H', 'S', ' '}},
    {"zh", "CN", 0, {'Z', 'H', 'S', ' '}},
    {"zh", "HK", 0, {'Z', 'H', 'S', ' '}},
    {"zh", "MO", 0, {'Z', 'H', 'S', ' '}},
    {"zh", "TW", 0, {'Z', 'H', 'T', ' '}},
    {"zu", "", 0, {'Z', 'U', 'L', ' '}},
};
// Adding or removing a row means changing this number; the search itself takes its bound from
// std::size.
static_assert(std::size(kLocales) == 144);

// An exact, case-sensitive comparison, so "ZH" does not match "zh".
bool equals(const char* field, std::string_view part) {
  // An empty part matches only an empty field. Returning here also keeps the null data pointer of
  // a default string_view away from memcmp.
  if (part.empty()) return field[0] == 0;
  // The lengths are compared first, so "fi" does not match "fil" and memcmp stays inside both
  // strings.
  return std::strlen(field) == part.size() && std::memcmp(field, part.data(), part.size()) == 0;
}

}  // namespace

// The row with empty language and region has to stay first, since failed lookups return it and
// localeParent recognises it by address.
const LocaleRecord* localeDefault() { return &kLocales[0]; }

// "zh-Hant-TW" gives language "zh", skips "Hant", takes region "TW" and finds the row tagged ZHT;
// "zh-Hant" alone has no region and finds the plain "zh" row, tagged ZHS.
const LocaleRecord* localeLookup(std::string_view name) {
  auto separator = [](char c) { return c == '-' || c == '_'; };
  std::size_t at = 0;
  while (at < name.size() && !separator(name[at])) ++at;
  const std::string_view language = name.substr(0, at);
  std::string_view region;
  // Expects at to stand on a separator or at the end of the name, and leaves it so for the next
  // call.
  auto nextPart = [&]() -> std::string_view {
    if (at >= name.size()) return {};
    // The increment steps over the separator. For a name ending in one, from equals the size and
    // the part is empty.
    const std::size_t from = ++at;
    while (at < name.size() && !separator(name[at])) ++at;
    return name.substr(from, at - from);
  };
  std::string_view part = nextPart();
  // Judged by length alone; the four characters are not checked.
  if (part.size() == 4) part = nextPart();  // a script subtag
  // A part of another length is ignored, so "ca-valencia" still finds the "ca" row. Anything after
  // this part is not read.
  if (part.size() == 2 || part.size() == 3) region = part;
  // A shortcut: no row has a longer language or region, so the search would fail anyway. Rows with
  // longer fields would need these limits raised.
  if (language.size() > 3 || region.size() > 2) return localeDefault();
  // Language and region must both match, with no fallback to the language alone: "zh-TW" has its
  // own row, while "en-US" ends at the default. No pair occurs twice, so the direction does not
  // affect the result.
  for (std::size_t i = std::size(kLocales); i-- > 0;)
    if (equals(kLocales[i].language, language) && equals(kLocales[i].region, region)) return &kLocales[i];
  return localeDefault();
}

// Repeated calls end: the zh/TW record leads to zh, then to the default, then to null.
const LocaleRecord* localeParent(const LocaleRecord* record) {
  if (record == nullptr || record == localeDefault()) return nullptr;
  if (record->region[0] == 0) return localeDefault();
  // Passing the language alone leaves the region empty, which selects the row without one. A new
  // region row therefore needs a plain row for its language.
  return localeLookup(record->language);
}

// The first character lands in the highest byte: ZHT with its trailing space becomes 0x5A485420.
// Null gives 0, whereas the default record gives the value of its own tag.
std::uint32_t localeGetOTTag(const LocaleRecord* record) {
  if (record == nullptr) return 0;
  // Going through uint8_t first stops a signed char from spreading its sign into the higher bytes.
  return std::uint32_t(std::uint8_t(record->tag[0])) << 24 | std::uint32_t(std::uint8_t(record->tag[1])) << 16 |
         std::uint32_t(std::uint8_t(record->tag[2])) << 8 | std::uint8_t(record->tag[3]);
}

// Tests a single bit, so other flags in the same record do not disturb the answer; null counts as
// false.
bool localeIsTurkic(const LocaleRecord* record) { return record != nullptr && (record->flags & kLocaleTurkic) != 0; }
