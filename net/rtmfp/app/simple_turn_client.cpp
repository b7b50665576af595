// net/rtmfp/app/simple_turn_client.cpp: allocation, refresh, permissions
// and the relayed datagrams of the TURN client.
#include "net/rtmfp/app/simple_turn_client.h"

#include <netinet/in.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/crypto/crypto_adapter.h"
#include "net/rtmfp/util/data.h"
#include "net/rtmfp/util/sockaddr.h"
#include "net/rtmfp/util/timer.h"

namespace RTMFP {

namespace {

constexpr std::uint32_t kHeaderSize = 20;
// The largest message sendMessage lets through: the 20-byte header plus 65532 body bytes, the
// largest multiple of 4 that the header's 16-bit length field can hold.
constexpr std::uint32_t kMaxMessage = 65552;
constexpr std::int32_t kApiFamilyIPv6 = 30;

// Big-endian. Bits above the low 16 are dropped, which put32 relies on when it passes the whole
// value for its second half.
void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 8);
  p[1] = std::uint8_t(v);
}

void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, v >> 16);
  put16(p + 2, v);
}

std::uint32_t get16(const std::uint8_t* p) { return std::uint32_t(p[0]) << 8 | p[1]; }
std::uint32_t get32(const std::uint8_t* p) { return get16(p) << 16 | get16(p + 2); }

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8. STUN pads attributes to 4-byte
// boundaries while their length field keeps the unpadded size.
std::uint32_t padded(std::uint32_t n) { return (n + 3) & ~3u; }

// An attribute of `length` value bytes at out; the size written with padding.
std::uint32_t putAttribute(std::uint8_t* out, std::uint16_t type, const void* value, std::uint32_t length) {
  put16(out, type);
  put16(out + 2, length);
  if (length != 0) std::memcpy(out + 4, value, length);
  const std::uint32_t total = 4 + padded(length);
  // Callers pass uninitialised stack buffers, so the padding has to be cleared here. For 5 value
  // bytes total is 12 and the 3 bytes behind the value are zeroed.
  std::memset(out + 4 + length, 0, total - 4 - length);
  return total;
}

// Decodes an XOR address attribute value into address; false when malformed.
bool readXorAddress(const std::uint8_t* value, std::uint32_t length, const std::uint8_t* header,
                    RTMFPUtil::Sockaddr* address) {
  // The family sits at offset 1 and the port at offsets 2 and 3, so four bytes must be there
  // before either is read.
  if (length < 4) return false;
  const std::uint8_t family = value[1];
  // The port is XORed with the upper half of the cookie: 0x2C84 on the wire ^ 0x2112 = 0x0D96,
  // port 3478.
  const std::uint16_t port = std::uint16_t(get16(value + 2) ^ (SimpleTURNClient::kMagicCookie >> 16));
  if (family == 1 && length >= 8) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = value[4 + i] ^ header[4 + i];
    std::memcpy(&in.sin_addr, bytes, 4);
    return address->setSockaddr(reinterpret_cast<const sockaddr*>(&in));
  }
  if (family == 2 && length >= 20) {
    sockaddr_in6 in{};
    in.sin6_family = AF_INET6;
    in.sin6_port = htons(port);
    // header[4..19] is the cookie followed by the 12-byte transaction id, so header must be the
    // full header of the very message that carried this attribute. The IPv4 branch needs just the
    // cookie.
    for (int i = 0; i < 16; ++i) in.sin6_addr.s6_addr[i] = value[4 + i] ^ header[4 + i];
    return address->setSockaddr(reinterpret_cast<const sockaddr*>(&in));
  }
  return false;
}

}  // namespace

void ITURNClientAdapter::onRelayedPacket(SimpleTURNClient* client, void*, const std::uint8_t* bytes,
                                         std::uint32_t length, const void* source, std::uint32_t sourceLength,
                                         std::intptr_t extra) {
  client->instance()->onPacket(bytes, length, source, sourceLength, std::int32_t(extra));
}

SimpleTURNClient::SimpleTURNClient(Instance* instance, ITURNClientAdapter* adapter, void* context)
    : instance_(instance), adapter_(adapter), context_(context) {
  if (instance == nullptr || adapter == nullptr) std::abort();
  std::uint8_t random[8] = {};
  instance->getCryptoAdapter()->randomBytes(random, sizeof random);
  // Packs the random bytes, first one highest, into the 64-bit counter from which beginMessage
  // takes its ids, so two clients are unlikely to use the same ones.
  for (std::uint8_t b : random) transactionCounter_ = transactionCounter_ << 8 | b;
}

