// Tests of URL request records (their rights, what they own), opening a URL
// at once and the player's window-name aliases.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "older/older_model.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/url_request.h"
#include "tests/gc/gc_test_support.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/security_test_support.h"

namespace {

using player_test::CallLog;
using player_test::FakePlayer;
using security_test::SandboxContext;
using SC = ScriptSecurityContext;

// A player whose own user interface runs in the application sandbox, and
// whose browser records what it was asked to open.
class BrowserPlayer : public FakePlayer {
 public:
  using FakePlayer::FakePlayer;
  // Hands out the address of a member, so the context lives exactly as long as the player. OpenNow
  // compares this same address with the one the opened request carried.
  ScriptSecurityContext* playerUIContext() override { return &uiContext; }
  // Copies the values out of the request instead of keeping a pointer to it, so a test can still
  // read them once openURLNow has returned. Only the security context is kept as a raw pointer,
  // which must outlive the checks.
  void openInBrowser(URLRequest& request) override {
    ++opened;
    url = request.m_url;
    window = request.m_window;
    data.assign(request.m_postData.begin(), request.m_postData.end());
    dataLength = request.m_postDataLength;
    headers = request.m_headers;
    context = request.m_securityContext;
    privileged = request.m_privileged;
  }
  SandboxContext uiContext{SC::kApplication, "app:/player-ui"};
  int opened = 0;
  std::optional<std::string> url, window, headers;
  std::string data;
  // Starts at a value that no test expects, as does `privileged` below: a length of 0 or a flag of
  // false can then only come from a call of openInBrowser.
  std::int32_t dataLength = -1;
  ScriptSecurityContext* context = nullptr;
  bool privileged = true;
};

// The player is built from the collector, model, manager and log, so it is created after them and
// deleted in the destructor's body, before any of these members goes away.
struct RequestFixture {
  vxgc_test::CollectorFixture fx;
  Dud1Model model;
  ASyncManager async;
  CallLog log;
  BrowserPlayer* player;
  RequestFixture() : player(new BrowserPlayer(async, fx.gc, log, &model)) {}
  ~RequestFixture() { delete player; }
};

// Each row turns on a single source of rights, or none, and checks that the finished request is
// privileged exactly when one is on. The request must keep the context it was given, even a null
// one.
TEST(UrlRequestTest, RightsFollowTheRequestingContext) {
  RequestFixture f;
  SandboxContext remote(SC::kRemote, "http://www.site.com/main.swf");
  SandboxContext application(SC::kApplication, "app:/main.swf");
  // Same sandbox and URL as `remote`; only the flag set below differs, so that row fails if the
  // rights were judged by the sandbox type alone.
  SandboxContext privileged(SC::kRemote, "http://www.site.com/main.swf");
  privileged.privileged = true;
  CoreGlobals globals;
  f.player->attachGlobals(&globals);
  struct Case {
    const char* name;
    SC* context;
    bool always, global, running;
    bool expected;
  };
  const Case cases[] = {
      // The player's own user interface is privileged; content's requests are not.
      {"remote", &remote, false, false, false, false},
      {"no context", nullptr, false, false, false, false},
      {"application", &application, false, false, false, true},
      {"privileged domain", &privileged, false, false, false, true},
      {"always privileged", &remote, true, false, false, true},
      {"globals", &remote, false, true, false, true},
      {"running for a privileged request", &remote, false, false, true, true},
  };
  // All three switches are written for every row, so none leaks from the row before. They are set
  // before the request is built because m_privileged is checked straight after construction, with
  // no further call in between.
  for (const Case& c : cases) {
    f.player->m_alwaysPrivileged = c.always;
    globals.m_privilegedRequests = c.global;
    f.player->m_runningPrivilegedRequest = c.running;
    std::unique_ptr<URLRequest> request(new URLRequest(*f.player, c.context));
    EXPECT_EQ(request->m_privileged, c.expected) << c.name;
    EXPECT_EQ(request->m_securityContext, c.context) << c.name;
    EXPECT_FALSE(request->m_url.has_value());
    EXPECT_EQ(request->m_flags, 0);
    EXPECT_EQ(request->m_next, nullptr);
  }
  // The globals are a local declared after the fixture and so are destroyed first. Detaching them
  // keeps the player's destructor from seeing a dangling pointer.
  f.player->attachGlobals(nullptr);
}

// A request counts as one reference to its target: the count rises by one while the request lives,
// a collection in that time leaves the target resolvable, and destroying the request brings the
// count back.
TEST(UrlRequestTest, HoldsItsTargetObject) {
  RequestFixture f;
  ScriptObjectBase* target = f.player->newScriptObject(nullptr);
  // Without this hold the target could be freed together with the request, and reading its count
  // after the block would touch freed memory.
  target->incrementRef();  // the test's own hold
  const std::uint32_t before = target->getRefCount();
  {
    std::unique_ptr<URLRequest> request(new URLRequest(*f.player, nullptr));
    request->m_targetObject.reset(target);
    request->m_url = "http://www.site.com/";
    request->m_postData = {1, 2, 3};
    request->m_postDataLength = 3;
    EXPECT_EQ(target->getRefCount(), before + 1);
    f.fx.gc->collect();
    EXPECT_EQ(request->m_targetObject.resolve(), target);
  }
  // The block's end has destroyed the request, so its reference must be gone, while the test's own
  // one remains until the line below.
  EXPECT_EQ(target->getRefCount(), before);
  target->decrementRef();
}

TEST(UrlRequestTest, OpenNow) {
  RequestFixture f;
  // The body has no terminating zero; the length 3 passed along with it is what bounds the copy.
  const std::uint8_t body[] = {'a', '=', '1'};
  f.player->openURLNow("http://www.site.com/page", "_blank", body, 3, "X-A: b\n");
  ASSERT_EQ(f.player->opened, 1);
  EXPECT_EQ(f.player->url, "http://www.site.com/page");
  EXPECT_EQ(f.player->window, "_blank");
  EXPECT_EQ(f.player->data, "a=1");
  EXPECT_EQ(f.player->dataLength, 3);
  EXPECT_EQ(f.player->headers, "X-A: b\n");
  EXPECT_EQ(f.player->context, &f.player->uiContext);
  // Rights by the player's and the globals' bytes only, not by the UI context.
  EXPECT_FALSE(f.player->privileged);
  // Only the player's switch changes between the two calls, so the flag going from false to true
  // can be put down to it alone.
  f.player->m_alwaysPrivileged = true;
  // Null texts must arrive as unset optionals, not as empty strings, and a null body as length 0.
  // The count of 2 checked next proves that the values read are from this call and not left from
  // the first.
  f.player->openURLNow(nullptr, nullptr, nullptr, 0, nullptr);
  ASSERT_EQ(f.player->opened, 2);
  EXPECT_FALSE(f.player->url.has_value());
  EXPECT_FALSE(f.player->window.has_value());
  EXPECT_FALSE(f.player->headers.has_value());
  EXPECT_EQ(f.player->dataLength, 0);
  EXPECT_TRUE(f.player->privileged);
}

// An alias is the 6 characters "_sprax" and 8 hexadecimal digits, 14 in all. Lower-case digits are
// refused, so "_sprax0A1B2C3D" passes and "_sprax0a1b2c3d" does not.
bool isSpraxAlias(const std::string& alias) {
  if (alias.size() != 14 || alias.compare(0, 6, "_sprax") != 0) return false;
  for (std::size_t i = 6; i < alias.size(); ++i) {
    // The cast below matters where char is signed: std::isdigit has undefined behaviour for
    // negative values other than EOF.
    const char c = alias[i];
    if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'A' && c <= 'F')) return false;
  }
  return true;
}

