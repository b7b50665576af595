// net/rtmp/stream/net_stream.cpp: the stream object: construction and
// teardown, consumers, status, the commands it sends, data messages,
// buffer time and the stream time.
#include "net/rtmp/stream/net_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <strings.h>
#include <string>
#include <utility>
#include <vector>

#include "media/sound/core_sound_mix.h"
#include "media/sound/sound_stream_player.h"
#include "media/video/video_decoder_base.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "net/rtmp/wire/stream_clock.h"
#include "net/rtmp/wire/wire_bytes.h"
#include "player/core/core_player.h"
#include "player/core/script_object_base.h"
#include "player/core/script_security_context.h"
#include "player/core/url_resolution.h"
#include "player/swf/movie_host.h"
#include "player/swf/sound_channel.h"

namespace {

// ---- the AMF0 values of the stream's commands and data messages ----

void putNumber(std::vector<std::uint8_t>& out, double v) {
  out.push_back(0);
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  for (int i = 7; i >= 0; --i) out.push_back(std::uint8_t(bits >> (8 * i)));
}

void putString(std::vector<std::uint8_t>& out, const char* s) {
  const std::size_t n = std::min<std::size_t>(std::strlen(s), 0xFFFF);
  out.push_back(2);
  out.push_back(std::uint8_t(n >> 8));
  out.push_back(std::uint8_t(n));
  out.insert(out.end(), s, s + n);
}

void putNull(std::vector<std::uint8_t>& out) { out.push_back(5); }
void putBool(std::vector<std::uint8_t>& out, bool v) {
  out.push_back(1);
  out.push_back(v ? 1 : 0);
}

std::vector<std::uint8_t> commandHead(const char* name, std::uint32_t transactionId) {
  std::vector<std::uint8_t> out;
  putString(out, name);
  putNumber(out, transactionId);
  putNull(out);
  return out;
}

// Reads an AMF0 string (short or long) at p; false when there is none.
bool readString(const std::uint8_t*& p, const std::uint8_t* end, std::string& out) {
  if (p >= end) return false;
  std::size_t n;
  if (*p == 2 && end - p >= 3) {
    n = std::size_t(p[1]) << 8 | p[2];
    p += 3;
  } else if (*p == 12 && end - p >= 5) {
    n = rtmp_wire::readU32(p + 1);
    p += 5;
  } else {
    return false;
  }
  if (std::size_t(end - p) < n) return false;
  out.assign(reinterpret_cast<const char*>(p), n);
  p += n;
  return true;
}

// The boolean at p: true only for an AMF0 true. Any other value is
// stepped over as well, so that the next value is read from its own place.
bool readTrue(const std::uint8_t*& p, const std::uint8_t* end);

constexpr int kMaxValueDepth = 32;

// Steps p over the property list of an AMF0 object up to its end marker.
bool skipProperties(const std::uint8_t*& p, const std::uint8_t* end, int depth);

// Steps p over one AMF0 value; false when it is malformed, runs past end,
// nests deeper than kMaxValueDepth or is a kind this reader does not know.
bool skipValue(const std::uint8_t*& p, const std::uint8_t* end, int depth) {
  if (p >= end || depth > kMaxValueDepth) return false;
  const std::size_t left = std::size_t(end - p);
  auto take = [&](std::size_t n) {
    if (left < n) return false;
    p += n;
    return true;
  };
  switch (*p) {
    case 0: return take(9);
    case 1: return take(2);
    case 2: return left >= 3 && take(3 + (std::size_t(p[1]) << 8 | p[2]));
    case 3:
      return take(1) && skipProperties(p, end, depth + 1);
    case 5:
    case 6:
    case 13:
      return take(1);
    case 7: return take(3);
    case 8: return take(5) && skipProperties(p, end, depth + 1);
    case 10: {
      if (!take(5)) return false;
      for (std::uint32_t n = rtmp_wire::readU32(p - 4); n != 0; --n)
        if (!skipValue(p, end, depth + 1)) return false;
      return true;
    }
    case 11: return take(11);
    case 12:
    case 15:
      return left >= 5 && take(5 + std::size_t(rtmp_wire::readU32(p + 1)));
    case 16: {
      if (left < 3 || !take(3 + (std::size_t(p[1]) << 8 | p[2]))) return false;
      return skipProperties(p, end, depth + 1);
    }
    default: return false;
  }
}

bool skipProperties(const std::uint8_t*& p, const std::uint8_t* end, int depth) {
  for (;;) {
    if (end - p < 2) return false;
    const std::size_t n = std::size_t(p[0]) << 8 | p[1];
    if (n == 0) {
      if (end - p < 3 || p[2] != 9) return false;
      p += 3;
      return true;
    }
    if (std::size_t(end - p) < 2 + n) return false;
    p += 2 + n;
    if (!skipValue(p, end, depth)) return false;
  }
}

bool readTrue(const std::uint8_t*& p, const std::uint8_t* end) {
  if (end - p >= 2 && *p == 1) {
    const bool v = p[1] != 0;
    p += 2;
    return v;
  }
  if (!skipValue(p, end, 0)) p = end;
  return false;
}

}  // namespace

