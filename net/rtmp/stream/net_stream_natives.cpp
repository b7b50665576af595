// net/rtmp/stream/net_stream_natives.cpp: the script methods of the older
// model's NetStream (native class 2101): the receiver checks, construction
// on a connection object, the server's stream id, close, attach to another
// connection, and the getters and setters of the stream's properties. The
// commands (index 202) are in net_stream_commands.cpp.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "api/net/amf/script_variable_parser.h"
#include "media/message/vl_message.h"
#include "media/sound/core_sound_mix.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "net/rtmp/stream/net_stream.h"
#include "net/rtmp/wire/rtmp_chunk_writer.h"
#include "net/rtmp/wire/stream_clock.h"
#include "net/rtmp/wire/wire_bytes.h"
#include "platform/host/clock.h"
#include "player/core/core_player.h"
#include "player/core/player_script_core.h"

namespace {

constexpr std::uint8_t kKindNetConnection = 15;
constexpr std::uint8_t kKindNetStream = ScriptObjectBase::kKindAudioSource;

enum Method : std::int32_t {
  kClose = 0,
  kAttachAudio = 1,
  kAttachVideo = 2,
  kSend = 3,
  kSetBufferTime = 4,
  kGetCheckPolicyFile = 5,
  kSetCheckPolicyFile = 6,
  kConstruct = 200,
  kStreamId = 201,
  kCall = 202,
  kConstructPlus = 203,
  kGetTime = 300,
  kGetCurrentFps = 301,
  kGetBufferTime = 302,
  kGetBufferLength = 303,
  kGetLiveDelay = 304,
  kGetBytesLoaded = 305,
  kGetBytesTotal = 306,
  kGetTotalFrames = 307,
  kSetTotalFrames = 308,
  kGetVideoCodecID = 311,
  kSetVideoCodecID = 312,
  kGetAudioCodecID = 313,
  kSetAudioCodecID = 314,
  kGetFarID = 340,
  kGetNearNonce = 341,
  kGetFarNonce = 342,
  kGetInfo = 343,
  kGetMulticastInfo = 344,
  kAttach = 345,
  kGetMaxPauseBufferTime = 400,
  kSetMaxPauseBufferTime = 401,
  kGetBufferTimeMax = 410,
  kSetBufferTimeMax = 411,
  kGetBackBufferTime = 450,
  kSetBackBufferTime = 451,
  kGetBackBufferLength = 452,
  kStep = 453,
  kGetInBufferSeek = 454,
  kSetInBufferSeek = 455,
};

// The getters construction puts on the prototype: name and index.
struct PrototypeGetter {
  const char* name;
  std::int32_t index;
};
constexpr PrototypeGetter kPrototypeGetters[] = {
    {"time", kGetTime},           {"currentFps", kGetCurrentFps}, {"bufferTime", kGetBufferTime},
    {"bufferLength", kGetBufferLength}, {"liveDelay", kGetLiveDelay}, {"bytesLoaded", kGetBytesLoaded},
    {"bytesTotal", kGetBytesTotal}, {"decodedFrames", kGetTotalFrames}, {"videocodec", kGetVideoCodecID},
    {"audiocodec", kGetAudioCodecID},
};

double numberArgument(CorePlayer& player, const ScriptAtom& value) {
  const ScriptAtom v = value.unwrapped();
  if (v.kind() == ScriptAtom::kInt) return v.intValue();
  if (v.kind() == ScriptAtom::kNumber) return v.doubleValue();
  return player.toNumber(v, false);
}

// Seconds to whole milliseconds: 0 unless the product is positive; large
// values saturate instead of wrapping.
std::uint32_t millisFromSeconds(double seconds) {
  const double ms = seconds * 1000;
  if (!(ms > 0)) return 0;
  return ms >= 4294967295.0 ? 4294967295u : std::uint32_t(ms);
}

NetConnection* connectionCoreOf(const ScriptAtom& value) {
  ScriptObjectBase* object = value.unwrapped().object();
  if (object == nullptr || object->m_nativeKind != kKindNetConnection) return nullptr;
  return static_cast<NetConnection*>(object->nativeData());
}

void setNumber(CorePlayer& player, NativeCallInfo& call, double value) { call.result.setDouble(value, player); }

void setText(CorePlayer& player, NativeCallInfo& call, const std::string& text) {
  call.result.setString(player, text.c_str(), player.getSwfVersion());
}

// Defines the getters once per prototype: a prototype that already has
// its own "time" accessor from an earlier construction is left alone.
void installPrototypeGetters(CorePlayer& player, ScriptObjectBase* receiver) {
  ScriptObjectBase* prototype = receiver->getPrototypeObject();
  if (prototype == nullptr) return;
  const ScriptAtom marker = player.names().constant("time");
  if (ScriptSlot* slot = prototype->findSlot(marker, true); slot != nullptr) return;
  for (const PrototypeGetter& g : kPrototypeGetters) {
    ScriptObjectBase* getter = player.newScriptObject(nullptr);
    if (getter == nullptr) return;
    getter->setNativeFunction(&NetStream::nativeMethod, g.index);
    ScriptAtom function;
    function.setObject(getter);
    prototype->setAccessor(player.names().constant(g.name), function, ScriptAtom(), 0);
  }
}

std::atomic<NetStream::Factory> g_factory{nullptr};

// The object a holder argument (kind 39) carries; null for anything else.
void* heldOwner(const ScriptAtom& value) {
  ScriptObjectBase* holder = value.unwrapped().object();
  if (holder == nullptr || holder->m_nativeKind != ScriptObjectBase::kKindHolder) return nullptr;
  const zemplar::Atom held = holder->heldAtom();
  return zemplar::atom::isNonNull(held, zemplar::AtomKind::Object) ? zemplar::atom::pointer<void>(held) : nullptr;
}

void construct(CorePlayer& player, NativeCallInfo& call, ScriptObjectBase* receiver, std::int32_t first,
               void* owner) {
  if (call.argc <= first) return;
  NetConnection* connection = connectionCoreOf(call.argv[first]);
  if (connection == nullptr) return;
  // An object that already holds a core keeps it: a stream constructed
  // again may be in use by a native further up (a setter whose valueOf runs
  // this), and another kind's core (a connection's) would be left pointing
  // at an object that no longer names it.
  if (receiver->nativeData() != nullptr) return;
  const NetStream::Factory factory = owner != nullptr ? g_factory.load() : nullptr;
  NetStream* stream = factory != nullptr ? factory(&player, connection, owner) : new NetStream(&player, connection);
  stream->m_swfVersion = player.getSwfVersion();
  // The code constructing the stream is the current one (a newer-model
  // object enters its own context around this call).
  stream->m_securityContext = player.m_currentSecurityContext;
  stream->m_scriptObject = receiver;
  receiver->setNativeData(stream->asNativeData(), &NetStream::onScriptObjectDestroyed);
  {
    CriticalSectionScope hold(connection->m_lock1);
    connection->addStream(stream);
    receiver->m_nativeKind = kKindNetStream;
    if (call.argc > first + 1) {
      const ScriptAtom peer = call.argv[first + 1].unwrapped();
      if (peer.kind() == ScriptAtom::kString || peer.kind() == ScriptAtom::kInternedString) {
        char* text = peer.toNewCString();
        const std::string argument = text != nullptr ? text : "";
        if (text != nullptr) Vxgc::systemFree(text);
        if (argument == "directConnections") {
          stream->m_isDirectPublisher = true;
          stream->setStreamIdLocked(1);
        } else if (argument != "connectToQMS" && argument != "LocalPublisher") {
          stream->m_groupSpec = argument;
          const bool isGroup = argument.size() >= 2 && (argument[0] == 'G' || argument[0] == 'g') && argument[1] == ':';
          stream->m_viaPeer = !isGroup;
          // A local id: what waits in the engine under that id is for a
          // stream of the server, and what a peer or group sends this
          // stream comes on its own flows, so the channels take nothing.
          const std::uint32_t local = connection->m_nextLocalStreamId++;
          stream->setStreamIdLocked(local);
          stream->m_publishQueue.setStreamId(local);
        }
      }
    }
    installPrototypeGetters(player, receiver);
  }
  // Outside the connection's lock: the RTMFP interface's loop thread takes
  // the connection's locks while the stream waits for it.
  if (!stream->m_groupSpec.empty()) stream->attachRtmfp();
}

void infoRecord(CorePlayer& player, NativeCallInfo& call, NetStream* stream) {
  static const char* const kNames[20] = {
      "currentBytesPerSecond", "byteCount",           "maxBytesPerSecond",     "audioBytesPerSecond",
      "audioByteCount",        "videoBytesPerSecond", "videoByteCount",        "dataBytesPerSecond",
      "dataByteCount",         "droppedFrames",       "playbackBytesPerSecond", "audioBufferByteLength",
      "videoBufferByteLength", "dataBufferByteLength", "audioBufferLength",    "videoBufferLength",
      "dataBufferLength",      "SRTT",                "audioLossRate",         "videoLossRate"};
  double values[20] = {};
  if (stream != nullptr) {
    // The older record names the dropped frames before the playback rate.
    stream->infoValues(values);
    std::swap(values[9], values[10]);
  }
  ScriptAtom record;
  record.setNewObject(player);
  ScriptObjectBase* object = record.object();
  if (object == nullptr) return;
  object->incrementRef();
  for (int i = 0; i < 20; ++i) {
    ScriptAtom v;
    v.setDouble(values[i], player);
    object->setMember(player.names().constant(kNames[i]), v, 0);
  }
  call.result = record;
  object->decrementRef();
}

void sendDataMessage(CorePlayer& player, NativeCallInfo& call, NetStream& stream, std::int32_t first);

// Index 3: a data message from a publisher or to the peer that plays it.
void sendData(CorePlayer& player, NativeCallInfo& call, NetStream& stream, std::int32_t first) {
  if (call.argc <= first || (stream.m_mode != 1 && !stream.m_viaPeer)) return;
  if (stream.m_connection != nullptr && !stream.m_connection->m_isNullConnection)
    sendDataMessage(player, call, stream, first);
  // Sent or not, the stream time of a publisher is the time since its start.
  stream.updatePlayPosition(false);
}

void sendDataMessage(CorePlayer& player, NativeCallInfo& call, NetStream& stream, std::int32_t first) {
  VLScriptVariableParser* writer = stream.newCommandWriter();
  std::uint8_t type = 18;
  if (stream.getNetStreamObject() != nullptr && stream.commandEncoding() >= 3) {
    writer->writeU8(0);
    type = 15;
  }
  for (std::int32_t i = first; i < call.argc; ++i) {
    ScriptAtom value = call.argv[i];
    writer->serialize(value, false);
  }
  writer->releaseReferences();
  // Script run by the conversions above may have closed the connection, or
  // ended the scripts and cut the message short.
  if (stream.m_connection != nullptr && !writer->scriptsEnded()) {
    VLMessage* message = stream.m_channels[2].makeMessage(type, writer->buffer(), std::uint32_t(writer->position()),
                                                          streamClockMillis());
    stream.sendStreamMessage(message, 2, false);
  }
  delete writer;
}

}  // namespace

