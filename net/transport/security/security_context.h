// net/transport/security/security_context.h: SecurityContext, the security
// identity of one piece of loaded content (a movie, a loaded image or sound,
// the player's own interface, bytes loaded into a Loader, content imported
// into another domain): its URL, SWF version, ActionScript 3 flag and the
// two SecurityDomains that decide what it may reach, the exact domain and,
// for SWF 6 and older content, the legacy one. It is the network layer's
// ScriptSecurityContext, the form the player core asks.
//
// Contexts are made only by the player's SecurityContextTable, which keeps
// every context it lists alive for its own life: the player core holds
// contexts by their ScriptSecurityContext part, an address inside the
// object that the collector does not follow. The access rules that compare
// two contexts are in access_decisions.cpp; SecurityContextSwitcher makes
// a context the player's current one for the length of a call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gc/gc_object.h"
#include "gc/write_barrier.h"
#include "net/transport/security/security_domain.h"
#include "player/core/script_security_context.h"
#include "player/core/url_resolution.h"

struct ActionContext;
class CorePlayer;
class ScriptPlayer;
struct ScriptPlayerHandle;
struct SecurityContextListElt;

class SecurityContext : public Vxgc::GCFinalizedObject, public ScriptSecurityContext {
 public:
  // Kinds of getSecurityDomain.
  static constexpr std::int32_t kDomainByVersion = 0;  // exact when usesExactDomain, else legacy
  static constexpr std::int32_t kDomainLegacy = 1;
  static constexpr std::int32_t kDomainExact = 2;
  // checkContentAccess codes.
  static constexpr std::int32_t kContentAllowed = 1;
  static constexpr std::int32_t kContentRefused = 2;
  static constexpr std::int32_t kContentLocalMedia = 5;

  // Made by the table only: fields cleared, the URL copied, m_origin itself.
  SecurityContext(SecurityContextTable* table, const UrlResolution& url);
  // Unlinks its list element (while its table lives), releases its movie
  // handle and drops its grants.
  ~SecurityContext() override;
  SecurityContext(const SecurityContext&) = delete;
  SecurityContext& operator=(const SecurityContext&) = delete;

  // The SecurityContext behind a context the player core holds; null for
  // null or for a context of another kind.
  [[nodiscard]] static SecurityContext* from(ScriptSecurityContext* context) {
    return dynamic_cast<SecurityContext*>(context);
  }
  [[nodiscard]] static const SecurityContext* from(const ScriptSecurityContext* context) {
    return dynamic_cast<const SecurityContext*>(context);
  }

  // ---- accessors (none allocates) ----
  [[nodiscard]] const UrlResolution& getURL() const { return m_url; }
  // Through dynamic parents to the context they delegate to; its alternate
  // URL when it is imported, else its own URL.
  [[nodiscard]] const UrlResolution& getEffectiveURL() const;
  [[nodiscard]] const char* getEffectiveURLString() const { return getEffectiveURL().m_url.text(); }
  // Through dynamic parents; the own URL of the context reached.
  [[nodiscard]] const UrlResolution& getRootURL() const;
  [[nodiscard]] SecurityDomain* getSecurityDomain(std::int32_t kind) const;
  // The exact domain has the all-access flag, or the version is above 6.
  [[nodiscard]] bool usesExactDomain() const override;
  [[nodiscard]] std::int32_t getSandboxType() const;
  [[nodiscard]] SandboxDecisionCallout* getDecisionCallout() const;
  [[nodiscard]] Vxgc::GCObject* getDomainGlobalObject() const;
  [[nodiscard]] const char* getSandboxTypeName() const { return sandboxTypeName(getSandboxType()); }
  [[nodiscard]] ScriptPlayer* getScriptPlayer() const;
  // Ignored when the exact domain has the all-access flag and v < 7;
  // otherwise stores v, and exactSettings becomes (v > 7).
  void setSwfVersion(std::int32_t v);
  // exactSettings: the context's own pair above SWF 7, else the pair of its
  // kind-0 domain. setExactSettings does nothing once locked.
  [[nodiscard]] bool getExactSettings() const;
  void setExactSettings(bool value);
  [[nodiscard]] bool isExactSettingsLocked() const;
  void lockExactSettings();
  void setRootOwner(const void* owner) { m_rootOwner.set(owner); }
  void setInheritedObject(Vxgc::GCObject* object) { m_inheritedObject = object; }
  // Replaces the movie handle by a new counted handle of the movie (null:
  // none).
  void setScriptPlayer(ScriptPlayer* movie);

  // ---- access decisions (access_decisions.cpp) ----
  // May code of this context access objects of other; refusals are
  // reported when asked.
  [[nodiscard]] bool canAccessContext(SecurityContext* other, bool report);
  // canAccess with reporting when either context is ActionScript 3 content
  // or newer than SWF 8; otherwise true.
  [[nodiscard]] bool canAccessIfStrict(SecurityContext* other);
  // canAccessIfStrict against the root movie's context.
  [[nodiscard]] bool canAccessStageOwner();
  // False when the root movie is ActionScript 3 content and this is not.
  [[nodiscard]] bool canAccessRootMovie();
  // May code of this context read the content of other: 1 allowed, 2
  // refused, 5 local-with-network reading local media, other's override
  // value, or the player's media-policy code.
  [[nodiscard]] std::int32_t checkContentAccess(SecurityContext* other);

