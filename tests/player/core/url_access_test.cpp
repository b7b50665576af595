// Tests of the URL access check that every load, send and navigation passes
// first, with contexts of every sandbox made by hand, and of the URL
// classifiers it shares with its callers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/url_access.h"
#include "tests/gc/gc_test_support.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/security_test_support.h"

namespace {

using player_test::CallLog;
using player_test::FakePlayer;
using security_test::CalloutForTest;
using security_test::RecordingSecurityServices;
using security_test::SandboxContext;
using SC = ScriptSecurityContext;

// Short names for the kinds of access; the case tables below also use bare numbers for kinds
// without one.
constexpr std::int32_t kNetwork = CorePlayer::kAccessNetwork;
constexpr std::int32_t kContent = CorePlayer::kAccessContent;
constexpr std::int32_t kNavigate = CorePlayer::kAccessNavigate;

// Bundles a player with the objects it is built on. They are members, so they are ready before the
// constructor body attaches the services, and the destructor deletes the player before any of them
// goes away.
struct AccessFixture {
  vxgc_test::CollectorFixture fx;
  ASyncManager async;
  CallLog log;
  RecordingSecurityServices services;
  FakePlayer* player;
  AccessFixture() : player(new FakePlayer(async, fx.gc, log)) { player->attachSecurityServices(&services); }
  ~AccessFixture() { delete player; }
  // The restricted flag defaults to false, so only the test of request restrictions has to pass
  // it.
  std::int32_t check(const char* url, SC* context, std::int32_t kind, bool restricted = false) {
    return player->checkURLAccess(url, context, kind, restricted);
  }
};

TEST(UrlAccessTest, ScriptURLsOnlyNavigate) {
  AccessFixture f;
  SandboxContext remote(SC::kRemote, "http://www.site.com/main.swf");
  // Neither letter case nor blanks before or inside the word may hide a script scheme, and data
  // URLs are treated in the same way.
  for (const char* url : {"javascript:alert(1)", "JavaScript:alert(1)", "JAVASCRIPT:x", "vbscript:msgbox",
                          "java script:alert(1)", " javascript:x", "data:text/html,x"}) {
    EXPECT_EQ(f.check(url, &remote, kNetwork), CorePlayer::kAccessScriptURL) << url;
    EXPECT_EQ(f.check(url, &remote, kContent), CorePlayer::kAccessScriptURL) << url;
    // Navigation goes on: such a URL names no place, so it passes here and
    // the navigation's own page rules judge it.
    EXPECT_EQ(f.check(url, &remote, kNavigate), CorePlayer::kAccessAllowed) << url;
  }
}

TEST(UrlAccessTest, Ports) {
  AccessFixture f;
  SandboxContext remote(SC::kRemote, "http://www.site.com/main.swf");
  SandboxContext application(SC::kApplication, "app:/main.swf");
  SandboxContext trusted(SC::kLocalTrusted, "file:///home/u/main.swf");
  // The port rule depends on who asks: port 25 is refused to the remote context but open to the
  // application and to a trusted local file.
  EXPECT_EQ(f.check("http://mail.site.com:25/", &remote, kNetwork), CorePlayer::kAccessRestrictedPort);
  EXPECT_EQ(f.check("http://mail.site.com:25/", &application, kNetwork), CorePlayer::kAccessAllowed);
  EXPECT_EQ(f.check("http://mail.site.com:25/", &trusted, kNetwork), CorePlayer::kAccessAllowed);
  // The scheme matters as well. Port 21 passes for FTP and is refused for HTTP, and RTMP below may
  // even use port 25.
  EXPECT_EQ(f.check("ftp://files.site.com:21/a.txt", &remote, kNetwork), CorePlayer::kAccessAllowed);
  EXPECT_EQ(f.check("http://files.site.com:21/a.txt", &remote, kNetwork), CorePlayer::kAccessRestrictedPort);
  EXPECT_EQ(f.check("https://www.site.com:8443/", &remote, kNetwork), CorePlayer::kAccessAllowed);
  EXPECT_EQ(f.check("rtmp://media.site.com:25/live", &remote, kNetwork), CorePlayer::kAccessAllowed);

  // The port judged is the one the connection uses: written behind the
  // host, else the scheme's; a port in the user information is no port.
  struct Written {
    const char* url;
    bool allowed;
  };
  // In the first row 80 is a password and the connection goes to port 25, so it is refused. In the
  // third row 25 is the password and HTTP's default port is used, so it passes. The bracketed rows
  // make sure that the colons inside an IPv6 literal are skipped both with and without user
  // information in front.
  const Written written[] = {
      {"http://x:80@127.0.0.1:25/", false},   {"http://x:80@mail.site.com:25/a", false},
      {"http://x:25@www.site.com/", true},    {"https://x:25@www.site.com/", true},
      {"http://x:25@www.site.com:8080/", true}, {"ftp://u:25@files.site.com/a.txt", true},
      {"http://x@www.site.com:25/", false},
      // An IPv6 literal's colons are no port separators.
      {"http://[::1]:25/", false},            {"http://u:p@[::1]:25/", false},
      {"http://[2001:db8::1]:25/a", false},   {"http://[::1]/", true},
      {"http://[::1]:8080/", true},
  };
  for (const Written& w : written) {
    const std::int32_t expected = w.allowed ? CorePlayer::kAccessAllowed : CorePlayer::kAccessRestrictedPort;
    EXPECT_EQ(f.check(w.url, &remote, kNetwork), expected) << w.url;
    // isURLBlocked must reach the same verdict as the full check, so each row is asked both ways
    // and the answers are compared as opposites.
    EXPECT_EQ(f.player->isURLBlocked(w.url, &remote), !w.allowed) << w.url;
  }
  // A redirect keeps its decision only to the same server port.
  EXPECT_FALSE(CorePlayer::isRedirectAllowed("http://u:80@h.site.com:8080/b", "http://h.site.com/a"));
  // Here 81 is a password, so both URLs use port 80 and the redirect stands. In the line above,
  // 8080 is a real port and differs from 80.
  EXPECT_TRUE(CorePlayer::isRedirectAllowed("http://u:81@h.site.com/b", "http://h.site.com/a"));
  // A port written out equals the scheme's default: 443 is what HTTPS would use anyway.
  EXPECT_TRUE(CorePlayer::isRedirectAllowed("https://h.site.com:443/b", "https://h.site.com/a"));
  // The ports agree here but the hosts differ, and that alone is enough to refuse.
  EXPECT_FALSE(CorePlayer::isRedirectAllowed("http://[::2]/b", "http://[::1]/a"));
  EXPECT_FALSE(CorePlayer::isRedirectAllowed("http://[::1]:8080/b", "http://[::1]/a"));
  EXPECT_TRUE(CorePlayer::isRedirectAllowed("http://[::1]:80/b", "http://[::1]/a"));

  struct Case {
    std::int32_t port, protocol;
    bool allowed;
  };
  // The protocol is part of the decision: port 20 passes for FTP but not for HTTP, and port 25
  // passes for the file, RTMP and application protocols. The neighbours 6000 and 6001 pin down one
  // edge of the refused set, and port 0 passes.
  const Case cases[] = {
      {80, UrlResolution::kHttp, true},  {0, UrlResolution::kHttp, true},    {1, UrlResolution::kHttp, false},
      {20, UrlResolution::kFtp, true},   {20, UrlResolution::kHttp, false},  {6000, UrlResolution::kFtp, false},
      {6001, UrlResolution::kHttp, true}, {143, UrlResolution::kFtp, false}, {25, UrlResolution::kFile, true},
      {25, UrlResolution::kRtmp, true},  {25, UrlResolution::kApp, true},    {4045, UrlResolution::kHttp, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CorePlayer::isPortAllowed(c.port, c.protocol), c.allowed) << c.port << "/" << c.protocol;
}

TEST(UrlAccessTest, SchemeCharacters) {
  AccessFixture f;
  SandboxContext remote(SC::kRemote, "http://www.site.com/main.swf");
  // An underscore or a dot before the colon makes the scheme invalid, while letters, digits and a
  // hyphen are accepted further down.
  EXPECT_EQ(f.check("my_app:open", &remote, kNetwork), CorePlayer::kAccessBadScheme);
  EXPECT_EQ(f.check("x.y:open", &remote, kNetwork), CorePlayer::kAccessBadScheme);
  // A blank ends the scan before the colon: no scheme at all.
  EXPECT_EQ(f.check("my app:open", &remote, kNetwork), CorePlayer::kAccessAllowed);
  // The slash comes before the colon, so the text is read as a path without a scheme and its
  // underscore does not matter.
  EXPECT_EQ(f.check("a/b_c:open", &remote, kNetwork), CorePlayer::kAccessAllowed);
  EXPECT_EQ(f.check("plain-1:open", &remote, kNetwork), CorePlayer::kAccessAllowed);
  EXPECT_EQ(f.check(nullptr, &remote, kNetwork), CorePlayer::kAccessRefused);

  // A mounted volume's name may begin a URL whatever its characters.
  char pattern[] = "/tmp/i53_volumes_XXXXXX";
  // mkdtemp writes the final name back into the array, so it must be writable, and the copy of the
  // name can only be taken after this call.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string volumes = pattern;
  ASSERT_EQ(mkdir((volumes + "/my_app").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((volumes + "/.hidden_vol").c_str(), 0755), 0);
  CoreGlobals globals;
  // The check looks up volume names in this directory, so the test can stand in its own folders
  // for mounted volumes.
  globals.m_mountedVolumesDirectory = volumes;
  f.player->attachGlobals(&globals);
  EXPECT_EQ(f.check("my_app:open", &remote, kNetwork), CorePlayer::kAccessAllowed);
  // The folder exists, but a name that starts with a dot does not count as a volume. The next line
  // covers a name with no folder at all.
  EXPECT_EQ(f.check(".hidden_vol:open", &remote, kNetwork), CorePlayer::kAccessBadScheme);
  EXPECT_EQ(f.check("other_vol:open", &remote, kNetwork), CorePlayer::kAccessBadScheme);
  // The globals are declared after the fixture and so are destroyed before the player; they are
  // detached while both still exist.
  f.player->attachGlobals(nullptr);
  // rmdir removes only empty directories, so the two folders go before the one that holds them.
  rmdir((volumes + "/my_app").c_str());
  rmdir((volumes + "/.hidden_vol").c_str());
  rmdir(volumes.c_str());
}

TEST(UrlAccessTest, SandboxRules) {
  AccessFixture f;
  SandboxContext remote(SC::kRemote, "http://www.site.com/main.swf");
  SandboxContext withFile(SC::kLocalWithFile, "file:///home/u/game.swf");
  SandboxContext withNetwork(SC::kLocalWithNetwork, "file:///home/u/game.swf");
  SandboxContext runtime(SC::kRuntime, "app:/runtime.swf");
  SandboxContext trusted(SC::kLocalTrusted, "file:///home/u/game.swf");
  SandboxContext application(SC::kApplication, "app:/main.swf");
  // The expected column holds raw results: 1 passes, 5 refuses a local file or application URL, 6
  // refuses a network URL to local-with-file content, and a question of kind 4 gives 0.
  struct Case {
    const char* name;
    SC* context;
    const char* url;
    std::int32_t kind;
    std::int32_t expected;
  };
  // Local content gets either files or the network. With network access it may load a file as
  // content or sound but may not request it or navigate to it; with file access it may read files
  // but is refused web, telnet and rlogin URLs, whatever their letter case. Remote content is
  // refused every form of local file URL, yet relative names and mailto pass. The application
  // reaches its own directories but not an arbitrary file URL.
  const Case cases[] = {
      {"network file, content", &withNetwork, "file:///home/u/data.xml", kContent, 1},
      {"network file, sound", &withNetwork, "file:///home/u/a.mp3", CorePlayer::kAccessSound, 1},
      {"network file, request", &withNetwork, "file:///home/u/data.xml", kNetwork, 5},
      {"network file, navigate", &withNetwork, "file:///home/u/page.html", kNavigate, 5},
      {"network file, other kind", &withNetwork, "file:///home/u/data.xml", 4, 0},
      {"network web", &withNetwork, "http://www.site.com/data.xml", kNetwork, 1},
      {"file file", &withFile, "file:///home/u/data.xml", kNetwork, 1},
      {"file relative", &withFile, "data.xml", kContent, 1},
      {"file web", &withFile, "http://www.site.com/data.xml", kContent, 6},
      {"file telnet", &withFile, "TELNET://host", kNavigate, 6},
      {"file rlogin", &withFile, "rlogin:host", kNavigate, 6},
      {"remote file", &remote, "file:///etc/passwd", kContent, 5},
      // A file URL without "//" names no place, yet names a local file.
      {"remote file without location", &remote, "file:/etc/passwd", kContent, 5},
      {"remote file upper case", &remote, "FILE:/etc/passwd", kContent, 5},
      {"remote web", &remote, "http://other.com/a.swf", kContent, 1},
      {"remote relative", &remote, "a.swf", kContent, 1},
      {"remote mailto", &remote, "mailto:someone@site.com", kNavigate, 1},
      {"runtime file", &runtime, "file:///x", kContent, 5},
      {"no context, web", nullptr, "http://www.site.com/", kNetwork, 1},
      {"no context, file", nullptr, "file:///x", kNetwork, 5},
      // The application's directories are local files of the application:
      // judged as file URLs, never passed as naming no place.
      {"remote app storage", &remote, "app-storage:/prefs.xml", kNetwork, 5},
      {"remote app storage, content", &remote, "APP-STORAGE:/m.swf", kContent, 5},
      {"remote app", &remote, "app:/main.swf", kContent, 5},
      {"remote app behind jar", &remote, "jar:app:/main.swf", CorePlayer::kAccessSound, 5},
      {"no context, app storage", nullptr, "app-storage:/x", kNetwork, 5},
      {"network app storage, request", &withNetwork, "app-storage:/prefs.xml", kNetwork, 5},
      {"network app, content", &withNetwork, "app:/m.swf", kContent, 1},
      {"file app storage", &withFile, "app-storage:/prefs.xml", kNetwork, 1},
      {"trusted app storage", &trusted, "app-storage:/prefs.xml", kNetwork, 1},
      {"runtime app", &runtime, "app:/x.swf", kContent, 1},
      {"application app storage", &application, "app-storage:/prefs.xml", kNetwork, 1},
      {"application app", &application, "app:/m.swf", kContent, 1},
      {"application relative", &application, "m.swf", kContent, 1},
      {"application file", &application, "file:///x", kContent, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(f.check(c.url, c.context, c.kind), c.expected) << c.name;
  // A local-with-file refusal of a network URL is recorded with the host.
  ASSERT_FALSE(f.services.failures.empty());
  // The record holds the context's URL, the host and a number. It comes from the row named file
  // web: the refusals with 5 in earlier rows leave no record, or one of them would be at the
  // front.
  EXPECT_EQ(f.services.failures.front(), "file:///home/u/game.swf www.site.com 7");
}

TEST(UrlAccessTest, RestrictionsBeforeTheURL) {
  AccessFixture f;
  SandboxContext remote(SC::kRemote, "http://www.site.com/main.swf");
  SandboxContext application(SC::kApplication, "app:/main.swf");
  // This context has the same sandbox and URL as remote, so the flag set below is the only thing
  // that can change the answer.
  SandboxContext privileged(SC::kRemote, "http://www.site.com/main.swf");
  privileged.privileged = true;
  const char* url = "http://www.site.com/data";
  // The same URL passes for this context when the request is not marked restricted. An application
  // sandbox, a privileged context or a trusted request each lifts the refusal on its own.
  EXPECT_EQ(f.check(url, &remote, kNetwork, true), CorePlayer::kAccessRestrictedRequest);
  EXPECT_EQ(f.check(url, &application, kNetwork, true), CorePlayer::kAccessAllowed);
  EXPECT_EQ(f.check(url, &privileged, kNetwork, true), CorePlayer::kAccessAllowed);
  f.player->m_requestTrusted = true;
  EXPECT_EQ(f.check(url, &remote, kNetwork, true), CorePlayer::kAccessAllowed);
  // Cleared again so that the networking cases below do not depend on it.
  f.player->m_requestTrusted = false;

  // The value 2 is the setting named none. It is judged before the script scheme, which is why the
  // script URL below reports the networking result and not kAccessScriptURL.
  f.player->m_allowNetworking = 2;
  EXPECT_EQ(f.check(url, &remote, kNetwork), CorePlayer::kAccessNetworkingNone);
  EXPECT_EQ(f.check("javascript:x", &remote, kNetwork), CorePlayer::kAccessNetworkingNone);
  // An exempt context passes even with networking set to none.
  remote.exempt = true;
  EXPECT_EQ(f.check(url, &remote, kNetwork), CorePlayer::kAccessAllowed);
  // The value 1, named internal, leaves an ordinary network request alone, so remote passes
  // without its exemption.
  f.player->m_allowNetworking = 1;
  remote.exempt = false;
  EXPECT_EQ(f.check(url, &remote, kNetwork), CorePlayer::kAccessAllowed);
}

TEST(UrlAccessTest, DecisionCallout) {
  AccessFixture f;
  SandboxContext withFile(SC::kLocalWithFile, "file:///home/u/game.swf");
  struct Case {
    std::int32_t answer;
    const char* url;
    std::int32_t expected;
  };
  // An answer of 1 overrides the sandbox's refusal and 0 hands the decision back to it. Other
  // answers are returned unchanged, as 3 and 12 show, even for a file that the sandbox would let
  // through.
  const Case cases[] = {
      {1, "http://www.site.com/", 1},  // the callout allows what the sandbox refuses
      {0, "http://www.site.com/", 6},  // no opinion: the sandbox decides
      {0, "file:///home/u/a.xml", 1},
      {5, "file:///home/u/a.xml", 5},
      {6, "file:///home/u/a.xml", 6},
      {3, "file:///home/u/a.xml", 3},
      {12, "file:///home/u/a.xml", 12},
  };
  for (const Case& c : cases) {
    CalloutForTest callout(c.answer);
    // Each round has its own callout, so the context must be pointed at the new one before the
    // check.
    withFile.callout = &callout;
    EXPECT_EQ(f.check(c.url, &withFile, kContent), c.expected) << c.answer << " " << c.url;
    // The callout is asked exactly once per check, also when its answer of 0 leaves the decision
    // to the sandbox.
    EXPECT_EQ(callout.calls, 1);
    EXPECT_EQ(callout.lastKind, kContent);
  }
  // The callout is asked only about URLs that name a place.
  CalloutForTest callout(5);
  // The callouts of the loop are gone by now, so the context needs a live one before it is used
  // again.
  withFile.callout = &callout;
  // The callout would refuse with 5, so a pass with no calls proves that it was never consulted.
  EXPECT_EQ(f.check("mailto:x@y.z", &withFile, kNavigate), CorePlayer::kAccessAllowed);
  EXPECT_EQ(callout.calls, 0);
}

TEST(UrlAccessTest, NavigationSchemes) {
  AccessFixture f;
  SandboxContext remote(SC::kRemote, "http://www.site.com/main.swf");
  SandboxContext withFile(SC::kLocalWithFile, "file:///home/u/game.swf");
  SandboxContext withNetwork(SC::kLocalWithNetwork, "file:///home/u/game.swf");
  SandboxContext trusted(SC::kLocalTrusted, "file:///home/u/game.swf");
  SandboxContext runtime(SC::kRuntime, "app:/runtime.swf");
  SandboxContext application(SC::kApplication, "app:/main.swf");
  // Type 9 is none of the sandboxes used above; such a context may navigate nowhere, just like a
  // null one.
  SandboxContext odd(9, "x:");
  // The trusted field is the flag handed to the call and has nothing to do with the local trusted
  // sandbox.
  struct Case {
    SC* context;
    const char* url;
    bool trusted;
    bool expected;
  };
  // Remote content needs the flag even for a web address and never gets a file URL. A relative
  // file URL passes for content with network access but not for the trusted sandbox, which passes
  // with the full form. The runtime passes any scheme without the flag, and the application passes
  // tel, sms and its storage but not FTP.
  const Case cases[] = {
      {&remote, "http://www.site.com/", false, false},   {&remote, "http://www.site.com/", true, true},
      {&remote, "HTTPS://www.site.com/", true, true},     {&remote, "mailto:a@b.c", true, true},
      {&remote, "file:///x", true, false},                {&withFile, "file:///x", true, true},
      {&withFile, "http://a.com/", true, false},          {&withNetwork, "file:relative", true, true},
      {&withNetwork, "mailto:a@b.c", true, true},         {&trusted, "file:relative", true, false},
      {&trusted, "file:///x", true, true},                {&runtime, "anything:at-all", false, true},
      {&application, "tel:5551234", false, true},         {&application, "sms:5551234", false, true},
      {&application, "app-storage:/x", false, true},      {&application, "ftp://a.com/", false, false},
      {&odd, "http://a.com/", true, false},               {nullptr, "http://a.com/", true, false},
  };
  for (const Case& c : cases) {
    // A null context has no type to ask for, so -1 marks it in the failure message.
    const int sandbox = c.context != nullptr ? c.context->sandboxType() : -1;
    EXPECT_EQ(f.player->isNavigationSchemeAllowed(c.url, c.context, c.trusted), c.expected)
        << sandbox << " " << c.url << " trusted " << c.trusted;
  }
}

TEST(UrlClassifierTest, ScriptPrintAndSelf) {
  struct Case {
    const char* url;
    bool script;
  };
  // The word script anywhere in the scheme is enough, as myscript shows, while scrip falls one
  // letter short. Blanks and case are ignored, a scheme that begins with data counts, and so does
  // the command scheme with or without its hyphen. Only the text before the first colon or slash
  // matters: a script word in a path is harmless to the answer, and without a colon there is no
  // scheme.
  const Case scripts[] = {
      {"javascript:x", true}, {"j a v a s c r i p t:x", true}, {"VBScript:x", true}, {"script:x", true},
      {"scrip:x", false},   {"myscript:x", true},             {"data:x", true},    {"DATA1:x", true},
      {"SXCommand:quit", true}, {"sx-command:x", true},          {"http://a/javascript:x", false},
      {"javascript", false},  {"", false},                      {nullptr, false},
  };
  for (const Case& c : scripts) EXPECT_EQ(CorePlayer::isScriptURL(c.url), c.script) << (c.url ? c.url : "null");

  EXPECT_TRUE(CorePlayer::isPrintURL("print:_root"));
  EXPECT_TRUE(CorePlayer::isPrintURL("PrintAsBitmap:_level1"));
  // The whole scheme must match, so a longer word that begins with print is not a print request.
  EXPECT_FALSE(CorePlayer::isPrintURL("printer:x"));
  // An empty target means the current page, and parent and top count as self too, in any letter
  // case. The name is not trimmed, so a leading blank makes it another frame, and null is no
  // target at all.
  for (const char* self : {"", "_self", "_SELF", "_parent", "_Top"}) EXPECT_TRUE(CorePlayer::isSelfTarget(self)) << self;
  for (const char* other : {"_blank", "frame1", " _self"}) EXPECT_FALSE(CorePlayer::isSelfTarget(other)) << other;
  EXPECT_FALSE(CorePlayer::isSelfTarget(nullptr));
  for (const char* known : {"http://a", "HTTPS://a", "ftp://a", "rtmp://a"}) EXPECT_TRUE(CorePlayer::hasKnownScheme(known));
  // A known scheme needs both slashes after the colon, and the match is exact: rtmpt is not taken
  // for rtmp.
  for (const char* other : {"http:/a", "rtmpt://a", "file:///a", "xmlsocket://a"})
    EXPECT_FALSE(CorePlayer::hasKnownScheme(other)) << other;

  EXPECT_EQ(CorePlayer::copyURLScheme("ftp://a"), "ftp:");
  EXPECT_EQ(CorePlayer::copyURLScheme("svn+ssh://a"), "svn+ssh:");
  // A digit in the scheme makes the function fall back to the HTTP scheme, as do text without a
  // scheme and null. A plus sign is accepted, and the result keeps its colon.
  EXPECT_EQ(CorePlayer::copyURLScheme("rtmp2://a"), "http:");
  EXPECT_EQ(CorePlayer::copyURLScheme("no scheme"), "http:");
  EXPECT_EQ(CorePlayer::copyURLScheme(nullptr), "http:");
}

TEST(UrlClassifierTest, PrivateAddresses) {
  struct Case {
    const char* host;
    bool expected;
  };
  // The 172 rows mark both ends of the private range, second part 16 to 31, with 15 and 32 just
  // outside. There must be exactly four parts, none empty or above 255, with nothing after them. A
  // leading zero does not mean octal: 010 is read as ten, which is private, where octal would give
  // eight. The long last part must be refused however far it exceeds an integer.
  const Case cases[] = {
      {"10.0.0.1", true},       {"172.16.0.0", true},     {"172.31.255.255", true}, {"172.32.0.1", false},
      {"172.15.0.1", false},    {"192.168.1.20", true},   {"192.169.1.1", false},   {"8.8.8.8", false},
      {"10.0.0.256", false},    {"10.0.0.1.5", false},    {"10..0.1", false},       {"10.0.0", false},
      {"10.0.0.1 ", false},     {"010.0.0.1", true},      {"", false},              {nullptr, false},
      {"10.0.0.99999999999", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CorePlayer::isPrivateIPv4Address(c.host), c.expected) << (c.host ? c.host : "null");
}

TEST(UrlClassifierTest, RecordQuestions) {
  // The two answers are independent, so each row carries both.
  struct Case {
    const char* url;
    bool file, location;
  };
  // A file URL with one slash names a local file but has no location, and a relative name behaves
  // the same when there is no base. Drive letters, written with a colon or a bar, and server
  // shares have both. A web URL with an empty host has neither.
  const Case cases[] = {
      {"file:///tmp/x", true, true},     {"file:/tmp/x", true, false},   {"FILE:x", true, false},
      {"C:/dir/x.swf", true, true},      {"c|/dir/x.swf", true, true},   {"\\\\server\\share", true, true},
      {"movies/a.swf", true, false},     {"http://a.com/", false, true}, {"http:///x", false, false},
      {"mailto:a@b.c", false, false},    {"app:/x", false, false},
  };
  for (const Case& c : cases) {
    // A fresh record for each row keeps parts of the previous URL from leaking into the next
    // answer.
    UrlResolution r;
    r.resolve(c.url, nullptr, true);
    EXPECT_EQ(urlRecordNamesLocalFile(r), c.file) << c.url;
    EXPECT_EQ(urlRecordHasLocation(r), c.location) << c.url;
  }
  std::string scheme;
  // This function only cuts out the scheme and does not judge its characters: the underscore is
  // returned here, and it is the access check that refuses it.
  EXPECT_TRUE(urlSchemeForAccessCheck("ab_c:x", scheme));
  EXPECT_EQ(scheme, "ab_c");
  // An empty scheme, a question mark before the colon and a missing colon all mean that there is
  // no scheme.
  EXPECT_FALSE(urlSchemeForAccessCheck(":x", scheme));
  EXPECT_FALSE(urlSchemeForAccessCheck("a?b:c", scheme));
  EXPECT_FALSE(urlSchemeForAccessCheck("noscheme", scheme));
}

TEST(UrlClassifierTest, LongPortTextReadsWithoutOverflow) {
  // Found by fuzz_player_urls: a long text after the host's ':' overflowed
  // the port's value while it was read (undefined behaviour the sanitizer
  // build reports).
  UrlResolution r;
  r.resolve("http://www.site.com:77777777777777777777777777/a.swf", nullptr, true);
  // The unusable port must not spoil the parts around it: the host still ends at the colon and the
  // path still starts at the slash.
  EXPECT_STREQ(r.m_host.c_str(), "www.site.com");
  EXPECT_STREQ(r.m_path.c_str(), "/a.swf");
}

// A platform player that leaves embedded content's shared objects to the
// settings, as the host platform does.
class PlatformSharedObjectsPlayer : public FakePlayer {
 public:
  using FakePlayer::FakePlayer;
  // The platform's answer is fixed at false, so each true result below must come from the settings
  // or from the context.
  bool allowsEmbeddedSharedObjects(ScriptSecurityContext*) override { return false; }
};

TEST(UrlAccessTest, EmbeddedSharedObjects) {
  vxgc_test::CollectorFixture fx;
  ASyncManager async;
  CallLog log;
  // Declared after the collector, the manager and the log, so the player is destroyed before the
  // things it was built on.
  std::unique_ptr<PlatformSharedObjectsPlayer> player(new PlatformSharedObjectsPlayer(async, fx.gc, log));
  CoreGlobals globals;
  player->attachGlobals(&globals);
  SandboxContext remote(SC::kRemote, "http://www.site.com/main.swf");
  SandboxContext local(SC::kLocalWithFile, "file:///home/u/game.swf");
  // Without the older model the settings answer nothing: the platform decides.
  player->setCurrentSecurityContext(&remote);
  EXPECT_FALSE(player->mayUseEmbeddedSharedObjects());
  // Policy 1 allows and 2 refuses; while neither is set, the platform's refusal stands.
  globals.m_embeddedSharedObjectPolicy = 1;
  EXPECT_TRUE(player->mayUseEmbeddedSharedObjects());
  globals.m_embeddedSharedObjectPolicy = 2;
  EXPECT_FALSE(player->mayUseEmbeddedSharedObjects());
  // The policy is still 2 here, so the exemption outranks the setting.
  remote.exempt = true;
  EXPECT_TRUE(player->mayUseEmbeddedSharedObjects());
  // Local content passes under the same refusing policy, without an exemption of its own.
  player->setCurrentSecurityContext(&local);
  EXPECT_TRUE(player->mayUseEmbeddedSharedObjects());
  // The contexts and globals are destroyed before the player, which must not be left pointing at
  // them.
  player->setCurrentSecurityContext(nullptr);
  player->attachGlobals(nullptr);
}

TEST(UrlAccessTest, RestrictionNames) {
  AccessFixture f;
  // The index is the setting's value, so the order of the names is part of what is tested.
  const char* networking[] = {"all", "internal", "none"};
  for (std::int32_t i = 0; i < 3; ++i) {
    f.player->m_allowNetworking = i;
    EXPECT_STREQ(f.player->getAllowNetworkingName(), networking[i]);
  }
  // The value 0 has an empty name, unlike networking, where 0 already means all.
  const char* scriptAccess[] = {"", "always", "never", "sameDomain"};
  for (std::int32_t i = 0; i < 4; ++i) {
    f.player->m_allowScriptAccess = i;
    EXPECT_STREQ(f.player->getAllowScriptAccessName(), scriptAccess[i]);
  }
}

}  // namespace
