// player/core/core_player_urls.cpp: the player's URL resolution against its
// movies and the reduction of URLs to comparable domains, on which the
// security decisions and the per-domain settings rest.
#include <cctype>
#include <cstring>
#include <strings.h>

#include "player/core/core_player.h"
#include "player/core/script_security_context.h"

namespace {

// The schemes whose host urlToDomain reduces directly.
constexpr const char* kUrlDomainPrefixes[] = {"http://", "https://", "ftp://", "rtmp://", nullptr};

// The length of the known prefix the text starts with (ASCII case ignored),
// 0 when none; xmlSocket admits "xmlsocket://" as well.
std::size_t urlDomainPrefixLength(const std::string& text, bool xmlSocket) {
  for (const char* const* prefix = kUrlDomainPrefixes; *prefix != nullptr; ++prefix) {
    const std::size_t n = std::strlen(*prefix);
    if (text.size() >= n && strncasecmp(text.c_str(), *prefix, n) == 0) return n;
  }
  constexpr const char* kXmlSocket = "xmlsocket://";
  const std::size_t n = std::strlen(kXmlSocket);
  if (xmlSocket && text.size() >= n && strncasecmp(text.c_str(), kXmlSocket, n) == 0) return n;
  return 0;
}

}  // namespace

void CorePlayer::resolveMovieURL(UrlResolution& out, const char* url, ScriptSecurityContext* context, bool join) {
  if (context != nullptr && !m_resolveAgainstRoot && context->effectiveURL() != nullptr) {
    UrlResolution base;
    base.resolve(context->effectiveURL(), nullptr, true);
    resolveWithBase(out, url, base, true);
    return;
  }
  if (!m_baseURL.empty()) {
    if (m_baseURL == ".") {
      resolveWithBase(out, url, m_movieURL, true);
      return;
    }
    UrlResolution base;
    base.resolve(m_baseURL.c_str(), nullptr, true);
    resolveWithBase(out, url, base, true);
    return;
  }
  resolveWithBase(out, url, m_movieURL, join);
}

void CorePlayer::resolveWithBase(UrlResolution& out, const char* url, const UrlResolution& base, bool join) {
  UrlResolution special;
  if (resolveSpecialURL(special, url)) {
    out = special;
    return;
  }
  out.resolve(url, &base, join);
}

ScriptPlayer* CorePlayer::findMovieByURL(const char* url, ScriptSecurityContext* context) {
  UrlResolution resolved;
  resolveMovieURL(resolved, url, context, false);
  if (resolved.isEmpty() || m_movies == nullptr) return nullptr;
  const std::int32_t count = m_movies->movieCount();
  for (std::int32_t i = 0; i < count; ++i) {
    const char* movieURL = m_movies->movieURL(i);
    if (movieURL != nullptr && strcasecmp(movieURL, resolved.m_url.c_str()) == 0) return m_movies->movieAt(i);
  }
  return nullptr;
}

namespace {

// A URL without a host (no scheme, a scheme the player does not know, a web
// URL with an empty authority) keeps its whole text as its domain: an empty
// domain would make all such URLs, whatever they name, one domain. A network
// path to a public numeric address ("//203.0.113.5/x") is reduced as the web
// URL of that address. True when the URL was reduced to a host.
bool reduceUrlToDomain(std::string& url, bool exact) {
  std::size_t start = urlDomainPrefixLength(url, true);
  if (start == 0) {
    UrlResolution parsed;
    parsed.resolve(url.c_str(), nullptr, false);
    if (parsed.m_protocol != UrlResolution::kNetworkPath || parsed.m_host.length() == 0) return false;
    std::string web = std::string("http://") + parsed.m_host.c_str() + "/";
    if (!reduceUrlToDomain(web, exact)) return false;
    url = web;
    return true;
  }
  // The host is the one the transport connects to. The authority ends at
  // the path, the query or the fragment: text behind a '?' or '#' never
  // reaches the server, so it must not lend the URL another domain
  // ("http://2130706433#.victim.com/" is a request to 127.0.0.1). A
  // backslash ends nothing there, and user information runs to the last
  // '@': "http://evil.com\@victim.com/" is a request to victim.com.
  std::string host = url.substr(start);
  const std::size_t end = host.find_first_of("/?#");
  if (end != std::string::npos) host.erase(end);
  const std::size_t at = host.rfind('@');
  if (at != std::string::npos) host.erase(0, at + 1);
  // No server is named with a backslash: the transport refuses such a host,
  // so it is no host of any domain.
  if (host.find('\\') != std::string::npos) return false;
  // A port: digits at the end preceded by ':'.
  std::size_t digits = host.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(host[digits - 1])) != 0) --digits;
  if (digits < host.size() && digits > 0 && host[digits - 1] == ':') host.erase(digits - 1);

  bool hasLetter = false, hasPercent = false;
  std::int32_t dots = 0;
  std::size_t leftmostDot = std::string::npos;
  for (std::size_t i = host.size(); i-- > 0;) {
    const char c = host[i];
    if (std::isalpha(static_cast<unsigned char>(c)) != 0) hasLetter = true;
    if (c == '%') hasPercent = true;
    if (c != '.') continue;
    if (i + 1 == host.size()) {
      host.pop_back();  // the root label's dot
      continue;
    }
    ++dots;
    leftmostDot = i;
  }
  if (host.empty()) return false;
  // An address names one host, whatever letters it holds: an IPv6 literal,
  // or an IPv4 address in any form the transport reads ("0x7f.0.0.1"),
  // whose last part, unlike a top-level domain, starts with a digit.
  const std::size_t lastDot = host.rfind('.');
  const char lastLabel = host[lastDot == std::string::npos ? 0 : lastDot + 1];
  const bool address = host.front() == '[' || std::isdigit(static_cast<unsigned char>(lastLabel)) != 0;
  if (dots < 2 || !hasLetter || hasPercent || exact || address) {
    url = host;
    return true;
  }
  url = host.substr(leftmostDot + 1);
  return true;
}

}  // namespace

void CorePlayer::urlToDomain(std::string& url, bool exact) { static_cast<void>(reduceUrlToDomain(url, exact)); }

// A whole text kept for want of a host never equals a host, even when it
// reads like one (a path "victim.com" is no web URL of victim.com).
bool CorePlayer::sameDomain(const char* urlA, const char* urlB, bool exact) {
  if (urlA == nullptr || urlB == nullptr) return false;
  std::string a = urlA, b = urlB;
  const bool hostA = reduceUrlToDomain(a, exact);
  const bool hostB = reduceUrlToDomain(b, exact);
  return hostA == hostB && strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool CorePlayer::urlInDomainOf(const char* url, const char* otherURL, bool exact) {
  if (url == nullptr) return false;
  const std::string text = url;
  if (urlDomainPrefixLength(text, false) == 0) {
    UrlResolution parsed;
    parsed.resolve(url, nullptr, false);
    if (parsed.m_protocol != UrlResolution::kNetworkPath) return false;
  }
  return sameDomain(url, otherURL, exact);
}

ScriptSecurityContext* CorePlayer::getPageContext(std::int32_t& status, bool exact) {
  std::string pageURL;
  status = getPageURL(pageURL, exact);
  if (status != 0) return nullptr;
  UrlResolution parsed;
  parsed.resolve(pageURL.c_str(), nullptr, false);
  return securityContextForURL(parsed);
}
