// text/engine/layout/glyph_run.cpp: glyph substitution, ligation with the
// ligature's caret list, insertion, removal and moves of slots, and the
// position fields of a glyph run.
#include "text/engine/layout/glyph_run.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

namespace {

// Second boundary word of the extra slots that textStoreInsertGlyphs and textStoreSplitSlots
// create. It goes with a word0 of 0, so no cluster or word starts at such a slot and it stays in
// the cluster of the glyph it came from.
constexpr std::uint32_t kInsertedWord1 = 4 | 1u << 3 | 1u << 6;  // level 4, no break, kerning on

// Also refuses a store whose error word is set, so after one failure the edits guarded by this
// check do nothing until the error is cleared. The index count is refused as a slot, although
// bounds has a record there.
bool validSlot(const VQT_TextStore_* store, std::int32_t slot) {
  return store != nullptr && store->err == 0 && slot >= 0 && slot < store->count;
}

// Pairs of a caret list being built: inline up to a few components, so a
// common ligature allocates nothing for them.
class CaretPairs {
 public:
  // Takes single values, two calls to a pair. The 33rd value copies the 32 inline ones into the
  // vector, and from then on a non-empty vector marks it as the storage in use.
  void push_back(std::int32_t v) {
    if (m_size == kInline && m_large.empty()) m_large.assign(m_inline, m_inline + kInline);
    if (!m_large.empty()) m_large.push_back(v);
    else m_inline[m_size] = v;
    ++m_size;
  }
  // Counts values, not pairs: three entries and the end boundary give 8.
  std::size_t size() const { return m_size; }
  const std::int32_t* data() const { return m_large.empty() ? m_inline : m_large.data(); }

