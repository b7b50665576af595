// api/net/group_specifier_text.cpp: option records and the IP multicast
// address readings of group specifier texts.
//
// The readings follow the patterns GroupSpecifier's texts were defined by:
// the IPv6 reading splits the address into the tokens of
// "(::)|([:\[\]])|(\d+\.\d+\.\d+\.\d+)|([0-9a-fA-F]+)" (characters that
// start none of them are skipped), the IPv4 reading searches the first of
// "\[a.b.c.d\]:port", "a.b.c.d:port" (when the port is in the text) or
// "\[a.b.c.d\]", "a.b.c.d" (when it is an argument). Numbers are compared
// by their exact value: a group, byte or port too large for its field is a
// range error, never a value wrapped into range, and a port must be a
// number from 0 to 65535.
#include "api/net/group_specifier_text.h"

#include <cmath>
#include <vector>

namespace zemplar::groupspec {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

bool isDecimal(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The end of the run of decimal digits at pos (pos itself when none).
std::size_t decimalRunEnd(std::string_view text, std::size_t pos) {
  while (pos < text.size() && isDecimal(text[pos])) ++pos;
  return pos;
}

// A run's value; runs too long for a double's exact range only need to
// compare as large.
double decimalValue(std::string_view digits) {
  double value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

double hexValue(std::string_view digits) {
  double value = 0;
  for (const char c : digits) {
    const int d = isDecimal(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * 16 + d;
  }
  return value;
}

// ToNumber of a token of the IPv6 reading (hexadecimal digits or a dotted
// quad): decimal digits with an optional decimal exponent; NaN otherwise.
double tokenNumber(std::string_view token) {
  const std::size_t mantissaEnd = decimalRunEnd(token, 0);
  if (mantissaEnd == 0) return NAN;
  const double mantissa = decimalValue(token.substr(0, mantissaEnd));
  if (mantissaEnd == token.size()) return mantissa;
  if ((token[mantissaEnd] | 0x20) != 'e') return NAN;
  const std::size_t exponentEnd = decimalRunEnd(token, mantissaEnd + 1);
  if (exponentEnd == mantissaEnd + 1 || exponentEnd != token.size()) return NAN;
  // Zero stays zero whatever the exponent (an infinite power times zero
  // would be NaN).
  if (mantissa == 0) return 0;
  return mantissa * std::pow(10.0, decimalValue(token.substr(mantissaEnd + 1)));
}

// A port value as its two bytes' digits; kRange unless 0..65535.
Reading<std::string> portDigits(double port) {
  if (std::isnan(port)) return {{}, TextError::kRange};
  const double whole = std::trunc(port);
  if (whole < 0 || whole > 65535) return {{}, TextError::kRange};
  const auto value = std::uint32_t(whole);
  const std::uint8_t bytes[2] = {std::uint8_t(value >> 8), std::uint8_t(value & 255)};
  return {hexOfBytes(bytes, 2)};
}

// The four numbers of a dotted quad "\d+\.\d+\.\d+\.\d+" at pos, and the
// position after it; false when there is none there.
bool dottedQuadAt(std::string_view text, std::size_t pos, std::string_view numbers[4], std::size_t& end) {
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    const std::size_t runEnd = decimalRunEnd(text, pos);
    if (runEnd == pos) return false;
    numbers[i] = text.substr(pos, runEnd - pos);
    pos = runEnd;
  }
  end = pos;
  return true;
}

// Appends the four numbers as bytes; false when one exceeds 255.
bool appendQuad(const std::string_view numbers[4], std::string& out) {
  for (int i = 0; i < 4; ++i) {
    const Reading<std::string> byte = hexByte(decimalValue(numbers[i]));
    if (!byte.ok()) return false;
    out += byte.value;
  }
  return true;
}

// One match of an IPv4 pattern: the four numbers and the text port.
struct QuadMatch {
  std::string_view numbers[4];
  std::string_view port;
};

// The leftmost match of "\[quad\]" (bracketed) or "quad" followed, when
// withPort, by ":\d+". A match of the unbracketed form starts where a run
// of digits starts: a start inside a run matches only when the run's start
// does, so only run starts are tried, and each run is read by a bounded
// number of attempts.
bool findQuad(std::string_view text, bool bracketed, bool withPort, QuadMatch& match) {
  for (std::size_t start = 0; start < text.size(); ++start) {
    std::size_t pos = start;
    if (bracketed) {
      if (text[pos] != '[') continue;
      ++pos;
    } else if (!isDecimal(text[pos]) || (start > 0 && isDecimal(text[start - 1]))) {
      continue;
    }
    std::size_t end = 0;
    if (!dottedQuadAt(text, pos, match.numbers, end)) continue;
    pos = end;
    if (bracketed) {
      if (pos >= text.size() || text[pos] != ']') continue;
      ++pos;
    }
    if (!withPort) return true;
    if (pos >= text.size() || text[pos] != ':') continue;
    const std::size_t portEnd = decimalRunEnd(text, pos + 1);
    if (portEnd == pos + 1) continue;
    match.port = text.substr(pos + 1, portEnd - pos - 1);
    return true;
  }
  return false;
}

enum class TokenKind { kDoubleColon, kColon, kOpen, kClose, kDottedQuad, kGroup };

struct Token {
  TokenKind kind;
  std::string_view text;
  std::string_view numbers[4];  // of a dotted quad
};

// The next token at or after pos (alternatives tried in the pattern's
// order at each position), or false at the end of the text.
bool nextToken(std::string_view text, std::size_t& pos, Token& token) {
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    const std::size_t start = pos;
    if (c == ':' && pos + 1 < text.size() && text[pos + 1] == ':') {
      token = {TokenKind::kDoubleColon, text.substr(start, 2), {}};
      pos += 2;
      return true;
    }
    if (c == ':' || c == '[' || c == ']') {
      const TokenKind kind = c == ':' ? TokenKind::kColon : c == '[' ? TokenKind::kOpen : TokenKind::kClose;
      token = {kind, text.substr(start, 1), {}};
      ++pos;
      return true;
    }
    std::size_t end = 0;
    if (isDecimal(c) && dottedQuadAt(text, pos, token.numbers, end)) {
      token.kind = TokenKind::kDottedQuad;
      token.text = text.substr(start, end - start);
      pos = end;
      return true;
    }
    if (isHex(c)) {
      while (pos < text.size() && isHex(text[pos])) ++pos;
      token.kind = TokenKind::kGroup;
      token.text = text.substr(start, pos - start);
      return true;
    }
  }
  return false;
}

}  // namespace

std::string hexOfBytes(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
  }
  return text;
}

