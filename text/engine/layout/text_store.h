// text/engine/layout/text_store.h: VQT_TextStore_, one paragraph (or the
// inside of a group element) as an array of slots with a parallel array of
// boundary records (one more than the slots: entry i is the boundary before
// slot i), the shared copy-on-write slot format, the atom-boundary list and
// the boundary searches over it. Every operation returns at once when the
// store's error word is set and records only the first failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/engine/font/engine_services.h"

struct VQT_TextStore_;

// Module numbers of the layout engine's reporting sites.
inline constexpr std::int32_t kModuleTextStore = 9;
inline constexpr std::int32_t kModuleAnalysis = 10;

// Per-slot values that most slots share; a slot gets a private copy on its
// first change (textStoreMutableFormat).
struct VQT_SlotFormat_ {
  std::int32_t baselineShift = 0;        // 1/2048 px, negated: positive moves down
  std::uint32_t baselines = 0x0303;      // low byte alignment, next byte dominant baseline
  VQT_TextStore_* replacement = nullptr;  // slots a hyphenation replacement took out
  std::int32_t replacedCount = 0;
  std::int32_t trackingBefore = 0, trackingAfter = 0;  // 2048ths of the font size
  std::int32_t verticalOffset = 0;       // baseline position on the line (1/2048 px)
  std::int32_t* caretList = nullptr;     // {count c, then c+1 pairs (flags, boundary word)}
  std::uint16_t componentIndex = 0, componentCount = 1;
  std::int32_t xPlacement = 0, yPlacement = 0, yAdvance = 0;
  std::int32_t extentBefore = 0;
  std::int32_t spaceBefore = 0;          // justification space before the cluster
  bool shared = false;                   // the read-only default; never freed
};

// Slot kinds (flags bits 0-2).
enum SlotKind : std::uint32_t {
  kSlotCharacter = 0,
  kSlotGlyph = 1,
  kSlotReplacedGlyph = 3,
  kSlotGroup = 4,
  kSlotGraphic = 5,
};

struct VQT_Slot_ {
  std::uint32_t code = 0;     // character, then glyph id; a graphic's client index
  std::uint32_t flags = 0;    // kind 0-2, level 3-9, display level 10-16, rotation 17-19, class 20-27,
                              // zero advance 28, not a caret component 29
  std::uintptr_t clientA = 0;  // rendering settings, or the client's graphic element
  std::uint32_t clientB = 0;   // colour 0xAARRGGBB
  VQT_SlotFormat_* format = nullptr;
  std::int32_t advance = 0;
  std::int32_t extentAfter = 0;
  std::int32_t size = 2048;
  std::int32_t spaceAfter = 0;
  void* nested = nullptr;  // group: VQT_TextStore_; graphic: box {x1, x2, y1, y2}; character: locale record
  void* font = nullptr;    // character: VQT_FCM_Font_; group: its baseline set (eight words)
  std::uint32_t props = 3 | 127u << 10;  // property 0-1, cases 2-7, zero 8, not positioned 9, script 10-16,
                                         // shaping form 17-24
};

struct VQT_Boundary_ {
  std::uint32_t word0 = 0;  // caret stop 31, word 30, cluster 29, source index 0-27
  std::uint32_t word1 = 0;  // ligature level 0-2, break kind 3-4, line end 5, kerning 6-7, attached 8
};

inline constexpr std::uint32_t kBoundaryCaretStop = 1u << 31;
inline constexpr std::uint32_t kBoundaryWord = 1u << 30;
inline constexpr std::uint32_t kBoundaryCluster = 1u << 29;
inline constexpr std::uint32_t kBoundarySourceMask = 0x0FFFFFFF;

struct VQT_TextStore_ {
  VQT_Error err = 0;
  VQT_Memory_* memory = nullptr;
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  VQT_Slot_* slots = nullptr;
  VQT_Boundary_* bounds = nullptr;  // capacity + 1 entries
  std::int32_t atomCount = 0;
  std::uint32_t* atoms = nullptr;
  // No slot above this one holds a hyphenation replacement (-1: none), so
  // composing a line looks for replacements to undo only below it.
  std::int32_t lastReplacement = -1;
  // The work the OpenType lookups may still do on this paragraph, granted
  // when its shaping starts (lookupWorkSet): a paragraph split into one run
  // per character pays once, not per run. Outside paragraph shaping each
  // application of lookups gets its own grant.
  std::int64_t lookupWork = 0;
  bool lookupWorkSet = false;
};

// Words allocated for a ligature caret list of entries components: the
// count, then room for a power of two of pairs (at least entries + 1), so
// a ligature ligated again grows its list in place.
[[nodiscard]] inline std::size_t caretListWords(std::int32_t entries) {
  std::size_t pairs = 4;
  while (pairs < std::size_t(entries) + 1) pairs *= 2;
  return 1 + 2 * pairs;
}