 private:
  static constexpr std::size_t kInline = 32;
  std::int32_t m_inline[kInline];
  std::vector<std::int32_t> m_large;
  std::size_t m_size = 0;
};

// The caret list of a ligature made of the listed components: one entry
// per component that starts at a cluster or word boundary, inner entries of
// components that are ligatures themselves, and the end boundary.
// From skipFirst on, the first component's own entries are left out.
CaretPairs buildCaretList(const VQT_TextStore_* store, const std::int32_t* slots, std::int32_t count,
                          bool skipFirst = false) {
  // Same layout as a stored list after its count word: a flag and a boundary word per entry, then
  // one closing pair. The words are read from the store, so the list must be built before the
  // component slots are closed up.
  CaretPairs pairs;  // flags, word
  auto stopFlag = [&](const VQT_Slot_& s) { return (s.flags & kSlotNotCaretComponent) != 0 ? 0 : 1; };
  for (std::int32_t k = skipFirst ? 1 : 0; k < count; ++k) {
    const VQT_Slot_& s = store->slots[slots[k]];
    const std::uint32_t word = store->bounds[slots[k]].word0;
    const std::int32_t* inner = s.format->caretList;
    // The first component gets an entry whatever its boundary says. A later one without a cluster
    // or word boundary belongs to the entry before it and adds none of its own.
    if (k == 0 || (word & (kBoundaryCluster | kBoundaryWord)) != 0) {
      if (inner != nullptr) {
        for (std::int32_t e = 0; e < inner[0]; ++e) {
          pairs.push_back(inner[1 + 2 * e]);
          // Entry 0 of a nested list takes the word now standing before the slot, because the
          // boundary may have changed since that list was built. The loop stops before the nested
          // closing pair, whose place the next component's boundary takes.
          pairs.push_back(e == 0 ? std::int32_t(word) : inner[2 + 2 * e]);
        }
      } else {
        pairs.push_back(stopFlag(s));
        pairs.push_back(std::int32_t(word));
      }
    } else if (inner != nullptr) {
      // A ligature inside an entry still contributes its inner entries.
      for (std::int32_t e = 1; e < inner[0]; ++e) {
        pairs.push_back(inner[1 + 2 * e]);
        pairs.push_back(inner[2 + 2 * e]);
      }
    }
  }
  // The closing pair is not an entry, which is why the callers subtract one from the pair count.
  // Its word lies one past the last component and exists even for the last slot, since bounds
  // holds count + 1 records.
  pairs.push_back(0);
  pairs.push_back(std::int32_t(store->bounds[slots[count - 1] + 1].word0));
  return pairs;
}

// Replaces the caret list of a slot's format. On a failed allocation the format is left with no
// list and the store's error word is set, which textStoreLigate checks before it touches any slot.
void installCaretList(VQT_TextStore_* store, std::int32_t slot, const CaretPairs& pairs) {
  const std::int32_t entries = std::int32_t(pairs.size() / 2) - 1;
  // Nothing to store and nothing to drop: the format may stay shared.
  if (entries < 2 && store->slots[slot].format->caretList == nullptr) return;
  // A format may serve several slots, so the list can only be attached to one that belongs to this
  // slot alone.
  VQT_SlotFormat_* f = textStoreMutableFormat(store, slot);
  if (f == nullptr) return;
  // The pairs hold copied values, so the old list can go even if they were built from it.
  if (f->caretList != nullptr) store->memory->free(store->memory, f->caretList);
  f->caretList = nullptr;
  // A single component needs no carets.
  if (entries < 2) return;
  VQT_Error err = 0;
  // The size must come from caretListWords of the entry count: extendCaretList stores no capacity
  // and recomputes it from list[0] with the same function.
  auto* list = static_cast<std::int32_t*>(
      engineAllocZeroed(store->memory, &err, sizeof(std::int32_t) * caretListWords(entries), kModuleTextStore));
  if (list == nullptr) {
    engineSetError(&store->err, err);
    return;
  }
  list[0] = entries;
  std::memcpy(list + 1, pairs.data(), pairs.size() * sizeof(std::int32_t));
  f->caretList = list;
}

// A ligature whose first component is a ligature keeps that one's entries
// (the first now with the boundary word before the slot) and appends the
// rest in place, moving to a list twice as large when it is full, so a
// ligature ligated again and again costs its growth, not its size.
void extendCaretList(VQT_TextStore_* store, std::int32_t slot, const CaretPairs& tail) {
  // Writes to the format directly, so the caller must have checked that it is not shared and has a
  // list.
  VQT_SlotFormat_* f = store->slots[slot].format;
  std::int32_t* list = f->caretList;
  const std::int32_t entries = list[0];
  // The tail's closing pair replaces the old one and so adds no entry. With 2 entries and a tail
  // of 4 values, grown is 2 + 2 - 1 = 3. A tail of only the closing pair leaves the count as it
  // was and just renews the end boundary.
  const std::int32_t grown = entries + std::int32_t(tail.size() / 2) - 1;
  if (caretListWords(grown) > caretListWords(entries)) {
    VQT_Error err = 0;
    auto* larger = static_cast<std::int32_t*>(
        engineAllocZeroed(store->memory, &err, sizeof(std::int32_t) * caretListWords(grown), kModuleTextStore));
    // The old list is still attached and unchanged here, so the format stays consistent.
    if (larger == nullptr) {
      engineSetError(&store->err, err);
      return;
    }
    // Leaves out the old closing pair, which the tail overwrites below.
    std::memcpy(larger, list, sizeof(std::int32_t) * (1 + 2 * std::size_t(entries)));
    store->memory->free(store->memory, list);
    f->caretList = list = larger;
  }
  list[2] = std::int32_t(store->bounds[slot].word0);
  // The old closing pair starts at this offset: for 2 entries it is words 5 and 6, and a 4-value
  // tail fills words 5 to 8.
  std::memcpy(list + 1 + 2 * entries, tail.data(), tail.size() * sizeof(std::int32_t));
  list[0] = grown;
}

}  // namespace

// Changes the code alone; advance, format, caret list and boundaries stay as they are.
void textStoreSetGlyph(VQT_TextStore_* store, std::int32_t slot, std::uint32_t glyph) {
  if (validSlot(store, slot)) store->slots[slot].code = glyph;
}

