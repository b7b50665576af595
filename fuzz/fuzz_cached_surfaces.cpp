// Cached surfaces under a FILTERLIST record from the input: a container
// sprite with two drawn children on a small stage gets the filters (or one
// child does), and the first four input bytes choose the rest: cache as
// bitmap, opaque background, scroll rectangle, a cache-as-bitmap matrix, a
// blend mode, 3D transforms on the container and a child, an alpha or clip
// mask, the stage's scale and anti-alias factor. Frames are rendered while
// the children move by whole pixels, the alpha changes, the scroll
// rectangle scrolls and the filters change, with the player's bitmap cache
// purged between two of them; a few points are hit-tested. Canvases come
// from the stage's display context. The player refuses bitmaps of more than
// 160 pixels a side (caches, filter canvases and the filters' working
// buffers alike), so large filters take the refused path too. A crash, a
// hang, a read outside a canvas or a leak is a finding.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "player/display/display_list.h"
#include "player/display/drawing_command_list.h"
#include "player/display/render_transform.h"
#include "player/display/s_object.h"
#include "player/swf/player_movies.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "render/bitmap/bitmap_cache.h"
#include "render/gpu/canvas.h"
#include "render/gpu/core_graphics_display_context.h"
#include "render/gpu/render_view.h"
#include "render/surface/cached_surface.h"
#include "render/surface/sub_disp.h"
#include "render/surface/surface_3d.h"
#include "render/surface/surface_filter_list.h"
#include "tests/player/swf/headless_player.h"

namespace {

class SurfaceFuzzPlayer : public HeadlessPlayer {
 public:
  using HeadlessPlayer::HeadlessPlayer;
  bool isBitmapSizeAllowed(std::int32_t width, std::int32_t height) const override {
    return width <= 160 && height <= 160 && HeadlessPlayer::isBitmapSizeAllowed(width, height);
  }
};

constexpr std::int32_t kSurfaceFuzzSide = 48;

// What the canvases' filters ask of the player.
class SurfaceFuzzRenderPlayer : public RenderPlayer {
 public:
  SRECT fullScreenSourceRect() const override {
    return {kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord};
  }
  std::int32_t swfVersion() const override { return version; }
  bool isBitmapSizeAllowed(std::int32_t width, std::int32_t height) const override {
    return width <= 160 && height <= 160 && RenderPlayer::isBitmapSizeAllowed(width, height);
  }
  std::int32_t version = 10;
};

class SurfaceFuzzView : public RenderView {
 public:
  explicit SurfaceFuzzView(SurfaceFuzzRenderPlayer* player) : m_player(player) {}
  RenderPlayer* renderPlayer() const override { return m_player; }
  bool isFullScreen() const override { return false; }
  void getMainScreenSize(std::int32_t& width, std::int32_t& height) const override { width = height = 0; }

