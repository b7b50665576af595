// net/transport/security/security_context_table.cpp: the player's table of
// security contexts and domains: lookups by URL, the special contexts,
// sandbox types and domain sharing, list maintenance.
#include "net/transport/security/security_context_table.h"

#include <cstring>

#include "net/transport/security/security_callouts.h"
#include "player/core/c_string_utils.h"
#include "player/core/core_player.h"
#include "player/core/ip_address.h"
#include "player/swf/script_player.h"
#include "vm/regexp/regex_engine.h"
#include "vm/regexp/regex_memory.h"

namespace {

// Keeps a player's security contexts and domains in two linked lists and answers requests for them
// by URL, making what is not there yet. The public lookups divert player-UI URLs, then use
// lookupOrCreate, which picks a sandbox type with chooseSandboxType and takes the domains from
// findOrCreateDomain before it lists a new context. Dynamic, imported and cloned contexts borrow
// the domain of another context instead. The list elements root their entries for the collector,
// so the table keeps an entry alive only while it is listed, and the cached player-UI and runtime
// pointers depend on that.
bool startsWithHttps(const char* text) { return skipPrefixIgnoreCase(text, "https:") != nullptr; }

// These are the two kinds of URL for which chooseSandboxType heeds the movie's request, so
// lookupOrCreate checks a request against an existing sandbox for these alone.
bool isFileOrAppStorage(const UrlResolution& url) {
  return url.m_protocol == UrlResolution::kFile || url.m_protocol == UrlResolution::kAppStorage;
}

// The trusted-location test's URL-to-path conversion: "file:" URLs lose
// their scheme, host and escapes.
bool fileURLToPath(const char* url, SpraxString& path) {
  return convertURLToFilePath(nullptr, url, &path, false, true);
}

}  // namespace

SecurityContextTable::SecurityContextTable(Vxgc::GC* gc, SecurityGlobals* globals) : m_gc(gc), m_globClass(globals) {}

SecurityContextTable::~SecurityContextTable() {
  // The head moves on before its element is deleted, so the loop never reads freed memory.
  while (SecurityContextListElt* e = m_pFirstContext) {
    m_pFirstContext = e->next;
    // Contexts and domains can outlive the table. Without a table and element pointer they cannot
    // call back into it; ~SecurityDomain, for one, tests both before it calls removeDomain.
    e->context->m_table = nullptr;
    e->context->m_listElement = nullptr;
    delete e;
  }
  m_pLastContext = nullptr;
  while (SecurityDomainListElt* e = m_pFirstDomain) {
    m_pFirstDomain = e->next;
    e->domain->m_table = nullptr;
    e->domain->m_listElement = nullptr;
    delete e;
  }
  m_pLastDomain = nullptr;
  m_playerUIContext = nullptr;
  m_runtimeContext = nullptr;
  if (m_pImportRegex != nullptr) regex_free(m_pImportRegex);
  m_pImportRegex = nullptr;
}

// ---- lists ----

void SecurityContextTable::addContext(SecurityContext* context) {
  auto* e = new SecurityContextListElt;
  e->context = context;
  // The root covers the element's own pointer field, so that field must stay at this address while
  // the root exists. Deleting the element ends the root with it.
  e->root = std::make_unique<Vxgc::GCRoot>(m_gc, &e->context, sizeof e->context);
  e->prev = m_pLastContext;
  if (m_pLastContext != nullptr)
    m_pLastContext->next = e;
  else
    m_pFirstContext = e;
  m_pLastContext = e;
  // The back pointer lets removeContext unlink without a search, and its being null means "not
  // listed".
  context->m_listElement = e;
}

