// text/engine/layout/glyph_records.cpp: display levels and visual order of
// a line, glyph positions and cluster extents, the delta encoding against
// the predicted decoder state, and the walk that decodes it.
#include "text/engine/layout/glyph_records.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "text/engine/layout/glyph_mapping.h"

namespace {

// Writes a line as a compact byte stream and reads it back. Writer and glyphRecordsWalk run the
// same state machine (applyOp, afterGlyph, afterCluster) from the same initial state, and a value
// is written only where it differs from the predicted one, so both sides must change together.
// Opcodes and glyph ids go into bytes, operands into words, and fonts, client words and nested
// runs into a pointer table. lineBuildGlyphRecords goes through build and writeLine, which call
// each other for nested groups; glyphRecordsFree takes the same nesting apart.
constexpr std::int32_t kModuleRecords = 14;

// Capacity at least doubles: from empty, one byte reserves 7, the next growth 14. When the
// allocator fails, the old buffer and count stay as they were.
bool growBytes(VQT_GlyphRecords_* r, std::int32_t more) {
  if (r->byteCount + more <= r->byteCapacity) return true;
  const std::int32_t capacity = std::max(r->byteCapacity * 2, r->byteCount + more + 6);
  void* p = r->memory->realloc(r->memory, r->bytes, std::size_t(capacity));
  if (p == nullptr) return false;
  r->bytes = static_cast<std::uint8_t*>(p);
  r->byteCapacity = capacity;
  return true;
}

bool growWords(VQT_GlyphRecords_* r) {
  if (r->wordCount < r->wordCapacity) return true;
  const std::int32_t capacity = std::max(r->wordCapacity * 2, 8);
  void* p = r->memory->realloc(r->memory, r->words, sizeof(std::int32_t) * std::size_t(capacity));
  if (p == nullptr) return false;
  r->words = static_cast<std::int32_t*>(p);
  r->wordCapacity = capacity;
  return true;
}

// Adds half of d with a single rounding toward zero: 10 moved by 5 gives 25 / 2 = 12.
std::int32_t half(std::int32_t value, std::int32_t d) { return std::int32_t((2 * std::int64_t(value) + d) / 2); }

// Pen arithmetic wraps modulo 2^32 on both sides, so extreme advances can
// neither overflow nor make writer and reader disagree.
std::int32_t wrapAdd(std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) + std::uint32_t(b)); }
std::int32_t wrapSub(std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) - std::uint32_t(b)); }
// Line positions are kept within +-2^30.
std::int32_t clampPosition(std::int64_t v) { return std::int32_t(std::clamp<std::int64_t>(v, -0x3FFFFFFF, 0x3FFFFFFF)); }

// The state change of an opcode; both the writer and the reader use it.
void applyOp(VQT_GlyphRecordState_& s, std::uint8_t op, std::int32_t v) {
  switch (op) {
    case 1: s.unitsPerGlyph = v; break;
    case 2: s.startFlag = 1; break;
    case 3: s.startFlag = 0; break;
    case 4: s.endFlag = 1; break;
    case 5: s.endFlag = 0; break;
    case 6: s.startX = v; break;
    case 7: s.startIndex = v; break;
    case 8: s.splitX = v; break;
    case 9: s.endX = v; break;
    case 10: s.endIndex = v; break;
    case 11: s.level = v; break;
    case 12: s.font = v; break;
    case 13: s.size = v; break;
    case 14: s.rotation = v; break;
    case 15: s.clientA = v; break;
    case 16: s.clientB = std::uint32_t(v); break;
    // A placement shift that remembers its way back: 17 with 100 moves x by 100 and keeps -100, so
    // 18 can undo it without an operand. The advance is left alone, so 20 still repeats the last
    // ordinary move.
    case 17:
      s.x = wrapAdd(s.x, v);
      s.endX = half(s.endX, v);
      s.offset = wrapSub(0, v);
      break;
    case 18:
      s.x = wrapAdd(s.x, s.offset);
      s.endX = half(s.endX, s.offset);
      break;
    case 19:
    case 20: {
      // 20 repeats the last distance without an operand. The predicted end goes along fully, the
      // split by half.
      const std::int32_t d = op == 19 ? v : s.advance;
      s.x = wrapAdd(s.x, d);
      s.endX = wrapAdd(s.endX, d);
      s.splitX = half(s.splitX, d);
      s.advance = d;
      break;
    }
    case 21:
      s.y = wrapAdd(s.y, v);
      s.yOffset = wrapSub(0, v);
      break;
    case 22: s.y = wrapAdd(s.y, s.yOffset); break;
    default: break;
  }
}

