// Rendering properties: the scroll rectangle snaps to whole pixels and the
// scale-9 grid rounds to twips, a grid the drawing cannot take is refused
// and the previous one kept, blend mode names are exact, filters take only
// filter objects, the opaque background keeps the low 24 bits, and the
// cache-as-bitmap matrix stores its translation in twips.
#include <gtest/gtest.h>

#include "render/surface/cached_surface.h"
#include "tests/api/display/display_api_test_support.h"
#include "vm/core/array_object.h"

namespace display_api_test {
namespace {

// Each test sets a display property by its script name, then checks the value the node or its
// surface stores, the value script reads back, or both. The two can differ, since stored lengths
// are in twips, 20 to a pixel, while script sees pixels.
class RenderingPropertiesTest : public ::testing::Test, public DisplayApiFixture {
 protected:
  // A shape drawing a 100 x 100 pixel square.
  ShapeObject* drawnShape() {
    ShapeObject* s = newShape();
    // The bounds are in twips: 2000 / 20 = 100 pixels a side. The grid tests depend on this size,
    // because a grid must fit inside what is drawn.
    display_test::fillRectangle(*s->node(), {0, 2000, 0, 2000}, 0x0000FF);
    return s;
  }
  // Casts without a check and reads the slots at once, so the atom must hold a Rectangle. A
  // property that may read null is compared with kNullObject instead.
  std::vector<double> rectangleOf(Atom a) {
    auto* r = atom::pointer<RectangleObject>(a);
    return {r->m_slots.x, r->m_slots.y, r->m_slots.width, r->m_slots.height};
  }
};

TEST_F(RenderingPropertiesTest, ScrollRectSnapsToPixelsAndTheGridRoundsToTwips) {
  ShapeObject* s = drawnShape();
  set(s, "scrollRect", rectangle(10.4, 0.5, 20, 1.5)->toAtom());
  // A reference into the surface rather than a copy, so it is read before scrollRect is set to
  // null below.
  const coreplayer::SurfaceState& state = s->node()->drawSurface()->m_state;
  EXPECT_EQ(state.scrollX, 200) << "10.4 pixels snap to 10";
  EXPECT_EQ(state.scrollY, 0) << "0.5 rounds to even";
  EXPECT_EQ(state.scrollWidth, 400);
  // The bottom edge lands on pixel 2 and the top has snapped to 0, which leaves 2 pixels, or 40
  // twips.
  EXPECT_EQ(state.scrollHeight, 40) << "0.5 + 1.5 gives 2";
  // Script reads back the snapped rectangle, not the fractions it passed in.
  EXPECT_EQ(rectangleOf(get(s, "scrollRect")), (std::vector<double>{10, 0, 20, 2}));
  set(s, "scrollRect", atom::kNullObject);
  EXPECT_EQ(get(s, "scrollRect"), atom::kNullObject);

  set(s, "scale9Grid", rectangle(10.4, 10, 50, 50)->toAtom());
  // The grid keeps fractions of a pixel that scrollRect would lose: 10.4 * 20 = 208, and the right
  // edge is (10.4 + 50) * 20 = 1208.
  EXPECT_EQ(s->node()->extra().scalingGrid.xmin, 208);
  EXPECT_EQ(s->node()->extra().scalingGrid.xmax, 1208);
  // Reading is coarser than storage: the stored left edge of 208 twips is 10.4 pixels, yet script
  // gets 10.
  EXPECT_EQ(rectangleOf(get(s, "scale9Grid")), (std::vector<double>{10, 10, 50, 50}));
}

TEST_F(RenderingPropertiesTest, ARefusedGridLeavesThePreviousOne) {
  ShapeObject* s = drawnShape();
  set(s, "scale9Grid", rectangle(10, 10, 50, 50)->toAtom());
  // Copied by value, so the later comparison is with the old grid and not with the live field.
  const SRECT before = s->node()->extra().scalingGrid;
  // Reaching past the drawing's bounds: the drawing cannot take it.
  const vm_test::ThrownError e = thrownBy([&] { set(s, "scale9Grid", rectangle(-5, 10, 50, 50)->toAtom()); });
  // The left edge, -5 pixels or -100 twips, lies outside the square, which starts at 0.
  EXPECT_EQ(e.id, 2004);
  EXPECT_TRUE(display_test::sameRect(s->node()->extra().scalingGrid, before));
  set(s, "scale9Grid", atom::kNullObject);
  EXPECT_EQ(get(s, "scale9Grid"), atom::kNullObject);
  // Nothing drawn: no grid fits.
  EXPECT_EQ(thrownBy([&] { set(newShape(), "scale9Grid", rectangle(1, 1, 1, 1)->toAtom()); }).id, 2004);
}

TEST_F(RenderingPropertiesTest, BlendModeNamesAreExact) {
  ShapeObject* s = newShape();
  EXPECT_EQ(vm_test::text(core->atomToString(get(s, "blendMode"))), "normal");
  set(s, "blendMode", str("multiply")->toAtom());
  // The node stores the mode as a number; the getter turns it back into a name.
  EXPECT_EQ(s->node()->extra().blendMode, 3);
  EXPECT_EQ(vm_test::text(core->atomToString(get(s, "blendMode"))), "multiply");
  const vm_test::ThrownError wrong = thrownBy([&] { set(s, "blendMode", core->newStringLatin1("Normal")->toAtom()); });
  EXPECT_EQ(wrong.id, 2008);
  EXPECT_EQ(wrong.className, "ArgumentError");
  // The refused name leaves multiply in place.
  EXPECT_EQ(s->node()->extra().blendMode, 3);
  set(s, "blendMode", str("opaque")->toAtom());
  // Setting "opaque" raises no error, unlike an unknown name, but it has no name to read back.
  EXPECT_EQ(get(s, "blendMode"), atom::kNullString) << "opaque reads null";
  // A null name has its own error, 2007, apart from the 2008 for an unknown name.
  EXPECT_EQ(thrownBy([&] { set(s, "blendMode", atom::kNullString); }).id, 2007);
}

TEST_F(RenderingPropertiesTest, FiltersTakeOnlyFilterObjects) {
  ShapeObject* s = newShape();
  ArrayObject* filters = top->newArray(0);
  filters->setUintProperty(0, str("x")->toAtom());
  const vm_test::ThrownError e = thrownBy([&] { set(s, "filters", filters->toAtom()); });
  EXPECT_EQ(e.id, 2005);
  EXPECT_NE(e.message.find("Parameter 0"), std::string::npos) << e.message;
  EXPECT_NE(e.message.find("Filter"), std::string::npos) << e.message;
  // An empty list leaves the surface with no filter mode.
  set(s, "filters", top->newArray(0)->toAtom());
  // Tests the filter bit alone, so other mode bits may be set without failing this.
  EXPECT_EQ(s->node()->drawSurface()->m_state.mode & coreplayer::Surface::kModeFilters, 0u);
  EXPECT_EQ(get(s, "cacheAsBitmap"), atom::kFalse);
  // With no filters the getter still returns an array, an empty one, rather than null.
  EXPECT_EQ(top->asArray(get(s, "filters"))->getLength(), 0u);
}

// [filter, "x", filter] keeps the first filter only; the bad element is
// named parameter "0" whatever its index.
TEST_F(RenderingPropertiesTest, ABadElementKeepsTheFiltersBeforeIt) {
  ShapeObject* s = newShape();
  // blurX and blurY differ, 8 and 3, so a copy that swapped them would fail below.
  ScriptObject* blur = top->constructWithFormat<"nni">(cls(292), 8.0, 3.0, 2);
  ArrayObject* filters = top->newArray(0);
  filters->setUintProperty(0, blur->toAtom());
  filters->setUintProperty(1, str("x")->toAtom());
  // A valid filter after the bad element shows that conversion stops there: skipping the bad one
  // would keep two filters.
  filters->setUintProperty(2, blur->toAtom());
  const vm_test::ThrownError e = thrownBy([&] { set(s, "filters", filters->toAtom()); });
  EXPECT_EQ(e.id, 2005);
  // The trailing space makes the match end at the digit 0.
  EXPECT_NE(e.message.find("Parameter 0 "), std::string::npos) << e.message;
  ArrayObject* kept = top->asArray(get(s, "filters"));
  // Must be an ASSERT, because element 0 is dereferenced next.
  ASSERT_EQ(kept->getLength(), 1u);
  ScriptObject* first = atom::pointer<ScriptObject>(kept->getUintProperty(0));
  EXPECT_NE(first, blur) << "a copy";
  EXPECT_EQ(getNumber(first, "blurX"), 8.0);
  EXPECT_EQ(getNumber(first, "blurY"), 3.0);
}

TEST_F(RenderingPropertiesTest, CachingBackgroundAndCachedMatrix) {
  ShapeObject* s = newShape();
  EXPECT_EQ(get(s, "cacheAsBitmap"), atom::kFalse);
  set(s, "cacheAsBitmap", atom::kTrue);
  EXPECT_EQ(get(s, "cacheAsBitmap"), atom::kTrue);
  // Turning on caching for one shape also marks the player as using surfaces.
  EXPECT_TRUE(stage.player->m_surfacesInUse);

  set(s, "opaqueBackground", core->uintToAtom(0xAB123456u));
  EXPECT_EQ(core->toUint32(get(s, "opaqueBackground")), 0x123456u) << "the top byte is dropped";
  set(s, "opaqueBackground", atom::kUndefined);
  // Undefined removes the background, and the getter then reports null.
  EXPECT_EQ(get(s, "opaqueBackground"), atom::kNullObject);
  set(s, "opaqueBackground", core->intToAtom(0));
  EXPECT_EQ(core->toUint32(get(s, "opaqueBackground")), 0u) << "0 is black, not none";

  // The last two arguments are the translation in pixels: x is 1.5 and y is NaN.
  ScriptObject* m = kept->keep(top->constructWithFormat<"nnnnnn">(cls(MatrixClass::kPlayerClassId), 2.0, 0.0, 0.0,
                                                                   1.0, 1.5, kNaN));
  set(s, "cacheAsBitmapMatrix", m->toAtom());
  const CacheAsBitmapMatrixRecord* record = s->node()->extra().cacheAsBitmapMatrix;
  ASSERT_NE(record, nullptr);
  // 1.5 pixels * 20 = 30 twips.
  EXPECT_EQ(record->matrix.tx, 30);
  EXPECT_EQ(record->matrix.ty, 0) << "a NaN translation stores 0";
  set(s, "cacheAsBitmapMatrix", atom::kNullObject);
  EXPECT_EQ(get(s, "cacheAsBitmapMatrix"), atom::kNullObject);
}

}  // namespace
}  // namespace display_api_test
