// net/transport/security/security_domain.cpp: security domains: their
// callouts, queued requests, root owner and URL matching.
#include "net/transport/security/security_domain.h"

#include <cstring>

#include "net/transport/security/security_callouts.h"
#include "net/transport/security/security_context_table.h"
#include "player/core/core_player.h"

// Names policy and sandbox values and implements security domains: which URLs belong to one, which
// callout decides for it and which requests wait on it. SecurityContextTable normally makes a
// domain, attaches a callout by sandbox type and lists it; later searches ask matchesURL, which
// tries the player-UI rule, then the callout, then the domain's own URL. On destruction the domain
// leaves the table, drops its queue and clears the pointer that leads back to it from its script
// object.
const char* metaPolicyName(std::int32_t value) {
  switch (value) {
    case kMetaPolicyAll: return "all";
    case kMetaPolicyByContentType: return "by-content-type";
    case kMetaPolicyByFtpFilename: return "by-ftp-filename";
    case kMetaPolicyMasterOnly: return "master-only";
    case kMetaPolicyNone: return "none";
    default: return "";
  }
}

// An unknown type gives null, not the empty string that metaPolicyName gives, so callers must test
// the result before using it as text.
const char* sandboxTypeName(std::int32_t sandboxType) {
  switch (sandboxType) {
    case 0: return "remote";
    case 1: return "localWithFile";
    case 2: return "localWithNetwork";
    case 3: return "localTrusted";
    case 4: return "runtime";
    case 5: return "application";
    default: return nullptr;
  }
}

SecurityDomain::SecurityDomain(SecurityGlobals* globals, SecurityContextTable* table, std::int32_t sandboxType,
                               const UrlResolution& url, bool exact)
    : m_sandboxType(sandboxType), m_url(url), m_exact(exact), m_globals(globals), m_table(table),
      m_exactSettings(exact) {}

SecurityDomain::~SecurityDomain() {
  // Both are null once the table has gone, and the element is null for a domain that was never
  // listed.
  if (m_table != nullptr && m_listElement != nullptr) m_table->removeDomain(this);
  m_allowList.clear();
  deleteCallbacks();
  // The script object may still exist, so its pointer to this domain is cleared before the
  // domain's memory goes.
  if (m_scriptObjectBackPointer != nullptr) m_scriptObjectBackPointer->set(nullptr);
  m_scriptObjectBackPointer = nullptr;
  m_callout.reset();
}

// The three local types share one callout class. Remote domains get none, which leaves matchesURL
// to compare URLs.
void SecurityDomain::attachCalloutForSandbox(zemplar::PlayerDudCore* core) {
  switch (m_sandboxType) {
    case 1:
    case 2:
    case 3:
      m_callout = std::make_unique<LocalFileSecurityDecisionCallout>();
      break;
    case 4:
      m_callout = std::make_unique<TervikRuntimeSecurityDecisionCallout>(core);
      break;
    case 5:
      m_callout = std::make_unique<ApplicationFileSecurityDecisionCallout>();
      break;
    default:
      m_callout.reset();
      break;
  }
}

// Converts an existing domain in place, so contexts that already point to it become runtime
// content too.
void SecurityDomain::setRuntimeDecisionCallout(zemplar::PlayerDudCore* core) {
  m_sandboxType = 4;
  m_privileged = true;
  m_callout = std::make_unique<TervikRuntimeSecurityDecisionCallout>(core);
}

void SecurityDomain::setGlobalObject(Vxgc::GCObject* object) {
  if (m_globalObject.get() != object) m_globalObject = object;
}

void SecurityDomain::queueCallback(std::unique_ptr<SecurityCallbackData> request) {
  if (!request) return;
  m_pendingCallbacks.push_back(std::move(request));
  // The flag mirrors whether the queue holds anything; deleteCallbacks resets it when it empties
  // the queue.
  m_hasPendingCallbacks = true;
}

void SecurityDomain::deleteCallbacks() {
  // Moved out first: a request's destruction may not reach this queue.
  std::vector<std::unique_ptr<SecurityCallbackData>> dropped;
  dropped.swap(m_pendingCallbacks);
  m_hasPendingCallbacks = false;
}

// The domain's own record wins. Otherwise the first listed context that resolves to this domain
// supplies it, passing over clones, ActionScript 3 contexts and those without an owner.
const void* SecurityDomain::getRootOwner(const SecurityContextTable& table) const {
  if (m_rootOwner.get() != nullptr) return m_rootOwner.get();
  for (SecurityContextListElt* e = table.firstContext(); e != nullptr; e = e->next) {
    SecurityContext* context = e->context;
    if (context->getSecurityDomain(SecurityContext::kDomainByVersion) != this) continue;
    if (context->m_isClone || context->m_isAS3 || context->m_rootOwner.get() == nullptr) continue;
    return context->m_rootOwner.get();
  }
  return nullptr;
}

bool SecurityDomain::matchesURL(const char* urlText, bool exact) const {
  if (urlText == nullptr) return false;
  const bool isUI = m_globals != nullptr && m_globals->playerUIPrefix == urlText;
  // All-access domains and the player-UI URL belong only to each other: if just one side applies
  // the answer is no, and the callout is not asked.
  if (m_allAccess || isUI) return m_allAccess && isUI;
  if (m_callout != nullptr) {
    // 0 and 1 are final; any other answer leaves the decision to the URL comparison below.
    const std::int32_t answer = m_callout->urlBelongsToDomain(this, urlText, exact);
    if (answer == 0) return false;
    if (answer == 1) return true;
  }
  if (m_url.m_protocol == UrlResolution::kFile) {
    // All local files form one site.
    UrlResolution other;
    other.resolve(urlText, nullptr, false);
    return other.m_protocol == UrlResolution::kFile;
  }
  return CorePlayer::urlInDomainOf(urlText, m_url.m_url.text(), exact);
}

void SecurityDomain::bindScriptObject(Vxgc::GCObject* object, Vxgc::WriteBarrier<SecurityDomain>* backPointer) {
  m_scriptObject = object;
  // Binding null also forgets the back pointer, so the destructor will not write through one that
  // no longer belongs to a bound object.
  m_scriptObjectBackPointer = object != nullptr ? backPointer : nullptr;
}