// Must agree with the opcodes that Writer writes with a value. Operands lie in their own array
// without markers, so one wrong answer would shift every operand after it. 24 and 25 have one
// although applyOp ignores them.
bool hasOperand(std::uint8_t op) {
  return op == 1 || (op >= 6 && op <= 17) || op == 19 || op == 21 || op == 24 || op == 25;
}

void afterGlyph(VQT_GlyphRecordState_& s, std::int32_t advance) {
  // The edges are taken before the pen moves: x 1000 with advance 600 predicts a split at 1300, an
  // end at 1600 and the pen at 1600.
  s.splitX = wrapAdd(s.x, advance / 2);
  s.endX = wrapAdd(s.x, advance);
  s.x = wrapAdd(s.x, advance);
  s.endIndex = wrapAdd(s.endIndex, s.unitsPerGlyph);
}

void afterCluster(VQT_GlyphRecordState_& s) {
  s.startX = s.endX;
  s.splitX = s.endX;
  s.startIndex = s.endIndex;
  s.startFlag = s.endFlag;
}

// One visual item of a line.
struct Item {
  VQT_TextStore_* store;
  std::int32_t slot;
  // Where the item's origin goes, placements included; the extents are the edges of its box with
  // the space around it.
  std::int32_t x, y;
  std::int32_t extentStart, extentEnd;
  std::int32_t cluster;  // index into the cluster list
};

struct Cluster {
  // The x values are visual, with startX on the left, while the indices are source positions in
  // logical order.
  std::int32_t startX, endX, startIndex, endIndex, level, startFlag, endFlag;
  std::int32_t glyphs = 0;
};

// Each opcode is applied to m_s as it is written, so m_s is what a reader would hold at this point
// of the stream. A failed allocation sets the store's error, which ok reports.
class Writer {
 public:
  Writer(VQT_TextStore_* store, VQT_GlyphRecords_* r) : m_store(store), m_r(r) {
    glyphRecordsInitState(&m_s);
    pointer(nullptr);  // index 0, the initial font and client word
  }

  // A byte that is data (a glyph id half), not an opcode.
  bool raw(std::uint8_t byte) {
    if (!growBytes(m_r, 1)) return fail();
    m_r->bytes[m_r->byteCount++] = byte;
    return true;
  }
  bool op(std::uint8_t code) {
    if (!raw(code)) return false;
    applyOp(m_s, code, 0);
    return true;
  }
  bool op(std::uint8_t code, std::int32_t v) {
    // Room is made in both arrays before either is written, so a failure cannot leave an opcode
    // without its operand.
    if (!growBytes(m_r, 1) || !growWords(m_r)) return fail();
    m_r->bytes[m_r->byteCount++] = code;
    m_r->words[m_r->wordCount++] = v;
    applyOp(m_s, code, v);
    return true;
  }
  // Returns the index of p and adds it if it is new. After a failed allocation it returns 0, the
  // null entry, with the store in error.
  std::int32_t pointer(void* p) {
    // Lines hold few fonts but may hold many graphics, each its own client
    // word: the table is searched through a map once it grows.
    if (m_r->pointerCount <= kLinearPointers) {
      for (std::int32_t i = 0; i < m_r->pointerCount; ++i)
        if (m_r->pointers[i] == p) return i;
    } else {
      if (m_index.empty())
        for (std::int32_t i = 0; i < m_r->pointerCount; ++i) m_index.emplace(m_r->pointers[i], i);
      const auto found = m_index.find(p);
      if (found != m_index.end()) return found->second;
    }
    if (m_r->pointerCount == m_r->pointerCapacity) {
      const std::int32_t capacity = std::max(8, m_r->pointerCapacity * 2);
      void* grown = m_r->memory->realloc(m_r->memory, m_r->pointers, sizeof(void*) * std::size_t(capacity));
      if (grown == nullptr) {
        fail();
        return 0;
      }
      m_r->pointers = static_cast<void**>(grown);
      m_r->pointerCapacity = capacity;
    }
    m_r->pointers[m_r->pointerCount] = p;
    if (!m_index.empty()) m_index.emplace(p, m_r->pointerCount);
    return m_r->pointerCount++;
  }
  bool fail() {
    engineFail(&m_store->err, kEngineOutOfMemory, kModuleRecords, 1);
    return false;
  }
  void set(std::uint8_t code, std::int32_t want, std::int32_t have) {
    if (want != have) op(code, want);
  }
  // Forms without an operand are preferred. A mark of zero advance drawn at 500 while the pen is
  // at 600 costs a 17 with -100, and a next glyph at 600 only an 18.
  void moveX(std::int32_t dx, bool placement) {
    if (dx == 0) return;
    if (dx == m_s.offset) op(18);
    else if (dx == m_s.advance && !placement) op(20);
    else if (placement) op(17, dx);
    else op(19, dx);
  }
  void moveY(std::int32_t dy) {
    if (dy == 0) return;
    if (dy == m_s.yOffset) op(22);
    else op(21, dy);
  }
  // Brings the state to the values of c before the byte that closes it. For a lone glyph of
  // advance 600 at x 0, the predicted edges 0, 300 and 600 already fit and cost nothing.
  void clusterValues(const Cluster& c) {
    set(6, c.startX, m_s.startX);
    set(7, c.startIndex, m_s.startIndex);
    const std::int32_t split = std::int32_t((std::int64_t(c.startX) + c.endX) / 2);
    set(8, split, m_s.splitX);
    set(9, c.endX, m_s.endX);
    set(10, c.endIndex, m_s.endIndex);
    set(11, c.level, m_s.level);
    if (c.startFlag != m_s.startFlag) op(c.startFlag ? 2 : 3);
    if (c.endFlag != m_s.endFlag) op(c.endFlag ? 4 : 5);
  }
  VQT_GlyphRecordState_& state() { return m_s; }
  bool ok() const { return m_store->err == 0; }