const char* const NetStream::kExcludedDataNames[] = {
    "publish", "play", "receiveAudio", "receiveVideo", "pause", "seek", "close",
    "attachAudio", "attachVideo", "send", "call", "onStatus", "setBufferTime", "play2",
    "getBufferInfo", "onPeerConnect", "appendBytes", "appendBytesAction", nullptr};

NetStream::NetStream(CorePlayer* player, NetConnection* connection) : m_player(player), m_connection(connection) {
  for (int k = 0; k < 4; ++k) {
    m_channels[k].m_connection = connection;
    m_channels[k].m_stream = this;
  }
  m_channels[2].setIncomingBound(1024);
  registerChannels();
  {
    CriticalSectionScope hold(m_buffer.m_lock);
    m_buffer.m_stream = this;
  }
  // The stream's sound plays through its player's mixer, under the mixer's
  // lock; while the player has none the stream plays silent. The movies
  // tell the stream of every change, so it takes a mixer set later and
  // never keeps one its player let go of (the host's teardown frees the
  // mixer before the collector's last sweep finalises the streams).
  m_mixerHost = player != nullptr ? dynamic_cast<MovieHost*>(player->movies()) : nullptr;
  if (m_mixerHost != nullptr) m_mixerHost->addSoundMixerUser(this);
}

void NetStream::soundMixerChanged(SoundMixer* mixer, bool hostGone) {
  if (hostGone) m_mixerHost = nullptr;
  m_buffer.setMixer(dynamic_cast<CoreSoundMix*>(mixer));
}

NetStream::~NetStream() {
  if (m_mixerHost != nullptr) m_mixerHost->removeSoundMixerUser(this);
  m_mixerHost = nullptr;
  // A timeline still attached must not keep a pointer to a freed stream.
  if (m_audioTimeline != nullptr) detach(m_audioTimeline);
  m_timelineVideo.detachVideo(m_timelineVideo.timeline());
  shutdown();
  m_videoConsumers.clear();
  m_audioConsumers.clear();
  releaseVideoDecoder();
  // The sound channel goes before the stream it pulls for; the buffer
  // outlives the stream's locks and no longer reaches the stream.
  m_buffer.flush(false, false);
  CriticalSectionScope hold(m_buffer.m_lock);
  m_buffer.m_stream = nullptr;
}

void NetStream::onMulticastReset() {
  static_cast<void>(sendStatus("NetStream.MulticastStream.Reset", "status", nullptr, nullptr, false));
  // What was buffered belongs to the stream as it was before the restart,
  // and so do the sample-access grants of its publisher. A stream resuming
  // from its own unpause first accounts for the audio it had handed out,
  // as a restart that keeps its media would.
  static_cast<void>(drainForResume());
  m_buffer.flush(true, false);
  m_audioSampleAccess = m_videoSampleAccess = false;
  resetStatistics();
}

bool NetStream::drainForResume() {
  {
    CriticalSectionScope hold(m_buffer.m_lock);
    if (m_buffer.m_bufferTime == 0 || !m_buffer.m_pauseHoldVideo || !m_buffer.m_unpauseSent || m_hasFileSource)
      return false;
  }
  m_buffer.flush(false, true);
  CriticalSectionScope hold(m_buffer.m_lock);
  m_buffer.m_keepResync = false;
  m_buffer.m_unpauseSent = false;
  return true;
}

void NetStream::deliverPostedStatus(const char* code, const char* level, const char* extraName,
                                    const ScriptAtom* extraValue) {
  if (extraName == nullptr || extraValue == nullptr || m_player == nullptr) {
    static_cast<void>(sendStatus(code, level, nullptr, nullptr, false));
    return;
  }
  CorePlayer& player = *m_player;
  ScriptAtom status;
  status.setNewObject(player);
  ScriptObjectBase* info = status.object();
  if (info == nullptr) return;
  info->incrementRef();
  ScriptAtom value;
  value.setString(player, code != nullptr ? code : "", player.getSwfVersion());
  info->setMember(player.names().constant("code"), value, 0);
  value.setString(player, level != nullptr ? level : "status", player.getSwfVersion());
  info->setMember(player.names().constant("level"), value, 0);
  info->setMember(player.names().constant(extraName), *extraValue, 0);
  sendStatusObject(info);
  info->decrementRef();
}

