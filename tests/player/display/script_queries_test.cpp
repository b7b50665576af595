// What script engines ask of display-list nodes: button-mode ancestors, the
// listener counts of a subtree and the stage's counts as subtrees come and
// go, the stage of bitmap surfaces, older-model clip properties read from the
// script object of a node's timeline (trackAsMenu with a button's flag as
// the default), and the older model's cacheAsBitmap and blendMode getters.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "older/older_model.h"
#include "gc/system_alloc.h"
#include "player/display/s_object.h"
#include "render/surface/cached_surface.h"
#include "tests/player/core/script_core_test_support.h"
#include "tests/player/display/display_test_support.h"
#include "tests/player/display/timeline_test_support.h"

namespace script_queries_test {

using display_test::StageFixture;

// Answers button modes and listener counts from tables the test fills.
class QueryHooks : public DisplayObjectHooks {
 public:
  // Membership in the set is the whole answer, so an object that is not listed has no button mode,
  // and a test changes modes by replacing the set.
  bool spriteButtonMode(SObject& object) override { return buttonModes.count(&object) != 0; }
  // The counts are looked up by display object, not by SObject. A listed pair is added to what the
  // references hold and an unlisted object leaves them alone, so one pair of totals can be carried
  // through a whole subtree.
  void addListenerTypeCounts(Vxgc::RCObject* displayObject, std::int32_t& touches, std::int32_t& gestures) override {
    const auto found = counts.find(displayObject);
    if (found == counts.end()) return;
    touches += found->second.first;
    gestures += found->second.second;
  }
  std::set<const SObject*> buttonModes;
  // The first number of a pair counts touch listeners, the second gesture listeners: {2, 3} adds 2
  // and 3.
  std::map<const Vxgc::RCObject*, std::pair<std::int32_t, std::int32_t>> counts;
};

// The player keeps a bare pointer to the hooks, so it has to be cleared before they die. Declare
// this after both the fixture and the hooks: locals are destroyed in reverse order, and the player
// is then still alive when the pointer is reset.
struct InstalledHooks {
  InstalledHooks(CorePlayer& player, DisplayObjectHooks& hooks) : player(player) {
    player.m_displayObjectHooks = &hooks;
  }
  // The pointer goes back to null, not to what was installed before, so two of these must not
  // overlap on one player.
  ~InstalledHooks() { player.m_displayObjectHooks = nullptr; }
  CorePlayer& player;
};

// A second stage that keeps the listener counts it is told of.
class CountingStage : public DisplayList {
 public:
  using DisplayList::DisplayList;
  // Deltas may be negative. Summing them leaves 0 once each count that came in has gone out again,
  // which the checks on leaving the stage rely on.
  void changeTouchListenerCount(std::int32_t delta) override { touches += delta; }
  void changeGestureListenerCount(std::int32_t delta) override { gestures += delta; }
  std::int32_t touches = 0, gestures = 0;
};

// The tree is root, a, b, c from the top down, and the question is put to c. A row names the
// objects in button mode and at most one object marked as placed by the display list.
TEST(ScriptQueriesTest, ButtonModeAncestorsStopAtTheStageRootAndAtDisplayPlacedObjects) {
  StageFixture f;
  QueryHooks hooks;
  InstalledHooks installed(*f.player, hooks);
  SObject* a = f.place(1, kCharSprite);
  SObject* b = f.place(a, 1, kCharSprite);
  SObject* c = f.place(b, 1, kCharShape);
  struct Case {
    const char* name;
    std::set<const SObject*> buttonModes;
    SObject* placedDisplay;
    bool expected;
  };
  // In the row where b is marked and a is in button mode, the walk from c ends at b before a is
  // reached and answers false. In the last row b is asked before the marked a matters, so the
  // answer is true.
  const Case cases[] = {
      {"no button mode", {}, nullptr, false},
      {"the object's own mode does not count", {c}, nullptr, false},
      {"the parent", {b}, nullptr, true},
      {"a grandparent", {a}, nullptr, true},
      {"the stage root is not asked", {&f.root()}, nullptr, false},
      {"the walk stops below a display-placed object", {a}, b, false},
      {"the display-placed object itself is not asked", {b}, b, false},
      {"a display-placed object above the button does not matter", {b}, a, true},
  };
  for (const Case& row : cases) {
    hooks.buttonModes = row.buttonModes;
    // The rows share the same objects, so marks from the row before must go first. If b kept its
    // mark, the last row would end its walk at b and answer false.
    for (SObject* o : {a, b}) o->m_flags &= ~SObject::kPlacedDisplay;
    if (row.placedDisplay != nullptr) row.placedDisplay->m_flags |= SObject::kPlacedDisplay;
    EXPECT_EQ(c->hasButtonModeAncestor(), row.expected) << row.name;
  }
  // The last row leaves a marked. With the mark cleared, the false below comes from a's own mode
  // not counting and from the stage root not being asked.
  for (SObject* o : {a, b}) o->m_flags &= ~SObject::kPlacedDisplay;
  hooks.buttonModes = {a};
  EXPECT_FALSE(a->hasButtonModeAncestor()) << "the stage root's child has no ancestor to ask";
}

TEST(ScriptQueriesTest, ListenerCountsOfASubtreeFollowItFromStageToStage) {
  StageFixture f;
  QueryHooks hooks;
  InstalledHooks installed(*f.player, hooks);
  // The second stage belongs to the same player but not to the fixture, so the test deletes it
  // itself at the end, while the player and its collector still exist.
  auto* other = new (f.fx.gc) CountingStage(*f.player, f.fx.gc);
  SObject* parent = f.place(1, kCharSprite);
  SObject* child = f.place(parent, 1, kCharSprite);
  SObject* leaf = f.place(child, 1, kCharShape);
  SObject* silent = f.place(parent, 2, kCharShape);  // no display object
  auto* parentScript = new (f.fx.gc) display_test::FakeDisplayObject();
  auto* childScript = new (f.fx.gc) display_test::FakeDisplayObject();
  auto* leafScript = new (f.fx.gc) display_test::FakeDisplayObject();
  parent->setDisplayObject(parentScript);
  child->setDisplayObject(childScript);
  leaf->setDisplayObject(leafScript);
  hooks.counts[parentScript] = {1, 0};
  hooks.counts[childScript] = {2, 3};
  hooks.counts[leafScript] = {0, 4};

  std::int32_t touches = 0, gestures = 0;
  // The object itself and its descendants are summed: 1 + 2 + 0 touches and 0 + 3 + 4 gestures.
  parent->sumListenerCounts(touches, gestures);
  EXPECT_EQ(touches, 3);
  EXPECT_EQ(gestures, 7);
  // Starting from 10 and 20 tells adding from overwriting. An object without a display object
  // contributes nothing, so both values must survive.
  touches = 10;
  gestures = 20;
  silent->sumListenerCounts(touches, gestures);
  EXPECT_EQ(touches, 10) << "the sums are added to what the caller holds";
  EXPECT_EQ(gestures, 20);

  // Onto the counting stage: it gains the subtree's counts; off it again:
  // they go; inside the stage nothing changes.
  ASSERT_TRUE(DisplayList::addChildAt(*child, other->root(), 0, false));
  // Child and leaf bring 2 + 0 touches and 3 + 4 gestures. The one touch listener of the parent
  // stays behind with the first stage.
  EXPECT_EQ(other->touches, 2);
  EXPECT_EQ(other->gestures, 7);
  // The holder has no entry in the table, so placing it leaves the totals at 2 and 7 and gives the
  // child somewhere to move within this stage.
  SObject* holder = f.place(other->root(), 5, kCharSprite);
  ASSERT_TRUE(DisplayList::addChildAt(*child, holder, 0, false));
  EXPECT_EQ(other->touches, 2) << "a move within one stage keeps its counts";
  EXPECT_EQ(other->gestures, 7);
  ASSERT_TRUE(DisplayList::removeChild(*f.player, *child, false));
  EXPECT_EQ(other->touches, 0);
  EXPECT_EQ(other->gestures, 0);
  ASSERT_TRUE(DisplayList::addChildAt(*child, holder, 0, false));
  // No removal comes first: the child goes straight from one stage to the other, and the add
  // itself has to take 2 and 7 off the old stage.
  ASSERT_TRUE(DisplayList::addChildAt(*child, parent, 0, false));
  EXPECT_EQ(other->touches, 0) << "moving to another stage takes the counts along";
  EXPECT_EQ(other->gestures, 0);

  parent->setDisplayObject(nullptr);
  child->setDisplayObject(nullptr);
  leaf->setDisplayObject(nullptr);
  delete other;
}

TEST(ScriptQueriesTest, BitmapSurfacesOfASubtreeTakeTheGivenStage) {
  StageFixture f;
  SObject* parent = f.place(1, kCharSprite);
  SObject* child = f.place(parent, 1, kCharShape);
  SObject* plain = f.place(parent, 2, kCharShape);
  parent->setCacheAsBitmap(true);
  child->setCacheAsBitmap(true);
  // The owners are set by hand so that the nulls found after the call show a change, whatever the
  // surfaces held when they were made.
  parent->drawSurface()->m_owner = f.stage;
  child->drawSurface()->m_owner = f.stage;

  parent->setDisplayListForSubtree(nullptr);
  EXPECT_EQ(parent->drawSurface()->m_owner, nullptr);
  EXPECT_EQ(child->drawSurface()->m_owner, nullptr);
  EXPECT_EQ(plain->drawSurface(), nullptr) << "no surface is made";
  EXPECT_EQ(parent->getDisplayList(), f.stage) << "the surface the object draws into is not touched";
  // Calling it on the child must leave the parent's surface at the null set above, since the walk
  // goes down the tree and not up.
  child->setDisplayListForSubtree(f.stage);
  EXPECT_EQ(child->drawSurface()->m_owner, f.stage);
  EXPECT_EQ(parent->drawSurface()->m_owner, nullptr) << "only the subtree";

  // A stage reset detaches the surfaces and hands its own stage back.
  parent->setDisplayListForSubtree(nullptr);
  // Both owners are null here, so finding this stage in them afterwards can only be the work of
  // the reset.
  f.stage->reset();
  EXPECT_EQ(parent->drawSurface()->m_owner, f.stage);
  EXPECT_EQ(child->drawSurface()->m_owner, f.stage);
}

TEST(ScriptQueriesTest, OlderModelCacheAsBitmapAndBlendModeGetters) {
  StageFixture f;
  SObject* o = f.place(1, kCharSprite);
  ScriptAtom result;
  o->getCacheAsBitmapProperty(result);
  EXPECT_EQ(result, ScriptAtom(false)) << "no bitmap surface";
  o->setCacheAsBitmap(true);
  o->getCacheAsBitmapProperty(result);
  EXPECT_EQ(result, ScriptAtom(true));
  // The mode is replaced, not extended: the bit set by setCacheAsBitmap is gone, so the true
  // answer rests on the filters bit alone.
  o->drawSurface()->m_state.mode = coreplayer::Surface::kModeFilters;
  o->getCacheAsBitmapProperty(result);
  EXPECT_EQ(result, ScriptAtom(true)) << "filters cache too";
  o->drawSurface()->m_state.mode = coreplayer::Surface::kModeScrollRect | coreplayer::Surface::kModeOpaqueBackground;
  o->getCacheAsBitmapProperty(result);
  EXPECT_EQ(result, ScriptAtom(false)) << "other surface modes are no caching";

  struct Case {
    std::uint8_t mode;
    const char* name;  // null: the result stays as it was
  };
  // The samples sit on the edges of the named range: 1 is the first mode with a name and 14 the
  // last, while 0, 15 and the largest byte value have none.
  const Case cases[] = {{0, nullptr},        {1, "normal"}, {2, "layer"}, {3, "multiply"}, {13, "overlay"},
                        {14, "hardlight"}, {15, nullptr},   {16, nullptr}, {255, nullptr}};
  for (const Case& row : cases) {
    o->setBlendMode(row.mode);
    // The getter leaves its result alone for a mode without a name. Starting from null makes that
    // visible, as a written name would replace it.
    ScriptAtom name = ScriptAtom::null();
    o->getBlendModeProperty(name);
    if (row.name == nullptr) {
      EXPECT_TRUE(name.isNull()) << int(row.mode);
      continue;
    }
    // This stops the test before the conversion below is tried on something that is not a string.
    ASSERT_NE(name.stringRep(), nullptr) << int(row.mode);
    // The C string is a new allocation that belongs to the caller, which is why it is given back
    // through systemFree below.
    char* text = name.toNewCString();
    EXPECT_STREQ(text, row.name);
    Vxgc::systemFree(text);
  }
}

TEST(ScriptQueriesTest, TheActiveCacheAsBitmapMatrixNeedsACachingSurfaceWithoutPixels) {
  StageFixture f;
  SObject* o = f.place(1, kCharSprite);
  EXPECT_EQ(o->getCacheAsBitmapMatrix(), nullptr);
  MATRIX m;
  matrixSetIdentity(m, true);
  // An offset of 40 sets the matrix apart from a plain identity, so the check below proves that
  // its values arrived.
  m.tx = 40;
  o->setCacheAsBitmapMatrix(&m);
  ASSERT_NE(o->getCacheAsBitmapMatrix(), nullptr);
  EXPECT_EQ(o->getCacheAsBitmapMatrix()->matrix.tx, 40);
  EXPECT_EQ(o->getActiveCacheAsBitmapMatrix(), nullptr) << "no bitmap surface";
  o->setCacheAsBitmap(true);
  EXPECT_EQ(o->getActiveCacheAsBitmapMatrix(), o->getCacheAsBitmapMatrix());
  coreplayer::Surface& surface = *o->drawSurface();
  // Nothing has been drawn, so the cache size is set by hand before the canvases are asked for.
  // Once they exist the matrix stops being active, although the mode still says caching.
  surface.m_cacheWidth = surface.m_cacheHeight = 8;
  ASSERT_TRUE(surface.ensureCanvases());
  EXPECT_EQ(o->getActiveCacheAsBitmapMatrix(), nullptr) << "the cached pixels are there";
  // The canvases go first, so that the null below is due to the mode and not to pixels still being
  // there. The filters bit makes the cacheAsBitmap getter answer true but is not enough here.
  o->drawSurface()->releaseCanvases(false);
  o->drawSurface()->m_state.mode = coreplayer::Surface::kModeFilters;
  EXPECT_EQ(o->getActiveCacheAsBitmapMatrix(), nullptr) << "filters alone do not cache as a bitmap";
  o->setCacheAsBitmapMatrix(nullptr);
}

// ---- properties of the older model's clip objects ----

// A movie of the version with a sprite "clip" (depth 1) holding a button
// whose character tracks as a menu (or not) and shows a shape and an edit
// text, and a plain shape; the button and the shape are both named "twin".
std::vector<std::uint8_t> clipWithButton(std::uint8_t version, bool trackAsMenu) {
  swfw::ButtonRecord record;
  record.characterId = 4;
  swfw::ButtonRecord textRecord;
  textRecord.characterId = 5;
  textRecord.depth = 2;
  swfw::EditText text;
  text.id = 5;
  text.bounds = {0, 400, 0, 200};
  // A sprite carries a tag stream of its own, with its own frame and end tag, separate from those
  // of the main timeline below.
  swfw::TagStream clip;
  swfw::PlaceObject placeButton;
  placeButton.depth = 1;
  placeButton.characterId = 3;
  placeButton.name = "twin";
  swfw::PlaceObject placeShape;
  placeShape.depth = 2;
  placeShape.characterId = 4;
  placeShape.name = "twin";
  // The button lies at depth 1 and the shape at depth 2. OlderModelStage relies on this order when
  // it takes the first child as the button and its next sibling as the shape.
  clip.add(swfw::placeObject2(placeButton)).add(swfw::placeObject2(placeShape));
  clip.add(swfw::showFrame()).add(swfw::endTag());
  swfw::TagStream tags;
  // Definitions come before their use: shape 4 and text 5 before button 3 that shows them, then
  // sprite 2 that places 3 and 4, and last the placement of the sprite itself.
  tags.add(timeline_test::rectangleShape(4)).add(swfw::defineEditText(text));
  tags.add(swfw::defineButton2(3, trackAsMenu, {record, textRecord}));
  tags.add(swfw::defineSprite(2, clip));
  swfw::PlaceObject placeClip;
  placeClip.depth = 1;
  placeClip.characterId = 2;
  placeClip.name = "clip";
  tags.add(swfw::placeObject2(placeClip)).add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = version;
  return swfw::writeSwf(header, tags);
}

// Plays the movie above under the older script model and keeps pointers to its three objects. The
// context and the model are declared before the playback fixture because it is handed their
// addresses.
struct OlderModelStage {
  explicit OlderModelStage(std::uint8_t version, bool trackAsMenu = true)
      : model(std::make_unique<Dud1Model>()), f(true, model.get()) {
    f.movie().m_securityContext = &world;
    f.player->setDomainGlobal(&world, f.player->newScriptObject(nullptr));
    f.load(clipWithButton(version, trackAsMenu));
    // A missing object makes the pointers after it null too, so a test that finds shape set knows
    // that clip and button are set as well.
    clip = f.at(1);
    button = clip != nullptr ? clip->firstChild() : nullptr;
    shape = button != nullptr ? button->nextSibling() : nullptr;
  }
  // The parts are taken down by hand, from the timeline to the player, with the model last because
  // the player was built on it. Stage and player are set to null since the destructor of f still
  // runs after this body.
  ~OlderModelStage() {
    f.player->setCurrentSecurityContext(nullptr);
    f.timeline.reset();
    delete f.stage;
    f.stage = nullptr;
    f.movies.reset();
    delete f.player;
    f.player = nullptr;
    model.reset();
  }
  // Sets a member of the script object of the object's timeline (made now).
  void setMember(SObject* o, const char* name, const ScriptAtom& value) {
    // A failed assertion here returns from this helper only; the test that called it carries on.
    ScriptObjectBase* object = model->clipObject(*f.player, o->thread());
    ASSERT_NE(object, nullptr);
    object->setMember(f.player->names().constant(name), value, 0);
  }
  ScriptAtom text(const char* value) {
    ScriptAtom out;
    // The 7 is the same for every movie version, so the differing answers for versions 6 and 7
    // below do not come from how the string is made.
    out.setString(*f.player, value, 7);
    return out;
  }