 private:
  VQT_TextStore_* m_store;
  VQT_GlyphRecords_* m_r;
  VQT_GlyphRecordState_ m_s{};
  static constexpr std::int32_t kLinearPointers = 16;
  std::unordered_map<void*, std::int32_t> m_index;
};

std::int32_t slotWidth(const VQT_Slot_& s);

// A null group has width 0. slotWidth calls back here for a group inside a group.
std::int32_t groupWidth(const VQT_TextStore_* g) {
  std::int64_t w = 0;
  for (std::int32_t i = 0; g != nullptr && i < g->count; ++i) w += slotWidth(g->slots[i]);
  return std::int32_t(std::clamp<std::int64_t>(w, -0x40000000, 0x3FFFFFFF));
}

std::int32_t slotWidth(const VQT_Slot_& s) {
  const std::int32_t advance =
      slotKind(s) == kSlotGroup ? groupWidth(static_cast<const VQT_TextStore_*>(s.nested)) : s.advance;
  return clampPosition(std::int64_t(s.format->spaceBefore) + advance + s.spaceAfter);
}

void setDisplayLevel(VQT_Slot_& s, std::int32_t level) {
  s.flags = (s.flags & ~(0x7Fu << 10)) | (std::uint32_t(level) & 0x7F) << 10;
}
std::int32_t displayLevel(const VQT_Slot_& s) { return std::int32_t(s.flags >> 10 & 0x7F); }

VQT_GlyphRecords_* build(VQT_TextStore_* store, std::int32_t start, std::int32_t contentEnd, std::int32_t lineEnd,
                         std::int32_t bidiLevel, const std::int32_t* baselineSet, std::int32_t depth);

