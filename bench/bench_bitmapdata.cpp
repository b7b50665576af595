// bench_bitmapdata: BitmapData's block operations through their natives on
// 1000 x 1000 32-bit bitmaps against pixman on a buffer of the same size
// (the peer; never linked into the product): BM_FillRect (fillRect against
// pixman_fill), BM_CopyPixels (copyPixels against pixman_image_composite32
// with PIXMAN_OP_SRC) and BM_CopyPixelsMerge (copyPixels with merged alpha
// against PIXMAN_OP_OVER). BM_SetPixel32 and BM_GetPixel32 visit every
// pixel through the single-pixel natives: our own baseline, no peer.
// BM_OlderFillRect/ours fills a 1024 x 1024 bitmap of the older model
// through class 1100's dispatcher (a rectangle object read per call);
// BM_OlderFillRect/newer fills the same surface through the newer natives.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <vector>

#include "api/display/bitmap_data_object.h"
#include "api/display/geom/geometry_objects.h"
#include "bench/display_api_runtime.h"
#include "older/natives/bitmap_data_natives.h"
#include "older/object/native_table.h"
#include "older/older_model.h"
#include "render/bitmap/bitmap_data_surface.h"

namespace {

using namespace zemplar;
using bench::DisplayApiRuntime;

// Times block and single-pixel bitmap work by running a native or its pixman counterpart
// repeatedly over fixtures that are built once, on first use, and then shared. Since benchmarks
// write into shared destinations, the pixels one leaves behind are what the next starts from.
// After its loop a writing benchmark reads back pixel (1, 1), so the result counts as used. Work
// is reported as pixels, which makes rates comparable between the 1000 and 1024 sided bitmaps.
constexpr int kSide = 1000;

DisplayApiRuntime& bitmapRuntime() {
  // Built at the first call. The fixtures that take this runtime call here from their own
  // initialisers, so it is complete before they are and is destroyed after them.
  static DisplayApiRuntime runtime(64);
  return runtime;
}

BitmapDataObject* newBitmap(DisplayApiRuntime& rt, std::uint32_t fill) {
  PlayerToplevel* top = rt.toplevel;
  // The format string gives the argument types in order: two integers for the sides, a boolean for
  // transparency and an unsigned fill colour. The object is handed to the runtime's kept set
  // because the fixtures hold plain pointers.
  return rt.kept->keep(static_cast<BitmapDataObject*>(top->constructWithFormat<"iibu">(
      top->playerClass(BitmapDataObject::kPlayerClassId), kSide, kSide, true, fill)));
}

RectangleObject* newRect(DisplayApiRuntime& rt, double w, double h) {
  PlayerToplevel* top = rt.toplevel;
  return rt.kept->keep(static_cast<RectangleObject*>(
      top->constructWithFormat<"nnnn">(top->playerClass(RectangleClass::kPlayerClassId), 0.0, 0.0, w, h)));
}

// The two bitmaps and the geometry of every run.
struct BitmapSet {
  explicit BitmapSet(DisplayApiRuntime& rt)
      : source(newBitmap(rt, 0x80336699)), destination(newBitmap(rt, 0xFF000000)),
        whole(newRect(rt, kSide, kSide)), origin(rt.kept->keep(newPoint(rt.toplevel, 0, 0))) {}
  BitmapDataObject* source;
  BitmapDataObject* destination;
  RectangleObject* whole;
  PointObject* origin;
};

BitmapSet& bitmaps() {
  static BitmapSet set(bitmapRuntime());
  return set;
}

// pixman's side: a premultiplied 1000 x 1000 buffer and one to copy from.
struct PixmanSet {
  // Premultiplied pixels need colour channels no larger than alpha: in 0x80193366 the largest
  // channel, 0x66, is below 0x80.
  PixmanSet() : sourceBits(kSide * kSide, 0x80193366), destinationBits(kSide * kSide, 0xFF000000) {
    // The stride here is in bytes, 1000 * 4 = 4000. The image borrows the vector's storage, so the
    // vectors must not be resized while the images exist.
    source = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, sourceBits.data(), kSide * 4);
    destination = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, destinationBits.data(), kSide * 4);
  }
  // The destructor body runs before the members are destroyed, so the images are released while
  // their pixel buffers still exist.
  ~PixmanSet() {
    pixman_image_unref(source);
    pixman_image_unref(destination);
  }
  std::vector<std::uint32_t> sourceBits, destinationBits;
  pixman_image_t* source;
  pixman_image_t* destination;
};

PixmanSet& pixmanImages() {
  static PixmanSet set;
  return set;
}