// Unlinks in constant time. A context at either end has no neighbour there, so the table's head or
// tail pointer is rewritten instead. Calling it for an unlisted context does nothing.
void SecurityContextTable::removeContext(SecurityContext* context) {
  SecurityContextListElt* e = context->m_listElement;
  if (e == nullptr) return;
  (e->prev != nullptr ? e->prev->next : m_pFirstContext) = e->next;
  (e->next != nullptr ? e->next->prev : m_pLastContext) = e->prev;
  context->m_listElement = nullptr;
  // The cached pointers are not roots. Once the element is gone nothing here keeps the context
  // alive, so a cache naming it must be cleared; the next getPlayerUIContext or getRuntimeContext
  // call then looks for or makes another.
  if (m_playerUIContext == context) m_playerUIContext = nullptr;
  if (m_runtimeContext == context) m_runtimeContext = nullptr;
  delete e;
}

void SecurityContextTable::addDomain(SecurityDomain* domain) {
  auto* e = new SecurityDomainListElt;
  e->domain = domain;
  e->root = std::make_unique<Vxgc::GCRoot>(m_gc, &e->domain, sizeof e->domain);
  e->prev = m_pLastDomain;
  if (m_pLastDomain != nullptr)
    m_pLastDomain->next = e;
  else
    m_pFirstDomain = e;
  m_pLastDomain = e;
  domain->m_listElement = e;
}

// Works as removeContext does, but no domain is cached in the table, so unlinking is enough.
// ~SecurityDomain also comes here when the domain is still listed.
void SecurityContextTable::removeDomain(SecurityDomain* domain) {
  SecurityDomainListElt* e = domain->m_listElement;
  if (e == nullptr) return;
  (e->prev != nullptr ? e->prev->next : m_pFirstDomain) = e->next;
  (e->next != nullptr ? e->next->prev : m_pLastDomain) = e->prev;
  domain->m_listElement = nullptr;
  delete e;
}

std::vector<Vxgc::GCObject*> SecurityContextTable::getDomainGlobalObjects() const {
  std::vector<Vxgc::GCObject*> objects;
  for (SecurityDomainListElt* e = m_pFirstDomain; e != nullptr; e = e->next) {
    if (Vxgc::GCObject* object = e->domain->m_globalObject.get()) objects.push_back(object);
  }
  return objects;
}

void SecurityContextTable::clearDomainGlobalObjects() {
  for (SecurityDomainListElt* e = m_pFirstDomain; e != nullptr; e = e->next) {
    // The player-UI domain made by getPlayerUIContext carries the all-access flag and so keeps its
    // object.
    if (!e->domain->m_allAccess) e->domain->m_globalObject = nullptr;
  }
}

void SecurityContextTable::replaceInheritedObject(
    Vxgc::GCObject* obj, const std::function<Vxgc::GCObject*(ScriptPlayer*)>& objectOfMovie) {
  if (obj == nullptr) return;
  for (SecurityContextListElt* e = m_pFirstContext; e != nullptr; e = e->next) {
    SecurityContext* context = e->context;
    if (context->m_inheritedObject.get() != obj) continue;
    ScriptPlayer* movie = context->getScriptPlayer();
    // An empty std::function would throw when called, so it is tested along with the movie.
    Vxgc::GCObject* own = movie != nullptr && objectOfMovie ? objectOfMovie(movie) : nullptr;
    // If the movie still hands out obj itself, storing it again would keep the very object being
    // replaced, so the context gets null.
    context->m_inheritedObject = own == obj ? nullptr : own;
  }
}

void SecurityContextTable::dropDomainCaches() {
  for (SecurityDomainListElt* e = m_pFirstDomain; e != nullptr; e = e->next) e->domain->deleteCallbacks();
}

void SecurityContextTable::clearDomainScriptObjects() {
  for (SecurityDomainListElt* e = m_pFirstDomain; e != nullptr; e = e->next) {
    e->domain->m_scriptRefA = nullptr;
    e->domain->m_scriptRefB = nullptr;
  }
}

// ---- sandbox types and domains ----

