// tests/net/rtmp/rtmp_amf_test_support.h: AMF0 values written by hand for the
// RTMP tests: strings, numbers, the "connect" command of application "live"
// and the name and transaction read back from a command payload.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/net/rtmp/wire/rtmp_wire_test_support.h"

namespace rtmp_test {

inline Bytes amfString(const std::string& text) {
  Bytes out = {0x02, std::uint8_t(text.size() >> 8), std::uint8_t(text.size())};
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

inline Bytes amfNumber(double value) {
  Bytes out = {0x00};
  const Bytes bits = u32(std::uint32_t(std::bit_cast<std::uint64_t>(value) >> 32));
  const Bytes low = u32(std::uint32_t(std::bit_cast<std::uint64_t>(value)));
  out.insert(out.end(), bits.begin(), bits.end());
  out.insert(out.end(), low.begin(), low.end());
  return out;
}

inline void appendProperty(Bytes& out, const std::string& key, const Bytes& value) {
  out.push_back(std::uint8_t(key.size() >> 8));
  out.push_back(std::uint8_t(key.size()));
  out.insert(out.end(), key.begin(), key.end());
  out.insert(out.end(), value.begin(), value.end());
}

inline Bytes connectCommand(int port) {
  Bytes out = amfString("connect");
  const Bytes transaction = amfNumber(1);
  out.insert(out.end(), transaction.begin(), transaction.end());
  out.push_back(0x03);
  appendProperty(out, "app", amfString("live"));
  appendProperty(out, "flashVer", amfString("LNX 11,1,0,0"));
  appendProperty(out, "tcUrl", amfString("rtmp://127.0.0.1:" + std::to_string(port) + "/live"));
  appendProperty(out, "fpad", {0x01, 0x00});
  appendProperty(out, "capabilities", amfNumber(15));
  appendProperty(out, "audioCodecs", amfNumber(3191));
  appendProperty(out, "videoCodecs", amfNumber(252));
  appendProperty(out, "videoFunction", amfNumber(1));
  appendProperty(out, "objectEncoding", amfNumber(0));
  out.insert(out.end(), {0x00, 0x00, 0x09});
  return out;
}

// The command name and transaction of an AMF0 command payload; an empty
// name when the payload does not start that way.
inline std::pair<std::string, double> commandOf(const Bytes& payload) {
  if (payload.size() < 3 || payload[0] != 0x02) return {};
  const std::size_t length = std::size_t(payload[1]) << 8 | payload[2];
  if (payload.size() < 3 + length + 9 || payload[3 + length] != 0x00) return {};
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8; ++i) bits = bits << 8 | payload[4 + length + i];
  return {std::string(payload.begin() + 3, payload.begin() + 3 + std::ptrdiff_t(length)), std::bit_cast<double>(bits)};
}

}  // namespace rtmp_test
