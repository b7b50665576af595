// The chunk reader and writer against the test script's nginx RTMP server
// (.ci/test_servers.sh), driven by a loop over a loopback socket in place of
// the connection engine: handshake, a hand-encoded AMF0 "connect", and the
// server's "_result" for transaction 1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/net/rtmp/wire/rtmp_wire_test_support.h"

namespace {

using namespace rtmp_test;

Bytes amfString(const std::string& text) {
  Bytes out = {0x02, std::uint8_t(text.size() >> 8), std::uint8_t(text.size())};
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

Bytes amfNumber(double value) {
  Bytes out = {0x00};
  const Bytes bits = u32(std::uint32_t(std::bit_cast<std::uint64_t>(value) >> 32));
  const Bytes low = u32(std::uint32_t(std::bit_cast<std::uint64_t>(value)));
  out.insert(out.end(), bits.begin(), bits.end());
  out.insert(out.end(), low.begin(), low.end());
  return out;
}

void appendProperty(Bytes& out, const std::string& key, const Bytes& value) {
  out.push_back(std::uint8_t(key.size() >> 8));
  out.push_back(std::uint8_t(key.size()));
  out.insert(out.end(), key.begin(), key.end());
  out.insert(out.end(), value.begin(), value.end());
}

Bytes connectCommand(int port) {
  Bytes out = amfString("connect");
  const Bytes transaction = amfNumber(1);
  out.insert(out.end(), transaction.begin(), transaction.end());
  out.push_back(0x03);
  appendProperty(out, "app", amfString("live"));
  appendProperty(out, "flashVer", amfString("LNX 11,1,0,0"));
  appendProperty(out, "tcUrl", amfString("rtmp://127.0.0.1:" + std::to_string(port) + "/live"));
  appendProperty(out, "fpad", {0x01, 0x00});
  appendProperty(out, "capabilities", amfNumber(15));
  appendProperty(out, "audioCodecs", amfNumber(3191));
  appendProperty(out, "videoCodecs", amfNumber(252));
  appendProperty(out, "videoFunction", amfNumber(1));
  appendProperty(out, "objectEncoding", amfNumber(0));
  out.insert(out.end(), {0x00, 0x00, 0x09});
  return out;
}

// The command name and transaction of an AMF0 command payload; an empty
// name when the payload does not start that way.
std::pair<std::string, double> commandOf(const Bytes& payload) {
  if (payload.size() < 3 || payload[0] != 0x02) return {};
  const std::size_t length = std::size_t(payload[1]) << 8 | payload[2];
  if (payload.size() < 3 + length + 9 || payload[3 + length] != 0x00) return {};
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8; ++i) bits = bits << 8 | payload[4 + length + i];
  return {std::string(payload.begin() + 3, payload.begin() + 3 + std::ptrdiff_t(length)), std::bit_cast<double>(bits)};
}

// Events as the engine passes them on: user control stays with it, the
// rest goes to the writer.
struct Loop {
  RtmpChunkWriter writer;
  RtmpChunkReader reader;
  ByteSink sendBuffer;
  ByteSource receiveBuffer;
  bool failed = false;
  Loop() {
    sendBuffer.attach(writer);
    receiveBuffer.attach(reader);
    reader.setEventFunction(&Loop::onEvent, this);
  }
  static bool onEvent(void* context, const RtmpEvent& event) {
    auto& self = *static_cast<Loop*>(context);
    if (event.code == RtmpReaderEvent::kUserControl) return true;
    if (!self.writer.handleEvent(event)) self.failed = true;
    return !self.failed;
  }
};

TEST(RtmpNginxTest, ConnectGetsResultForTransaction1) {
  const char* portText = std::getenv("SPRAX_TEST_RTMP_PORT");
  if (portText == nullptr) {
    if (std::getenv("CI") != nullptr) FAIL() << "the test RTMP server is not running";
    GTEST_SKIP() << "no test RTMP server (start it with .ci/test_servers.sh)";
  }
  const int port = std::atoi(portText);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(std::uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  Loop loop;
  QueueProducer commands;
  commands.registerWith(loop.writer, RtmpChunkWriter::kCommandWeight, 2);
  commands.queue.push_back({20, 0, 0, connectCommand(port)});

  std::pair<std::string, double> answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (answer.first != "_result" && !loop.failed && !loop.reader.error() &&
         std::chrono::steady_clock::now() < deadline) {
    for (bool progress = true; progress;) VLMessage::deleteMessage(loop.writer.sendStep(&progress));
    for (std::size_t at = 0; at < loop.sendBuffer.bytes.size();) {
      const ssize_t n = ::send(fd, loop.sendBuffer.bytes.data() + at, loop.sendBuffer.bytes.size() - at, MSG_NOSIGNAL);
      ASSERT_GT(n, 0);
      at += std::size_t(n);
    }
    loop.sendBuffer.bytes.clear();
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 100) <= 0) continue;
    std::uint8_t buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0) << "the server closed the connection";
    loop.receiveBuffer.append(Bytes(buffer, buffer + n));
    for (const Sent& message : readAll(loop.reader)) {
      if (message.type == 20 && commandOf(message.payload).first == "_result") answer = commandOf(message.payload);
    }
    loop.reader.acknowledgeIfDue(1);
  }
  ::close(fd);
  EXPECT_FALSE(loop.failed);
  EXPECT_FALSE(loop.reader.error());
  EXPECT_EQ(answer.first, "_result");
  EXPECT_EQ(answer.second, 1.0);
  EXPECT_EQ(loop.writer.handshakeState(), 3);
}

}  // namespace
