// api/files/sharedobjects/rtmp_shared_objects.h: remote shared objects over
// the player's RTMP connections. RtmpSharedObjects gives each NetConnection
// a SharedObjectConnection (messages queued on its control channel, the
// streaming clock, its object encoding and status report), hands the
// shared-object messages the connections receive to the player's
// SharedObjectManager, and detaches the objects of a connection that shuts
// down. Main thread only.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "api/files/sharedobjects/shared_object.h"
#include "net/rtmp/connection/rtmp_connection_set.h"

class CorePlayer;
class ScriptObjectBase;

// The player's SharedObjectManager, made on first use by either script
// model: it knows the player's own context and resolves a connection value
// of the newer model (a bridge over an older-model connection object) to
// that connection's side for shared objects.
SharedObjectManager& playerSharedObjects(CorePlayer& player);

class RtmpSharedObjects final : public RtmpSharedObjectSink {
 public:
  // The kind byte of an older-model object that carries a NetConnection.
  static constexpr std::uint8_t kKindNetConnection = 15;

  // Receives the messages of the connections of the set in *setSlot (the
  // player's field, cleared before its set goes) from now on.
  RtmpSharedObjects(SharedObjectManager& manager, RtmpConnectionSet* const* setSlot);
  // Stops receiving them, when the set is still there and still ours.
  ~RtmpSharedObjects() override;
  RtmpSharedObjects(const RtmpSharedObjects&) = delete;
  RtmpSharedObjects& operator=(const RtmpSharedObjects&) = delete;

  // The connection's side for shared objects, made on first use.
  SharedObjectConnection* connectionFor(NetConnection& connection);
  void onSharedObjectMessage(NetConnection& connection, const VLMessage& message) override;
  // Objects of the connection forget it; its side goes.
  void onConnectionClosed(NetConnection& connection) override;
  // The NetConnection an older-model connection object carries; null for
  // any other object.
  [[nodiscard]] static NetConnection* connectionOf(ScriptObjectBase* object);
  // Whether two server URIs name the same server and application: both are
  // completed against baseUrl as connections complete theirs, then scheme,
  // host, port (the scheme's when none is written) and path without its
  // query are compared, ASCII case ignored.
  [[nodiscard]] static bool sameServer(const std::string& a, const std::string& b, const std::string& baseUrl);

 private:
  class Channel;
  Channel* find(NetConnection& connection);

  SharedObjectManager& m_manager;
  RtmpConnectionSet* const* m_setSlot;
  RtmpConnectionSet* m_set;
  std::vector<std::unique_ptr<Channel>> m_channels;
};
