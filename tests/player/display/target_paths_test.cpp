// Target paths of clips on a stage built from a swfwriter movie: a clip
// "item" inside a clip "menu" on the root timeline.
#include <cstring>
#include <memory>
#include <string>

#include "older/older_model.h"
#include "gc/system_alloc.h"
#include "player/core/player_script_core.h"
#include "player/core/script_object_handle.h"
#include "player/core/script_security_context.h"
#include "player/display/target_paths.h"
#include "tests/player/display/timeline_test_support.h"

namespace {

using namespace timeline_test;
using swfw::PlaceObject;
using swfw::TagStream;

// Sprite 3, the item, is defined ahead of sprite 2, the menu, because the menu's only frame places
// it. Each placement uses depth 1 of its own parent, which is why MenuStage finds the menu with
// f.at(1) and the item as the menu's first child.
std::vector<std::uint8_t> menuMovie() {
  TagStream item;
  item.add(swfw::showFrame()).add(swfw::endTag());
  TagStream menu;
  PlaceObject placeItem;
  placeItem.depth = 1;
  placeItem.characterId = 3;
  placeItem.name = "item";
  menu.add(swfw::placeObject2(placeItem)).add(swfw::showFrame()).add(swfw::endTag());
  TagStream tags;
  tags.add(swfw::defineSprite(3, item)).add(swfw::defineSprite(2, menu));
  PlaceObject placeMenu;
  placeMenu.depth = 1;
  placeMenu.characterId = 2;
  placeMenu.name = "menu";
  tags.add(swfw::placeObject2(placeMenu)).add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 8;
  return swfw::writeSwf(header, tags);
}

// Loads menuMovie() into a playback fixture with a script model attached and keeps the two clips
// at hand. If the menu is missing, the item stays null too, so a test that asserts the item has
// checked both.
struct MenuStage {
  explicit MenuStage(std::int32_t level = 0, bool rootOnStage = true)
      : model(std::make_unique<Dud1Model>()), f(rootOnStage, model.get()) {
    // The level number becomes the first part of a path: with 2 the item's slash path is
    // "_level2/menu/item", while with 0 it is "/menu/item".
    f.movie().m_level = level;
    f.load(menuMovie());
    menu = f.at(1);
    item = menu != nullptr ? menu->firstChild() : nullptr;
  }
  // The player and its movies go first (they tell the model of dying
  // timelines), then the model, while the collector still lives.
  ~MenuStage() {
    f.timeline.reset();
    delete f.stage;
    // The fixture f is destroyed only after this body has run, so the deleted stage and player are
    // set to null to leave it no dangling pointers.
    f.stage = nullptr;
    f.movies.reset();
    delete f.player;
    f.player = nullptr;
    model.reset();
  }
  // A null object gives a null clip, so a missing child can be handed on without a check at each
  // call.
  [[nodiscard]] ScriptThread* clip(SObject* object) const { return object != nullptr ? object->thread() : nullptr; }
  // The success flag is dropped here; a clip without a path shows up as an empty string. With
  // uncached set, the path is worked out again instead of being read from the clip's cached
  // string.
  std::string path(ScriptThread* clip, char separator, bool uncached = false) {
    std::string out;
    playerGetTargetPath(*f.player, out, clip, separator, uncached);
    return out;
  }
  std::string absolute(ScriptThread* clip, const char* text) {
    return playerAbsoluteVariablePath(*f.player, clip, text);
  }
  // Declared before f because f's initialiser takes model.get(). Implicit destruction runs in
  // reverse order and would take the model after f and its collector, hence the explicit reset in
  // the destructor.
  std::unique_ptr<Dud1Model> model;
  PlaybackFixture f;
  SObject* menu = nullptr;
  SObject* item = nullptr;
};

// Frame 1 shows a clip "menu"; frame 2 removes it and places another sprite
// under the same name at the same depth.
std::vector<std::uint8_t> replacedMenuMovie() {
  TagStream first;
  first.add(swfw::showFrame()).add(swfw::endTag());
  TagStream second;
  second.add(swfw::showFrame()).add(swfw::endTag());
  TagStream tags;
  tags.add(swfw::defineSprite(2, first)).add(swfw::defineSprite(3, second));
  PlaceObject place;
  place.depth = 1;
  place.characterId = 2;
  place.name = "menu";
  tags.add(swfw::placeObject2(place)).add(swfw::showFrame());
  // Only the character id changes, so the second sprite takes over both the name and the depth of
  // the first. Depth 1 is cleared before the new placement in the same frame, so that a new object
  // appears there.
  place.characterId = 3;
  tags.add(swfw::removeObject2(1)).add(swfw::placeObject2(place)).add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 8;
  return swfw::writeSwf(header, tags);
}

// A loader's target becomes a level name or a slash path; bit 0x40 of the
// request's flags is cleared when it names a level.
TEST(TargetPathTest, ResolveLoaderTargets) {
  // Each case passes a target together with the clip it is relative to. An empty or null target
  // names that clip itself, so from the menu both give "/menu", and a name that matches no
  // timeline gives null.
  MenuStage s;
  ScriptThread* root = s.f.movie().rootObject() != nullptr ? s.f.movie().rootObject()->thread() : nullptr;
  ASSERT_NE(root, nullptr);
  struct Case {
    const char* target;  // null: no target
    bool fromMenu;       // relative to the menu clip, else to the root
    const char* expected;  // null: no timeline named
    bool levelFlagCleared;
  } const cases[] = {
      {"_level3", false, "_level3", true},  {"/", false, "_level0", true},
      {"menu/item", false, "/menu/item", false}, {"", true, "/menu", false},
      {nullptr, true, "/menu", false},       {"nothing", false, nullptr, false},
  };
  for (const Case& c : cases) {
    const std::string name = c.target != nullptr ? c.target : "(none)";
    char* target = nullptr;
    if (c.target != nullptr) {
      // The buffer comes from the system allocator because resolveTargetPath takes it over: the
      // test frees only the result, with systemFree, and does not touch the target again.
      target = static_cast<char*>(Vxgc::systemAlloc(std::strlen(c.target) + 1, 0));
      std::strcpy(target, c.target);
    }
    // 0x41 is 0x40 plus 0x01. Clearing the level bit must leave exactly 0x01, so the low bit shows
    // that the other flags survive.
    std::uint32_t flags = 0x41;
    char* result = s.f.player->resolveTargetPath(target, c.fromMenu ? s.clip(s.menu) : root, &flags);
    if (c.expected == nullptr) {
      EXPECT_EQ(result, nullptr) << name;
    } else {
      ASSERT_NE(result, nullptr) << name;
      EXPECT_STREQ(result, c.expected) << name;
    }
    EXPECT_EQ(flags, c.levelFlagCleared ? 0x01u : 0x41u) << name;
    if (result != nullptr) Vxgc::systemFree(result);
  }
  // Without a flag word the target is handed back as it is.
  char text[] = "menu";
  // Comparing the pointers shows that the very same buffer comes back, which is also why an array
  // on the stack will do here.
  EXPECT_EQ(s.f.player->resolveTargetPath(text, root, nullptr), text);
}

// Refuses every access, so a handle whose creator has this context may not reach the clip that its
// path now names.
class ClosedContext : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext*, bool) override { return false; }
};

