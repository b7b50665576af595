// net/transport/security/policy_file.h: one cross-domain policy file (fetched
// over HTTP, HTTPS or FTP, or over a socket) with its grants, the request
// record that waits for policy files, and the pure pieces of the policy
// language: header-name lists, to-ports lists, domain patterns and the
// scope a URL file governs. Files are owned by the PolicyFileManager
// (policy_file_manager.h), which fetches, parses and applies them; a file
// is a collector root over its site's domain.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gc/gc_roots.h"
#include "net/transport/security/security_domain.h"
#include "net/transport/socket/socket_address.h"

class CorePlayer;
class PolicyFileManager;
class PolicyFileSocket;
class SecurityCallbackData;
class SecurityContext;

// One to-ports token: every port, or low to high.
struct PortRange {
  bool m_any = false;
  std::int32_t m_low = 0;
  std::int32_t m_high = 0;
};

// One allow-access-from or allow-http-request-headers-from grant.
struct PolicyEntry {
  std::string m_domain;          // "*", "*." and a host, a host or a dotted address
  bool m_allowInsecure = false;  // http requesters are admitted too
  std::vector<std::string> m_headers;  // header-name patterns (header entries)
  std::vector<PortRange> m_ports;      // socket files
};

// A pending security decision that needs policy files. The player core's
// record (context and completion) travels inside; the rest is what the
// policy files are asked.
struct PolicyRequest {
  PolicyRequest() = default;
  PolicyRequest(const PolicyRequest&) = delete;
  PolicyRequest& operator=(const PolicyRequest&) = delete;

  std::unique_ptr<SecurityCallbackData> m_callback;
  std::string m_requesterURL;  // normalised
  std::string m_targetURL;     // normalised; "xmlsocket://" host ":" port for sockets
  std::string m_traceName, m_traceText;  // for the security trace of a refusal
  std::int32_t m_value = 0;
  bool m_needsData = false;
  bool m_needsHeaders = false;
  std::vector<std::string> m_headerNames;
  bool m_quiet = false;  // no level-0 log lines
  bool m_firstCheck = true;
  // 0 none, 1 resolved by a connect, 2 taken from the domain, 3 updated
  // after the policy connection.
  std::int32_t m_addressState = 0;
  PlatformSocketAddress m_address;  // with the target port
  std::int32_t m_port = 0;
  // Only ask whether the answer is known: *m_precheckResult becomes 3 when
  // it is not.
  bool m_precheck = false;
  std::int32_t* m_precheckResult = nullptr;
};

// A loadPolicyFile of an "xmlsocket://" URL: at most one per host.
struct SocketPolicyRequest {
  std::string m_url;
  std::string m_host;
  std::int32_t m_port = 0;
};

class PolicyFile {
 public:
  enum State : std::int32_t {
    kNew = 0,        // fetched at the next poll
    kFetching = 1,   // or, for a non-master URL file, waiting for its master
    kFailed = 2,     // no file; forgotten 10 s after m_failTime
    kInvalid = 3,    // invalid or rejected: grants nothing
    kDuplicate = 4,  // another file has its URL or address
    kLoaded = 5,     // socket file loaded; its requests run at the next poll
    kReady = 6,
  };
  // Kinds of allows.
  static constexpr std::int32_t kAccess = 0;
  static constexpr std::int32_t kHeaders = 1;
  // Policy kinds (getKind).
  static constexpr std::int32_t kKindOther = 0;
  static constexpr std::int32_t kKindHttp = 1;
  static constexpr std::int32_t kKindHttps = 2;
  static constexpr std::int32_t kKindFtp = 3;
  static constexpr std::int32_t kKindSocket = 4;

  PolicyFile(PolicyFileManager* manager, CorePlayer* player, Vxgc::GC* gc, SecurityDomain* domain);
  // Clears the domain's master pointer when it is this file and ends a
  // fetch still running; queued requests go unanswered.
  ~PolicyFile();
  PolicyFile(const PolicyFile&) = delete;
  PolicyFile& operator=(const PolicyFile&) = delete;

