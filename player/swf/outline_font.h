// player/swf/outline_font.h: the glyph access of outline fonts (DefineFont4
// characters and the embedded fonts of the newer text engine), whose glyphs
// come from the font engine instead of a SWF glyph table. The engine belongs
// to the text engine above the SWF player and implements FontEngineClient;
// an OutlineFont holds what the engine made for one font character (the
// parsed file, the font object, its instance, the glyph-to-code table and the
// last glyph outline) and gives it back in order when the character is
// freed. Every engine object is made on first use; after a failed step
// nothing is kept, so the next call tries again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "player/core/geometry.h"
#include "player/swf/s_character.h"

class CoreCriticalSectionBase;

// One command of a glyph outline, coordinates in 16.16 fixed point.
struct OutlineCommand {
  static constexpr std::int32_t kMoveTo = 1;
  static constexpr std::int32_t kLineTo = 2;
  static constexpr std::int32_t kCurveTo = 3;  // (x1, y1) control, (x2, y2) end
  std::int32_t kind = 0;
  std::int32_t x1 = 0, y1 = 0;  // the point of a move or line
  std::int32_t x2 = 0, y2 = 0;
};

// The font engine as the character sees it. Engine objects are opaque;
// results other than objects are the engine's error codes (0: none).
class FontEngineClient {
 public:
  virtual ~FontEngineClient() = default;
  // Parses a font file; null when it cannot.
  [[nodiscard]] virtual void* openFile(const std::uint8_t* data, std::int32_t length) = 0;
  virtual void disposeFile(void* file) = 0;
  // A font object of a parsed file; null when it cannot.
  [[nodiscard]] virtual void* createFont(void* file) = 0;
  virtual void setFontClientData(void* font, SCharacter* character) = 0;
  virtual void releaseFont(void* font) = 0;
  [[nodiscard]] virtual void* createInstance(void* font, std::int32_t first, std::int32_t second,
                                             std::int32_t& error) = 0;
  [[nodiscard]] virtual std::int32_t instanceGlyphCount(void* instance) = 0;
  virtual std::int32_t setInstanceMode(void* instance, std::int32_t mode) = 0;
  virtual void releaseInstance(void* instance) = 0;
  virtual std::int32_t glyphForCode(void* font, std::uint32_t code, std::uint16_t& glyph) = 0;
  // The outline of a glyph under the matrix (a, b, c, d in 16.16; tx, ty),
  // into out (replaced).
  virtual std::int32_t instanceOutline(void* instance, std::uint16_t glyph, const std::int32_t matrix[6],
                                       std::vector<OutlineCommand>& out) = 0;
  // The client's allocator, for the glyph-to-code table.
  [[nodiscard]] virtual void* allocate(std::size_t bytes) = 0;
  virtual void deallocate(void* block) = 0;
  // The text engine's guard around outline requests.
  virtual void enterGuard() {}
  virtual void leaveGuard() {}
};

// One piece of a glyph outline in twips: a quadratic segment (a straight one
// has its control point halfway), or the end point of a move.
struct OutlineSegment {
  SPOINT anchor1{0, 0};
  SPOINT control{0, 0};
  SPOINT anchor2{0, 0};
  bool straight = false;
};

// Where the edges of a glyph go (an edge list of the display list).
class GlyphEdgeSink {
 public:
  virtual ~GlyphEdgeSink() = default;
  virtual void beginEdges() = 0;
  virtual void addEdge(const OutlineSegment& segment) = 0;
};

// What the engine made for one font character; owned by the character.
class OutlineFont : public CharacterObject {
 public:
  explicit OutlineFont(FontEngineClient& client) : m_client(&client) {}
  // Gives everything back to the engine: the glyph-to-code table, the
  // instance, the font object (when owned), the parsed file.
  ~OutlineFont() override;

  FontEngineClient* m_client;
  const std::uint8_t* m_fontFile = nullptr;
  void* m_parsedFile = nullptr;
  void* m_fontObject = nullptr;
  bool m_ownsFontObject = false;
  void* m_instance = nullptr;
  std::uint16_t* m_glyphToCode = nullptr;
  std::int32_t m_glyphToCodeSize = 0;
  std::int32_t m_glyphCount = 0;
  std::uint8_t m_fontFlags = 0;
  std::vector<OutlineCommand> m_outline;
  std::size_t m_outlineCursor = 0;
  SPOINT m_currentPoint{0, 0};
};

// Engine coordinates (16.16) to twips: ((v >> 8) * 20 + 128) >> 8.
[[nodiscard]] constexpr std::int32_t outlineUnitsToTwips(std::int32_t v) {
  return static_cast<std::int32_t>((std::int64_t{v >> 8} * 20 + 128) >> 8);
}
