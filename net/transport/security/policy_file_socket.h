// net/transport/security/policy_file_socket.h: PolicyFileSocket, one socket
// policy fetch: connect to the host's policy port, send
// "<policy-file-request/>" with its NUL, collect the reply up to a NUL byte
// (at most 20,480 bytes) and hand it to the PolicyFileManager. The first
// data without a NUL is tested once for being a policy document at all.
//
// It stands on the stream socket primitive (non-blocking, polled by the
// manager) behind the three events the fetch relies on: the connect result,
// data (or the peer's close) and finish. A fetch ends once (m_closed):
// delivered, failed, or abandoned with its file; the manager then deletes
// the socket. Player thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "net/transport/socket/primitive_socket_tcp.h"

class CorePlayer;
class PolicyFile;
class PolicyFileManager;

class PolicyFileSocket {
 public:
  // Replies of this size or more end the fetch as too big.
  static constexpr std::int32_t kMaxReply = 20481;
  static constexpr char kRequest[] = "<policy-file-request/>";  // sent with its NUL: 23 bytes

  PolicyFileSocket(CorePlayer* player, PolicyFileManager* manager, PolicyFile* file);
  // Detaches from the file and closes the connection.
  ~PolicyFileSocket();
  PolicyFileSocket(const PolicyFileSocket&) = delete;
  PolicyFileSocket& operator=(const PolicyFileSocket&) = delete;

  // Start a non-blocking connect; a connect that fails at once is reported
  // through onConnectResult before these return.
  void connectToAddress(const PlatformSocketAddress& address);
  void connectToHost(const char* host, std::int32_t port);
  // Drives the connection: the connect's result, the data that arrived,
  // the peer's close.
  void service();
  // Closes the connection: a fetch still running completes as failed.
  void close();
  // The file goes first: the connection closes and nothing is delivered.
  void abandon();
  [[nodiscard]] bool isClosed() const { return m_closed; }
  [[nodiscard]] bool isConnecting() const { return m_connecting; }

  // ---- the events ----
  void onConnectResult(bool failed);
  void onData(bool closed, const std::uint8_t* bytes, std::int32_t length);
  void finish();

 private:
  void deliverFailure();
  void detach();
  void closeConnection();
  // The first data: can it still be a policy document?
  [[nodiscard]] bool mayBePolicyDocument();
  bool grow(std::int32_t needed);

  CorePlayer* m_player;
  PolicyFileManager* m_manager;
  PolicyFile* m_file;
  bool m_checked = false;
  bool m_eof = false;
  bool m_closed = false;
  std::vector<std::uint8_t> m_buffer;  // m_capacity bytes once allocated
  std::int32_t m_capacity = 0;
  std::int32_t m_length = 0;
  bool m_terminated = false;
  bool m_received = false;  // some data arrived (the buffer exists)

  PlatformPrimitiveSocketTCP m_connection;
  bool m_connecting = false;
  bool m_connected = false;
};