bool SecurityContextTable::isPlayerUIURL(const char* url) const {
  if (url == nullptr || m_globClass == nullptr) return false;
  const std::string& prefix = m_globClass->playerUIPrefix;
  // The comparison is by prefix and heeds case. An empty prefix must be ruled out first, because
  // strncmp over zero characters reports equality and every URL would then count as player UI.
  return !prefix.empty() && std::strncmp(url, prefix.c_str(), prefix.size()) == 0;
}

// Only the answer 3 from the trust lists counts as trusted. Without globals, a core or its utility
// lock the answer is false, and chooseSandboxType goes on to the request and the version.
bool SecurityContextTable::isTrustedLocation(const char* url) const {
  CoreGlobals* core = m_globClass != nullptr ? m_globClass->core : nullptr;
  // The globals' trust lists exist while their services run.
  if (core != nullptr && core->m_utilityLock != nullptr && core->checkTrustedLocation(url, fileURLToPath) == 3)
    return true;
  // The settings store of this platform keeps no trusted locations.
  return false;
}

// chooseSandboxType compares this with 3 alone; any other value, including the 0 given without
// globals, leaves old local movies in localWithFile.
std::int32_t SecurityContextTable::defaultLocalState() const {
  const std::int32_t configured = m_globClass != nullptr ? m_globClass->defaultLocalState : 0;
  // Without a configured value the settings store decides; this platform's
  // store keeps no local-file state (0).
  return configured;
}

// The tests run from strongest to weakest: no enforcement or a trusted place, then the movie's
// request, then its version. An enforced, untrusted file movie of version 7 without a network
// request becomes localTrusted if the default state is 3 and localWithFile otherwise; at version 8
// the default state is no longer asked.
std::int32_t SecurityContextTable::chooseSandboxType(const UrlResolution& url, std::int32_t swfVersion,
                                                     std::int32_t sandboxRequest) {
  LocalSecurityEnforcement fallback{true, false, false};
  const bool enforced =
      readLocalSecurityEnforcement(m_globClass != nullptr ? m_globClass->enforcementRecord() : fallback);
  if (url.m_protocol == UrlResolution::kFile) {
    if (!enforced || isTrustedLocation(url.m_url.text())) return ScriptSecurityContext::kLocalTrusted;
    if (sandboxRequest == kRequestNetwork) return ScriptSecurityContext::kLocalWithNetwork;
    if (swfVersion >= 8) return ScriptSecurityContext::kLocalWithFile;
    return defaultLocalState() == 3 ? ScriptSecurityContext::kLocalTrusted : ScriptSecurityContext::kLocalWithFile;
  }
  // App-storage URLs follow the same steps as files, except that the trusted locations are not
  // consulted.
  if (url.m_protocol == UrlResolution::kAppStorage) {
    if (!enforced) return ScriptSecurityContext::kLocalTrusted;
    if (sandboxRequest == kRequestNetwork) return ScriptSecurityContext::kLocalWithNetwork;
    if (swfVersion >= 8) return ScriptSecurityContext::kLocalWithFile;
    return defaultLocalState() == 3 ? ScriptSecurityContext::kLocalTrusted : ScriptSecurityContext::kLocalWithFile;
  }
  // Request and version play no part for other protocols: app URLs are application content and the
  // rest is remote.
  return url.m_protocol == UrlResolution::kApp ? ScriptSecurityContext::kApplication : ScriptSecurityContext::kRemote;
}

