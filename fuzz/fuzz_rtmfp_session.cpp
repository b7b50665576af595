// Datagrams into the sessions of two RTMFP instances that have just opened
// a session on the virtual switch. The first byte chooses how the rest goes
// in: as a raw datagram, as a plaintext sealed under the startup key (to
// session id 0 or to the target's session), or sealed under the far end's
// session key as the peer itself would; which end receives it; and whether
// that end is open, still keying (its RIKeying held back) or closing. The
// switch then runs half a minute; both ends shut down and must finish
// (every session gone, the stop item posted), and no flow upcall may come.
#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "net/rtmfp/core/api_adapter.h"
#include "net/rtmfp/core/metadata_adapter.h"
#include "net/rtmfp/core/session.h"
#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "tests/net/rtmfp/core/virtual_network.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

class Api : public RTMFP::IAPIAdapter {
 public:
  void onRecvFlow(RTMFP::RecvFlow*) override { check(false); }
  void onMessage(RTMFP::RecvFlow*, void*, const std::uint8_t*, std::uint32_t, std::uint64_t, std::uint32_t) override {
    check(false);
  }
  void onSendFlowClosed(RTMFP::SendFlow*, void*, std::uint64_t) override { check(false); }
};

class Metadata : public RTMFP::IMetadataAdapter {
 public:
  bool encode(void*, std::uint8_t**, std::uint32_t*) override { return false; }
  bool decode(const std::uint8_t*, std::uint32_t, void**) override { return false; }
  void release(void*) override {}
};

class Address : public RTMFPUtil::Sockaddr {
 public:
  explicit Address(const sockaddr_in& address) { setSockaddr(reinterpret_cast<const sockaddr*>(&address)); }
};

bool isStartupRIKeying(RTMFP::ICryptoAdapter* crypto, const std::vector<std::uint8_t>& datagram) {
  std::uint8_t plain[8192];
  std::uint32_t length = sizeof plain;
  if (datagram.size() < 8 || !crypto->decryptPacket(nullptr, datagram.data() + 4,
                                                    std::uint32_t(datagram.size() - 4), plain, &length))
    return false;
  std::uint32_t at = 1 + ((plain[0] & 0x08) ? 2 : 0) + ((plain[0] & 0x04) ? 2 : 0);
  return at < length && plain[at] == 0x78;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 8000) return 0;
  const int form = data[0] & 3;
  const bool toResponder = (data[0] & 4) != 0;
  const int before = (data[0] >> 3) % 3;

  Api api;
  Metadata metadata;
  RTMFP::BasicCryptoAdapter cryptoA(true, nullptr, nullptr);
  RTMFP::BasicCryptoAdapter cryptoB(true, nullptr, nullptr);
  rtmfp_test::VirtualNetwork net(7, {});
  rtmfp_test::VirtualHost* a = net.addHost();
  rtmfp_test::VirtualHost* b = net.addHost();
  a->start(&api, &cryptoA, &metadata);
  b->start(&api, &cryptoB, &metadata);
  if (before == 1)
    net.setFilter([&](const rtmfp_test::VirtualNetwork::Send& send) {
      return send.from == 1 && isStartupRIKeying(&cryptoB, send.bytes);
    });

  RTMFP::Session* initiator = a->instance()->newSession();
  initiator->retain();
  initiator->acquireUse();
  const std::vector<std::uint8_t> wanted = rtmfp_test::discriminatorOf(&cryptoB);
  check(!wanted.empty());
  RTMFPUtil::Data discriminator(wanted.data(), std::uint32_t(wanted.size()));
  initiator->open(&discriminator);
  const Address far(b->address());
  initiator->addOpenAddress(&far, 0);
  net.runFor(1000);
  RTMFP::Session* responder = rtmfp_test::openSessionOf(b);
  check(responder != nullptr);
  responder->retain();
  responder->acquireUse();
  check(initiator->state() == (before == 1 ? RTMFP::Session::S_KEYING_SENT : RTMFP::Session::S_OPEN));

  RTMFP::Session* target = toResponder ? responder : initiator;
  RTMFP::Session* sender = toResponder ? initiator : responder;
  rtmfp_test::VirtualHost* to = toResponder ? b : a;
  rtmfp_test::VirtualHost* from = toResponder ? a : b;
  RTMFP::ICryptoAdapter* senderCrypto = toResponder ? &cryptoA : &cryptoB;
  if (before == 2) target->close(RTMFP::Session::CLOSE_NORMAL);

  const std::uint8_t* rest = data + 1;
  const std::uint32_t length = std::uint32_t(size - 1);
  const sockaddr_in source = from->address();
  if (form == 0) {
    to->instance()->onPacket(rest, length, &source, sizeof source, to->interfaceHandle());
  } else {
    static std::uint8_t plaintext[8192 + 32];
    static std::uint8_t datagram[8192 + 16];
    std::memcpy(plaintext, rest, length);
    RTMFPUtil::Object* key = form == 3 ? sender->getSessionKey(0, 0) : nullptr;
    const std::uint32_t id = form == 1 ? 0 : sender->farSessionId() != 0 ? sender->farSessionId() : target->nearSessionId();
    std::uint32_t sealed = 8192 - 4;
    if (senderCrypto->encryptPacket(key, plaintext, length, datagram + 4, &sealed)) {
      std::memset(datagram + 4 + sealed, 0, 8);
      for (int i = 0; i < 4; ++i) datagram[i] = std::uint8_t(id >> (8 * i)) ^ datagram[4 + i] ^ datagram[8 + i];
      to->instance()->onPacket(datagram, sealed + 4, &source, sizeof source, to->interfaceHandle());
    }
  }
  net.runFor(30000);

  initiator->release();
  responder->release();
  a->instance()->shutdown();
  b->instance()->shutdown();
  net.runFor(1000);
  check(a->isStopped() && b->isStopped());
  check(a->instance()->sessionCount() == 0 && b->instance()->sessionCount() == 0);
  return 0;
}
