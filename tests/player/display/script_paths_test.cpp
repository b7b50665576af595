// Target paths, variable paths, frames by value and bound text fields of the
// older script model, on a stage built from a swfwriter movie: a clip "item"
// inside a clip "menu" (three frames, the last labelled "end") on the root.
#include <memory>
#include <string>

#include "older/object/script_object.h"
#include "older/older_model.h"
#include "player/core/player_script_core.h"
#include "player/display/display_object_hooks.h"
#include "player/core/c_string_utils.h"
#include "player/display/script_paths.h"
#include "tests/player/core/script_core_test_support.h"
#include "tests/player/display/timeline_test_support.h"

namespace script_paths_test {

using namespace timeline_test;
using script_core_test::TestSecurityContext;
using swfw::PlaceObject;
using swfw::TagStream;

// The item's name is a parameter so that a test can place a clip with a name of a chosen length;
// the menu's name stays fixed.
std::vector<std::uint8_t> menuMovie(const std::string& itemName) {
  TagStream item;
  item.add(swfw::showFrame()).add(swfw::endTag());
  TagStream menu;
  PlaceObject placeItem;
  placeItem.depth = 1;
  placeItem.characterId = 3;
  placeItem.name = itemName;
  menu.add(swfw::placeObject2(placeItem)).add(swfw::showFrame()).add(swfw::showFrame());
  // The label tag comes after two showFrame tags, so it marks the third frame, which is index 2
  // when frames are counted from 0.
  menu.add(swfw::frameLabel("end")).add(swfw::showFrame()).add(swfw::endTag());
  TagStream tags;
  // Sprite 3 is defined ahead of sprite 2, because the menu's own tags place character 3.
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

// Builds the movie's clips once per test and resolves paths against them. The model is declared
// before the fixture because the fixture's constructor takes a pointer to it.
struct PathStage {
  explicit PathStage(const std::string& itemName = "item")
      : model(std::make_unique<Dud1Model>()), f(true, model.get()) {
    f.load(menuMovie(itemName));
    // Both pointers stay null when the movie did not build its clips, so tests assert on item
    // before they use either one.
    menu = f.at(1);
    item = menu != nullptr ? menu->firstChild() : nullptr;
  }
  // Tears down by hand so that the model outlives the player that was given a pointer to it. The
  // fixture's own destructor runs after this body, hence the pointers set to null after each
  // delete.
  ~PathStage() {
    f.timeline.reset();
    delete f.stage;
    f.stage = nullptr;
    f.movies.reset();
    delete f.player;
    f.player = nullptr;
    model.reset();
  }
  ScriptObjectBase* objectOf(SObject* o) { return o != nullptr ? model->clipObject(*f.player, o->thread()) : nullptr; }
  ScriptObjectBase* root() { return model->clipObject(*f.player, &f.movie()); }
  // The clip the path reaches from the start clip, as code of the version.
  ScriptObjectBase* resolve(SObject* start, const char* path, std::uint8_t codeVersion) {
    // Stays null when the path reaches nothing, which is the result the failing cases expect.
    ScriptObjectBase* out = nullptr;
    inCode(codeVersion, [&] {
      // A null start stands for the root, so callers pass a clip just for paths that begin deeper.
      ScriptObjectBase* from = start != nullptr ? objectOf(start) : root();
      out = playerResolveTargetPath(*f.player, from, path, 0, nullptr);
    });
    return out;
  }
  template <typename F>
  void inCode(std::uint8_t version, F body) {
    // The context lives on this call's stack, so it has to be popped before the function returns.
    // A gtest ASSERT inside the body returns from the body alone, and the pop still runs.
    ActionContext context(f.fx.gc);
    context.m_swfVersion = version;
    f.player->pushActionContext(&context);
    body();
    f.player->popActionContext();
  }
  std::unique_ptr<Dud1Model> model;
  PlaybackFixture f;
  SObject* menu = nullptr;
  SObject* item = nullptr;
};

TEST(ScriptPathTest, SyntaxByCodeVersion) {
  PathStage s;
  ASSERT_NE(s.item, nullptr);
  ScriptObjectBase* menu = s.objectOf(s.menu);
  ScriptObjectBase* item = s.objectOf(s.item);
  // One lookup: the path, the version of the code asking, whether it starts at the item or at the
  // root, and the object expected, with null for a path that must fail.
  struct Case {
    const char* path;
    std::uint8_t version;
    bool fromItem;
    ScriptObjectBase* expected;
  };
  // This stays at 6 for the whole table while each row pushes its own code version. The row
  // "MENU.Item" relies on it: with 6, names match whatever their case.
  s.f.player->m_activeMovieVersion = 6;
  // Most paths appear in pairs that differ in version: "/menu/item" works for version 4 code and
  // fails for 6, "menu.item" the reverse. From the item, "_parent._parent" goes to the menu and
  // then the root, and a third "_parent" finds nothing. An empty path yields the start clip
  // itself.
  const Case cases[] = {
      {"/menu/item", 4, false, item},  {"/menu/item", 6, false, nullptr}, {"menu/item", 4, false, item},
      {"menu.item", 6, false, item},   {"menu.item", 4, false, nullptr},  {"_root.menu", 6, true, menu},
      {"_root.menu", 4, true, nullptr}, {"..", 4, true, menu},            {"../..", 4, true, s.root()},
      {".", 4, true, item},            {"_parent", 6, true, menu},        {"_parent._parent", 6, true, s.root()},
      {"_parent._parent._parent", 6, true, nullptr}, {"/", 4, true, s.root()}, {"MENU.Item", 6, false, item},
      {"_level0.menu", 6, true, menu}, {"_level5", 6, false, nullptr},    {"menu:item", 6, false, item},
      {"nothing", 6, false, nullptr},  {"", 6, true, item},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s.resolve(c.fromItem ? s.item : nullptr, c.path, c.version), c.expected)
        << c.path << " in SWF " << int(c.version);
  // SWF 7 names compare exactly.
  s.f.player->m_activeMovieVersion = 7;
  EXPECT_EQ(s.resolve(nullptr, "MENU", 7), nullptr);
  EXPECT_EQ(s.resolve(nullptr, "menu", 7), menu);
  // ':' as part of a name.
  s.inCode(6, [&] { EXPECT_EQ(playerResolveTargetPath(*s.f.player, s.root(), "menu:item", kPathColonIsName, nullptr), nullptr); });
}

TEST(ScriptPathTest, GlobalMembersAndLockedRoots) {
  PathStage s;
  ASSERT_NE(s.item, nullptr);
  TestSecurityContext world;
  // The same context is made current and used below as the key for the global object, so that code
  // run here has a "_global" to find.
  s.f.player->setCurrentSecurityContext(&world);
  ScriptObjectBase* global = s.f.player->newScriptObject(nullptr);
  // A plain script object rather than a clip, which shows that a path may end on something that is
  // not on the stage.
  ScriptObjectBase* holder = s.f.player->newScriptObject(nullptr);
  ScriptAtom value;
  value.setObject(holder);
  global->setMember(s.f.player->names().constant("x"), value, 0);
  s.f.player->setDomainGlobal(&world, global);
  EXPECT_EQ(s.resolve(nullptr, "_global.x", 6), holder);
  EXPECT_EQ(s.resolve(nullptr, "_global.x", 5), nullptr) << "no _global before SWF 6";
  EXPECT_EQ(s.resolve(nullptr, "_global.y", 6), nullptr);
  // A member holding a clip's object moves back to the clip.
  value.setObject(s.objectOf(s.menu));
  // The root has no child called "alias", just a member. The next path has to read that member,
  // arrive at the menu clip and go on to its child "item".
  s.root()->setMember(s.f.player->names().constant("alias"), value, 0);
  EXPECT_EQ(s.resolve(nullptr, "alias.item", 6), s.objectOf(s.item));
  // Lookups that read members must leave nothing behind on the player's value stack, whether they
  // succeeded or failed.
  EXPECT_EQ(s.f.player->stack().count(), 0u);

  // A locked root in a SWF 7 (or later) movie keeps "_root" inside it.
  s.menu->thread()->m_lockRoot = true;
  // From the item, "_root" now stops at the menu, the nearest clip with the lock, instead of
  // reaching the stage's root.
  EXPECT_EQ(s.resolve(s.item, "_root", 7), s.objectOf(s.menu));
  EXPECT_EQ(s.resolve(s.item, "_parent._parent", 7), nullptr) << "nothing above the locked root";
  // The menu's lock is still set; this switch alone makes "_root" reach the real root again.
  s.f.player->m_ignoreLockRoot = true;
  EXPECT_EQ(s.resolve(s.item, "_root", 7), s.root());
  // The context was declared after the stage and is destroyed before it, so the player must let go
  // of it here or it would hold a dangling pointer during teardown.
  s.f.player->setCurrentSecurityContext(nullptr);
}

TEST(ScriptPathTest, ElementsAreCutAt127Characters) {
  // The clip's name fills the limit exactly. The first path asks for 131 characters, 127 plus
  // "tail", and matches once it is cut to 127. The second asks for 126 and must fail, which rules
  // out a match by prefix.
  const std::string name(127, 'n');
  PathStage s(name);
  ASSERT_NE(s.item, nullptr);
  const std::string longer = "menu." + name + "tail";
  EXPECT_EQ(s.resolve(nullptr, longer.c_str(), 6), s.objectOf(s.item));
  const std::string shorter = "menu." + name.substr(1);
  EXPECT_EQ(s.resolve(nullptr, shorter.c_str(), 6), nullptr);
}

// The clip a load request names by path is one the requester may reach,
// whatever code runs when the request is worked off (none, between frames):
// content of another domain does not load into a clip it could not script.
TEST(ScriptPathTest, ARequestTargetIsAClipTheRequesterMayReach) {
  PathStage s;
  ASSERT_NE(s.menu, nullptr);
  TestSecurityContext owner, sameDomain, stranger;
  // Three requesters: the owner itself, one that reports the owner as its domain, and one set to
  // refuse the owner.
  sameDomain.domain = &owner;
  stranger.refused = {&owner};
  ScriptObjectBase* menu = s.objectOf(s.menu);
  menu->setSecurityContext(&owner);
  // With no current context, the answers below can come from nothing but the context passed as the
  // requester.
  ASSERT_EQ(s.f.player->m_currentSecurityContext, nullptr);
  EXPECT_EQ(s.f.player->findRequestTarget("_level0.menu", &owner), menu);
  EXPECT_EQ(s.f.player->findRequestTarget("_level0.menu", &sameDomain), menu);
  EXPECT_EQ(s.f.player->findRequestTarget("_level0.menu", &stranger), nullptr) << "a clip of another domain";
  // Other code running meanwhile decides nothing for the request.
  s.f.player->setCurrentSecurityContext(&owner);
  EXPECT_EQ(s.f.player->findRequestTarget("_level0.menu", &stranger), nullptr);
  s.f.player->setCurrentSecurityContext(&stranger);
  EXPECT_EQ(s.f.player->findRequestTarget("_level0.menu", &owner), menu);
  s.f.player->setCurrentSecurityContext(nullptr);
}

// The reserved levels are reached only by content whose context sets the
// exact-domain flag; a variable path is judged by the context of the code
// that uses it, like a target path.
TEST(ScriptPathTest, ReservedLevelsInVariablePathsNeedAnExactDomainContext) {
  PathStage s;
  ScriptThread* root = &s.f.movie();
  // The new level has no content yet. The cast to the player type is needed to feed it a file
  // directly, without a load request.
  auto* reserved = dynamic_cast<ScriptPlayer*>(s.f.movies->findOrCreateLevel(2130706429, false, true));
  ASSERT_NE(reserved, nullptr);
  const std::vector<std::uint8_t> file = menuMovie("item");
  reserved->pushSwfData(file.data(), std::int32_t(file.size()));
  reserved->processData();
  // Parsing may already have built the first frame; if not, going to frame 0 builds it. The result
  // is dropped because the next assertion checks the outcome.
  if (reserved->rootObject() == nullptr) static_cast<void>(reserved->gotoFrame(0, false));
  // Without this check, the refusals below could pass merely because the level was missing.
  ASSERT_NE(s.f.movies->levelRoot(2130706429), nullptr);
  class ExactContext : public TestSecurityContext {
   public:
    bool isExactDomainFlagSet() const override { return true; }
  };
  // Both contexts are of the level's domain: only the level rule tells them
  // apart.
  TestSecurityContext plain;
  ExactContext exact;
  exact.domain = &plain;
  s.model->clipObject(*s.f.player, reserved)->setSecurityContext(&plain);
  ScriptAtom five;
  five.setInt(5, *s.f.player);
  std::string text;
  s.f.player->setCurrentSecurityContext(&plain);
  // Each entry point reports the refusal in its own way: false for setting and getting, an empty
  // string for qualifying, and a null timeline for a frame.
  EXPECT_FALSE(playerSetVariableByPath(*s.f.player, root, "_level2130706429:v", five));
  EXPECT_FALSE(playerGetVariableAsString(*s.f.player, root, "_level2130706429:v", text));
  EXPECT_EQ(playerQualifyVariablePath(*s.f.player, root, "_level2130706429:v"), "");
  EXPECT_EQ(playerResolveFrame(*s.f.player, root, "_level2130706429:1").timeline, nullptr);
  s.f.player->setCurrentSecurityContext(&exact);
  // The same calls now succeed under the other context, and the integer 5 reads back as the text
  // "5".
  EXPECT_TRUE(playerSetVariableByPath(*s.f.player, root, "_level2130706429:v", five));
  EXPECT_TRUE(playerGetVariableAsString(*s.f.player, root, "_level2130706429:v", text));
  EXPECT_EQ(text, "5");
  s.f.player->setCurrentSecurityContext(nullptr);
}

TEST(ScriptPathTest, VariablePathsAndFrames) {
  PathStage s;
  ASSERT_NE(s.item, nullptr);
  ScriptThread* root = &s.f.movie();
  // However the path was written, the result has one form: the level, the clips joined by slashes,
  // then a colon and the variable. The keys used for bound text fields below have this form too.
  EXPECT_EQ(playerQualifyVariablePath(*s.f.player, root, "menu.x"), "_level0/menu:x");
  EXPECT_EQ(playerQualifyVariablePath(*s.f.player, root, "menu.item:x"), "_level0/menu/item:x");
  EXPECT_EQ(playerQualifyVariablePath(*s.f.player, root, "x"), "_level0:x");
  // An unresolved clip gives an empty string instead of a path that leads nowhere.
  EXPECT_EQ(playerQualifyVariablePath(*s.f.player, root, "nothing.x"), "");
  s.inCode(4, [&] {
    ScriptThread* target = nullptr;
    std::string name;
    EXPECT_TRUE(playerSplitVariablePath(*s.f.player, root, "/menu:a.b", target, name));
    EXPECT_EQ(target, s.menu->thread());
    EXPECT_EQ(name, "a.b") << "SWF 4 code splits at ':' only";
    // Here the dot does separate clip from variable, even for version 4 code, unlike the dot in
    // "a.b" above.
    EXPECT_TRUE(playerSplitVariablePath(*s.f.player, root, "menu.scroll", target, name));
    EXPECT_EQ(name, "scroll");
  });

  ScriptAtom five;
  five.setInt(5, *s.f.player);
  // The item has no such variable beforehand, so setting by path creates it. Reading a missing
  // variable and setting one on a missing clip both return false.
  EXPECT_TRUE(playerSetVariableByPath(*s.f.player, root, "menu.item.score", five));
  std::string text;
  EXPECT_TRUE(playerGetVariableAsString(*s.f.player, root, "menu.item.score", text));
  EXPECT_EQ(text, "5");
  EXPECT_FALSE(playerGetVariableAsString(*s.f.player, root, "menu.item.missing", text));
  EXPECT_FALSE(playerSetVariableByPath(*s.f.player, root, "nothing.score", five));

  // The text counts frames from 1 and the result counts from 0; failure is a null timeline
  // together with frame -1.
  struct Case {
    const char* text;
    ScriptThread* timeline;
    std::int32_t frame;
  };
  ScriptThread* menu = s.menu->thread();
  // The root has a single frame, yet "3" gives index 2, so numbers are not limited to the frames
  // that exist. "end" fails because the label belongs to the menu, not the root. "1e12" is capped
  // at 2147483647 and then lowered by one to 2147483646.
  const Case cases[] = {{"3", root, 2},        {" 2", root, 1},          {"0", nullptr, -1},
                        {"menu:end", menu, 2}, {"menu:2", menu, 1},      {"menu:nolabel", nullptr, -1},
                        {"ghost:1", nullptr, -1}, {"end", nullptr, -1},
                        {"-4e112", nullptr, -1},  // fuzz_older_values finding: no wrap below frame 1
                        {"menu:-4e112", nullptr, -1}, {"1e12", root, 2147483646}};
  for (const Case& c : cases) {
    const FrameTarget got = playerResolveFrame(*s.f.player, root, c.text);
    EXPECT_EQ(got.timeline, c.timeline) << c.text;
    EXPECT_EQ(got.frame, c.frame) << c.text;
  }
}

// A bound text field that counts its refreshes.
class CountingField : public DisplayTextField {
 public:
  // The layout and drawing hooks do nothing, so a field can sit in the binding table without any
  // text to lay out.
  void checkScrollChanged(std::uint32_t, bool*) override {}
  void dropDeviceTextCache() override {}
  void detachObject() override {}
  void getAutoSizedBounds(SRECT&) override {}
  bool setBounds(const SRECT&) override { return false; }
  void clearUpdateState() override {}
  // Tests bind the field by hand through the table; this makes it report itself as bound.
  bool hasVariableName() const override { return true; }
  void removeFromVariableTable() override {}
  // Refreshes and deletions are counted apart, so a test can tell a field shown a new value from
  // one that was emptied.
  void refreshFromVariable() override { ++refreshes; }
  void variableDeleted() override { ++deletions; }
  int refreshes = 0;
  int deletions = 0;
};

// A bound field whose refresh unbinds it, as script removing its clip would.
class UnbindingField : public CountingField {
 public:
  // The path pointer is kept, not copied, so the string must outlive the field; the test passes a
  // literal.
  UnbindingField(EditTextTable& table, const char* path) : m_table(table), m_path(path) {}
  void refreshFromVariable() override {
    CountingField::refreshFromVariable();
    // Runs while the player is still going through the fields of this name, so that walk must not
    // depend on this field's link once the call returns.
    m_table.removeEditText(m_path, this);
  }
  void variableDeleted() override {
    CountingField::variableDeleted();
    m_table.removeEditText(m_path, this);
  }

 private:
  EditTextTable& m_table;
  const char* m_path;
};

TEST(ScriptPathTest, FieldUnboundDuringTheRefreshLeavesTheOthersRefreshed) {
  PathStage s;
  ASSERT_NE(s.item, nullptr);
  EditTextTable& table = s.f.player->m_editTextTable;
  auto* other = new (s.f.fx.gc) CountingField;
  auto* leaving = new (s.f.fx.gc) UnbindingField(table, "_level0/menu:x");
  // The first round notes a change and the second a deletion. The counters are not reset between
  // them, so each field's total should be 1 and then 2.
  for (const bool deleting : {false, true}) {
    table.addEditText("_level0/menu:x", other);
    table.addEditText("_level0/menu:x", leaving);  // heads the chain
    if (deleting) {
      s.f.player->noteVariableDeleted("_level0/menu:x");
    } else {
      s.f.player->noteVariableChange("_level0/menu:x");
    }
    s.f.player->refreshBoundTextFields();
    EXPECT_EQ(other->refreshes + other->deletions, deleting ? 2 : 1) << deleting;
    EXPECT_EQ(leaving->refreshes + leaving->deletions, deleting ? 2 : 1) << deleting;
    // The leaving field has unbound itself but the other is still in the table; clearing it lets
    // the next round bind both afresh.
    table.removeAll();
  }
  delete other;
  delete leaving;
}

TEST(ScriptPathTest, BoundFieldRefreshesOnceNextFrame) {
  PathStage s;
  ASSERT_NE(s.item, nullptr);
  auto* field = new (s.f.fx.gc) CountingField;
  auto* older = new (s.f.fx.gc) CountingField;
  s.f.player->m_editTextTable.addEditText("_level0/menu:x", older);
  s.f.player->m_editTextTable.addEditText("_level0/menu:x", field);
  // A change noted during a frame shows at the next refresh, once.
  s.f.player->noteVariableChange("_level0/menu:x");
  // Noting the same name twice still leads to one refresh, and the note for "other" must not touch
  // these fields.
  s.f.player->noteVariableChange("_level0/menu:x");
  s.f.player->noteVariableChange("_level0/menu:other");
  EXPECT_EQ(field->refreshes, 0);
  s.f.player->refreshBoundTextFields();
  EXPECT_EQ(field->refreshes, 1);
  EXPECT_EQ(older->refreshes, 1) << "every field bound to the name";
  // The previous refresh used up the pending names, so this one has nothing to do.
  s.f.player->refreshBoundTextFields();
  EXPECT_EQ(field->refreshes, 1);
  // Setting the clip's variable notes it; the next frame's refresh shows it.
  ScriptAtom six;
  six.setInt(6, *s.f.player);
  s.objectOf(s.menu)->setMember(s.f.player->names().constant("x"), six, 0);
  // Setting a member on the clip's object records the full path, the same key the fields were
  // bound under.
  EXPECT_EQ(s.f.player->changedVariableNames().count("_level0/menu:x"), 1u);
  EXPECT_EQ(field->refreshes, 1);
  s.f.player->refreshBoundTextFields();
  EXPECT_EQ(field->refreshes, 2);
  // So does setting it again, the variable now existing.
  s.objectOf(s.menu)->setMember(s.f.player->names().constant("x"), six, 0);
  EXPECT_EQ(s.f.player->changedVariableNames().count("_level0/menu:x"), 1u);
  s.f.player->refreshBoundTextFields();
  EXPECT_EQ(field->refreshes, 3);
  // A set by path refreshes at once.
  ScriptAtom five;
  five.setInt(5, *s.f.player);
  EXPECT_TRUE(playerSetVariableByPath(*s.f.player, &s.f.movie(), "menu.x", five));
  EXPECT_EQ(field->refreshes, 4);
  // Nothing may stay pending after the immediate refresh, or the next frame would refresh the
  // field a second time.
  EXPECT_TRUE(s.f.player->changedVariableNames().empty());
  // The table holds bare pointers to the fields, so they are unbound before being deleted.
  s.f.player->m_editTextTable.removeAll();
  delete field;
  delete older;
}

TEST(ScriptPathTest, DeletedVariableEmptiesItsFieldsNextFrame) {
  PathStage s;
  ASSERT_NE(s.item, nullptr);
  auto* field = new (s.f.fx.gc) CountingField;
  s.f.player->m_editTextTable.addEditText("_level0/menu:x", field);
  ScriptObjectBase* menu = s.objectOf(s.menu);
  const ScriptAtom x = s.f.player->names().constant("x");
  ScriptAtom six;
  six.setInt(6, *s.f.player);
  ASSERT_TRUE(menu->setMember(x, six, 0));
  // Uses up the change noted by the first set, so the counts that follow start from one refresh
  // and no deletion.
  s.f.player->refreshBoundTextFields();
  ASSERT_EQ(field->refreshes, 1);

  // The deletion replaces the pending change: the field is emptied, once.
  ASSERT_TRUE(menu->setMember(x, six, 0));
  ASSERT_TRUE(menu->deleteMember(x));
  // A name is pending either as changed or as deleted; the deletion moved it out of the changed
  // set.
  EXPECT_TRUE(s.f.player->changedVariableNames().empty());
  s.f.player->refreshBoundTextFields();
  EXPECT_EQ(field->deletions, 1);
  EXPECT_EQ(field->refreshes, 1);
  s.f.player->refreshBoundTextFields();
  EXPECT_EQ(field->deletions, 1);

  // Set again after the deletion within one frame: the value shows.
  ASSERT_TRUE(menu->setMember(x, six, 0));
  ASSERT_TRUE(menu->deleteMember(x));
  ASSERT_TRUE(menu->setMember(x, six, 0));
  // Of set, delete and set, the last one counts: refreshes go from 1 to 2 while deletions stay at
  // 1.
  s.f.player->refreshBoundTextFields();
  EXPECT_EQ(field->deletions, 1);
  EXPECT_EQ(field->refreshes, 2);
  // A failed deletion notes nothing.
  EXPECT_FALSE(menu->deleteMember(s.f.player->names().constant("absent")));
  EXPECT_TRUE(s.f.player->deletedVariableNames().empty());
  // The name may be the slot's own, which the deletion clears.
  ASSERT_TRUE(menu->setMember(x, six, 0));
  // The argument is read from the very slot being removed, so the deletion must work out the path
  // to note before it clears the slot's name. The check below would miss the entry otherwise.
  ASSERT_TRUE(menu->deleteMember(menu->findSlot(x, true)->m_name.get()));
  EXPECT_EQ(s.f.player->deletedVariableNames().count("_level0/menu:x"), 1u);
  s.f.player->refreshBoundTextFields();
  EXPECT_EQ(field->deletions, 2);

  // An element operation deletes and sets the element again: the field
  // shows the new value, it is not emptied.
  auto* element = new (s.f.fx.gc) CountingField;
  // An element is bound like any variable, with its index as the name.
  s.f.player->m_editTextTable.addEditText("_level0/menu:0", element);
  auto* clip = dynamic_cast<ScriptObject*>(menu);
  ASSERT_NE(clip, nullptr);
  clip->setElement(0, six);
  s.f.player->refreshBoundTextFields();
  // The second set and the move fall into one frame and give one refresh, so the total is 2 with
  // no deletion.
  clip->setElement(0, six);
  clip->moveElement(1, 0);
  s.f.player->refreshBoundTextFields();
  EXPECT_EQ(element->deletions, 0);
  EXPECT_EQ(element->refreshes, 2);
  s.f.player->m_editTextTable.removeAll();
  delete field;
  delete element;
}

}  // namespace script_paths_test
