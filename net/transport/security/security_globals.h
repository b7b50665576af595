// net/transport/security/security_globals.h: SecurityGlobals, the process's
// settings the security contexts and domains read (the player-UI URL
// prefix, the settings-manager base, the configured default local-file
// state, the trust switches), and the local-security enforcement record
// whose first read fixes it for the process. The player core's globals
// (CoreGlobals) keep the trusted locations, the author test and the
// enforcement record itself; without them the record here stands in.
#pragma once

#include <cstdint>
#include <string>

#include "player/core/core_globals.h"
#include "player/core/url_resolution.h"

struct SecurityGlobals {
  // URLs that start with this text (plain byte comparison) are the player's
  // own user interface.
  std::string playerUIPrefix = "https://settings.sprax.invalid/ui/";
  // The settings-manager base and the page of the local-security settings.
  std::string settingsManagerBase = "https://settings.sprax.invalid/settings/";
  std::string localSecuritySettingsPage = "manager04.html";
  // The configured default local-file state (0: none configured, the
  // settings store decides; 2 or 3 otherwise).
  std::int32_t defaultLocalState = 0;
  // The settings store may make a location trusted.
  bool settingsBasedTrust = false;
  // Local-trusted content may reach application content (with the
  // context's own flag).
  bool localTrustedReachesApplication = false;
  // The native path of the application's storage directory (the second
  // identity string of the application object); empty: none.
  std::string applicationStoragePath;
  // The player core's globals: trusted locations, the author test and the
  // enforcement record. Null: none (the record below stands in, and no
  // location is trusted).
  CoreGlobals* core = nullptr;
  // The file manager's URL-to-path conversion for the trusted-location test.
  UrlToFilePathConverter fileConverter = nullptr;
  // Stands in for the player core's record when there are no core globals.
  // Enforced unless set otherwise before the first read.
  LocalSecurityEnforcement localSecurity{true, false, false};

  [[nodiscard]] LocalSecurityEnforcement& enforcementRecord() {
    return core != nullptr ? core->m_localSecurity : localSecurity;
  }
};

// Stores the value and marks the record set, unless a read has locked it.
void setLocalSecurityEnforcement(LocalSecurityEnforcement& record, bool enforce);
// Marks the record set and locked (the first read fixes the value for the
// process) and answers whether local security is enforced.
[[nodiscard]] bool readLocalSecurityEnforcement(LocalSecurityEnforcement& record);
