// api/display/geom/transform_object.cpp: the Transform natives over the
// node of their display object, the class object, and the compiled
// constructor.
#include "api/display/geom/transform_object.h"

#include <cmath>

#include "api/display/display_object.h"
#include "api/display/geom/geometry_objects.h"
#include "api/display/geom/matrix_3d_object.h"
#include "api/display/geom/perspective_projection.h"
#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_movie.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/display/stage_matrices.h"
#include "player/player_compiled.h"
#include "render/geom/matrix4x4.h"
#include "render/surface/cached_surface.h"
#include "render/surface/surface_3d.h"
#include "render/surface/viewport_3d.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace zemplar {

namespace {

// The translation row of a 3D matrix times f.
void scaleTranslationRow(Matrix4x4& m, float f) {
  // Only the first three entries of the fourth row change; the upper rows and m[3][3] keep their
  // values. With f 0.05 a translation of (200, 40, 0) becomes (10, 2, 0).
  for (int i = 0; i < 3; ++i) m.m[3][i] *= f;
}

// The SWF version of the running code (10 without a movie to ask).
std::int32_t callerVersion(PlayerDudCore* core) {
  // Either lookup may give null. The fallback of 10 then passes the version test in set_matrix, so
  // a null matrix set with no movie running makes the object 3D and does not throw.
  PlayerCodeContext* running = core->currentCodeContext();
  ScriptMovie* movie = running != nullptr ? running->scriptPlayer() : nullptr;
  return movie != nullptr ? movie->scriptSwfVersion() : 10;
}

}  // namespace

TransformObject::~TransformObject() { m_displayObject.clear(); }

// Null until ctor has stored a display object, and also when that object has no node. The natives
// test the result before they touch the node, so they answer null or do nothing.
SObject* TransformObject::node() const {
  DisplayObject* object = m_displayObject;
  return object != nullptr ? object->node() : nullptr;
}

// The null check throws, so a failed construction leaves the member unset and node() null.
void TransformObject::ctor(DisplayObject* displayObject) {
  playerToplevel()->checkNull(displayObject, "displayObject");
  m_displayObject = displayObject;
}

// Links both ways: the matrix learns its node and the node its matrix. Whoever breaks the link
// must clear both halves, as drop3D does, or one side keeps pointing at the other.
void TransformObject::bind(SObject* node, Matrix3DObject* matrix) {
  matrix->attach(node);
  node->setMatrix3DObject(matrix);
}

void TransformObject::drop3D(SObject* node) {
  // The matrix object is released first. Without a node it counts as unowned, so script that still
  // holds it can give it to another object; set_matrix3D refuses a matrix that has an owner.
  if (auto* bound = static_cast<Matrix3DObject*>(node->extra().matrix3DObject)) {
    bound->attach(nullptr);
    node->setMatrix3DObject(nullptr);
  }
  coreplayer::Surface* surface = node->drawSurface();
  Surface3D* state = surface != nullptr ? surface->m_surface3D : nullptr;
  // Without 3D state there is nothing to flatten, and the node's 2D matrix stays as it is.
  if (state == nullptr) return;
  // Back in 2D the object keeps the plane's 2D part.
  const Matrix4x4& m = state->m_matrix;
  // The four linear factors are copied, and the x and y translations are rounded to the nearest
  // integer: 10.6 becomes 11. Everything on the z axis is lost. This must be complete before the
  // state is deleted, because m refers into it.
  MATRIX flat;
  matrixSetIdentity(flat, node->player().usesSwf8Rules());
  matrixSetValues(flat, m.m[0][0], m.m[0][1], m.m[1][0], m.m[1][1], vmpi::armToInt32(std::nearbyint(m.m[3][0])),
                  vmpi::armToInt32(std::nearbyint(m.m[3][1])));
  // The pointer is cleared before the delete, so the surface never points at freed state.
  surface->m_surface3D = nullptr;
  delete state;
  surface->m_state.mode &= ~coreplayer::Surface::kModeThreeD;
  surface->m_redraw = true;
  // Set last, once the surface has lost both its 3D state and its mode bit, so the node is already
  // 2D when it takes the flat matrix.
  node->setMatrix(flat);
}

// ---- 2D matrix ----

MatrixObject* TransformObject::get_matrix() {
  SObject* n = node();
  // A 3D node has no 2D matrix to report; script reads matrix3D for it.
  if (n == nullptr || n->hasMatrix3D()) return nullptr;
  return static_cast<MatrixObject*>(playerToplevel()->newMatrix(n->m_matrix));
}

