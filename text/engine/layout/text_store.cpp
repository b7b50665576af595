// text/engine/layout/text_store.cpp: growth, appending and release of text
// stores, copy-on-write slot formats and the atom-boundary searches.
#include "text/engine/layout/text_store.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

namespace {

// Keeps a paragraph's slots and boundaries in two arrays that grow together, one boundary more
// than slots, so bounds[count] is the end of the text. Appending reserves room, writes at count
// and then renews that end record. New slots point at one shared default format;
// textStoreMutableFormat gives a slot its own before a change, and that copy is freed with the
// store unless textStoreSwapSlots moves it to another one. A failure sets the store's err word,
// after which growing, appending and swapping return early. The boundary searches use a separate
// atom list, which this code only reads and frees.
VQT_SlotFormat_ makeDefaultFormat() {
  VQT_SlotFormat_ f;
  f.shared = true;
  return f;
}
// Never written: a slot changes its format only after taking a private copy.
VQT_SlotFormat_ gDefaultFormat = makeDefaultFormat();

// 2 in bits 0-2 plus 2 << 6 = 0x80 in bits 6-7; break kind, line end and attached start at zero.
constexpr std::uint32_t kAppendedWord1 = 0x82;  // ligature level 2, kerning automatic

// Writes at bounds[count], so callers raise count first. The next append overwrites this record
// with the boundary before its first slot.
void appendBoundaryEnd(VQT_TextStore_* store, std::int32_t sourceIndex) {
  VQT_Boundary_& end = store->bounds[store->count];
  end.word0 = kBoundaryCaretStop | (std::uint32_t(sourceIndex) & kBoundarySourceMask);
  end.word1 = kAppendedWord1;
}

}  // namespace

VQT_SlotFormat_* textStoreDefaultFormat() { return &gDefaultFormat; }

VQT_TextStore_* textStoreCreate(VQT_Memory_* memory, VQT_Error* err) {
  if (*err != 0) return nullptr;
  void* block = engineAllocZeroed(memory, err, sizeof(VQT_TextStore_), kModuleTextStore);
  if (block == nullptr) return nullptr;
  auto* store = new (block) VQT_TextStore_();
  // Must precede the reserve, which allocates through it, and the release, which frees the store
  // block through it.
  store->memory = memory;
  // The lone end boundary of an empty store.
  if (!textStoreReserve(store, 0)) {
    *err = store->err;
    textStoreRelease(store);
    return nullptr;
  }
  appendBoundaryEnd(store, 0);
  return store;
}

// May move both arrays, so pointers into slots or bounds taken before a growing call are dead
// afterwards.
bool textStoreReserve(VQT_TextStore_* store, std::int32_t count) {
  if (store->err != 0) return false;
  // Strictly less: a full request equal to the capacity still grows, so 8 slots lead to a capacity
  // of 16.
  if (count < store->capacity && store->bounds != nullptr) return true;
  if (count < 0 || count > 0x3FFFFFF) {
    engineFail(&store->err, kEngineOutOfMemory, kModuleTextStore, 2);
    return false;
  }
  // Doubling from 8: a count of 20 goes 8, 16, 32. The final step gives 0x4000000, one above the
  // largest count accepted.
  std::int32_t capacity = std::max<std::int32_t>(8, store->capacity);
  while (capacity <= count) capacity = capacity > 0x1FFFFFF ? 0x3FFFFFF + 1 : capacity * 2;
  VQT_Memory_* m = store->memory;
  auto* slots = static_cast<VQT_Slot_*>(m->alloc(m, sizeof(VQT_Slot_) * std::size_t(capacity)));
  auto* bounds = static_cast<VQT_Boundary_*>(m->alloc(m, sizeof(VQT_Boundary_) * std::size_t(capacity + 1)));
  // Both new arrays must exist before an old one is given up; on failure the store keeps its
  // arrays and capacity.
  if (slots == nullptr || bounds == nullptr) {
    if (slots != nullptr) m->free(m, slots);
    if (bounds != nullptr) m->free(m, bounds);
    engineFail(&store->err, kEngineOutOfMemory, kModuleTextStore, 3);
    return false;
  }
  if (store->slots != nullptr) {
    std::memcpy(static_cast<void*>(slots), store->slots, sizeof(VQT_Slot_) * std::size_t(store->count));
    m->free(m, store->slots);
  }
  if (store->bounds != nullptr) {
    std::memcpy(bounds, store->bounds, sizeof(VQT_Boundary_) * std::size_t(store->count + 1));
    m->free(m, store->bounds);
  }
  store->slots = slots;
  store->bounds = bounds;
  store->capacity = capacity;
  return true;
}

