// text/engine/layout/paragraph_analysis.cpp: bidi resolution (explicit
// embeddings with a 64-entry stack, weak, neutral and implicit rules over
// level runs with BN removed), cluster and word marking on the boundary
// records, the atom list, per-cluster scripts and automatic kerning.
#include "text/engine/layout/paragraph_analysis.h"

#include <algorithm>

#include "text/engine/unicode/text_breaks.h"
#include "text/engine/unicode/unicode_properties.h"

namespace {

// One slot of the walk: groups contribute their inner slots in place.
struct WalkEntry {
  // The store that owns the slot, which is a nested one for group contents; index counts within
  // that store's slots and bounds, not within the walk.
  VQT_TextStore_* store;
  std::int32_t index;
};

// An array from the store's memory record, freed on scope exit.
template <typename T>
class EngineArray {
 public:
  // A count of zero still asks for one element, so a null get() means that the allocation failed
  // and not that the range was empty. The failure stays in m_err, so the caller must test get()
  // before indexing.
  EngineArray(VQT_TextStore_* store, std::size_t count) : m_memory(store->memory) {
    if (count == 0) count = 1;
    m_data = static_cast<T*>(engineAllocZeroed(m_memory, &m_err, sizeof(T) * count, kModuleAnalysis));
  }
  ~EngineArray() {
    if (m_data != nullptr) m_memory->free(m_memory, m_data);
  }
  // A copy would free the same block a second time.
  EngineArray(const EngineArray&) = delete;
  EngineArray& operator=(const EngineArray&) = delete;
  T* get() const { return m_data; }
  T& operator[](std::size_t i) const { return m_data[i]; }