// Turns the listed slots into one glyph at the first of them. The indices must ascend, because the
// closing-up loop meets them in order, and only the first and last are range-checked. Slots
// between them that are not listed survive and end up right after the ligature.
void textStoreLigate(VQT_TextStore_* store, const std::int32_t* slots, std::int32_t count, std::uint32_t glyph,
                     bool keepRemoved) {
  if (count <= 0 || !validSlot(store, slots[0]) || !validSlot(store, slots[count - 1])) return;
  if (count == 1) {
    textStoreSetGlyph(store, slots[0], glyph);
    return;
  }
  const std::int32_t first = slots[0], last = slots[count - 1];
  std::uint32_t zero = kSlotZeroAdvance;
  // The ligature has zero advance only if every component has it; one spacing component clears the
  // bit.
  for (std::int32_t k = 0; k < count; ++k) zero &= store->slots[slots[k]].flags;
  // A private list can grow in place. A shared format, or one without a list, takes the full build
  // instead.
  if (!store->slots[first].format->shared && store->slots[first].format->caretList != nullptr) {
    extendCaretList(store, first, buildCaretList(store, slots, count, true));
  } else {
    installCaretList(store, first, buildCaretList(store, slots, count));
  }
  // Up to here only the first slot's format has changed, so a failure leaves the glyphs and
  // boundaries as they were.
  if (store->err != 0) return;
  VQT_Slot_& lig = store->slots[first];
  lig.code = glyph;
  lig.flags = (lig.flags & ~kSlotZeroAdvance) | zero;
  // Close up: the ligature, then the unlisted slots between, then the rest.
  std::int32_t out = first + 1, k = 1;
  for (std::int32_t i = first + 1; i <= last; ++i) {
    if (k < count && slots[k] == i) {
      textStoreFreeFormat(store->memory, store->slots[i].format);
      ++k;
      continue;
    }
    store->slots[out] = store->slots[i];
    store->bounds[out] = store->bounds[i];
    ++out;
  }
  const std::int32_t removed = last + 1 - out;
  // The count stays the same, so indices after the ligature remain valid for a caller in the
  // middle of a pass. textStoreDropRemoved closes the places later.
  if (keepRemoved) {
    // The removed places keep the boundary that follows them.
    for (std::int32_t i = out; i <= last; ++i) {
      store->slots[i].flags = (store->slots[i].flags & ~7u) | kSlotRemoved;
      // The pointer left here was either freed above or moved to an earlier slot, so keeping it
      // would give one format two owners or leave it dangling.
      store->slots[i].format = textStoreDefaultFormat();
      store->bounds[i] = store->bounds[last + 1];
    }
    return;
  }
  std::memmove(static_cast<void*>(store->slots + out), store->slots + last + 1,
               sizeof(VQT_Slot_) * std::size_t(store->count - last - 1));
  // One record more than the slots moved, to bring the end boundary at bounds[count] along.
  std::memmove(store->bounds + out, store->bounds + last + 1,
               sizeof(VQT_Boundary_) * std::size_t(store->count - last));
  store->count -= removed;
}

// Ligates every slot of [first, end). Up to 16 indices are listed on the stack and longer ranges
// on the heap; an empty or invalid range does nothing.
void textStoreLigateRange(VQT_TextStore_* store, std::int32_t first, std::int32_t end, std::uint32_t glyph,
                          bool keepRemoved) {
  if (store == nullptr || store->err != 0 || first < 0 || end > store->count || end <= first) return;
  std::int32_t small[16];
  std::vector<std::int32_t> large;
  std::int32_t* slots = small;
  if (end - first > 16) {
    large.resize(std::size_t(end - first));
    slots = large.data();
  }
  for (std::int32_t i = first; i < end; ++i) slots[i - first] = i;
  textStoreLigate(store, slots, end - first, glyph, keepRemoved);
}

// Compacts [first, end) in one pass and returns its new end, which equals first when all its slots
// were removed. The error word is not checked, so the places are closed even after a failure.
std::int32_t textStoreDropRemoved(VQT_TextStore_* store, std::int32_t first, std::int32_t end) {
  if (store == nullptr || first < 0 || end > store->count || first >= end) return end;
  std::int32_t out = first;
  for (std::int32_t i = first; i < end; ++i) {
    if (slotRemoved(store->slots[i])) {
      textStoreFreeFormat(store->memory, store->slots[i].format);
      continue;
    }
    if (out != i) {
      store->slots[out] = store->slots[i];
      // The boundary before a kept slot travels with it, while those of dropped slots are lost.
      // The record at end moves down with the tail.
      store->bounds[out] = store->bounds[i];
    }
    ++out;
  }
  if (out == end) return end;
  std::memmove(static_cast<void*>(store->slots + out), store->slots + end,
               sizeof(VQT_Slot_) * std::size_t(store->count - end));
  std::memmove(store->bounds + out, store->bounds + end, sizeof(VQT_Boundary_) * std::size_t(store->count - end + 1));
  store->count -= end - out;
  return out;
}

