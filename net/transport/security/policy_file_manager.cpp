// net/transport/security/policy_file_manager.cpp: fetching, applying and
// deciding with cross-domain and socket policy files.
#include "net/transport/security/policy_file_manager.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "net/transport/security/policy_file_socket.h"
#include "net/transport/security/security_context.h"
#include "net/transport/security/security_context_table.h"
#include "net/transport/url/http_headers.h"
#include "platform/host/clock.h"
#include "player/core/c_string_utils.h"
#include "player/core/core_player.h"

namespace {

// The comparison runs on c_str(), so text after an embedded NUL is ignored.
bool equalNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

bool hasPrefixNoCase(const std::string& text, const char* prefix) {
  return skipPrefixIgnoreCase(text.c_str(), prefix) != nullptr;
}

std::int64_t policyClock() { return getMillisecondClock(); }

// The file's URL for log lines: the final URL once known.
const char* shownURL(const PolicyFile& file) {
  return (file.m_finalURL.empty() ? file.m_url : file.m_finalURL).c_str();
}

std::string socketURL(const std::string& host, std::int32_t port) {
  return "xmlsocket://" + host + ":" + std::to_string(port);
}

// The URL normalised when it can be; the text itself otherwise.
std::string normalizedOrSame(const char* text) {
  std::string out;
  if (text != nullptr && normalizePolicyURL(text, out)) return out;
  return text != nullptr ? text : "";
}

bool isPolicyContentType(const std::string& type) {
  return equalNoCase(type, "text/x-cross-domain-policy") || equalNoCase(type, "text/cross-domain-policy");
}

// The Content-Type without parameters and surrounding blanks.
std::string bareContentType(const std::string& value) {
  // Without a ';', find gives npos and substr keeps the whole value. "text/xml; charset=utf-8"
  // becomes "text/xml"; a value of blanks alone becomes empty.
  std::string type = value.substr(0, value.find(';'));
  const std::size_t start = type.find_first_not_of(" \t");
  if (start == std::string::npos) return std::string();
  const std::size_t end = type.find_last_not_of(" \t");
  return type.substr(start, end - start + 1);
}

}  // namespace

PolicyFileManager::PolicyFileManager(CorePlayer* player, SecurityContextTable* table, zemplar::DudCore* core)
    : m_pCorePlayer(player), m_table(table), m_core(core) {}

PolicyFileManager::~PolicyFileManager() {
  // Sockets first: their files are about to go.
  for (auto& socket : m_sockets) socket->abandon();
  m_sockets.clear();
  m_files.clear();
}

// Without a player this is false, so the manager keeps working on its own.
bool PolicyFileManager::shuttingDown() const {
  return m_pCorePlayer != nullptr && (m_pCorePlayer->m_closing || m_pCorePlayer->m_aborted);
}

// The observer gets the full argument list with nulls as empty strings. The player gets exactly
// four arguments, the absent ones empty.
void PolicyFileManager::log(std::int32_t level, std::int32_t id, std::initializer_list<const char*> args) {
  const std::vector<const char*> list(args);
  if (m_logObserver) {
    std::vector<std::string> texts;
    for (const char* a : list) texts.emplace_back(a != nullptr ? a : "");
    m_logObserver(level, id, texts);
  }
  if (m_pCorePlayer == nullptr) return;
  auto arg = [&](std::size_t i) { return i < list.size() && list[i] != nullptr ? list[i] : ""; };
  m_pCorePlayer->logPolicyFileMessage(level, id, true, arg(0), arg(1), arg(2), arg(3));
}

// ---- requests ----

void PolicyFileManager::askPolicyFiles(std::unique_ptr<SecurityCallbackData> request) {
  if (!request) return;
  auto r = std::make_unique<PolicyRequest>();
  r->m_requesterURL = normalizedOrSame(request->m_sourceURL.c_str());
  if (!request->m_socketHost.empty()) {
    r->m_targetURL = socketURL(request->m_socketHost, request->m_socketPort);
    r->m_port = request->m_socketPort;
  } else {
    // A target that climbs above its host normalises to nothing: no file
    // governs it.
    std::string target;
    if (normalizePolicyURL(request->m_targetURL.c_str(), target)) r->m_targetURL = target;
    r->m_needsData = true;
    r->m_needsHeaders = request->m_hasHeaders;
    r->m_headerNames = request->m_headerNames;
  }
  r->m_traceName = r->m_targetURL;
  r->m_traceText = r->m_requesterURL;
  r->m_callback = std::move(request);
  processRequest(std::move(r));
}

// A refusal is traced before the completion runs, and not during shutdown. A request whose
// callback has already been moved out is dropped silently.
void PolicyFileManager::complete(std::unique_ptr<PolicyRequest> request, bool allowed) {
  if (!request || !request->m_callback) return;
  if (!allowed && !shuttingDown() && m_pCorePlayer != nullptr)
    m_pCorePlayer->traceSecurityEvent(request->m_traceName.c_str(), request->m_traceText.c_str(), 0);
  request->m_callback->complete(allowed);
}

void PolicyFileManager::queueOn(PolicyFile* file, std::unique_ptr<PolicyRequest> request) {
  file->m_waiting.push_back(std::move(request));
}

