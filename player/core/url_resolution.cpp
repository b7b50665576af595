// player/core/url_resolution.cpp: parsing URL records and the free functions
// on URL text. Every function works on NUL-terminated bytes in one pass
// (user information takes a second); nothing is cached between calls.
#include "player/core/url_resolution.h"

#include <cassert>
#include <cstring>
#include <string>

#include "gc/system_alloc.h"
#include "player/core/c_string_utils.h"
#include "player/core/ip_address.h"
#include "player/core/number_text.h"
#include "player/core/text_encoding.h"
#include "vm/regexp/regex_utility.h"

namespace {

// The double-byte lead-byte test of the system code page, read only once a
// byte that can lead is met (most URLs are ASCII).
class LeadByteTest {
 public:
  // A lead byte of the system code page followed by a byte above '?': the
  // two bytes form one character.
  bool startsPair(const char* p) {
    const auto b = std::uint8_t(p[0]);
    if (b < 0x81) return false;
    if (m_script < 0) m_script = systemScriptCode();
    return m_script != 0 && isLeadByteForScript(b, m_script) && std::uint8_t(p[1]) > '?';
  }

 private:
  std::int32_t m_script = -1;
};

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isSlash(char c) { return c == '/' || c == '\\'; }

// Two valid hex digits at p (p[0] may be the NUL); their byte value.
bool readHexPair(const char* p, std::uint8_t& value) {
  const int high = hexDigitValue(p[0]);
  if (high < 0) return false;
  const int low = hexDigitValue(p[1]);
  if (low < 0) return false;
  value = std::uint8_t(high << 4 | low);
  return true;
}

constexpr const char* kRtmpPrefixes[] = {"rtmp://", "rtmpt://", "rtmps://", "rtmfp://"};

// Host and port at text: the host runs to the first ':' or '/' ('?' and
// '#' do not end it), or, for an IPv6 literal ("[::1]"), to its closing
// bracket, whose colons are no port separators; after ':' comes the port,
// an optional '-' and digits (none: 0), and the path starts behind the
// digits. portWritten is false when no ':' follows the host.
const char* parseHostAndPort(const char* text, SpraxString& host, std::int32_t& port, bool& portWritten) {
  const char* p = text;
  const std::size_t literal = text[0] == '[' ? std::strcspn(text, "]/") : 0;
  if (literal != 0 && text[literal] == ']') p = text + literal + 1;
  while (*p != 0 && *p != ':' && *p != '/') ++p;
  host.setWithMaxLength(text, std::int32_t(p - text));
  port = -1;
  portWritten = *p == ':';
  if (!portWritten) return p;
  ++p;
  port = parseDecimalInt(p);
  while (isAsciiDigit(*p)) ++p;
  return p;
}

// Private IPv4 networks: 10/8, 172.16/12, 192.168/16.
bool isPrivateIPv4(const IPAddress& address) {
  if (address.m_family != IPAddress::kIPv4) return false;
  const std::uint8_t* b = address.m_bytes;
  return b[0] == 10 || (b[0] == 172 && b[1] >= 16 && b[1] <= 31) || (b[0] == 192 && b[1] == 168);
}

}  // namespace

// ---- the record ----

void UrlResolution::resolve(const char* text, const UrlResolution* base, bool join) {
  const auto within = [](const SpraxString& s, const char* p) {
    return s.c_str() != nullptr && p >= s.c_str() && p <= s.c_str() + s.length();
  };
  if (base == this || (text != nullptr && (within(m_url, text) || within(m_host, text) ||
                                           within(m_correctHost, text) || within(m_path, text)))) {
    // Rebuilding would free what is being read.
    UrlResolution fresh;
    fresh.resolve(text, base, join);
    *this = fresh;
    return;
  }
  m_url.clear();
  m_host.clear();
  m_correctHost.clear();
  m_path.clear();
  m_port = m_correctPort = 80;
  m_protocol = kFile;
  m_formatConversionDone = false;
  if (base != nullptr) {
    m_protocol = base->m_protocol;
    if (join) {
      char* joined = joinURL(base->m_url.c_str(), text, base->isAbsolute());
      m_url.set(joined);
      Vxgc::systemFreeIfSet(joined);
    } else {
      m_url.set(text);
    }
  } else {
    m_url.set(text);
  }
  parse();
}

