// net/transport/security/security_context.cpp: security contexts: their
// accessors, exactSettings, the player core's questions, and the scoped
// switches of the player's current context and security flags.
#include "net/transport/security/security_context.h"

#include "net/transport/security/security_callouts.h"
#include "net/transport/security/security_context_table.h"
#include "player/core/core_player.h"
#include "player/swf/script_player.h"

// Holds a content's URL, version and two domains, and answers questions about it mostly by picking
// one domain and reading its flags, type or callout. getSecurityDomain with kDomainByVersion is
// the hub for this, and a context whose domain is not set gets a default answer. exactSettings
// lives in the context above SWF 7 and in the domain below that, and using it locks it. The scope
// classes at the end save the player's current state, replace it and restore it on destruction, so
// they must be destroyed in reverse order of their making.
SecurityContext::SecurityContext(SecurityContextTable* table, const UrlResolution& url)
    : m_url(url), m_table(table) {
  m_origin = this;
}

SecurityContext::~SecurityContext() {
  m_origin = nullptr;
  m_exactDomain = nullptr;
  m_legacyDomain = nullptr;
  // Only a context that is still listed is unlinked; one without a table or list element has
  // nothing to remove.
  if (m_table != nullptr && m_listElement != nullptr) m_table->removeContext(this);
  m_allowList.clear();
  if (m_scriptPlayerHandle != nullptr) m_scriptPlayerHandle->release();
  m_scriptPlayerHandle = nullptr;
  m_inheritedObject = nullptr;
  m_rootOwner.set(nullptr);
  m_parent = nullptr;
}

// Only the context where the walk ends supplies the URL. If dynamic A has dynamic parent B, whose
// parent C is imported, the result is C's alternate URL, even if A or B has one of its own;
// getRootURL gives C's m_url for the same chain.
const UrlResolution& SecurityContext::getEffectiveURL() const {
  const SecurityContext* context = this;
  // A parent chain cannot loop (a dynamic context is made from an existing
  // one), but a bound keeps a corrupted chain from hanging.
  for (int steps = 0; context->m_isDynamic && context->m_parent.get() != nullptr && steps < 1000; ++steps)
    context = context->m_parent.get();
  return context->m_useAlternateURL ? context->m_alternateURL : context->m_url;
}

const UrlResolution& SecurityContext::getRootURL() const {
  const SecurityContext* context = this;
  for (int steps = 0; context->m_isDynamic && context->m_parent.get() != nullptr && steps < 1000; ++steps)
    context = context->m_parent.get();
  return context->m_url;
}

// Kinds other than 1 and 2 choose by version. The chosen domain is returned even when null, with
// no fallback to the other one, so callers must test it.
SecurityDomain* SecurityContext::getSecurityDomain(std::int32_t kind) const {
  switch (kind) {
    case kDomainExact: return m_exactDomain.get();
    case kDomainLegacy: return m_legacyDomain.get();
    default: return usesExactDomain() ? m_exactDomain.get() : m_legacyDomain.get();
  }
}

// The all-access flag outweighs the version: SWF 6 content uses its legacy domain, but moves to
// the exact one as soon as that domain has the flag.
bool SecurityContext::usesExactDomain() const {
  const SecurityDomain* exact = m_exactDomain.get();
  return (exact != nullptr && exact->m_allAccess) || m_swfVersion > 6;
}

std::int32_t SecurityContext::getSandboxType() const {
  const SecurityDomain* domain = getSecurityDomain(kDomainByVersion);
  return domain != nullptr ? domain->m_sandboxType : kRemote;
}

SandboxDecisionCallout* SecurityContext::getDecisionCallout() const {
  const SecurityDomain* domain = getSecurityDomain(kDomainByVersion);
  return domain != nullptr ? domain->callout() : nullptr;
}

Vxgc::GCObject* SecurityContext::getDomainGlobalObject() const {
  const SecurityDomain* domain = getSecurityDomain(kDomainByVersion);
  return domain != nullptr ? domain->m_globalObject.get() : nullptr;
}

ScriptPlayer* SecurityContext::getScriptPlayer() const {
  return m_scriptPlayerHandle != nullptr ? m_scriptPlayerHandle->player : nullptr;
}

void SecurityContext::setScriptPlayer(ScriptPlayer* movie) {
  ScriptPlayerHandle* handle = movie != nullptr ? movie->getHandle() : nullptr;
  // The new handle is counted before the old one is released, so setting the same movie again
  // cannot drop its last count in between.
  if (handle != nullptr) handle->addRef();
  if (m_scriptPlayerHandle != nullptr) m_scriptPlayerHandle->release();
  m_scriptPlayerHandle = handle;
}