// Field accessors of the packed words.
[[nodiscard]] inline std::uint32_t slotKind(const VQT_Slot_& s) { return s.flags & 7; }
[[nodiscard]] inline bool slotIsCharacter(const VQT_Slot_& s) { return slotKind(s) <= kSlotReplacedGlyph; }
[[nodiscard]] inline std::int32_t slotLevel(const VQT_Slot_& s) { return std::int32_t(s.flags >> 3 & 0x7F); }
inline void slotSetLevel(VQT_Slot_& s, std::int32_t level) {
  s.flags = (s.flags & ~(0x7Fu << 3)) | (std::uint32_t(level) & 0x7F) << 3;
}
[[nodiscard]] inline std::int32_t slotRotation(const VQT_Slot_& s) { return std::int32_t(s.flags >> 17 & 7); }
inline void slotSetRotation(VQT_Slot_& s, std::int32_t r) {
  s.flags = (s.flags & ~(7u << 17)) | (std::uint32_t(r) & 7) << 17;
}
[[nodiscard]] inline std::int32_t slotScript(const VQT_Slot_& s) { return std::int32_t(s.props >> 10 & 0x7F); }
inline void slotSetScript(VQT_Slot_& s, std::int32_t script) {
  s.props = (s.props & ~(0x7Fu << 10)) | (std::uint32_t(script) & 0x7F) << 10;
}
[[nodiscard]] inline std::int32_t boundaryKerning(const VQT_Boundary_& b) { return std::int32_t(b.word1 >> 6 & 3); }
inline void boundarySetKerning(VQT_Boundary_& b, std::int32_t k) {
  b.word1 = (b.word1 & ~(3u << 6)) | (std::uint32_t(k) & 3) << 6;
}
[[nodiscard]] inline std::int32_t boundaryBreakKind(const VQT_Boundary_& b) { return std::int32_t(b.word1 >> 3 & 3); }

// The character decoder of appended text: the next code point at *position
// (< end), advancing; -1 at the end, below -1 for malformed text.
using VQT_Decoder = std::int32_t (*)(const char16_t* text, std::size_t* position, std::size_t end);

// A new empty store; null with kind 1 in *err when allocation fails.
[[nodiscard]] VQT_TextStore_* textStoreCreate(VQT_Memory_* memory, VQT_Error* err);
// Frees nested group stores, private formats with their replacement stores
// and caret lists, the arrays, the atom list and the store.
void textStoreRelease(VQT_TextStore_* store);

// Appends one kind-0 slot per decoded character of source[sourceStart,
// sourceEnd); source indexes count from sourceIndexBase. A malformed range
// appends nothing and records kind 7.
void textStoreAppendText(VQT_TextStore_* store, const char16_t* source, std::size_t sourceStart,
                         std::size_t sourceEnd, VQT_Decoder decode, std::int32_t sourceIndexBase);
// Appends a group (kind 4, owning nested) or graphic (kind 5) slot standing
// for sourceLength units of source text at sourceIndex.
void textStoreAppendObject(VQT_TextStore_* store, std::uint32_t kind, std::uint32_t code, void* nested,
                           std::int32_t sourceIndex, std::int32_t sourceLength);

// Room for count slots (and count + 1 boundaries); false with kind 1 set.
bool textStoreReserve(VQT_TextStore_* store, std::int32_t count);
// The slot's private format, copied from its current one on first use;
// null with kind 1 set when the copy cannot be allocated.
[[nodiscard]] VQT_SlotFormat_* textStoreMutableFormat(VQT_TextStore_* store, std::int32_t slot);
// Releases a private format (its replacement store and caret list too).
void textStoreFreeFormat(VQT_Memory_* memory, VQT_SlotFormat_* format);
// The read-only default every slot starts with.
[[nodiscard]] VQT_SlotFormat_* textStoreDefaultFormat();

// Puts the slots [srcFirst, srcEnd) of src (at least one) in place of the
// removeCount slots (at least one) at slot at. The moved slots take their
// formats and groups along (src keeps neutral slots with the default
// format) and the boundaries between them; the boundaries at the range's
// two edges stay. Returns a new store holding the removed slots with their
// boundaries, or null with kind 1 set and nothing changed.
[[nodiscard]] VQT_TextStore_* textStoreSwapSlots(VQT_TextStore_* store, std::int32_t at, std::int32_t removeCount,
                                                 VQT_TextStore_* src, std::int32_t srcFirst, std::int32_t srcEnd);

// The next / previous atom boundary (word false) or word boundary (word
// true) as a source index, or -1.
[[nodiscard]] std::int32_t textStoreFindNextBoundary(const VQT_TextStore_* store, std::int32_t sourceIndex, bool word);
[[nodiscard]] std::int32_t textStoreFindPreviousBoundary(const VQT_TextStore_* store, std::int32_t sourceIndex,
                                                         bool word);
