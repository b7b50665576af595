// Command messages received on streams: hostile type-20 and type-17
// payloads through NetStream::onCommandMessage on a server stream, two peer
// streams and a direct publisher of "/cam" ("onPeerConnect" answers with
// the subscriber, which accepts), all made by the older model's NetStream
// construction (native class 2101) on a connection whose engine never
// starts. The script objects have native "onStatus", "onResult" and a
// client method. The input is a list of messages: a byte whose low bit
// picks the type (17 or 20), whose next two bits pick the stream (server,
// peer, publisher, second peer) and whose bit 3 has the publisher send a
// video frame to its peers afterwards (a key frame when bit 4 is set), two
// bytes of length, then the payload. A crash, a leak, an unbalanced
// argument stack or an answer that is not a command (or a peer's sample
// access or stream begin) is a finding.
#include <cstdint>
#include <cstdlib>

#include "fuzz/older_player_run.h"
#include "media/message/vl_message.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/engine/message_channel.h"
#include "net/rtmp/stream/net_stream.h"
#include "player/core/core_player.h"

namespace {

ScriptObjectBase* scriptObject(CorePlayer& player, ScriptSecurityContext& world) {
  ScriptObjectBase* object = player.newScriptObject(nullptr);
  object->incrementRef();
  object->setSecurityContext(&world);
  for (const char* name : {"onStatus", "onResult", "echo", "onPeerConnect"}) setEchoFunction(player, object, name);
  return object;
}

// Constructs a stream on the connection object (method 200), with a peer
// argument when given.
void construct(CorePlayer& player, ScriptObjectBase* stream, ScriptObjectBase* connection, const char* peer) {
  ScriptAtom args[3];
  args[0].setObject(stream);
  args[1].setObject(connection);
  if (peer != nullptr) args[2].setString(player, peer, player.getSwfVersion());
  NativeCallInfo call{};
  call.player = &player;
  call.argc = peer != nullptr ? 3 : 2;
  call.argv = args;
  call.methodIndex = 200;
  NetStream::nativeMethod(call);
}

void drain(MessageChannel& channel, std::int32_t kind) {
  std::uint32_t streamId = 0, time = 0;
  while (VLMessage* sent = MessageChannel::nextOutgoing(&channel, kind, &streamId, &time)) {
    // Commands, and to a peer also the sample access and the stream begin.
    const std::uint8_t type = sent->type();
    if (kind == 2 && type != 20 && type != 17 && type != 18 && type != 15 && type != 4) std::abort();
    VLMessage::deleteMessage(sent);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  runOlderHeadlessPlayer([&](HeadlessPlayer& player, Dud1Model&, OpenSecurityContext& world) {
    player.setCurrentSecurityContext(&world);
    ScriptObjectBase* connectionObject = scriptObject(player, world);
    connectionObject->m_nativeKind = 15;
    auto* connection = new NetConnection(&player, nullptr);
    connection->m_scriptObject = connectionObject;
    connectionObject->setNativeData(connection, &NetConnection::onScriptObjectDestroyed);
    connection->m_nextTransactionId = 2;
    for (std::uint32_t id = 2; id < 6; ++id)
      connection->addResponse(new ResponseObject(player.m_gc, connectionObject, id));
    ScriptObjectBase* objects[4] = {scriptObject(player, world), scriptObject(player, world),
                                    scriptObject(player, world), scriptObject(player, world)};
    construct(player, objects[0], connectionObject, nullptr);
    construct(player, objects[1], connectionObject, "0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    construct(player, objects[2], connectionObject, "directConnections");
    construct(player, objects[3], connectionObject, "a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5");
    for (ScriptObjectBase* o : objects) {
      auto* stream = NetStream::fromNativeData(o->nativeData());
      if (stream == nullptr) std::abort();
      stream->bindStreamId(stream->m_streamId == 0 ? 1 : stream->m_streamId);
    }
    NetStream::fromNativeData(objects[2]->nativeData())->m_publishName = "/cam";
    std::size_t at = 0;
    while (at + 3 <= size) {
      const std::uint8_t type = (data[at] & 1) != 0 ? 17 : 20;
      const int which = (data[at] >> 1) & 3;
      const bool publishVideo = (data[at] & 8) != 0;
      const std::uint8_t frame = (data[at] & 16) != 0 ? 0x12 : 0x22;
      std::size_t length = std::size_t(data[at + 1]) << 8 | data[at + 2];
      at += 3;
      if (length > size - at) length = size - at;
      auto* message = new VLMessage(std::uint32_t(length));
      if (length > 0 && !message->append(data + at, std::uint32_t(length))) std::abort();
      message->setType(type);
      at += length;
      // A handler may have released the stream (a "closeStream" or a
      // status that closes it leaves the core; nothing frees it here).
      if (auto* stream = NetStream::fromNativeData(objects[which]->nativeData())) {
        stream->m_channels[2].appendIncoming(message);
        while (VLMessage* received = stream->m_channels[2].takeIncoming(20)) {
          stream->onCommandMessage(*received);
          VLMessage::deleteMessage(received);
        }
      } else {
        VLMessage::deleteMessage(message);
      }
      if (publishVideo) {
        if (auto* publisher = NetStream::fromNativeData(objects[2]->nativeData())) {
          VLMessage* video = VLMessage::create(1);
          if (!video->append(&frame, 1)) std::abort();
          video->setType(9);
          publisher->sendStreamMessage(video, 1, true);
        }
      }
      if (player.stack().count() != 0) std::abort();
    }
    for (ScriptObjectBase* o : objects) {
      if (auto* stream = NetStream::fromNativeData(o->nativeData()))
        for (int k = 0; k < 3; ++k) drain(stream->m_channels[k], k);
    }
    drain(connection->m_controlStream, 2);
    // The objects go: their streams leave the connection, then the connection.
    for (ScriptObjectBase* o : objects) {
      NetStream::onScriptObjectDestroyed(o, o->nativeData());
      o->decrementRef();
    }
    NetConnection::onScriptObjectDestroyed(connectionObject, connection);
    delete connection;
    connectionObject->decrementRef();
  });
  return 0;
}
