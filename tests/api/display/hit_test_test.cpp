// Hit tests, bounds and point conversions: points are tested in whole twips
// (10.99 pixels test 219 twips), bounds edges count, objects sharing an edge
// hit each other, a null object is refused and one without a node hits
// nothing, conversions keep the truncated twips, and only 3D objects convert
// into 3D.
#include <gtest/gtest.h>

#include "tests/api/display/display_api_test_support.h"

namespace display_api_test {
namespace {

class HitTestTest : public ::testing::Test, public DisplayApiFixture {
 protected:
  // A shape on the stage drawing the rectangle (twips).
  ShapeObject* shapeOnStage(const SRECT& r) {
    ShapeObject* s = newShape();
    display_test::fillRectangle(*s->node(), r, 0xFF0000);
    static_cast<void>(call(stageObject, "addChild", {s->toAtom()}));
    return s;
  }
  bool hitPoint(ScriptObject* o, double x, double y) {
    return call(o, "hitTestPoint", {num(x), num(y)}) == atom::kTrue;
  }
  std::vector<double> pointOf(Atom a) {
    auto* p = atom::pointer<PointObject>(a);
    return {p->m_slots.x, p->m_slots.y};
  }
};

TEST_F(HitTestTest, PointsAreTestedInWholeTwipsAndEdgesHit) {
  ShapeObject* s = shapeOnStage({219, 400, 0, 200});
  struct Case {
    double x, y;
    bool hit;
  };
  const Case cases[] = {
      {10.99, 5, true},   // 219 twips: on the left edge
      {10.94, 5, false},  // 218 twips
      {20, 10, true},     // the far corner
      {20.05, 10, false},
  };
  for (const Case& c : cases) EXPECT_EQ(hitPoint(s, c.x, c.y), c.hit) << c.x << "," << c.y;
  EXPECT_TRUE(call(s, "hitTestPoint", {num(15), num(5), atom::kTrue}) == atom::kTrue) << "on the drawing";
}

TEST_F(HitTestTest, ObjectsSharingAnEdgeHitEachOther) {
  ShapeObject* left = shapeOnStage({0, 200, 0, 200});
  ShapeObject* right = shapeOnStage({200, 400, 0, 200});
  ShapeObject* far = shapeOnStage({500, 600, 0, 200});
  EXPECT_EQ(call(left, "hitTestObject", {right->toAtom()}), atom::kTrue);
  EXPECT_EQ(call(right, "hitTestObject", {left->toAtom()}), atom::kTrue);
  EXPECT_EQ(call(left, "hitTestObject", {far->toAtom()}), atom::kFalse);
  const vm_test::ThrownError e = thrownBy([&] { static_cast<void>(call(left, "hitTestObject", {atom::kNullObject})); });
  EXPECT_EQ(e.id, 2007);
  EXPECT_NE(e.message.find("hitTestObject"), std::string::npos) << e.message;
  // An object without a node hits nothing.
  ShapeObject* nodeless = newShape();
  nodeless->forgetNode();
  EXPECT_EQ(call(left, "hitTestObject", {nodeless->toAtom()}), atom::kFalse);
  // An object with empty bounds hits nothing either.
  EXPECT_EQ(call(left, "hitTestObject", {newShape()->toAtom()}), atom::kFalse);
}

TEST_F(HitTestTest, ConversionsKeepTruncatedTwips) {
  SpriteObject* holder = newSprite();
  static_cast<void>(call(stageObject, "addChild", {holder->toAtom()}));
  set(holder, "x", num(100));
  set(holder, "y", num(50));
  EXPECT_EQ(pointOf(call(holder, "localToGlobal", {point(1.99, 0)->toAtom()})), (std::vector<double>{101.95, 50}))
      << "1.99 pixels keep 39 twips";
  EXPECT_EQ(pointOf(call(holder, "localToGlobal", {point(kNaN, 5)->toAtom()})), (std::vector<double>{100, 55}));
  EXPECT_EQ(pointOf(call(holder, "globalToLocal", {point(101.95, 50)->toAtom()})), (std::vector<double>{1.95, 0}));
  EXPECT_EQ(thrownBy([&] { static_cast<void>(call(holder, "localToGlobal", {atom::kNullObject})); }).id, 2007);
  // Bounds of a drawing in the holder, in its own space and in the stage's.
  ShapeObject* inner = newShape();
  display_test::fillRectangle(*inner->node(), {0, 200, 0, 100}, 0xFF);
  static_cast<void>(call(holder, "addChild", {inner->toAtom()}));
  auto* own = atom::pointer<RectangleObject>(call(inner, "getBounds", {atom::kNullObject}));
  EXPECT_EQ(own->m_slots.width, 10);
  auto* global = atom::pointer<RectangleObject>(call(inner, "getBounds", {stageObject->toAtom()}));
  EXPECT_EQ(global->m_slots.x, 100);
  EXPECT_EQ(global->m_slots.y, 50);
  auto* none = atom::pointer<RectangleObject>(call(newShape(), "getRect", {atom::kNullObject}));
  EXPECT_EQ(none->m_slots.width, 0);
}

TEST_F(HitTestTest, OnlyThreeDimensionalObjectsConvertInto3D) {
  ShapeObject* flat = newShape();
  EXPECT_EQ(thrownBy([&] { static_cast<void>(call(flat, "globalToLocal3D", {point(1, 1)->toAtom()})); }).id, 2004);
  EXPECT_EQ(thrownBy([&] { static_cast<void>(call(flat, "globalToLocal3D", {atom::kNullObject})); }).id, 2007);
  ScriptObject* origin = kept->keep(newVector3D(top, 0, 0, 0, 1));
  static_cast<void>(call(flat, "local3DToGlobal", {origin->toAtom()}));
  EXPECT_TRUE(flat->node()->hasMatrix3D()) << "local3DToGlobal makes the object 3D";
}

}  // namespace
}  // namespace display_api_test
