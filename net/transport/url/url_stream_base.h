// net/transport/url/url_stream_base.h: URLStreamBase, the network URL stream
// every script-started load goes through (data streams, sounds, loaders,
// sendToURL), and the start of such a load: a request whose texts the
// script layer has already taken out of its URLRequest object
// (ScriptURLRequest) is checked and stored on the stream, with the
// stream-security record of the load and the login credentials found for
// its host. The stream is started later (at once or by the player's queue).
//
// Security decisions a stream asks for find it again through its
// asynchronous-operation id, never through a pointer: a decision that
// answers after the stream was destroyed is dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/transport/url/platform_url_stream.h"

class CorePlayer;
class ScriptSecurityContext;
class SecurityCallbackData;

// What a load takes of a script URLRequest, read once when the load starts.
struct ScriptURLRequest {
  std::string url;  // resolved, with the GET query
  // The body; none when the request sends none.
  std::optional<std::vector<std::uint8_t>> body;
  // The header block (content type first); none without request headers.
  std::optional<std::string> headerBlock;
  // The request's own content type, read once for the header block; none
  // when it was null. What goes out is the block's first line: a
  // "Content-Type" request header takes the request's place there.
  std::optional<std::string> contentType;
  bool customContentType = false;
  std::string method = "GET";
  std::string userAgent;
  bool manageCookies = true;
  bool followRedirects = true;
  bool useCache = true;
  bool cacheResponse = true;
  double idleTimeout = 0;
  bool authenticate = true;
  bool synchronous = false;
  bool applicationSandbox = false;
  // The load's requested URL when a cached file replaces it (digest mode).
  std::optional<std::string> requestedURL;
  std::int32_t swfVersion = 0;
  // Login credentials found for the host (an empty user sends none).
  std::string userName;
  std::string password;
};

class URLStreamBase : public PlatformURLStream {
 public:
  // Refusals of loadURLRequest.
  enum class LoadRefusal : std::int32_t {
    kNone = 0,
    // The method or user agent holds a character outside 0x20-0x7E (CR and
    // LF would split the request line or add headers).
    kBadHeaderText = 2096,
  };

  using PlatformURLStream::PlatformURLStream;
  ~URLStreamBase() override;

  // Stores the request on the stream (it does not start it). securityKind
  // 0 gives the load no stream-security record; callers pass 1 (URLStream),
  // 2 (Sound), 6 (sendToURL) or a loader's kind. On a refusal nothing is
  // stored and refusedText names the offending text.
  LoadRefusal loadURLRequest(const ScriptURLRequest& request, std::int32_t securityKind,
                             ScriptSecurityContext* securityContext, CorePlayer* player,
                             std::string* refusedText = nullptr);

  // The header names of the stream's header block (its lines but the
  // first); empty when it has none.
  [[nodiscard]] std::vector<std::string> requestHeaderNames() const;

  // The answer to a decision asked through securityDecisionCallback; the
  // base does nothing.
  virtual void onSecurityDecision(SecurityCallbackData* decision, bool allowed) {}
  // The completion a stream hands to a pending decision: it finds the
  // stream by id among manager's operations and calls onSecurityDecision.
  static void securityDecisionCallback(ASyncManager& manager, std::int32_t streamId, SecurityCallbackData* decision,
                                       bool allowed);

  // The custom-content-type flag of the stored header block.
  [[nodiscard]] bool customContentType() const { return m_contentTypeWithoutBody; }
};

// Credentials a script stored for a host: the entry under "host:port",
// else (ports 80 and 443 only) under the host alone.
class LoginCredentialStore {
 public:
  virtual ~LoginCredentialStore() = default;
  // The entry's user and password; false when there is none.
  virtual bool find(const std::string& key, std::string& user, std::string& password) = 0;
};
[[nodiscard]] bool lookupLoginCredentials(LoginCredentialStore& store, const UrlResolution& url, std::string& user,
                                          std::string& password);
