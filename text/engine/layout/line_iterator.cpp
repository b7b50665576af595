// text/engine/layout/line_iterator.cpp: the line's slot counts, its walk
// with cluster indices and run flags, and its records size.
#include "text/engine/layout/line_iterator.h"

#include "text/engine/layout/line_breaks.h"

namespace vqt {

namespace {

// The outermost stream or store is depth 0, so 64 nested levels pass; one more makes the walk
// return -1 and the slot count return false.
constexpr std::int32_t kMaxWalkDepth = 64;

// The sum is taken unsigned so that extreme coordinates wrap instead of overflowing a signed
// integer, which is undefined.
std::int32_t wrapAdd(std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) + std::uint32_t(b)); }
std::int32_t wrapSub(std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) - std::uint32_t(b)); }

// One stream of records, recursing into nested runs.
std::int32_t walkStream(LineIterator* line, LineGlyphVisitor* v, std::int32_t flags, std::int32_t depth) {
  const VQT_GlyphRecords_* r = v->records;
  if (r == nullptr || depth > kMaxWalkDepth) return -1;
  VQT_GlyphRecordState_ s;
  glyphRecordsInitState(&s);
  // Callbacks read the current stream's state through the visitor; a nested walk points it at its
  // own local, hence the reset after op 25.
  v->state = &s;
  std::int32_t word = 0, kind = 0;
  std::uintptr_t pending = 0;
  bool afterRun = false;
  auto glyphStep = [&](std::uint32_t id) -> std::int32_t {
    auto* font = static_cast<VQT_FCM_Font_*>(glyphRecordsPointer(r, s.font));
    std::int32_t advance = 0, offset = 0;
    VQT_Error err = 0;
    // Glyphs the flags leave out are measured too, since their advance still goes into the state
    // that places later glyphs.
    glyphRotatedMetrics(font, id, s.size, s.rotation, &advance, &offset, &err);
    if (err != 0) {
      line->engineError = err;
      return -1;
    }
    if ((kind & flags) != 0) {
      std::int32_t x = 0, y = 0;
      rotatePoint(v->originX, v->originY, v->rotation, wrapAdd(s.x, offset), s.y, &x, &y);
      // The first visited glyph carries kRunChanged alone, as no glyph is counted yet. After a
      // later font change the next visited glyph gets both flags (3) and the count restarts at 1.
      if (line->runGlyphCount > 0 && (line->runFlags & kRunChanged) != 0) {
        line->runFlags |= kRunStarts;
        line->runGlyphCount = 0;
      }
      ++line->runGlyphCount;
      if (--line->remaining == 0) line->runFlags |= kRunLastGlyph;
      if (v->glyphCallback != nullptr && v->glyphCallback(v, kind, id, x, y, line->runFlags) == 0) return 0;
      // Cleared only after a visited glyph, so a change met among skipped glyphs still reaches the
      // next visited one.
      line->runFlags &= ~7;
    }
    glyphRecordsAfterGlyph(&s, advance);
    return 1;
  };
  auto clusterEnd = [&]() -> std::int32_t {
    // A nested stream has already counted its own clusters, so the first boundary after it neither
    // reports nor advances the index.
    if (!afterRun) {
      if ((flags & kWalkClusters) != 0 && v->clusterCallback != nullptr &&
          v->clusterCallback(v, line->clusterIndex, pending) == 0)
        return 0;
      ++line->clusterIndex;
      pending = 0;
    }
    afterRun = false;
    glyphRecordsAfterCluster(&s);
    return 1;
  };
  for (std::int32_t b = 0; b < r->byteCount; ++b) {
    const std::uint8_t op = r->bytes[b];
    // Nested streams store their ends here too, but the outermost returns last, so after a full
    // walk the values are the top-level ones, terminator included.
    if (op == 0) {
      line->recordsEndByte = b + 1;
      line->recordsEndWord = word;
      return 1;
    }
    // Both ops carry a big-endian 16-bit glyph id: bytes 1 and 44 give 300. Op 27 also ends a
    // cluster before its glyph.
    if (op == 23 || op == 27) {
      if (b + 2 >= r->byteCount) return -1;
      const std::uint32_t id = std::uint32_t(r->bytes[b + 1]) << 8 | r->bytes[b + 2];
      b += 2;
      if (op == 27) {
        if (const std::int32_t done = clusterEnd(); done != 1) return done;
      }
      if (const std::int32_t done = glyphStep(id); done != 1) return done;
      continue;
    }
    // Op 26 only ends a cluster; 28 to 255 end one and then step glyph 0 to 227 (op 40 is glyph
    // 12).
    if (op >= 26) {
      if (const std::int32_t done = clusterEnd(); done != 1) return done;
      if (op >= 28) {
        if (const std::int32_t done = glyphStep(op - 28u); done != 1) return done;
      }
      continue;
    }
    std::int32_t operand = 0;
    // The operand must be consumed here, before any op is handled, or every later operand would be
    // read from the wrong word.
    if (glyphRecordsHasOperand(op)) {
      if (word >= r->wordCount) return -1;
      operand = r->words[word++];
    }
    if (op == 24) {
      pending = reinterpret_cast<std::uintptr_t>(glyphRecordsPointer(r, s.clientA));
      if ((flags & kWalkGraphics) != 0 && v->elementCallback != nullptr) {
        std::int32_t x = 0, y = 0;
        rotatePoint(v->originX, v->originY, v->rotation, s.x, s.y, &x, &y);
        v->elementCallback(v, x, y, pending);
      }
      continue;
    }
    if (op == 25) {
      const std::int32_t originX = v->originX, originY = v->originY, rotation = v->rotation;
      const VQT_GlyphRecords_* records = v->records;
      // The nested origin is the current position in line coordinates, computed from saved copies
      // because the visitor's fields are overwritten. Rotations add up, so deeper runs compose.
      rotatePoint(originX, originY, rotation, s.x, s.y, &v->originX, &v->originY);
      v->rotation = addTextRotations(rotation, s.rotation);
      v->records = static_cast<const VQT_GlyphRecords_*>(glyphRecordsPointer(r, operand));
      const std::int32_t done = walkStream(line, v, flags, depth + 1);
      // On a stop or failure the visitor keeps the nested stream's values; forEachLineGlyph sets
      // origin, rotation and records again for the next walk.
      if (done != 1) return done;
      v->originX = originX;
      v->originY = originY;
      v->rotation = rotation;
      v->records = records;
      v->state = &s;
      line->runFlags |= kRunChanged;
      afterRun = true;
      continue;
    }
    glyphRecordsApply(&s, op, operand);
    if (op >= 12 && op <= 16) {
      line->runFlags |= kRunChanged;
      if (op == 12) {
        auto* font = static_cast<VQT_FCM_Font_*>(glyphRecordsPointer(r, s.font));
        // Read after the op is applied, so the state holds the new font. Until a first op 12 the
        // kind is 0 and no glyph is reported.
        kind = fontGetSourceKind(font) != 0 ? kWalkDeviceGlyphs : kWalkEmbeddedGlyphs;
      }
    }
  }
  // The bytes ran out without the terminating op 0.
  return -1;
}

}  // namespace

