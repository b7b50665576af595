// older/natives/bitmap_data_natives.cpp
#include "older/natives/bitmap_data_natives.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "older/natives/clip_conversions.h"
#include "older/natives/native_arguments.h"
#include "older/natives/native_data_destructors.h"
#include "older/natives/older_bitmap_host.h"
#include "older/object/script_object.h"
#include "gc/arm_numeric.h"
#include "platform/host/shared_helpers.h"
#include "player/core/core_player.h"
#include "player/core/script_security_context.h"
#include "player/display/bitmap_capture.h"
#include "player/display/bitmap_data_ref.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/swf/bitmap_tags.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"
#include "render/bitmap/bitmap_copy.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "render/bitmap/bitmap_draw.h"
#include "render/bitmap/bitmap_pixel_ops.h"
#include "render/bitmap/bitmap_queries.h"
#include "render/filters/surface_filter.h"
#include "render/gpu/canvas.h"
#include "render/raster/color_transform_table.h"

// A named namespace: the unity build joins this file with others.
namespace older_bitmap_natives {

// surfaceOf compares against this tag before casting native data, and attachSurface writes it
// together with that data, so the tag and the type of the pointer must stay in step.
constexpr std::uint8_t kKindBitmap = 27;
// Rectangles and points are kept within +-2^29 so that sizes and offsets
// computed from them never overflow.
constexpr std::int32_t kCoordinateLimit = 1 << 29;
// Caps the octave count read from script, which also sizes the two offset arrays in
// perlinNoiseMethod.
constexpr std::int32_t kMaxPerlinOctaves = 30;
// The security trace's message of a refused draw: the player's URL access
// code for content the caller may not read.
constexpr std::int32_t kDrawRefusedMessage = 4;

// The kind test is what makes the cast valid, so null or an object of another kind gives null. The
// pointer is borrowed; code that goes on to run conversions must hold its own reference through
// SurfaceHold.
BitmapDataSurface* surfaceOf(const ScriptObjectBase* object) {
  if (object == nullptr || object->m_nativeKind != kKindBitmap) return nullptr;
  return static_cast<BitmapDataSurface*>(object->nativeData());
}

// One reference held for the length of a call whose conversions may run
// script that drops the others.
class SurfaceHold {
 public:
  SurfaceHold() = default;
  explicit SurfaceHold(BitmapDataSurface* surface) { reset(surface); }
  ~SurfaceHold() { reset(nullptr); }
  // Copying is forbidden because two holds would release the same single reference.
  SurfaceHold(const SurfaceHold&) = delete;
  SurfaceHold& operator=(const SurfaceHold&) = delete;
  // The new surface gains its reference before the old one loses its own, so resetting to the
  // surface already held cannot drop the count to zero in between. Null simply lets go of the
  // current one.
  void reset(BitmapDataSurface* surface) {
    if (surface != nullptr) surface->addRef(nullptr);
    if (m_surface != nullptr) m_surface->release(nullptr);
    m_surface = surface;
  }
  [[nodiscard]] BitmapDataSurface* get() const { return m_surface; }

 private:
  BitmapDataSurface* m_surface = nullptr;
};

// A surface whose canvas pixel code may address.
bool hasPixels(const BitmapDataSurface* surface) {
  return surface != nullptr && surface->canvas() != nullptr && surface->canvas()->isValid() && surface->isValid();
}

// Takes 64 bits so that callers can add or subtract coordinates first and clamp the exact sum. The
// difference of two limited values is at most 2^30, which still fits in 32 bits.
std::int32_t limited(std::int64_t v) {
  return std::int32_t(std::clamp<std::int64_t>(v, -kCoordinateLimit, kCoordinateLimit));
}

// The initialiser follows SRECT's field order, both x edges and then both y edges, as do the other
// braced rectangles here.
SRECT limitedRect(const SRECT& r) { return {limited(r.xmin), limited(r.xmax), limited(r.ymin), limited(r.ymax)}; }

// Writes out only on success, so on failure the caller must choose its own fallback or error code.
// The conversion may run script.
bool readRect(CorePlayer& player, const ScriptAtom& value, SRECT& out) {
  SRECT r;
  if (!readScriptRectangle(player, value, r)) return false;
  out = limitedRect(r);
  return true;
}

bool readPoint(CorePlayer& player, const ScriptAtom& value, SPOINT& out) {
  SPOINT p;
  if (!readScriptPoint(player, value, p)) return false;
  out = {limited(p.x), limited(p.y)};
  return true;
}

// Converts a script colour to the form the canvas stores. On a transparent surface alpha is first
// forced to full and then all four channels are scaled by the original alpha, which yields a
// premultiplied pixel. On an opaque surface alpha is just set to full: 0x80FF0000 becomes
// 0xFFFF0000.
std::uint32_t storedColor(const BitmapDataSurface* surface, std::uint32_t argb) {
  return surface->isTransparent() ? argbScale(argb | 0xFF000000u, argb >> 24) : argb | 0xFF000000u;
}

SRECT wholeRect(const BitmapDataSurface* surface) { return {0, surface->getWidth(), 0, surface->getHeight()}; }

// The destination of a copy: at the point, the source rectangle's size.
SRECT destinationArea(const SRECT& source, SPOINT at) {
  // A source spanning x 10 to 30 placed at x 5 covers 5 to 25. The sums are made in 64 bits and
  // clamped, so the result keeps to the same coordinate limit as its inputs.
  return {at.x, limited(std::int64_t(at.x) + source.xmax - source.xmin), at.y,
          limited(std::int64_t(at.y) + source.ymax - source.ymin)};
}

// Every filter kind lies in one contiguous range, and that range test is what justifies the cast.
// Callers turn the null result into their own error code.
SurfaceFilter* filterOf(const ScriptAtom& value) {
  ScriptObjectBase* object = value.unwrapped().object();
  if (object == nullptr || object->m_nativeKind < ScriptObjectBase::kKindFirstFilter ||
      object->m_nativeKind > ScriptObjectBase::kKindLastFilter)
    return nullptr;
  return static_cast<SurfaceFilter*>(object->nativeData());
}

// Whether the calling context may read the content of every object of the
// subtree: the content of an object is its timeline's movie's (the nearest
// timeline upward). A movie whose load ended at another origin than asked
// for, or a loaded movie without a context, is refused; so is one whose
// context the caller may not access. url receives the refused content's.
bool mayDrawContent(ScriptSecurityContext* caller, SObject& node, std::string& url) {
  // Climbs from the node itself to the nearest ancestor with a thread. If none exists, movie stays
  // null and only the children are checked.
  const SObject* timelineNode = &node;
  while (timelineNode != nullptr && timelineNode->thread() == nullptr) timelineNode = timelineNode->parent();
  ScriptPlayer* movie = timelineNode != nullptr ? timelineNode->thread()->m_player : nullptr;
  if (movie != nullptr) {
    ScriptSecurityContext* owner = movie->scriptSecurityContext();
    const bool foreignFinal = movie->m_finalUrlRecorded && !movie->m_finalUrlSameOrigin;
    // A missing context counts as unknown only for a movie that was loaded; one without a loader
    // passes this test.
    const bool unknown = owner == nullptr && movie->m_loader != nullptr;
    if (foreignFinal || unknown) {
      // The flag also selects which URL text is asked for, so the trace can name the address that
      // caused the refusal.
      url = movie->urlText(foreignFinal);
      if (url.empty()) url = "unknown URL";
      return false;
    }
    // The access code is asked for only when both contexts exist and differ, and 1 is the only
    // answer that admits the caller.
    if (owner != nullptr && caller != nullptr && owner != caller && caller->contentAccessCode(owner) != 1) {
      url = owner->url() != nullptr ? owner->url() : "unknown URL";
      return false;
    }
  }
  // Children may belong to other movies, so each subtree is checked in its own right. The first
  // refusal ends the walk and leaves its URL in url.
  for (SObject* child = node.m_firstChild; child != nullptr; child = child->m_nextSibling)
    if (!mayDrawContent(caller, *child, url)) return false;
  return true;
}

// The state of one call: the player, the record and the receiver's
// surface, held.
struct Call {
  CorePlayer& player;
  NativeCallInfo& info;
  ScriptObjectBase* self;
  // Borrowed: the SurfaceHold in dispatch keeps it alive for as long as the Call exists.
  BitmapDataSurface* surface;

