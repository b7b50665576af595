// api/system/locale/likely_subtags.cpp
#include "api/system/locale/likely_subtags.h"

namespace {

// A subtag of at most N letters held in the row itself: the tables hold no
// pointers, so they are read-only data that the loader never relocates (a
// table of string views costs every process start a written page for each
// 4 KB of it).
template <std::size_t N>
struct Tag {
  // Holds no terminating 0 when the subtag fills the column: "Latn" takes all four places of a
  // Tag<4>. Shorter subtags leave zeros behind them, which is why the length is kept separately.
  char text[N] = {};
  std::uint8_t length = 0;

  // Not explicit, so table rows can be written as plain string literals. M counts the literal's
  // terminating 0: "zh" arrives with M = 3 and gets length 2, and "" arrives with M = 1 and gets
  // length 0, the mark of a missing script or region. Being consteval, it builds tags at compile
  // time only.
  template <std::size_t M>
  consteval Tag(const char (&literal)[M]) : length(M - 1) {
    // Turns an overlong table entry into a compile error; without it the loop below would index
    // past the column.
    static_assert(M - 1 <= N, "a subtag longer than its column");
    // Stops one short of M, so the terminating 0 is not copied. For "ET" it copies indexes 0 and
    // 1.
    for (std::size_t i = 0; i + 1 < M; ++i) text[i] = literal[i];
  }
  // The view points into this tag, so it is valid only as long as the tag lives. The lookups below
  // call it on rows of the static tables, which lets them return views without copying. Its text
  // need not end in a 0 unit, so callers must use the view's size.
  [[nodiscard]] constexpr std::string_view view() const { return {text, length}; }
};

// The two-letter region column leaves no room for three-digit area codes; adding one would stop
// the build at the tag's length check.
struct SubtagsRow {
  Tag<4> script;
  Tag<2> region;
};

// The language column takes two- and three-letter codes alike. The length is part of each
// comparison, so "ar" does not match the row of "arn".
struct LanguageRow {
  Tag<3> language;
  SubtagsRow subtags;
};

// Searched in order; the first row of a language wins.
constexpr LanguageRow kLanguages[] = {
    {"aa", {"Latn", "ET"}},  {"ab", {"Cyrl", "GE"}},  {"ady", {"Cyrl", "RU"}}, {"af", {"Latn", "ZA"}},
    {"ak", {"Latn", "GH"}},  {"am", {"Ethi", "ET"}},  {"ar", {"Arab", "SA"}},  {"arn", {"Latn", "CL"}},
    {"as", {"Beng", "IN"}},  {"ast", {"Latn", "ES"}}, {"av", {"Cyrl", "RU"}},  {"ay", {"Latn", "BO"}},
    {"az", {"Latn", "AZ"}},  {"ba", {"Cyrl", "RU"}},  {"be", {"Cyrl", "BY"}},  {"bg", {"Cyrl", "BG"}},
    {"bi", {"Latn", "VU"}},  {"bn", {"Beng", "BD"}},  {"bo", {"Tibt", "CN"}},  {"br", {"Latn", "FR"}},
    {"bs", {"Latn", "BA"}},  {"ca", {"Latn", "ES"}},  {"ce", {"Cyrl", "RU"}},  {"ceb", {"Latn", "PH"}},
    {"ch", {"Latn", "GU"}},  {"chk", {"Latn", "FM"}}, {"co", {"Latn", "FR"}},  {"cpe", {"Latn", ""}},
    {"crk", {"Cans", "CA"}}, {"cs", {"Latn", "CZ"}},  {"cwd", {"Cans", "CA"}}, {"cy", {"Latn", "GB"}},
    {"da", {"Latn", "DK"}},  {"de", {"Latn", "DE"}},  {"dsb", {"Latn", "DE"}}, {"dv", {"Thaa", "MV"}},
    {"dz", {"Tibt", "BT"}},  {"ee", {"Latn", "GH"}},  {"efi", {"Latn", "NG"}}, {"el", {"Grek", "GR"}},
    {"en", {"Latn", "US"}},  {"eo", {"Latn", ""}},    {"es", {"Latn", "ES"}},  {"et", {"Latn", "EE"}},
    {"eu", {"Latn", "ES"}},  {"fa", {"Arab", "IR"}},  {"fi", {"Latn", "FI"}},  {"fil", {"Latn", "PH"}},
    {"fj", {"Latn", "FJ"}},  {"fo", {"Latn", "FO"}},  {"fr", {"Latn", "FR"}},  {"frr", {"Latn", "DE"}},
    {"frs", {"Latn", "DE"}}, {"fur", {"Latn", "IT"}}, {"fy", {"Latn", "NL"}},  {"ga", {"Latn", "IE"}},
    {"gaa", {"Latn", "GH"}}, {"gd", {"Latn", "GB"}},  {"gil", {"Latn", "KI"}}, {"gl", {"Latn", "ES"}},
    {"gn", {"Latn", "PY"}},  {"gsw", {"Latn", "FR"}}, {"gu", {"Gujr", "IN"}},  {"gv", {"Latn", "IM"}},
    {"ha", {"Latn", "NG"}},  {"haw", {"Latn", "US"}}, {"he", {"Hebr", "IL"}},  {"hi", {"Deva", "IN"}},
    {"hil", {"Latn", "PH"}}, {"ho", {"Latn", "PG"}},  {"hr", {"Latn", "HR"}},  {"hsb", {"Latn", "DE"}},
    {"ht", {"Latn", "HT"}},  {"hu", {"Latn", "HU"}},  {"hy", {"Armn", "AM"}},  {"id", {"Latn", "ID"}},
    {"ig", {"Latn", "NG"}},  {"ii", {"Yiii", "CN"}},  {"ilo", {"Latn", "PH"}}, {"in", {"Latn", "ID"}},
    {"inh", {"Cyrl", "RU"}}, {"is", {"Latn", "IS"}},  {"it", {"Latn", "IT"}},  {"iu", {"Cans", "CA"}},
    {"iw", {"Hebr", "IL"}},  {"ja", {"Jpan", "JP"}},  {"jv", {"Latn", "ID"}},  {"ka", {"Geor", "GE"}},
    {"kaj", {"Latn", "NG"}}, {"kam", {"Latn", "KE"}}, {"kbd", {"Cyrl", "RU"}}, {"kha", {"Latn", "IN"}},
    {"kk", {"Cyrl", "KZ"}},  {"kl", {"Latn", "GL"}},  {"km", {"Khmr", "KH"}},  {"kn", {"Knda", "IN"}},
    {"ko", {"Kore", "KR"}},  {"koi", {"Cyrl", "RU"}}, {"kok", {"Deva", "IN"}}, {"kos", {"Latn", "FM"}},
    {"kpe", {"Latn", "LR"}}, {"kpv", {"Cyrl", "RU"}}, {"krc", {"Cyrl", "RU"}}, {"ks", {"Arab", "IN"}},
    {"ku", {"Arab", "IQ"}},  {"kum", {"Cyrl", "RU"}}, {"kw", {"Latn", "GB"}},  {"ky", {"Cyrl", "KG"}},
    {"la", {"Latn", "VA"}},  {"lah", {"Arab", "PK"}}, {"lb", {"Latn", "LU"}},  {"lbe", {"Cyrl", "RU"}},
    {"lez", {"Cyrl", "RU"}}, {"ln", {"Latn", "CD"}},  {"lo", {"Laoo", "LA"}},  {"lt", {"Latn", "LT"}},
    {"lv", {"Latn", "LV"}},  {"mai", {"Deva", "IN"}}, {"mdf", {"Cyrl", "RU"}}, {"mdh", {"Latn", "PH"}},
    {"men", {"Latn", "SL"}}, {"mg", {"Latn", "MG"}},  {"mh", {"Latn", "MH"}},  {"mi", {"Latn", "NZ"}},
    {"mk", {"Cyrl", "MK"}},  {"ml", {"Mlym", "IN"}},  {"mn", {"Cyrl", "MN"}},  {"mo", {"Latn", "MD"}},
    {"moh", {"Latn", "CA"}}, {"mr", {"Deva", "IN"}},  {"ms", {"Latn", "MY"}},  {"mt", {"Latn", "MT"}},
    {"my", {"Mymr", "MM"}},  {"myv", {"Cyrl", "RU"}}, {"na", {"Latn", "NR"}},  {"nb", {"Latn", "NO"}},
    {"nd", {"Latn", "ZW"}},  {"nds", {"Latn", "DE"}}, {"ne", {"Deva", "NP"}},  {"niu", {"Latn", "NU"}},
    {"nl", {"Latn", "NL"}},  {"nn", {"Latn", "NO"}},  {"no", {"Latn", "NO"}},  {"nqo", {"Nkoo", ""}},
    {"nr", {"Latn", "ZA"}},  {"nso", {"Latn", "ZA"}}, {"ny", {"Latn", "MW"}},  {"oc", {"Latn", "FR"}},
    {"om", {"Latn", "ET"}},  {"or", {"Orya", "IN"}},  {"os", {"Cyrl", "GE"}},  {"pa", {"Guru", "IN"}},
    {"pag", {"Latn", "PH"}}, {"pap", {"Latn", "AN"}}, {"pau", {"Latn", "PW"}}, {"pl", {"Latn", "PL"}},
    {"pon", {"Latn", "FM"}}, {"prs", {"Arab", "AF"}}, {"ps", {"Arab", "AF"}},  {"pt", {"Latn", "BR"}},
    {"qu", {"Latn", "PE"}},  {"qut", {"Latn", "GT"}}, {"quz", {"Latn", "BO"}}, {"rm", {"Latn", "CH"}},
    {"rn", {"Latn", "BI"}},  {"ro", {"Latn", "RO"}},  {"ru", {"Cyrl", "RU"}},  {"rw", {"Latn", "RW"}},
    {"sa", {"Deva", "IN"}},  {"sah", {"Cyrl", "RU"}}, {"sat", {"Beng", "IN"}}, {"sd", {"Arab", "IN"}},
    {"se", {"Latn", "NO"}},  {"sg", {"Latn", "CF"}},  {"si", {"Sinh", "LK"}},  {"sid", {"Latn", "ET"}},
    {"sk", {"Latn", "SK"}},  {"sl", {"Latn", "SI"}},  {"sm", {"Latn", "WS"}},  {"sma", {"Latn", "NO"}},
    {"smj", {"Latn", "NO"}}, {"smn", {"Latn", "FI"}}, {"sms", {"Latn", "FI"}}, {"sn", {"Latn", "ZW"}},
    {"so", {"Latn", "SO"}},  {"son", {"Latn", ""}},   {"sq", {"Latn", "AL"}},  {"sr", {"Cyrl", "RS"}},
    {"ss", {"Latn", "ZA"}},  {"st", {"Latn", "ZA"}},  {"su", {"Latn", "ID"}},  {"sv", {"Latn", "SE"}},
    {"sw", {"Latn", "TZ"}},  {"swb", {"Arab", "KM"}}, {"syr", {"Syrc", "SY"}}, {"ta", {"Taml", "IN"}},
    {"te", {"Telu", "IN"}},  {"tem", {"Latn", "SL"}}, {"tet", {"Latn", "TL"}}, {"tg", {"Cyrl", "TJ"}},
    {"th", {"Thai", "TH"}},  {"ti", {"Ethi", "ET"}},  {"tig", {"Ethi", "ER"}}, {"tk", {"Latn", "TM"}},
    {"tkl", {"Latn", "TK"}}, {"tl", {"Latn", "PH"}},  {"tmh", {"Latn", "NG"}}, {"tn", {"Latn", "ZA"}},
    {"to", {"Latn", "TO"}},  {"tpi", {"Latn", "PG"}}, {"tr", {"Latn", "TR"}},  {"trv", {"Latn", "TW"}},
    {"ts", {"Latn", "ZA"}},  {"tsg", {"Latn", "PH"}}, {"tt", {"Cyrl", "RU"}},  {"tts", {"Thai", "TH"}},
    {"tvl", {"Latn", "TV"}}, {"tw", {"Latn", "GH"}},  {"ty", {"Latn", "PF"}},  {"tyv", {"Cyrl", "RU"}},
    {"tzm", {"Latn", "DZ"}}, {"udm", {"Cyrl", "RU"}}, {"ug", {"Arab", "CN"}},  {"uk", {"Cyrl", "UA"}},
    {"uli", {"Latn", "FM"}}, {"ur", {"Arab", "PK"}},  {"uz", {"Cyrl", "UZ"}},  {"ve", {"Latn", "ZA"}},
    {"vi", {"Latn", "VN"}},  {"wal", {"Ethi", "ET"}}, {"war", {"Latn", "PH"}}, {"wo", {"Latn", "SN"}},
    {"xh", {"Latn", "ZA"}},  {"yap", {"Latn", "FM"}}, {"yi", {"Hebr", ""}},    {"yo", {"Latn", "NG"}},
    {"za", {"Hans", "CN"}},  {"zbl", {"Blis", ""}},   {"zh", {"Hans", "CN"}},  {"zu", {"Latn", "ZA"}},
};

// One row shape serves both directions, so key and value are each four letters wide: a script
// fills the column and a region uses two places of it.
struct PairRow {
  Tag<3> language;
  Tag<4> key;  // a region or a script
  Tag<4> value;
};

// Each row departs from the language's usual script in kLanguages: "az" is normally "Latn" but
// "Arab" in "IR", and "ku" is normally "Arab" but "Latn" in "TR". A pair that follows the usual
// script, such as "az" with "AZ", has no row.
constexpr PairRow kScriptOfLanguageRegion[] = {
    {"az", "IR", "Arab"}, {"ha", "SD", "Arab"}, {"ku", "TR", "Latn"}, {"mn", "CN", "Mong"}, {"pa", "PK", "Arab"},
    {"uz", "AF", "Arab"}, {"zh", "HK", "Hant"}, {"zh", "MO", "Hant"}, {"zh", "TW", "Hant"},
};

// Not an exact mirror of the table above, so a change there has to be considered here separately.
// "Hant" belongs to three regions of "zh" there but can give only one here, "TW". "ha" with "Arab"
// has no row, while "Hans" and "Hani" are listed although they give the usual region "CN".
constexpr PairRow kRegionOfLanguageScript[] = {
    {"az", "Arab", "IR"}, {"ku", "Latn", "TR"}, {"mn", "Mong", "CN"}, {"pa", "Arab", "PK"},
    {"uz", "Arab", "AF"}, {"zh", "Hani", "CN"}, {"zh", "Hans", "CN"}, {"zh", "Hant", "TW"},
};

// Both parts must match exactly, including case, and the first matching row decides. There is no
// fallback to the language alone: "zh" with "SG" finds nothing, even though "zh" has other rows.
std::string_view lookupPair(const PairRow* rows, std::size_t count, std::string_view language, std::string_view key) {
  for (std::size_t i = 0; i < count; ++i)
    if (rows[i].language.view() == language && rows[i].key.view() == key) return rows[i].value.view();
  // The empty view means that no row matched, not that the language is unknown. Its data pointer
  // is null, so test it with empty() and do not hand it on as a C string.
  return {};
}

}  // namespace