LineIterator::LineIterator(VQT_TextStore_* store, std::int32_t start, std::int32_t contentEnd, std::int32_t lineEnd,
                           std::int32_t rotationCode, std::int32_t bidiLevel, const std::int32_t* baselineSet,
                           VQT_FCM_Font_* builtinFont, LineFontOwners* owners)
    : rotation(rotationCode), m_memory(store->memory) {
  // On failure records stays null, so later walks return -1 and the destructor frees nothing.
  if (!countSlots(store, start, lineEnd, builtinFont, owners, 0)) {
    badSlotKind = true;
    return;
  }
  records = lineBuildGlyphRecords(store, start, contentEnd, lineEnd, bidiLevel, baselineSet);
  engineError = store->err;
}

LineIterator::~LineIterator() {
  if (records != nullptr) glyphRecordsFree(m_memory, records);
}

bool LineIterator::countSlots(const VQT_TextStore_* store, std::int32_t first, std::int32_t end,
                              VQT_FCM_Font_* builtinFont, LineFontOwners* owners, std::int32_t depth) {
  if (depth > kMaxWalkDepth) return false;
  for (std::int32_t i = first; i < end; ++i) {
    const VQT_Slot_& s = store->slots[i];
    switch (slotKind(s)) {
      case kSlotGlyph:
      case 2:
      case kSlotReplacedGlyph: {
        auto* font = static_cast<VQT_FCM_Font_*>(s.font);
        // The same test as the walk's, so these counts can serve as its countdown to the last
        // glyph.
        if (fontGetSourceKind(font) != 0) {
          ++deviceGlyphCount;
        } else {
          if (font != builtinFont && owners != nullptr) owners->note(font);
          ++embeddedGlyphCount;
        }
        if ((s.clientB >> 24) != 0xFF) hasTranslucentGlyph = true;
        // A cluster is one atom; a ligature heading one is written as one
        // cluster per component (the records split at most 64), so it
        // counts as many atoms as the walk reports clusters.
        if ((store->bounds[i].word0 & kBoundaryCluster) != 0) {
          const std::int32_t* carets = s.format->caretList;
          const std::int32_t components = carets != nullptr ? carets[0] : 1;
          atomCount += components >= 2 && components <= 64 ? components : 1;
        }
        break;
      }
      case kSlotGroup: {
        const auto* group = static_cast<const VQT_TextStore_*>(s.nested);
        // Nested groups add to the same totals, because the walk visits their glyphs as part of
        // the line.
        if (group != nullptr && !countSlots(group, 0, group->count, builtinFont, owners, depth + 1)) return false;
        break;
      }
      case kSlotGraphic:
        graphicElements.push_back(s.clientA);
        ++atomCount;
        break;
      default: return false;
    }
  }
  return true;
}

