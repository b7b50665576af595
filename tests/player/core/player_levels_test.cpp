// Tests of level names and of finding a level's root object by name.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "older/older_model.h"
#include "gc/system_alloc.h"
#include "player/core/edit_text_table.h"
#include "player/core/core_player.h"
#include "tests/gc/gc_test_support.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/security_test_support.h"

namespace {

using player_test::CallLog;
using player_test::FakeMovies;
using player_test::FakePlayer;
using security_test::SandboxContext;
using SC = ScriptSecurityContext;

struct LevelFixture {
  vxgc_test::CollectorFixture fx;
  Dud1Model model;
  ASyncManager async;
  CallLog log;
  FakePlayer* player;
  LevelFixture() : player(new FakePlayer(async, fx.gc, log, &model)) {}
  ~LevelFixture() { delete player; }
};

TEST(LevelNameTest, Numbers) {
  LevelFixture f;
  struct Case {
    const char* name;
    std::int32_t strict, lenient;
  };
  const Case cases[] = {
      {"_level", 0, 0},       {"_level0", 0, 0},      {"_level10/", 10, 10},   {"_sprax1.5", 1, 1},
      {"_level1a", -1, 1},    {"_level1.2.3", -1, 1}, {"_level3/x", -1, 3},    {"_level3//", -1, 3},
      {"_level-3", -3, -3},   {"_level-", 0, 0},      {"_level.", 0, 0},       {"_LEVEL3", 3, 3},
      {"_Sprax7", 7, 7},      {"_global", -1, -1},    {"level3", -1, -1},      {"", -1, -1},
      {"_level 3", -1, 0},    {"_level2147483647", 2147483647, 2147483647},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.player->levelNumberFromName(c.name, false), c.strict) << c.name;
    EXPECT_EQ(f.player->levelNumberFromName(c.name, true), c.lenient) << c.name;
    const std::u16string wide(c.name, c.name + std::char_traits<char>::length(c.name));
    EXPECT_EQ(f.player->levelNumberFromName16(wide.c_str(), false), c.strict) << c.name;
    EXPECT_EQ(f.player->levelNumberFromName16(wide.c_str(), true), c.lenient) << c.name;
    ScriptAtom atom;
    f.player->newStringAtom(atom, c.name);
    EXPECT_EQ(f.player->levelNumberFromAtom(atom, false), c.strict) << c.name;
  }
  EXPECT_EQ(f.player->levelNumberFromName(nullptr, true), -1);
  EXPECT_EQ(f.player->levelNumberFromAtom(ScriptAtom(), true), -1);

  // SWF 7 and later content names its levels case-sensitively.
  f.player->m_activeMovieVersion = 7;
  EXPECT_EQ(f.player->levelNumberFromName("_LEVEL3", false), -1);
  EXPECT_EQ(f.player->levelNumberFromName16(u"_LEVEL3", true), -1);
  EXPECT_EQ(f.player->levelNumberFromName("_level3", false), 3);
  f.player->m_activeMovieVersion = 6;
  EXPECT_EQ(f.player->levelNumberFromName("_LEVEL3", false), 3);

  std::string text;
  CorePlayer::appendLevelName(text, 3);
  CorePlayer::appendLevelName(text, CorePlayer::kGlobalLevel);
  CorePlayer::appendLevelName(text, -2);
  EXPECT_EQ(text, "_level3_global_level-2");
}

// Movies on levels: the timelines are identities only, and the model makes
// an object for each that the test can recognise.
class LevelMovies : public FakeMovies {
 public:
  using FakeMovies::FakeMovies;
  ScriptThread* levelRoot(std::int32_t level) override {
    auto it = levels.find(level);
    return it != levels.end() ? it->second : nullptr;
  }
  std::map<std::int32_t, ScriptThread*> levels;
};
class LevelModel : public Dud1Model {
 public:
  ScriptObjectBase* clipObject(PlayerScriptCore& player, ScriptThread* thread) override {
    auto it = objects.find(thread);
    return it != objects.end() ? it->second : nullptr;
  }
  std::map<ScriptThread*, ScriptObjectBase*> objects;
};

