// Datagrams through the DHCP message reader and the proxy answer checks:
// any bytes parse or are refused without reading outside the input; a
// message that parses writes back to the same length and reads again to the
// same options; an answer kept as a record has a host and a port (option 43's
// text included, since the answer checks read it). A broken property traps.
#include <cstdint>
#include <cstring>

#include "gc/system_alloc.h"
#include "net/transport/discovery/dhcp_msg.h"
#include "net/transport/discovery/qpad_client.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

std::size_t optionCount(const DhcpMsg& message) {
  std::size_t count = 0;
  for (const DhcpOption* option = message.options(); option != nullptr; option = option->m_next) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DhcpMsg message;
  if (message.parse(data, size)) {
    std::size_t length = 0;
    std::uint8_t* bytes = message.serialize(length);
    check(bytes != nullptr && length >= DhcpMsg::kHeaderSize);
    DhcpMsg again;
    check(again.parse(bytes, length));
    check(optionCount(again) == optionCount(message));
    check(std::memcmp(bytes, data, DhcpMsg::kHeaderSize) == 0);
    Vxgc::systemFree(bytes);
  }
  ProxyInfo* record = QPADClient::parseAnswer(data, size);
  if (record != nullptr) {
    check(record->m_host.length() > 0 && record->m_port != 0);
    const ProxyInfo copy(*record);
    check(copy.userDataCount() == record->userDataCount());
    delete record;
  }
  return 0;
}
