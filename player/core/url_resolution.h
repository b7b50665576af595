// player/core/url_resolution.h: UrlResolution, a URL split into the parts the
// player's decisions read (scheme kind, host, port, path), and its resolution
// against a base URL. The player core compares and reduces these records
// (core_player_urls.cpp); the network layer above owns the streams that load
// them. The record owns its strings. Parsing never fails: text that names no
// known scheme is kept as a local path (kind 4) with no host.
#pragma once

#include <cstdint>
#include <string>

struct UrlResolution {
  // m_protocol values.
  enum Protocol : std::int32_t {
    kNone = -1,       // nothing parsed yet
    kHttp = 0,        // "http:" and "https:"
    kFtp = 1,         // "ftp:"
    kFile = 2,        // "file:"
    kRtmp = 3,        // the RTMP family ("rtmp:", "rtmps:", "rtmpt:", "rtmfp:", ...)
    kLocalPath = 4,   // text without a scheme (or with one the player does not know)
    kApp = 5,         // "app:/"
    kAppStorage = 6,  // "app-storage:/"
  };

  // Parses absolute text; relative text is resolved against base (none:
  // taken as it is). With join, a relative path is joined to the directory of
  // the base's path and its "." and ".." segments are folded; without it the
  // path keeps its segments.
  void resolve(const char* text, const UrlResolution* base, bool join);
  // Empty text, or nothing parsed.
  [[nodiscard]] bool isEmpty() const { return m_url.empty(); }
  // The scheme, host and port part ("http://a.b:8080"); empty for a local path.
  [[nodiscard]] std::string origin() const;

  std::string m_url;  // the whole URL as resolved
  std::string m_host;  // lower case; empty when the scheme has none
  bool m_correctHost = false;  // the host is present and made of host characters only
  std::string m_path;  // from the first '/' after the host, without query or fragment
  std::int32_t m_port = 0;  // 0 when the URL names none
  bool m_correctPort = true;  // false when the text after ':' is not a port number (1..65535)
  std::int32_t m_protocol = kNone;
  bool m_formatConversionDone = false;  // not used by the core; kept for the network layer
  std::string m_scheme;  // lower case, without ':'
};

// The scheme kind of a lower-case scheme name, kLocalPath for unknown ones.
[[nodiscard]] std::int32_t urlProtocolOfScheme(const std::string& scheme);