Reading<std::string> hexByte(double value) {
  if (std::isnan(value)) return {{}, TextError::kRange};
  const double whole = std::trunc(value);
  if (whole < 0 || whole > 255) return {{}, TextError::kRange};
  const auto byte = std::uint8_t(whole);
  return {hexOfBytes(&byte, 1)};
}

std::string vlu(std::uint64_t value) {
  std::uint8_t bytes[10];
  int count = 0;
  do {
    bytes[count++] = std::uint8_t(value & 0x7f);
    value >>= 7;
  } while (value != 0);
  std::string text;
  for (int i = count - 1; i >= 0; --i) {
    const std::uint8_t byte = std::uint8_t(bytes[i] | (i > 0 ? 0x80 : 0));
    text += hexOfBytes(&byte, 1);
  }
  return text;
}

std::string flagRecord(std::uint32_t type) { return recordPrefix(type, 0); }

std::string recordPrefix(std::uint32_t type, std::size_t valueLength) {
  const std::string typeText = vlu(type);
  return vlu((typeText.size() + valueLength) / 2) + typeText;
}

Reading<std::string> readIPv6(std::string_view address, const PortArgument& port) {
  std::string head, tail;
  bool closed = false, doubleColon = false, colon = false, anyToken = false;
  // The port: the argument until a token after the address replaces it.
  bool portFromText = false, portTruthy = port.truthy;
  std::string_view portText;
  std::size_t pos = 0;
  Token token{};
  while (nextToken(address, pos, token)) {
    anyToken = true;
    switch (token.kind) {
      case TokenKind::kClose: closed = true; continue;
      case TokenKind::kDoubleColon:
        if (doubleColon) return {{}, TextError::kRange};
        doubleColon = colon = true;
        continue;
      case TokenKind::kColon: colon = true; continue;
      case TokenKind::kOpen: continue;
      default: break;
    }
    if (closed) {
      if (portTruthy) return {{}, TextError::kArgument};
      portFromText = portTruthy = true;
      portText = token.text;
      continue;
    }
    if (token.kind == TokenKind::kDottedQuad) {
      if (!colon || (!doubleColon && head.size() != 24)) return {{}, TextError::kArgument};
      closed = true;
      if (!appendQuad(token.numbers, tail)) return {{}, TextError::kRange};
      continue;
    }
    const double group = hexValue(token.text);
    if (group > 0xFFFF) return {{}, TextError::kRange};
    const auto value = std::uint32_t(group);
    const std::uint8_t bytes[2] = {std::uint8_t(value >> 8), std::uint8_t(value & 255)};
    (doubleColon ? tail : head) += hexOfBytes(bytes, 2);
  }
  if (!anyToken || !colon) return {{}, TextError::kArgument};
  if (head.size() + tail.size() > 32) return {{}, TextError::kRange};
  head.append(32 - head.size() - tail.size(), '0');
  if (!portFromText && port.absent) return {{}, TextError::kArgument};
  const Reading<std::string> portBytes = portDigits(portFromText ? tokenNumber(portText) : port.number);
  if (!portBytes.ok()) return portBytes;
  return {head + tail + portBytes.value};
}

Reading<std::string> readIPv4(std::string_view address, const PortArgument& port) {
  const bool portInText = port.absent;
  QuadMatch match;
  if (!findQuad(address, true, portInText, match) && !findQuad(address, false, portInText, match))
    return {{}, TextError::kInvalidAddress};
  std::string value;
  if (!appendQuad(match.numbers, value)) return {{}, TextError::kRange};
  const Reading<std::string> portBytes = portDigits(portInText ? decimalValue(match.port) : port.number);
  if (!portBytes.ok()) return portBytes;
  return {value + portBytes.value};
}

Reading<std::string> ipMulticastAddressValue(std::string_view address, const PortArgument& port) {
  Reading<std::string> reading = readIPv6(address, port);
  if (reading.ok()) return reading;
  return readIPv4(address, port);
}

}  // namespace zemplar::groupspec
