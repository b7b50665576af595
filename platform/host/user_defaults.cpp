// platform/host/user_defaults.cpp
#include "platform/host/user_defaults.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>

#include <sys/stat.h>

#include "platform/host/host_settings.h"

namespace {

// Keeps strings and string arrays in a map sorted by key and carries them to and from a line-based
// text file. Loading passes each line to readLine, which splits it, undoes the escapes and merges
// it into the map; saving escapes the entries and swaps the finished file into place. A string
// entry holds exactly one value, which stringForKey relies on when it takes the front one.
std::optional<std::string> unescapeDefaultsText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    if (text[i] == '\\') out += '\\';
    else if (text[i] == 'n') out += '\n';
    else return std::nullopt;
  }
  return out;
}

std::string escapeDefaultsText(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') continue;
    else out += c;
  }
  return out;
}

// Creates every missing directory of a path's parent.
bool makeParentDirectories(const std::string& path) {
  // The search starts at 1 to skip the root slash, and the last component is never created:
  // "/a/b/defaults" makes "/a" and then "/a/b".
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string directory = path.substr(0, slash);
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

std::string UserDefaults::standardPath() {
  const std::string directory = hostUserDataDirectory();
  // An empty path passes the lack of a directory on: load then gives no entries and save returns
  // false.
  return directory.empty() ? std::string() : directory + "/defaults";
}

UserDefaults UserDefaults::load(const std::string& path) {
  UserDefaults defaults;
  if (path.empty()) return defaults;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) defaults.readLine(line);
  return defaults;
}

bool UserDefaults::readLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line[0] == '#') return false;
  // The first equals sign splits the line, so "k=a=b" gives the value "a=b".
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos || equals == 0) return false;
  std::string_view keyText = line.substr(0, equals);
  // A bare "[]" is too short to be an array key and stays a string key.
  const bool isArray = keyText.size() > 2 && keyText.ends_with("[]");
  if (isArray) keyText.remove_suffix(2);
  std::optional<std::string> key = unescapeDefaultsText(keyText);
  std::optional<std::string> value = unescapeDefaultsText(line.substr(equals + 1));
  // Checked before the map is touched, since indexing it would create an entry without values.
  if (!key || !value || key->empty()) return false;
  Entry& entry = entries[*key];
  // Values survive only when an array line meets an array. "a=1", "a[]=2", "a[]=3" leave the array
  // 2, 3; a later "a=4" leaves just the string "4".
  if (!isArray || !entry.isArray) entry.values.clear();
  entry.isArray = isArray;
  entry.values.push_back(std::move(*value));
  return true;
}

bool UserDefaults::save(const std::string& path) const {
  if (path.empty() || !makeParentDirectories(path)) return false;
  const std::string temporary = path + ".new";
  {
    std::ofstream file(temporary, std::ios::trunc);
    if (!file) return false;
    for (const auto& [key, entry] : entries) {
      for (const std::string& value : entry.values)
        file << escapeDefaultsText(key) << (entry.isArray ? "[]=" : "=") << escapeDefaultsText(value) << '\n';
    }
    // Flushing here brings out write errors while the old file is still in place; the block's end
    // closes the file before the rename.
    if (!file.flush()) return false;
  }
  // Replaced in one step, so a crash while saving keeps the old file.
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  auto found = entries.find(key);
  if (found == entries.end() || found->second.isArray) return std::nullopt;
  return found->second.values.front();
}

bool UserDefaults::boolForKey(std::string_view key) const {
  const std::optional<std::string> value = stringForKey(key);
  if (!value || value->empty()) return false;
  std::string lower;
  for (char ch : *value) lower += char(std::tolower(static_cast<unsigned char>(ch)));
  if (lower == "yes" || lower == "true") return true;
  // A sign is skipped but needs digits after it: "-1" and "007" are true, "+", "-0" and "1.5"
  // false.
  std::size_t at = lower[0] == '-' || lower[0] == '+' ? 1 : 0;
  if (at == lower.size()) return false;
  bool nonZero = false;
  for (; at < lower.size(); ++at) {
    if (lower[at] < '0' || lower[at] > '9') return false;
    nonZero = nonZero || lower[at] != '0';
  }
  return nonZero;
}

std::optional<std::vector<std::string>> UserDefaults::arrayForKey(std::string_view key) const {
  auto found = entries.find(key);
  if (found == entries.end() || !found->second.isArray) return std::nullopt;
  return found->second.values;
}

void UserDefaults::setString(const std::string& key, std::string value) {
  entries[key] = Entry{false, {std::move(value)}};
}

void UserDefaults::setArray(const std::string& key, std::vector<std::string> values) {
  entries[key] = Entry{true, std::move(values)};
}

void UserDefaults::remove(const std::string& key) { entries.erase(key); }
