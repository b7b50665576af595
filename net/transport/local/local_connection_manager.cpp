// net/transport/local/local_connection_manager.cpp: registration, the queue
// and the pump of a scope's manager, and the senders' domain names.
#include "net/transport/local/local_connection_manager.h"

#include <cstring>

#include "net/transport/local/platform_local_connection_manager.h"
#include "net/transport/security/security_callouts.h"
#include "net/transport/security/security_context.h"
#include "net/transport/security/security_context_table.h"
#include "platform/host/clock.h"
#include "player/core/c_string_utils.h"
#include "player/core/core_player.h"

namespace {

// Holds the lock for a scope; released on every path.
class ScopedLock {
 public:
  // A failed lock is remembered instead of raised, so callers must test locked() before they touch
  // the segment.
  explicit ScopedLock(ILcdAccessor& accessor) : m_accessor(accessor), m_locked(accessor.lock() != 0) {}
  ~ScopedLock() {
    // An unlock without a matching lock would lower the depth that an enclosing holder on the same
    // thread relies on.
    if (m_locked) m_accessor.unlock();
  }
  // A copy would unlock a second time for a single lock.
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;
  [[nodiscard]] bool locked() const { return m_locked; }

 private:
  ILcdAccessor& m_accessor;
  bool m_locked;
};

// Clears stack the pump's work used, so a conservative scan finds no stale
// pointers to the messages' objects.
[[gnu::noinline]] void clearStack() {
  volatile std::uint8_t scratch[4096];
  for (std::uint8_t& byte : const_cast<std::uint8_t(&)[4096]>(scratch)) byte = 0;
}

}  // namespace

// Without create, an absent manager gives null. The cast is unchecked, so the slot must hold
// nothing but managers derived from LocalConnectionManager.
LocalConnectionManager* LocalConnectionManager::of(CorePlayer& player, bool perUser, bool create) {
  auto& slot = player.m_localConnectionManagers[perUser ? CorePlayer::kPerUserScope : CorePlayer::kSharedScope];
  if (slot == nullptr && create) slot = std::make_unique<PlatformLocalConnectionManager>(&player, perUser);
  return static_cast<LocalConnectionManager*>(slot.get());
}

// By now the derived part is gone and lock() no longer reaches the platform's override, so this
// touches only the queue. The listener list is merely cleared, not deleted; closeAll must have
// emptied it before.
LocalConnectionManager::~LocalConnectionManager() {
  while (MsgQueueItem* item = m_queueHead) {
    m_queueHead = item->m_next;
    delete item;
  }
  m_queueTail = nullptr;
  m_listeners = nullptr;
}

std::size_t LocalConnectionManager::queueLength() const {
  std::size_t count = 0;
  for (MsgQueueItem* item = m_queueHead; item != nullptr; item = item->m_next) ++count;
  return count;
}

bool LocalConnectionManager::listensFor(const ScriptObjectBase* object) const {
  for (LocalConnection* l = m_listeners; l != nullptr; l = l->m_next) {
    if (l->getTarget() == object) return true;
  }
  return false;
}

// The caller has already unlinked the connection. If it is the one process() is delivering to, its
// receive is still on the call stack, so only a flag is set and process() does the delete.
void LocalConnectionManager::deleteListener(LocalConnection* connection) {
  if (connection == m_receiving) {
    m_receiverClosed = true;  // deleted once its receive returns
    return;
  }
  delete connection;
}