  [[nodiscard]] std::int32_t argc() const { return info.argc; }
  // Does not check the index, so each method compares argc with its required count before reading,
  // and guards optional arguments one by one.
  [[nodiscard]] const ScriptAtom& arg(std::int32_t i) const { return info.argv[i]; }
  // The numeric conversions can run script, which may dispose bitmaps or drop references. Methods
  // therefore convert their arguments first and then test live() before touching pixels.
  [[nodiscard]] std::int32_t integer(std::int32_t i) const { return clipIntegerArgument(player, info.argv[i]); }
  [[nodiscard]] double number(std::int32_t i) const { return clipNumberArgument(player, info.argv[i]); }
  [[nodiscard]] bool boolean(std::int32_t i) const { return player.toBoolean(info.argv[i]); }
  void setInt(std::int32_t v) const { info.result.setInt(v, player); }
  // The receiver still has pixels after conversions that may have run
  // script (dispose).
  [[nodiscard]] bool live() const { return hasPixels(surface); }
};

// Arguments 0, 1 and 2: source bitmap, source rectangle, destination point.
// 0, or -2 without a source, -3 for an invalid one, -4 without a
// rectangle; an unreadable point is (0, 0).
std::int32_t readBitmapSourceArgs(Call& c, SurfaceHold& source, SRECT& rect, SPOINT& point) {
  // Reads three arguments without checking argc, so callers test their own minimum first. Passing
  // true gives the source its own canvas if it still shares a symbol's bitmap.
  BitmapDataSurface* s = valueToBitmapSurface(c.info, c.arg(0), true);
  if (s == nullptr) return -2;
  // Held before the rectangle and point are read, because those conversions can run script that
  // drops the last other reference. The caller owns the hold, so it lasts through the rest of the
  // call.
  source.reset(s);
  if (!s->isValid()) return -3;
  if (!readRect(c.player, c.arg(1), rect)) return -4;
  if (!readPoint(c.player, c.arg(2), point)) point = {0, 0};
  return 0;
}

// Attaches a surface (its one reference) to a new bitmap object.
void attachSurface(ScriptObjectBase* object, BitmapDataSurface* surface) {
  // Kind and data are set together because surfaceOf trusts the kind. From here the object's
  // destructor gives back the surface's reference, so the caller must not release it as well.
  object->m_nativeKind = kKindBitmap;
  object->setNativeData(surface, &releaseBitmapSurfaceData);
}

// A new bitmap object of the script's BitmapData class showing the
// surface (whose reference it takes over); the result is what the class
// made. Without a bitmap object the surface is released.
void newBitmapObject(NativeCallInfo& info, BitmapDataSurface* surface) {
  const ScriptAtom size[] = {ScriptAtom::fromWord(1 << 3), ScriptAtom::fromWord(1 << 3)};
  newScriptObjectOfClass(info, "sprax.display.BitmapData", size, 2);
  // Making the object runs the class's constructor, so a successful result already carries a small
  // surface of its own, which is swapped for the given one below.
  ScriptObjectBase* made = info.result.unwrapped().object();
  BitmapDataSurface* own = surfaceOf(made);
  // The reference was handed over to this function, so it has to be dropped here too or it would
  // leak.
  if (own == nullptr) {
    surface->release(nullptr);
    return;
  }
  // The new surface goes in before the old one is released, so the object never points at a
  // surface that may already be gone.
  made->setNativeData(surface, &releaseBitmapSurfaceData);
  own->release(nullptr);
}

// ---- construction ----

void construct(CorePlayer& player, NativeCallInfo& info, ScriptObjectBase* self) {
  // A plain call without construction does nothing. Every failure after this point clears
  // thisObject instead: too few arguments, no host, native data already present, or a surface that
  // did not become valid.
  if (info.isConstruct == 0) return;
  if (info.argc < 2) {
    info.thisObject = nullptr;
    return;
  }
  // All arguments are converted before the native data test below, because a conversion may run
  // script that attaches data to this very object.
  const std::int32_t width = clipIntegerArgument(player, info.argv[0]);
  const std::int32_t height = clipIntegerArgument(player, info.argv[1]);
  const bool transparent = info.argc >= 3 ? player.toBoolean(info.argv[2]) : true;
  // A missing fill means opaque white, and a missing transparency flag means transparent.
  const std::uint32_t fill = info.argc >= 4 ? std::uint32_t(clipIntegerArgument(player, info.argv[3])) : 0xFFFFFFFFu;
  BitmapSurfaceHost* host = olderBitmapSurfaceHost(player);
  // Another class's native data stays: replacing it would skip its own
  // destructor. A bitmap object keeps its surface.
  if (host == nullptr || self->nativeData() != nullptr) {
    info.thisObject = nullptr;
    return;
  }
  auto* surface = new BitmapDataSurface(host);
  // Sizes below 1, or refused by the content's version, leave it invalid.
  surface->init(width, height, transparent, fill);
  if (!surface->isValid()) {
    // The surface is not yet attached to any object, so its only reference must be released here.
    surface->release(nullptr);
    info.thisObject = nullptr;
    return;
  }
  attachSurface(self, surface);
}

void createFromSymbol(CorePlayer& player, NativeCallInfo& info, ScriptObjectBase* self) {
  if (info.argc < 1 || info.thread == nullptr || info.thread->m_player == nullptr) return;
  ArgumentText name(player, info.argv[0]);
  if (name.get() == nullptr) return;
  ScriptPlayer* movie = info.thread->m_player;
  // The name is looked up among the exports of the movie whose thread makes the call. An unknown
  // name or a symbol that is not a bitmap returns without touching the result.
  auto it = movie->m_exports.find(name.get());
  if (it == movie->m_exports.end() || it->second == nullptr || it->second->type != kCharBitmap) return;
  BitmapSurfaceHost* host = olderBitmapSurfaceHost(player);
  if (host == nullptr) return;
  SCharacter* character = it->second;
  // The surface starts out sharing the symbol's bitmap rather than owning pixels. It gets its own
  // when detachFromSymbol runs, which dispatch does ahead of the methods that need a canvas.
  BitmapSymbol symbol;
  symbol.bitmap = bitmapOfCharacter(*character);
  symbol.decoder = &movieBitmapDecoder();
  symbol.character = character;
  symbol.movie = character->player;
  auto* surface = new BitmapDataSurface(host);
  surface->initFromSymbol(symbol);
  if (!surface->isValid()) {
    surface->release(nullptr);
    return;
  }
  ScriptAtom made;
  // The object is made only once the surface is known to be valid, and until attachSurface each
  // early return must release the surface itself.
  made.setNewObject(player);
  ScriptObjectBase* object = made.object();
  if (object == nullptr) {
    surface->release(nullptr);
    return;
  }
  // The receiver here is the class and not a bitmap, so the new object takes its prototype from
  // the class's prototype member. Called on a subclass, this gives an object of that subclass.
  if (auto* cls = older_natives::modelObject(self)) {
    if (ScriptSlot* prototype = cls->findSlotByName("prototype")) {
      static_cast<ScriptObject*>(object)->setProto(prototype->m_value.get(), 0);
    }
  }
  attachSurface(object, surface);
  info.result = made;
}

// Builds a plain object, gives it the receiver's prototype and attaches a copied surface. On
// failure the result stays at the -1 that dispatch put there.
void clone(Call& c) {
  ScriptAtom made;
  made.setNewObject(c.player);
  ScriptObjectBase* object = made.object();
  if (object == nullptr) return;
  // Taking the receiver's own prototype, and not that of the built-in class, keeps a clone of a
  // subclass instance in the subclass.
  if (auto* self = older_natives::modelObject(c.self)) {
    if (ScriptSlot* proto = self->findSlot(c.player.m_name.proto, true))
      static_cast<ScriptObject*>(object)->setProto(proto->m_value.get(), 0);
  }
  auto* copy = new BitmapDataSurface(c.surface->host());
  copy->initFrom(c.surface);
  // A copy that did not become valid is released before anything is attached to the new object,
  // which is then simply dropped.
  if (!copy->isValid()) {
    copy->release(nullptr);
    return;
  }
  attachSurface(object, copy);
  c.info.result = made;
}

void dispose(Call& c) {
  // The size is read and the whole area invalidated while the surface still has its dimensions, so
  // dispose has to come last.
  const SRECT r = wholeRect(c.surface);
  c.surface->invalidateRect(r);
  c.surface->dispose();
}

// ---- pixels, fills and scrolling ----

void pixelMethods(Call& c, std::int32_t index) {
  // Several cases pair a colour-only method with a 32-bit one: 1 with 10, and 2 with 11. Too few
  // arguments return early and leave the result at -1.
  switch (index) {
    case 1:
    case 10: {
      if (c.argc() < 2) return;
      const std::int32_t x = c.integer(0), y = c.integer(1);
      const std::uint32_t v = c.surface->getPixel32(x, y);
      // Index 1 drops the alpha byte, so 0x80112233 reads as 0x112233. Index 10 keeps it, and the
      // result is signed: 0xFF000000 comes out as -16777216.
      return c.setInt(std::int32_t(index == 1 ? v & 0xFFFFFFu : v));
    }
    case 2:
    case 11: {
      if (c.argc() < 3) return;
      const std::int32_t x = c.integer(0), y = c.integer(1);
      const std::uint32_t color = std::uint32_t(c.integer(2));
      // If a conversion disposed the bitmap the write is skipped, yet the result is still 0,
      // unlike the fill and scroll cases, which leave -1.
      if (c.live()) {
        if (index == 2) {
          c.surface->setPixelRGB(x, y, color);
        } else {
          c.surface->setPixel32(x, y, color);
        }
      }
      return c.setInt(0);
    }
    case 3: {
      if (c.argc() < 2) return;
      SRECT r;
      if (!readRect(c.player, c.arg(0), r)) return;
      const std::uint32_t color = std::uint32_t(c.integer(1));
      if (!c.live()) return;
      // The canvas holds premultiplied pixels when transparent, so the script's colour is
      // converted to the stored form first.
      canvasFillRect(c.surface->canvas(), r, storedColor(c.surface, color));
      c.surface->invalidateRect(r);
      return c.setInt(0);
    }
    case 6: {
      if (c.argc() < 2) return;
      const std::int32_t dx = c.integer(0), dy = c.integer(1);
      if (!c.live()) return;
      c.surface->scroll(dx, dy);
      // Scrolling can move pixels anywhere in the bitmap, so the whole of it is invalidated.
      c.surface->invalidateRect(wholeRect(c.surface));
      return c.setInt(0);
    }
    case 12: {
      if (c.argc() < 3) return;
      const std::int32_t x = c.integer(0), y = c.integer(1);
      const std::uint32_t color = std::uint32_t(c.integer(2));
      // Zero is set up front and stands for nothing filled. It is replaced by 1 only when the fill
      // reports a non-empty changed area.
      c.setInt(0);
      if (!c.live()) return;
      // An opaque canvas takes the colour as it is.
      const std::uint32_t fill = c.surface->isTransparent() ? storedColor(c.surface, color) : color;
      SRECT changed;
      rectSetEmpty(changed);
      if (!canvasFloodFill(c.surface->canvas(), wholeRect(c.surface), x, y, fill, changed) || rectIsEmpty(changed))
        return;
      c.surface->invalidateRect(changed);
      return c.setInt(1);
    }
    case 13: {
      if (c.argc() < 2) return;
      const std::uint32_t mask = std::uint32_t(c.integer(0));
      std::uint32_t color = std::uint32_t(c.integer(1));
      const bool findColor = c.argc() >= 3 ? c.boolean(2) : true;
      if (!c.live()) return;
      // The search compares with pixels as they are stored, so on a transparent surface the colour
      // is premultiplied first. The mask is used as given.
      if (c.surface->isTransparent()) color = storedColor(c.surface, color);
      SRECT out;
      if (!canvasColorBounds(c.surface->canvas(), wholeRect(c.surface), mask, color, findColor, out)) return;
      // Edges are turned into position and size: x edges 2 and 5 give x 2 and width 3. When no
      // bounds are found, the return above leaves the result at -1.
      return newScriptRectangle(c.info, out.xmin, out.ymin, out.xmax - out.xmin, out.ymax - out.ymin);
    }
    default:
      return;
  }
}

// ---- copies and channels ----

void copyPixelsMethod(Call& c) {
  if (c.argc() < 3) return;
  SurfaceHold source;
  SRECT from;
  SPOINT to;
  if (const std::int32_t error = readBitmapSourceArgs(c, source, from, to)) return c.setInt(error);
  SurfaceHold alpha;
  SPOINT alphaAt = {0, 0};
  if (c.argc() >= 5) {
    // The alpha bitmap is optional, and a value that yields no surface leaves the hold empty. It
    // is held because the point and flag conversions that follow may run script.
    alpha.reset(valueToBitmapSurface(c.info, c.arg(3), true));
    if (!readPoint(c.player, c.arg(4), alphaAt)) alphaAt = {0, 0};
  }
  const bool mergeAlpha = c.argc() >= 6 ? c.boolean(5) : false;
  // Tested after the last conversion, since script run by any of them could have disposed either
  // bitmap.
  if (!c.live() || !hasPixels(source.get())) return;
  Canvas* alphaCanvas = nullptr;
  // An alpha bitmap that is empty or not in the premultiplied 32-bit format is ignored, and the
  // copy goes ahead without it.
  if (hasPixels(alpha.get()) && alpha.get()->getWidth() > 0 && alpha.get()->getHeight() > 0 &&
      alpha.get()->canvas()->pixelFormat == kCanvasArgb32Premultiplied)
    alphaCanvas = alpha.get()->canvas();
  // Copying within one bitmap forward in row order reads pixels it has
  // already written when the destination lies after the source in that
  // order (lower, or on the same row to the right) and the two rectangles
  // overlap: the source rectangle is copied aside first.
  Canvas* sourceCanvas = source.get()->canvas();
  std::unique_ptr<Canvas> aside;
  // Offsets and sizes are kept in 64 bits so that the negation and comparisons below cannot
  // overflow.
  const std::int64_t dx = std::int64_t(to.x) - from.xmin, dy = std::int64_t(to.y) - from.ymin;
  const std::int64_t width = std::int64_t(from.xmax) - from.xmin, height = std::int64_t(from.ymax) - from.ymin;
  const bool after = dy > 0 || (dy == 0 && dx > 0);
  // A negative dy needs no test because after already rules it out. With a 10 by 10 source, an
  // offset of (3, 2) overlaps and is copied aside, while (12, 2) does not, since 12 is not below
  // the width.
  const bool overlaps = dx < width && -dx < width && dy < height;
  if (source.get() == c.surface && after && overlaps && width > 0 && height > 0) {
    // Only the part inside the bitmap is read; what the clip takes off the
    // top and left moves the destination and the alpha point with it.
    SRECT inside = {std::max(from.xmin, 0), std::min(from.xmax, c.surface->getWidth()), std::max(from.ymin, 0),
                    std::min(from.ymax, c.surface->getHeight())};
    // With no source pixel inside the bitmap there is nothing to copy, which counts as success.
    if (inside.xmin >= inside.xmax || inside.ymin >= inside.ymax) return c.setInt(0);
    aside = copyCanvasAside(c.surface->host(), sourceCanvas, inside);
    if (aside == nullptr) return;
    // For a source starting at x -4 copied to x 10, inside starts at 0, the shift is 4 and the
    // destination becomes 14, so each pixel still lands where the unclipped copy would put it.
    const SPOINT shift = {inside.xmin - from.xmin, inside.ymin - from.ymin};
    to = {to.x + shift.x, to.y + shift.y};
    alphaAt = {alphaAt.x + shift.x, alphaAt.y + shift.y};
    // The copy made aside has its own origin at (0, 0), so the source rectangle is rebased to it
    // and keeps only the clipped size.
    from = {0, inside.xmax - inside.xmin, 0, inside.ymax - inside.ymin};
    sourceCanvas = aside.get();
  }
  // The alpha bitmap can also be the receiver, whose pixels this copy overwrites, so it is set
  // aside as well. Failure returns before anything is written. The holder is declared out here so
  // that its canvas lives until the copy is done.
  std::unique_ptr<Canvas> alphaAside;
  if (alphaCanvas != nullptr && alpha.get() == c.surface &&
      !setAlphaAside(c.surface->host(), alphaCanvas, alphaAt, std::int64_t(from.xmax) - from.xmin,
                     std::int64_t(from.ymax) - from.ymin, alphaAside))
    return;
  SRECT changed;
  rectSetEmpty(changed);
  // The view reads whichever canvas was chosen above, so aside must outlive it. The merge flag is
  // passed on inverted.
  BitmapBitsView view(sourceCanvas);
  (void)copyPixels(view, c.surface->canvas(), from, to, alphaCanvas, alphaCanvas != nullptr ? &alphaAt : nullptr,
                   !mergeAlpha, &changed);
  // Only the area copyPixels reports as changed is invalidated, and a copy that changed nothing
  // invalidates nothing.
  if (!rectIsEmpty(changed)) c.surface->invalidateRect(changed);
  c.setInt(0);
}

void thresholdMethod(Call& c) {
  if (c.argc() < 5) return;
  SurfaceHold source;
  SRECT from;
  SPOINT to;
  if (const std::int32_t error = readBitmapSourceArgs(c, source, from, to)) return c.setInt(error);
  // The position in this table is the operation code handed to the surface's threshold, so the
  // order of the entries must not change.
  static constexpr const char* kOperations[] = {"<", ">", "==", "!=", "<=", ">="};
  // An operation that matches no entry, or has no text, keeps code 0 and behaves as "<".
  std::int32_t code = 0;
  {
    ArgumentText operation(c.player, c.arg(3));
    for (std::int32_t i = 0; i < 6; ++i)
      if (operation.get() != nullptr && std::strcmp(operation.get(), kOperations[i]) == 0) code = i;
  }
  const std::uint32_t threshold = std::uint32_t(c.integer(4));
  std::uint32_t color = 0;
  if (c.argc() >= 6) {
    color = std::uint32_t(c.integer(5));
    // Content from SWF 9 on gives the colour premultiplied, whatever the
    // bitmaps' formats.
    if (c.player.getSwfVersion() >= 9) color = argbScale(color | 0xFF000000u, color >> 24);
  }
  // By default the mask keeps every bit, so whole pixels take part in the comparison.
  const std::uint32_t mask = c.argc() >= 7 ? std::uint32_t(c.integer(6)) : 0xFFFFFFFFu;
  const bool copySource = c.argc() >= 8 ? c.boolean(7) : false;
  if (!c.live() || !hasPixels(source.get())) return;
  const std::uint32_t count =
      source.get()->threshold(c.surface->canvas(), from, to, threshold, color, mask, code, copySource);
  // The whole destination area is invalidated, not just the pixels that passed the test.
  c.surface->invalidateRect(destinationArea(from, to));
  // The count is unsigned and can exceed the signed 32-bit range, so it is stored as a double.
  c.info.result.setDouble(double(count), c.player);
}

void pixelDissolveMethod(Call& c) {
  if (c.argc() < 5) return;
  SurfaceHold source;
  SRECT from;
  SPOINT to;
  if (const std::int32_t error = readBitmapSourceArgs(c, source, from, to)) return c.setInt(error);
  const std::int32_t seed = c.integer(3);
  const std::int32_t numPixels = c.integer(4);
  const std::uint32_t fill = c.argc() >= 6 ? std::uint32_t(c.integer(5)) : 0;
  if (!c.live() || !hasPixels(source.get())) return;
  // The value returned by the dissolve becomes the script's result, so it has to be kept until
  // after the invalidation.
  const std::int32_t next =
      canvasPixelDissolve(source.get()->canvas(), from, c.surface->canvas(), to, seed, std::uint32_t(numPixels), fill);
  c.surface->invalidateRect(destinationArea(from, to));
  c.setInt(next);
}

void paletteMapMethod(Call& c) {
  if (c.argc() < 4) return;
  SurfaceHold source;
  SRECT from;
  SPOINT to;
  if (const std::int32_t error = readBitmapSourceArgs(c, source, from, to)) return c.setInt(error);
  // One block holds four tables of 256 entries. It is sized once and never grows, so the pointers
  // collected in passed stay valid until the call at the end.
  std::vector<std::uint32_t> tables(4 * 256, 0);
  const std::uint32_t* passed[4] = {};
  for (std::int32_t k = 0; k < 4; ++k) {
    if (3 + k >= c.argc()) break;
    ScriptObject* array = older_natives::modelObject(c.arg(3 + k).unwrapped().object());
    // An argument without a script object behind it leaves its entry in passed null, which is
    // different from passing a table of zeros.
    if (array == nullptr) continue;
    // Converting elements can run script that drops the array, so it is held during the loop.
    older_natives::HeldObject hold(array);
    std::uint32_t* table = &tables[std::size_t(k) * 256];
    // The length is read once and capped at the table size. An array of 100 elements fills entries
    // 0 to 99 and leaves 100 to 255 at zero.
    const std::int32_t n = std::clamp(array->getLength(), 0, 256);
    for (std::int32_t i = 0; i < n; ++i) {
      ScriptAtom element;
      array->getElement(i, element);
      table[i] = std::uint32_t(clipIntegerArgument(c.player, element));
    }
    passed[k] = table;
  }
  if (!c.live() || !hasPixels(source.get())) return;
  source.get()->paletteMap(c.surface->canvas(), from, to, passed[0], passed[1], passed[2], passed[3]);
  c.surface->invalidateRect(destinationArea(from, to));
}

void mergeMethod(Call& c) {
  if (c.argc() < 6) return;
  SurfaceHold source;
  SRECT from;
  SPOINT to;
  if (const std::int32_t error = readBitmapSourceArgs(c, source, from, to)) return c.setInt(error);
  // Multipliers run from 0 to 256, so 300 becomes 256 and a negative number becomes 0. An omitted
  // alpha multiplier counts as 256.
  const auto multiplier = [&](std::int32_t i) { return std::uint32_t(std::clamp(c.integer(i), 0, 256)); };
  const std::uint32_t red = multiplier(3), green = multiplier(4), blue = multiplier(5);
  const std::uint32_t alpha = c.argc() >= 7 ? multiplier(6) : 256u;
  if (!c.live() || !hasPixels(source.get())) return;
  c.surface->merge(source.get()->canvas(), from, to, red, green, blue, alpha);
  c.surface->invalidateRect(destinationArea(from, to));
}

void copyChannelMethod(Call& c) {
  if (c.argc() < 5) return;
  SurfaceHold source;
  SRECT from;
  SPOINT to;
  if (const std::int32_t error = readBitmapSourceArgs(c, source, from, to)) return c.setInt(error);
  const std::uint32_t sourceChannel = std::uint32_t(c.integer(3));
  const std::uint32_t destinationChannel = std::uint32_t(c.integer(4));
  // The receiver is the destination and the first argument the source; both must still have pixels
  // once the channel numbers have been converted.
  if (!c.live() || !hasPixels(source.get())) return;
  c.surface->copyChannel(source.get()->canvas(), from, to, sourceChannel, destinationChannel);
  c.surface->invalidateRect(destinationArea(from, to));
}

void colorTransformMethod(Call& c) {
  if (c.argc() < 2) return;
  SRECT r;
  // This method works on the receiver alone, so its codes are its own: -2 for an unreadable
  // rectangle and -3 for an unreadable transform.
  if (!readRect(c.player, c.arg(0), r)) return c.setInt(-2);
  double values[8];
  if (!c.player.getColorTransformData(c.arg(1).unwrapped(), values)) return c.setInt(-3);
  if (!c.live()) return;
  colorTransformRect(c.surface->canvas(), r, colorTransformFromNumbers(values));
  c.surface->invalidateRect(r);
}

// ---- drawing, filters and noise ----

void drawMethod(Call& c) {
  if (c.argc() < 1) return;
  // Zero is set before any work, so each later return that sets no code of its own reports
  // success, including a receiver disposed by a conversion and an empty clip.
  c.setInt(0);
  // The source is asked for without its own pixels, so a bitmap still sharing a symbol can be
  // drawn without being detached. That is why it is later tested with isValid and not with
  // hasPixels.
  SurfaceHold source(valueToBitmapSurface(c.info, c.arg(0), false));
  SObject* node = source.get() == nullptr ? valueToDisplayObject(c.info, c.arg(0)) : nullptr;
  // A display object draws at the anti-alias factor of the display list
  // that shows it, a bitmap at 2.
  std::int32_t scale = 2;
  if (node != nullptr) {
    if (DisplayList* displayList = captureDisplayListOf(*node)) scale = displayList->antialias();
  }
  BitmapDrawTransform params;
  // The float identity first: the factors (times scale / 20) would lose
  // precision in the default fixed form.
  matrixSetIdentity(params.matrix, true);
  if (c.argc() < 2) {
    // Without a matrix argument only the scaling remains: factors of 0.1 at anti-alias 2 and 0.2
    // at 4.
    matrixSetValues(params.matrix, scale / 20.0, 0, 0, scale / 20.0, 0, 0);
  } else if (!readScriptMatrix(c.player, c.arg(1), params.matrix, scale)) {
    return c.setInt(-4);
  }
  if (c.argc() >= 3) {
    // Preset to the identity because the outcome of the conversion below is ignored.
    double values[8] = {1, 0, 1, 0, 1, 0, 1, 0};
    static_cast<void>(c.player.getColorTransformData(c.arg(2).unwrapped(), values));
    params.colorTransform = colorTransformFromNumbers(values);
  }
  // params keeps only a pointer to this list, so it must live in this scope until the drawing
  // calls have finished.
  ClipLayerList layers{};
  if (c.argc() >= 4) {
    std::uint8_t mode = 1;
    // Mode 1 is also the default and needs no layer, so the list is passed on only for another
    // mode that was parsed.
    if (parseBlendMode(c.player, c.arg(3), mode) && mode != 1) {
      layers.count = 1;
      layers.blendModes[0] = mode;
      params.layers = &layers;
    }
  }
  SRECT clip = wholeRect(c.surface);
  if (c.argc() >= 5) {
    SRECT given;
    // An unreadable clip rectangle is treated like an omitted one, and the whole bitmap stays the
    // clip.
    if (readRect(c.player, c.arg(4), given)) clip = given;
  }
  const bool smoothing = c.argc() >= 6 ? c.boolean(5) : false;
  if (!c.live()) return;
  if (source.get() != nullptr) {
    if (!source.get()->isValid()) return c.setInt(-3);
    c.surface->drawBitmap(source.get(), params, clip, smoothing, scale);
    return;
  }
  // The conversions may have removed the object: it is found again.
  node = valueToDisplayObject(c.info, c.arg(0));
  if (node == nullptr) return c.setInt(-2);
  ScriptSecurityContext* caller = c.player.m_currentSecurityContext;
  std::string refusedURL;
  // Checked after the last argument conversion and right before the capture, so script run by a
  // conversion cannot change the tree between the check and the drawing. Keep new conversions
  // above this point.
  if (!mayDrawContent(caller, *node, refusedURL)) {
    const char* callerURL = caller != nullptr && caller->url() != nullptr ? caller->url() : "";
    c.player.traceSecurityEvent(refusedURL.c_str(), callerURL, kDrawRefusedMessage);
    return c.setInt(-5);
  }
  // The capture and the invalidation both use the clip cut to the bitmap. If nothing is left, the
  // method ends with 0 and draws nothing.
  const SRECT inside = {std::max(clip.xmin, 0), std::min(clip.xmax, c.surface->getWidth()), std::max(clip.ymin, 0),
                        std::min(clip.ymax, c.surface->getHeight())};
  if (inside.xmin >= inside.xmax || inside.ymin >= inside.ymax) return;
  captureDisplayObject(*node, c.surface->canvas(), params.matrix, params.colorTransform, params.layers, inside, scale,
                       smoothing);
  c.surface->invalidateRect(inside);
}

void applyFilterMethod(Call& c) {
  if (c.argc() < 4) return;
  SurfaceHold source;
  SRECT from;
  SPOINT to;
  if (const std::int32_t error = readBitmapSourceArgs(c, source, from, to)) return c.setInt(error);
  // Borrowed from the argument's object without taking a reference, and fetched after the
  // rectangle and point conversions. A conversion added between here and apply could leave it
  // stale.
  SurfaceFilter* filter = filterOf(c.arg(3));
  if (filter == nullptr) return c.setInt(-5);
  if (!c.live() || !hasPixels(source.get())) return;
  const SRECT bounds = wholeRect(source.get());
  const FilterScale scale;
  SRECT out;
  filter->outputBounds(bounds, from, out, 1, scale);
  const bool empty = rectIsEmpty(out);
  // The output lies its margins from the destination point; the engine
  // takes the target in source terms, where it lies that far once more.
  const std::int64_t dx = empty ? 0 : std::int64_t(out.xmin) - from.xmin;
  const std::int64_t dy = empty ? 0 : std::int64_t(out.ymin) - from.ymin;
  const std::int64_t width = empty ? 0 : std::int64_t(out.xmax) - out.xmin;
  const std::int64_t height = empty ? 0 : std::int64_t(out.ymax) - out.ymin;
  const SRECT dest = {limited(to.x + dx), limited(to.x + dx + width), limited(to.y + dy), limited(to.y + dy + height)};
  const SRECT target = {limited(dest.xmin + dx), limited(dest.xmax + dx), limited(dest.ymin + dy),
                        limited(dest.ymax + dy)};
  if (!filter->apply(source.get()->canvas(), from, c.surface->canvas(), target, bounds, scale)) return c.setInt(-6);
  // The pixels change in dest; target only exists to express that place to the filter.
  c.surface->invalidateRect(dest);
  c.setInt(0);
}

// Needs only the bitmap's size, not its pixels, so dispatch lets it run on a surface that still
// shares a symbol. An unreadable rectangle leaves -1 and a missing filter gives -2.
void generateFilterRectMethod(Call& c) {
  if (c.argc() < 2) return;
  SRECT r;
  if (!readRect(c.player, c.arg(0), r)) return;
  SurfaceFilter* filter = filterOf(c.arg(1));
  if (filter == nullptr) return c.setInt(-2);
  const SRECT whole = wholeRect(c.surface);
  SRECT inside = {std::max(r.xmin, 0), std::min(r.xmax, whole.xmax), std::max(r.ymin, 0), std::min(r.ymax, whole.ymax)};
  // A rectangle wholly outside the bitmap comes out with its edges crossed, so it is made properly
  // empty before the filter sees it.
  if (inside.xmin >= inside.xmax || inside.ymin >= inside.ymax) rectSetEmpty(inside);
  SRECT out;
  filter->outputBounds(whole, inside, out, 1, FilterScale{});
  // An empty output is reported as a rectangle of zeros, whatever position its edges had.
  if (rectIsEmpty(out)) return newScriptRectangle(c.info, 0, 0, 0, 0);
  newScriptRectangle(c.info, out.xmin, out.ymin, out.xmax - out.xmin, out.ymax - out.ymin);
}

void noiseMethod(Call& c) {
  if (c.argc() < 1) return;
  const std::int32_t seed = c.integer(0);
  const std::int32_t low = c.argc() >= 2 ? std::clamp(c.integer(1), 0, 255) : 0;
  // The lower bound here is low, not 0, so the range can never be inverted: low 200 with high 100
  // gives 200 for both.
  const std::int32_t high = c.argc() >= 3 ? std::clamp(c.integer(2), low, 255) : 255;
  const std::uint32_t channels = c.argc() >= 4 ? std::uint32_t(c.integer(3)) : 7u;
  const bool grayScale = c.argc() >= 5 ? c.boolean(4) : false;
  if (!c.live()) return;
  const SRECT whole = wholeRect(c.surface);
  c.surface->noise(whole, seed, std::uint32_t(low), std::uint32_t(high), channels, grayScale);
  c.surface->invalidateRect(whole);
  c.setInt(0);
}

void perlinNoiseMethod(Call& c) {
  if (c.argc() < 6) return;
  const double baseX = c.number(0), baseY = c.number(1);
  // Clamped before the offset arrays are sized from it, so a negative count becomes 0 and
  // allocation stays bounded.
  const std::int32_t octaves = std::clamp(c.integer(2), 0, kMaxPerlinOctaves);
  const std::int32_t seed = c.integer(3);
  const bool stitch = c.boolean(4), fractalNoise = c.boolean(5);
  const std::uint32_t channels = c.argc() >= 7 ? std::uint32_t(c.integer(6)) : 7u;
  const bool grayScale = c.argc() >= 8 ? c.boolean(7) : false;
  // One entry more than the octave count keeps the vectors non-empty, so data() points at a real
  // element even with zero octaves.
  std::vector<double> offsetsX(std::size_t(octaves) + 1, 0.0), offsetsY(std::size_t(octaves) + 1, 0.0);
  // Leaves out untouched when the object or the member is missing, so the caller's zero stands as
  // the default.
  const auto memberNumber = [&](const ScriptAtom& object, const char* name, double& out) {
    auto* model = older_natives::modelObject(object.unwrapped().object());
    ScriptSlot* slot = model != nullptr ? model->findSlotByName(name) : nullptr;
    if (slot != nullptr) out = clipNumberArgument(c.player, slot->m_value.get());
  };
  if (c.argc() >= 9 && c.arg(8).unwrapped().object() != nullptr) {
    const ScriptAtom offsets = c.arg(8);
    // A single object with its own x and y gives the same offset to every octave: with 3 octaves
    // entries 0 to 2 are filled and the spare one stays zero. Anything else is read as an array
    // with one point per octave.
    if (hasOwnMember(offsets, "x") && hasOwnMember(offsets, "y")) {
      double x = 0, y = 0;
      memberNumber(offsets, "x", x);
      memberNumber(offsets, "y", y);
      std::fill(offsetsX.begin(), offsetsX.begin() + octaves, x);
      std::fill(offsetsY.begin(), offsetsY.begin() + octaves, y);
    } else if (ScriptObject* array = older_natives::modelObject(offsets.unwrapped().object())) {
      older_natives::HeldObject hold(array);
      // Points beyond the octave count are ignored, and octaves beyond the array's length keep a
      // zero offset.
      const std::int32_t n = std::clamp(array->getLength(), 0, octaves);
      for (std::int32_t i = 0; i < n; ++i) {
        ScriptAtom element;
        array->getElement(i, element);
        // An element that is not an object is skipped, and the octave at its index keeps the zero
        // offset.
        if (element.unwrapped().object() == nullptr) continue;
        memberNumber(element, "x", offsetsX[std::size_t(i)]);
        memberNumber(element, "y", offsetsY[std::size_t(i)]);
      }
    }
  }
  if (!c.live()) return;
  const SRECT whole = wholeRect(c.surface);
  // On failure nothing is invalidated and the result stays at -1.
  if (!c.surface->perlinNoise(whole, baseX, baseY, octaves, seed, stitch, fractalNoise, channels, grayScale,
                              offsetsX.data(), offsetsY.data()))
    return;
  c.surface->invalidateRect(whole);
  c.setInt(0);
}

// ---- hit tests and comparison ----

void hitTestMethod(Call& c) {
  if (c.argc() < 3) return;
  SPOINT first;
  // Each unusable argument has its own code: -2 for the first point, -3 for the second object and
  // -4 for the second bitmap's point.
  if (!readPoint(c.player, c.arg(0), first)) return c.setInt(-2);
  const std::uint32_t t1 = std::uint32_t(std::clamp(c.integer(1), 0, 255));
  const ScriptAtom second = c.arg(2);
  SRECT rect;
  SPOINT point;
  // The rectangle is tried first because a rectangle object can also be read as a point, and would
  // then be tested at its corner only. The width and height members tell the two apart.
  const bool isRect = hasOwnMember(second, "width") && hasOwnMember(second, "height") &&
                      readRect(c.player, second, rect);
  const bool isPoint = !isRect && readPoint(c.player, second, point);
  SurfaceHold other;
  SPOINT otherAt = {0, 0};
  std::uint32_t t2 = 1;
  if (!isRect && !isPoint) {
    other.reset(valueToBitmapSurface(c.info, second, true));
    // Reached only when the value is neither a rectangle nor a point, so it has to be a bitmap.
    if (other.get() == nullptr || !other.get()->isValid()) return c.setInt(-3);
    // Only a point that was given but cannot be read is an error; an omitted one leaves the second
    // bitmap at (0, 0).
    if (c.argc() >= 4 && !readPoint(c.player, c.arg(3), otherAt)) return c.setInt(-4);
    if (c.argc() >= 5) t2 = std::uint32_t(std::clamp(c.integer(4), 0, 255));
  }
  if (!c.live()) return;
  bool hit;
  if (isRect) {
    hit = c.surface->hitTestRect(t1, first, rect);
  } else if (isPoint) {
    hit = c.surface->hitTestPoint(t1, first, point);
  } else {
    // Tested again because reading the second point and threshold may have run script that
    // disposed the other bitmap.
    if (!hasPixels(other.get())) return c.setInt(-3);
    hit = c.surface->hitTestBitmap(t1, first, *other.get(), otherAt, t2);
  }
  c.info.result = ScriptAtom(hit);
}

void compareMethod(Call& c) {
  if (c.argc() < 1) return;
  SurfaceHold other(valueToBitmapSurface(c.info, c.arg(0), true));
  if (!hasPixels(other.get())) return c.setInt(-2);
  // Bitmaps of different size are not compared: a differing width gives -3, and a differing height
  // -4 once the widths match.
  if (other.get()->getWidth() != c.surface->getWidth()) return c.setInt(-3);
  if (other.get()->getHeight() != c.surface->getHeight()) return c.setInt(-4);
  BitmapDataSurface* difference = c.surface->compare(*other.get());
  // No difference surface means the bitmaps are equal, reported as 0. Otherwise newBitmapObject
  // takes over the reference to the surface, so it is not released here.
  if (difference == nullptr) return c.setInt(0);
  newBitmapObject(c.info, difference);
}

// Expects the checks of dispatch to have passed. An index without a case falls through and leaves
// the result at -1.
void method(Call& c, std::int32_t index) {
  switch (index) {
    case 1: case 2: case 3: case 6: case 10: case 11: case 12: case 13: return pixelMethods(c, index);
    case 4: return copyPixelsMethod(c);
    case 5: return applyFilterMethod(c);
    case 7: return thresholdMethod(c);
    case 8: return drawMethod(c);
    case 9: return pixelDissolveMethod(c);
    case 14: return perlinNoiseMethod(c);
    case 15: return colorTransformMethod(c);
    case 16: return hitTestMethod(c);
    case 17: return paletteMapMethod(c);
    case 18: return mergeMethod(c);
    case 19: return noiseMethod(c);
    case 20: return copyChannelMethod(c);
    case 21: return clone(c);
    case 22: return dispose(c);
    case 23: return generateFilterRectMethod(c);
    case 24: return compareMethod(c);
    case 100: return c.setInt(c.surface->getWidth());
    case 102: return c.setInt(c.surface->getHeight());
    case 104: return newScriptRectangle(c.info, 0, 0, c.surface->getWidth(), c.surface->getHeight());
    case 106: c.info.result = ScriptAtom(c.surface->isTransparent()); return;
    default: return;
  }
}

// Every native call enters here. It separates the two calls that make bitmaps from those that work
// on one, sets the default result, finds the receiver's surface, gives it its own pixels when the
// method needs them, and holds it while the method runs.
void dispatch(NativeCallInfo& info) {
  CorePlayer* player = callPlayer(info);
  ScriptObjectBase* self = info.thisObject;
  if (player == nullptr || self == nullptr) return;
  const std::int32_t index = info.methodIndex;
  // These two are taken out before the surface lookup because their receiver has no surface yet:
  // one gets the class, the other the object under construction. They also skip the -1 default.
  if (index == 40) return createFromSymbol(*player, info, self);
  if (index == 0) return construct(*player, info, self);
  // The default for every method on a bitmap. It remains when arguments are missing, when the
  // receiver has no usable surface, and when a method sets no result itself.
  info.result.setInt(-1, *player);
  // Disposal, the filter rectangle, width, height and the bounding rectangle get by with the size
  // alone. Leaving them out avoids giving a shared symbol its own pixels just to answer such a
  // question.
  const bool ownPixels = index != 22 && index != 23 && index != 100 && index != 102 && index != 104;
  BitmapDataSurface* surface = surfaceOf(self);
  if (surface == nullptr) return;
  if (ownPixels) surface->detachFromSymbol();
  // With neither a canvas nor a symbol bitmap there is nothing to work on, and the script sees -1.
  if (surface->canvas() == nullptr && surface->symbolBitmap() == nullptr) return;
  // Pixel methods need a canvas; the size and disposal work on a shared
  // symbol too.
  if (ownPixels && surface->canvas() == nullptr) return;
  // Declared before the Call so that it is released after it; script run by the method may drop
  // the object's own reference.
  SurfaceHold hold(surface);
  Call c{*player, info, self, surface};
  method(c, index);
}

}  // namespace older_bitmap_natives

