// text/quillet/sadf_path.h: SADFPath, the outline of one glyph of one font
// collected into path data for the distance-field core: from the glyph
// shapes of a DefineFont/2/3 font or from the font engine's outline of a
// DefineFont4 font, in a 1024-unit em square with y up. A path owns its data
// until it hands it over; data handed over while a zone analysis runs is
// filed with that analysis, which frees it when it ends. Every read of a
// font's glyph table is bounded by the font's data.
#pragma once
#include <cstdint>
#include <vector>

#include "text/quillet/sadf_path_data.h"

class CorePlayer;
class SCharacter;

namespace quillet {

class Quillet;

// Frees path data and its element array; null is allowed.
void freePathData(SADFPathData* data);

// Path data handed over by paths, kept until the store goes.
class PathDataStore {
 public:
  PathDataStore() = default;
  ~PathDataStore();
  PathDataStore(const PathDataStore&) = delete;
  PathDataStore& operator=(const PathDataStore&) = delete;
  void file(SADFPathData* data);
  [[nodiscard]] std::size_t size() const { return m_data.size(); }

 private:
  std::vector<SADFPathData*> m_data;
};

// The glyph table of a DefineFont/2/3 font as the paths read it: one offset
// per glyph, then the code table's offset (16-bit little-endian, 32-bit with
// wide offsets), the glyph shapes and the code table (8-bit codes, 16-bit
// little-endian with wide codes).
struct SwfGlyphTable {
  const std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
  std::uint32_t glyphCount = 0;
  bool wideOffsets = false;
  bool wideCodes = false;

  // Entry i of the offset table (i == glyphCount: the code table's offset);
  // -1 when the entry lies outside the table.
  [[nodiscard]] std::int64_t offset(std::uint32_t i) const;
  // The code of glyph i in the code table at codeTable; -1 when it lies
  // outside the table.
  [[nodiscard]] std::int64_t code(std::int64_t codeTable, std::uint32_t i) const;
};
// False when the character is no DefineFont/2/3 font or has no glyph data.
bool swfGlyphTableOf(const SCharacter& font, SwfGlyphTable& out);

class SADFPath {
 public:
  // The code is kept as 16 bits.
  SADFPath(Quillet* quillet, SCharacter* font, std::uint32_t code);
  // Releases the data as releaseData does.
  virtual ~SADFPath();
  SADFPath(const SADFPath&) = delete;
  SADFPath& operator=(const SADFPath&) = delete;

  // Builds from the SWF glyph shape of the code; true when data with at
  // least two elements was built. player (may be null) gives the shape
  // reader its rules and hears of corrupt shapes; a code-table offset out of
  // range, a code table or shape that runs out of the font's data, or a
  // style index beyond the one fill style, flags corrupt content (with no
  // player, on the font's movie) and keeps the previous data. A code the
  // font lacks fails silently and keeps it too; a shape of fewer than two
  // elements releases it.
  bool buildFromSwfFont(CorePlayer* player);
  // Builds from the font engine's outline of the code requested at size
  // (the scale of the request: the result is in 1024 units whatever it is).
  // False, the previous data kept, when the font has no engine outline for
  // the code (or size is not a positive finite number); false, the data
  // released, when the outline has no commands.
  bool buildFromFontEngine(float size);

  [[nodiscard]] bool hasData() const { return m_data != nullptr; }
  [[nodiscard]] SADFPathData* outline() const { return m_data; }
  // From now on the data is not the path's to free.
  void handOverData() { m_dataHandedOver = true; }
  // Data not handed over is freed; handed-over data is filed in the store
  // given to fileHandedOverDataIn, if any, and kept as the path's outline.
  // A build after a hand-over makes the new data the path's own again.
  void releaseData();
  // Where releaseData files handed-over data (the running zone analysis).
  void fileHandedOverDataIn(PathDataStore* store) { m_store = store; }

  Quillet* m_quillet;
  SCharacter* m_font;
  std::uint16_t m_code;
  SADFPathData* m_data = nullptr;
  bool m_dataHandedOver = false;

 private:
  // Takes over data as the path's new data.
  void adopt(SADFPathData* data);
  PathDataStore* m_store = nullptr;
  SADFPathData* m_filed = nullptr;  // the data last filed in m_store
};

// The size at which a DefineFont4 glyph is requested from the font engine:
// for grid fitting to pixels or thirds (gridFitType 1 or 2) and text turned
// by a multiple of 90 degrees, the size in quarters of the scale along the
// glyph's vertical; 1024 otherwise. angle is in radians, turned into whole
// degrees with the divisor 3.141.
float hintingSize(float size, std::int32_t gridFitType, float angle, float scaleX, float scaleY);

}  // namespace quillet
