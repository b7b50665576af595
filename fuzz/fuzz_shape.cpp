// Shape records through the shape parser and the drawing builder: the input
// after its first byte is the body of a shape character (SHAPEWITHSTYLE, or
// a morph shape's offset, morph styles and edges), placed on a stage under a
// matrix, rendered into a small canvas at anti-alias 4 and hit-tested at a
// few points. The first byte chooses the defining tag (DefineShape 1 to 4,
// DefineMorphShape 1 or 2), the winding flag, the matrix (scale, rotation,
// mirror, a large offset), the morph ratio, a mask, and whether a hit test
// builds the drawing first. A crash, a hang, a read outside the character's
// bytes or a leak is a finding.
#include <cstdint>
#include <cstring>
#include <vector>

#include "player/display/display_list.h"
#include "player/display/render_transform.h"
#include "player/display/s_object.h"
#include "player/swf/player_movies.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "render/gpu/canvas.h"
#include "render/surface/sub_disp.h"
#include "tests/player/swf/headless_player.h"

namespace {

constexpr std::uint16_t kShapeFuzzTags[8] = {2, 22, 32, 83, 83, 46, 84, 84};

class ShapeFuzzCanvas : public Canvas {
 public:
  ShapeFuzzCanvas() : Canvas(nullptr, kSide, kSide, kCanvasArgb32Premultiplied, kCanvasMemory) {
    rowBytes = kSide * 4;
    pixels = memory.data();
  }
  bool isValid() const override { return true; }
  static constexpr std::int32_t kSide = 48;
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(kSide * kSide * 4, 0);
};

MATRIX shapeFuzzMatrix(std::uint8_t mode, bool swf8) {
  MATRIX m;
  matrixSetIdentity(m, swf8);
  switch ((mode >> 3) & 3) {
    case 1:
      matrixSetValues(m, 0.05, 0.0, 0.0, 0.05, 100, 100);
      break;
    case 2:
      matrixSetValues(m, 0.7, 0.7, -0.7, 0.7, 400, -200);  // rotated 45 degrees
      break;
    case 3:
      matrixSetValues(m, -3.0, 0.0, 0.0, 40.0, 2000000, -900000);  // mirrored, far away
      break;
    default:
      break;
  }
  return m;
}

void drawFuzzShape(CorePlayer& player, const std::vector<std::uint8_t>& body, std::uint8_t mode) {
  CorePlayerMovies movies(player);
  auto* stage = new (player.m_gc) DisplayList(player, player.m_gc);
  stage->setRootMovie(&movies.rootPlayer());
  ShapeFuzzCanvas canvas;
  stage->mainSurface()->setCanvas(&canvas);
  stage->setStageMatrix({0, 960, 0, 960}, {0, ShapeFuzzCanvas::kSide, 0, ShapeFuzzCanvas::kSide}, 2,
                        DisplayList::kScaleExactFit);
  const std::uint16_t tag = kShapeFuzzTags[mode & 7];
  const bool morph = tag == 46 || tag == 84;
  {
    SCharacter character(&movies.rootPlayer(), 1, morph ? kCharMorphShape : kCharShape, tag);
    character.bounds = {0, 960, 0, 960};
    character.edgeBounds = {20, 940, 20, 940};
    // An exact copy: any read past the body is a read past the allocation.
    std::vector<std::uint8_t> data(body);
    character.data = data.empty() ? nullptr : data.data();
    character.dataLength = std::int32_t(data.size());
    if (morph) {
      character.typeData.morph = MorphCharacterData{{0, 900, 0, 900}, {10, 890, 10, 890}, std::uint8_t(mode >> 5)};
    } else {
      character.typeData.shape4Flags = (mode & 4) ? 0x04 : 0x01;
    }
    PlaceInfo info;
    info.character = &character;
    info.depth = 1;
    info.matrix = shapeFuzzMatrix(mode, player.usesSwf8Rules());
    info.flags = PlaceInfo::kHasCharacter | PlaceInfo::kHasMatrix;
    SObject* object = DisplayList::placeObject(player, stage->root(), info);
    if (object != nullptr) {
      object->setRatio(std::int16_t((mode & 0x60) << 9));
      if ((mode & 0x80) && !morph) object->setClipDepth(2);
      RenderTransform t;
      t.matrix = stage->stageMatrix();
      const SPOINT points[] = {{96, 96}, {12, 180}, {100, 12}};
      if (mode & 0x80) {
        for (const SPOINT& p : points) (void)object->hitTestPoint(object->m_matrix, nullptr, p, false);
      }
      stage->render();
      for (const SPOINT& p : points) (void)stage->root()->findObjectAt(t, p);
      DisplayList::destroyObject(player, *object, stage);
    }
  }
  delete stage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 65536) return 0;
  const std::uint8_t mode = data[0];
  const std::vector<std::uint8_t> body(data + 1, data + size);
  runHeadlessPlayer([&](CorePlayer& player, VirtualClock&) { drawFuzzShape(player, body, mode); });
  return 0;
}
