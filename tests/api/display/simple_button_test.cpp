// Buttons: a script-made SimpleButton takes its states from its arguments
// and shows the up state; a state set while shown is shown again; a state
// that cannot be a child (the button itself) is reported as uncaught; the
// Boolean properties and their defaults. A swfwriter movie's DefineButton2
// builds its states from the records (a Sprite of the members in depth
// order, one member as it is, an empty Sprite for none), refuses records cut
// off before their end, and goes up, over and down under a scripted pointer.
// A timeline sprite with a hit area is hit where the hit area is. A state
// swap repaints the button's area unless the states draw the same picture,
// what a mask button lets show is repainted as the mask moves on or off the
// stage or changes off it, script masks with hidden or cached parts and
// cached objects under masks, and text fields drawn from moved caches,
// repaint as a full repaint (caches drawn again included), masks holding
// their partner render and capture in bounded memory, hidden objects
// in a deep chain cost a frame in proportion to
// the chain, and a button moved to another parent leaves no pixels behind.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cassert>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/display/bitmap_data_object.h"
#include "api/display/display_api_services.h"
#include "api/display/simple_button_object.h"
#include "api/text/text_field_object.h"
#include "player/core/core_player_vm_host.h"
#include "player/display/display_timeline.h"
#include "player/display/render_transform.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "render/surface/cached_surface.h"
#include "render/surface/sub_disp.h"
#include "tests/api/display/drawing_test_support.h"
#include "tests/api/display/played_movie_fixture.h"
#include "tests/player/swf/headless_player.h"
#include "tests/render/render_test_support.h"
#include "tests/support/player_events_runtime.h"
#include "tests/support/process_limits.h"
#include "tests/support/thread_cpu_clock.h"
#include "tools/swfwriter/shape_builder.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace display_api_test {
namespace {

class SimpleButtonTest : public ::testing::Test, public DrawingFixture {
 protected:
  SimpleButtonObject* newButton(std::vector<Atom> states = {}) {
    return static_cast<SimpleButtonObject*>(make(SimpleButtonObject::kPlayerClassId, std::move(states)));
  }
  // The display objects of the button node's children.
  static std::vector<DisplayObject*> shown(SimpleButtonObject* button) {
    std::vector<DisplayObject*> out;
    for (SObject* c = button->node()->firstChild(); c != nullptr; c = c->nextSibling()) out.push_back(DisplayObject::of(c));
    return out;
  }
  static std::int32_t state(SimpleButtonObject* button) { return DisplayList::buttonState(*button->node()); }
  bool consoleHas(const std::string& text) const {
    for (const std::string& line : host.lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(SimpleButtonTest, AScriptButtonTakesTheStatesGivenAndShowsTheUpState) {
  ShapeObject* over = newShape();
  SimpleButtonObject* button = newButton({atom::kNullObject, over->toAtom()});
  EXPECT_EQ(get(button, "upState"), atom::kNullObject);
  EXPECT_EQ(get(button, "overState"), over->toAtom());
  EXPECT_EQ(get(button, "downState"), atom::kNullObject);
  EXPECT_EQ(get(button, "hitTestState"), atom::kNullObject);
  EXPECT_EQ(button->node()->m_characterType, kCharButton);
  EXPECT_EQ(state(button), 1) << "the up state, which has no object";
  EXPECT_TRUE(shown(button).empty());

  ShapeObject* all = newShape();
  SimpleButtonObject* same = newButton({all->toAtom(), all->toAtom(), all->toAtom(), all->toAtom()});
  for (const char* name : {"upState", "overState", "downState", "hitTestState"})
    EXPECT_EQ(get(same, name), all->toAtom()) << name;
  EXPECT_EQ(shown(same), std::vector<DisplayObject*>{all});
  EXPECT_EQ(get(all, "parent"), atom::kNullObject) << "a button is no container";
}

TEST_F(SimpleButtonTest, AStateSetWhileShownIsShownAgain) {
  ShapeObject* up1 = newShape();
  ShapeObject* up2 = newShape();
  ShapeObject* over1 = newShape();
  ShapeObject* over2 = newShape();
  ShapeObject* hit = newShape();
  SimpleButtonObject* button = newButton({up1->toAtom(), over1->toAtom()});
  set(button, "upState", up2->toAtom());
  EXPECT_EQ(shown(button), std::vector<DisplayObject*>{up2});
  EXPECT_EQ(up1->node()->parent(), nullptr) << "the old up state left the button";

  // The display list's tracking shows state 2; a new up state waits.
  button->setButtonState(2, false);
  EXPECT_EQ(shown(button), std::vector<DisplayObject*>{over1});
  set(button, "upState", up1->toAtom());
  EXPECT_EQ(shown(button), std::vector<DisplayObject*>{over1});
  set(button, "overState", over2->toAtom());
  EXPECT_EQ(shown(button), std::vector<DisplayObject*>{over2});
  // State 4 shows the over object too, and is shown again with it.
  button->setButtonState(4, false);
  set(button, "overState", over1->toAtom());
  EXPECT_EQ(shown(button), std::vector<DisplayObject*>{over1});
  EXPECT_EQ(state(button), 4);
  set(button, "hitTestState", hit->toAtom());
  EXPECT_EQ(shown(button), std::vector<DisplayObject*>{over1}) << "the hit-test object is never shown";
  button->_updateButton();
  EXPECT_EQ(shown(button), std::vector<DisplayObject*>{up1});
  EXPECT_EQ(hit->node()->parent(), nullptr);
}

TEST_F(SimpleButtonTest, AStateThatCannotBeAChildIsReportedAndShowsNothing) {
  SimpleButtonObject* button = newButton();
  host.lines.clear();
  set(button, "upState", button->toAtom());
  EXPECT_TRUE(consoleHas("2024")) << "reported as uncaught, not thrown";
  EXPECT_TRUE(shown(button).empty());

  // An ancestor of the button.
  SpriteObject* holder = newSprite();
  SimpleButtonObject* inner = newButton();
  call(holder, "addChild", {inner->toAtom()});
  host.lines.clear();
  set(inner, "upState", holder->toAtom());
  EXPECT_TRUE(consoleHas("2150"));
  EXPECT_TRUE(shown(inner).empty());
  EXPECT_EQ(inner->node()->parent(), holder->node());
}

TEST_F(SimpleButtonTest, TheBooleanPropertiesStartTrueTrueAndTheCharactersFlag) {
  SimpleButtonObject* button = newButton();
  EXPECT_EQ(get(button, "enabled"), atom::kTrue);
  EXPECT_EQ(get(button, "useHandCursor"), atom::kTrue);
  EXPECT_EQ(get(button, "trackAsMenu"), atom::kFalse);
  int cached = 0;
  stage.player->m_handCursorObject = &cached;
  set(button, "useHandCursor", atom::kFalse);
  EXPECT_EQ(stage.player->m_handCursorObject, nullptr) << "the cursor is chosen afresh";
  set(button, "enabled", atom::kFalse);
  set(button, "trackAsMenu", atom::kTrue);
  EXPECT_EQ(get(button, "useHandCursor"), atom::kFalse);
  EXPECT_EQ(get(button, "enabled"), atom::kFalse);
  EXPECT_EQ(get(button, "trackAsMenu"), atom::kTrue);
  // The display list's tracking asks the display API.
  DisplayObjectHooks& hooks = services;
  EXPECT_FALSE(hooks.isEnabled(*button->node()));
  EXPECT_TRUE(hooks.tracksAsMenu(*button->node()));
}

// A movie written by swfwriter, played on a stage with a view, whose root
// children get their display objects as the timeline's construction pass
// gives them.
// One step of a sequence over numbered sprites.
struct SpriteStep {
  enum Kind { kMask, kCache, kAdd, kRemove, kX, kY, kVisible, kBlur, kRender } kind;
  int a = 0;
  // kMask: the mask (-1 none); kAdd: the parent (-1 the root); kCache, kX,
  // kY, kVisible: the value; kBlur: a blur filter (1) or none (0).
  int b = 0;
};

struct SpriteCase {
  const char* name;
  std::vector<SpriteStep> ops;
};

class ButtonMovieTest : public ::testing::Test, public PlayedMovieFixture {
 protected:
  // Three 20-pixel squares (ids 1 red, 2 green, 3 blue).
  static swfw::Tag square(std::uint16_t id, swfw::Rgba colour) {
    swfw::ShapeBuilder shape;
    shape.fill1(shape.addFill(swfw::FillStyle::solid(colour))).rectangle({0, 400, 0, 400});
    return swfw::defineShape(1, id, {0, 400, 0, 400}, shape);
  }
  static swfw::ButtonRecord record(std::uint8_t states, std::uint16_t id, std::uint16_t depth, std::int32_t dx = 0) {
    swfw::ButtonRecord r;
    r.states = states;
    r.characterId = id;
    r.depth = depth;
    r.matrix = swfw::Matrix::translate(dx, 0);
    return r;
  }
  // Places character 9 + depth at the depth, moved by (x, y) twips.
  static swfw::Tag place(std::uint16_t depth, std::int32_t x, std::int32_t y) {
    swfw::PlaceObject p;
    p.depth = depth;
    p.characterId = std::uint16_t(9 + depth);
    p.matrix = swfw::Matrix::translate(x, y);
    return swfw::placeObject2(p);
  }
  // Sprite i: a 12 by 10 pixel square at (3i, 2i) in a colour of its own.
  ScriptObject* numberedSquare(int i) {
    ScriptObject* sprite = top->constructWithFormat<"">(top->playerClass(SpriteObject::kPlayerClassId));
    auto* g = atom::pointer<ScriptObject>(get(sprite, "graphics"));
    static_cast<void>(call(g, "beginFill", {core->doubleToAtom(0x102030 * (i + 1))}));
    static_cast<void>(call(g, "drawRect", {core->doubleToAtom(3 * i), core->doubleToAtom(2 * i),
                                           core->doubleToAtom(12), core->doubleToAtom(10)}));
    static_cast<void>(call(g, "endFill"));
    return sprite;
  }
  // Takes a step other than a render.
  void applyStep(ScriptObject* root, ScriptObject* const* sprites, const SpriteStep& op) {
    ScriptObject* a = sprites[op.a];
    switch (op.kind) {
      case SpriteStep::kMask: set(a, "mask", op.b < 0 ? atom::kNullObject : sprites[op.b]->toAtom()); break;
      case SpriteStep::kCache: set(a, "cacheAsBitmap", op.b != 0 ? atom::kTrue : atom::kFalse); break;
      case SpriteStep::kAdd:
        static_cast<void>(call(op.b < 0 ? root : sprites[op.b], "addChild", {a->toAtom()}));
        break;
      case SpriteStep::kRemove:
        static_cast<void>(call(atom::pointer<ScriptObject>(get(a, "parent")), "removeChild", {a->toAtom()}));
        break;
      case SpriteStep::kX: set(a, "x", core->doubleToAtom(op.b)); break;
      case SpriteStep::kY: set(a, "y", core->doubleToAtom(op.b)); break;
      case SpriteStep::kVisible: set(a, "visible", op.b != 0 ? atom::kTrue : atom::kFalse); break;
      case SpriteStep::kBlur: {
        constexpr std::uint32_t kBlurFilterId = 292;
        ArrayObject* filters = top->newArray(0);
        if (op.b != 0) filters->setUintProperty(0, top->constructWithFormat<"">(top->playerClass(kBlurFilterId))->toAtom());
        set(a, "filters", filters->toAtom());
        break;
      }
      case SpriteStep::kRender: assert(false && "renders are the caller's"); break;
    }
  }
  // Plays each case on seven numbered squares under the root (and, with
  // a field, a text field of device text as object 7 above them), each
  // frame compared with a full repaint that draws every cache again too.
  void expectEachFrameAsAFullRepaint(const std::vector<SpriteCase>& cases, bool withField) {
    play({});
    ScriptObject* root = core->createDisplayObjectFor(rootNode(), false);
    ASSERT_NE(root, nullptr);
    render_test::MemoryCanvas canvas(40, 40, kCanvasArgb32Premultiplied);
    stage->mainSurface()->setCanvas(&canvas);
    stage->setStageMatrix({0, 800, 0, 800}, {0, 40, 0, 40}, 0, DisplayList::kScaleExactFit);
    const std::size_t bytes = std::size_t(canvas.rowBytes) * 40;
    const int count = withField ? 8 : 7;
    for (const SpriteCase& c : cases) {
      SCOPED_TRACE(c.name);
      ScriptObject* objects[8] = {};
      const Vxgc::GCRoot objectsRoot(gc, objects, sizeof(objects));
      for (int i = 0; i < 7; ++i) objects[i] = numberedSquare(i);
      if (withField) {
        objects[7] = top->constructWithFormat<"">(top->playerClass(TextFieldObject::kPlayerClassId));
        set(objects[7], "text", str("Wg Sprax ABC")->toAtom());
      }
      for (int i = 0; i < count; ++i) static_cast<void>(call(root, "addChild", {objects[i]->toAtom()}));
      stage->invalidateAll();
      stage->render();
      int frame = 0;
      for (const SpriteStep& op : c.ops) {
        if (op.kind != SpriteStep::kRender) {
          applyStep(root, objects, op);
          continue;
        }
        SCOPED_TRACE(++frame);
        stage->render();
        const std::vector<std::uint8_t> shown(canvas.pixels, canvas.pixels + bytes);
        // The full repaint draws every cache again too.
        for (int i = 0; i < count; ++i) {
          SObject* node = static_cast<DisplayObject*>(objects[i])->node();
          if (coreplayer::Surface* cache = node->drawSurface()) cache->m_redrawAll = true;
          node->invalidate(SObject::kContentChanged);
        }
        stage->invalidateAll();
        stage->render();
        EXPECT_TRUE(std::equal(shown.begin(), shown.end(), canvas.pixels)) << "stale pixels";
      }
      for (int i = 0; i < count; ++i) {
        set(objects[i], "mask", atom::kNullObject);
        const Atom parent = get(objects[i], "parent");
        if (parent != atom::kNullObject) {
          static_cast<void>(call(atom::pointer<ScriptObject>(parent), "removeChild", {objects[i]->toAtom()}));
        }
      }
    }
    stage->invalidateAll();
    stage->render();
    stage->mainSurface()->setCanvas(nullptr);
  }
  // Bounds the (child) process running a case: 20 seconds of processor
  // time and 256 MB of address space beyond what it holds. False when the
  // limits cannot be set.
  static bool limitThisProcess() { return test_support::limitThisProcess(std::size_t(256) << 20, 20); }
  // Runs each case in a child process of its own, which must exit with 0:
  // a render that loops or grows without bound is stopped by the limits
  // (the sanitizer's allocator then returns null instead of aborting).
  template <typename Case, typename Child>
  static void expectEachToExitCleanly(const Case& cases, const Child& child) {
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string saved = sanitizer != nullptr ? sanitizer : "";
    ::setenv("ASAN_OPTIONS", (saved.empty() ? "" : saved + ":").append("allocator_may_return_null=1").c_str(), 1);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EXIT(std::_Exit(child(c)), testing::ExitedWithCode(0), "");
    }
    if (sanitizer != nullptr) {
      ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
    } else {
      ::unsetenv("ASAN_OPTIONS");
    }
  }
  // Renders the stage onto its 40-row canvas, then repaints it whole: true
  // when the render showed what the full repaint shows.
  bool rendersAsAFullRepaint(const render_test::MemoryCanvas& canvas) {
    stage->render();
    const std::size_t bytes = std::size_t(canvas.rowBytes) * 40;
    const std::vector<std::uint8_t> shown(canvas.pixels, canvas.pixels + bytes);
    stage->invalidateAll();
    stage->render();
    return std::equal(shown.begin(), shown.end(), canvas.pixels);
  }
  // Plays three buttons: at depth 1 one of the records given at (at, at)
  // twips; at depths 2 and 3 buttons whose up states hold two members (so
  // they are Sprites) at (holders, holders) and (holders, 0), the one at
  // depth 3 then taken off the stage. The root is null when any is missing.
  struct ThreeButtons {
    SimpleButtonObject* moved = nullptr;
    SimpleButtonObject* onStage = nullptr;
    SimpleButtonObject* offStage = nullptr;
    ScriptObject* root = nullptr;
  };
  ThreeButtons playThreeButtons(const std::vector<swfw::ButtonRecord>& first, std::int32_t at, std::int32_t holders) {
    using R = swfw::ButtonRecord;
    const std::vector<R> holder = {record(R::kUp | R::kOver | R::kHitTest, 2, 1), record(R::kUp, 2, 2)};
    play({swfw::defineButton2(10, false, first), place(1, at, at), swfw::defineButton2(11, false, holder),
          place(2, holders, holders), swfw::defineButton2(12, false, holder), place(3, holders, 0)});
    ThreeButtons b{buttonAt(1), buttonAt(2), buttonAt(3), nullptr};
    if (b.moved == nullptr || b.onStage == nullptr || b.offStage == nullptr) return b;
    b.root = core->createDisplayObjectFor(rootNode(), false);
    if (b.root != nullptr) static_cast<void>(call(b.root, "removeChild", {b.offStage->toAtom()}));
    return b;
  }

  // Plays the tags as the movie's first frame and gives the root's children
  // their display objects.
  void play(const std::vector<swfw::Tag>& tags) {
    swfw::TagStream all;
    all.add(swfw::fileAttributes(swfw::kActionScript3));
    all.add(square(1, {255, 0, 0, 255})).add(square(2, {0, 255, 0, 255})).add(square(3, {0, 0, 255, 255}));
    for (const swfw::Tag& tag : tags) all.add(tag);
    load(movieOf(all.add(swfw::showFrame())));
    if (top == nullptr) return;
    for (SObject* child = rootNode()->firstChild(); child != nullptr; child = child->nextSibling())
      made[child->m_depth] = core->createDisplayObjectFor(child, false);
  }
  SimpleButtonObject* buttonAt(std::int32_t depth) {
    for (SObject* child = rootNode()->firstChild(); child != nullptr; child = child->nextSibling()) {
      if (child->m_depth == depth) return dynamic_cast<SimpleButtonObject*>(DisplayObject::of(child));
    }
    return nullptr;
  }
  static std::uint16_t characterOf(DisplayObject* object) {
    return object != nullptr && object->node()->m_character != nullptr ? object->node()->m_character->id : 0;
  }
  // The characters of a state Sprite's children, in order.
  static std::vector<std::uint16_t> members(DisplayObject* state) {
    std::vector<std::uint16_t> out;
    for (SObject* c = state->node()->firstChild(); c != nullptr; c = c->nextSibling()) out.push_back(c->m_character->id);
    return out;
  }
  // One step of the pointer: the mouse target under the point (stage
  // twips), then the display list's button tracking.
  void pointer(SPOINT at, bool down) {
    SObject* target = nullptr;
    const RenderTransform stageTransform{};
    stage->root()->findMouseTarget(stageTransform, at, false, target);
    static_cast<void>(stage->updateButtonTracking(target, down, 0));
  }

  // The display objects made, by depth (null: the construction failed).
  std::map<std::int32_t, ScriptObject*> made;
};

TEST_F(ButtonMovieTest, RecordsBecomeStateObjectsInDepthOrder) {
  using R = swfw::ButtonRecord;
  swfw::PlaceObject place;
  place.depth = 1;
  place.characterId = 10;
  play({swfw::defineButton2(10, false,
                            {record(R::kUp, 1, 3), record(R::kUp | R::kOver, 2, 1), record(R::kUp, 3, 3, 200),
                             record(R::kHitTest, 99, 1)}),
        swfw::placeObject2(place)});
  SimpleButtonObject* button = buttonAt(1);
  ASSERT_NE(button, nullptr);
  auto* up = button->get_upState();
  ASSERT_NE(up, nullptr);
  EXPECT_TRUE(top->isPlayerClassInstance(up->toAtom(), SpriteObject::kPlayerClassId));
  EXPECT_EQ(members(up), (std::vector<std::uint16_t>{2, 1, 3})) << "depth 1, then the two at depth 3 in record order";
  EXPECT_EQ(up->node()->firstChild()->nextSibling()->nextSibling()->m_matrix.tx, 200) << "the record's matrix";
  auto* over = button->get_overState();
  EXPECT_TRUE(top->isPlayerClassInstance(over->toAtom(), ShapeObject::kPlayerClassId)) << "one record as it is";
  EXPECT_EQ(characterOf(over), 2);
  EXPECT_NE(over, static_cast<ContainerObject*>(up)->childAt(0)) << "each state has objects of its own";
  for (DisplayObject* empty : {button->get_downState(), button->get_hitTestState()}) {
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(top->isPlayerClassInstance(empty->toAtom(), SpriteObject::kPlayerClassId));
    EXPECT_TRUE(members(empty).empty()) << "no record, or one of an unknown character";
  }
  ASSERT_NE(button->node()->firstChild(), nullptr);
  EXPECT_EQ(button->node()->firstChild(), up->node()) << "the up state is shown";
  EXPECT_EQ(button->node()->firstChild()->nextSibling(), nullptr);
  EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST_F(ButtonMovieTest, RecordsCutOffBeforeTheirEndAreAVerifyError) {
  swfw::Tag cut = swfw::defineButton2(10, false, {record(swfw::ButtonRecord::kUp, 1, 1)});
  cut.body.pop_back();  // the end flag
  swfw::PlaceObject place;
  place.depth = 1;
  place.characterId = 10;
  play({cut, swfw::placeObject2(place)});
  EXPECT_EQ(made[1], nullptr) << "the button's construction failed";
  ASSERT_NE(buttonAt(1), nullptr);
  EXPECT_EQ(buttonAt(1)->get_upState(), nullptr) << "no states were made";
  bool reported = false;
  for (const std::string& line : lines) reported = reported || line.find("1107") != std::string::npos;
  EXPECT_TRUE(reported);
}

TEST_F(ButtonMovieTest, AButtonGoesUpOverAndDownUnderTheScriptedPointer) {
  using R = swfw::ButtonRecord;
  swfw::PlaceObject place;
  place.depth = 1;
  place.characterId = 10;
  place.matrix = swfw::Matrix::translate(1000, 1000);
  play({swfw::defineButton2(10, false,
                            {record(R::kUp | R::kHitTest, 1, 1), record(R::kOver, 2, 1), record(R::kDown, 3, 1)}),
        swfw::placeObject2(place)});
  SimpleButtonObject* button = buttonAt(1);
  ASSERT_NE(button, nullptr);
  const auto showing = [&]() {
    SObject* child = button->node()->firstChild();
    return child != nullptr ? characterOf(DisplayObject::of(child)) : 0;
  };
  struct Step {
    const char* name;
    SPOINT at;
    bool down;
    std::int32_t state;
    std::uint16_t character;
  };
  const Step steps[] = {
      {"start", {0, 0}, false, 1, 1},
      {"over", {1200, 1200}, false, 2, 2},
      {"pressed", {1200, 1200}, true, 3, 3},
      {"dragged_out", {3000, 3000}, true, 4, 2},
      {"dragged_back", {1200, 1200}, true, 3, 3},
      {"released", {1200, 1200}, false, 2, 2},
      {"left", {3000, 3000}, false, 1, 1},
  };
  for (const Step& s : steps) {
    if (std::string(s.name) != "start") pointer(s.at, s.down);
    EXPECT_EQ(DisplayList::buttonState(*button->node()), s.state) << s.name;
    EXPECT_EQ(showing(), s.character) << s.name;
  }
  // A disabled button stays up.
  button->set_enabled(false);
  pointer({1200, 1200}, false);
  EXPECT_EQ(DisplayList::buttonState(*button->node()), 1);
  EXPECT_EQ(showing(), 1);
}

// The over state replaces the up state on the screen. Where both draw the
// same picture the area is left as it is (a mark painted into it survives);
// where they differ in one property the area is painted again and shows
// what a full repaint shows.
TEST_F(ButtonMovieTest, AStateSwapRepaintsTheAreaUnlessThePictureIsTheSame) {
  using R = swfw::ButtonRecord;
  struct Case {
    const char* name;
    std::uint16_t overCharacter;
    std::int32_t overDx;
    std::int16_t overRedAdd;
    const char* property;  // set on the over state by script
    // A listener setting the over state's alpha to 0.5 during the swap: on
    // the up state's "removed", or on the over state's "added".
    const char* listener;
    bool repaints;
  };
  const Case cases[] = {
      {"same_record_values", 1, 0, 0, nullptr, nullptr, false},
      {"other_character", 2, 0, 0, nullptr, nullptr, true},
      {"moved_a_pixel", 1, 20, 0, nullptr, nullptr, true},
      {"other_colour_transform", 1, 0, -255, nullptr, nullptr, true},
      {"other_blend_mode", 1, 0, 0, "blendMode", nullptr, true},
      {"other_alpha", 1, 0, 0, "alpha", nullptr, true},
      {"invisible", 1, 0, 0, "visible", nullptr, true},
      {"faded_while_the_up_state_leaves", 1, 0, 0, nullptr, "removed", true},
      {"faded_once_added", 1, 0, 0, nullptr, "added", true},
  };
  DisplayObject* fading = nullptr;
  events_support::g_listenerHook = [&](int, zemplar::EventObject*) {
    if (fading != nullptr) set(fading, "alpha", core->doubleToAtom(0.5));
  };
  zemplar::FunctionObject* listeners[std::size(cases)] = {};
  const Vxgc::GCRoot listenersRoot(gc, listeners, sizeof(listeners));
  // Case i: button 10 + i at depth 1 + i, its 20-pixel squares at
  // (10 + 30 i, 10) on a stage of one pixel per 20 twips.
  constexpr std::int32_t kCases = std::size(cases);
  std::vector<swfw::Tag> tags;
  for (std::int32_t i = 0; i < kCases; ++i) {
    R up = record(R::kUp | R::kHitTest, 1, 1);
    R over = record(R::kOver | R::kDown, cases[i].overCharacter, 1, cases[i].overDx);
    over.colorTransform.redAdd = cases[i].overRedAdd;
    swfw::PlaceObject place;
    place.depth = std::uint16_t(1 + i);
    place.characterId = std::uint16_t(10 + i);
    place.matrix = swfw::Matrix::translate(200 + 600 * i, 200);
    tags.push_back(swfw::defineButton2(std::uint16_t(10 + i), false, {up, over}));
    tags.push_back(swfw::placeObject2(place));
  }
  play(tags);
  render_test::MemoryCanvas canvas(30 * kCases, 40, kCanvasArgb32Premultiplied);
  stage->mainSurface()->setCanvas(&canvas);
  stage->setStageMatrix({0, 600 * kCases, 0, 800}, {0, 30 * kCases, 0, 40}, 0, DisplayList::kScaleExactFit);
  stage->invalidateAll();
  stage->render();
  const auto pixel = [&](std::int32_t x, std::int32_t y) -> std::uint32_t& {
    return reinterpret_cast<std::uint32_t*>(canvas.pixels + std::ptrdiff_t(canvas.rowBytes) * y)[x];
  };
  const std::size_t bytes = std::size_t(canvas.rowBytes) * 40;
  constexpr std::uint32_t kMark = 0xFF123456;
  for (std::int32_t i = 0; i < kCases; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    SimpleButtonObject* button = buttonAt(1 + i);
    ASSERT_NE(button, nullptr);
    DisplayObject* overState = button->get_overState();
    ASSERT_NE(overState, nullptr);
    if (c.property != nullptr) {
      const std::string property = c.property;
      set(overState, c.property,
          property == "visible" ? atom::kFalse
          : property == "alpha" ? core->doubleToAtom(0.5)
                                : str("invert")->toAtom());
      stage->render();
    }
    if (c.listener != nullptr) {
      fading = overState;
      listeners[i] = events_support::newHookedListener(top, i);
      DisplayObject* on = std::string(c.listener) == "added" ? overState : button->get_upState();
      static_cast<void>(call(on, "addEventListener", {str(c.listener)->toAtom(), listeners[i]->toAtom()}));
    }
    const std::int32_t x = 20 + 30 * i;
    ASSERT_EQ(pixel(x, 20), 0xFFFF0000u) << "the red up state";
    pixel(x, 20) = kMark;

    button->setButtonState(2, false);
    ASSERT_EQ(button->node()->firstChild(), overState->node());
    stage->render();
    EXPECT_EQ(pixel(x, 20) != kMark, c.repaints);
    if (c.repaints) {
      const std::vector<std::uint8_t> swapped(canvas.pixels, canvas.pixels + bytes);
      stage->invalidateAll();
      stage->render();
      EXPECT_TRUE(std::equal(swapped.begin(), swapped.end(), canvas.pixels)) << "no stale pixels";
    }
    // Back to the up state: the up object takes the area over again.
    button->setButtonState(1, false);
    stage->render();
    EXPECT_EQ(pixel(x, 20), c.repaints ? 0xFFFF0000u : kMark);
    pixel(x, 20) = 0xFFFF0000u;
    fading = nullptr;
  }
  events_support::g_listenerHook = nullptr;
  stage->mainSurface()->setCanvas(nullptr);
}

// A button whose state changed while it was off the stage is added again:
// what it shows and what is done to it afterwards (its state swapped for the
// same picture, then hidden) reaches the screen as a full repaint shows it.
TEST_F(ButtonMovieTest, AButtonChangedOffTheStageIsRepaintedOnceBack) {
  using R = swfw::ButtonRecord;
  swfw::PlaceObject place;
  place.depth = 1;
  place.characterId = 10;
  place.matrix = swfw::Matrix::translate(200, 200);
  play({swfw::defineButton2(10, false, {record(R::kUp | R::kHitTest, 1, 1), record(R::kOver, 1, 1)}),
        swfw::placeObject2(place)});
  SimpleButtonObject* button = buttonAt(1);
  ASSERT_NE(button, nullptr);
  ScriptObject* root = core->createDisplayObjectFor(rootNode(), false);
  ASSERT_NE(root, nullptr);
  render_test::MemoryCanvas canvas(40, 40, kCanvasArgb32Premultiplied);
  stage->mainSurface()->setCanvas(&canvas);
  stage->setStageMatrix({0, 800, 0, 800}, {0, 40, 0, 40}, 0, DisplayList::kScaleExactFit);
  stage->invalidateAll();
  stage->render();
  const std::size_t bytes = std::size_t(canvas.rowBytes) * 40;
  const auto pixel = [&](std::int32_t x, std::int32_t y) {
    return reinterpret_cast<const std::uint32_t*>(canvas.pixels + std::ptrdiff_t(canvas.rowBytes) * y)[x];
  };
  const auto matchesFullRepaint = [&] {
    const std::vector<std::uint8_t> shown(canvas.pixels, canvas.pixels + bytes);
    stage->invalidateAll();
    stage->render();
    return std::equal(shown.begin(), shown.end(), canvas.pixels);
  };
  ASSERT_EQ(pixel(20, 20), 0xFFFF0000u) << "the red up state";

  static_cast<void>(call(root, "removeChild", {button->toAtom()}));
  stage->render();
  button->setButtonState(2, false);
  static_cast<void>(call(root, "addChild", {button->toAtom()}));
  set(button, "x", core->doubleToAtom(15));
  stage->render();
  EXPECT_EQ(pixel(30, 20), 0xFFFF0000u) << "moved with its over state";
  EXPECT_TRUE(matchesFullRepaint());

  button->setButtonState(1, false);
  set(button, "visible", atom::kFalse);
  stage->render();
  EXPECT_NE(pixel(30, 20), 0xFFFF0000u) << "hidden";
  EXPECT_TRUE(matchesFullRepaint());
  stage->mainSurface()->setCanvas(nullptr);
}

// A script mask whose placement changes without the masked object changing:
// the mask button leaves the stage (in a swap's listener or by script), is
// put back elsewhere, or swaps its state while off the stage, where it is
// placed beside its partner; a mask drawn as a bitmap is hidden as it takes
// the role and shown as it loses it. Each step reaches the screen as a full
// repaint shows it.
enum class MaskStep {
  kMaskShownState,  // the shown state of the partner button takes the mask
  kRemoveMask,
  kAddMaskAt5,      // added back to the root, then moved to x 5
  kMaskSwapsOver,   // the mask shows its over state (20 pixels to the left)
  kMaskSwapsUp,
  kCacheMask,       // the mask button as a bitmap
  kMaskHiddenState, // a state no button shows takes the mask
  kSwap,            // the third button swaps its state
  kUnmaskHiddenState,  // that state loses the mask
  kNothing,
};
struct MaskCase {
  const char* name;
  std::vector<MaskStep> setUp;  // rendered once at the end
  // Done in the "removed" listener of the swapping button's up state.
  MaskStep inListener;
  std::vector<MaskStep> steps;  // each rendered and compared
};
void PrintTo(const MaskCase& c, std::ostream* out) { *out << c.name; }

class MaskRepaintTest : public ButtonMovieTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(MaskRepaintTest, WhatTheMaskLetsShowIsRepainted) {
  using R = swfw::ButtonRecord;
  using S = MaskStep;
  const MaskCase& c = GetParam();
  // Depth 1: the partner, a green square at (20, 0); depth 2: the mask, a
  // square at (15, 5) whose over state lies 10 pixels to the left (placed
  // beside the partner off the stage: at (35, 5)); depth 3: the swapping
  // button at (0, 25).
  play({swfw::defineButton2(10, false, {record(R::kUp | R::kOver | R::kHitTest, 2, 1)}), place(1, 400, 0),
        swfw::defineButton2(11, false, {record(R::kUp | R::kHitTest, 1, 1), record(R::kOver, 1, 1, -200)}),
        place(2, 300, 100),
        swfw::defineButton2(12, false, {record(R::kUp | R::kHitTest, 1, 1), record(R::kOver, 3, 1)}),
        place(3, 0, 500)});
  SimpleButtonObject* partner = buttonAt(1);
  SimpleButtonObject* mask = buttonAt(2);
  SimpleButtonObject* swapping = buttonAt(3);
  ASSERT_NE(swapping, nullptr);
  ScriptObject* root = core->createDisplayObjectFor(rootNode(), false);
  ASSERT_NE(root, nullptr);
  const auto run = [&](S step) {
    switch (step) {
      case S::kMaskShownState: set(partner->get_upState(), "mask", mask->toAtom()); break;
      case S::kRemoveMask: static_cast<void>(call(root, "removeChild", {mask->toAtom()})); break;
      case S::kAddMaskAt5:
        static_cast<void>(call(root, "addChild", {mask->toAtom()}));
        set(mask, "x", core->doubleToAtom(5));
        break;
      case S::kMaskSwapsOver: mask->setButtonState(2, false); break;
      case S::kMaskSwapsUp: mask->setButtonState(1, false); break;
      case S::kCacheMask: set(mask, "cacheAsBitmap", atom::kTrue); break;
      case S::kMaskHiddenState: set(swapping->get_overState(), "mask", mask->toAtom()); break;
      case S::kSwap:
        swapping->setButtonState(swapping->node()->firstChild() == swapping->get_upState()->node() ? 2 : 1, false);
        break;
      case S::kUnmaskHiddenState: set(swapping->get_overState(), "mask", atom::kNullObject); break;
      case S::kNothing: break;
    }
  };
  bool fired = false;
  events_support::g_listenerHook = [&](int, zemplar::EventObject*) {
    if (!fired) run(c.inListener);
    fired = true;
  };
  zemplar::FunctionObject* listener = events_support::newHookedListener(top, 0);
  const Vxgc::GCRoot listenerRoot(gc, &listener, sizeof(listener));
  static_cast<void>(call(swapping->get_upState(), "addEventListener", {str("removed")->toAtom(), listener->toAtom()}));

  render_test::MemoryCanvas canvas(40, 40, kCanvasArgb32Premultiplied);
  stage->mainSurface()->setCanvas(&canvas);
  stage->setStageMatrix({0, 800, 0, 800}, {0, 40, 0, 40}, 0, DisplayList::kScaleExactFit);
  for (S step : c.setUp) run(step);
  stage->invalidateAll();
  stage->render();
  const std::size_t bytes = std::size_t(canvas.rowBytes) * 40;
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    SCOPED_TRACE(i);
    run(c.steps[i]);
    stage->render();
    const std::vector<std::uint8_t> shown(canvas.pixels, canvas.pixels + bytes);
    stage->invalidateAll();
    stage->render();
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), canvas.pixels)) << "stale pixels";
  }
  if (c.inListener != MaskStep::kNothing) {
    EXPECT_TRUE(fired) << "the listener ran";
  }
  events_support::g_listenerHook = nullptr;
  stage->mainSurface()->setCanvas(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, MaskRepaintTest,
    ::testing::Values(
        MaskCase{"removed_in_a_swap", {MaskStep::kMaskShownState}, MaskStep::kRemoveMask, {MaskStep::kSwap}},
        MaskCase{"removed_by_script", {MaskStep::kMaskShownState}, MaskStep::kNothing,
                 {MaskStep::kRemoveMask, MaskStep::kSwap}},
        MaskCase{"set_off_the_stage_in_a_swap_then_swapped",
                 {MaskStep::kRemoveMask},
                 MaskStep::kMaskShownState,
                 {MaskStep::kSwap, MaskStep::kMaskSwapsOver, MaskStep::kMaskSwapsUp, MaskStep::kMaskSwapsOver}},
        MaskCase{"put_back_elsewhere",
                 {MaskStep::kMaskShownState, MaskStep::kRemoveMask},
                 MaskStep::kNothing,
                 {MaskStep::kAddMaskAt5, MaskStep::kSwap}},
        MaskCase{"cached_set_in_a_swap", {MaskStep::kCacheMask}, MaskStep::kMaskHiddenState, {MaskStep::kSwap}},
        MaskCase{"cached_set_then_released_by_script",
                 {MaskStep::kCacheMask},
                 MaskStep::kNothing,
                 {MaskStep::kMaskHiddenState, MaskStep::kUnmaskHiddenState}}),
    [](const ::testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

// Script masks nested in another mask's drawing, moved into a cached sprite,
// set, cleared and reassigned between frames. Each frame renders, returns
// and shows what a full repaint shows. The frames run in a child process
// whose processor time is bounded, so a render that never returns fails.
TEST_F(ButtonMovieTest, NestedAndMovedScriptMasksRenderAsAFullRepaint) {
  using Op = SpriteStep;
  const Op render{Op::kRender};
  const SpriteCase cases[] = {
      {"mask_inside_a_mask_drawn_first",
       {{Op::kAdd, 4, 0}, {Op::kMask, 3, 0}, render, {Op::kMask, 1, 4}, render, {Op::kRemove, 2}, render,
        {Op::kAdd, 2, -1}, render}},
      {"mask_moved_into_a_cached_sprite",
       {{Op::kMask, 0, 5}, {Op::kCache, 1, 0}, render, {Op::kAdd, 5, 4}, {Op::kAdd, 3, 5}, {Op::kCache, 1, 1},
        render, {Op::kY, 2, -5}, {Op::kRemove, 5}, render, {Op::kAdd, 5, 1}, {Op::kX, 4, 2}, render}},
  };
  play({});
  ScriptObject* root = core->createDisplayObjectFor(rootNode(), false);
  ASSERT_NE(root, nullptr);
  const auto child = [&](const SpriteCase& c) -> int {
    const rlimit limit = {20, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_CPU, &limit) != 0) return 2;
    ScriptObject* sprites[6] = {};
    const Vxgc::GCRoot spritesRoot(gc, sprites, sizeof(sprites));
    for (int i = 0; i < 6; ++i) {
      sprites[i] = numberedSquare(i);
      static_cast<void>(call(root, "addChild", {sprites[i]->toAtom()}));
    }
    render_test::MemoryCanvas canvas(40, 40, kCanvasArgb32Premultiplied);
    stage->mainSurface()->setCanvas(&canvas);
    stage->setStageMatrix({0, 800, 0, 800}, {0, 40, 0, 40}, 0, DisplayList::kScaleExactFit);
    stage->invalidateAll();
    stage->render();
    const std::size_t bytes = std::size_t(canvas.rowBytes) * 40;
    int frame = 0;
    for (const Op& op : c.ops) {
      if (op.kind != Op::kRender) {
        applyStep(root, sprites, op);
        continue;
      }
      ++frame;
      stage->render();
      const std::vector<std::uint8_t> shown(canvas.pixels, canvas.pixels + bytes);
      stage->invalidateAll();
      stage->render();
      if (!std::equal(shown.begin(), shown.end(), canvas.pixels)) return 10 + frame;
    }
    stage->mainSurface()->setCanvas(nullptr);
    return 0;
  };
  for (const SpriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(std::_Exit(child(c)), testing::ExitedWithCode(0), "");
  }
}

// Script masks with hidden parts, hidden ancestors and bitmap caches around
// them: seven sprites (sprite i a 12 by 10 pixel square at (3i, 2i)) are
// masked, cached, hidden, moved and re-parented, and each frame shows what a
// full repaint shows.
TEST_F(ButtonMovieTest, HiddenAndCachedScriptMaskPartsRepaintAsAFullRepaint) {
  using Op = SpriteStep;
  const Op render{Op::kRender};
  const std::vector<SpriteCase> cases = {
      // A hidden object in a mask is part of its drawing.
      {"hidden_object_joins_a_mask", {{Op::kMask, 1, 0}, {Op::kVisible, 2, 0}, render, {Op::kAdd, 2, 0}, render}},
      {"hidden_object_moves_in_a_mask",
       {{Op::kVisible, 2, 0}, {Op::kAdd, 2, 4}, {Op::kMask, 3, 1}, {Op::kX, 2, 2}, {Op::kMask, 0, 4}, render,
        {Op::kX, 2, -1}, render}},
      // A mask draws whatever its ancestors' visibility.
      {"mask_in_a_hidden_parent_moves",
       {{Op::kVisible, 0, 0}, {Op::kAdd, 3, 0}, {Op::kMask, 1, 3}, {Op::kRemove, 2}, render, {Op::kX, 0, -3},
        render}},
      {"mask_in_a_parent_hidden_as_it_grows",
       {{Op::kAdd, 2, 1}, {Op::kMask, 4, 2}, {Op::kRemove, 3}, render, {Op::kVisible, 1, 0}, {Op::kAdd, 3, 2},
        render}},
      {"hidden_cached_mask_grows",
       {{Op::kVisible, 5, 0}, {Op::kMask, 4, 5}, {Op::kRemove, 3}, {Op::kCache, 5, 1}, render, {Op::kAdd, 3, 5},
        render}},
      // A cached object draws its mask into its cache; a mask off the stage
      // tells its partner's stage even when the partner no longer caches.
      {"cached_object_takes_a_cached_mask",
       {{Op::kCache, 2, 1}, {Op::kCache, 4, 1}, {Op::kAdd, 6, 4}, render, {Op::kMask, 4, 2}, render}},
      {"mask_off_the_stage_moves_over_a_partner_no_longer_cached",
       {{Op::kRemove, 2}, {Op::kCache, 0, 1}, {Op::kMask, 0, 2}, {Op::kCache, 0, 0}, render, {Op::kX, 2, -4},
        render}},
      // A cached object shows a change above it in its whole area.
      {"cached_object_in_a_parent_taking_a_mask",
       {{Op::kCache, 5, 1}, {Op::kAdd, 5, 3}, {Op::kAdd, 2, 5}, render, {Op::kMask, 3, 0}, render}},
      {"cached_object_in_a_parent_becoming_a_mask",
       {{Op::kCache, 2, 1}, {Op::kAdd, 2, 3}, {Op::kAdd, 0, 2}, render, {Op::kMask, 5, 3}, render}},
      // A cached object redraws its cache for a mask set (one with a change
      // of its own pending too), cleared, taken by another object or lost
      // as the object becomes a mask.
      {"cached_object_takes_a_mask", {{Op::kCache, 1, 1}, render, {Op::kMask, 1, 5}, render}},
      {"cached_object_takes_a_mask_whose_child_moved",
       {{Op::kAdd, 6, 5}, {Op::kCache, 1, 1}, render, {Op::kX, 6, 2}, {Op::kMask, 1, 5}, render}},
      {"cached_object_loses_its_mask", {{Op::kCache, 1, 1}, {Op::kMask, 1, 5}, render, {Op::kMask, 1, -1}, render}},
      {"mask_of_a_cached_object_taken_by_another",
       {{Op::kCache, 1, 1}, {Op::kMask, 1, 5}, render, {Op::kMask, 2, 5}, render}},
      {"mask_of_a_cached_object_takes_a_mask",
       {{Op::kCache, 1, 1}, {Op::kMask, 1, 5}, render, {Op::kMask, 5, 2}, render}},
      {"cached_object_made_a_mask_and_released_in_one_frame",
       {{Op::kCache, 4, 1}, {Op::kMask, 4, 0}, render, {Op::kMask, 6, 4}, {Op::kMask, 6, 1}, render}},
      {"object_joins_the_mask_of_a_cached_object",
       {{Op::kCache, 5, 1}, {Op::kMask, 5, 3}, render, {Op::kAdd, 6, 3}, render}},
      {"object_changed_off_the_stage_joins_the_mask_of_a_cached_object",
       {{Op::kAdd, 6, 4}, {Op::kAdd, 4, 2}, {Op::kRemove, 2}, {Op::kCache, 1, 1}, {Op::kMask, 1, 0}, render,
        {Op::kAdd, 4, 0}, {Op::kMask, 3, 6}, render}},
      // A cached object draws its mask where the mask lies relative to it.
      {"cached_object_moves_under_its_mask", {{Op::kCache, 1, 1}, {Op::kMask, 1, 2}, render, {Op::kX, 1, 2}, render}},
      {"parent_of_a_cached_object_moves_under_its_mask",
       {{Op::kAdd, 1, 0}, {Op::kCache, 1, 1}, {Op::kMask, 1, 2}, render, {Op::kX, 0, 3}, render}},
      // A cache dropped as its moved parent starts caching repaints the
      // area it was composited in on the stage, not in the parent's cache.
      {"cached_object_dropped_as_its_moved_parent_caches",
       {{Op::kAdd, 6, 5}, {Op::kCache, 5, 1}, {Op::kAdd, 5, 1}, {Op::kX, 1, -10}, render, {Op::kX, 1, 20},
        {Op::kCache, 1, 1}, {Op::kCache, 5, 0}, render}},
      // A child moving the cache's edge while the object stays shifts what
      // the cache holds.
      {"child_moves_the_edge_of_a_cached_object",
       {{Op::kAdd, 0, 5}, {Op::kCache, 5, 1}, {Op::kAdd, 6, 0}, render, {Op::kX, 0, 1}, render}},
      // A mask moved by itself or by what holds it, or a cache moved under
      // a mask drawn outside it, cuts the partner anew in the cache the
      // partner is drawn into.
      {"mask_moved_by_its_parent_over_a_cached_object",
       {{Op::kAdd, 5, 0}, {Op::kCache, 6, 1}, {Op::kMask, 6, 5}, render, {Op::kX, 0, -3}, render}},
      {"cached_object_holding_a_child_masked_from_outside_moves",
       {{Op::kMask, 6, 3}, {Op::kCache, 4, 1}, {Op::kAdd, 6, 4}, {Op::kAdd, 4, -1}, render, {Op::kX, 4, 2}, render}},
      {"cached_object_holding_a_cached_child_masked_from_outside_moves",
       {{Op::kAdd, 1, 3}, {Op::kCache, 3, 1}, {Op::kCache, 1, 1}, {Op::kMask, 1, 5}, {Op::kX, 3, 1}, render,
        {Op::kX, 3, -4}, render}},
      {"cache_holding_the_mask_of_a_cached_object_moves",
       {{Op::kCache, 3, 1}, {Op::kAdd, 2, 0}, {Op::kCache, 0, 1}, {Op::kMask, 3, 2}, render, {Op::kX, 0, -2}, render}},
      {"hidden_cache_holding_a_mask_moves",
       {{Op::kRemove, 1}, {Op::kVisible, 3, 0}, {Op::kMask, 0, 2}, {Op::kAdd, 2, 3}, {Op::kCache, 3, 1}, render,
        {Op::kX, 3, -2}, render}},
      {"mask_placed_under_a_moved_parent_over_a_cached_object",
       {{Op::kCache, 6, 1}, {Op::kX, 2, -4}, {Op::kAdd, 3, 4}, {Op::kMask, 6, 3}, render, {Op::kAdd, 4, 2}, render}},
      {"mask_in_a_hidden_cache_moves_over_an_object_on_the_stage",
       {{Op::kMask, 4, 3}, {Op::kAdd, 3, 1}, {Op::kCache, 1, 1}, {Op::kVisible, 1, 0}, render, {Op::kX, 3, 4}, render}},
      {"mask_moved_over_an_object_in_a_cache",
       {{Op::kCache, 0, 1}, {Op::kAdd, 5, 0}, {Op::kX, 6, -2}, {Op::kMask, 5, 6}, render, {Op::kX, 6, 0}, render}},
      // A cache in a cache holding a child masked from outside both moves
      // the cut on the stage when the outer cache moves whole, and when it
      // moves the outer cache's edge along, staying put in the outer
      // cache's pixels.
      {"cache_in_a_moved_cache_holding_a_child_masked_from_outside",
       {{Op::kAdd, 1, 5}, {Op::kCache, 3, 1}, {Op::kMask, 1, 2}, {Op::kAdd, 5, 3}, {Op::kCache, 5, 1}, render,
        {Op::kX, 3, 3}, render}},
      {"cache_moving_the_edge_of_its_cache_holding_a_child_masked_from_outside",
       {{Op::kAdd, 5, 4}, {Op::kAdd, 1, 5}, {Op::kCache, 3, 1}, {Op::kMask, 1, 2}, {Op::kAdd, 4, 3},
        {Op::kCache, 5, 1}, {Op::kX, 5, -2}, render, {Op::kX, 5, 0}, render}},
      // A mask in a hidden object that moves and starts caching in one
      // frame cuts its partner on the stage anew.
      {"hidden_object_holding_a_mask_moves_as_it_starts_caching",
       {{Op::kAdd, 5, 3}, {Op::kVisible, 3, 0}, {Op::kAdd, 4, 5}, {Op::kMask, 2, 6}, {Op::kAdd, 6, 5}, render,
        {Op::kX, 3, -4}, {Op::kCache, 3, 1}, render}},
      // A mask inside its partner, drawn into a hidden cache between them,
      // cuts the partner anew as the cache moves or is placed under it.
      {"hidden_cache_holding_the_mask_of_its_parent_moves",
       {{Op::kVisible, 6, 0}, {Op::kAdd, 6, 2}, {Op::kCache, 6, 1}, {Op::kMask, 2, 3}, {Op::kAdd, 3, 6}, render,
        {Op::kX, 6, -4}, render}},
      {"hidden_cache_holding_a_mask_placed_under_its_partner",
       {{Op::kX, 3, 6}, {Op::kAdd, 3, 5}, {Op::kCache, 5, 1}, {Op::kX, 6, 4}, {Op::kMask, 6, 3}, {Op::kVisible, 5, 0},
        render, {Op::kAdd, 5, 6}, render}},
  };
  expectEachFrameAsAFullRepaint(cases, false);
}

// A mask holding, through its children, the object it masks, drawn by a
// pass inside it: a filtered mask of another object drawn into its cache
// (or the mask's own cache) draws the parts above the masked object first,
// then the mask's drawing over them. The seven squares and a text field of
// device text (object 7) render in a child process whose address space may
// grow by 256 MB and whose processor time is bounded, and show what a full
// repaint, drawing every cache again, shows.
TEST_F(ButtonMovieTest, MasksHoldingThePartnerTheyMaskRenderInBoundedMemory) {
  using Op = SpriteStep;
  // 7 lies in its mask 5 through 6 and 3; 6, blurred, is the mask of the
  // blurred 0.
  const std::vector<Op> nested = {{Op::kAdd, 3, 6}, {Op::kBlur, 0, 1}, {Op::kMask, 0, 6}, {Op::kBlur, 6, 1},
                                  {Op::kAdd, 7, 3}, {Op::kAdd, 6, 5}, {Op::kMask, 7, 5}};
  const auto with = [&](std::vector<Op> more) {
    more.insert(more.begin(), nested.begin(), nested.end());
    return more;
  };
  const SpriteCase cases[] = {
      {"filtered_mask_of_another_object_holds_the_partner_of_its_parent", nested},
      {"the_mask_holding_its_partner_caches", with({{Op::kCache, 5, 1}})},
      {"a_part_between_them_caches", with({{Op::kCache, 3, 1}})},
      {"the_masked_field_caches", with({{Op::kCache, 7, 1}})},
  };
  play({});
  ScriptObject* root = core->createDisplayObjectFor(rootNode(), false);
  ASSERT_NE(root, nullptr);
  const auto child = [&](const SpriteCase& c) -> int {
    ScriptObject* objects[8] = {};
    const Vxgc::GCRoot objectsRoot(gc, objects, sizeof(objects));
    for (int i = 0; i < 7; ++i) objects[i] = numberedSquare(i);
    objects[7] = top->constructWithFormat<"">(top->playerClass(TextFieldObject::kPlayerClassId));
    set(objects[7], "text", str("Wg Sprax ABC")->toAtom());
    for (ScriptObject* object : objects) static_cast<void>(call(root, "addChild", {object->toAtom()}));
    render_test::MemoryCanvas canvas(40, 40, kCanvasArgb32Premultiplied);
    stage->mainSurface()->setCanvas(&canvas);
    stage->setStageMatrix({0, 800, 0, 800}, {0, 40, 0, 40}, 0, DisplayList::kScaleExactFit);
    stage->invalidateAll();
    stage->render();
    for (const Op& op : c.ops) applyStep(root, objects, op);
    if (!limitThisProcess()) return 2;
    stage->render();
    const std::size_t bytes = std::size_t(canvas.rowBytes) * 40;
    const std::vector<std::uint8_t> shown(canvas.pixels, canvas.pixels + bytes);
    for (ScriptObject* object : objects) {
      SObject* node = static_cast<DisplayObject*>(object)->node();
      if (coreplayer::Surface* cache = node->drawSurface()) cache->m_redrawAll = true;
      node->invalidate(SObject::kContentChanged);
    }
    stage->invalidateAll();
    stage->render();
    if (!std::equal(shown.begin(), shown.end(), canvas.pixels)) return 3;
    stage->mainSurface()->setCanvas(nullptr);
    return 0;
  };
  expectEachToExitCleanly(cases, child);
}

// BitmapData.draw of a mask holding, through its children, the object it
// masks: the capture draws the mask as its own content, then the partner,
// which the mask cuts with a drawing made of the mask and all its parts
// while the mask's own drawing is still in the capture's rasteriser. With
// or without a cache or filter on the mask, a part between them or the
// partner, the capture (in a child process bounded as above) shows, away
// from the partner and the blur it may spread, what it shows with the
// partner hidden: the mask and its parts as they are drawn. A sprite
// holding the mask draws neither the mask nor what lies in it.
TEST_F(ButtonMovieTest, CapturesOfMasksHoldingThePartnerTheyMaskDrawTheMask) {
  using Op = SpriteStep;
  // 6 lies in its mask 0 through 3; 1 holds 0 in the last cases.
  const std::vector<Op> nested = {{Op::kAdd, 3, 0}, {Op::kAdd, 6, 3}, {Op::kMask, 6, 0}};
  struct CaptureCase {
    const char* name;
    std::vector<Op> ops;
    int source;
  };
  const auto with = [&](std::vector<Op> more) {
    more.insert(more.begin(), nested.begin(), nested.end());
    return more;
  };
  const CaptureCase cases[] = {
      {"the_mask", nested, 0},
      {"the_mask_caching", with({{Op::kCache, 0, 1}}), 0},
      {"the_mask_filtered", with({{Op::kBlur, 0, 1}}), 0},
      {"a_part_between_caching", with({{Op::kCache, 3, 1}}), 0},
      {"the_partner_caching", with({{Op::kCache, 6, 1}}), 0},
      {"the_partner_filtered", with({{Op::kBlur, 6, 1}}), 0},
      {"the_mask_and_the_partner_caching", with({{Op::kCache, 0, 1}, {Op::kCache, 6, 1}}), 0},
      {"the_filtered_mask_and_the_caching_partner", with({{Op::kBlur, 0, 1}, {Op::kCache, 6, 1}}), 0},
      {"a_sprite_holding_the_mask", with({{Op::kAdd, 0, 1}}), 1},
      {"a_caching_sprite_holding_the_filtered_mask", with({{Op::kAdd, 0, 1}, {Op::kCache, 1, 1}, {Op::kBlur, 0, 1}}),
       1},
  };
  // The partner's square, (18, 12) to (30, 22), with room for its blur.
  const auto nearPartner = [](int x, int y) { return x >= 14 && x < 34 && y >= 8 && y < 26; };
  play({});
  ScriptObject* root = core->createDisplayObjectFor(rootNode(), false);
  ASSERT_NE(root, nullptr);
  const auto child = [&](const CaptureCase& c) -> int {
    // The squares, then the bitmap of the capture.
    ScriptObject* objects[8] = {};
    const Vxgc::GCRoot objectsRoot(gc, objects, sizeof(objects));
    for (int i = 0; i < 7; ++i) objects[i] = numberedSquare(i);
    for (int i = 0; i < 7; ++i) static_cast<void>(call(root, "addChild", {objects[i]->toAtom()}));
    render_test::MemoryCanvas canvas(40, 40, kCanvasArgb32Premultiplied);
    stage->mainSurface()->setCanvas(&canvas);
    stage->setStageMatrix({0, 800, 0, 800}, {0, 40, 0, 40}, 0, DisplayList::kScaleExactFit);
    stage->invalidateAll();
    stage->render();
    for (const Op& op : c.ops) applyStep(root, objects, op);
    stage->render();
    if (!limitThisProcess()) return 2;
    const auto capture = [&] {
      objects[7] = top->constructWithFormat<"iibn">(top->playerClass(BitmapDataObject::kPlayerClassId), 40, 40, true,
                                                    0.0);
      static_cast<void>(call(objects[7], "draw", {objects[c.source]->toAtom()}));
      std::vector<std::uint32_t> pixels;
      for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
          pixels.push_back(nearPartner(x, y) ? 0 : std::uint32_t(core->toUint32(call(
                                                       objects[7], "getPixel32", {core->intToAtom(x), core->intToAtom(y)}))));
        }
      }
      return pixels;
    };
    const std::vector<std::uint32_t> drawn = capture();
    applyStep(root, objects, {Op::kVisible, 6, 0});
    if (capture() != drawn) return 3;
    stage->mainSurface()->setCanvas(nullptr);
    return 0;
  };
  expectEachToExitCleanly(cases, child);
}

