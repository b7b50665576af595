// api/files/filereference/multipart_upload.cpp: the multipart framing of
// uploads and the request-line checks.
#include "api/files/filereference/multipart_upload.h"

#include <strings.h>

#include "player/core/numeric_utils.h"
#include "player/core/url_resolution.h"

namespace filereference {
namespace {

// Builds the text that surrounds a file's bytes in a multipart upload, and checks the URL, method,
// header lines and file names that go with a request. The content type, the head and the tail must
// be given the same boundary, since the receiver finds the parts by it. Post data is split and
// decoded here, then written as parts ahead of the file's own, with names escaped on the way. No
// state is kept between calls, so the functions depend only on their arguments.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass, so a '%' that comes out of an escape is not read again. An escape cut
// short or with a non-hex digit is copied as it stands: "%4" and "%zz" stay unchanged, while "%41"
// gives 4 * 16 + 1 = 65, 'A'.
std::string urlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      out.push_back(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool isTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds 'A' to 'Z' onto 'a' to 'z'. The neighbours '@' and '[' become 0x60 and
  // 0x7B, just outside the range, so nothing else passes as a letter.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

}  // namespace

std::string makeBoundary(std::int32_t seed) {
  std::string boundary(10, '-');
  std::int32_t n = integerNoise(seed);
  for (int i = 0; i < 10; ++i) {
    // Three bits pick three characters: 3 gives 'D' + 3, 'F' + 3 and '0' + 3, "GI3"; 0 gives
    // "ae0". Ten rounds use 30 bits of the noise. Only letters and digits come out, so the
    // boundary can stand unquoted in the content type.
    const int a = n & 7;
    boundary.push_back(char((a & 1) != 0 ? 'D' + a : 'a' + a));
    boundary.push_back(char((a & 2) != 0 ? 'F' + a : 'e' + a));
    boundary.push_back(char('0' + a));
    n >>= 3;
  }
  return boundary;
}

std::string makeContentType(const std::string& boundary) { return "multipart/form-data; boundary=" + boundary; }

std::string escapeHeaderName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '"') {
      out += "%22";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parsePostData(std::string_view postData) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  // A start equal to the size is still a valid, empty piece; the step past end then makes it size
  // + 1 and ends the loop, for empty post data too.
  while (start <= postData.size()) {
    std::size_t end = postData.find('&', start);
    if (end == std::string_view::npos) end = postData.size();
    const std::string_view piece = postData.substr(start, end - start);
    const std::size_t equals = piece.find('=');
    if (equals != std::string_view::npos) {
      // Decoding comes after the splitting, so an escaped "%26" or "%3D" ends up as data and not
      // as a separator. "x=1&y=&z=2=3" gives (x, 1) and (z, 2=3).
      std::string name = urlDecode(piece.substr(0, equals));
      std::string value = urlDecode(piece.substr(equals + 1));
      if (!name.empty() && !value.empty()) out.emplace_back(std::move(name), std::move(value));
    }
    start = end + 1;
  }
  return out;
}

std::string makeMultipartHead(const std::string& boundary, std::string_view fileName, std::string_view fieldName,
                              std::string_view postData) {
  const std::string name = escapeHeaderName(fileName);
  std::string head = "--" + boundary + "\r\n";
  head += "Content-Disposition: form-data; name=\"Filename\"\r\n\r\n";
  head += name;
  // The "--" of the next delimiter is written already here, so each following part, a variable's
  // or the file's, starts with the bare boundary.
  head += "\r\n--";
  for (const auto& [variable, value] : parsePostData(postData)) {
    head += boundary + "\r\n";
    head += "Content-Disposition: form-data; name=\"" + escapeHeaderName(variable) + "\"\r\n\r\n";
    head += value;
    head += "\r\n--";
  }
  head += boundary + "\r\n";
  head += "Content-Disposition: form-data; name=\"" + escapeHeaderName(fieldName) + "\"; ";
  head += "filename=\"" + name + "\"\r\n";
  head += "Content-Type: application/octet-stream\r\n\r\n";
  return head;
}

std::string makeMultipartTail(const std::string& boundary) {
  // The leading CR LF ends the file's bytes and belongs to the delimiter, not to the file. The
  // "--" after the last boundary marks the end of the whole body.
  return "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"Upload\"\r\n\r\nSubmit Query\r\n--" +
         boundary + "--";
}

// Fills out while it parses, and the comparison with the player's parser comes last, so out may
// hold values even when the result is false; use it only on true.
bool parseUploadURL(const std::string& url, UploadTarget& out) {
  const std::size_t colon = url.find("://");
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) c = char(c | 0x20);
  if (scheme != "http" && scheme != "https") return false;
  out.secure = scheme == "https";
  const std::size_t start = colon + 3;
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string::npos) end = url.size();
  std::string authority = url.substr(start, end - start);
  if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  std::string host = authority;
  std::int32_t port = 0;
  const std::size_t bracket = authority.rfind(']');
  const std::size_t portColon = authority.rfind(':');
  // A colon inside brackets belongs to an IPv6 address: in "[::1]" the last colon is before the
  // bracket and no port is read, in "[::1]:8080" it is after it and the host is "[::1]".
  if (portColon != std::string::npos && (bracket == std::string::npos || portColon > bracket)) {
    host = authority.substr(0, portColon);
    const std::string digits = authority.substr(portColon + 1);
    // Five digits keep the sum at 99999 or less, so it cannot overflow before the range check
    // below.
    if (digits.empty() || digits.size() > 5) return false;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      port = port * 10 + (c - '0');
    }
    if (port > 65535) return false;
  }
  if (host.empty()) return false;
  for (unsigned char c : host) {
    if (c <= ' ' || c == 0x7f) return false;
  }
  out.host = host;
  // An explicit port 0 counts as no port and takes the scheme's default.
  out.port = port != 0 ? port : (out.secure ? 443 : 80);
  std::string path = url.substr(end);
  if (const std::size_t hash = path.find('#'); hash != std::string::npos) path.erase(hash);
  if (path.empty() || path[0] != '/') path.insert(0, "/");
  for (unsigned char c : path) {
    if (c <= ' ' || c == 0x7f) return false;
  }
  out.path = path;
  // The access check reads the URL's host and port with the player's own
  // parser; a URL it reads as another server ("http://h#.example.com/",
  // "http://h:x:25/") is refused, so the request goes only where the check
  // looked.
  UrlResolution checked;
  checked.resolve(url.c_str(), nullptr, false);
  const char* checkedHost = checked.getHost();
  if (checkedHost == nullptr || strcasecmp(checkedHost, out.host.c_str()) != 0 || checked.serverPort() != out.port)
    return false;
  return true;
}


