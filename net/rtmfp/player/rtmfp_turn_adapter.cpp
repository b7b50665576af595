// net/rtmfp/player/rtmfp_turn_adapter.cpp: the TURN socket and server list.
#include "net/rtmfp/player/rtmfp_turn_adapter.h"

#include <netdb.h>

#include "net/rtmfp/player/rtmfp_interface.h"
#include "net/transport/socket/address_resolution.h"

// Keeps a list of TURN server addresses and a UDP socket opened in the family of the address in
// use, and moves on to the next address when an allocation fails. resolve or setServers fills the
// list and goes back to its first entry. reopenSocket must succeed before startClient, which does
// nothing without an open socket. The client then sends through sendToServer and reports through
// onAllocated or onFailed, and onFailed repeats the reopen and start with the next address.
bool RTMFPTURNClientAdapter::resolve(const char* name, std::int32_t port) {
  servers_.clear();
  current_ = 0;
  AddressInfoList list;
  for (const addrinfo* a = list.resolve(name, port, 0, AF_UNSPEC, SOCK_DGRAM, 0); a != nullptr; a = a->ai_next) {
    if (a->ai_addr == nullptr || (a->ai_family != AF_INET && a->ai_family != AF_INET6)) continue;
    PlatformSocketAddress address;
    address.setSockaddr(a->ai_addr, std::int32_t(a->ai_addrlen));
    if (address.isValid()) servers_.push_back(address);
  }
  return !servers_.empty();
}

void RTMFPTURNClientAdapter::setServers(const std::vector<PlatformSocketAddress>& servers) {
  servers_ = servers;
  current_ = 0;
}

const PlatformSocketAddress* RTMFPTURNClientAdapter::currentServer() const {
  if (servers_.empty()) return nullptr;
  return &servers_[std::size_t(current_)];
}

bool RTMFPTURNClientAdapter::reopenSocket() {
  // Closed even when no server is left; the next server may be of the other family, which needs a
  // new socket.
  socket_.close();
  const PlatformSocketAddress* server = currentServer();
  if (server == nullptr || !socket_.open(server->family())) return false;
  PlatformSocketAddress any;
  any.setWildcard(server->family());
  if (!socket_.bind(any)) {
    socket_.close();
    return false;
  }
  return true;
}

void RTMFPTURNClientAdapter::startClient(RTMFP::SimpleTURNClient* client) {
  const PlatformSocketAddress* server = currentServer();
  if (client != nullptr && server != nullptr && socket_.isOpen()) client->start(server->address(), 2);
}

void RTMFPTURNClientAdapter::onAllocated(RTMFP::SimpleTURNClient*, void*) {
  // Stays set when the server list is replaced, so later failures still move to another address.
  everAllocated_ = true;
  owner_->onTurnAllocated();
}

void RTMFPTURNClientAdapter::onFailed(RTMFP::SimpleTURNClient* client, void*) {
  // Once the connection is up, a server that never allocated is final.
  if (owner_->isGroupsReady() && !everAllocated_) return;
  if (servers_.empty()) return;
  // Wraps around: with three servers, index 2 goes to 0, and a single server is tried again.
  current_ = (current_ + 1) % std::int32_t(servers_.size());
  if (reopenSocket()) startClient(client);
}

void RTMFPTURNClientAdapter::sendToServer(RTMFP::SimpleTURNClient*, void*, const std::uint8_t* bytes,
                                          std::uint32_t length, const void* server, std::uint32_t serverLength) {
  if (!socket_.isOpen() || server == nullptr) return;
  PlatformSocketAddress to;
  to.setSockaddr(static_cast<const sockaddr*>(server), std::int32_t(serverLength));
  if (to.isValid()) socket_.sendTo(bytes, std::int32_t(length), to);
}