void writeLine(Writer& w, VQT_TextStore_* store, std::int32_t start, std::int32_t contentEnd, std::int32_t lineEnd,
               std::int32_t bidiLevel, std::int32_t depth) {
  // Display levels: hanging slots follow the paragraph direction.
  std::int32_t lowestOdd = 127, highest = 0;
  for (std::int32_t i = start; i < lineEnd; ++i) {
    VQT_Slot_& s = store->slots[i];
    // Levels are 7-bit like the slots that hold them: a paragraph level
    // past 127 (script sets it freely) must not count passes beyond them.
    setDisplayLevel(s, i >= contentEnd ? bidiLevel : slotLevel(s));
    const std::int32_t l = displayLevel(s);
    highest = std::max(highest, l);
    if ((l & 1) != 0) lowestOdd = std::min(lowestOdd, l);
  }
  std::vector<std::int32_t> order;
  for (std::int32_t i = start; i < lineEnd; ++i) order.push_back(i);
  // From the highest level down to the lowest odd one, every stretch at or above the level is
  // reversed. Levels 1 2 2 1 give the slots 0 2 1 3 after level 2 and 3 1 2 0 after level 1, so
  // the inner pair reads left to right again.
  for (std::int32_t l = highest; l >= lowestOdd && l > 0; --l) {
    for (std::size_t a = 0; a < order.size();) {
      if (displayLevel(store->slots[order[a]]) < l) {
        ++a;
        continue;
      }
      std::size_t b = a;
      while (b < order.size() && displayLevel(store->slots[order[b]]) >= l) ++b;
      std::reverse(order.begin() + std::ptrdiff_t(a), order.begin() + std::ptrdiff_t(b));
      a = b;
    }
  }
  // Positions and clusters.
  std::int64_t penX = 0, penY = 0;
  // In a right-to-left paragraph the hanging slots come out on the left, so the pen starts before
  // 0 to let the content begin at 0. A hanging space of 500 covers -500 to 0.
  if ((bidiLevel & 1) != 0)
    for (std::int32_t i = contentEnd; i < lineEnd; ++i) penX -= slotWidth(store->slots[i]);
  std::vector<Item> items;
  std::vector<Cluster> clusters;
  std::vector<std::int32_t> clusterSlot;  // the logical head slot of each cluster
  std::int32_t clusterHead = -1;
  // The cluster head and tail of every slot, found in one pass each way.
  std::vector<std::int32_t> heads(std::size_t(lineEnd - start)), tails(std::size_t(lineEnd - start));
  // heads gives the first slot of a cluster, tails the one past its last. The word at the tail
  // closes the cluster, so bounds is also read at lineEnd, which may equal the store's count.
  for (std::int32_t i = start; i < lineEnd; ++i)
    heads[std::size_t(i - start)] =
        i > start && (store->bounds[i].word0 & kBoundaryCluster) == 0 ? heads[std::size_t(i - 1 - start)] : i;
  for (std::int32_t i = lineEnd - 1; i >= start; --i)
    tails[std::size_t(i - start)] =
        i + 1 < lineEnd && (store->bounds[i + 1].word0 & kBoundaryCluster) == 0 ? tails[std::size_t(i + 1 - start)]
                                                                                 : i + 1;
  for (std::int32_t i : order) {
    const VQT_Slot_& s = store->slots[i];
    const VQT_SlotFormat_& f = *s.format;
    // Placement shifts the item but not the pen. Where extentBefore equals xPlacement, as in the
    // default metrics, the left edge below comes back to the pen.
    Item it{store, i, clampPosition(penX + f.xPlacement + f.spaceBefore),
            clampPosition(penY + std::int64_t(f.verticalOffset) + f.yPlacement), 0, 0, 0};
    const std::int32_t advance = slotKind(s) == kSlotGroup ? groupWidth(static_cast<VQT_TextStore_*>(s.nested)) : s.advance;
    it.extentStart = clampPosition(std::int64_t(it.x) - f.extentBefore - f.spaceBefore);
    it.extentEnd = clampPosition(std::int64_t(it.x) + (slotKind(s) == kSlotGroup ? advance : s.extentAfter) + s.spaceAfter);
    const std::int32_t head = heads[std::size_t(i - start)], tail = tails[std::size_t(i - start)];
    if (head != clusterHead || clusters.empty()) {
      Cluster c{};
      c.startX = it.extentStart;
      c.endX = it.extentEnd;
      c.startIndex = std::int32_t(store->bounds[head].word0 & kBoundarySourceMask);
      c.endIndex = std::int32_t(store->bounds[tail].word0 & kBoundarySourceMask);
      c.level = slotLevel(s);
      c.startFlag = (store->bounds[head].word0 & kBoundaryWord) != 0;
      c.endFlag = (store->bounds[tail].word0 & kBoundaryWord) != 0;
      clusters.push_back(c);
      clusterSlot.push_back(head);
      clusterHead = head;
    } else {
      Cluster& c = clusters.back();
      c.startX = std::min(c.startX, it.extentStart);
      c.endX = std::max(c.endX, it.extentEnd);
    }
    it.cluster = std::int32_t(clusters.size()) - 1;
    if (slotKind(s) <= kSlotReplacedGlyph) ++clusters.back().glyphs;
    items.push_back(it);
    penX += std::int64_t(f.spaceBefore) + advance + s.spaceAfter;
    penY += f.yAdvance;
  }
  // A ligature standing for several components becomes one sub-cluster per
  // component, split at the font's carets (or evenly); the items point at
  // the first, visually leftmost.
  {
    std::vector<Cluster> split;
    // renumber leads from an old cluster to the first of its parts. itemX keeps the x of the
    // cluster's head slot, from which the carets are measured.
    std::vector<std::int32_t> renumber(clusters.size());
    std::vector<std::int32_t> itemX(clusters.size(), 0);
    for (const Item& it : items)
      if (it.slot == clusterSlot[std::size_t(it.cluster)]) itemX[std::size_t(it.cluster)] = it.x;
    for (std::size_t k = 0; k < clusters.size(); ++k) {
      renumber[k] = std::int32_t(split.size());
      const Cluster& c = clusters[k];
      const std::int32_t slot = clusterSlot[k];
      const std::int32_t* carets = store->slots[slot].format->caretList;
      // The list starts with the component count n; the boundary words sit at index 2 and every
      // second place after it, n + 1 in all. Above 64 components the cluster stays whole, because
      // positions has room for 65 edges.
      const std::int32_t n = carets != nullptr && slotKind(store->slots[slot]) <= kSlotReplacedGlyph ? carets[0] : 0;
      if (n < 2 || n > 64) {
        split.push_back(c);
        continue;
      }
      std::int32_t positions[65];  // n + 1 edges
      positions[0] = c.startX;
      ligatureCaretPositions(store, slot, n - 1, itemX[k], positions + 1);
      positions[n] = c.endX;
      // A cluster may end before it starts (a hostile negative advance): its
      // edges then all sit at the start and the sub-clusters are empty.
      for (std::int32_t e = 1; e <= n; ++e)
        positions[e] = std::clamp(positions[e], positions[e - 1], std::max(c.endX, positions[e - 1]));
      const bool rtl = (c.level & 1) != 0;
      for (std::int32_t v = 0; v < n; ++v) {
        // Edges run left to right but components in reading order, so right to left the leftmost
        // part is the last component: with n = 3, v = 0 reads the words at 6 and 8.
        const std::int32_t component = rtl ? n - 1 - v : v;
        const std::uint32_t first = std::uint32_t(carets[2 + 2 * component]);
        const std::uint32_t next = std::uint32_t(carets[2 + 2 * (component + 1)]);
        Cluster sub = c;
        sub.startX = positions[v];
        sub.endX = positions[v + 1];
        sub.startIndex = std::int32_t(first & kBoundarySourceMask);
        sub.endIndex = std::int32_t(next & kBoundarySourceMask);
        sub.startFlag = (first & kBoundaryWord) != 0;
        sub.endFlag = (next & kBoundaryWord) != 0;
        // Items point at the first part, so the glyph count goes there; the other parts are closed
        // by a bare 26.
        sub.glyphs = v == 0 ? c.glyphs : 0;
        split.push_back(sub);
      }
    }
    for (Item& it : items) it.cluster = renumber[std::size_t(it.cluster)];
    clusters.swap(split);
  }
  // Gaps between neighbouring clusters are split at their middle; a
  // cluster with an empty extent is held back and starts (and ends) where
  // the next cluster with width starts.
  {
    std::int32_t previous = -1;
    std::size_t held = 0;
    for (std::size_t k = 0; k < clusters.size(); ++k) {
      Cluster& c = clusters[k];
      if (c.endX <= c.startX) continue;
      if (previous >= 0) {
        Cluster& prev = clusters[std::size_t(previous)];
        // Only a gap is shared out, and overlapping neighbours keep their edges. An end at 100 and
        // a start at 110 both become 105.
        if (prev.endX <= c.startX) {
          const std::int32_t mid = std::int32_t((std::int64_t(prev.endX) + c.startX) / 2);
          prev.endX = mid;
          c.startX = mid;
        }
      }
      // Uses c.startX after the gap was halved, so empty clusters sit on the shared edge. Those
      // after the last cluster with width are not reached and keep their own edges.
      for (; held < k; ++held) {
        if (std::int32_t(held) == previous) continue;
        clusters[held].startX = clusters[held].endX = c.startX;
      }
      held = k + 1;
      previous = std::int32_t(k);
    }
  }
  // Encoding.
  std::int32_t openCluster = -1;
  for (const Item& it : items) {
    if (!w.ok()) return;
    const VQT_Slot_& s = store->slots[it.slot];
    VQT_GlyphRecordState_& st = w.state();
    const std::uint32_t kind = slotKind(s);
    const bool glyph = kind <= kSlotReplacedGlyph;
    const bool newCluster = it.cluster != openCluster;
    // Sub-clusters of a ligature before this cluster carry no glyph.
    while (newCluster && openCluster >= 0 && openCluster + 1 < it.cluster && w.ok()) {
      w.clusterValues(clusters[std::size_t(openCluster)]);
      w.raw(26);
      afterCluster(w.state());
      ++openCluster;
    }
    const Cluster& c = clusters[std::size_t(it.cluster)];
    std::int32_t advance = 0, offset = 0;
    if (glyph) {
      auto* font = static_cast<VQT_FCM_Font_*>(s.font);
      w.set(12, w.pointer(font), std::int32_t(st.font));
      w.set(13, s.size, st.size);
      // The reader calls the same function, so both sides predict the same pen. A metric that
      // fails counts as 0 here, and the next move makes up the difference.
      glyphRotatedMetrics(font, s.code, s.size, slotRotation(s), &advance, &offset);
      // One glyph for three source positions gives a step of 3, so the endIndex that afterGlyph
      // predicts lands on the cluster's end.
      if (newCluster && c.glyphs == 1) w.set(1, c.endIndex - c.startIndex, st.unitsPerGlyph);
    }
    w.set(14, slotRotation(s), st.rotation);
    w.set(15, w.pointer(reinterpret_cast<void*>(s.clientA)), std::int32_t(st.clientA));
    if (s.clientB != st.clientB) w.op(16, std::int32_t(s.clientB));
    const std::int32_t placement = s.format->xPlacement;
    // The reader adds offset when it draws, so the pen aims at it.x - offset. At rotation 2 with
    // advance 600, an origin at 600 needs no move from pen 0.
    w.moveX(wrapSub(wrapSub(it.x, offset), st.x), placement != 0);
    w.moveY(wrapSub(it.y, st.y));
    // Written after the moves, because an x move also shifts the predicted edges of the open
    // cluster and would spoil values set before it.
    if (newCluster && openCluster >= 0) w.clusterValues(clusters[std::size_t(openCluster)]);
    if (glyph) {
      const std::uint32_t id = s.code & 0xFFFF;
      // 23 draws without closing anything: a further glyph of the same cluster, or the line's
      // first item, when no cluster is open yet.
      if (!newCluster || openCluster < 0) {
        w.raw(23);
        w.raw(std::uint8_t(id >> 8));
        w.raw(std::uint8_t(id));
      } else {
        // Id 36 becomes the single byte 64, and 227 is the last that fits, as 255. Id 300 takes
        // the bytes 27, 1, 44. Both forms close the open cluster first.
        if (id <= 227) {
          w.raw(std::uint8_t(28 + id));
        } else {
          w.raw(27);
          w.raw(std::uint8_t(id >> 8));
          w.raw(std::uint8_t(id));
        }
        afterCluster(st);
      }
      afterGlyph(st, advance);
    } else {
      if (newCluster && openCluster >= 0) {
        w.raw(26);
        afterCluster(st);
      }
      // 24 and 25 do not move the pen on either side; the next item's move covers the width.
      if (kind == kSlotGraphic) {
        w.op(24, std::int32_t(s.code));
      } else if (kind == kSlotGroup) {
        auto* nested = static_cast<VQT_TextStore_*>(s.nested);
        const auto* set = static_cast<const std::int32_t*>(s.font);
        // The depth limit bounds the recursion. A run that was not built is null, and
        // glyphRecordsFree accepts that.
        VQT_GlyphRecords_* inner =
            depth < 32 && nested != nullptr
                ? build(nested, 0, nested->count, nested->count, bidiLevel, set, depth + 1)
                : nullptr;
        // The nested store keeps its own error, which must be passed up for the caller to see it.
        if (nested != nullptr && nested->err != 0) engineSetError(&store->err, nested->err);
        w.op(25, w.pointer(inner));
      }
    }
    openCluster = it.cluster;
  }
  while (openCluster >= 0 && openCluster + 1 < std::int32_t(clusters.size()) && w.ok()) {
    w.clusterValues(clusters[std::size_t(openCluster)]);
    w.raw(26);
    afterCluster(w.state());
    ++openCluster;
  }
  if (openCluster >= 0) w.clusterValues(clusters[std::size_t(openCluster)]);
  // The last cluster has no successor to close it. A line without items is just 26 and 0: one
  // cluster in the initial state.
  w.raw(26);
  afterCluster(w.state());
  w.raw(0);
}

