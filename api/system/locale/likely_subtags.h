// api/system/locale/likely_subtags.h: the fixed data behind a locale id's
// likely subtags and writing direction: the script and region most likely
// used with each language, the script a language and region imply, the
// region a language and script imply, and the orientation of scripts that
// are not written left to right. Owns the tables; the rules that combine
// them belong to the locale record (locale_record.h).
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

// Views of the tables' static text.
struct LikelyLanguageSubtags {
  std::string_view script;  // "" when the language has none
  std::string_view region;  // "" when the language has none
};

// The row of `language` (compared exactly, lower case); none when the
// language is not listed.
[[nodiscard]] std::optional<LikelyLanguageSubtags> likelySubtagsOfLanguage(std::string_view language);
// The script of a language with a region ("zh" and "TW" give "Hant"), or "".
[[nodiscard]] std::string_view likelyScriptOfLanguageRegion(std::string_view language, std::string_view region);
// The region of a language with a script ("zh" and "Hant" give "TW"), or "".
[[nodiscard]] std::string_view likelyRegionOfLanguageScript(std::string_view language, std::string_view script);

inline constexpr std::int32_t kOrientationLeftToRight = 1;
inline constexpr std::int32_t kOrientationRightToLeft = 2;
inline constexpr std::int32_t kOrientationTopToBottom = 4;
// 2 for the right-to-left scripts, 4 for Mongolian, 1 for every other.
[[nodiscard]] std::int32_t orientationOfScript(std::string_view script);