void NetStream::closeStream() {
  deleteFileSource();
  if (statisticsTraceOn()) writeCodecStatistics();
  resetStatistics();
  setBufferTimeCommand(m_bufferTimeMs);
  m_buffer.flush(true, false);
  // What still waits to be published would follow "closeStream".
  m_publishQueue.reset();
  if (m_connection != nullptr && !m_isDirectPublisher && !m_connection->m_isNullConnection && !m_shutDown) {
    const std::vector<std::uint8_t> amf = commandHead("closeStream", 0);
    sendCommand(amf.data(), std::uint32_t(amf.size()), m_connection->objectEncoding());
  }
  closeRtmfp();
  m_paused = m_playRequested = false;
  {
    CriticalSectionScope time(m_lock);
    m_playPosition = 0;
  }
  m_mode = 0;
  // A network stream's decoder hears that its stream ends (a file source's
  // decoder restarts with the file).
  if (m_videoDecoder != nullptr && !m_hasFileSource) static_cast<void>(m_videoDecoder->resetDecoder());
  releaseVideoDecoder();
  {
    CriticalSectionScope hold(m_holdQueues.m_lock);
    m_holdQueues.m_holdActive = false;
  }
  m_buffer.m_serverPausePending = m_buffer.m_pauseHoldVideo = false;
  {
    CriticalSectionScope hold(m_buffer.m_lock);
    m_buffer.m_resumeTime = kNoTime;
    m_buffer.m_resetMark = kNoTime;
    m_buffer.m_playStopPending = m_buffer.m_unpauseSent = false;
    m_buffer.m_serverPauseCount = 0;
  }
  m_maxPauseBufferTime = 600000;
  m_videoCodecId = m_audioCodecId = 0;
  m_audioSampleAccess = m_videoSampleAccess = false;
  m_droppedFrames = 0;
  m_transmitStopped = false;
}

void NetStream::shutdown() {
  if (m_shutDown) return;
  unregisterChannels();
  closeStream();
  // A group stream has no server stream to delete.
  const bool isGroup =
      m_groupSpec.size() >= 2 && (m_groupSpec[0] == 'G' || m_groupSpec[0] == 'g') && m_groupSpec[1] == ':';
  if (m_connection != nullptr && !m_connection->m_isNullConnection && !m_isDirectPublisher && !isGroup) {
    std::vector<std::uint8_t> amf = commandHead("deleteStream", 0);
    putNumber(amf, m_streamId);
    const std::int32_t encoding = m_connection->objectEncoding();
    std::vector<std::uint8_t> payload;
    const bool amf3 = getNetStreamObject() != nullptr && encoding >= 3;
    if (amf3) payload.push_back(0);
    payload.insert(payload.end(), amf.begin(), amf.end());
    // A stream played by or for one peer sends its commands over that
    // peer's flow, which its own command channel feeds.
    MessageChannel& channel = m_viaPeer ? m_channels[2] : m_connection->m_controlStream;
    channel.send(amf3 ? 17 : 20, payload.data(), std::uint32_t(payload.size()), m_clock.time());
  }
  releaseRtmfp();
  m_shutDown = true;
  m_connection = nullptr;
  // The script object keeps its kind and loses the stream.
  if (m_scriptObject != nullptr && m_scriptObject->nativeData() == asNativeData())
    m_scriptObject->setNativeData(nullptr, nullptr);
  m_scriptObject = nullptr;
  m_soundStream = nullptr;
}

void NetStream::attach(ScriptThread* timeline, AudioSource** slot, bool /*newerSwf*/) {
  // The stream plays through one timeline at a time: the one it leaves lets
  // go of it, or that timeline would keep pointing at the stream after the
  // stream is freed.
  if (m_audioTimeline != timeline) detach(m_audioTimeline);
  m_audioTimeline = timeline;
  m_audioSlot = slot;
}

void NetStream::detach(ScriptThread* timeline) {
  if (timeline != m_audioTimeline) return;
  if (m_audioSlot != nullptr && *m_audioSlot == this) *m_audioSlot = nullptr;
  m_audioTimeline = nullptr;
  m_audioSlot = nullptr;
}

void NetStream::takeAudioMessage(ScriptThread* /*timeline*/, AudioMessagePtr message) {
  // Accepted and dropped: nothing plays a stream's audio through a movie
  // clip yet.
  message.reset();
}

void NetStream::registerChannels() {
  if (m_connection == nullptr || m_connection->m_io == nullptr) return;
  static const std::uint32_t kWeights[4] = {100, 1, 10, 10};
  for (int k = 0; k < 4; ++k)
    m_connection->m_io->m_writer.addChunkStream(m_channels[k].handOverChunkStream(), kWeights[k], k);
  m_publishQueue.registerSources(m_connection->m_io->m_writer);
}