// The caller owns the result and returns it through glyphRecordsFree. It comes back even when
// writing failed midway, so the store's err must be checked.
VQT_GlyphRecords_* build(VQT_TextStore_* store, std::int32_t start, std::int32_t contentEnd, std::int32_t lineEnd,
                         std::int32_t bidiLevel, const std::int32_t* baselineSet, std::int32_t depth) {
  if (store == nullptr || store->err != 0) return nullptr;
  void* block = engineAllocZeroed(store->memory, &store->err, sizeof(VQT_GlyphRecords_), kModuleRecords);
  if (block == nullptr) return nullptr;
  auto* r = new (block) VQT_GlyphRecords_();
  r->memory = store->memory;
  if (baselineSet != nullptr) {
    r->top = baselineSet[6];
    r->bottom = baselineSet[7];
  }
  start = std::clamp(start, 0, store->count);
  lineEnd = std::clamp(lineEnd, start, store->count);
  contentEnd = std::clamp(contentEnd, start, lineEnd);
  Writer w(store, r);
  writeLine(w, store, start, contentEnd, lineEnd, bidiLevel, depth);
  return r;
}

}  // namespace

// These defaults belong to the format: only differences from them are written, so changing one
// changes what existing records mean.
void glyphRecordsInitState(VQT_GlyphRecordState_* state) {
  *state = VQT_GlyphRecordState_{};
  state->unitsPerGlyph = 1;
  state->startFlag = 1;
}

