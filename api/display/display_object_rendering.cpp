// api/display/display_object_rendering.cpp: the rendering properties of a
// display object: bitmap caching, opaque background, scroll rectangle,
// scale-9 grid, filters, blend mode and the cache-as-bitmap matrix. Each
// converts the script value into the node's state and its bitmap surface's
// modes; the compositor rebuilds what changed at the next render.
#include <cmath>
#include <string>

#include "api/display/display_object.h"
#include "api/display/filter_objects.h"
#include "api/display/geom/geometry_objects.h"
#include "api/display/geom/transform_object.h"
#include "api/display/shader_objects.h"
#include "render/geom/matrix4x4.h"
#include "render/surface/surface_3d.h"
#include "render/surface/viewport_3d.h"
#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/display/s_object.h"
#include "render/surface/cached_surface.h"
#include "render/filters/surface_filter.h"
#include "render/surface/surface_filter_list.h"
#include "vm/core/array_object.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

constexpr std::uint32_t kShaderBlendMode = 15;

// Pixels to twips rounded to nearest, ties to even, saturating.
std::int32_t roundedTwips(double pixels) { return vmpi::armToInt32(std::nearbyint(pixels * 20.0)); }

// Whether the node's content can be cut by the grid: the grid lies strictly
// inside the bounds of the node's content and its subtree, untransformed.
bool scale9GridFits(SObject& node, const SRECT& grid) {
  if (std::int64_t(grid.xmax) < std::int64_t(grid.xmin) + 1 || std::int64_t(grid.ymax) < std::int64_t(grid.ymin) + 1)
    return false;
  MATRIX identity;
  matrixSetIdentity(identity, node.player().usesSwf8Rules());
  SRECT bounds;
  rectSetEmpty(bounds);
  node.getSubtreeBounds(identity, bounds, true, false, true);
  if (rectIsEmpty(bounds)) return false;
  return grid.xmin > bounds.xmin && grid.xmax < bounds.xmax && grid.ymin > bounds.ymin && grid.ymax < bounds.ymax;
}

}  // namespace

// ---- cacheAsBitmap ----

bool DisplayObject::get_cacheAsBitmap() {
  SObject* node = m_node;
  const coreplayer::Surface* s = node != nullptr ? node->drawSurface() : nullptr;
  constexpr std::uint32_t kCachedModes = coreplayer::Surface::kModeCacheAsBitmap | coreplayer::Surface::kModeFilters;
  return s != nullptr && (s->m_state.mode & kCachedModes) != 0;
}

void DisplayObject::set_cacheAsBitmap(bool value) {
  SObject* node = m_node;
  if (node == nullptr) return;
  if (value || node->drawSurface() != nullptr) node->setCacheAsBitmap(value);
}

// ---- opaqueBackground ----

Atom DisplayObject::get_opaqueBackground() {
  SObject* node = m_node;
  const coreplayer::Surface* s = node != nullptr ? node->drawSurface() : nullptr;
  if (s == nullptr || !(s->m_state.mode & coreplayer::Surface::kModeOpaqueBackground)) return atom::kNullObject;
  return core()->uintToAtom(s->m_state.background & 0xFFFFFFu);
}

void DisplayObject::set_opaqueBackground(Atom value) {
  SObject* node = m_node;
  if (node == nullptr) return;
  if (atom::isNullOrUndefined(value)) {
    if (node->drawSurface() != nullptr) {
      node->setOpaqueBackground(false, 0);
    } else {
      node->invalidate(SObject::kContentChanged);
    }
  } else {
    // The top byte is dropped: the next three are red, green and blue.
    node->setOpaqueBackground(true, core()->toUint32(value) & 0xFFFFFFu);
  }
  node->m_flags |= SObject::kScriptControlled;
}

// ---- scrollRect ----

RectangleObject* DisplayObject::get_scrollRect() {
  SObject* node = m_node;
  const coreplayer::Surface* s = node != nullptr ? node->drawSurface() : nullptr;
  if (s == nullptr || !(s->m_state.mode & coreplayer::Surface::kModeScrollRect)) return nullptr;
  const coreplayer::SurfaceState& state = s->m_state;
  return static_cast<RectangleObject*>(playerToplevel()->newRectangle(state.scrollX / 20, state.scrollY / 20,
                                                                      state.scrollWidth / 20, state.scrollHeight / 20));
}

