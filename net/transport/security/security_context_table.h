// net/transport/security/security_context_table.h: SecurityContextTable, one
// per player: makes and shares the player's security contexts (by URL) and
// security domains (by site and sandbox type), chooses the sandbox type of a
// URL, makes the dynamic, imported, cloned and player-UI contexts, and keeps
// the local-file notice state.
//
// Lists are doubly linked unmanaged elements, appended at the tail. Each
// element is a collector root over its entry, so the table keeps what it
// lists alive while it lives; when the table goes, every entry loses its
// table and element and lives on as long as the collector keeps it. All on
// the player thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gc/gc_roots.h"
#include "net/transport/security/security_context.h"
#include "net/transport/security/security_domain.h"
#include "net/transport/security/security_globals.h"

struct real_pcre;

struct SecurityContextListElt {
  SecurityContext* context = nullptr;
  SecurityContextListElt* prev = nullptr;
  SecurityContextListElt* next = nullptr;
  std::unique_ptr<Vxgc::GCRoot> root;  // over `context`
};

struct SecurityDomainListElt {
  SecurityDomain* domain = nullptr;
  SecurityDomainListElt* prev = nullptr;
  SecurityDomainListElt* next = nullptr;
  std::unique_ptr<Vxgc::GCRoot> root;  // over `domain`
};

class SecurityContextTable {
 public:
  // Sandbox requests of a movie.
  static constexpr std::int32_t kRequestUnknown = 0;
  static constexpr std::int32_t kRequestLocalFile = 1;
  static constexpr std::int32_t kRequestNetwork = 2;
  // The runtime's own content.
  static constexpr const char* kRuntimeURL = "http://runtime.sprax.invalid/runtime.swf";

  // gc: the player's collector. The owning player stores itself in
  // m_corePlayer afterwards (null: the table decides without a player).
  SecurityContextTable(Vxgc::GC* gc, SecurityGlobals* globals);
  ~SecurityContextTable();
  SecurityContextTable(const SecurityContextTable&) = delete;
  SecurityContextTable& operator=(const SecurityContextTable&) = delete;

  // ---- lookups ----
  // The player-UI context for a player-UI URL; otherwise lookupOrCreate
  // without the host-context flag. Null when an existing context of the
  // URL refuses the request (see lookupOrCreate) or nothing may be made.
  SecurityContext* getSecurityContext(const UrlResolution& url, std::int32_t swfVersion, bool isAS3,
                                      std::int32_t sandboxRequest, ScriptPlayer* owner, bool matchOwner,
                                      const void* rootOwner, bool noLookup);
  // An existing context of the URL, else a new media context (version 5
  // when 0, local-file request, not ActionScript 3).
  SecurityContext* findOrCreateContext(const UrlResolution& url, std::int32_t swfVersion);
  SecurityContext* findOrCreateDefaultContext(const UrlResolution& url);
  // For URLs the player's host reports.
  SecurityContext* findOrCreateHostContext(const UrlResolution& url);
  // Content made from bytes in memory: the parent's URL with
  // "/[[DYNAMIC]]/" and the table's next number; every call a new context.
  SecurityContext* createDynamicContext(SecurityContext* parent, bool asMedia, bool isAS3, ScriptPlayer* owner);
  // Content loaded into the loader's security domain; null when either URL
  // is not scheme, slashes, host and "/".
  SecurityContext* getImportContext(SecurityContext* loaderContext, const UrlResolution& loadedURL, bool asMedia,
                                    ScriptPlayer* owner);
  SecurityContext* createCloneContext(SecurityContext* source);
  SecurityContext* getPlayerUIContext();
  // The runtime's own context: its URL, version 10, ActionScript 3, whose
  // domain becomes the runtime domain. Made once.
  SecurityContext* getRuntimeContext(zemplar::PlayerDudCore* core);
  [[nodiscard]] bool isPlayerUIURL(const char* url) const;

  // ---- domains ----
  // 3 (localTrusted), 1, 2, 5 or 0 by the URL's kind, the enforcement, the
  // trusted locations, the request and the version.
  [[nodiscard]] std::int32_t chooseSandboxType(const UrlResolution& url, std::int32_t swfVersion,
                                               std::int32_t sandboxRequest);
  SecurityDomain* findOrCreateDomain(const UrlResolution& url, std::int32_t sandboxType, bool exact,
                                     ScriptPlayer* owner, bool matchOwner, const void* rootOwner);
  // The remote exact domain of a host text (hostToHttpURL) for policy
  // files; null unless it is an http(s) or ftp URL.
  SecurityDomain* getDomainForHost(const char* hostText);