bool isValidMethod(std::string_view method) { return method.size() <= 16 && isToken(method); }

std::vector<std::pair<std::string, std::string>> parseHeaderText(std::string_view text, std::int32_t* refused) {
  static constexpr const char* kOwnHeaders[] = {"Host",       "Content-Length", "Content-Type", "Transfer-Encoding",
                                                "Connection", "Expect"};
  std::vector<std::pair<std::string, std::string>> out;
  std::int32_t refusedCount = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    // Only the CR LF pair separates lines. A lone CR or LF stays inside its line, where the token
    // or value check refuses it.
    std::size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // May step past the end of the text after the last line, which the loop condition allows for.
    start = end + 2;
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    bool ok = colon != std::string_view::npos && isToken(line.substr(0, colon));
    std::string_view value = ok ? line.substr(colon + 1) : std::string_view();
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    for (char c : value) {
      if (c == '\r' || c == '\n' || c == '\0') ok = false;
    }
    if (ok) {
      // The copy gives strcasecmp its terminating NUL; the token check has already ruled out a NUL
      // inside the name.
      const std::string name(line.substr(0, colon));
      for (const char* own : kOwnHeaders) {
        if (strcasecmp(own, name.c_str()) == 0) ok = false;
      }
    }
    if (!ok) {
      ++refusedCount;
      continue;
    }
    out.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  if (refused != nullptr) *refused = refusedCount;
  return out;
}

std::string downloadDefaultName(std::string_view url, std::string_view given) {
  if (!given.empty()) return std::string(given);
  std::string_view path = url.substr(0, url.find('?'));
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// An empty name passes. Bytes are compared unsigned, so those of UTF-8 characters from 128 up are
// not taken for control characters.
bool isValidFileName(std::string_view name) {
  for (unsigned char c : name) {
    if (c < 32) return false;
    if (std::string_view("/\\:*?\"<>%|").find(char(c)) != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace filereference
