// api/display/bitmap_data_draw.cpp: BitmapData.draw: a bitmap or a display
// subtree drawn into a script bitmap, and the test that the calling code
// may read every object of the subtree.
#include "api/display/bitmap_data_draw.h"

#include <string>

#include "api/display/bitmap_data_object.h"
#include "api/display/display_object.h"
#include "api/display/geom/geometry_objects.h"
#include "gc/arm_numeric.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_movie.h"
#include "player/core/script_security_context.h"
#include "player/display/bitmap_capture.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "render/bitmap/bitmap_draw.h"
#include "render/raster/color_transform_table.h"

namespace zemplar {

namespace {

// The number blendModeFromString gives "normal".
constexpr std::int32_t kNormalBlendMode = 1;

// Whose content a node shows. A movie whose completed load ended at an
// address of another origin than the one asked for cannot be read (its
// final URL names it): its context was made for the address asked for and
// does not vouch for what arrived. The check holds after the load's stream
// is gone. A movie a Loader brought in is otherwise its own context's
// content; one that records no context cannot be read (its URL, or
// "unknown URL", names it): until the loader says where it came from
// nothing can vouch for it. Any other node is its display object's
// context's, else its timeline movie's; a node of neither is not checked.
struct ContentOwner {
  ScriptSecurityContext* context = nullptr;
  bool unknown = false;  // refused: no context to ask
  std::string url;       // the refused content's URL when unknown
};

ContentOwner contentOwnerOf(SObject& node) {
  ContentOwner owner;
  ScriptThread* thread = node.thread();
  ScriptPlayer* movie = thread != nullptr ? thread->m_player : nullptr;
  // An object script made has no timeline of its own: inside a movie's tree
  // it is that movie's content, and is judged by the movie's final URL too.
  const SObject* timelineNode = &node;
  while (timelineNode != nullptr && timelineNode->thread() == nullptr) timelineNode = timelineNode->parent();
  ScriptPlayer* timelineMovie = timelineNode != nullptr ? timelineNode->thread()->m_player : nullptr;
  if (timelineMovie != nullptr && timelineMovie->m_finalUrlRecorded && !timelineMovie->m_finalUrlSameOrigin) {
    owner.unknown = true;
    owner.url = timelineMovie->m_finalUrl.text.empty() ? "unknown URL" : timelineMovie->m_finalUrl.text;
    return owner;
  }
  if (movie != nullptr && movie->m_loader != nullptr) {
    owner.context = movie->scriptSecurityContext();
    if (owner.context == nullptr) {
      owner.unknown = true;
      const std::string& url = movie->urlText(false);
      owner.url = url.empty() ? "unknown URL" : url;
    }
    return owner;
  }
  if (DisplayObject* object = DisplayObject::of(&node)) {
    if (object->securityContext() != nullptr) {
      owner.context = object->securityContext();
      return owner;
    }
  }
  if (movie != nullptr) owner.context = movie->scriptSecurityContext();
  return owner;
}

// The draw matrix for a rasteriser of factor s: the script matrix (or the
// identity) with its translation in twips, its factors times s / 20 and its
// translation times s / 20 in integers, truncated.
MATRIX drawMatrixOf(const MatrixObject* matrix, std::int32_t s) {
  MATRIX m;
  matrixSetIdentity(m, true);
  double a = 1, b = 0, c = 0, d = 1;
  std::int64_t tx = 0, ty = 0;
  if (matrix != nullptr) {
    const auto& v = matrix->m_slots;
    a = v.a;
    b = v.b;
    c = v.c;
    d = v.d;
    tx = vmpi::armToInt32(v.tx * 20.0);
    ty = vmpi::armToInt32(v.ty * 20.0);
  }
  const double scale = double(s) / 20.0;
  m.form = kMatrixFloat;
  m._fp = {float(a * scale), float(b * scale), float(c * scale), float(d * scale)};
  m.tx = std::int32_t(tx * s / 20);
  m.ty = std::int32_t(ty * s / 20);
  return m;
}

}  // namespace

std::int32_t checkDrawAccess(ScriptSecurityContext* caller, SObject& node, DrawAccessRefusal& refusal) {
  std::int32_t checked = 1;
  const ContentOwner owner = contentOwnerOf(node);
  if (owner.unknown) {
    refusal.kind = kDrawAccessRefused;
    refusal.context = caller;
    refusal.url = owner.url;
    return -1;
  }
  if (owner.context != nullptr && caller != nullptr && owner.context != caller) {
    const std::int32_t code = caller->contentAccessCode(owner.context);
    if (code != 1) {
      refusal.kind = code;
      refusal.context = caller;
      refusal.url = owner.context->url() != nullptr ? owner.context->url() : "unknown URL";
      return -1;
    }
  }
  for (SObject* child = node.m_firstChild; child != nullptr; child = child->m_nextSibling) {
    const std::int32_t below = checkDrawAccess(caller, *child, refusal);
    if (below < 0) return -1;
    checked += below;
  }
  return checked;
}

void BitmapDataObject::draw(ScriptObject* source, MatrixObject* matrix, ColorTransformObject* colorTransform,
                            String* blendMode, RectangleObject* clipRect, bool smoothing) {
  BitmapDataSurface* surface = checkValid(true);
  PlayerToplevel* toplevel = playerToplevel();
  PlayerDudCore* core = playerCore();
  const Atom value = source != nullptr ? source->toAtom() : atom::kNullObject;
  BitmapDataSurface* sourceSurface = nullptr;
  SObject* node = nullptr;
  if (source != nullptr && toplevel->isBitmapData(value)) {
    sourceSurface = toplevel->getBitmapDataSurface(value);
  } else if (source != nullptr && toplevel->isDisplayObject(value)) {
    node = static_cast<DisplayObject*>(source)->node();
  } else {
    core->throwPlayerError(toplevel->argumentErrorClass(), 2005, core->newStringLatin1("0"),
                           core->newStringLatin1("IBitmapDrawable"));
  }
  // A display object draws at the anti-alias factor of the display list
  // that shows it, a bitmap at 2.
  std::int32_t s = 2;
  if (sourceSurface == nullptr && node != nullptr) {
    if (DisplayList* displayList = captureDisplayListOf(*node)) s = displayList->antialias();
  }
  BitmapDrawTransform params;
  params.matrix = drawMatrixOf(matrix, s);
  if (colorTransform != nullptr) params.colorTransform = colorTransformOf(colorTransform);
  // A blend mode other than "normal" composites the drawing as one layer;
  // "normal" draws exactly as no blend mode.
  ClipLayerList layers{};
  if (blendMode != nullptr) {
    const std::int32_t mode = toplevel->blendModeFromString(blendMode);
    if (mode != kNormalBlendMode) {
      layers.count = 1;
      layers.blendModes[0] = std::uint8_t(mode);
      params.layers = &layers;
    }
  }
  const SRECT clip = clipRect != nullptr ? intRectOf(clipRect) : surfaceRect(surface);

  if (sourceSurface != nullptr) {
    surface->drawBitmap(sourceSurface, params, clip, smoothing, s);
    return;
  }
  if (node == nullptr) return;
  DrawAccessRefusal refusal;
  ScriptSecurityContext* caller = toplevel->getCurrentSecurityContext();
  if (checkDrawAccess(caller, *node, refusal) < 0) {
    const char* callerURL = caller != nullptr ? caller->url() : nullptr;
    toplevel->throwURLAccessError(refusal.kind, "BitmapData.draw", callerURL, refusal.url.c_str());
    // A refusal code without a message of its own (a context's override
    // value) still refuses: the content is never drawn.
    toplevel->throwURLAccessError(kDrawAccessRefused, "BitmapData.draw", callerURL, refusal.url.c_str());
  }
  const SRECT inside = {std::max(clip.xmin, 0), std::min(clip.xmax, surface->getWidth()), std::max(clip.ymin, 0),
                        std::min(clip.ymax, surface->getHeight())};
  if (inside.xmin >= inside.xmax || inside.ymin >= inside.ymax) return;
  captureDisplayObject(*node, surface->canvas(), params.matrix, params.colorTransform, params.layers, inside, s,
                       smoothing);
  invalidate(inside);
}

}  // namespace zemplar