void textStoreAppendText(VQT_TextStore_* store, const char16_t* source, std::size_t sourceStart,
                         std::size_t sourceEnd, VQT_Decoder decode, std::int32_t sourceIndexBase) {
  if (store->err != 0 || sourceEnd <= sourceStart) return;
  // A code point takes at least one unit: room for every unit, decoded in
  // one pass; a malformed range takes back what it appended.
  const std::size_t units = sourceEnd - sourceStart;
  // The size test comes before the cast, so units fits 32 bits and the sum with count cannot
  // overflow.
  if (units > 0x3FFFFFF || !textStoreReserve(store, store->count + std::int32_t(units))) {
    if (store->err == 0) engineFail(&store->err, kEngineOutOfMemory, kModuleTextStore, 2);
    return;
  }
  const std::int32_t before = store->count;
  // The first decoded slot overwrites this record, so the rollback needs a copy.
  const VQT_Boundary_ oldEnd = store->bounds[before];
  std::size_t at = sourceStart;
  for (;;) {
    const std::size_t from = at;
    const std::int32_t c = decode(source, &at, sourceEnd);
    if (c == -1) break;
    if (c < 0) {
      // Lowering count is enough: the dropped slots use the shared format and own nothing.
      store->count = before;
      store->bounds[before] = oldEnd;
      engineFail(&store->err, kEngineInvalidFont, kModuleTextStore, 4);
      return;
    }
    VQT_Slot_& slot = store->slots[store->count];
    slot = VQT_Slot_();
    slot.code = std::uint32_t(c);
    slot.format = &gDefaultFormat;
    VQT_Boundary_& b = store->bounds[store->count];
    // Records where the character began, not where decoding stopped. With sourceStart 4 and base
    // 10, a first character of two units gets 10 and the second gets 12.
    b.word0 = kBoundaryCaretStop | (std::uint32_t(sourceIndexBase + std::int32_t(from - sourceStart)) &
                                    kBoundarySourceMask);
    b.word1 = kAppendedWord1;
    ++store->count;
  }
  if (store->count == before) return;
  appendBoundaryEnd(store, sourceIndexBase + std::int32_t(at - sourceStart));
}

void textStoreAppendObject(VQT_TextStore_* store, std::uint32_t kind, std::uint32_t code, void* nested,
                           std::int32_t sourceIndex, std::int32_t sourceLength) {
  if (store->err != 0 || !textStoreReserve(store, store->count + 1)) {
    // A group passes to the store even when the append fails, so it is released here; a graphic's
    // nested pointer stays with the caller.
    if (kind == kSlotGroup) textStoreRelease(static_cast<VQT_TextStore_*>(nested));
    return;
  }
  VQT_Slot_& slot = store->slots[store->count];
  slot = VQT_Slot_();
  slot.code = code;
  // The mask keeps the kind out of the level bits that start at bit 3.
  slot.flags = kind & 7;
  slot.format = &gDefaultFormat;
  slot.nested = nested;
  VQT_Boundary_& b = store->bounds[store->count];
  b.word0 = kBoundaryCaretStop | (std::uint32_t(sourceIndex) & kBoundarySourceMask);
  b.word1 = kAppendedWord1;
  ++store->count;
  appendBoundaryEnd(store, sourceIndex + sourceLength);
}

