// PerspectiveProjection and Utils3D as script sees them: the defaults of a
// free projection, field of view against focal length with their refusals,
// toMatrix3D, and the projection helpers with their output vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "api/display/geom/geometry_objects.h"
#include "api/display/geom/matrix_3d_object.h"
#include "api/display/geom/perspective_projection.h"
#include "tests/api/display/geom/geom_test_support.h"

namespace geom_test {
namespace {


// Each test runs on its own GeomFixture, since GoogleTest builds a new fixture object for every
// test. The helpers make objects in f, and the tests then reach them by script name through get,
// set and call.
class ProjectionTest : public ::testing::Test {
 protected:
  GeomFixture f;

  ScriptObject* projection() { return f.make(kProjection); }
  Atom utils() { return f.cls(Utils3DClass::kPlayerClassId)->toAtom(); }
  Atom vec(double x, double y, double z, double w = 0) { return f.makeNumbers(kVector3D, {x, y, z, w})->toAtom(); }
  Matrix3DObject* identity() { return static_cast<Matrix3DObject*>(f.make(kMatrix3D)); }
  // The matrix's sixteen numbers as a separate std::vector, so a result taken before a call still
  // shows the old state after it. The translation stands at 12 to 14.
  std::vector<double> raw(ScriptObject* m) { return f.elements(f.get(m, "rawData")); }
};

TEST_F(ProjectionTest, ANewProjectionHasTheDefaultView) {
  ScriptObject* p = projection();
  EXPECT_NEAR(f.getNumber(p, "fieldOfView"), 55, 1e-12);
  // The focal length is 250 / tan(fieldOfView / 2): 250 / tan 27.5 degrees = 250 / 0.5206 =
  // 480.25.
  EXPECT_NEAR(f.getNumber(p, "focalLength"), 480.25, 0.01);
  ScriptObject* centre = f.object(f.get(p, "projectionCenter"));
  EXPECT_EQ(f.getNumber(centre, "x"), 250);
  EXPECT_EQ(f.getNumber(centre, "y"), 250);

  const std::vector<double> m = raw(f.object(f.call(p, "toMatrix3D")));
  const double focal = f.getNumber(p, "focalLength");
  EXPECT_NEAR(m[0], focal, 1e-3);
  EXPECT_NEAR(m[5], focal, 1e-3);
  EXPECT_EQ(m[10], 1);
  // Entry 11 makes the projected w equal to z, and entry 15 adds nothing to it. Dividing by w then
  // scales x and y by focal / z: at a depth of twice the focal length, 10 becomes 5.
  EXPECT_EQ(m[11], 1);
  EXPECT_EQ(m[15], 0);
  for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 14}) EXPECT_EQ(m[i], 0) << i;
}

TEST_F(ProjectionTest, FocalLengthAndFieldOfViewDetermineEachOther) {
  ScriptObject* p = projection();
  f.set(p, "focalLength", f.num(250));
  EXPECT_NEAR(f.getNumber(p, "fieldOfView"), 90, 1e-4);
  f.set(p, "fieldOfView", f.num(55));
  EXPECT_NEAR(f.getNumber(p, "focalLength"), 480.25, 0.01);

  ScriptObject* centreOwner = projection();
  f.set(centreOwner, "projectionCenter", f.makeNumbers(78, {10.5, -3})->toAtom());
  ScriptObject* centre = f.object(f.get(centreOwner, "projectionCenter"));
  EXPECT_EQ(f.getNumber(centre, "x"), 10.5);
  EXPECT_EQ(f.getNumber(centre, "y"), -3);
  EXPECT_EQ(f.thrownBy([&] { f.set(centreOwner, "projectionCenter", atom::kNullObject); }).id, 2007);
}

TEST_F(ProjectionTest, AFieldOfViewOutsideTheOpenRangeIsRefused) {
  ScriptObject* p = projection();
  // Both ends are excluded. NaN needs a case of its own, because it fails every ordered comparison
  // and would pass a check that only looks for values too small or too large.
  for (double bad : {0.0, 180.0, -1.0, kNaN, 200.0}) {
    const vm_test::ThrownError e = f.thrownBy([&] { f.set(p, "fieldOfView", f.num(bad)); });
    EXPECT_EQ(e.id, 2182) << bad;
    EXPECT_EQ(e.className, "ArgumentError");
  }
  // The same projection took all the refused values, so 55 here shows that a refusal stores
  // nothing.
  EXPECT_NEAR(f.getNumber(p, "fieldOfView"), 55, 1e-12);
  EXPECT_FALSE(f.thrownBy([&] { f.set(p, "fieldOfView", f.num(179.9)); }).thrown);
  EXPECT_NEAR(f.getNumber(p, "fieldOfView"), 179.9, 1e-9);
}

TEST_F(ProjectionTest, AFocalLengthThatIsNotPositiveAndFiniteIsRefusedWithItsValue) {
  struct Case {
    double value;
    const char* text;
  };
  ScriptObject* p = projection();
  for (const Case& c : {Case{0, "0"}, Case{-1, "-1"}, Case{kNaN, "NaN"}, Case{kInf, "Infinity"}}) {
    const vm_test::ThrownError e = f.thrownBy([&] { f.set(p, "focalLength", f.num(c.value)); });
    EXPECT_EQ(e.id, 2186) << c.text;
    // The full stop closes the number: without it, the text for -1 would also match a message
    // about -10.
    EXPECT_NE(e.message.find(std::string("Invalid focalLength ") + c.text + "."), std::string::npos) << e.message;
  }
  EXPECT_NEAR(f.getNumber(p, "fieldOfView"), 55, 1e-12);
}