// advance is the pen step and offset the way from the pen to the glyph's origin, both at the given
// size. A font error, an em of 0 or a rotation outside 0 to 4 gives 0 for both. error keeps an
// earlier error if it holds one.
void glyphRotatedMetrics(VQT_FCM_Font_* font, std::uint32_t glyph, std::int32_t size, std::int32_t rotation,
                         std::int32_t* advance, std::int32_t* offset, VQT_Error* error) {
  VQT_Error err = 0;
  std::int32_t a = 0, o = 0;
  switch (rotation) {
    case 0:
    case 4: a = fontGetAdvanceWidth(&err, font, glyph); break;
    case 1:
      a = fontGetAdvanceHeight(&err, font, glyph);
      o = fontGetVertOriginY(&err, font, glyph);
      break;
    case 2: a = o = fontGetAdvanceWidth(&err, font, glyph); break;
    case 3:
      a = fontGetAdvanceHeight(&err, font, glyph);
      o = a - fontGetVertOriginY(&err, font, glyph);
      break;
    default: break;
  }
  const std::int32_t em = fontGetUnitsPerEm(font);
  *advance = em == 0 || err != 0 ? 0 : fixMulDiv(a, size, em);
  *offset = em == 0 || err != 0 ? 0 : fixMulDiv(o, size, em);
  if (error != nullptr && *error == 0) *error = err;
}

