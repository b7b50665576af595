// Received RTMP commands: hostile type-20 and type-17 payloads through the
// connection's command dispatch on an older-model connection object with
// native "onStatus", "onResult" and a client method. The input is a list of
// messages: a byte whose low bit picks the type (17 or 20), two bytes of
// length, then the payload. Calls with responders are made first, so
// results find them. A crash, a leak, an unbalanced argument stack or an
// answer that is not a command is a finding. The same bytes then go as the
// answer of a remoting request through a packet's parser (its headers and
// bodies reach the same handlers and the pending calls).
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fuzz/older_player_run.h"
#include "media/message/vl_message.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/connection/remoting_packet.h"
#include "net/rtmp/engine/message_channel.h"
#include "player/core/core_player.h"

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  runOlderHeadlessPlayer([&](HeadlessPlayer& player, Dud1Model&, OpenSecurityContext& world) {
    player.setCurrentSecurityContext(&world);
    ScriptObjectBase* object = player.newScriptObject(nullptr);
    object->incrementRef();
    object->setSecurityContext(&world);
    object->m_nativeKind = 15;
    object->setMember(player.names().constant("isConnected"), ScriptAtom(false), 7);
    for (const char* name : {"onStatus", "onResult", "echo"}) setEchoFunction(player, object, name);
    {
      NetConnection connection(&player, nullptr);
      connection.m_scriptObject = object;
      connection.m_nextTransactionId = 2;
      for (std::uint32_t id = 2; id < 6; ++id) connection.addResponse(new ResponseObject(player.m_gc, object, id));
      std::size_t at = 0;
      while (at + 3 <= size) {
        const std::uint8_t type = (data[at] & 1) != 0 ? 17 : 20;
        std::size_t length = std::size_t(data[at + 1]) << 8 | data[at + 2];
        at += 3;
        if (length > size - at) length = size - at;
        auto* message = new VLMessage(std::uint32_t(length));
        if (length > 0 && !message->append(data + at, std::uint32_t(length))) std::abort();
        message->setType(type);
        connection.m_controlStream.appendIncoming(message);
        at += length;
      }
      for (int pass = 0; pass < 8 && connection.m_scriptObject != nullptr; ++pass) connection.processMessages();
      std::uint32_t streamId = 0, time = 0;
      while (VLMessage* answer = MessageChannel::nextOutgoing(&connection.m_controlStream, 2, &streamId, &time)) {
        if (answer->type() != 20 && answer->type() != 17) std::abort();
        VLMessage::deleteMessage(answer);
      }
      if (player.stack().count() != 0) std::abort();
      if (connection.m_scriptObject != nullptr) {
        for (std::uint32_t id = 6; id < 9; ++id) connection.addResponse(new ResponseObject(player.m_gc, object, id));
        auto* packet = new QAPPacket("http://gateway.test/amf", &player, object, &connection);
        connection.addPacket(packet);
        packet->appendResponse(data, std::int32_t(size));
        static_cast<void>(packet->processResponse());
        if (player.stack().count() != 0) std::abort();
      }
      connection.m_scriptObject = nullptr;
    }
    object->decrementRef();
  });
  return 0;
}
