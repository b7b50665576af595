// tests/net/transport/socket/interrupted_poll.cpp: the test executable's
// poll(), which fails with EINTR while the calling thread has interruptions
// left and otherwise calls the system's.
#include "tests/net/transport/socket/interrupted_poll.h"

#include <dlfcn.h>
#include <poll.h>

#include <cerrno>

namespace net_test {

int& interruptedPolls() {
  thread_local int left = 0;
  return left;
}

}  // namespace net_test

extern "C" int poll(pollfd* entries, nfds_t count, int timeout) {
  using Poll = int (*)(pollfd*, nfds_t, int);
  static const auto real = reinterpret_cast<Poll>(::dlsym(RTLD_NEXT, "poll"));
  int& left = net_test::interruptedPolls();
  if (left > 0) {
    --left;
    errno = EINTR;
    return -1;
  }
  return real(entries, count, timeout);
}
