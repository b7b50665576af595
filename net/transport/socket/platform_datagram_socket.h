// net/transport/socket/platform_datagram_socket.h: the datagram socket under
// the script DatagramSocket: bound to the first usable entry of a numeric
// address list, sends to an address list or its connected peer, and receives
// what is pending at once, several datagrams a call, with a bounded wait only
// when nothing is. A worker
// may wait in receive while the owner's thread closes: close shuts the
// descriptor down first, which wakes it, and a descriptor in use stays open
// (its number cannot go to another file) until that use ends.
// Invariant: m_fd is -1 exactly when no descriptor is held.
#pragma once

#include <netdb.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "net/transport/socket/descriptor_claims.h"
#include "net/transport/socket/socket_address.h"
#include "player/core/sprax_string.h"

class PlatformDatagramSocket {
 public:
  enum SendResult : std::int32_t {
    kSent = 0,
    kMessageTooLong = 1,  // EMSGSIZE: larger than the route allows
    kSendFailed = 2,
  };

  PlatformDatagramSocket() = default;
  PlatformDatagramSocket(const PlatformDatagramSocket&) = delete;
  PlatformDatagramSocket& operator=(const PlatformDatagramSocket&) = delete;
  virtual ~PlatformDatagramSocket() { close(); }

  // The asynchronous socket core above gives up its work; nothing here
  // calls it.
  virtual void abandon() = 0;

  // The first entry (AF_INET or AF_INET6) that gets a descriptor and binds;
  // non-blocking; IPv6-only when the list's first entry is IPv6. False when
  // a descriptor is already held (left untouched) or nothing binds.
  bool bind(const addrinfo* list);
  // connect to each entry in turn; true at the first success.
  bool connect(const addrinfo* list);
  // With a list: sendto its entries in turn until one succeeds; without: a
  // send to the connected peer. A SendResult.
  [[nodiscard]] std::int32_t send(const void* data, std::int32_t length, const addrinfo* list);
  // A datagram as receive reads it: its size, and both ends' addresses as
  // the kernel gives them (converted to text only where they are shown).
  struct Datagram {
    std::int32_t length = 0;
    PlatformSocketAddress::Storage source{};       // the sender
    PlatformSocketAddress::Storage destination{};  // the socket's own local address and port
  };
  // How long a read that follows one that emptied the queue first sleeps,
  // when that one's datagrams were all at most kNapDatagramSize bytes (what
  // one Ethernet frame carries over IPv4): the kernel's queue holds some
  // ninety of those by default, more than a sender makes during the nap.
  static constexpr std::chrono::microseconds kDrainedNap{100};
  static constexpr std::int32_t kNapDatagramSize = 1472;
  // The most datagrams one receiveBatch reads.
  static constexpr std::int32_t kMaxBatch = 64;
  // Reads the datagrams waiting, in order, up to count (1 to kMaxBatch) of
  // them in one call: datagram k into the slotCapacity bytes at
  // slots + k * slotCapacity (a longer one gives its start) and its size and
  // sender into datagrams[k]. Only when none waits does it wait, up to
  // waitMilliseconds, for one. A burst is thus drained count datagrams a
  // call with no wait between them; a call after one that read fewer than
  // count small datagrams (the queue emptied) first naps for kDrainedNap, so
  // that datagrams still being sent gather and are read together (a stream's
  // datagrams wait at most that much longer; the first after a pause waits
  // for nothing). Every
  // datagram of a call has the same destination: the local address read
  // from the kernel at the first receive and again only after a bind or
  // connect (the calls that change it). One thread receives at a time.
  // Answers how many were read; 0 (datagrams[0] emptied) when nothing
  // arrives, on an error (a pending ICMP report is read and dropped; the
  // datagrams behind it come at the next call) or when the socket closed
  // during the wait.
  [[nodiscard]] std::int32_t receiveBatch(std::uint8_t* slots, std::int32_t slotCapacity, Datagram* datagrams,
                                          std::int32_t count, std::int32_t waitMilliseconds);
  // receiveBatch of one datagram into the capacity bytes of buffer; false
  // (the datagram emptied) when it reads none.
  bool receive(void* buffer, std::int32_t capacity, Datagram& datagram, std::int32_t waitMilliseconds) {
    return receiveBatch(static_cast<std::uint8_t*>(buffer), capacity, &datagram, 1, waitMilliseconds) == 1;
  }
  // Shuts the descriptor down, then closes it; true when close succeeded.
  bool close();

  bool getLocalAddress(SpraxString& text, std::int32_t* family);
  bool getRemoteAddress(SpraxString& text, std::int32_t* family);
  // 0 when unknown.
  [[nodiscard]] std::int32_t getLocalPort();
  [[nodiscard]] std::int32_t getRemotePort();

  // Read by a receiving worker while the owner's thread may close.
  std::atomic<std::int32_t> m_fd{-1};

 private:
  DescriptorClaims m_claims;  // the descriptor a connect, send or receive works on
  // Counts binds and connects, after each: a receiving thread that finds
  // it moved reads the local address again.
  std::atomic<std::uint32_t> m_localAddressChanges{0};
  // The receiving thread's own: the local address it last read, and the
  // count of changes it read it at.
  PlatformSocketAddress::Storage m_receivedLocal{};
  std::uint32_t m_receivedLocalChanges = 0;
  bool m_receivedLocalKnown = false;
  // The last read emptied the queue, taking only small datagrams: the next
  // one naps first.
  bool m_nap = false;
};
