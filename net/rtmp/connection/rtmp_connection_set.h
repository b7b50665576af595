// net/rtmp/connection/rtmp_connection_set.h: RtmpConnectionSet, the player's
// share of the RTMP connections: the list of live connections and the list
// of engines that are stopping (their connection shut down, their threads
// not yet ended). The frame cycle reaps the stopping engines between
// frames; teardown closes everything and waits a bounded time.
//
// Main thread only, except wake() and the engines' share of m_mainWake.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/host/pollable_wait.h"

#include "player/core/network_detector.h"

class NetConnection;
class NetConnectionIO;
class VLMessage;

// Where the shared-object messages of the connections go (the shared-object
// layer implements it); each gets a message with a non-empty payload, and
// hears of every connection that shuts down.
class RtmpSharedObjectSink {
 public:
  virtual ~RtmpSharedObjectSink() = default;
  virtual void onSharedObjectMessage(NetConnection& connection, const VLMessage& message) = 0;
  virtual void onConnectionClosed(NetConnection& connection) {}
};

// It is also the player's hook for network changes: each connection's
// engine hears of one, in list order.
class RtmpConnectionSet final : public NetworkChangeHook {
 public:
  // The longest teardown waits for engines whose threads still run; those
  // are then left to end on their own (they no longer refer to anything
  // but themselves).
  static constexpr std::int64_t kTeardownBoundMs = 1000;

  RtmpConnectionSet() = default;
  // closeAll.
  ~RtmpConnectionSet() override;
  RtmpConnectionSet(const RtmpConnectionSet&) = delete;
  RtmpConnectionSet& operator=(const RtmpConnectionSet&) = delete;

  void add(NetConnection* connection);
  // Unlinks; false when the connection is not in the list.
  bool remove(NetConnection* connection);
  // Between frames: destroys the stopping engines whose threads ended and
  // closes the others again.
  void serviceIO();
  // Teardown: shuts every connection down and destroys it, then reaps the
  // stopping engines for at most kTeardownBoundMs.
  void closeAll();
  void networkChanged() override;

  // Any thread: work for the next service pass arrived (a received
  // message, a status, an engine that closed).
  void wake() { m_mainWake->signal(); }
  // Main thread, when idle: waits until a wake or timeoutMs passed (a
  // negative value: without limit); true when woken. A wake that came since
  // the last wait ends it at once. Meanwhile it watches the plain sockets
  // of the connections (the first PollableWait::kMaxEntries) and reads and
  // routes what arrives itself, which also ends the wait.
  bool waitForWork(std::int64_t timeoutMs);

  [[nodiscard]] NetConnection* connections() const { return m_connections; }
  // The head link, for walks that unlink in place.
  [[nodiscard]] NetConnection** head() { return &m_connections; }
  // A service pass is running (a pass never nests).
  bool m_servicing = false;
  RtmpSharedObjectSink* m_sharedObjects = nullptr;
  NetConnectionIO* m_dying = nullptr;
  // Stopping engines a teardown already waited for: reaped when they end,
  // never waited for again.
  NetConnectionIO* m_abandoned = nullptr;
  // Shared with the engines, which may outlive the set.
  std::shared_ptr<PollableWait> m_mainWake = std::make_shared<PollableWait>();

 private:
  NetConnection* m_connections = nullptr;
};