void glyphRecordsApply(VQT_GlyphRecordState_* state, std::uint8_t op, std::int32_t operand) {
  applyOp(*state, op, operand);
}
bool glyphRecordsHasOperand(std::uint8_t op) { return hasOperand(op); }
void glyphRecordsAfterGlyph(VQT_GlyphRecordState_* state, std::int32_t advance) { afterGlyph(*state, advance); }
void glyphRecordsAfterCluster(VQT_GlyphRecordState_* state) { afterCluster(*state); }
void* glyphRecordsPointer(const VQT_GlyphRecords_* r, std::intptr_t index) {
  return index >= 0 && index < r->pointerCount ? r->pointers[index] : nullptr;
}

VQT_GlyphRecords_* lineBuildGlyphRecords(VQT_TextStore_* store, std::int32_t start, std::int32_t contentEnd,
                                         std::int32_t lineEnd, std::int32_t bidiLevel, const std::int32_t* baselineSet) {
  return build(store, start, contentEnd, lineEnd, bidiLevel, baselineSet, 0);
}

void glyphRecordsFree(VQT_Memory_* memory, VQT_GlyphRecords_* r) {
  if (r == nullptr) return;
  // Nested runs first: they are the pointers that 25 names.
  std::int32_t word = 0;
  // The bytes are read as the walk reads them, operands counted, because only opcode 25 tells
  // which pointers are nested runs. Fonts and client words share the table and are not freed.
  for (std::int32_t b = 0; b < r->byteCount; ++b) {
    const std::uint8_t op = r->bytes[b];
    if (op == 23 || op == 27) {
      // Skips the two halves of the glyph id, either of which could equal 25.
      b += 2;
      continue;
    }
    if (op == 25 && word < r->wordCount && r->words[word] >= 0 && r->words[word] < r->pointerCount)
      glyphRecordsFree(memory, static_cast<VQT_GlyphRecords_*>(r->pointers[r->words[word]]));
    if (hasOperand(op)) ++word;
  }
  if (r->bytes != nullptr) memory->free(memory, r->bytes);
  if (r->words != nullptr) memory->free(memory, r->words);
  if (r->pointers != nullptr) memory->free(memory, r->pointers);
  memory->free(memory, r);
}

