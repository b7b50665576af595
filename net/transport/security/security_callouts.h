// net/transport/security/security_callouts.h: the decision callouts of local,
// application and runtime domains. A callout is a domain's own say before
// (or instead of) the sandbox rules: the player core asks it about URL
// requests (SecurityDecisionCallout::decide), the access rules about domain
// pairs, the settings code about settings. Every question answers "no
// opinion" by default; each callout overrides the questions its sandbox
// answers otherwise. Callouts are stateless apart from the virtual machine
// whose application identity the runtime and application callouts report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "player/core/security_decisions.h"

class PlayerScriptCore;
class ScriptAtom;
class SecurityContext;
class SecurityDomain;
namespace zemplar {
class PlayerDudCore;
}

class SandboxDecisionCallout : public SecurityDecisionCallout {
 public:
  // decide (inherited): the verdict for a URL request: 0 no opinion, 1
  // allowed, other values refusals.

  // The decision of a pending request; non-zero allows it without the
  // sandbox rules.
  [[nodiscard]] virtual std::int32_t decidePending(const SecurityCallbackData& request) { return 0; }
  // 0, or the error id of a load across local sandboxes.
  [[nodiscard]] virtual std::int32_t checkCrossSandboxLoad(const SecurityContext* a, const SecurityContext* b) {
    return 0;
  }
  // May a Referer given in the request's own header text be sent.
  [[nodiscard]] virtual bool mayUseRequestReferer(const SecurityContext* context) { return false; }
  // Domain checks asked of the accessing and of the accessed domain: 0 no
  // opinion, 1 allow, 2 or more deny.
  [[nodiscard]] virtual std::int32_t checkAccessingDomain(const SecurityDomain* self, const SecurityDomain* other) {
    return 0;
  }
  [[nodiscard]] virtual std::int32_t checkAccessedDomain(const SecurityDomain* self, const SecurityDomain* other) {
    return 0;
  }
  // May the context draw the display content: 1 yes, 0 no opinion, other
  // values refuse.
  [[nodiscard]] virtual std::int32_t mayDrawContent(const SecurityContext* context, const void* displayObject) {
    return 0;
  }
  // Does the URL text belong to the domain: 0 no, 1 yes, 2 no opinion.
  [[nodiscard]] virtual std::int32_t urlBelongsToDomain(const SecurityDomain* domain, const char* url, bool exact) {
    return 2;
  }
  // The domain's name in local connections and similar name spaces.
  [[nodiscard]] virtual std::optional<std::string> getDomainName(const SecurityContext* context) {
    return std::nullopt;
  }
  // The native path of the application's storage directory.
  [[nodiscard]] virtual std::optional<std::string> getStoragePath(const SecurityContext* context) {
    return std::nullopt;
  }
  [[nodiscard]] virtual std::optional<std::string> getSharedObjectFolderName(const SecurityContext* context) {
    return std::nullopt;
  }
  // A settings lookup: 1 when answered (out holds the value).
  virtual std::int32_t getSetting(const SecurityContext* context, const char* name, ScriptAtom& out,
                                  PlayerScriptCore* player) {
    return 0;
  }
  // A settings store: 1 when handled (the store does not happen).
  virtual std::int32_t setSetting(const SecurityContext* context, const char* name, const ScriptAtom& value,
                                  bool flag) {
    return 0;
  }
};

// Local content (sandboxes 1 to 3): the player's own URL rules decide.
class LocalFileSecurityDecisionCallout final : public SandboxDecisionCallout {
 public:
  std::int32_t decide(const UrlResolution&, ScriptSecurityContext*, CorePlayer*, std::int32_t) override { return 0; }
  std::int32_t checkCrossSandboxLoad(const SecurityContext* a, const SecurityContext* b) override;
};

// Content under "app:/": allowed its requests, its own settings answers.
class ApplicationFileSecurityDecisionCallout final : public SandboxDecisionCallout {
 public:
  std::int32_t decide(const UrlResolution&, ScriptSecurityContext*, CorePlayer*, std::int32_t) override { return 1; }
  std::int32_t decidePending(const SecurityCallbackData&) override { return 1; }
  std::int32_t checkCrossSandboxLoad(const SecurityContext* a, const SecurityContext* b) override;
  bool mayUseRequestReferer(const SecurityContext*) override { return true; }
  std::int32_t checkAccessingDomain(const SecurityDomain* self, const SecurityDomain* other) override;
  std::int32_t checkAccessedDomain(const SecurityDomain* self, const SecurityDomain* other) override;
  std::int32_t mayDrawContent(const SecurityContext*, const void*) override { return 1; }
  std::int32_t urlBelongsToDomain(const SecurityDomain* domain, const char* url, bool exact) override;
  std::optional<std::string> getStoragePath(const SecurityContext* context) override;
  std::optional<std::string> getSharedObjectFolderName(const SecurityContext* context) override;
  std::int32_t getSetting(const SecurityContext* context, const char* name, ScriptAtom& out,
                          PlayerScriptCore* player) override;
  std::int32_t setSetting(const SecurityContext*, const char*, const ScriptAtom&, bool) override { return 1; }
};

// The runtime's own content: allowed everything it asks, never reached by
// others.
class TervikRuntimeSecurityDecisionCallout final : public SandboxDecisionCallout {
 public:
  explicit TervikRuntimeSecurityDecisionCallout(zemplar::PlayerDudCore* core) : m_core(core) {}
  std::int32_t decide(const UrlResolution&, ScriptSecurityContext*, CorePlayer*, std::int32_t) override { return 1; }
  std::int32_t decidePending(const SecurityCallbackData&) override { return 1; }
  bool mayUseRequestReferer(const SecurityContext*) override { return true; }
  std::int32_t checkAccessingDomain(const SecurityDomain*, const SecurityDomain*) override { return 1; }
  std::int32_t checkAccessedDomain(const SecurityDomain*, const SecurityDomain*) override { return 5; }
  std::int32_t mayDrawContent(const SecurityContext*, const void*) override { return 1; }
  // "runtime#" and the application id, then "." and the publisher id when
  // there is one; "runtime##runtime" when both are empty.
  std::optional<std::string> getDomainName(const SecurityContext* context) override;

 private:
  zemplar::PlayerDudCore* m_core;
};