// Replaces one slot by count glyphs: the first takes the slot itself, the rest follow it. Three
// glyphs at slot 5 fill 5 to 7, the old slot 6 lands at 8 and the count grows by 2. A count of 0
// is ignored and does not remove the slot.
void textStoreInsertGlyphs(VQT_TextStore_* store, std::int32_t slot, const std::uint32_t* glyphs,
                           std::int32_t count) {
  if (!validSlot(store, slot) || count <= 0) return;
  const std::int32_t extra = count - 1;
  if (extra > 0 && !textStoreReserve(store, store->count + extra)) return;
  // Private copies for the new slots first, so a failure changes nothing.
  std::vector<VQT_SlotFormat_*> formats(std::size_t(extra), nullptr);
  const VQT_SlotFormat_* source = store->slots[slot].format;
  for (std::int32_t k = 0; k < extra; ++k) {
    // A shared format can be referenced by the new slots too; only a private one needs a copy for
    // each.
    if (source->shared) {
      formats[std::size_t(k)] = const_cast<VQT_SlotFormat_*>(source);
      continue;
    }
    void* block = engineAllocZeroed(store->memory, &store->err, sizeof(VQT_SlotFormat_), kModuleTextStore);
    if (block == nullptr) {
      for (VQT_SlotFormat_* f : formats)
        if (f != nullptr && !f->shared) store->memory->free(store->memory, f);
      return;
    }
    auto* copy = new (block) VQT_SlotFormat_(*source);
    // The copy must not refer to the source's caret list, because each private format frees its
    // own; the replacement fields are reset with it.
    copy->replacement = nullptr;
    copy->replacedCount = 0;
    copy->caretList = nullptr;
    formats[std::size_t(k)] = copy;
  }
  std::memmove(static_cast<void*>(store->slots + slot + count), store->slots + slot + 1,
               sizeof(VQT_Slot_) * std::size_t(store->count - slot - 1));
  std::memmove(store->bounds + slot + count, store->bounds + slot + 1,
               sizeof(VQT_Boundary_) * std::size_t(store->count - slot));
  store->slots[slot].code = glyphs[0];
  for (std::int32_t k = 1; k < count; ++k) {
    // The new slot inherits flags, properties and advance from the original; code, format and
    // boundary are then set apart.
    store->slots[slot + k] = store->slots[slot];
    store->slots[slot + k].code = glyphs[k];
    store->slots[slot + k].format = formats[std::size_t(k - 1)];
    store->bounds[slot + k].word0 = 0;
    store->bounds[slot + k].word1 = kInsertedWord1;
  }
  store->count += extra;
}

// The boundary before the slot goes with it, and the one after it takes its place.
void textStoreRemoveSlot(VQT_TextStore_* store, std::int32_t slot) {
  if (!validSlot(store, slot)) return;
  textStoreFreeFormat(store->memory, store->slots[slot].format);
  std::memmove(static_cast<void*>(store->slots + slot), store->slots + slot + 1,
               sizeof(VQT_Slot_) * std::size_t(store->count - slot - 1));
  std::memmove(store->bounds + slot, store->bounds + slot + 1,
               sizeof(VQT_Boundary_) * std::size_t(store->count - slot));
  --store->count;
}

