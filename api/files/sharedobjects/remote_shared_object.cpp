// api/files/sharedobjects/remote_shared_object.cpp: what a remote shared
// object exchanges with its server: the use and release requests, the
// update message with the pending changes, and the decoding of a server
// message's header that hands its events to the object. Player thread only.
#include <cstring>
#include <limits>
#include <vector>

#include "api/files/sharedobjects/shared_object.h"

namespace {

void putU16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(std::uint8_t(value >> 8));
  out.push_back(std::uint8_t(value));
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

std::uint32_t getU32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Sets the pending flag again when the change writer is left by a script
// error rather than by its return.
class PendingUnlessWritten {
 public:
  explicit PendingUnlessWritten(bool& pending) : m_pending(pending) {}
  ~PendingUnlessWritten() {
    if (!m_written) m_pending = true;
  }
  PendingUnlessWritten(const PendingUnlessWritten&) = delete;
  PendingUnlessWritten& operator=(const PendingUnlessWritten&) = delete;
  void written() { m_written = true; }

 private:
  bool& m_pending;
  bool m_written = false;
};

// Marks an update as being written for a scope (script errors unwind
// through it).
class WritingScope {
 public:
  explicit WritingScope(bool& writing) : m_writing(writing) { m_writing = true; }
  ~WritingScope() { m_writing = false; }
  WritingScope(const WritingScope&) = delete;
  WritingScope& operator=(const WritingScope&) = delete;

 private:
  bool& m_writing;
};

}  // namespace

void SharedObject::writeMessageHeader(std::vector<std::uint8_t>& out, bool amf3, const std::string& nameSuffix) const {
  if (amf3) out.push_back(0);
  // Names longer than a 16-bit length cannot be made by getRemote (paths
  // are refused long before), but parameters can be long: the length is
  // clamped.
  const std::string name = m_name + nameSuffix;
  const std::size_t length = name.size() > 0xFFFF ? 0xFFFF : name.size();
  putU16(out, std::uint32_t(length));
  out.insert(out.end(), name.begin(), name.begin() + std::ptrdiff_t(length));
  putU32(out, m_version);
  putU32(out, m_flags);
  putU32(out, m_reservedWord);
}

void SharedObject::sendRemoteUpdate(bool force) {
  // Script run by the change writer that asks again finds the update being
  // written: its changes wait for the next one, so one update is in flight.
  if (!m_pendingRemoteChanges || m_connection == nullptr || m_awaitingAck || m_writingUpdate) return;
  // Inside a handler of this object the request waits for the manager's
  // next pass.
  if (m_inDispatch) {
    m_deferredRequest = true;
    return;
  }
  if (!force) {
    if (m_sendInterval == std::numeric_limits<double>::infinity()) return;
    const double now = m_connection->now();
    if (now < m_lastSendTime + m_sendInterval) return;
    m_lastSendTime = now;
  }
  std::vector<std::uint8_t> events;
  bool amf3 = false;
  // The flag is cleared before the writer runs: script it runs (a getter,
  // toString) may mark another change, which stays pending for the next
  // update. A writer that ends in a script error leaves the changes
  // pending.
  m_pendingRemoteChanges = false;
  SharedObjectConnection* const link = m_connection;
  bool wrote = false;
  {
    const WritingScope writing(m_writingUpdate);
    PendingUnlessWritten pending(m_pendingRemoteChanges);
    try {
      wrote = writeChangeEvents(events, amf3);
    } catch (...) {
      // No message goes: what the writer marked sent must go with the
      // next update.
      remarkSent();
      throw;
    }
    pending.written();
  }
  if (!wrote) return;
  // The writer may have run script that closed the object, or closed it and
  // connected it again: the update was written for a connection that went,
  // and what it marked sent after the close waits for the next update.
  if (m_connection != link) {
    remarkSent();
    return;
  }
  std::vector<std::uint8_t> message;
  writeMessageHeader(message, amf3);
  message.insert(message.end(), events.begin(), events.end());
  m_connection->queueMessage(amf3 ? kAmf3Message : kAmf0Message, message.data(), std::uint32_t(message.size()));
  m_awaitingAck = true;
}