SecurityDomain* SecurityContextTable::findOrCreateDomain(const UrlResolution& url, std::int32_t sandboxType,
                                                         bool exact, ScriptPlayer* owner, bool matchOwner,
                                                         const void* rootOwner) {
  // A movie with domains of its own: a fresh domain without a callout,
  // listed nowhere, so no lookup ever shares it.
  if (owner != nullptr && owner->m_isolatedDomain)
    return new (m_gc) SecurityDomain(m_globClass, this, sandboxType, url, exact);
  const char* text = url.m_url.text();
  // A caller that wants owner matching but has no root owner can share with nobody, so the search
  // is skipped and a new domain is made.
  if (!(matchOwner && rootOwner == nullptr)) {
    for (SecurityDomainListElt* e = m_pFirstDomain; e != nullptr; e = e->next) {
      SecurityDomain* domain = e->domain;
      // Sandbox type and exactness are part of a domain's identity. One site can therefore have
      // several domains, for example an exact one and a legacy one for a version 6 movie.
      if (domain->m_sandboxType != sandboxType || domain->m_exact != exact) continue;
      if (!domain->matchesURL(text, exact)) continue;
      // Exact domains keep https apart from other schemes, even where matchesURL accepts the host.
      // Legacy domains skip this test.
      if (exact && startsWithHttps(text) != startsWithHttps(domain->m_url.m_url.text())) continue;
      if (matchOwner && domain->getRootOwner(*this) != rootOwner) continue;
      return domain;
    }
  }
  auto* domain = new (m_gc) SecurityDomain(m_globClass, this, sandboxType, url, exact);
  // Recorded on the domain so that getRootOwner finds it at once in later searches, before any
  // context refers to this domain.
  if (matchOwner && rootOwner != nullptr) domain->m_rootOwner.set(rootOwner);
  // The callout goes on before the domain is listed, since matchesURL asks it during searches.
  domain->attachCalloutForSandbox(m_dudCore);
  addDomain(domain);
  return domain;
}

// Goes through the same search as contexts do, so policy files loaded for a host and remote exact
// content from it share one domain.
SecurityDomain* SecurityContextTable::getDomainForHost(const char* hostText) {
  if (hostText == nullptr) return nullptr;
  SpraxString text(hostText);
  hostToHttpURL(text);
  UrlResolution url;
  url.resolve(text.text(), nullptr, false);
  if (url.m_protocol != UrlResolution::kHttp && url.m_protocol != UrlResolution::kFtp) return nullptr;
  return findOrCreateDomain(url, ScriptSecurityContext::kRemote, true, nullptr, false, nullptr);
}

// ---- contexts ----

SecurityContext* SecurityContextTable::newContext(const UrlResolution& url) {
  return new (m_gc) SecurityContext(this, url);
}

// Changes the context in place, so pointers already held to it stay good. Host contexts are made
// by findOrCreateHostContext as version 5 with a local-file request; the sandbox chosen then may
// not suit the movie now taking over, and the two tests below put that right.
void SecurityContextTable::adoptHostContext(SecurityContext* context, const UrlResolution& url,
                                            std::int32_t swfVersion, bool isAS3, std::int32_t sandboxRequest,
                                            ScriptPlayer* owner) {
  context->setSwfVersion(swfVersion);
  context->m_isHostContext = false;
  context->m_isAS3 = isAS3;
  if (owner != nullptr) context->setScriptPlayer(owner);
  // A host context never asked for network access, so a movie that does ask is moved to the
  // localWithNetwork domains here. Versions up to 6 also need the legacy domain.
  if (context->getSandboxType() == ScriptSecurityContext::kLocalWithFile && sandboxRequest == kRequestNetwork) {
    context->m_exactDomain =
        findOrCreateDomain(url, ScriptSecurityContext::kLocalWithNetwork, true, owner, false, nullptr);
    context->m_legacyDomain =
        swfVersion <= 6 ? findOrCreateDomain(url, ScriptSecurityContext::kLocalWithNetwork, false, owner, false,
                                             nullptr)
                        : nullptr;
  }
  // Version 5 may have been trusted through the default local state alone. With that state at 3,
  // an enforced and untrusted file taken over by a version 10 movie is chosen again and drops to
  // localWithFile; a file in a trusted location stays as it is.
  if (context->getSandboxType() == ScriptSecurityContext::kLocalTrusted && swfVersion > 8) {
    const std::int32_t sandbox = chooseSandboxType(url, swfVersion, sandboxRequest);
    if (sandbox != ScriptSecurityContext::kLocalTrusted) {
      context->m_exactDomain = findOrCreateDomain(url, sandbox, true, owner, false, nullptr);
      // Legacy domains serve versions below 7, and this branch is for versions above 8.
      context->m_legacyDomain = nullptr;
    }
  }
}