void TransformObject::set_matrix(MatrixObject* value) {
  PlayerDudCore* core = playerCore();
  // Runs before the node is looked up, so version 9 code gets the error even when the display
  // object has no node.
  if (value == nullptr && callerVersion(core) <= 9) playerToplevel()->checkNull(value, "matrix");
  SObject* n = node();
  if (n == nullptr) return;
  if (value == nullptr) {
    // The display object needs no test here: node() found a node through it.
    static_cast<void>(m_displayObject->ensureTransform3D(false));
  } else {
    // drop3D writes a flattened matrix into the node; the setMatrix below replaces it with the
    // script's values, so the order matters.
    if (n->hasMatrix3D()) drop3D(n);
    const auto& v = value->m_slots;
    MATRIX m;
    matrixSetIdentity(m, n->player().usesSwf8Rules());
    // Only the translation changes unit, at 20 twips to the pixel: a tx of 12.34 is 246.8 twips
    // and is stored as 246. The four factors pass through unscaled.
    matrixSetValues(m, v.a, v.b, v.c, v.d, pixelsToTwips(v.tx), pixelsToTwips(v.ty));
    n->setMatrix(m);
  }
  // Reached from both branches, so turning an object 3D with null also invalidates and flags the
  // node.
  n->invalidate(SObject::kContentChanged);
  n->m_flags |= SObject::kScriptControlled;
}

// ---- colour transforms ----

ColorTransformObject* TransformObject::get_colorTransform() {
  SObject* n = node();
  if (n == nullptr) return nullptr;
  return static_cast<ColorTransformObject*>(playerToplevel()->newColorTransform(n->extra().colorTransform));
}

void TransformObject::set_colorTransform(ColorTransformObject* value) {
  // Checked before the node, so null throws even for an object without one.
  playerToplevel()->checkNull(value, "colorTransform");
  SObject* n = node();
  if (n == nullptr) return;
  // The result is dropped: the node is invalidated and flagged whatever setColorTransform reports.
  static_cast<void>(n->setColorTransform(colorTransformOf(value)));
  n->invalidate(SObject::kContentChanged);
  n->m_flags |= SObject::kScriptControlled;
}

MatrixObject* TransformObject::get_concatenatedMatrix() {
  SObject* n = node();
  if (n == nullptr || n->hasMatrix3D()) return nullptr;
  // The object's chain up to the stage comes first and the stage view second. Swapping the
  // operands of matrixConcat would apply the view before the object's own transforms.
  MATRIX chain, view, out;
  chainToStage(*n, chain);
  stageViewTwips(*n, view);
  matrixConcat(chain, view, out);
  return static_cast<MatrixObject*>(playerToplevel()->newMatrix(out));
}

ColorTransformObject* TransformObject::get_concatenatedColorTransform() {
  SObject* n = node();
  if (n == nullptr) return nullptr;
  ColorTransform cx;
  n->getConcatenatedColorTransform(cx);
  return static_cast<ColorTransformObject*>(playerToplevel()->newColorTransform(cx));
}

RectangleObject* TransformObject::get_pixelBounds() {
  SObject* n = node();
  if (n == nullptr) return nullptr;
  SRECT device;
  n->getBoundsInWorld(device, true, false);
  const DisplayList* displayList = n->getDisplayList();
  // A missing display list or an antialias level of 0 or less counts as 1, which also keeps the
  // divisions below from dividing by zero.
  const std::int32_t a = displayList != nullptr && displayList->antialias() > 0 ? displayList->antialias() : 1;
  // Tested before the scaling, so an empty rectangle gives 0, 0, 0, 0 and its raw edges never
  // reach script.
  if (rectIsEmpty(device)) return static_cast<RectangleObject*>(playerToplevel()->newRectangle(0, 0, 0, 0));
  // SRECT lists both x edges before the y edges, unlike newRectangle. Integer division truncates
  // towards zero: at level 4, x edges 10 and 47 become 2 and 11, so the width is 9.
  const SRECT pixels{device.xmin / a, device.xmax / a, device.ymin / a, device.ymax / a};
  return static_cast<RectangleObject*>(playerToplevel()->newRectangle(
      pixels.xmin, pixels.ymin, wrapSub(pixels.xmax, pixels.xmin), wrapSub(pixels.ymax, pixels.ymin)));
}

// ---- 3D matrix ----

Matrix3DObject* TransformObject::get_matrix3D() {
  SObject* n = node();
  if (n == nullptr) return nullptr;
  // Returning the bound object keeps its identity: reading matrix3D twice gives the same Matrix3D,
  // not two copies.
  if (auto* bound = static_cast<Matrix3DObject*>(n->extra().matrix3DObject)) return bound;
  if (!n->hasMatrix3D()) return nullptr;
  auto* made = static_cast<Matrix3DObject*>(
      playerToplevel()->constructWithFormat<"">(playerToplevel()->playerClass(Matrix3DObject::kPlayerClassId)));
  // Bound before it is read, because readFromDisplay takes no argument and has only the attached
  // node to read from.
  bind(n, made);
  made->readFromDisplay();
  return made;
}