int LocalConnectionManager::registerListener(std::unique_ptr<LocalConnection> connection) {
  NoSecurityContextScope noContext(m_player);
  ScriptObjectBase* target = connection->getTarget();
  for (LocalConnection* l = m_listeners; l != nullptr; l = l->m_next) {
    // One object can hold one connection per scope; a second is refused before the segment is
    // touched.
    if (l->getTarget() == target) return 0;
  }
  ScopedLock guard(*this);
  if (!guard.locked()) return 1;
  // May run up to three times, so the connection stays owned here until a try succeeds. The kind
  // is the sandbox type stored at connect time, which also stands in when the target has no
  // context.
  const auto add = [&] {
    ScriptSecurityContext* context = connection->getTargetContext();
    return addListener(connection->getName(), connection->m_sandboxType,
                       context != nullptr ? context->sandboxType() : connection->m_sandboxType,
                       connection->getVersionChar());
  };
  bool added = add();
  // Objects that died without closing free their names when they go.
  if (!added && m_player != nullptr) {
    // The cheaper step comes first: the full collection runs only if the name is still refused
    // after the reap.
    m_player->m_gc->reap(true);
    added = add();
    if (!added) {
      m_player->m_gc->collect(true);
      added = add();
    }
  }
  if (!added) return 0;
  connection->m_next = m_listeners;
  m_listeners = connection.release();
  return 1;
}

// Unlinks first, then removes the name under the lock. When the lock fails the connection goes all
// the same, but the answer is false.
bool LocalConnectionManager::unregisterObject(ScriptObjectBase* object) {
  LocalConnection** link = &m_listeners;
  while (*link != nullptr && (*link)->getTarget() != object) link = &(*link)->m_next;
  LocalConnection* connection = *link;
  if (connection == nullptr || object == nullptr) return false;
  *link = connection->m_next;
  connection->m_next = nullptr;
  bool removed = false;
  if (lock() != 0) {
    // Must precede deleteListener, which may free the connection that owns the name.
    removed = removeListener(connection->getName(), connection->m_sandboxType);
    unlock();
  }
  deleteListener(connection);
  return removed;
}

void LocalConnectionManager::purgeDeadListeners() {
  LocalConnection** link = &m_listeners;
  while (LocalConnection* connection = *link) {
    if (connection->getTarget() != nullptr) {
      // Advances only past live entries; after an unlink the same link already points at the next
      // one.
      link = &connection->m_next;
      continue;
    }
    static_cast<void>(removeListener(connection->getName(), connection->m_sandboxType));
    *link = connection->m_next;
    deleteListener(connection);
  }
}

void LocalConnectionManager::closeAll() {
  // Listeners are deleted even when the lock fails; only the removal of their names depends on it.
  const bool locked = lock() != 0;
  while (LocalConnection* connection = m_listeners) {
    m_listeners = connection->m_next;
    if (locked) static_cast<void>(removeListener(connection->getName(), connection->m_sandboxType));
    deleteListener(connection);
  }
  if (locked) unlock();
}

// 0 stands for a failed lock as well as for no listener.
int LocalConnectionManager::getListenerVersionLocked(const char* name, int sandboxType) {
  ScopedLock guard(*this);
  return guard.locked() ? getListenerVersion(name, sandboxType) : 0;
}

bool LocalConnectionManager::enqueue(std::unique_ptr<MsgQueueItem> item) {
  // A message of exactly 40960 bytes still passes; one of 40961 is refused, and the item dies with
  // the unique_ptr.
  if (item == nullptr || item->m_data.size() > std::size_t(kMaxMessage)) return false;
  MsgQueueItem* raw = item.release();
  if (m_queueTail != nullptr)
    m_queueTail->m_next = raw;
  else
    m_queueHead = raw;
  m_queueTail = raw;
  return true;
}

bool LocalConnectionManager::sendNext() {
  // Held until the return, so onStatus below runs with the scope's lock taken; locks made from it
  // on this thread only deepen it.
  ScopedLock guard(*this);
  if (!guard.locked() || m_queueHead == nullptr) return false;
  MsgQueueItem* item = m_queueHead;
  ScriptSecurityContext* sender = item->m_senderContext;
  const int answer = writeMessage(item->m_data.data(), std::int32_t(item->m_data.size()),
                                  sender != nullptr ? sender->swfVersion() : 0, item->m_expectedVersion,
                                  sender != nullptr ? sender->sandboxType() : 0);
  // True here means that an attempt was made, not that the message left. The item stays at the
  // head and is tried again at the next call, which keeps the order of sending.
  if (answer == kSlotBusy) return true;
  // Off the queue before its status runs script, which may queue more.
  m_queueHead = item->m_next;
  // A tail left pointing at the removed item would make the next enqueue write into freed memory.
  if (m_queueHead == nullptr) m_queueTail = nullptr;
  std::unique_ptr<MsgQueueItem> owned(item);
  owned->onStatus(answer == kDelivered);
  return true;
}

