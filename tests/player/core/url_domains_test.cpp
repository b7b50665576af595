// Tests of URL records, their resolution against the player's movies and the
// domain reduction and comparison the security decisions rest on.
#include <gtest/gtest.h>

#include "player/core/core_player.h"
#include "player/core/script_security_context.h"
#include "tests/gc/gc_test_support.h"
#include "tests/player/core/fake_player.h"

namespace {

using player_test::CallLog;
using player_test::FakeMovies;
using player_test::FakePlayer;

TEST(UrlResolutionTest, ParsesParts) {
  struct Case {
    const char* text;
    std::int32_t protocol;
    const char* host;
    std::int32_t port;
    bool correctPort;
    const char* path;
  };
  const Case cases[] = {
      {"http://WWW.Example.com:8080/a/b.swf?x=1", UrlResolution::kHttp, "www.example.com", 8080, true, "/a/b.swf"},
      {"https://user@host.org/", UrlResolution::kHttp, "host.org", 0, true, "/"},
      {"ftp://files.net", UrlResolution::kFtp, "files.net", 0, true, ""},
      {"file:///tmp/x.swf", UrlResolution::kFile, "", 0, true, "/tmp/x.swf"},
      {"rtmpt://media.tv:1935/live", UrlResolution::kRtmp, "media.tv", 1935, true, "/live"},
      {"rtmfp://peer.net/app", UrlResolution::kRtmp, "peer.net", 0, true, "/app"},
      {"app:/initialContent", UrlResolution::kApp, "", 0, true, "/initialContent"},
      {"app-storage:/prefs.xml", UrlResolution::kAppStorage, "", 0, true, "/prefs.xml"},
      {"movies/intro.swf", UrlResolution::kLocalPath, "", 0, true, "movies/intro.swf"},
      {"C:/dir/x.swf", UrlResolution::kLocalPath, "", 0, true, "C:/dir/x.swf"},
      {"http://h.com:99999/", UrlResolution::kHttp, "h.com", 0, false, "/"},
      {"http://h.com:8x/", UrlResolution::kHttp, "h.com", 0, false, "/"},
  };
  for (const Case& c : cases) {
    UrlResolution r;
    r.resolve(c.text, nullptr, true);
    EXPECT_EQ(r.m_protocol, c.protocol) << c.text;
    EXPECT_EQ(r.m_host, c.host) << c.text;
    EXPECT_EQ(r.m_port, c.port) << c.text;
    EXPECT_EQ(r.m_correctPort, c.correctPort) << c.text;
    EXPECT_EQ(r.m_path, c.path) << c.text;
  }
}

TEST(UrlResolutionTest, ResolvesRelativeText) {
  UrlResolution base;
  base.resolve("http://a.com:81/dir/sub/main.swf?q=2", nullptr, true);
  struct Case {
    const char* text;
    bool join;
    const char* expected;
  };
  const Case cases[] = {
      {"next.swf", true, "http://a.com:81/dir/sub/next.swf"},
      {"../up.swf?v=1", true, "http://a.com:81/dir/up.swf?v=1"},
      {"./x/../y.swf", true, "http://a.com:81/dir/sub/y.swf"},
      {"../up.swf", false, "http://a.com:81/dir/sub/../up.swf"},
      {"/root.swf", true, "http://a.com:81/root.swf"},
      {"//other.org/p", true, "http://other.org/p"},
      {"?z=3", true, "http://a.com:81/dir/sub/main.swf?z=3"},
      {"https://b.net/abs", true, "https://b.net/abs"},
      {"  lead.swf", true, "http://a.com:81/dir/sub/lead.swf"},
  };
  for (const Case& c : cases) {
    UrlResolution r;
    r.resolve(c.text, &base, c.join);
    EXPECT_EQ(r.m_url, c.expected) << c.text;
  }
  UrlResolution app;
  app.resolve("app:/initialContent", nullptr, true);
  UrlResolution r;
  r.resolve("level2.swf", &app, true);
  EXPECT_EQ(r.m_url, "app:/level2.swf");
  EXPECT_EQ(r.m_protocol, UrlResolution::kApp);
}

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
  EXPECT_EQ(out.m_url, "http://www.games.com/swf/level.swf");
  f.player->resolveMovieURL(out, "level.swf", &context);
  EXPECT_EQ(out.m_url, "http://cdn.games.com/child/level.swf");
  f.player->m_resolveAgainstRoot = true;
  f.player->resolveMovieURL(out, "level.swf", &context);
  EXPECT_EQ(out.m_url, "http://www.games.com/swf/level.swf");

  f.player->m_baseURL = ".";
  f.player->resolveMovieURL(out, "../up.swf", nullptr);
  EXPECT_EQ(out.m_url, "http://www.games.com/up.swf");
  f.player->m_baseURL = "http://assets.games.com/pack/";
  f.player->resolveMovieURL(out, "a.swf", nullptr);
  EXPECT_EQ(out.m_url, "http://assets.games.com/pack/a.swf");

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
  EXPECT_EQ(f.player->findMovieByURL("level.swf", nullptr), reinterpret_cast<ScriptPlayer*>(&listed.movies[1]));
  EXPECT_EQ(f.player->findMovieByURL("main.swf", nullptr), reinterpret_cast<ScriptPlayer*>(&listed.movies[0]));
  EXPECT_EQ(f.player->findMovieByURL("other.swf", nullptr), nullptr);
  f.player->attachMovies(&f.movies);
}

}  // namespace