// The timers carry this object as their context, so they are cancelled before it goes. No Refresh
// is sent from here: unless stop ran first, the server keeps the allocation until its lifetime
// ends.
SimpleTURNClient::~SimpleTURNClient() {
  dropTimer(&requestTimer_);
  dropTimer(&giveUpTimer_);
  RTMFPUtil::Object::releaseIfNotNull(serverAddress_);
  RTMFPUtil::Object::releaseIfNotNull(relayedAddress_);
  RTMFPUtil::Object::releaseIfNotNull(software_);
}

// Takes the address of the field so that it ends up null; code here reads a null timer field as
// "not running".
void SimpleTURNClient::dropTimer(RTMFPUtil::Timer** timer) {
  if (*timer == nullptr) return;
  (*timer)->cancel();
  (*timer)->release();
  *timer = nullptr;
}

// The old text is dropped before the new one is checked, so a refused text leaves none. The text
// is read when the next Allocate is built.
bool SimpleTURNClient::setSoftware(const char* text) {
  RTMFPUtil::Object::releaseIfNotNull(software_);
  software_ = nullptr;
  if (text == nullptr) return true;
  const std::size_t length = std::strlen(text);
  if (length > kMaxSoftware) return false;
  software_ = new RTMFPUtil::Data(text, std::uint32_t(length));
  return true;
}

bool SimpleTURNClient::start(const sockaddr* server, std::int32_t family) {
  if (isClosed() || (family != 2 && family != kApiFamilyIPv6)) return false;
  // Must come before serverAddress_ is replaced: the Refresh that releases an old allocation has
  // to go to the server holding it. It also comes before the new address is parsed, so an unusable
  // address leaves the client stopped.
  stop();
  if (server == nullptr) return true;
  auto* address = new RTMFPUtil::Sockaddr();
  if (!address->setSockaddr(server)) {
    address->release();
    return false;
  }
  RTMFPUtil::Object::releaseIfNotNull(serverAddress_);
  serverAddress_ = address;
  serverFamily_ = family;
  permissionCount_ = 0;
  // With a delay of 0 the first Allocate leaves from the timer, not from inside start. It then
  // repeats every 5 s until a success response moves the timer.
  requestTimer_ = instance_->scheduleTimer(0, kRequestPeriod, &onRequestTimer, this, false);
  if (requestTimer_ != nullptr) requestTimer_->retain();
  return requestTimer_ != nullptr;
}

void SimpleTURNClient::stop() {
  dropTimer(&requestTimer_);
  dropTimer(&giveUpTimer_);
  RTMFPUtil::Object::releaseIfNotNull(relayedAddress_);
  relayedAddress_ = nullptr;
  // Needs kAllocated and the server address, so it runs before the flag is cleared below. The
  // Refresh is not begun as a request: its id takes no slot in requests_ and its answer is not
  // used.
  if (isAllocated() && serverAddress_ != nullptr) {
    std::uint8_t message[kHeaderSize + 8];
    std::uint32_t n = beginMessage(message, kRefresh, false);
    const std::uint8_t zero[4] = {0, 0, 0, 0};
    n += putAttribute(message + n, kLifetime, zero, 4);
    sendMessage(message, n);
  }
  flags_ &= std::uint8_t(~kAllocated);
  permissionCount_ = 0;
  // The next start then begins a new transaction instead of repeating an Allocate meant for the
  // earlier run.
  allocateUnanswered_ = false;
}

void SimpleTURNClient::close() {
  stop();
  flags_ |= kClosed;
}

// Spreads 64 bits over 12 bytes by writing the upper word twice: 0x0000000100000002 becomes
// 00000001 00000001 00000002. onDatagram rebuilds an id with this method to compare it, so sender
// and check must share this layout.
void SimpleTURNClient::putTransactionId(std::uint8_t* out, std::uint64_t id) {
  put32(out, std::uint32_t(id >> 32));
  put32(out + 4, std::uint32_t(id >> 32));
  put32(out + 8, std::uint32_t(id));
}

// The length stays 0 until sendMessage fills it in. Cookie and id must be in place before an
// address attribute is appended, because appendXorAddress reads both from the header.
std::uint32_t SimpleTURNClient::beginMessageWithId(std::uint8_t* out, std::uint16_t type, std::uint64_t id) {
  put16(out, type);
  put16(out + 2, 0);
  put32(out + 4, kMagicCookie);
  putTransactionId(out + 8, id);
  return kHeaderSize;
}