// Finds a context by exact URL text or makes one. Null has two meanings: an existing context
// conflicts with the request, or nothing was found and the arguments do not allow making one.
SecurityContext* SecurityContextTable::lookupOrCreate(const UrlResolution& url, std::int32_t swfVersion, bool isAS3,
                                                      bool hostContext, std::int32_t sandboxRequest,
                                                      ScriptPlayer* owner, bool matchOwner, const void* rootOwner,
                                                      bool noLookup) {
  // An unknown request or version 0 turns the call into a plain lookup, which findOrCreateContext
  // and getImportContext use for their first step.
  const bool canCreate = sandboxRequest != kRequestUnknown && swfVersion != 0;
  if (!noLookup) {
    for (SecurityContextListElt* e = m_pFirstContext; e != nullptr; e = e->next) {
      SecurityContext* context = e->context;
      // A clone has the same URL as its source and must not be handed out in its place.
      if (context->m_isClone || std::strcmp(context->m_url.m_url.text(), url.m_url.text()) != 0) continue;
      // The host is content with an ordinary context. The reverse case, a movie meeting a host
      // context, converts it below.
      if (hostContext && !context->m_isHostContext) return context;
      if (canCreate && !hostContext && context->m_isHostContext) {
        adoptHostContext(context, url, swfVersion, isAS3, sandboxRequest, owner);
        return context;
      }
      if (swfVersion != 0 && swfVersion != context->m_swfVersion) {
        // A shared context's version only rises: a request for 9 lifts a version 6 context to 9,
        // and a later request for 6 leaves it at 9.
        if (swfVersion > context->m_swfVersion) context->setSwfVersion(swfVersion);
        return context;
      }
      // Two script kinds cannot share one context, and the request is refused instead of making a
      // second context for the URL.
      if (canCreate && isAS3 != context->m_isAS3) return nullptr;
      if (isFileOrAppStorage(url) && sandboxRequest != kRequestUnknown) {
        const std::int32_t sandbox = context->getSandboxType();
        // Local-file and network rights exclude each other, so a request for one is refused when
        // the context already has the other. A localTrusted context passes both tests.
        if (sandboxRequest == kRequestLocalFile && sandbox == ScriptSecurityContext::kLocalWithNetwork)
          return nullptr;
        if (sandboxRequest == kRequestNetwork && sandbox == ScriptSecurityContext::kLocalWithFile) return nullptr;
      }
      // Another owner's context is no conflict. The search goes on, and a new context for the same
      // URL may follow.
      if (matchOwner && context->m_rootOwner.get() != rootOwner) continue;
      return context;
    }
  }
  if (!canCreate) return nullptr;

  const std::int32_t sandbox = chooseSandboxType(url, swfVersion, sandboxRequest);
  SecurityDomain* exact = findOrCreateDomain(url, sandbox, true, owner, matchOwner, rootOwner);
  // Only versions below 7 use the looser, non-exact domain; later ones leave it null.
  SecurityDomain* legacy =
      swfVersion < 7 ? findOrCreateDomain(url, sandbox, false, owner, matchOwner, rootOwner) : nullptr;
  SecurityContext* context = newContext(url);
  context->m_exactDomain = exact;
  context->m_legacyDomain = legacy;
  context->setSwfVersion(swfVersion);
  context->m_isAS3 = isAS3;
  context->m_isHostContext = hostContext;
  if (owner != nullptr) context->setScriptPlayer(owner);
  // Listing comes last, so searches meet the context only once its domains, version and flags are
  // set.
  addContext(context);
  return context;
}

SecurityContext* SecurityContextTable::getSecurityContext(const UrlResolution& url, std::int32_t swfVersion,
                                                          bool isAS3, std::int32_t sandboxRequest,
                                                          ScriptPlayer* owner, bool matchOwner,
                                                          const void* rootOwner, bool noLookup) {
  if (isPlayerUIURL(url.m_url.text())) return getPlayerUIContext();
  return lookupOrCreate(url, swfVersion, isAS3, false, sandboxRequest, owner, matchOwner, rootOwner, noLookup);
}