void BM_FillRect_ours(benchmark::State& state) {
  BitmapSet& set = bitmaps();
  std::uint32_t colour = 0xFF102030;
  for (auto _ : state) {
    set.destination->fillRect(set.whole, colour);
    // Flips the colour channels and leaves alpha alone: 0xFF102030 becomes 0xFFEFDFCF and then
    // returns. Successive fills therefore write different values, all opaque.
    colour ^= 0x00FFFFFF;
  }
  benchmark::DoNotOptimize(set.destination->surface()->pixelAt(1, 1));
  // One iteration counts as 1000 * 1000 = 1,000,000 items, so the reported item rate is pixels per
  // second.
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_FillRect_ours)->Name("BM_FillRect/ours")->Unit(benchmark::kMicrosecond);

void BM_FillRect_pixman(benchmark::State& state) {
  PixmanSet& set = pixmanImages();
  std::uint32_t colour = 0xFF102030;
  for (auto _ : state) {
    // Unlike the image constructor, pixman_fill takes its stride in 32-bit words, hence kSide and
    // not kSide * 4.
    pixman_fill(set.destinationBits.data(), kSide, 32, 0, 0, kSide, kSide, colour);
    colour ^= 0x00FFFFFF;
  }
  // Index 1001 is row 1, column 1, the same pixel the native benchmark reads.
  benchmark::DoNotOptimize(set.destinationBits[kSide + 1]);
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_FillRect_pixman)->Name("BM_FillRect/pixman")->Unit(benchmark::kMicrosecond);