void UrlResolution::parse() {
  m_host.clear();
  m_path.clear();
  m_port = m_correctPort = 80;
  if (m_url.c_str() != nullptr) {
    const char* rest = m_url.c_str();
    while (const char* after = skipPrefixIgnoreCase(rest, "jar:")) rest = after;
    if (rest != m_url.c_str()) m_url.set(rest);  // set copies before it frees
  }
  const char* text = m_url.c_str() != nullptr ? m_url.c_str() : "";
  std::int32_t port = -1;
  bool portWritten = false;
  const char* rest = nullptr;
  if ((rest = skipPrefixIgnoreCase(text, "file://")) != nullptr) {
    m_protocol = kFile;
    parseFilePath(rest);
  } else if ((rest = skipPrefixIgnoreCase(text, "http://")) != nullptr) {
    m_protocol = kHttp;
    parseAuthority(rest);
  } else if ((rest = skipPrefixIgnoreCase(text, "https://")) != nullptr) {
    m_protocol = kHttp;
    m_port = m_correctPort = 443;
    parseAuthority(rest);
  } else if ((rest = rtmpFamilyRest(text)) != nullptr) {
    m_protocol = kRtmp;
    m_port = m_correctPort = -1;
    const char* path = parseHostAndPort(rest, m_host, port, portWritten);
    if (portWritten) m_port = port;
    m_path.set(path);
  } else if ((rest = skipPrefixIgnoreCase(text, "app:/")) != nullptr) {
    m_protocol = kApp;
    m_port = -1;
    m_path.set(rest);
  } else if ((rest = skipPrefixIgnoreCase(text, "app-storage:/")) != nullptr) {
    m_protocol = kAppStorage;
    m_port = -1;
    m_path.set(rest);
  } else if ((rest = skipPrefixIgnoreCase(text, "ftp://")) != nullptr) {
    m_protocol = kFtp;
    parseAuthority(rest);
  } else {
    m_path.set(text);
  }
  // A server named by the URL comes first: a path behind it that begins
  // with two slashes does not move the URL to another host.
  if (m_host.isAbsent()) parseNetworkPath();
}

const char* UrlResolution::rtmpFamilyRest(const char* text) {
  for (const char* prefix : kRtmpPrefixes) {
    if (const char* rest = skipPrefixIgnoreCase(text, prefix)) return rest;
  }
  return nullptr;
}

void UrlResolution::parseAuthority(const char* rest) {
  // User information ends at the last '@' before the first '/', '#' and
  // '?' that has text behind it, as the transport reads the authority (a
  // backslash ends nothing there).
  const char* hostStart = rest;
  const std::size_t authority = std::strcspn(rest, "/#?");
  for (std::size_t i = authority; i-- > 0;) {
    if (rest[i] != '@') continue;
    if (rest[i + 1] != 0) hostStart = rest + i + 1;
    break;
  }
  bool portWritten = false;
  const char* afterPort = parseHostAndPort(hostStart, m_correctHost, m_correctPort, portWritten);
  // A ':' without digits behind it writes no port: the scheme's is used.
  if (portWritten && afterPort[-1] == ':') m_correctPort = -1;
  std::int32_t port = -1;
  const char* path = parseHostAndPort(rest, m_host, port, portWritten);
  if (portWritten) m_port = port;
  m_path.set(path);
}

void UrlResolution::parseFilePath(const char* rest) {
  const char* start = rest;
  const char first = rest[0];
  if (first == 0 || first == '/' || first == ':' || first == '\\' || first == '|') {
    if (first == '/' && rest[1] != '/') start = rest + 1;
  } else {
    // A host segment goes ("file://localhost/x"); "file://host//x" keeps
    // "//x"; a drive or a plain name stays.
    const char* p = rest;
    while (*p != 0 && *p != '/' && *p != ':' && *p != '\\' && *p != '|') ++p;
    if (*p == '/') start = p[1] == '/' ? p : p + 1;
  }
  std::string path;
  path.reserve(std::strlen(start));
  LeadByteTest leadBytes;
  bool barSeen = false;
  for (const char* p = start; *p != 0;) {
    if (leadBytes.startsPair(p)) {
      path.append(p, 2);
      p += 2;
      continue;
    }
    const char c = *p;
    if (c == '%') {
      // A broken escape, or one that decodes to NUL, ends the path.
      std::uint8_t value = 0;
      if (!readHexPair(p + 1, value) || value == 0) break;
      path.push_back(char(value));
      p += 3;
      continue;
    }
    if (c == '/' || (c == '|' && !barSeen)) {
      barSeen = barSeen || c == '|';
      path.push_back(':');
    } else {
      path.push_back(c);
    }
    ++p;
  }
  m_path.set(path.c_str());
}

