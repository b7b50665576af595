// Tests of URL resolution against the player's movies and of the domain
// reduction and comparison the security decisions rest on (the URL record
// itself: url_resolution_test.cpp).
#include <gtest/gtest.h>

#include "player/core/core_player.h"
#include "player/core/script_security_context.h"
#include "tests/gc/gc_test_support.h"
#include "tests/player/core/fake_player.h"

namespace {

using player_test::CallLog;
using player_test::FakeMovies;
using player_test::FakePlayer;

TEST(UrlDomainTest, ReducesToDomain) {
  struct Case {
    const char* url;
    bool exact;
    const char* expected;
  };
  const Case cases[] = {
      {"http://www.media.example.com:8080/path/x.swf", false, "media.example.com"},
      {"http://www.media.example.com:8080/path/x.swf", true, "www.media.example.com"},
      {"HTTPS://Example.com/", false, "Example.com"},  // two labels stay whole
      {"http://192.168.10.20/x", false, "192.168.10.20"},
      {"xmlsocket://chat.games.net:5000", false, "games.net"},
      {"ftp://a.b.c.d.e/", false, "b.c.d.e"},
      {"rtmp://host.with%20.odd.name/", false, "host.with%20.odd.name"},
      {"http://www.trailing.dot.org./", false, "trailing.dot.org"},
      {"app:/initialContent", false, "app:/initialContent"},  // other kinds unchanged
      {"file:///tmp/a.swf", false, "file:///tmp/a.swf"},
      // A network path to a public address is the web host of that address;
      // other paths keep their text.
      {"//203.0.113.5/share", false, "203.0.113.5"},
      {"\\\\203.0.113.5\\share", true, "203.0.113.5"},
      {"//192.168.1.2/share", false, "//192.168.1.2/share"},
      {"//server.example.com/share", false, "//server.example.com/share"},
  };
  for (const Case& c : cases) {
    std::string url = c.url;
    CorePlayer::urlToDomain(url, c.exact);
    EXPECT_EQ(url, c.expected) << c.url;
  }
}

TEST(UrlDomainTest, ComparesDomains) {
  struct Case {
    const char* a;
    const char* b;
    bool exact;
    bool same;
  };
  const Case cases[] = {
      {"http://WWW.Site.com/a", "http://www.site.COM/b", true, true},
      {"http://a.site.com/", "https://b.site.com:443/", false, true},
      {"http://a.site.com/", "https://b.site.com/", true, false},
      {"http://site.com/", "http://other.com/", false, false},
      {"http://site.com/", nullptr, false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(CorePlayer::sameDomain(c.a, c.b, c.exact), c.same) << c.a;
  EXPECT_TRUE(CorePlayer::urlInDomainOf("http://x.site.com/", "http://y.site.com/", false));
  EXPECT_FALSE(CorePlayer::urlInDomainOf("file:///tmp/a", "file:///tmp/a", false));
  EXPECT_FALSE(CorePlayer::urlInDomainOf("app:/a", "app:/a", false));
  EXPECT_TRUE(CorePlayer::urlInDomainOf("//203.0.113.5/share", "http://203.0.113.5/x.swf", false));
  EXPECT_FALSE(CorePlayer::urlInDomainOf("//192.168.1.2/share", "//192.168.1.2/share", false));
}

// URLs that name no host the player knows to reduce (no scheme, a scheme it
// does not know, an empty authority) never share a domain with URLs that
// name something else, and never with a web URL of the same host: whatever
// record parses them, they compare by their whole text or not at all.
TEST(UrlDomainTest, URLsWithoutAKnownHostNeverMatchByHost) {
  struct Case {
    const char* a;
    const char* b;
  };
  const Case different[] = {
      {"foo://evil.com/x", "bar://victim.com/y"},
      {"foo://evil.com/x", "foo://victim.com/y"},
      {"foo://victim.com/", "http://victim.com/"},
      {"foo://victim.com/", "bar://victim.com/"},
      {"movies/a.swf", "movies/b.swf"},
      {"movies/a.swf", "foo://evil.com/"},
      {"http:///a.swf", "https:///b.swf"},
      {"rtmfp://a.example.com/", "rtmfp://b.example.com/"},
      {"rtmfp://peer.example.com/", "http://peer.example.com/"},
      // A path whose text reads like a host is still no host.
      {"victim.com", "http://victim.com/"},
      {"victim.com", "http://www.victim.com/"},
      {"www.victim.com", "https://victim.com:443/"},
  };
  for (const Case& c : different) {
    for (const bool exact : {false, true}) {
      EXPECT_FALSE(CorePlayer::sameDomain(c.a, c.b, exact)) << c.a << " / " << c.b << " exact " << exact;
      EXPECT_FALSE(CorePlayer::sameDomain(c.b, c.a, exact)) << c.b << " / " << c.a << " exact " << exact;
    }
  }
  EXPECT_FALSE(CorePlayer::urlInDomainOf("foo://victim.com/", "http://victim.com/", false));
  EXPECT_FALSE(CorePlayer::urlInDomainOf("foo://evil.com/x", "bar://victim.com/y", false));
  for (const char* url : {"foo://evil.com/x", "movies/a.swf", "http:///a.swf", "rtmfp://a.example.com/", "x:"}) {
    std::string domain = url;
    CorePlayer::urlToDomain(domain, false);
    EXPECT_FALSE(domain.empty()) << url;
  }
}

// The host a request goes to ends at '?' and '#' as well as at '/': text
// behind them must not lend a URL another server's domain. A dotless host
// (a decimal or bracketed address, a local name) followed by "#.victim.com"
// reads like a subdomain of victim.com, but the request goes to that host.
TEST(UrlDomainTest, QueryAndFragmentAreNoPartOfTheHost) {
  struct Case {
    const char* url;
    bool exact;
    const char* expected;
  };
  const Case reduced[] = {
      {"http://2130706433#.victim.com/x.swf", false, "2130706433"},
      {"http://2130706433?.victim.com/x.swf", false, "2130706433"},
      {"https://[2001:db8::1]#.victim.com/", false, "[2001:db8::1]"},
      {"http://intranet?.victim.com", true, "intranet"},
      {"http://www.media.example.com:8080?a.b.c", false, "media.example.com"},
      {"xmlsocket://chat.games.net:5000#x.y.z", false, "games.net"},
  };
  for (const Case& c : reduced) {
    std::string url = c.url;
    CorePlayer::urlToDomain(url, c.exact);
    EXPECT_EQ(url, c.expected) << c.url;
  }
  const char* victims[] = {"http://victim.com/", "http://www.victim.com/", "https://victim.com:443/"};
  const char* disguised[] = {"http://2130706433#.victim.com/x.swf", "http://2130706433?.victim.com/x.swf",
                             "https://[2001:db8::1]#.victim.com/", "http://intranet?.www.victim.com/"};
  for (const char* victim : victims) {
    for (const char* url : disguised) {
      for (const bool exact : {false, true}) {
        EXPECT_FALSE(CorePlayer::sameDomain(url, victim, exact)) << url << " / " << victim << " exact " << exact;
        EXPECT_FALSE(CorePlayer::urlInDomainOf(url, victim, exact)) << url << " / " << victim << " exact " << exact;
      }
    }
  }
}

// The domain is the host the request goes to, found as the transport finds
// it: the authority ends only at '/', '?' or '#' (a backslash is no
// separator there), and user information ends at its last '@'. A backslash
// left in the host names no server: such a URL keeps its whole text.
TEST(UrlDomainTest, TheDomainIsTheHostTheRequestGoesTo) {
  struct Case {
    const char* url;
    bool exact;
    const char* expected;
  };
  const Case reduced[] = {
      {"http://evil.com\\@victim.com/secret", true, "victim.com"},
      {"http://victim.com\\@www.evil.com/x.swf", false, "evil.com"},
      {"https://user:pass@www.victim.com:8443/a", true, "www.victim.com"},
      {"http://a@b@victim.com/", true, "victim.com"},
      {"http://x:80@127.0.0.1:25/", true, "127.0.0.1"},
      {"xmlsocket://evil.com\\@victim.com:843", true, "victim.com"},
      // An '@' behind the authority is path, query or fragment.
      {"http://evil.com/\\@victim.com", true, "evil.com"},
      {"http://evil.com?@victim.com/", true, "evil.com"},
      {"http://evil.com#@victim.com/", true, "evil.com"},
      {"http://victim.com\\evil.com/", true, "http://victim.com\\evil.com/"},
      // An IPv6 literal is one host, never reduced to a superdomain.
      {"http://[::1]:25/", true, "[::1]"},
      {"http://[::ffff:1.2.3.4]/", false, "[::ffff:1.2.3.4]"},
      // So is an IPv4 address written with hex parts.
      {"http://0x7f.0.0.1/", false, "0x7f.0.0.1"},
      {"http://www.0x7f.0.0.1.example.com/", false, "0x7f.0.0.1.example.com"},
  };
  for (const Case& c : reduced) {
    std::string url = c.url;
    CorePlayer::urlToDomain(url, c.exact);
    EXPECT_EQ(url, c.expected) << c.url;
  }
  struct Pair {
    const char* a;
    const char* b;
    bool same;
  };
  const Pair pairs[] = {
      {"http://evil.com\\@victim.com/secret", "http://evil.com/movie.swf", false},
      {"http://evil.com\\@victim.com/secret", "http://victim.com/", true},
      {"http://victim.com\\@evil.com/x.swf", "http://victim.com/secret", false},
      {"http://victim.com\\evil.com/", "http://victim.com/", false},
      {"http://victim.com\\/x", "http://victim.com/", false},
      {"http://[::ffff:1.2.3.4]/", "http://[::ffff:9.2.3.4]/", false},
      {"http://0x7f.0.0.1/", "http://0x01.0.0.1/", false},
  };
  for (const Pair& p : pairs) {
    for (const bool exact : {false, true}) {
      EXPECT_EQ(CorePlayer::sameDomain(p.a, p.b, exact), p.same) << p.a << " / " << p.b << " exact " << exact;
      EXPECT_EQ(CorePlayer::urlInDomainOf(p.a, p.b, exact), p.same) << p.a << " / " << p.b << " exact " << exact;
    }
  }
}

class BaseContext : public ScriptSecurityContext {
 public:
  explicit BaseContext(const char* url) : url(url) {}
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  const char* effectiveURL() const override { return url; }
  const char* url;
};

struct UrlPlayerFixture {
  vxgc_test::CollectorFixture fx;
  ASyncManager async;
  CallLog log;
  FakeMovies movies{log};
  FakePlayer* player;
  UrlPlayerFixture() : player(new FakePlayer(async, fx.gc, log)) {
    player->attachMovies(&movies);
    player->m_movieURL.resolve("http://www.games.com/swf/main.swf", nullptr, true);
  }
  ~UrlPlayerFixture() { delete player; }
};

TEST(UrlDomainTest, ResolvesMovieURLs) {
  UrlPlayerFixture f;
  BaseContext context("http://cdn.games.com/child/loaded.swf");
  UrlResolution out;

  f.player->resolveMovieURL(out, "level.swf", nullptr);
  EXPECT_STREQ(out.m_url.c_str(), "http://www.games.com/swf/level.swf");
  f.player->resolveMovieURL(out, "level.swf", &context);
  EXPECT_STREQ(out.m_url.c_str(), "http://cdn.games.com/child/level.swf");
  f.player->m_resolveAgainstRoot = true;
  f.player->resolveMovieURL(out, "level.swf", &context);
  EXPECT_STREQ(out.m_url.c_str(), "http://www.games.com/swf/level.swf");

  f.player->m_baseURL = ".";
  f.player->resolveMovieURL(out, "../up.swf", nullptr);
  EXPECT_STREQ(out.m_url.c_str(), "http://www.games.com/up.swf");
  f.player->m_baseURL = "http://assets.games.com/pack/";
  f.player->resolveMovieURL(out, "a.swf", nullptr);
  EXPECT_STREQ(out.m_url.c_str(), "http://assets.games.com/pack/a.swf");

  std::int32_t status = -1;
  EXPECT_EQ(f.player->getPageContext(status, false), nullptr);
  EXPECT_EQ(status, 1);
}

TEST(UrlDomainTest, FindsMovieByURL) {
  class ListedMovies : public FakeMovies {
   public:
    using FakeMovies::FakeMovies;
    std::int32_t movieCount() const override { return 2; }
    ScriptPlayer* movieAt(std::int32_t i) const override { return reinterpret_cast<ScriptPlayer*>(const_cast<char*>(&movies[i])); }
    const char* movieURL(std::int32_t i) const override { return urls[i]; }
    const char* urls[2] = {"http://www.games.com/swf/main.swf", "HTTP://WWW.GAMES.COM/swf/Level.swf"};
    char movies[2] = {};
  };
  UrlPlayerFixture f;
  ListedMovies listed(f.log);
  f.player->attachMovies(&listed);
  const auto movie = [&](int i) { return reinterpret_cast<ScriptPlayer*>(&listed.movies[i]); };
  // Against the movie's own URL the text is not joined: an absolute URL is
  // found (ignoring case), a relative one names no loaded movie.
  EXPECT_EQ(f.player->findMovieByURL("http://www.games.com/swf/level.swf", nullptr), movie(1));
  EXPECT_EQ(f.player->findMovieByURL("level.swf", nullptr), nullptr);
  // A context's URL is a base relative text is joined to.
  BaseContext context("http://www.games.com/swf/caller.swf");
  EXPECT_EQ(f.player->findMovieByURL("level.swf", &context), movie(1));
  EXPECT_EQ(f.player->findMovieByURL("main.swf", &context), movie(0));
  EXPECT_EQ(f.player->findMovieByURL("other.swf", &context), nullptr);
  f.player->attachMovies(&f.movies);
}

}  // namespace
