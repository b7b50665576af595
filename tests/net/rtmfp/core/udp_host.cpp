// tests/net/rtmfp/core/udp_host.cpp: the loopback UDP host's event loop.
#include "tests/net/rtmfp/core/udp_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace rtmfp_test {

// The socket is stored in socket_ only after bind and getsockname both succeed, so isBound() tells
// whether construction worked. On failure start() does nothing, and the destructor still closes
// whatever wakeFd_ holds.
UdpHost::UdpHost(RTMFP::IAPIAdapter* api, RTMFP::ICryptoAdapter* crypto, RTMFP::IMetadataAdapter* metadata)
    : api_(api), crypto_(crypto), metadata_(metadata) {
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0 || wakeFd_ < 0) {
    if (fd >= 0) close(fd);
    return;
  }
  address_.sin_family = AF_INET;
  address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, so bind lets the kernel pick a free one and getsockname writes it
  // back into address_ for address() to report.
  socklen_t length = sizeof address_;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address_), sizeof address_) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address_), &length) != 0) {
    close(fd);
    return;
  }
  socket_ = fd;
}

// The order matters: quit_ is set before the wake, so a loop roused from poll finds it, and the
// join comes before the closes because the loop uses both descriptors. A task queued after the
// loop's last runQueued is destroyed without running.
UdpHost::~UdpHost() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    quit_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
  if (socket_ >= 0) close(socket_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

// The thread stays joinable after stop() has ended its loop, so a second start() does nothing in
// that case too.
void UdpHost::start() {
  if (isBound() && !thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void UdpHost::wake() {
  const std::uint64_t one = 1;
  if (wakeFd_ >= 0) (void)!write(wakeFd_, &one, sizeof one);
}

void UdpHost::post(Task task) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(std::move(task));
  }
  wake();
}

std::uint32_t UdpHost::getCurrentTime() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // The cast keeps the low 32 bits, so the value wraps after about 49.7 days of clock time.
  return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void UdpHost::postWorkItem(int type, RTMFPUtil::Object* item, std::uintptr_t argument) {
  Task task = [type, item, argument](RTMFP::Instance* instance, std::int32_t) {
    instance->doWorkItem(type, item, argument);
  };
  // The instance posts from the loop's own thread, which looks at the queue
  // before it next waits: no wake-up is needed.
  std::lock_guard<std::mutex> hold(lock_);
  queue_.push_back(std::move(task));
}

void UdpHost::setWakeFlag(std::int32_t platformInterfaceId) {
  if (platformInterfaceId == 1) wantsWrite_ = true;
}

void UdpHost::writePacket(const std::uint8_t* bytes, std::uint32_t length, const void* address,
                          std::uint32_t addressLength, std::int32_t platformInterfaceId) {
  if (platformInterfaceId != 1 || address == nullptr || addressLength < sizeof(sockaddr_in)) return;
  if (static_cast<const sockaddr*>(address)->sa_family != AF_INET) return;
  (void)sendto(socket_, bytes, length, 0, static_cast<const sockaddr*>(address), sizeof(sockaddr_in));
}

void UdpHost::runQueued(RTMFP::Instance* instance, std::int32_t handle) {
  std::deque<Task> tasks;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Swapping lets tasks call post or postWorkItem without deadlocking on lock_. What they add
    // waits for the next pass, which run() reaches without blocking.
    tasks.swap(queue_);
  }
  for (Task& task : tasks) task(instance, handle);
}

void UdpHost::receiveAll(RTMFP::Instance* instance, std::int32_t handle) {
  // Datagrams come in batches: one call takes whatever has queued up.
  constexpr int kBatch = 16;
  // The 128 KiB of buffers stay off the stack. A datagram longer than 8192 bytes is cut to that
  // size.
  static thread_local std::uint8_t buffers[kBatch][8192];
  sockaddr_in from[kBatch];
  iovec vectors[kBatch];
  mmsghdr messages[kBatch];
  for (;;) {
    // The headers are rebuilt for each batch because recvmmsg overwrites the name lengths and
    // message lengths.
    for (int i = 0; i < kBatch; ++i) {
      vectors[i] = {buffers[i], sizeof buffers[i]};
      messages[i] = {};
      messages[i].msg_hdr.msg_name = &from[i];
      messages[i].msg_hdr.msg_namelen = sizeof from[i];
      messages[i].msg_hdr.msg_iov = &vectors[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    const int got = recvmmsg(socket_, messages, kBatch, 0, nullptr);
    if (got <= 0) return;
    for (int i = 0; i < got; ++i)
      instance->onPacket(buffers[i], messages[i].msg_len, &from[i], messages[i].msg_hdr.msg_namelen, handle);
    // A short batch means the queue was drained: 40 waiting datagrams come as 16, 16 and 8, and
    // the third ends the loop.
    if (got < kBatch) return;
  }
}

void UdpHost::run() {
  auto* instance = new RTMFP::Instance(this, api_, crypto_, metadata_);
  const std::int32_t handle = instance->addInterface(1);
  for (;;) {
    runQueued(instance, handle);
    bool pending = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (quit_) break;
      // Work items are queued without a wake-up, so those added while runQueued ran must be
      // noticed here; poll then gets a zero timeout.
      pending = !queue_.empty();
    }
    if (stopped_) break;
    const int wait = pending ? 0 : instance->getTimeToNextTimer(true);
    // POLLOUT is requested only while the instance wants to write. An idle UDP socket is nearly
    // always writable, and poll would otherwise return at once on every pass.
    pollfd fds[2] = {{socket_, short(POLLIN | (wantsWrite_ ? POLLOUT : 0)), 0}, {wakeFd_, POLLIN, 0}};
    if (poll(fds, 2, wait) < 0) continue;
    if ((fds[1].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      (void)!read(wakeFd_, &count, sizeof count);
    }
    if ((fds[0].revents & POLLIN) != 0) receiveAll(instance, handle);
    // A writable socket takes a burst of packets; the socket buffer holds
    // far more than kWriteBurst of them.
    if ((fds[0].revents & POLLOUT) != 0)
      for (int i = 0; i < kWriteBurst && wantsWrite_; ++i) wantsWrite_ = instance->onInterfaceWritable(handle);
    // Timers are fired whatever ended the poll, so steady traffic does not hold them back.
    instance->fireTimers();
  }
  instance->release();
}

}  // namespace rtmfp_test