// A text field of device text drawn from a cache (its own or a cached
// parent's) as the cache moves by whole pixels, onto the stage too, or
// masking a cached object: a cache holds the field where it lies in the
// cache, whole, so each frame shows what a full repaint, drawing every
// cache again, shows.
TEST_F(ButtonMovieTest, TextFieldsDrawnFromACacheRepaintAsAFullRepaint) {
  using Op = SpriteStep;
  const Op render{Op::kRender};
  const std::vector<SpriteCase> cases = {
      {"cached_field_moves", {{Op::kCache, 7, 1}, render, {Op::kX, 7, 6}, render}},
      {"cached_parent_of_a_field_moves", {{Op::kAdd, 7, 1}, {Op::kCache, 1, 1}, render, {Op::kX, 1, 2}, render}},
      {"cached_parent_of_a_field_moves_onto_the_stage",
       {{Op::kX, 1, -30}, {Op::kAdd, 7, 1}, {Op::kCache, 1, 1}, render, {Op::kX, 1, 3}, render}},
      // A field in a cache cut into a partner drawn directly as a mask, or
      // as part of one, is placed on the stage, not in the cache.
      {"field_starts_caching_as_the_mask_it_is_moves",
       {{Op::kAdd, 0, 4}, {Op::kAdd, 5, 0}, {Op::kMask, 1, 7}, {Op::kX, 4, 6}, {Op::kAdd, 7, 5}, render,
        {Op::kCache, 7, 1}, {Op::kX, 0, 5}, render}},
      {"hidden_parent_of_a_field_moves_into_a_cached_mask",
       {{Op::kVisible, 4, 0}, {Op::kCache, 5, 1}, {Op::kX, 7, 5}, {Op::kAdd, 7, 4}, {Op::kMask, 2, 5}, render,
        {Op::kX, 4, 5}, {Op::kAdd, 4, 5}, render}},
      // A cached field masking a cached object multiplies it by the
      // partial alpha of its glyphs once, also where a change draws the
      // object's cache in part.
      {"cached_field_masks_a_cached_object_drawn_in_part",
       {{Op::kMask, 2, 7}, {Op::kCache, 2, 1}, {Op::kCache, 7, 1}, {Op::kAdd, 6, 2}, render, {Op::kMask, 6, 0},
        render}},
  };
  expectEachFrameAsAFullRepaint(cases, true);
}

