// api/net/dns_resolver.cpp: the lookup queue of sprax.net.dns.DNSResolver,
// its resolver with the worker thread, and the natives.
#include "api/net/dns_resolver.h"

#include <string>

#include "api/net/net_script_support.h"
#include "player/core/sprax_string.h"
#include "vm/core/array_object.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

// Runs a resolver's lookups one at a time on a worker thread and reports the outcome as events.
// doLookup wraps the call in a ResolveRequest, the class object queues it, and startNext moves the
// queue's head into m_current and hands its name and type to the worker through m_state. The
// worker posts a message back, and its handler dispatches the event, clears m_current and starts
// the next request. m_state is shared by both sides under its monitor, while the worker body never
// touches the queue or m_current. An idle resolver detaches, and a later lookup builds a new one.
constexpr std::int32_t kTypeA = 1;
constexpr std::int32_t kTypeAAAA = 28;
constexpr std::int32_t kTypeMX = 15;
constexpr std::int32_t kTypePTR = 12;
constexpr std::int32_t kTypeSRV = 33;

}  // namespace

// Offers no service: a class using this as its factory reports isSupported as false and answers
// lookups with error 2014.
PlatformDNSService* createPlatformDNSService(CorePlayer*) { return nullptr; }

// ---- the resolver ----

DNSResolverThread::DNSResolverThread(CorePlayer* player, DNSResolverClass* resolverClass,
                                     PlatformDNSService* service, std::int64_t idleTimeoutMs)
    : Vxgc::GCRoot(Vxgc::GC::getGC(resolverClass)),
      NetworkASync(asyncManagerOf(player), player),
      m_service(service),
      m_resolverClass(resolverClass),
      m_idleTimeoutMs(idleTimeoutMs) {
  if (m_service == nullptr) return;
  // Cleared before the start, because the worker sets it when it ends and a later store here could
  // overwrite that.
  m_finished.store(false);
  if (m_workerThread.start(&DNSResolverThread::run, this) != 0) m_finished.store(true);
}

DNSResolverThread::~DNSResolverThread() {
  // Set before the signal, so that a woken worker sees it and leaves its loop.
  m_closed.store(true);
  signalWorker();
  // Real time: the body refers to this object and must have returned.
  static_cast<void>(m_workerThread.stopWithinRealTime(2000));
  if (m_service != nullptr) m_service->release();
  m_service = nullptr;
  m_current = nullptr;
  if (DNSResolverClass* resolverClass = m_resolverClass) {
    // The class may already point to a newer resolver, so its pointer is cleared only if it still
    // names this one.
    if (resolverClass->m_resolverThread == this) resolverClass->m_resolverThread = nullptr;
  }
  m_resolverClass = nullptr;
}

void DNSResolverThread::signalWorker() {
  // Taking the monitor after m_closed is set closes a gap: the worker either sees the flag before
  // it waits or is already waiting and gets the signal.
  MonitorScope scope(m_state);
  m_condition.signal();
}

// Ends the resolver without deleting it. Messages still on their way are ignored because m_closed
// is set, and the next enqueue finds no resolver and creates one.
void DNSResolverThread::detach() {
  m_closed.store(true);
  if (DNSResolverClass* resolverClass = m_resolverClass) {
    if (resolverClass->m_resolverThread == this) resolverClass->m_resolverThread = nullptr;
    m_resolverClass = nullptr;
  }
  signalWorker();
}

void DNSResolverThread::startNext() {
  if (m_current != nullptr || m_resolverClass == nullptr) return;
  MonitorScope scope(m_state);
  // Reset even when the queue turns out empty. Left set, it would make the worker ignore its idle
  // timeouts, and the resolver would never end.
  m_state.m_awaitingDelivery = false;
  ResolveRequest* next = m_resolverClass->popRequest();
  if (next == nullptr) return;
  m_current = next;
  // The text is copied into the shared state, so the worker never reads the request or its String.
  m_state.m_query = SpraxString(next->m_queryName.get()).c_str();
  m_state.m_queryType = next->m_recordType;
  m_state.m_hasQuery = true;
  m_condition.signal();
}