// Keeps two cases apart: an unlisted language gives no value at all, while a listed one may have
// an empty part, as "cpe" gives "Latn" with region "". Some languages are listed under two codes
// with equal answers, such as "iw" and "he", so no code has to be translated first. The views
// refer to static rows and stay valid after the call.
std::optional<LikelyLanguageSubtags> likelySubtagsOfLanguage(std::string_view language) {
  for (const LanguageRow& row : kLanguages)
    if (row.language.view() == language) return LikelyLanguageSubtags{row.subtags.script.view(), row.subtags.region.view()};
  return std::nullopt;
}

// An empty result says only that this table has no entry for the pair. For "az" with "AZ" it is
// empty, and the usual "Latn" comes from likelySubtagsOfLanguage.
std::string_view likelyScriptOfLanguageRegion(std::string_view language, std::string_view region) {
  return lookupPair(kScriptOfLanguageRegion, std::size(kScriptOfLanguageRegion), language, region);
}

// The key is a script here; passing a region finds nothing, because this table's keys are
// four-letter scripts.
std::string_view likelyRegionOfLanguageScript(std::string_view language, std::string_view script) {
  return lookupPair(kRegionOfLanguageScript, std::size(kRegionOfLanguageScript), language, script);
}

// Works from the script alone, so a language's likely script has to be found first. "mn" alone
// leads to "Cyrl" and gives 1; "mn" with "CN" leads to "Mong" and gives 4.
std::int32_t orientationOfScript(std::string_view script) {
  // The Syriac variants are listed one by one because the comparison takes whole codes, not
  // prefixes. The spelling must match in case too: "arab" is not recognised.
  for (std::string_view rightToLeft : {"Arab", "Hebr", "Syrc", "Syre", "Syrj", "Syrn", "Thaa"})
    if (script == rightToLeft) return kOrientationRightToLeft;
  if (script == "Mong") return kOrientationTopToBottom;
  // An empty script, as returned by a pair lookup without a match, also ends here.
  return kOrientationLeftToRight;
}