// A chain of sprites with a hidden square beside each link, moved at its
// top every frame: each hidden square learns whether a mask lies above it
// from the pass that reached it, and a frame costs in proportion to the
// chain (16 times the chain at most 64 times the processor time a frame).
TEST_F(ButtonMovieTest, HiddenObjectsInADeepChainCostAFrameInProportionToTheChain) {
  play({});
  ScriptObject* root = core->createDisplayObjectFor(rootNode(), false);
  ASSERT_NE(root, nullptr);
  render_test::MemoryCanvas canvas(40, 40, kCanvasArgb32Premultiplied);
  stage->mainSurface()->setCanvas(&canvas);
  stage->setStageMatrix({0, 800, 0, 800}, {0, 40, 0, 40}, 0, DisplayList::kScaleExactFit);
  const auto sprite = [&] { return top->constructWithFormat<"">(top->playerClass(SpriteObject::kPlayerClassId)); };
  // Processor seconds a frame for a chain of `links` links.
  const auto secondsAFrame = [&](int links, int frames) {
    std::vector<ScriptObject*> objects(std::size_t(links) * 2, nullptr);
    const Vxgc::GCRoot objectsRoot(gc, objects.data(), objects.size() * sizeof(ScriptObject*));
    ScriptObject* parent = root;
    for (int i = 0; i < links; ++i) {
      ScriptObject* link = objects[2 * i] = sprite();
      ScriptObject* hidden = objects[2 * i + 1] = sprite();
      auto* g = atom::pointer<ScriptObject>(get(hidden, "graphics"));
      static_cast<void>(call(g, "beginFill", {core->doubleToAtom(0x336699)}));
      static_cast<void>(call(g, "drawRect", {core->doubleToAtom(0), core->doubleToAtom(0), core->doubleToAtom(20),
                                             core->doubleToAtom(20)}));
      static_cast<void>(call(g, "endFill"));
      set(hidden, "visible", atom::kFalse);
      static_cast<void>(call(link, "addChild", {hidden->toAtom()}));
      static_cast<void>(call(parent, "addChild", {link->toAtom()}));
      parent = link;
    }
    stage->render();
    const double start = test_support::threadCpuSeconds();
    for (int frame = 0; frame < frames; ++frame) {
      set(objects[0], "x", core->doubleToAtom(frame % 5));
      stage->render();
    }
    const double seconds = (test_support::threadCpuSeconds() - start) / frames;
    static_cast<void>(call(root, "removeChild", {objects[0]->toAtom()}));
    stage->render();
    return seconds;
  };
  const double shortChain = secondsAFrame(128, 400);
  const double longChain = secondsAFrame(2048, 25);
  EXPECT_LT(longChain, 64 * shortChain) << shortChain << " s a frame for 128 links, " << longChain << " for 2048";
  stage->mainSurface()->setCanvas(nullptr);
}

