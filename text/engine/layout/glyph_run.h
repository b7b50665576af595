// text/engine/layout/glyph_run.h: the editing operations of a text store
// seen as a glyph run, through which shaping and the OpenType lookups
// substitute, ligate, insert, remove, move and position glyphs. Slots keep
// their boundary records in step; a format is made private before it is
// written. Each operation returns at once when the store's error word is set.
#pragma once

#include <cstdint>

#include "text/engine/layout/text_store.h"

inline constexpr std::uint32_t kSlotZeroAdvance = 1u << 28;
inline constexpr std::uint32_t kSlotNotCaretComponent = 1u << 29;
inline constexpr std::uint32_t kPropNotVerticallyPositioned = 1u << 9;
inline constexpr std::uint32_t kBoundaryAttached = 1u << 8;

// Advances and placements add values a font gives (kerning sums, value
// records of thousands of lookups, anchors): sums saturate instead of
// wrapping, as the line composer's widths do.
[[nodiscard]] inline std::int32_t saturatedPosition(std::int64_t v) {
  return std::int32_t(v < -0x7FFFFFFF ? -0x7FFFFFFF : v > 0x7FFFFFFF ? 0x7FFFFFFF : v);
}

void textStoreSetGlyph(VQT_TextStore_* store, std::int32_t slot, std::uint32_t glyph);
// slots: ascending indices of the components; the first becomes the
// ligature, the others go, unlisted slots between them follow the ligature.
// With keepRemoved the removed components stay in the store, marked with
// kSlotRemoved after the slots that follow the ligature, until
// textStoreDropRemoved closes the store up once (a lookup pass ligating
// many times moves the rest of the run once instead of per ligature).
void textStoreLigate(VQT_TextStore_* store, const std::int32_t* slots, std::int32_t count, std::uint32_t glyph,
                     bool keepRemoved = false);
void textStoreLigateRange(VQT_TextStore_* store, std::int32_t first, std::int32_t end, std::uint32_t glyph,
                          bool keepRemoved = false);
inline constexpr std::uint32_t kSlotRemoved = 7;  // a slot kind never stored otherwise
[[nodiscard]] inline bool slotRemoved(const VQT_Slot_& s) { return (s.flags & 7) == kSlotRemoved; }
inline void slotMarkRemoved(VQT_Slot_& s) { s.flags = (s.flags & ~7u) | kSlotRemoved; }
// Drops the slots marked removed from [first, end), each with the boundary
// before it; returns the new end.
std::int32_t textStoreDropRemoved(VQT_TextStore_* store, std::int32_t first, std::int32_t end);
// The slot takes glyphs[0]; count - 1 copies of it follow with the rest.
void textStoreInsertGlyphs(VQT_TextStore_* store, std::int32_t slot, const std::uint32_t* glyphs,
                           std::int32_t count);
void textStoreRemoveSlot(VQT_TextStore_* store, std::int32_t slot);
// Replaces, in one pass over [first, end), every slot for which split
// writes more than one code (at most three) by those codes, as
// textStoreInsertGlyphs would one at a time; returns the new end.
std::int32_t textStoreSplitSlots(VQT_TextStore_* store, std::int32_t first, std::int32_t end,
                                 std::int32_t (*split)(const VQT_Slot_& slot, void* context, std::uint32_t* parts),
                                 void* context);
// Runs edit over each cluster [start, clusterEnd) of [first, end) in turn
// with the slots after the cluster held back, so removals inside a cluster
// move only that cluster and a paragraph of edits costs its length once.
// During the edit the cluster is the last slot range of the store; the
// edit may remove slots (never add any) and read the slots before it.
// Returns the new end.
std::int32_t textStoreEditClusters(VQT_TextStore_* store, std::int32_t first, std::int32_t end,
                                   void (*edit)(VQT_TextStore_* store, void* context, std::int32_t start,
                                                std::int32_t clusterEnd),
                                   void* context);
// Moves the one or two slots [first, end) to stand before the slot at dest.
void textStoreMoveSlots(VQT_TextStore_* store, std::int32_t first, std::int32_t end, std::int32_t dest);

void textStoreSetComponentIndex(VQT_TextStore_* store, std::int32_t slot, std::int32_t index);
void textStoreSetComponentCount(VQT_TextStore_* store, std::int32_t slot, std::int32_t count);
[[nodiscard]] std::int32_t textStoreComponentIndex(const VQT_TextStore_* store, std::int32_t slot);
[[nodiscard]] std::int32_t textStoreComponentCount(const VQT_TextStore_* store, std::int32_t slot);

void textStoreAdjustPosition(VQT_TextStore_* store, std::int32_t slot, std::int32_t dx, std::int32_t dy,
                             std::int32_t dAdvance, std::int32_t dyAdvance);
void textStoreSetPosition(VQT_TextStore_* store, std::int32_t slot, std::int32_t x, std::int32_t y,
                          std::int32_t advance, std::int32_t yAdvance);
void textStoreSetExtents(VQT_TextStore_* store, std::int32_t slot, std::int32_t before, std::int32_t after);
void textStoreSetAttached(VQT_TextStore_* store, std::int32_t slot, bool attached);

// Writes one int32 field of the slot's format, making it private only when
// the value changes; false when the copy failed.
bool textStoreSetFormatField(VQT_TextStore_* store, std::int32_t slot, std::int32_t VQT_SlotFormat_::*field,
                             std::int32_t value);
