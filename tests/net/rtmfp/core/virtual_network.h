// tests/net/rtmfp/core/virtual_network.h: an in-process datagram switch on
// a virtual clock for RTMFP instances. Each host is one instance's platform
// adapter with one interface (platform id 1) and an address 10.0.0.N:1935;
// datagrams between hosts take a seeded random delay and may be lost,
// reordered or duplicated. Time only moves when nothing is left to do at
// the current moment, straight to the next delivery or timer, so minutes
// of protocol time run in milliseconds and one seed gives one history.
#pragma once
#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/platform_adapter.h"

namespace rtmfp_test {

class VirtualNetwork;

class VirtualHost : public RTMFP::IPlatformAdapter {
 public:
  VirtualHost(VirtualNetwork* network, std::uint32_t index);
  ~VirtualHost() override;
  VirtualHost(const VirtualHost&) = delete;
  VirtualHost& operator=(const VirtualHost&) = delete;

  // Makes the instance (released with the host) and its interface.
  RTMFP::Instance* start(RTMFP::IAPIAdapter* api, RTMFP::ICryptoAdapter* crypto, RTMFP::IMetadataAdapter* metadata);

  std::uint32_t getCurrentTime() override;
  void postWorkItem(int type, RTMFPUtil::Object* item, std::uintptr_t argument) override;
  void setWakeFlag(std::int32_t platformInterfaceId) override;
  void writePacket(const std::uint8_t* bytes, std::uint32_t length, const void* address, std::uint32_t addressLength,
                   std::int32_t platformInterfaceId) override;
  void stop() override { stopped_ = true; }

  [[nodiscard]] RTMFP::Instance* instance() const { return instance_; }
  [[nodiscard]] std::int32_t interfaceHandle() const { return interfaceHandle_; }
  [[nodiscard]] const sockaddr_in& address() const { return address_; }
  [[nodiscard]] bool isStopped() const { return stopped_; }
  // Takes the address 10.0.0.(number + 1):1935 from now on, as a peer
  // behind a NAT that rebinds; datagrams to the old address go nowhere.
  void moveTo(std::uint32_t number);

 private:
  friend class VirtualNetwork;
  struct Work {
    int type;
    RTMFPUtil::Object* item;
    std::uintptr_t argument;
  };
  // Runs queued work and write opportunities until neither is left; false
  // when nothing was done.
  bool settle();

  VirtualNetwork* network_;
  sockaddr_in address_{};
  RTMFP::Instance* instance_ = nullptr;
  std::int32_t interfaceHandle_ = -1;
  std::deque<Work> work_;
  bool wantsWrite_ = false;
  bool stopped_ = false;
};

class VirtualNetwork {
 public:
  struct Conditions {
    std::uint32_t minDelay = 10;
    std::uint32_t maxDelay = 10;  // above minDelay: datagrams may overtake
    std::uint32_t lossPerMille = 0;
    std::uint32_t duplicatePerMille = 0;
  };
  // One datagram as it reached a host.
  struct Delivery {
    std::uint64_t time;
    std::uint32_t to;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Delivery&) const = default;
  };
  // One datagram as a host wrote it, delivered or not.
  struct Send {
    std::uint64_t time;
    std::uint32_t from;
    sockaddr_in to;
    std::vector<std::uint8_t> bytes;
  };
  // Answers true to drop a datagram before the switch's own conditions.
  using Filter = std::function<bool(const Send& datagram)>;

  // `clockBase` is the hosts' clock at virtual time 0 (to cross the wrap).
  VirtualNetwork(std::uint64_t seed, Conditions conditions, std::uint32_t clockBase = 0);
  ~VirtualNetwork();

  VirtualHost* addHost();
  // Runs every host until `ms` of virtual time have passed.
  void runFor(std::uint32_t ms);

  [[nodiscard]] std::uint64_t now() const { return now_; }
  [[nodiscard]] std::uint32_t clock() const { return std::uint32_t(now_) + clockBase_; }
  [[nodiscard]] const std::vector<Delivery>& deliveries() const { return deliveries_; }
  [[nodiscard]] std::uint32_t sent() const { return sent_; }
  [[nodiscard]] const std::vector<Send>& sends() const { return sends_; }
  void setFilter(Filter filter) { filter_ = std::move(filter); }
  // Drops the record of past datagrams, which a long run would otherwise
  // keep growing (fuzz targets that live for many inputs).
  void forgetTraffic() {
    deliveries_.clear();
    deliveries_.shrink_to_fit();
    sends_.clear();
    sends_.shrink_to_fit();
  }
  [[nodiscard]] VirtualHost* host(std::uint32_t index) const { return hosts_[index].get(); }

 private:
  friend class VirtualHost;
  void send(VirtualHost* from, const std::uint8_t* bytes, std::uint32_t length, const sockaddr_in& to);
  void deliverDue();
  [[nodiscard]] std::uint32_t roll(std::uint32_t range) { return std::uint32_t(random_() % range); }

  struct InFlight {
    sockaddr_in from;
    std::uint32_t to;
    std::vector<std::uint8_t> bytes;
  };
  std::mt19937_64 random_;
  Conditions conditions_;
  std::uint32_t clockBase_;
  std::uint64_t now_ = 0;
  std::uint64_t sequence_ = 0;
  std::uint32_t sent_ = 0;
  std::vector<std::unique_ptr<VirtualHost>> hosts_;
  // Ordered by arrival time, then by sending order.
  std::map<std::pair<std::uint64_t, std::uint64_t>, InFlight> inFlight_;
  std::vector<Delivery> deliveries_;
  std::vector<Send> sends_;
  Filter filter_;
};

// The endpoint discriminator that selects the endpoint of `target`: the
// identity of its certificate; empty when the adapter cannot give it.
std::vector<std::uint8_t> discriminatorOf(RTMFP::ICryptoAdapter* target);

// The first open session in the host's session table (ids 1 to 16), or
// null when none is open.
RTMFP::Session* openSessionOf(VirtualHost* host);

}  // namespace rtmfp_test