// The queue is swapped out first because processRequest may queue a request on this same file
// again; such a request then waits for the next run instead of extending this loop.
void PolicyFileManager::runWaiting(PolicyFile* file) {
  std::deque<std::unique_ptr<PolicyRequest>> waiting;
  waiting.swap(file->m_waiting);
  for (auto& request : waiting) processRequest(std::move(request));
}

// Removing a failed file is what permits another fetch, since until then it still counts as seen.
// Files with waiting requests stay, or those requests would be destroyed unanswered. The test is
// equivalent to an age of at least kFailureMemory.
void PolicyFileManager::forgetFailedFiles() {
  const std::int64_t t = policyClock();
  m_files.remove_if([t](const std::unique_ptr<PolicyFile>& file) {
    return file->m_state == PolicyFile::kFailed && t - file->m_failTime > kFailureMemory - 1 &&
           file->m_waiting.empty();
  });
}

// Matches the requested or the final URL in whatever state the file is, so failed and invalid
// files are found too.
PolicyFile* PolicyFileManager::findURLFile(const std::string& url) const {
  for (const auto& file : m_files) {
    if (!file->m_isSocket && (equalNoCase(file->m_url, url) || equalNoCase(file->m_finalURL, url)))
      return file.get();
  }
  return nullptr;
}

// Does not look for an existing file; callers do that first. The file starts as kNew and poll
// fetches it. It goes to the front of the list, so a loop already running over m_files does not
// reach it.
PolicyFile* PolicyFileManager::addURLFile(const std::string& url, SecurityDomain* domain, bool explicitFile) {
  auto file = std::make_unique<PolicyFile>(this, m_pCorePlayer, m_table->m_gc, domain);
  file->m_url = url;
  file->m_scope = getPolicyScope(url);
  file->m_isMaster = equalNoCase(url, getMasterURL(url));
  file->m_explicit = explicitFile;
  PolicyFile* made = file.get();
  m_files.push_front(std::move(file));
  return made;
}

// The scope leaves out the port, so a file served on one port can govern other ports of the host.
// An invalid address is left unset: startFetch then connects by host name and
// updateSocketAddresses fills the address in. Only files that were not explicitly requested have a
// time limit.
PolicyFile* PolicyFileManager::addSocketFile(const std::string& host, std::int32_t port,
                                             const PlatformSocketAddress& address, SecurityDomain* domain,
                                             bool explicitFile) {
  auto file = std::make_unique<PolicyFile>(this, m_pCorePlayer, m_table->m_gc, domain);
  file->m_isSocket = true;
  file->m_url = socketURL(host, port);
  file->m_scope = "xmlsocket://" + host;
  file->m_host = host;
  file->m_port = port;
  if (address.isValid()) file->m_address = PlatformSocketAddress::initWithPort(address, port);
  file->m_isMaster = port == m_masterPort;
  file->m_explicit = explicitFile;
  file->m_timeoutEnabled = !explicitFile;
  PolicyFile* made = file.get();
  m_files.push_front(std::move(file));
  return made;
}