 private:
  VQT_Memory_* m_memory;
  VQT_Error m_err = 0;
  T* m_data = nullptr;
};

// Counts the slots fillWalk will emit for the same range, so the depth limit and kind tests of the
// two must stay identical. A group slot itself adds nothing: A, group(B, C), D counts 4.
std::int32_t countWalk(const VQT_TextStore_* store, std::int32_t first, std::int32_t end, std::int32_t depth) {
  std::int32_t n = 0;
  for (std::int32_t i = first; i < end; ++i) {
    const VQT_Slot_& s = store->slots[i];
    const auto* nested = static_cast<const VQT_TextStore_*>(s.nested);
    if (slotKind(s) == kSlotGroup && nested != nullptr && depth < 64)
      n += countWalk(nested, 0, nested->count, depth + 1);
    else if (slotKind(s) != kSlotGroup)
      ++n;
  }
  return n;
}

// Appends the non-group slots in logical order, group contents in place of their group. There is
// no bounds check on out: it must hold countWalk's result for the same range and starting depth.
void fillWalk(VQT_TextStore_* store, std::int32_t first, std::int32_t end, WalkEntry* out, std::int32_t* n,
              std::int32_t depth) {
  for (std::int32_t i = first; i < end; ++i) {
    const VQT_Slot_& s = store->slots[i];
    auto* nested = static_cast<VQT_TextStore_*>(s.nested);
    if (slotKind(s) == kSlotGroup && nested != nullptr && depth < 64)
      fillWalk(nested, 0, nested->count, out, n, depth + 1);
    else if (slotKind(s) != kSlotGroup)
      out[(*n)++] = {store, i};
  }
}

// Separators count as neutral here so that a neutral sequence can run across them, though
// resolveRun leaves their own class alone.
bool isNeutral(std::int32_t c) {
  return c == kBidiB || c == kBidiS || c == kBidiWS || c == kBidiON || c == kBidiObject;
}
bool isSeparator(std::int32_t c) { return c == kBidiB || c == kBidiS; }
// EN and AN count as R next to neutrals.
std::int32_t neutralSide(std::int32_t c) { return c == kBidiEN || c == kBidiAN ? kBidiR : c; }

// Weak, neutral and implicit rules over one level run (indices idx[0..n)).
void resolveRun(std::int32_t* cls, std::uint8_t* levels, const std::int32_t* idx, std::int32_t n, std::int32_t sos,
                std::int32_t eos) {
  // Requires n of at least 1 and one shared level over the run. The level is read before the
  // implicit rules at the end raise the entries in place.
  const std::int32_t level = levels[idx[0]];
  // NSM takes the previous type.
  for (std::int32_t k = 0; k < n; ++k)
    if (cls[idx[k]] == kBidiNSM) cls[idx[k]] = k == 0 ? sos : cls[idx[k - 1]];
  // EN after AL becomes AN; then AL becomes R.
  std::int32_t strong = sos;
  // This pass needs AL still distinct from R, so the AL to R rewrite has to come after it. Digits
  // following an R stay EN, those following an AL turn into AN.
  for (std::int32_t k = 0; k < n; ++k) {
    std::int32_t& c = cls[idx[k]];
    if (c == kBidiL || c == kBidiR || c == kBidiAL) strong = c;
    else if (c == kBidiEN && strong == kBidiAL) c = kBidiAN;
  }
  for (std::int32_t k = 0; k < n; ++k)
    if (cls[idx[k]] == kBidiAL) cls[idx[k]] = kBidiR;
  // A single separator between two numbers of one kind joins them.
  for (std::int32_t k = 1; k + 1 < n; ++k) {
    std::int32_t& c = cls[idx[k]];
    const std::int32_t before = cls[idx[k - 1]], after = cls[idx[k + 1]];
    // The rewrite is in place and runs left to right, so in EN CS EN CS EN both separators become
    // EN. Two separators in a row, EN CS CS EN, stay as they are, because neither has a number on
    // both sides.
    if ((c == kBidiES || c == kBidiCS) && before == kBidiEN && after == kBidiEN) c = kBidiEN;
    else if (c == kBidiCS && before == kBidiAN && after == kBidiAN) c = kBidiAN;
  }
  // Terminators next to European numbers.
  for (std::int32_t k = 0; k < n;) {
    if (cls[idx[k]] != kBidiET) {
      ++k;
      continue;
    }
    std::int32_t e = k;
    while (e < n && cls[idx[e]] == kBidiET) ++e;
    // The whole sequence is judged at once, so ET ET EN becomes three EN. A run edge counts as no
    // number.
    const bool touches = (k > 0 && cls[idx[k - 1]] == kBidiEN) || (e < n && cls[idx[e]] == kBidiEN);
    if (touches)
      for (std::int32_t j = k; j < e; ++j) cls[idx[j]] = kBidiEN;
    // The element at e is already known not to be ET; it is examined again as the start of the
    // next step.
    k = e;
  }
  for (std::int32_t k = 0; k < n; ++k) {
    std::int32_t& c = cls[idx[k]];
    // Separators and terminators that joined no number become ordinary neutrals, so this must
    // precede the neutral pass.
    if (c == kBidiES || c == kBidiET || c == kBidiCS) c = kBidiON;
  }
  // A second scan from the run's start, now that terminators may have become EN. An EN after L, or
  // at the start of a run whose sos is L, becomes L and so stays on an even level instead of
  // rising by two.
  strong = sos;
  for (std::int32_t k = 0; k < n; ++k) {
    std::int32_t& c = cls[idx[k]];
    if (c == kBidiL || c == kBidiR) strong = c;
    else if (c == kBidiEN && strong == kBidiL) c = kBidiL;
  }
  // Neutral sequences take their sides' common direction, else the embedding's.
  const std::int32_t embedding = (level & 1) != 0 ? kBidiR : kBidiL;
  for (std::int32_t k = 0; k < n;) {
    if (!isNeutral(cls[idx[k]])) {
      ++k;
      continue;
    }
    std::int32_t e = k;
    while (e < n && isNeutral(cls[idx[e]])) ++e;
    // Numbers count as R here, but only for this comparison. In a level 0 run, R ON EN has R on
    // both sides, so the ON becomes R; L ON EN cannot reach this point, as the EN is L by then.
    const std::int32_t before = k == 0 ? sos : neutralSide(cls[idx[k - 1]]);
    const std::int32_t after = e == n ? eos : neutralSide(cls[idx[e]]);
    const std::int32_t resolved = before == after && (before == kBidiL || before == kBidiR) ? before : embedding;
    // Separators keep their class because bidiResolve looks for it afterwards to put them back on
    // the paragraph level.
    for (std::int32_t j = k; j < e; ++j)
      if (!isSeparator(cls[idx[j]])) cls[idx[j]] = resolved;
    k = e;
  }
  for (std::int32_t k = 0; k < n; ++k) {
    const std::int32_t c = cls[idx[k]];
    // Even levels lift R by one and numbers by two; odd levels lift L and numbers by one. From
    // level 0, R gives 1 and EN gives 2; from level 1, R stays at 1 and EN gives 2. Separators
    // match no case and keep the level.
    std::uint8_t& l = levels[idx[k]];
    if ((l & 1) == 0) {
      if (c == kBidiR) l = std::uint8_t(l + 1);
      else if (c == kBidiAN || c == kBidiEN) l = std::uint8_t(l + 2);
    } else if (c == kBidiL || c == kBidiEN || c == kBidiAN) {
      l = std::uint8_t(l + 1);
    }
  }
}

// The direction at the border of two runs follows the higher of their levels: 0 beside 1 gives R,
// 1 beside 2 gives L.
std::int32_t runType(std::int32_t a, std::int32_t b) { return (std::max(a, b) & 1) != 0 ? kBidiR : kBidiL; }

}  // namespace