void UrlResolution::parseNetworkPath() {
  const char* path = m_path.c_str();
  if (m_path.length() <= 2 || !isSlash(path[0]) || !isSlash(path[1])) return;
  const char* candidate = path + 2;
  while (isSlash(*candidate)) ++candidate;
  LeadByteTest leadBytes;
  bool digitsOnly = true, hasDot = false;
  const char* end = candidate;
  while (*end != 0 && !isSlash(*end)) {
    if (leadBytes.startsPair(end)) {
      digitsOnly = false;
      end += 2;
      continue;
    }
    digitsOnly = digitsOnly && isAsciiDigit(*end);
    hasDot = hasDot || *end == '.';
    ++end;
  }
  if (!digitsOnly && !hasDot) return;
  const SpraxString host(m_path, std::int32_t(candidate - path), std::int32_t(end - path) - 1);
  IPAddress address;
  if (!address.parse(host.c_str(), false) || isPrivateIPv4(address)) return;
  m_protocol = kNetworkPath;
  m_host = host;
  m_path.set(end);  // end points into m_path: set copies before it frees
}

void UrlResolution::setFromPath(const char* path, bool utf8, bool keepQueryChars) {
  SpraxString url;
  convertPathToURL(path, url, utf8, keepQueryChars);
  resolve(url.c_str(), nullptr, false);
}

bool UrlResolution::isAbsolute() const {
  if (m_protocol != kFile) return !m_host.isAbsent();
  const char* url = m_url.c_str();
  if (url == nullptr) return false;
  if (skipPrefixIgnoreCase(url, "file://") != nullptr) return true;
  if (url[0] == '\\' && url[1] == '\\') return true;
  return isAsciiLetter(url[0]) && (url[1] == ':' || url[1] == '|');
}

const char* UrlResolution::getHost() const {
  const SpraxString& host = m_protocol == kHttp || m_protocol == kFtp ? m_correctHost : m_host;
  return host.c_str() != nullptr ? host.c_str() : "";
}

std::int32_t UrlResolution::serverPort() const {
  if (m_protocol != kHttp && m_protocol != kFtp) return m_port;
  if (m_correctPort >= 0) return m_correctPort;
  if (m_protocol == kFtp) return 21;
  const char* text = m_url.c_str();
  return text != nullptr && skipPrefixIgnoreCase(text, "https://") != nullptr ? 443 : 80;
}

bool UrlResolution::getServerRootURL(UrlResolution& out) const {
  if (m_protocol != kHttp || isEmpty()) return false;
  RegexMatchRecord match{};
  if (regexMatch(m_url.c_str(), m_url.length(), " ^ [A-Za-z0-9]+ :// [^/?#]+ ", "x", &match) < 1) return false;
  SpraxString root(m_url, 0, match.offsets[1] - 1);
  root.appendChar('/');
  out.resolve(root.c_str(), nullptr, false);
  return true;
}

char* UrlResolution::getRequestURL() const {
  const char* url = m_url.c_str();
  if (url == nullptr) return nullptr;
  const auto blank = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
  const char* begin = url;
  const char* end = url + m_url.length();
  while (begin < end && blank(*begin)) ++begin;
  while (end > begin && blank(end[-1])) --end;
  std::size_t spaces = 0;
  for (const char* p = begin; p < end; ++p) spaces += *p == ' ' ? 1 : 0;
  auto* out = static_cast<char*>(Vxgc::systemAlloc(std::size_t(end - begin) + 2 * spaces + 1, 0));
  char* w = out;
  for (const char* p = begin; p < end; ++p) {
    if (*p == ' ') {
      std::memcpy(w, "%20", 3);
      w += 3;
    } else {
      *w++ = *p;
    }
  }
  *w = 0;
  return out;
}

void UrlResolution::convertToCodePage(bool markDone) {
  for (SpraxString* field : {&m_url, &m_host, &m_path}) {
    if (field->length() == 0) continue;
    char* converted = utf8ToSystemCodePage(field->c_str());
    if (converted == nullptr) continue;
    field->set(converted);
    Vxgc::systemFree(converted);
    if (markDone) m_formatConversionDone = true;
  }
}

