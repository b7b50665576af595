// text/engine/layout/line_breaks.cpp: the break preparation pass over a
// paragraph (groups recursing) and baseline placement.
#include "text/engine/layout/line_breaks.h"

#include <algorithm>
#include <tuple>

#include "text/engine/unicode/text_breaks.h"
#include "text/engine/unicode/unicode_properties.h"

namespace {

// Readies a paragraph's slots for line composition and, once a line is composed, works out each
// slot's vertical offset. Preparation first stores character properties and justification classes,
// then marks the boundaries with break kinds, which the composer reads to choose line ends.
// Placement combines the line's baseline positions with the metrics of the glyph, graphic or
// group. Properties and placement both descend into groups, down to a fixed depth, while break
// kinds are set only on the store passed in. Both passes do nothing on a store whose error word is
// already set.
constexpr std::int32_t kMaxGroupDepth = 32;

void prepareProperties(VQT_TextStore_* store, std::int32_t first, std::int32_t end, VQT_Justifier_* j,
                       std::int32_t rotation, std::int32_t depth) {
  std::int32_t runStart = -1;
  // Hands the pending run of adjacent characters to classify in one call and resets it, so a run
  // handed over holds no graphic, group or other kind of slot.
  auto flushRun = [&](std::int32_t runEnd) {
    if (runStart >= 0 && j != nullptr && j->classify != nullptr) j->classify(j, store, runStart, runEnd);
    runStart = -1;
  };
  for (std::int32_t i = first; i < end; ++i) {
    VQT_Slot_& s = store->slots[i];
    const std::uint32_t kind = slotKind(s);
    if (kind == kSlotCharacter) {
      // Turns of the enclosing groups add to the slot's own, and an odd total means vertical: a
      // slot turned once inside a group turned once has total 2 and counts as horizontal.
      const bool vertical = (addTextRotations(rotation, slotRotation(s)) & 1) != 0;
      const std::int32_t p = j != nullptr && j->charProperty != nullptr ? j->charProperty(j, s.code, vertical) : 3;
      // The property has two bits; the mask keeps the rest of props intact and cuts off anything
      // larger a callback returns.
      s.props = (s.props & ~3u) | (std::uint32_t(p) & 3);
      if (runStart < 0) runStart = i;
      continue;
    }
    flushRun(i);
    if (kind == kSlotGraphic) {
      slotSetJustificationClass(s, 3);
    } else if (kind == kSlotGroup) {
      slotSetJustificationClass(s, 0);
      auto* nested = static_cast<VQT_TextStore_*>(s.nested);
      if (nested != nullptr && depth < kMaxGroupDepth)
        prepareProperties(nested, 0, nested->count, j, addTextRotations(rotation, slotRotation(s)), depth + 1);
    } else {
      slotSetJustificationClass(s, 0);
    }
  }
  // A run that reaches the end of the range has no following slot to flush it.
  flushRun(end);
}

struct BreakClasses {
  const VQT_TextStore_* store;
  const VQT_Justifier_* justifier;
};

std::int32_t breakClassAt(void* user, std::size_t position) {
  const auto* b = static_cast<const BreakClasses*>(user);
  const VQT_Slot_& s = b->store->slots[position];
  if (slotKind(s) == kSlotGroup) return kLbID;
  if (slotKind(s) != kSlotCharacter) return kLbCB;
  // The override table is indexed directly by code, so codes from 0x10000 up go to the Unicode
  // data instead of reading beyond 16-bit indices.
  if (b->justifier != nullptr && b->justifier->lineBreakOverride != nullptr && s.code < 0x10000)
    return b->justifier->lineBreakOverride[s.code];
  return ucdLineBreak(s.code);
}

// The kind sits in bits 3 and 4 of word1. The other bits must survive, among them bit 5, which the
// composer sets at a line's end.
void setBreakKind(VQT_Boundary_& b, std::uint32_t kind) { b.word1 = (b.word1 & ~(3u << 3)) | (kind & 3) << 3; }

std::int32_t fontUnitsToSize(std::int32_t v, std::int32_t size, std::int32_t em) {
  // Scales by size / em: 500 units at size 12 with an em of 1000 give 6. A zero em yields 0 rather
  // than a division by zero.
  return em == 0 ? 0 : fixMulDiv(v, size, em);
}

void placeSlots(VQT_TextStore_* store, std::int32_t first, std::int32_t end, const std::int32_t* b,
                std::int32_t depth) {
  for (std::int32_t i = first; i < end && store->err == 0; ++i) {
    VQT_Slot_& s = store->slots[i];
    // The low byte picks the line's baseline and the next byte the slot's own reference baseline;
    // the remainder keeps both within the six positions. A value of 0x0201 gives alignment 1 and
    // dominant 2.
    const std::int32_t alignment = std::int32_t(s.format->baselines & 0xFF) % 6;
    const std::int32_t dominant = std::int32_t(s.format->baselines >> 8 & 0xFF) % 6;
    const std::int32_t rotation = slotRotation(s);
    std::int64_t offset = 0;
    if (slotKind(s) <= kSlotReplacedGlyph) {
      auto* font = static_cast<VQT_FCM_Font_*>(s.font);
      VQT_Error err = 0;
      std::int32_t g = 0;
      const std::int32_t em = fontGetUnitsPerEm(font);
      if ((rotation & 1) == 0) {
        g = -fontUnitsToSize(fontGetBaseline(&err, font, dominant, false), s.size, em);
      } else {
        const std::int32_t width = fontUnitsToSize(fontGetAdvanceWidth(&err, font, s.code), s.size, em);
        // For a quarter-turned glyph the advance width lies along the vertical, so it replaces the
        // font baseline: a width of 600 gives -600, -300 or 0.
        g = dominant == 0 ? -width : dominant == 1 ? -width / 2 : 0;
      }
      if (err != 0) {
        engineSetError(&store->err, err);
        return;
      }
      offset = std::int64_t(s.format->baselineShift) + b[alignment] + g;
    } else if (slotKind(s) == kSlotGraphic) {
      const auto* box = static_cast<const std::int32_t*>(s.nested);
      std::int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
      if (box != nullptr) {
        x1 = box[0], x2 = box[1], y1 = box[2], y2 = box[3];
        switch (rotation) {
          // make_tuple copies the old values before tie assigns them, so no coordinate is
          // overwritten while still needed. The box 0, 10, 8, -2 becomes -8, 2, 10, 0 here.
          case 1: std::tie(x1, x2, y1, y2) = std::make_tuple(-y1, -y2, x2, x1); break;
          case 2: std::tie(x1, x2, y1, y2) = std::make_tuple(-x2, -x1, -y2, -y1); break;
          case 3: std::tie(x1, x2, y1, y2) = std::make_tuple(y2, y1, -x1, -x2); break;
          default: break;
        }
      }
      // With y1 = 8 and y2 = -2, the three cases give 2, -3 and -8.
      const std::int64_t g = dominant == 2 || dominant == 3 || dominant == 5 ? -std::int64_t(y2)
                             : dominant == 1                               ? -(std::int64_t(y1) + y2) / 2
                                                                           : -std::int64_t(y1);
      offset = std::int64_t(s.format->baselineShift) + b[alignment] + g;
    } else if (slotKind(s) == kSlotGroup) {
      auto* nested = static_cast<VQT_TextStore_*>(s.nested);
      const auto* own = static_cast<const std::int32_t*>(s.font);
      std::int64_t width = 0;
      // The sum uses the spacing that composing the group wrote to its slots, so the group has to
      // be composed before it is placed.
      for (std::int32_t k = 0; nested != nullptr && k < nested->count; ++k)
        width += nested->slots[k].advance + nested->slots[k].spaceAfter + nested->slots[k].format->spaceBefore;
      std::int64_t g = 0;
      if (rotation == 1) g = -width / 2;
      else if (rotation == 3) g = width / 2;
      else if (own != nullptr) g = rotation == 0 ? -std::int64_t(own[1]) : own[1];
      // Groups sit on the line's position 1; their format's alignment and baseline shift are not
      // used.
      offset = std::int64_t(b[1]) + g;
      // Slots inside the group are placed on the group's own baseline set, not the line's.
      if (nested != nullptr && own != nullptr && depth < kMaxGroupDepth)
        placeSlots(nested, 0, nested->count, own, depth + 1);
    }
    const auto clamped = std::int32_t(std::clamp<std::int64_t>(offset, -0x7FFFFFFF, 0x7FFFFFFF));
    // An unchanged offset skips the request for a mutable format, which can fail.
    if (s.format->verticalOffset != clamped) {
      VQT_SlotFormat_* f = textStoreMutableFormat(store, i);
      if (f == nullptr) return;
      f->verticalOffset = clamped;
    }
  }
}

}  // namespace

