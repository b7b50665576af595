// platform/host/runtime_bundle.cpp: the runtime bundle's lookups and the
// file queries under them.
#include "platform/host/runtime_bundle.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/host/locale_parts.h"
#include "platform/host/main_bundle.h"

namespace {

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
  while (start <= languages.size()) {
    std::size_t end = languages.find(';', start);
    if (end == std::string::npos) end = languages.size();
    const std::string_view token(languages.data() + start, end - start);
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

std::optional<std::uint64_t> hostFileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return std::uint64_t(info.st_size);
}

bool hostReadWholeFile(const std::string& path, void* buffer, std::size_t count) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (file == nullptr) return false;
  return std::fread(buffer, 1, count, file.get()) == count;
}