void NetStream::setFactory(Factory factory) { g_factory.store(factory); }

void NetStream::onScriptObjectDestroyed(ScriptObjectBase* object, void* data) {
  NetStream* stream = NetStream::fromNativeData(data);
  if (stream != nullptr) {
    if (NetConnection* connection = stream->m_connection) connection->removeStream(stream);
    stream->m_scriptObject = nullptr;
    stream->destroy();
  }
  if (object != nullptr) {
    object->m_nativeKind = 0;
    object->setNativeData(nullptr, nullptr);
  }
}

void NetStream::releaseFromConnection() {
  // The connection has unlinked the stream; its script object keeps the
  // kind and loses the stream.
  destroy();
}

void NetStream::destroy() {
  if (m_byteStream.m_busy) {
    shutdown();
    m_deleteAfterAppend = true;
    return;
  }
  delete this;
}

void NetStream::setStreamIdLocked(std::uint32_t id) {
  if (m_connection == nullptr) {
    m_streamId = id;
    return;
  }
  CriticalSectionScope hold(m_connection->m_lock1);
  m_streamId = id;
}

void NetStream::bindStreamId(std::uint32_t id) {
  setStreamIdLocked(id);
  // On an "rtmfp:" connection a stream of the server sends on flows of its
  // own under this id, registered before its queued messages go out.
  if (m_groupSpec.empty()) {
    releaseRtmfp();
    attachRtmfp();
  }
  // What waited in the engine for this id goes to the first channel that
  // adopts it: the command channel, which the connection reads a stream's
  // commands from.
  m_channels[2].adoptStreamId();
  for (std::int32_t k : {0, 1, 3}) m_channels[k].adoptStreamId();
  m_publishQueue.setStreamId(id);
  std::uint8_t event[10];
  event[0] = 0;
  event[1] = 3;
  rtmp_wire::writeU32(event + 2, m_streamId);
  rtmp_wire::writeU32(event + 6, m_bufferTimeMs);
  sendUserControl(event, 10);
  if (m_connection != nullptr && m_connection->m_io != nullptr) m_connection->m_io->wakeSender();
}

