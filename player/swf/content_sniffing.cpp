// player/swf/content_sniffing.cpp: signature tests.
#include "player/swf/content_sniffing.h"

#include <cstring>

namespace {

// Changes only A to Z, for example 0x46 to 0x66; binary bytes pass through, whatever the locale.
std::uint8_t sniffAsciiLower(std::uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + 32) : c; }

}  // namespace

bool isXmlPrefix(const std::uint8_t* data, std::size_t length) {
  // The third byte is required but not compared: "<?" alone fails, while "<?" and one more byte
  // matches.
  return length >= 3 && data[0] == '<' && data[1] == '?';
}

bool isSwfSignature(const std::uint8_t* data, std::size_t length) {
  if (length < 3) return false;
  const std::uint8_t first = sniffAsciiLower(data[0]);
  return (first == 'f' || first == 'c') && sniffAsciiLower(data[1]) == 'w' && sniffAsciiLower(data[2]) == 's';
}

bool isGifSignature(const std::uint8_t* data, std::size_t length) {
  // The length is tested first because memcmp reads six bytes.
  return length >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

bool isPngSignature(const std::uint8_t* data, std::size_t length) {
  static constexpr std::uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  return length >= 8 && std::memcmp(data, kPng, 8) == 0;
}
