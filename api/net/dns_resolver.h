// api/net/dns_resolver.h: the native half of sprax.net.dns.DNSResolver.
//
// Lookups of a class are queued on its class object (DNSResolverClass) and
// carried out one at a time by its resolver (DNSResolverThread), an
// operation of the player's asynchronous-operation manager: a worker thread
// hands each query to the platform DNS service and posts the result, which
// is delivered on the player thread as a "lookup" or "error" event. The
// worker takes the next query only once the last result was delivered, and
// ends after an idle period with an empty queue; the next lookup makes a
// new resolver. This platform offers no DNS service
// (createPlatformDNSService gives none): the worker never starts and every
// lookup ends in an "error" event with id 2014. The service is a seam: the
// class object's factory may be replaced (tests answer from a table).
//
// Threads: the queue, the request in flight, the messages and all events
// belong to the player thread; the worker and the player thread share only
// the monitor's state and the operation's closed flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "api/events/event_dispatcher_object.h"
#include "gc/gc_roots.h"
#include "gc/write_barrier.h"
#include "platform/host/async_manager.h"
#include "platform/host/monitor.h"
#include "platform/host/worker_thread.h"
#include "player/core/player_class_closure.h"

class CorePlayer;

namespace zemplar {

class ArrayObject;
class DNSResolverClass;
class DNSResolverObject;
class DNSResolverThread;
class PlatformDNSService;
class PlayerDudCore;
class PlayerToplevel;

// One queued lookup; holds its target until it is delivered or dropped.
class ResolveRequest final : public Vxgc::RCObject {
 public:
  Vxgc::WriteBarrierRC<ResolveRequest> m_next;
  Vxgc::WriteBarrierRC<DNSResolverObject> m_target;
  Vxgc::WriteBarrierRC<String> m_host;       // as the script gave it; reported in the event
  Vxgc::WriteBarrierRC<String> m_queryName;  // what the service is asked
  std::int32_t m_recordType = 0;             // 1 A, 28 AAAA, 15 MX, 12 PTR, 33 SRV
};

// The worker's state, inside the resolver's monitor.
struct DNSResolverState {
  bool m_hasQuery = false;
  std::string m_query;  // UTF-8
  std::int32_t m_queryType = 0;
  // A result is posted and not yet delivered: no new query is taken.
  bool m_awaitingDelivery = false;
};

class DNSResolverThread final : public Vxgc::GCRoot, public NetworkASync {
 public:
  static constexpr std::int32_t kWorkerThreadType = 1;
  static constexpr std::int64_t kIdleTimeoutMs = 4000;

  class UnsupportedMessage final : public NetworkASyncMessage<UnsupportedMessage, DNSResolverThread> {};
  class TimeoutMessage final : public NetworkASyncMessage<TimeoutMessage, DNSResolverThread> {};
  class CompleteMessage final : public NetworkASyncMessage<CompleteMessage, DNSResolverThread> {
   public:
    std::uint8_t m_succeeded = 0;
    std::intptr_t m_result = 0;  // the service's word: its failure code, or what its builders read
  };

  // Registered with the player's manager; serves the class's queue with the
  // service (which it owns; null: none), its worker started when there is
  // one. Player thread.
  DNSResolverThread(CorePlayer* player, DNSResolverClass* resolverClass, PlatformDNSService* service,
                    std::int64_t idleTimeoutMs);
  // Releases the service and the references; waits for the worker.
  ~DNSResolverThread() override;

  [[nodiscard]] bool isFinished() override { return m_managed && m_closed.load() && m_finished.load(); }
  ASyncStream* getStream() override { return nullptr; }
  ASyncCancelTarget* getTarget() override { return nullptr; }
  // The close hook: closed, then detached (player teardown).
  void onClosed() override { detach(); }

  [[nodiscard]] bool hasService() const { return m_service != nullptr; }
  // Hands the next queued request to the worker unless one is in flight.
  void startNext();
  // The finish hook: the class forgets this resolver and a waiting worker
  // sees the closed flag.
  void detach();