// An object moved by addChild straight from its parent on the stage to
// another parent (off the stage, on it, or on it drawn from a bitmap cache),
// after a change that was or was not rendered yet, or out of a parent drawn
// from a bitmap cache: the area it was drawn in is repainted as a full
// repaint shows it.
enum class MoveChange { kNone, kSwapState, kMoveX, kColour };
struct MoveCase {
  const char* name;
  MoveChange change;
  bool renderedBeforeMove;
  enum { kOffStage, kOnStage, kOnStageCached, kRoot } to;  // the new parent
  bool fromCache = false;  // first moved into the green button's cached up state
};
void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.name; }

class ReparentRepaintTest : public ButtonMovieTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(ReparentRepaintTest, TheAreaLeftIsRepainted) {
  using R = swfw::ButtonRecord;
  const MoveCase& c = GetParam();
  // Depth 1: the moved button, red up state at (0, 0), blue over state;
  // depth 2: a green button at (20, 20) whose up state takes it on the
  // stage; depth 3: one taken off the stage whose up state takes it there.
  // Two members make each up state a Sprite.
  const ThreeButtons b =
      playThreeButtons({record(R::kUp | R::kHitTest, 1, 1), record(R::kOver, 3, 1)}, 0, 400);
  ASSERT_NE(b.root, nullptr);
  SimpleButtonObject* const moved = b.moved;
  SimpleButtonObject* const onStage = b.onStage;
  SimpleButtonObject* const offStage = b.offStage;
  ScriptObject* const root = b.root;

