// net/rtmp/wire/rtmp_event.h: the events the chunk reader raises for the
// writer (and the engine) to answer: handshake progress, acknowledgements
// and the peer's flow-control messages. Shared by reader and writer; owns
// no behaviour.
#pragma once
#include <cstdint>

class VLMessage;

enum class RtmpReaderEvent : std::int32_t {
  kSendAcknowledgement = 1,  // message: a new Acknowledgement payload, handed over
  kAcknowledgement = 2,      // message: the received Acknowledgement (type 3)
  kNoHandshake = 3,          // a version below 3 arrived: no handshake follows
  kUserControl = 5,          // message: the received User Control message (type 4)
  kVersion = 6,              // value: the server's version byte
  kServerHandshake1 = 7,     // block: S1; value: milliseconds its receipt took
  kServerHandshake2 = 8,     // block: S2
  kSetPeerBandwidth = 9,     // message: the received Set Peer Bandwidth (type 6)
  kWindowAckSize = 10,       // value: the new acknowledgement window
};

// One event. Messages other than that of kSendAcknowledgement, and blocks,
// belong to the reader and live only while the event runs.
struct RtmpEvent {
  RtmpReaderEvent code;
  VLMessage* message = nullptr;
  const std::uint8_t* block = nullptr;
  std::uint32_t value = 0;
};

// Raised on the thread that feeds the reader; the reader ignores the
// result (the engine closes the connection when it is false). The receiver
// of kSendAcknowledgement owns its message, even when it returns false.
using RtmpEventFunction = bool (*)(void* context, const RtmpEvent& event);

// RTMP protocol control and user control message types.
enum RtmpMessageType : std::uint8_t {
  kRtmpSetChunkSize = 1,
  kRtmpAbortMessage = 2,
  kRtmpAcknowledgement = 3,
  kRtmpUserControl = 4,
  kRtmpWindowAckSize = 5,
  kRtmpSetPeerBandwidth = 6,
};

// Size of a handshake block (C1, C2, S1, S2).
inline constexpr std::int32_t kRtmpHandshakeSize = 1536;
// The protocol version this client speaks.
inline constexpr std::uint8_t kRtmpVersion = 3;
// The chunk stream id of protocol control messages.
inline constexpr std::int32_t kRtmpControlChunkStream = 2;
