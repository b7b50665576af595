// net/transport/security/policy_file_socket.cpp: the socket policy fetch.
#include "net/transport/security/policy_file_socket.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "gc/gc_object.h"
#include "player/core/core_player.h"
#include "net/transport/security/policy_file.h"
#include "net/transport/security/policy_file_manager.h"
#include "net/transport/socket/address_resolution.h"
#include "vm/core/dud_core.h"
#include "vm/core/string.h"
#include "vm/e4x/xml_tokenizer.h"

PolicyFileSocket::PolicyFileSocket(CorePlayer* player, PolicyFileManager* manager, PolicyFile* file)
    : PlatformSocket(player), m_manager(manager), m_file(file) {
  // The manager owns and polls its fetches.
  m_managed = false;
  m_polledByOwner = true;
  static_assert(sizeof kRequest == 23, "the request goes with its NUL");
  setGreeting(kRequest, sizeof kRequest);
}

PolicyFileSocket::~PolicyFileSocket() {
  detach();
  m_ended = true;
  closeConnection();
}

void PolicyFileSocket::connectToAddress(const PlatformSocketAddress& address) {
  if (m_ended || state() != kClosed) return;
  if (!address.isValid()) return onConnectResult(true);
  const char* host = m_file != nullptr ? m_file->m_host.c_str() : "";
  if (!connectToAddress(address, host, address.port())) onConnectResult(true);
}

void PolicyFileSocket::connectToHost(const char* host, std::int32_t port) {
  if (m_ended || state() != kClosed) return;
  // Numeric hosts (IPv6 ones too) cost nothing to resolve here; names are
  // looked up on the connect thread, never on the player thread.
  addrinfo* list = nullptr;
  PlatformSocketAddress address;
  if (resolveHostAddress(host, port, AI_NUMERICHOST, &list, true) == 0 && list != nullptr)
    address.setSockaddr(list->ai_addr, std::int32_t(list->ai_addrlen));
  if (list != nullptr) freeaddrinfo(list);
  if (address.isValid()) return connectToAddress(address);
  if (!connect(host, port)) onConnectResult(true);
}

void PolicyFileSocket::close() {
  // Inside closeConnection's own transition this is only the connection's
  // close; from outside it also ends a fetch still running.
  if (!m_closingConnection && !m_ended) onData(true, nullptr, 0);
  closeConnection();
}

void PolicyFileSocket::abandon() {
  // The file may outlive this socket (the manager goes first): it must not
  // keep naming it.
  if (m_file != nullptr && m_file->m_socket == this) m_file->m_socket = nullptr;
  m_file = nullptr;
  m_ended = true;
  closeConnection();
}

void PolicyFileSocket::waitForShutdown(std::int64_t, std::int64_t) {
  CorePlayer* player = corePlayer();
  if (m_closed.load() && player != nullptr && player->m_asyncManager != nullptr)
    player->m_asyncManager->unregisterOperation(this);
}

// The request already left with the connection (the greeting).
void PolicyFileSocket::onConnectResult(bool failed) {
  if (m_ended) return;
  if (failed) {
    m_ended = true;
    deliverFailure();
    detach();
    closeConnection();
    return;
  }
  if (m_file != nullptr) m_manager->updateSocketAddresses(m_file, *getAddress());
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
  if (m_ended || m_file == nullptr) return;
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
  m_ended = true;
  deliverFailure();
  closeConnection();
  detach();
}

void PolicyFileSocket::finish() {
  if (m_ended || m_file == nullptr) return;
  if (!m_received) {
    m_ended = true;
    deliverFailure();
    return;
  }
  if (!m_terminated) {
    if (m_length == m_capacity && !grow(m_length + 1)) {
      m_ended = true;
      deliverFailure();
      return;
    }
    m_buffer[std::size_t(m_length)] = 0;
  }
  m_ended = true;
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

// Quietly: the fetch reports its own outcome. The transition's close comes
// back through close while m_closingConnection is set.
void PolicyFileSocket::closeConnection() {
  if (!m_closingConnection && state() != kClosed) {
    m_closingConnection = true;
    setState(kClosed, true);
    m_closingConnection = false;
  }
  PlatformSocket::close();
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