void copyPixelsOurs(benchmark::State& state, bool merge) {
  BitmapSet& set = bitmaps();
  // The destination is not reset between iterations, so a merging run composites onto the previous
  // iteration's result. The two null arguments mean that no separate alpha bitmap takes part.
  for (auto _ : state) set.destination->copyPixels(set.source, set.whole, set.origin, nullptr, nullptr, merge);
  benchmark::DoNotOptimize(set.destination->surface()->pixelAt(1, 1));
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void copyPixelsPixman(benchmark::State& state, pixman_op_t op) {
  PixmanSet& set = pixmanImages();
  // The null is the mask, and the six zeros are the source, mask and destination offsets, so the
  // whole image lands at the origin as in copyPixelsOurs.
  for (auto _ : state)
    pixman_image_composite32(op, set.source, nullptr, set.destination, 0, 0, 0, 0, 0, 0, kSide, kSide);
  benchmark::DoNotOptimize(set.destinationBits[kSide + 1]);
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void BM_CopyPixels_ours(benchmark::State& state) { copyPixelsOurs(state, false); }
BENCHMARK(BM_CopyPixels_ours)->Name("BM_CopyPixels/ours")->Unit(benchmark::kMicrosecond);
void BM_CopyPixels_pixman(benchmark::State& state) { copyPixelsPixman(state, PIXMAN_OP_SRC); }
BENCHMARK(BM_CopyPixels_pixman)->Name("BM_CopyPixels/pixman")->Unit(benchmark::kMicrosecond);
void BM_CopyPixelsMerge_ours(benchmark::State& state) { copyPixelsOurs(state, true); }
BENCHMARK(BM_CopyPixelsMerge_ours)->Name("BM_CopyPixelsMerge/ours")->Unit(benchmark::kMicrosecond);
void BM_CopyPixelsMerge_pixman(benchmark::State& state) { copyPixelsPixman(state, PIXMAN_OP_OVER); }
BENCHMARK(BM_CopyPixelsMerge_pixman)->Name("BM_CopyPixelsMerge/pixman")->Unit(benchmark::kMicrosecond);

// An older-model player beside the runtime's, with a 1024 x 1024 bitmap
// made through class 1100, the rectangle of its whole and a newer
// BitmapData over the same surface.
struct OlderBitmapSet {
  static constexpr int kOlderSide = 1024;
  // The model and the player live to the process's end: the surfaces'
  // host is the model's, and the collector may release them last.
  explicit OlderBitmapSet(DisplayApiRuntime& rt)
      : model(new Dud1Model()), player(new HeadlessPlayer(rt.async, rt.gc, model)) {
    bitmap = keep(player->newScriptObject(nullptr));
    // The fill 0xFF000000 is 4278190080, too large for a signed 32-bit integer, but a double holds
    // it exactly.
    ScriptAtom args[] = {number(kOlderSide), number(kOlderSide), ScriptAtom(true), number(0xFF000000u)};
    // The last field picks the dispatcher's operation: 0 here creates the bitmap, 3 in
    // BM_OlderFillRect_ours fills it. The call must come before nativeData() is read below, since
    // it gives the object its surface.
    NativeCallInfo make{player, nullptr, 4, args, 1, ScriptAtom(), bitmap, 0};
    bitmapDataNative(make);
    rect = keep(player->newScriptObject(nullptr));
    // The rectangle is a plain script object with four numeric members, which have to be set
    // before the first fill reads them.
    for (const char* name : {"x", "y"}) rect->setMember(player->names().constant(name), number(0), 0);
    for (const char* name : {"width", "height"})
      rect->setMember(player->names().constant(name), number(kOlderSide), 0);
    auto* surface = static_cast<BitmapDataSurface*>(bitmap->nativeData());
    newer = rt.kept->keep(BitmapDataObject::wrapSurface(rt.toplevel, surface));
    newerRect = newRect(rt, kOlderSide, kOlderSide);
  }
  ScriptAtom number(double v) {
    ScriptAtom a;
    a.setDouble(v, *player);
    return a;
  }
  // Stores a counted reference in held and returns the plain pointer, which stays usable for as
  // long as that entry does.
  ScriptObjectBase* keep(ScriptObjectBase* object) {
    held.emplace_back();
    held.back().assignObject(object);
    return object;
  }
  // Declared before player because members are initialised in declaration order and the player's
  // constructor takes the model.
  Dud1Model* model;
  HeadlessPlayer* player;
  std::vector<ScriptAtom> held;  // counted, for the process's length
  ScriptObjectBase* bitmap = nullptr;
  ScriptObjectBase* rect = nullptr;
  BitmapDataObject* newer = nullptr;
  RectangleObject* newerRect = nullptr;
};

OlderBitmapSet& olderBitmaps() {
  static OlderBitmapSet set(bitmapRuntime());
  return set;
}

void BM_OlderFillRect_ours(benchmark::State& state) {
  OlderBitmapSet& set = olderBitmaps();
  std::uint32_t colour = 0xFF102030;
  ScriptAtom args[2];
  // The rectangle argument is set once and reused; the colour is converted to a number again for
  // each call, so that conversion is part of the time measured.
  args[0].setObject(set.rect);
  for (auto _ : state) {
    args[1] = set.number(colour);
    NativeCallInfo call{set.player, nullptr, 2, args, 0, ScriptAtom(), set.bitmap, 3};
    bitmapDataNative(call);
    colour ^= 0x00FFFFFF;
  }
  benchmark::DoNotOptimize(static_cast<BitmapDataSurface*>(set.bitmap->nativeData())->pixelAt(1, 1));
  state.SetItemsProcessed(state.iterations() * OlderBitmapSet::kOlderSide * OlderBitmapSet::kOlderSide);
}
BENCHMARK(BM_OlderFillRect_ours)->Name("BM_OlderFillRect/ours")->Unit(benchmark::kMicrosecond);

void BM_OlderFillRect_newer(benchmark::State& state) {
  OlderBitmapSet& set = olderBitmaps();
  std::uint32_t colour = 0xFF102030;
  for (auto _ : state) {
    set.newer->fillRect(set.newerRect, colour);
    colour ^= 0x00FFFFFF;
  }
  benchmark::DoNotOptimize(set.newer->surface()->pixelAt(1, 1));
  state.SetItemsProcessed(state.iterations() * OlderBitmapSet::kOlderSide * OlderBitmapSet::kOlderSide);
}
BENCHMARK(BM_OlderFillRect_newer)->Name("BM_OlderFillRect/newer")->Unit(benchmark::kMicrosecond);

// Both coordinates are below 1024, so x ^ y fits in ten bits and never reaches the alpha byte. At
// x = 999, y = 0 the pixel written is 0x800003E7.
void BM_SetPixel32(benchmark::State& state) {
  BitmapSet& set = bitmaps();
  for (auto _ : state) {
    for (std::int32_t y = 0; y < kSide; ++y)
      for (std::int32_t x = 0; x < kSide; ++x) set.destination->setPixel32(x, y, 0x80000000u | std::uint32_t(x ^ y));
  }
  benchmark::DoNotOptimize(set.destination->surface()->pixelAt(1, 1));
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_SetPixel32)->Unit(benchmark::kMillisecond);

void BM_GetPixel32(benchmark::State& state) {
  BitmapSet& set = bitmaps();
  for (auto _ : state) {
    // Adding up the pixels makes each read count towards a used result. The sum is unsigned, so it
    // may wrap without harm.
    std::uint32_t sum = 0;
    for (std::int32_t y = 0; y < kSide; ++y)
      for (std::int32_t x = 0; x < kSide; ++x) sum += set.source->getPixel32(x, y);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_GetPixel32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