  // ---- list maintenance ----
  void addContext(SecurityContext* context);
  void removeContext(SecurityContext* context);
  void addDomain(SecurityDomain* domain);
  void removeDomain(SecurityDomain* domain);
  [[nodiscard]] SecurityContextListElt* firstContext() const { return m_pFirstContext; }
  [[nodiscard]] SecurityDomainListElt* firstDomain() const { return m_pFirstDomain; }
  // The non-null global objects of the listed domains, in list order.
  [[nodiscard]] std::vector<Vxgc::GCObject*> getDomainGlobalObjects() const;
  // Clears the global object of every domain without the all-access flag.
  void clearDomainGlobalObjects();
  // Every context whose inherited object is obj gets instead its own
  // movie's object (objectOfMovie; null without a movie or when that is
  // obj itself).
  void replaceInheritedObject(Vxgc::GCObject* obj,
                              const std::function<Vxgc::GCObject*(ScriptPlayer*)>& objectOfMovie);
  // Every domain drops its queued requests (the player drops caches).
  void dropDomainCaches();
  // Every domain drops its two script references (the VM goes).
  void clearDomainScriptObjects();

  // ---- reports and the local-file notice (access_decisions.cpp) ----
  // Violation kinds.
  static constexpr std::int32_t kViolationRefused = 7;
  static constexpr std::int32_t kViolationNoDomain = 8;
  static constexpr std::int32_t kViolationAllAccess = 9;
  // Reported only with the player's trace flag and a connected debugger,
  // which this platform never has: nothing is reported.
  void reportViolation(std::int32_t kind, const char* url, const char* otherURL);
  void noticeLocalFileViolation(SecurityContext* accessing, SecurityContext* accessed);
  void showLocalFileNotice(const char* url, const char* name, bool isLocal, std::int32_t versionA,
                           std::int32_t versionB);
  void openLocalSecuritySettings(const char* path);
  // The host's answer to the notice (2: the user chose the settings
  // button). This platform's host shows nothing and answers 1.
  std::function<std::int32_t(const char* path, const char* name, bool isLocal)> m_noticeHost;

  // ---- state ----
  Vxgc::GC* m_gc;
  SecurityGlobals* m_globClass;
  CorePlayer* m_corePlayer = nullptr;
  // The virtual machine the runtime and application callouts report the
  // application identity of (null: none yet).
  zemplar::PlayerDudCore* m_dudCore = nullptr;
  SecurityContext* m_playerUIContext = nullptr;
  SecurityContext* m_runtimeContext = nullptr;
  SecurityDomainListElt* m_pFirstDomain = nullptr;
  SecurityDomainListElt* m_pLastDomain = nullptr;
  SecurityContextListElt* m_pFirstContext = nullptr;
  SecurityContextListElt* m_pLastContext = nullptr;
  std::int32_t m_localFileFailState = 0;  // 0 no notice yet, 1 showing, 2 done
  std::int32_t m_nextDynamicId = 1;
  real_pcre* m_pImportRegex = nullptr;

 private:
  SecurityContext* lookupOrCreate(const UrlResolution& url, std::int32_t swfVersion, bool isAS3, bool hostContext,
                                  std::int32_t sandboxRequest, ScriptPlayer* owner, bool matchOwner,
                                  const void* rootOwner, bool noLookup);
  SecurityContext* newContext(const UrlResolution& url);
  // Host contexts loaded from as movies become ordinary contexts.
  void adoptHostContext(SecurityContext* context, const UrlResolution& url, std::int32_t swfVersion, bool isAS3,
                        std::int32_t sandboxRequest, ScriptPlayer* owner);
  [[nodiscard]] bool isTrustedLocation(const char* url) const;
  [[nodiscard]] std::int32_t defaultLocalState() const;
  // Matches text against the import pattern: the end of the whole match and
  // of group 1; false when it does not match as an import URL must.
  bool matchImportPattern(const char* text, std::int32_t& wholeEnd, std::int32_t& groupEnd);
};
