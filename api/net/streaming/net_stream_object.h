// api/net/streaming/net_stream_object.h: the native half of sprax.net.NetStream.
// NetStreamObject is an event dispatcher bridged to an older-model stream
// object (native class 2101) whose native data is the core stream;
// NetStreamPlus is that core stream made for a NetStreamObject: it turns the
// core's status reports, data messages and completion report into
// "netStatus" events and calls of the stream's client. The natives check
// their arguments and the connection, then reach the core through the
// bridge. Player thread only, except the multicast getters, which wait for
// the connection's RTMFP thread (net_stream_multicast.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "api/events/event_dispatcher_object.h"
#include "net/rtmp/stream/net_stream.h"
#include "player/core/dud_bridge.h"
#include "player/core/player_class_closure.h"
#include "player/player_slots.h"

namespace zemplar {

class ArrayObject;
class NetConnectionObject;
class ByteArrayObject;
class NetStreamObject;
class NetStreamPlayOptionsObject;
class SoundTransformObject;

// The core stream of a script NetStream.
class NetStreamPlus final : public ::NetStream {
 public:
  // The factory the core calls for a construction: a NetStreamPlus for an
  // owner, a plain stream without one. Installed by NetStreamClass.
  static ::NetStream* create(CorePlayer* player, ::NetConnection* connection, void* owner);

  NetStreamPlus(CorePlayer* player, ::NetConnection* connection, NetStreamObject* owner);
  // The owner's bridge loses its core object: later calls raise 2154.
  ~NetStreamPlus() override;

  [[nodiscard]] NetStreamObject* owner() const { return m_owner; }
  void* getNetStreamObject() override { return m_owner; }
  // The encoding of the connection object (the class default without one).
  std::int32_t commandEncoding() override;
  // A "netStatus" event on the owner; the core reads m_inStatusDispatch
  // while it runs.
  std::int32_t callStatusHandler(const char* code, const char* level, const char* description,
                                 const char* details) override;
  // The named method of the owner's client with the decoded values.
  void callDataHandler(const char* name, const std::uint8_t* args, std::uint32_t length) override;
  // A server's command to the stream, as one entry into script under the
  // time limit (its values' setters, then the client's method).
  void handleCommand(VLMessage& message) override;
  // While the owner is there, the parsers that carry its values: objects,
  // arrays, dates and byte arrays go as AMF3 behind marker 17 (or as its
  // AMF0 when the encoding is 0) and come back as its own objects. The
  // older model's plain parsers once it is gone.
  [[nodiscard]] VLScriptVariableParser* newCommandWriter() override;
  [[nodiscard]] VLScriptVariableParser* newCommandReader(const std::uint8_t* bytes, std::int32_t length) override;
  // "onSeekPoint" of the client with the time in seconds and the offset
  // of an appended FLV tag.
  void callSeekPointHandler(double seconds, double offset) override;
  // "onPlayStatus" of the client with createOnPlayStatusCompleteObject().
  void callPlayStatusComplete() override;
  // A server's status object as the info of a "netStatus" event.
  void sendStatusObject(ScriptObjectBase* info) override;
  // "onPeerConnect" of the client with the subscriber's object: its boolean
  // answer, true without the handler or for any other result; a handler
  // that throws refuses (the error goes out as an "asyncError").
  bool peerConnect(::NetStream* subscriber) override;
  // The owner's peerStreams, whose elements are the peer streams' objects.
  std::vector<::NetStream*> peerList() override;
  bool peerListContains(::NetStream* peer) override;
  void peerListAppend(::NetStream* peer) override;
  void peerListRemove(::NetStream* peer) override;

  // The script's audioReliable (videoReliable and dataReliable are the
  // core stream's, which carries them to its peer flows).
  std::int32_t m_audioReliable = 1;

 private:
  friend class NetStreamObject;
  NetStreamObject* m_owner;
};

class NetStreamObject final : public EventDispatcherObject, public DudBridgeCarrier {
 public:
  static constexpr std::uint32_t kPlayerClassId = 343;
  static constexpr std::int32_t kCoreClassId = 2101;

  NetStreamObject(VTable* ivtable, ScriptObject* prototype);
  ~NetStreamObject() override;