// The first call only looks, so an existing context comes back with its version and host flag
// untouched. The second skips the search that has just failed, and the media mark goes on new
// contexts alone.
SecurityContext* SecurityContextTable::findOrCreateContext(const UrlResolution& url, std::int32_t swfVersion) {
  if (isPlayerUIURL(url.m_url.text())) return getPlayerUIContext();
  if (SecurityContext* existing =
          lookupOrCreate(url, 0, false, false, kRequestUnknown, nullptr, false, nullptr, false))
    return existing;
  SecurityContext* context = lookupOrCreate(url, swfVersion != 0 ? swfVersion : 5, false, false, kRequestLocalFile,
                                            nullptr, false, nullptr, true);
  if (context != nullptr) context->m_isMedia = true;
  return context;
}

// Looks and makes in one call with a real version and request, so unlike findOrCreateContext it
// turns a matching host context into an ordinary one.
SecurityContext* SecurityContextTable::findOrCreateDefaultContext(const UrlResolution& url) {
  if (isPlayerUIURL(url.m_url.text())) return getPlayerUIContext();
  return lookupOrCreate(url, 5, false, false, kRequestLocalFile, nullptr, false, nullptr, false);
}

SecurityContext* SecurityContextTable::findOrCreateHostContext(const UrlResolution& url) {
  if (isPlayerUIURL(url.m_url.text())) return getPlayerUIContext();
  return lookupOrCreate(url, 5, false, true, kRequestLocalFile, nullptr, false, nullptr, false);
}

SecurityContext* SecurityContextTable::createDynamicContext(SecurityContext* parent, bool asMedia, bool isAS3,
                                                            ScriptPlayer* owner) {
  if (parent == nullptr) return nullptr;
  SpraxString text(parent->m_url.m_url.text());
  text.append("/[[DYNAMIC]]/");
  text.appendInt(m_nextDynamicId++, 10);
  UrlResolution url;
  url.resolve(text.text(), nullptr, false);
  SecurityContext* context = newContext(url);
  context->setSwfVersion(parent->m_swfVersion);
  context->m_isAS3 = isAS3;
  // Sharing the parent's domain object, instead of finding one by URL, puts the content in the
  // parent's site whatever its sandbox type.
  context->m_exactDomain = parent->m_exactDomain.get();
  context->m_isDynamic = true;
  context->m_parent = parent;
  context->m_isMedia = asMedia;
  if (owner != nullptr) context->setScriptPlayer(owner);
  addContext(context);
  return context;
}

bool SecurityContextTable::matchImportPattern(const char* text, std::int32_t& wholeEnd, std::int32_t& groupEnd) {
  if (m_pImportRegex == nullptr) {
    const char* error = nullptr;
    int offset = 0;
    // The extended flag makes the blanks in the pattern mere layout; they match nothing.
    m_pImportRegex = regex_compile("^ ( [A-Za-z0-9]+ : /* ) [^/]+ /", REGEX_EXTENDED, &error, &offset, nullptr);
    if (m_pImportRegex == nullptr) return false;
  }
  int offsets[10] = {};
  const int count = regex_exec(m_pImportRegex, nullptr, text, int(std::strlen(text)), 0, 0, offsets, 10);
  // Two means the whole match and its one group were both set. The offsets come in start and end
  // pairs, so the ends are at 1 and 3.
  if (count != 2) return false;
  wholeEnd = offsets[1];
  groupEnd = offsets[3];
  return true;
}