void UrlResolution::convertFromCodePage(bool markDone) {
  for (SpraxString* field : {&m_url, &m_host, &m_path}) {
    if (field->length() == 0) continue;
    char* converted = convertToUTF8(field->c_str(), kSelectorSystemCodePage);
    if (converted == nullptr) continue;
    field->set(converted);
    Vxgc::systemFree(converted);
    if (markDone) m_formatConversionDone = true;
  }
}

// ---- free functions on URL text ----

char* joinURL(const char* base, const char* rel, bool baseIsAbsolute) {
  if (base == nullptr) base = "";
  if (rel == nullptr) rel = "";
  const std::size_t baseLength = std::strlen(base);
  const std::size_t relLength = std::strlen(rel);
  const std::size_t capacity = baseLength + relLength + 2;
  auto* out = static_cast<char*>(Vxgc::systemAlloc(capacity, Vxgc::kCanFail));
  if (out == nullptr) return nullptr;

  // A relative text with a scheme, or a UNC path, stands alone.
  const std::size_t firstSegment = std::strcspn(rel, "/?");
  if ((rel[0] == '\\' && rel[1] == '\\') || std::memchr(rel, ':', firstSegment) != nullptr) {
    std::memcpy(out, rel, relLength + 1);
    return out;
  }

  std::memcpy(out, base, baseLength + 1);
  std::size_t length = baseLength;
  // The root ends behind the first '/' after "//" (one is added when the
  // authority runs to the end); without "//" the whole base is path.
  std::size_t rootEnd = 0;
  if (const char* authority = std::strstr(out, "//")) {
    if (const char* slash = std::strchr(authority + 2, '/')) {
      rootEnd = std::size_t(slash - out) + 1;
    } else {
      out[length++] = '/';
      out[length] = 0;
      rootEnd = length;
    }
  }

  bool appendSeparator = !baseIsAbsolute;
  if (rel[0] == '/') {
    length = rootEnd;
    out[length] = 0;
    if (rootEnd != 0) ++rel;
  } else {
    if (char* query = std::strchr(out, '?')) {
      length = std::size_t(query - out);
      out[length] = 0;
      // A '?' inside the authority: the root ends at it, so that the
      // relative text can never run into the host name.
      if (length < rootEnd) {
        out[length++] = '/';
        out[length] = 0;
        rootEnd = length;
      }
    }
    if (baseIsAbsolute) {
      const auto cutToDirectory = [&] {
        while (length > rootEnd && out[length - 1] != '/') --length;
        out[length] = 0;
      };
      cutToDirectory();
      while (std::strncmp(rel, "../", 3) == 0) {
        rel += 3;
        if (length > rootEnd) --length;  // the '/' that ended the directory
        cutToDirectory();
      }
    }
  }
  const std::size_t restLength = std::strlen(rel);
  if (appendSeparator && length > 0 && restLength > 0 && out[length - 1] != '/' && rel[restLength - 1] != '/')
    out[length++] = '/';
  assert(length + restLength < capacity && "joined text fits its buffer");
  std::memcpy(out + length, rel, restLength + 1);
  return out;
}

void convertPathToURL(const char* text, SpraxString& out, bool utf8, bool keepQueryChars) {
  static constexpr const char* kUrlPrefixes[] = {
      "app:/", "http://", "https://", "ftp://", "file://", "mk:@MSITStore:", "Ms-its:", "mhtml:", "wmhtml:",
      "vnd.ms.wmhtml:", "etc:", "ms-help:", "hcp:", "msencdata:"};
  if (text == nullptr) text = "";
  for (const char* prefix : kUrlPrefixes) {
    if (skipPrefixIgnoreCase(text, prefix) != nullptr) {
      out.set(text);
      return;
    }
  }
  if (std::strchr(text, ':') == nullptr && text[0] != '\\') {
    out.set("file://");
    out.append(text);
    return;
  }
  std::string url = "file:///";
  const char* p = text;
  if (p[0] == '\\' && p[1] == '\\') {
    url += "%5C";  // a UNC prefix counts as one backslash
    p += 2;
  }
  LeadByteTest leadBytes;
  while (*p != 0) {
    const auto b = std::uint8_t(*p);
    std::size_t run = 1;
    if (utf8) {
      run = std::size_t(utf8LeadByteLength(b));
      run = strnlen(p, run);
    } else if (leadBytes.startsPair(p)) {
      run = 2;
    }
    if (run > 1) {
      url.append(p, run);
      p += run;
      continue;
    }
    const char c = *p++;
    if (c == ':') {
      url.push_back('/');
    } else if (isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || b >= 0x80 ||
               (keepQueryChars && (c == '?' || c == '=' || c == '&'))) {
      url.push_back(c);
    } else {
      url.push_back('%');
      url.push_back(hexDigitChar(b >> 4));
      url.push_back(hexDigitChar(b));
    }
  }
  out.set(url.c_str());
}