TEST(UrlRequestTest, WindowAliases) {
  RequestFixture f;
  const std::string first = f.player->getWindowAlias("MainFrame");
  EXPECT_TRUE(isSpraxAlias(first)) << first;
  // Names are matched without regard to case, and a known name gives back its stored alias instead
  // of a new random one.
  EXPECT_EQ(f.player->getWindowAlias("mainframe"), first);
  EXPECT_EQ(f.player->getWindowAlias("MAINFRAME"), first);
  const std::string other = f.player->getWindowAlias("side");
  EXPECT_TRUE(isSpraxAlias(other)) << other;
  EXPECT_EQ(f.player->getWindowAlias("Side"), other);
  EXPECT_EQ(f.player->getWindowAlias(nullptr), f.player->getWindowAlias(""));

  // The digits: each byte of the generator's value, low byte first, high
  // nibble first.
  CoreGlobals globals;
  f.player->attachGlobals(&globals);
  globals.m_random.seed();
  // The copy is taken after seeding and before the player draws, so advancing it foretells the
  // next value without using up the player's own.
  TRandomFast copy = globals.m_random;
  const auto value = static_cast<std::uint32_t>(copy.next());
  char expected[16];
  // A value of 0x12345678 gives "_sprax78563412". The text takes 14 characters and a terminating
  // zero, which fits the 16 bytes.
  std::snprintf(expected, sizeof expected, "_sprax%02X%02X%02X%02X", value & 0xFF, (value >> 8) & 0xFF,
                (value >> 16) & 0xFF, value >> 24);
  // The name must be new to this player: a name asked for before would return its stored alias and
  // draw nothing from the generator.
  EXPECT_EQ(f.player->getWindowAlias("fresh"), expected);
  f.player->attachGlobals(nullptr);
}

// Script may name any number of windows: the list keeps the newest names
// up to its bound, and a long chain of nodes is freed one after another
// (destroying each node's successor inside it ran out of stack).
TEST(UrlRequestTest, WindowAliasesAreBoundedAndFreedWithoutRecursion) {
  RequestFixture f;
  // Three times the bound, so the list has to drop old names many times over and not just once.
  const std::int32_t names = 3 * CorePlayer::kMaxWindowAliases;
  std::string newest;
  for (std::int32_t i = 0; i < names; ++i) newest = f.player->getWindowAlias(("w" + std::to_string(i)).c_str());
  std::int32_t count = 0;
  for (const auto* node = f.player->m_windowAliases.get(); node != nullptr; node = node->next.get()) ++count;
  EXPECT_EQ(count, CorePlayer::kMaxWindowAliases);
  // The last name is looked up in another case. Had its entry been dropped, a fresh random alias
  // would come back and differ from `newest`.
  EXPECT_EQ(f.player->getWindowAlias(("W" + std::to_string(names - 1)).c_str()), newest) << "the newest stay";

  auto chain = std::make_unique<CorePlayer::WindowNameMapElt>();
  for (int i = 0; i < 1000000; ++i) {
    auto node = std::make_unique<CorePlayer::WindowNameMapElt>();
    // The old chain moves into the new node before the node becomes the head; the other way round,
    // the assignment would destroy the chain built so far.
    node->next = std::move(chain);
    chain = std::move(node);
  }
  chain.reset();
  EXPECT_EQ(chain, nullptr);
}

}  // namespace