// Works in place: cls is overwritten with resolved classes, levels receives the result, and idx is
// scratch for the positions left once BN is dropped. All three must hold count entries. Embeddings
// come first, then the level runs, then separators and BN, since each stage reads what the one
// before wrote.
void bidiResolve(std::int32_t* cls, std::uint8_t* levels, std::int32_t* idx, std::int32_t count,
                 std::int32_t paragraphLevel) {
  // Explicit embeddings and overrides.
  struct Entry {
    // The override is the class forced on characters inside the embedding, or -1 for none.
    std::int32_t level, override;
  };
  Entry stack[64];
  // overflow counts opening codes that were refused, so that their closing codes are matched to
  // them and do not end an embedding that was really entered.
  std::int32_t depth = 0, overflow = 0;
  std::int32_t level = paragraphLevel, override = -1;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t c = cls[i];
    // Provisional for the embedding codes: they turn into BN below and get their predecessor's
    // level in the last loop.
    levels[i] = std::uint8_t(level);
    switch (c) {
      case kBidiLRE:
      case kBidiLRO:
      case kBidiRLE:
      case kBidiRLO: {
        const bool rtl = c == kBidiRLE || c == kBidiRLO;
        // The next odd level for right-to-left, the next even one for left-to-right. From level 0
        // these are 1 and 2; from level 1 they are 3 and 2.
        const std::int32_t next = rtl ? (level + 1) | 1 : (level + 2) & ~1;
        // The left-to-right step can add two, so its limit is tested on its own: level 59 still
        // moves to 60, and level 60 is refused.
        const bool room = rtl ? level <= kMaxBidiLevel - 1 : level < 60;
        if (room && depth < 64) {
          // Saves the outer state, which the matching PDF restores.
          stack[depth++] = {level, override};
          level = next;
          override = c == kBidiLRO ? kBidiL : c == kBidiRLO ? kBidiR : -1;
        } else {
          ++overflow;
        }
        cls[i] = kBidiBN;
        break;
      }
      case kBidiPDF:
        // Refused openings are the innermost ones, so they are closed first. A PDF with nothing
        // open changes no state but still becomes BN.
        if (overflow > 0) {
          --overflow;
        } else if (depth > 0) {
          --depth;
          level = stack[depth].level;
          override = stack[depth].override;
        }
        cls[i] = kBidiBN;
        break;
      default:
        // Separators must keep their class under an override, or the last loop could not return
        // them to the paragraph level; BN must keep its own to be left out of the runs.
        if (override >= 0 && c != kBidiB && c != kBidiS && c != kBidiBN) cls[i] = override;
        break;
    }
  }
  // Level runs over the characters that are not BN.
  std::int32_t n = 0;
  // With BN removed, characters on either side of it are neighbours for the weak and neutral
  // rules, which see positions only through idx.
  for (std::int32_t i = 0; i < count; ++i)
    if (cls[i] != kBidiBN) idx[n++] = i;
  // The text's outer edges behave as if a run at the paragraph level lay beyond them.
  std::int32_t previous = paragraphLevel;
  for (std::int32_t k = 0; k < n;) {
    const std::int32_t runLevel = levels[idx[k]];
    std::int32_t e = k;
    while (e < n && levels[idx[e]] == runLevel) ++e;
    const std::int32_t next = e < n ? levels[idx[e]] : paragraphLevel;
    resolveRun(cls, levels, idx + k, e - k, runType(runLevel, previous), runType(runLevel, next));
    // Uses the saved explicit level, because resolveRun has already raised entries of this run in
    // levels. The next run is still untouched, so its level can be read directly.
    previous = runLevel;
    k = e;
  }
  // Separators take the paragraph level, BN its predecessor's.
  for (std::int32_t i = 0; i < count; ++i) {
    // Ascending order matters: a row of BN passes the level along from one to the next, and a BN
    // after a separator picks up the paragraph level just written.
    if (isSeparator(cls[i])) levels[i] = std::uint8_t(paragraphLevel);
    else if (cls[i] == kBidiBN) levels[i] = i == 0 ? std::uint8_t(paragraphLevel) : levels[i - 1];
  }
}

