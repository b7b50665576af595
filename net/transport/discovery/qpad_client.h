// net/transport/discovery/qpad_client.h: proxy auto-discovery. The client
// broadcasts a DHCP INFORM whose vendor option (43) carries a request text
// from two datagram sockets, collects the proxy records of the DHCP ACK
// answers that come back while it waits, and chooses the one of lowest
// affinity. One client serves one connection attempt.
//
// Threads: the owner's thread runs discover, chooseProxy and the destructor;
// one receiver thread per socket whose broadcast went out runs the receive
// loop. The section guards the results and every change of a socket's
// descriptor; a receiver blocks in its receive without it, on a descriptor
// only it (or the owner, once the receiver has ended) closes. Ending
// discovery shuts the sockets down, which wakes blocked receivers at once.
// Lock order: the section is the only lock; nothing else is taken under it
// except the sockets' own calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/transport/discovery/proxy_info.h"
#include "net/transport/socket/primitive_socket_udp.h"
#include "platform/host/critical_section.h"
#include "platform/host/worker_thread.h"

class QPADClient {
 public:
  static constexpr std::size_t kMaxRequestText = 255;
  static constexpr std::int32_t kMaxDatagram = 1024;
  static constexpr std::uint32_t kEveryoneAddress = 0xFFFFFFFFu;  // 255.255.255.255

  // owner: the connection that uses the client (never dereferenced here).
  explicit QPADClient(void* owner);
  // Ends the receivers, deletes the results.
  virtual ~QPADClient();
  QPADClient(const QPADClient&) = delete;
  QPADClient& operator=(const QPADClient&) = delete;
  static void* operator new(std::size_t size);
  static void operator delete(void* memory);

  // Where the broadcasts go (IPv4, host order); 255.255.255.255 unless set.
  void setBroadcastAddress(std::uint32_t ipv4) { m_broadcastAddress = ipv4; }

  // Broadcasts the request from both sockets and waits waitMs (no wait at 0
  // or when neither broadcast went out); results collect meanwhile. Both
  // sockets are shut when it returns. One discovery per client.
  void discover(std::int32_t port, const char* uri, std::int32_t zone, std::int32_t waitMs);
  // discover's first half: the broadcasts and the receivers, no wait and no
  // shutting; true when at least one broadcast went out. A socket whose
  // receiver still runs is left to it and sends nothing.
  bool broadcastRequest(std::int32_t port, const char* uri, std::int32_t zone);
  // The record of lowest affinity (equal ones decided by the clock's noise),
  // still owned by the client; null without results.
  [[nodiscard]] const ProxyInfo* chooseProxy();

  // The request message's option 43 text for the uri and zone, cut to 255
  // bytes.
  [[nodiscard]] static SpraxString requestText(const char* uri, std::int32_t zone);
  // The request as sent: a newly allocated buffer (Vxgc::systemFree it).
  [[nodiscard]] static std::uint8_t* buildRequest(const char* uri, std::int32_t zone, std::size_t& length);
  // The record an answer datagram carries, or null when it is not a proxy
  // answer of ours (does not parse, foreign vendor class, not an ACK, no or
  // wrong tag, no host or port 0). The caller owns the record.
  [[nodiscard]] static ProxyInfo* parseAnswer(const std::uint8_t* data, std::size_t length);
  // Appends the answer's record, if any, to the results.
  void handleAnswer(const std::uint8_t* data, std::size_t length);

  [[nodiscard]] const ProxyInfo* results() const { return m_resultsHead; }
  [[nodiscard]] void* owner() const { return m_owner; }

 private:
  struct Receiver {
    QPADClient* client;
    int index;
  };
  static void receiveLoop(void* receiver);
  void runReceiver(int index);
  // Under the section: shuts down sockets whose receiver still runs (it
  // closes them), closes the others.
  void shutSockets();
  void appendResult(ProxyInfo* record);

  PlatformPrimitiveSocketUDP m_sockets[2];
  TSafeThread m_receivers[2] = {TSafeThread(103), TSafeThread(104)};
  TSafeThread m_spareThread{105};  // never started by discovery
  PlatformCriticalSection m_section;
  TThreadWait* m_waiter;
  ProxyInfo* m_resultsHead = nullptr;
  ProxyInfo* m_resultsTail = nullptr;
  void* m_owner;
  std::uint32_t m_broadcastAddress = kEveryoneAddress;
  // Guarded by the section: the receiver of socket i still owns its
  // descriptor.
  bool m_receiving[2] = {false, false};
  Receiver m_receiverArgs[2];
};