void NetStream::closeFromScript() {
  const bool isGroup = m_groupSpec.size() >= 2 && (m_groupSpec[0] == 'G' || m_groupSpec[0] == 'g') &&
                       m_groupSpec[1] == ':';
  auto unpublishText = [&] {
    std::string name = m_publishName;
    if (!name.empty() && name[0] == '/') name.erase(0, 1);
    return (name.empty() ? std::string("NULL") : name) + " is now unpublished.";
  };
  if ((m_isDirectPublisher || isGroup) && !m_publishName.empty()) {
    const std::string description = unpublishText();
    sendPeerStatus("status", "NetStream.Play.UnpublishNotify", description.c_str());
    // The name goes before the handlers hear of it: one that closes the
    // stream again finds nothing left to unpublish.
    m_publishName.clear();
    static_cast<void>(sendStatus("NetStream.Unpublish.Success", "status", description.c_str(), nullptr, false));
    // A name a handler published meanwhile ends with the close as well.
    m_publishName.clear();
    if (!isGroup) leaveSubscribersWaiting();
  }
  if (m_viaPeer) static_cast<void>(sendStatus("NetStream.Play.Stop", "status", nullptr, nullptr, false));
  if (m_isDirectPublisher && !m_publishName.empty()) {
    const std::string description = unpublishText();
    sendPeerStatus("status", "NetStream.Play.UnpublishNotify", description.c_str());
  }
  if (m_inStatusDispatch) m_closePending = true;
  else closeStream();
}