// The worker never posts while it holds the monitor: the manager calls the
// close hook with its own lock held, and the hook enters the monitor.
void DNSResolverThread::run(void* argument) {
  auto* self = static_cast<DNSResolverThread*>(argument);
  Monitor<DNSResolverState>& state = self->m_state;
  self->m_service->open();
  while (!self->m_closed.load()) {
    bool timedOut = false;
    std::string query;
    std::int32_t type = 0;
    {
      MonitorScope scope(state);
      // A new query must also wait until the previous result has been delivered. A wait that runs
      // out during a delivery does not count as idle and starts over.
      while (!self->m_closed.load() && (!state.m_hasQuery || state.m_awaitingDelivery)) {
        if (self->m_condition.waitFor(state, self->m_idleTimeoutMs) || state.m_awaitingDelivery) continue;
        timedOut = true;
        break;
      }
      if (self->m_closed.load()) break;
      if (!timedOut) {
        query = state.m_query;
        type = state.m_queryType;
      }
    }
    if (timedOut) {
      self->postMessage(new TimeoutMessage);
      continue;
    }
    std::intptr_t result = 0;
    const std::int32_t status = self->m_service->resolve(query.c_str(), type, result);
    // A result that arrives after closing is dropped without a message.
    if (self->m_closed.load()) break;
    {
      MonitorScope scope(state);
      // Set before the message is posted, since the handler discards a completion that finds this
      // flag clear.
      state.m_awaitingDelivery = true;
      state.m_hasQuery = false;
      state.m_query.clear();
      state.m_queryType = 0;
    }
    auto* complete = new CompleteMessage;
    complete->m_succeeded = std::uint8_t(status & 0xFF);
    complete->m_result = result;
    self->postMessage(complete);
  }
  self->m_service->close();
  // The last touch of the resolver: the manager may delete it from now on.
  self->m_finished.store(true);
}

void DNSResolverThread::processMessage(UnsupportedMessage&) { failPendingRequests(); }

void DNSResolverThread::failPendingRequests() {
  if (m_closed.load() || m_resolverClass == nullptr) return;
  // One message answers every request queued so far. The queue is taken
  // whole first: a listener that looks up again queues a request answered
  // by the message its own lookup posts, not by this loop (which would
  // never end for a listener that always retries).
  Vxgc::RCPtr<ResolveRequest> next(m_resolverClass->m_pendingHead.get());
  // Emptying both ends lets a lookup made by a listener start a fresh queue, apart from the chain
  // walked below.
  m_resolverClass->m_pendingHead = nullptr;
  m_resolverClass->m_pendingTail = nullptr;
  while (next != nullptr) {
    const Vxgc::RCPtr<ResolveRequest> request = next;
    // The successor is held by next before the link is cut, so cutting it cannot free the rest of
    // the chain.
    next = request->m_next.get();
    request->m_next = nullptr;
    DNSResolverObject* target = request->m_target;
    if (target == nullptr) continue;
    static_cast<void>(
        target->dispatchErrorEventById(target->playerCore()->internConstantString("error"), false, false, 2014));
  }
}

void DNSResolverThread::processMessage(TimeoutMessage&) {
  // A lookup may have started between the worker's timeout and this message; m_current is then set
  // and the resolver stays.
  if (m_closed.load() || m_current != nullptr) return;
  startNext();
  if (m_current != nullptr) return;
  // Idle with an empty queue: the resolver ends.
  detach();
}

void DNSResolverThread::processMessage(CompleteMessage& message) {
  if (m_closed.load() || m_current == nullptr) return;
  {
    MonitorScope scope(m_state);
    if (!m_state.m_awaitingDelivery) return;
  }
  // Keeps the request alive through the listeners. m_current also stays set meanwhile, so a lookup
  // made by a listener is only queued and starts at the end of this method.
  const Vxgc::RCPtr<ResolveRequest> request = m_current;
  DNSResolverObject* target = request->m_target;
  if (target != nullptr) {
    runDelivery(target, [&] {
      PlayerDudCore* c = target->playerCore();
      if (message.m_succeeded == 0) {
        // On failure m_result carries an error number: a result of 5 puts "5" into the text of
        // error 3223.
        const std::string code = std::to_string(message.m_result);
        String* text = c->formatErrorText(3223, c->newStringUTF8CString(code.c_str()));
        static_cast<void>(target->dispatchErrorEvent(c->internConstantString("error"), false, false, text, 3223));
        return;
      }
      PlayerToplevel* top = target->playerToplevel();
      ArrayObject* records = nullptr;
      // These codes match the ones the compiled lookup passes in. Any other code leaves records
      // null, and the lookup event is still dispatched.
      switch (request->m_recordType) {
        case kTypeA: records = m_service->buildARecords(top, message); break;
        case kTypeAAAA: records = m_service->buildAAAARecords(top, message); break;
        case kTypeMX: records = m_service->buildMXRecords(top, message); break;
        case kTypePTR: records = m_service->buildPTRRecords(top, message); break;
        case kTypeSRV: records = m_service->buildSRVRecords(top, message); break;
        default: break;
      }
      static_cast<void>(target->dispatchDNSResolverEvent(c->internConstantString("lookup"), false, false,
                                                         request->m_host.get(), records));
    });
  }
  m_current = nullptr;
  startNext();
}

