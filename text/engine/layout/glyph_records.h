// text/engine/layout/glyph_records.h: VQT_GlyphRecords_, the encoded glyphs
// of one composed line (or group): opcode bytes and 32-bit operands written
// only where a value differs from the state the decoder predicts, so a
// common glyph costs one byte. Pointer values (fonts, client words A,
// nested runs) travel as 32-bit indices into the records' pointer table.
// Writer and reader share one state machine, so they cannot disagree.
#pragma once

#include <cstdint>

#include "text/engine/font/font_file.h"
#include "text/engine/layout/text_store.h"

struct VQT_GlyphRecords_ {
  std::int32_t top = 0, bottom = 0;  // the line box of the baseline set
  VQT_Memory_* memory = nullptr;
  std::uint8_t* bytes = nullptr;
  std::int32_t byteCount = 0, byteCapacity = 0;
  std::int32_t* words = nullptr;
  std::int32_t wordCount = 0, wordCapacity = 0;
  void** pointers = nullptr;
  std::int32_t pointerCount = 0, pointerCapacity = 0;
};

// The decoder's state (20 words; see glyphRecordsInitState).
struct VQT_GlyphRecordState_ {
  std::int32_t x, y, offset, advance, yOffset, level, unused, unitsPerGlyph;
  std::intptr_t font;
  std::int32_t size, rotation;
  std::uint32_t clientB;
  std::intptr_t clientA;
  std::int32_t startX, startIndex, startFlag, splitX, endX, endIndex, endFlag;
};
void glyphRecordsInitState(VQT_GlyphRecordState_* state);

// Callbacks of a walk; a missing one is skipped, a nonzero result stops.
struct VQT_GlyphVisitor_ {
  std::int32_t (*glyph)(VQT_GlyphVisitor_* v, VQT_FCM_Font_* font, std::uint32_t glyph, std::int32_t size,
                        std::uint32_t clientB, std::uintptr_t clientA, std::int32_t x, std::int32_t y,
                        std::int32_t rotation) = nullptr;
  std::int32_t (*graphic)(VQT_GlyphVisitor_* v, std::uint32_t code, std::uint32_t clientB, std::uintptr_t clientA,
                          std::int32_t x, std::int32_t y, std::int32_t rotation) = nullptr;
  std::int32_t (*embedded)(VQT_GlyphVisitor_* v, const VQT_GlyphRecords_* records, std::int32_t x, std::int32_t y,
                           std::int32_t rotation) = nullptr;
  std::int32_t (*cluster)(VQT_GlyphVisitor_* v, std::int32_t startX, std::int32_t splitX, std::int32_t endX,
                          std::int32_t startIndex, std::int32_t endIndex, std::int32_t wordAtStart,
                          std::int32_t wordAtEnd) = nullptr;
};

// Encodes the line [start, lineEnd) (content up to contentEnd, hanging
// slots after it) at the paragraph level with its baseline set (eight
// words); null with the store's error word set on failure.
[[nodiscard]] VQT_GlyphRecords_* lineBuildGlyphRecords(VQT_TextStore_* store, std::int32_t start,
                                                       std::int32_t contentEnd, std::int32_t lineEnd,
                                                       std::int32_t bidiLevel, const std::int32_t* baselineSet);
// 1 when the walk reached the end, 0 when a callback stopped it, -1 for
// records that do not decode (a truncated or foreign stream).
std::int32_t glyphRecordsWalk(const VQT_GlyphRecords_* records, VQT_GlyphVisitor_* visitor);
void glyphRecordsFree(VQT_Memory_* memory, VQT_GlyphRecords_* records);

// The font's advance of a glyph under a rotation (4 measures as 0) and
// the offset the decoder adds back to the encoded x, both scaled to size
// (1/2048 px); 0 and 0 with the font's error in *err (when given).
void glyphRotatedMetrics(VQT_FCM_Font_* font, std::uint32_t glyph, std::int32_t size, std::int32_t rotation,
                         std::int32_t* advance, std::int32_t* offset, VQT_Error* err = nullptr);

// The decoder's steps, shared by every reader of the records: an opcode's
// state change, whether it takes an operand word, the prediction after a
// glyph and after a cluster end, and the pointer an operand stands for.
void glyphRecordsApply(VQT_GlyphRecordState_* state, std::uint8_t op, std::int32_t operand);
[[nodiscard]] bool glyphRecordsHasOperand(std::uint8_t op);
void glyphRecordsAfterGlyph(VQT_GlyphRecordState_* state, std::int32_t advance);
void glyphRecordsAfterCluster(VQT_GlyphRecordState_* state);
[[nodiscard]] void* glyphRecordsPointer(const VQT_GlyphRecords_* records, std::intptr_t index);