void NetStream::unregisterChannels() {
  if (m_connection == nullptr || m_connection->m_io == nullptr) return;
  for (MessageChannel& channel : m_channels)
    if (channel.m_chunkStream != nullptr) m_connection->m_io->m_writer.removeChunkStream(channel.m_chunkStream);
  m_publishQueue.unregisterSources(m_connection->m_io->m_writer);
}

// ---- consumers ----

void NetStream::addAudioConsumer(StreamConsumer* consumer, std::intptr_t* backLink, bool replace) {
  CriticalSectionScope hold(m_audioConsumerLock);
  if (replace) m_audioConsumers.clear();
  static_cast<void>(m_audioConsumers.add(consumer, backLink));
  m_firstAudioConsumer = m_audioConsumers.first() != nullptr ? m_audioConsumers.first()->target() : nullptr;
}

void NetStream::removeAudioConsumer(StreamConsumer* consumer) {
  CriticalSectionScope hold(m_audioConsumerLock);
  m_audioConsumers.remove(consumer);
  m_firstAudioConsumer = m_audioConsumers.first() != nullptr ? m_audioConsumers.first()->target() : nullptr;
}

void NetStream::addVideoConsumer(StreamConsumer* consumer, std::intptr_t* backLink, bool replace) {
  CriticalSectionScope hold(m_videoConsumerLock);
  if (replace) m_videoConsumers.clear();
  static_cast<void>(m_videoConsumers.add(consumer, backLink));
}

void NetStream::removeVideoConsumer(StreamConsumer* consumer) {
  CriticalSectionScope hold(m_videoConsumerLock);
  m_videoConsumers.remove(consumer);
}

// ---- status and commands ----

bool NetStream::sendStatus(const char* code, const char* level, const char* description, const char* details,
                           bool wantResult) {
  const bool outer = m_inStatusDispatch;
  m_inStatusDispatch = true;
  const std::int32_t answer = callStatusHandler(code, level, description, details);
  bool result = wantResult && answer == 1;
  const bool isError = level != nullptr && strcasecmp(level, "error") == 0;
  if (answer < 0 && isError && m_connection != nullptr)
    result = m_connection->sendStatus(code, level, description, details, nullptr, nullptr, nullptr, wantResult);
  m_inStatusDispatch = outer;
  return result;
}

std::int32_t NetStream::commandEncoding() { return m_connection != nullptr ? m_connection->objectEncoding() : 0; }

void NetStream::sendCommand(const std::uint8_t* amf0, std::uint32_t length, std::int32_t encoding) {
  if (m_shutDown) return;
  const bool amf3 = getNetStreamObject() != nullptr && encoding >= 3;
  if (!amf3) {
    m_channels[2].send(20, amf0, length, m_clock.time());
    return;
  }
  std::vector<std::uint8_t> payload(1, 0);
  payload.insert(payload.end(), amf0, amf0 + length);
  m_channels[2].send(17, payload.data(), std::uint32_t(payload.size()), m_clock.time());
}

void NetStream::sendSeek(double seconds, bool raw, std::uint32_t transactionId) {
  if (m_isDirectPublisher) return;
  std::vector<std::uint8_t> amf = commandHead(raw ? "seekRaw" : "seek", transactionId);
  putNumber(amf, seconds);
  sendCommand(amf.data(), std::uint32_t(amf.size()), commandEncoding());
}

void NetStream::sendPause(bool pause) {
  std::vector<std::uint8_t> amf = commandHead("pauseRaw", 0);
  putBool(amf, pause);
  putNumber(amf, std::floor(playPosition()) * 1000);
  sendCommand(amf.data(), std::uint32_t(amf.size()), commandEncoding());
}

void NetStream::sendTransmit(bool start) {
  std::uint32_t resume;
  {
    CriticalSectionScope hold(m_buffer.m_lock);
    m_transmitStopped = !start;
    m_buffer.m_keepResync = true;
    resume = wireTime(m_buffer.m_resumeTime);
  }
  std::vector<std::uint8_t> amf = commandHead(start ? "startTransmit" : "stopTransmit", 0);
  putBool(amf, m_paused);
  putNumber(amf, resume);
  sendCommand(amf.data(), std::uint32_t(amf.size()), commandEncoding());
}

bool NetStream::stopTransmitDue(bool paused, std::uint32_t bufferedMs, std::uint32_t bufferTimeMs) {
  return !paused && bufferedMs > std::max<std::uint64_t>(90000, 3 * std::uint64_t(bufferTimeMs));
}

