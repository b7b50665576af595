// player/display/display_list.cpp: the stage record, its stage transform and
// background, the render entry's bookkeeping of dirty and present
// rectangles, and the references the stage keeps to objects.
#include "player/display/display_list.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "gc/arm_numeric.h"
#include "gc/gc_roots.h"
#include "player/core/core_player.h"
#include "player/core/player_view.h"
#include "player/display/display_object_hooks.h"
#include "player/display/player_display_properties.h"
#include "player/display/player_raster_host.h"
#include "player/display/swept_raster_release.h"
#include "player/display/render_transform.h"
#include "player/display/s_object.h"
#include "player/swf/movie_host.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "render/bitmap/bitmap_cache.h"
#include "render/gpu/display_context.h"
#include "render/raster/rasterizer.h"
#include "render/surface/sub_disp.h"

namespace {

constexpr std::int32_t kMinStageExtent = 16;

// The device's integer halving of a sum (centres of rectangles).
std::int32_t displayCentre(std::int32_t lo, std::int32_t hi) { return wrapAdd(lo, hi) / 2; }

}  // namespace

void DisplayList::TrackedButton::clear() {
  object = nullptr;
  state = 0;
  parent = nullptr;
  character = nullptr;
  depth = 0;
  ratio = 0;
}

DisplayList::DisplayList(CorePlayer& player, Vxgc::GC* gc)
    : m_constructionStack(gc, 128), m_cachedMatrixObjects(gc, 128), m_player(&player) {
  rectSetEmpty(m_focusRectBounds);
  m_mainSurface = new SubDisp(1, this, &player);
  m_mainSurface->addRef();
  m_rootCharacter = std::make_unique<SCharacter>(nullptr, kRootCharacterId, kCharRootClip, 0);
  createRoot();
  matrixSetIdentity(m_stageMatrix, player.usesSwf8Rules());
  m_stageColorTransform.setIdentity();
  m_rasterHost = std::make_unique<PlayerRasterHost>(player);
  m_raster = std::make_unique<RRasterizer>(nullptr);
  m_raster->setPlayer(m_rasterHost.get());
}

DisplayList::~DisplayList() {
  if (m_rootCharacter) m_rootCharacter->freeData();
  // The tree belongs to the stage: the root's children go with it, then the
  // root, which no longer counts as a stage's root once the surface has
  // forgotten its owner.
  m_mainSurface->m_owner = nullptr;
  if (SObject* root = m_root; root != nullptr && !Vxgc::GC::getGC(this)->isSweeping()) {
    // Bitmap surfaces held elsewhere must not name the stage once it is gone.
    root->setDisplayListForSubtree(nullptr);
    root->removeAllChildren();
    root->destroy();
  }
  m_root = nullptr;
  m_mainSurface->release();
  m_mainSurface = nullptr;
  // Swept with its objects: their fills may still name the rasteriser when
  // they are finalised later, so it goes once the sweep is over.
  if (Vxgc::GC* gc = Vxgc::GC::getGC(this); gc->isSweeping()) {
    SweptRasterRelease::defer(gc, std::move(m_raster), std::move(m_rasterHost));
  }
}

void DisplayList::createRoot() {
  auto* root = new (Vxgc::GC::getGC(this)) SObject(*m_player);
  matrixSetIdentity(root->m_matrix, m_player->usesSwf8Rules());
  root->m_flags = SObject::kVisible;
  root->m_xScale = root->m_yScale = 100.0;
  root->setSurface(m_mainSurface);
  root->m_character = m_rootCharacter.get();
  root->m_characterType = kCharRootClip;
  m_root = root;
}

void DisplayList::resetRootGeometry() {
  SObject* root = m_root;
  if (root == nullptr) return;
  playerSetProperty(*m_player, root, 10, 0);
  playerSetProperty(*m_player, root, 2, 100);
  playerSetProperty(*m_player, root, 3, 100);
}

void DisplayList::clearForReset() {
  if (SObject* root = m_root) root->removeAllChildren();
  reset();
  m_textFocus = nullptr;
  m_keyFocus = nullptr;
  rectSetEmpty(m_keyFocusRect);
}

void DisplayList::recreateRoot() {
  SObject* old = m_root;
  createRoot();
  if (old != nullptr) {
    old->removeAllChildren();
    // No longer the stage's root: it leaves as any object does.
    old->destroy();
  }
  if (m_rootMovie != nullptr) {
    m_rootMovie->m_rootObject = m_root;
    m_root->setThread(m_rootMovie);
  }
  m_root->invalidate(SObject::kContentChanged);
}

