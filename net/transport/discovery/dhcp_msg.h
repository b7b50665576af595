// net/transport/discovery/dhcp_msg.h: one BOOTP/DHCP message (RFC 2131,
// options of RFC 2132) as proxy discovery speaks it: the fixed 240-byte
// header and an option list kept sorted by code (pad options last). Only
// writing and reading: no lease logic. Options and serialised buffers are
// unmanaged memory (Vxgc::systemAlloc); the message owns its options.
//
// Wire layout:
//   offset size field
//   0      1    op
//   1      1    htype
//   2      1    hlen
//   3      1    hops
//   4      4    xid    (host byte order, copied as it lies in memory)
//   8      2    secs   (host byte order)
//   10     2    flags  (host byte order)
//   12     16   ciaddr, yiaddr, siaddr, giaddr (4 bytes each)
//   28     16   chaddr
//   44     64   sname
//   108    128  file
//   236    4    magic cookie 99, 130, 83, 99
//   240    ...  options: code 0 (pad) and 255 (end) are one byte; others
//                carry a length byte and that many data bytes
#pragma once

#include <cstddef>
#include <cstdint>

class DhcpOption {
 public:
  // Copies length bytes when both length and data are given; otherwise the
  // option has no data.
  DhcpOption(std::uint8_t code, std::uint8_t length, const void* data);
  virtual ~DhcpOption();
  DhcpOption(const DhcpOption&) = delete;
  DhcpOption& operator=(const DhcpOption&) = delete;
  static void* operator new(std::size_t size);
  static void operator delete(void* memory);

  DhcpOption* m_next = nullptr;
  std::uint8_t m_code;
  std::uint8_t m_length = 0;
  std::uint8_t* m_data = nullptr;  // null when m_length is 0
};

class DhcpMsg {
 public:
  static constexpr std::size_t kHeaderSize = 240;
  static constexpr std::uint8_t kPad = 0;
  static constexpr std::uint8_t kEnd = 255;
  static constexpr std::uint8_t kVendorSpecific = 43;
  static constexpr std::uint8_t kMessageType = 53;
  static constexpr std::uint8_t kParameterRequestList = 55;
  static constexpr std::uint8_t kVendorClass = 60;
  static constexpr char kVendorClassName[] = "Quarn Sprax Proxy Auto-Discovery";

  // The request form: op given, every other header field 0, xid from the
  // clock noise, the cookie set, options 60 (the vendor class) and 255.
  explicit DhcpMsg(std::uint8_t op);
  // An empty message for parse: all fields 0, no options.
  DhcpMsg();
  virtual ~DhcpMsg();
  DhcpMsg(const DhcpMsg&) = delete;
  DhcpMsg& operator=(const DhcpMsg&) = delete;

  // Takes ownership. Inserted before the first option of a higher code,
  // after the first of the same code; pad options always go last.
  void addOption(DhcpOption* option);
  // The first option of the code, or null.
  [[nodiscard]] DhcpOption* findOption(std::uint8_t code) const;
  void clearOptions();
  // A new buffer (Vxgc::systemFree it) of 240 header bytes and the options
  // in list order; length receives its size. Null when out of memory.
  [[nodiscard]] std::uint8_t* serialize(std::size_t& length) const;
  // Reads a message: false under 240 bytes, for a wrong cookie, or when an
  // option is cut short, has length 0, or the data does not end exactly with
  // an option (options read before the fault stay).
  [[nodiscard]] bool parse(const std::uint8_t* data, std::size_t length);

  [[nodiscard]] const DhcpOption* options() const { return m_options; }

  std::uint8_t m_op = 0;
  std::uint8_t m_htype = 0;
  std::uint8_t m_hlen = 0;
  std::uint8_t m_hops = 0;
  std::uint32_t m_xid = 0;
  std::uint16_t m_secs = 0;
  std::uint16_t m_flags = 0;
  std::uint32_t m_ciaddr = 0;
  std::uint32_t m_yiaddr = 0;
  std::uint32_t m_siaddr = 0;
  std::uint32_t m_giaddr = 0;
  std::uint8_t m_chaddr[16] = {};
  std::uint8_t m_sname[64] = {};
  std::uint8_t m_file[128] = {};
  std::uint8_t m_cookie[4] = {};

 private:
  DhcpOption* m_options = nullptr;
  DhcpOption* m_tail = nullptr;  // the last option of the list
};