  // ---- ScriptSecurityContext ----
  bool canAccess(ScriptSecurityContext* other, bool reportViolation) override;
  // checkContentAccess of the owner's SecurityContext (refused, 2, for a
  // context of another kind).
  [[nodiscard]] std::int32_t contentAccessCode(ScriptSecurityContext* owner) override;
  [[nodiscard]] const void* domainRecord() const override { return getSecurityDomain(kDomainByVersion); }
  [[nodiscard]] bool isPrivilegedOrApplication() const override;
  [[nodiscard]] int sandboxType() const override { return getSandboxType(); }
  [[nodiscard]] bool isExempt() const override;
  [[nodiscard]] bool isExactDomainFlagSet() const override;
  [[nodiscard]] SecurityDecisionCallout* decisionCallout() const override;
  [[nodiscard]] int swfVersion() const override { return m_swfVersion; }
  void holdForConsent(std::unique_ptr<SecurityCallbackData> request) override;
  [[nodiscard]] bool isHostContext() const override { return m_isHostContext; }
  [[nodiscard]] void* owner() const override { return const_cast<void*>(m_rootOwner.get()); }
  [[nodiscard]] const char* url() const override { return m_url.isEmpty() ? nullptr : m_url.m_url.text(); }
  [[nodiscard]] const char* effectiveURL() const override;
  // The exactSettings value, locked by being used.
  [[nodiscard]] bool exactSettingsDomain() const override;
  bool getSettingByCallout(const char* name, ScriptAtom& out) override;
  bool setSettingByCallout(const char* name, const ScriptAtom& value, bool override) override;

  // ---- fields, in the order of the record ----
  UrlResolution m_url;
  bool m_isMedia = false;
  bool m_isClone = false;
  bool m_isHostContext = false;
  bool m_accessGranted = false;
  std::int32_t m_swfVersion = 0;
  bool m_isAS3 = false;
  bool m_useAlternateURL = false;
  bool m_isDynamic = false;
  bool m_trustedForApplication = false;
  Vxgc::WriteBarrier<SecurityContext> m_parent;
  UrlResolution m_alternateURL;
  // 0 none; 1 every context may access this one; other values refuse, and
  // checkContentAccess answers them.
  std::int32_t m_accessOverride = 0;
  Vxgc::WriteBarrier<SecurityContext> m_origin;
  Vxgc::WriteBarrier<SecurityDomain> m_exactDomain;
  Vxgc::WriteBarrier<SecurityDomain> m_legacyDomain;
  SecurityContextTable* m_table;
  Vxgc::WriteBarrier<Vxgc::GCObject> m_inheritedObject;
  ScriptPlayerHandle* m_scriptPlayerHandle = nullptr;
  OpaqueReference m_rootOwner;
  // Grants of SWF 8 and later content.
  AllowDomainList m_allowList;
  bool m_exactSettings = false;
  bool m_exactSettingsLocked = false;
  SecurityContextListElt* m_listElement = nullptr;
};

// The domain name of a URL as a context sees it: "local" for file URLs;
// otherwise the URL reduced to its host: exactly when forceExact; else not
// exactly when the context's exact domain carries the exact-domain
// (all-access) flag; else as the context's exactSettings say, which this
// locks.
void getDomainName(const UrlResolution& url, std::string& out, SecurityContext* context, bool forceExact);

// Makes a context the player's current and effective one for a scope.
class SecurityContextSwitcher {
 public:
  SecurityContextSwitcher(CorePlayer* player, SecurityContext* context);
  // Leaves: restores the saved contexts (clearing the per-call grants first
  // when asked).
  ~SecurityContextSwitcher();
  SecurityContextSwitcher(const SecurityContextSwitcher&) = delete;
  SecurityContextSwitcher& operator=(const SecurityContextSwitcher&) = delete;

  void enter(SecurityContext* context);
  void clearGrantsOnLeave() { m_clearGrants = true; }
  [[nodiscard]] bool entered() const { return m_entered; }

 private:
  CorePlayer* m_player;
  ScriptSecurityContext* m_savedCurrent = nullptr;
  ScriptSecurityContext* m_savedEffective = nullptr;
  bool m_entered = false;
  bool m_clearGrants = false;
};

// No current context for a scope (the effective one stays).
class NoSecurityContextScope {
 public:
  explicit NoSecurityContextScope(CorePlayer* player);
  ~NoSecurityContextScope();
  NoSecurityContextScope(const NoSecurityContextScope&) = delete;
  NoSecurityContextScope& operator=(const NoSecurityContextScope&) = delete;

 private:
  CorePlayer* m_player;
  ScriptSecurityContext* m_saved;
};

// The player's own settings code: enters the player-UI context and runs in
// a new action context of its own, left and deleted on exit.
class SettingsSecurityScope {
 public:
  SettingsSecurityScope(CorePlayer* player, SecurityContext* playerUIContext);
  ~SettingsSecurityScope();
  SettingsSecurityScope(const SettingsSecurityScope&) = delete;
  SettingsSecurityScope& operator=(const SettingsSecurityScope&) = delete;

 private:
  SecurityContextSwitcher m_switcher;
  CorePlayer* m_player;
  std::unique_ptr<ActionContext> m_actionContext;
};

// Saves one of the player's two security flag bytes (0 the security trace,
// 1 the local-file notice permitted), stores a value and restores the byte
// on exit.
class ScopedSecurityFlag {
 public:
  static constexpr int kSecurityTrace = 0;
  static constexpr int kLocalFileNotice = 1;
  ScopedSecurityFlag(CorePlayer* player, int which, std::uint8_t value);
  ~ScopedSecurityFlag();
  ScopedSecurityFlag(const ScopedSecurityFlag&) = delete;
  ScopedSecurityFlag& operator=(const ScopedSecurityFlag&) = delete;

 private:
  CorePlayer* m_player;
  int m_which;
  std::uint8_t m_saved;
};