// Decides one request from the files known now, or queues it on a pending file. It is run afresh
// when that file settles, so it must tolerate repeated runs. r refers into request, so r must not
// be used once request has been moved away.
void PolicyFileManager::processRequest(std::unique_ptr<PolicyRequest> request) {
  if (!request) return;
  EntryScope scope(*this);
  PolicyRequest& r = *request;
  // Cleared on the first pass so that a request run again after waiting does not repeat its
  // opening log lines.
  const bool first = r.m_firstCheck;
  r.m_firstCheck = false;
  if (r.m_needsData && first && !r.m_quiet) log(0, 93, {r.m_targetURL.c_str(), r.m_requesterURL.c_str()});
  if (r.m_needsHeaders) {
    // A header request that names no headers is refused outright; an empty list would otherwise
    // match any set of patterns.
    if (r.m_headerNames.empty()) return complete(std::move(request), false);
    if (first && !r.m_quiet) log(0, 94, {r.m_targetURL.c_str(), r.m_requesterURL.c_str()});
  }
  // Only the outermost entry may forget files; a nested call can come from a loop over m_files,
  // such as the one in poll, which still holds a position in the list.
  if (m_depth == 1) forgetFailedFiles();

  ScriptSecurityContext* context = r.m_callback != nullptr ? r.m_callback->m_context : nullptr;
  std::string requester = "*";
  // Local-with-network content is matched as "*" because it has no site domain to compare; any
  // other context, or none, uses the domain of its URL.
  if (context == nullptr || context->sandboxType() != ScriptSecurityContext::kLocalWithNetwork) {
    requester = r.m_requesterURL;
    CorePlayer::urlToDomain(requester, true);
  }
  const bool insecure = !hasPrefixNoCase(r.m_requesterURL, "https:");

  std::string host;
  std::int32_t port = 0;
  const bool socket = parseSocketURL(r.m_targetURL.c_str(), host, port);
  SecurityDomain* domain = m_table->getDomainForHost(socket ? host.c_str() : r.m_targetURL.c_str());
  if (domain == nullptr) return complete(std::move(request), false);

  if (socket) {
    // Borrows the address the domain already has, with this request's port, so that files can be
    // matched by address below.
    if (!r.m_address.isValid() && domain->m_address.isValid()) {
      r.m_address = PlatformSocketAddress::initWithPort(domain->m_address, r.m_port);
      r.m_addressState = 2;
    }
    // A new connect has just resolved the host. Failed files that never got an address are dropped
    // at once, so a fresh fetch can use the address instead of waiting for the failure to be
    // forgotten.
    if (first && r.m_addressState == 1 && m_depth == 1) {
      m_files.remove_if([&host](const std::unique_ptr<PolicyFile>& file) {
        return file->m_isSocket && file->m_state == PolicyFile::kFailed && file->m_host == host &&
               !file->m_address.isValid() && file->m_waiting.empty();
      });
    }
    // For sockets the host's master file must settle before anything else is consulted, because it
    // decides the meta policy that ensureRequestedSocketFiles and the later fetch depend on.
    PolicyFile* master = getSocketMaster(host, r.m_address);
    if (master == nullptr) return complete(std::move(request), false);
    if (master->isPending()) {
      // A precheck must not wait: it reports 3 and the request ends here without its completion
      // being called.
      if (r.m_precheck) {
        if (r.m_precheckResult != nullptr) *r.m_precheckResult = 3;
        return;
      }
      return queueOn(master, std::move(request));
    }
    ensureRequestedSocketFiles(host, r.m_address, master);
  }

  const std::string master = socket ? r.m_targetURL : getMasterURL(r.m_targetURL);
  bool masterSeen = false;
  // Parts that were not asked for start out granted. Grants add up over the loop, so one file may
  // admit the data and another the headers.
  bool dataGranted = !r.m_needsData, headersGranted = !r.m_needsHeaders;
  bool readyDidNotGrant = false;
  PolicyFile* lastPending = nullptr;
  for (const auto& owned : m_files) {
    PolicyFile* file = owned.get();
    // A file known to be at another address is skipped before masterSeen is set, so the same URL
    // at a different address does not stop a new fetch.
    if (socket && file->m_isSocket && file->m_address.isValid() &&
        !PlatformSocketAddress::equalsIgnoringPort(file->m_address, r.m_address))
      continue;
    // Set in any state: a master that failed or was rejected still counts as seen, so it is not
    // fetched again for each request.
    if (equalNoCase(file->m_url, master) || equalNoCase(file->m_finalURL, master)) masterSeen = true;
    if (!file->governs(r.m_targetURL, socket, host)) continue;
    if (file->m_state == PolicyFile::kReady) {
      bool granted;
      if (socket) {
        granted = file->allows(PolicyFile::kAccess, requester.c_str(), insecure, nullptr, r.m_port);
      } else {
        if (!dataGranted) dataGranted = file->allows(PolicyFile::kAccess, requester.c_str(), insecure, nullptr, 0);
        if (!headersGranted)
          headersGranted = file->allows(PolicyFile::kHeaders, requester.c_str(), insecure, &r.m_headerNames, 0);
        granted = dataGranted && headersGranted;
      }
      // One sufficient grant ends the search, even when other governing files are still pending.
      if (granted) {
        if (!r.m_quiet) log(0, 87, {r.m_targetURL.c_str(), r.m_requesterURL.c_str(), shownURL(*file)});
        return complete(std::move(request), true);
      }
      // Remembered because a governing file that is ready and does not grant rules out the
      // same-domain fallback at the end.
      readyDidNotGrant = true;
    } else if (file->isPending()) {
      // Waiting on one pending file is enough: when it settles the request runs again from the top
      // and queues on the next pending one, if there is one.
      lastPending = file;
    }
  }

  if (r.m_precheck) {
    // The answer is unknown while a file is pending or the master has not been looked for. A
    // precheck starts no fetch to find out.
    if (lastPending != nullptr || !masterSeen) {
      if (r.m_precheckResult != nullptr) *r.m_precheckResult = 3;
      return;
    }
    log(3, 88, {r.m_targetURL.c_str(), r.m_requesterURL.c_str()});
    return complete(std::move(request), false);
  }
  if (lastPending != nullptr) return queueOn(lastPending, std::move(request));
  if (!masterSeen) {
    // The file on the target port is fetched only when the socket meta policy is "all"; under any
    // other value no further socket file is added here.
    if (socket && domain->m_socketMetaPolicy == kMetaPolicyAll) {
      PolicyFile* file = addSocketFile(host, port, r.m_address, domain, false);
      return queueOn(file, std::move(request));
    }
    // An unset meta policy also leads to a fetch, since the master file is where the policy may be
    // declared; only "none" prevents it.
    if (!socket && domain->m_metaPolicy != kMetaPolicyNone) {
      PolicyFile* file = addURLFile(master, domain, false);
      return queueOn(file, std::move(request));
    }
  }
  // Nothing more to fetch.
  if (socket && !r.m_address.isValid()) {
    log(3, 89, {r.m_targetURL.c_str()});
    return complete(std::move(request), false);
  }
  // A requester on the target's own host is refused here for ports from 1024 up, with its own
  // message, before the player's same-domain decision is reached.
  if (socket && r.m_port >= 1024 && equalNoCase(requester, host)) {
    log(3, 79, {r.m_traceName.c_str()});
    return complete(std::move(request), false);
  }
  // The same-domain decision is left to the player only when no governing file was ready.
  // Otherwise the files' refusal stands.
  if (readyDidNotGrant || m_pCorePlayer == nullptr || !r.m_callback) {
    log(3, 88, {r.m_targetURL.c_str(), r.m_requesterURL.c_str()});
    return complete(std::move(request), false);
  }
  // Only the callback is moved out; r itself is still owned by request, so its texts remain usable
  // for the log line.
  if (!m_pCorePlayer->decideSameDomainRequest(std::move(r.m_callback)))
    log(3, 88, {r.m_targetURL.c_str(), r.m_requesterURL.c_str()});
}