VQT_SlotFormat_* textStoreMutableFormat(VQT_TextStore_* store, std::int32_t slot) {
  if (store->err != 0) return nullptr;
  VQT_Slot_& s = store->slots[slot];
  if (!s.format->shared) return s.format;
  void* block = engineAllocZeroed(store->memory, &store->err, sizeof(VQT_SlotFormat_), kModuleTextStore);
  if (block == nullptr) return nullptr;
  auto* copy = new (block) VQT_SlotFormat_(*s.format);
  copy->shared = false;
  // A replacement store has one owner; sharing the pointer would release it twice.
  copy->replacement = nullptr;
  copy->replacedCount = 0;
  // A caret list belongs to one format: the copy takes its own.
  if (s.format->caretList != nullptr) {
    // Copies only the words in use. For a count of 4 that is 1 + 2 * 5 = 11, while caretListWords
    // allocates 17.
    const std::size_t words = 1 + 2 * std::size_t(s.format->caretList[0] + 1);
    auto* list = static_cast<std::int32_t*>(engineAllocZeroed(
        store->memory, &store->err, caretListWords(s.format->caretList[0]) * sizeof(std::int32_t), kModuleTextStore));
    if (list == nullptr) {
      // Frees just the block, because copy->caretList still points at the list of the source
      // format.
      store->memory->free(store->memory, copy);
      return nullptr;
    }
    std::memcpy(list, s.format->caretList, words * sizeof(std::int32_t));
    copy->caretList = list;
  }
  s.format = copy;
  return copy;
}

void textStoreFreeFormat(VQT_Memory_* memory, VQT_SlotFormat_* format) {
  if (format == nullptr || format->shared) return;
  if (format->replacement != nullptr) textStoreRelease(format->replacement);
  if (format->caretList != nullptr) memory->free(memory, format->caretList);
  memory->free(memory, format);
}

// Moved private formats are later freed through store's memory, so src has to use the same one.
VQT_TextStore_* textStoreSwapSlots(VQT_TextStore_* store, std::int32_t at, std::int32_t removeCount,
                                   VQT_TextStore_* src, std::int32_t srcFirst, std::int32_t srcEnd) {
  if (store->err != 0) return nullptr;
  assert(at >= 0 && removeCount > 0 && at + removeCount <= store->count);
  assert(srcFirst >= 0 && srcFirst < srcEnd && srcEnd <= src->count);
  const std::int32_t insert = srcEnd - srcFirst;
  VQT_Error err = 0;
  VQT_TextStore_* held = textStoreCreate(store->memory, &err);
  if (held == nullptr) {
    engineSetError(&store->err, err);
    return nullptr;
  }
  if (!textStoreReserve(held, removeCount)) engineSetError(&store->err, held->err);
  // The last step that can fail. held still has count 0, so releasing it frees no slot that store
  // owns.
  if (store->err != 0 || !textStoreReserve(store, store->count - removeCount + insert)) {
    textStoreRelease(held);
    return nullptr;
  }
  std::memcpy(static_cast<void*>(held->slots), store->slots + at, sizeof(VQT_Slot_) * std::size_t(removeCount));
  std::memcpy(held->bounds, store->bounds + at, sizeof(VQT_Boundary_) * std::size_t(removeCount + 1));
  held->count = removeCount;
  // Removed slots may hold replacements anywhere, so the bound is set to the last of them.
  held->lastReplacement = removeCount - 1;
  const std::int32_t tail = store->count - (at + removeCount);
  // The boundary after the range (and the rest) moves with the tail.
  std::memmove(static_cast<void*>(store->slots + at + insert), store->slots + at + removeCount,
               sizeof(VQT_Slot_) * std::size_t(tail));
  // Runs after the removed part is saved, as the tail may overwrite it. With 5 slots, at 2, one
  // removed and three inserted, slots 3-4 move to 5-6 and boundaries 3-5 to 5-7.
  std::memmove(store->bounds + at + insert, store->bounds + at + removeCount,
               sizeof(VQT_Boundary_) * std::size_t(tail + 1));
  std::memcpy(static_cast<void*>(store->slots + at), src->slots + srcFirst, sizeof(VQT_Slot_) * std::size_t(insert));
  if (insert > 1) {
    std::memcpy(store->bounds + at + 1, src->bounds + srcFirst + 1, sizeof(VQT_Boundary_) * std::size_t(insert - 1));
  }
  for (std::int32_t k = srcFirst; k < srcEnd; ++k) {
    VQT_Slot_& s = src->slots[k];
    // Ownership has moved: left in place, these formats and groups would be freed again when src
    // is released.
    s.format = textStoreDefaultFormat();
    s.flags &= ~7u;
    s.nested = nullptr;
  }
  store->count += insert - removeCount;
  // With at 4, two removed and three inserted, 9 becomes 10, and 5, inside the range, becomes 6.
  if (store->lastReplacement >= at + removeCount) store->lastReplacement += insert - removeCount;
  else if (store->lastReplacement >= at) store->lastReplacement = at + insert - 1;
  return held;
}

