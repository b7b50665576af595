// net/transport/local/local_connection_manager.h: the local-connection
// manager of one scope of a player: its listening connections, its queue of
// outgoing messages and the pump the player runs on every step. A message
// for one of its listeners is taken out of the scope's slot under the lock
// and delivered after the lock is released; the oldest queued message is
// written into the slot and its fate reported to the sender.
//
// The older script model provides the listeners and messages (their
// receive and status calls run script); this file owns the lists. A
// listener closed while it receives is unlinked at once and deleted when
// its receive returns. Player thread only; the lock guards the segment
// against the other players of the process.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gc/gc_roots.h"
#include "net/transport/local/lcd_accessor.h"
#include "player/core/frame_clients.h"

class CorePlayer;
class ScriptObjectBase;
class ScriptSecurityContext;

// A refused message between local and remote content, reported to the
// player's security table once the pump ends.
struct LocalConnectionViolation {
  bool present = false;
  std::string localLocation;
  std::string remoteOrigin;
  std::uint8_t receiverSandboxType = 0;
  std::int32_t localSwfVersion = 0;
  std::int32_t remoteSwfVersion = 0;
};

// A listening connection: a root, so the handle of its object stays
// reachable (the handle does not keep the object alive).
class LocalConnection : public Vxgc::GCRoot {
 public:
  LocalConnection(Vxgc::GC* gc, int sandboxType) : Vxgc::GCRoot(gc), m_sandboxType(sandboxType) {}
  // The owning script object, null once it is gone.
  [[nodiscard]] virtual ScriptObjectBase* getTarget() const = 0;
  // The full connection name.
  [[nodiscard]] virtual const char* getName() const = 0;
  [[nodiscard]] virtual char getVersionChar() const { return '3'; }
  // Runs the message (a private copy) against the owning object.
  virtual void receive(const std::uint8_t* data, std::int32_t length, LocalConnectionViolation& violation) = 0;
  [[nodiscard]] virtual ScriptSecurityContext* getTargetContext() const = 0;

  int m_sandboxType;  // of the owning object's context when it connected
  LocalConnection* m_next = nullptr;
};

// A queued message with a private copy of its bytes.
class MsgQueueItem : public Vxgc::GCRoot {
 public:
  MsgQueueItem(Vxgc::GC* gc, int expectedVersion, ScriptSecurityContext* senderContext)
      : Vxgc::GCRoot(gc), m_expectedVersion(expectedVersion), m_senderContext(senderContext) {}
  // delivered: the message reached a listening name's slot.
  virtual void onStatus(bool delivered) = 0;

  int m_expectedVersion;
  ScriptSecurityContext* m_senderContext;
  std::vector<std::uint8_t> m_data;
  MsgQueueItem* m_next = nullptr;
};

class LocalConnectionManager : public CoreLcdAccessor, public LocalConnectionPump {
 public:
  explicit LocalConnectionManager(CorePlayer* player) : m_player(player) {}
  // Deletes the queue without status events; the platform manager closes
  // the listeners first.
  ~LocalConnectionManager() override;

  // The player's manager of the scope; made when absent and create is set.
  static LocalConnectionManager* of(CorePlayer& player, bool perUser, bool create);

  void process() override;
  [[nodiscard]] bool hasListeners() const override { return m_listeners != nullptr; }
  // 1 registered (or no lock: nothing recorded), 0 refused (the object
  // listens already, or the name is taken); the manager keeps or deletes
  // the connection.
  int registerListener(std::unique_ptr<LocalConnection> connection);
  // True when the object's name left the segment.
  bool unregisterObject(ScriptObjectBase* object);
  [[nodiscard]] int getListenerVersionLocked(const char* name, int sandboxType);
  // False (the item deleted) when the message exceeds the slot.
  bool enqueue(std::unique_ptr<MsgQueueItem> item);
  bool sendNext();
  // Lock held.
  void purgeDeadListeners();
  void closeAll();

  [[nodiscard]] const LocalConnectionViolation& lastViolation() const { return m_violation; }
  [[nodiscard]] LocalConnection* listeners() const { return m_listeners; }
  [[nodiscard]] bool listensFor(const ScriptObjectBase* object) const;
  [[nodiscard]] std::size_t queueLength() const;

 protected:
  CorePlayer* m_player;

 private:
  void deleteListener(LocalConnection* connection);
  void reportViolation(ScriptSecurityContext* receiverContext);

  LocalConnection* m_listeners = nullptr;  // newest first
  MsgQueueItem* m_queueHead = nullptr;     // oldest first
  MsgQueueItem* m_queueTail = nullptr;
  LocalConnection* m_receiving = nullptr;
  bool m_receiverClosed = false;
  LocalConnectionViolation m_violation;
  std::unique_ptr<std::uint8_t[]> m_pumpBuffer;
};

// The sender's domain in local connections: the name the context's
// decision callout gives, "localhost" for content from a file, else the
// context's URL reduced to its exact host or superdomain. Empty without a
// context or a URL.
[[nodiscard]] std::string getLocalConnectionDomain(ScriptSecurityContext* context, bool exact);