// ---- socket files ----

PolicyFile* PolicyFileManager::getSocketMaster(const std::string& host, const PlatformSocketAddress& address) {
  // Returns the host's file on the master port, making one if needed. A file without an address
  // matches any address, because its connection has not yet told where the host is. Duplicates are
  // passed over so that the file they repeat is found.
  for (const auto& file : m_files) {
    if (!file->m_isSocket || file->m_host != host || file->m_port != m_masterPort) continue;
    if (file->m_state == PolicyFile::kDuplicate) continue;
    if (!file->m_address.isValid() || PlatformSocketAddress::equalsIgnoringPort(file->m_address, address))
      return file.get();
  }
  bool explicitFile = false;
  // If loadPolicyFile named the master port itself, the new file counts as explicit, which turns
  // off its time limit and raises the level of its failure messages.
  for (const SocketPolicyRequest& request : m_socketRequests) {
    if (request.m_host == host && request.m_port == m_masterPort) explicitFile = true;
  }
  SecurityDomain* domain = m_table->getDomainForHost(host.c_str());
  if (domain == nullptr) return nullptr;
  return addSocketFile(host, m_masterPort, address, domain, explicitFile);
}

// Socket URLs given to loadPolicyFile become files only here, once a request for their host
// arrives and its master has settled. Each address gets its own file, so a host that moves has its
// requested files fetched again.
void PolicyFileManager::ensureRequestedSocketFiles(const std::string& host, const PlatformSocketAddress& address,
                                                   PolicyFile* master) {
  for (const SocketPolicyRequest& request : m_socketRequests) {
    if (request.m_host != host) continue;
    bool exists = false;
    for (const auto& file : m_files) {
      if (file->m_isSocket && file->m_host == host && file->m_port == request.m_port &&
          PlatformSocketAddress::equalsIgnoringPort(file->m_address, address)) {
        exists = true;
        break;
      }
    }
    if (exists) continue;
    SecurityDomain* domain = master != nullptr ? master->domain() : m_table->getDomainForHost(host.c_str());
    if (domain == nullptr) continue;
    PolicyFile* file = addSocketFile(host, request.m_port, address, domain, true);
    // Without the meta policy "all" the file is still added, but as invalid. It is then not
    // fetched, and its presence keeps a later pass for the same address from adding and logging it
    // again.
    if (master == nullptr || master->domain()->m_socketMetaPolicy != kMetaPolicyAll) {
      log(3, 82, {file->m_url.c_str(), metaPolicyName(domain->m_socketMetaPolicy)});
      file->m_state = PolicyFile::kInvalid;
    }
  }
}

// Records where a fetch made by host name really connected. It acts once per file: after the
// address is set, later calls return early.
void PolicyFileManager::updateSocketAddresses(PolicyFile* file, const PlatformSocketAddress& remote) {
  if (file == nullptr || !file->m_isSocket || file->m_state != PolicyFile::kFetching || file->m_socket == nullptr)
    return;
  if (file->m_address.isValid() || !remote.isValid()) return;
  file->m_address = remote;
  // Requests queued before the address was known receive it now, each with its own target port, so
  // that their next run compares files at the right address.
  for (auto& request : file->m_waiting) {
    request->m_address = PlatformSocketAddress::initWithPort(remote, request->m_port);
    request->m_addressState = 3;
  }
  SecurityDomain* domain = file->domain();
  // The socket meta policy belonged to the old address, so it is reset and must be established
  // again by what the new address serves.
  if (domain != nullptr && !PlatformSocketAddress::equalsIgnoringPort(domain->m_address, remote)) {
    domain->m_address = remote;
    domain->m_socketMetaPolicy = kMetaPolicyUnset;
    domain->m_socketMetaPolicyState = kMetaHowUnset;
  }
  // Another file with the same host, port and full address makes this one redundant. Its waiting
  // requests are not run yet; they run in onSocketPolicyLoaded and then find the other file.
  for (const auto& other : m_files) {
    if (other.get() == file || !other->m_isSocket) continue;
    if (other->m_host == file->m_host && other->m_port == file->m_port &&
        PlatformSocketAddress::equals(other->m_address, file->m_address)) {
      file->m_state = PolicyFile::kDuplicate;
      return;
    }
  }
}

