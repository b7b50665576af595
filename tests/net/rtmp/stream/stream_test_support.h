// tests/net/rtmp/stream/stream_test_support.h: what the stream tests share:
// messages made by hand, a stream that records its status events, script
// calls and user control events, a counting video consumer and a mixer
// whose output keeps nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "media/message/vl_message.h"
#include "media/sound/core_sound_mix.h"
#include "media/sound/silent_sound_mix.h"
#include "net/rtmp/stream/net_stream.h"
#include "platform/host/critical_section.h"

namespace stream_test {

using Bytes = std::vector<std::uint8_t>;

// The caller gets a raw pointer and has to hand it on or delete it. Every message carries stream
// id 1, the id RecordingStream also gives itself.
inline VLMessage* message(std::uint8_t type, std::uint32_t timestamp, const Bytes& payload) {
  VLMessage* m = VLMessage::create(std::uint32_t(payload.size()));
  // An empty vector's data() may be null, so a message without payload skips the append.
  if (!payload.empty()) static_cast<void>(m->append(payload.data(), std::uint32_t(payload.size())));
  m->setType(type);
  m->setTimestamp(timestamp);
  m->setStreamId(1);
  return m;
}

// A video message: frame type and codec 2 (or the given second byte).
inline VLMessage* video(std::uint32_t timestamp, int frameType, std::uint8_t second = 0x80) {
  // The frame type sits in the high four bits: type 1 gives 0x12, type 3 gives 0x32. The payload
  // is 4 bytes, so three queued videos count as 12.
  return message(9, timestamp, {std::uint8_t(frameType << 4 | 2), second, 1, 2});
}

inline Bytes amfString(const std::string& text) {
  // Marker 2, then a 16-bit big-endian length: "abc" becomes 02 00 03 61 62 63. Text above 65535
  // bytes would get a truncated length.
  Bytes out = {0x02, std::uint8_t(text.size() >> 8), std::uint8_t(text.size())};
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

// Bytes is only an alias of a std::vector, so code outside this namespace needs a using
// declaration to find this operator.
inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class RecordingStream : public NetStream {
 public:
  explicit RecordingStream(NetConnection* connection = nullptr) : NetStream(nullptr, connection) { m_streamId = 1; }
  // Shutting down here lets virtual calls still reach these overrides and their vectors; from the
  // base destructor they would not.
  ~RecordingStream() override { shutdown(); }

  std::int32_t callStatusHandler(const char* code, const char* level, const char*, const char*) override {
    // Without a handler the event is not recorded either.
    if (!hasStatusHandler) return -1;
    heard.push_back(code);
    return 0;
  }
  void callDataHandler(const char* name, const std::uint8_t* args, std::uint32_t length) override {
    calls.push_back(name);
    // Holds the arguments of the latest call only, while calls keeps every name.
    callArgs.assign(args, args + length);
  }
  void callPlayStatusComplete() override { calls.push_back("onPlayStatus"); }
  void sendUserControl(const std::uint8_t* bytes, std::uint32_t count) override {
    userControl.emplace_back(bytes, bytes + count);
  }
  void* getNetStreamObject() override { return asObject ? this : nullptr; }
  std::int32_t commandEncoding() override { return encoding; }

  bool hasStatusHandler = true;
  bool asObject = false;
  std::int32_t encoding = 0;
  std::vector<std::string> heard;
  std::vector<std::string> calls;
  Bytes callArgs;
  std::vector<Bytes> userControl;
};

class CountingConsumer : public StreamConsumer {
 public:
  std::int32_t consumeVideo(NetStream&, VLMessage& m, bool) override {
    ++count;
    // Only the timestamp is read; the message is neither kept nor deleted here.
    times.push_back(m.timestamp());
    return 1;
  }
  std::int32_t count = 0;
  std::vector<std::uint32_t> times;
};

}  // namespace stream_test
