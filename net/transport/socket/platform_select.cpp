// net/transport/socket/platform_select.cpp: the select loop over poll.
#include "net/transport/socket/platform_select.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "net/transport/socket/poll_wait.h"
#include "net/transport/socket/primitive_socket_tcp.h"
#include "net/transport/socket/primitive_socket_udp.h"

PlatformSelectEvent::PlatformSelectEvent(bool) {
  m_handle = -1;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  m_handle = ends[0];
  m_writeFd = ends[1];
}

PlatformSelectEvent::~PlatformSelectEvent() {
  if (m_handle != -1) ::close(int(m_handle));
  if (m_writeFd != -1) ::close(m_writeFd);
  m_handle = -1;
  m_writeFd = -1;
}

bool PlatformSelectEvent::acknowledge() {
  if (m_handle == -1) return false;
  // Only a byte that is there: a wait never blocks in acknowledge.
  // A signal that interrupts the poll or the read takes no byte: both ask
  // again, or the wake-up would be reported as a failed wait.
  pollfd entry{int(m_handle), POLLIN, 0};
  if (pollWaitingOutSignals(&entry, 1, 0) != 1) return false;
  std::uint8_t byte = 0;
  ssize_t count;
  do {
    count = ::read(int(m_handle), &byte, 1);
  } while (count < 0 && errno == EINTR);
  return count == 1;
}

bool PlatformSelectEvent::signal() {
  if (m_writeFd == -1) return false;
  const std::uint8_t byte = 0;
  return ::write(m_writeFd, &byte, 1) == 1;
}

void PlatformSelectSocket::setSocket(PlatformPrimitiveSocketTCP* socket) {
  m_stream = socket;
  m_datagram = nullptr;
  m_handle = reinterpret_cast<std::intptr_t>(socket);
}

void PlatformSelectSocket::setSocket(PlatformPrimitiveSocketUDP* socket) {
  m_datagram = socket;
  m_stream = nullptr;
  m_handle = reinterpret_cast<std::intptr_t>(socket);
}

int PlatformSelectSocket::descriptor() const {
  if (m_stream != nullptr) return m_stream->m_fd.load();
  if (m_datagram != nullptr) return m_datagram->m_fd;
  return -1;
}

void PlatformSelect::add(CoreSelectEventBase* source) {
  source->m_next = nullptr;
  if (m_last != nullptr) m_last->m_next = source;
  else m_first = source;
  m_last = source;
  ++m_count;
}

void PlatformSelect::remove(CoreSelectEventBase* source) {
  CoreSelectEventBase* previous = nullptr;
  for (CoreSelectEventBase* at = m_first; at != nullptr; previous = at, at = at->m_next) {
    if (at != source) continue;
    if (previous != nullptr) previous->m_next = at->m_next;
    else m_first = at->m_next;
    if (m_last == at) m_last = previous;
    at->m_next = nullptr;
    --m_count;
    return;
  }
}

std::int32_t PlatformSelect::wait(std::uint32_t timeoutMs, bool& error) {
  error = false;
  // Entry i of the poll set belongs to the source with index i + 1; a
  // source without a descriptor shares the index of the next one that has.
  std::vector<pollfd> set;
  std::vector<CoreSelectEventBase*> owners;
  set.reserve(m_count);
  owners.reserve(m_count);
  for (CoreSelectEventBase* source = m_first; source != nullptr; source = source->m_next) {
    source->m_index = std::int32_t(set.size()) + 1;
    const int fd = source->descriptor();
    if (fd < 0) continue;
    set.push_back(pollfd{fd, POLLIN, 0});
    owners.push_back(source);
  }
  // An interrupted poll waits on for the time that is left, not for the
  // whole time again.
  const int ready = pollWaitingOutSignals(set.data(), set.size(), std::int64_t(timeoutMs));
  if (ready < 0) {
    error = true;
    return 0;
  }
  if (ready == 0) return 0;
  for (std::size_t i = 0; i < set.size(); ++i) {
    // A closed descriptor (POLLNVAL) or an error is readiness to be seen
    // by the owner's read, as select reports it.
    if ((set[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
    if (owners[i]->acknowledge()) return owners[i]->m_index;
    error = true;
    return 0;
  }
  error = true;
  return 0;
}
