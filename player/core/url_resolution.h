// player/core/url_resolution.h: UrlResolution, the parsed form of every URL
// the runtime loads, compares or checks (scheme kind, host as written and
// without user information, ports, path), and the free functions the
// transport uses on URL text: joining to a base, local paths to "file:" URLs
// and back, dot segments, root escapes, default ports and the comparison
// form. The player core resolves and reduces these records
// (core_player_urls.cpp); the network layer above embeds them in its streams
// and security records. All text is 8-bit, scheme prefixes compare ignoring
// ASCII case, and parsing never fails: text with no known scheme keeps the
// record's kind and becomes its path.
#pragma once

#include <cstdint>

#include "player/core/sprax_string.h"

struct UrlResolution {
  // m_protocol values.
  enum Protocol : std::int32_t {
    kHttp = 0,         // "http://" and "https://"
    kFtp = 1,          // "ftp://"
    kFile = 2,         // "file://"; also the kind of a fresh record
    kRtmp = 3,         // "rtmp://", "rtmpt://", "rtmps://", "rtmfp://"
    kNetworkPath = 4,  // two slashes or backslashes, then a public numeric address
    kApp = 5,          // "app:/"
    kAppStorage = 6,   // "app-storage:/"
  };

  // Rebuilds the record from text: with a base the record takes the base's
  // kind first and, with join, the text joined to the base's URL (joinURL);
  // then parse. A null text is taken as empty; a join that cannot allocate
  // leaves the URL empty.
  void resolve(const char* text, const UrlResolution* base, bool join);
  // Fills every field from m_url (after dropping "jar:" prefixes).
  void parse();
  // The record of a local path or URL text (convertPathToURL, then parse).
  void setFromPath(const char* path, bool utf8, bool keepQueryChars);

  // Kinds other than file: parsing stored a host (possibly empty). File
  // kind: the text starts with "file://", two backslashes or a drive letter.
  [[nodiscard]] bool isAbsolute() const;
  // The server's host: m_correctHost for web and ftp URLs, else m_host; ""
  // when the record has none.
  [[nodiscard]] const char* getHost() const;
  // The port the connection goes to. Web and ftp URLs: the port written
  // behind m_correctHost, else the scheme's (80, 443, 21); a port in the
  // user information ("http://u:25@h/") is none. Other kinds: m_port.
  [[nodiscard]] std::int32_t serverPort() const;
  // Web URLs only: out becomes "scheme://authority/" of this URL; false for
  // other kinds or text without a scheme and authority.
  bool getServerRootURL(UrlResolution& out) const;
  // The network form of m_url: blanks (tab, LF, CR, space) trimmed at both
  // ends and inner spaces as "%20". A new C string the caller frees with
  // Vxgc::systemFree; null when m_url has no text.
  [[nodiscard]] char* getRequestURL() const;
  // Converts m_url, m_host and m_path between UTF-8 and the system code page
  // (m_correctHost stays); markDone records it in m_formatConversionDone.
  void convertToCodePage(bool markDone);
  void convertFromCodePage(bool markDone);

  // No URL text (a fresh record, or a failed join).
  [[nodiscard]] bool isEmpty() const { return m_url.length() == 0; }

  SpraxString m_url;          // the text as parsed, "jar:" prefixes dropped
  SpraxString m_host;         // after "scheme://" up to the first ':' or '/' (an IPv6 literal whole), user information included
  SpraxString m_correctHost;  // web and ftp: the host without "user:pass@"
  SpraxString m_path;         // after host and port; "file:" URLs: the colon-separated path
  std::int32_t m_port = 80;   // the port written after m_host, else the scheme's default
  // The port written after m_correctHost; -1 for web and ftp URLs without
  // one (a ':' without digits writes none); other kinds keep the value their
  // scheme sets (kinds table).
  std::int32_t m_correctPort = 80;
  std::int32_t m_protocol = kFile;
  bool m_formatConversionDone = false;

 private:
  // Steps of parse.
  static const char* rtmpFamilyRest(const char* text);
  void parseAuthority(const char* rest);
  void parseFilePath(const char* rest);
  // A path of two slashes or backslashes, then a public numeric address,
  // becomes kind kNetworkPath with that address as its host.
  void parseNetworkPath();
};

// The file manager's conversion of a URL of a file kind to a native path
// (UTF-8); false when the URL names none.
using UrlToFilePathConverter = bool (*)(const char* url, SpraxString& path);

// rel joined to base: rel whole when it has a scheme (a ':' in its first
// segment) or starts with two backslashes; "/..." replaces the base's path;
// otherwise, for an absolute base, the base's last segment (and one more per
// leading "../") is replaced, else rel is appended behind a '/'. A new C
// string (Vxgc::systemAlloc) the caller frees; null when memory runs out.
[[nodiscard]] char* joinURL(const char* base, const char* rel, bool baseIsAbsolute);
// A local path as a "file:" URL: URL texts of the known schemes unchanged,
// text without ':' or a leading '\' behind "file://", anything else behind
// "file:///" with ':' as '/' and every byte but letters, digits, '.', bytes
// of 128 and above (and with keepQueryChars '?', '=', '&') as %XX.
void convertPathToURL(const char* text, SpraxString& out, bool utf8, bool keepQueryChars);
// Folds ".." segments (also written with "%2E") of the part after "://";
// the query stays in the last segment. False, with out emptied, for null
// text, text without "://", more than 99 segments or a ".." that would
// remove the host.
bool normalizeDotSegments(const char* text, SpraxString& out);
// Whether the path climbs above its root, counting '.', "%2E", "%u002E" and
// "%C0%AE" as dots and '/', '\', "%2F" and "%5C" as separators. Strict:
// any ".." segment is an escape, and a '?' ends the path.
[[nodiscard]] bool pathEscapesRoot(const char* text, bool strict);
// Copies text with "%2E" as '.' and "%2F" as '/' (either case).
void decodeDotAndSlashEscapes(const char* text, SpraxString& out);
// A URL's local path: a "file:" URL loses its scheme and host (and with
// decodeEscapes its %XX escapes), another URL goes through the converter
// (null: none maps); one trailing '/' dropped. False when out is missing or
// url is null or empty (out emptied).
bool convertURLToFilePath(UrlToFilePathConverter converter, const char* url, SpraxString* out, bool lowerCase,
                          bool decodeEscapes);
// The comparison form: query and fragment dropped, the scheme part lower
// case, '\' as '/' outside a leading "\\" or drive, runs of separators
// reduced to one. False (out empty) for null text.
bool normalizeURLForComparison(const char* text, SpraxString& out);
// "http://" URLs written with ":80" and "https://" URLs with ":443" lose
// that port; any other text is copied.
void stripDefaultPort(const char* text, SpraxString& out);
