// tests/net/rtmp/engine/engine_test_support.h: what the engine tests share: a
// stream that records what the routing hands it, the prepared connect
// command, and waits on a connection's state with a time limit.
#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "media/message/vl_message.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "net/rtmp/engine/stream_link.h"
#include "tests/net/rtmp/rtmp_amf_test_support.h"

namespace rtmp_test {

// Records each hook a routed message reached, and its type.
struct RecordingStream : RtmpStreamLink {
  std::uint32_t bufferTime = 0;
  std::vector<std::pair<std::string, std::uint8_t>> routed;
  std::vector<std::pair<std::uint16_t, std::uint32_t>> events;
  std::uint32_t countedBytes = 0;

  void countMessageBytes(std::uint32_t length, std::uint8_t) override { countedBytes += length; }
  std::uint32_t playBufferTime() override { return bufferTime; }
  void deliverAudio(VLMessage* message) override { take("audio", message); }
  void enqueuePlay(VLMessage* message) override { take("play", message); }
  void holdReceivedMessage(VLMessage* message) override { take("hold", message); }
  void onStreamEvent(std::uint16_t event, std::uint32_t time, bool hasTime) override {
    events.emplace_back(event, hasTime ? time : 0xFFFFFFFFu);
  }
  void take(const char* hook, VLMessage* message) {
    routed.emplace_back(hook, message->type());
    VLMessage::deleteMessage(message);
  }
};

// The "connect" command as the connection prepares it (type 20, stream 0).
inline VLMessage* connectMessage(int port) {
  return makeMessage({20, 0, 0, connectCommand(port)});
}

// Polls until the condition holds or the time is up; its last value.
inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline int envPort(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::atoi(text) : 0;
}

}  // namespace rtmp_test
