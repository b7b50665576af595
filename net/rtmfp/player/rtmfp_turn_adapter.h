// net/rtmfp/player/rtmfp_turn_adapter.h: the player's side of the TURN
// client of one RTMFP connection: the TURN socket, the server's resolved
// addresses, and the choice of the next address when an allocation fails.
// Loop thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "net/rtmfp/app/simple_turn_client.h"
#include "net/transport/socket/primitive_socket_udp.h"
#include "net/transport/socket/socket_address.h"

class RTMFPInterface;

class RTMFPTURNClientAdapter : public RTMFP::ITURNClientAdapter {
 public:
  explicit RTMFPTURNClientAdapter(RTMFPInterface* owner) : owner_(owner) {}
  ~RTMFPTURNClientAdapter() override = default;

  // The server's addresses (any family, datagram); false when none.
  bool resolve(const char* name, std::int32_t port);
  // Replaces the address list (tests give several).
  void setServers(const std::vector<PlatformSocketAddress>& servers);
  // Closes the socket and opens it again in the current server's family,
  // bound to that family's any-address; true when open.
  bool reopenSocket();
  // Starts the client towards the current server for an IPv4 relay.
  void startClient(RTMFP::SimpleTURNClient* client);
  [[nodiscard]] PlatformPrimitiveSocketUDP& socket() { return socket_; }
  [[nodiscard]] std::int32_t currentIndex() const { return current_; }
  [[nodiscard]] const PlatformSocketAddress* currentServer() const;

  void onAllocated(RTMFP::SimpleTURNClient* client, void* context) override;
  void onFailed(RTMFP::SimpleTURNClient* client, void* context) override;
  void sendToServer(RTMFP::SimpleTURNClient* client, void* context, const std::uint8_t* bytes, std::uint32_t length,
                    const void* server, std::uint32_t serverLength) override;

 private:
  RTMFPInterface* owner_;
  std::vector<PlatformSocketAddress> servers_;
  std::int32_t current_ = 0;
  bool everAllocated_ = false;
  PlatformPrimitiveSocketUDP socket_;
};
