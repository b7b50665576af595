// api/net/streaming/script_connection.h: the core connection of an
// ActionScript 3 NetConnection and its remoting packet. The core connection
// (net/rtmp) does the protocol work; these subclasses deliver what it
// reports to the script object that owns it: status reports as "netStatus"
// events, server calls of client methods, results of calls to their
// Responders, remoting answers by target. Player thread only.
#pragma once
#include <cstdint>
#include <memory>

#include "gc/gc_roots.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/connection/remoting_packet.h"
#include "vm/core/atom.h"

namespace zemplar {

class NetConnectionObject;
class ScriptObject;

// The ActionScript 3 object an older-model object stands for: the owner of
// a connection (kind 15) or of a stream (kind 16), or the object a holder
// (kind 39) carries; null for anything else or an owner already gone.
ScriptObject* ownerOfCoreObject(ScriptObjectBase* object);

class NetConnection final : public ::NetConnection {
 public:
  // The connection the core makes when an object connects (installed as
  // the core's factory): for a NetConnectionObject owner, one that reports
  // to it; a plain connection otherwise. Null when no memory.
  static ::NetConnection* create(CorePlayer* player, Atom owner);
  // Installs create as the core's factory (harmless again).
  static void install();

  NetConnection(CorePlayer* player, NetConnectionObject* owner);
  ~NetConnection() override;

  // ---- what the core calls ----
  // One server command, its values' setters and the client's method, as
  // one entry into script under the time limit.
  void handleCommand(const VLMessage& message) override;
  void callScriptMethod(ScriptObjectBase* object, const char* name, const ScriptAtom* args,
                        std::int32_t count) override;
  bool callMethodByPath(ScriptObjectBase* object, const char* path, const ScriptAtom* args,
                        std::int32_t count) override;
  bool dispatchResult(ScriptObjectBase* responder, bool isResult, const ScriptAtom& value) override;
  // The owner's encoding; once the owner is gone the one it had.
  [[nodiscard]] std::int32_t objectEncoding() override;
  QAPPacket* createPacket(const char* gatewayUrl, ScriptObjectBase* scriptObject) override;
  bool sendStatus(const char* code, const char* level, const char* description, const char* details,
                  ScriptObjectBase* info, const char* const* extraNames, const ScriptAtom* extraValues,
                  bool wantResult) override;
  [[nodiscard]] void* netConnectionObject() override;
  // While the owner is there, the parsers that carry its values: objects,
  // arrays, dates and byte arrays go as AMF3 behind marker 17 (or as its
  // AMF0 when its encoding is 0) and come back as its own objects. The
  // older model's plain parsers once it is gone.
  [[nodiscard]] VLScriptVariableParser* newCommandWriter() override;
  [[nodiscard]] VLScriptVariableParser* newCommandReader(const std::uint8_t* bytes, std::int32_t length) override;
  // Remoting's the same way (the older model's while there is no owner).
  [[nodiscard]] VLScriptVariableParser* newRemotingWriter() override;
  [[nodiscard]] VLScriptVariableParser* newRemotingReader(const std::uint8_t* bytes, std::int32_t length) override;
  void detachScriptObject() override;
  // The owner's unconnectedPeerStreams: the peer stream's object joins it
  // at the end, or leaves it (its first appearance).
  void appendUnconnectedPeerStream(RtmpStreamLink* stream) override;
  void removeUnconnectedPeerStream(RtmpStreamLink* stream) override;
  [[nodiscard]] bool hasUnconnectedPeerStream(RtmpStreamLink* stream) override;
  // new NetStream(owner, peerId): the core stream of the new object, or
  // null when there is no owner or the construction threw (the error goes
  // out as an "asyncError" of the owner).
  RtmpStreamLink* constructPeerStream(const std::string& peerId) override;
  void releaseNewPeerStream() override;
  // The version of remoting packets and of the answers taken: AMF3's for
  // an AMF3 connection, AMF0's otherwise.
  [[nodiscard]] std::int32_t amfVersion() override { return objectEncoding() > 2 ? 3 : 0; }
  // A movie unloads: the connection belongs to it when its owner was made
  // by that movie (the key is the movie as a ScriptMovie), and then closes
  // as the owner's close() would, in the owner's security context;
  // unheard, after the owner let go of it.
  [[nodiscard]] bool isOwnedBy(const void* movie) override;
  void closeFromOwner(bool heard) override;

  [[nodiscard]] NetConnectionObject* owner() const { return m_owner; }
  // The owner is going away (its destructor): the connection lets go of it
  // and stops its transport; the older-model object cleans up the rest.
  void ownerDestroyed();

 private:
  void releaseOwner();

  NetConnectionObject* m_owner;
  // The peer stream constructPeerStream made, counted and rooted until the
  // core has put it in a list: nothing of the script's holds it before.
  ScriptObject* m_newPeerStream = nullptr;
  std::unique_ptr<Vxgc::GCRoot> m_newPeerStreamRoot;
  std::int32_t m_detachedObjectEncoding = -1;
};

// A remoting request of an ActionScript 3 connection: its answers go to the
// Responders of the calls or to the client.
class QAPPacket final : public ::QAPPacket {
 public:
  QAPPacket(const char* gatewayUrl, CorePlayer* player, ScriptObjectBase* scriptObject, NetConnection* connection);

  void sendStatus(const char* level, const char* code, const char* description, const char* details) override;
  bool callByTarget(const char* target, const ScriptAtom& value, bool spreadArray, bool mustUnderstand) override;
  // One body or header of the answer: target as the answer names it.
  // Always handled (true).
  bool dispatchMessage(const char* target, const ScriptAtom& value, bool force);

 private:
  // The owner of the connection, while both are there.
  [[nodiscard]] NetConnectionObject* owner() const;
};

}  // namespace zemplar
