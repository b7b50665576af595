// tests/net/rtmfp/core/virtual_network.cpp: the virtual datagram switch.
#include "tests/net/rtmfp/core/virtual_network.h"

#include <arpa/inet.h>

#include <cassert>

#include "net/rtmfp/core/session.h"
#include "net/rtmfp/crypto/crypto_adapter.h"
#include "net/rtmfp/rtmfp_memory.h"

namespace rtmfp_test {

namespace {
// A host that keeps asking for work within one moment is broken; the cap
// turns a livelock into a test failure instead of a hang.
constexpr int kSettleLimit = 100000;
}  // namespace

VirtualHost::VirtualHost(VirtualNetwork* network, std::uint32_t index) : network_(network) { moveTo(index); }

void VirtualHost::moveTo(std::uint32_t number) {
  address_.sin_family = AF_INET;
  address_.sin_port = htons(1935);
  address_.sin_addr.s_addr = htonl(0x0A000001u + number);
}

VirtualHost::~VirtualHost() {
  if (instance_ != nullptr) instance_->release();
}

RTMFP::Instance* VirtualHost::start(RTMFP::IAPIAdapter* api, RTMFP::ICryptoAdapter* crypto,
                                    RTMFP::IMetadataAdapter* metadata) {
  assert(instance_ == nullptr && "host started twice");
  instance_ = new RTMFP::Instance(this, api, crypto, metadata);
  interfaceHandle_ = instance_->addInterface(1);
  return instance_;
}

std::uint32_t VirtualHost::getCurrentTime() { return network_->clock(); }

// The item is only queued, and settle() runs it later, so the instance is not re-entered from its
// own call.
void VirtualHost::postWorkItem(int type, RTMFPUtil::Object* item, std::uintptr_t argument) {
  work_.push_back({type, item, argument});
}

void VirtualHost::setWakeFlag(std::int32_t platformInterfaceId) {
  if (platformInterfaceId == 1) wantsWrite_ = true;
}

void VirtualHost::writePacket(const std::uint8_t* bytes, std::uint32_t length, const void* address,
                              std::uint32_t addressLength, std::int32_t platformInterfaceId) {
  if (platformInterfaceId != 1 || address == nullptr || addressLength < sizeof(sockaddr_in)) return;
  const auto* to = static_cast<const sockaddr_in*>(address);
  if (to->sin_family != AF_INET) return;
  network_->send(this, bytes, length, *to);
}

// Runs the host until it has neither work nor a wish to write, and tells whether it did anything.
// Queued work goes first, and one write opportunity is given per round, so work posted by a write
// runs before the next write.
bool VirtualHost::settle() {
  if (instance_ == nullptr) return false;
  bool did = false;
  for (int round = 0; round < kSettleLimit; ++round) {
    if (!work_.empty()) {
      // The entry is copied and popped before it runs, because doWorkItem may push more onto
      // work_.
      const Work work = work_.front();
      work_.pop_front();
      instance_->doWorkItem(work.type, work.item, work.argument);
    } else if (wantsWrite_) {
      wantsWrite_ = instance_->onInterfaceWritable(interfaceHandle_);
    } else {
      return did;
    }
    did = true;
  }
  assert(false && "host never settles");
  return did;
}

VirtualNetwork::VirtualNetwork(std::uint64_t seed, Conditions conditions, std::uint32_t clockBase)
    : random_(seed), conditions_(conditions), clockBase_(clockBase) {
  // send() draws the delay from a range of maxDelay - minDelay + 1 values, which needs the bounds
  // in order; equal bounds give a fixed delay.
  assert(conditions.minDelay <= conditions.maxDelay && "delay range reversed");
}

VirtualNetwork::~VirtualNetwork() = default;

VirtualHost* VirtualNetwork::addHost() {
  // The index is the host count before the push, so the first host is 0. Hosts are held by
  // pointer, so the returned address stays valid as the vector grows.
  hosts_.push_back(std::make_unique<VirtualHost>(this, std::uint32_t(hosts_.size())));
  return hosts_.back().get();
}

void VirtualNetwork::send(VirtualHost* from, const std::uint8_t* bytes, std::uint32_t length, const sockaddr_in& to) {
  ++sent_;
  std::uint32_t fromIndex = 0;
  // The host count stands for "no such host" until an address matches. If two hosts share an
  // address, the later one receives.
  std::uint32_t index = std::uint32_t(hosts_.size());
  for (std::uint32_t i = 0; i < hosts_.size(); ++i) {
    const sockaddr_in& address = hosts_[i]->address_;
    if (hosts_[i].get() == from) fromIndex = i;
    if (address.sin_addr.s_addr == to.sin_addr.s_addr && address.sin_port == to.sin_port) index = i;
  }
  // The send is recorded before the filter, the address check and the loss roll, so sends_ also
  // holds datagrams that never arrive.
  sends_.push_back({now_, fromIndex, to, {bytes, bytes + length}});
  if (filter_ && filter_(sends_.back())) return;
  if (index >= hosts_.size()) return;
  const std::uint32_t copies = roll(1000) < conditions_.duplicatePerMille ? 2 : 1;
  // Each copy rolls its own loss and delay, so one of a duplicated pair may vanish or arrive well
  // after the other.
  for (std::uint32_t copy = 0; copy < copies; ++copy) {
    if (roll(1000) < conditions_.lossPerMille) continue;
    const std::uint64_t delay = conditions_.minDelay + roll(conditions_.maxDelay - conditions_.minDelay + 1);
    // Keys order by due time, then by sequence, so datagrams due in the same millisecond arrive in
    // the order they were sent. The sender's address is copied now, and a later moveTo does not
    // alter it.
    inFlight_.emplace(std::make_pair(now_ + delay, sequence_++),
                      InFlight{from->address_, index, {bytes, bytes + length}});
  }
}

void VirtualNetwork::deliverDue() {
  while (!inFlight_.empty() && inFlight_.begin()->first.first <= now_) {
    // The datagram is taken out before delivery because the receiver's replies go into inFlight_
    // as well. A reply with zero delay is due at once and is delivered by this same loop.
    auto node = inFlight_.extract(inFlight_.begin());
    InFlight& datagram = node.mapped();
    VirtualHost* to = hosts_[datagram.to].get();
    // Arrivals are logged even when the host is not started or has stopped; such a host just never
    // sees the datagram.
    deliveries_.push_back({now_, datagram.to, datagram.bytes});
    if (to->instance_ == nullptr || to->stopped_) continue;
    const sockaddr_in& from = datagram.from;
    to->instance_->onPacket(datagram.bytes.data(), std::uint32_t(datagram.bytes.size()), &from, sizeof from,
                            to->interfaceHandle_);
    to->settle();
  }
}

// Time is virtual: each pass jumps now_ to the nearest datagram or timer, or to the end. From 0
// with an end of 2000, a datagram due at 30 and a timer at 50, the first pass stops at 30. Calling
// it with 0 still makes one full pass without moving the clock.
void VirtualNetwork::runFor(std::uint32_t ms) {
  const std::uint64_t end = now_ + ms;
  for (;;) {
    for (auto& host : hosts_) host->settle();
    std::uint64_t next = end;
    if (!inFlight_.empty() && inFlight_.begin()->first.first < next) next = inFlight_.begin()->first.first;
    for (auto& host : hosts_) {
      if (host->instance_ == nullptr || host->stopped_) continue;
      const std::uint64_t wake = now_ + std::uint64_t(host->instance_->getTimeToNextTimer(true));
      if (wake < next) next = wake;
    }
    now_ = next;
    deliverDue();
    for (auto& host : hosts_) {
      if (host->instance_ == nullptr || host->stopped_) continue;
      host->instance_->fireTimers();
      host->settle();
    }
    // Checked last, so datagrams and timers due exactly at the end are handled. Whatever those
    // timers send stays in flight until the next call.
    if (now_ == end) break;
  }
}

// Derives the bytes from the target's own certificate by copying, decoding and encoding its
// identity. A failure at any of these steps gives an empty vector.
std::vector<std::uint8_t> discriminatorOf(RTMFP::ICryptoAdapter* target) {
  std::uint8_t* certificateBytes = nullptr;
  std::uint32_t certificateLength = 0;
  if (!target->copyOwnCertificate(&certificateBytes, &certificateLength)) return {};
  RTMFPUtil::Object* certificate = target->decodeCertificate(certificateBytes, certificateLength);
  rtmfpFree(certificateBytes);
  std::uint8_t* identity = nullptr;
  std::uint32_t identityLength = 0;
  std::vector<std::uint8_t> out;
  if (certificate != nullptr && target->encodeCertificateIdentity(certificate, &identity, &identityLength))
    out.assign(identity, identity + identityLength);
  rtmfpFree(identity);
  if (certificate != nullptr) target->releaseCertificate(certificate);
  return out;
}

// Probes ids 1 to 16 and returns the open session with the lowest id, or null. No reference is
// taken here, so a caller that keeps the session must retain it.
RTMFP::Session* openSessionOf(VirtualHost* host) {
  for (std::uint32_t id = 1; id <= 16; ++id) {
    auto* session = dynamic_cast<RTMFP::Session*>(host->instance()->sessionForId(id));
    if (session != nullptr && session->state() == RTMFP::Session::S_OPEN) return session;
  }
  return nullptr;
}

}  // namespace rtmfp_test