void SecurityContext::setSwfVersion(std::int32_t v) {
  // Going below 7 would contradict the exact domain that the flag imposes, so such a version is
  // ignored.
  if (isExactDomainFlagSet() && v < 7) return;
  m_swfVersion = v;
  // Version 7 gives false and 8 gives true. This replaces any value set earlier, so a
  // setExactSettings choice must come after the version is set.
  m_exactSettings = v > 7;
}

bool SecurityContext::getExactSettings() const {
  if (m_swfVersion > 7) return m_exactSettings;
  // Up to SWF 7 the value is shared through the domain: a change or lock made by one context shows
  // in the others that resolve to the same domain. No domain reads as false.
  const SecurityDomain* domain = getSecurityDomain(kDomainByVersion);
  return domain != nullptr && domain->m_exactSettings;
}

void SecurityContext::setExactSettings(bool value) {
  if (m_swfVersion > 7) {
    if (!m_exactSettingsLocked) m_exactSettings = value;
    return;
  }
  SecurityDomain* domain = getSecurityDomain(kDomainByVersion);
  if (domain != nullptr && !domain->m_exactSettingsLocked) domain->m_exactSettings = value;
}

bool SecurityContext::isExactSettingsLocked() const {
  if (m_swfVersion > 7) return m_exactSettingsLocked;
  const SecurityDomain* domain = getSecurityDomain(kDomainByVersion);
  return domain != nullptr && domain->m_exactSettingsLocked;
}

void SecurityContext::lockExactSettings() {
  if (m_swfVersion > 7) {
    m_exactSettingsLocked = true;
    return;
  }
  // With no domain there is nowhere to keep the lock, and the call has no effect.
  if (SecurityDomain* domain = getSecurityDomain(kDomainByVersion)) domain->m_exactSettingsLocked = true;
}

// ---- the player core's questions ----

bool SecurityContext::isPrivilegedOrApplication() const {
  const SecurityDomain* domain = getSecurityDomain(kDomainByVersion);
  return domain != nullptr && (domain->isPrivileged() || domain->isApplicationSandbox());
}

bool SecurityContext::isExempt() const {
  const SecurityDomain* domain = getSecurityDomain(kDomainByVersion);
  return domain != nullptr && domain->m_allAccess;
}

// Looks at the exact domain alone, whatever the version. isExempt looks at the domain in use, so
// it is also true for SWF 6 content whose legacy domain has the flag.
bool SecurityContext::isExactDomainFlagSet() const {
  const SecurityDomain* exact = m_exactDomain.get();
  return exact != nullptr && exact->m_allAccess;
}

SecurityDecisionCallout* SecurityContext::decisionCallout() const { return getDecisionCallout(); }

void SecurityContext::holdForConsent(std::unique_ptr<SecurityCallbackData> request) {
  // Ownership moves to the domain's queue. Without a domain the request is destroyed when this
  // returns.
  if (SecurityDomain* domain = getSecurityDomain(kDomainByVersion)) domain->queueCallback(std::move(request));
}

const char* SecurityContext::effectiveURL() const {
  const UrlResolution& effective = getEffectiveURL();
  return effective.isEmpty() ? nullptr : effective.m_url.text();
}

bool SecurityContext::exactSettingsDomain() const {
  // Using the value fixes it, as every use of exactSettings does.
  auto* self = const_cast<SecurityContext*>(this);
  self->lockExactSettings();
  return getExactSettings();
}

bool SecurityContext::getSettingByCallout(const char* name, ScriptAtom& out) {
  SandboxDecisionCallout* callout = getDecisionCallout();
  if (callout == nullptr) return false;
  // The player may be null here, and the callout has to cope with that.
  PlayerScriptCore* player = m_table != nullptr ? m_table->m_corePlayer : nullptr;
  // Only an answer of exactly 1 counts as given; otherwise the caller must not rely on out.
  return callout->getSetting(this, name, out, player) == 1;
}

bool SecurityContext::setSettingByCallout(const char* name, const ScriptAtom& value, bool override) {
  SandboxDecisionCallout* callout = getDecisionCallout();
  return callout != nullptr && callout->setSetting(this, name, value, override) == 1;
}

// ---- domain names ----

void getDomainName(const UrlResolution& url, std::string& out, SecurityContext* context, bool forceExact) {
  // File URLs leave before the exactness is worked out, so they do not lock the context's
  // exactSettings.
  if (url.m_protocol == UrlResolution::kFile) {
    out = "local";
    return;
  }
  bool exact;
  if (forceExact) {
    exact = true;
  } else if (context != nullptr && context->isExactDomainFlagSet()) {
    // The flag settles the matter without reading exactSettings, which therefore stays unlocked on
    // this path.
    exact = false;
  } else if (context != nullptr) {
    context->lockExactSettings();
    exact = context->getExactSettings();
  } else {
    exact = false;
  }
  // out first holds the whole URL text, which urlToDomain then reduces in place.
  out = url.m_url.text();
  CorePlayer::urlToDomain(out, exact);
}