void SharedObject::attachToConnection(SharedObjectConnection* link, const std::string& parameters) {
  m_deferredClose = false;
  m_connection = link;
  m_awaitingUseSuccess = true;
  m_awaitingAck = false;
  if (link == nullptr) return;
  std::vector<std::uint8_t> message;
  writeMessageHeader(message, false, parameters.empty() ? std::string() : "?" + parameters);
  message.push_back(kUse);
  putU32(message, 0);
  link->queueMessage(kAmf0Message, message.data(), std::uint32_t(message.size()));
}

void SharedObject::releaseConnection() {
  SharedObjectConnection* link = m_connection;
  if (link == nullptr) return;
  std::vector<std::uint8_t> message;
  writeMessageHeader(message, false);
  message.push_back(kRelease);
  putU32(message, 0);
  link->queueMessage(kAmf0Message, message.data(), std::uint32_t(message.size()));
  detachFromConnection();
}

void SharedObject::closeRemote() {
  if (m_connection == nullptr) {
    m_deferredClose = false;
    return;
  }
  if (m_inDispatch) {
    m_deferredClose = true;
    return;
  }
  closeNow();
}

void SharedObject::closeNow() {
  // The forced update here is the one a dispatch may have asked for.
  m_deferredClose = false;
  m_deferredRequest = false;
  sendRemoteUpdate(true);
  releaseConnection();
}

void SharedObject::detachFromConnection() {
  m_connection = nullptr;
  m_awaitingAck = false;
  m_awaitingUseSuccess = true;
}

void SharedObjectManager::detachConnection(SharedObjectConnection* connection) {
  for (SharedObject* object = m_head; object != nullptr; object = object->m_next) {
    if (object->m_connection == connection) object->detachFromConnection();
  }
}

void SharedObjectManager::onRemoteMessage(SharedObjectConnection* link, std::uint8_t type, const std::uint8_t* bytes,
                                          std::uint32_t length) {
  if (link == nullptr || bytes == nullptr) return;
  std::uint32_t at = 0;
  // AMF3 messages start with a byte 0 of their own, and only a connection
  // that speaks AMF3 takes them.
  if (type == SharedObject::kAmf3Message || type == 15) {
    if (length < 1 || bytes[0] != 0 || link->objectEncoding() < 3) return;
    at = 1;
  }
  if (length - at < 2) return;
  const std::uint32_t nameLength = std::uint32_t(bytes[at]) << 8 | bytes[at + 1];
  at += 2;
  if (length - at < nameLength || length - at - nameLength < 12) return;
  const std::string_view name(reinterpret_cast<const char*>(bytes + at), nameLength);
  at += nameLength;
  // The flags tell a persistent or secure object from another of that name.
  const std::uint32_t flags = getU32(bytes + at + 4);
  const std::uint16_t kind = SharedObject::kPersistRemote | SharedObject::kSecure;
  SharedObject* object = nullptr;
  for (SharedObject* o = m_head; o != nullptr; o = o->m_next) {
    if (o->m_connection == link && o->m_name == name && (o->m_flags & kind) == (flags & kind)) {
      object = o;
      break;
    }
  }
  if (object == nullptr) return;
  object->m_version = getU32(bytes + at);
  // The flags word is the server's; the object keeps its own.
  object->m_reservedWord = getU32(bytes + at + 8);
  at += 12;
  object->onSync(type, bytes + at, length - at);
}

void SharedObjectManager::serviceRemote() {
  // Records leave the list only when the manager goes, and new ones join at
  // its head: script run by an update (getters of the values) cannot break
  // the walk.
  for (SharedObject* o = m_head; o != nullptr; o = o->m_next) {
    if (o->m_deferredClose && !o->m_inDispatch) {
      o->closeRemote();
      // The close the script asked for saves an object kept on disk.
      if ((o->m_flags & SharedObject::kPersistLocal) != 0) static_cast<void>(o->flushWithoutErrors(files()));
    }
    if (o->m_connection == nullptr) continue;
    const bool deferred = o->m_deferredRequest;
    o->m_deferredRequest = false;
    o->sendRemoteUpdate(deferred);
  }
}
