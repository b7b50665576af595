// A Matrix3D and a PerspectiveProjection attached to a display-list node:
// the matrix writes each change into the node's 3D transform (translation
// in twips), reads the node's values back, lets go keeping them, and frees
// itself when the node's surface loses its 3D record; the projection edits
// the node's own viewport and keeps a copy. The player core runs on the
// stage's collector, as the runtime's does.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "api/display/geom/matrix_3d_object.h"
#include "api/display/geom/perspective_projection.h"
#include "api/player_library_block.h"
#include "render/surface/surface_3d.h"
#include "render/surface/viewport_3d.h"
#include "tests/api/display/geom/geom_test_support.h"
#include "tests/player/display/display_test_support.h"

namespace geom_test {
namespace {

class AttachedGeometryTest : public ::testing::Test {
 protected:
  AttachedGeometryTest()
      : core(new PlayerDudCore(&host, playerLibraryBlock(), true)),
        domain(std::make_unique<ScriptDomain>(stage.fx.gc, false)),
        movie(std::make_unique<player_vm_test::TestMovie>(domain.get(), &context)),
        kept(std::make_unique<vm_test::KeptObjects>(stage.fx.gc)) {

    top = core->createToplevel(movie.get());
    running = std::make_unique<CodeContextFrame>(core, top->ownCodeContext());
  }
  // The stage's display list is held by the test alone: stageRoot keeps it
  // through the collections of the core's loading.
  ~AttachedGeometryTest() override {
    running.reset();
    kept.reset();
    movie.reset();
    domain.reset();
    delete core;
  }

  // A script sprite on the stage with a 3D transform.
  SObject* node3D() {
    SObject* o = stage.place(&stage.root(), depth++, kCharScriptSprite, {0, 0, 0, 0});
    static_cast<void>(o->ensureMatrix3D(false));
    return o;
  }
  Matrix3DObject* newMatrix() {
    return kept->keep(static_cast<Matrix3DObject*>(
        top->constructWithFormat<"">(top->playerClass(Matrix3DObject::kPlayerClassId))));
  }
  Vector3DObject* vec(double x, double y, double z) { return kept->keep(newVector3D(top, x, y, z, 0)); }
  static std::vector<float> translation(const Matrix4x4& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }
  vm_test::ThrownError thrownBy(const std::function<void()>& f) { return vm_test::thrownBy(core, f); }

  display_test::StageFixture stage{10, true};
  vm_test::KeptObjects stageRoot{stage.fx.gc};
  DisplayList* rootedStage = stageRoot.keepPlain(stage.stage);
  player_vm_test::RecordingVmHost host{stage.fx.gc};
  player_vm_test::TestSecurityContext context;
  PlayerDudCore* core;
  std::unique_ptr<ScriptDomain> domain;
  std::unique_ptr<player_vm_test::TestMovie> movie;
  std::unique_ptr<vm_test::KeptObjects> kept;
  PlayerToplevel* top = nullptr;
  std::unique_ptr<CodeContextFrame> running;
  std::int32_t depth = 1;
};

TEST_F(AttachedGeometryTest, AnAttachedMatrixWritesThroughInTwipsAndReadsBackInPixels) {
  SObject* node = node3D();
  Matrix3DObject* m = newMatrix();
  m->attach(node);
  m->set_position(vec(1, 2, 3));
  EXPECT_EQ(translation(node->surface3D()->m_matrix), (std::vector<float>{20, 40, 60}));
  EXPECT_EQ(node->surface3D()->m_decomposed, false);

  // A change made on the node's side is read back into pixels.
  node->surface3D()->m_matrix.m[3][0] = 200;
  m->readFromDisplay();
  EXPECT_EQ(m->elements().m[3][0], 10);

  // An attached matrix refuses a singular value and keeps its elements.
  const vm_test::ThrownError e = thrownBy([&] { m->set_rawData(nullptr); });
  EXPECT_FALSE(e.thrown);
  auto* vectors = static_cast<DoubleVectorClass*>(top->coreClass(Toplevel::CoreClass::VectorDouble));
  DoubleVectorObject* zeros = kept->keep(vectors->newVector(16));
  EXPECT_EQ(thrownBy([&] { m->set_rawData(zeros); }).id, 2188);
  EXPECT_EQ(m->elements().m[3][0], 10);
  EXPECT_EQ(m->elements().m[0][0], 1);
}

TEST_F(AttachedGeometryTest, ALetGoMatrixKeepsTheNodesLastValuesAndWritesNoMore) {
  SObject* node = node3D();
  Matrix3DObject* m = newMatrix();
  m->attach(node);
  node->surface3D()->m_matrix.m[3][1] = -100;
  m->attach(nullptr);
  EXPECT_EQ(m->owner(), nullptr);
  EXPECT_EQ(m->elements().m[3][1], -5);
  m->appendTranslation(1, 1, 1);
  EXPECT_EQ(translation(node->surface3D()->m_matrix), (std::vector<float>{0, -100, 0}));
}

TEST_F(AttachedGeometryTest, ANodeWithoutA3DRecordFreesTheMatrix) {
  SObject* flat = stage.place(&stage.root(), depth++, kCharScriptSprite, {0, 0, 0, 0});
  static_cast<void>(flat->ensureDrawSurface());
  Matrix3DObject* m = newMatrix();
  m->attach(flat);
  m->identity();
  EXPECT_EQ(m->owner(), nullptr);
  EXPECT_FALSE(flat->hasMatrix3D());
}

TEST_F(AttachedGeometryTest, AnAttachedProjectionEditsTheNodesViewport) {
  SObject* node = node3D();
  node->setPerspectiveProjection(new Viewport3D());
  auto* p = kept->keep(static_cast<PerspectiveProjectionObject*>(
      top->constructWithFormat<"">(top->playerClass(PerspectiveProjectionObject::kPlayerClassId))));
  p->attach(node);
  EXPECT_EQ(p->getViewport(false), node->perspectiveProjection());
  p->set_fieldOfView(90);
  EXPECT_DOUBLE_EQ(node->perspectiveProjection()->m_fieldOfView, 3.141592653589793 / 2);
  EXPECT_NEAR(p->get_fieldOfView(), 90, 1e-12);
  // The node's viewport is the stage's frame at the surface's scale.
  const Viewport3D* own = node->perspectiveProjection();
  EXPECT_NEAR(p->get_focalLength(), own->m_focalLength / own->m_scale, 1e-4);
  EXPECT_EQ(thrownBy([&] { p->set_focalLength(-1); }).id, 2186);
}

}  // namespace
}  // namespace geom_test
