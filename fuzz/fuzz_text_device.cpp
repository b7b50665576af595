// Embedded-font text on the text device over a mutated font: the input holds
// a choice byte, a UTF-16 text of up to 32 code units after an 8-bit count,
// and the body of a DefineFont2 or DefineFont3 tag (font id 1). The tag goes
// through the definition-tag handlers; the font is named on the stage's
// movie, and a device in embedded-font mode measures the text (plainly and
// through the glyph renderer), reads its metrics and draws it as glyph
// shapes and a bordered box into a shape's drawing. The run is drawn as
// glyph shapes twice more, the second time from the edges the device kept,
// and once with every edge made afresh: the three drawings must be the same.
// A crash, a read outside the font's data, undefined behaviour, a kept
// drawing unlike a fresh one or a hang is a finding.
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/definition_movie.h"
#include "fuzz/leak_check_pause.h"
#include "player/display/display_list.h"
#include "player/display/edge_builder.h"
#include "player/display/s_object.h"
#include "player/swf/definition_tags.h"
#include "player/swf/font_tags.h"
#include "player/swf/movie_host.h"
#include "player/swf/player_movies.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_edges.h"
#include "tests/player/swf/headless_player.h"
#include "text/device/ios/zre_device.h"
#include "text/quillet/csm_tables.h"
#include "text/quillet/glyph_drawing.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

constexpr std::uint16_t kDefineFont2 = 48;
constexpr std::uint16_t kDefineFont3 = 75;

class TextDeviceFuzzHost : public CorruptFlagHost {
 public:
  std::unique_ptr<CsmTables> createCsmTables(ScriptPlayer&) override { return quillet::createMovieCSMTables(); }
};

class FuzzOwner : public EDeviceOwner {
 public:
  std::uint32_t fieldFlags() override { return kEmbedFonts; }
  std::int32_t getContentVersion() override { return version; }
  std::int32_t toDeviceUnits(std::int32_t value, bool) override { return value; }
  std::int32_t getFontLanguageCode() override { return 1; }
  SObject* displayObject() override { return object; }
  CorePlayer* corePlayer() override { return player; }
  const MATRIX& deviceMatrix() override { return matrix; }
  const ColorTransform& colorTransform() override { return colors; }
  EEdgeList& fillEdges() override { return fill; }
  EEdgeList& clipEdges() override { return clip; }

  std::int32_t version = 10;
  SObject* object = nullptr;
  CorePlayer* player = nullptr;
  MATRIX matrix;
  ColorTransform colors;
  EEdgeList fill, clip;
};

struct Input {
  std::uint8_t choices = 0;
  std::vector<EChar> text;
  std::vector<std::uint8_t> font;
};

bool readInput(const std::uint8_t* data, std::size_t size, Input& out) {
  if (size < 2) return false;
  out.choices = data[0];
  const std::size_t count = std::min<std::size_t>(data[1], 32);
  std::size_t at = 2;
  if (size - at < count * 2) return false;
  for (std::size_t i = 0; i < count; ++i, at += 2)
    out.text.push_back(EChar{std::uint16_t(data[at] | data[at + 1] << 8), 0, 0});
  out.text.push_back(EChar{0x0D, 0, 0});  // the record after the run
  out.font.assign(data + at, data + size);
  return true;
}

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// The object's edges, each field, with its fills as 0 (none), 1 (fill) or
// 2 (another), and the object's device bounds.
std::vector<std::int32_t> edgeRecord(const SObject& object, const RColor* fill) {
  std::vector<std::int32_t> out;
  const auto which = [fill](const RColor* c) { return c == nullptr ? 0 : c == fill ? 1 : 2; };
  for (const REdge* e = object.m_edges; e != nullptr; e = e->next) {
    out.insert(out.end(), {e->x1, e->y1, e->cx, e->cy, e->x2, e->y2, e->isLine, e->fillRule, e->dir, e->aux,
                           which(e->color1), which(e->color2)});
  }
  const SRECT& b = object.m_deviceBounds;
  out.insert(out.end(), {b.xmin, b.xmax, b.ymin, b.ymax});
  return out;
}

void freeColours(RColor* head) {
  while (head != nullptr) {
    RColor* next = head->m_next;
    delete head;
    head = next;
  }
}