void bitmapDataNative(NativeCallInfo& call) { older_bitmap_natives::dispatch(call); }

// Accepts a bitmap object, or a value that resolves to a display object showing bitmap data;
// everything else gives null. No reference is added, so a caller that goes on to convert arguments
// should hold the result. The last parameter asks for the surface to be detached from its symbol,
// for callers that will read or write its canvas.
BitmapDataSurface* valueToBitmapSurface(NativeCallInfo& call, const ScriptAtom& value, bool ownPixels) {
  const ScriptAtom v = value.unwrapped();
  BitmapDataSurface* surface = nullptr;
  if (v.kind() == ScriptAtom::kObject) {
    // A script object is judged by its kind alone; the display object lookup is tried only for
    // values of other kinds.
    surface = older_bitmap_natives::surfaceOf(v.object());
  } else if (SObject* node = valueToDisplayObject(call, v)) {
    if (BitmapDataRef* ref = bitmapDataRefOf(*node)) surface = ref->surface();
  }
  if (surface != nullptr && ownPixels) surface->detachFromSymbol();
  return surface;
}

// Takes over the caller's reference whether or not an object could be made, so the caller must not
// release the surface afterwards.
void newScriptBitmapData(NativeCallInfo& call, BitmapDataSurface* surface) {
  older_bitmap_natives::newBitmapObject(call, surface);
}