bool NetStream::startTransmitDue(std::uint32_t bufferedMs, std::uint32_t bufferTimeMs) {
  return bufferedMs < std::max<std::uint64_t>(60000, 2 * std::uint64_t(bufferTimeMs));
}

void NetStream::sendPeerStatus(const char* level, const char* code, const char* description) {
  if (m_connection == nullptr) return;
  std::vector<std::uint8_t> amf = commandHead("onStatus", 0);
  amf.push_back(3);
  auto property = [&](const char* name, const char* value) {
    const std::size_t n = std::strlen(name);
    amf.push_back(std::uint8_t(n >> 8));
    amf.push_back(std::uint8_t(n));
    amf.insert(amf.end(), name, name + n);
    putString(amf, value);
  };
  property("level", level);
  property("code", code);
  if (description != nullptr) property("description", description);
  amf.insert(amf.end(), {0, 0, 9});
  std::vector<std::uint8_t> payload;
  const bool amf3 = getNetStreamObject() != nullptr && m_connection->objectEncoding() >= 3;
  if (amf3) payload.push_back(0);
  payload.insert(payload.end(), amf.begin(), amf.end());
  sendStreamMessage(m_channels[2].makeMessage(amf3 ? 17 : 20, payload.data(), std::uint32_t(payload.size()),
                                              m_clock.time()),
                    2, false);
}

void NetStream::sendStreamMessage(VLMessage* message, int kind, bool fromQueue) {
  if (message == nullptr) return;
  // A direct publisher's subscribers are the peer streams its ActionScript 3
  // object lists.
  if (m_isDirectPublisher && kind >= 0 && kind <= 2) {
    fanOutToPeers(message, kind);
    return;
  }
  if (m_isDirectPublisher || m_connection == nullptr || kind < 0 || kind > 2) {
    VLMessage::deleteMessage(message);
    return;
  }
  // Queued media waits in the publish queue; data has no queue there and
  // goes straight to its channel.
  if (fromQueue && kind != 2 && m_publishQueue.isActive()) {
    m_publishQueue.append(message);
    return;
  }
  m_channels[kind].queueOutgoing(message);
}

ScriptAtom NetStream::scriptValue() {
  ScriptAtom value;
  if (m_scriptObject != nullptr) value.setObject(m_scriptObject);
  return value;
}

void NetStream::sendUserControl(const std::uint8_t* bytes, std::uint32_t count) {
  if (m_connection == nullptr || m_connection->m_io == nullptr) return;
  m_connection->m_io->m_writer.sendUserControl(bytes, count);
}

void NetStream::deliverDataMessage(const std::uint8_t* payload, std::uint32_t length, const char* const* excluded) {
  const std::uint8_t* p = payload;
  const std::uint8_t* end = payload + length;
  std::string name;
  if (!readString(p, end, name)) return;
  if (strcasecmp(name.c_str(), "|RtmpSampleAccess") == 0) {
    m_audioSampleAccess = readTrue(p, end);
    m_videoSampleAccess = p < end && readTrue(p, end);
    // The sound already playing takes the grant: the identity its source
    // was bound to, else the channel's own.
    const std::int32_t code = m_audioSampleAccess ? ScriptSecurityContext::kSampleAccessAllowed
                                                  : ScriptSecurityContext::kSampleAccessRefused;
    CriticalSectionScope hold(m_buffer.m_lock);
    if (m_buffer.m_bufferTime != 0 && m_buffer.m_soundChannel != nullptr) {
      ScriptSecurityContext* context = m_buffer.m_sound.contentContext != nullptr
                                           ? m_buffer.m_sound.contentContext
                                           : m_buffer.m_soundChannel->m_securityContext;
      if (context != nullptr) context->setSampleAccessCode(code);
    }
    return;
  }
  // Compared ignoring case, as older content looks its methods up.
  for (const char* const* x = excluded; x != nullptr && *x != nullptr; ++x)
    if (strcasecmp(name.c_str(), *x) == 0) return;
  callDataHandler(name.c_str(), p, std::uint32_t(end - p));
}

ScriptSecurityContext* NetStream::soundSourceContext() {
  // A file's sound keeps the identity of the file as it is.
  if (m_fileSource != nullptr) return m_fileSource->securityContext;
  if (m_player == nullptr || m_connection == nullptr || m_connection->m_uri.empty()) return nullptr;
  UrlResolution url;
  url.resolve(m_connection->m_uri.c_str(), nullptr, false);
  ScriptSecurityContext* context = m_player->securityContextForURL(url);
  if (context != nullptr)
    context->setSampleAccessCode(m_audioSampleAccess ? ScriptSecurityContext::kSampleAccessAllowed
                                                     : ScriptSecurityContext::kSampleAccessRefused);
  return context;
}