namespace {

// Whether every slot of the walk resolves to the paragraph level: with an
// even level no R, AL or AN and no explicit code (numbers then follow the
// L start of the run and neutrals lie between L sides); with an odd level
// likewise no L, EN or AN. Characters below the Hebrew block are never
// R, AL, AN or explicit codes, so left-to-right text of those scripts is
// decided without a property lookup.
bool allAtParagraphLevel(const WalkEntry* walk, std::int32_t n, std::int32_t paragraphLevel) {
  constexpr std::uint32_t kExplicit = 1u << kBidiLRE | 1u << kBidiLRO | 1u << kBidiRLE | 1u << kBidiRLO | 1u << kBidiPDF;
  const bool even = (paragraphLevel & 1) == 0;
  // One bit per bidi class, set for the classes that force the full resolution.
  const std::uint32_t against =
      kExplicit | 1u << kBidiAN | (even ? 1u << kBidiR | 1u << kBidiAL : 1u << kBidiL | 1u << kBidiEN);
  for (std::int32_t i = 0; i < n; ++i) {
    const VQT_Slot_& s = walk[i].store->slots[walk[i].index];
    // The code shortcut holds for even levels only, since a Latin letter in an odd paragraph moves
    // to another level. Slots that are not characters act as neutrals and cannot leave the
    // paragraph level here.
    if (slotKind(s) != kSlotCharacter || (even && s.code < 0x0590)) continue;
    if ((against >> ucdBidiClass(s.code) & 1) != 0) return false;
  }
  return true;
}

// Gathers the classes of slots scattered over nested stores into one flat array, so group contents
// resolve together with the text around them, then writes the levels back through the walk. On
// allocation failure the slots keep their old levels and the store's error is set.
void analyseBidi(VQT_TextStore_* store, const WalkEntry* walk, std::int32_t n, std::int32_t paragraphLevel) {
  if (allAtParagraphLevel(walk, n, paragraphLevel)) {
    for (std::int32_t i = 0; i < n; ++i) slotSetLevel(walk[i].store->slots[walk[i].index], paragraphLevel);
    return;
  }
  EngineArray<std::int32_t> cls(store, std::size_t(n));
  EngineArray<std::uint8_t> levels(store, std::size_t(n));
  EngineArray<std::int32_t> scratch(store, std::size_t(n));
  if (cls.get() == nullptr || levels.get() == nullptr || scratch.get() == nullptr) {
    engineFail(&store->err, kEngineOutOfMemory, kModuleAnalysis, 2);
    return;
  }
  for (std::int32_t i = 0; i < n; ++i) {
    const VQT_Slot_& s = walk[i].store->slots[walk[i].index];
    cls[i] = slotKind(s) == kSlotCharacter ? ucdBidiClass(s.code) : kBidiObject;
  }
  bidiResolve(cls.get(), levels.get(), scratch.get(), n, paragraphLevel);
  for (std::int32_t i = 0; i < n; ++i) slotSetLevel(walk[i].store->slots[walk[i].index], levels[i]);
}

// Group slots themselves take the paragraph level.
void setGroupLevels(VQT_TextStore_* store, std::int32_t first, std::int32_t end, std::int32_t level,
                    std::int32_t depth) {
  for (std::int32_t i = first; i < end; ++i) {
    VQT_Slot_& s = store->slots[i];
    // The other slots got their levels through the walk, which leaves group slots out.
    if (slotKind(s) != kSlotGroup) continue;
    slotSetLevel(s, level);
    auto* nested = static_cast<VQT_TextStore_*>(s.nested);
    if (nested != nullptr && depth < 64) setGroupLevels(nested, 0, nested->count, level, depth + 1);
  }
}

// Compared directly with the numbers ucdGraphemeBreakAndScript writes, so the order here must
// agree with that function.
enum GraphemeBreak : std::int32_t {
  kGbOther, kGbCR, kGbLF, kGbControl, kGbExtend, kGbL, kGbV, kGbT, kGbLV, kGbLVT, kGbPrepend,
  kGbSpacingMark, kGbJoiner, kGbVirama, kGbConsonant,
};

bool isControlLike(std::int32_t g) { return g == kGbCR || g == kGbLF || g == kGbControl; }
bool isJoiner(std::int32_t g) { return g == kGbJoiner || g == kGbVirama; }

// The order of the tests matters. CR LF is joined before controls split everything else, and the
// control test precedes the mark rule, so a mark after a control starts its own cluster.
bool clusterContinues(std::int32_t prev, std::int32_t prevScript, std::int32_t cur, std::int32_t curScript) {
  if (prev == kGbCR && cur == kGbLF) return true;
  if (isControlLike(prev) || isControlLike(cur)) return false;
  // These three tests keep a Hangul syllable together: L V T forms one cluster, while a further L
  // after T starts a new one.
  if (prev == kGbL && (cur == kGbL || cur == kGbV || cur == kGbLV || cur == kGbLVT)) return true;
  if ((prev == kGbV || prev == kGbLV) && (cur == kGbV || cur == kGbT)) return true;
  if ((prev == kGbT || prev == kGbLVT) && cur == kGbT) return true;
  if (cur == kGbExtend || cur == kGbSpacingMark || isJoiner(cur)) return true;
  if (prev == kGbPrepend) return true;
  // A consonant joins across a virama or joiner only when its script equals the script recorded
  // with that joiner.
  return isJoiner(prev) && cur == kGbConsonant && prevScript == curScript;
}

// Marks cluster boundaries of [first, end) of one store (groups recursing);
// returns the number of clusters.
std::int32_t markClusters(VQT_TextStore_* store, std::int32_t first, std::int32_t end, std::int32_t depth) {
  // Counts the clusters of this range only; those inside groups are marked but not added.
  std::int32_t clusters = 0;
  std::int32_t prev = kGbControl, prevScript = -1;
  for (std::int32_t i = first; i < end; ++i) {
    VQT_Slot_& s = store->slots[i];
    VQT_Boundary_& b = store->bounds[i];
    const bool character = slotKind(s) == kSlotCharacter;
    // Anything but a character is treated as a control, which forces a boundary on both of its
    // sides.
    std::int32_t cur = kGbControl, curScript = -1;
    if (character) ucdGraphemeBreakAndScript(s.code, &cur, &curScript);
    // The character's own script, until the cluster's is assigned.
    if (character) slotSetScript(s, curScript);
    // The first slot starts a cluster whatever it is, even a combining mark, so no cluster reaches
    // across the edge of a store.
    const bool joins = i > first && character && clusterContinues(prev, prevScript, cur, curScript);
    if (joins) {
      // A position inside a cluster also loses its caret stop; at a boundary the caret flag is
      // left as it was.
      b.word0 &= ~(kBoundaryCluster | kBoundaryCaretStop);
    } else {
      b.word0 |= kBoundaryCluster;
      ++clusters;
    }
    // A mark after a joiner keeps the joiner in force for the next character.
    if (!(isJoiner(prev) && (cur == kGbExtend || cur == kGbSpacingMark))) {
      prev = cur;
      prevScript = curScript;
    }
    if (slotKind(s) == kSlotGroup) {
      auto* nested = static_cast<VQT_TextStore_*>(s.nested);
      if (nested != nullptr && depth < 64) markClusters(nested, 0, nested->count, depth + 1);
    }
  }
  // Closes the last cluster. This touches the boundary after the last slot, so bounds needs one
  // entry more than slots.
  store->bounds[end].word0 |= kBoundaryCluster;
  return clusters;
}

std::int32_t wordClassAt(void* user, std::size_t position) {
  const auto* store = static_cast<const VQT_TextStore_*>(user);
  const VQT_Slot_& s = store->slots[position];
  return slotKind(s) == kSlotCharacter ? ucdWordBreak(s.code) : 7;
}

void markWordRun(VQT_TextStore_* store, std::int32_t first, std::int32_t end) {
  if (first >= end) return;
  store->bounds[first].word0 |= kBoundaryWord;
  std::size_t at = std::size_t(first);
  while (at < std::size_t(end)) {
    std::size_t next = wordSegmentEnd(at, std::size_t(end), wordClassAt, store);
    if (next <= at) next = at + 1;  // always progress
    // A word end that falls inside a cluster gets no mark, so markClusters must have run first.
    if ((store->bounds[next].word0 & kBoundaryCluster) != 0) store->bounds[next].word0 |= kBoundaryWord;
    at = next;
  }
}

// A group splits the text around it: words are segmented separately before it, inside it and after
// it, and no word spans its edge.
void markWords(VQT_TextStore_* store, std::int32_t first, std::int32_t end, std::int32_t depth) {
  std::int32_t runStart = first;
  for (std::int32_t i = first; i < end; ++i) {
    const VQT_Slot_& s = store->slots[i];
    if (slotKind(s) != kSlotGroup) continue;
    markWordRun(store, runStart, i);
    auto* nested = static_cast<VQT_TextStore_*>(s.nested);
    if (nested != nullptr && depth < 64) markWords(nested, 0, nested->count, depth + 1);
    runStart = i + 1;
  }
  markWordRun(store, runStart, end);
}

// The end boundary is included, hence the inclusive loop that breaks before reading slots[end].
// Two plain one-character clusters give 3. A nested store adds its own boundaries, both edges
// included, between those around its group. Must stay in step with fillAtoms.
std::int32_t countAtoms(const VQT_TextStore_* store, std::int32_t first, std::int32_t end, std::int32_t depth) {
  std::int32_t n = 0;
  for (std::int32_t i = first; i <= end; ++i) {
    if ((store->bounds[i].word0 & kBoundaryCluster) != 0) ++n;
    if (i == end) break;
    const VQT_Slot_& s = store->slots[i];
    const auto* nested = static_cast<const VQT_TextStore_*>(s.nested);
    if (slotKind(s) == kSlotGroup && nested != nullptr && depth < 64) n += countAtoms(nested, 0, nested->count, depth + 1);
  }
  return n;
}

// Copies the flag words as they are now, so cluster and word marks must be final; later flag
// changes do not reach the list.
void fillAtoms(const VQT_TextStore_* store, std::int32_t first, std::int32_t end, std::uint32_t* out, std::int32_t* n,
               std::int32_t depth) {
  for (std::int32_t i = first; i <= end; ++i) {
    if ((store->bounds[i].word0 & kBoundaryCluster) != 0) out[(*n)++] = store->bounds[i].word0;
    if (i == end) break;
    const VQT_Slot_& s = store->slots[i];
    const auto* nested = static_cast<const VQT_TextStore_*>(s.nested);
    if (slotKind(s) == kSlotGroup && nested != nullptr && depth < 64) fillAtoms(nested, 0, nested->count, out, n, depth + 1);
  }
}

void buildAtoms(VQT_TextStore_* store, std::int32_t first, std::int32_t end) {
  const std::int32_t n = countAtoms(store, first, end, 0);
  VQT_Memory_* m = store->memory;
  // The old list goes before the new one is allocated, and the pointer and count are cleared with
  // it, so a failed allocation leaves an empty list and not a dangling one.
  if (store->atoms != nullptr) m->free(m, store->atoms);
  store->atoms = nullptr;
  store->atomCount = 0;
  VQT_Error err = 0;
  auto* atoms = static_cast<std::uint32_t*>(
      engineAllocZeroed(m, &err, sizeof(std::uint32_t) * std::size_t(std::max(n, 1)), kModuleAnalysis));
  if (atoms == nullptr) {
    engineSetError(&store->err, err);
    return;
  }
  std::int32_t filled = 0;
  fillAtoms(store, first, end, atoms, &filled, 0);
  store->atoms = atoms;
  store->atomCount = filled;
}

bool isKerningOffScript(std::int32_t s) { return s == 24 || s == 27 || s == 28 || s == 30; }

// Scripts per cluster and automatic kerning, over the walk.
void assignScripts(const WalkEntry* walk, std::int32_t n) {
  // Expects k at a cluster start. The first slot of each store carries the cluster flag, so the
  // scan stops at group edges as well.
  auto clusterEnd = [&](std::int32_t k) {
    std::int32_t e = k + 1;
    while (e < n && (walk[e].store->bounds[walk[e].index].word0 & kBoundaryCluster) == 0) ++e;
    return e;
  };
  // The cluster's own script: its first that is neither inherited nor
  // common; none when it has none or meets an unknown character first.
  // Cluster marking left each character's own script in its slot.
  auto ownScript = [&](std::int32_t k, std::int32_t e) {
    for (std::int32_t j = k; j < e; ++j) {
      const std::int32_t s = slotScript(walk[j].store->slots[walk[j].index]);
      // Stops at once, so the cluster takes the script in force around it even if a later
      // character has one of its own.
      if (s == kScriptUnknown) return -1;
      if (s != kScriptInherited && s != kScriptCommon) return s;
    }
    return -1;
  };
  // Looks ahead for the first real script, so leading digits or punctuation take the script of the
  // text that follows: in "12 abc" the digits become Latin too.
  std::int32_t current = -1;
  for (std::int32_t k = 0; k < n && current < 0;) {
    const std::int32_t e = clusterEnd(k);
    if (slotKind(walk[k].store->slots[walk[k].index]) == kSlotCharacter) current = ownScript(k, e);
    k = e;
  }
  if (current < 0) current = kScriptDefault;
  for (std::int32_t k = 0; k < n;) {
    const std::int32_t e = clusterEnd(k);
    if (slotKind(walk[k].store->slots[walk[k].index]) == kSlotCharacter) {
      const std::int32_t own = ownScript(k, e);
      // A cluster without its own script continues the previous one, also across slots that are
      // not characters.
      if (own >= 0) current = own;
      // Overwrites the characters' own scripts. Clusters are visited in order, so ownScript still
      // finds the original values in those ahead.
      for (std::int32_t j = k; j < e; ++j) {
        VQT_Slot_& s = walk[j].store->slots[walk[j].index];
        if (slotKind(s) == kSlotCharacter) slotSetScript(s, current);
      }
    }
    k = e;
  }
  for (std::int32_t k = 0; k < n; ++k) {
    const VQT_Slot_& s = walk[k].store->slots[walk[k].index];
    VQT_Boundary_& b = walk[k].store->bounds[walk[k].index];
    // The value 2 asks for an automatic choice and is replaced by 0 or 1 here; explicit settings
    // pass through.
    if (slotKind(s) != kSlotCharacter || boundaryKerning(b) != 2) continue;
    const VQT_Slot_* prev = k > 0 ? &walk[k - 1].store->slots[walk[k - 1].index] : nullptr;
    // Reads the scripts assigned above, so this loop must come last. The first slot of the walk,
    // or one after a non-character, gets no kerning; the previous slot may belong to another
    // store.
    const bool on = prev != nullptr && slotKind(*prev) == kSlotCharacter && !isKerningOffScript(slotScript(s)) &&
                    !isKerningOffScript(slotScript(*prev));
    boundarySetKerning(b, on ? 1 : 0);
  }
}

}  // namespace