// A handle is taken from the first clip's object, then frame 1 swaps the clip for another of the
// same name. The handle can find the newcomer only through its stored path, and only if the path
// flag is set and the creator's context allows it; otherwise it resolves to null.
TEST(TargetPathTest, HandlesFindAReplacedClipByItsPath) {
  struct Case {
    const char* name;
    std::uint8_t resolveByPath;
    bool refusingCreator;
    bool findsReplacement;
  } const cases[] = {
      {"by path", 1, false, true},
      {"path flag cleared", 0, false, false},
      {"creator may not reach the replacement", 1, true, false},
  };
  for (const Case& c : cases) {
    auto model = std::make_unique<Dud1Model>();
    PlaybackFixture f(true, model.get());
    f.load(replacedMenuMovie());
    PlayerScriptCore& core = *f.player;
    SObject* menu = f.at(1);
    ASSERT_NE(menu, nullptr) << c.name;
    ScriptObjectBase* first = model->clipObject(core, menu->thread());
    ASSERT_NE(first, nullptr) << c.name;
    // Declared outside the branch so that it outlives the player, the model and the object that
    // points to it within this round.
    ClosedContext refusing;
    if (c.refusingCreator) first->setSecurityContext(&refusing);
    ScriptObjectHandle* handle = first->getHandle();
    // The root registers this local with the collector, so the handle stays valid across the reap
    // below, after its clip has gone.
    Vxgc::GCRoot keep(f.fx.gc, &handle, sizeof handle);
    ASSERT_NE(handle->path(), nullptr) << c.name;
    // The path is already stored while the first clip lives. It fits the replacement as well,
    // because both are called "menu" on the same level.
    EXPECT_STREQ(handle->path(), "_level0.menu") << c.name;
    handle->setResolveByPath(c.resolveByPath);
    f.movie().advanceFrame(1, false);
    f.fx.gc->reap(false);
    SObject* replacement = f.at(1);
    ASSERT_NE(replacement, nullptr) << c.name;
    // The first clip's object went with its timeline (its memory may be
    // reused): the replacement has an object of its own.
    ScriptObjectBase* expected = c.findsReplacement ? model->clipObject(core, replacement->thread()) : nullptr;
    EXPECT_EQ(handle->resolve(false), expected) << c.name;
    // The same order of teardown as in MenuStage, written out because this test owns the fixture
    // and the model itself.
    f.timeline.reset();
    delete f.stage;
    f.stage = nullptr;
    f.movies.reset();
    delete f.player;
    f.player = nullptr;
    model.reset();
  }
}