// ---- the script object ----

DNSResolverObject::DNSResolverObject(VTable* ivtable, ScriptObject* prototype)
    : EventDispatcherObject(ivtable, prototype) {
  captureCreationStack();
}

void DNSResolverObject::doLookup(String* host, String* queryName, std::int32_t recordType) {
  PlayerToplevel* top = playerToplevel();
  top->checkNull(host, "host");
  auto* resolverClass = static_cast<DNSResolverClass*>(top->playerClass(DNSResolverClass::kPlayerClassId));
  const Vxgc::RCPtr<ResolveRequest> request(new (Vxgc::GC::getGC(this)) ResolveRequest);
  request->m_target = this;
  request->m_host = host;
  // The two names differ for PTR lookups: the worker resolves the reversed name, while the event
  // reports the host the script passed.
  request->m_queryName = queryName != nullptr ? queryName : host;
  request->m_recordType = recordType;
  resolverClass->enqueue(request);
}

// ---- the class object ----

DNSResolverClass::~DNSResolverClass() {
  if (m_resolverThread != nullptr) m_resolverThread = nullptr;
  m_pendingHead = nullptr;
  m_pendingTail = nullptr;
}

ScriptObject* DNSResolverClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  requireApplicationSandbox(playerToplevel());
  return new (allocScriptObject(ivtable, sizeof(DNSResolverObject))) DNSResolverObject(ivtable, prototype);
}

bool DNSResolverClass::get_isSupported() {
  // A resolver with a service settles the question; otherwise a service is created just to see
  // whether one exists, and released at once.
  if (m_resolverThread != nullptr && m_resolverThread->hasService()) return true;
  PlatformDNSService* service = m_serviceFactory != nullptr ? m_serviceFactory(getCorePlayer()) : nullptr;
  if (service == nullptr) return false;
  service->release();
  return true;
}

void DNSResolverClass::enqueue(ResolveRequest* request) {
  // The request is linked before startNext runs, because startNext takes its work from the queue.
  // With an empty queue it becomes head and tail, and an idle resolver pops it straight away,
  // leaving both null again.
  if (m_pendingTail != nullptr) m_pendingTail->m_next = request;
  else m_pendingHead = request;
  m_pendingTail = request;
  if (m_resolverThread == nullptr) {
    CorePlayer* player = getCorePlayer();
    PlatformDNSService* service = m_serviceFactory != nullptr ? m_serviceFactory(player) : nullptr;
    m_resolverThread = new DNSResolverThread(player, this, service, m_idleTimeoutMs);
  }
  // Without a service the failure is posted as a message, so the error event comes from the
  // message handler and not from inside this call.
  if (m_resolverThread->hasService()) m_resolverThread->startNext();
  else m_resolverThread->postMessage(new DNSResolverThread::UnsupportedMessage);
}

ResolveRequest* DNSResolverClass::popRequest() {
  ResolveRequest* head = m_pendingHead;
  if (head == nullptr) return nullptr;
  // Held while the links move: the queue's reference is the only one.
  const Vxgc::RCPtr<ResolveRequest> held(head);
  m_pendingHead = head->m_next.get();
  head->m_next = nullptr;
  // The tail must go with the last request, or the next enqueue would link to a removed one and
  // never be reached from the head.
  if (m_pendingHead == nullptr) m_pendingTail = nullptr;
  return head;
}

}  // namespace zemplar
