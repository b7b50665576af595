// The embedded game's shape on the headless player: a movie whose DoABC stub
// names the game block compiled into the test, whose SymbolClass makes
// game.MainTimeline (a MovieClip subclass with compiled methods) its
// document class, and whose first frame places the DefineButton2 buttons
// button_1 and Reset. The main timeline is a root clip of its own below the
// Stage; the document class wraps it, its first-frame script runs once,
// the buttons arrive in their slots, Reset is hidden, and scripted taps
// reach the buttons' "click" listeners through the stage's mouse events.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/display/simple_button_object.h"
#include "api/display/stage_object.h"
#include "game/game_ids.h"
#include "game/game_offsets.h"
#include "game/game_tables.h"
#include "player/display/mouse_events.h"
#include "tests/api/display/played_movie_fixture.h"
#include "tools/swfwriter/shape_builder.h"
#include "vm/core/builtin_loader.h"

namespace display_api_test {
namespace {

using zemplar::Atom;
using zemplar::DisplayObject;
namespace atom = zemplar::atom;

constexpr std::uint16_t kButtonDepth = 3;
constexpr std::uint16_t kResetDepth = 5;
// The buttons' squares are 20 pixels wide, placed at (50, 50) and (150, 50).
constexpr SPOINT kOnButton{1200, 1200};
constexpr SPOINT kOnReset{3200, 1200};

class GameTest : public ::testing::Test, public PlayedMovieFixture {
 protected:
  GameTest() {
    zemplar::setLoadableRecords(movies->ensureDudCore(), records, 1);
    player->attachMainDisplayList(stage);
  }
  ~GameTest() override {
    player->attachMainDisplayList(nullptr);
    zemplar::setLoadableRecords(movies->ensureDudCore(), nullptr, 0);
  }

  static swfw::Tag square(std::uint16_t id, swfw::Rgba colour) {
    swfw::ShapeBuilder shape;
    shape.fill1(shape.addFill(swfw::FillStyle::solid(colour))).rectangle({0, 400, 0, 400});
    return swfw::defineShape(1, id, {0, 400, 0, 400}, shape);
  }
  // A button showing the square in every state, its hit area too.
  static swfw::Tag button(std::uint16_t id, std::uint16_t square) {
    swfw::ButtonRecord r;
    r.characterId = square;
    r.depth = 1;
    return swfw::defineButton2(id, false, {r});
  }
  static swfw::Tag place(std::uint16_t depth, std::uint16_t id, const char* name, std::int32_t x, std::int32_t y) {
    swfw::PlaceObject p;
    p.depth = depth;
    p.characterId = id;
    p.name = name;
    p.matrix = swfw::Matrix::translate(x, y);
    return swfw::placeObject2(p);
  }

  // The game's movie: one frame, the code and the document class after the
  // placements, as the game's file orders its tags.
  void loadGame(const char* documentClass = "game.MainTimeline") {
    swfw::TagStream tags;
    tags.add(swfw::fileAttributes(swfw::kActionScript3));
    tags.add(square(1, {255, 0, 0, 255})).add(square(2, {0, 0, 255, 255}));
    tags.add(button(10, 1)).add(button(11, 2));
    tags.add(place(kButtonDepth, 10, "button_1", 1000, 1000));
    tags.add(place(kResetDepth, 11, "Reset", 3000, 1000));
    tags.add(swfw::doAbcStub(std::span<const std::uint8_t, 20>(aot::game::kDigest)));
    tags.add(swfw::symbolClass({{0, documentClass}}));
    load(movieOf(tags.add(swfw::showFrame())));
    // The stage shows the movie's frame in pixels, as the view's first
    // layout sets it.
    stage->updateLayout(2);
    runQueues();
  }

  DisplayObject* mainTimeline() { return rootObject(); }
  zemplar::SimpleButtonObject* buttonAt(std::int32_t depth) {
    for (SObject* child = rootNode()->firstChild(); child != nullptr; child = child->nextSibling()) {
      if (child->m_depth == depth) return dynamic_cast<zemplar::SimpleButtonObject*>(DisplayObject::of(child));
    }
    return nullptr;
  }
  template <typename T>
  T& slot(std::size_t offset) {
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(mainTimeline()) + offset);
  }
  double clicks() { return slot<double>(aot::game::offset::game_MainTimeline_Clicks); }
  std::int32_t frame1Runs() { return slot<std::int32_t>(aot::game::offset::game_MainTimeline_frame1Runs); }

  // A tap at the stage point (twips), as the view hands a press and a
  // release to the stage's mouse events.
  void tap(SPOINT at) {
    static_cast<void>(playerMouseEvent(*player, *stage, std::int32_t(MouseEventKind::kLeftDown), at.x, at.y, 1));
    static_cast<void>(playerMouseEvent(*player, *stage, std::int32_t(MouseEventKind::kLeftUp), at.x, at.y, 1));
  }
  std::string consoleText() const {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }

  const zemplar::CompiledAbcInfo* records[1] = {&aot::game::compiledAbcInfo};
};

TEST_F(GameTest, TheDocumentClassWrapsTheMainTimelineBelowTheStage) {
  loadGame();
  ASSERT_NE(top, nullptr);
  auto* stageObject = static_cast<zemplar::StageObject*>(core->getStage());
  ASSERT_NE(stageObject, nullptr);
  EXPECT_EQ(stageObject->node(), stage->root()) << "the Stage takes the stage's root";
  SObject* root = rootNode();
  ASSERT_NE(root, nullptr);
  EXPECT_NE(root, stage->root());
  EXPECT_EQ(root->parent(), stage->root());
  EXPECT_EQ(root->m_characterType, kCharRootClip);
  EXPECT_EQ(root->m_character->id, ScriptPlayer::kRootClipCharacterId);

  DisplayObject* main = mainTimeline();
  ASSERT_NE(main, nullptr) << consoleText();
  EXPECT_TRUE(top->isPlayerClassInstance(main->toAtom(), DisplayObject::kMovieClipClass));
  EXPECT_EQ(text(core->atomToString(main->toAtom())->toAtom()), "[object MainTimeline]");
  EXPECT_EQ(text(get(main, "name")), "root1");
  EXPECT_EQ(get(main, "parent"), stageObject->toAtom());
  EXPECT_EQ(get(main, "stage"), stageObject->toAtom());
  EXPECT_EQ(get(main, "root"), main->toAtom());
  EXPECT_EQ(call(stageObject, "getChildAt", {atom::fromInteger(0)}), main->toAtom());
  EXPECT_EQ(get(stageObject, "numChildren"), atom::fromInteger(1));

  // The timeline's buttons are in the document class's typed slots.
  zemplar::SimpleButtonObject* button1 = buttonAt(kButtonDepth);
  zemplar::SimpleButtonObject* reset = buttonAt(kResetDepth);
  ASSERT_NE(button1, nullptr);
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(slot<DisplayObject*>(aot::game::offset::game_MainTimeline_button_1), button1);
  EXPECT_EQ(slot<DisplayObject*>(aot::game::offset::game_MainTimeline_Reset), reset);
  EXPECT_EQ(get(button1, "root"), main->toAtom());

  // frame1 ran: Reset is hidden, the count starts at 0.
  EXPECT_EQ(frame1Runs(), 1);
  EXPECT_EQ(get(reset, "visible"), atom::kFalse);
  EXPECT_EQ(reset->node()->m_flags & SObject::kVisible, 0u);
  EXPECT_EQ(get(button1, "visible"), atom::kTrue);
  EXPECT_EQ(clicks(), 0);
  EXPECT_TRUE(lines.empty()) << consoleText();

  // The one-frame timeline stops; its script never runs again.
  for (int i = 0; i < 3; ++i) step();
  EXPECT_EQ(frame1Runs(), 1);
  EXPECT_EQ(mainTimeline(), main);
  EXPECT_TRUE(lines.empty()) << consoleText();
}

TEST_F(GameTest, ScriptedTapsReachTheButtonsClickListeners) {
  loadGame();
  ASSERT_NE(mainTimeline(), nullptr) << consoleText();
  zemplar::SimpleButtonObject* reset = buttonAt(kResetDepth);
  ASSERT_NE(reset, nullptr);

  tap(kOnButton);
  EXPECT_EQ(clicks(), 1);
  tap(kOnButton);
  tap(kOnButton);
  EXPECT_EQ(clicks(), 3);
  tap(SPOINT{8000, 8000});
  EXPECT_EQ(clicks(), 3) << "a tap beside the buttons";
  // The hidden Reset takes no taps.
  tap(kOnReset);
  EXPECT_EQ(clicks(), 3);

  // Shown, it resets the count and hides itself again.
  set(reset, "visible", atom::kTrue);
  tap(kOnReset);
  EXPECT_EQ(clicks(), 0);
  EXPECT_EQ(get(reset, "visible"), atom::kFalse);
  tap(kOnButton);
  EXPECT_EQ(clicks(), 1);
  EXPECT_TRUE(lines.empty()) << consoleText();
}

TEST_F(GameTest, ADocumentClassThatIsNoSpriteIsReportedAndTheTimelineGetsAMovieClip) {
  loadGame("Object");
  ASSERT_NE(top, nullptr);
  EXPECT_NE(consoleText().find("2023"), std::string::npos) << consoleText();
  DisplayObject* main = mainTimeline();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(text(core->atomToString(main->toAtom())->toAtom()), "[object MovieClip]");
  EXPECT_NE(buttonAt(kButtonDepth), nullptr);
}

}  // namespace
}  // namespace display_api_test
