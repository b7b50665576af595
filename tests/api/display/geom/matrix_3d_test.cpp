// Matrix3D as script sees it: float elements, the products and their order,
// rotations, scales, decomposition and recomposition with their refusals,
// the batch transform with its output vector, pointAt and interpolation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "api/display/geom/geometry_objects.h"
#include "api/display/geom/matrix_3d_object.h"
#include "tests/api/display/geom/geom_test_support.h"

namespace geom_test {
namespace {


// Drives Matrix3D by script names and reads its state back through rawData as sixteen numbers,
// with the translation at indices 12 to 14. Tests usually build a matrix from append and prepend
// calls and then look at raw elements, a transformed vector or the determinant. Elements are
// stored as floats, so results that go through trigonometry or inversion are compared with a
// tolerance, while small whole numbers and halves are compared exactly. Where a call is refused,
// the elements are read again to show that they did not change.
class Matrix3DTest : public ::testing::Test {
 protected:
  GeomFixture f;

  // The numbers go in through the constructor's vector argument. A list whose length is not 16 is
  // ignored and leaves an identity, so a miscounted literal would not raise an error here.
  Matrix3DObject* matrix(const std::vector<double>& raw) {
    return static_cast<Matrix3DObject*>(f.make(kMatrix3D, {f.numbers(raw)->toAtom()}));
  }
  Matrix3DObject* identity() { return static_cast<Matrix3DObject*>(f.make(kMatrix3D)); }
  // w defaults to 0, which suits points, axes and scales. For a quaternion's rotation part w has
  // to be given.
  Atom vec(double x, double y, double z, double w = 0) { return f.makeNumbers(kVector3D, {x, y, z, w})->toAtom(); }
  Atom axis(const char* name) { return f.get(f.cls(kVector3D), name); }
  std::vector<double> raw(ScriptObject* m) { return f.elements(f.get(m, "rawData")); }
  std::vector<double> components(Atom v) {
    ScriptObject* o = f.object(v);
    return {f.getNumber(o, "x"), f.getNumber(o, "y"), f.getNumber(o, "z"), f.getNumber(o, "w")};
  }
  static std::vector<double> identityRaw() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
  // A size mismatch stops this helper before the loop could index past the shorter list. ASSERT_EQ
  // returns from the helper alone, so the calling test goes on.
  void expectNear(const std::vector<double>& got, const std::vector<double>& expected, double tolerance,
                  const char* what) {
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], tolerance) << what << " " << i;
  }
};

TEST_F(Matrix3DTest, ElementsAreFloatsAndOnlyALengthOf16Counts) {
  std::vector<double> values = identityRaw();
  values[12] = 0.1;
  // 0.1 is rounded to the nearest float on the way in and widened on the way out, which yields
  // these extra digits.
  EXPECT_EQ(raw(matrix(values))[12], 0.10000000149011612);
  EXPECT_EQ(raw(matrix(std::vector<double>(15, 2.0))), identityRaw());
  EXPECT_EQ(raw(matrix(std::vector<double>(17, 2.0))), identityRaw());

  Matrix3DObject* m = identity();
  // The setter ignores a wrong length and a null alike. Neither throws, and the elements stay as
  // they were.
  f.set(m, "rawData", f.numbers(std::vector<double>(15, 2.0))->toAtom());
  f.set(m, "rawData", atom::kNullObject);
  EXPECT_EQ(raw(m), identityRaw());
  // A free matrix takes a singular value.
  f.set(m, "rawData", f.numbers(std::vector<double>(16, 0.0))->toAtom());
  EXPECT_EQ(f.getNumber(m, "determinant"), 0);
}