// A ring of 8 slots: the ninth request overwrites the first, and from then on a response to that
// first one no longer matches.
void SimpleTURNClient::rememberRequest(const std::uint8_t* id) {
  std::memcpy(requests_[nextRequestSlot_], id, 12);
  nextRequestSlot_ = (nextRequestSlot_ + 1) % kRememberedRequests;
  if (rememberedCount_ < kRememberedRequests) ++rememberedCount_;
}

std::uint32_t SimpleTURNClient::beginMessage(std::uint8_t* out, std::uint16_t type, bool request) {
  const std::uint32_t n = beginMessageWithId(out, type, transactionCounter_++);
  if (request) rememberRequest(out + 8);
  return n;
}

void SimpleTURNClient::sendMessage(std::uint8_t* bytes, std::uint32_t length) {
  // A message that cannot be sent is dropped without a word to the caller. The length written
  // below counts the body alone, so a bare header has length 0.
  if (serverAddress_ == nullptr || length < kHeaderSize || length > kMaxMessage || length % 4 != 0) return;
  put16(bytes + 2, length - kHeaderSize);
  adapter_->sendToServer(this, context_, bytes, length, serverAddress_->sockaddrPointer(),
                         std::uint32_t(serverAddress_->getSockaddrLength()));
}

bool SimpleTURNClient::isOurTransaction(const std::uint8_t* id) const {
  // Only filled slots: an unused one would match an all-zero id.
  for (std::int32_t i = 0; i < rememberedCount_; ++i)
    if (std::memcmp(requests_[i], id, 12) == 0) return true;
  return false;
}

std::uint32_t SimpleTURNClient::appendXorAddress(std::uint8_t* out, std::uint16_t type,
                                                 const RTMFPUtil::Sockaddr& address, const std::uint8_t* header) {
  std::uint8_t value[20] = {};
  const bool v6 = address.family() == AF_INET6;
  const std::uint32_t n = v6 ? 16 : 4;
  value[1] = v6 ? 2 : 1;
  put16(value + 2, address.getPort() ^ (kMagicCookie >> 16));
  const std::uint8_t* bytes = address.getAddressBytes();
  for (std::uint32_t i = 0; i < n; ++i) value[4 + i] = bytes[i] ^ header[4 + i];
  return putAttribute(out, type, value, 4 + n);
}

// Asks the server for a permission unless this peer address got one less than 240 s ago. Entries
// are matched by address without the port, so two ports on one host share a permission. The time
// stored is that of the request; no response is waited for.
void SimpleTURNClient::ensurePermission(const RTMFPUtil::Sockaddr& peer) {
  const std::uint32_t now = instance_->getCurrentTime();
  const std::uint32_t length = peer.getAddressLength();
  const std::uint8_t* bytes = peer.getAddressBytes();
  if (bytes == nullptr || length == 0 || length > 16) return;
  Permission* slot = nullptr;
  for (std::int32_t i = 0; i < permissionCount_; ++i) {
    Permission& p = permissions_[i];
    if (p.length == length && std::memcmp(p.address, bytes, length) == 0) {
      // Unsigned subtraction stays right when the 32-bit clock wraps: granted at 0xFFFFFF00 and
      // now 0x00000100 gives 512 ms.
      if (now - p.grantedAt < kPermissionRenewal) return;
      slot = &p;
      break;
    }
  }
  if (slot == nullptr) {
    if (permissionCount_ < kMaxPermissions) {
      slot = &permissions_[permissionCount_++];
    } else {
      // The oldest grant makes room.
      slot = &permissions_[0];
      // The signed difference orders two times across a wrap of the clock, where a plain < would
      // take the newer one for the oldest.
      for (std::int32_t i = 1; i < permissionCount_; ++i)
        if (std::int32_t(permissions_[i].grantedAt - slot->grantedAt) < 0) slot = &permissions_[i];
    }
  }
  std::memcpy(slot->address, bytes, length);
  slot->length = length;
  slot->grantedAt = now;
  std::uint8_t message[kHeaderSize + 24];
  std::uint32_t n = beginMessage(message, kCreatePermission, true);
  n += appendXorAddress(message + n, kXorPeerAddress, peer, message);
  sendMessage(message, n);
}