// Returns the number of clusters at the top level of the range, or 0 at once if the store already
// holds an error. Clusters come before words, atoms and scripts, which read their marks. A failure
// in the bidi or atom step does not stop the rest, so callers must check the store's error and not
// just the result.
std::int32_t paragraphAnalyse(VQT_TextStore_* store, std::int32_t first, std::int32_t end,
                              std::int32_t paragraphLevel) {
  if (store == nullptr || store->err != 0) return 0;
  first = std::clamp(first, 0, store->count);
  // Clamped against the corrected first, so a reversed range becomes empty.
  end = std::clamp(end, first, store->count);
  paragraphLevel = std::clamp(paragraphLevel, 0, kMaxBidiLevel);
  const std::int32_t n = countWalk(store, first, end, 0);
  EngineArray<WalkEntry> walk(store, std::size_t(n));
  if (walk.get() == nullptr) {
    engineFail(&store->err, kEngineOutOfMemory, kModuleAnalysis, 1);
    return 0;
  }
  std::int32_t filled = 0;
  fillWalk(store, first, end, walk.get(), &filled, 0);
  analyseBidi(store, walk.get(), n, paragraphLevel);
  setGroupLevels(store, first, end, paragraphLevel, 0);
  // Earlier marks of the range are recomputed.
  for (std::int32_t i = first; i <= end; ++i) store->bounds[i].word0 &= ~(kBoundaryCluster | kBoundaryWord);
  const std::int32_t clusters = markClusters(store, first, end, 0);
  markWords(store, first, end, 0);
  buildAtoms(store, first, end);
  assignScripts(walk.get(), n);
  return clusters;
}