  [[nodiscard]] SecurityDomain* domain() const { return m_domain; }
  [[nodiscard]] std::int32_t getKind() const;
  [[nodiscard]] bool isPending() const { return m_state == kNew || m_state == kFetching || m_state == kLoaded; }
  // Sets the final URL (URL files): recomputes the scope, the master flag
  // and the domain's master pointer. True when the scope changed.
  bool setFinalURL(const std::string& url);
  // Does this file govern the target: a URL file the normalised target
  // under its scope; a socket file a socket target of its host.
  [[nodiscard]] bool governs(const std::string& target, bool socketTarget, const std::string& targetHost) const;
  // Do the file's grants of the kind admit the requester (its domain
  // text, "*" for local-with-network content), sending the headers (kind
  // 1), to the port (socket files; 0 none)?
  [[nodiscard]] bool allows(std::int32_t kind, const char* requester, bool insecure,
                            const std::vector<std::string>* headers, std::int32_t port) const;
  [[nodiscard]] bool hasGrants() const { return !m_accessEntries.empty() || !m_headerEntries.empty(); }
  // Parses the document (bytes up to the first NUL); on failure every
  // entry is discarded. Logs through the manager as it goes.
  bool parse(const char* data, std::int32_t length);
  // One allow element (kind 0 access, 1 headers); false when rejected.
  bool addEntry(std::int32_t kind, const char* domain, const char* secure, const char* headers,
                const char* toPorts);

  PolicyFileManager* m_manager;
  CorePlayer* m_player;
  std::string m_scope;  // URL files: the governed directory; socket files: "xmlsocket://" and the host
  std::string m_url;
  std::string m_finalURL;
  std::string m_contentType;
  bool m_isMaster = false;
  bool m_explicit = false;
  bool m_isSocket = false;
  std::string m_host;
  PlatformSocketAddress m_address;
  std::int32_t m_port = 0;
  PolicyFileSocket* m_socket = nullptr;
  std::int32_t m_socketError = 0;  // 0 none, 1 too big, 2 not a policy document
  bool m_timeoutEnabled = false;
  std::int64_t m_fetchStart = 0;
  bool m_timedOut = false;
  std::int32_t m_state = kNew;
  std::int64_t m_failTime = 0;
  std::deque<std::unique_ptr<PolicyRequest>> m_waiting;
  std::vector<PolicyFile*> m_dependents;
  std::vector<PolicyEntry> m_accessEntries;
  std::vector<PolicyEntry> m_headerEntries;

 private:
  SecurityDomain* m_domain;
  Vxgc::GCRoot m_domainRoot;  // keeps m_domain alive
};

// ---- the policy language ----

// A header-name list: "*", or names and prefix patterns ("X-*") separated by
// ","; nullopt when missing, empty or malformed.
[[nodiscard]] std::optional<std::vector<std::string>> parseHeaderList(const char* text);
// "*" any name; "Xyz*" names that start with "Xyz"; otherwise the name;
// ASCII case ignored.
[[nodiscard]] bool headerPatternMatches(const std::string& pattern, const std::string& name);
// Every name matches one of the patterns.
[[nodiscard]] bool headerNamesGranted(const std::vector<std::string>& patterns,
                                      const std::vector<std::string>& names);
// A to-ports list: "*", or port numbers and ranges separated by ",". A file
// fetched from port 1024 or above grants no port below 1024. Tokens out of
// range are dropped (reported through dropped); nullopt when malformed.
[[nodiscard]] std::optional<std::vector<PortRange>> parsePortList(
    const char* text, bool fromHighPort, const std::function<void(const std::string& token)>& dropped);
// A valid host name: no leading, trailing or doubled '.', at least one
// letter or '-'.
[[nodiscard]] bool isValidPolicyHostName(const char* text);
// Four '.'-separated parts of 1 to 3 digits below 256 (other characters
// are not counted).
[[nodiscard]] bool isDottedIPv4(const char* text);
// "*", "*." and a valid host name, a valid host name or a dotted address.
[[nodiscard]] bool isValidPolicyDomain(const char* text);
// Does the entry's domain pattern admit the requester's domain text.
[[nodiscard]] bool policyDomainMatches(const std::string& pattern, const char* requester);

// ---- URLs of policy files ----

// The URL normalised for policy comparisons: dot segments folded (also as
// "%2E") and the scheme's default port dropped; false when its dot
// segments climb above the host or it has no "://".
bool normalizePolicyURL(const char* text, std::string& out);
// Scheme, "://", authority and "/crossdomain.xml"; unchanged without "://".
[[nodiscard]] std::string getMasterURL(const std::string& url);
// The normalised URL cut after the last '/' before any '?' or '#' (the
// authority's end with '/' added when there is no path).
[[nodiscard]] std::string getPolicyScope(const std::string& url);
// "xmlsocket://" host ":" port with a host name or dotted address and a
// port of 1 to 65535.
bool parseSocketURL(const char* text, std::string& host, std::int32_t& port);
