// Tests of the URL access decisions (now, or after the policy files), the
// same-domain consent and the page-scripting rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "player/core/core_globals.h"
#include "player/core/core_player.h"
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

// A player with an embedding page (status 0 with its context) or none.
class PagePlayer : public FakePlayer {
 public:
  using FakePlayer::FakePlayer;
  std::int32_t getPageURL(std::string& out, bool) override {
    if (pageStatus == 0) out = pageURL;
    return pageStatus;
  }
  ScriptSecurityContext* securityContextForURL(const UrlResolution&) override { return page; }
  void showSameDomainConsent(const std::string& a, const std::string& b) override { consentDialog = a + " | " + b; }
  std::int32_t pageStatus = 1;
  std::string pageURL;
  ScriptSecurityContext* page = nullptr;
  std::string consentDialog;
};

struct DecisionFixture {
  vxgc_test::CollectorFixture fx;
  ASyncManager async;
  CallLog log;
  RecordingSecurityServices services;
  PagePlayer* player;
  DecisionFixture() : player(new PagePlayer(async, fx.gc, log)) {
    player->attachSecurityServices(&services);
    player->m_movieURL.resolve("http://www.site.com/swf/main.swf", nullptr, true);
  }
  ~DecisionFixture() { delete player; }

  // A request of the context for the target; the answer lands in *answer
  // (-1 while none came).
  std::unique_ptr<SecurityCallbackData> request(SC* context, const char* target, std::int32_t kind, int* answer) {
    auto data = std::make_unique<SecurityCallbackData>(player, context, [answer](bool allowed) { *answer = allowed; });
    if (context != nullptr && context->url() != nullptr) data->m_sourceURL = context->url();
    data->m_targetURL = target;
    data->m_kind = kind;
    return data;
  }
  // decideURLAccess's answer: 1 allowed, 0 denied, -1 handed to the policy files.
  int decide(SC* context, const char* target, std::int32_t kind) {
    int answer = -1;
    const std::size_t asked = services.asked.size();
    player->decideURLAccess(request(context, target, kind, &answer));
    if (services.asked.size() != asked) {
      EXPECT_EQ(answer, -1) << target;
      return -1;
    }
    return answer;
  }
  void setPage(SC* page) {
    player->pageStatus = 0;
    player->pageURL = page->url();
    player->page = page;
  }
};