 private:
  SurfaceFuzzRenderPlayer* m_player;
};

// The input's choices, one bit or field each.
struct SurfaceFuzzChoices {
  explicit SurfaceFuzzChoices(const std::uint8_t* m) {
    cacheAsBitmap = m[0] & 1;
    filtersOnChild = m[0] & 2;
    opaqueBackground = m[0] & 4;
    scrollRect = m[0] & 8;
    cacheMatrix = m[0] & 0x10;
    mask = (m[0] >> 5) & 3;  // 0 none, 1 uncached, 2 cached, 3 a child as mask
    swf8 = m[0] & 0x80;
    blendMode = m[1] & 15;
    container3D = m[1] & 0x10;
    child3D = m[1] & 0x20;
    aaShift = 1 + ((m[1] >> 6) & 1);
    stageScaled = m[1] & 0x80;
    degrees = double(m[2]) * 360.0 / 256.0;
    stepX = std::int8_t(m[3]) % 8;
    stepY = std::int8_t(m[3]) / 32;
  }
  bool cacheAsBitmap, filtersOnChild, opaqueBackground, scrollRect, cacheMatrix, swf8;
  std::int32_t mask, blendMode, aaShift;
  bool container3D, child3D, stageScaled;
  double degrees;
  std::int32_t stepX, stepY;
};

void surfaceFuzzRectangle(SObject& object, const SRECT& r, std::uint32_t rgb, std::int32_t alpha) {
  DrawingCommandList* list = object.drawingCommands();
  if (list == nullptr) {
    list = new DrawingCommandList(object);
    object.setDrawingCommands(list);
  }
  list->beginFill(rgb, alpha, 0);
  list->moveTo(r.xmin, r.ymin, 0);
  list->lineTo(r.xmax, r.ymin, 0);
  list->lineTo(r.xmax, r.ymax, 0);
  list->lineTo(r.xmin, r.ymax, 0);
  list->lineTo(r.xmin, r.ymin, 0);
  list->endFill();
  object.invalidate(SObject::kContentChanged);
}

void surfaceFuzzPose(SObject& object, double degrees, float tx) {
  Surface3D& state = object.ensureMatrix3D(true);
  state.m_matrix.axisRotation(Matrix4x4::kAxisY, degrees * 3.14159265358979323846 / 180.0, false);
  state.m_matrix.translation(tx, 0.0f, 0.0f, false);
  object.invalidate(SObject::kTransformChanged);
}

class SurfaceFuzzScene {
 public:
  SurfaceFuzzScene(CorePlayer& player, const SurfaceFuzzChoices& c) : m_player(player), m_movies(player) {
    m_movies.rootPlayer().m_version = c.swf8 ? 8 : 10;
    m_movies.rootPlayer().m_isActionScript3 = !c.swf8;
    m_renderPlayer.version = c.swf8 ? 8 : 10;
    (void)m_context.restoreResources();
    m_stage = new (player.m_gc) DisplayList(player, player.m_gc);
    m_stage->setRootMovie(&m_movies.rootPlayer());
    m_stage->setDisplayContext(&m_context);
    const SRECT frame = c.stageScaled ? SRECT{0, 1920, 0, 1440} : SRECT{0, 960, 0, 960};
    m_stage->setStageMatrix(frame, {0, kSurfaceFuzzSide, 0, kSurfaceFuzzSide}, c.aaShift, DisplayList::kScaleExactFit);
    container = place(m_stage->root(), 1);
    surfaceFuzzRectangle(*container, {0, 100, 0, 100}, 0x00FF00, 100);
    first = place(container, 1);
    surfaceFuzzRectangle(*first, {100, 300, 100, 300}, 0xFF0000, 100);
    second = place(container, 2);
    surfaceFuzzRectangle(*second, {400, 700, 300, 500}, 0x0000FF, 60);
    second->m_matrix.tx = 40;
    if (c.mask == 1 || c.mask == 2) {
      maskObject = place(m_stage->root(), 2);
      surfaceFuzzRectangle(*maskObject, {200, 600, 100, 500}, 0x000000, 50);
      if (c.mask == 2) maskObject->setCacheAsBitmap(true);
      (void)container->setMask(maskObject);
    } else if (c.mask == 3) {
      (void)first->setMask(second);
    }
  }
  ~SurfaceFuzzScene() {
    delete m_stage;
    m_characters.clear();
  }
  SurfaceFuzzScene(const SurfaceFuzzScene&) = delete;
  SurfaceFuzzScene& operator=(const SurfaceFuzzScene&) = delete;

  void render() {
    if (m_player.m_corruptContent || m_stage->mainSurface()->m_canvas == nullptr) return;
    m_stage->render();
  }
  void hitTest() {
    RenderTransform t;
    t.matrix = m_stage->stageMatrix();
    const SPOINT points[] = {{40, 40}, {200, 150}, {120, 90}, {-4, 300}};
    for (const SPOINT& p : points) (void)m_stage->root()->findObjectAt(t, p);
  }
  BitmapCache& cache() { return *m_movies.bitmapCache(); }

  SObject* container = nullptr;
  SObject* first = nullptr;
  SObject* second = nullptr;
  SObject* maskObject = nullptr;

