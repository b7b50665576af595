// player/core/script_security_context.h: ScriptSecurityContext, what the
// player core asks of the security identity of loaded code. The security
// contexts themselves (URLs, sandboxes, domains, policy decisions) belong to
// the network layer, which sits above the player core and implements this
// interface; the core compares, stores and asks them, never builds them.
#pragma once

class ScriptAtom;
class ScriptThread;

class ScriptSecurityContext {
 public:
  // The sandbox type of local-trusted content.
  static constexpr int kLocalTrusted = 3;

  virtual ~ScriptSecurityContext() = default;

  // Whether scripts of this context may act on objects created by `other`;
  // with reportViolation a refusal is reported as a security violation.
  [[nodiscard]] virtual bool canAccess(ScriptSecurityContext* other, bool reportViolation) = 0;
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
  // The sandbox type of the context's content (3: local-trusted).
  [[nodiscard]] virtual int sandboxType() const { return 0; }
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

  // The two contexts are one context or share their domain record.
  [[nodiscard]] static bool sameOrSameDomain(const ScriptSecurityContext* a, const ScriptSecurityContext* b) {
    return a == b || (a != nullptr && b != nullptr && a->domainRecord() == b->domainRecord());
  }
};