void playTextDevice(CorePlayer& player, const Input& in) {
  const bool font3 = in.choices & 1;
  static constexpr std::int32_t kVersions[4] = {5, 7, 8, 10};
  const std::int32_t version = kVersions[(in.choices >> 1) & 3];
  const bool kerning = in.choices & 8;
  const bool bold = in.choices & 0x10;
  const bool swf8 = in.choices & 0x20;
  const bool scaled = in.choices & 0x40;

  swfw::TagStream stream;
  stream.add(swfw::fileAttributes(swfw::kActionScript3));
  std::vector<std::uint8_t> fontBody{1, 0};
  fontBody.insert(fontBody.end(), in.font.begin(), in.font.end());
  stream.add(swfw::Tag{font3 ? kDefineFont3 : kDefineFont2, fontBody, true});
  stream.add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.frameCount = 1;
  const std::vector<std::uint8_t> file = swfw::writeSwf(header, stream);
  TextDeviceFuzzHost host;
  ScriptPlayer movie(host);
  readDefinitionTags(movie, file, 4);
  SCharacter* font = movie.findCharacter(1);
  if (font == nullptr) return;

  CorePlayerMovies movies(player);
  movies.rootPlayer().m_version = std::uint8_t(version);
  player.m_rootUsesSwf8Rules = swf8;
  const std::uint32_t style = bold ? 1 : 0;
  movies.rootPlayer().m_fontNames[fontNameKey(style, "F")] = font;
  auto* stage = new (player.m_gc) DisplayList(player, player.m_gc);
  stage->setRootMovie(&movies.rootPlayer());
  SCharacter shape(&movies.rootPlayer(), 100, kCharShape, 0);
  shape.bounds = {0, 2000, 0, 400};
  PlaceInfo info;
  info.character = &shape;
  info.depth = 1;
  info.flags = PlaceInfo::kHasCharacter;
  SObject* object = DisplayList::placeObject(player, stage->root(), info);
  if (object != nullptr) {
    object->setThread(stage->root()->thread());
    FuzzOwner owner;
    owner.version = version;
    owner.object = object;
    owner.player = &player;
    if (scaled) matrixSetValues(owner.matrix, 0.05, 0, 0, 0.05, 10, 10);
    ZREDevice device(&player);
    device.m_owner = &owner;
    device.attach(nullptr);
    ZRECharFormat format;
    format.init("F", -240 - in.choices, (kerning ? ECharFormat::kKerning : 0) | style, 0x80FF8000, version);
    format.m_letterSpacing = in.choices & 0x80 ? 40 : 0;
    format.selectIntoDevice(device, version);
    const auto count = std::int32_t(in.text.size() - 1);
    std::int32_t ascent = 0, descent = 0, width = 0, kern = 0;
    device.getMetrics(&ascent, &descent, &width);
    static_cast<void>(device.measureRun(in.text.data(), count, &kern, nullptr, nullptr, 0));
    MATRIX identity;
    auto renderer = std::make_unique<quillet::SQuilletRenderer>(quillet::getQuilletForPlayer(player), object, nullptr,
                                                                &identity, &identity);
    RColor* runColours = nullptr;
    static_cast<void>(device.measureRun(in.text.data(), count, &kern, renderer.get(), &runColours, 40));
    device.drawRun(40, 300, in.text.data(), count, 0xFF204060, renderer.get(), &runColours);
    const auto drawShapes = [&](bool kept) {
      device.m_glyphEdges.m_enabled = kept;
      freeEdgeList(&object->m_edges);
      rectSetEmpty(object->m_deviceBounds);
      device.drawRun(40, 300, in.text.data(), count, 0xFF204060, nullptr, nullptr);
      return edgeRecord(*object, device.getSolidColor(0xFF204060, &object->m_colors));
    };
    const auto first = drawShapes(true);
    const auto again = drawShapes(true);
    check(again == first && drawShapes(false) == first);
    freeEdgeList(&object->m_edges);
    device.drawBox(0, 0, 2000, 400, 0xFF000000, 0x80FFFFFF, true, true);
    device.clipRect(0, 0, 1000, 200);
    device.endDraw();
    freeEdgeList(&owner.fill.edges);
    freeEdgeList(&owner.clip.edges);
    freeColours(owner.fill.colors);
    freeColours(owner.clip.colors);
  }
  stage->root()->freeRenderCacheTree(false);
  delete stage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  Input input;
  if (!readInput(data, size, input)) return 0;
  LeakCheckPause pause;
  runHeadlessPlayer<HeadlessPlayer>([&](CorePlayer& player, VirtualClock&) { playTextDevice(player, input); });
  return 0;
}