void LocalConnectionManager::process() {
  // Reset before the early return, so lastViolation() speaks of the latest pump only.
  m_violation = LocalConnectionViolation{};
  // An idle manager skips the lock, and with it the possible wait.
  if (m_listeners == nullptr && m_queueHead == nullptr) return;
  if (lock() == 0) return;
  purgeDeadListeners();
  // The nested lock takes a fresh lock time after the purge; its unlock only lowers the depth, so
  // the scope stays locked.
  if (lock() != 0) {
    static_cast<void>(discardStaleMessage());
    unlock();
  }
  LocalConnection* receiver = nullptr;
  std::int32_t length = 0;
  char name[kNameCapacity];
  if (readTargetName(name, sizeof name)) {
    for (LocalConnection* l = m_listeners; l != nullptr; l = l->m_next) {
      if (equalsIgnoreCase(l->getName(), name)) {
        receiver = l;
        break;
      }
    }
    const std::uint8_t* data = nullptr;
    // A message whose target does not listen here stays in the slot for another manager of the
    // scope.
    if (receiver != nullptr && getMessage(data, length)) {
      if (m_pumpBuffer == nullptr) m_pumpBuffer = std::make_unique<std::uint8_t[]>(std::size_t(kMaxMessage));
      // The copy must come before the clear and the unlock, after which another manager may
      // overwrite the slot.
      std::memcpy(m_pumpBuffer.get(), data, std::size_t(length));
      clearMessage();
    } else {
      receiver = nullptr;
    }
  }
  unlock();

  ScriptSecurityContext* receiverContext = nullptr;
  if (receiver != nullptr) {
    // Fetched before the delivery, because the receiver may be deleted before reportViolation
    // needs its context.
    receiverContext = receiver->getTargetContext();
    m_receiving = receiver;
    m_receiverClosed = false;
    receiver->receive(m_pumpBuffer.get(), length, m_violation);
    m_receiving = nullptr;
    // Set by deleteListener when the script closed this connection during receive; it is already
    // off the list.
    if (m_receiverClosed) delete receiver;
  }
  bool sent = false;
  {
    ScopedLock guard(*this);
    if (!guard.locked()) return;
    sent = sendNext();
    if (receiver != nullptr || sent) clearStack();
  }
  reportViolation(receiverContext);
  if ((receiver != nullptr || sent) && m_player != nullptr)
    m_player->m_lastLocalConnectionActivity = double(getMillisecondClock());
}

void LocalConnectionManager::reportViolation(ScriptSecurityContext* receiverContext) {
  if (!m_violation.present) return;
  // Contexts live as long as their table, which keeps them.
  SecurityContext* context = SecurityContext::from(receiverContext);
  if (context == nullptr || context->m_table == nullptr) return;
  context->m_table->showLocalFileNotice(m_violation.localLocation.c_str(), m_violation.remoteOrigin.c_str(),
                                        m_violation.receiverSandboxType != 0, m_violation.localSwfVersion,
                                        m_violation.remoteSwfVersion);
}

std::string getLocalConnectionDomain(ScriptSecurityContext* context, bool exact) {
  if (context == nullptr) return std::string();
  if (auto* callout = dynamic_cast<SandboxDecisionCallout*>(context->decisionCallout())) {
    // A callout that gives no name falls through to the URL; a name it gives is returned as it
    // stands, whatever exact says.
    if (std::optional<std::string> name = callout->getDomainName(SecurityContext::from(context))) return *name;
  }
  const char* url = context->url();
  if (url == nullptr || *url == 0) return std::string();
  UrlResolution parsed;
  parsed.resolve(url, nullptr, false);
  if (parsed.m_protocol == UrlResolution::kFile) return "localhost";
  std::string domain = url;
  CorePlayer::urlToDomain(domain, exact);
  return domain;
}
