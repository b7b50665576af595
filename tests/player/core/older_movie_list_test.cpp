// tests/player/core/older_movie_list_test.cpp: the core's list of DUD1Movie
// objects (new objects at the head, leaving ones joining their neighbours,
// swept ones leaving the head alone) and their construction by native code.
#include <gtest/gtest.h>

#include "player/core/older_movie_list.h"
#include "player/core/player_dud_core.h"
#include "tests/player/core/player_vm_test_support.h"

namespace older_movie_list_test {

using zemplar::Dud1MovieLinks;
using player_vm_test::PlayerCoreHeap;
using player_vm_test::PlayerCoreInstance;

class OlderMovieListTest : public ::testing::Test {
 protected:
  PlayerCoreHeap heap;
  PlayerCoreInstance p;
  Dud1MovieLinks a, b, c;
};

TEST_F(OlderMovieListTest, NewObjectsGoToTheHeadAndLeavingOnesJoinTheirNeighbours) {
  EXPECT_EQ(p.core->firstDud1Movie(), nullptr);
  p.core->linkDud1Movie(&a);
  p.core->linkDud1Movie(&b);
  EXPECT_EQ(p.core->firstDud1Movie(), &b);
  EXPECT_EQ(b.next.get(), &a);
  EXPECT_EQ(a.previous.get(), &b);
  EXPECT_NE(a.next.storedWord(), 0u) << "no link is stored as a plain pointer";

  p.core->linkDud1Movie(&c);  // c, b, a
  p.core->unlinkDud1Movie(&b);
  EXPECT_EQ(c.next.get(), &a);
  EXPECT_EQ(a.previous.get(), &c);
  p.core->unlinkDud1Movie(&c);
  EXPECT_EQ(p.core->firstDud1Movie(), &a);
  EXPECT_EQ(a.previous.get(), nullptr);

  // A swept object leaves the head to the collector's walk.
  a.swept = true;
  p.core->unlinkDud1Movie(&a);
  EXPECT_EQ(p.core->firstDud1Movie(), &a);
}

TEST_F(OlderMovieListTest, AConstructionThatRaisesLeavesNoPendingCharacter) {
  int character = 0;
  // No code runs: the display class refuses to construct (SecurityError
  // 2000) before it looks at the character; the error is passed on.
  const vm_test::ThrownError e =
      p.thrownBy([&] { static_cast<void>(zemplar::newDud1Movie(p.toplevel, reinterpret_cast<SObject*>(&character))); });
  EXPECT_EQ(e.id, 2000);
  EXPECT_EQ(p.core->stageCharacter(), nullptr);
}

}  // namespace older_movie_list_test
