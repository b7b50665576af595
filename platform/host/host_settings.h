// platform/host/host_settings.h: the host's stand-ins for the phone's system
// configuration. The system code page (the phone's system text encoding) is
// UTF-8 (65001) unless a test or the user switches it, for example to
// Shift-JIS (932); the user's data directory holds the user defaults file,
// the user's cache directory the player's asset cache.
// Process-wide and thread-safe; tests replace them for a scope with
// ScopedHostSettings. Who reads them: code_pages.h, user_defaults.h and the
// player core's globals (the application directory), the file manager (the
// application's data directory).
#pragma once
#include <string>

inline constexpr int kCodePageUtf8 = 65001;

struct HostSettings {
  int systemCodePage = kCodePageUtf8;  // a Windows code page number; 0 means none
  // Empty: $XDG_DATA_HOME/sprax, else $HOME/.local/share/sprax.
  std::string userDataDirectory;
  // The application's own directory (the phone's application bundle), where
  // optional files that ship beside the application are read, such as the
  // player's "oem.cfg". Empty: none.
  std::string applicationDirectory;
  // The name of the running application's own directory under the user's
  // data directory (its identity: the application id, then "." and the
  // publisher id when it has one). Empty: none set (the data directory
  // itself is then the application's).
  std::string applicationDirectoryName{};
};

[[nodiscard]] HostSettings currentHostSettings();
void replaceHostSettings(const HostSettings& settings);

[[nodiscard]] int hostSystemCodePage();
// The directory resolved as above; empty when neither variable is set.
[[nodiscard]] std::string hostUserDataDirectory();
[[nodiscard]] std::string hostApplicationDirectory();
// The running application's data directory: the user's data directory
// joined with the application's directory name (the data directory alone
// without a name); empty when there is no user data directory.
[[nodiscard]] std::string hostApplicationDataDirectory();
// The phone's product temporary directory, for caches the player may lose:
// $XDG_CACHE_HOME/sprax, else $HOME/.cache/sprax; empty when neither
// variable is set.
[[nodiscard]] std::string hostUserCacheDirectory();

// Applies settings for a scope and restores the previous ones after it.
class ScopedHostSettings {
 public:
  explicit ScopedHostSettings(const HostSettings& settings) : saved(currentHostSettings()) {
    replaceHostSettings(settings);
  }
  ~ScopedHostSettings() { replaceHostSettings(saved); }
  ScopedHostSettings(const ScopedHostSettings&) = delete;
  ScopedHostSettings& operator=(const ScopedHostSettings&) = delete;

 private:
  HostSettings saved;
};