void DisplayList::setRootMovie(ScriptPlayer* movie) {
  m_rootMovie = movie;
  if (movie == nullptr) return;
  movie->m_rootObject = m_root;
  m_root->setThread(movie);
}

std::int32_t DisplayList::antialias() const { return m_mainSurface->antialias(); }

SObject* DisplayList::constructionTop() const {
  const std::uint32_t n = m_constructionStack.length();
  return n == 0 ? nullptr : m_constructionStack.get(n - 1);
}

// ---- stage transform -------------------------------------------------------

void DisplayList::setStageMatrix(const SRECT& frame, const SRECT& window, std::int32_t aaShift,
                                 std::uint32_t flags) {
  assert(aaShift >= 0 && aaShift <= 2 && "antialias shift");
  const std::int32_t d = 1 << aaShift;
  if (m_stageMatrixFrozen && d == antialias()) return;
  SRECT win = window;
  if (rectIsEmpty(win) || win.xmax == win.xmin || win.ymax == win.ymin) {
    win = {frame.xmin / 20, frame.xmax / 20, frame.ymin / 20, frame.ymax / 20};
  }
  rectScaleRaw(win, d);
  const std::int32_t width = std::max(kMinStageExtent, wrapSub(win.xmax, win.xmin));
  const std::int32_t height = std::max(kMinStageExtent, wrapSub(win.ymax, win.ymin));
  const std::int32_t frameWidth = std::max(kMinStageExtent, wrapSub(frame.xmax, frame.xmin));
  const std::int32_t frameHeight = std::max(kMinStageExtent, wrapSub(frame.ymax, frame.ymin));
  const bool useFloat = m_player->usesSwf8Rules();

  MATRIX m;
  m.form = useFloat ? kMatrixFloat : kMatrixFixed;
  double sx = double(width) / frameWidth, sy = double(height) / frameHeight;
  std::int32_t fsx = fixedDiv(width, frameWidth), fsy = fixedDiv(height, frameHeight);
  switch (flags & 0xF) {
    case kScaleShowAll:
      sx = sy = std::min(sx, sy);
      fsx = fsy = std::min(fsx, fsy);
      break;
    case kScaleNoBorder:
      sx = sy = std::max(sx, sy);
      fsx = fsy = std::max(fsx, fsy);
      break;
    case kScaleNone:
      sx = sy = d * double(m_contentScale) / 20.0;
      fsx = fsy = vmpi::armToInt32(sx * 65536.0);
      break;
    default:
      break;
  }
  if (useFloat) {
    m._fp = {float(sx), 0.0f, 0.0f, float(sy)};
  } else {
    m._fixed = {fsx, 0, 0, fsy};
  }
  // The frame anchor mapped by the scale, in the matrix's own arithmetic.
  auto scaled = [&](std::int32_t v, bool horizontal) {
    if (useFloat) return roundToInt32(float(v) * (horizontal ? m._fp.a : m._fp.d));
    return fixedMul(v, horizontal ? m._fixed.a : m._fixed.d);
  };
  if (flags & kAlignWindowOrigin) {
    m.tx = wrapSub(-win.xmin, scaled(frame.xmin, true));
    m.ty = wrapSub(-win.ymin, scaled(frame.ymin, false));
  } else {
    const std::int32_t winX = (flags & kAlignLeft) ? win.xmin : (flags & kAlignRight) ? win.xmax : displayCentre(win.xmin, win.xmax);
    const std::int32_t frameX = (flags & kAlignLeft) ? frame.xmin : (flags & kAlignRight) ? frame.xmax : displayCentre(frame.xmin, frame.xmax);
    const std::int32_t winY = (flags & kAlignTop) ? win.ymin : (flags & kAlignBottom) ? win.ymax : displayCentre(win.ymin, win.ymax);
    const std::int32_t frameY = (flags & kAlignTop) ? frame.ymin : (flags & kAlignBottom) ? frame.ymax : displayCentre(frame.ymin, frame.ymax);
    m.tx = wrapSub(winX, scaled(frameX, true));
    m.ty = wrapSub(winY, scaled(frameY, false));
  }
  // Down to a multiple of the antialias factor (a power of two).
  m.tx &= ~(d - 1);
  m.ty &= ~(d - 1);

  std::int32_t mode = 0;
  if (d != 1 && m_quality < 2) mode = 1 - m_quality;
  if (m_smoothing) mode += 4;
  const bool sameFactors = m.form == m_stageMatrix.form && m._fixed.a == m_stageMatrix._fixed.a &&
                           m._fixed.b == m_stageMatrix._fixed.b && m._fixed.c == m_stageMatrix._fixed.c &&
                           m._fixed.d == m_stageMatrix._fixed.d;
  if (sameFactors && m.tx == m_stageMatrix.tx && m.ty == m_stageMatrix.ty && d == antialias() && mode == m_rasterMode) {
    return;
  }
  m_stageMatrix = m;
  m_mainSurface->setAntialias(d);
  m_rasterMode = mode;
  invalidateStage();
}

