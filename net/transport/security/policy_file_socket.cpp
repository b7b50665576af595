// net/transport/security/policy_file_socket.cpp: the socket policy fetch.
#include "net/transport/security/policy_file_socket.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "gc/gc_object.h"
#include "net/transport/security/policy_file.h"
#include "net/transport/security/policy_file_manager.h"
#include "net/transport/socket/address_resolution.h"
#include "vm/core/dud_core.h"
#include "vm/core/string.h"
#include "vm/e4x/xml_tokenizer.h"

PolicyFileSocket::PolicyFileSocket(CorePlayer* player, PolicyFileManager* manager, PolicyFile* file)
    : m_player(player), m_manager(manager), m_file(file) {}

PolicyFileSocket::~PolicyFileSocket() {
  detach();
  closeConnection();
}

void PolicyFileSocket::connectToAddress(const PlatformSocketAddress& address) {
  if (m_closed || m_connecting || m_connected) return;
  if (!address.isValid()) return onConnectResult(true);
  const int fd = createSocketDescriptor(address.family(), SOCK_STREAM, IPPROTO_TCP);
  if (fd == -1) return onConnectResult(true);
  m_connection.m_fd = fd;
  m_connection.m_remoteAddress = address;
  if (!m_connection.setNonBlocking()) return onConnectResult(true);
  if (::connect(fd, address.address(), socklen_t(address.m_length)) == 0) return onConnectResult(false);
  if (errno == EINPROGRESS) {
    m_connecting = true;
    return;
  }
  onConnectResult(true);
}

void PolicyFileSocket::connectToHost(const char* host, std::int32_t port) {
  // Names are resolved here, on the player thread: numeric hosts and the
  // local name cost nothing; other names wait for the resolver.
  addrinfo* list = nullptr;
  PlatformSocketAddress address;
  if (resolveHostAddress(host, port, 0, &list, true) == 0 && list != nullptr)
    address.setSockaddr(list->ai_addr, std::int32_t(list->ai_addrlen));
  if (list != nullptr) freeaddrinfo(list);
  connectToAddress(address);
}

void PolicyFileSocket::service() {
  if (m_closed) return;
  const int fd = m_connection.m_fd;
  if (m_connecting) {
    pollfd entry{fd, POLLOUT, 0};
    if (poll(&entry, 1, 0) == 0) return;
    m_connecting = false;
    onConnectResult(m_connection.getPendingError() != 0);
    if (m_closed) return;
  }
  if (!m_connected) return;
  std::uint8_t chunk[4096];
  while (!m_closed) {
    const std::int32_t received = m_connection.receive(chunk, std::int32_t(sizeof chunk));
    if (received > 0) {
      onData(false, chunk, received);
      continue;
    }
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    onData(true, nullptr, 0);  // the peer closed, or the connection broke
  }
}

void PolicyFileSocket::close() {
  if (!m_closed) onData(true, nullptr, 0);
  closeConnection();
}

void PolicyFileSocket::abandon() {
  // The file may outlive this socket (the manager goes first): it must not
  // keep naming it.
  if (m_file != nullptr && m_file->m_socket == this) m_file->m_socket = nullptr;
  m_file = nullptr;
  m_closed = true;
  closeConnection();
}

void PolicyFileSocket::onConnectResult(bool failed) {
  if (m_closed) return;
  if (failed) {
    m_closed = true;
    deliverFailure();
    detach();
    closeConnection();
    return;
  }
  m_connected = true;
  if (m_file != nullptr) m_manager->updateSocketAddresses(m_file, m_connection.m_remoteAddress);
  static_assert(sizeof kRequest == 23, "the request goes with its NUL");
  static_cast<void>(m_connection.send(kRequest, std::int32_t(sizeof kRequest)));
}

bool PolicyFileSocket::grow(std::int32_t needed) {
  const std::int32_t capacity = m_capacity + ((needed - m_capacity + 1) / 1000) * 1000 + 1000;
  try {
    m_buffer.resize(std::size_t(capacity));
  } catch (const std::bad_alloc&) {
    return false;
  }
  m_capacity = capacity;
  return true;
}

