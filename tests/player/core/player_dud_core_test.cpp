// tests/player/core/player_dud_core_test.cpp: the player's virtual machine
// core over both real blocks: the loads, the constant event names, the
// default API, two cores side by side, the per-domain toplevel and its class
// table, the running code's context, the host's callout and the exit and
// playback requests.
#include "player/core/player_dud_core.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/host/application_exit.h"
#include "platform/host/async_manager.h"
#include "player/core/core_player_vm_host.h"
#include "platform/host/run_loop.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/player_vm_test_support.h"
#include "vm/core/class_closure.h"
#include "vm/core/domain_env.h"
#include "vm/core/exception.h"
#include "vm/core/pool_object.h"
#include "vm/core/traits.h"

namespace {

using namespace zemplar;
using player_vm_test::PlayerCoreHeap;
using player_vm_test::PlayerCoreInstance;

// Only the heap is shared through the fixture. Each test makes its own cores as locals, which end
// before the heap does and let one test run two cores side by side.
class PlayerDudCoreTest : public ::testing::Test {
 protected:
  PlayerCoreHeap heap;
};

TEST_F(PlayerDudCoreTest, BothBlocksLoadAndEveryEventNameIsInternedOnce) {
  PlayerCoreInstance p;
  PlayerDudCore* core = p.core;
  ASSERT_NE(core->abc().builtinPool, nullptr);
  ASSERT_NE(core->playerPool(), nullptr);
  EXPECT_EQ(core->playerPool()->classes.length(), 418u);
  EXPECT_NE(core->playerPool(), core->abc().builtinPool);

  // Entry i is the interned i-th name: interning it again gives the entry.
  const char* name = PlayerConstantStrings::packedNames();
  // The names lie one after another, each ended by a zero byte, with an empty name closing the
  // list. The step is therefore the length plus one, and the assertion stops the walk if the list
  // is shorter than kCount.
  for (std::uint32_t i = 0; i < PlayerConstantStrings::kCount; ++i) {
    ASSERT_NE(*name, '\0') << i;
    EXPECT_EQ(core->constantString(i), core->internStringLatin1(name)) << name;
    name += std::strlen(name) + 1;
  }
  EXPECT_EQ(*name, '\0') << "the list ends after its last name";
  EXPECT_EQ(p.text(core->constantString(PlayerConstantStrings::kEnterFrame)), "enterFrame");
  EXPECT_EQ(p.text(core->constantString(PlayerConstantStrings::kUncaughtError)), "uncaughtError");
  // Two entries may carry the same text. Interning then gives both the same string object, so an
  // event name can be compared by pointer whichever index it came from.
  EXPECT_EQ(core->constantString(PlayerConstantStrings::kDefault),
            core->constantString(PlayerConstantStrings::kDefaultAgain));
  EXPECT_EQ(p.text(core->constantString(353)), "locationChange");
}

TEST_F(PlayerDudCoreTest, TwoCoresInOneProcessShareNoState) {
  PlayerCoreInstance a;
  // The second core is made with false. Its errors carry only their number, as the message checks
  // below show, while the first core prints the full sentence.
  PlayerCoreInstance b(false);
  EXPECT_NE(a.core->constantString(16), b.core->constantString(16));
  EXPECT_NE(a.core->playerPool(), b.core->playerPool());
  EXPECT_NE(a.toplevel, b.toplevel);
  EXPECT_NE(a.toplevel->playerClass(4), b.toplevel->playerClass(4));
  EXPECT_EQ(b.toplevel->cachedPlayerClass(1), nullptr) << "the other core's class table is its own";

  // From here on state is changed on the first core only. The second is then asked for the same
  // thing, so a variable shared by the process would show up at once.
  a.core->addUncaughtErrorListener();
  EXPECT_TRUE(a.core->hasUncaughtErrorListeners());
  EXPECT_FALSE(b.core->hasUncaughtErrorListeners());
  a.core->armWatchdog();
  EXPECT_TRUE(a.core->isWatchdogArmed());
  EXPECT_FALSE(b.core->isWatchdogArmed());
  // Message modes belong to each core.
  EXPECT_EQ(a.text(a.core->formatErrorText(2007, a.core->internStringLatin1("x"))),
            "Error #2007: Parameter x must be non-null.");
  EXPECT_EQ(b.text(b.core->formatErrorText(2007, b.core->internStringLatin1("x"))), "Error #2007");
  a.core->consoleWriteLine("to a");
  EXPECT_EQ(a.host.lines, std::vector<std::string>{"to a"});
  EXPECT_TRUE(b.host.lines.empty());
}

TEST_F(PlayerDudCoreTest, DefaultApiFollowsTheContentVersionThenTheRootSwfVersion) {
  PlayerCoreInstance p;
  struct Case {
    std::int32_t contentVersion, swfVersion, api;
  };
  // Content versions 660, 668 and 670 are used as they stand, while 671 is out of range and falls
  // back to the SWF version. There 9 gives 660 and 10 gives 667. For SWF 11 the content version
  // decides once more: 0 and 8 give 660, 9 and 100 give 667.
  const Case cases[] = {
      {668, 9, 668}, {660, 10, 660}, {670, 10, 670}, {0, 11, 660}, {8, 11, 660},
      {9, 11, 667},  {100, 11, 667}, {0, 9, 660},    {100, 9, 660}, {0, 10, 667}, {671, 10, 667},
  };
  for (const Case& c : cases) {
    // The same core is asked after each change of the host's fields, so the answer must be worked
    // out on each call and not kept from the first.
    p.host.playerVersion = c.contentVersion;
    p.host.swfVersion = c.swfVersion;
    EXPECT_EQ(p.core->getDefaultAPI(), p.core->apiBitForVersion(c.api)) << c.contentVersion << " " << c.swfVersion;
  }
}

TEST_F(PlayerDudCoreTest, MoviesOfOneSecurityDomainShareOneToplevel) {
  PlayerCoreInstance p;
  PlayerToplevel* top = p.toplevel;
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(p.domain->toplevel(), top);
  EXPECT_EQ(p.movie->contentEnv(), p.domain->contentEnv());
  EXPECT_EQ(p.domain->contentEnv()->toplevel(), top);
  EXPECT_EQ(top->getOwnerScriptPlayer(), p.movie.get());
  EXPECT_EQ(top->getPlayerPool(), p.core->playerPool());
  ASSERT_NE(p.core->getStage(), nullptr) << "the first unprivileged toplevel makes the core's stage";
  EXPECT_TRUE(top->isPlayerClassInstance(p.core->getStage()->toAtom(), PlayerDudCore::kStageClass));

  // A second movie owned by the first: the same toplevel, nothing new made.
  player_vm_test::TestMovie child(p.domain.get(), &p.context, p.movie.get());
  EXPECT_EQ(p.core->createToplevel(&child), top);
  EXPECT_EQ(child.contentEnv(), nullptr) << "the owner carries the content environment";

  // Another security domain gets a toplevel of its own.
  ScriptDomain other(p.gc, true);
  player_vm_test::TestSecurityContext otherContext;
  player_vm_test::TestMovie stranger(&other, &otherContext);
  PlayerToplevel* second = p.core->createToplevel(&stranger);
  EXPECT_NE(second, top);
  EXPECT_EQ(other.toplevel(), second);
  EXPECT_NE(second->playerClass(4), top->playerClass(4)) << "each toplevel makes its own class objects";
}

TEST_F(PlayerDudCoreTest, ScriptPlayerListKeepsEachMovieOnceAndGrowsByHalf) {
  PlayerCoreInstance p;
  PlayerToplevel* top = p.toplevel;
  std::vector<std::unique_ptr<player_vm_test::TestMovie>> movies;
  for (int i = 0; i < 129; ++i) {
    movies.push_back(std::make_unique<player_vm_test::TestMovie>(p.domain.get(), &p.context));
    EXPECT_TRUE(top->addScriptPlayer(movies.back().get()));
  }
  EXPECT_FALSE(top->addScriptPlayer(movies[3].get())) << "listed already";
  // The fixture's own movie is not among the 129: createToplevel() alone does not put a movie on
  // this list.
  EXPECT_EQ(top->scriptPlayerCount(), 129u);
  // The 129th movie did not fit in 128 places, and growing by half gives 128 + 64 = 192.
  EXPECT_EQ(top->scriptPlayerCapacity(), 192u);
  EXPECT_EQ(movies[0]->scriptToplevel(), top);
  EXPECT_TRUE(top->removeScriptPlayer(movies[0].get()));
  EXPECT_FALSE(top->removeScriptPlayer(movies[0].get()));
  // Removal closes the gap and keeps the order, so the second movie moves to index 0.
  EXPECT_EQ(top->scriptPlayerAt(0), movies[1].get());
  movies.clear();  // a movie that goes leaves the list
  EXPECT_EQ(top->scriptPlayerCount(), 0u);
}

TEST_F(PlayerDudCoreTest, TheRunningCodesContextOrSecurityError2000) {
  PlayerCoreInstance p;
  PlayerToplevel* top = p.toplevel;
  // This has to come before the frame below, since the error is raised only while no code is
  // running.
  const vm_test::ThrownError none = p.thrownBy([&] { static_cast<void>(top->getCurrentSecurityContext()); });
  EXPECT_EQ(none.id, 2000);
  EXPECT_EQ(none.className, "SecurityError");
  EXPECT_EQ(none.message, "Error #2000: No active security context.");

  p.context.sandbox = ScriptSecurityContext::kLocalTrusted;
  // The frame stays until the end of the test. The answers come from the toplevel's own context:
  // its movie, its content domain and the security context whose sandbox was set just above.
  const CodeContextFrame frame(p.core, top->ownCodeContext());
  EXPECT_EQ(top->getCurrentSecurityContext(), &p.context);
  EXPECT_EQ(top->getCurrentScriptPlayer(), p.movie.get());
  EXPECT_EQ(top->getCurrentDomainEnv(), p.domain->contentEnv()->base());
  EXPECT_TRUE(top->isLocalTrusted());
}

// The host's security and identity interface, answering from fields.
class TestCallout : public PlayerDudCore::SecurityCallout {
 public:
  explicit TestCallout(PlayerDudCore* core) : core(core) {}
  // The result is the exception to throw, and null lets the request through. The permission's text
  // is kept so that a test can see what the core asked.
  Exception* checkPermission(String* permission, ScriptObject*) override {
    asked = vm_test::text(permission);
    return refusal;
  }
  String* getAppId() override { return core->internStringLatin1("app.id"); }
  Atom getAppResourceDir() override { return core->internStringLatin1("/res")->toAtom(); }
  // Only one address is mapped. Null means there is no mapping, which the core reports to its
  // caller as false.
  String* mapURL(String* url) override {
    return vm_test::text(url) == "app:/x" ? core->internStringLatin1("file:///bundle/x") : nullptr;
  }
  // Joining base and URL with a bar shows in the result that the two arguments were not swapped on
  // the way.
  String* resolveURL(String* url, String* base) override {
    return core->internStringLatin1((vm_test::text(base) + "|" + vm_test::text(url)).c_str());
  }
  String* getPubId() override { return nullptr; }

