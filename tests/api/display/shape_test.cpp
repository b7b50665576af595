// Shapes and morph shapes on a played movie: script shapes share the movie's
// character 65528 with nodes and Graphics of their own, a timeline shape
// keeps its own character, and a timeline morph shape gets a MorphShape
// while script cannot make one.
#include <gtest/gtest.h>

#include "api/display/display_nodes.h"
#include "api/display/morph_shape_object.h"
#include "api/display/shape_object.h"
#include "player/swf/s_character.h"
#include "tests/api/display/played_movie_fixture.h"
#include "tools/swfwriter/shape_builder.h"

namespace display_api_test {
namespace {

using zemplar::Atom;
namespace atom = zemplar::atom;

class ShapeMovieTest : public ::testing::Test, public PlayedMovieFixture {
 protected:
  // A square shape (1) at depth 1 and a morph shape (2) at depth 2.
  void loadShapes() {
    swfw::ShapeBuilder shape;
    shape.fill1(shape.addFill(swfw::FillStyle::solid({255, 0, 0, 255}))).rectangle({0, 400, 0, 400});
    swfw::MorphShapeHeader morph;
    morph.id = 2;
    morph.startBounds = {0, 200, 0, 200};
    morph.endBounds = {0, 400, 0, 400};
    // Offset 4, no fill or line styles, two empty edge records.
    const std::uint8_t rest[] = {4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    swfw::TagStream tags;
    tags.add(swfw::fileAttributes(swfw::kActionScript3));
    tags.add(swfw::defineShape(1, 1, {0, 400, 0, 400}, shape)).add(swfw::defineMorphShape(morph, rest));
    swfw::PlaceObject place;
    place.characterId = 1;
    tags.add(swfw::placeObject2(place));
    place.depth = 2;
    place.characterId = 2;
    place.ratio = 0;
    tags.add(swfw::placeObject2(place));
    load(movieOf(tags.add(swfw::showFrame())));
  }
  zemplar::DisplayObject* placedAt(std::int32_t depth) {
    for (SObject* child = rootNode()->firstChild(); child != nullptr; child = child->nextSibling()) {
      if (child->m_depth == depth) return static_cast<zemplar::DisplayObject*>(core->createDisplayObjectFor(child, false));
    }
    return nullptr;
  }
  zemplar::ShapeObject* newShape() {
    return static_cast<zemplar::ShapeObject*>(top->constructWithFormat<"">(top->playerClass(zemplar::ShapeObject::kPlayerClassId)));
  }
};

TEST_F(ShapeMovieTest, ScriptShapesShareOneCharacterWithNodesAndGraphicsOfTheirOwn) {
  loadShapes();
  zemplar::ShapeObject* first = newShape();
  zemplar::ShapeObject* second = newShape();
  ASSERT_NE(first->node(), nullptr);
  ASSERT_NE(second->node(), nullptr);
  EXPECT_NE(first->node(), second->node());
  ASSERT_NE(first->node()->m_character, nullptr);
  EXPECT_EQ(first->node()->m_character, second->node()->m_character);
  EXPECT_EQ(first->node()->m_character->id, zemplar::kScriptShapeCharacterId);
  const Atom graphics = get(first, "graphics");
  EXPECT_EQ(get(first, "graphics"), graphics) << "the same Graphics on every read";
  EXPECT_NE(get(second, "graphics"), graphics);
  // The timeline's shape keeps the timeline's character.
  zemplar::DisplayObject* placed = placedAt(1);
  ASSERT_NE(placed, nullptr);
  EXPECT_TRUE(top->isPlayerClassInstance(placed->toAtom(), zemplar::ShapeObject::kPlayerClassId));
  EXPECT_EQ(placed->node()->m_character->id, 1);
}

TEST_F(ShapeMovieTest, ATimelineMorphShapeGetsItsObjectScriptCannotMakeOne) {
  loadShapes();
  zemplar::DisplayObject* morph = placedAt(2);
  ASSERT_NE(morph, nullptr);
  EXPECT_NE(dynamic_cast<zemplar::MorphShapeObject*>(morph), nullptr);
  EXPECT_EQ(morph->node()->m_characterType, kCharMorphShape);
  const vm_test::ThrownError e = thrownBy([&] {
    static_cast<void>(top->constructWithFormat<"">(top->playerClass(zemplar::MorphShapeObject::kPlayerClassId)));
  });
  EXPECT_EQ(e.id, 2012);
  EXPECT_NE(e.message.find("MorphShape"), std::string::npos) << e.message;
}

}  // namespace
}  // namespace display_api_test