// Splits slots into up to three glyphs each and returns the new end. The callback runs three times
// per slot, to count, to prepare formats and to write, so it must give the same answer for the
// same slot each time. On failure nothing has moved, and the old end is returned.
std::int32_t textStoreSplitSlots(VQT_TextStore_* store, std::int32_t first, std::int32_t end,
                                 std::int32_t (*split)(const VQT_Slot_& slot, void* context, std::uint32_t* parts),
                                 void* context) {
  if (store == nullptr || store->err != 0 || first < 0 || end > store->count || first >= end) return end;
  std::uint32_t parts[3];
  // Held in 64 bits because up to two extra slots per slot could exceed 32 bits before the limit
  // is checked.
  std::int64_t extra = 0;
  for (std::int32_t i = first; i < end; ++i) {
    const std::int32_t n = split(store->slots[i], context, parts);
    assert(n >= 1 && n <= 3);
    extra += n - 1;
  }
  if (extra == 0) return end;
  if (store->count + extra > 0x3FFFFFF) {
    engineFail(&store->err, kEngineOutOfMemory, kModuleTextStore, 2);
    return end;
  }
  if (!textStoreReserve(store, store->count + std::int32_t(extra))) return end;
  // Private copies for the new slots first, so a failure changes nothing.
  std::vector<VQT_SlotFormat_*> formats;
  formats.reserve(std::size_t(extra));
  for (std::int32_t i = first; i < end; ++i) {
    const std::int32_t n = split(store->slots[i], context, parts);
    const VQT_SlotFormat_* source = store->slots[i].format;
    for (std::int32_t k = 1; k < n; ++k) {
      if (source->shared) {
        formats.push_back(const_cast<VQT_SlotFormat_*>(source));
        continue;
      }
      void* block = engineAllocZeroed(store->memory, &store->err, sizeof(VQT_SlotFormat_), kModuleTextStore);
      if (block == nullptr) {
        for (VQT_SlotFormat_* f : formats)
          if (!f->shared) store->memory->free(store->memory, f);
        return end;
      }
      auto* copy = new (block) VQT_SlotFormat_(*source);
      copy->replacement = nullptr;
      copy->replacedCount = 0;
      copy->caretList = nullptr;
      formats.push_back(copy);
    }
  }
  const std::int32_t grow = std::int32_t(extra);
  // Opens the whole gap behind the range at once, so the tail moves a single time however many
  // slots split.
  std::memmove(static_cast<void*>(store->slots + end + grow), store->slots + end,
               sizeof(VQT_Slot_) * std::size_t(store->count - end));
  std::memmove(store->bounds + end + grow, store->bounds + end, sizeof(VQT_Boundary_) * std::size_t(store->count - end + 1));
  // From the back, so every slot moves once.
  std::size_t nextFormat = formats.size();
  // With slots 4 and 5 splitting into 2 and 3 parts, grow is 3 and out starts at 9: slot 5 fills
  // 8, 7 and 6, slot 4 fills 5 and 4. The write place does not fall below the slot being read, so
  // no unread slot is overwritten.
  std::int32_t out = end + grow;
  for (std::int32_t i = end - 1; i >= first; --i) {
    const std::int32_t n = split(store->slots[i], context, parts);
    // Copied by value, since the writes below may land on slot i itself.
    const VQT_Slot_ original = store->slots[i];
    const VQT_Boundary_ before = store->bounds[i];
    for (std::int32_t k = n - 1; k >= 1; --k) {
      --out;
      store->slots[out] = original;
      store->slots[out].code = parts[k];
      // Formats were collected front to back, so taking them from the end matches this backward
      // walk.
      store->slots[out].format = formats[--nextFormat];
      store->bounds[out].word0 = 0;
      store->bounds[out].word1 = kInsertedWord1;
    }
    --out;
    store->slots[out] = original;
    // A result of 1 means no split: the code stays and parts is ignored.
    if (n > 1) store->slots[out].code = parts[0];
    store->bounds[out] = before;
  }
  assert(out == first);
  store->count += grow;
  return end + grow;
}

