// player/core/script_security_context.h: ScriptSecurityContext, what the
// player core asks of the security identity of loaded code. The security
// contexts themselves (URLs, sandboxes, domains, policy decisions) belong to
// the network layer, which sits above the player core and implements this
// interface; the core compares, stores and asks them, never builds them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class ScriptAtom;
class ScriptThread;
class ScriptDomainState;
class SecurityCallbackData;
class SecurityDecisionCallout;

class ScriptSecurityContext {
 public:
  // Sandbox types (sandboxType()).
  static constexpr int kRemote = 0;
  static constexpr int kLocalWithFile = 1;
  static constexpr int kLocalWithNetwork = 2;
  static constexpr int kLocalTrusted = 3;
  static constexpr int kRuntime = 4;
  static constexpr int kApplication = 5;

  ScriptSecurityContext() = default;
  // Copies carry the sample-access code read at the time of the copy.
  ScriptSecurityContext(const ScriptSecurityContext& other)
      : m_scriptDomainState(other.m_scriptDomainState), m_sampleAccessCode(other.m_sampleAccessCode.load()) {}
  ScriptSecurityContext& operator=(const ScriptSecurityContext& other) {
    m_scriptDomainState = other.m_scriptDomainState;
    m_sampleAccessCode.store(other.m_sampleAccessCode.load());
    return *this;
  }
  virtual ~ScriptSecurityContext() = default;

  // Whether scripts of this context may act on objects created by `other`;
  // with reportViolation a refusal is reported as a security violation.
  [[nodiscard]] virtual bool canAccess(ScriptSecurityContext* other, bool reportViolation) = 0;
  // Whether code of this context may read the content (pixels, sound) of
  // `owner`'s: 1 allowed; any other value is the refusal's code for the
  // player's URL access errors. The base asks scripting access and refuses
  // with 4.
  [[nodiscard]] virtual std::int32_t contentAccessCode(ScriptSecurityContext* owner) {
    return owner == this || canAccess(owner, false) ? 1 : 4;
  }
  // The context's security domain record; two contexts of one domain answer
  // the same identity (compared only, never read).
  [[nodiscard]] virtual const void* domainRecord() const { return this; }
  // The domain is privileged or is the application sandbox: the process-wide
  // restrictions do not apply to it.
  [[nodiscard]] virtual bool isPrivilegedOrApplication() const { return false; }
  // The level-access restriction flag: the content may not address _level
  // movies.
  [[nodiscard]] virtual bool forbidsLevels() const { return false; }
  // The root clip of the context's content, or null when it records none.
  [[nodiscard]] virtual ScriptThread* rootClip() const { return nullptr; }
  // A failed member lookup on an object of this context is tried once more
  // without the running movie (the retry flag), and that retry only counts
  // for objects whose context accepts it (the second flag).
  [[nodiscard]] virtual bool retriesFailedLookup() const { return false; }
  [[nodiscard]] virtual bool acceptsRetriedLookup() const { return false; }
  // The sandbox type of the context's content (kRemote ... kApplication).
  [[nodiscard]] virtual int sandboxType() const { return kRemote; }
  // The domain is immune to the allowNetworking restriction and may reach
  // the reserved levels.
  [[nodiscard]] virtual bool isExempt() const { return false; }
  // The exact security domain is flagged: URL access decisions allow its
  // requests without further tests.
  [[nodiscard]] virtual bool isExactDomainFlagSet() const { return false; }
  // The context compares by exact domains (the flag above, or content of
  // SWF 7 and later) rather than by the older superdomain rule.
  [[nodiscard]] virtual bool usesExactDomain() const { return isExactDomainFlagSet() || swfVersion() > 6; }
  // The callout of the context's effective security domain, or null. It
  // answers URL access checks and decisions before the sandbox rules do.
  [[nodiscard]] virtual SecurityDecisionCallout* decisionCallout() const { return nullptr; }
  // The context's id in the player's security context table (recorded with
  // a refused access).
  [[nodiscard]] virtual int contextId() const { return 0; }
  // The SWF version of the content that made the context (relative URLs of
  // SWF 8 and later content resolve against the context).
  [[nodiscard]] virtual int swfVersion() const { return 10; }
  // The domain's same-domain consent: 0 ask, 1 asked and pending, 2 deny,
  // 3 allow.
  [[nodiscard]] virtual int sameDomainConsent() const { return 0; }
  // Keeps a request that waits for the domain's consent; the domain
  // completes it once the consent is given or refused. Without a domain
  // that keeps requests, the request is deleted unanswered.
  virtual void holdForConsent(std::unique_ptr<SecurityCallbackData> request);
  // The context was made for a URL the player's host reports (the page)
  // rather than for loaded content.
  [[nodiscard]] virtual bool isHostContext() const { return false; }
  // The owner record of the context (an identity), or null.
  [[nodiscard]] virtual void* owner() const { return nullptr; }
  // The URL of the content (UTF-8), or null when it records none.
  [[nodiscard]] virtual const char* url() const { return nullptr; }
  // The URL relative URLs of the context's content resolve against, or null.
  [[nodiscard]] virtual const char* effectiveURL() const { return nullptr; }
  // The settings domain of the content is its exact host (else the host
  // without its first label).
  [[nodiscard]] virtual bool exactSettingsDomain() const { return false; }
  // The context's decision callout may answer a settings lookup or take a
  // store itself (true); false lets the player's settings table do it.
  virtual bool getSettingByCallout(const char* name, ScriptAtom& out) { return false; }
  virtual bool setSettingByCallout(const char* name, const ScriptAtom& value, bool override) { return false; }

  // The older script model's state of the context's security domain (its
  // global object and registered classes), made by the player core the first
  // time the domain needs it and kept for all contexts of the domain; null
  // before. The base stands for a domain of its own and keeps it itself. The
  // player that made the state owns it: it lives as long as that player.
  [[nodiscard]] virtual ScriptDomainState* scriptDomainState() const { return m_scriptDomainState; }
  virtual void setScriptDomainState(ScriptDomainState* state) { m_scriptDomainState = state; }
  // The stage (display list) the domain's content belongs to, an identity;
  // null when the domain records none (its broadcasts then reach any stage).
  [[nodiscard]] virtual const void* domainDisplayList() const { return nullptr; }

  // The sample-access code of a streamed sound whose source this context
  // stands for: 1 its samples may be read, 4 they may not; 0 while no
  // stream has set one. The stream that plays the sound sets it from the
  // server's grant.
  static constexpr std::int32_t kSampleAccessAllowed = 1;
  static constexpr std::int32_t kSampleAccessRefused = 4;
  [[nodiscard]] std::int32_t sampleAccessCode() const { return m_sampleAccessCode.load(); }
  void setSampleAccessCode(std::int32_t code) { m_sampleAccessCode.store(code); }

  // The two contexts are one context or share their domain record.
  [[nodiscard]] static bool sameOrSameDomain(const ScriptSecurityContext* a, const ScriptSecurityContext* b) {
    return a == b || (a != nullptr && b != nullptr && a->domainRecord() == b->domainRecord());
  }

 private:
  ScriptDomainState* m_scriptDomainState = nullptr;
  std::atomic<std::int32_t> m_sampleAccessCode{0};
};
