// platform/host/locale_parts.cpp
#include "platform/host/locale_parts.h"

#include <optional>
#include <vector>

#include "platform/host/user_defaults.h"

namespace {

// Turns locale identifiers into language, script and region and back into text. LocaleParts::parse
// splits the text, normalises case, gives a default script to some languages and then lets
// applyRegionScripts settle what the region implies, an order the later steps rely on.
// getPreferredLanguages sends each stored language through this parse and rebuilds it with
// toIdentifier, and getCurrentLocaleIdentifier takes the first entry of that list.
bool isLocaleAlphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char toAsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
char toAsciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool namesScript(std::string_view language) { return isScriptVariantLanguage(language) || language == "zh"; }

// Scripts that the region (or nothing) implies.
void applyRegionScripts(LocaleParts& parts) {
  const std::string& language = parts.m_language;
  const std::string& region = parts.m_region;
  std::string& script = parts.m_script;
  if (language == "ha") {
    // GH and NE override even a written script: "ha_Arab_NE" ends with Latn, while "ha_Arab_NG"
    // keeps Arab.
    if (region == "GH" || region == "NE" || script.empty()) script = "Latn";
  } else if (language == "zh") {
    // The region beats a written script, so "zh_Hans_TW" becomes Hant. Another region keeps what
    // was written, and Hans only fills a gap.
    if (region == "CN" || region == "SG") script = "Hans";
    else if (region == "TW" || region == "HK" || region == "MO") script = "Hant";
    else if (script.empty()) script = "Hans";
  } else if (language == "mn") {
    if (region == "CN") script = "Mong";
    else if (region == "SG") script = "Cyrl";
  } else if (language == "pa") {
    if (region == "PK") script = "Arab";
    else if (region == "IN") script = "Guru";
  }
}

// A preferred language as the locale service would canonicalise it: hyphens
// become underscores, surrounding spaces go.
std::string canonicalLocaleIdentifier(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string canonical(text);
  for (char& c : canonical)
    if (c == '-') c = '_';
  return canonical;
}

}  // namespace

bool isScriptVariantLanguage(std::string_view language) {
  for (std::string_view variant : {"az", "bs", "ha", "iu", "sr", "tg", "uz"})
    if (language == variant) return true;
  return false;
}

bool LocaleParts::parse(std::string_view identifier) {
  clear();
  int state = 0;
  std::size_t at = 0;
  while (at < identifier.size() && isLocaleAlphanumeric(identifier[at])) {
    std::size_t end = at;
    while (end < identifier.size() && isLocaleAlphanumeric(identifier[end])) ++end;
    const std::string_view run = identifier.substr(at, end - at);
    // state is the last part accepted: 0 none, 1 language, 2 script, 3 region. Length alone
    // decides the part, so "419" passes as a region, and any run after a region fails.
    if (state == 0 && (run.size() == 2 || run.size() == 3)) {
      m_language = run, state = 1;
    } else if (state == 1 && run.size() == 4) {
      m_script = run, state = 2;
    } else if ((state == 1 || state == 2) && (run.size() == 2 || run.size() == 3)) {
      m_region = run, state = 3;
    } else {
      clear();
      return false;
    }
    // Skipping just one separator makes a second one end the loop: "en__US" succeeds as plain
    // "en".
    at = end < identifier.size() ? end + 1 : end;  // one separator, whatever it is
  }
  if (state == 0) return false;
  for (char& c : m_language) c = toAsciiLower(c);
  for (std::size_t i = 0; i < m_script.size(); ++i) m_script[i] = i == 0 ? toAsciiUpper(m_script[i]) : toAsciiLower(m_script[i]);
  for (char& c : m_region) c = toAsciiUpper(c);
  // Runs before the region rules, which supply Latn for "ha". Together they leave no
  // script-variant language and no "zh" without a script, which toIdentifier and
  // languageWithScript count on.
  if (m_script.empty()) {
    if (m_language == "az" || m_language == "bs" || m_language == "sr" || m_language == "tg" || m_language == "uz")
      m_script = "Cyrl";
    else if (m_language == "iu")
      m_script = "Cans";
  }
  applyRegionScripts(*this);
  return true;
}

std::string LocaleParts::languageWithScript(char separator) const {
  if (!namesScript(m_language)) return m_language;
  return m_language + separator + m_script;
}

std::string LocaleParts::toIdentifier(char separator) const {
  std::string identifier = m_language;
  if (isScriptVariantLanguage(m_language)) {
    identifier += separator + m_script;
  } else if (m_language == "zh") {
    // The region stands in for the script: "zh_Hant_TW" gives "zh-TW", from which parse derives
    // Hant again.
    identifier += separator + (m_region.empty() ? m_script : m_region);
    return identifier;
  }
  if (!m_region.empty()) identifier += separator + m_region;
  return identifier;
}

std::string getPreferredLanguages() {
  std::string result;
  std::optional<std::vector<std::string>> languages = UserDefaults::loadStandard().arrayForKey("AppleLanguages");
  if (!languages) return "en";
  for (const std::string& language : *languages) {
    LocaleParts parts;
    // An entry that does not parse is dropped and the rest keep their order; if none is left, the
    // result falls back to "en".
    if (!parts.parse(canonicalLocaleIdentifier(language))) continue;
    if (!result.empty()) result += ';';
    result += parts.toIdentifier('-');
  }
  return result.empty() ? "en" : result;
}

std::string getCurrentLocaleIdentifier() {
  const std::string languages = getPreferredLanguages();
  // With a single language find returns npos, and substr then takes the whole string.
  std::string current = languages.substr(0, languages.find(';'));
  for (char& c : current)
    if (c == '-') c = '_';
  return current;
}