TEST_F(ProjectionTest, ProjectVectorDividesByWAndKeepsTheDivisor) {
  // The input w of 9 is not used. Multiplied in, it would make the divisor 9 and x 2 / 9.
  EXPECT_EQ(f.text(f.call(utils(), "projectVector", {identity()->toAtom(), vec(2, 3, 4, 9)})), "Vector3D(2, 3, 4)");
  EXPECT_EQ(f.getNumber(f.object(f.call(utils(), "projectVector", {identity()->toAtom(), vec(2, 3, 4)})), "w"), 1);

  // Entry 11 of 0.5 makes the divisor 0.5z + 1. For z = 6 that is 4, so x = 2 / 4 and y = 4 / 4.
  Matrix3DObject* m = static_cast<Matrix3DObject*>(f.make(
      kMatrix3D, {f.numbers({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.5, 0, 0, 0, 1})->toAtom()}));
  ScriptObject* v = f.object(f.call(utils(), "projectVector", {m->toAtom(), vec(2, 4, 6)}));
  EXPECT_EQ(f.getNumber(v, "x"), 0.5);
  EXPECT_EQ(f.getNumber(v, "y"), 1);
  EXPECT_EQ(f.getNumber(v, "w"), 4);
  EXPECT_EQ(f.thrownBy([&] { f.call(utils(), "projectVector", {atom::kNullObject, vec(0, 0, 0)}); }).id, 2007);
}

TEST_F(ProjectionTest, ProjectVectorsRunsOnlyWhenTheUvtsCoverTheVertices) {
  Matrix3DObject* m = static_cast<Matrix3DObject*>(f.make(
      kMatrix3D, {f.numbers({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.5, 0, 0, 0, 1})->toAtom()}));
  // Two whole vertices and a spare 99. The uvts are measured against all seven values, although
  // the spare makes no vertex: six are too few, seven are enough.
  DoubleVectorObject* verts = f.numbers({2, 4, 6, 3, 6, 8, 99});
  DoubleVectorObject* projected = f.numbers({});
  DoubleVectorObject* shortUvts = f.numbers({7, 7, 7, 7, 7, 7});
  f.call(utils(), "projectVectors", {m->toAtom(), verts->toAtom(), projected->toAtom(), shortUvts->toAtom()});
  // The output is resized before the uvts are checked: two numbers for each whole vertex, left at
  // 0.
  EXPECT_EQ(f.elements(projected->toAtom()), (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(f.elements(shortUvts->toAtom()), (std::vector<double>{7, 7, 7, 7, 7, 7}));

  DoubleVectorObject* uvts = f.numbers({7, 7, 7, 7, 7, 7, 7});
  f.call(utils(), "projectVectors", {m->toAtom(), verts->toAtom(), projected->toAtom(), uvts->toAtom()});
  // The second divisor is 0.5 x 8 + 1 = 5. The quotients are single precision widened to double,
  // and as the comparison is exact, a plain 0.6 would fail.
  EXPECT_EQ(f.elements(projected->toAtom()), (std::vector<double>{0.5, 1, double(3.0f / 5.0f), double(6.0f / 5.0f)}));
  // The third value of each vertex becomes 1 / w, 0.25 and 0.2; the others, the seventh among
  // them, stay.
  EXPECT_EQ(f.elements(uvts->toAtom()), (std::vector<double>{7, 7, 0.25, 7, 7, 0.2, 7}));

  // The flag makes the vector fixed in length, so it cannot grow from 0 to the 4 numbers needed.
  DoubleVectorObject* fixed = f.numbers({}, true);
  EXPECT_EQ(f.thrownBy([&] {
              f.call(utils(), "projectVectors", {m->toAtom(), verts->toAtom(), fixed->toAtom(), uvts->toAtom()});
            }).id,
            1126);
  EXPECT_EQ(f.thrownBy([&] {
              f.call(utils(), "projectVectors", {m->toAtom(), verts->toAtom(), projected->toAtom(), atom::kNullObject});
            }).id,
            2007);
}

TEST_F(ProjectionTest, PointTowardsTurnsACopy) {
  Matrix3DObject* mat = identity();
  // Scale goes first, so that the translation stays 1, 2, 3; appended the other way round it would
  // be doubled to 2, 4, 6.
  f.call(mat, "appendScale", {f.num(2), f.num(2), f.num(2)});
  f.call(mat, "appendTranslation", {f.num(1), f.num(2), f.num(3)});
  const std::vector<double> before = raw(mat);
  // Toward its own position: an exact copy, percent playing no part.
  ScriptObject* same = f.object(f.call(utils(), "pointTowards", {f.num(0.5), mat->toAtom(), vec(1, 2, 3)}));
  EXPECT_EQ(raw(same), before);
  // Percent 0 keeps translation and rotation but drops the scale.
  ScriptObject* kept = f.object(f.call(utils(), "pointTowards", {f.num(0), mat->toAtom(), vec(5, 5, 5)}));
  const std::vector<double> r = raw(kept);
  EXPECT_EQ(std::vector<double>(r.begin() + 12, r.end()), (std::vector<double>{1, 2, 3, 1}));
  EXPECT_NEAR(r[0], 1, 1e-6);
  EXPECT_NEAR(r[5], 1, 1e-6);
  EXPECT_EQ(raw(mat), before);
  EXPECT_EQ(f.thrownBy([&] { f.call(utils(), "pointTowards", {f.num(0), atom::kNullObject, vec(0, 0, 0)}); }).id,
            2007);
}

TEST_F(ProjectionTest, Utils3DCannotBeConstructed) {
  const vm_test::ThrownError e = f.thrownBy([&] { f.make(Utils3DClass::kPlayerClassId); });
  EXPECT_EQ(e.id, 2012);
  EXPECT_NE(e.message.find("Utils3D"), std::string::npos);
}

}  // namespace
}  // namespace geom_test
