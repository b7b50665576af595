// api/files/sharedobjects/shared_object_locations.h: where a shared object's
// file lies and the key the player finds it by. buildSharedObjectPaths turns
// the creating movie's URLs and sandbox, the script's name, local path,
// remote URI and secure flag into the key, the file paths in the current
// and legacy layouts, the domain directories, the file found at creation,
// the migration source and, for paths too long for the file system, the
// long-name record with a hashed file name. The storage roots are kept by
// the player's SharedObjectManager. Player thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class CoreFileManager;
class ScriptSecurityContext;
class SharedObjectManager;

namespace sharedobjects {

// The vendor's own web domain: its pages under "/spraxplayer/" keep no
// shared objects unless they use the exact-domain rule.
inline constexpr const char* kVendorWebDomain = "sprax.example";

// What the caller's security context and callout say, and what the script
// asked for.
struct PathRequest {
  // The context's own URL and its effective URL (the same for a movie that
  // is not imported); the sandbox type (0 remote, 1 local with file access,
  // 2 local with network, 3 trusted, 4 runtime, 5 application).
  std::string movieUrl;
  std::string effectiveUrl;
  std::int32_t sandbox = 0;
  // The context's exact-domain flag, and whether its domain rule is exact
  // (the flag, or content newer than SWF 6).
  bool exactDomainFlag = false;
  bool usesExactDomain = false;
  // A URL that replaces the movie's (SharedObject.deleteAll and getDiskUsage).
  std::optional<std::string> overrideUrl;
  // The callout's answers for application content.
  std::optional<std::string> storageDirectory;
  std::optional<std::string> folderName;
  std::optional<std::string> applicationKey;
  // Null for a local object.
  const char* remoteUri = nullptr;
  const char* localPath = nullptr;
  std::string name;
  bool forStorage = false;
  bool secure = false;
  // Whether a remote URI may be used from the movie URL (the URL-origin
  // check); without one, any remote URI is refused.
  std::function<bool(const std::string& remoteUri, const std::string& movieUrl)> originAllows;
};

// The request's context half for the running code's context: its URLs,
// sandbox, domain rule and the callout's storage answers (empty for none).
PathRequest pathRequestFor(ScriptSecurityContext* context);

struct PathResult {
  std::string key;
  std::string legacyFilePath;
  std::string filePath;
  std::string loadedFilePath;
  std::string legacyDomainDirectory;
  std::string domainDirectory;
  // Only for creations (forStorage).
  std::string migrationSource;
  std::string longNameRecord;
};

// The storage root of a kind (0 documents, 1 the shared-object directory),
// cached in the manager; empty when it cannot be found or made.
[[nodiscard]] std::string storageRoot(CoreFileManager& files, SharedObjectManager& manager, int kind);

// The longest name and long-name record a file can carry (each is stored
// after a 16-bit length).
inline constexpr std::size_t kMaxStoredTextBytes = 0xFFFF;

// True when the object may exist; the result's fields as described above.
// Creation (forStorage) refuses a name or long-name record longer than
// kMaxStoredTextBytes.
// A secure object (local or remote) is refused, for creation and lookup
// alike, unless the movie's URL begins with "https:" (ASCII case ignored).
bool buildSharedObjectPaths(CoreFileManager& files, SharedObjectManager& manager, const PathRequest& request,
                            PathResult& result);

}  // namespace sharedobjects