namespace {

// Resolves slots whose rotation is 4, the automatic value. The first slot of a cluster decides for
// the whole cluster, so a mark turns with its base. Needs the cluster marks from markClusters.
void autoRotate(VQT_TextStore_* store, std::int32_t first, std::int32_t end, std::int32_t upright,
                std::int32_t other, std::int32_t depth) {
  std::int32_t rotation = -1;
  for (std::int32_t i = first; i < end; ++i) {
    VQT_Slot_& s = store->slots[i];
    // The range may begin inside a cluster; its first slot then decides for the remainder.
    if ((store->bounds[i].word0 & kBoundaryCluster) != 0 || i == first) {
      rotation = -1;
      if (slotRotation(s) == 4)
        rotation = slotKind(s) == kSlotCharacter && ucdIsWide(s.code) ? upright : other;
    }
    // A rotation of -1 means the cluster's first slot was set explicitly, and the slots stay as
    // they are.
    if (rotation >= 0) slotSetRotation(s, rotation);
    auto* nested = static_cast<VQT_TextStore_*>(s.nested);
    // Inside a group both choices are 0, so automatic slots there end unrotated whatever their
    // width.
    if (slotKind(s) == kSlotGroup && nested != nullptr && depth < 64) autoRotate(nested, 0, nested->count, 0, 0, depth + 1);
  }
}

}  // namespace

void paragraphApplyAutoRotation(VQT_TextStore_* store, std::int32_t first, std::int32_t end,
                                std::int32_t uprightRotation, std::int32_t otherRotation) {
  if (store == nullptr || store->err != 0) return;
  first = std::clamp(first, 0, store->count);
  end = std::clamp(end, first, store->count);
  // The mask keeps both rotations within 0 to 3, so a resolved slot cannot read as automatic
  // again.
  autoRotate(store, first, end, uprightRotation & 3, otherRotation & 3, 0);
}