TEST(UrlDecisionTest, LoadDecisions) {
  DecisionFixture f;
  SandboxContext remote(SC::kRemote, "http://www.site.com/swf/main.swf");
  SandboxContext withFile(SC::kLocalWithFile, "file:///home/u/game.swf");
  SandboxContext trusted(SC::kLocalTrusted, "file:///home/u/game.swf");
  SandboxContext withNetwork(SC::kLocalWithNetwork, "file:///home/u/game.swf");
  SandboxContext flagged(SC::kRemote, "http://www.site.com/swf/main.swf");
  flagged.exactDomain = true;
  f.services.acceptedLocal.insert("app:/local.xml");
  struct Case {
    const char* name;
    SC* context;
    const char* target;
    std::int32_t kind;
    int expected;  // 1 allowed, 0 denied, -1 the policy files decide
  };
  const Case cases[] = {
      {"same host", &remote, "http://www.site.com/data.xml", 1, 1},
      {"relative", &remote, "data.xml", 1, 1},
      {"sibling subdomain, plain", &remote, "http://cdn.site.com/a.xml", 0, 1},
      {"sibling subdomain, load", &remote, "http://cdn.site.com/a.xml", 1, -1},
      {"other domain", &remote, "http://other.com/a.xml", 0, -1},
      {"secure target", &remote, "https://www.site.com/data.xml", 1, -1},
      {"secure target, plain kind", &remote, "https://www.site.com/data.xml", 0, 1},
      {"unknown scheme", &remote, "gopher://www.site.com/", 1, 0},
      {"accepted local", &remote, "app:/local.xml", 1, -1},
      {"exact domain flag", &flagged, "http://other.com/a.xml", 1, 1},
      {"local with file", &withFile, "http://other.com/a.xml", 1, 1},
      {"local trusted", &trusted, "http://other.com/a.xml", 1, 1},
      {"network sandbox, web", &withNetwork, "http://www.site.com/a.xml", 1, -1},
      {"network sandbox, file", &withNetwork, "file:///home/u/a.xml", 1, 1},
      {"network sandbox, unknown", &withNetwork, "gopher://x/", 1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(f.decide(c.context, c.target, c.kind), c.expected) << c.name;
}

TEST(UrlDecisionTest, TargetsAreMadeAbsolute) {
  DecisionFixture f;
  SandboxContext swf9(SC::kRemote, "http://cdn.games.com/child/loaded.swf");
  SandboxContext swf7(SC::kRemote, "http://cdn.games.com/child/loaded.swf");
  swf7.version = 7;
  // Sources of another domain, so that the requests wait for the policy
  // files and can be looked at.
  int answer = -1;
  auto data = f.request(&swf9, "data/level.xml", 1, &answer);
  data->m_sourceURL = "http://other.org/x.swf";
  f.player->decideURLAccess(std::move(data));
  ASSERT_EQ(f.services.asked.size(), 1u);
  EXPECT_EQ(f.services.asked[0]->m_targetURL, "http://cdn.games.com/child/data/level.xml");
  // Older content resolves against the movie, not its context.
  auto older = f.request(&swf7, "data/level.xml", 1, &answer);
  f.player->decideURLAccess(std::move(older));
  ASSERT_EQ(f.services.asked.size(), 2u);
  EXPECT_EQ(f.services.asked[1]->m_targetURL, "http://www.site.com/swf/data/level.xml");
  EXPECT_EQ(answer, -1);
}

TEST(UrlDecisionTest, CalloutComesFirst) {
  DecisionFixture f;
  SandboxContext withFile(SC::kLocalWithFile, "file:///home/u/game.swf");
  for (std::int32_t answer : {1, 2, 0}) {
    CalloutForTest callout(answer);
    withFile.callout = &callout;
    EXPECT_EQ(f.decide(&withFile, "http://www.site.com/a.xml", 1), answer == 2 ? 0 : 1) << answer;
    EXPECT_EQ(callout.calls, 1);
    EXPECT_EQ(callout.lastURL, "http://www.site.com/a.xml");
  }
}

TEST(UrlDecisionTest, DecideNow) {
  DecisionFixture f;
  SandboxContext remote(SC::kRemote, "http://www.site.com/swf/main.swf");
  EXPECT_EQ(f.player->decideURLAccessNow(&remote, "http://www.site.com/a.xml"), CorePlayer::kDecisionAllowed);
  EXPECT_EQ(f.player->decideURLAccessNow(&remote, "gopher://x/"), CorePlayer::kDecisionDenied);
  EXPECT_EQ(f.player->decideURLAccessNow(&remote, "http://other.com/a.xml"), CorePlayer::kDecisionPending);
  ASSERT_EQ(f.services.asked.size(), 1u);
  EXPECT_EQ(f.services.asked[0]->m_sourceURL, "http://www.site.com/swf/main.swf");
  EXPECT_EQ(f.services.asked[0]->m_effectiveURL, "http://www.site.com/swf/main.swf");
  EXPECT_EQ(f.services.asked[0]->m_kind, 1);
  // The answer that comes after the call returned goes nowhere (under
  // ASan a write into the returned frame would be reported).
  f.services.asked[0]->complete(true);
  EXPECT_TRUE(f.services.asked[0]->isCompleted());
  f.services.asked.clear();
  // Without the network layer the policy files cannot allow anything.
  f.player->attachSecurityServices(nullptr);
  EXPECT_EQ(f.player->decideURLAccessNow(&remote, "http://other.com/a.xml"), CorePlayer::kDecisionDenied);
}

TEST(UrlDecisionTest, SameDomainConsent) {
  DecisionFixture f;
  SandboxContext remote(SC::kRemote, "http://www.site.com/swf/main.swf");
  SandboxContext withNetwork(SC::kLocalWithNetwork, "http://www.site.com/swf/main.swf");
  auto ask = [&](SC* context, const char* target, std::int32_t kind, bool consentByte, int* answer) {
    auto data = f.request(context, target, kind, answer);
    data->m_sameDomainConsent = consentByte;
    return f.player->decideSameDomainRequest(std::move(data));
  };
  int answer = -1;
  EXPECT_FALSE(ask(&remote, "http://cdn.site.com/x", 1, true, &answer));  // kind must be 2
  EXPECT_EQ(answer, 0);
  answer = -1;
  EXPECT_FALSE(ask(&remote, "http://cdn.site.com/x", 2, false, &answer));  // no consent asked
  EXPECT_FALSE(ask(&remote, "http://other.com/x", 2, true, &answer));     // another domain
  EXPECT_FALSE(ask(&withNetwork, "http://cdn.site.com/x", 2, true, &answer));

  CoreGlobals globals;
  f.player->attachGlobals(&globals);
  for (std::int32_t setting : {2, 3}) {
    globals.m_sameDomainConsent = setting;
    answer = -1;
    EXPECT_EQ(ask(&remote, "http://cdn.site.com/x", 2, true, &answer), setting == 3);
    EXPECT_EQ(answer, setting == 3 ? 1 : 0);
  }
  globals.m_sameDomainConsent = 0;
  for (std::int32_t consent : {3, 2}) {
    remote.consent = consent;
    answer = -1;
    EXPECT_EQ(ask(&remote, "http://cdn.site.com/x", 2, true, &answer), consent == 3);
    EXPECT_EQ(answer, consent == 3 ? 1 : 0);
  }
  remote.consent = 1;
  answer = -1;
  EXPECT_TRUE(ask(&remote, "http://cdn.site.com/x", 2, true, &answer));
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(remote.held.size(), 1u);
  EXPECT_TRUE(f.player->consentDialog.empty());
  remote.consent = 0;
  EXPECT_TRUE(ask(&remote, "https://secure.site.com/x", 2, true, &answer));
  EXPECT_EQ(remote.held.size(), 2u);
  EXPECT_EQ(f.player->consentDialog, "site.com | https:site.com");

  f.player->m_closing = true;
  answer = -1;
  EXPECT_FALSE(ask(&remote, "http://cdn.site.com/x", 2, true, &answer));
  EXPECT_EQ(answer, -1);  // deleted unanswered
  f.player->m_closing = false;
  f.player->attachGlobals(nullptr);
}

TEST(UrlDecisionTest, ScriptingThePage) {
  DecisionFixture f;
  SandboxContext movie(SC::kRemote, "http://games.site.com/main.swf");
  SandboxContext pageSameHost(SC::kRemote, "http://games.site.com/index.html");
  SandboxContext pageSibling(SC::kRemote, "http://www.site.com/index.html");
  SandboxContext pageSecure(SC::kRemote, "https://games.site.com/index.html");

  // No page: allowed, except for local-with-file content asking for more
  // than its own sandbox, which is reported.
  SandboxContext withFile(SC::kLocalWithFile, "file:///home/u/game.swf");
  EXPECT_TRUE(f.player->mayScriptPage(&movie, false));
  EXPECT_TRUE(f.player->mayScriptPage(&withFile, true));
  EXPECT_FALSE(f.player->mayScriptPage(&withFile, false));
  ASSERT_EQ(f.services.violations.size(), 1u);
  EXPECT_EQ(f.services.violations[0], "file:///home/u/game.swf -> <unknown>");
  f.services.violations.clear();

  f.setPage(&pageSameHost);
  EXPECT_TRUE(f.player->mayScriptPage(&movie, false));
  f.setPage(&pageSibling);
  EXPECT_FALSE(f.player->mayScriptPage(&movie, false));  // "sameDomain" compares exact hosts
  f.player->m_allowScriptAccess = 3;
  EXPECT_FALSE(f.player->mayScriptPage(&movie, false));
  f.player->m_allowScriptAccess = 1;
  EXPECT_TRUE(f.player->mayScriptPage(&movie, false));
  f.player->m_allowScriptAccess = 2;
  EXPECT_FALSE(f.player->mayScriptPage(&movie, false));
  f.player->m_allowScriptAccess = 0;
  f.setPage(&pageSecure);
  EXPECT_FALSE(f.player->mayScriptPage(&movie, false));  // a secure page needs a secure movie
  f.player->m_allowNetworking = 1;
  f.setPage(&pageSameHost);
  EXPECT_FALSE(f.player->mayScriptPage(&movie, false));
  f.player->m_allowNetworking = 0;
  movie.exactDomain = true;
  f.setPage(&pageSibling);
  EXPECT_TRUE(f.player->mayScriptPage(&movie, false));
  EXPECT_FALSE(f.player->mayScriptPage(nullptr, true));
  f.player->pageStatus = 2;
  movie.exactDomain = false;
  EXPECT_FALSE(f.player->mayScriptPage(&movie, true));
}

TEST(UrlDecisionTest, PageAccessTable) {
  DecisionFixture f;
  SandboxContext withFile(SC::kLocalWithFile, "file:///home/u/game.swf");
  SandboxContext remotePage(SC::kRemote, "http://www.site.com/index.html");
  SandboxContext trustedPage(SC::kLocalTrusted, "file:///home/u/index.html");
  SandboxContext filePage(SC::kLocalWithFile, "file:///home/u/other.html");

  // Index 6 x 0 + 2 x 2 + 0 = 4: 'D', refused and reported.
  f.setPage(&remotePage);
  EXPECT_FALSE(f.player->mayScriptPage(&withFile, false));
  ASSERT_EQ(f.services.violations.size(), 1u);
  EXPECT_EQ(f.services.violations[0], "file:///home/u/game.swf -> http://www.site.com/index.html");
  // Index 6 x 0 + 2 x 1 + 1 = 3: 'Y'.
  f.player->m_allowScriptAccess = 1;
  f.setPage(&trustedPage);
  EXPECT_TRUE(f.player->mayScriptPage(&withFile, false));
  // Index 2 ('N'): refused silently.
  f.player->m_allowScriptAccess = 3;
  EXPECT_FALSE(f.player->mayScriptPage(&withFile, false));
  EXPECT_EQ(f.services.violations.size(), 1u);
  // Only the same sandbox needed: "sameDomain" asks for equal sandboxes.
  f.setPage(&filePage);
  EXPECT_TRUE(f.player->mayScriptPage(&withFile, true));
  f.setPage(&remotePage);
  EXPECT_FALSE(f.player->mayScriptPage(&withFile, true));
  // The page is the movie itself.
  SandboxContext samePage(SC::kLocalWithFile, "file:///home/u/game.swf");
  f.setPage(&samePage);
  EXPECT_TRUE(f.player->mayScriptPage(&withFile, true));
  EXPECT_FALSE(f.player->mayScriptPage(&withFile, false));
}

}  // namespace