// Takes the outcome of a socket fetch and settles the file. kFailed is for trouble reaching the
// file and is forgotten after a while; kInvalid is for a bad or rejected answer and stays. During
// shutdown nothing is settled and waiting requests get no answer.
void PolicyFileManager::onSocketPolicyLoaded(PolicyFile* file, bool ok, const char* data, std::int32_t length) {
  if (file == nullptr || shuttingDown()) return;
  EntryScope scope(*this);
  // The fetch slot is given back before the duplicate check, since duplicates took one as well.
  if (m_netConnectionsOutstanding > 0) --m_netConnectionsOutstanding;
  if (file->m_state == PolicyFile::kDuplicate) return runWaiting(file);
  SecurityDomain* domain = file->domain();
  const char* url = file->m_url.c_str();
  if (ok) {
    const bool parsed = file->parse(data, length);
    // The default comes after the parse, because applySiteControl only fills a policy that is
    // still unset; setting "all" earlier would shut out the file's own declaration.
    if (domain->m_socketMetaPolicy == kMetaPolicyUnset) {
      domain->m_socketMetaPolicy = kMetaPolicyAll;
      domain->m_socketMetaPolicyState = kMetaHowDefault;
    }
    // A master under "none" grants nothing even if it parsed well; the message appears only when
    // it held grants that are now ignored.
    if (file->m_isMaster && domain->m_socketMetaPolicy == kMetaPolicyNone) {
      file->m_state = PolicyFile::kInvalid;
      if (!file->m_accessEntries.empty()) log(3, 84, {url});
    } else if (parsed) {
      file->m_state = PolicyFile::kReady;
      log(0, 60, {url});
    } else {
      file->m_state = PolicyFile::kInvalid;
      log(file->m_explicit ? 3 : 2, 56, {url});
    }
  } else if (file->m_timedOut) {
    file->m_state = PolicyFile::kFailed;
    file->m_failTime = policyClock();
  } else if (file->m_socketError == 1) {
    log(3, 83, {url});
    file->m_state = PolicyFile::kInvalid;
  } else if (file->m_socketError == 2) {
    log(file->m_explicit ? 3 : 2, 56, {url});
    file->m_state = PolicyFile::kInvalid;
  } else {
    file->m_state = PolicyFile::kFailed;
    file->m_failTime = policyClock();
    if (file->m_explicit) log(3, 55, {url});
  }
  // Failures also settle the policy to "all", so an unreachable master does not block socket files
  // on other ports.
  if (domain->m_socketMetaPolicy == kMetaPolicyUnset) {
    domain->m_socketMetaPolicy = kMetaPolicyAll;
    domain->m_socketMetaPolicyState = kMetaHowDefault;
  }
  if (file->m_state == PolicyFile::kReady) {
    // kLoaded still counts as pending, so requests arriving before the next poll queue here as
    // well rather than being decided early.
    file->m_state = PolicyFile::kLoaded;  // its requests run at the next poll
    return;
  }
  runWaiting(file);
}

// ---- URL files ----

void PolicyFileManager::loadPolicyFile(const char* url, SecurityContext* context) {
  // Registers a policy file without fetching it: poll fetches URL files, and socket URLs are only
  // remembered for ensureRequestedSocketFiles. For sockets the first URL per host wins, so port
  // 5000 followed by port 6000 on one host keeps 5000.
  if (url == nullptr) return;
  std::string host;
  std::int32_t port = 0;
  if (parseSocketURL(url, host, port)) {
    for (const SocketPolicyRequest& request : m_socketRequests) {
      if (equalNoCase(request.m_host, host)) return;
    }
    m_socketRequests.push_back(SocketPolicyRequest{socketURL(host, port), host, port});
    return;
  }
  const std::string normalized = normalizedOrSame(url);
  // A failed file that is not yet forgotten also stops the call here, so repeated calls do not
  // force a new fetch.
  if (findURLFile(normalized) != nullptr) return;
  if (!CorePlayer::hasKnownScheme(normalized.c_str())) return;
  if (m_pCorePlayer != nullptr &&
      m_pCorePlayer->checkURLAccess(normalized.c_str(), context, CorePlayer::kAccessNetwork, false) !=
          CorePlayer::kAccessAllowed)
    return;
  SecurityDomain* domain = m_table->getDomainForHost(normalized.c_str());
  if (domain == nullptr) return;
  addURLFile(normalized, domain, true);
}

