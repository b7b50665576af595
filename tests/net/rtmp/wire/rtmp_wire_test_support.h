// tests/net/rtmp/wire/rtmp_wire_test_support.h: what the wire tests feed the
// chunk reader and writer with: bytes served a chosen amount at a time, a
// sink with an optional room limit, a producer over a queue of messages,
// chunk bytes built by hand, and the steps that take a writer through its
// handshake.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "media/message/vl_message.h"
#include "net/rtmp/wire/rtmp_chunk_reader.h"
#include "net/rtmp/wire/rtmp_chunk_writer.h"

namespace rtmp_test {

using Bytes = std::vector<std::uint8_t>;

// Serves bytes at most `slice` at a time (0: all that is asked).
struct ByteSource {
  Bytes bytes;
  std::size_t at = 0;
  std::size_t slice = 0;
  static std::int32_t read(void* context, std::uint8_t* destination, std::int32_t count, bool* more) {
    auto& self = *static_cast<ByteSource*>(context);
    std::size_t n = std::min<std::size_t>(std::size_t(count), self.bytes.size() - self.at);
    if (self.slice != 0) n = std::min(n, self.slice);
    std::copy_n(self.bytes.begin() + std::ptrdiff_t(self.at), n, destination);
    self.at += n;
    *more = self.at < self.bytes.size();
    return std::int32_t(n);
  }
  void attach(RtmpChunkReader& reader) { reader.setReadFunction(&ByteSource::read, this); }
  void append(const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
};

// Takes at most `room` bytes in all (unlimited when negative).
struct ByteSink {
  Bytes bytes;
  std::int64_t room = -1;
  static std::int32_t write(void* context, const std::uint8_t* source, std::int32_t count) {
    auto& self = *static_cast<ByteSink*>(context);
    std::int64_t n = count;
    if (self.room >= 0) {
      n = std::min(n, self.room);
      self.room -= n;
    }
    self.bytes.insert(self.bytes.end(), source, source + n);
    return std::int32_t(n);
  }
  void attach(RtmpChunkWriter& writer) { writer.setWriteFunction(&ByteSink::write, this); }
};

// A message with its type, stream id, timestamp and payload.
struct Sent {
  std::uint8_t type;
  std::uint32_t streamId;
  std::uint32_t timestamp;
  Bytes payload;
};

inline VLMessage* makeMessage(const Sent& sent) {
  VLMessage* message = VLMessage::create(std::uint32_t(sent.payload.size()));
  static_cast<void>(message->append(sent.payload.data(), std::uint32_t(sent.payload.size())));
  message->setType(sent.type);
  message->setTimestamp(sent.timestamp);
  message->setStreamId(sent.streamId);
  return message;
}

inline Sent describe(const VLMessage& message) {
  return {message.type(), message.streamId(), message.timestamp(),
          Bytes(message.data(), message.data() + message.length())};
}

inline bool operator==(const Sent& a, const Sent& b) {
  return a.type == b.type && a.streamId == b.streamId && a.timestamp == b.timestamp && a.payload == b.payload;
}

// A producer over a queue; reports each message's own stream id and
// timestamp. `empty` counts the calls that found nothing.
struct QueueProducer {
  std::deque<Sent> queue;
  int empty = 0;
  static VLMessage* produce(void* context, std::int32_t, std::uint32_t* streamId, std::uint32_t* timestamp) {
    auto& self = *static_cast<QueueProducer*>(context);
    if (self.queue.empty()) {
      ++self.empty;
      return nullptr;
    }
    const Sent sent = self.queue.front();
    self.queue.pop_front();
    *streamId = sent.streamId;
    *timestamp = sent.timestamp;
    return makeMessage(sent);
  }
  // A new record fed by this producer, registered with the writer.
  RtmpChunkStream* registerWith(RtmpChunkWriter& writer, std::uint32_t weight, std::int32_t kind = 2) {
    auto* stream = new RtmpChunkStream;
    stream->setProducer(&QueueProducer::produce, this);
    writer.addChunkStream(stream, weight, kind);
    return stream;
  }
};

// S0 (version 3), S1 and S2: all zero bytes.
inline Bytes serverHandshake() {
  Bytes bytes(1 + 2 * 1536, 0);
  bytes[0] = 3;
  return bytes;
}

// Takes a writer through C0, C1 and C2 with an all-zero S1, then empties
// the sink so it holds chunks only.
inline void completeHandshake(RtmpChunkWriter& writer, ByteSink& sink) {
  bool progress = false;
  VLMessage::deleteMessage(writer.sendStep(&progress));
  const Bytes s1(1536, 0);
  writer.onServerHandshake1(s1.data(), 0);
  VLMessage::deleteMessage(writer.sendStep(&progress));
  sink.bytes.clear();
}

// Steps the writer until it makes no progress; the messages it finished.
inline std::vector<Sent> drain(RtmpChunkWriter& writer) {
  std::vector<Sent> done;
  for (bool progress = true; progress;) {
    if (VLMessage* message = writer.sendStep(&progress)) {
      done.push_back(describe(*message));
      VLMessage::deleteMessage(message);
    }
  }
  return done;
}

// Reads every message the reader can make of what its source holds.
inline std::vector<Sent> readAll(RtmpChunkReader& reader) {
  std::vector<Sent> messages;
  for (;;) {
    bool more = true;
    VLMessage* message = reader.readMessage(&more);
    if (message == nullptr) {
      if (!more || reader.error()) return messages;
      continue;
    }
    messages.push_back(describe(*message));
    VLMessage::deleteMessage(message);
  }
}

// A chunk built by hand: basic header for the id and format, then the
// given message header bytes and payload.
inline Bytes chunk(std::int32_t id, std::uint8_t format, const Bytes& header, const Bytes& payload = {}) {
  Bytes out;
  const auto bits = std::uint8_t(format << 6);
  if (id < 64) {
    out.push_back(std::uint8_t(bits | id));
  } else if (id < 320) {
    out = {bits, std::uint8_t(id - 64)};
  } else {
    out = {std::uint8_t(bits | 1), std::uint8_t((id - 64) % 256), std::uint8_t((id - 64) / 256)};
  }
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A format-0 message header: timestamp, length, type, stream id.
inline Bytes header0(std::uint32_t timestamp, std::uint32_t length, std::uint8_t type, std::uint32_t streamId) {
  return {std::uint8_t(timestamp >> 16), std::uint8_t(timestamp >> 8), std::uint8_t(timestamp),
          std::uint8_t(length >> 16),    std::uint8_t(length >> 8),    std::uint8_t(length),
          type,                          std::uint8_t(streamId),       std::uint8_t(streamId >> 8),
          std::uint8_t(streamId >> 16),  std::uint8_t(streamId >> 24)};
}

// A protocol control message on chunk stream 2 with the given payload.
inline Bytes control(std::uint8_t type, const Bytes& payload) {
  return chunk(2, 0, header0(0, std::uint32_t(payload.size()), type, 0), payload);
}

inline Bytes u32(std::uint32_t v) {
  return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

}  // namespace rtmp_test