// ---- scoped switches ----

SecurityContextSwitcher::SecurityContextSwitcher(CorePlayer* player, SecurityContext* context) : m_player(player) {
  enter(context);
}

void SecurityContextSwitcher::enter(SecurityContext* context) {
  // One switcher enters at most once; a second enter would overwrite the saved contexts and lose
  // the state to restore.
  if (context == nullptr || m_player == nullptr || m_entered) return;
  ScriptSecurityContext* current = m_player->m_currentSecurityContext;
  // A media context is entered only when nothing is current, so it never displaces running code's
  // context.
  if (context->m_isMedia) {
    if (current != nullptr) return;
  } else if (current == context) {
    return;
  }
  ScriptSecurityContext* effective = context;
  // A clone with the same domain as the current context is a special case. If the current version
  // is above 6, nothing is switched; at 6 or below the clone becomes current while the old current
  // context stays the effective one. With different domains the clone takes both places.
  if (context->m_isClone && !m_player->m_buildingGlobals && current != nullptr) {
    const auto* currentContext = SecurityContext::from(current);
    const void* currentDomain = current->domainRecord();
    if (currentDomain != nullptr && currentDomain == context->domainRecord()) {
      if (currentContext != nullptr && currentContext->m_swfVersion > 6) return;
      if (currentContext == nullptr && current->swfVersion() > 6) return;
      effective = current;
    }
  }
  // Saved only after the early returns, so m_entered is true exactly when there is something to
  // restore.
  m_savedCurrent = current;
  m_savedEffective = m_player->m_secondSecurityContext;
  m_player->setCurrentSecurityContext(context);
  m_player->setSecondSecurityContext(effective);
  m_entered = true;
}

SecurityContextSwitcher::~SecurityContextSwitcher() {
  if (!m_entered) return;
  // Grants are cleared on the contexts in place at this moment, so this must come before the
  // restore, or the saved contexts would lose theirs instead.
  if (m_clearGrants) {
    if (SecurityContext* current = SecurityContext::from(m_player->m_currentSecurityContext))
      current->m_accessGranted = false;
    if (SecurityContext* effective = SecurityContext::from(m_player->m_secondSecurityContext))
      effective->m_accessGranted = false;
    m_clearGrants = false;
  }
  m_player->setCurrentSecurityContext(m_savedCurrent);
  m_entered = false;
  m_player->setSecondSecurityContext(m_savedEffective);
}

NoSecurityContextScope::NoSecurityContextScope(CorePlayer* player)
    : m_player(player), m_saved(player != nullptr ? player->m_currentSecurityContext : nullptr) {
  if (m_player != nullptr) m_player->setCurrentSecurityContext(nullptr);
}

NoSecurityContextScope::~NoSecurityContextScope() {
  if (m_player != nullptr) m_player->setCurrentSecurityContext(m_saved);
}

// m_switcher is the first member, so it enters before the action context is pushed and leaves
// after the destructor body has popped it: the action context lives wholly inside the player-UI
// context.
SettingsSecurityScope::SettingsSecurityScope(CorePlayer* player, SecurityContext* playerUIContext)
    : m_switcher(player, playerUIContext), m_player(player) {
  if (m_player == nullptr) return;
  m_actionContext = std::make_unique<ActionContext>(m_player->m_gc);
  m_player->pushActionContext(m_actionContext.get());
}

SettingsSecurityScope::~SettingsSecurityScope() {
  if (m_player != nullptr && m_actionContext != nullptr) {
    // Popped only while it is still on top, so that another action context is not removed in its
    // place.
    if (m_player->m_currentActionContext == m_actionContext.get()) m_player->popActionContext();
  }
  m_actionContext.reset();
}

// which is used as an index without a check, so it must be one of the two class constants. The old
// byte is read before the new one is stored, which lets scopes nest.
ScopedSecurityFlag::ScopedSecurityFlag(CorePlayer* player, int which, std::uint8_t value)
    : m_player(player), m_which(which), m_saved(player != nullptr ? player->m_securityTraceFlags[which] : 0) {
  if (m_player != nullptr) m_player->m_securityTraceFlags[which] = value;
}

ScopedSecurityFlag::~ScopedSecurityFlag() {
  if (m_player != nullptr) m_player->m_securityTraceFlags[m_which] = m_saved;
}