// Handles the meta policy a master file declares in its own text. Values are compared with case,
// unlike those in the HTTP header. An unknown or unsuitable value is logged and leaves the policy
// as it was.
void PolicyFileManager::applySiteControl(PolicyFile& file, const char* value) {
  const char* url = shownURL(file);
  if (!file.m_isMaster) {
    log(2, 72, {url});
    return;
  }
  const std::int32_t kind = file.getKind();
  std::int32_t meta;
  if (std::strcmp(value, "all") == 0) {
    meta = kMetaPolicyAll;
  } else if (std::strcmp(value, "by-content-type") == 0) {
    if (kind != PolicyFile::kKindHttp && kind != PolicyFile::kKindHttps) {
      log(3, 73, {url});
      return;
    }
    meta = kMetaPolicyByContentType;
  } else if (std::strcmp(value, "by-ftp-filename") == 0) {
    if (kind != PolicyFile::kKindFtp) {
      log(3, 74, {url});
      return;
    }
    meta = kMetaPolicyByFtpFilename;
  } else if (std::strcmp(value, "master-only") == 0) {
    meta = kMetaPolicyMasterOnly;
  } else if (std::strcmp(value, "none") == 0) {
    meta = kMetaPolicyNone;
  } else if (std::strcmp(value, "none-this-response") == 0) {
    log(3, 75, {url});
    return;
  } else {
    log(3, 76, {value, url});
    return;
  }
  SecurityDomain* domain = file.domain();
  // Sockets and URL files keep separate policies on the same domain, so a socket master does not
  // change what applies to URL files.
  std::int32_t& policy = file.m_isSocket ? domain->m_socketMetaPolicy : domain->m_metaPolicy;
  std::int32_t& how = file.m_isSocket ? domain->m_socketMetaPolicyState : domain->m_metaPolicyState;
  // The first value recorded stands. A differing file value is ignored, and this is logged only
  // when the earlier one came from an HTTP header.
  if (policy == kMetaPolicyUnset) {
    policy = meta;
    how = kMetaHowMasterFile;
  } else if (how == kMetaHowHeader && policy != meta) {
    log(3, 77, {url});
  }
}

// Reads a comma-separated list of meta policies. "none-this-response" affects only this file
// through the flag, while the other values set the policy of the whole domain.
void PolicyFileManager::applyMetaPolicyHeader(PolicyFile& file, const std::string& header, bool& thisResponseNone) {
  const char* url = shownURL(file);
  std::int32_t value = kMetaPolicyUnset;
  std::size_t at = 0;
  // The "<=" lets an empty header, or the empty piece after a final comma, run once as an empty
  // token, which is logged as unknown. at = end + 1 then passes the size and ends the loop.
  while (at <= header.size()) {
    while (at < header.size() && header[at] == ' ') ++at;
    std::size_t end = header.find(',', at);
    if (end == std::string::npos) end = header.size();
    const std::string token = header.substr(at, end - at);
    std::int32_t named = kMetaPolicyUnset;
    if (equalNoCase(token, "none-this-response")) {
      thisResponseNone = true;
    } else if (equalNoCase(token, "all")) {
      named = kMetaPolicyAll;
    } else if (equalNoCase(token, "by-content-type")) {
      named = kMetaPolicyByContentType;
    } else if (equalNoCase(token, "master-only")) {
      named = kMetaPolicyMasterOnly;
    } else if (equalNoCase(token, "none")) {
      named = kMetaPolicyNone;
    } else if (equalNoCase(token, "by-ftp-filename")) {
      log(3, 68, {url});
    } else {
      log(3, 67, {token.c_str(), url});
    }
    if (named != kMetaPolicyUnset) {
      if (value != kMetaPolicyUnset && value != named) {
        log(3, 69, {header.c_str(), url});
        // Contradicting tokens resolve to the larger value, which is the stricter one, whatever
        // their order in the header.
        value = std::max(value, named);
      } else {
        value = named;
      }
    }
    at = end + 1;
  }
  if (value == kMetaPolicyUnset) return;
  SecurityDomain* domain = file.domain();
  // An equal value is recorded again so that the header becomes its source; later conflicts are
  // then judged against a header.
  if (domain->m_metaPolicy == kMetaPolicyUnset || domain->m_metaPolicy == value) {
    domain->m_metaPolicy = value;
    domain->m_metaPolicyState = kMetaHowHeader;
    return;
  }
  log(3, 70, {header.c_str(), url, metaPolicyName(domain->m_metaPolicy)});
  // A stricter value an earlier header gave stays.
  if (domain->m_metaPolicyState == kMetaHowHeader && domain->m_metaPolicy > value) return;
  // Reached when the earlier value did not come from a header, or came from a header that was less
  // strict. In both cases this header replaces it.
  domain->m_metaPolicy = value;
  domain->m_metaPolicyState = kMetaHowHeader;
}

