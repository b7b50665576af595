// Tests of the older model's timeline objects over the SWF player's movies:
// a clip's object takes its movie's security context and stops standing for
// its timeline when the timeline is destroyed.
#include "older/older_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "player/core/script_security_context.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"
#include "tests/player/core/fake_player.h"
#include "tests/support/thread_cpu_clock.h"

namespace {

using player_test::CallLog;
using player_test::FakePlayer;

class OlderModelContext : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
};

struct OlderModelFixture {
  vxgc_test::CollectorFixture fx;
  ASyncManager async;
  CallLog log;
  Dud1Model model;
  FakePlayer* player;
  std::unique_ptr<CorePlayerMovies> movies;

  OlderModelFixture() : player(new FakePlayer(async, fx.gc, log, &model)) {
    movies = std::make_unique<CorePlayerMovies>(*player);
  }
  ~OlderModelFixture() {
    movies.reset();
    delete player;
  }
  OlderModelFixture(const OlderModelFixture&) = delete;
  OlderModelFixture& operator=(const OlderModelFixture&) = delete;

  std::unique_ptr<ScriptThread> timeline() {
    auto thread = std::make_unique<ScriptThread>(*movies);
    thread->m_player = &movies->rootPlayer();
    return thread;
  }
};

TEST(OlderModelTest, AClipObjectTakesItsMoviesContext) {
  OlderModelFixture f;
  OlderModelContext movieContext, runningContext;
  f.movies->rootPlayer().m_securityContext = &movieContext;
  f.player->setCurrentSecurityContext(&runningContext);  // other content touches the clip first
  std::unique_ptr<ScriptThread> thread = f.timeline();
  ScriptAtom clip;
  clip.setClip(thread.get(), *f.player);
  ASSERT_NE(clip.referencedObject(), nullptr);
  EXPECT_EQ(clip.referencedObject()->getSecurityContext(), &movieContext);
  f.player->setCurrentSecurityContext(nullptr);
}

TEST(OlderModelTest, ADestroyedTimelineLeavesItsObject) {
  OlderModelFixture f;
  std::unique_ptr<ScriptThread> thread = f.timeline();
  ScriptAtom clip;
  clip.setClip(thread.get(), *f.player);
  ScriptObjectBase* object = clip.referencedObject();
  ASSERT_NE(object, nullptr);
  object->incrementRef();  // held by the test past the model's release
  EXPECT_EQ(clip.getThread(), thread.get());

  thread.reset();
  EXPECT_EQ(object->getThread(), nullptr);
  EXPECT_EQ(clip.getThread(), nullptr);
  f.player->pushScriptArgument(clip);  // a removed clip pushes as null
  EXPECT_EQ(f.player->stack().pop().kind(), ScriptAtom::kNull);

  // A later timeline gets an object of its own, wherever it lies.
  std::unique_ptr<ScriptThread> later = f.timeline();
  ScriptAtom fresh;
  fresh.setClip(later.get(), *f.player);
  EXPECT_NE(fresh.referencedObject(), object);
  EXPECT_EQ(fresh.getThread(), later.get());
  later.reset();
  object->decrementRef();
}

// Destroying many script-touched timelines takes time in proportion to their
// number: each one's object leaves the model's bookkeeping at once. The
// middle ones go first, then the rest from either end. About 0.9 s of this
// thread's processor time under the address sanitizer; a walk of the
// bookkeeping for each would take minutes.
TEST(OlderModelTest, ManyTouchedTimelinesTearDownInLinearTime) {
  OlderModelFixture f;
  constexpr std::size_t kTimelines = 200000;
  std::vector<std::unique_ptr<ScriptThread>> threads;
  threads.reserve(kTimelines);
  for (std::size_t i = 0; i < kTimelines; ++i) {
    threads.push_back(f.timeline());
    ASSERT_NE(f.model.clipObject(*f.player, threads.back().get()), nullptr);
  }
  const double began = test_support::threadCpuSeconds();
  for (std::size_t i = kTimelines / 4; i < 3 * kTimelines / 4; ++i) threads[i].reset();
  for (std::size_t i = 0; i < kTimelines; i += 2) threads[i].reset();
  for (std::size_t i = kTimelines; i-- > 0;) {
    if (threads[i] == nullptr) continue;
    ScriptObjectBase* object = f.model.findClipObject(*f.player, threads[i].get());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getThread(), threads[i].get());
    threads[i].reset();
  }
  EXPECT_LT(test_support::threadCpuSeconds() - began, 15.0);
}

}  // namespace