  DudBridge& dudBridge() override { return m_bridge; }
  // The core stream; null before ctor and after the core stream is gone.
  [[nodiscard]] ::NetStream* coreStream() const;
  // The connection object of the core stream's connection; null when there
  // is none. Error 2154 without a core object.
  [[nodiscard]] ScriptObject* getConnectionObject();
  // The class's NetStream.createOnPlayStatusCompleteObject(); null when it
  // gives no object or throws.
  [[nodiscard]] ScriptObject* createOnPlayStatusCompleteObject();
  // A call of the stream's data messages: aimed at the stream itself, it
  // goes to the client.
  bool callHandler(const char* name, const ScriptAtom* args, std::int32_t count, ScriptObject* target,
                   ScriptAtom* out);
  void coreStreamGone(NetStreamPlus* stream);

  // ---- natives ----
  Atom invoke(std::uint32_t index, const Atom* argv, std::int32_t argc);
  Atom invokeWithArgsArray(std::uint32_t index, ArrayObject* args);
  void ctor(NetConnectionObject* connection, String* peerID);
  void onResult(std::int32_t streamId);
  void play(const Atom* argv, std::int32_t argc);
  void play2(NetStreamPlayOptionsObject* options);
  void preloadEmbeddedData(NetStreamPlayOptionsObject* options);
  void appendBytes(ByteArrayObject* bytes);
  void appendBytesAction(String* action);
  ScriptObject* get_info();
  ScriptObject* get_multicastInfo();
  SoundTransformObject* get_soundTransform();
  void set_soundTransform(SoundTransformObject* transform);
  bool get_checkPolicyFile();
  void set_checkPolicyFile(bool state);
  Atom get_client() { return m_client; }
  void set_client(Atom object);
  std::uint32_t get_objectEncoding();
  ArrayObject* get_peerStreams();
  // The array behind peerStreams (null once the object is going).
  [[nodiscard]] ArrayObject* peerStreamArray() const;
  String* get_farID() { return peerText(340); }
  String* get_nearNonce() { return peerText(341); }
  String* get_farNonce() { return peerText(342); }
  bool get_dataReliable();
  void set_dataReliable(bool reliable);
  bool get_videoReliable();
  void set_videoReliable(bool reliable);
  bool get_audioReliable();
  void set_audioReliable(bool reliable);
  bool get_audioSampleAccess() { return sampleAccess(false, false, false); }
  void set_audioSampleAccess(bool value) { static_cast<void>(sampleAccess(false, true, value)); }
  bool get_videoSampleAccess() { return sampleAccess(true, false, false); }
  void set_videoSampleAccess(bool value) { static_cast<void>(sampleAccess(true, true, value)); }
  double get_multicastPushNeighborLimit() { return multicastParameter(0); }
  void set_multicastPushNeighborLimit(double v) { setMulticastParameter(0, v); }
  double get_multicastWindowDuration() { return multicastParameter(1); }
  void set_multicastWindowDuration(double v) { setMulticastParameter(1, v); }
  double get_multicastRelayMarginDuration() { return multicastParameter(2); }
  void set_multicastRelayMarginDuration(double v) { setMulticastParameter(2, v); }
  double get_multicastAvailabilityUpdatePeriod() { return multicastParameter(3); }
  void set_multicastAvailabilityUpdatePeriod(double v) { setMulticastParameter(3, v); }
  double get_multicastFetchPeriod() { return multicastParameter(4); }
  void set_multicastFetchPeriod(double v) { setMulticastParameter(4, v); }
  bool get_multicastAvailabilitySendToAll() { return multicastParameter(5) != 0; }
  void set_multicastAvailabilitySendToAll(bool v) { setMulticastParameter(5, v ? 1 : 0); }

 private:
  [[noreturn]] void throwError(std::uint32_t errorClass, std::int32_t id, const char* argument = nullptr,
                               const char* second = nullptr);
  // Error 2154 without a core object.
  void requireCoreObject();
  // The core stream or Error 2154 (the reliability flags and appending).
  NetStreamPlus& liveStream();
  // The connection object, which must be connected (ArgumentError 2126).
  ScriptObject* connectedConnection();
  String* peerText(std::int32_t index);
  bool sampleAccess(bool video, bool store, bool value);
  double multicastParameter(std::int32_t which);
  void setMulticastParameter(std::int32_t which, double value);

  DudBridge m_bridge;
  Atom m_client;
  Atom m_peerStreams;
};

class NetStreamClass final : public PlayerClassClosure {
 public:
  explicit NetStreamClass(VTable* cvtable);
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  aot::player::sprax_net_NetStream_ClassSlots m_slots;
  Atom m_fileAppStorePrivilege;
};

}  // namespace zemplar
