// net/rtmp/engine/stream_link.h: RtmpStreamLink, what the connection engine
// needs of a stream to route received messages to it: its server stream
// id, its four channels (audio, video, data, type 23) and the hooks that
// take its media. The stream object of the connection layer implements the
// hooks; the engine calls them on the receive thread under the
// connection's stream-list lock, and every hook owns the message it gets.
#pragma once
#include <cstdint>

#include "net/rtmp/engine/message_channel.h"
#include "player/core/script_atom.h"

class VLMessage;
struct RtmfpStream;

class RtmpStreamLink {
 public:
  RtmpStreamLink() {
    for (MessageChannel& channel : m_channels) channel.m_stream = this;
  }
  virtual ~RtmpStreamLink() = default;
  RtmpStreamLink(const RtmpStreamLink&) = delete;
  RtmpStreamLink& operator=(const RtmpStreamLink&) = delete;

  // Byte meters of the stream (every routed message).
  virtual void countMessageBytes(std::uint32_t length, std::uint8_t type) {}
  // The play buffer's time in milliseconds: 0 plays audio at once.
  [[nodiscard]] virtual std::uint32_t playBufferTime() { return 0; }
  virtual void deliverAudio(VLMessage* message) = 0;
  virtual void enqueuePlay(VLMessage* message) = 0;
  virtual void holdReceivedMessage(VLMessage* message) = 0;
  // A user control stream event (0, 1, 2, 4, 31, 32, 33, 43, 44, 45) for
  // this stream; time only when hasTime.
  virtual void onStreamEvent(std::uint16_t event, std::uint32_t time, bool hasTime) {}

  // ---- what the connection's service pass asks of a stream (main thread) ----
  // One step of delivering data; true when more work is waiting.
  virtual bool serviceData() { return false; }
  // The video step; true when a picture was shown.
  virtual bool serviceVideo() { return false; }
  // A stream of a null connection: one step of its local file source.
  virtual void serviceFileSource() {}
  // When the next message is due (ms of the clock); 4294967295 for none.
  [[nodiscard]] virtual double nextDueTime() { return 4294967295.0; }
  // The script paused the stream.
  [[nodiscard]] virtual bool isPaused() { return false; }
  // A command message of the stream (the caller keeps the message).
  virtual void handleCommand(VLMessage& message) {}
  // The close the script asked for while a callback ran.
  virtual void closeStream() {}
  // The connection shuts down and has unlinked the stream: a stream the
  // connection owns is destroyed (the default leaves it to its owner).
  virtual void releaseFromConnection() {}
  // A stream carried over a peer-to-peer or group flow whose last receiving
  // flow closed: true once (the stream marks the closing reported).
  [[nodiscard]] virtual bool takePeerClosing() { return false; }
  // The peer side let go of the stream: true once; the stream then leaves
  // the direct publisher that served it.
  [[nodiscard]] virtual bool takeReleaseFromConnection() { return false; }
  virtual void detachPeer() {}
  // The group stream the stream plays restarted: "NetStream.MulticastStream.
  // Reset" and a fresh play state (main thread).
  virtual void onMulticastReset() {}
  // A status posted for the stream, with one extra property when
  // extraName is set (main thread).
  virtual void deliverPostedStatus(const char* code, const char* level, const char* extraName,
                                   const ScriptAtom* extraValue) {}
  // The stream is carried over a peer's flow (not a group's nor the server's).
  [[nodiscard]] virtual bool isPeerCarried() const { return false; }
  // The stream's script object, as a status names it.
  [[nodiscard]] virtual ScriptAtom scriptValue() { return ScriptAtom(); }
  // The flow record an "rtmfp:" connection's interface keeps for the
  // stream; null when it has none.
  [[nodiscard]] virtual RtmfpStream* rtmfpFlows() { return nullptr; }
  bool m_closePending = false;

  // The server's stream id; 0 until the stream has one.
  std::uint32_t m_streamId = 0;
  RtmpStreamLink* m_nextStream = nullptr;
  MessageChannel m_channels[4];
};
