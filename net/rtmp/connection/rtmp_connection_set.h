// net/rtmp/connection/rtmp_connection_set.h: RtmpConnectionSet, the player's
// share of the RTMP connections: the list of live connections and the list
// of engines that are stopping (their connection shut down, their threads
// not yet ended). The frame cycle reaps the stopping engines between
// frames; teardown closes everything and waits a bounded time.
//
// Main thread only.
#pragma once
#include <cstdint>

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

class RtmpConnectionSet {
 public:
  // The longest teardown waits for engines whose threads still run; those
  // are then left to end on their own (they no longer refer to anything
  // but themselves).
  static constexpr std::int64_t kTeardownBoundMs = 1000;

  RtmpConnectionSet() = default;
  // closeAll.
  ~RtmpConnectionSet();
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

 private:
  NetConnection* m_connections = nullptr;
};