// ---- stream events of the server ----

void NetStream::onStreamEvent(std::uint16_t event, std::uint32_t time, bool hasTime) {
  switch (event) {
    case 0:  // stream begin: what arrives now starts afresh
      if (!drainForResume()) m_buffer.flush(false, false);
      m_audioSampleAccess = m_videoSampleAccess = false;
      return;
    case 1:  // end of the stream
    case 2:  // the stream ran dry
      m_buffer.markDataComplete();
      return;
    case 31:  // the server stopped sending for a while, and started again
    case 32:
      markByteMeter(event);
      return;
    case 4: {  // a recorded stream
      {
        CriticalSectionScope hold(m_buffer.m_lock);
        m_buffer.m_steadyMode = true;
      }
      // A stream the script gave no buffer time buffers 200 ms of it; the
      // buffer time is the player thread's, which applies it at its next
      // data or video step.
      m_recordedDefaultDue = true;
      return;
    }
    case 43:  // the server drops what it sent from time on
    case 44:  // the same, and the stream ends there
    case 45: {
      if (event == 44 && (m_connection == nullptr || !m_connection->hasServerCapability32())) return;
      if (hasTime) truncate(time, event == 44);
      if (event == 45) return;
      CriticalSectionScope hold(m_buffer.m_lock);
      m_buffer.m_keepResync = false;
      return;
    }
    default:
      return;
  }
}

void NetStream::truncate(std::uint32_t time, bool end) {
  // A local file's messages are the file's, not the server's to take back.
  if (m_hasFileSource || m_buffer.bufferTime() == 0) return;
  m_buffer.truncate(time, end);
}

// ---- buffer time ----

void NetStream::setBufferTime(std::uint32_t ms, bool flush) {
  m_buffer.setBufferTime(ms);
  m_publishQueue.setBufferTime(ms);
  if (flush || ms == 0) {
    m_buffer.flush(true, false);
    m_publishQueue.reset();
  }
  if (ms != 0 && m_mode == 2) {
    CriticalSectionScope hold(m_holdQueues.m_lock);
    m_holdQueues.m_holdActive = false;
  }
  if (ms != 0 && m_mode == 1) {
    m_channels[0].releaseOutgoing();
    m_channels[1].releaseOutgoing();
  }
}

double NetStream::getBufferLength() {
  if (m_mode == 1) return m_publishQueue.length();
  if (m_mode != 2) return 0;
  if (m_buffer.bufferTime() != 0) return m_buffer.bufferLength();
  CriticalSectionScope hold(m_holdQueues.m_lock);
  return m_holdQueues.m_holdActive ? m_holdQueues.length() : 0;
}

double NetStream::getKindBufferLength(int k) {
  if (m_mode == 1) return m_publishQueue.isActive() ? m_publishQueue.kindLength(k) / 1000 : 0;
  if (m_mode != 2) return 0;
  {
    CriticalSectionScope hold(m_holdQueues.m_lock);
    if (m_holdQueues.m_holdActive) return m_holdQueues.kindLength(k) / 1000;
  }
  return m_buffer.bufferTime() != 0 ? m_buffer.kindLength(k) / 1000 : 0;
}

double NetStream::getKindBufferBytes(int k) {
  if (m_mode == 1) return m_publishQueue.isActive() ? m_publishQueue.kindBytes(k) : 0;
  if (m_mode != 2) return 0;
  if (m_buffer.bufferTime() != 0) return m_buffer.kindBytes(k);
  CriticalSectionScope hold(m_holdQueues.m_lock);
  return m_holdQueues.m_holdActive ? m_holdQueues.kindBytes(k) : 0;
}

bool NetStream::canSeekInBuffer() const {
  if (m_hasFileSource || !m_inBufferSeek || m_connection == nullptr) return false;
  return (m_connection->m_serverCapabilities & 64) != 0 && const_cast<StreamPlayBuffer&>(m_buffer).bufferTime() != 0;
}

void NetStream::moveBufferedToHold() {
  for (int k : {2, 1}) {
    for (;;) {
      VLMessage* m;
      {
        CriticalSectionScope hold(m_buffer.m_lock);
        m = m_buffer.popKind(k);
      }
      if (m == nullptr) break;
      m_holdQueues.append(m);
    }
  }
}

