// platform/host/locale_parts.h: locale identifiers split into language,
// script and region with the platform's normalisation (scripts implied by
// language and region), and the user's preferred languages, read from the
// user defaults' "AppleLanguages" array (user_defaults.h), the first of which
// is the current locale.
#pragma once
#include <string>
#include <string_view>

// Languages written in more than one script; their identifiers name it.
[[nodiscard]] bool isScriptVariantLanguage(std::string_view language);

struct LocaleParts {
  std::string m_language;  // lower case, 2 or 3 letters or digits; "" when cleared
  std::string m_script;    // title case, 4 characters ("Latn"), or ""
  std::string m_region;    // upper case, 2 or 3 characters, or ""

  LocaleParts() = default;
  // Parses identifier (null: stays cleared).
  explicit LocaleParts(const char* identifier) {
    if (identifier != nullptr) parse(identifier);
  }

  void clear() { m_language.clear(), m_script.clear(), m_region.clear(); }
  // Runs of ASCII letters and digits, each followed by one separator of any
  // kind: a language of 2 or 3, an optional script of 4, an optional region
  // of 2 or 3; scanning stops where no run starts (two separators in a row,
  // or the end). Any other shape fails and leaves the parts cleared.
  bool parse(std::string_view identifier);
  // The language, then the separator and the script for languages whose
  // identifier names a script (the script-variant ones and "zh").
  [[nodiscard]] std::string languageWithScript(char separator) const;
  // The identifier form of the user's languages: language, script (for the
  // script-variant languages; for "zh" only without a region), region.
  [[nodiscard]] std::string toIdentifier(char separator) const;
};

// The user's preferred languages, most preferred first, as identifiers
// joined by semicolons ("fr;en;zh-Hant"); "en" when there are none.
[[nodiscard]] std::string getPreferredLanguages();
// The user's current locale: the most preferred language, its parts joined
// by underscores ("zh_TW", "en_GB"); "en" when there is none.
[[nodiscard]] std::string getCurrentLocaleIdentifier();