  // Unless the resolver is closed, answers every request queued so far
  // with an "error" event 2014 on its target, in queue order. The queue is
  // taken whole first: lookups the listeners make wait for answers of
  // their own.
  void failPendingRequests();

  void processMessage(UnsupportedMessage& message);
  void processMessage(TimeoutMessage& message);
  void processMessage(CompleteMessage& message);

 private:
  static void run(void* self);
  void signalWorker();

  TSafeThread m_workerThread{kWorkerThreadType};
  Monitor<DNSResolverState> m_state;
  Condition m_condition;
  PlatformDNSService* m_service;
  Vxgc::RCPtr<DNSResolverClass> m_resolverClass;
  Vxgc::RCPtr<ResolveRequest> m_current;
  std::int64_t m_idleTimeoutMs;
  std::atomic<bool> m_finished{true};
};

// The platform's resolver. open, resolve and close run on the worker
// thread; the builders and release on the player thread.
class PlatformDNSService {
 public:
  virtual ~PlatformDNSService() = default;
  // Destroys the service.
  virtual void release() { delete this; }
  virtual void open() = 0;
  // A status whose low byte is non-zero on success; result is the word the
  // completion carries (the failure code, or what the builders read).
  virtual std::int32_t resolve(const char* query, std::int32_t type, std::intptr_t& result) = 0;
  virtual void close() = 0;
  // The records of a successful query as an Array of record objects, or
  // null.
  virtual ArrayObject* buildARecords(PlayerToplevel* top, const DNSResolverThread::CompleteMessage& message) = 0;
  virtual ArrayObject* buildAAAARecords(PlayerToplevel* top, const DNSResolverThread::CompleteMessage& message) = 0;
  virtual ArrayObject* buildMXRecords(PlayerToplevel* top, const DNSResolverThread::CompleteMessage& message) = 0;
  virtual ArrayObject* buildPTRRecords(PlayerToplevel* top, const DNSResolverThread::CompleteMessage& message) = 0;
  virtual ArrayObject* buildSRVRecords(PlayerToplevel* top, const DNSResolverThread::CompleteMessage& message) = 0;
};

// The name a PTR lookup of the host asks for: a dotted quad as its parts
// reversed under "in-addr.arpa", an IPv6 text as its 32 hex digits
// reversed under "ip6.arpa", a name already under either the host itself;
// null for anything else (a host name, a second "::", three parts).
[[nodiscard]] String* reverseLookupName(PlayerDudCore* core, String* host);

// This platform's service: none.
[[nodiscard]] PlatformDNSService* createPlatformDNSService(CorePlayer* player);

class DNSResolverObject final : public EventDispatcherObject {
 public:
  DNSResolverObject(VTable* ivtable, ScriptObject* prototype);
  // Queues the lookup on the class (TypeError 2007 for a null host).
  void doLookup(String* host, String* queryName, std::int32_t recordType);
};

class DNSResolverClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 373;
  using ServiceFactory = PlatformDNSService* (*)(CorePlayer* player);

  explicit DNSResolverClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ~DNSResolverClass() override;
  // SecurityError 3205 outside the application and runtime sandboxes.
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
  // Whether a lookup can reach a DNS service.
  bool get_isSupported();

  // Appends the request; makes the resolver when there is none, then hands
  // it work (or, without a service, answers "unsupported").
  void enqueue(ResolveRequest* request);
  // The head of the queue, removed, its link cleared; null when empty. The
  // caller gets no count of its own: it stores the request in a counted
  // field to keep it.
  ResolveRequest* popRequest();

  Vxgc::WriteBarrierRC<ResolveRequest> m_pendingHead;
  Vxgc::WriteBarrierRC<ResolveRequest> m_pendingTail;
  DNSResolverThread* m_resolverThread = nullptr;
  // Where new resolvers get their service and how long they stay idle
  // (replaced by tests).
  ServiceFactory m_serviceFactory = &createPlatformDNSService;
  std::int64_t m_idleTimeoutMs = DNSResolverThread::kIdleTimeoutMs;
};

}  // namespace zemplar
