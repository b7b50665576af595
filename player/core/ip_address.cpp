// player/core/ip_address.cpp: IP address literals, read and written.
#include "player/core/ip_address.h"

#include <cstring>

#include "player/core/c_string_utils.h"

namespace {

// Four decimal parts of at most 255 (leading zeros allowed) separated by
// '.', filling the text exactly.
bool parseIPv4Literal(const char* begin, const char* end, std::uint8_t out[4]) {
  const char* at = begin;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at == end || *at != '.') return false;
      ++at;
    }
    const char* digits = at;
    std::uint32_t value = 0;
    while (at != end && *at >= '0' && *at <= '9') {
      value = value * 10 + std::uint32_t(*at - '0');
      // Tested at each digit, so long digit runs cannot overflow: "256" fails at 25 * 10 + 6,
      // while "007" reads as 7.
      if (value > 255) return false;
      ++at;
    }
    // An empty part fails, as in "1..2.3". Parts read before a failure are already in out, so
    // callers must not use it then.
    if (at == digits) return false;
    out[part] = std::uint8_t(value);
  }
  return at == end;
}

enum class Ipv6ItemKind { kGroup, kMarker, kIPv4Tail };

// Only the field that belongs to kind is set: group for kGroup, tail for kIPv4Tail, neither for a
// marker.
struct Ipv6Item {
  Ipv6ItemKind kind;
  std::uint16_t group;
  std::uint8_t tail[4];
};

// One item of an IPv6 literal at the cursor: a group of up to four hex
// digits (the cursor then stands after a single ':' that ends it, or on the
// first of a "::"), the "::" marker, or a dotted quad running to the end.
// A dotted quad cannot be the first item, so there a '.' fails at once
// (which spares IPv4 texts a second reading).
bool parseIPv6Group(const char*& cursor, const char* end, bool firstItem, Ipv6Item& item) {
  if (cursor == end) return false;
  const char* start = cursor;
  if (*cursor == ':') {
    if (cursor + 1 == end || cursor[1] != ':') return false;  // a lone ':'
    item.kind = Ipv6ItemKind::kMarker;
    cursor += 2;
    return true;
  }
  std::uint32_t value = 0;
  int digits = 0;
  while (cursor != end && *cursor != ':') {
    if (*cursor == '.') {
      // The digits so far were read as hex, so the quad is read again from the item's start as
      // decimal.
      if (firstItem || !parseIPv4Literal(start, end, item.tail)) return false;
      item.kind = Ipv6ItemKind::kIPv4Tail;
      cursor = end;
      return true;
    }
    const int digit = hexDigitValue(*cursor);
    // A fifth digit fails, which keeps the value within 16 bits.
    if (digit < 0 || ++digits > 4) return false;
    value = value << 4 | std::uint32_t(digit);
    ++cursor;
  }
  // Before "::" the cursor stays on the first ':', so the next call sees the whole marker.
  if (cursor != end && (cursor + 1 == end || cursor[1] != ':')) ++cursor;
  item.kind = Ipv6ItemKind::kGroup;
  item.group = std::uint16_t(value);
  return true;
}

// Gathers the items and their total size first, then writes the bytes, because the length of the
// zero run depends on what follows the marker. out is untouched on failure.
bool parseIPv6Literal(const char* begin, const char* end, bool bracketMode, std::uint8_t out[16]) {
  const bool bracketed = end - begin >= 2 && *begin == '[' && end[-1] == ']';
  if (bracketed != bracketMode) return false;
  if (bracketed) {
    ++begin;
    --end;
  }
  Ipv6Item items[8];
  int count = 0;
  int byteCount = 0;
  bool marker = false, tail = false;
  const char* cursor = begin;
  while (cursor != end) {
    // Stops a ninth item before it overruns the array, and anything after a dotted quad.
    if (count == 8 || tail) return false;
    Ipv6Item& item = items[count];
    if (!parseIPv6Group(cursor, end, count == 0, item)) return false;
    switch (item.kind) {
      case Ipv6ItemKind::kMarker:
        if (marker) return false;
        marker = true;
        // Counted as one group, the least a marker stands for, so seven groups beside it still fit
        // 16 bytes.
        byteCount += 2;
        break;
      case Ipv6ItemKind::kGroup:
        byteCount += 2;
        break;
      case Ipv6ItemKind::kIPv4Tail:
        tail = true;
        byteCount += 4;
        break;
    }
    ++count;
  }
  if (count == 0 || byteCount > 16 || (byteCount < 16 && !marker)) return false;
  std::uint8_t* at = out;
  for (int i = 0; i < count; ++i) {
    const Ipv6Item& item = items[i];
    switch (item.kind) {
      case Ipv6ItemKind::kGroup:
        *at++ = std::uint8_t(item.group >> 8);
        *at++ = std::uint8_t(item.group);
        break;
      case Ipv6ItemKind::kIPv4Tail:
        std::memcpy(at, item.tail, 4);
        at += 4;
        break;
      case Ipv6ItemKind::kMarker: {
        const int zeros = 18 - byteCount;
        std::memset(at, 0, std::size_t(zeros));
        at += zeros;
        break;
      }
    }
  }
  return true;
}

