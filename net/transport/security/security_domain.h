// net/transport/security/security_domain.h: SecurityDomain, the unit access
// decisions compare: one site (scheme and host, exact or by the superdomain
// rule of SWF 6 and older content) or one class of local content, with its
// sandbox type, its decision callout and the per-site state that scripting
// and policy files keep (allowDomain grants of older content, meta-policies,
// the master policy file, the resolved socket address, exactSettings, the
// older model's global object and the script SecurityDomain object).
//
// Domains are made and listed by the player's SecurityContextTable
// (security_context_table.h); the table keeps every listed domain alive for
// its own life. A domain made for an isolated movie is not listed and lives
// as long as the collector keeps it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gc/gc_object.h"
#include "gc/write_barrier.h"
#include "net/transport/socket/socket_address.h"
#include "player/core/url_resolution.h"

class PolicyFile;
class SandboxDecisionCallout;
class SecurityCallbackData;
class SecurityContextTable;
struct SecurityDomainListElt;
struct SecurityGlobals;
namespace zemplar {
class PlayerDudCore;
}

// A traced pointer to an object of unknown type (an owner record): stored
// through the marking barrier, never dereferenced here.
class OpaqueReference {
 public:
  void set(const void* value) { Vxgc::GC::writeBarrier(&m_value, value); }
  [[nodiscard]] const void* get() const { return m_value; }

 private:
  const void* m_value = nullptr;
};

// One allowDomain grant: to every domain ("*"), or to the domain of a URL;
// made by allowInsecureDomain (or by older content's allowDomain), it also
// admits "http:" content into an "https:" domain.
struct AllowDomainEntry {
  bool m_anyDomain = false;
  UrlResolution m_url;  // not consulted for m_anyDomain
  bool m_allowInsecure = false;
};
using AllowDomainList = std::vector<AllowDomainEntry>;

// Meta-policy values of a site's policy files, and how a value was set.
enum MetaPolicy : std::int32_t {
  kMetaPolicyUnset = 0,
  kMetaPolicyAll = 1,
  kMetaPolicyByContentType = 2,
  kMetaPolicyByFtpFilename = 3,
  kMetaPolicyMasterOnly = 4,
  kMetaPolicyNone = 5,
};
enum MetaPolicyHow : std::int32_t {
  kMetaHowUnset = 0,
  kMetaHowNoHeaders = 1,  // the response carried no header object
  kMetaHowDefault = 2,
  kMetaHowContentType = 3,
  kMetaHowHeader = 4,
  kMetaHowMasterFile = 5,
};
// "all", "by-content-type", "by-ftp-filename", "master-only", "none"; "" for
// other values.
[[nodiscard]] const char* metaPolicyName(std::int32_t value);

// The names scripts see for the sandbox types 0 to 5; null for others.
[[nodiscard]] const char* sandboxTypeName(std::int32_t sandboxType);

class SecurityDomain : public Vxgc::GCFinalizedObject {
 public:
  // Every field cleared, then the URL copied and m_exact and m_exactSettings
  // set to exact; no callout (the table attaches it).
  SecurityDomain(SecurityGlobals* globals, SecurityContextTable* table, std::int32_t sandboxType,
                 const UrlResolution& url, bool exact);
  // Unlinks its list element (while its table lives), drops its grants and
  // queued requests and unbinds its script object.
  ~SecurityDomain() override;
  SecurityDomain(const SecurityDomain&) = delete;
  SecurityDomain& operator=(const SecurityDomain&) = delete;

  [[nodiscard]] bool isApplicationSandbox() const { return m_sandboxType == 5; }
  [[nodiscard]] bool isPrivileged() const { return m_privileged; }
  [[nodiscard]] SandboxDecisionCallout* callout() const { return m_callout.get(); }
  // Installs the callout the sandbox type calls for (none for remote).
  void attachCalloutForSandbox(zemplar::PlayerDudCore* core);
  // Makes this the runtime's own domain: sandbox 4, privileged, the
  // runtime's callout. Called once at platform start-up.
  void setRuntimeDecisionCallout(zemplar::PlayerDudCore* core);
  // No store when it is already that object.
  void setGlobalObject(Vxgc::GCObject* object);
  // Appends a request waiting for a decision of this domain (the domain
  // owns it until it completes it or deleteCallbacks drops it).
  void queueCallback(std::unique_ptr<SecurityCallbackData> request);
  // Deletes every queued request unanswered.
  void deleteCallbacks();
  // m_rootOwner when set; otherwise that of the first listed context whose
  // kind-0 domain this is, which is no clone, not ActionScript 3 content and
  // has a root owner; null when none.
  [[nodiscard]] const void* getRootOwner(const SecurityContextTable& table) const;
  // Does the URL text belong to this domain: the player-UI URL only to the
  // all-access domain and nothing else to it; then the callout's opinion;
  // any file URL to a file domain; otherwise a network (or network-path)
  // URL of the same host, exactly or by the superdomain rule.
  [[nodiscard]] bool matchesURL(const char* urlText, bool exact) const;
  // The domain-level access rule: may code of this domain access objects
  // of other, given other's grant lists (access_decisions.cpp).
  [[nodiscard]] bool canAccessDomain(const SecurityDomain* other, const AllowDomainList* const* lists,
                                     std::int32_t listCount, bool report) const;

  // ---- the script SecurityDomain object ----
  // Binds the object and the address of its back pointer, which the
  // domain clears when it goes first; null unbinds.
  void bindScriptObject(Vxgc::GCObject* object, Vxgc::WriteBarrier<SecurityDomain>* backPointer);
  [[nodiscard]] Vxgc::GCObject* scriptObject() const { return m_scriptObject.get(); }

  std::int32_t m_sandboxType;
  UrlResolution m_url;
  bool m_exact;
  bool m_allAccess = false;
  bool m_privileged = false;
  std::unique_ptr<SandboxDecisionCallout> m_callout;
  SecurityGlobals* m_globals;
  SecurityContextTable* m_table;
  Vxgc::WriteBarrier<Vxgc::GCObject> m_globalObject;
  Vxgc::WriteBarrier<Vxgc::GCObject> m_scriptRefA;
  Vxgc::WriteBarrier<Vxgc::GCObject> m_scriptRefB;
  // Set only while the currentDomain getter constructs the script object.
  bool m_scriptObjectAllowed = false;
  OpaqueReference m_rootOwner;
  // Grants of SWF 7 and older content of this domain.
  AllowDomainList m_allowList;
  std::int32_t m_metaPolicy = kMetaPolicyUnset;
  std::int32_t m_metaPolicyState = kMetaHowUnset;
  std::int32_t m_socketMetaPolicy = kMetaPolicyUnset;
  std::int32_t m_socketMetaPolicyState = kMetaHowUnset;
  PlatformSocketAddress m_address;  // the host's address once a connection found it
  PolicyFile* m_masterPolicy = nullptr;  // owned by the policy-file manager
  bool m_hasPendingCallbacks = false;
  std::vector<std::unique_ptr<SecurityCallbackData>> m_pendingCallbacks;
  // exactSettings shared by the domain's SWF 7 and older contexts.
  bool m_exactSettings;
  bool m_exactSettingsLocked = false;
  SecurityDomainListElt* m_listElement = nullptr;

 private:
  Vxgc::WriteBarrier<Vxgc::GCObject> m_scriptObject;
  Vxgc::WriteBarrier<SecurityDomain>* m_scriptObjectBackPointer = nullptr;
};
