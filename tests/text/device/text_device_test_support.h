// tests/text/device/text_device_test_support.h: a small text-field owner
// for device tests, the character records of a string, and a stage with a
// display object whose movie holds an embedded font.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/display/s_object.h"
#include "player/swf/font_tags.h"
#include "tests/player/display/definition_movie.h"
#include "text/device/text_device.h"

namespace device_test {

class TestOwner : public EDeviceOwner {
 public:
  // Twips to pixels, as a field's device matrix on an unscaled stage.
  TestOwner() { matrix._fixed.a = matrix._fixed.d = 3277; }
  std::uint32_t fieldFlags() override { return flags; }
  std::int32_t getContentVersion() override { return version; }
  std::int32_t toDeviceUnits(std::int32_t value, bool vertical) override {
    if (value == 0 || (flags & kEmbedFonts) != 0) return value;
    return std::int32_t(std::lround(value * matrixGetA(matrix)));
  }
  std::int32_t getFontLanguageCode() override { return language; }
  SObject* displayObject() override { return object; }
  CorePlayer* corePlayer() override { return player; }
  const MATRIX& deviceMatrix() override { return matrix; }
  const ColorTransform& colorTransform() override { return colors; }
  EEdgeList& fillEdges() override { return fill; }
  EEdgeList& clipEdges() override { return clip; }

  std::uint32_t flags = 0;
  std::int32_t version = 10;
  std::int32_t language = 1;
  SObject* object = nullptr;
  CorePlayer* player = nullptr;
  MATRIX matrix;
  ColorTransform colors;
  EEdgeList fill, clip;
};

// Records of the text with one more after them (the kerning lookups read
// the record after a run).
inline std::vector<EChar> charsOf(const std::u16string& text) {
  std::vector<EChar> chars;
  for (char16_t c : text) chars.push_back(EChar{std::uint16_t(c), 0, 0});
  chars.push_back(EChar{0x0D, 0, 0});
  return chars;
}

// A box glyph shape in font units.
inline std::vector<std::uint8_t> boxShape(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  swfw::ShapeBuilder s;
  s.fill1(1).rectangle({x0, x1, y0, y1});
  return s.shape();
}

// A stage whose root movie names the font defined by the tags (character
// 1) under fontName, and a shape on it whose timeline is the root's: the
// text field's display object.
struct FontStage {
  explicit FontStage(const std::vector<swfw::Tag>& tags, const std::string& fontName, std::uint32_t style = 0)
      : stage(10, false), defs(tags) {
    font = defs.character(1);
    if (font != nullptr) stage.movie().m_fontNames[fontNameKey(style, fontName)] = font;
    object = display_test::placeCharacter(stage, stage.character(kCharShape), 1);
    if (object != nullptr) object->setThread(stage.root().thread());
    owner.flags = EDeviceOwner::kEmbedFonts;
    owner.matrix = MATRIX{};  // glyph edges in twips
    owner.object = object;
    owner.player = stage.player;
  }
  display_test::StageFixture stage;
  display_test::DefinitionMovie defs;
  SCharacter* font = nullptr;
  SObject* object = nullptr;
  TestOwner owner;
};

}  // namespace device_test