void textStoreRelease(VQT_TextStore_* store) {
  if (store == nullptr) return;
  VQT_Memory_* m = store->memory;
  for (std::int32_t i = 0; i < store->count; ++i) {
    VQT_Slot_& s = store->slots[i];
    // Only a group's nested pointer is owned; a graphic's box and a character's locale record are
    // left alone.
    if (slotKind(s) == kSlotGroup) textStoreRelease(static_cast<VQT_TextStore_*>(s.nested));
    textStoreFreeFormat(m, s.format);
  }
  if (store->slots != nullptr) m->free(m, store->slots);
  if (store->bounds != nullptr) m->free(m, store->bounds);
  if (store->atoms != nullptr) m->free(m, store->atoms);
  m->free(m, store);
}

namespace {

// The first list entry whose source index exceeds sourceIndex.
std::int32_t upperEntry(const VQT_TextStore_* store, std::int32_t sourceIndex) {
  const std::uint32_t* begin = store->atoms;
  const std::uint32_t* end = store->atoms + store->atomCount;
  // The binary search needs the atoms in ascending source index order, compared without their flag
  // bits.
  return std::int32_t(std::upper_bound(begin, end, sourceIndex,
                                       [](std::int32_t v, std::uint32_t w) {
                                         return v < std::int32_t(w & kBoundarySourceMask);
                                       }) -
                      begin);
}

}  // namespace

// Strictly after sourceIndex: with entries at 0, 3 and 7, asking from 3 looks at 7 first.
std::int32_t textStoreFindNextBoundary(const VQT_TextStore_* store, std::int32_t sourceIndex, bool word) {
  if (store == nullptr || store->atomCount < 2) return -1;
  const std::uint32_t bit = word ? kBoundaryWord : kBoundaryCluster;
  for (std::int32_t i = upperEntry(store, sourceIndex); i < store->atomCount; ++i)
    if ((store->atoms[i] & bit) != 0) return std::int32_t(store->atoms[i] & kBoundarySourceMask);
  return -1;
}

std::int32_t textStoreFindPreviousBoundary(const VQT_TextStore_* store, std::int32_t sourceIndex, bool word) {
  if (store == nullptr || store->atomCount < 2) return -1;
  const std::uint32_t bit = word ? kBoundaryWord : kBoundaryCluster;
  for (std::int32_t i = upperEntry(store, sourceIndex) - 1; i >= 0; --i) {
    const std::uint32_t w = store->atoms[i];
    // The scan can start on entries equal to sourceIndex, and this test passes over them: from 3
    // among 0, 3 and 7 it reaches 0.
    if (std::int32_t(w & kBoundarySourceMask) < sourceIndex && (w & bit) != 0)
      return std::int32_t(w & kBoundarySourceMask);
  }
  return -1;
}