void PolicyFileSocket::onData(bool closed, const std::uint8_t* bytes, std::int32_t length) {
  if (m_closed || m_file == nullptr) return;
  if (closed) {
    m_eof = true;
  } else if (length > 0) {
    m_received = true;
    // The limit counts what arrived, however the reply was cut and
    // whatever room the buffer has left.
    if (std::int64_t(m_length) + length >= kMaxReply) {
      m_eof = true;
      m_file->m_socketError = 1;
    } else if (m_length + length > m_capacity && !grow(m_length + length)) {
      m_eof = true;
    }
    if (!m_eof) {
      std::memcpy(m_buffer.data() + m_length, bytes, std::size_t(length));
      m_length += length;
      if (std::memchr(bytes, 0, std::size_t(length)) != nullptr) {
        m_terminated = true;
        closeConnection();
        finish();
        detach();
        return;
      }
    }
  }
  if (!m_eof) {
    if (m_checked || m_length == 0) return;
    if (!mayBePolicyDocument()) {
      m_eof = true;
      m_file->m_socketError = 2;
    }
    m_checked = true;
    if (!m_eof) return;
  }
  m_closed = true;
  deliverFailure();
  closeConnection();
  detach();
}

void PolicyFileSocket::finish() {
  if (m_closed || m_file == nullptr) return;
  if (!m_received) {
    m_closed = true;
    deliverFailure();
    return;
  }
  if (!m_terminated) {
    if (m_length == m_capacity && !grow(m_length + 1)) {
      m_closed = true;
      deliverFailure();
      return;
    }
    m_buffer[std::size_t(m_length)] = 0;
  }
  m_closed = true;
  PolicyFile* file = m_file;
  m_manager->onSocketPolicyLoaded(file, true, reinterpret_cast<const char*>(m_buffer.data()), m_length);
}

void PolicyFileSocket::deliverFailure() {
  if (PolicyFile* file = m_file) m_manager->onSocketPolicyLoaded(file, false, nullptr, 0);
}

void PolicyFileSocket::detach() {
  if (m_file != nullptr && m_file->m_socket == this) m_file->m_socket = nullptr;
  m_file = nullptr;
  std::vector<std::uint8_t>().swap(m_buffer);
  m_capacity = m_length = 0;
}

void PolicyFileSocket::closeConnection() {
  m_connecting = false;
  static_cast<void>(m_connection.close());
}

bool PolicyFileSocket::mayBePolicyDocument() {
  zemplar::DudCore* core = m_manager->core();
  if (core == nullptr) return true;
  zemplar::String* text = core->newStringUTF8(m_buffer.data(), m_length);
  zemplar::XMLTokenizer tokenizer(core, text);
  tokenizer.setSkipWhitespace(true);
  auto* token = new (core->getGC()) zemplar::XMLToken();
  bool possible = true;
  bool first = true;
  for (;;) {
    // An error or the end of the data so far: the rest may still come.
    if (tokenizer.getNext(*token) != zemplar::XMLTokenStatus::Ok) break;
    const zemplar::XMLTokenType type = token->type();
    const bool wasFirst = first;
    first = false;
    if (type == zemplar::XMLTokenType::Comment || type == zemplar::XMLTokenType::XMLDeclaration ||
        type == zemplar::XMLTokenType::Doctype)
      continue;
    if (wasFirst && type == zemplar::XMLTokenType::Text) {
      zemplar::String* t = token->text();
      const char16_t unit = t != nullptr && t->length() > 0 ? t->codeUnitAt(0) : 0;
      if (unit == 0xFEFF || unit == 0xFE || unit == 0xFF) continue;
    }
    possible = type == zemplar::XMLTokenType::ElementTag && token->text() != nullptr &&
               token->text()->equalsLatin1("cross-domain-policy");
    break;
  }
  token->clear();
  delete token;
  return possible;
}
