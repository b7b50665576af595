// platform/host/main_bundle.cpp: the main bundle and its Info dictionary.
#include "platform/host/main_bundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <utility>

namespace {

// Holds the process's main bundle in one static slot and reads its Info dictionary on demand. The
// slot is filled by the first mainBundle() call or by setMainBundleDirectory, and each bundle
// remembers the outcome of its single read.
std::unique_ptr<HostBundle>& hostMainBundleSlot() {
  static std::unique_ptr<HostBundle> bundle;
  return bundle;
}

bool hostBundleFileExists(const std::string& path) {
  struct stat info {};
  // Any kind of entry counts, a directory included; every stat failure reads as absent.
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

HostBundle::HostBundle(std::string directory) : m_directory(std::move(directory)) {}

HostBundle& HostBundle::mainBundle() {
  std::unique_ptr<HostBundle>& slot = hostMainBundleSlot();
  if (slot == nullptr) slot = std::make_unique<HostBundle>(executableDirectory());
  return *slot;
}

void HostBundle::setMainBundleDirectory(const std::string& directory) {
  // Destroys the former bundle, so references obtained from mainBundle() before this call dangle.
  hostMainBundleSlot() = std::make_unique<HostBundle>(directory);
}

std::string HostBundle::executableDirectory() {
  char buffer[4096];
  // readlink writes no terminator, hence the string built from the returned length.
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return ".";
  std::string path(buffer, std::size_t(length));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/opt/game/run" gives "/opt/game"; for "/run" the slash itself must stay, or the result would
  // be empty.
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool HostBundle::loadInfoDictionary(PropertyListError& error) {
  if (!m_loaded) {
    // Set before the read so that a failure is remembered too and not tried again.
    m_loaded = true;
    const std::string path = infoFilePath();
    // A missing file skips the read and leaves the empty dictionary with no failure recorded.
    if (hostBundleFileExists(path)) {
      std::optional<PropertyListValue> read = readPropertyListFile(path, m_loadError);
      if (!read) {
        m_loadFailed = true;
      } else if (read->kind() != PropertyListValue::Kind::kDictionary) {
        m_loadFailed = true;
        m_loadError = {read->line(), "the top value is no <dict>"};
      } else {
        m_info = std::move(*read);
      }
    }
  }
  error = m_loadError;
  return !m_loadFailed;
}

const PropertyListValue& HostBundle::infoDictionary() {
  PropertyListError ignored;
  static_cast<void>(loadInfoDictionary(ignored));
  return m_info;
}

std::optional<std::string> HostBundle::pathForResource(const std::string& name) const {
  std::string path = m_directory + "/" + name;
  if (!hostBundleFileExists(path)) return std::nullopt;
  return path;
}