  render_test::MemoryCanvas canvas(40, 40, kCanvasArgb32Premultiplied);
  stage->mainSurface()->setCanvas(&canvas);
  stage->setStageMatrix({0, 800, 0, 800}, {0, 40, 0, 40}, 0, DisplayList::kScaleExactFit);
  stage->invalidateAll();
  stage->render();
  switch (c.change) {
    case MoveChange::kNone: break;
    case MoveChange::kSwapState: moved->setButtonState(2, false); break;
    case MoveChange::kMoveX: set(moved, "x", core->doubleToAtom(5)); break;
    case MoveChange::kColour: set(moved, "alpha", core->doubleToAtom(0.5)); break;
  }
  if (c.renderedBeforeMove) stage->render();
  if (c.fromCache) {
    static_cast<void>(call(onStage->get_upState(), "addChild", {moved->toAtom()}));
    set(onStage->get_upState(), "cacheAsBitmap", atom::kTrue);
    stage->render();
  }
  ScriptObject* parent = c.to == MoveCase::kRoot       ? root
                         : c.to == MoveCase::kOffStage ? static_cast<ScriptObject*>(offStage->get_upState())
                                                       : onStage->get_upState();
  if (c.to == MoveCase::kOnStageCached) {
    set(parent, "cacheAsBitmap", atom::kTrue);
    stage->render();
  }
  static_cast<void>(call(parent, "addChild", {moved->toAtom()}));
  EXPECT_TRUE(rendersAsAFullRepaint(canvas)) << "stale pixels";
  stage->mainSurface()->setCanvas(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ReparentRepaintTest,
    ::testing::Values(MoveCase{"unchanged_off", MoveChange::kNone, false, MoveCase::kOffStage},
                      MoveCase{"unchanged_on", MoveChange::kNone, false, MoveCase::kOnStage},
                      MoveCase{"swapped_rendered_off", MoveChange::kSwapState, true, MoveCase::kOffStage},
                      MoveCase{"swapped_rendered_on", MoveChange::kSwapState, true, MoveCase::kOnStage},
                      MoveCase{"swapped_off", MoveChange::kSwapState, false, MoveCase::kOffStage},
                      MoveCase{"moved_rendered_off", MoveChange::kMoveX, true, MoveCase::kOffStage},
                      MoveCase{"moved_off", MoveChange::kMoveX, false, MoveCase::kOffStage},
                      MoveCase{"moved_on", MoveChange::kMoveX, false, MoveCase::kOnStage},
                      MoveCase{"faded_rendered_off", MoveChange::kColour, true, MoveCase::kOffStage},
                      MoveCase{"faded_off", MoveChange::kColour, false, MoveCase::kOffStage},
                      MoveCase{"into_a_cache", MoveChange::kNone, false, MoveCase::kOnStageCached},
                      MoveCase{"moved_rendered_into_a_cache", MoveChange::kMoveX, true, MoveCase::kOnStageCached},
                      MoveCase{"out_of_a_cache_off", MoveChange::kNone, false, MoveCase::kOffStage, true},
                      MoveCase{"out_of_a_cache_on", MoveChange::kNone, false, MoveCase::kRoot, true}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

// The stage's focus, text focus and keyboard focus lie on a member of a
// button's up state, whose tracked-button records name the up state, with
// the focus rectangle drawn. Every way the subtree leaves the stage clears
// the three, both records and the rectangle, whose pixels are repainted as
// a full repaint shows them, and the stage names none of the nodes once
// they are destroyed; a move that keeps the subtree on the stage keeps them
// all. A listener of the leaving events may move the subtree first.
enum class FocusStep {
  kRemoveChild,
  kRemoveChildAt,
  kAddChildOffStage,
  kAddChildAtOffStage,
  kAddChildOtherStage,
  kTimelineRemoval,
  kSwapState,
  kSetChildIndex,
  kAddChildOnStage,
};
struct FocusCase {
  const char* name;
  FocusStep step;
  bool leaves;
  // A listener of this event on the moved button first adds it to the
  // container given (true: the one on the stage, false: the one off it).
  const char* listener = nullptr;
  bool listenerToStage = false;
};
void PrintTo(const FocusCase& c, std::ostream* out) { *out << c.name; }

class FocusLeavingStageTest : public ButtonMovieTest, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(FocusLeavingStageTest, FocusTrackingAndRectangleGoWithTheSubtree) {
  using R = swfw::ButtonRecord;
  const FocusCase& c = GetParam();
  // Depth 1: the moved button at (5, 5) pixels, whose up state is a Sprite
  // of a red and a green square; depths 2 and 3 hold containers (their up
  // states), the one at depth 3 taken off the stage.
  const ThreeButtons b = playThreeButtons(
      {record(R::kUp | R::kHitTest, 1, 1), record(R::kUp, 2, 2, 200), record(R::kOver, 3, 1)}, 100, 600);
  ASSERT_NE(b.root, nullptr);
  SimpleButtonObject* const moved = b.moved;
  SimpleButtonObject* const onStage = b.onStage;
  SimpleButtonObject* const offStage = b.offStage;
  ScriptObject* const root = b.root;
  DisplayObject* upState = moved->get_upState();
  ASSERT_NE(upState, nullptr);
  SObject* focused = upState->node()->firstChild();
  ASSERT_NE(focused, nullptr);

  bool fired = false;
  events_support::g_listenerHook = [&](int, zemplar::EventObject*) {
    if (fired) return;
    fired = true;
    ScriptObject* to = c.listenerToStage ? onStage->get_upState() : offStage->get_upState();
    static_cast<void>(call(to, "addChild", {moved->toAtom()}));
  };
  zemplar::FunctionObject* listener = events_support::newHookedListener(top, 0);
  const Vxgc::GCRoot listenerRoot(gc, &listener, sizeof(listener));
  if (c.listener != nullptr) {
    static_cast<void>(call(moved, "addEventListener", {str(c.listener)->toAtom(), listener->toAtom()}));
  }

  render_test::MemoryCanvas canvas(40, 40, kCanvasArgb32Premultiplied);
  stage->mainSurface()->setCanvas(&canvas);
  stage->setStageMatrix({0, 800, 0, 800}, {0, 40, 0, 40}, 0, DisplayList::kScaleExactFit);
  stage->invalidateAll();
  stage->render();
  stage->m_focusObject = focused;
  stage->m_textFocus = focused;
  stage->m_keyFocus = focused;
  for (DisplayList::TrackedButton* record : {&stage->m_focusButton, &stage->m_pressedButton}) {
    record->object = gc->getWeakRef(upState->node());
    record->parent = moved->node();
  }
  stage->showFocusRect(focused);
  ASSERT_FALSE(rectIsEmpty(stage->m_focusRectBounds));
  stage->render();

  DisplayList* other = nullptr;
  switch (c.step) {
    case FocusStep::kRemoveChild: static_cast<void>(call(root, "removeChild", {moved->toAtom()})); break;
    case FocusStep::kRemoveChildAt: static_cast<void>(call(root, "removeChildAt", {core->intToAtom(0)})); break;
    case FocusStep::kAddChildOffStage:
      static_cast<void>(call(offStage->get_upState(), "addChild", {moved->toAtom()}));
      break;
    case FocusStep::kAddChildAtOffStage:
      static_cast<void>(call(offStage->get_upState(), "addChildAt", {moved->toAtom(), core->intToAtom(0)}));
      break;
    case FocusStep::kAddChildOtherStage:
      other = new (gc) DisplayList(*player, gc);
      ASSERT_TRUE(DisplayList::addChildAt(*moved->node(), other->root(), -1, true));
      ASSERT_EQ(moved->node()->getDisplayList(), other);
      break;
    case FocusStep::kTimelineRemoval:
      static_cast<void>(DisplayList::removeObject(*player, rootNode(), 1, nullptr));
      break;
    case FocusStep::kSwapState: moved->setButtonState(2, false); break;
    case FocusStep::kSetChildIndex:
      static_cast<void>(call(root, "setChildIndex", {moved->toAtom(), core->intToAtom(1)}));
      break;
    case FocusStep::kAddChildOnStage:
      static_cast<void>(call(onStage->get_upState(), "addChild", {moved->toAtom()}));
      break;
  }
  EXPECT_EQ(fired, c.listener != nullptr) << "the listener ran";
  events_support::g_listenerHook = nullptr;
  if (c.leaves) {
    EXPECT_EQ(stage->m_focusObject.get(), nullptr);
    EXPECT_TRUE(rectIsEmpty(stage->m_focusRectBounds));
    EXPECT_EQ(stage->m_textFocus.get(), nullptr);
    EXPECT_EQ(stage->m_keyFocus.get(), nullptr);
    EXPECT_EQ(stage->m_focusButton.object, nullptr);
    EXPECT_EQ(stage->m_pressedButton.object, nullptr);
  } else {
    EXPECT_EQ(stage->m_focusObject.get(), focused);
    EXPECT_FALSE(rectIsEmpty(stage->m_focusRectBounds));
    EXPECT_EQ(stage->m_textFocus.get(), focused);
    EXPECT_EQ(stage->m_keyFocus.get(), focused);
    EXPECT_NE(stage->m_focusButton.object, nullptr);
    EXPECT_NE(stage->m_pressedButton.object, nullptr);
  }
  // The nodes left outside every tree are destroyed, as at the player's
  // teardown: the stage names none of them (the renders read its focus).
  if (c.leaves && other == nullptr) services->releaseDetachedNodes();
  EXPECT_TRUE(rendersAsAFullRepaint(canvas)) << "stale pixels";
  stage->mainSurface()->setCanvas(nullptr);
  if (other != nullptr) {
    // The other stage goes before the fixture's: the button comes back.
    static_cast<void>(call(root, "addChild", {moved->toAtom()}));
    delete other;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FocusLeavingStageTest,
    ::testing::Values(
        FocusCase{"remove_child", FocusStep::kRemoveChild, true},
        FocusCase{"remove_child_at", FocusStep::kRemoveChildAt, true},
        FocusCase{"add_child_off_stage", FocusStep::kAddChildOffStage, true},
        FocusCase{"add_child_at_off_stage", FocusStep::kAddChildAtOffStage, true},
        FocusCase{"add_child_to_another_stage", FocusStep::kAddChildOtherStage, true},
        FocusCase{"timeline_removal", FocusStep::kTimelineRemoval, true},
        FocusCase{"state_swap", FocusStep::kSwapState, true},
        FocusCase{"set_child_index_stays", FocusStep::kSetChildIndex, false},
        FocusCase{"add_child_on_stage_stays", FocusStep::kAddChildOnStage, false},
        FocusCase{"removed_from_stage_listener_moves_it_on_stage", FocusStep::kRemoveChild, true,
                  "removedFromStage", true},
        FocusCase{"removed_listener_takes_it_off_during_an_on_stage_move", FocusStep::kAddChildOnStage, true,
                  "removed", false},
        FocusCase{"removed_listener_takes_it_off_during_timeline_removal", FocusStep::kTimelineRemoval, true,
                  "removed", false}),
    [](const ::testing::TestParamInfo<FocusCase>& info) { return std::string(info.param.name); });

// A timeline sprite with a hit area is hit as a whole where its hit area
// is, not where its own drawing is.
TEST_F(ButtonMovieTest, ASpriteWithAHitAreaIsHitWhereTheHitAreaIs) {
  swfw::PlaceObject square;
  square.depth = 1;
  square.characterId = 1;
  swfw::TagStream holdsSquare;
  holdsSquare.add(swfw::placeObject2(square)).add(swfw::showFrame());
  swfw::PlaceObject area;
  area.depth = 1;
  area.characterId = 20;
  area.matrix = swfw::Matrix::translate(2000, 0);
  swfw::PlaceObject sprite;
  sprite.depth = 2;
  sprite.characterId = 20;
  play({swfw::defineSprite(20, holdsSquare), swfw::placeObject2(area), swfw::placeObject2(sprite)});
  auto* areaObject = dynamic_cast<SpriteObject*>(made[1]);
  auto* spriteObject = dynamic_cast<SpriteObject*>(made[2]);
  ASSERT_NE(areaObject, nullptr);
  ASSERT_NE(spriteObject, nullptr);
  const auto targetAt = [&](SPOINT at) {
    SObject* target = nullptr;
    const RenderTransform stageTransform{};
    stage->root()->findMouseTarget(stageTransform, at, false, target);
    return target;
  };
  const SPOINT onArea{2200, 200};
  EXPECT_NE(targetAt(onArea), spriteObject->node()) << "no hit area yet";
  spriteObject->set_hitArea(areaObject);
  EXPECT_EQ(targetAt(onArea), spriteObject->node());
  spriteObject->set_hitArea(nullptr);
  EXPECT_NE(targetAt(onArea), spriteObject->node());
}

}  // namespace
}  // namespace display_api_test
