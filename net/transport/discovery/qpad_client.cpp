// net/transport/discovery/qpad_client.cpp: proxy auto-discovery over DHCP
// INFORM broadcasts.
#include "net/transport/discovery/qpad_client.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "gc/system_alloc.h"
#include "net/transport/discovery/dhcp_msg.h"
#include "platform/host/clock.h"
#include "player/core/c_string_utils.h"
#include "player/core/numeric_utils.h"

namespace {

// Finds a proxy by broadcasting one DHCP request from two sockets and turning the answers into a
// linked list of records. discover sends through broadcastRequest, which starts a receiver thread
// for a socket that sent; the receiver hands its datagrams to handleAnswer, which parses them and
// appends what it gets while discover waits. m_section guards the list and the m_receiving flags,
// and a set flag means that the receiver, not the owner's thread, must close that socket.
// chooseProxy picks from the list after shutting the sockets, and the destructor frees the list
// only after both receivers have ended.
constexpr char kOtherVendorClassName[] = "Dorvantine Sprax Proxy Auto-Discovery";
constexpr std::uint8_t kInform = 8;
constexpr std::uint8_t kAck = 5;

// The option holds a leading part (or all) of the name.
bool isLeadingPartOf(const DhcpOption& option, const char* name) {
  const std::size_t nameLength = std::strlen(name);
  // This check also keeps memcmp inside the name. An empty option passes as a leading part of
  // either name, and its data is not read.
  if (option.m_length > nameLength) return false;
  return option.m_length == 0 || std::memcmp(option.m_data, name, option.m_length) == 0;
}

bool isOurVendorClass(const DhcpOption* option) {
  if (option == nullptr) return false;
  return isLeadingPartOf(*option, DhcpMsg::kVendorClassName) || isLeadingPartOf(*option, kOtherVendorClassName);
}

void setField(ProxyInfo& record, char* key, char* value) {
  if (std::strcmp(key, "proxyinfo") == 0) {
    // The first colon splits the value: "myproxy:8080" gives host myproxy and port 8080. Without a
    // colon nothing is set, and parseAnswer drops the record unless another proxyinfo piece
    // supplies both.
    char* colon = std::strchr(value, ':');
    if (colon == nullptr) return;
    *colon = '\0';
    record.m_host = value;
    record.m_port = parseDecimalInt(colon + 1);
  } else if (std::strcmp(key, "timestamp") == 0) {
    record.m_timestamp = parseDecimalInt(value);
  } else if (std::strcmp(key, "wait") == 0) {
    record.m_wait = parseDecimalInt(value);
  } else if (std::strcmp(key, "affinity") == 0) {
    record.m_affinity = parseDecimalInt(value);
  } else {
    record.addUserData(key, value);
  }
}

bool clockNoiseIsOdd() { return (integerNoise(std::int32_t(getMillisecondClock())) & 1) != 0; }

}  // namespace