// The two separators treat level 0 differently: a slash path leaves it out and starts with "/",
// while a dot path names it as "_level0". Any other level is named in both forms.
TEST(TargetPathTest, SlashAndDotPaths) {
  {
    MenuStage s;
    ASSERT_NE(s.item, nullptr);
    EXPECT_EQ(s.path(s.clip(s.item), '/'), "/menu/item");
    EXPECT_EQ(s.path(s.clip(s.item), '.'), "_level0.menu.item");
    EXPECT_EQ(s.path(s.clip(s.menu), '.'), "_level0.menu");
    EXPECT_EQ(s.path(&s.f.movie(), '/'), "/");
    EXPECT_EQ(s.path(&s.f.movie(), '.'), "_level0");
    // The old text shows that a null clip not only returns false but also empties the output
    // string.
    std::string out = "stale";
    EXPECT_FALSE(playerGetTargetPath(*s.f.player, out, nullptr, '/', false));
    EXPECT_TRUE(out.empty());
  }
  {
    MenuStage level2(2);
    ASSERT_NE(level2.item, nullptr);
    EXPECT_EQ(level2.path(level2.clip(level2.item), '/'), "_level2/menu/item");
    EXPECT_EQ(level2.path(level2.clip(level2.item), '.'), "_level2.menu.item");
    EXPECT_EQ(level2.path(&level2.f.movie(), '/'), "_level2");
  }
  {
    // A movie whose root clip sits under the stage's root (the level holder).
    MenuStage placed(0, false);
    // The expected paths equal those of the first block, so the level holder above the root clip
    // adds no part of its own.
    ASSERT_NE(placed.item, nullptr);
    EXPECT_EQ(placed.path(placed.clip(placed.item), '/'), "/menu/item");
    EXPECT_EQ(placed.path(placed.clip(placed.item), '.'), "_level0.menu.item");
  }
}

TEST(TargetPathTest, CacheAndUnnamedObjects) {
  MenuStage s;
  ASSERT_NE(s.item, nullptr);
  ScriptThread* item = s.clip(s.item);
  EXPECT_EQ(s.path(item, '/'), "/menu/item");
  ScriptAtom renamed;
  s.f.player->newStringAtom(renamed, "list");
  s.menu->setName(renamed);
  EXPECT_EQ(s.path(item, '/'), "/menu/item");  // cached
  // Asking past the cache picks up the menu's new name, although it is the item's path that is
  // read.
  EXPECT_EQ(s.path(item, '/', true), "/list/item");
  EXPECT_EQ(s.path(item, '.'), "_level0.list.item");  // the other separator had no cache yet
  // A default atom takes the name away, and an unnamed clip appears in the path as "?".
  s.menu->setName(ScriptAtom());
  EXPECT_EQ(s.path(item, '/', true), "/?/item");
  // Releasing the tree drops the caches.
  playerReleaseClipVariables(*s.f.player, s.menu);
  EXPECT_EQ(s.path(item, '/'), "/?/item");
}

