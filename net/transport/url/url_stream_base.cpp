// net/transport/url/url_stream_base.cpp: the start of a script-started load.
#include "net/transport/url/url_stream_base.h"

#include <strings.h>

#include "net/transport/url/url_stream_security.h"
#include "player/core/security_decisions.h"

namespace {

// Accepts bytes 0x20 to 0x7E, so tabs, line breaks, DEL and non-ASCII bytes are refused; empty
// text passes.
bool isPrintableText(const std::string& text) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E) return false;
  }
  return true;
}

}  // namespace

URLStreamBase::~URLStreamBase() = default;

// Prepares the stream through setup but does not start it. A refusal returns before any member
// changes, with the offending text in refusedText when the caller passed one.
URLStreamBase::LoadRefusal URLStreamBase::loadURLRequest(const ScriptURLRequest& request, std::int32_t securityKind,
                                                          ScriptSecurityContext* securityContext, CorePlayer* player,
                                                          std::string* refusedText) {
  // The method and the user agent go into the request line and a header
  // as they are: a line break in either would forge headers or requests.
  for (const std::string* text : {&request.method, &request.userAgent}) {
    if (!isPrintableText(*text)) {
      if (refusedText != nullptr) *refusedText = *text;
      return LoadRefusal::kBadHeaderText;
    }
  }

  // The text and body fields set below point into the request's own storage, so the request must
  // stay alive and unchanged until setup has returned.
  URLStream::Request stored;
  stored.url.resolve(request.url.c_str(), nullptr, false);
  if (request.body && !request.body->empty()) {
    stored.body = request.body->data();
    stored.bodyLength = std::uint32_t(request.body->size());
  }
  stored.requestHeaders = request.headerBlock ? request.headerBlock->c_str() : nullptr;
  stored.contentURL = request.requestedURL ? request.requestedURL->c_str() : nullptr;
  stored.swfVersion = request.swfVersion;
  stored.method = request.method.c_str();
  stored.userAgent = request.userAgent.c_str();
  stored.manageCookies = request.manageCookies;
  stored.followRedirects = request.followRedirects;
  stored.useCache = request.useCache;
  stored.cacheResponse = request.cacheResponse;
  stored.idleTimeout = request.idleTimeout;
  stored.authenticate = request.authenticate;
  stored.synchronous = request.synchronous;
  stored.reportStatus = request.applicationSandbox;

  // The stream owns its security record: one from an earlier call is deleted first, and kind 0
  // leaves none.
  delete m_security;
  m_security = securityKind != 0 ? new UrlStreamSecurity(player, securityContext, securityKind) : nullptr;
  setup(stored);
  m_contentTypeWithoutBody = request.customContentType;
  // A password counts only together with a user name; without one, both members keep what they
  // held.
  if (!request.userName.empty()) {
    m_userName = request.userName;
    m_password = request.password;
  }
  return LoadRefusal::kNone;
}

// Names come back in block order, duplicates included. Reading starts after the first line break,
// so "\r\nA: 1\r\nB: 2" gives A and B, while text ahead of that break is skipped.
std::vector<std::string> URLStreamBase::requestHeaderNames() const {
  std::vector<std::string> names;
  if (!m_requestHeaders) return names;
  const std::string& block = *m_requestHeaders;
  std::size_t line = block.find("\r\n");
  while (line != std::string::npos) {
    const std::size_t start = line + 2;
    const std::size_t end = block.find("\r\n", start);
    const std::string text = block.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::size_t colon = text.find(':');
    // Drops blank lines, lines without a colon and lines that start with one.
    if (colon != std::string::npos && colon > 0) names.push_back(text.substr(0, colon));
    line = end;
  }
  return names;
}

// The decision finds its stream by id, not by pointer, so an answer for an id the manager no
// longer knows is dropped.
void URLStreamBase::securityDecisionCallback(ASyncManager& manager, std::int32_t streamId,
                                             SecurityCallbackData* decision, bool allowed) {
  auto* stream = dynamic_cast<URLStreamBase*>(manager.findByID(streamId));
  if (stream != nullptr) stream->onSecurityDecision(decision, allowed);
}

// Writes user and password only on success; on false the caller's values stand.
bool lookupLoginCredentials(LoginCredentialStore& store, const UrlResolution& url, std::string& user,
                            std::string& password) {
  const char* host = url.getHost();
  if (host == nullptr || *host == 0) return false;
  const std::int32_t port = url.serverPort();
  std::string entryUser, entryPassword;
  bool found = store.find(std::string(host) + ":" + std::to_string(port), entryUser, entryPassword);
  // Entries under the bare host serve ports 80 and 443 only, after "host:port" has missed: port
  // 8080 needs its own "host:8080" entry.
  if (!found && (port == 80 || port == 443)) found = store.find(host, entryUser, entryPassword);
  if (!found) return false;
  user = entryUser;
  password = entryPassword;
  return true;
}
