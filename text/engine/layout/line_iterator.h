// text/engine/layout/line_iterator.h: vqt::LineIterator, a composed line as
// its consumers hold it (its glyph records with the glyph, atom and
// graphic counts taken from the store when the line was made), and the
// walk over its records that drawing, measuring and atom finding use:
// clusters by index, glyphs of device or embedded fonts with their run
// flags, inline graphic markers, nested runs at their own origin and
// rotation. The walk allocates nothing; its scratch lives in the line.
#pragma once

#include <cstdint>
#include <vector>

#include "text/engine/layout/glyph_records.h"
#include "text/engine/layout/text_store.h"

namespace vqt {

// Collects what owns the embedded fonts a line draws with (the text API
// keeps those owners alive while the line exists).
class LineFontOwners {
 public:
  virtual ~LineFontOwners() = default;
  virtual void note(VQT_FCM_Font_* font) = 0;
};

// The caller's record for a walk; callers may extend it.
struct LineGlyphVisitor {
  // Nonzero to go on, zero to stop the walk.
  std::int32_t (*clusterCallback)(LineGlyphVisitor* visitor, std::int32_t clusterIndex,
                                  std::uintptr_t pendingElement) = nullptr;
  std::int32_t (*glyphCallback)(LineGlyphVisitor* visitor, std::int32_t kind, std::uint32_t glyphId, std::int32_t x,
                                std::int32_t y, std::int32_t runFlags) = nullptr;
  void (*elementCallback)(LineGlyphVisitor* visitor, std::int32_t x, std::int32_t y, std::uintptr_t element) = nullptr;
  std::int32_t originX = 0, originY = 0;  // of the stream being walked, line coordinates
  std::int32_t rotation = 0;              // of the stream being walked
  const VQT_GlyphRecords_* records = nullptr;
  const VQT_GlyphRecordState_* state = nullptr;
};

// Walk flags, and the glyph kinds they select.
inline constexpr std::int32_t kWalkClusters = 1;
inline constexpr std::int32_t kWalkDeviceGlyphs = 2;
inline constexpr std::int32_t kWalkEmbeddedGlyphs = 4;
inline constexpr std::int32_t kWalkGraphics = 8;
// Run flags of a glyph callback: a new run starts here (not the first
// glyph); the font, size, rotation or a client word changed or a nested
// run was walked since the previous visited glyph; the last visited glyph.
inline constexpr std::int32_t kRunStarts = 1;
inline constexpr std::int32_t kRunChanged = 2;
inline constexpr std::int32_t kRunLastGlyph = 4;

class LineIterator {
 public:
  // Counts the slots of [start, lineEnd) and builds the records. A slot of
  // a kind other than 1-5 fails the line before any records are built
  // (badSlotKind); an engine error is left in engineError. Embedded fonts
  // other than builtinFont are noted with owners (may be null).
  LineIterator(VQT_TextStore_* store, std::int32_t start, std::int32_t contentEnd, std::int32_t lineEnd,
               std::int32_t rotation, std::int32_t bidiLevel, const std::int32_t* baselineSet,
               VQT_FCM_Font_* builtinFont, LineFontOwners* owners);
  ~LineIterator();
  LineIterator(const LineIterator&) = delete;
  LineIterator& operator=(const LineIterator&) = delete;

  // Opcode bytes and operand words of the top-level records plus the two
  // line-box words; nested runs are not counted. Cached; 0 while the
  // records cannot be walked.
  std::uint64_t recordsSize();

  VQT_GlyphRecords_* records = nullptr;
  std::int32_t rotation = 0;
  std::int32_t deviceGlyphCount = 0, embeddedGlyphCount = 0, atomCount = 0;
  // Walk scratch.
  std::int32_t clusterIndex = 0, runFlags = 0, runGlyphCount = 0, remaining = 0;
  bool hasTranslucentGlyph = false;
  std::vector<std::uintptr_t> graphicElements;  // client word A of each graphic, in slot order
  std::int32_t recordsEndByte = 0, recordsEndWord = 0;
  bool badSlotKind = false;
  VQT_Error engineError = 0;  // from building, or from measuring a glyph during a walk

 private:
  bool countSlots(const VQT_TextStore_* store, std::int32_t first, std::int32_t end, VQT_FCM_Font_* builtinFont,
                  LineFontOwners* owners, std::int32_t depth);

  VQT_Memory_* m_memory = nullptr;
  std::uint64_t m_recordsSize = 0;
};

// Walks the line's records: 1 at their end, 0 when a callback stopped the
// walk, -1 when the records do not decode or a glyph cannot be measured
// (engineError then holds the font's error).
std::int32_t forEachLineGlyph(LineIterator* line, LineGlyphVisitor* visitor, std::int32_t flags);
// A cluster callback that always goes on.
std::int32_t continueWalk(LineGlyphVisitor* visitor, std::int32_t clusterIndex, std::uintptr_t pendingElement);
// (x, y) of a stream with the rotation code, placed at the origin; any
// code other than 0-3 leaves the outputs as they were.
void rotatePoint(std::int32_t originX, std::int32_t originY, std::int32_t rotation, std::int32_t x, std::int32_t y,
                 std::int32_t* outX, std::int32_t* outY);

}  // namespace vqt
