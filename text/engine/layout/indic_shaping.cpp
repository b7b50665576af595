// text/engine/layout/indic_shaping.cpp: Indic syllable preparation
// (two-part vowels, consonant and vowel parts, joiners, final halant,
// reph, subjoined forms, register shifters), first-version script tags,
// the two feature stages and the zone reordering of each cluster.
#include "text/engine/layout/indic_shaping.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <cassert>
#include <cstring>
#include <iterator>
#include <vector>

#include "text/engine/layout/glyph_mapping.h"
#include "text/engine/layout/glyph_run.h"
#include "text/engine/layout/ot_lookups.h"
#include "text/engine/layout/shaping.h"
#include "text/engine/unicode/locale_records.h"
#include "text/engine/unicode/unicode_properties.h"

namespace {

// One inclusive run of codes sharing a category. indicCategory searches the table by first, so
// rows must stay ascending and disjoint; a code in a gap between rows reads as 0.
struct CategoryRange {
  std::uint32_t first, last, category;
};
// Bits 0-2 kind (1 consonant, 2 halant, 3 independent vowel, 4 vowel sign,
// 5 nukta, 6 sign), bit 3 two-part vowel, bits 4-5 position, bits 6-7 the
// subjoined form of a consonant; reph consonants have bit 4.
constexpr CategoryRange kCategories[] = {
    {0x0901, 0x0902, 0x26}, {0x0903, 0x0903, 0x16}, {0x0904, 0x0914, 0x03}, {0x0915, 0x092F, 0x01},
    {0x0930, 0x0930, 0x71}, {0x0931, 0x0939, 0x01}, {0x093C, 0x093C, 0x35}, {0x093E, 0x093E, 0x14},
    {0x093F, 0x093F, 0x04}, {0x0940, 0x0940, 0x14}, {0x0941, 0x0944, 0x34}, {0x0945, 0x0948, 0x24},
    {0x0949, 0x094C, 0x14}, {0x094D, 0x094D, 0x02}, {0x0951, 0x0951, 0x26}, {0x0952, 0x0952, 0x36},
    {0x0953, 0x0954, 0x26}, {0x0958, 0x0961, 0x01}, {0x0962, 0x0963, 0x34}, {0x097B, 0x097F, 0x01},
    {0x0981, 0x0981, 0x26}, {0x0982, 0x0983, 0x16}, {0x0985, 0x098C, 0x03}, {0x098F, 0x0990, 0x03},
    {0x0993, 0x0994, 0x03}, {0x0995, 0x09A8, 0x01}, {0x09AA, 0x09AB, 0x01}, {0x09AC, 0x09AC, 0x41},
    {0x09AD, 0x09AE, 0x01}, {0x09AF, 0x09AF, 0x81}, {0x09B0, 0x09B0, 0x51}, {0x09B2, 0x09B2, 0x01},
    {0x09B6, 0x09B9, 0x01}, {0x09BC, 0x09BC, 0x35}, {0x09BE, 0x09BE, 0x14}, {0x09BF, 0x09BF, 0x04},
    {0x09C0, 0x09C0, 0x14}, {0x09C1, 0x09C4, 0x34}, {0x09C7, 0x09C8, 0x04}, {0x09CB, 0x09CC, 0x0C},
    {0x09CD, 0x09CD, 0x02}, {0x09CE, 0x09CE, 0x01}, {0x09D7, 0x09D7, 0x14}, {0x09DC, 0x09DD, 0x01},
    {0x09DF, 0x09E1, 0x01}, {0x09E2, 0x09E3, 0x34}, {0x09F0, 0x09F0, 0x51}, {0x09F1, 0x09F1, 0x01},
    {0x0A01, 0x0A02, 0x26}, {0x0A03, 0x0A03, 0x16}, {0x0A05, 0x0A0A, 0x03}, {0x0A0F, 0x0A10, 0x03},
    {0x0A13, 0x0A14, 0x03}, {0x0A15, 0x0A28, 0x01}, {0x0A2A, 0x0A2E, 0x01}, {0x0A2F, 0x0A2F, 0x81},
    {0x0A30, 0x0A30, 0x41}, {0x0A32, 0x0A33, 0x01}, {0x0A35, 0x0A35, 0x41}, {0x0A36, 0x0A36, 0x01},
    {0x0A38, 0x0A38, 0x01}, {0x0A39, 0x0A39, 0x41}, {0x0A3C, 0x0A3C, 0x35}, {0x0A3E, 0x0A3E, 0x14},
    {0x0A3F, 0x0A3F, 0x04}, {0x0A40, 0x0A40, 0x14}, {0x0A41, 0x0A42, 0x34}, {0x0A47, 0x0A48, 0x24},
    {0x0A4B, 0x0A4C, 0x24}, {0x0A4D, 0x0A4D, 0x02}, {0x0A59, 0x0A5C, 0x01}, {0x0A5E, 0x0A5E, 0x01},
    {0x0A70, 0x0A71, 0x26}, {0x0A81, 0x0A82, 0x26}, {0x0A83, 0x0A83, 0x16}, {0x0A85, 0x0A8D, 0x03},
    {0x0A8F, 0x0A91, 0x03}, {0x0A93, 0x0A94, 0x03}, {0x0A95, 0x0AA8, 0x01}, {0x0AAA, 0x0AAF, 0x01},
    {0x0AB0, 0x0AB0, 0x71}, {0x0AB2, 0x0AB3, 0x01}, {0x0AB5, 0x0AB9, 0x01}, {0x0ABC, 0x0ABC, 0x35},
    {0x0ABE, 0x0ABE, 0x14}, {0x0ABF, 0x0ABF, 0x04}, {0x0AC0, 0x0AC0, 0x14}, {0x0AC1, 0x0AC4, 0x34},
    {0x0AC5, 0x0AC5, 0x24}, {0x0AC7, 0x0AC8, 0x24}, {0x0AC9, 0x0AC9, 0x14}, {0x0ACB, 0x0ACC, 0x14},
    {0x0ACD, 0x0ACD, 0x02}, {0x0AE0, 0x0AE1, 0x03}, {0x0AE2, 0x0AE3, 0x34}, {0x0B01, 0x0B02, 0x26},
    {0x0B03, 0x0B03, 0x16}, {0x0B05, 0x0B0C, 0x03}, {0x0B0F, 0x0B10, 0x03}, {0x0B13, 0x0B14, 0x03},
    {0x0B15, 0x0B28, 0x41}, {0x0B2A, 0x0B2F, 0x41}, {0x0B30, 0x0B30, 0x51}, {0x0B32, 0x0B33, 0x41},
    {0x0B35, 0x0B39, 0x41}, {0x0B3C, 0x0B3C, 0x35}, {0x0B3E, 0x0B3E, 0x14}, {0x0B3F, 0x0B3F, 0x24},
    {0x0B40, 0x0B40, 0x14}, {0x0B41, 0x0B43, 0x34}, {0x0B47, 0x0B47, 0x04}, {0x0B48, 0x0B48, 0x0C},
    {0x0B4B, 0x0B4C, 0x0C}, {0x0B4D, 0x0B4D, 0x02}, {0x0B56, 0x0B56, 0x24}, {0x0B57, 0x0B57, 0x14},
    {0x0B5C, 0x0B5D, 0x41}, {0x0B5F, 0x0B5F, 0x81}, {0x0B60, 0x0B61, 0x03}, {0x0B82, 0x0B82, 0x26},
    {0x0B85, 0x0B8A, 0x03}, {0x0B8E, 0x0B90, 0x03}, {0x0B92, 0x0B94, 0x03}, {0x0B95, 0x0B95, 0x01},
    {0x0B99, 0x0B9A, 0x01}, {0x0B9C, 0x0B9C, 0x01}, {0x0B9E, 0x0B9F, 0x01}, {0x0BA3, 0x0BA4, 0x01},
    {0x0BA8, 0x0BAA, 0x01}, {0x0BAE, 0x0BB9, 0x01}, {0x0BBE, 0x0BBF, 0x14}, {0x0BC0, 0x0BC0, 0x24},
    {0x0BC1, 0x0BC2, 0x34}, {0x0BC6, 0x0BC8, 0x04}, {0x0BCA, 0x0BCC, 0x0C}, {0x0BCD, 0x0BCD, 0x02},
    {0x0BD7, 0x0BD7, 0x14}, {0x0C01, 0x0C03, 0x16}, {0x0C05, 0x0C0C, 0x03}, {0x0C0E, 0x0C10, 0x03},
    {0x0C12, 0x0C14, 0x03}, {0x0C15, 0x0C28, 0x41}, {0x0C2A, 0x0C33, 0x41}, {0x0C35, 0x0C39, 0x41},
    {0x0C3E, 0x0C40, 0x64}, {0x0C41, 0x0C42, 0x54}, {0x0C43, 0x0C44, 0x14}, {0x0C46, 0x0C47, 0x64},
    {0x0C48, 0x0C48, 0x0C}, {0x0C4A, 0x0C4C, 0x64}, {0x0C4D, 0x0C4D, 0x02}, {0x0C55, 0x0C55, 0x64},
    {0x0C56, 0x0C56, 0x74}, {0x0C60, 0x0C61, 0x03}, {0x0C82, 0x0C83, 0x16}, {0x0C85, 0x0C8C, 0x03},
    {0x0C8E, 0x0C90, 0x03}, {0x0C92, 0x0C94, 0x03}, {0x0C95, 0x0CA8, 0x41}, {0x0CAA, 0x0CAF, 0x41},
    {0x0CB0, 0x0CB0, 0x71}, {0x0CB1, 0x0CB3, 0x41}, {0x0CB5, 0x0CB9, 0x41}, {0x0CBC, 0x0CBC, 0x35},
    {0x0CBE, 0x0CBE, 0x54}, {0x0CBF, 0x0CBF, 0x64}, {0x0CC0, 0x0CC0, 0x0C}, {0x0CC1, 0x0CC4, 0x54},
    {0x0CC6, 0x0CC6, 0x64}, {0x0CC7, 0x0CC8, 0x0C}, {0x0CCA, 0x0CCB, 0x0C}, {0x0CCC, 0x0CCC, 0x64},
    {0x0CCD, 0x0CCD, 0x02}, {0x0CD5, 0x0CD6, 0x54}, {0x0CDE, 0x0CDE, 0x41}, {0x0CE0, 0x0CE1, 0x03},
    {0x0CE2, 0x0CE3, 0x74}, {0x0D02, 0x0D03, 0x16}, {0x0D05, 0x0D0C, 0x03}, {0x0D0E, 0x0D10, 0x03},
    {0x0D12, 0x0D14, 0x03}, {0x0D15, 0x0D28, 0x01}, {0x0D2A, 0x0D2E, 0x01}, {0x0D2F, 0x0D2F, 0x81},
    {0x0D30, 0x0D30, 0xC1}, {0x0D31, 0x0D31, 0x01}, {0x0D32, 0x0D32, 0x41}, {0x0D33, 0x0D34, 0x01},
    {0x0D35, 0x0D35, 0x81}, {0x0D36, 0x0D39, 0x01}, {0x0D3E, 0x0D43, 0x14}, {0x0D46, 0x0D48, 0x04},
    {0x0D4A, 0x0D4C, 0x0C}, {0x0D4D, 0x0D4D, 0x02}, {0x0D57, 0x0D57, 0x14}, {0x0D60, 0x0D61, 0x03},
    {0x0D82, 0x0D83, 0x16}, {0x0D85, 0x0D96, 0x03}, {0x0D9A, 0x0DB1, 0x01}, {0x0DB3, 0x0DBB, 0x01},
    {0x0DBD, 0x0DBD, 0x01}, {0x0DC0, 0x0DC6, 0x01}, {0x0DCA, 0x0DCA, 0x02}, {0x0DCF, 0x0DD1, 0x14},
    {0x0DD2, 0x0DD3, 0x24}, {0x0DD4, 0x0DD4, 0x34}, {0x0DD6, 0x0DD6, 0x34}, {0x0DD8, 0x0DD8, 0x14},
    {0x0DD9, 0x0DD9, 0x04}, {0x0DDA, 0x0DDA, 0x0C}, {0x0DDB, 0x0DDB, 0x04}, {0x0DDC, 0x0DDE, 0x0C},
    {0x0DDF, 0x0DDF, 0x14}, {0x0DF2, 0x0DF3, 0x14}, {0x1780, 0x1782, 0x41}, {0x1783, 0x1783, 0x81},
    {0x1784, 0x1787, 0x41}, {0x1788, 0x1788, 0x81}, {0x1789, 0x178C, 0x41}, {0x178D, 0x178D, 0x81},
    {0x178E, 0x1793, 0x41}, {0x1794, 0x1794, 0x81}, {0x1795, 0x1798, 0x41}, {0x1799, 0x1799, 0x81},
    {0x179A, 0x179A, 0xC1}, {0x179B, 0x179D, 0x41}, {0x179E, 0x179F, 0x81}, {0x17A0, 0x17B3, 0x41},
    {0x17B4, 0x17B5, 0x01}, {0x17B6, 0x17B6, 0x14}, {0x17B7, 0x17BA, 0x24}, {0x17BB, 0x17BD, 0x34},
    {0x17BE, 0x17BE, 0x24}, {0x17BF, 0x17C0, 0x14}, {0x17C1, 0x17C3, 0x04}, {0x17C4, 0x17C5, 0x14},
    {0x17C6, 0x17C6, 0x24}, {0x17C7, 0x17C8, 0x14}, {0x17C9, 0x17CA, 0x65}, {0x17CB, 0x17D1, 0x26},
    {0x17D2, 0x17D2, 0x02}, {0x17D3, 0x17D3, 0x26},
};

// Values of the low three bits of a category. Kind 3 has no name because no branch asks for it:
// prepareCluster lets it fall through to form 1, so an independent vowel serves as a base like a
// consonant.
enum : std::uint32_t { kKindOther = 0, kKindConsonant = 1, kKindHalant = 2, kKindVowelSign = 4, kKindNukta = 5, kKindSign = 6 };

// Both joiners leave the store during preparation; what survives is the boundary level they set, 1
// for kZwj and 0 for kZwnj.
constexpr std::uint32_t kZwj = 0x200D, kZwnj = 0x200C;

// A zero third part means the vowel splits in two.
struct TwoPart {
  std::uint32_t vowel;
  std::uint32_t parts[3];
};
// The vowels listed are exactly the codes whose category has bit 3, yet the split goes by this
// table alone. A vowel left out would stay whole, and since reorderCluster masks bit 3 away (0x0C
// & 0x37 is 0x04) it would be moved as a pre-base sign.
constexpr TwoPart kTwoPartVowels[] = {
    {0x09CB, {0x09C7, 0x09BE, 0}}, {0x09CC, {0x09C7, 0x09D7, 0}}, {0x0B48, {0x0B47, 0x0B56, 0}},
    {0x0B4B, {0x0B47, 0x0B3E, 0}}, {0x0B4C, {0x0B47, 0x0B57, 0}}, {0x0BCA, {0x0BC6, 0x0BBE, 0}},
    {0x0BCB, {0x0BC7, 0x0BBE, 0}}, {0x0BCC, {0x0BC6, 0x0BD7, 0}}, {0x0C48, {0x0C46, 0x0C56, 0}},
    {0x0CC0, {0x0CBF, 0x0CD5, 0}}, {0x0CC7, {0x0CC6, 0x0CD5, 0}}, {0x0CC8, {0x0CC6, 0x0CD6, 0}},
    {0x0CCA, {0x0CC6, 0x0CC2, 0}}, {0x0CCB, {0x0CC6, 0x0CC2, 0x0CD5}}, {0x0D4A, {0x0D46, 0x0D3E, 0}},
    {0x0D4B, {0x0D47, 0x0D3E, 0}}, {0x0D4C, {0x0D46, 0x0D57, 0}}, {0x0DDA, {0x0DD9, 0x0DCA, 0}},
    {0x0DDC, {0x0DD9, 0x0DCF, 0}}, {0x0DDD, {0x0DD9, 0x0DCF, 0x0DCA}}, {0x0DDE, {0x0DD9, 0x0DDF, 0}},
};

// bounds[i] is the boundary before slot i, and its low three bits are the level: 2 binds the two
// neighbours, 1 and 0 are the weaker levels left by joiners and by a final halant.
std::int32_t level(const VQT_Boundary_& b) { return std::int32_t(b.word1 & 7); }
// Replaces the level and keeps the other bits of word1.
void setLevel(VQT_Boundary_& b, std::int32_t l) { b.word1 = (b.word1 & ~7u) | (std::uint32_t(l) & 7); }

// The parts of a two-part vowel (1 for any other slot).
std::int32_t twoPartSplit(const VQT_Slot_& slot, void*, std::uint32_t* parts) {
  for (const TwoPart& t : kTwoPartVowels) {
    if (t.vowel != slot.code) continue;
    parts[0] = t.parts[0];
    parts[1] = t.parts[1];
    parts[2] = t.parts[2];
    // 0x0DDD gives 3 parts, 0x09CB gives 2; in the second case parts[2] holds 0 and lies beyond
    // the returned count.
    return t.parts[2] != 0 ? 3 : 2;
  }
  return 1;
}

// Khmer vowels written with a pre-base part, then the two-part vowels.
std::int32_t khmerSplit(const VQT_Slot_& slot, void* context, std::uint32_t* parts) {
  const std::uint32_t c = slot.code;
  // The two-part table lists no Khmer code, so the remaining Khmer slots come back as 1 and are
  // left whole.
  if (c != 0x17BE && c != 0x17BF && c != 0x17C0 && c != 0x17C4 && c != 0x17C5) return twoPartSplit(slot, context, parts);
  // The vowel keeps its own code as the second part, behind the added pre-base sign: 0x17BE
  // becomes 0x17C1, 0x17BE. The split therefore must run once per text, as a second run would add
  // another 0x17C1.
  parts[0] = 0x17C1;
  parts[1] = c;
  return 2;
}

// A removed joiner is marked while its cluster is prepared and dropped
// with the boundary before it afterwards, so a cluster of many joiners is
// closed up once.

// Drops the marked slots of [start, end); *index (a kept slot) follows its
// slot. Returns the new end.
std::int32_t dropRemoved(VQT_TextStore_* store, std::int32_t start, std::int32_t end, std::int32_t* index) {
  std::int32_t out = start;
  std::int32_t moved = *index;
  for (std::int32_t i = start; i < end; ++i) {
    // A marked slot still owns its format, so it is released here before the slot is overwritten.
    if (slotRemoved(store->slots[i])) {
      textStoreFreeFormat(store->memory, store->slots[i].format);
      continue;
    }
    // Compares with the old index, which stays unchanged during the loop; an index of -1 matches
    // no slot and comes back as -1.
    if (i == *index) moved = out;
    if (out != i) {
      // A kept slot brings along the boundary before it, so the level a joiner wrote to the
      // boundary after itself survives with the next slot.
      store->slots[out] = store->slots[i];
      store->bounds[out] = store->bounds[i];
    }
    ++out;
  }
  *index = moved;
  // Nothing was marked, so the tail already stands where it belongs.
  if (out == end) return end;
  const std::int32_t gone = end - out;
  // Closes the gap for the rest of the store. With count 10, end 6 and out 4, slots 6 to 9 move to
  // 4 to 7 and the count becomes 8.
  std::memmove(static_cast<void*>(store->slots + out), store->slots + end,
               sizeof(VQT_Slot_) * std::size_t(store->count - end));
  // There is one boundary more than there are slots, the one after the last slot, hence the + 1;
  // without it that closing boundary would be lost. This must run before count is lowered, since
  // the length is taken from the old count.
  std::memmove(store->bounds + out, store->bounds + end, sizeof(VQT_Boundary_) * std::size_t(store->count - end + 1));
  store->count -= gone;
  return out;
}


// The working category stored in the slot, as opposed to indicCategory, which looks up the code.
// The two differ on purpose: a base holds 1 whatever its table entry, and a halant turned into
// part of a subjoined form holds that form's category.
std::uint32_t category(const VQT_Slot_& s) { return slotShapingForm(s); }

// Prepares one cluster [start, end); returns its new end.
std::int32_t prepareCluster(VQT_TextStore_* store, std::int32_t start, std::int32_t end) {
  // Invisible characters lead no syllable: each joins the slot before it.
  for (;;) {
    // A line end needs no syllable work: its slots become spaces, and those after the first get no
    // advance, so a cluster of two slots is as wide as one space.
    if (shapeIsLineEnd(store->slots[start].code)) {
      for (std::int32_t k = start; k < end; ++k) {
        store->slots[k].code = 0x20;
        if (k > start) store->slots[k].flags |= kSlotZeroAdvance;
      }
      return end;
    }
    const std::uint32_t lead = store->slots[start].code;
    // Default-ignorable characters and controls below 0x20 are handled here one by one until a
    // visible lead is found.
    if (!ucdIsDefaultIgnorable(lead) && lead >= 0x20) break;
    const std::int32_t removed = shapeInvisible(store, 0, start, 0, 0);
    // If the slot was removed, the next one has slid into its place: end drops by one and start
    // stays. If it was kept, start steps over it and end stays.
    end -= removed;
    start += 1 - removed;
    if (start >= end || store->err != 0) return end;
  }
  // Consonant part. Removed joiners stay in place, marked, until the part
  // is complete; prev and prev2 are the last two slots kept.
  std::int32_t k = start;
  // All of these are slot indices with -1 for none. They step over marked joiners, so "the slot
  // before" means the last one that will remain.
  std::int32_t prev = -1, prev2 = -1;
  bool zwnjBefore = false;
  std::int32_t shifter = -1;
  while (k < end && store->err == 0) {
    VQT_Slot_& s = store->slots[k];
    const std::uint32_t code = s.code;
    if (code == kZwj || code == kZwnj) {
      // A joiner counts only after a consonant or halant, including one that follows another
      // joiner there. After a nukta it ends the consonant part and is left to the vowel part
      // below.
      const bool afterPart = prev >= 0 && (category(store->slots[prev]) == 1 || category(store->slots[prev]) == 2);
      if (!afterPart) break;
      const std::int32_t value = code == kZwj ? 1 : 0;
      slotMarkRemoved(s);
      // The boundary after the joiner takes the place of the one before it.
      if (category(store->slots[prev]) == 2) {
        // After a halant the joiner governs both sides of it. For consonant, halant, ZWNJ,
        // consonant the level before the halant becomes 0 and so does the one before the second
        // consonant, which keeps that pair from being taken as a reph or a subjoined form further
        // down.
        setLevel(store->bounds[prev], value);
        setLevel(store->bounds[k + 1], 0);
      } else {
        setLevel(store->bounds[k + 1], value);
      }
      zwnjBefore = code == kZwnj;
      ++k;
      continue;
    }
    const std::uint32_t t = indicCategory(code);
    const std::uint32_t kind = t & 7;
    const bool base = code == 0x20 || code == 0xA0 || code == 0x25CC;
    // Vowel signs, other signs and codes without a category end the consonant part; what remains
    // of the cluster is the vowel part.
    if (!base && (kind == kKindOther || kind == kKindVowelSign || kind == kKindSign)) break;
    const bool prevOne = prev >= 0 && category(store->slots[prev]) == 1;
    // Lets a halant follow consonant and nukta as it follows a bare consonant.
    const bool prevNuktaAfterOne =
        prev2 >= 0 && (category(store->slots[prev]) & 7) == kKindNukta && category(store->slots[prev2]) == 1;
    if (kind == kKindHalant && (prevOne || prevNuktaAfterOne)) {
      // Form 2 marks a halant with a consonant to act on. A halant without one, such as the second
      // of two in a row, gets form 1 below and is carried as a base.
      slotSetShapingForm(s, 2);
    } else if (kind == kKindNukta && prevOne) {
      // A ZWNJ before the nukta turns its category into 0x25, which later keeps the shifter from
      // changing with the vowel and the boundaries from being bound again.
      slotSetShapingForm(s, zwnjBefore ? 0x25 : t);
      // The mask picks nuktas with bit 6, such as 0x65 for the register shifters 0x17C9 and
      // 0x17CA; a plain nukta, 0x35, gives 0x05. With several shifters the last is remembered.
      if ((t & 0x47) == 0x45) shifter = k;
    } else {
      slotSetShapingForm(s, 1);
    }
    zwnjBefore = false;
    // The boundary after the slot binds, unless a joiner removal rewrites it.
    if (k + 1 < end) setLevel(store->bounds[k + 1], 2);
    prev2 = prev;
    prev = k;
    ++k;
  }
  {
    // The vowel part keeps its length while the part before it shrinks, so end is rebuilt from
    // this count. The shifter index is corrected by the same call.
    const std::int32_t rest = end - k;
    k = dropRemoved(store, start, k, &shifter);
    end = k + rest;
  }
  const std::int32_t partEnd = k;
  // A nukta that kept its category binds on both sides.
  for (std::int32_t n = start; n < partEnd; ++n) {
    const std::uint32_t c = category(store->slots[n]);
    if ((c & 7) == kKindNukta && c != 0x25) {
      setLevel(store->bounds[n], 2);
      setLevel(store->bounds[n + 1], 2);
    }
  }
  std::int32_t partStart = start;
  if (partEnd - start > 1) {
    // A final halant stays visible.
    const std::int32_t last = partEnd - 1;
    // Both sides must still bind: a joiner after the halant has already lowered them, and its
    // choice is kept.
    if (category(store->slots[last]) == 2 && level(store->bounds[last]) == 2 && level(store->bounds[last + 1]) == 2)
      setLevel(store->bounds[last], 0);
    // Reph.
    const std::uint32_t c = indicCategory(store->slots[start].code);
    // The mask accepts a consonant with bit 4, such as 0x71 or 0x51. For 0x0930, 0x094D, 0x0915
    // both leading slots take 0x71, and partStart moves past them so the loop below cannot claim
    // them. A joiner after the halant lowered its level, and the pair stays consonant and halant.
    if ((c & 0x17) == 0x11 && category(store->slots[start + 1]) == 2 && level(store->bounds[start + 1]) == 2) {
      slotSetShapingForm(store->slots[start], c);
      slotSetShapingForm(store->slots[start + 1], c);
      partStart = start + 2;
    }
  }
  // Subjoined forms, from the end backwards.
  for (std::int32_t pe = partEnd; pe - partStart >= 2;) {
    const std::int32_t h = pe - 2, consonant = pe - 1;
    const std::uint32_t c = indicCategory(store->slots[consonant].code);
    const std::uint32_t form = c & 0xC7;
    if (category(store->slots[h]) != 2 || level(store->bounds[consonant]) != 2 ||
        (form != 0x41 && form != 0x81 && form != 0xC1))
      break;
    // Both slots get the consonant's category, so that they are treated alike until a lookup joins
    // them. Bit 4 is cleared because it would make them read as a reph: for 0x09CD, 0x09B0 the
    // category 0x51 becomes 0x41 on both.
    slotSetShapingForm(store->slots[h], c & ~0x10u);
    slotSetShapingForm(store->slots[consonant], c & ~0x10u);
    pe -= 2;
  }
  // Register shifter to the end of the consonant part.
  bool shifterKept = false;
  if (shifter >= 0) {
    // Read before the move, while the index still points at the shifter.
    shifterKept = category(store->slots[shifter]) != 0x25;
    if (shifter + 1 < partEnd) {
      textStoreMoveSlots(store, shifter, shifter + 1, partEnd);
      shifter = partEnd - 1;
    }
  }
  // Vowel part.
  for (k = partEnd; k < end && store->err == 0;) {
    const std::uint32_t code = store->slots[k].code;
    if ((code == kZwj || code == kZwnj) && k > partEnd) {
      slotMarkRemoved(store->slots[k]);
      setLevel(store->bounds[k + 1], code == kZwj ? 1 : 0);
      ++k;
      continue;
    }
    // Two-part vowels were split before the clusters were prepared.
    const std::uint32_t t = indicCategory(code);
    slotSetShapingForm(store->slots[k], t);
    // A vowel placed above the base pushes the shifter below it: with 0x17B7 (0x24) a shifter of
    // 0x65 becomes 0x35. A ZWNJ before the shifter prevents this.
    if (shifterKept && (t & 0x37) == 0x24) slotSetShapingForm(store->slots[shifter], 0x35);
    if (k + 1 < end) setLevel(store->bounds[k + 1], 2);
    ++k;
  }
  // No slot needs following in the vowel part, so the index is a dummy.
  std::int32_t none = -1;
  return dropRemoved(store, partEnd, end, &none);
}

// One step of the SplitMix64 generator: the state advances by a fixed odd amount and a mixed copy
// is returned, so repeated calls on one state give a sequence.
std::uint64_t splitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A seed no text can know in advance: the tree's priorities below must not
// be predictable, or a crafted cluster could order its signs so that the
// tree degenerates into a long path (deep recursion, work growing with the
// cluster's square root per sign instead of its logarithm).
std::uint64_t freshSeed() {
  // Drawn once per process, at the first call; C++ makes the initialisation of a local static run
  // once even with several threads.
  static const std::uint64_t process = [] {
    std::uint64_t seed = 0;
    // std::random_device may throw where no source is available; the clock then stands in, so
    // shaping goes on.
    try {
      std::random_device device;
      seed = std::uint64_t(device()) << 32 | device();
    } catch (...) {
      seed = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return seed ^ reinterpret_cast<std::uintptr_t>(&seed);
  }();
  static std::atomic<std::uint64_t> counter{0};
  // The counter gives each order its own starting state. Relaxed ordering is enough, because the
  // value has to be distinct and guards no other memory.
  std::uint64_t state = process + counter.fetch_add(1, std::memory_order_relaxed);
  return splitMix(state);
}

// The order of a cluster's slots while it is reordered: slot indices in a
// tree keyed by position (a treap with subtree sizes), so finding or
// placing a slot inside a cluster of any length costs its logarithm rather
// than a shift of the cluster. The priorities only shape the tree: the
// order it gives is the same whatever they are.
class ClusterOrder {
 public:
  std::int32_t size() const { return m_root < 0 ? 0 : m_nodes[std::size_t(m_root)].size; }
  void pushBack(std::int32_t id) { insert(size(), id); }
  // pos must lie in [0, size()); nothing checks it, and a position outside would follow a link of
  // -1.
  std::int32_t at(std::int32_t pos) const {
    std::int32_t n = m_root;
    for (;;) {
      const Node& node = m_nodes[std::size_t(n)];
      const std::int32_t left = sizeOf(node.left);
      if (pos < left) {
        n = node.left;
      } else if (pos == left) {
        return node.id;
      } else {
        // The left subtree and the node itself come before the right subtree: with 3 slots on the
        // left, position 5 becomes position 1 on the right.
        pos -= left + 1;
        n = node.right;
      }
    }
  }
  // pos runs from 0 to size(), the latter appending. The tree is cut at pos and joined again with
  // the new node in between, so the slots from pos on move back by one.
  void insert(std::int32_t pos, std::int32_t id) {
    m_nodes.push_back({id, std::uint32_t(splitMix(m_seed) >> 32), -1, -1, 1});
    std::int32_t lo = -1, hi = -1;
    split(m_root, pos, lo, hi);
    m_root = merge(merge(lo, std::int32_t(m_nodes.size() - 1)), hi);
  }
  // Calls f(position, id) in order.
  template <typename F>
  void forEach(F&& f) const {
    std::vector<std::int32_t> stack;
    std::int32_t pos = 0;
    // Walks in order with its own stack: go left as far as possible, visit, then turn to the right
    // subtree.
    for (std::int32_t n = m_root; n >= 0 || !stack.empty();) {
      if (n >= 0) {
        stack.push_back(n);
        n = m_nodes[std::size_t(n)].left;
        continue;
      }
      n = stack.back();
      stack.pop_back();
      f(pos++, m_nodes[std::size_t(n)].id);
      n = m_nodes[std::size_t(n)].right;
    }
  }

 private:
  // Links are indices into m_nodes, -1 for none, since the vector may move its nodes when it
  // grows. size counts the node and everything below it, and a parent's priority is not below that
  // of its children.
  struct Node {
    std::int32_t id;
    std::uint32_t priority;
    std::int32_t left, right, size;
  };
  std::int32_t sizeOf(std::int32_t n) const { return n < 0 ? 0 : m_nodes[std::size_t(n)].size; }
  // Must run after a child link changes and once the children's own sizes are right, as the sums
  // here are not recomputed further down.
  void update(std::int32_t n) {
    Node& node = m_nodes[std::size_t(n)];
    node.size = 1 + sizeOf(node.left) + sizeOf(node.right);
  }
  // The first count positions of t go to lo, the rest to hi. Recursion
  // depth is the tree's height, logarithmic with random priorities.
  void split(std::int32_t t, std::int32_t count, std::int32_t& lo, std::int32_t& hi) {
    if (t < 0) {
      lo = hi = -1;
      return;
    }
    Node& node = m_nodes[std::size_t(t)];
    // With 2 slots on the left and count 4, t and its left subtree belong to lo, and 4 - 2 - 1 = 1
    // more slot is cut from the right subtree. What remains of that subtree's front is hung back
    // under t.
    if (sizeOf(node.left) < count) {
      std::int32_t right = node.right;
      split(right, count - sizeOf(node.left) - 1, right, hi);
      m_nodes[std::size_t(t)].right = right;
      lo = t;
    } else {
      std::int32_t left = node.left;
      split(left, count, lo, left);
      m_nodes[std::size_t(t)].left = left;
      hi = t;
    }
    update(t);
  }
  // Every slot of a must precede every slot of b. The root with the higher priority stays on top,
  // which keeps the heap order and lets the position order follow from the side on which the other
  // tree is merged.
  std::int32_t merge(std::int32_t a, std::int32_t b) {
    if (a < 0) return b;
    if (b < 0) return a;
    if (m_nodes[std::size_t(a)].priority > m_nodes[std::size_t(b)].priority) {
      const std::int32_t right = merge(m_nodes[std::size_t(a)].right, b);
      m_nodes[std::size_t(a)].right = right;
      update(a);
      return a;
    }
    const std::int32_t left = merge(a, m_nodes[std::size_t(b)].left);
    m_nodes[std::size_t(b)].left = left;
    update(b);
    return b;
  }

  std::vector<Node> m_nodes;
  std::int32_t m_root = -1;
  std::uint64_t m_seed = freshSeed();
};

// Reorders the cluster [p, e) into its zones. Slots are taken in order and
// each is placed at the end of its zone (counted, not searched); the moves
// follow textStoreMoveSlots of one slot exactly, boundaries included (the
// moved slot takes the boundary of the slot it displaces, which takes its
// follower's), but are applied to the store once at the end.
void reorderCluster(VQT_TextStore_* store, std::int32_t p, std::int32_t e) {
  // count[z] is the number of slots placed so far in zone z, 1 to 15; entry 0 is unused. Zones
  // stand in ascending order, so the sum up to a zone is where its next slot goes.
  std::int32_t count[16] = {};
  auto zoneEnd = [&](std::int32_t zone) {
    std::int32_t at = p;
    for (std::int32_t z = 1; z <= zone; ++z) at += count[z];
    return at;
  };
  ClusterOrder order;
  // Indexed by a slot's original index less p, not by its current position, so a boundary stays
  // with its slot while the order changes. The boundary after the cluster is not included and
  // keeps its value.
  std::vector<VQT_Boundary_> bounds(store->bounds + p, store->bounds + e);
  bool moved = false;
  auto take = [&](std::int32_t i) { order.pushBack(i); };
  // Moves the slot at i (the first not yet taken) to stand before dest.
  auto move = [&](std::int32_t i, std::int32_t dest) {
    // order must hold exactly the slots p to i - 1, so that positions in it match positions in the
    // store.
    assert(order.size() == i - p && dest < i);
    const std::int32_t displaced = order.at(dest - p);
    const std::int32_t follower = dest + 1 < i ? order.at(dest + 1 - p) : i;
    const VQT_Boundary_ displacedBound = bounds[std::size_t(displaced - p)];
    // The follower's boundary is read before that of i is replaced, since the follower may be i
    // itself. Moving C before A in A B C, with boundaries a b c, gives C A B with a b b.
    bounds[std::size_t(displaced - p)] = bounds[std::size_t(follower - p)];
    bounds[std::size_t(i - p)] = displacedBound;
    order.insert(dest - p, i);
    moved = true;
  };
  auto place = [&](std::int32_t i, std::int32_t zone) {
    // The zone's end equals i when no slot stands beyond it; appending then keeps both order and
    // boundaries.
    const std::int32_t dest = zoneEnd(zone);
    if (dest < i) move(i, dest);
    else take(i);
    ++count[zone];
  };
  std::int32_t i = p;
  // Phase 1: reph.
  std::int32_t reph = 0;
  std::uint32_t rephCategory = 0;
  // Two slots mean that no lookup joined the pair marked by prepareCluster, one slot a finished
  // reph.
  while (i < e && reph < 2 && (category(store->slots[i]) & 0x17) == 0x11) {
    rephCategory = category(store->slots[i]);
    take(i);
    ++reph;
    ++i;
  }
  // A cluster of nothing but these slots has nowhere to move them.
  if (i == e) return;
  // A reph left as two slots found no reph form: they stay consonants.
  if (reph == 2) {
    count[4] += 2;
    reph = 0;
  } else {
    count[1] = reph;
  }
  // Phase 2: consonant part.
  std::int32_t halant = -1;
  for (; i < e; ++i) {
    const std::uint32_t c = category(store->slots[i]);
    const std::uint32_t kind = c & 7;
    if (!(c == 1 || kind == kKindOther || kind == kKindHalant || kind == kKindNukta)) break;
    // Halants that went into a subjoined or reph form carry that form's category and do not get
    // here, so this finds a halant still standing as such. No slot has moved yet, which makes i
    // its position as well.
    if (kind == kKindHalant) halant = i;
    take(i);
    ++count[4];
  }
  // After the last halant of the consonant part.
  auto afterHalant = [&](std::int32_t at) {
    // The mark advances with each slot, so several slots keep their order. With the halant at 11
    // and i at 13, the slot goes to 12 and the next one to 13. They count in zone 4, where the
    // halant stands, which keeps the later zone ends right.
    if (halant + 1 < at) move(at, halant + 1);
    else take(at);
    halant = halant + 1;
    ++count[4];
  };
  // Phase 3: forms, ending after nuktas.
  bool sawNukta = false;
  for (; i < e; ++i) {
    const std::uint32_t c = category(store->slots[i]);
    if ((c & 7) == kKindNukta) {
      take(i);
      ++count[8];
      sawNukta = true;
      continue;
    }
    if (sawNukta) break;
    // The mask keeps kind and subjoined form. 0xC1 goes before the consonants or behind their last
    // standing halant, 0x41 follows the base, and 0x81 comes after the above-base signs. An
    // unjoined halant and consonant pass here one after the other and keep their order.
    const std::uint32_t form = c & 0xC7;
    if (form == 0xC1) {
      if (halant >= 0) afterHalant(i);
      else place(i, 3);
    } else if (form == 0x41) {
      place(i, 8);
    } else if (form == 0x81) {
      place(i, 12);
    } else {
      break;
    }
  }
  // Phase 4: signs.
  for (; i < e; ++i) {
    const std::uint32_t c = category(store->slots[i]);
    // Vowel signs with bit 6 sit on the base itself, in zones 5 to 7 ahead of the subjoined forms
    // in zone 8. So 0x64 goes to zone 5, while 0x24 goes to zone 11.
    const bool onBase = (c & 0x47) == 0x44;
    switch (c & 0x37) {
      case 0x04:
        // For 0x0915, 0x093F with no halant left, zone 2 ends at p, so the sign moves in front of
        // the consonant.
        if (halant >= 0) afterHalant(i);
        else place(i, 2);
        break;
      case 0x14: place(i, onBase ? 7 : 13); break;
      case 0x24: place(i, onBase ? 5 : 11); break;
      case 0x34: place(i, onBase ? 6 : 9); break;
      case 0x36: place(i, 10); break;
      case 0x26: place(i, 14); break;
      case 0x16: place(i, 15); break;
      default: take(i); break;  // no zone: stays where it stands
    }
  }
  // Without a move the store already has the right order and is not written. Otherwise the slots
  // are copied first, as writing them back in place would overwrite some not yet read.
  if (moved) {
    const std::vector<VQT_Slot_> slots(store->slots + p, store->slots + e);
    order.forEach([&](std::int32_t pos, std::int32_t id) {
      store->slots[p + pos] = slots[std::size_t(id - p)];
      store->bounds[p + pos] = bounds[std::size_t(id - p)];
    });
  }
  // Phase 5: the reph goes after the above-base (or post-base) vowel signs.
  if (reph > 0) {
    // Works on the store as just written, with the reph still in front and counted in zone 1. A
    // reph of 0x71 goes behind the post-base vowel signs of zone 13, one of 0x51 behind zone 11.
    const std::int32_t dest = zoneEnd((rephCategory & 0x37) == 0x31 ? 13 : 11);
    if (dest > p + reph) textStoreMoveSlots(store, p, p + reph, dest);
  }
}

// One feature and the filter that decides where it applies; the position in an array is the order
// of application.
struct Stage {
  const char* tag;
  std::uint8_t filter;
};

// Runs a single feature as a pass of its own, so the next one sees its results. Returns the new
// end, which callers must take over because substitutions change the number of slots.
std::int32_t applyOne(VQT_TextStore_* store, std::int32_t first, std::int32_t end, std::uint32_t tableTag,
                      std::uint32_t script, std::uint32_t tag, std::uint8_t filter) {
  return shapeApplyTags(store, first, end, tableTag, script, &tag, &filter, 1);
}

struct VersionPair {
  std::uint32_t second, first;
};
// Pairs the second-version script tag with the one to fall back on when the font lacks it.
constexpr VersionPair kFirstVersion[] = {
    {fontTag("dev2"), fontTag("deva")}, {fontTag("bng2"), fontTag("beng")}, {fontTag("gjr2"), fontTag("gujr")}, {fontTag("gur2"), fontTag("guru")},
    {fontTag("knd2"), fontTag("knda")}, {fontTag("mlm2"), fontTag("mlym")}, {fontTag("ory2"), fontTag("orya")}, {fontTag("tel2"), fontTag("telu")},
    {fontTag("tml2"), fontTag("taml")},
};

}  // namespace

std::uint32_t indicCategory(std::uint32_t code) {
  if (code == 0x20 || code == 0xA0 || code == 0x25CC) return 1;
  // Rejects text outside the Indic and Khmer blocks before the search.
  if (!((code >= 0x0900 && code <= 0x0DFF) || (code >= 0x1780 && code <= 0x17FF))) return 0;
  const CategoryRange* end = std::end(kCategories);
  // Finds the first row starting after the code; the row before it is the only one that can
  // contain it. 0x0936 lands on the row 0x0931 to 0x0939 and gives 1, while 0x093D lands on the
  // row of 0x093C, lies past its last code and gives 0.
  const CategoryRange* at =
      std::upper_bound(std::begin(kCategories), end, code, [](std::uint32_t c, const CategoryRange& r) { return c < r.first; });
  if (at == std::begin(kCategories)) return 0;
  --at;
  return code <= at->last ? at->category : 0;
}

namespace {

// Fits prepareCluster to the callback type. The new end need not be returned: the cluster is the
// last range of the store during the edit, so the slot count tells it.
void prepareClusterEdit(VQT_TextStore_* store, void*, std::int32_t start, std::int32_t end) {
  prepareCluster(store, start, end);
}

}  // namespace

std::int32_t indicPrepare(VQT_TextStore_* store, std::int32_t first, std::int32_t end) {
  // Splitting adds slots, which an edit of a cluster must not do, so it is finished for the whole
  // range first.
  end = textStoreSplitSlots(store, first, end, twoPartSplit, nullptr);
  return textStoreEditClusters(store, first, end, prepareClusterEdit, nullptr);
}

std::int32_t khmerPrepare(VQT_TextStore_* store, std::int32_t first, std::int32_t end) {
  // As in indicPrepare, but also splits off the pre-base part of Khmer vowels; the clusters then
  // get the same preparation.
  end = textStoreSplitSlots(store, first, end, khmerSplit, nullptr);
  return textStoreEditClusters(store, first, end, prepareClusterEdit, nullptr);
}

std::int32_t indicShape(VQT_TextStore_* store, std::int32_t first, std::int32_t end, std::int32_t pixelSize) {
  if (store->err != 0 || first >= end) return end;
  // Font and script are taken from the first slot and used for all, so the range must be uniform
  // in both. The slots must also carry the categories set during preparation, which the swap and
  // the reordering below read.
  auto* font = static_cast<VQT_FCM_Font_*>(store->slots[first].font);
  std::uint32_t script = shapeScriptTag(slotScript(store->slots[first]));
  bool firstVersion = false;
  for (const VersionPair& v : kFirstVersion) {
    if (v.second != script) continue;
    VQT_Error err = 0;
    if (!fontHasScript(&err, font, 1, script)) {
      script = v.first;
      firstVersion = true;
    }
    if (err != 0) engineSetError(&store->err, err);
    break;
  }
  if (firstVersion) {
    // Halant + subjoined consonant back to consonant + halant.
    for (std::int32_t i = first; i + 1 < end; ++i) {
      const std::uint32_t c = category(store->slots[i]);
      const std::uint32_t form = c & 0xC7;
      // A reph pair has to be excluded by itself, since 0x71 & 0xC7 is 0x41 and would pass as a
      // subjoined form.
      if ((form == 0xC1 || form == 0x41 || form == 0x81) && (c & 0x17) != 0x11) {
        // Only the codes change places; both slots hold the same category, so that needs no
        // exchange. Skipping the second slot keeps the pair from being taken up again.
        std::swap(store->slots[i].code, store->slots[i + 1].code);
        ++i;
      }
    }
  }
  const std::uint32_t flags = shapeFeatureFlags(store, first, end);
  // The reordering is part of this branch as well: for a font without GSUB the slots stay in the
  // order preparation left them.
  if (fontHasGSUB(font)) {
    // These features match the slots in their order before reordering, so they all run ahead of
    // it. Below-base forms use another filter for a first-version script, whose consonant now
    // stands before its halant.
    const Stage stage1[] = {{"ccmp", kFilterNone},    {"locl", kFilterNone},  {"vert", kFilterVertical},
                            {"nukt", kFilterNone},    {"akhn", kFilterConjunct}, {"rphf", kFilterReph},
                            {"rkrf", kFilterNoJoiner}, {"pref", kFilterPreBase},
                            {"blwf", firstVersion ? std::uint8_t(kFilterBelowBaseFirst) : std::uint8_t(kFilterBelowBase)},
                            {"abvf", kFilterAboveBase}, {"pstf", kFilterPostBase}, {"half", kFilterNoZwnj},
                            {"vatu", kFilterNone},    {"cjct", kFilterNoJoiner}};
    for (const Stage& s : stage1) {
      const char t[5] = {s.tag[0], s.tag[1], s.tag[2], s.tag[3], 0};
      end = applyOne(store, first, end, kTagGSUB, script, fontTag(t), s.filter);
    }
    // Reordering keeps the number of slots, so e is still the start of the next cluster. It comes
    // after the first stage because it depends on which halants and rephs that stage has joined.
    for (std::int32_t i = first; i < end && store->err == 0;) {
      const std::int32_t e = shapeClusterEnd(store, i, end);
      reorderCluster(store, i, e);
      i = e;
    }
    // These features see the slots in their final visual order.
    const Stage stage2[] = {{"init", kFilterWordStart}, {"pres", kFilterNoJoiner}, {"clig", kFilterNoJoiner},
                            {"abvs", kFilterNoZwnj},    {"blws", kFilterNoZwnj},   {"psts", kFilterNoZwnj},
                            {"haln", kFilterNone},      {"lnum", kFilterLining},   {"onum", kFilterOldstyle},
                            {"pnum", kFilterProportional}, {"tnum", kFilterTabular}, {"zero", kFilterSlashedZero}};
    for (const Stage& s : stage2) {
      // The digit features are skipped as a group when the flags rule them out for the range,
      // which saves a pass over the run for each.
      if ((s.filter == kFilterLining || s.filter == kFilterOldstyle) && (flags & kNoDigitCase) != 0) continue;
      if ((s.filter == kFilterProportional || s.filter == kFilterTabular) && (flags & kNoDigitWidth) != 0) continue;
      if (s.filter == kFilterSlashedZero && (flags & kNoSlashedZero) != 0) continue;
      const char t[5] = {s.tag[0], s.tag[1], s.tag[2], s.tag[3], 0};
      end = applyOne(store, first, end, kTagGSUB, script, fontTag(t), s.filter);
    }
  }
  // Metrics belong to the final glyphs, so they are set after the last substitution, and before
  // positioning, which adjusts them. This runs for fonts without GSUB or GPOS too.
  glyphSetDefaultMetrics(store, first, end, font, pixelSize);
  if (fontHasGPOS(font)) {
    const Stage positioning[] = {{"abvm", kFilterNone}, {"blwm", kFilterNone}, {"mark", kFilterNone},
                                 {"kern", kFilterKerning}, {"dist", kFilterNone}};
    for (const Stage& s : positioning) {
      if (s.filter == kFilterKerning && (flags & kNoKerning) != 0) continue;
      const char t[5] = {s.tag[0], s.tag[1], s.tag[2], s.tag[3], 0};
      end = applyOne(store, first, end, kTagGPOS, script, fontTag(t), s.filter);
    }
  }
  return end;
}
