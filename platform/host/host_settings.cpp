// platform/host/host_settings.cpp
#include "platform/host/host_settings.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

// The code page is read on every text conversion, so it has a lock-free copy.
std::atomic<int> hostSettingsCodePage{kCodePageUtf8};

std::mutex& hostSettingsLock() {
  static std::mutex lock;
  return lock;
}

HostSettings& hostSettingsRecord() {
  static HostSettings settings;
  return settings;
}

}  // namespace

// Copies the whole record under the lock, so the caller can read its strings while another thread
// replaces the settings.
HostSettings currentHostSettings() {
  std::lock_guard<std::mutex> guard(hostSettingsLock());
  return hostSettingsRecord();
}

// The code page copy is stored while the lock is still held. Otherwise two concurrent replacements
// could leave the record of one beside the code page of the other.
void replaceHostSettings(const HostSettings& settings) {
  std::lock_guard<std::mutex> guard(hostSettingsLock());
  hostSettingsRecord() = settings;
  hostSettingsCodePage.store(settings.systemCodePage);
}

int hostSystemCodePage() { return hostSettingsCodePage.load(); }

std::string hostUserDataDirectory() {
  std::string configured = currentHostSettings().userDataDirectory;
  if (!configured.empty()) return configured;
  // Only an absolute path counts: "/data" gives "/data/sprax", while "data" is ignored and HOME is
  // tried next.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
    return std::string(xdg) + "/sprax";
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
    return std::string(home) + "/.local/share/sprax";
  return {};
}

std::string hostApplicationDirectory() { return currentHostSettings().applicationDirectory; }

std::string hostApplicationDataDirectory() {
  const std::string data = hostUserDataDirectory();
  const std::string name = currentHostSettings().applicationDirectoryName;
  // Without the check on data, an empty data directory and the name "app" would give "/app", a
  // path at the file system root.
  if (data.empty() || name.empty()) return data;
  return data + "/" + name;
}

// Depends on the environment alone; unlike the data directory, no setting overrides it.
std::string hostUserCacheDirectory() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/')
    return std::string(xdg) + "/sprax";
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
    return std::string(home) + "/.cache/sprax";
  return {};
}