// ---- the stage's presentation -----------------------------------------------

void DisplayList::updateLayout(std::int32_t reason) {
  if (m_rootMovie == nullptr) return;
  SRECT window;
  rectSetEmpty(window);
  if (m_view != nullptr) m_view->getVisibleRect(window);
  const std::int32_t factor = antialias();
  const std::int32_t shift = factor >= 4 ? 2 : factor >= 2 ? 1 : 0;
  setStageMatrix(m_rootMovie->m_frameRect, window, shift, m_stageFlags);
  if (reason == 2) invalidateStage();
}

void DisplayList::refreshStageMatrix(const SRECT* fixedRect) {
  if (fixedRect == nullptr || rectIsEmpty(*fixedRect)) {
    updateLayout(0);
    return;
  }
  if (m_rootMovie == nullptr) return;
  // The fixed rectangle stands for the view's (whose edges are pixels):
  // the movie unscaled, the rectangle's origin at the view's.
  const SRECT window{fixedRect->xmin / 20, fixedRect->xmax / 20, fixedRect->ymin / 20, fixedRect->ymax / 20};
  const std::int32_t factor = antialias();
  const std::int32_t shift = factor >= 4 ? 2 : factor >= 2 ? 1 : 0;
  setStageMatrix(m_rootMovie->m_frameRect, window, shift, kFixedStageFlags);
}

bool DisplayList::updateStageSize() {
  SRECT content;
  rectSetEmpty(content);
  if (coreplayer::View* view = coreView()) view->getContentSize(content);
  std::int32_t width = 0, height = 0;
  if (!rectIsEmpty(content)) {
    width = wrapSub(content.xmax, content.xmin);
    height = wrapSub(content.ymax, content.ymin);
  } else if (m_rootMovie != nullptr) {
    const SRECT& frame = m_rootMovie->m_frameRect;
    width = wrapSub(frame.xmax, frame.xmin) / 20;
    height = wrapSub(frame.ymax, frame.ymin) / 20;
  }
  if (m_contentScale > 0 && m_contentScale != 1.0f) {
    width = vmpi::armToInt32(std::nearbyint(width / double(m_contentScale)));
    height = vmpi::armToInt32(std::nearbyint(height / double(m_contentScale)));
  }
  const bool changed = !m_stageSizeTaken || width != m_stageWidth || height != m_stageHeight;
  const bool wasTaken = m_stageSizeTaken;
  m_stageWidth = width;
  m_stageHeight = height;
  m_stageSizeTaken = true;
  if (!changed || !wasTaken) return changed;
  if (DisplayObjectHooks* hooks = m_player->m_displayObjectHooks) {
    if (Vxgc::RCObject* stage = m_root->getDisplayObject()) hooks->dispatchEvent(stage, "resize", false);
  }
  return true;
}

void DisplayList::addRenderRequest(const void* securityContext) { m_renderRequests.push_back(securityContext); }

void DisplayList::getDeviceMatrix(MATRIX& out) const {
  out = m_stageMatrix;
  const std::int32_t f = antialias();
  if (f == 1) return;
  if (out.form == kMatrixFloat) {
    out._fp = {out._fp.a / f, out._fp.b / f, out._fp.c / f, out._fp.d / f};
  } else {
    out._fixed = {out._fixed.a / f, out._fixed.b / f, out._fixed.c / f, out._fixed.d / f};
  }
  out.tx /= f;
  out.ty /= f;
}

void DisplayList::getStageScale(double out[2]) const {
  MATRIX device;
  getDeviceMatrix(device);
  out[0] = matrixGetA(device) * 20.0;
  out[1] = matrixGetD(device) * 20.0;
  const auto nearOne = [](double v) { return v >= 0.9999 && v <= 1.0001; };
  if (m_mainSurface->m_fixedResolution && (!nearOne(out[0]) || !nearOne(out[1]))) out[0] = out[1] = 1.0;
}