bool NetStream::attachTo(NetConnection* target) {
  NetConnection* current = m_connection;
  if (current == nullptr || target == nullptr || target == current) return false;
  if (!current->hasServerCapability32() || !target->hasServerCapability32()) return false;
  // The flow record belongs to the interface of the connection the stream
  // leaves, which frees it there.
  releaseRtmfp();
  unregisterChannels();
  {
    CriticalSectionScope hold(current->m_lock1);
    current->removeStream(this);
    m_connection = target;
    // The receive threads match ids under the stream lists' locks.
    m_streamId = 0;
    target->addStream(this);
  }
  for (MessageChannel& channel : m_channels) {
    channel.m_connection = target;
    channel.createChunkStream();
  }
  m_publishQueue.setConnection(target);
  m_publishQueue.setStreamId(0);
  m_publishQueue.createSources();
  registerChannels();
  // The stream goes on from another server: the player's sound is brought
  // back in line with the output.
  {
    StreamPlayBuffer::MixerHold link(m_buffer, false);
    if (link.mixer() != nullptr && m_player != nullptr) link.mixer()->resyncPlayer(m_player);
  }
  if (m_paused && (m_buffer.bufferTime() == 0 || !m_buffer.m_serverPausePending)) sendServerPause(true);
  return true;
}

