// net/transport/discovery/dhcp_msg.cpp: DHCP message writing and reading.
#include "net/transport/discovery/dhcp_msg.h"

#include <cassert>
#include <cstring>
#include <new>

#include "gc/system_alloc.h"
#include "platform/host/clock.h"
#include "player/core/numeric_utils.h"

namespace {

// Converts a DHCP message between its header fields and option list and the bytes on the wire. The
// request constructor and parse both fill one linked list through addOption, which keeps it
// sorted. serialize walks that list twice, first to size the buffer and then to fill it. List
// order is wire order, so options added after construction still go out ahead of the end option,
// whose code is the highest.
constexpr std::uint8_t kCookie[4] = {99, 130, 83, 99};

bool takesNoLength(std::uint8_t code) { return code == DhcpMsg::kPad || code == DhcpMsg::kEnd; }

// Whether option `candidate` goes before `existing` in the sorted list.
bool goesBefore(const DhcpOption& candidate, const DhcpOption& existing) {
  // Pad has the lowest code, 0, so a plain comparison would put it first; these two tests move it
  // behind even the end option.
  if (candidate.m_code == DhcpMsg::kPad) return false;
  if (existing.m_code == DhcpMsg::kPad) return true;
  return candidate.m_code < existing.m_code;
}

}  // namespace

DhcpOption::DhcpOption(std::uint8_t code, std::uint8_t length, const void* data) : m_code(code) {
  if (length == 0 || data == nullptr) return;
  m_data = static_cast<std::uint8_t*>(Vxgc::systemAlloc(length, 0));
  if (m_data == nullptr) return;
  std::memcpy(m_data, data, length);
  // Set only once the copy exists, so a nonzero length implies valid data, which serialize relies
  // on. When the allocation fails the option stays, with length 0.
  m_length = length;
}

DhcpOption::~DhcpOption() {
  if (m_data != nullptr) Vxgc::systemFree(m_data);
  m_data = nullptr;
  m_length = 0;
}