void DisplayObject::set_scrollRect(RectangleObject* rect) {
  SObject* node = m_node;
  if (node == nullptr) return;
  if (rect != nullptr) {
    // The rectangle snaps to whole pixels.
    SRECT pixels;
    playerToplevel()->toIntRect(rect->toAtom(), pixels);
    const SRECT twips{wrapMul(pixels.xmin, 20), wrapMul(pixels.xmax, 20), wrapMul(pixels.ymin, 20),
                      wrapMul(pixels.ymax, 20)};
    node->setScrollRect(&twips);
    node->drawSurface()->m_redrawAll = true;
  } else if (node->drawSurface() != nullptr) {
    node->setScrollRect(nullptr);
    node->drawSurface()->m_redrawAll = true;
  } else {
    node->invalidate(SObject::kContentChanged);
  }
  node->m_flags |= SObject::kScriptControlled;
}

// ---- scale9Grid ----

RectangleObject* DisplayObject::get_scale9Grid() {
  SObject* node = m_node;
  if (node == nullptr) return nullptr;
  const SRECT& grid = node->extra().scalingGrid;
  if (rectIsEmpty(grid)) return nullptr;
  return static_cast<RectangleObject*>(playerToplevel()->newRectangle(
      grid.xmin / 20, grid.ymin / 20, wrapSub(grid.xmax, grid.xmin) / 20, wrapSub(grid.ymax, grid.ymin) / 20));
}

void DisplayObject::set_scale9Grid(RectangleObject* rect) {
  SObject* node = m_node;
  if (node == nullptr) return;
  SRECT grid;
  rectSetEmpty(grid);
  if (rect != nullptr) {
    const auto& r = rect->m_slots;
    grid = {roundedTwips(r.x), roundedTwips(r.x + r.width), roundedTwips(r.y), roundedTwips(r.y + r.height)};
  }
  const SRECT previous = node->extra().scalingGrid;
  node->setScalingGrid(grid);
  node->invalidate(SObject::kContentChanged);
  node->m_flags |= SObject::kScriptControlled;
  if (rect == nullptr || scale9GridFits(*node, grid)) return;
  // A grid the drawing cannot take is refused and the previous one stays.
  node->setScalingGrid(previous);
  throwError(playerToplevel()->argumentErrorClass(), 2004);
}

// ---- filters ----

// Every read makes new filter objects, copies of the node's filters.
ArrayObject* DisplayObject::get_filters() {
  PlayerToplevel* toplevel = playerToplevel();
  ArrayObject* out = toplevel->newArray(0);
  SObject* node = m_node;
  const coreplayer::Surface* surface = node != nullptr ? node->drawSurface() : nullptr;
  if (surface == nullptr) return out;
  std::uint32_t index = 0;
  for (const SurfaceFilter* filter = surface->m_filters.head(); filter != nullptr; filter = filter->m_next) {
    if (ScriptObject* object = createFilterScriptObject(toplevel, *filter)) out->setUintProperty(index++, object->toAtom());
  }
  return out;
}

void DisplayObject::set_filters(ArrayObject* filters) {
  SObject* node = m_node;
  if (node == nullptr) return;
  if (node->drawSurface() == nullptr && filters == nullptr) return;
  coreplayer::Surface& surface = node->ensureDrawSurface();
  SurfaceFilterList collected;
  // The list takes effect through setFilters (drawn, refiltered), also
  // when a bad element ends the assignment with the filters before it.
  const auto install = [&] {
    node->setFilters(collected);
    node->player().m_surfacesInUse = true;
    surface.m_flags |= coreplayer::Surface::kRefilter;
    node->invalidate(SObject::kContentChanged);
    node->m_flags |= SObject::kScriptControlled;
  };
  PlayerToplevel* toplevel = playerToplevel();
  const std::uint32_t length = filters != nullptr ? filters->getLength() : 0;
  for (std::uint32_t i = 0; i < length; ++i) {
    const Atom element = filters->getUintProperty(i);
    auto* source = toplevel->isBitmapFilter(element)
                       ? dynamic_cast<BitmapFilterObject*>(atom::pointer<ScriptObject>(element))
                       : nullptr;
    // A filter that cannot be prepared (a shader filter without a program)
    // fails like a bad element: the filters before it stay.
    if (source == nullptr) {
      install();
      // Every bad element is reported as parameter "0", whatever its index.
      PlayerDudCore* core = playerCore();
      core->throwPlayerError(toplevel->argumentErrorClass(), 2005, core->newStringLatin1("0"),
                             core->newStringLatin1("Filter"));
    }
    try {
      source->prepareSurfaceFilter();
    } catch (...) {
      install();
      throw;
    }
    collected.append(source->getSurfaceFilter()->clone());
  }
  install();
}