// Settles the URL file that was requested under this URL. Checks run from final URL to duplicates,
// headers, site and content, and finishURLFile then applies the domain's meta policy. Unknown URLs
// and calls during shutdown are ignored.
void PolicyFileManager::onURLPolicyLoaded(const char* requested, const char* finalURL, bool ok, const char* data,
                                          std::int32_t length, const HttpHeaders* headers) {
  if (shuttingDown() || requested == nullptr) return;
  EntryScope scope(*this);
  const std::string requestedURL = normalizedOrSame(requested);
  const std::string final = normalizedOrSame(finalURL != nullptr ? finalURL : requested);
  PolicyFile* file = nullptr;
  for (const auto& f : m_files) {
    if (!f->m_isSocket && equalNoCase(f->m_url, requestedURL)) {
      file = f.get();
      break;
    }
  }
  if (file == nullptr) return;
  if (!ok) {
    // A failure is logged only when some request was waiting for the file, but it is recorded
    // either way so the failure can age out.
    if (!file->m_waiting.empty()) log(file->m_explicit ? 3 : 2, 55, {requestedURL.c_str()});
    file->m_state = PolicyFile::kFailed;
    file->m_failTime = policyClock();
    return finishURLFile(file);
  }

  // Must come before the checks below: they use the scope, master flag and final URL as they are
  // after redirects.
  const bool scopeChanged = file->setFinalURL(final);
  SecurityDomain* domain = file->domain();
  const bool sameSite = CorePlayer::urlInDomainOf(final.c_str(), requestedURL.c_str(), true);
  bool duplicate = false;
  // If "/a.xml" redirects to "/b.xml", which is already listed, this file is the duplicate. Files
  // already marked as duplicates are skipped, so two copies cannot rule each other out.
  for (const auto& other : m_files) {
    if (other.get() == file || other->m_isSocket || other->m_state == PolicyFile::kDuplicate) continue;
    const bool sameURL = equalNoCase(other->m_url, file->m_url) || equalNoCase(other->m_url, file->m_finalURL) ||
                         (!other->m_finalURL.empty() && (equalNoCase(other->m_finalURL, file->m_url) ||
                                                         equalNoCase(other->m_finalURL, file->m_finalURL)));
    if (sameURL) duplicate = true;
  }

  const std::int32_t kind = file->getKind();
  const bool web = kind == PolicyFile::kKindHttp || kind == PolicyFile::kKindHttps;
  bool thisResponseNone = false;
  bool acceptableType = true;
  if (web) {
    if (headers == nullptr) {
      // The notice is logged once per manager, while the policy is set to "all" on each such load.
      if (!m_bHeaderAbsenceLogged) log(2, 63, {});
      m_bHeaderAbsenceLogged = true;
      domain->m_metaPolicy = kMetaPolicyAll;
      domain->m_metaPolicyState = kMetaHowNoHeaders;
    } else {
      std::string value;
      file->m_contentType = headers->getHeaderValue("Content-Type", value) ? bareContentType(value) : std::string();
      const std::string& type = file->m_contentType;
      acceptableType = hasPrefixNoCase(type, "text/") || equalNoCase(type, "application/xml") ||
                       equalNoCase(type, "application/xhtml+xml");
      std::string meta;
      if (headers->getHeaderValue("X-Permitted-Cross-Domain-Policies", meta) ||
          headers->getHeaderValue("Permitted-Cross-Domain-Policies", meta))
        applyMetaPolicyHeader(*file, meta, thisResponseNone);
    }
  }

  if (!sameSite) {
    log(3, 65, {requestedURL.c_str(), final.c_str()});
    file->m_state = PolicyFile::kInvalid;
  } else {
    if (scopeChanged) log(2, 64, {requestedURL.c_str(), final.c_str()});
    if (duplicate) {
      // The content is not parsed; waiting requests run again and meet the file this one repeats.
      file->m_state = PolicyFile::kDuplicate;
    } else if (thisResponseNone) {
      log(3, 71, {final.c_str()});
      file->m_state = PolicyFile::kInvalid;
    } else if (web && headers != nullptr && !acceptableType) {
      if (!file->m_contentType.empty())
        log(3, 61, {final.c_str(), file->m_contentType.c_str()});
      else
        log(3, 62, {final.c_str()});
      file->m_state = PolicyFile::kInvalid;
    } else if (!file->parse(data, length)) {
      file->m_state = PolicyFile::kInvalid;
      log(3, 56, {final.c_str()});
    } else {
      file->m_state = PolicyFile::kReady;
      const bool masterByURL = equalNoCase(file->m_url, getMasterURL(file->m_url));
      // A non-master file cannot be judged until the domain's meta policy is known, so its master
      // is looked up or added. If that master has already settled without setting a policy, the
      // defaults in finishURLFile apply.
      if (domain->m_metaPolicy == kMetaPolicyUnset && !masterByURL && !file->m_isMaster) {
        const std::string masterURL = getMasterURL(file->m_url);
        PolicyFile* master = domain->m_masterPolicy != nullptr ? domain->m_masterPolicy : findURLFile(masterURL);
        if (master == nullptr) master = addURLFile(masterURL, domain, false);
        if (master->isPending()) {
          // Back to kFetching so that the file still counts as pending and keeps its waiting
          // requests. The master finishes it through m_dependents.
          file->m_state = PolicyFile::kFetching;
          master->m_dependents.push_back(file);
          return;
        }
      }
    }
  }
  finishURLFile(file);
}

