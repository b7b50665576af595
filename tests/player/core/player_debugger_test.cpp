// tests/player/core/player_debugger_test.cpp: the player debugger's state as
// the player builds it: three tables of 127 chains, an empty movie list and
// every focus value undefined; its notices do nothing.
#include "player/core/player_debugger.h"

#include <gtest/gtest.h>

namespace player_debugger_test {

TEST(PlayerDebuggerTest, ConstructionBuildsTheTablesAndLeavesTheFocusUndefined) {
  const PlayerDebugger debugger;
  EXPECT_EQ(debugger.objectTable().chainCount(), PlayerDebugger::kTableBuckets);
  EXPECT_EQ(debugger.playerList().chainCount(), 127);
  EXPECT_EQ(debugger.playersWaiting().chainCount(), 127);
  EXPECT_EQ(debugger.objectTable().count(), 0);
  EXPECT_EQ(debugger.swfPlayers().size(), 0);
  for (std::int32_t i = 0; i < PlayerDebugger::kFocusPropertyCount; ++i)
    EXPECT_EQ(debugger.focusProperty(i).kind(), ScriptAtom::kUndefined) << i;
}

}  // namespace player_debugger_test