// ---- blendMode ----

String* DisplayObject::get_blendMode() {
  SObject* node = m_node;
  if (node == nullptr) return nullptr;
  const std::uint32_t mode = node->extra().blendMode;
  if (mode == 0 || mode > kShaderBlendMode) return nullptr;
  const char* name = mode == kShaderBlendMode ? "shader" : blendModeName(mode);
  return playerCore()->internConstantString(name);
}

void DisplayObject::set_blendMode(String* mode) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(mode, "blendMode");
  SObject* node = m_node;
  if (node == nullptr) return;
  const std::int32_t number = toplevel->blendModeFromString(mode);
  if (number != node->extra().blendMode) {
    node->setBlendMode(std::uint8_t(number));
    node->invalidate(SObject::kContentChanged);
  }
  node->m_flags |= SObject::kScriptControlled;
}

// ---- blendShader ----

void DisplayObject::set_blendShader(ShaderObject* shader) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(shader, "blendShader");
  toplevel->checkNull(shader->get_data(), "data");
  SObject* node = m_node;
  if (node == nullptr) return;
  m_blendShader = shader;
  if (node->extra().blendShader != nullptr) node->releaseBlendShader();
  // A service with programs would attach the program's blend instance to
  // the node and set the blend mode "shader" here.
  static_cast<void>(findShaderProgram(shader->get_data(), shader->precision()));
}

// ---- cacheAsBitmapMatrix ----

MatrixObject* DisplayObject::get_cacheAsBitmapMatrix() {
  SObject* node = m_node;
  const CacheAsBitmapMatrixRecord* record = node != nullptr ? node->extra().cacheAsBitmapMatrix : nullptr;
  if (record == nullptr) return nullptr;
  return static_cast<MatrixObject*>(playerToplevel()->newMatrix(record->matrix));
}

void DisplayObject::set_cacheAsBitmapMatrix(MatrixObject* matrix) {
  SObject* node = m_node;
  if (node == nullptr) return;
  if (matrix == nullptr) {
    node->setCacheAsBitmapMatrix(nullptr);
    return;
  }
  const auto& v = matrix->m_slots;
  MATRIX m;
  matrixSetIdentity(m, node->player().usesSwf8Rules());
  matrixSetValues(m, v.a, v.b, v.c, v.d, pixelsToTwips(v.tx), pixelsToTwips(v.ty));
  node->setCacheAsBitmapMatrix(&m);
}

// ---- transform ----

TransformObject* DisplayObject::get_transform() {
  PlayerToplevel* toplevel = playerToplevel();
  return static_cast<TransformObject*>(
      toplevel->constructWithFormat<"o">(toplevel->playerClass(kTransformClass), static_cast<ScriptObject*>(this)));
}

void DisplayObject::set_transform(TransformObject* transform) {
  playerToplevel()->checkNull(transform, "transform");
  DisplayObject* sourceObject = transform->displayObject();
  SObject* source = sourceObject != nullptr ? sourceObject->node() : nullptr;
  SObject* node = m_node;
  if (node == nullptr || source == nullptr) return;
  node->setMatrix(source->m_matrix);
  if (Surface3D* sourceState = source->surface3D()) {
    const Matrix4x4 copied = sourceState->m_matrix;
    Surface3D* state = ensureTransform3D(true);
    state->m_matrix = copied;
    state->m_decomposed = false;
    refreshAttachedMatrix3D();
  } else if (Viewport3D* viewport = source->perspectiveProjection()) {
    node->setPerspectiveProjection(new Viewport3D(*viewport));
  }
  static_cast<void>(node->setColorTransform(source->extra().colorTransform));
  node->invalidate(SObject::kContentChanged);
  node->m_flags |= SObject::kScriptControlled;
}

}  // namespace zemplar