// The last step for a URL file: choose a default meta policy if none is set, drop the file if the
// policy excludes it, then run its requests and its dependents. The state must be final before
// runWaiting, since the requests are decided from it.
void PolicyFileManager::finishURLFile(PolicyFile* file) {
  SecurityDomain* domain = file->domain();
  const char* url = shownURL(*file);
  if (file->m_state == PolicyFile::kReady && domain->m_metaPolicy == kMetaPolicyUnset) {
    // With no declared policy, a file sent with a policy content type switches the domain to that
    // rule; otherwise only the master counts.
    if (isPolicyContentType(file->m_contentType)) {
      domain->m_metaPolicy = kMetaPolicyByContentType;
      domain->m_metaPolicyState = kMetaHowContentType;
      log(2, 81, {domain->m_url.getHost(), url});
    } else {
      domain->m_metaPolicy = kMetaPolicyMasterOnly;
      domain->m_metaPolicyState = kMetaHowDefault;
      log(2, 78, {domain->m_url.getHost()});
    }
  }
  if (file->m_state == PolicyFile::kReady) {
    bool keep;
    switch (domain->m_metaPolicy) {
      case kMetaPolicyAll: keep = true; break;
      case kMetaPolicyByContentType: keep = isPolicyContentType(file->m_contentType); break;
      case kMetaPolicyByFtpFilename: {
        const std::string& final = file->m_finalURL.empty() ? file->m_url : file->m_finalURL;
        const std::size_t slash = final.rfind('/');
        // The slash is part of the comparison, so "/pub/crossdomain.xml" passes in any directory
        // but "/mycrossdomain.xml" does not.
        keep = slash != std::string::npos && equalNoCase(final.substr(slash), "/crossdomain.xml");
        break;
      }
      case kMetaPolicyMasterOnly: keep = file->m_isMaster; break;
      default: keep = false; break;
    }
    if (keep) {
      log(0, 60, {url});
    } else {
      file->m_state = PolicyFile::kInvalid;
      // A master that itself declared "none" and holds no grants is behaving as intended, so
      // nothing is logged.
      if (file->m_isMaster && domain->m_metaPolicy == kMetaPolicyNone &&
          domain->m_metaPolicyState == kMetaHowMasterFile) {
        if (file->hasGrants()) log(3, 84, {url});
      } else {
        log(3, 82, {url, metaPolicyName(domain->m_metaPolicy)});
      }
    }
  }
  runWaiting(file);
  std::vector<PolicyFile*> dependents;
  // Dependents come after the master has settled. If the master failed with the policy unset, a
  // dependent of type "text/xml" becomes ready, the default turns to master-only, and it ends up
  // invalid because it is not the master.
  dependents.swap(file->m_dependents);
  for (PolicyFile* dependent : dependents) {
    dependent->m_state = PolicyFile::kReady;
    finishURLFile(dependent);
  }
}

// ---- fetching ----

void PolicyFileManager::startFetch(PolicyFile* file) {
  // Set before the fetch begins, so that a result delivered during the call is not overwritten
  // afterwards.
  file->m_state = PolicyFile::kFetching;
  if (!file->m_isSocket) {
    if (m_urlFetcher) {
      m_urlFetcher(file->m_url);
    } else {
      // Nothing can fetch it: the file fails now rather than never.
      onURLPolicyLoaded(file->m_url.c_str(), file->m_url.c_str(), false, nullptr, 0, nullptr);
    }
    return;
  }
  if (m_netConnectionsOutstanding >= kMaxSocketFetches) {
    // kNew also keeps the file pending, so its requests go on waiting. onSocketPolicyLoaded frees
    // the slots.
    file->m_state = PolicyFile::kNew;  // its turn comes at a later poll
    return;
  }
  auto socket = std::make_unique<PolicyFileSocket>(m_pCorePlayer, this, file);
  PolicyFileSocket* made = socket.get();
  m_sockets.push_back(std::move(socket));
  // The file must know its socket before the connect: updateSocketAddresses ignores a file whose
  // m_socket is null.
  file->m_socket = made;
  ++m_netConnectionsOutstanding;
  if (file->m_timeoutEnabled) file->m_fetchStart = policyClock();
  if (file->m_address.isValid())
    made->connectToAddress(file->m_address);
  else
    made->connectToHost(file->m_host.c_str(), file->m_port);
}

void PolicyFileManager::serviceSockets() {
  // Indexes, not iterators: a delivery may start no new fetch, but the
  // list is only appended to by startFetch.
  for (std::size_t i = 0; i < m_sockets.size(); ++i) m_sockets[i]->service();
  // Closed sockets are removed only after the loop, so the indexes stay valid and no socket is
  // destroyed while it is being serviced.
  std::erase_if(m_sockets, [](const std::unique_ptr<PolicyFileSocket>& s) { return s->isClosed(); });
}

// Drives everything that takes time: it starts new fetches, enforces the socket time limit,
// releases loaded socket files and services the connections. Files added while the loop runs go to
// the front of the list and are handled at the next poll.
void PolicyFileManager::poll() {
  if (shuttingDown()) return;
  EntryScope scope(*this);
  const std::int64_t t = policyClock();
  for (const auto& owned : m_files) {
    PolicyFile* file = owned.get();
    switch (file->m_state) {
      case PolicyFile::kNew:
        startFetch(file);
        break;
      // A fetch found to duplicate another keeps its limit: a server that
      // accepts and never answers must not hold its connection and its
      // fetch slot for ever.
      case PolicyFile::kFetching:
      case PolicyFile::kDuplicate:
        if (file->m_isSocket && file->m_timeoutEnabled && file->m_socket != nullptr &&
            t - file->m_fetchStart > kSocketFetchTimeout - 1) {
          // Set before close so that a failure reported by the closing socket is treated as a
          // timeout, which was already logged here.
          file->m_timedOut = true;
          log(2, 80, {file->m_url.c_str()});
          file->m_socket->close();
        }
        break;
      case PolicyFile::kLoaded:
        // The state changes first; otherwise the requests would see a pending file and queue on it
        // again.
        file->m_state = PolicyFile::kReady;
        runWaiting(file);
        break;
      default:
        break;
    }
  }
  serviceSockets();
}
