// The glyph core's rendering on arbitrary outlines and render parameters:
// path data (up to 16,384 elements when the input tiles a short outline, so
// that outlines past the hinters' element limit are reached) goes through
// prepareOutline and placeGlyph, and the placement's render parameters (or
// a size of the input's choosing, up to 1,024 x 1,024) through
// renderGlyphBitmap into a bitmap of its own allocation, so the
// sanitizers see any write outside it; sampleDistanceField samples the same
// outline on a grid of up to 1,024 x 1,024. Invariants that trap: the
// cutoffs come back bit for bit, kinds without a coverage form leave the
// bitmap cleared, signed distances of filled outlines stay within 128
// pixels, and a cached placement repeats an unrotated one. Inputs whose
// flattened outline times grid size passes a work budget skip the render
// (the distance bands cost up to one grid per segment), so every input
// runs in bounded time.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/glyph_fuzz_input.h"
#include "text/quillet/core/cached_placement.h"
#include "text/quillet/core/core_context.h"
#include "text/quillet/core/device_outline.h"
#include "text/quillet/core/fixed_point.h"
#include "text/quillet/core/glyph_cache.h"
#include "text/quillet/core/glyph_placement.h"
#include "text/quillet/core/glyph_render.h"
#include "text/quillet/core/normalising_transform.h"
#include "text/quillet/core/prepared_outline.h"