void NetStream::setBufferTimeCommand(std::uint32_t t) {
  const std::uint32_t p = m_bufferTimeMs;
  if (p > 0 && t == 0 && !m_hasFileSource && m_buffer.bufferTime() != 0) {
    if (m_paused && m_buffer.m_serverPausePending) {
      bool hold;
      {
        CriticalSectionScope lock(m_buffer.m_lock);
        hold = m_buffer.m_pauseHoldVideo && m_buffer.m_steadyMode;
      }
      if (hold) t = 100;
      sendServerPause(false);
    }
    moveBufferedToHold();
  }
  if (t != p) {
    m_bufferTimeMs = t;
    m_buffer.setBufferTime(t);
    // The publish side follows the script's buffer time as well: 0 stops
    // queueing and drops what waits.
    m_publishQueue.setBufferTime(t);
    if (t == 0) m_publishQueue.reset();
    if (!m_isDirectPublisher) {
      std::uint8_t event[10];
      event[0] = 0;
      event[1] = 3;
      rtmp_wire::writeU32(event + 2, m_streamId);
      rtmp_wire::writeU32(event + 6, t);
      sendUserControl(event, 10);
    }
    m_audioSampleAccess = m_videoSampleAccess = false;
    if (m_hasFileSource) m_buffer.markDataComplete();
  }
  if (t == 0) {
    if (p > 0) {
      moveBufferedToHold();
      m_playMode = 0;
    }
  } else if (p == 0) {
    bool flushed;
    {
      CriticalSectionScope hold(m_holdQueues.m_lock);
      flushed = m_holdQueues.m_flushed;
    }
    {
      CriticalSectionScope hold(m_buffer.m_lock);
      m_buffer.m_flushed = flushed;
    }
    for (int k : {2, 1})
      while (VLMessage* m = m_holdQueues.takeDue(k, kNoTime)) m_buffer.enqueue(m, false);
    // A playing stream now plays from its buffer, where received messages
    // go from now on; left holding, its steps would read the empty hold
    // queues and the buffer would never play.
    if (m_mode == 2) {
      CriticalSectionScope hold(m_holdQueues.m_lock);
      m_holdQueues.m_holdActive = false;
    }
    m_playMode = 0;
  }
}

void NetStream::requestBufferTime(std::uint32_t ms, std::int32_t swfVersion) {
  if (swfVersion >= 8) {
    CriticalSectionScope hold(m_videoConsumerLock);
    setBufferTimeCommand(ms);
  } else {
    m_pendingBufferTime = ms;
  }
}

void NetStream::sendServerPause(bool force) {
  if (m_hasFileSource) return;
  std::uint32_t resume;
  {
    CriticalSectionScope hold(m_buffer.m_lock);
    if (!force && (m_buffer.m_bufferTime == 0 || !m_buffer.m_serverPausePending || !m_buffer.m_steadyMode)) return;
    resume = wireTime(m_buffer.m_resumeTime);
    m_buffer.m_keepResync = true;
    ++m_buffer.m_serverPauseCount;
  }
  std::vector<std::uint8_t> amf = commandHead("pause", 0);
  putBool(amf, true);
  putNumber(amf, resume);
  sendCommand(amf.data(), std::uint32_t(amf.size()), commandEncoding());
  m_buffer.m_serverPausePending = false;
}

void NetStream::applyTransformTo(CSoundChannel& channel) {
  if (m_soundTransform == nullptr) return;
  const std::int32_t* w = m_soundTransform->words;
  channel.setTransform(SoundXform{w[0], w[1], w[2], w[3], w[4]});
}

void NetStream::setSoundTransform(const StreamSoundTransform& transform) {
  // The receive thread reads the transform under the audio consumer lock
  // and the mixer reads the channel's under its own.
  CriticalSectionScope consumers(m_audioConsumerLock);
  if (m_soundTransform == nullptr) m_soundTransform = std::make_unique<StreamSoundTransform>();
  *m_soundTransform = transform;
  StreamPlayBuffer::MixerHold mixer(m_buffer);
  CriticalSectionScope hold(m_buffer.m_lock);
  if (m_buffer.m_soundChannel != nullptr) applyTransformTo(*m_buffer.m_soundChannel);
}

bool NetStream::handleCommandFrame(VLMessage& message, bool keep) {
  if (message.length() == 0 || !isCommandFrame(message)) return false;
  if (message.length() == 1 || m_holdQueues.m_holdActive || m_buffer.bufferTime() == 0) return true;
  if (isRunStartFrame(message)) {
    m_playMode = 1;
  } else if (isRunEndFrame(message) && !keep) {
    m_playMode = 0;
    CriticalSectionScope hold(m_buffer.m_lock);
    m_buffer.m_firstAfterFlush = false;
  }
  return true;
}

// ---- video decoder ----

void NetStream::releaseVideoDecoder() {
  VideoDecompressor* decoder;
  {
    CriticalSectionScope hold(m_decoderLock);
    decoder = std::exchange(m_videoDecoder, nullptr);
  }
  if (decoder == nullptr) return;
  if (auto* base = dynamic_cast<VideoDecoderBase*>(decoder)) base->m_owner = nullptr;
  decoder->release();
}