namespace {

// A ".." segment: exactly two dots, each '.' or "%2E", before its '/'.
bool isDoubleDotSegment(const char* begin, const char* end) {
  if (end > begin && end[-1] == '/') --end;
  int dots = 0;
  for (const char* p = begin; p < end; ++dots) {
    if (*p == '.') {
      ++p;
    } else if (end - p >= 3 && p[1] == '2' && (p[2] == 'E' || p[2] == 'e') && p[0] == '%') {
      p += 3;
    } else {
      return false;
    }
  }
  return dots == 2;
}

// At p, one dot written as '.', "%2E", "%u002E" or "%C0%AE" (any case):
// its length, else 0.
std::size_t dotLength(const char* p) {
  if (*p == '.') return 1;
  if (*p != '%') return 0;
  if (p[1] == '2' && (p[2] == 'E' || p[2] == 'e')) return 3;
  if ((p[1] == 'u' || p[1] == 'U') && std::strncmp(p + 2, "002", 3) == 0 && (p[5] == 'E' || p[5] == 'e')) return 6;
  if (compareIgnoreCaseN(p, "%C0%AE", 6) == 0) return 6;
  return 0;
}

// At p, one separator: '/', '\', "%2F" or "%5C" (any case); its length, else 0.
std::size_t separatorLength(const char* p) {
  if (*p == '/' || *p == '\\') return 1;
  if (*p != '%') return 0;
  if ((p[1] == '2' && (p[2] == 'F' || p[2] == 'f')) || (p[1] == '5' && (p[2] == 'C' || p[2] == 'c'))) return 3;
  return 0;
}

}  // namespace

bool normalizeDotSegments(const char* text, SpraxString& out) {
  out.clear();
  if (text == nullptr) return false;
  const char* scheme = std::strstr(text, "://");
  if (scheme == nullptr) return false;
  constexpr int kMaxSegments = 99;
  const char* begins[kMaxSegments];
  const char* ends[kMaxSegments];
  int kept = 0;
  int segments = 0;
  const char* p = scheme + 3;
  const char* textEnd = p + std::strlen(p);
  const char* stop = std::strchr(p, '?');
  if (stop == nullptr) stop = textEnd;
  // Segments run to the start of the next one (their '/' included); the
  // last one runs to the end of the text, query included.
  while (true) {
    if (++segments > kMaxSegments) return false;
    const char* slash = static_cast<const char*>(std::memchr(p, '/', std::size_t(stop - p)));
    const char* segmentEnd = slash == nullptr ? textEnd : slash + 1;
    if (isDoubleDotSegment(p, segmentEnd)) {
      if (kept <= 1) return false;  // the host segment stays
      --kept;
    } else {
      begins[kept] = p;
      ends[kept] = segmentEnd;
      ++kept;
    }
    if (slash == nullptr) break;
    p = segmentEnd;
  }
  SpraxString result;
  result.setWithMaxLength(text, std::int32_t(scheme + 3 - text));
  for (int i = 0; i < kept; ++i) result.appendN(begins[i], std::int32_t(ends[i] - begins[i]));
  out = result;
  return true;
}

bool pathEscapesRoot(const char* text, bool strict) {
  if (text == nullptr) return false;
  std::int32_t depth = 0;
  std::int32_t dots = 0;
  bool name = false;
  // A segment ends: names and runs of three or more dots go one level down,
  // ".." one level up. True when that escapes.
  const auto endSegment = [&]() {
    bool escapes = false;
    if (name || dots >= 3) {
      ++depth;
    } else if (dots == 2) {
      escapes = strict || --depth < 1;
    }
    dots = 0;
    name = false;
    return escapes;
  };
  for (const char* p = text; *p != 0;) {
    if (strict && *p == '?') return endSegment();  // the query is not path
    if (const std::size_t n = separatorLength(p)) {
      if (endSegment()) return true;
      p += n;
      continue;
    }
    if (const std::size_t n = dotLength(p)) {
      ++dots;
      p += n;
      continue;
    }
    name = true;
    ++p;
  }
  return endSegment();
}