TEST(LevelNameTest, LevelObjects) {
  vxgc_test::CollectorFixture fx;
  LevelModel model;
  ASyncManager async;
  CallLog log;
  LevelMovies movies(log);
  auto* player = new FakePlayer(async, fx.gc, log, &model);
  player->attachMovies(&movies);
  int timelines[3];
  auto* level0 = reinterpret_cast<ScriptThread*>(&timelines[0]);
  auto* high = reinterpret_cast<ScriptThread*>(&timelines[1]);
  movies.levels[0] = level0;
  movies.levels[2130706429] = high;
  ScriptObjectBase* object0 = player->newScriptObject(nullptr);
  ScriptObjectBase* objectHigh = player->newScriptObject(nullptr);
  object0->incrementRef();
  objectHigh->incrementRef();
  model.objects[level0] = object0;
  model.objects[high] = objectHigh;

  auto lookUp = [&](const char* name, ScriptAtom& out) {
    ScriptAtom atom;
    player->newStringAtom(atom, name);
    out = ScriptAtom();
    return player->getLevelObject(atom, out);
  };
  ScriptAtom out;
  EXPECT_EQ(lookUp("_level0", out), 1);
  EXPECT_EQ(out.object(), object0);
  EXPECT_EQ(lookUp("_level1", out), 0);
  EXPECT_EQ(lookUp("menu", out), 2);
  EXPECT_EQ(lookUp("_level0x", out), 2);
  // The reserved levels are for exempt content only.
  SandboxContext content(SC::kRemote, "http://www.site.com/main.swf");
  player->setCurrentSecurityContext(&content);
  EXPECT_EQ(lookUp("_level2130706429", out), 0);
  EXPECT_TRUE(out.isUndefined());
  content.exempt = true;
  EXPECT_EQ(lookUp("_level2130706429", out), 1);
  EXPECT_EQ(out.object(), objectHigh);
  content.noLevels = true;
  EXPECT_EQ(lookUp("_level0", out), 0);
  player->setCurrentSecurityContext(nullptr);
  object0->decrementRef();
  objectHigh->decrementRef();
  delete player;
}

TEST(EditTextTableTest, DestructionFreesEveryEntry) {
  // Owned keys (system-allocated copies) go with the table; ASan reports
  // any left behind.
  auto* table = new EditTextTable();
  for (const char* name : {"_level0.score", "_level0.menu:name", "x"}) {
    const std::size_t length = std::strlen(name) + 1;
    auto* key = static_cast<char*>(Vxgc::systemAlloc(length, 0));
    std::memcpy(key, name, length);
    EXPECT_TRUE(table->insert(key, HashTable::Word(length)));
  }
  HashTable::Word value = 0;
  EXPECT_TRUE(table->lookup("x", &value));
  EXPECT_EQ(value, HashTable::Word(2));
  delete table;
}

// Fields bound to one name chain up, newest first; removing the head gives
// the name to the next one, removing the last takes the name out (ASCII
// case of the name ignored).
TEST(EditTextTableTest, FieldsBoundToOneNameChain) {
  EditTextTable table;
  BoundTextField earlier, later, other;
  table.addEditText("_level0.score", &earlier);
  table.addEditText("_LEVEL0.score", &later);
  table.addEditText("_level0.score", &later);  // already the head: no cycle
  table.addEditText("_level0.name", &other);
  table.addEditText(nullptr, &other);
  EXPECT_EQ(table.find("_level0.score"), &later);
  EXPECT_EQ(later.m_nextBound, &earlier);
  EXPECT_EQ(earlier.m_nextBound, nullptr);
  EXPECT_FALSE(table.removeEditText("_level0.missing", &later));
  EXPECT_FALSE(table.removeEditText("_level0.name", &later)) << "not on that chain";
  EXPECT_FALSE(table.removeEditText(nullptr, &later));

  EXPECT_TRUE(table.removeEditText("_level0.score", &later));
  EXPECT_EQ(table.find("_level0.score"), &earlier);
  EXPECT_EQ(later.m_nextBound, nullptr);
  EXPECT_TRUE(table.removeEditText("_level0.score", &earlier));
  EXPECT_EQ(table.find("_level0.score"), nullptr);
  EXPECT_EQ(table.count(), 1);

  // A field in the middle of a chain leaves it.
  BoundTextField first, middle, last;
  for (BoundTextField* f : {&first, &middle, &last}) table.addEditText("v", f);
  EXPECT_TRUE(table.removeEditText("v", &middle));
  EXPECT_EQ(table.find("v"), &last);
  EXPECT_EQ(last.m_nextBound, &first);

  // A field already further down its chain that is added again moves to
  // the head: the chain stays finite and holds it once.
  table.addEditText("v", &first);
  EXPECT_EQ(table.find("v"), &first);
  EXPECT_EQ(first.m_nextBound, &last);
  EXPECT_EQ(last.m_nextBound, nullptr);
}

}  // namespace
