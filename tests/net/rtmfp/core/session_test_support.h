// tests/net/rtmfp/core/session_test_support.h: two RTMFP instances on the
// virtual switch with the basic crypto profile, and the means to read and
// forge their datagrams: opening a datagram under a key (null: the startup
// key) into its header and chunks, and sealing a plaintext as a far end
// would. A session's own key object reads what the far end sent it and
// seals what the far end would send.
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "net/rtmfp/core/session.h"
#include "net/rtmfp/rtmfp_memory.h"
#include "tests/net/rtmfp/core/core_test_support.h"
#include "tests/net/rtmfp/core/virtual_network.h"

namespace rtmfp_test {

struct OpenedPacket {
  std::uint32_t sessionId;
  std::uint8_t flags;
  std::uint16_t timestamp;
  std::uint16_t echo;
  std::vector<ReadChunk> chunks;

  [[nodiscard]] bool has(int type) const {
    for (const ReadChunk& chunk : chunks)
      if (chunk.type == type) return true;
    return false;
  }
  [[nodiscard]] const Bytes* body(int type) const {
    for (const ReadChunk& chunk : chunks)
      if (chunk.type == type) return &chunk.body;
    return nullptr;
  }
};

inline std::optional<OpenedPacket> openDatagram(RTMFP::ICryptoAdapter* crypto, RTMFPUtil::Object* key,
                                                const Bytes& datagram) {
  if (datagram.size() < 4) return std::nullopt;
  std::uint8_t plain[8192];
  std::uint32_t length = sizeof plain;
  if (!crypto->decryptPacket(key, datagram.data() + 4, std::uint32_t(datagram.size() - 4), plain, &length) ||
      length == 0)
    return std::nullopt;
  OpenedPacket packet{RTMFP::Instance::unscrambleSessionId(datagram.data(), std::uint32_t(datagram.size())),
                      plain[0], 0, 0, {}};
  std::uint32_t at = 1;
  if ((plain[0] & 0x08) != 0) {
    packet.timestamp = std::uint16_t(plain[at] << 8 | plain[at + 1]);
    at += 2;
  }
  if ((plain[0] & 0x04) != 0) {
    packet.echo = std::uint16_t(plain[at] << 8 | plain[at + 1]);
    at += 2;
  }
  while (length - at >= 3 && plain[at] != 0xFF) {
    const std::uint32_t size = std::uint32_t(plain[at + 1] << 8 | plain[at + 2]);
    if (size > length - at - 3) break;
    packet.chunks.push_back({plain[at], Bytes(plain + at + 3, plain + at + 3 + size)});
    at += 3 + size;
  }
  return packet;
}

inline Bytes sealDatagram(RTMFP::ICryptoAdapter* crypto, RTMFPUtil::Object* key, std::uint32_t sessionId,
                          const Bytes& plaintext) {
  Bytes plain(plaintext);
  plain.resize(plaintext.size() + 32);
  Bytes out(8200);
  std::uint32_t length = std::uint32_t(out.size() - 4);
  if (!crypto->encryptPacket(key, plain.data(), std::uint32_t(plaintext.size()), out.data() + 4, &length))
    return {};
  out.resize(length + 4);
  Bytes padded = out;
  padded.resize(12, 0);
  for (int i = 0; i < 4; ++i) out[i] = std::uint8_t(sessionId >> (8 * i)) ^ padded[4 + i] ^ padded[8 + i];
  return out;
}

inline Bytes chunk(int type, const Bytes& body) {
  Bytes out{std::uint8_t(type), std::uint8_t(body.size() >> 8), std::uint8_t(body.size())};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// An address of the RTMFP libraries made from a socket address.
class Address : public RTMFPUtil::Sockaddr {
 public:
  explicit Address(const sockaddr_in& address) { setSockaddr(reinterpret_cast<const sockaddr*>(&address)); }
};

// Hosts 0 (a) and 1 (b) on one switch, both started. Sessions the test
// holds are released before the instances go.
struct SessionPair {
  RTMFP::IAPIAdapter apiA;
  RTMFP::IAPIAdapter apiB;
  RTMFP::BasicCryptoAdapter cryptoA{true, nullptr, nullptr};
  RTMFP::BasicCryptoAdapter cryptoB{true, nullptr, nullptr};
  NullMetadata metadata;
  VirtualNetwork net;
  VirtualHost* a;
  VirtualHost* b;
  std::vector<RTMFP::Session*> held;

  explicit SessionPair(std::uint64_t seed = 1, VirtualNetwork::Conditions conditions = {}, bool startB = true)
      : net(seed, conditions), a(net.addHost()), b(net.addHost()) {
    a->start(&apiA, &cryptoA, &metadata);
    if (startB) b->start(&apiB, &cryptoB, &metadata);
  }
  ~SessionPair() {
    for (RTMFP::Session* session : held) session->release();
  }
  SessionPair(const SessionPair&) = delete;
  SessionPair& operator=(const SessionPair&) = delete;

  RTMFP::Session* hold(RTMFP::Session* session) {
    session->retain();
    held.push_back(session);
    return session;
  }

  // A session from `from` to `to`, opened and in use (as a send flow would).
  RTMFP::Session* open(VirtualHost* from, VirtualHost* to) {
    RTMFP::Session* session = hold(from->instance()->newSession());
    session->acquireUse();
    const Bytes wanted = discriminatorOf(to == a ? static_cast<RTMFP::ICryptoAdapter*>(&cryptoA) : &cryptoB);
    RTMFPUtil::Data discriminator(wanted.data(), std::uint32_t(wanted.size()));
    session->open(&discriminator);
    const Address address(to->address());
    session->addOpenAddress(&address, 0);
    return session;
  }

  // The sessions of a host's table in a state.
  static std::vector<RTMFP::Session*> sessionsIn(VirtualHost* host, RTMFP::Session::State state) {
    std::vector<RTMFP::Session*> found;
    for (std::uint32_t id = 1; id <= 64; ++id) {
      auto* session = dynamic_cast<RTMFP::Session*>(host->instance()->sessionForId(id));
      if (session != nullptr && session->state() == state) found.push_back(session);
    }
    return found;
  }

  // Opens a to b and runs until both ends are open; the responder is held.
  std::pair<RTMFP::Session*, RTMFP::Session*> openPair() {
    RTMFP::Session* initiator = open(a, b);
    net.runFor(2000);
    EXPECT_EQ(initiator->state(), RTMFP::Session::S_OPEN);
    const auto responders = sessionsIn(b, RTMFP::Session::S_OPEN);
    EXPECT_EQ(responders.size(), 1u);
    return {initiator, responders.empty() ? nullptr : hold(responders[0])};
  }

  // What `from` wrote from `since` on, opened under `key` (null: startup);
  // datagrams the key does not open are skipped.
  std::vector<std::pair<std::uint64_t, OpenedPacket>> written(std::uint32_t from, RTMFP::ICryptoAdapter* crypto,
                                                              RTMFPUtil::Object* key, std::uint64_t since = 0) {
    std::vector<std::pair<std::uint64_t, OpenedPacket>> out;
    for (const VirtualNetwork::Send& send : net.sends()) {
      if (send.from != from || send.time < since) continue;
      if (auto packet = openDatagram(crypto, key, send.bytes)) out.emplace_back(send.time, *packet);
    }
    return out;
  }

  // Delivers a datagram to a host as if it came from `from`, then lets the
  // host finish what it started.
  void inject(VirtualHost* to, const Bytes& datagram, const sockaddr_in& from) {
    to->instance()->onPacket(datagram.data(), std::uint32_t(datagram.size()), &from, sizeof from,
                             to->interfaceHandle());
    net.runFor(0);
  }
};

}  // namespace rtmfp_test