namespace {

using namespace quillet;
using glyph_fuzz::FuzzBytes;

constexpr std::uint64_t kWorkBudget = std::uint64_t(1) << 25;  // segments x samples
constexpr std::uint32_t kMaxSide = 1024;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

std::uint32_t side(FuzzBytes& in) { return std::uint32_t(std::uint16_t(in.i16())) % (kMaxSide + 1); }

// Elements of the device outline params would give, as a measure of work.
std::uint64_t flattenedCount(CoreContext* context, const PreparedOutline* outline, const RenderParams& params) {
  DeviceOutline* device = buildDeviceOutline(context, outline, params);
  const std::uint64_t count = device != nullptr ? std::uint64_t(device->count) : 0;
  releaseDeviceOutline(context, device);
  return count;
}

bool allZero(const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// The placement record keeps its values as floats, which hold a 16.16
// value exactly only below 256.0; the cached placement repeats the fresh one
// when every value it reads from the record came through whole.
bool recordIsExact(const GlyphPlacement& p) {
  for (float v : {p.hintX, p.hintY, p.originX, p.originY, p.scaleX, p.scaleY, p.snapScaleY}) {
    if (!(v > -256.0f && v < 256.0f)) return false;
  }
  return true;
}

void checkCachedPlacement(const GlyphRequest& request, const GlyphBounds& fresh, const GlyphAdjustment& adjustment,
                          const GlyphPlacement& placement, bool halfPixel) {
  if (!recordIsExact(placement)) return;
  GlyphBounds cached = fresh;
  GlyphAdjustment again;
  std::memset(&again, 0x5A, sizeof again);
  placeCachedGlyph(nullptr, request, placement, cached, again, halfPixel);
  check(cached.x == fresh.x && cached.y == fresh.y && cached.phase == fresh.phase);
  check(std::memcmp(&again, &adjustment, sizeof again) == 0);
}

void render(CoreContext* context, const PreparedOutline* outline, RenderParams& params, std::uint32_t width,
            std::uint32_t height, bool mismatchedBitmap) {
  const std::int32_t kind = params.kind;
  const std::uint64_t perPixel = kind >= 1 && kind <= 4 ? 3 : 1;
  const std::uint64_t samples = std::uint64_t(width) * height * perPixel;
  if (outline != nullptr && (flattenedCount(context, outline, params) + 1) * samples > kWorkBudget) return;

  const std::int32_t bitmapKind = (kind == 0) != mismatchedBitmap ? 0 : 1;
  GlyphBitmap* bitmap = createGlyphBitmap(context, bitmapKind, width, height, 12);
  const std::size_t bytes = std::size_t(width) * height * (bitmapKind == 0 ? 1 : 4);
  std::memset(bitmap->pixels, 0xA5, bytes);
  const RenderParams before = params;
  renderGlyphBitmap(context, outline, params, *bitmap);
  check(std::memcmp(&before, &params, sizeof params) == 0);
  const bool written = kind == 0 || (kind == 1 && bitmapKind != 0);
  if (width != 0 && height != 0 && (!written || outline == nullptr)) check(allZero(bitmap->pixels, bytes));

  // Keep it in a small cache for a while.
  GlyphCache* cache = createGlyphCache(context, {4096, 4, kBitmapCache, 2, 2});
  const std::uint32_t key[2] = {width, height};
  bool found = false;
  void* slot = glyphCacheLookup(context, cache, key, true, found, 1);
  check(!found);
  if (glyphCacheInsert(context, cache, static_cast<GlyphCacheSlot>(slot), key, bitmap, 1) == 0) {
    ++bitmap->refCount;
    check(glyphCacheLookup(context, cache, key, true, found, 2) == bitmap && found);
    glyphCacheExpire(context, cache, 1);
    destroyGlyphCache(context, cache);
  } else {
    check(glyphCacheValueSize(context, cache, bitmap) + cache->nodeSize > cache->budget);
    destroyGlyphCache(context, cache);
    freeGlyphBitmap(context, bitmap);
  }
}

void sample(CoreContext* context, const PreparedOutline* outline, float spread, std::uint32_t w, std::uint32_t h) {
  const std::uint64_t n = std::uint64_t(w) * h;
  if (outline != nullptr && n != 0) {
    RenderParams params{};
    params.a = params.d = toFloat(std::int32_t(std::min(w, h)) << 16);
    if ((flattenedCount(context, outline, params) + 1) * n > kWorkBudget) return;
  }
  std::vector<float> out(std::size_t(n) + 1, 3.0f);
  sampleDistanceField(context, outline, spread, out.data(), std::uint16_t(w), std::uint16_t(h));
  check(out[std::size_t(n)] == 3.0f);
  if (outline == nullptr) {
    for (std::size_t i = 0; i < n; ++i) check(std::bit_cast<std::uint32_t>(out[i]) == 0);
    return;
  }
  if (outline->kind == kStrokedCentreLine) return;
  for (std::size_t i = 0; i < n; ++i) check(out[i] == 3.0f || (out[i] >= -128.0f && out[i] <= 128.0f));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzBytes in(bytes, size);
  const std::uint8_t flags = in.u8();
  const bool halfPixel = flags & 1;
  std::unique_ptr<SADFPathElement[]> elements;
  SADFPathData data = glyph_fuzz::readPathData(in, flags, elements);
  const GlyphRequest request = glyph_fuzz::readRequest(in);

  CoreContext* context = createCoreContext(nullptr);
  PreparedOutline* outline = createPreparedOutline(context, &data);

  RenderParams params;
  GlyphBounds bounds{};
  GlyphAdjustment adjustment;
  GlyphPlacement placement;
  std::memset(&params, 0, sizeof params);
  params.kind = request.kind;
  if (outline != nullptr) {
    placeGlyph(context, outline, request, params, bounds, adjustment, &placement, halfPixel);
    if (toFixed(request.angle) == 0) checkCachedPlacement(request, bounds, adjustment, placement, halfPixel);
  }
  std::uint32_t width = std::min<std::uint32_t>(bounds.width, kMaxSide);
  std::uint32_t height = std::min<std::uint32_t>(bounds.height, kMaxSide);
  if (flags & 0x10) {
    width = side(in);
    height = side(in);
  }
  render(context, outline, params, width, height, (flags & 0x8) != 0);

  const float spread = in.value();
  const std::uint32_t w = side(in);
  const std::uint32_t h = side(in);
  sample(context, outline, spread, w, h);

  releasePreparedOutline(context, outline);
  destroyCoreContext(context);
  return 0;
}
