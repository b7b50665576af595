// tests/net/rtmfp/core/udp_host.h: an RTMFP instance on a real UDP socket
// bound to 127.0.0.1, driven by its own thread with poll. The instance is
// made, run and released on that thread only; other threads reach it by
// posting functions, which pass a locked queue and wake the loop through an
// eventfd. Work items the instance posts take the same queue.
#pragma once
#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/platform_adapter.h"

namespace rtmfp_test {

class UdpHost : public RTMFP::IPlatformAdapter {
 public:
  using Task = std::function<void(RTMFP::Instance* instance, std::int32_t interfaceHandle)>;

  // Binds the socket; the thread starts with start().
  UdpHost(RTMFP::IAPIAdapter* api, RTMFP::ICryptoAdapter* crypto, RTMFP::IMetadataAdapter* metadata);
  // Ends the loop (if running) and joins the thread.
  ~UdpHost() override;
  UdpHost(const UdpHost&) = delete;
  UdpHost& operator=(const UdpHost&) = delete;

  [[nodiscard]] bool isBound() const { return socket_ >= 0; }
  void start();
  // Runs the task on the host's thread; safe from any thread.
  void post(Task task);
  [[nodiscard]] const sockaddr_in& address() const { return address_; }
  // The instance's socket, for datagrams that must come from its address.
  [[nodiscard]] int socketHandle() const { return socket_; }

  std::uint32_t getCurrentTime() override;
  void postWorkItem(int type, RTMFPUtil::Object* item, std::uintptr_t argument) override;
  void setWakeFlag(std::int32_t platformInterfaceId) override;
  void writePacket(const std::uint8_t* bytes, std::uint32_t length, const void* address, std::uint32_t addressLength,
                   std::int32_t platformInterfaceId) override;
  void stop() override { stopped_ = true; }

 private:
  static constexpr int kWriteBurst = 32;
  void run();
  void wake();
  // Takes the queued tasks under the lock and runs them without it.
  void runQueued(RTMFP::Instance* instance, std::int32_t handle);
  void receiveAll(RTMFP::Instance* instance, std::int32_t handle);

  RTMFP::IAPIAdapter* api_;
  RTMFP::ICryptoAdapter* crypto_;
  RTMFP::IMetadataAdapter* metadata_;
  int socket_ = -1;
  int wakeFd_ = -1;
  sockaddr_in address_{};
  std::mutex lock_;
  std::deque<Task> queue_;  // guarded by lock_
  bool quit_ = false;       // guarded by lock_
  std::thread thread_;
  // Touched by the host's thread only.
  bool wantsWrite_ = false;
  bool stopped_ = false;
};

}  // namespace rtmfp_test