void NetStream::nativeMethod(NativeCallInfo& call) {
  CorePlayer* player = call.player != nullptr ? call.player->corePlayer() : nullptr;
  if (player == nullptr) return;
  const std::int32_t index = call.methodIndex;
  ScriptObjectBase* receiver = nullptr;
  std::int32_t first = 0;  // the first method argument
  if (index == kConstruct || index == kStreamId || index == kCall || index == kAttach) {
    if (call.argc < 1) return;
    receiver = call.argv[0].unwrapped().object();
    first = 1;
  } else if (index == kConstructPlus) {
    if (call.argc < 2) return;
    receiver = call.argv[1].unwrapped().object();
    first = 2;
  } else {
    receiver = call.thisObject;
  }
  if (receiver == nullptr) return;
  if (index == kConstruct) return construct(*player, call, receiver, first, nullptr);
  if (index == kConstructPlus) return construct(*player, call, receiver, first, heldOwner(call.argv[0]));
  if (receiver->m_nativeKind != kKindNetStream) return;
  NetStream* stream = NetStream::fromNativeData(receiver->nativeData());
  const bool hasArgument = call.argc > first;
  auto seconds = [&](std::uint32_t ms) { return double(ms) / 1000; };

  switch (index) {
    case kClose:
      if (stream != nullptr) stream->closeFromScript();
      return;
    case kAttachAudio:
    case kAttachVideo:
    case kSetTotalFrames:
    case kSetVideoCodecID:
    case kSetAudioCodecID:
    case kGetMulticastInfo:
      return;
    case kSend:
      if (stream != nullptr) sendData(*player, call, *stream, first);
      return;
    case kSetBufferTime: {
      if (stream == nullptr || !hasArgument) return;
      std::uint32_t ms = millisFromSeconds(numberArgument(*player, call.argv[first]));
      if (stream->m_connection != nullptr && stream->m_connection->m_isNullConnection && ms <= 200) ms = 200;
      stream->setBufferTimeCommand(ms);
      return;
    }
    case kGetCheckPolicyFile:
      call.result = ScriptAtom(stream != nullptr && stream->m_checkPolicyFile);
      return;
    case kSetCheckPolicyFile:
      if (stream != nullptr && hasArgument) stream->m_checkPolicyFile = player->toBoolean(call.argv[first]);
      return;
    case kStreamId: {
      if (stream == nullptr || !hasArgument) return;
      const ScriptAtom id = call.argv[first].unwrapped();
      if (id.kind() == ScriptAtom::kInt) {
        stream->bindStreamId(std::uint32_t(id.intValue()));
      } else if (id.kind() == ScriptAtom::kNumber) {
        const double v = id.doubleValue();
        // Ids outside the unsigned range (and NaN) would make the
        // conversion undefined; they are not ids a server gives.
        if (v > -1 && v < 4294967296.0) stream->bindStreamId(std::uint32_t(v));
      }
      return;
    }
    case kCall:
      if (stream != nullptr) stream->scriptCommand(call);
      return;
    case kGetTime:
      return setNumber(*player, call, stream != nullptr ? stream->playPosition() : 0);
    case kGetCurrentFps:
      return setNumber(*player, call, stream != nullptr ? stream->currentFps() : 0);
    case kGetBufferTime:
      if (stream != nullptr) setNumber(*player, call, seconds(stream->m_bufferTimeMs));
      return;
    case kGetBufferLength:
      if (stream != nullptr) setNumber(*player, call, stream->getBufferLength() / 1000);
      return;
    case kGetLiveDelay:
      if (stream != nullptr) setNumber(*player, call, seconds(stream->liveDelay()));
      return;
    case kGetBytesLoaded:
    case kGetBytesTotal: {
      FileStream* source = stream != nullptr ? stream->fileSource() : nullptr;
      const std::int64_t bytes =
          source == nullptr ? 0 : index == kGetBytesLoaded ? source->bytesLoaded() : source->bytesTotal();
      return setNumber(*player, call, double(bytes));
    }
    case kGetTotalFrames:
      return setNumber(*player, call, stream != nullptr ? stream->m_framesShown : 0);
    case kGetVideoCodecID:
      return setNumber(*player, call, stream != nullptr ? stream->m_videoCodecId : 0);
    case kGetAudioCodecID:
      return setNumber(*player, call, stream != nullptr ? stream->m_audioCodecId.load() : 0);
    case kGetFarID:
      if (stream != nullptr) setText(*player, call, stream->m_groupSpec);
      return;
    case kGetNearNonce:
      if (stream != nullptr) {
        stream->refreshRtmfpNonces();
        setText(*player, call, stream->m_nearNonce);
      }
      return;
    case kGetFarNonce:
      if (stream != nullptr) {
        stream->refreshRtmfpNonces();
        setText(*player, call, stream->m_farNonce);
      }
      return;
    case kGetInfo:
      return infoRecord(*player, call, stream);
    case kAttach:
      if (stream != nullptr && hasArgument) static_cast<void>(stream->attachTo(connectionCoreOf(call.argv[first])));
      return;
    case kGetMaxPauseBufferTime:
      return setNumber(*player, call, stream != nullptr ? seconds(stream->m_maxPauseBufferTime) : 0);
    case kSetMaxPauseBufferTime:
      if (stream != nullptr && hasArgument)
        stream->m_maxPauseBufferTime = millisFromSeconds(numberArgument(*player, call.argv[first]));
      return;
    case kGetBufferTimeMax:
      return setNumber(*player, call, stream != nullptr ? seconds(stream->m_bufferTimeMax.load()) : 0);
    case kSetBufferTimeMax: {
      if (stream == nullptr || !hasArgument) return;
      const std::uint32_t ms = millisFromSeconds(numberArgument(*player, call.argv[first]));
      bool steady;
      {
        CriticalSectionScope hold(stream->m_buffer.m_lock);
        steady = stream->m_buffer.m_steadyMode;
      }
      if (!stream->m_hasFileSource && stream->m_buffer.bufferTime() != 0 && !steady) stream->m_bufferTimeMax = ms;
      return;
    }
    case kGetBackBufferTime:
      return setNumber(*player, call, stream != nullptr ? seconds(stream->m_backBufferTime) : 0);
    case kSetBackBufferTime:
      if (stream != nullptr && hasArgument)
        stream->m_backBufferTime = millisFromSeconds(numberArgument(*player, call.argv[first]));
      return;
    case kGetBackBufferLength:
      return setNumber(*player, call, stream != nullptr ? stream->getBackBufferLength() / 1000 : 0);
    case kStep: {
      // (name, responder, null, frames) as a command call.
      if (stream == nullptr || call.argc < 4) return;
      const ScriptAtom frames = call.argv[3].unwrapped();
      std::int32_t count;
      if (frames.kind() == ScriptAtom::kInt) {
        count = frames.intValue();
      } else {
        const double d = player->toNumber(frames, false);
        count = std::isfinite(d) ? std::int32_t(std::uint32_t(std::int64_t(std::fmod(std::trunc(d), 4294967296.0)))) : 0;
      }
      stream->step(count);
      return;
    }
    case kGetInBufferSeek:
      call.result = ScriptAtom(stream != nullptr && stream->canSeekInBuffer());
      return;
    case kSetInBufferSeek:
      if (stream != nullptr && hasArgument) stream->m_inBufferSeek = player->toBoolean(call.argv[first]);
      return;
    default:
      return;
  }
}
