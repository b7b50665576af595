// net/transport/security/policy_file_socket.h: PolicyFileSocket, one socket
// policy fetch: connect to the host's policy port, send
// "<policy-file-request/>" with its NUL, collect the reply up to a NUL byte
// (at most 20,480 bytes) and hand it to the PolicyFileManager. The first
// data without a NUL is tested once for being a policy document at all.
//
// It is a PlatformSocket: the connect runs on the socket's connect thread,
// which also sends the request the moment the connection stands; the
// manager polls the socket itself (not the player's socket service) and
// owns it. Of the platform socket's events the fetch relies on three: the
// connect result, data (the peer's close arrives as data with the closed
// flag) and finish. A fetch ends once (m_ended): delivered, failed, or
// abandoned with its file; the manager then deletes the socket. Player
// thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "net/transport/socket/platform_socket.h"

class CorePlayer;
class PolicyFile;
class PolicyFileManager;

class PolicyFileSocket final : public PlatformSocket {
 public:
  // Replies of this size or more end the fetch as too big.
  static constexpr std::int32_t kMaxReply = 20481;
  static constexpr char kRequest[] = "<policy-file-request/>";  // sent with its NUL: 23 bytes

  PolicyFileSocket(CorePlayer* player, PolicyFileManager* manager, PolicyFile* file);
  // Detaches from the file and closes the connection.
  ~PolicyFileSocket() override;
  PolicyFileSocket(const PolicyFileSocket&) = delete;
  PolicyFileSocket& operator=(const PolicyFileSocket&) = delete;

  using PlatformSocket::connectToAddress;
  // Start a connect; an invalid address fails at once (reported through
  // onConnectResult before this returns), anything else at a later poll.
  void connectToAddress(const PlatformSocketAddress& address);
  // A numeric host is connected to by its address; a name is looked up on
  // the connect thread.
  void connectToHost(const char* host, std::int32_t port);
  // Drives the connection: the connect's result, the data that arrived,
  // the peer's close.
  void service() { poll(); }
  // Closes the connection: a fetch still running completes as failed.
  void close() override;
  // The file goes first: the connection closes and nothing is delivered.
  void abandon();
  [[nodiscard]] bool isClosed() const { return m_ended; }
  [[nodiscard]] bool isConnecting() const {
    return state() == kConnectingByHost || state() == kConnectingToAddress;
  }

  // ---- the events ----
  void onConnectResult(bool failed);
  void onData(bool closed, const std::uint8_t* bytes, std::int32_t length) override;
  void finish();

  // ---- the platform socket's notifications ----
  void onConnectResult(bool failed, bool) override { onConnectResult(failed); }
  void onClose() override { onData(true, nullptr, 0); }
  // At the player's shutdown the manager waits for the sockets it does not
  // delete: a closed fetch leaves its list (this one's owner deletes it).
  void waitForShutdown(std::int64_t, std::int64_t) override;

 private:
  void deliverFailure();
  void detach();
  void closeConnection();
  // The first data: can it still be a policy document?
  [[nodiscard]] bool mayBePolicyDocument();
  bool grow(std::int32_t needed);

  PolicyFileManager* m_manager;
  PolicyFile* m_file;
  bool m_checked = false;
  bool m_eof = false;
  bool m_ended = false;  // the result was delivered or the fetch was ended
  std::vector<std::uint8_t> m_buffer;  // m_capacity bytes once allocated
  std::int32_t m_capacity = 0;
  std::int32_t m_length = 0;
  bool m_terminated = false;
  bool m_received = false;  // some data arrived (the buffer exists)
  bool m_closingConnection = false;  // inside closeConnection's transition
};