std::int32_t NetStream::decoderFramesNeeded() {
  CriticalSectionScope hold(m_decoderLock);
  return m_videoDecoder != nullptr ? m_videoDecoder->framesNeeded() : 0;
}

std::int32_t NetStream::decoderFramesShort(std::int32_t count) {
  CriticalSectionScope hold(m_decoderLock);
  return m_videoDecoder != nullptr ? m_videoDecoder->framesShort(count) : 0;
}

std::int32_t NetStream::decoderDelayFor(const VLMessage& message) {
  if (!isAvcVideo(&message)) return 0;
  CriticalSectionScope hold(m_decoderLock);
  return m_videoDecoder != nullptr ? m_videoDecoder->decodeDelay(message) : 0;
}

bool NetStream::decoderMayDropLateFrame(const VLMessage& message) {
  CriticalSectionScope hold(m_decoderLock);
  return m_videoDecoder != nullptr && m_videoDecoder->mayDropLateFrame(message);
}

void NetStream::resetDecoderAfterFlush() {
  // Under the decoder lock, as the queries are: the decoder cannot be
  // swapped or released meanwhile, and its reset takes no stream lock.
  CriticalSectionScope hold(m_decoderLock);
  if (m_videoDecoder == nullptr) return;
  static_cast<void>(m_hasFileSource ? m_videoDecoder->resetStream() : m_videoDecoder->resetDecoder());
}

void NetStream::restartDecoderStream() {
  CriticalSectionScope hold(m_decoderLock);
  if (m_videoDecoder != nullptr) static_cast<void>(m_videoDecoder->resetStream());
}

void NetStream::selectVideoDecoder(const VLMessage& message) {
  if (message.length() == 0) return;
  m_videoCodecId = message.data()[0] & 0x0F;
  if (m_videoDecoder != nullptr) {
    for (std::int32_t i = 0;; ++i) {
      const std::int32_t id = m_videoDecoder->codecId(i);
      if (id < 0) break;
      if (id == m_videoCodecId) return;
    }
  }
  releaseVideoDecoder();
  if (VideoDecoderBase* decoder = VideoDecoderBase::create(m_videoCodecId, m_player, this)) {
    decoder->addRef();
    CriticalSectionScope hold(m_decoderLock);
    m_videoDecoder = decoder;
  }
}

// ---- the stream time ----

double NetStream::playPosition() {
  CriticalSectionScope hold(m_lock);
  return m_playPosition;
}

namespace {

void applyTime(NetStream& stream, double s) {
  // The caller holds the stream's lock; the buffer's lock ranks below it.
  bool steady, keep;
  std::uint32_t bufferTime;
  {
    CriticalSectionScope hold(stream.m_buffer.m_lock);
    steady = stream.m_buffer.m_steadyMode;
    keep = stream.m_buffer.m_keepResync;
    bufferTime = stream.m_buffer.m_bufferTime;
  }
  if (!stream.m_timeResync && bufferTime != 0 && steady) {
    if (!std::isfinite(stream.m_playPosition) || s > stream.m_playPosition) stream.m_playPosition = s;
    return;
  }
  // The time moves to where the stream now plays: the player's sound is
  // brought back in line with it.
  {
    StreamPlayBuffer::MixerHold link(stream.m_buffer, false);
    if (link.mixer() != nullptr && stream.m_player != nullptr) link.mixer()->resyncPlayer(stream.m_player);
  }
  stream.m_playPosition = s;
  if (!keep) stream.m_timeResync = false;
}

}  // namespace

void NetStream::updateTimeFromVideo() {
  CriticalSectionScope hold(m_lock);
  const StreamTime t = m_buffer.takeLastVideoTime();
  if (t == kNoTime) return;
  applyTime(*this, double(t) / 1000);
}

void NetStream::updateTimeFromMessage(const VLMessage& message) {
  const double s = double(message.timestamp()) / 1000;
  bool holding;
  {
    CriticalSectionScope hold(m_holdQueues.m_lock);
    holding = m_holdQueues.m_holdActive;
  }
  // Held messages play against the stream's own sound output, whose time
  // the stream time follows while it plays and never falls behind.
  if (holding && m_soundStream != nullptr) {
    const bool playing = m_soundStream->isPlaying();
    const double soundTime = double(m_soundStream->getTime()) / 1000;
    CriticalSectionScope hold(m_lock);
    m_playPosition = playing ? soundTime : std::max(soundTime, s);
    return;
  }
  CriticalSectionScope hold(m_lock);
  applyTime(*this, s);
}
