// platform/host/runtime_bundle.h: KYNBundle, the runtime's own resource
// bundle: a directory of resources with one subdirectory per language
// ("fr.lproj", "zh_Hant.lproj", ...), where a resource is looked up directly,
// then in the user's preferred languages in order, then in "en.lproj". On
// this host the runtime's bundle is the main bundle's directory, its
// resources under "Resources". Also the file queries the runtime's readers
// make of the platform's file manager. Owns no file contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/host/strings_file.h"

class KYNBundle {
 public:
  static constexpr const char* kFallbackLanguageDirectory = "en.lproj";

  explicit KYNBundle(std::string resourcePath) : m_resourcePath(std::move(resourcePath)) {}

  // The runtime's bundle: the main bundle's directory (HostBundle).
  [[nodiscard]] static std::string defaultBundlePath();
  // A bundle on defaultBundlePath()/Resources.
  [[nodiscard]] static KYNBundle kynbundle();

  [[nodiscard]] const std::string& resourcePath() const { return m_resourcePath; }
  // The file name with the type as its extension, looked up as
  // pathForLocalizedResource does; an empty type adds nothing.
  [[nodiscard]] std::optional<std::string> pathForResource(const std::string& name, const std::string& type) const;
  // The first existing of: resources/file; resources/<language>.lproj/file
  // for each preferred language that parses as a locale (its language, and
  // for languages written in more than one script the script, joined by
  // "_"); resources/en.lproj/file. Nothing when none exists.
  [[nodiscard]] std::optional<std::string> pathForLocalizedResource(const std::string& fileName) const;

  // The string of the key in the table (nullptr or "" means "Localizable"),
  // read from "<table>.strings" where pathForLocalizedResource finds it.
  // Without a table, or without the key in it: the value when it is not
  // empty, else the key. A table is read once it parses; one that is
  // missing or malformed is looked for again on the next call.
  [[nodiscard]] std::string localizedStringForKey(const std::string& key, const std::string& value,
                                                  const char* table);
  // The tables read so far, by file name.
  [[nodiscard]] const std::map<std::string, StringsTable>& resourceDictionary() const { return m_resourceDictionary; }
  // Looks the nib up (type "nib") and loads nothing: always false.
  bool loadNibNamed(const std::string& name, const void* owner) const;

 private:
  std::string m_resourcePath;
  std::map<std::string, StringsTable> m_resourceDictionary;
};

// The size of a regular file, or nothing (missing, not a regular file).
[[nodiscard]] std::optional<std::uint64_t> hostFileSize(const std::string& path);
// Reads exactly count bytes from the file's start into buffer: false when
// the file cannot be opened or delivers fewer.
[[nodiscard]] bool hostReadWholeFile(const std::string& path, void* buffer, std::size_t count);