  script_core_test::TestSecurityContext world;
  std::unique_ptr<Dud1Model> model;
  timeline_test::PlaybackFixture f;
  SObject* clip = nullptr;
  SObject* button = nullptr;
  SObject* shape = nullptr;
};

TEST(ScriptQueriesTest, OwnerTimelinesSkipButtonsAndEditTextAndNamesFindTheLowestDepth) {
  OlderModelStage s(8);
  ASSERT_NE(s.shape, nullptr);
  SObject* text = nullptr;
  for (SObject* c = s.button->firstChild(); c != nullptr; c = c->nextSibling())
    if (c->m_characterType == kCharEditText) text = c;
  ASSERT_NE(text, nullptr) << "the button shows its up state";
  // The text is a child of the button, and the button has a timeline of its own, yet the owner
  // found is the clip's timeline: the search passes over the button.
  EXPECT_EQ(text->getOwnerThread(), s.clip->thread());
  EXPECT_EQ(s.button->getOwnerThread(), s.clip->thread());
  EXPECT_EQ(s.shape->getOwnerThread(), s.clip->thread());
  EXPECT_EQ(s.clip->findChildByName("twin"), s.button);
  // One letter more than the real name finds nothing, so a name that merely begins alike is no
  // match. A null name finds nothing either.
  EXPECT_EQ(s.clip->findChildByName("twins"), nullptr);
  EXPECT_EQ(s.clip->findChildByName(nullptr), nullptr);
}

TEST(ScriptQueriesTest, BooleanPropertiesComeFromTheScriptObjectOfTheTimeline) {
  OlderModelStage s(8);
  ASSERT_NE(s.shape, nullptr);
  ASSERT_EQ(s.button->m_characterType, kCharButton);
  EXPECT_TRUE(s.clip->getScriptMember("tabEnabled").isUndefined()) << "the timeline has no script object yet";
  EXPECT_TRUE(s.clip->getBooleanProperty("tabEnabled", true));
  EXPECT_FALSE(s.clip->getBooleanProperty("tabEnabled", false));

  // In the checks below the default is mostly the opposite of the stored value, so the answer must
  // come from the member: false is read against a default of true, and "12" against a default of
  // false.
  s.setMember(s.clip, "tabEnabled", ScriptAtom(false));
  s.setMember(s.clip, "count", s.text("12"));
  s.setMember(s.clip, "nothing", ScriptAtom());
  EXPECT_FALSE(s.clip->getBooleanProperty("tabEnabled", true));
  EXPECT_EQ(s.clip->getScriptMember("tabEnabled"), ScriptAtom(false));
  EXPECT_TRUE(s.clip->getBooleanProperty("count", false));
  EXPECT_FALSE(s.clip->getBooleanProperty("nothing", false)) << "undefined answers the default";
  EXPECT_TRUE(s.clip->getBooleanProperty("nothing", true));
  EXPECT_TRUE(s.clip->getBooleanProperty("missing", true));
  EXPECT_TRUE(s.clip->getScriptMember("missing").isUndefined());
  // Objects placed by the clip's timeline read the clip's script object.
  EXPECT_FALSE(s.shape->getBooleanProperty("tabEnabled", true));
  EXPECT_FALSE(s.f.rootClip()->getBooleanProperty("tabEnabled", false)) << "another timeline";

  // The hooks' defaults answer older-model objects the same way.
  DisplayObjectHooks defaults;
  EXPECT_FALSE(defaults.booleanProperty(*s.clip, "tabEnabled", true));
  EXPECT_TRUE(defaults.booleanProperty(*s.clip, "tabChildren", true));
  EXPECT_EQ(s.f.player->m_currentSecurityContext, nullptr) << "the security context is restored";
}

TEST(ScriptQueriesTest, StringsConvertUnderTheRulesOfTheObjectsMovie) {
  // "0" reads as the number 0 before SWF 7 and as a non-empty string after.
  for (const auto& [version, expected] : {std::pair<std::uint8_t, bool>{6, false}, {7, true}}) {
    OlderModelStage s(version);
    ASSERT_NE(s.clip, nullptr);
    s.setMember(s.clip, "flag", s.text("0"));
    // The default passed is the opposite of the expected answer. For version 6 it is true and the
    // string must give false; falling back to the default would fail the test.
    EXPECT_EQ(s.clip->getBooleanProperty("flag", !expected), expected) << int(version);
  }
}

TEST(ScriptQueriesTest, TrackAsMenuDefaultsToTheButtonCharactersFlag) {
  for (const bool flag : {true, false}) {
    OlderModelStage s(8, flag);
    ASSERT_NE(s.button, nullptr);
    // The separate timeline matters for the steps below: a member set through the button lands in
    // another script object than one set through the clip.
    ASSERT_NE(s.button->thread(), s.clip->thread()) << "a button has a timeline of its own";
    EXPECT_EQ(s.button->trackAsMenu(), flag) << "no script object";
    EXPECT_FALSE(s.clip->trackAsMenu()) << "a clip has no flag of its own";
    EXPECT_FALSE(s.shape->trackAsMenu());
    s.setMember(s.button, "trackAsMenu", ScriptAtom());
    EXPECT_EQ(s.button->trackAsMenu(), flag) << "undefined";
    // The opposite of the character's flag is stored, so the member has to win over the default in
    // both rounds of the loop.
    s.setMember(s.button, "trackAsMenu", ScriptAtom(!flag));
    EXPECT_EQ(s.button->trackAsMenu(), !flag);
    EXPECT_EQ(DisplayObjectHooks().tracksAsMenu(*s.button), !flag);
    EXPECT_FALSE(s.clip->trackAsMenu()) << "the clip's own object is another";
    s.setMember(s.clip, "trackAsMenu", ScriptAtom(true));
    EXPECT_TRUE(s.clip->trackAsMenu());
    // The shape answered false above and has not been touched since; only the member of the clip
    // has changed.
    EXPECT_TRUE(s.shape->trackAsMenu()) << "a shape reads the clip that placed it";
  }
}

}  // namespace script_queries_test