void* QPADClient::operator new(std::size_t size) {
  void* memory = Vxgc::systemAlloc(size, 0);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void QPADClient::operator delete(void* memory) { Vxgc::systemFree(memory); }

QPADClient::QPADClient(void* owner)
    : m_waiter(new TThreadWait(this)), m_owner(owner), m_receiverArgs{{this, 0}, {this, 1}} {}

QPADClient::~QPADClient() {
  {
    // The scope closes before the wait below, because a receiver needs the section to close its
    // socket and finish; waiting with it held would never end.
    CriticalSectionScope scope(m_section);
    shutSockets();
  }
  m_waiter->signal();
  for (TSafeThread& receiver : m_receivers) {
    while (receiver.isRunning()) sleepMilliseconds(10);
  }
  // Every receiver has ended: the descriptors are the owner's again.
  for (PlatformPrimitiveSocketUDP& socket : m_sockets) socket.close();
  // No section is needed from here on: with both receivers ended, nothing else can append.
  ProxyInfo* record = m_resultsHead;
  while (record != nullptr) {
    ProxyInfo* next = record->m_next;
    delete record;
    record = next;
  }
  m_resultsHead = m_resultsTail = nullptr;
  delete m_waiter;
  m_waiter = nullptr;
}

SpraxString QPADClient::requestText(const char* uri, std::int32_t zone) {
  char text[kMaxRequestText + 1];
  // snprintf stops at 255 characters plus the NUL, so the length fits the one-byte cast in
  // buildRequest. The uri stands last, so a cut shortens it and leaves tag, timestamp and zone
  // whole.
  std::snprintf(text, sizeof text, "tag=%s;timestamp=%d;zone=%d;uri=%s", "qpadreq", int(getMillisecondClock()),
                int(zone), uri != nullptr ? uri : "");
  return SpraxString(text);
}

std::uint8_t* QPADClient::buildRequest(const char* uri, std::int32_t zone, std::size_t& length) {
  DhcpMsg request(1);
  const std::uint8_t inform = kInform;
  const std::uint8_t wanted = DhcpMsg::kVendorSpecific;
  request.addOption(new DhcpOption(DhcpMsg::kMessageType, 1, &inform));
  request.addOption(new DhcpOption(DhcpMsg::kParameterRequestList, 1, &wanted));
  const SpraxString text = requestText(uri, zone);
  request.addOption(new DhcpOption(DhcpMsg::kVendorSpecific, std::uint8_t(text.length()), text.c_str()));
  return request.serialize(length);
}

void QPADClient::discover(std::int32_t port, const char* uri, std::int32_t zone, std::int32_t waitMs) {
  const bool anyOpen = broadcastRequest(port, uri, zone);
  // The wait runs outside the section, so receivers can add results during it.
  if (waitMs > 0 && anyOpen) static_cast<void>(m_waiter->wait(waitMs));
  CriticalSectionScope scope(m_section);
  shutSockets();
}

bool QPADClient::broadcastRequest(std::int32_t port, const char* uri, std::int32_t zone) {
  std::size_t length = 0;
  std::uint8_t* request = buildRequest(uri, zone, length);
  if (request == nullptr) return false;
  bool anyOpen = false;
  for (int i = 0; i < 2; ++i) {
    CriticalSectionScope scope(m_section);
    // A receiver still owns its socket: closing it here would pull the
    // descriptor from under its receive.
    if (m_receiving[i]) continue;
    const std::int32_t sent = m_sockets[i].broadcastTo(request, std::int32_t(length), m_broadcastAddress, port);
    // A failed or partial send gives up this socket only; the other one is still tried.
    if (sent != std::int32_t(length)) {
      m_sockets[i].close();
      continue;
    }
    anyOpen = true;
    // The flag is set and the thread started under the section, so a receiver that ends at once
    // cannot clear its flag before this step is done.
    m_receiving[i] = true;
    // When no thread starts, the socket falls back to the owner and the next shutSockets closes
    // it. anyOpen stays true, since the broadcast itself went out.
    if (m_receivers[i].start(receiveLoop, &m_receiverArgs[i]) != 0) m_receiving[i] = false;
  }
  Vxgc::systemFree(request);
  return anyOpen;
}

void QPADClient::receiveLoop(void* receiver) {
  auto* args = static_cast<Receiver*>(receiver);
  args->client->runReceiver(args->index);
}

void QPADClient::runReceiver(int index) {
  PlatformPrimitiveSocketUDP& socket = m_sockets[index];
  std::uint8_t datagram[kMaxDatagram];
  for (;;) {
    PlatformSocketAddress from;
    const std::int32_t received = socket.receiveFrom(datagram, kMaxDatagram, from);
    // A result of 0 or less, as after a shutdown, ends the receiver.
    if (received <= 0) break;
    // Held through handleAnswer, whose appendResult enters the same section again on this thread,
    // so the section has to be recursive.
    CriticalSectionScope scope(m_section);
    const std::uint8_t zero = 0;
    static_cast<void>(socket.sendTo(&zero, 1, from));
    handleAnswer(datagram, std::size_t(received));
  }
  CriticalSectionScope scope(m_section);
  // Closing and clearing the flag share one scope, so whoever sees the flag cleared finds the
  // socket already closed.
  socket.close();
  m_receiving[index] = false;
}

void QPADClient::shutSockets() {
  for (int i = 0; i < 2; ++i) {
    if (m_receiving[i]) {
      // Closing here would free the descriptor number for reuse while the receiver may still read
      // from it; a shutdown keeps the number taken.
      m_sockets[i].shutdownBoth();
    } else {
      m_sockets[i].close();
    }
  }
}

ProxyInfo* QPADClient::parseAnswer(const std::uint8_t* data, std::size_t length) {
  DhcpMsg answer;
  if (!answer.parse(data, length)) return nullptr;
  if (!isOurVendorClass(answer.findOption(DhcpMsg::kVendorClass))) return nullptr;
  const DhcpOption* type = answer.findOption(DhcpMsg::kMessageType);
  if (type == nullptr || type->m_length != 1 || type->m_data[0] != kAck) return nullptr;
  const DhcpOption* vendor = answer.findOption(DhcpMsg::kVendorSpecific);
  if (vendor == nullptr || vendor->m_length == 0) return nullptr;
  // A DHCP option's length is one octet, so 255 bytes and the NUL just fit.
  char text[256];
  std::memcpy(text, vendor->m_data, vendor->m_length);
  text[vendor->m_length] = '\0';
  char* rest = std::strchr(text, ';');
  if (rest == nullptr) return nullptr;
  *rest++ = '\0';
  if (std::strcmp(text, "tag=qpadresp") != 0) return nullptr;
  auto* record = new ProxyInfo();
  // With "proxyinfo=myproxy:8080;wait=5" the first pass cuts at the semicolon and sets host and
  // port; the second finds no semicolon, sets wait to 5 and ends the loop. A piece without an
  // equals sign is skipped, and only the first one splits, so a value may contain more.
  while (rest != nullptr) {
    char* piece = rest;
    rest = std::strchr(piece, ';');
    if (rest != nullptr) *rest++ = '\0';
    char* equals = std::strchr(piece, '=');
    if (equals == nullptr) continue;
    *equals = '\0';
    setField(*record, piece, equals + 1);
  }
  if (record->m_host.length() == 0 || record->m_port == 0) {
    delete record;
    return nullptr;
  }
  return record;
}

void QPADClient::handleAnswer(const std::uint8_t* data, std::size_t length) {
  ProxyInfo* record = parseAnswer(data, length);
  if (record != nullptr) appendResult(record);
}

void QPADClient::appendResult(ProxyInfo* record) {
  CriticalSectionScope scope(m_section);
  if (m_resultsTail == nullptr) {
    m_resultsHead = record;
  } else {
    // Appending relies on the new record's own link being null, as it is in a fresh ProxyInfo.
    m_resultsTail->m_next = record;
  }
  m_resultsTail = record;
}

// The returned record stays valid until the client is destroyed, because results are only ever
// appended before that.
const ProxyInfo* QPADClient::chooseProxy() {
  CriticalSectionScope scope(m_section);
  shutSockets();
  const ProxyInfo* best = m_resultsHead;
  for (const ProxyInfo* record = m_resultsHead; record != nullptr; record = record->m_next) {
    if (record->m_affinity < best->m_affinity) {
      best = record;
    } else if (record->m_affinity == best->m_affinity && clockNoiseIsOdd()) {
      // On the first pass record is best itself, so the draw changes nothing. Later an odd draw
      // gives the tie to the later record, and an even one keeps the holder.
      best = record;
    }
  }
  return best;
}