TEST_F(Matrix3DTest, RotationsFollowTheRightHandAndTheProductOrder) {
  Matrix3DObject* m = identity();
  f.call(m, "appendRotation", {f.num(90), axis("Z_AXIS")});
  // Angles are in degrees. The input has w = 0, but the result carries w = 1 because
  // transformVector treats its argument as a point.
  expectNear(components(f.call(m, "transformVector", {vec(1, 0, 0)})), {0, 1, 0, 1}, 1e-7, "x turned to y");

  // Append applies after, prepend before: translate then rotate differs.
  Matrix3DObject* appended = identity();
  f.call(appended, "appendTranslation", {f.num(10), f.num(0), f.num(0)});
  f.call(appended, "appendRotation", {f.num(90), axis("Z_AXIS")});
  // The origin first moves to (10, 0, 0), and the quarter turn then carries it to (0, 10, 0).
  expectNear(components(f.call(appended, "transformVector", {vec(0, 0, 0)})), {0, 10, 0, 1}, 1e-5, "appended");
  Matrix3DObject* prepended = identity();
  f.call(prepended, "appendTranslation", {f.num(10), f.num(0), f.num(0)});
  f.call(prepended, "prependRotation", {f.num(90), axis("Z_AXIS")});
  // The prepended turn acts first and leaves the origin in place, so the translation alone moves
  // it to (10, 0, 0).
  expectNear(components(f.call(prepended, "transformVector", {vec(0, 0, 0)})), {10, 0, 0, 1}, 1e-5, "prepended");

  // The pivot stays where it is.
  Matrix3DObject* pivoted = identity();
  f.call(pivoted, "appendRotation", {f.num(37), vec(1, 2, 3), vec(4, -5, 6)});
  // The pivot is the third argument. Turning about an axis through it leaves that point fixed at
  // any angle.
  expectNear(components(f.call(pivoted, "transformVector", {vec(4, -5, 6)})), {4, -5, 6, 1}, 1e-5, "pivot");

  // An axis of length 2 is not normalised: the result scales.
  Matrix3DObject* longAxis = identity();
  f.call(longAxis, "appendRotation", {f.num(90), vec(0, 0, 2)});
  // At 90 degrees the cosine is 0 and the sine 1. An axis of (0, 0, 2) then puts 2 and -2 in the x
  // and y block and 4 on z, so the determinant is 2 x 2 x 4 = 16, where a true rotation has 1.
  EXPECT_NEAR(f.getNumber(longAxis, "determinant"), 16, 1e-4);
}

