// Static text over a mutated font: the input holds a choice byte, the body
// of a DefineFont2 or DefineFont3 tag (font id 1) and the body of a
// DefineText or DefineText2 tag (text id 2), each after a 16-bit length.
// Both go through the definition-tag handlers; then the text is walked
// glyph by glyph, its characters extracted, the font keyed, a text snapshot
// taken over the sprite that holds it (text, selection, hit tests, run
// information as older-model objects), and it is
// drawn and painted twice on a small stage through the glyph renderer (with
// advanced anti-aliasing settings) or as outlines, its glyph caches aged in
// between. A crash, a read outside the data, undefined behaviour or a hang
// is a finding.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "older/older_model.h"
#include "fuzz/definition_movie.h"
#include "fuzz/leak_check_pause.h"
#include "player/display/display_list.h"
#include "player/display/render_transform.h"
#include "player/display/s_object.h"
#include "player/display/static_text.h"
#include "player/display/text_snapshot.h"
#include "player/swf/definition_tags.h"
#include "player/swf/movie_host.h"
#include "player/swf/player_movies.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "render/surface/sub_disp.h"
#include "tests/player/swf/headless_player.h"
#include "tests/render/render_test_support.h"
#include "text/quillet/csm_tables.h"
#include "text/quillet/glyph_drawing.h"
#include "text/quillet/player_glyph_hooks.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

constexpr std::uint16_t kDefineText = 11;
constexpr std::uint16_t kDefineText2 = 33;
constexpr std::uint16_t kDefineFont2 = 48;
constexpr std::uint16_t kDefineFont3 = 75;
// CSMTextSettings after the text id: advanced anti-aliasing, and the grid
// fit in bits 3..4 (set from the input).
constexpr std::uint8_t kAdvancedFlags = 0x40;

class StaticTextFuzzHost : public CorruptFlagHost {
 public:
  std::unique_ptr<CsmTables> createCsmTables(ScriptPlayer&) override { return quillet::createMovieCSMTables(); }
};

// A player with the older script model, which makes the run information.
class StaticTextFuzzPlayer : public HeadlessPlayer {
 public:
  StaticTextFuzzPlayer(ASyncManager& async, Vxgc::GC* gc) : HeadlessPlayer(async, gc, &model()) {}

 private:
  static Dud1Model& model() {
    static Dud1Model shared;
    return shared;
  }
};

struct Input {
  std::uint8_t choices = 0;
  std::vector<std::uint8_t> font, text;
};

bool readInput(const std::uint8_t* data, std::size_t size, Input& out) {
  return splitDefinitionInput(data, size, 5, out.choices, out.font, out.text);
}

bool countGlyph(const StaticTextGlyph&, void* user) {
  return ++*static_cast<std::int32_t*>(user) < 100000;
}