// The result is a clip path, a colon and a variable name, where the last part of the text becomes
// the variable. From the item, "../score" climbs to the menu and gives "_level0/menu:score"; ".."
// alone also climbs to the menu, whose own name then becomes the variable, as in "_level0:menu".
// Climbing stops at the level, however many ".." follow.
TEST(TargetPathTest, AbsoluteVariablePaths) {
  MenuStage s;
  ASSERT_NE(s.item, nullptr);
  ScriptThread* item = s.clip(s.item);
  // 200 characters are more than a variable name may keep here: the last case expects the first
  // 126. The string must outlive the table, which stores its c_str().
  const std::string longName(200, 'n');
  struct Case {
    const char* text;
    std::string expected;
  };
  // A level name changes the base only at the very start of the text. After a slash or another
  // part, as in "/_level3/x" or "deep._level3.x", it is an ordinary part of the path.
  const Case cases[] = {
      {"score", "_level0/menu/item:score"},
      {"", "_level0/menu:item"},
      {"..", "_level0:menu"},
      {"../score", "_level0/menu:score"},
      {"../../../../score", "_level0:score"},
      {"_level3.x", "_level3:x"},
      {"_level3/x", "_level3:x"},
      {"/a/b", "_level0/a:b"},
      {"/_level3/x", "_level0/_level3:x"},
      {"deep._level3.x", "_level0/menu/item/deep/_level3:x"},
      {"menu:item/x", "_level0/menu/item/menu/item:x"},
      {"a:/b", "_level0/menu/item/a::b"},
      {"::x", "_level0/menu/item:x"},
      {"a..b", "_level0/menu/item:a..b"},
      {"_global.x", "_global:x"},
      {longName.c_str(), "_level0/menu/item:" + longName.substr(0, 126)},
  };
  for (const Case& c : cases) EXPECT_EQ(s.absolute(item, c.text), c.expected) << c.text;
  EXPECT_EQ(s.absolute(&s.f.movie(), "x"), "_level0:x");
  // Without a clip the text is taken relative to level 0.
  EXPECT_EQ(s.absolute(nullptr, "x"), "_level0:x");

  // Slash-only lookups: dots are part of names, "_root" and "_parent" rebase
  // and climb; SWF 5 code has no "_global".
  std::unique_ptr<ActionContext> context(new ActionContext(s.f.fx.gc));
  context->m_plainLookup = true;
  context->m_swfVersion = 5;
  // The context changes the lookups only while it is pushed, and it must be popped before the
  // unique_ptr frees it.
  s.f.player->pushActionContext(context.get());
  EXPECT_EQ(s.absolute(item, "a.b"), "_level0/menu/item:a.b");
  EXPECT_EQ(s.absolute(item, "_root/x"), "_level0:x");
  EXPECT_EQ(s.absolute(item, "_parent/x"), "_level0/menu:x");
  EXPECT_EQ(s.absolute(item, "_global/x"), "_level0/menu/item/_global:x");
  s.f.player->popActionContext();
}

TEST(TargetPathTest, ParentRootAndReleasedVariables) {
  MenuStage s;
  ASSERT_NE(s.item, nullptr);
  PlayerScriptCore& core = *s.f.player;
  ScriptObjectBase* menuObject = s.model->clipObject(core, s.clip(s.menu));
  ScriptObjectBase* rootObject = s.model->clipObject(core, &s.f.movie());
  ASSERT_NE(menuObject, nullptr);

  ScriptAtom out;
  EXPECT_TRUE(playerGetParentObject(*s.f.player, s.item, true, nullptr, out));
  EXPECT_EQ(out.referencedObject(), menuObject);
  // Naming the item itself as the fourth argument still succeeds, but the result is undefined
  // instead of the menu.
  EXPECT_TRUE(playerGetParentObject(*s.f.player, s.item, true, s.item, out));
  EXPECT_TRUE(out.isUndefined());
  EXPECT_FALSE(playerGetParentObject(*s.f.player, s.item, false, nullptr, out));
  playerGetRootObject(*s.f.player, s.item, nullptr, false, out);
  EXPECT_EQ(out.referencedObject(), rootObject);

  ScriptAtom five;
  five.setInt(5, core);
  menuObject->setMember(core.names().constant("score"), five, 0);
  menuObject->setMember(core.names().constant("name"), five, 0);
  playerReleaseClipVariables(*s.f.player, s.menu);
  // Releasing blanks the values but keeps the slots, so the object still has both members and each
  // reads as undefined.
  ASSERT_EQ(menuObject->ownSlotCount(), 2);
  EXPECT_TRUE(menuObject->ownSlotAt(0)->m_value.get().isUndefined());
  EXPECT_TRUE(menuObject->ownSlotAt(1)->m_value.get().isUndefined());
  // A null object is accepted and needs no check by the caller.
  playerReleaseClipVariables(*s.f.player, nullptr);
}

}  // namespace