void decodeDotAndSlashEscapes(const char* text, SpraxString& out) {
  std::string decoded;
  for (const char* p = text != nullptr ? text : ""; *p != 0; ++p) {
    if (p[0] == '%' && p[1] == '2' && (p[2] == 'E' || p[2] == 'e')) {
      decoded.push_back('.');
      p += 2;
    } else if (p[0] == '%' && p[1] == '2' && (p[2] == 'F' || p[2] == 'f')) {
      decoded.push_back('/');
      p += 2;
    } else {
      decoded.push_back(*p);
    }
  }
  out.set(decoded.c_str());
}

bool convertURLToFilePath(UrlToFilePathConverter converter, const char* url, SpraxString* out, bool lowerCase,
                          bool decodeEscapes) {
  if (out == nullptr) return false;
  if (url == nullptr || url[0] == 0) {
    out->clear();
    return false;
  }
  SpraxString copy(url);
  if (lowerCase) copy.toLowerCase();
  std::string path;
  if (const char* rest = skipPrefixIgnoreCase(copy.c_str(), "file://")) {
    // The host part goes: the path starts at the first '/' behind it.
    const char* p = std::strchr(rest, '/');
    for (; p != nullptr && *p != 0; ++p) {
      std::uint8_t value = 0;
      if (decodeEscapes && *p == '%' && readHexPair(p + 1, value)) {
        if (value == 0) break;  // a C string ends there
        path.push_back(char(value));
        p += 2;
      } else {
        path.push_back(*p);
      }
    }
  } else {
    SpraxString native;
    if (converter != nullptr && converter(copy.c_str(), native) && native.c_str() != nullptr) {
      if (lowerCase) native.toLowerCase();
      path = native.c_str();
    } else {
      path = copy.c_str();
    }
  }
  if (!path.empty() && path.back() == '/') path.pop_back();
  out->set(path.c_str());
  return true;
}

bool normalizeURLForComparison(const char* text, SpraxString& out) {
  out.set("");
  if (text == nullptr) return false;
  std::string url(text, std::strcspn(text, "?#"));
  std::size_t schemeLength = 0;
  if (url.size() >= 2 && isAsciiLetter(url[0]) && (url[1] == ':' || url[1] == '|')) {
    schemeLength = 0;
  } else if (url.size() >= 2 && url[0] == '\\' && url[1] == '\\') {
    schemeLength = 2;
  } else {
    for (char& c : url) {
      if (c == '\\') c = '/';
    }
    bool filePrefix = false;
    for (const char* prefix : {"file:////", "file:///", "file://"}) {
      if (skipPrefixIgnoreCase(url.c_str(), prefix) != nullptr) {
        schemeLength = std::strlen(prefix);
        filePrefix = true;
        break;
      }
    }
    if (!filePrefix) {
      const std::size_t at = url.find("://");
      schemeLength = at == std::string::npos ? 0 : at + 3;
    }
  }
  std::string result;
  result.reserve(url.size());
  for (std::size_t i = 0; i < schemeLength; ++i) result.push_back(char(foldToLower(std::uint8_t(url[i]))));
  for (std::size_t i = schemeLength; i < url.size(); ++i) {
    if (isSlash(url[i]) && i > schemeLength && isSlash(url[i - 1])) continue;
    result.push_back(url[i]);
  }
  out.set(result.c_str());
  return true;
}

void stripDefaultPort(const char* text, SpraxString& out) {
  UrlResolution parsed;
  parsed.resolve(text, nullptr, false);
  struct DefaultPort {
    const char* scheme;
    std::int32_t port;
    const char* written;
  };
  static constexpr DefaultPort kDefaults[] = {{"http://", 80, ":80"}, {"https://", 443, ":443"}};
  for (const DefaultPort& d : kDefaults) {
    const char* rest = skipPrefixIgnoreCase(text, d.scheme);
    if (rest == nullptr || parsed.m_port != d.port) continue;
    // Only a port written right behind the server's host goes: not one of
    // user information ("http://u:80@h/"), of a path, or of text that is no
    // URL of the scheme.
    if (!parsed.m_host.equals(parsed.m_correctHost)) break;
    SpraxString written(parsed.m_host);
    written.append(d.written);
    written.append(parsed.m_path.c_str());
    if (!written.equalsCString(rest)) break;
    SpraxString stripped(d.scheme);
    stripped.append(parsed.m_host.c_str());
    stripped.append(parsed.m_path.c_str());
    out = stripped;
    return;
  }
  out.set(text);
}