void DisplayList::setBackgroundColor(std::uint32_t argb, std::int32_t layer) {
  if (layer != -1 && m_backgroundLayer >= layer) return;
  if (argb != m_background) m_mainSurface->invalidateAll();
  m_background = argb;
  m_backgroundCopy = argb;
  if (layer != -1) m_backgroundLayer = layer;
}

void DisplayList::invalidateStage() {
  // The root's perspective is the stage's default, made from the stage
  // transform and the anti-alias factor: it is made again on its next use.
  m_root->setPerspectiveProjection(nullptr);
  m_mainSurface->updateBounds();
  m_mainSurface->invalidateAll();
  m_root->invalidate(SObject::kContentChanged);
}

// ---- dirty and present rectangles -----------------------------------------

void DisplayList::beginCacheBudgetPass() {
  ScriptPlayer* movie = rootMovie();
  BitmapCache* cache = movie != nullptr ? movie->host().bitmapCache() : nullptr;
  if (cache == nullptr) return;
  cache->pendingSurfaceBytes = 0;
  ++cache->surfacePass;
}

void DisplayList::updateTreeIfNeeded() {
  if (m_player->pollDoActions() != 0 || !m_needsUpdate) return;
  beginCacheBudgetPass();
  // A mask moved or re-placed by what holds it marks its partner during the
  // pass; the partner may lie before it in the walk, so the marked part is
  // walked again (a few times at most: partners masked by each other's
  // parts would mark each other without end, and finish in the next
  // frame's pass).
  for (int pass = 0; pass < 3; ++pass) {
    m_partnerChangedInPass = false;
    MATRIX stage = m_stageMatrix;
    if (m_player->m_surfacesInUse) m_root->updateForStage(stage, 0);
    m_root->updateSubtree(stage, 0);
    if (!m_partnerChangedInPass) break;
  }
  m_needsUpdate = false;
}

void DisplayList::render() {
  updateTreeIfNeeded();
  // A display context that cannot start a frame now gets everything again
  // at the next attempt.
  if (m_displayContext != nullptr && !m_displayContext->beginRender(antialias())) {
    invalidateAll();
    return;
  }
  SubDisp& surface = *m_mainSurface;
  if (surface.m_dirty.count > 0 && surface.m_canvas != nullptr) {
    rectListNormalize(surface.m_dirty);
    for (std::int32_t i = 0; i < surface.m_dirty.count; ++i) {
      SRECT device;
      toDeviceRect(surface.m_dirty.rects[i], device);
      addPresentRect(device);
      if (!rectIsEmpty(device) && device.xmax > device.xmin && device.ymax > device.ymin) renderRect(device);
      if (m_player->hasCorruptContent()) break;
    }
  }
  surface.clearDirty();
  if (m_displayContext != nullptr) m_displayContext->endRender();
}

void DisplayList::setDisplayContext(DisplayContext* context) {
  m_displayContext = context;
  m_raster->m_displayContext = context;
  m_mainSurface->setCanvas(context != nullptr ? context->getBackCanvas() : nullptr);
}

void DisplayList::toDeviceRect(const SRECT& rect, SRECT& out) const {
  out = rect;
  if (antialias() != 1) rectScaleDownForAntialias(out, antialias());
}

void DisplayList::addPresentRect(const SRECT& rect) {
  if (m_present.count == DirtyRectList::kCapacity) rectListMergePass(true, m_present);
  if (m_present.count > DirtyRectList::kCapacity - 1) return;
  SRECT r = rect;
  if (m_view != nullptr) {
    SRECT clip;
    m_view->getVisibleRect(clip);
    if (!rectIsEmpty(clip)) rectIntersect(rect, clip, r);
  }
  if (rectIsEmpty(r)) return;
  m_present.append(r);
}

std::int32_t DisplayList::collectPresentRects(SRECT* out) {
  updateTreeIfNeeded();
  const DirtyRectList& dirty = m_mainSurface->m_dirty;
  for (std::int32_t i = 0; i < dirty.count; ++i) {
    SRECT device;
    toDeviceRect(dirty.rects[i], device);
    addPresentRect(device);
  }
  rectListNormalize(m_present);
  std::copy(m_present.rects, m_present.rects + m_present.count, out);
  return m_present.count;
}

void DisplayList::invalidateRect(const SRECT& rect) { m_mainSurface->addDirtyRect(rect, true); }

void DisplayList::invalidateAll() { m_mainSurface->invalidateAll(); }

