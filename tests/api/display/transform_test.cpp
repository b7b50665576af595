// Transform: a Matrix assigned stores its translation in truncated twips
// (NaN: 0), colour multipliers in 8.8 fixed point, a 3D matrix hides the 2D
// one until a Matrix replaces it, a Matrix3D binds to one object only and
// must be invertible, and a display object's transform copies another's.
#include <gtest/gtest.h>

#include <vector>

#include "api/display/geom/matrix_3d_object.h"
#include "api/display/geom/perspective_projection.h"
#include "api/display/geom/transform_object.h"
#include "render/surface/surface_3d.h"
#include "tests/api/display/display_api_test_support.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/toplevel.h"

namespace display_api_test {
namespace {

// The helpers build geometry objects through the script classes and pass them to kept, so they
// outlive the call that made them. Tests then write through a Transform's properties and compare
// both the script's reading and the values on the display node.
class TransformTest : public ::testing::Test, public DisplayApiFixture {
 protected:
  // May be called repeatedly for one object: what is assigned through a Transform is stored on the
  // object's node, so a later call reads the same values.
  TransformObject* transformOf(ScriptObject* o) { return kept->keep(atom::pointer<TransformObject>(get(o, "transform"))); }
  MatrixObject* matrix(double a, double b, double c, double d, double tx, double ty) {
    return kept->keep(static_cast<MatrixObject*>(
        top->constructWithFormat<"nnnnnn">(cls(MatrixClass::kPlayerClassId), a, b, c, d, tx, ty)));
  }
  // With no numbers the result is the identity. Otherwise the object is first made without
  // arguments and its ctor is then run again with a Vector of the numbers; a full matrix takes 16.
  Matrix3DObject* matrix3D(const std::vector<double>& raw = {}) {
    Matrix3DObject* m = kept->keep(
        static_cast<Matrix3DObject*>(top->constructWithFormat<"">(cls(Matrix3DObject::kPlayerClassId))));
    if (!raw.empty()) {
      auto* vectors = static_cast<DoubleVectorClass*>(top->coreClass(Toplevel::CoreClass::VectorDouble));
      DoubleVectorObject* v = kept->keep(vectors->newVector(std::uint32_t(raw.size())));
      for (std::uint32_t i = 0; i < raw.size(); ++i) v->setElementAt(i, raw[i]);
      m->ctor(v);
    }
    return m;
  }
};

TEST_F(TransformTest, AMatrixStoresItsTranslationInTruncatedTwips) {
  ShapeObject* s = newShape();
  TransformObject* t = transformOf(s);
  set(t, "matrix", matrix(1, 0, 0, 1, 10.07, -3.33)->toAtom());
  // A pixel is 20 twips: 10.07 * 20 = 201.4 is cut to 201, and -3.33 * 20 = -66.6 is cut towards
  // zero to -66, where rounding down would give -67.
  EXPECT_EQ(s->node()->m_matrix.tx, 201);
  EXPECT_EQ(s->node()->m_matrix.ty, -66);
  auto* read = atom::pointer<MatrixObject>(get(t, "matrix"));
  // The fraction lost on storing does not come back: 201 / 20 = 10.05, not the 10.07 assigned.
  EXPECT_DOUBLE_EQ(read->m_slots.tx, 10.05);
  EXPECT_NE(read, atom::pointer<MatrixObject>(get(t, "matrix"))) << "every read is a new Matrix";
  set(t, "matrix", matrix(2, 0, 0, 2, kNaN, kNaN)->toAtom());
  // Only the translation falls back to 0 on NaN; the scale of 2 from the same Matrix is still
  // applied.
  EXPECT_EQ(s->node()->m_matrix.tx, 0);
  EXPECT_DOUBLE_EQ(getNumber(s, "scaleX"), 2);
  // Code of version 9 may not assign null.
  EXPECT_EQ(thrownBy([&] { set(t, "matrix", atom::kNullObject); }).id, 2007);
  EXPECT_EQ(thrownBy([&] { static_cast<void>(top->constructWithFormat<"o">(cls(128), nullptr)); }).id, 2007);
}

TEST_F(TransformTest, ColourMultipliersAreStoredInFixedPoint) {
  ShapeObject* s = newShape();
  TransformObject* t = transformOf(s);
  ScriptObject* cx = kept->keep(top->constructWithFormat<"nnnnnnnn">(cls(ColorTransformClass::kPlayerClassId), 0.999,
                                                                     1.0, 1.0, 1.0, -20.7, 0.0, 0.0, 0.0));
  set(t, "colorTransform", cx->toAtom());
  // 0.999 * 256 = 255.744, cut to 255, so a multiplier just under 1 reads back as 255 / 256 =
  // 0.99609375.
  EXPECT_EQ(s->node()->extra().colorTransform.ra, 255);
  auto* read = atom::pointer<ColorTransformObject>(get(t, "colorTransform"));
  EXPECT_DOUBLE_EQ(read->m_slots.redMultiplier, 0.99609375);
  // Offsets are whole numbers cut towards zero: -20.7 becomes -20, not -21.
  EXPECT_DOUBLE_EQ(read->m_slots.redOffset, -20);
  EXPECT_EQ(thrownBy([&] { set(t, "colorTransform", atom::kNullObject); }).id, 2007);
  // Concatenated down the stage's tree.
  SpriteObject* parent = newSprite();
  // Parent and shape are put on the stage first, because the concatenated value is gathered from
  // the shape's ancestors.
  static_cast<void>(call(stageObject, "addChild", {parent->toAtom()}));
  static_cast<void>(call(parent, "addChild", {s->toAtom()}));
  set(transformOf(parent), "colorTransform", cx->toAtom());
  auto* both = atom::pointer<ColorTransformObject>(get(t, "concatenatedColorTransform"));
  // The product is cut again in fixed point: 255 * 255 / 256 = 254.004, stored as 254.
  EXPECT_DOUBLE_EQ(both->m_slots.redMultiplier, 254 / 256.0);
}

// Values beyond the 16-bit terms saturate instead of wrapping around.
TEST_F(TransformTest, ColourTermsOutOfRangeSaturate) {
  struct Case {
    double multiplier, offset;
    double readMultiplier, readOffset;
  };
  // 128 * 256 = 32768 is one above the 16-bit maximum and stays at 32767; -200 * 256 = -51200
  // stops at -32768, which reads as -128. The third row is exactly the maximum and must pass
  // unchanged. The last is far outside any integer type, so the limit has to be applied before the
  // conversion to an integer.
  const Case cases[] = {
      {128, 40000, 32767 / 256.0, 32767},
      {-200, -40000, -128, -32768},
      {127.99609375, 32767, 127.99609375, 32767},
      {1e300, -1e300, 32767 / 256.0, -32768},
  };
  for (const Case& c : cases) {
    // A new shape for each row keeps a value left by the previous row from satisfying the checks.
    ShapeObject* s = newShape();
    ScriptObject* cx = kept->keep(top->constructWithFormat<"nnnnnnnn">(
        cls(ColorTransformClass::kPlayerClassId), c.multiplier, 1.0, 1.0, 1.0, c.offset, 0.0, 0.0, 0.0));
    set(transformOf(s), "colorTransform", cx->toAtom());
    auto* read = atom::pointer<ColorTransformObject>(get(transformOf(s), "colorTransform"));
    EXPECT_DOUBLE_EQ(read->m_slots.redMultiplier, c.readMultiplier) << c.multiplier;
    EXPECT_DOUBLE_EQ(read->m_slots.redOffset, c.readOffset) << c.offset;
  }
}

TEST_F(TransformTest, A3DMatrixHidesThe2DMatrixUntilAMatrixReplacesIt) {
  ShapeObject* s = newShape();
  TransformObject* t = transformOf(s);
  EXPECT_EQ(get(t, "matrix3D"), atom::kNullObject) << "a 2D object has none";
  Matrix3DObject* m = matrix3D();
  m->appendTranslation(1, 2, 3);
  set(t, "matrix3D", m->toAtom());
  SObject* node = s->node();
  ASSERT_TRUE(node->hasMatrix3D());
  // Row 3 of the node's matrix holds the translation, in twips: the pixels 1, 2 and 3 become 20,
  // 40 and 60.
  EXPECT_EQ(node->surface3D()->m_matrix.m[3][0], 20.0f);
  EXPECT_EQ(node->surface3D()->m_matrix.m[3][1], 40.0f);
  EXPECT_EQ(node->surface3D()->m_matrix.m[3][2], 60.0f);
  EXPECT_EQ(get(t, "matrix3D"), m->toAtom()) << "it stays bound";
  // While the 3D matrix is there, the 2D properties read null instead of a flattened Matrix.
  EXPECT_EQ(get(t, "matrix"), atom::kNullObject);
  EXPECT_EQ(get(t, "concatenatedMatrix"), atom::kNullObject);
  // The same matrix again: nothing happens.
  EXPECT_FALSE(thrownBy([&] { set(t, "matrix3D", m->toAtom()); }).thrown);
  // A second object may not take it.
  ShapeObject* other = newShape();
  // The matrix still belongs to the first shape, and the refusal must come before the second node
  // is changed, as the check for no 3D matrix below shows.
  const vm_test::ThrownError twice = thrownBy([&] { set(transformOf(other), "matrix3D", m->toAtom()); });
  EXPECT_EQ(twice.id, 2189);
  EXPECT_EQ(twice.className, "ArgumentError");
  EXPECT_FALSE(other->node()->hasMatrix3D());
  // Assigning a Matrix drops the 3D matrix and lets the Matrix3D go.
  set(t, "matrix", matrix(1, 0, 0, 1, 5, 0)->toAtom());
  EXPECT_FALSE(node->hasMatrix3D());
  // Clearing the owner is what lets script bind this Matrix3D to another object later.
  EXPECT_EQ(m->owner(), nullptr);
  EXPECT_EQ(node->m_matrix.tx, 100);
  EXPECT_NE(get(t, "matrix"), atom::kNullObject);
}

TEST_F(TransformTest, ASingularMatrix3DIsRefused) {
  ShapeObject* s = newShape();
  // Sixteen zeros have determinant 0, so the matrix has no inverse.
  Matrix3DObject* zeros = matrix3D(std::vector<double>(16, 0.0));
  const vm_test::ThrownError e = thrownBy([&] { set(transformOf(s), "matrix3D", zeros->toAtom()); });
  EXPECT_EQ(e.id, 2188);
  EXPECT_FALSE(s->node()->hasMatrix3D());
}

TEST_F(TransformTest, ATransformAssignedCopiesMatrixAndColours) {
  ShapeObject* from = newShape();
  ShapeObject* to = newShape();
  set(transformOf(from), "matrix", matrix(1, 0, 0, 1, 7, 8)->toAtom());
  set(from, "alpha", num(0.5));
  set(to, "transform", get(from, "transform"));
  // 7 pixels * 20 = 140 twips.
  EXPECT_EQ(to->node()->m_matrix.tx, 140);
  // Alpha is kept as the alpha multiplier of the colour transform, 0.5 * 256 = 128, and so travels
  // with the colours.
  EXPECT_EQ(to->node()->extra().colorTransform.aa, 128);
  // A 3D source makes the copy 3D.
  set(from, "z", num(4));
  set(to, "transform", get(from, "transform"));
  ASSERT_TRUE(to->node()->hasMatrix3D());
  // Setting z made the source 3D, and its 4 pixels arrive as 80 twips.
  EXPECT_EQ(to->node()->surface3D()->m_matrix.m[3][2], 80.0f);
  EXPECT_EQ(thrownBy([&] { set(to, "transform", atom::kNullObject); }).id, 2007);
}

TEST_F(TransformTest, ProjectionsAndRelativeMatrices) {
  ShapeObject* s = newShape();
  TransformObject* t = transformOf(s);
  EXPECT_EQ(get(t, "perspectiveProjection"), atom::kNullObject) << "a child has none until one is set";
  // With no 3D matrix on the shape the answer is null, whereas a null argument is an error.
  EXPECT_EQ(call(t, "getRelativeMatrix3D", {stageObject->toAtom()}), atom::kNullObject) << "2D: none";
  EXPECT_EQ(thrownBy([&] { static_cast<void>(call(t, "getRelativeMatrix3D", {atom::kNullObject})); }).id, 2007);
  ScriptObject* projection =
      kept->keep(top->constructWithFormat<"">(cls(PerspectiveProjectionObject::kPlayerClassId)));
  set(t, "perspectiveProjection", projection->toAtom());
  EXPECT_NE(s->node()->perspectiveProjection(), nullptr);
  EXPECT_NE(get(t, "perspectiveProjection"), atom::kNullObject);
  set(t, "perspectiveProjection", atom::kNullObject);
  // Here null is a valid value that removes the projection, unlike for matrix and colorTransform,
  // where it raises 2007.
  EXPECT_EQ(s->node()->perspectiveProjection(), nullptr);
}

// The timeline destroys the node of a child it removes outright; a Matrix3D
// and a PerspectiveProjection bound to that node (and still held by script)
// must let it go rather than write into freed memory.
TEST_F(TransformTest, BoundGeometryLetsGoOfANodeTheTimelineDestroys) {
  constexpr std::int32_t kDepth = 7;
  SObject* placed = stage.place(&stage.root(), kDepth, kCharShape);
  // Must come before newShape: the next display object made takes this placed node as its own,
  // which the assertion on the node confirms. Otherwise the timeline removal below would not
  // concern the shape.
  core->setStageCharacter(placed);
  ShapeObject* s = newShape();
  ASSERT_EQ(s->node(), placed);
  TransformObject* t = transformOf(s);
  Matrix3DObject* m = matrix3D();
  set(t, "matrix3D", m->toAtom());
  ScriptObject* source =
      kept->keep(top->constructWithFormat<"">(cls(PerspectiveProjectionObject::kPlayerClassId)));
  set(t, "perspectiveProjection", source->toAtom());
  // The projection is read back from the Transform and the owner is checked on that object, not on
  // the source that was assigned.
  auto* bound = kept->keep(atom::pointer<PerspectiveProjectionObject>(get(t, "perspectiveProjection")));
  ASSERT_EQ(m->owner(), placed);
  ASSERT_EQ(bound->owner(), placed);

  // The removal destroys the node while script objects still refer to it, so the shape, the matrix
  // and the projection must each end up with a null pointer instead of a stale one.
  ASSERT_TRUE(DisplayList::removeObject(*stage.player, &stage.root(), kDepth, nullptr));
  EXPECT_EQ(s->node(), nullptr);
  EXPECT_EQ(m->owner(), nullptr);
  EXPECT_EQ(bound->owner(), nullptr);
  // Both go on as free objects.
  m->appendTranslation(1, 2, 3);
  // A free matrix keeps its own pixel units, so the z translation is 3 and not 60.
  EXPECT_EQ(m->elements().m[3][2], 3.0f);
  set(bound, "fieldOfView", num(90));
  EXPECT_NEAR(getNumber(bound, "fieldOfView"), 90, 1e-9);
  // The Transform outlives the node as well and answers null once there is none to read.
  EXPECT_EQ(get(t, "matrix3D"), atom::kNullObject);
  // A free matrix may be bound to another object again.
  ShapeObject* other = newShape();
  EXPECT_FALSE(thrownBy([&] { set(transformOf(other), "matrix3D", m->toAtom()); }).thrown);
  // The binding works again because the removal cleared the owner; a stale one would have led to
  // error 2189.
  EXPECT_EQ(m->owner(), other->node());
}

}  // namespace
}  // namespace display_api_test