TEST_F(Matrix3DTest, TranslationsAppendToTheRowOrMultiplyTheMatrix) {
  // The 0.5 at index 3 makes w depend on x. With a plain affine matrix the append and prepend
  // results would be the same and tell nothing apart.
  Matrix3DObject* m = matrix({1, 0, 0, 0.5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  f.call(m, "appendTranslation", {f.num(1), f.num(2), f.num(3)});
  // Append adds to indices 12 to 14 and nothing else. A full matrix product would also have turned
  // index 0 into 1 + 0.5 x 1 = 1.5.
  EXPECT_EQ(raw(m), (std::vector<double>{1, 0, 0, 0.5, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}));
  Matrix3DObject* n = matrix({1, 0, 0, 0.5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  f.call(n, "prependTranslation", {f.num(1), f.num(2), f.num(3)});
  // Prepend adds 1, 2 and 3 times the first three rows to the last row. The 0.5 is carried along,
  // so index 15 becomes 1 + 1 x 0.5 = 1.5.
  EXPECT_EQ(raw(n), (std::vector<double>{1, 0, 0, 0.5, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1.5}));
}

TEST_F(Matrix3DTest, AZeroScaleIsRefusedAndNaNPasses) {
  // Negative zero compares equal to zero, so it is refused too. The refusal comes before any
  // element is changed.
  for (double zero : {0.0, -0.0}) {
    Matrix3DObject* m = identity();
    const vm_test::ThrownError e = f.thrownBy([&] { f.call(m, "appendScale", {f.num(1), f.num(zero), f.num(1)}); });
    EXPECT_EQ(e.id, 2183);
    EXPECT_EQ(e.className, "ArgumentError");
    EXPECT_EQ(raw(m), identityRaw());
  }
  Matrix3DObject* m = identity();
  // NaN is not equal to 0, so it gets past the zero test and ends up in the elements.
  EXPECT_FALSE(f.thrownBy([&] { f.call(m, "prependScale", {f.num(kNaN), f.num(1), f.num(1)}); }).thrown);
  EXPECT_TRUE(std::isnan(raw(m)[0]));
}

TEST_F(Matrix3DTest, DecomposeAndRecomposeInEachStyle) {
  struct Case {
    const char* style;
    std::vector<double> rotation;
  };
  // The three parts are translation, rotation and scale. No rotation is written as zeros in two of
  // the styles, but a unit quaternion needs w = 1.
  for (const Case& c : {Case{"eulerAngles", {0, 0, 0, 0}}, Case{"quaternion", {0, 0, 0, 1}},
                        Case{"axisAngle", {0, 0, 0, 0}}}) {
    auto* parts = atom::pointer<ObjectVectorObject>(f.call(identity(), "decompose", {f.str(c.style)->toAtom()}));
    ASSERT_EQ(parts->length(), 3u);
    EXPECT_EQ(components(parts->elementAt(0)), (std::vector<double>{0, 0, 0, 0})) << c.style;
    EXPECT_EQ(components(parts->elementAt(1)), c.rotation) << c.style;
    EXPECT_EQ(components(parts->elementAt(2)), (std::vector<double>{1, 1, 1, 0})) << c.style;
  }

  // Scale, then rotation, then translation; and back.
  Matrix3DObject* m = identity();
  f.call(m, "appendScale", {f.num(2), f.num(3), f.num(4)});
  f.call(m, "appendRotation", {f.num(30), axis("X_AXIS")});
  f.call(m, "appendRotation", {f.num(-50), axis("Y_AXIS")});
  f.call(m, "appendTranslation", {f.num(5), f.num(6), f.num(7)});
  for (const char* style : {"eulerAngles", "quaternion", "axisAngle"}) {
    ScriptObject* parts = f.object(f.call(m, "decompose", {f.str(style)->toAtom()}));
    Matrix3DObject* back = identity();
    EXPECT_TRUE(f.p.core->toBoolean(f.call(back, "recompose", {parts->toAtom(), f.str(style)->toAtom()})));
    // Matrices are compared rather than parts, as the rotation part means something different in
    // each style. The factors 2, 3 and 4 differ, so scales landing on the wrong axis would show.
    expectNear(raw(back), raw(m), 1e-5, style);
  }
}

TEST_F(Matrix3DTest, TheOrientationStyleIsExact) {
  // The style name is matched with its case, so a capital E is refused and the message quotes the
  // rejected name. A null style is a different error, 2007.
  const vm_test::ThrownError e =
      f.thrownBy([&] { f.call(identity(), "decompose", {f.str("EulerAngles")->toAtom()}); });
  EXPECT_EQ(e.id, 2187);
  EXPECT_EQ(e.className, "Error");
  EXPECT_NE(e.message.find("EulerAngles"), std::string::npos);
  EXPECT_EQ(f.thrownBy([&] { f.call(identity(), "decompose", {atom::kNullString}); }).id, 2007);
  // The constant of Orientation3D is accepted.
  ClassClosure* orientation = f.cls(104);  // sprax.geom.Orientation3D
  EXPECT_EQ(f.text(f.get(orientation, "QUATERNION")), "quaternion");
  EXPECT_FALSE(f.thrownBy([&] { f.call(identity(), "decompose", {f.get(orientation, "QUATERNION")}); }).thrown);
}

TEST_F(Matrix3DTest, RecomposeRefusesAQuaternionOfOtherThanUnitLength) {
  const auto recompose = [&](Matrix3DObject* m, double q0) {
    auto* vectors = static_cast<VectorClass*>(f.top->coreClass(Toplevel::CoreClass::Vector));
    // The vector is typed to Vector3D and starts with three null entries, which are filled as
    // translation, rotation and scale.
    ObjectVectorObject* parts = f.p.kept->keep(vectors->newVector(f.cls(kVector3D), 3));
    parts->setUintProperty(0, vec(1, 2, 3));
    // x, y and z are 0, so the quaternion's length is q0 itself.
    parts->setUintProperty(1, vec(0, 0, 0, q0));
    parts->setUintProperty(2, vec(1, 1, 1));
    return f.call(m, "recompose", {parts->toAtom(), f.str("quaternion")->toAtom()});
  };
  Matrix3DObject* m = identity();
  // The squared length is 1.00002, off by 2e-5, which is refused. The accepted call below is off
  // by 5e-6, so a small rounding error is tolerated and the limit lies between the two.
  const vm_test::ThrownError e = f.thrownBy([&] { recompose(m, std::sqrt(1.00002)); });
  EXPECT_EQ(e.id, 2004);
  EXPECT_EQ(raw(m), identityRaw());
  EXPECT_TRUE(f.p.core->toBoolean(recompose(m, std::sqrt(0.999995))));
  // The translation (1, 2, 3) from the parts has arrived, so the accepted call did write the
  // matrix that the refused one left alone.
  EXPECT_EQ(raw(m)[12], 1);
  // A NaN length must be refused as well, though a plain test for a difference that is too large
  // would let it through.
  EXPECT_EQ(f.thrownBy([&] { recompose(identity(), kNaN); }).id, 2004);

  // Fewer than three components, or a null one: false and unchanged.
  auto* vectors = static_cast<VectorClass*>(f.top->coreClass(Toplevel::CoreClass::Vector));
  ObjectVectorObject* two = f.p.kept->keep(vectors->newVector(f.cls(kVector3D), 2));
  two->setUintProperty(0, vec(1, 2, 3));
  two->setUintProperty(1, vec(0, 0, 0, 1));
  Matrix3DObject* n = identity();
  EXPECT_FALSE(f.p.core->toBoolean(f.call(n, "recompose", {two->toAtom()})));
  // Entry 1 is left unset and stays null, so the length is right but the rotation is missing.
  ObjectVectorObject* holed = f.p.kept->keep(vectors->newVector(f.cls(kVector3D), 3));
  holed->setUintProperty(0, vec(1, 2, 3));
  holed->setUintProperty(2, vec(1, 1, 1));
  EXPECT_FALSE(f.p.core->toBoolean(f.call(n, "recompose", {holed->toAtom()})));
  EXPECT_EQ(raw(n), identityRaw());

  // A vector of points is no Vector.<Vector3D>: the argument is refused
  // before the native reads its entries as vectors.
  ObjectVectorObject* points = f.p.kept->keep(vectors->newVector(f.cls(kPoint), 3));
  for (std::uint32_t i = 0; i < 3; ++i) points->setUintProperty(i, f.make(kPoint)->toAtom());
  EXPECT_EQ(f.thrownBy([&] { f.call(n, "recompose", {points->toAtom()}); }).id, 1034);
  EXPECT_EQ(raw(n), identityRaw());
}

TEST_F(Matrix3DTest, TransformVectorsMapsWholeTriplesAndLengthensTheOutput) {
  Matrix3DObject* m = identity();
  f.call(m, "appendScale", {f.num(2), f.num(2), f.num(2)});
  f.call(m, "appendTranslation", {f.num(1), f.num(0), f.num(0)});
  // Seven numbers hold two whole triples, and the trailing 7 is dropped. (1, 2, 3) becomes (2 x 1
  // + 1, 4, 6) and (4, 5, 6) becomes (9, 10, 12).
  DoubleVectorObject* vin = f.numbers({1, 2, 3, 4, 5, 6, 7});
  DoubleVectorObject* vout = f.numbers({9});
  f.call(m, "transformVectors", {vin->toAtom(), vout->toAtom()});
  // The output had one element, grew to six, and its old 9 was overwritten rather than appended
  // to.
  EXPECT_EQ(f.elements(vout->toAtom()), (std::vector<double>{3, 4, 6, 9, 10, 12}));

  // Elements past 3n of a longer vout are left alone.
  DoubleVectorObject* longer = f.numbers({0, 0, 0, 0, 0, 0, 42});
  f.call(m, "transformVectors", {vin->toAtom(), longer->toAtom()});
  EXPECT_EQ(longer->elementAt(6), 42);

  // Six results do not fit in two fixed elements. The call throws before it writes, so the old
  // values 1 and 2 are still there afterwards.
  DoubleVectorObject* fixed = f.numbers({1, 2}, true);
  const vm_test::ThrownError e = f.thrownBy([&] { f.call(m, "transformVectors", {vin->toAtom(), fixed->toAtom()}); });
  EXPECT_EQ(e.id, 1126);
  EXPECT_EQ(f.elements(fixed->toAtom()), (std::vector<double>{1, 2}));
  EXPECT_EQ(f.thrownBy([&] { f.call(m, "transformVectors", {atom::kNullObject, vout->toAtom()}); }).id, 2007);
}

TEST_F(Matrix3DTest, InvertAndDeltaTransform) {
  Matrix3DObject* zero = matrix(std::vector<double>(16, 0.0));
  // A singular matrix has no inverse. The method reports this by returning false and does not
  // throw or reset to the identity, as the 2D Matrix does.
  EXPECT_FALSE(f.p.core->toBoolean(f.call(zero, "invert")));
  EXPECT_EQ(raw(zero), std::vector<double>(16, 0.0));

  Matrix3DObject* m = identity();
  f.call(m, "appendScale", {f.num(2), f.num(4), f.num(8)});
  f.call(m, "appendTranslation", {f.num(1), f.num(2), f.num(3)});
  // The translation is left out and w is 0, since the input is taken as a direction: 1 x 2, 1 x 4
  // and 1 x 8.
  EXPECT_EQ(components(f.call(m, "deltaTransformVector", {vec(1, 1, 1)})), (std::vector<double>{2, 4, 8, 0}));
  EXPECT_TRUE(f.p.core->toBoolean(f.call(m, "invert")));
  // Undoing the translation and then the scale gives (3 - 1) / 2, (6 - 2) / 4 and (11 - 3) / 8,
  // which are 1 in every component.
  expectNear(components(f.call(m, "transformVector", {vec(3, 6, 11)})), {1, 1, 1, 1}, 1e-6, "inverse");
}

TEST_F(Matrix3DTest, PointAtKeepsTheMatrixWhenTheTargetIsItsPosition) {
  Matrix3DObject* m = identity();
  f.call(m, "appendTranslation", {f.num(1), f.num(2), f.num(3)});
  const std::vector<double> before = raw(m);
  // The target is the matrix's own position, so there is no direction to face and the elements
  // stay exactly as they were.
  f.call(m, "pointAt", {vec(1, 2, 3)});
  EXPECT_EQ(raw(m), before);

  // A turn toward a point keeps the position and the basis orthonormal.
  f.call(m, "pointAt", {vec(10, -4, 30)});
  const std::vector<double> r = raw(m);
  EXPECT_EQ(std::vector<double>(r.begin() + 12, r.end()), (std::vector<double>{1, 2, 3, 1}));
  // A determinant of 1 agrees with a turn that neither scales nor mirrors. It is a partial check,
  // as it does not test each axis for length.
  EXPECT_NEAR(f.getNumber(m, "determinant"), 1, 1e-5);
}

TEST_F(Matrix3DTest, InterpolationClampsThePercentAndDropsTheScale) {
  Matrix3DObject* from = identity();
  Matrix3DObject* to = identity();
  f.call(to, "appendScale", {f.num(3), f.num(3), f.num(3)});
  f.call(to, "appendRotation", {f.num(90), axis("Y_AXIS")});
  f.call(to, "appendTranslation", {f.num(10), f.num(20), f.num(30)});
  const Atom cls = f.cls(kMatrix3D)->toAtom();
  const auto blend = [&](double percent) {
    return raw(f.object(f.call(cls, "interpolate", {from->toAtom(), to->toAtom(), f.num(percent)})));
  };
  // Percentages outside 0 to 1 are clamped before blending, so the results match the end points
  // exactly.
  EXPECT_EQ(blend(2), blend(1));
  EXPECT_EQ(blend(-1), blend(0));
  const std::vector<double> whole = blend(1);
  EXPECT_EQ(whole[15], 1);
  // The first row has a squared length of 1, although the target matrix was scaled by 3 and would
  // have 9 there.
  EXPECT_NEAR(whole[0] * whole[0] + whole[1] * whole[1] + whole[2] * whole[2], 1, 1e-5);  // no scale
  // At the full percentage the translation is the target's own, so it can be compared exactly.
  EXPECT_EQ(std::vector<double>(whole.begin() + 12, whole.begin() + 15), (std::vector<double>{10, 20, 30}));
  EXPECT_EQ(raw(from), identityRaw());  // thisMat itself is not changed
  EXPECT_EQ(f.thrownBy([&] { f.call(cls, "interpolate", {atom::kNullObject, to->toAtom(), f.num(0)}); }).id, 2007);
}

TEST_F(Matrix3DTest, CloneIsAFreeCopy) {
  // Sixteen different values make a swapped, transposed or missed element visible. The matrix is
  // singular, which a matrix with no owner accepts.
  Matrix3DObject* m = matrix({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  ScriptObject* copy = f.object(f.call(m, "clone"));
  EXPECT_NE(copy, m);
  EXPECT_EQ(raw(copy), raw(m));
  // No owner means that the copy is not tied to a display node, so changing it writes to no node.
  EXPECT_EQ(static_cast<Matrix3DObject*>(copy)->owner(), nullptr);
}

}  // namespace
}  // namespace geom_test