// Runs edit on each cluster of the range and closes the gaps as it goes, so an edit that removes
// slots shifts only its own cluster, not all the text behind it. Three clusters of 2 in [0, 6) of
// 10 slots, each ligated to 1, give w = 3 and r = 6; the last 4 slots then move once, the count
// becomes 7 and 3 is returned.
std::int32_t textStoreEditClusters(VQT_TextStore_* store, std::int32_t first, std::int32_t end,
                                   void (*edit)(VQT_TextStore_* store, void* context, std::int32_t start,
                                                std::int32_t clusterEnd),
                                   void* context) {
  if (store == nullptr || store->err != 0 || first < 0 || end > store->count || first >= end) return end;
  // [first, w) is edited, [w, r) a gap of stale copies, [r, total) waits.
  // bounds[w] is the edited part's end boundary and stands for bounds[r].
  const std::int32_t total = store->count;
  std::int32_t w = first, r = first;
  while (r < end && store->err == 0) {
    std::int32_t e = r + 1;
    while (e < end && (store->bounds[e].word0 & kBoundaryCluster) == 0) ++e;
    const std::int32_t length = e - r;
    if (w != r) {
      std::memmove(static_cast<void*>(store->slots + w), store->slots + r, sizeof(VQT_Slot_) * std::size_t(length));
      // Starts at w + 1 so that bounds[w], which the previous edit may have changed, stays the
      // boundary before this cluster.
      std::memmove(store->bounds + w + 1, store->bounds + r + 1, sizeof(VQT_Boundary_) * std::size_t(length));
    }
    // During the edit the store appears to end with this cluster, so moves made inside it leave
    // the waiting slots alone. The edit may remove slots but not add any, since the waiting ones
    // can follow directly.
    store->count = w + length;
    edit(store, context, w, w + length);
    assert(store->count <= w + length);
    w = store->count;
    store->count = total;
    r = e;
  }
  // Also reached when an error stops the loop early; the unedited clusters are then closed up with
  // the tail, so the store has no gap.
  if (w != r) {
    std::memmove(static_cast<void*>(store->slots + w), store->slots + r, sizeof(VQT_Slot_) * std::size_t(total - r));
    std::memmove(store->bounds + w + 1, store->bounds + r + 1, sizeof(VQT_Boundary_) * std::size_t(total - r));
  }
  store->count = total - (r - w);
  return end - (r - w);
}

// Moves one or two slots in front of dest, an index counted before the move. A dest inside or at
// either edge of the group changes nothing. The boundaries at the outer ends of the affected
// stretch stay in place; only the one between two moved slots travels with them.
void textStoreMoveSlots(VQT_TextStore_* store, std::int32_t first, std::int32_t end, std::int32_t dest) {
  if (store == nullptr || store->err != 0) return;
  const std::int32_t m = end - first;
  if ((m != 1 && m != 2) || first < 0 || end > store->count || dest < 0 || dest > store->count) return;
  if (first <= dest && dest <= end) return;
  VQT_Slot_ moved[2];
  VQT_Boundary_ between = store->bounds[first + 1];
  for (std::int32_t k = 0; k < m; ++k) moved[k] = store->slots[first + k];
  if (dest < first) {
    std::memmove(static_cast<void*>(store->slots + dest + m), store->slots + dest,
                 sizeof(VQT_Slot_) * std::size_t(first - dest));
    for (std::int32_t k = 0; k < m; ++k) store->slots[dest + k] = moved[k];
    // Records after dest + m take the values m places before them.
    for (std::int32_t b = first + m - 1; b > dest + m; --b) store->bounds[b] = store->bounds[b - m];
    // Must follow the loop, which may still read the old value of this record.
    if (m == 2) store->bounds[dest + 1] = between;
  } else {
    std::memmove(static_cast<void*>(store->slots + first), store->slots + first + m,
                 sizeof(VQT_Slot_) * std::size_t(dest - first - m));
    for (std::int32_t k = 0; k < m; ++k) store->slots[dest - m + k] = moved[k];
    // Records from first + 1 to dest - m - 1 take the values m places after them.
    for (std::int32_t b = first + 1; b <= dest - m - 1; ++b) store->bounds[b] = store->bounds[b + m];
    if (m == 2) store->bounds[dest - m + 1] = between;
  }
}

// The index is compared and stored as 16 bits. An equal value returns early, which spares a shared
// format from being copied.
void textStoreSetComponentIndex(VQT_TextStore_* store, std::int32_t slot, std::int32_t index) {
  if (!validSlot(store, slot) || store->slots[slot].format->componentIndex == std::uint16_t(index)) return;
  if (VQT_SlotFormat_* f = textStoreMutableFormat(store, slot)) f->componentIndex = std::uint16_t(index);
}