std::uint64_t LineIterator::recordsSize() {
  // Zero can mean "not cached" because a real size is at least 9: the terminator byte plus 8. A
  // failed walk is tried again on the next call.
  if (m_recordsSize != 0) return m_recordsSize;
  LineGlyphVisitor visitor;
  visitor.clusterCallback = continueWalk;
  if (forEachLineGlyph(this, &visitor, kWalkClusters) != 1) return 0;
  // For example, 10 opcode bytes and 3 operand words give 10 + 12 + 8 = 30.
  m_recordsSize = std::uint64_t(recordsEndByte) + 4 * std::uint64_t(recordsEndWord) + 8;
  return m_recordsSize;
}

std::int32_t forEachLineGlyph(LineIterator* line, LineGlyphVisitor* visitor, std::int32_t flags) {
  visitor->originX = visitor->originY = 0;
  visitor->rotation = line->rotation;
  visitor->records = line->records;
  // The scratch belongs to the line, so a callback must not start another walk of the same line,
  // nor call recordsSize before its result is cached.
  line->clusterIndex = line->runFlags = line->runGlyphCount = line->remaining = 0;
  if ((flags & kWalkDeviceGlyphs) != 0) line->remaining += line->deviceGlyphCount;
  if ((flags & kWalkEmbeddedGlyphs) != 0) line->remaining += line->embeddedGlyphCount;
  return walkStream(line, visitor, flags, 0);
}

std::int32_t continueWalk(LineGlyphVisitor*, std::int32_t, std::uintptr_t) { return 1; }

void rotatePoint(std::int32_t originX, std::int32_t originY, std::int32_t rotation, std::int32_t x, std::int32_t y,
                 std::int32_t* outX, std::int32_t* outY) {
  // Each code is a quarter turn: with origin (100, 200), point (10, 0) lands at (110, 200), (100,
  // 210), (90, 200) and (100, 190) for codes 0 to 3.
  switch (rotation) {
    case 0:
      *outX = wrapAdd(originX, x);
      *outY = wrapAdd(originY, y);
      break;
    case 1:
      *outX = wrapSub(originX, y);
      *outY = wrapAdd(originY, x);
      break;
    case 2:
      *outX = wrapSub(originX, x);
      *outY = wrapSub(originY, y);
      break;
    case 3:
      *outX = wrapAdd(originX, y);
      *outY = wrapSub(originY, x);
      break;
    default: break;
  }
}

}  // namespace vqt
