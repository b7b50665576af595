// platform/host/runtime_bundle.cpp: the runtime bundle's lookups and the
// file queries under them.
#include "platform/host/runtime_bundle.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/host/locale_parts.h"
#include "platform/host/main_bundle.h"

namespace {

// Turns a resource name into the path of an existing regular file, and a key into its localized
// string. String and nib lookups both go through pathForLocalizedResource, which probes candidate
// paths one at a time with stat, so a directory of the wanted name does not count. A table found
// that way passes through hostFileSize, hostReadWholeFile and parseStringsFile into
// m_resourceDictionary, and later calls for it are answered from there without touching the disk.
bool isRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string KYNBundle::defaultBundlePath() { return HostBundle::mainBundle().bundlePath(); }

KYNBundle KYNBundle::kynbundle() { return KYNBundle(defaultBundlePath() + "/Resources"); }

std::optional<std::string> KYNBundle::pathForResource(const std::string& name, const std::string& type) const {
  return pathForLocalizedResource(type.empty() ? name : name + "." + type);
}

std::optional<std::string> KYNBundle::pathForLocalizedResource(const std::string& fileName) const {
  std::string direct = m_resourcePath + "/" + fileName;
  if (isRegularFile(direct)) return direct;
  const std::string languages = getPreferredLanguages();
  std::size_t start = 0;
  // The last token sets start to size() + 1, which ends the loop: for "fr;en" start goes 0, 3, 6
  // against a size of 5.
  while (start <= languages.size()) {
    std::size_t end = languages.find(';', start);
    if (end == std::string::npos) end = languages.size();
    const std::string_view token(languages.data() + start, end - start);
    // Advanced before the token is judged; otherwise the continue below would take the same
    // rejected token again without end.
    start = end + 1;
    LocaleParts parts;
    if (token.empty() || !parts.parse(token)) continue;
    std::string path = m_resourcePath + "/" + parts.languageWithScript('_') + ".lproj/" + fileName;
    if (isRegularFile(path)) return path;
  }
  std::string fallback = m_resourcePath + "/" + kFallbackLanguageDirectory + "/" + fileName;
  if (isRegularFile(fallback)) return fallback;
  return std::nullopt;
}

std::string KYNBundle::localizedStringForKey(const std::string& key, const std::string& value, const char* table) {
  const std::string fileName = std::string(table != nullptr && table[0] != '\0' ? table : "Localizable") + ".strings";
  auto cached = m_resourceDictionary.find(fileName);
  if (cached == m_resourceDictionary.end()) {
    if (const std::optional<std::string> path = pathForLocalizedResource(fileName)) {
      std::optional<StringsTable> parsed;
      const std::optional<std::uint64_t> size = hostFileSize(*path);
      // A strings table is small; one beyond this is no table of ours.
      constexpr std::uint64_t kLargestTable = 64u << 20;
      // Checked before the buffer is allocated, so a huge file costs no memory.
      if (size && *size <= kLargestTable) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*size));
        if (hostReadWholeFile(*path, bytes.data(), bytes.size())) parsed = parseStringsFile(bytes);
      }
      // Without a parsed table, cached stays at end(): nothing is stored and the call falls
      // through to the value or the key.
      if (parsed) cached = m_resourceDictionary.emplace(fileName, std::move(*parsed)).first;
    }
  }
  if (cached != m_resourceDictionary.end()) {
    const auto entry = cached->second.find(key);
    if (entry != cached->second.end()) return entry->second;
  }
  return value.empty() ? key : value;
}

bool KYNBundle::loadNibNamed(const std::string& name, const void*) const {
  static_cast<void>(pathForResource(name, "nib"));
  return false;
}

std::optional<std::uint64_t> hostFileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return std::uint64_t(info.st_size);
}

bool hostReadWholeFile(const std::string& path, void* buffer, std::size_t count) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (file == nullptr) return false;
  // An empty file succeeds with count 0; one that shrank since it was measured comes up short and
  // fails.
  return std::fread(buffer, 1, count, file.get()) == count;
}