SecurityContext* SecurityContextTable::getImportContext(SecurityContext* loaderContext,
                                                        const UrlResolution& loadedURL, bool asMedia,
                                                        ScriptPlayer* owner) {
  if (loaderContext == nullptr) return nullptr;
  const char* loaderText = loaderContext->m_url.m_url.text();
  const char* loadedText = loadedURL.m_url.text();
  std::int32_t loaderEnd = 0, loaderGroup = 0, loadedEnd = 0, loadedGroup = 0;
  if (!matchImportPattern(loaderText, loaderEnd, loaderGroup) || loaderEnd <= 4) return nullptr;
  if (!matchImportPattern(loadedText, loadedEnd, loadedGroup) || loadedGroup <= 4) return nullptr;

  std::string text(loaderText, std::size_t(loaderEnd));
  text += "[[IMPORT]]/";
  text += loadedText + loadedGroup;
  UrlResolution url;
  url.resolve(text.c_str(), nullptr, false);
  // A plain lookup, so loading the same content again from the same host finds the earlier import
  // context.
  if (SecurityContext* existing =
          lookupOrCreate(url, 0, false, false, kRequestUnknown, nullptr, false, nullptr, false))
    return existing;
  SecurityContext* context = newContext(url);
  context->setSwfVersion(loaderContext->m_swfVersion);
  context->m_isAS3 = true;
  context->m_exactDomain = loaderContext->m_exactDomain.get();
  context->m_useAlternateURL = true;
  // The context's own URL is the joined one, so the address the content really came from is kept
  // here.
  context->m_alternateURL = loadedURL;
  context->m_isMedia = asMedia;
  if (owner != nullptr) context->setScriptPlayer(owner);
  addContext(context);
  return context;
}

// Copies the version and the exact-settings flag straight across instead of calling setSwfVersion,
// so the clone starts with the source's own values. It shares both domains, but the script player
// is not carried over.
SecurityContext* SecurityContextTable::createCloneContext(SecurityContext* source) {
  if (source == nullptr) return nullptr;
  SecurityContext* context = newContext(source->m_url);
  context->m_swfVersion = source->m_swfVersion;
  context->m_exactSettings = source->m_exactSettings;
  context->m_isAS3 = source->m_isAS3;
  context->m_isHostContext = source->m_isHostContext;
  context->m_exactDomain = source->m_exactDomain.get();
  context->m_legacyDomain = source->m_legacyDomain.get();
  // This flag keeps the clone out of lookupOrCreate and SecurityDomain::getRootOwner.
  context->m_isClone = true;
  context->m_isMedia = false;
  context->m_origin = source;
  addContext(context);
  return context;
}

SecurityContext* SecurityContextTable::getPlayerUIContext() {
  if (m_playerUIContext != nullptr) return m_playerUIContext;
  UrlResolution url;
  url.resolve(m_globClass != nullptr ? m_globClass->playerUIPrefix.c_str() : "", nullptr, false);
  // Made directly, not by findOrCreateDomain, because an ordinary domain never matches the
  // player-UI prefix and this one needs the all-access flag.
  auto* domain = new (m_gc) SecurityDomain(m_globClass, this, ScriptSecurityContext::kRemote, url, true);
  domain->m_allAccess = true;
  addDomain(domain);
  SecurityContext* context = newContext(url);
  context->m_exactDomain = domain;
  // Version 7 is the lowest that does without a legacy domain, and none is made here.
  context->setSwfVersion(7);
  addContext(context);
  m_playerUIContext = context;
  return context;
}

SecurityContext* SecurityContextTable::getRuntimeContext(zemplar::PlayerDudCore* core) {
  if (m_runtimeContext != nullptr) return m_runtimeContext;
  UrlResolution url;
  url.resolve(kRuntimeURL, nullptr, false);
  // Made through the ordinary lookup, so later requests for this URL find the same context.
  SecurityContext* context = getSecurityContext(url, 10, true, kRequestLocalFile, nullptr, false, nullptr, false);
  if (context == nullptr) return nullptr;
  if (SecurityDomain* domain = context->getSecurityDomain(SecurityContext::kDomainByVersion))
    domain->setRuntimeDecisionCallout(core);
  m_runtimeContext = context;
  return context;
}
