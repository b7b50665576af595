// platform/ios/app/security_manager_callout.h: runtime::SecurityManagerCallout,
// the answers of the application shell to the questions of the player's
// virtual machine: which capabilities code of a sandbox may use, the
// application's identity and directory, and the canonical and resolved forms
// of "app:/" and "app-storage:/" URLs. One per runtime; every answer is made
// from the runtime singleton on demand. Also the syntax of application and
// publisher identifiers and the storage-name encoder, which this platform
// does not provide.
#pragma once
#include <cstdint>
#include <string_view>

#include "player/core/player_dud_core.h"

namespace runtime {

class Runtime;

// Non-empty, at most 212 characters of letters, digits, '.' and '-'.
[[nodiscard]] bool isValidApplicationID(const char* id);
// Empty, or 40 upper-case hexadecimal digits followed by ".1".
[[nodiscard]] bool isValidPublisherID(const char* id);
// -1 invalid application id, -2 invalid publisher id, otherwise -3: this
// platform encodes no storage names.
[[nodiscard]] std::int32_t getStorageNameLength(const char* applicationID, const char* publisherID);
// As getStorageNameLength, with -3 for a non-zero length and -4 for none.
[[nodiscard]] std::int32_t writeStorageName(const char* applicationID, const char* publisherID, char* buffer,
                                            std::int32_t length);

class SecurityManagerCallout final : public zemplar::PlayerDudCore::SecurityCallout {
 public:
  static constexpr std::int32_t kMaxApplicationIDLength = 212;
  // The runtime's data directory inside the application-support directory.
  static constexpr const char* kRuntimeDataVendor = "Quarn";
  static constexpr const char* kRuntimeDataProduct = "KYN";

  explicit SecurityManagerCallout(Runtime& runtime) : m_runtime(runtime) {}

  // The runtime sandbox may do anything, the application sandbox the
  // listed capabilities (compared exactly), every other sandbox nothing; a
  // runtime without its root movie allows nothing. A refusal is made by
  // refusal() below.
  zemplar::Exception* checkPermission(zemplar::String* permission, zemplar::ScriptObject* securityDomain) override;
  zemplar::String* getAppId() override;
  zemplar::String* getPubId() override;
  // The native path of the application's directory.
  zemplar::Atom getAppResourceDir() override;
  // The canonical application URL; null for other URLs and for a path
  // above the application's directory.
  zemplar::String* mapURL(zemplar::String* url) override;
  // The relative text resolved against an application URL, or null.
  zemplar::String* resolveURL(zemplar::String* url, zemplar::String* base) override;
  // The storage name of the application and publisher ids: null when either
  // is null or invalid, or the encoder gives no name (always on this
  // platform).
  zemplar::String* getApplicationStorageID() override;
  // The user's application-support directory with "Quarn" and "KYN"
  // appended, in canonical form; null when there is no such directory.
  zemplar::String* getRuntimeDataDirectory() override;

  // Whether code of the sandbox (0-5) may use the capability.
  [[nodiscard]] static bool allows(std::int32_t sandboxType, std::string_view capability);
  // The exception a refused capability throws: a SecurityError with the
  // capability's name as its message, made through the toplevel; without
  // one (a runtime whose root movie has none and no calling code) the name
  // itself. Never null: a missing toplevel is no permission.
  [[nodiscard]] static zemplar::Exception* refusal(zemplar::PlayerDudCore& core, zemplar::PlayerToplevel* toplevel,
                                                   zemplar::String* permission);

 private:
  Runtime& m_runtime;
};

}  // namespace runtime
