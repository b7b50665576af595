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

#include "tests/net/rtmp/rtmp_amf_test_support.h"
#include "tests/net/rtmp/wire/rtmp_wire_test_support.h"

namespace {

using namespace rtmp_test;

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
    // Nothing resets failed, so the test's loop ends at its next check.
    return !self.failed;
  }
};

TEST(RtmpNginxTest, ConnectGetsResultForTransaction1) {
  const char* portText = std::getenv("SPRAX_TEST_RTMP_PORT");
  if (portText == nullptr) {
    // Under CI a missing server is a failure, so this test can't drop out unnoticed; elsewhere it
    // is skipped.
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
  // Can be queued before anything is sent: the writer gives out no chunks until the handshake
  // allows it.
  commands.queue.push_back({20, 0, 0, connectCommand(port)});

  std::pair<std::string, double> answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (answer.first != "_result" && !loop.failed && !loop.reader.error() &&
         std::chrono::steady_clock::now() < deadline) {
    // The sink has no room limit, so this collects everything the writer can send at this point.
    for (bool progress = true; progress;) VLMessage::deleteMessage(loop.writer.sendStep(&progress));
    for (std::size_t at = 0; at < loop.sendBuffer.bytes.size();) {
      // send may take only part of the bytes, hence the offset. MSG_NOSIGNAL makes a closed
      // connection an error return instead of a SIGPIPE that would kill the test process.
      const ssize_t n = ::send(fd, loop.sendBuffer.bytes.data() + at, loop.sendBuffer.bytes.size() - at, MSG_NOSIGNAL);
      ASSERT_GT(n, 0);
      at += std::size_t(n);
    }
    loop.sendBuffer.bytes.clear();
    pollfd wait{fd, POLLIN, 0};
    // A timeout goes back to the top, so the deadline is looked at about every 100 ms even when
    // the server is silent.
    if (::poll(&wait, 1, 100) <= 0) continue;
    std::uint8_t buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0) << "the server closed the connection";
    // A read can end anywhere, even inside a header; the reader picks up there when the next bytes
    // arrive.
    loop.receiveBuffer.append(Bytes(buffer, buffer + n));
    for (const Sent& message : readAll(loop.reader)) {
      // Other messages and other commands may come first and are passed over.
      if (message.type == 20 && commandOf(message.payload).first == "_result") answer = commandOf(message.payload);
    }
    // An acknowledgement that is due reaches the writer through onEvent and leaves with the next
    // round's steps.
    loop.reader.acknowledgeIfDue(1);
  }
  ::close(fd);
  EXPECT_FALSE(loop.failed);
  EXPECT_FALSE(loop.reader.error());
  EXPECT_EQ(answer.first, "_result");
  // The number ties the result to the connect command, which is transaction 1.
  EXPECT_EQ(answer.second, 1.0);
  EXPECT_EQ(loop.writer.handshakeState(), 3);
}

}  // namespace