void* DhcpOption::operator new(std::size_t size) {
  void* memory = Vxgc::systemAlloc(size, 0);
  // An ordinary operator new must not return null, since the constructor would then run on it.
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void DhcpOption::operator delete(void* memory) { Vxgc::systemFree(memory); }

DhcpMsg::DhcpMsg() = default;

DhcpMsg::DhcpMsg(std::uint8_t op) : m_op(op) {
  m_xid = std::uint32_t(integerNoise(std::int32_t(getMillisecondClock())));
  std::memcpy(m_cookie, kCookie, sizeof m_cookie);
  // The size less one drops the terminating zero: 32 bytes go into the option.
  addOption(new DhcpOption(kVendorClass, std::uint8_t(sizeof kVendorClassName - 1), kVendorClassName));
  addOption(new DhcpOption(kEnd, 0, nullptr));
}

DhcpMsg::~DhcpMsg() { clearOptions(); }

void DhcpMsg::clearOptions() {
  while (m_options != nullptr) {
    DhcpOption* next = m_options->m_next;
    delete m_options;
    m_options = next;
  }
  // addOption appends pads through m_tail, so a stale tail would link the next pad onto a freed
  // option.
  m_tail = nullptr;
}

void DhcpMsg::addOption(DhcpOption* option) {
  assert(option != nullptr && option->m_next == nullptr && "a fresh option");
  // Pads go last: appended at the tail, so a run of them costs no walk.
  if (option->m_code == kPad) {
    if (m_tail == nullptr) {
      m_options = option;
    } else {
      m_tail->m_next = option;
    }
    m_tail = option;
    return;
  }
  // The walk passes every option of a lower code and stops at the first of
  // the same code; a datagram's options are few (receives are capped at
  // 1024 bytes), so the walk stays short.
  DhcpOption** link = &m_options;
  // With 53, 60, 255 in the list, a new 55 passes 53 and stops before 60. With two options of code
  // 55 already there, a third lands between them, so findOption keeps returning the one added
  // first.
  while (*link != nullptr && !goesBefore(*option, **link)) {
    const bool sameCode = (*link)->m_code == option->m_code;
    link = &(*link)->m_next;
    if (sameCode) break;  // directly after the first of that code
  }
  option->m_next = *link;
  *link = option;
  // Only an option that ends the list moves the tail; with pads present a non-pad option stops
  // before them and the tail stays.
  if (option->m_next == nullptr) m_tail = option;
}

DhcpOption* DhcpMsg::findOption(std::uint8_t code) const {
  for (DhcpOption* option = m_options; option != nullptr; option = option->m_next) {
    if (option->m_code == code) return option;
  }
  return nullptr;
}

std::uint8_t* DhcpMsg::serialize(std::size_t& length) const {
  std::size_t total = kHeaderSize;
  for (const DhcpOption* option = m_options; option != nullptr; option = option->m_next) {
    // Must match what the writing loop below emits. A fresh request takes 240 + (2 + 32) + 1 = 275
    // bytes.
    total += takesNoLength(option->m_code) ? 1 : 2 + std::size_t(option->m_length);
  }
  auto* out = static_cast<std::uint8_t*>(Vxgc::systemAlloc(total, 0));
  length = 0;
  if (out == nullptr) return nullptr;
  std::memset(out, 0, kHeaderSize);
  out[0] = m_op;
  out[1] = m_htype;
  out[2] = m_hlen;
  out[3] = m_hops;
  std::memcpy(out + 4, &m_xid, 4);
  std::memcpy(out + 8, &m_secs, 2);
  std::memcpy(out + 10, &m_flags, 2);
  std::memcpy(out + 12, &m_ciaddr, 4);
  std::memcpy(out + 16, &m_yiaddr, 4);
  std::memcpy(out + 20, &m_siaddr, 4);
  std::memcpy(out + 24, &m_giaddr, 4);
  std::memcpy(out + 28, m_chaddr, sizeof m_chaddr);
  std::memcpy(out + 44, m_sname, sizeof m_sname);
  std::memcpy(out + 108, m_file, sizeof m_file);
  std::memcpy(out + 236, m_cookie, sizeof m_cookie);
  std::size_t at = kHeaderSize;
  for (const DhcpOption* option = m_options; option != nullptr; option = option->m_next) {
    out[at++] = option->m_code;
    if (takesNoLength(option->m_code)) continue;
    out[at++] = option->m_length;
    // An option without data has a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (option->m_length != 0) std::memcpy(out + at, option->m_data, option->m_length);
    at += option->m_length;
  }
  assert(at == total && "sized above");
  length = total;
  return out;
}

// Adds to the options the message already holds, so start from an empty one. The end option does
// not stop the loop: bytes after it are read as options too, and trailing zeros become pads.
bool DhcpMsg::parse(const std::uint8_t* data, std::size_t length) {
  if (data == nullptr || length < kHeaderSize) return false;
  if (std::memcmp(data + 236, kCookie, sizeof kCookie) != 0) return false;
  m_op = data[0];
  m_htype = data[1];
  m_hlen = data[2];
  m_hops = data[3];
  std::memcpy(&m_xid, data + 4, 4);
  std::memcpy(&m_secs, data + 8, 2);
  std::memcpy(&m_flags, data + 10, 2);
  std::memcpy(&m_ciaddr, data + 12, 4);
  std::memcpy(&m_yiaddr, data + 16, 4);
  std::memcpy(&m_siaddr, data + 20, 4);
  std::memcpy(&m_giaddr, data + 24, 4);
  std::memcpy(m_chaddr, data + 28, sizeof m_chaddr);
  std::memcpy(m_sname, data + 44, sizeof m_sname);
  std::memcpy(m_file, data + 108, sizeof m_file);
  std::memcpy(m_cookie, data + 236, sizeof m_cookie);
  std::size_t at = kHeaderSize;
  while (at < length) {
    const std::uint8_t code = data[at++];
    if (takesNoLength(code)) {
      addOption(new DhcpOption(code, 0, nullptr));
      continue;
    }
    if (at >= length) return false;
    const std::uint8_t optionLength = data[at++];
    // at never exceeds length here, so the subtraction cannot wrap. In 243 bytes, an option at 240
    // claiming 4 data bytes has 243 - 242 = 1 left and is refused.
    if (optionLength == 0 || optionLength > length - at) return false;
    addOption(new DhcpOption(code, optionLength, data + at));
    at += optionLength;
  }
  return true;
}