bool SimpleTURNClient::sendRelayed(const void* bytes, std::uint32_t length, const void* peer, std::uint32_t) {
  if (!isAllocated() || peer == nullptr || (bytes == nullptr && length != 0) || length > kMaxRelayedPayload)
    return false;
  RTMFPUtil::Sockaddr address;
  if (!address.setSockaddr(static_cast<const sockaddr*>(peer))) return false;
  // 24 is the peer attribute for IPv6 (4 + 4 + 16). For IPv4 it takes 12, so the message ends
  // before total and n is what gets sent. 65504 payload bytes just reach the limit of 65552.
  const std::uint32_t total = kHeaderSize + 24 + 4 + padded(length);
  if (total > kMaxMessage) return false;
  ensurePermission(address);
  std::vector<std::uint8_t> message(total);
  std::uint32_t n = beginMessage(message.data(), kSendIndication, false);
  n += appendXorAddress(message.data() + n, kXorPeerAddress, address, message.data());
  n += putAttribute(message.data() + n, kData, bytes, length);
  sendMessage(message.data(), n);
  return true;
}

bool SimpleTURNClient::getRelayedAddress(sockaddr* buffer, std::uint32_t* length) const {
  if (relayedAddress_ == nullptr || buffer == nullptr || length == nullptr) return false;
  // In and out: the caller passes the buffer's capacity and gets back the size of the address.
  socklen_t n = socklen_t(*length);
  if (!relayedAddress_->getSockaddr(buffer, &n)) return false;
  *length = std::uint32_t(n);
  return true;
}

void SimpleTURNClient::onRequestTimer(RTMFPUtil::Timer*, std::uint32_t, RTMFPUtil::Object* context) {
  static_cast<SimpleTURNClient*>(context)->sendRequest();
}

void SimpleTURNClient::sendRequest() {
  // Armed by the first request since the last success and left alone by the repeats, so the 39 s
  // run from the first unanswered request, not from the latest one.
  if (giveUpTimer_ == nullptr) {
    giveUpTimer_ = instance_->scheduleTimer(kGiveUpDelay, 0, &onGiveUpTimer, this, false);
    if (giveUpTimer_ != nullptr) giveUpTimer_->retain();
  }
  std::uint8_t message[kHeaderSize + 8 + 8 + 4 + kMaxSoftware + 4];
  std::uint32_t n = 0;
  if (isAllocated()) {
    n = beginMessage(message, kRefresh, true);
  } else if (allocateUnanswered_) {
    n = beginMessageWithId(message, kAllocate, allocateId_);
  } else {
    // The counter is copied before beginMessage advances it, so allocateId_ is the id this
    // Allocate goes out with. Repeats reuse it and need no further slot in requests_.
    allocateId_ = transactionCounter_;
    allocateUnanswered_ = true;
    n = beginMessage(message, kAllocate, true);
  }
  if (!isAllocated()) {
    const std::uint8_t udp[4] = {17, 0, 0, 0};
    n += putAttribute(message + n, kRequestedTransport, udp, 4);
    if (serverFamily_ == kApiFamilyIPv6) {
      const std::uint8_t v6[4] = {2, 0, 0, 0};
      n += putAttribute(message + n, kRequestedAddressFamily, v6, 4);
    }
    if (software_ != nullptr) n += putAttribute(message + n, kSoftware, software_->bytes(), software_->length());
  }
  sendMessage(message, n);
}

void SimpleTURNClient::onGiveUpTimer(RTMFPUtil::Timer* timer, std::uint32_t, RTMFPUtil::Object* context) {
  auto* self = static_cast<SimpleTURNClient*>(context);
  // The field's reference is given up here, so that stop below does not cancel the timer that is
  // just firing.
  if (self->giveUpTimer_ == timer) {
    self->giveUpTimer_ = nullptr;
    timer->release();
  }
  // Cleared before stop, which would otherwise send a releasing Refresh to a server that has
  // stopped answering.
  self->flags_ &= std::uint8_t(~kAllocated);
  // onFailed may drop the host's reference; this one keeps the object alive until the callback has
  // returned.
  self->retain();
  self->stop();
  self->adapter_->onFailed(self, self->context_);
  self->release();
}