void appendDottedQuad(SpraxString& out, const std::uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) {
    if (i > 0) out.appendChar('.');
    out.appendInt(bytes[i], 10);
  }
}

bool allZero(const std::uint8_t* bytes, int n) {
  for (int i = 0; i < n; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace

void IPAddress::clear() {
  std::memset(m_bytes, 0, sizeof m_bytes);
  m_family = kNone;
}

bool IPAddress::parse(const char* text, bool bracketMode) {
  clear();
  if (text == nullptr || text[0] == 0) return false;
  const char* end = text + std::strlen(text);
  if (parseIPv6Literal(text, end, bracketMode, m_bytes)) {
    m_family = kIPv6;
    return true;
  }
  if (parseIPv4Literal(text, end, m_bytes)) {
    m_family = kIPv4;
    return true;
  }
  // The IPv4 reading may have stored some parts before it failed; "1.2.x" leaves 1 and 2.
  clear();
  return false;
}

SpraxString IPAddress::toString() const {
  SpraxString out("");
  if (m_family == kIPv4) {
    appendDottedQuad(out, m_bytes);
    return out;
  }
  if (m_family != kIPv6) return out;
  out.appendChar('[');
  // The short forms are tried before the general one, which writes zero groups out in full.
  if (isUnspecified()) {
    out.append("::");
  } else if (isLoopback()) {
    out.append("::1");
  } else if (isIPv4Mapped()) {
    out.append("::ffff:");
    appendDottedQuad(out, m_bytes + 12);
  } else if (isIPv4Compatible()) {
    out.append("::");
    appendDottedQuad(out, m_bytes + 12);
  } else {
    for (int i = 0; i < 8; ++i) {
      if (i > 0) out.appendChar(':');
      // The high byte comes first: 0x0D and 0xB8 make 0xDB8, written "db8".
      out.appendInt(m_bytes[2 * i] << 8 | m_bytes[2 * i + 1], 16);
    }
  }
  out.appendChar(']');
  return out;
}

bool IPAddress::isUnspecified() const {
  if (m_family == kIPv4) return allZero(m_bytes, 4);
  return m_family == kIPv6 && allZero(m_bytes, 16);
}

bool IPAddress::isLoopback() const {
  if (m_family == kIPv4) return m_bytes[0] == 127 && m_bytes[1] == 0 && m_bytes[2] == 0 && m_bytes[3] == 1;
  return m_family == kIPv6 && allZero(m_bytes, 15) && m_bytes[15] == 1;
}

bool IPAddress::isLinkLocal() const {
  if (m_family == kIPv4) return m_bytes[0] == 169 && m_bytes[1] == 254;
  // The mask keeps the top two bits of the second byte, so fe80 to febf match and fec0 does not.
  return m_family == kIPv6 && m_bytes[0] == 0xFE && (m_bytes[1] & 0xC0) == 0x80;
}

bool IPAddress::isIPv4Mapped() const {
  return m_family == kIPv6 && allZero(m_bytes, 10) && m_bytes[10] == 0xFF && m_bytes[11] == 0xFF;
}

bool IPAddress::isIPv4Compatible() const {
  // Both exclusions are needed, since :: and ::1 also begin with 12 zero bytes.
  return m_family == kIPv6 && allZero(m_bytes, 12) && !isUnspecified() && !isLoopback();
}

bool hasUnbracketedColon(const char* text) {
  if (text == nullptr) return false;
  const char* colon = std::strchr(text, ':');
  if (colon == nullptr) return false;
  const char* bracket = std::strchr(text, '[');
  // "host:80" answers true and "[::1]:80" false, because there the bracket comes first.
  return bracket == nullptr || bracket > colon;
}

void hostToHttpURL(SpraxString& text) {
  if (hasUnbracketedColon(text.c_str())) return;
  SpraxString url("http://");
  IPAddress address;
  if (address.parse(text.c_str(), false) || address.parse(text.c_str(), true)) {
    const SpraxString canonical = address.toString();
    url.append(canonical.c_str());
  } else {
    url.append(text.c_str());
  }
  text = url;
}
