// net/rtmp/connection/remoting_packet.h: QAPPacket, one remoting request
// of a connection whose URL is an HTTP gateway: the headers and calls
// scripts add during a frame, sent once per frame as one AMF0 packet in an
// x-amf POST through the player's URL queue, and the handling of the answer
// (its headers and bodies call the handlers of the connection's script
// object, of a call's responder or of an object a target path names).
//
// Main thread only. The packet holds its connection's script object while
// it has work (calls queued, requests outstanding, an answer being
// handled) and only knows it weakly while idle, so that an idle packet
// never keeps alive a connection object nothing else refers to. The
// request's target object (the response object) carries the packet as its
// native data, through which the player's stream steps find it again.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gc/gc_roots.h"
#include "player/core/script_atom.h"
#include "player/core/script_object_base.h"
#include "player/core/url_stream.h"

class CorePlayer;
class NetConnection;
class ScriptObjectHandle;

class QAPPacket : public Vxgc::GCRoot, public RemotingResponder {
 public:
  // The native kind of a response object.
  static constexpr std::uint8_t kKindResponseObject = 24;
  // Load flags of the POST: 0x200 makes it a remoting request.
  static constexpr std::int32_t kRequestFlags = 0x282;
  // The most answer bytes buffered for one request; a larger answer ends
  // in "NetConnection.Call.Failed" instead of growing without limit.
  static constexpr std::int32_t kMaxResponseBytes = 16 * 1024 * 1024;
  // Names, targets and response URIs carry a 16-bit length; counts too.
  static constexpr std::size_t kMaxNameBytes = 65535;
  static constexpr std::uint32_t kMaxParts = 65535;

  QAPPacket(const char* gatewayUrl, CorePlayer* player, ScriptObjectBase* scriptObject, NetConnection* connection);
  ~QAPPacket() override;
  QAPPacket(const QAPPacket&) = delete;
  QAPPacket& operator=(const QAPPacket&) = delete;

  // Queues one call; nothing for a null target or a closed packet (or one
  // the format cannot carry). The packet holds its script object from now
  // until its work is done.
  void addCall(const char* target, const char* responseUri, const std::uint8_t* data, std::int32_t length);
  // Sets (data given), replaces in place or removes (no data) the header
  // of that name, compared ignoring ASCII case.
  void addHeader(const char* name, bool mustUnderstand, const std::uint8_t* data, std::int32_t length);
  // Sends the queued calls as one request; nothing without calls.
  void send();
  // Sends what is queued, accepts nothing more and reports a "status" with
  // empty texts. The packet is gone afterwards when nothing of it is
  // outstanding, or when a handler ended its connection.
  void close();
  // May delete the packet (an oversized answer's handler ended the
  // connection).
  void appendResponse(const std::uint8_t* data, std::int32_t length);
  // Handles the buffered answer. True when the packet deleted itself.
  bool processResponse();
  // True when it deleted the packet.
  bool parseResponse(const std::uint8_t* data, std::int32_t length);

  // The handler operations a subclass of another script model replaces.
  virtual void sendStatus(const char* level, const char* code, const char* description, const char* details);
  virtual bool callByTarget(const char* target, const ScriptAtom& value, bool spreadArray, bool mustUnderstand);

  // RemotingResponder: the player's report of a failed request. The
  // connection's script object, null once it is gone.
  ScriptObjectBase* scriptObject() override;
  // The request failed: the status, and the packet goes when it has
  // nothing left to do (the caller must not touch it afterwards).
  void onStatus(const char* level, const char* code, const char* description, const char* details) override;
  // The request was refused before it left (its status already went out
  // through the connection): nothing is outstanding for it any more.
  void requestRefused();

  // The native-data destructor of the response object.
  static void onResponseObjectDestroyed(ScriptObjectBase* object, void* data);

  // Deletes the packet when it has nothing left to do: no calls queued,
  // nothing outstanding, no answer being handled, and it is closed or no
  // longer the current packet, or its connection has lost its script
  // object. The current packet of a connection scripts still reach stays
  // and lets go of its hold on the script object. True when it deleted
  // the packet.
  bool retireIfDone();

  [[nodiscard]] bool isClosed() const { return m_closed; }
  [[nodiscard]] std::uint32_t bodyCount() const { return m_bodyCount; }
  [[nodiscard]] std::size_t headerCount() const { return m_headers.size(); }
  [[nodiscard]] std::int32_t outstanding() const { return m_outstanding; }

  CorePlayer* m_player;
  NetConnection* m_connection;  // null once the connection let go of a packet being parsed
  QAPPacket* m_next = nullptr;
  std::uint16_t m_version;
  // Set while an answer is handled: a connection that ends meanwhile leaves
  // the packet to delete itself afterwards.
  bool m_parsing = false;
  bool m_orphaned = false;

 protected:
  // A response to the pending call of that id arrived: the call goes once
  // the answer is handled.
  void noteAnsweredId(std::int64_t id) {
    if (m_handledIds != nullptr) m_handledIds->push_back(id);
  }

 private:
  struct Part {
    std::string name;
    std::vector<std::uint8_t> data;
  };

  // The reader of one header or body: the connection's while it has one.
  VLScriptVariableParser* newReader(const std::uint8_t* bytes, std::int32_t length);
  std::int32_t parseHeader(const std::uint8_t* bytes, std::int32_t length);
  std::int32_t parseBody(const std::uint8_t* bytes, std::int32_t length);
  // Ends a handled answer: pending calls answered go, and a closed packet
  // with nothing outstanding (or one its connection let go of) is deleted.
  bool finishResponse();
  // sendStatus; true when a handler ended the connection and the packet
  // was deleted.
  bool statusGuarded(const char* level, const char* code, const char* description, const char* details);

  // Counted and traced while the packet has work; the handle (weak: it
  // resolves to null once the object is gone) while it is idle.
  ScriptObjectHold m_scriptObject;
  ScriptObjectHandle* m_scriptHandle = nullptr;
  std::vector<Part> m_headers;
  std::vector<Part> m_bodies;
  std::uint32_t m_bodyCount = 0;
  std::uint64_t m_bodyBytes = 0;
  std::string m_gatewayUrl;
  bool m_closed = false;
  bool m_closing = false;
  // The answer overran kMaxResponseBytes: later chunks and its end are
  // ignored.
  bool m_responseDropped = false;
  std::vector<std::uint8_t> m_response;
  std::int32_t m_outstanding = 0;
  ScriptObjectBase* m_responseObject = nullptr;  // not counted: the request holds it
  std::vector<std::int64_t>* m_handledIds = nullptr;
  // The most arguments a body's value spreads into: each element takes at
  // least one byte of the body, so a "length" beyond its bytes is a lie
  // that would cost lookups and pushes for nothing.
  std::int32_t m_spreadLimit = 65535;
};