void SimpleTURNClient::onDatagram(const std::uint8_t* bytes, std::uint32_t length, const void* source,
                                  std::uint32_t sourceLength, std::intptr_t extra) {
  if (bytes == nullptr) return;
  // The marks of STUN: two zero top bits, a body length divisible by 4 and the cookie at offset 4.
  // A datagram lacking one of them goes straight to the host, even while the client is stopped or
  // closed.
  const bool stun = length >= kHeaderSize && (bytes[0] & 0xC0) == 0 && get16(bytes + 2) % 4 == 0 &&
                    get32(bytes + 4) == kMagicCookie;
  if (!stun) {
    adapter_->onRelayedPacket(this, context_, bytes, length, source, sourceLength, extra);
    return;
  }
  const std::uint32_t bodyLength = get16(bytes + 2);
  if (isClosed() || requestTimer_ == nullptr || bodyLength > length - kHeaderSize) return;
  // Responses and Data indications come from the server itself: from any
  // other address they would let a stranger answer our requests or pose
  // as a relayed peer.
  if (serverAddress_ == nullptr ||
      !RTMFPUtil::Sockaddr::sockaddrsEqual(static_cast<const sockaddr*>(source), serverAddress_->sockaddrPointer()))
    return;
  const std::uint16_t type = std::uint16_t(get16(bytes));
  bool hasError = false;
  std::uint32_t lifetime = 0;
  RTMFPUtil::Sockaddr peer;
  RTMFPUtil::Sockaddr relayed;
  bool hasPeer = false;
  bool hasRelayed = false;
  const std::uint8_t* data = nullptr;
  std::uint32_t dataLength = 0;
  std::uint32_t at = kHeaderSize;
  const std::uint32_t end = kHeaderSize + bodyLength;
  // at never passes end, so the unsigned difference cannot wrap. An attribute longer than what is
  // left discards the whole message; missing padding after the last one just ends the loop.
  while (end - at >= 4) {
    const std::uint32_t attribute = get16(bytes + at);
    const std::uint32_t n = get16(bytes + at + 2);
    const std::uint8_t* value = bytes + at + 4;
    if (n > end - at - 4) return;
    switch (attribute) {
      case kErrorCode:
        if (n < 4) return;
        hasError = true;
        break;
      case kLifetime:
        if (n < 4) return;
        lifetime = get32(value);
        break;
      case kXorPeerAddress:
        if (!readXorAddress(value, n, bytes, &peer)) return;
        hasPeer = true;
        break;
      case kXorRelayedAddress:
        if (!readXorAddress(value, n, bytes, &relayed)) return;
        hasRelayed = true;
        break;
      case kData:
        data = value;
        dataLength = n;
        break;
      default: break;
    }
    const std::uint32_t step = 4 + padded(n);
    if (step > end - at) break;
    at += step;
  }
  if (type == kDataIndication) {
    if (hasPeer && data != nullptr)
      adapter_->onRelayedPacket(this, context_, data, dataLength, peer.sockaddrPointer(),
                                std::uint32_t(peer.getSockaddrLength()), extra);
    return;
  }
  // Responses count only for requests this client sent.
  if ((type & 0x0100) != 0 && !isOurTransaction(bytes + 8)) return;
  if (allocateUnanswered_) {
    // After any answer to the Allocate (an error too) the next one is new.
    std::uint8_t id[12];
    putTransactionId(id, allocateId_);
    if (std::memcmp(id, bytes + 8, 12) == 0) allocateUnanswered_ = false;
  }
  // The request timer is not moved on an error, so its next firing tries again, and the give-up
  // timer keeps running.
  if (hasError) return;
  // Milliseconds until the next Refresh, at about 7/8 of the lifetime: 600 s gives (525 + 1) *
  // 1000 = 526000. Above 3600 s it stays at 3151000, the value for 3600; without a lifetime it is
  // one second.
  const std::uint32_t interval =
      lifetime == 0 ? 1000 : lifetime <= 3600 ? (7 * lifetime / 8 + 1) * 1000 : 3151000;
  if (type == kAllocateSuccess) {
    if (!isAllocated()) {
      flags_ |= kAllocated;
      RTMFPUtil::Object::releaseIfNotNull(relayedAddress_);
      relayedAddress_ = nullptr;
      if (hasRelayed) {
        relayedAddress_ = new RTMFPUtil::Sockaddr();
        relayedAddress_->copyFrom(&relayed);
      }
      dropTimer(&giveUpTimer_);
      // onAllocated may release the client or stop it. The extra reference shows the first case
      // through release; the test of flag and timer below catches the second.
      retain();
      adapter_->onAllocated(this, context_);
      const bool gone = release() == nullptr;
      if (gone) return;
    }
    if (isAllocated() && requestTimer_ != nullptr) {
      requestTimer_->scheduleIn(std::int32_t(interval));
      dropTimer(&giveUpTimer_);
    }
  } else if (type == kRefreshSuccess) {
    if (isAllocated() && requestTimer_ != nullptr) {
      requestTimer_->scheduleIn(std::int32_t(interval));
      dropTimer(&giveUpTimer_);
    }
  }
}

}  // namespace RTMFP