void textStoreSetComponentCount(VQT_TextStore_* store, std::int32_t slot, std::int32_t count) {
  if (!validSlot(store, slot) || store->slots[slot].format->componentCount == std::uint16_t(count)) return;
  if (VQT_SlotFormat_* f = textStoreMutableFormat(store, slot)) f->componentCount = std::uint16_t(count);
}

// Unlike the setters, this and the count getter check nothing; the slot must be valid.
std::int32_t textStoreComponentIndex(const VQT_TextStore_* store, std::int32_t slot) {
  return store->slots[slot].format->componentIndex;
}

std::int32_t textStoreComponentCount(const VQT_TextStore_* store, std::int32_t slot) {
  return store->slots[slot].format->componentCount;
}

// Sets any 32-bit format field by member pointer. True means the field now holds the value, even
// if nothing had to be written; false means a bad slot, an earlier error or a failed format copy.
bool textStoreSetFormatField(VQT_TextStore_* store, std::int32_t slot, std::int32_t VQT_SlotFormat_::*field,
                             std::int32_t value) {
  if (!validSlot(store, slot)) return false;
  if (store->slots[slot].format->*field == value) return true;
  VQT_SlotFormat_* f = textStoreMutableFormat(store, slot);
  if (f == nullptr) return false;
  f->*field = value;
  return true;
}

void textStoreAdjustPosition(VQT_TextStore_* store, std::int32_t slot, std::int32_t dx, std::int32_t dy,
                             std::int32_t dAdvance, std::int32_t dyAdvance) {
  if (!validSlot(store, slot)) return;
  const VQT_SlotFormat_* f = store->slots[slot].format;
  textStoreSetFormatField(store, slot, &VQT_SlotFormat_::xPlacement, saturatedPosition(std::int64_t{f->xPlacement} + dx));
  // Read again after each set, because the set may have given the slot a different format and f
  // would point to the old one.
  f = store->slots[slot].format;
  textStoreSetFormatField(store, slot, &VQT_SlotFormat_::yPlacement, saturatedPosition(std::int64_t{f->yPlacement} + dy));
  f = store->slots[slot].format;
  textStoreSetFormatField(store, slot, &VQT_SlotFormat_::yAdvance,
                          saturatedPosition(std::int64_t{f->yAdvance} + dyAdvance));
  if (store->err != 0) return;
  // Sums are formed in 64 bits and then clamped, so large adjustments saturate instead of
  // wrapping.
  store->slots[slot].advance = saturatedPosition(std::int64_t{store->slots[slot].advance} + dAdvance);
  // Only a vertical shift clears the mark; a change of the vertical advance alone keeps it.
  if (dy != 0) store->slots[slot].props &= ~kPropNotVerticallyPositioned;
}

// Stores absolute values as given, without clamping. The advance is written last and only if no
// format write failed.
void textStoreSetPosition(VQT_TextStore_* store, std::int32_t slot, std::int32_t x, std::int32_t y,
                          std::int32_t advance, std::int32_t yAdvance) {
  if (!validSlot(store, slot)) return;
  textStoreSetFormatField(store, slot, &VQT_SlotFormat_::xPlacement, x);
  textStoreSetFormatField(store, slot, &VQT_SlotFormat_::yPlacement, y);
  textStoreSetFormatField(store, slot, &VQT_SlotFormat_::yAdvance, yAdvance);
  if (store->err == 0) store->slots[slot].advance = advance;
}

// The extent before lies in the format and may need a private copy, while the one after lies in
// the slot, so it is written only once the first has succeeded.
void textStoreSetExtents(VQT_TextStore_* store, std::int32_t slot, std::int32_t before, std::int32_t after) {
  if (!validSlot(store, slot)) return;
  textStoreSetFormatField(store, slot, &VQT_SlotFormat_::extentBefore, before);
  if (store->err == 0) store->slots[slot].extentAfter = after;
}

// The bit lives in the boundary record before the slot, not in the slot, so it follows the rules
// by which the edits above move or drop boundaries.
void textStoreSetAttached(VQT_TextStore_* store, std::int32_t slot, bool attached) {
  if (!validSlot(store, slot)) return;
  std::uint32_t& w = store->bounds[slot].word1;
  w = attached ? (w | kBoundaryAttached) : (w & ~kBoundaryAttached);
}
