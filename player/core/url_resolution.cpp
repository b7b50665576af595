// player/core/url_resolution.cpp: parsing and resolving URL records.
#include "player/core/url_resolution.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace {

bool urlIsSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

// The scheme of the text in lower case, or empty. A single letter before ':'
// is a drive letter, not a scheme.
std::string urlSchemeOf(const std::string& text) {
  if (text.empty() || std::isalpha(static_cast<unsigned char>(text[0])) == 0) return {};
  std::size_t i = 1;
  while (i < text.size() && urlIsSchemeChar(text[i])) ++i;
  if (i >= text.size() || text[i] != ':' || i == 1) return {};
  std::string scheme = text.substr(0, i);
  for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

bool urlIsHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_' || c == '%' ||
         c == '[' || c == ']' || c == ':';
}

// Removes "." segments and folds ".." with the segment before it; a ".."
// at the root is dropped.
std::string urlFoldDotSegments(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  const bool absolute = !path.empty() && path[0] == '/';
  if (absolute) start = 1;
  bool trailingSlash = false;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(start, end - start);
    trailingSlash = end < path.size() || segment == "." || segment == "..";
    if (segment == "..") {
      if (!out.empty()) out.pop_back();
    } else if (segment != ".") {
      if (!(segment.empty() && end == path.size())) out.push_back(segment);
    }
    start = end + 1;
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += '/';
    result += out[i];
  }
  if (trailingSlash && !out.empty()) result += '/';
  return result;
}

// The text before the first '?' or '#'.
std::string urlWithoutQuery(const std::string& text) { return text.substr(0, text.find_first_of("?#")); }

// Splits text into the path and what follows it ('?' or '#' onwards).
void urlSplitQuery(const std::string& text, std::string& path, std::string& rest) {
  const std::size_t at = text.find_first_of("?#");
  path = text.substr(0, at);
  rest = at == std::string::npos ? std::string() : text.substr(at);
}

// Fills the record from absolute text (or a local path).
void urlParseAbsolute(UrlResolution& r, const std::string& text) {
  r.m_url = text;
  r.m_host.clear();
  r.m_path.clear();
  r.m_port = 0;
  r.m_correctHost = false;
  r.m_correctPort = true;
  r.m_scheme = urlSchemeOf(text);
  r.m_protocol = urlProtocolOfScheme(r.m_scheme);
  if (r.m_scheme.empty() || r.m_protocol == UrlResolution::kLocalPath) {
    r.m_protocol = UrlResolution::kLocalPath;
    r.m_path = urlWithoutQuery(text);
    return;
  }
  std::size_t at = r.m_scheme.size() + 1;
  if (text.compare(at, 2, "//") != 0) {
    // "app:/x", "mailto:x": no authority.
    r.m_path = urlWithoutQuery(text.substr(at));
    return;
  }
  at += 2;
  const std::size_t hostEnd = std::min(text.find_first_of("/?#", at), text.size());
  std::string authority = text.substr(at, hostEnd - at);
  const std::size_t userEnd = authority.rfind('@');
  if (userEnd != std::string::npos) authority.erase(0, userEnd + 1);
  const std::size_t bracket = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    const std::string port = authority.substr(colon + 1);
    authority.erase(colon);
    std::int64_t value = 0;
    bool digits = !port.empty() && port.size() <= 5;
    // At most five digits are read: a longer text is no port and must not
    // overflow the value.
    for (std::size_t i = 0; digits && i < port.size(); ++i) {
      if (std::isdigit(static_cast<unsigned char>(port[i])) == 0) digits = false;
      value = value * 10 + (port[i] - '0');
    }
    r.m_correctPort = digits && value >= 1 && value <= 65535;
    r.m_port = r.m_correctPort ? std::int32_t(value) : 0;
  }
  for (char& c : authority) c = char(std::tolower(static_cast<unsigned char>(c)));
  r.m_host = authority;
  r.m_correctHost = !authority.empty();
  for (char c : authority) {
    if (!urlIsHostChar(c)) r.m_correctHost = false;
  }
  r.m_path = urlWithoutQuery(text.substr(hostEnd));
}

}  // namespace

std::int32_t urlProtocolOfScheme(const std::string& scheme) {
  if (scheme == "http" || scheme == "https") return UrlResolution::kHttp;
  if (scheme == "ftp") return UrlResolution::kFtp;
  if (scheme == "file") return UrlResolution::kFile;
  if (scheme.compare(0, 4, "rtmp") == 0 || scheme == "rtmfp") return UrlResolution::kRtmp;
  if (scheme == "app") return UrlResolution::kApp;
  if (scheme == "app-storage") return UrlResolution::kAppStorage;
  return UrlResolution::kLocalPath;
}

std::string UrlResolution::origin() const {
  if (m_scheme.empty() || m_protocol == kLocalPath) return {};
  const std::size_t at = m_scheme.size() + 1;
  if (m_url.compare(at, 2, "//") != 0) return m_url.substr(0, at);
  const std::size_t hostEnd = std::min(m_url.find_first_of("/?#", at + 2), m_url.size());
  return m_url.substr(0, hostEnd);
}

void UrlResolution::resolve(const char* text, const UrlResolution* base, bool join) {
  std::string input = text != nullptr ? text : "";
  // Leading blanks are never part of a URL.
  const std::size_t first = input.find_first_not_of(" \t\r\n");
  input.erase(0, first == std::string::npos ? input.size() : first);
  if (input.empty() && base == nullptr) {
    *this = UrlResolution{};
    return;
  }
  if (base == nullptr || base->isEmpty() || !urlSchemeOf(input).empty()) {
    urlParseAbsolute(*this, input);
    return;
  }
  std::string resolved;
  if (input.compare(0, 2, "//") == 0 && !base->m_scheme.empty()) {
    resolved = base->m_scheme + ":" + input;
  } else if (input.empty() || input[0] == '#') {
    resolved = base->m_url.substr(0, base->m_url.find('#')) + input;
  } else if (input[0] == '?') {
    resolved = urlWithoutQuery(base->m_url) + input;
  } else {
    std::string path, rest;
    urlSplitQuery(input, path, rest);
    if (path[0] != '/') {
      const std::size_t slash = base->m_path.rfind('/');
      path = (slash == std::string::npos ? std::string() : base->m_path.substr(0, slash + 1)) + path;
    }
    if (join) path = urlFoldDotSegments(path);
    resolved = base->origin() + path + rest;
  }
  urlParseAbsolute(*this, resolved);
}