void TransformObject::set_matrix3D(Matrix3DObject* value) {
  SObject* n = node();
  PlayerToplevel* toplevel = playerToplevel();
  if (value != nullptr) {
    // Assigning the matrix the node already has changes nothing, not even the redraw flags. The
    // error tests that follow come before the null node test, so a bad matrix throws even when
    // there is no node.
    if (value->owner() != nullptr && value->owner() == n) return;
    if (value->owner() != nullptr) playerCore()->throwPlayerError(toplevel->argumentErrorClass(), 2189);
    // An exact comparison with zero: a very small determinant still passes.
    if (value->elements().determinant() == 0.0f) playerCore()->throwPlayerError(toplevel->argumentErrorClass(), 2188);
  }
  if (n == nullptr) return;
  if (value == nullptr) {
    if (n->hasMatrix3D()) drop3D(n);
  } else {
    // The old matrix is released before bind overwrites the node's pointer to it; otherwise it
    // would go on naming this node as its owner. The node is then made 3D before the new matrix
    // writes its values into it.
    if (auto* bound = static_cast<Matrix3DObject*>(n->extra().matrix3DObject)) bound->attach(nullptr);
    static_cast<void>(m_displayObject->ensureTransform3D(false));
    bind(n, value);
    value->writeToDisplay();
  }
  n->invalidate(SObject::kContentChanged);
  if (coreplayer::Surface* surface = n->drawSurface()) surface->m_redraw = true;
  n->m_flags |= SObject::kScriptControlled;
}

PerspectiveProjectionObject* TransformObject::get_perspectiveProjection() {
  SObject* n = node();
  if (n == nullptr) return nullptr;
  const bool own = n->perspectiveProjection() != nullptr;
  // Without a projection of its own, an object answers only when it is its own root and a viewport
  // is found for its node. Any other object gives null.
  if (!own && !(m_displayObject->get_root() == m_displayObject.get() && n->findViewport3D() != nullptr)) return nullptr;
  PlayerToplevel* toplevel = playerToplevel();
  auto* made = static_cast<PerspectiveProjectionObject*>(
      toplevel->constructWithFormat<"">(toplevel->playerClass(PerspectiveProjectionObject::kPlayerClassId)));
  // A new wrapper is made on each read and attached to the node, unlike matrix3D, which hands back
  // the bound object.
  made->attach(n);
  return made;
}

void TransformObject::set_perspectiveProjection(PerspectiveProjectionObject* value) {
  SObject* n = node();
  if (n == nullptr) return;
  // A null value and a value without a viewport end the same way: the node's own projection, if it
  // has one, is removed.
  Viewport3D* source = value != nullptr ? value->getViewport(false) : nullptr;
  if (source != nullptr) {
    // A copy is made before the node's own viewport (which may be the
    // source) is replaced.
    n->setPerspectiveProjection(new Viewport3D(*source));
  } else if (n->perspectiveProjection() != nullptr) {
    n->setPerspectiveProjection(nullptr);
  }
  n->invalidate(SObject::kContentChanged);
}

Matrix3DObject* TransformObject::getRelativeMatrix3D(DisplayObject* relativeTo) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(relativeTo, "relativeTo");
  SObject* n = node();
  if (n == nullptr || !n->hasMatrix3D()) return nullptr;
  const DisplayList* displayList = n->getDisplayList();
  // Turns the antialiased units of the concatenated matrix into twips: level 4 gives 20 / 4 = 5,
  // and no display list gives 20. The same f serves both matrices when both objects are 3D.
  const float f = 20.0f / float(displayList != nullptr && displayList->antialias() > 0 ? displayList->antialias() : 1);
  Matrix4x4 m;
  if (!n->getConcatenatedMatrix3D(m, nullptr, nullptr)) return nullptr;
  m.scale(f, f, f, false);
  scaleTranslationRow(m, Matrix3DObject::kPixelsPerTwip);
  Matrix4x4 other;
  SObject* otherNode = relativeTo->node();
  // A 3D reference object goes through the same steps as m. A 2D one has its stage chain lifted
  // onto a unit diagonal, and one without a node counts as the identity.
  if (otherNode != nullptr && otherNode->hasMatrix3D()) {
    if (!otherNode->getConcatenatedMatrix3D(other, nullptr, nullptr)) return nullptr;
    other.scale(f, f, f, false);
  } else {
    MATRIX flat;
    if (otherNode != nullptr) {
      chainToStage(*otherNode, flat);
    } else {
      matrixSetIdentity(flat, true);
    }
    other.setDiagonal(1.0f);
    other.setFromMatrix(flat);
  }
  scaleTranslationRow(other, Matrix3DObject::kPixelsPerTwip);
  // A reference matrix that cannot be inverted, such as one with a zero scale, gives null. Both
  // translations must be in pixels by now, or the product would mix units.
  if (!other.invert()) return nullptr;
  // m leads to the stage and the inverse leads back into the space of relativeTo, so the product
  // maps this object's space into that one.
  m.multiply(other);
  return Matrix3DClass::newMatrix3D(toplevel, m);
}

ScriptObject* TransformClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // The object is built in collector memory of its own size. Its display object stays unset until
  // iinit calls ctor.
  return new (allocScriptObject(ivtable, sizeof(TransformObject))) TransformObject(ivtable, prototype);
}

}  // namespace zemplar

namespace aot::player {

void sprax_geom_Transform::iinit(zemplar::MethodEnv* env, zemplar::TransformObject* self,
                                 zemplar::DisplayObject* displayObject) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The receiver is the only argument passed up. The super constructor runs before ctor, so a null
  // display object throws after the base part is built.
  zemplar::Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  self->ctor(displayObject);
}

}  // namespace aot::player