SRECT DisplayList::focusRectAround(SObject& object) {
  SRECT bounds;
  const std::int32_t type = object.m_characterType;
  if (type == kCharButton || type == kCharSprite || type == kCharScriptSprite) {
    // Its bounds on the stage (a button's hit area): a container has no
    // device bounds of its own.
    object.getStageBounds(bounds, false);
  } else {
    // Where its drawing lies, through the cached surfaces it is drawn in.
    bounds = object.focusBounds(m_mainSurface);
  }
  return bounds;
}

void DisplayList::invalidateFocusRect(SObject* object) {
  if (rectIsEmpty(m_focusRectBounds)) return;
  SObject* focused = object != nullptr ? object : m_focusObject.get();
  if (focused != nullptr) m_focusRectBounds = focusRectAround(*focused);
  invalidateRect(m_focusRectBounds);
}

void DisplayList::showFocusRect(SObject* object) {
  if (!rectIsEmpty(m_focusRectBounds)) invalidateRect(m_focusRectBounds);
  rectSetEmpty(m_focusRectBounds);
  if (object == nullptr) return;
  const std::uint8_t own = object->extra().focusRect;
  if (own == SObjectExtra::kFocusRectInherit ? !m_focusRectEnabled : own == 0) return;
  m_focusRectBounds = focusRectAround(*object);
  if (!rectIsEmpty(m_focusRectBounds)) invalidateRect(m_focusRectBounds);
}

void DisplayList::refreshFocusRect() {
  if (m_player->m_closing || m_player->hasCorruptContent()) return;
  SObject* focused = m_focusObject.get();
  if (!rectIsEmpty(m_focusRectBounds)) invalidateRect(m_focusRectBounds);
  if (focused == nullptr || !m_focusRectEnabled) {
    rectSetEmpty(m_focusRectBounds);
    return;
  }
  m_focusRectBounds = focusRectAround(*focused);
  invalidateRect(m_focusRectBounds);
}

void DisplayList::dropFocusUnder(SObject& object) {
  if (SObject* text = m_textFocus.get(); text != nullptr && text->isDescendantOf(&object)) m_textFocus = nullptr;
  SObject* focus = m_focusObject.get();
  SObject* keyFocus = m_keyFocus.get();
  const bool focusUnder = focus != nullptr && focus->isDescendantOf(&object);
  const bool keyFocusUnder = keyFocus != nullptr && keyFocus->isDescendantOf(&object);
  if (!focusUnder && !keyFocusUnder) return;
  if (!rectIsEmpty(m_focusRectBounds)) invalidateRect(m_focusRectBounds);
  rectSetEmpty(m_focusRectBounds);
  m_focusObject = nullptr;
  if (keyFocusUnder) {
    m_keyFocus = nullptr;
    rectSetEmpty(m_keyFocusRect);
  }
}

void DisplayList::invalidateObjectTree(SObject& object) {
  object.queueDrawnArea();
  for (SObject* child = object.firstChild(); child != nullptr;) {
    SObject* next = child->nextSibling();
    invalidateObjectTree(*child);
    child = next;
  }
}

void DisplayList::forgetTracked(SObject& object, bool leaving) {
  // A hidden field stays: it has no focus to take back, and keeping one
  // would let any later update of its variable pull the focus to it.
  if (leaving && m_textFocus.get() == &object) {
    // A field leaving with the text focus remembers it for the field that
    // may be placed again in its stead.
    SavedTextFocus saved;
    if (DisplayTextField* field = object.extra().textField; field != nullptr && field->saveTextFocus(saved)) {
      saved.character = object.m_character;
      m_savedTextFocus = std::move(saved);
    }
  }
  for (TrackedButton* record : {&m_focusButton, &m_pressedButton}) {
    if (record->object != nullptr && record->object->get() == &object) record->clear();
  }
}

void DisplayList::addCachedMatrixObject(SObject& object) {
  m_cachedMatrixObjects.add(Vxgc::GC::getGC(this)->getWeakRef(&object));
}

void DisplayList::removeCachedMatrixObject(SObject& object) {
  const std::uint32_t n = m_cachedMatrixObjects.length();
  for (std::uint32_t i = 0; i < n; ++i) {
    if (m_cachedMatrixObjects.get(i)->get() != &object) continue;
    for (std::uint32_t k = i; k + 1 < n; ++k) m_cachedMatrixObjects.set(k, m_cachedMatrixObjects.get(k + 1));
    m_cachedMatrixObjects.removeLast();
    return;
  }
}