// Returns 1 at the end byte, 0 when a callback returned nonzero, and -1 for a null r or a stream
// that runs out. Callbacks may be null; the state advances all the same.
std::int32_t glyphRecordsWalk(const VQT_GlyphRecords_* r, VQT_GlyphVisitor_* v) {
  if (r == nullptr) return -1;
  VQT_GlyphRecordState_ s;
  glyphRecordsInitState(&s);
  std::int32_t word = 0;
  auto pointerAt = [&](std::intptr_t index) -> void* {
    return index >= 0 && index < r->pointerCount ? r->pointers[index] : nullptr;
  };
  auto glyphStep = [&](std::uint32_t id) -> std::int32_t {
    auto* font = static_cast<VQT_FCM_Font_*>(pointerAt(s.font));
    std::int32_t advance = 0, offset = 0;
    glyphRotatedMetrics(font, id, s.size, s.rotation, &advance, &offset);
    // The offset goes into the reported x only, so the pen in s.x stays free of it.
    if (v->glyph != nullptr &&
        v->glyph(v, font, id, s.size, s.clientB, reinterpret_cast<std::uintptr_t>(pointerAt(s.clientA)), wrapAdd(s.x, offset),
                 s.y, s.rotation) != 0)
      return 0;
    afterGlyph(s, advance);
    return 1;
  };
  auto clusterEnd = [&]() -> std::int32_t {
    // Reported before afterCluster, which overwrites the start values with the end values.
    if (v->cluster != nullptr &&
        v->cluster(v, s.startX, s.splitX, s.endX, s.startIndex, s.endIndex, s.startFlag, s.endFlag) != 0)
      return 0;
    afterCluster(s);
    return 1;
  };
  for (std::int32_t b = 0; b < r->byteCount; ++b) {
    const std::uint8_t op = r->bytes[b];
    if (op == 0) return 1;
    if (op == 23 || op == 27) {
      if (b + 2 >= r->byteCount) return -1;
      const std::uint32_t id = std::uint32_t(r->bytes[b + 1]) << 8 | r->bytes[b + 2];
      b += 2;
      if (op == 27 && clusterEnd() == 0) return 0;
      if (glyphStep(id) == 0) return 0;
      continue;
    }
    if (op >= 28) {
      if (clusterEnd() == 0 || glyphStep(op - 28u) == 0) return 0;
      continue;
    }
    if (op == 26) {
      if (clusterEnd() == 0) return 0;
      continue;
    }
    std::int32_t operand = 0;
    // Taken for 24 and 25 too, so that word stays in step with the bytes.
    if (hasOperand(op)) {
      if (word >= r->wordCount) return -1;
      operand = r->words[word++];
    }
    if (op == 24) {
      if (v->graphic != nullptr &&
          v->graphic(v, std::uint32_t(operand), s.clientB, reinterpret_cast<std::uintptr_t>(pointerAt(s.clientA)), s.x,
                     s.y, s.rotation) != 0)
        return 0;
      continue;
    }
    if (op == 25) {
      if (v->embedded != nullptr &&
          v->embedded(v, static_cast<const VQT_GlyphRecords_*>(pointerAt(operand)), s.x, s.y, s.rotation) != 0)
        return 0;
      continue;
    }
    applyOp(s, op, operand);
  }
  return -1;
}