  PlayerDudCore* core;
  Exception* refusal = nullptr;
  std::string asked;
};

TEST_F(PlayerDudCoreTest, TheHostsCalloutAnswersIdentityUrlsAndPermissions) {
  PlayerCoreInstance p;
  PlayerDudCore* core = p.core;
  // A marker value: a failed mapping must return false and leave the caller's string as it was. It
  // is set again below, after a successful call has overwritten it.
  std::string out = "unchanged";
  EXPECT_FALSE(core->mapURLForPlayer("app:/x", out)) << "no callout yet";
  EXPECT_EQ(core->getAppId(), nullptr);
  // With no callout set this must return normally, so a missing host interface counts as
  // permission and not as refusal.
  core->checkPermission(core->internStringLatin1("anything"));  // nothing to ask

  TestCallout callout(core);
  core->setSecurityCallout(&callout);
  EXPECT_EQ(p.text(core->getAppId()), "app.id");
  EXPECT_EQ(core->getPubId(), nullptr);
  EXPECT_EQ(p.text(core->atomToString(core->getAppResourceDir())), "/res");
  EXPECT_TRUE(core->mapURLForPlayer("app:/x", out));
  EXPECT_EQ(out, "file:///bundle/x");
  out = "unchanged";
  EXPECT_FALSE(core->mapURLForPlayer("app:/y", out));
  EXPECT_FALSE(core->mapURLForPlayer(nullptr, out));
  EXPECT_EQ(out, "unchanged");
  EXPECT_TRUE(core->resolveURLForPlayer("b.swf", "http://h/a/", out));
  EXPECT_EQ(out, "http://h/a/|b.swf");

  const CodeContextFrame frame(core, p.toplevel->ownCodeContext());
  core->checkPermission(core->internStringLatin1("camera"));
  EXPECT_EQ(callout.asked, "camera");
  // An error is raised and caught only to obtain a real error value. Wrapped in an exception it
  // becomes the host's refusal, and the last check expects that same value to be thrown again, not
  // a new error.
  const vm_test::ThrownError refusal = p.thrownBy([&] { core->throwPlayerError(p.toplevel->securityErrorClass(), 2000); });
  callout.refusal = new (p.gc) Exception(core, refusal.value, nullptr);
  const vm_test::ThrownError refused = p.thrownBy([&] { core->checkPermission(core->internStringLatin1("camera")); });
  EXPECT_EQ(refused.value, refusal.value) << "the host's answer is thrown";
  // The callout is a local that ends before the core, so the core must let go of it here.
  core->setSecurityCallout(nullptr);
}

TEST_F(PlayerDudCoreTest, SystemExitGoesThroughTheHostsOrderlyShutdown) {
  PlayerCoreInstance p;
  RunLoop loop;
  // The exit state belongs to the process and not to a core, so it is cleared before and after the
  // test. Otherwise an earlier request would hide this one, because the first status is kept.
  ApplicationExit::reset();
  ApplicationExit::setMainRunLoop(&loop);
  p.core->systemExit(3);  // returns: the script's call finishes
  p.core->systemExit(4);
  EXPECT_TRUE(ApplicationExit::isRequested());
  EXPECT_EQ(ApplicationExit::status(), 3) << "the first request's status";
  loop.run();  // the stop came first: one pass, then the loop ends
  // The loop is a local, so the process-wide pointer to it is dropped before it ends.
  ApplicationExit::setMainRunLoop(nullptr);
  ApplicationExit::reset();

  p.core->systemPause();
  p.core->systemResume();
  EXPECT_EQ(p.host.pauses, 1);
  EXPECT_EQ(p.host.resumes, 1);
}

TEST(CorePlayerVmHostTest, ThePlayerObjectHostsItsOneCore) {
  // This test has no fixture because it makes the collector itself. The heap comes first and the
  // collector second. The inner block ends the core, the host and the player before the collector
  // is deleted.
  PlayerCoreHeap heap;
  Vxgc::GC* gc = new Vxgc::GC(Vxgc::GCHeap::getInstance(), Vxgc::CollectorMode::kIncremental);
  {
    const Vxgc::GCAutoEnter enter(gc);
    ASyncManager async;
    player_test::CallLog log;
    // A root that covers itself: made with new; it outlives its host's core.
    auto owned = std::make_unique<player_test::FakePlayer>(async, gc, log);
    player_test::FakePlayer& player = *owned;
    player.m_scriptTimeout = 20000;
    player.m_rootSwfVersion = 10;
    CorePlayerVmHost host(player, nullptr);
    std::vector<std::string> lines;
    host.setTraceSink([&](const char* line) { lines.emplace_back(line); });

    PlayerDudCore* core = host.ensureCore(playerLibraryBlock(), false);
    ASSERT_NE(core, nullptr);
    // The second call passes a different flag and still gets the first core, so the arguments
    // matter only when the core is made.
    EXPECT_EQ(host.ensureCore(playerLibraryBlock(), true), core) << "one core per player";
    EXPECT_EQ(core->corePlayer(), &player);
    EXPECT_EQ(core->getGC(), gc);
    EXPECT_EQ(host.scriptTimeLimitMs(), 20000);
    EXPECT_FALSE(core->isWatchdogPaused()) << "the watchdog is live";
    EXPECT_EQ(core->getDefaultAPI(), core->apiBitForVersion(670)) << "the player's own version";
    // Clearing the player's version brings in the fallback: version 0 with SWF 10 gives 667, as in
    // the table test above. The existing core follows the change without being made again.
    player.m_playerVersion = 0;
    EXPECT_EQ(core->getDefaultAPI(), core->apiBitForVersion(667)) << "then the root movie's SWF version";
    core->consoleWriteLine("hello");
    EXPECT_EQ(lines, std::vector<std::string>{"hello"});
    // The request travels from the core through the host to the player, where it shows as the
    // paused flag.
    core->systemPause();
    EXPECT_TRUE(player.m_paused);
    core->systemResume();
    EXPECT_FALSE(player.m_paused);
  }
  delete gc;
}

}  // namespace
