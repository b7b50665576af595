// net/transport/security/policy_file_manager.h: PolicyFileManager, one per
// player: keeps every policy file it has fetched or is fetching (URL files
// over HTTP, HTTPS or FTP, and socket files), fetches each site's master
// first, applies the sites' meta-policies, and decides the requests the
// player core hands it (PlayerSecurityServices). Everything runs on the
// player thread; fetching is driven by poll.
//
// URL files are fetched by whoever sets the URL fetcher (the player's URL
// loads), which reports back through onURLPolicyLoaded; without a fetcher a
// URL file fails at once. Socket files are fetched by PolicyFileSocket
// (policy_file_socket.h), serviced by poll.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "net/transport/security/policy_file.h"
#include "player/core/security_decisions.h"

class HttpHeaders;
class SecurityContextTable;
namespace zemplar {
class DudCore;
}

class PolicyFileManager final : public PlayerSecurityServices {
 public:
  // The port of every site's master socket policy file.
  static constexpr std::int32_t kDefaultMasterPort = 843;
  // Socket fetches open at once.
  static constexpr std::int32_t kMaxSocketFetches = 2;
  // Implicit socket fetches give up after this long (ms).
  static constexpr std::int64_t kSocketFetchTimeout = 3000;
  // Failed files are forgotten after this long (ms).
  static constexpr std::int64_t kFailureMemory = 10000;

  // core: the virtual machine whose XML tokenizer reads policy documents
  // (null: every document fails to parse). player may be null (no logs to
  // the player, no last decision: such requests are refused).
  PolicyFileManager(CorePlayer* player, SecurityContextTable* table, zemplar::DudCore* core);
  ~PolicyFileManager() override;
  PolicyFileManager(const PolicyFileManager&) = delete;
  PolicyFileManager& operator=(const PolicyFileManager&) = delete;

  // ---- PlayerSecurityServices ----
  // A request of the player core: a URL load (data, and headers when it
  // carries any) or a socket connection (its host and port).
  void askPolicyFiles(std::unique_ptr<SecurityCallbackData> request) override;
  // No URL outside the network schemes is taken for local content here.
  bool isAcceptedLocalURL(const char* url) override { return false; }

  // ---- entries ----
  // loadPolicyFile of a script: an "xmlsocket://" host ":" port URL names a
  // socket policy port of that host (once per host); any other URL an
  // explicit URL policy file, when the player's URL check allows it.
  void loadPolicyFile(const char* url, SecurityContext* context);
  // Decides the request now (completing it) or queues it on a pending file.
  void processRequest(std::unique_ptr<PolicyRequest> request);
  // Starts fetches, runs time-outs, services socket fetches.
  void poll();
  // A URL file's fetch ended (requested and final URL, outcome, the
  // document up to its NUL, the response headers or none).
  void onURLPolicyLoaded(const char* requested, const char* finalURL, bool ok, const char* data,
                         std::int32_t length, const HttpHeaders* headers);
  // A socket file's fetch ended.
  void onSocketPolicyLoaded(PolicyFile* file, bool ok, const char* data, std::int32_t length);
  // A socket fetch connected: the file and its waiting requests take the
  // connection's address.
  void updateSocketAddresses(PolicyFile* file, const PlatformSocketAddress& remote);

  // ---- socket files ----
  [[nodiscard]] PolicyFile* getSocketMaster(const std::string& host, const PlatformSocketAddress& address);
  void ensureRequestedSocketFiles(const std::string& host, const PlatformSocketAddress& address,
                                  PolicyFile* master);

  // ---- services of the files ----
  // One log line: level 0, 2 or 3, a message id of the player's table.
  void log(std::int32_t level, std::int32_t id, std::initializer_list<const char*> args);
  // A site-control element's permitted-cross-domain-policies value.
  void applySiteControl(PolicyFile& file, const char* value);
  [[nodiscard]] zemplar::DudCore* core() const { return m_core; }
  // The virtual machine made after the manager (null: none).
  void setCore(zemplar::DudCore* core) { m_core = core; }
  [[nodiscard]] const std::list<std::unique_ptr<PolicyFile>>& files() const { return m_files; }
  [[nodiscard]] std::int32_t openSocketFetches() const { return m_netConnectionsOutstanding; }

  // ---- settings ----
  // The master socket policy port (843; tests set a port of their own).
  std::int32_t m_masterPort = kDefaultMasterPort;
  // Starts the fetch of a URL file; the fetch reports to onURLPolicyLoaded.
  std::function<void(const std::string& url)> m_urlFetcher;
  // Sees every log line (level, id, arguments) besides the player's log.
  std::function<void(std::int32_t level, std::int32_t id, const std::vector<std::string>& args)> m_logObserver;

 private:
  friend class PolicyFileSocket;

  [[nodiscard]] bool shuttingDown() const;
  // Depth of the manager's entries: files are only forgotten by the
  // outermost one, so no caller is left holding a deleted file.
  struct EntryScope {
    explicit EntryScope(PolicyFileManager& manager) : manager(manager) { ++manager.m_depth; }
    ~EntryScope() { --manager.m_depth; }
    PolicyFileManager& manager;
  };
  void forgetFailedFiles();
  PolicyFile* addURLFile(const std::string& url, SecurityDomain* domain, bool explicitFile);
  PolicyFile* addSocketFile(const std::string& host, std::int32_t port, const PlatformSocketAddress& address,
                            SecurityDomain* domain, bool explicitFile);
  PolicyFile* findURLFile(const std::string& url) const;
  void complete(std::unique_ptr<PolicyRequest> request, bool allowed);
  void queueOn(PolicyFile* file, std::unique_ptr<PolicyRequest> request);
  void runWaiting(PolicyFile* file);
  void finishURLFile(PolicyFile* file);
  // The header's meta-policy; sets thisResponseNone for "none-this-response".
  void applyMetaPolicyHeader(PolicyFile& file, const std::string& header, bool& thisResponseNone);
  void startFetch(PolicyFile* file);
  void serviceSockets();

  CorePlayer* m_pCorePlayer;
  SecurityContextTable* m_table;
  zemplar::DudCore* m_core;
  std::list<std::unique_ptr<PolicyFile>> m_files;  // newest first
  std::vector<SocketPolicyRequest> m_socketRequests;
  std::vector<std::unique_ptr<PolicyFileSocket>> m_sockets;
  std::int32_t m_netConnectionsOutstanding = 0;
  bool m_bHeaderAbsenceLogged = false;
  std::int32_t m_depth = 0;
};