 private:
  SObject* place(SObject* parent, std::int32_t depth) {
    m_characters.push_back(std::make_unique<SCharacter>(&m_movies.rootPlayer(), std::uint16_t(m_characters.size() + 1),
                                                        kCharScriptSprite, 0));
    SCharacter* character = m_characters.back().get();
    character->bounds = {0, 0, 0, 0};
    character->edgeBounds = {0, 0, 0, 0};
    PlaceInfo info;
    info.character = character;
    info.depth = depth;
    info.flags = PlaceInfo::kHasCharacter;
    return DisplayList::placeObject(m_player, parent, info);
  }

  CorePlayer& m_player;
  CorePlayerMovies m_movies;
  SurfaceFuzzRenderPlayer m_renderPlayer;
  SurfaceFuzzView m_view{&m_renderPlayer};
  ZRCoreGraphicsDisplayContext m_context{&m_view, kSurfaceFuzzSide, kSurfaceFuzzSide, kCanvasArgb32Premultiplied};
  DisplayList* m_stage = nullptr;
  std::vector<std::unique_ptr<SCharacter>> m_characters;
};

void playSurfaceScene(CorePlayer& player, const SurfaceFuzzChoices& c, const std::vector<std::uint8_t>& record) {
  SurfaceFuzzScene scene(player, c);
  if (scene.container == nullptr || scene.first == nullptr || scene.second == nullptr) return;
  SObject& filtered = c.filtersOnChild ? *scene.first : *scene.container;
  SurfaceFilterList filters;
  // An exact-size copy: any read past the record is a read past the copy.
  std::vector<std::uint8_t> bytes(record);
  const std::int32_t used = filters.readFromSWF(bytes.empty() ? nullptr : bytes.data(), std::int32_t(bytes.size()));
  filtered.setFilters(filters);
  if (c.cacheAsBitmap) scene.container->setCacheAsBitmap(true);
  if (c.opaqueBackground) scene.container->setOpaqueBackground(true, 0x336699);
  SRECT scroll = {20, 620, 40, 540};
  if (c.scrollRect) scene.container->setScrollRect(&scroll);
  if (c.cacheMatrix) {
    MATRIX m;
    matrixSetValues(m, 0.5, 0.25, -0.25, 0.5, 10, 20);
    scene.container->setCacheAsBitmapMatrix(&m);
  }
  scene.container->setBlendMode(std::uint8_t(c.blendMode));
  if (c.container3D) surfaceFuzzPose(*scene.container, c.degrees, 40.0f);
  if (c.child3D) surfaceFuzzPose(*scene.second, -c.degrees, -60.0f);
  scene.render();
  scene.hitTest();

  // Whole-pixel moves and an alpha change: caches are reused.
  scene.first->m_matrix.tx += c.stepX * 20;
  scene.first->m_matrix.ty += c.stepY * 20;
  scene.first->invalidate(SObject::kTransformChanged);
  ColorTransform fade;
  fade.aa = 128;
  fade.updateFlags();
  scene.container->setColorTransform(fade);
  scene.container->invalidate(SObject::kContentChanged);
  if (c.scrollRect) {
    scroll.xmin += c.stepX * 20;
    scroll.xmax += c.stepX * 20;
    scroll.ymin += c.stepY * 20;
    scroll.ymax += c.stepY * 20;
    scene.container->setScrollRect(&scroll);
  }
  scene.render();

  // The bitmap cache gives back everything it may; the next frame makes
  // the canvases again.
  (void)scene.cache().purge(~std::uint64_t{0});
  scene.second->invalidate(SObject::kContentChanged);
  scene.render();

  // Half the filters, then none.
  if (used > 1 && filters.count() > 1) {
    SurfaceFilterList fewer;
    SurfaceFilter* f = filters.head();
    for (std::int32_t i = 0; i < filters.count() / 2 && f != nullptr; ++i, f = f->m_next) fewer.append(f->clone());
    filtered.setFilters(fewer);
    scene.render();
  }
  filtered.setFilters(SurfaceFilterList{});
  scene.render();
  scene.hitTest();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size > 4096) return 0;
  const SurfaceFuzzChoices choices(data);
  const std::vector<std::uint8_t> record(data + 4, data + size);
  runHeadlessPlayer<SurfaceFuzzPlayer>(
      [&](CorePlayer& player, VirtualClock&) { playSurfaceScene(player, choices, record); });
  return 0;
}