void lineBreaksPrepare(VQT_TextStore_* store, std::int32_t first, std::int32_t end, VQT_Justifier_* justifier) {
  if (store == nullptr || store->err != 0) return;
  first = std::clamp(first, 0, store->count);
  end = std::clamp(end, first, store->count);
  prepareProperties(store, first, end, justifier, 0, 0);
  BreakClasses classes{store, justifier};
  for (std::size_t at = std::size_t(first); at < std::size_t(end);) {
    std::int32_t kind = 0;
    std::size_t next = lineBreakNext(at, std::size_t(end), breakClassAt, &classes, &kind);
    // Forces progress of at least one slot, so the loop ends whatever the rules return.
    if (next <= at) next = at + 1;
    VQT_Boundary_& b = store->bounds[next];
    // Only boundaries still at 0 are filled: 3 for a mandatory break, 2 for an optional one.
    if (boundaryBreakKind(b) == 0) setBreakKind(b, kind == kBreakMandatory ? 3 : 2);
    at = next;
  }
  // Has to follow the loop above: every boundary still at 0 becomes 1, which the composer treats
  // as no break, and marking them earlier would block the real opportunities. The boundary at end
  // is included.
  for (std::int32_t i = first; i <= end; ++i)
    if (boundaryBreakKind(store->bounds[i]) == 0) setBreakKind(store->bounds[i], 1);
}

void lineSetBaselines(VQT_TextStore_* store, std::int32_t first, std::int32_t end, const std::int32_t* baselineSet) {
  if (store == nullptr || store->err != 0 || baselineSet == nullptr) return;
  placeSlots(store, std::clamp(first, 0, store->count), std::clamp(end, 0, store->count), baselineSet, 0);
}

void fontBaselinePositions(VQT_Error* err, VQT_FCM_Font_* font, std::int32_t size, std::int32_t zeroBaseline,
                           bool vertical, std::int32_t out[6]) {
  if (*err != 0) return;
  const std::int32_t em = fontGetUnitsPerEm(font);
  std::int32_t raw[6];
  for (std::int32_t k = 0; k < 6; ++k) raw[k] = fontUnitsToSize(fontGetBaseline(err, font, k, vertical), size, em);
  // Subtracting the chosen baseline puts it at 0: raw positions 0, 300 and 800 with zeroBaseline 1
  // become -300, 0 and 500. An index out of range is clamped to 0 to 5.
  const std::int32_t zero = raw[std::clamp(zeroBaseline, 0, 5)];
  for (std::int32_t k = 0; k < 6; ++k) out[k] = raw[k] - zero;
}
