// platform/host/user_defaults.h: the user's defaults, the host's stand-in for
// the phone's defaults database: strings and arrays of strings by key, kept in
// one small text file, "defaults" in the user's data directory
// (host_settings.h). The file is UTF-8, one entry per line:
//
//   key=value        a string
//   key[]=value      one element of an array (elements in file order)
//   # ...            a comment
//
// In keys and values a backslash escapes itself ("\\") and a line break
// ("\n"). Lines that fit neither form are ignored, so a damaged file loses
// only its damaged lines. A key holds a string or an array, whichever was
// read last; an empty array is not written.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class UserDefaults {
 public:
  UserDefaults() = default;
  // The entries of a file; a missing or unreadable file gives none.
  [[nodiscard]] static UserDefaults load(const std::string& path);
  // The file in the user's data directory ("" when there is none).
  [[nodiscard]] static std::string standardPath();
  [[nodiscard]] static UserDefaults loadStandard() { return load(standardPath()); }

  // Writes every entry (keys in sorted order); false when the file or its
  // directory cannot be written. The directory is created when missing.
  [[nodiscard]] bool save(const std::string& path) const;

  [[nodiscard]] std::optional<std::string> stringForKey(std::string_view key) const;
  [[nodiscard]] std::optional<std::vector<std::string>> arrayForKey(std::string_view key) const;
  // A string read as a Boolean: "YES" or "true" in any case, or a whole
  // number other than 0. A missing key, an array or any other text is false.
  [[nodiscard]] bool boolForKey(std::string_view key) const;
  void setString(const std::string& key, std::string value);
  void setArray(const std::string& key, std::vector<std::string> values);
  void remove(const std::string& key);

  // Reads one file line into the entries (an array line adds to the key's
  // array, any other entry of the key is replaced); false when the line is
  // ignored.
  bool readLine(std::string_view line);

 private:
  struct Entry {
    bool isArray = false;
    std::vector<std::string> values;  // one value for a string
  };
  std::map<std::string, Entry, std::less<>> entries;
};
