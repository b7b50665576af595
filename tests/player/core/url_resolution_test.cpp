// Tests of the URL record (parsing, resolution against a base, the network
// path kind) and of the free functions on URL text.
#include "player/core/url_resolution.h"

#include <gtest/gtest.h>

#include <string>

#include "gc/system_alloc.h"
#include "platform/host/host_settings.h"

namespace {

// Marks a null c_str() in the expected columns, so a table can tell a field that was never set
// from one set to the empty string.
constexpr const char* kAbsent = "<absent>";

// Null has to be tested first, since building a std::string from a null pointer is undefined.
std::string urlText(const SpraxString& s) { return s.c_str() != nullptr ? s.c_str() : kAbsent; }

// Takes a C string from the system allocator; null shows as kAbsent.
std::string takeJoined(char* text) {
  if (text == nullptr) return kAbsent;
  // The text is copied before the buffer is freed. The buffer comes from the system allocator, so
  // it goes back through Vxgc::systemFree and not through delete or free.
  std::string out = text;
  Vxgc::systemFree(text);
  return out;
}

// Resolves with no base and no joining, so every field of the result comes from the text itself or
// is left from the fresh record.
UrlResolution parsed(const char* text) {
  UrlResolution r;
  r.resolve(text, nullptr, false);
  return r;
}

// Pins the starting values that later tables lean on: a text without a known scheme, such as
// "movies/intro.swf", still shows kFile and 80 for both ports because parsing leaves them alone.
TEST(UrlResolutionTest, FreshRecord) {
  const UrlResolution r;
  EXPECT_EQ(r.m_protocol, UrlResolution::kFile);
  EXPECT_EQ(r.m_port, 80);
  EXPECT_EQ(r.m_correctPort, 80);
  EXPECT_TRUE(r.m_url.isAbsent() && r.m_host.isAbsent() && r.m_correctHost.isAbsent() && r.m_path.isAbsent());
  EXPECT_FALSE(r.m_formatConversionDone);
  // A record without a URL gives null here, whereas a URL of blanks gives an allocated empty
  // string. getHost() differs: it answers "" for an absent host, so its result can go straight
  // into a string comparison.
  EXPECT_EQ(r.getRequestURL(), nullptr);
  EXPECT_STREQ(r.getHost(), "");
}

TEST(UrlResolutionTest, ParsesSchemesHostsAndPorts) {
  // port is the number read behind the first host text, or the scheme's default. correctPort is
  // the port written behind the real server: -1 means that none was written there, and 80 in the
  // app, file and plain text rows is the fresh value.
  struct Case {
    const char* text;
    std::int32_t protocol;
    const char* host;
    const char* correctHost;
    std::int32_t port;
    std::int32_t correctPort;
    const char* path;
  };
  const Case cases[] = {
      // User information stays in m_host; the real server is m_correctHost.
      {"http://u:p@srv:8080/a", UrlResolution::kHttp, "u", "srv", 0, 8080, "p@srv:8080/a"},
      {"http://user@host.org/", UrlResolution::kHttp, "user@host.org", "host.org", 80, -1, "/"},
      {"http://x/?a@b", UrlResolution::kHttp, "x", "x", 80, -1, "/?a@b"},
      {"HTTP://WWW.Example.com:8080/a?x=1", UrlResolution::kHttp, "WWW.Example.com", "WWW.Example.com", 8080, 8080,
       "/a?x=1"},
      {"http://h/x", UrlResolution::kHttp, "h", "h", 80, -1, "/x"},
      {"https://h/x", UrlResolution::kHttp, "h", "h", 443, -1, "/x"},
      {"https://h:444/x", UrlResolution::kHttp, "h", "h", 444, 444, "/x"},
      {"http://h?q", UrlResolution::kHttp, "h?q", "h?q", 80, -1, ""},  // '?' does not end a host
      {"http://h.com:99999/", UrlResolution::kHttp, "h.com", "h.com", 99999, 99999, "/"},
      {"http://h.com:8x/", UrlResolution::kHttp, "h.com", "h.com", 8, 8, "x/"},
      {"http:///a.swf", UrlResolution::kHttp, "", "", 80, -1, "/a.swf"},
      // An IPv6 literal's colons are its own; a ':' without digits writes
      // no port of the server.
      {"http://[::1]:8080/a", UrlResolution::kHttp, "[::1]", "[::1]", 8080, 8080, "/a"},
      {"http://[fe80::1%25en0]/", UrlResolution::kHttp, "[fe80::1%25en0]", "[fe80::1%25en0]", 80, -1, "/"},
      {"http://h:/a", UrlResolution::kHttp, "h", "h", 0, -1, "/a"},
      {"ftp://files.net", UrlResolution::kFtp, "files.net", "files.net", 80, -1, ""},
      {"ftp://files.net:21/pub", UrlResolution::kFtp, "files.net", "files.net", 21, 21, "/pub"},
      {"rtmp://h/app", UrlResolution::kRtmp, "h", kAbsent, -1, -1, "/app"},
      {"rtmp://h:1935/app", UrlResolution::kRtmp, "h", kAbsent, 1935, -1, "/app"},
      {"RTMFP://peer.net/app", UrlResolution::kRtmp, "peer.net", kAbsent, -1, -1, "/app"},
      {"rtmpt://media.tv:80/live", UrlResolution::kRtmp, "media.tv", kAbsent, 80, -1, "/live"},
      {"app:/initialContent", UrlResolution::kApp, kAbsent, kAbsent, -1, 80, "initialContent"},
      {"app-storage:/prefs.xml", UrlResolution::kAppStorage, kAbsent, kAbsent, -1, 80, "prefs.xml"},
      // No known scheme: the fresh record's kind, the whole text as path.
      {"movies/intro.swf", UrlResolution::kFile, kAbsent, kAbsent, 80, 80, "movies/intro.swf"},
      {"mailto:a@b.c", UrlResolution::kFile, kAbsent, kAbsent, 80, 80, "mailto:a@b.c"},
      {"", UrlResolution::kFile, kAbsent, kAbsent, 80, 80, ""},
  };
  for (const Case& c : cases) {
    const UrlResolution r = parsed(c.text);
    EXPECT_EQ(r.m_protocol, c.protocol) << c.text;
    EXPECT_EQ(urlText(r.m_host), c.host) << c.text;
    EXPECT_EQ(urlText(r.m_correctHost), c.correctHost) << c.text;
    EXPECT_EQ(r.m_port, c.port) << c.text;
    EXPECT_EQ(r.m_correctPort, c.correctPort) << c.text;
    EXPECT_EQ(urlText(r.m_path), c.path) << c.text;
    EXPECT_EQ(urlText(r.m_url), c.text) << c.text;
  }
  // getHost() prefers m_correctHost, so user information never shows as the host. RTMP records
  // have no m_correctHost, and there it falls back to m_host.
  EXPECT_STREQ(parsed("http://u:p@srv:8080/a").getHost(), "srv");
  EXPECT_STREQ(parsed("rtmp://media:1935/x").getHost(), "media");
  EXPECT_STREQ(parsed("http://u:p@[::1]:81/").getHost(), "[::1]");
  EXPECT_EQ(parsed("http://u:p@[::1]:81/").serverPort(), 81);
  EXPECT_EQ(parsed("https://h:/").serverPort(), 443);
}

// The prefix is removed repeatedly and in either case, before the scheme is read. m_url loses it
// too, so later joins and requests work on the inner URL.
TEST(UrlResolutionTest, DropsJarPrefixes) {
  const UrlResolution r = parsed("jar:JAR:http://a/b.swf");
  EXPECT_EQ(r.m_protocol, UrlResolution::kHttp);
  EXPECT_EQ(urlText(r.m_host), "a");
  EXPECT_EQ(urlText(r.m_url), "http://a/b.swf");
}

TEST(UrlResolutionTest, FileURLsBecomeColonSeparatedPaths) {
  struct Case {
    const char* text;
    const char* path;
  };
  // Each '/' becomes ':' and a single leading one is dropped, while two leading slashes both stay,
  // as "::server:x" shows. "C:/dir" gives "C::dir", the drive's own colon followed by the
  // converted slash. Escapes are decoded after the separators are converted, so "%2F" comes out as
  // a real '/' and not as a ':'.
  const Case cases[] = {
      {"file:///C|/dir/f.swf", "C::dir:f.swf"},
      {"file:///C:/dir/f.swf", "C::dir:f.swf"},
      {"file:///Volumes/disk/movie.swf", "Volumes:disk:movie.swf"},
      {"file://localhost/x/y", "x:y"},  // the host goes
      {"file://host//x", "::x"},
      {"file:////server/x", "::server:x"},
      {"file://C:/x", "C::x"},  // a drive is no host
      {"file://name", "name"},
      {"file:///a|b|c", "a:b|c"},  // only the first '|' is a drive mark
      {"file:///a%20b%2Fc", "a b/c"},
      {"file:///a%2", "a"},  // a broken escape ends the path
      {"file:///a%zzb", "a"},
      {"file:///a%00b", "a"},  // so does an escaped NUL
      {"file://", ""},
  };
  for (const Case& c : cases) {
    const UrlResolution r = parsed(c.text);
    EXPECT_EQ(r.m_protocol, UrlResolution::kFile) << c.text;
    EXPECT_EQ(urlText(r.m_path), c.path) << c.text;
    // File URLs leave the host absent and the port at its fresh value, even where the text names a
    // host such as "localhost".
    EXPECT_TRUE(r.m_host.isAbsent()) << c.text;
    EXPECT_EQ(r.m_port, 80) << c.text;
  }
}

TEST(UrlResolutionTest, DoubleByteCharactersStayWhole) {
  HostSettings settings;
  settings.systemCodePage = 932;
  // The code page applies while this object lives. It is declared after settings, so it is
  // destroyed first and never outlasts the values it was given.
  ScopedHostSettings scope(settings);
  // Under Shift-JIS 0x83 leads a character whose second byte may be '|'.
  EXPECT_EQ(urlText(parsed("file:///a\x83|b|c").m_path), "a\x83|b:c");
  // The path is a drive, a backslash and the pair 0x83 0x5C. The first backslash is escaped to
  // %5C; the second byte of the pair has the same value but belongs to the character, so both
  // bytes are copied as they are.
  SpraxString url;
  convertPathToURL("C:\\\x83\x5C", url, false, false);
  EXPECT_EQ(urlText(url), "file:///C/%5C\x83\x5C");
}

TEST(UrlResolutionTest, NetworkPathsToPublicAddresses) {
  struct Case {
    const char* text;
    std::int32_t protocol;
    const char* host;
    const char* path;
  };
  const Case cases[] = {
      {"//203.0.113.5/share/f.swf", UrlResolution::kNetworkPath, "203.0.113.5", "/share/f.swf"},
      {"\\\\203.0.113.5\\share", UrlResolution::kNetworkPath, "203.0.113.5", "\\share"},
      {"/\\//203.0.113.5", UrlResolution::kNetworkPath, "203.0.113.5", ""},
      {"//172.32.0.1/x", UrlResolution::kNetworkPath, "172.32.0.1", "/x"},
      {"//::ffff:10.0.0.1/x", UrlResolution::kNetworkPath, "::ffff:10.0.0.1", "/x"},
      // Private IPv4 networks, names and other text keep their kind.
      {"//192.168.1.2/share", UrlResolution::kFile, kAbsent, "//192.168.1.2/share"},
      {"//10.0.0.7/share", UrlResolution::kFile, kAbsent, "//10.0.0.7/share"},
      {"//172.16.0.1/share", UrlResolution::kFile, kAbsent, "//172.16.0.1/share"},
      {"//server/share", UrlResolution::kFile, kAbsent, "//server/share"},
      {"//1234/share", UrlResolution::kFile, kAbsent, "//1234/share"},
      {"//203.0.113/x", UrlResolution::kFile, kAbsent, "//203.0.113/x"},
      {"//", UrlResolution::kFile, kAbsent, "//"},
  };
  for (const Case& c : cases) {
    const UrlResolution r = parsed(c.text);
    EXPECT_EQ(r.m_protocol, c.protocol) << c.text;
    EXPECT_EQ(urlText(r.m_host), c.host) << c.text;
    EXPECT_EQ(urlText(r.m_path), c.path) << c.text;
  }
  // A file URL holding a UNC path is one too.
  const UrlResolution unc = parsed("file://\\\\203.0.113.5\\x");
  EXPECT_EQ(unc.m_protocol, UrlResolution::kNetworkPath);
  EXPECT_EQ(urlText(unc.m_host), "203.0.113.5");
  // Text resolved against a web base without joining keeps the base's kind
  // unless it is a network path.
  const UrlResolution web = parsed("http://h.com/a/b.swf");
  UrlResolution r;
  r.resolve("//203.0.113.5/x", &web, false);
  EXPECT_EQ(r.m_protocol, UrlResolution::kNetworkPath);
  // The record is reused on purpose: the kind and the host left by the network path above must
  // both be gone after this call.
  r.resolve("c.swf", &web, false);
  EXPECT_EQ(r.m_protocol, UrlResolution::kHttp);
  EXPECT_TRUE(r.m_host.isAbsent());
  // So does text against a network-path base: the kind without a host.
  const UrlResolution share = parsed("//203.0.113.5/share/");
  r.resolve("/x", &share, false);
  EXPECT_EQ(r.m_protocol, UrlResolution::kNetworkPath);
  EXPECT_TRUE(r.m_host.isAbsent());
  EXPECT_STREQ(r.getHost(), "");
  EXPECT_FALSE(r.isAbsolute());
}

// A path behind a named server never makes the address in it the URL's host.
TEST(UrlResolutionTest, PathsBehindAServerAreNoNetworkPaths) {
  for (const char* text : {"http://evil.com//203.0.113.5/x", "ftp://evil.com//203.0.113.5/x",
                           "rtmp://evil.com//203.0.113.5/x"}) {
    const UrlResolution r = parsed(text);
    EXPECT_NE(r.m_protocol, UrlResolution::kNetworkPath) << text;
    EXPECT_STREQ(r.getHost(), "evil.com") << text;
    EXPECT_EQ(urlText(r.m_path), "//203.0.113.5/x") << text;
  }
}

TEST(UrlResolutionTest, Absoluteness) {
  struct Case {
    const char* text;
    bool absolute;
  };
  // One letter followed by ':' or '|' is a drive and makes the text absolute; the digit in "1:x"
  // does not. A scheme alone is not enough either: both app schemes count as relative, which
  // decides how text is joined to them.
  const Case cases[] = {
      {"http://h/x", true},         {"http:///x", true},         {"rtmp://h/x", true},
      {"//203.0.113.5/x", true},    {"file:///x", true},         {"FILE://x", true},
      {"C:/x", true},               {"c|x", true},               {"\\\\srv\\x", true},
      {"app:/x", false},            {"app-storage:/x", false},   {"movies/a.swf", false},
      {"/abs/path", false},         {"1:x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.text).isAbsolute(), c.absolute) << c.text;
}

TEST(UrlResolutionTest, ResolvesAgainstABase) {
  UrlResolution base;
  // Joining is requested without a base, which leaves the text as it is.
  base.resolve("http://a.com:81/dir/sub/main.swf?q=2", nullptr, true);
  struct Case {
    const char* text;
    bool join;
    const char* expected;
  };
  // The base directory is "/dir/sub/": the file name and the query "?q=2" are dropped.
  // "../up.swf?v=1" takes away "sub/" and gives "/dir/up.swf?v=1". Surplus "../" steps are
  // swallowed at the root, so four of them still end at "/top.swf" and never reach the host.
  const Case cases[] = {
      {"next.swf", true, "http://a.com:81/dir/sub/next.swf"},
      {"../up.swf?v=1", true, "http://a.com:81/dir/up.swf?v=1"},
      {"../../../../top.swf", true, "http://a.com:81/top.swf"},
      {"./x/../y.swf", true, "http://a.com:81/dir/sub/./x/../y.swf"},  // only leading "../" folds
      {"/root.swf", true, "http://a.com:81/root.swf"},
      {"?z=3", true, "http://a.com:81/dir/sub/?z=3"},
      {"//other.org/p", true, "http://a.com:81//other.org/p"},  // a leading '/' is the root's
      {"  lead.swf", true, "http://a.com:81/dir/sub/  lead.swf"},  // blanks go in the request form
      {"https://b.net/abs", true, "https://b.net/abs"},
      {"../up.swf", false, "../up.swf"},  // without join the text stays as it is
  };
  for (const Case& c : cases) {
    UrlResolution r;
    r.resolve(c.text, &base, c.join);
    EXPECT_EQ(urlText(r.m_url), c.expected) << c.text;
    // Holds in the row without joining too, where the text has no scheme and the kind comes from
    // the base. https shares kHttp with http, so the absolute row fits as well.
    EXPECT_EQ(r.m_protocol, UrlResolution::kHttp) << c.text;
  }
  // The base may be the record itself.
  UrlResolution self = base;
  // The record is input and output at once, so resolve() must have read what it needs from the
  // base before it overwrites any field.
  self.resolve("other.swf", &self, true);
  EXPECT_EQ(urlText(self.m_url), "http://a.com:81/dir/sub/other.swf");
  // The text points into the record's own m_path. It must be copied before that field is replaced,
  // or the call would read a freed or changed buffer.
  self.resolve(self.m_path.c_str(), nullptr, false);
  EXPECT_EQ(urlText(self.m_url), "/dir/sub/other.swf");
}

TEST(UrlResolutionTest, AppURLsHaveNoHostToJoinBelow) {
  // "app:/" records are not absolute: a relative text goes behind the
  // whole base as behind a directory.
  UrlResolution app;
  app.resolve("app:/initialContent", nullptr, true);
  UrlResolution r;
  r.resolve("level2.swf", &app, true);
  // The last segment "initialContent" is not cut off as a file name, and a '/' is put in between,
  // just as "dir/sub" and "x.swf" join when baseIsAbsolute is false.
  EXPECT_EQ(urlText(r.m_url), "app:/initialContent/level2.swf");
  EXPECT_EQ(r.m_protocol, UrlResolution::kApp);
  EXPECT_EQ(urlText(r.m_path), "initialContent/level2.swf");
}

TEST(UrlResolutionTest, JoinsText) {
  struct Case {
    const char* base;
    const char* rel;
    // When true, whatever follows the last '/' of the base is a file name and is cut; when false,
    // the base is a directory and is kept whole.
    bool baseIsAbsolute;
    const char* expected;
  };
  const Case cases[] = {
      {"http://h/a/b.swf", "../c.swf", true, "http://h/c.swf"},
      {"http://h/a/b.swf", "/c", true, "http://h/c"},
      {"http://h/a/b.swf?x=1", "c", true, "http://h/a/c"},
      {"http://h/a/b.swf", "rtmp://x/y", true, "rtmp://x/y"},
      {"http://h/a/b.swf", "\\\\srv\\x", true, "\\\\srv\\x"},
      {"http://h/a/b.swf", ":x", true, ":x"},
      {"http://h/a/b.swf", "q?u=a:b", true, "http://h/a/q?u=a:b"},  // ':' after '?' is no scheme
      {"http://h", "c", true, "http://h/c"},                        // a '/' ends the authority
      {"http://h?x", "c", true, "http://h/c"},                      // never into the host name
      {"http://h?x/y", "c", true, "http://h/c"},
      {"http://h/", "../../c", true, "http://h/c"},
      {"dir/sub", "x.swf", false, "dir/sub/x.swf"},
      {"dir/sub/", "x.swf", false, "dir/sub/x.swf"},
      {"dir/sub", "x/", false, "dir/subx/"},
      {"dir/sub", "/x", false, "/x"},  // no root: the whole base is replaced
      {"http://h/a", "/x", false, "http://h/x"},
      {"", "x", false, "x"},
      {"http://h/a", "", true, "http://h/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(takeJoined(joinURL(c.base, c.rel, c.baseIsAbsolute)), c.expected) << c.base << " + " << c.rel;
  }
  // A null base acts like an empty one, and a null second text like "".
  EXPECT_EQ(takeJoined(joinURL(nullptr, "x", true)), "x");
  EXPECT_EQ(takeJoined(joinURL("http://h/a", nullptr, true)), "http://h/");
}

TEST(UrlResolutionTest, NormalizesDotSegments) {
  struct Case {
    const char* text;
    const char* expected;  // null: refused
  };
  const Case cases[] = {
      {"http://h/a/b/../c", "http://h/a/c"},
      {"http://h/a/.%2e/b", "http://h/b"},
      {"http://h/a/%2E%2E/b", "http://h/b"},
      {"http://h/a/./b", "http://h/a/./b"},  // one dot stays
      {"http://h/a/..", "http://h/"},
      {"http://h/a/b?x=/../..", "http://h/a/b?x=/../.."},  // the query is one segment
      {"http://h/a/...", "http://h/a/..."},
      {"http://h/../x", nullptr},
      {"http://h/a/../../x", nullptr},
      {"http://../x", nullptr},
      {"no-scheme/../x", nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Starts with old content to prove that a refusal clears the output, so a caller that ignores
    // the result cannot pick up a previous URL.
    SpraxString out("stale");
    const bool ok = normalizeDotSegments(c.text, out);
    EXPECT_EQ(ok, c.expected != nullptr) << (c.text ? c.text : "null");
    EXPECT_EQ(urlText(out), c.expected != nullptr ? c.expected : kAbsent) << (c.text ? c.text : "null");
  }
  // The host is the first segment and the 98 repeats make 99, the largest number accepted. One
  // more must be refused, not cut short.
  std::string segments = "http://h";
  for (int i = 0; i < 98; ++i) segments += "/s";
  SpraxString out;
  EXPECT_TRUE(normalizeDotSegments(segments.c_str(), out));  // 99 segments
  segments += "/s";
  EXPECT_FALSE(normalizeDotSegments(segments.c_str(), out));
}

TEST(UrlResolutionTest, PathEscapesRoot) {
  struct Case {
    const char* text;
    // False asks whether the ".." steps use up the names before them; true rejects a ".." segment
    // wherever it stands in the path, even a harmless one.
    bool strict;
    bool escapes;
  };
  const Case cases[] = {
      {"http://h/../../x", false, true},
      {"http://h/a/../../x", false, false},
      {"http://h/..", false, false},  // the scheme counts as the first name
      {"a/../..", false, true},
      {"a\\..%5C..", false, true},
      {"a%2f..%2F..", false, true},
      {"a/%u002E%U002e/..", false, true},
      {"a/.../..", false, false},  // three dots make a name
      {"http://h/a/b", true, false},
      {"http://h/a/../b", true, true},  // strict: any ".." at all
      {"http://h/%2e%2E/b", true, true},
      {"http://h/%C0%AE%2e/b", true, true},
      {"http://h/%c0%ae.", true, true},
      {"/a?x=/../", true, false},  // the query is not path
      {"/a?x=/../", false, true},
      {"http://h/..?x", true, true},  // the segment before the query counts
      {"http://h/a/.", true, false},
      {"", true, false},
  };
  for (const Case& c : cases) EXPECT_EQ(pathEscapesRoot(c.text, c.strict), c.escapes) << c.text << " " << c.strict;
  // Null has no segments and counts as not escaping, even in strict mode.
  EXPECT_FALSE(pathEscapesRoot(nullptr, true));
}

TEST(UrlResolutionTest, DecodesDotAndSlashEscapes) {
  SpraxString out;
  // Only the escapes of '.' and '/' are decoded, with either case of the hex digit. "%41" stays,
  // and so does the "%2" cut off by the end of the text, which must not be read past.
  decodeDotAndSlashEscapes("a%2e%2E%2f%2Fb%41%2", out);
  EXPECT_EQ(urlText(out), "a..//b%41%2");
}

TEST(UrlResolutionTest, StripsDefaultPorts) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The port is compared as text with the default of the URL's own scheme: "080" is not "80", and
  // 80 stays on https. "http:x:8080/a" has no "//", hence no server part to search. The rest of
  // the text, including an upper case scheme, is copied unchanged.
  const Case cases[] = {
      {"http://h:80/p", "http://h/p"},
      {"HTTP://h:80", "http://h"},
      {"https://h:443/p?q", "https://h/p?q"},
      {"http://h:8080/p", "http://h:8080/p"},
      {"https://h:80/p", "https://h:80/p"},
      {"http://h/p", "http://h/p"},
      {"ftp://h:80/p", "ftp://h:80/p"},
      // Only a port written behind the server's host goes.
      {"http://u:80@h/x", "http://u:80@h/x"},
      {"http://h/p:80", "http://h/p:80"},
      {"http:x:8080/a", "http:x:8080/a"},
      {"http://h:080/p", "http://h:080/p"},
  };
  for (const Case& c : cases) {
    SpraxString out;
    stripDefaultPort(c.text, out);
    EXPECT_EQ(urlText(out), c.expected) << c.text;
  }
}

TEST(UrlResolutionTest, ConvertsPathsToURLs) {
  struct Case {
    const char* text;
    bool utf8;
    bool keepQueryChars;
    const char* expected;
  };
  // The drive's ':' becomes '/', and the rest is escaped, separators included: "C:/My Files/a.swf"
  // gives "C/" and then "%2FMy%20Files%2Fa.swf". Without a drive or UNC prefix only two slashes
  // follow "file:". keepQueryChars leaves '?', '=' and '&' bare. Texts that already have a scheme
  // pass through untouched, blanks included.
  const Case cases[] = {
      {"C:/My Files/a.swf", true, false, "file:///C/%2FMy%20Files%2Fa.swf"},
      {"C:\\dir\\a.swf", true, false, "file:///C/%5Cdir%5Ca.swf"},
      {"\\\\srv\\share", true, false, "file:///%5Csrv%5Cshare"},  // UNC: one backslash
      {"movie.swf", true, false, "file://movie.swf"},
      {"C:/a?b=c&d", true, true, "file:///C/%2Fa?b=c&d"},
      {"C:/a?b=c&d", true, false, "file:///C/%2Fa%3Fb%3Dc%26d"},
      {"C:/caf\xC3\xA9", true, false, "file:///C/%2Fcaf\xC3\xA9"},
      {"C:/x\xE2\x82", true, false, "file:///C/%2Fx\xE2\x82"},  // a cut sequence stops at the end
      {"HTTP://h/a b", true, false, "HTTP://h/a b"},
      {"app:/x", true, false, "app:/x"},
      {"mk:@MSITStore:x", true, false, "mk:@MSITStore:x"},
  };
  for (const Case& c : cases) {
    SpraxString out;
    convertPathToURL(c.text, out, c.utf8, c.keepQueryChars);
    EXPECT_EQ(urlText(out), c.expected) << c.text;
  }
  UrlResolution r;
  // The round trip works because the slashes were escaped. Parsing turns the one plain '/' behind
  // "C" into ':' and decodes "%2F" afterwards, so the original "C:/My Files/a.swf" returns.
  r.setFromPath("C:/My Files/a.swf", true, false);
  EXPECT_EQ(r.m_protocol, UrlResolution::kFile);
  EXPECT_EQ(urlText(r.m_path), "C:/My Files/a.swf");
}

// Maps "app:/" onto a fixed directory and declines anything else without touching path. The 5
// skips the length of "app:/", so "app:/Dir/x.swf" becomes "/Bundle/App/Dir/x.swf".
bool fakeURLToPath(const char* url, SpraxString& path) {
  if (std::string(url).rfind("app:/", 0) != 0) return false;
  path.set("/Bundle/App/");
  path.append(url + 5);
  return true;
}

TEST(UrlResolutionTest, ConvertsURLsToFilePaths) {
  struct Case {
    const char* url;
    bool lowerCase;
    bool decode;
    const char* expected;
  };
  // One trailing '/' is dropped, and the host of a file URL goes. Lower casing comes after the
  // converter, since "/Bundle/App/" is lowered as well. A broken escape such as "%2" is kept here,
  // whereas parsing a file URL ends the path at it. A URL that nothing maps still succeeds and is
  // returned as the path.
  const Case cases[] = {
      {"file:///Users/A%20B/", false, true, "/Users/A B"},
      {"file:///Users/A%20B/", false, false, "/Users/A%20B"},
      {"file://host/share/x", false, false, "/share/x"},
      {"FILE:///Dir/X", true, false, "/dir/x"},
      {"file:///a%2", false, true, "/a%2"},
      {"app:/Dir/x.swf", false, false, "/Bundle/App/Dir/x.swf"},
      {"app:/Dir/x.swf", true, false, "/bundle/app/dir/x.swf"},
      {"http://h/x/", false, false, "http://h/x"},  // the converter maps nothing
  };
  for (const Case& c : cases) {
    SpraxString out;
    EXPECT_TRUE(convertURLToFilePath(fakeURLToPath, c.url, &out, c.lowerCase, c.decode)) << c.url;
    EXPECT_EQ(urlText(out), c.expected) << c.url;
  }
  SpraxString out("stale");
  // An empty URL fails and also clears the old output.
  EXPECT_FALSE(convertURLToFilePath(fakeURLToPath, "", &out, false, false));
  EXPECT_EQ(urlText(out), kAbsent);
  EXPECT_FALSE(convertURLToFilePath(nullptr, nullptr, &out, false, false));
  // A missing output is reported as failure and must not be written through.
  EXPECT_FALSE(convertURLToFilePath(nullptr, "file:///x", nullptr, false, false));
  // The converter is optional: without one the URL passes through unchanged and the call still
  // succeeds.
  EXPECT_TRUE(convertURLToFilePath(nullptr, "app:/x", &out, false, false));
  EXPECT_EQ(urlText(out), "app:/x");
}

TEST(UrlResolutionTest, NormalizesForComparison) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"HTTP://Host//a/b?q", "http://Host/a/b"},
      {"http://h/a\\\\b#f", "http://h/a/b"},
      {"FILE:////Server//x", "file:////Server/x"},
      {"File:///C:/x", "file:///C:/x"},
      {"file://h//x", "file://h/x"},
      {"C:\\\\dir\\x", "C:\\dir\\x"},  // a drive: no scheme, backslashes kept
      {"\\\\srv\\\\x", "\\\\srv\\x"},
      {"no/scheme//x", "no/scheme/x"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SpraxString out;
    EXPECT_TRUE(normalizeURLForComparison(c.text, out)) << c.text;
    EXPECT_EQ(urlText(out), c.expected) << c.text;
  }
  SpraxString out("stale");
  EXPECT_FALSE(normalizeURLForComparison(nullptr, out));
  // After a null input the output is an empty string, not the absent value that
  // normalizeDotSegments leaves on refusal.
  EXPECT_EQ(urlText(out), "");
}

TEST(UrlResolutionTest, ServerRootURL) {
  UrlResolution root;
  EXPECT_TRUE(parsed("http://u@h.com:81/a/b?c").getServerRootURL(root));
  EXPECT_EQ(urlText(root.m_url), "http://u@h.com:81/");
  EXPECT_STREQ(root.getHost(), "h.com");
  EXPECT_TRUE(parsed("https://h.com").getServerRootURL(root));
  EXPECT_EQ(urlText(root.m_url), "https://h.com/");
  // Without a host there is no server to name, and of the kinds tried here only http and https
  // have a root.
  EXPECT_FALSE(parsed("http://").getServerRootURL(root));
  EXPECT_FALSE(parsed("rtmp://h.com/a").getServerRootURL(root));
  EXPECT_FALSE(parsed("file:///a").getServerRootURL(root));
  UrlResolution self = parsed("http://h.com/a/b");
  // Source and result are the same record, so its parts must be read before it is overwritten.
  EXPECT_TRUE(self.getServerRootURL(self));
  EXPECT_EQ(urlText(self.m_url), "http://h.com/");
}

TEST(UrlResolutionTest, RequestURL) {
  // Blanks, tabs and line ends around the text are trimmed, and only the inner blanks become
  // "%20". Trimming has to come first, or the outer blanks would be escaped into the request.
  EXPECT_EQ(takeJoined(parsed(" \t http://h/a b c\r\n").getRequestURL()), "http://h/a%20b%20c");
  EXPECT_EQ(takeJoined(parsed(" \n").getRequestURL()), "");
  EXPECT_EQ(takeJoined(parsed("http://h/x").getRequestURL()), "http://h/x");
}

TEST(UrlResolutionTest, CodePageConversions) {
  HostSettings settings;
  settings.systemCodePage = 1252;
  ScopedHostSettings scope(settings);
  // The two UTF-8 bytes C3 A9 are a single byte, E9, in code page 1252, so a field shows by its
  // bytes whether it was converted.
  UrlResolution r = parsed("http://h\xC3\xA9/caf\xC3\xA9");
  r.convertToCodePage(true);
  EXPECT_EQ(urlText(r.m_url), "http://h\xE9/caf\xE9");
  EXPECT_EQ(urlText(r.m_host), "h\xE9");
  EXPECT_EQ(urlText(r.m_path), "/caf\xE9");
  EXPECT_EQ(urlText(r.m_correctHost), "h\xC3\xA9");  // not converted
  EXPECT_TRUE(r.m_formatConversionDone);
  // Cleared by hand so that the last check can show that convertFromCodePage(false) does not set
  // it again.
  r.m_formatConversionDone = false;
  r.convertFromCodePage(false);
  EXPECT_EQ(urlText(r.m_url), "http://h\xC3\xA9/caf\xC3\xA9");
  EXPECT_EQ(urlText(r.m_path), "/caf\xC3\xA9");
  EXPECT_FALSE(r.m_formatConversionDone);
}

}  // namespace
