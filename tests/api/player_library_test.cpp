// tests/api/player_library_test.cpp: the player's class library loads after
// the builtin block into a fresh core: 418 classes in registry order, each
// pinned id naming its class (or, until declared, its placeholder), the
// placeholders refusing instances, and the slot layout of every class
// agreeing with the generated one. (A pending constructor refusing its call
// needs a player core: tests/api/display/display_object_test.cpp.)
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "player/player_ids.h"
#include "player/player_layout.h"
#include "player/player_tables.h"
#include "tests/api/library_block_support.h"
#include "tests/vm/core/slot_layout_check.h"
#include "tests/vm/core/toplevel_test_support.h"
#include "vm/core/abc_env.h"
#include "vm/core/builtin_loader.h"
#include "vm/core/domain_env.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/toplevel.h"

namespace {

using namespace zemplar;
namespace ap = aot::player;

// Lines of a "<id> <name> ..." file, comments and blank lines skipped.
std::map<std::uint32_t, std::vector<std::string>> readIdLines(const char* path) {
  std::map<std::uint32_t, std::vector<std::string>> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::uint32_t id;
    if (!(words >> id)) continue;
    for (std::string w; words >> w;) out[id].push_back(w);
  }
  return out;
}

class PlayerLibraryTest : public ::testing::Test {
 protected:
  PlayerLibraryTest() : kept(f.gc) {
    api_test::LoadedLibrary lib = api_test::loadLibrary(f, kept, ap::compiledAbcInfo, ap::nativeMethods,
                                                        ap::nativeClasses, ap::kMethodCount, ap::kClassCount);
    pool = lib.pool;
    main = lib.main;
  }

  // The class object of a player class id, found by its name as the player's
  // class table finds it (running the defining script on first use).
  ClassClosure* classById(std::uint32_t id) {
    Traits* itraits = pool->classes.get(id)->itraits();
    Multiname name(itraits->ns(), itraits->name());
    ScriptObject* definer = main->findDefinition(name);
    Atom value = f.toplevel->getProperty(definer->toAtom(), &name, definer->vtable());
    return atom::pointer<ClassClosure>(value);
  }

  vm_test::ToplevelFixture f;
  vm_test::KeptObjects kept;
  PoolObject* pool = nullptr;
  ScriptEnv* main = nullptr;
};

TEST_F(PlayerLibraryTest, PinnedIdsNameTheirClassesAndTheRestFollowTheRegistry) {
  ASSERT_EQ(pool->classes.length(), 418u);
  EXPECT_EQ(pool->scripts.length(), ap::kScriptCount);
  const auto pinned = readIdLines(PLAYER_PINNED_LIST);
  const auto registry = readIdLines(PLAYER_REGISTRY);
  ASSERT_EQ(pinned.size(), 200u);
  ASSERT_EQ(registry.size(), 418u);
  std::uint32_t declared = 0;
  for (const auto& [id, words] : registry) {
    Traits* itraits = pool->classes.get(id)->itraits();
    const std::string name = vm_test::text(itraits->name());
    const std::string uri = vm_test::text(itraits->ns()->getURI());
    const std::string& qualified = words[0];
    if (words[1] == "reserved") {
      EXPECT_EQ(name, "R" + std::to_string(id)) << qualified;
      EXPECT_EQ(uri, "zemplar.reserved") << qualified;
    } else {
      ++declared;
      EXPECT_EQ(uri + "." + name, qualified) << id;
    }
    auto p = pinned.find(id);
    if (p != pinned.end()) {
      EXPECT_EQ(qualified.substr(qualified.rfind('.') + 1), p->second[0]) << id;
    }
  }
  EXPECT_EQ(declared, 402u);
  // Looked up by a pinned id, the class object is the class of that name.
  const std::pair<std::uint32_t, const char*> lookups[] = {
      {29, "Event"}, {252, "EventDispatcher"}, {332, "DisplayObject"}, {405, "DisplayObjectContainer"},
      {417, "MovieClip"}, {4, "ScriptTimeoutError"}, {183, "NetGroupInfo"}, {76, "GroupSpecifier"},
      {342, "NetGroup"}};
  for (const auto& [id, name] : lookups) {
    ClassClosure* c = classById(id);
    ASSERT_NE(c, nullptr) << id;
    EXPECT_EQ(vm_test::text(c->itraits()->name()), name) << id;
    EXPECT_EQ(c->itraits(), pool->classes.get(id)->itraits()) << id;
  }
  EXPECT_EQ(classById(411)->itraits()->base(), pool->classes.get(405)->itraits()) << "Sprite extends its container";
}

TEST_F(PlayerLibraryTest, PlaceholdersRefuseInstances) {
  struct Case {
    const char* what;
    std::uint32_t id;
    std::int32_t argc;  // the arguments its constructor requires
    std::int32_t errorId;
    const char* errorClass;
  };
  const Case cases[] = {
      {"placeholder of an assigned id", 246, 0, 2012, "ArgumentError"},
      {"placeholder of a spare id", 327, 0, 2012, "ArgumentError"},
  };
  for (const Case& c : cases) {
    ClassClosure* cls = classById(c.id);
    ASSERT_NE(cls, nullptr) << c.what;
    Atom args[2] = {cls->toAtom(), f.core->newConstantStringLatin1("change")->toAtom()};
    vm_test::ThrownError e = vm_test::thrownBy(f.core, [&] { static_cast<void>(cls->construct(c.argc, args)); });
    EXPECT_TRUE(e.thrown) << c.what;
    EXPECT_EQ(e.id, c.errorId) << c.what;
    EXPECT_EQ(e.className, c.errorClass) << c.what;
  }
}

TEST_F(PlayerLibraryTest, EverySlotSitsWhereTheGeneratedLayoutPutsIt) {
  // Event's 46 type constants on its class object, and each script's class slot.
  EXPECT_GE(vm_test::expectLayoutAgrees(f.core, f.toplevel, pool, ap::layout::areas), 46u + 418u);
}

}  // namespace
