// api/net/streaming/net_connection_object.h: the native half of
// sprax.net.NetConnection. The object is an event dispatcher over an object
// of the older script model (class 2100, made by its global "NetConnection"
// function) that it reaches through its DudBridge; connecting gives that
// object a core connection of the type zemplar::NetConnection
// (script_connection.h), which reports back to this object: status reports
// as "netStatus" events, server calls of client methods, results of calls.
// Player thread only.
#pragma once
#include <cstdint>

#include "api/events/event_dispatcher_object.h"
#include "player/core/dud_bridge.h"
#include "player/core/player_class_closure.h"
#include "player/player_slots.h"

class ScriptMovie;
class ScriptObjectBase;

namespace zemplar {

class ArrayObject;
class NetConnection;

class NetConnectionObject final : public EventDispatcherObject, public DudBridgeCarrier {
 public:
  static constexpr std::uint32_t kPlayerClassId = 341;
  // The older model's native class of the object behind a connection.
  static constexpr std::int32_t kCoreClassId = 2100;
  // The operations of invoke and of the older model's native methods.
  static constexpr std::uint32_t kConnect = 0;
  static constexpr std::uint32_t kClose = 1;
  static constexpr std::uint32_t kCall = 2;
  static constexpr std::uint32_t kAddHeader = 3;
  static constexpr std::uint32_t kGetConnectedProxyType = 4;
  static constexpr std::uint32_t kGetUsingTLS = 5;
  static constexpr std::uint32_t kGetProtocol = 6;
  static constexpr std::uint32_t kGetNearID = 7;
  static constexpr std::uint32_t kGetFarID = 8;
  static constexpr std::uint32_t kGetNearNonce = 9;
  static constexpr std::uint32_t kGetFarNonce = 10;
  // The older model's method that connects for an object of this model.
  static constexpr std::int32_t kConnectForOwner = 300;

  NetConnectionObject(VTable* ivtable, ScriptObject* prototype, std::uint32_t objectEncoding);
  ~NetConnectionObject() override;

  DudBridge& dudBridge() override { return m_bridge; }

  // ---- natives ----
  // Error 2158 without an older-model object; see connect's rules in the
  // source.
  void connect(String* command, const Atom* rest, std::int32_t restCount);
  bool get_connected();
  String* get_uri();
  Atom get_client() { return m_client; }
  // TypeError 2004 unless a non-null object.
  void set_client(Atom object);
  std::uint32_t get_objectEncoding() { return m_objectEncoding; }
  // ArgumentError 2008 unless 0 or 3; ReferenceError 1074 while connected.
  void set_objectEncoding(std::uint32_t version);
  String* get_proxyType();
  // TypeError 2007 for null.
  void set_proxyType(String* type);
  String* get_connectedProxyType() { return coreText(kGetConnectedProxyType); }
  bool get_usingTLS();
  String* get_protocol() { return coreText(kGetProtocol); }
  std::uint32_t get_maxPeerConnections();
  void set_maxPeerConnections(std::uint32_t count);
  String* get_nearID() { return coreText(kGetNearID); }
  String* get_farID() { return coreText(kGetFarID); }
  String* get_nearNonce() { return coreText(kGetNearNonce); }
  String* get_farNonce() { return coreText(kGetFarNonce); }
  // ArgumentError 2126 while not connected.
  ArrayObject* get_unconnectedPeerStreams();
  // The compiled methods' entry: operation index of the older-model object
  // with the arguments; undefined without that object.
  Atom invoke(std::uint32_t index, const Atom* argv, std::int32_t argc);
  Atom invokeWithArgsArray(std::uint32_t index, ArrayObject* args);

  // ---- for the core connection and the stream classes ----
  // The older-model object (kind 15) behind the connection; null when it
  // could not be made. A stream is constructed on it.
  [[nodiscard]] ScriptObjectBase* coreObject() const { return m_bridge.coreObject(); }
  // The core connection while connected; null before and once detached.
  [[nodiscard]] NetConnection* connection() const { return m_connection; }
  [[nodiscard]] std::uint32_t objectEncoding() const { return m_objectEncoding; }
  [[nodiscard]] ScriptMovie* scriptPlayer() const { return m_scriptPlayer; }
  // The array the core adds peer streams to (entries may become null).
  [[nodiscard]] ArrayObject* peerStreamList() const;
  // Calls the function of that name on the target (the client when the
  // target is this connection); a server's "close" that finds nothing on a
  // client other than the connection falls back to the connection's own
  // close. Errors become AsyncErrorEvents; false when nothing ran.
  bool callHandler(const char* name, const ScriptAtom* args, std::int32_t count, ScriptObject* target,
                   ScriptAtom* out);

 private:
  friend class NetConnection;
  [[noreturn]] void throwInvalid();
  // The older-model object, or Error 2158.
  ScriptObjectBase* requireCore();
  // ArgumentError 2126 unless connected, then the object (2158 without).
  ScriptObjectBase* requireConnected();
  // A native method of the core connection answering a text.
  String* coreText(std::uint32_t index);
  void callCore(ScriptAtom& out, std::uint32_t index);

  DudBridge m_bridge;
  std::uint32_t m_objectEncoding;
  ScriptMovie* m_scriptPlayer = nullptr;  // not traced: the movie outlives its objects' use of it
  Atom m_client;
  Atom m_unconnectedPeerStreams;
  NetConnection* m_connection = nullptr;
};

class NetConnectionClass final : public PlayerClassClosure {
 public:
  explicit NetConnectionClass(VTable* cvtable);
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  std::uint32_t get_defaultObjectEncoding() { return m_defaultObjectEncoding; }
  void set_defaultObjectEncoding(std::uint32_t version) { m_defaultObjectEncoding = version; }

  aot::player::sprax_net_NetConnection_ClassSlots m_slots;

 private:
  std::uint32_t m_defaultObjectEncoding = 3;
};

}  // namespace zemplar