void playStaticText(CorePlayer& player, const Input& in) {
  const bool font3 = in.choices & 1;
  const bool text2 = in.choices & 2;
  const bool advanced = in.choices & 4;
  const std::uint8_t gridFit = (in.choices >> 3) & 3;
  const bool swf8 = in.choices & 0x20;
  const bool rotate = in.choices & 0x40;

  // The movie of the definitions.
  swfw::TagStream stream;
  stream.add(swfw::fileAttributes(swfw::kActionScript3));
  std::vector<std::uint8_t> fontBody{1, 0}, textBody{2, 0};
  fontBody.insert(fontBody.end(), in.font.begin(), in.font.end());
  textBody.insert(textBody.end(), in.text.begin(), in.text.end());
  stream.add(swfw::Tag{font3 ? kDefineFont3 : kDefineFont2, fontBody, true});
  stream.add(swfw::Tag{text2 ? kDefineText2 : kDefineText, textBody, true});
  stream.add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.frameCount = 1;
  header.version = swf8 ? 8 : 10;
  const std::vector<std::uint8_t> file = swfw::writeSwf(header, stream);
  StaticTextFuzzHost host;
  ScriptPlayer movie(host);
  readDefinitionTags(movie, file, 8);
  SCharacter* font = movie.findCharacter(1);
  SCharacter* text = movie.findCharacter(2);
  if (font != nullptr && font->type == kCharFont) static_cast<void>(quillet::getFontKey(*font, &player));
  if (text == nullptr || text->type != kCharText) return;
  const std::uint8_t settings[9] = {std::uint8_t(kAdvancedFlags | gridFit << 3), 0, 0, 0, 0, 0, 0, 0, 0};
  if (advanced) {
    text->typeData.text.csmSettings = settings;
    text->typeData.text.csmLength = 9;
  }

  // A small stage with a sprite holding the text.
  CorePlayerMovies movies(player);
  movies.rootPlayer().m_version = swf8 ? 8 : 10;
  movies.rootPlayer().m_isActionScript3 = true;
  player.m_rootUsesSwf8Rules = swf8;
  render_test::MemoryCanvas canvas(32, 20, kCanvasArgb32Premultiplied);
  quillet::PlayerGlyphHooks hooks(player);
  if (advanced) player.m_glyphTextHooks = &hooks;
  auto* stage = new (player.m_gc) DisplayList(player, player.m_gc);
  stage->setRootMovie(&movies.rootPlayer());
  stage->mainSurface()->setCanvas(&canvas);
  stage->setStageMatrix({0, 640, 0, 400}, {0, 32, 0, 20}, 2, DisplayList::kScaleExactFit);
  SCharacter spriteCharacter(&movies.rootPlayer(), 100, kCharSprite, 0);
  PlaceInfo spriteInfo;
  spriteInfo.character = &spriteCharacter;
  spriteInfo.depth = 1;
  spriteInfo.flags = PlaceInfo::kHasCharacter;
  SObject* sprite = DisplayList::placeObject(player, stage->root(), spriteInfo);
  PlaceInfo textInfo;
  textInfo.character = text;
  textInfo.depth = 1;
  textInfo.flags = PlaceInfo::kHasCharacter | PlaceInfo::kHasMatrix;
  if (rotate) matrixSetValues(textInfo.matrix, 0.8, 0.6, -0.6, 0.8, 100, -40);
  SObject* object = sprite != nullptr ? DisplayList::placeObject(player, sprite, textInfo) : nullptr;
  if (object != nullptr) {
    object->setThread(stage->root()->thread());
    std::int32_t glyphs = 0;
    static_cast<void>(object->walkStaticTextGlyphs(nullptr, countGlyph, &glyphs));
    std::u16string characters;
    static_cast<void>(object->getStaticText(0, 0x7FFFFFFF, u"\r\n", characters));
    characters.clear();
    static_cast<void>(object->getStaticText(glyphs / 2, glyphs / 3, nullptr, characters));
    if (std::unique_ptr<TextSnapshot> snapshot = TextSnapshot::create(*stage->root(), *sprite, false)) {
      const std::int32_t count = snapshot->charCount();
      static_cast<void>(snapshot->getText(1, count - 2, true));
      snapshot->setSelected(count / 3, count, true);
      static_cast<void>(snapshot->getSelectedText(true));
      static_cast<void>(snapshot->hitTestTextNearPos(3, 12, 40));
      static_cast<void>(snapshot->hitTestTextNearPos(-30000, 30000, 1e9));
      static_cast<void>(snapshot->findText(0, u"a", false));
      static_cast<void>(snapshot->getTextRunInfo(player, 1, count));
      if (!player.m_corruptContent) stage->render();
      snapshot->destroy(false);
    }
    if (!player.m_corruptContent) {
      stage->render();
      quillet::ageGlyphCaches(player, 40000, 10000);
      object->m_matrix.tx += 7;
      object->invalidate(SObject::kTransformChanged);
      stage->render();
    }
  }
  stage->root()->freeRenderCacheTree(false);
  delete stage;
  player.m_glyphTextHooks = nullptr;
  text->typeData.text.csmSettings = nullptr;
  text->typeData.text.csmLength = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  Input input;
  if (!readInput(data, size, input)) return 0;
  LeakCheckPause pause;
  runHeadlessPlayer<StaticTextFuzzPlayer>([&](CorePlayer& player, VirtualClock&) { playStaticText(player, input); });
  return 0;
}
