// tests/net/transport/socket/interrupted_poll.h: poll() as the transport
// tests let signals interrupt it. The test executable defines poll itself
// (interrupted_poll.cpp): the calling thread's next interruptedPolls() calls
// fail with EINTR before they reach the kernel; every other call, and every
// call of another thread, is the system's.
#pragma once

namespace net_test {

// The calling thread's count of polls still to interrupt.
int& interruptedPolls();

}  // namespace net_test
