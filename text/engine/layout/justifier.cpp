// text/engine/layout/justifier.cpp: classes, rules, hanging and the
// choice between breaks of the space and East Asian justifiers.
#include "text/engine/layout/justifier.h"

#include <cstring>
#include <iterator>
#include <new>

#include "text/engine/unicode/unicode_properties.h"

namespace {

constexpr std::int32_t kModuleJustifier = 15;

// First code point in bits 0-20, horizontal 21, vertical 22, class 23-30.
constexpr std::uint32_t kEastAsianClasses[] = {
    0x00600000, 0x00E00009, 0x0160000A, 0x0060000B, 0x0160000D, 0x0060000E, 0x0EE00020, 0x0E200021, 0x0DA00030,
    0x0E20003A, 0x01600085, 0x0E200086, 0x0EE000A0, 0x0E2000A1, 0x0A6000A2, 0x09E000A3, 0x0E2000A4, 0x006000AD,
    0x0E2000AE, 0x0A6000B0, 0x0E2000B1, 0x0CE003A2, 0x0E2003A3, 0x0CE01100, 0x0E20115A, 0x0CE0115F, 0x0E2011A3,
    0x0CE011A8, 0x0E2011FA, 0x0EE01680, 0x0E201681, 0x0EE0180E, 0x0E20180F, 0x0EE02000, 0x0060200B, 0x0CE0200E,
    0x07E02010, 0x0E202011, 0x09602014, 0x0E202016, 0x03E02018, 0x05602019, 0x0E20201A, 0x03E0201C, 0x0560201D,
    0x0E20201E, 0x09602025, 0x0E202027, 0x01602028, 0x0CE0202A, 0x0EE0202F, 0x0A602030, 0x0E202031, 0x0A602032,
    0x0E202034, 0x0CE02044, 0x0E202045, 0x0CE02052, 0x0E202053, 0x0EE0205F, 0x0CE02060, 0x00602063, 0x0CE02064,
    0x0E202071, 0x0CE02072, 0x0E20207D, 0x0CE02080, 0x0E20208D, 0x0CE0208F, 0x0E202090, 0x0CE02095, 0x0E202102,
    0x0A602103, 0x0CE02104, 0x0E202107, 0x0CE02108, 0x0E20210A, 0x0CE02114, 0x0E202115, 0x0CE02116, 0x0E202119,
    0x0CE0211E, 0x0E202124, 0x0CE02125, 0x0E202126, 0x0CE02127, 0x0E202128, 0x0CE02129, 0x0E20212A, 0x0CE0212E,
    0x0E20212F, 0x0CE02132, 0x0E202133, 0x0CE0213A, 0x0E20213C, 0x0CE02140, 0x0E202145, 0x0CE0214A, 0x096022EF,
    0x0CE022F0, 0x0E202329, 0x0CE0232B, 0x0E2023B4, 0x0CE023B7, 0x0E202768, 0x0CE02776, 0x0E2027C5, 0x0CE027C7,
    0x0E2027E6, 0x0CE027EC, 0x0E202983, 0x0CE02999, 0x0E2029D8, 0x0CE029DC, 0x0E2029FC, 0x0CE029FE, 0x0E202C00,
    0x0CE02C2F, 0x0E202C30, 0x0CE02C5F, 0x0E202C80, 0x0CE02CE5, 0x0E202CF9, 0x0CE02CFD, 0x0E202CFE, 0x0CE02D26,
    0x0E202D30, 0x0CE02D66, 0x0E202D6F, 0x0CE02D70, 0x0E202D80, 0x0CE02D97, 0x0E202DA0, 0x0CE02DA7, 0x0E202DA8,
    0x0CE02DAF, 0x0E202DB0, 0x0CE02DB7, 0x0E202DB8, 0x0CE02DBF, 0x0E202DC0, 0x0CE02DC7, 0x0E202DC8, 0x0CE02DCF,
    0x0E202DD0, 0x0CE02DD7, 0x0E202DD8, 0x0CE02DDF, 0x0E202E00, 0x0CE02E18, 0x0E202E1C, 0x0CE02E1E, 0x0AE03000,
    0x05E03001, 0x06E03002, 0x0CE03003, 0x0B603005, 0x0CE03006, 0x03E03008, 0x05603009, 0x03E0300A, 0x0560300B,
    0x02E0300C, 0x0460300D, 0x02E0300E, 0x0460300F, 0x03E03010, 0x05603011, 0x0CE03012, 0x03E03014, 0x05603015,
    0x03E03016, 0x05603017, 0x03E03018, 0x05603019, 0x03E0301A, 0x0560301B, 0x0CE0301C, 0x03E0301D, 0x0560301E,
    0x0CE03020, 0x0BE03040, 0x0B603041, 0x0BE03042, 0x0B603043, 0x0BE03044, 0x0B603045, 0x0BE03046, 0x0B603047,
    0x0BE03048, 0x0B603049, 0x0BE0304A, 0x0B603063, 0x0BE03064, 0x0B603083, 0x0BE03084, 0x0B603085, 0x0BE03086,
    0x0B603087, 0x0BE03088, 0x0B60308E, 0x0BE0308F, 0x0B60309D, 0x0BE0309F, 0x0C6030A0, 0x0B6030A1, 0x0C6030A2,
    0x0B6030A3, 0x0C6030A4, 0x0B6030A5, 0x0C6030A6, 0x0B6030A7, 0x0C6030A8, 0x0B6030A9, 0x0C6030AA, 0x0B6030C3,
    0x0C6030C4, 0x0B6030E3, 0x0C6030E4, 0x0B6030E5, 0x0C6030E6, 0x0B6030E7, 0x0C6030E8, 0x0B6030EE, 0x0C6030EF,
    0x0B6030F5, 0x0C6030F7, 0x07E030FB, 0x0B6030FC, 0x0C6030FF, 0x0CE03100, 0x0E20A800, 0x0CE0A802, 0x0E20A803,
    0x0CE0A806, 0x0E20A807, 0x0CE0A80B, 0x0E20A80C, 0x0CE0A823, 0x05C0F8B5, 0x06C0F8B6, 0x0CE0F8B7, 0x07C0F8B9,
    0x0CE0F8BA, 0x0940F8BD, 0x03C0F8BE, 0x0540F8BF, 0x0CE0F8C0, 0x0E20FB00, 0x0CE0FE10, 0x0E20FE1A, 0x0CE0FE20,
    0x0940FE30, 0x0CE0FE32, 0x0340FE35, 0x04C0FE36, 0x03C0FE37, 0x0540FE38, 0x03C0FE39, 0x0540FE3A, 0x03C0FE3B,
    0x0540FE3C, 0x03C0FE3D, 0x0540FE3E, 0x03C0FE3F, 0x0540FE40, 0x02C0FE41, 0x0440FE42, 0x02C0FE43, 0x0440FE44,
    0x0CE0FE45, 0x0E20FE53, 0x0CE0FE54, 0x0E20FE67, 0x0CE0FE68, 0x0E20FE6C, 0x0060FEFF, 0x0CE0FF00, 0x08E0FF01,
    0x0CE0FF02, 0x09E0FF04, 0x0A60FF05, 0x0CE0FF06, 0x0360FF08, 0x04E0FF09, 0x0CE0FF0A, 0x0660FF0C, 0x0CE0FF0D,
    0x0760FF0E, 0x0B60FF0F, 0x0D60FF10, 0x0820FF1A, 0x0CE0FF1C, 0x08E0FF1F, 0x0CE0FF20, 0x03E0FF3B, 0x0CE0FF3C,
    0x0560FF3D, 0x0CE0FF3E, 0x03E0FF5B, 0x0CE0FF5C, 0x0560FF5D, 0x0B60FF5E, 0x0CE0FF5F, 0x0E20FF61, 0x0C60FF66,
    0x0CE0FFA0, 0x0A60FFE0, 0x09E0FFE1, 0x0CE0FFE2, 0x09E0FFE5, 0x0CE0FFE6, 0x0E20FFFD, 0x0CE0FFFE, 0x0E210000,
    0x0CE20000, 0x0E22FFFE, 0x0CE30000, 0x0E23FFFE,
};
// Pins the number of packed entries, so a row lost or added in an edit stops the build. An entry
// such as 0x05E03001 unpacks to code point 0x3001, both direction bits set and class 11.
static_assert(std::size(kEastAsianClasses) == 319);

// Folds the 30 classes into the 17 rows of kPairTable, indexed by class. Classes 0 to 3 share row
// 0, whose cells are all zero, and 23 to 25 share row 2 with class 4. A new class needs an entry
// here and a wider limit in rowOf.
constexpr std::uint8_t kRowOfClass[30] = {0, 0, 0, 0, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6,
                                          7, 8, 9, 10, 11, 12, 13, 14, 2, 2, 2, 15, 1, 1, 16};

// Indexed by the row of the preceding class, then by that of the following one. The high nibble
// picks the rule for space after the first character, the low nibble the one for space before the
// second. For "a" (class 28, row 1) followed by U+4E00 (class 25, row 2) the cell is 0x03, so only
// the ideograph brings space, by rule 3. In the opposite order the cell is 0x30, and the ideograph
// brings it again.
constexpr std::uint8_t kPairTable[17][17] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x03, 0x07, 0x00, 0x00, 0x00, 0x04, 0x04, 0x30, 0x00, 0x30, 0x10, 0x00, 0x03, 0x03, 0x00},
    {0x00, 0x30, 0x10, 0x07, 0x10, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x10, 0x10, 0x00},
    {0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x00, 0x10, 0x00},
    {0x00, 0x70, 0x70, 0x70, 0x00, 0x00, 0x00, 0x04, 0x04, 0x70, 0x70, 0x70, 0x70, 0x00, 0x70, 0x70, 0x00},
    {0x00, 0x60, 0x60, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x60, 0x60, 0x60, 0x60, 0x00, 0x60, 0x60, 0x00},
    {0x00, 0x50, 0x50, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x00},
    {0x00, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x04, 0x04, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x00},
    {0x00, 0x40, 0x40, 0x40, 0x40, 0x00, 0x00, 0x04, 0x04, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x00},
    {0x00, 0x30, 0x10, 0x40, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x00, 0x10, 0x00},
    {0x00, 0x00, 0x10, 0x07, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x00, 0x10, 0x10, 0x00, 0x10, 0x10, 0x00},
    {0x00, 0x00, 0x10, 0x07, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x10, 0x10, 0x00},
    {0x00, 0x30, 0x10, 0x07, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x10, 0x10, 0x00},
    {0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x00, 0x10, 0x00},
    {0x00, 0x30, 0x10, 0x07, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x10, 0x10, 0x00},
    {0x00, 0x20, 0x10, 0x07, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x10, 0x10, 0x00},
    {0x00, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
};

// Each rule holds priority, minimum, optimum, maximum and the priority again. A nibble of
// kPairTable is the index, so nibbles must stay below 8. Entry 0 is never handed out, because
// eastAsianPairRule returns null for it.
constexpr VQT_SpacingRule_ kEastAsianRules[8] = {
    {0, 0, 0, 0, 0},       {0, 0, 0, 2048, 0},    {0, 0, 0, 1024, 0},    {0, 256, 512, 1024, 0},
    {1, 0, 512, 512, 1},   {0, 0, 1024, 1024, 0}, {2, 0, 1024, 1024, 2}, {3, 0, 1024, 1024, 3},
};

// One value per writing direction, since a mark can sit differently in its cell: U+FF1A has 1 in
// horizontal text and 3 in vertical. The value 3 is also what eastAsianProperty returns for a code
// point that has no entry.
struct Punctuation {
  std::uint32_t code;
  std::uint8_t horizontal, vertical;
};
constexpr Punctuation kPunctuation[] = {
    {0x2010, 1, 1}, {0x2018, 0, 0}, {0x2019, 2, 2}, {0x201C, 0, 0}, {0x201D, 2, 2}, {0x3001, 2, 2}, {0x3002, 2, 2},
    {0x3008, 0, 0}, {0x3009, 2, 2}, {0x300A, 0, 0}, {0x300B, 2, 2}, {0x300C, 0, 0}, {0x300D, 2, 2}, {0x300E, 0, 0},
    {0x300F, 2, 2}, {0x3010, 0, 0}, {0x3011, 2, 2}, {0x3014, 0, 0}, {0x3015, 2, 2}, {0x3016, 0, 0}, {0x3017, 2, 2},
    {0x3018, 0, 0}, {0x3019, 2, 2}, {0x301A, 0, 0}, {0x301B, 2, 2}, {0x301D, 0, 0}, {0x301E, 2, 2}, {0x301F, 2, 2},
    {0x30FB, 1, 1}, {0xF8B5, 2, 2}, {0xF8B6, 2, 2}, {0xF8B9, 3, 1}, {0xF8BE, 0, 0}, {0xF8BF, 2, 2}, {0xFE35, 3, 0},
    {0xFE36, 3, 2}, {0xFE37, 3, 0}, {0xFE38, 3, 2}, {0xFE39, 3, 0}, {0xFE3A, 3, 2}, {0xFE3B, 3, 0}, {0xFE3C, 3, 2},
    {0xFE3D, 3, 0}, {0xFE3E, 3, 2}, {0xFE3F, 3, 0}, {0xFE40, 3, 2}, {0xFE41, 3, 0}, {0xFE42, 3, 2}, {0xFE43, 3, 0},
    {0xFE44, 3, 2}, {0xFF08, 0, 0}, {0xFF09, 2, 2}, {0xFF0C, 2, 2}, {0xFF0E, 2, 2}, {0xFF1A, 1, 3}, {0xFF1B, 1, 3},
    {0xFF3B, 0, 0}, {0xFF3D, 2, 2}, {0xFF5B, 0, 0}, {0xFF5D, 2, 2}, {0xFF5F, 0, 0}, {0xFF60, 2, 2},
};
static_assert(std::size(kPunctuation) == 62);

// The result is at least i + 1, which keeps the classify loops moving even when no boundary is
// flagged. The entry at end itself is not read.
std::int32_t clusterEndOf(const VQT_TextStore_* s, std::int32_t i, std::int32_t end) {
  std::int32_t e = i + 1;
  while (e < end && (s->bounds[e].word0 & kBoundaryCluster) == 0) ++e;
  return e;
}

// Leaves out the tab and U+0020, which spaceClassify tests earlier because they get classes of
// their own.
bool isOtherWhiteSpace(std::uint32_t c) {
  return c == 0x0B || c == 0x0C || c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}
bool isLineEnd(std::uint32_t c) { return c == 0x0D || c == 0x0A || c == 0x2028 || c == 0x2029 || c == 0x85; }

// Gives every slot of a cluster the class of its first code point: 1 tab, 2 line end, 5 plain
// space, 6 other white space, 7 narrow French space, 0 everything else. The other callbacks of the
// space justifier work on these numbers alone, so this must run before them.
void spaceClassify(VQT_Justifier_* j, VQT_TextStore_* store, std::int32_t first, std::int32_t end) {
  for (std::int32_t i = first; i < end;) {
    const std::int32_t e = clusterEndOf(store, i, end);
    const std::uint32_t c = store->slots[i].code;
    // A space that carries further slots in its cluster, such as a combining mark, is not treated
    // as white space and keeps class 0.
    const bool single = e - i == 1;
    std::int32_t cls = 0;
    if (c == 0x09) cls = 1;
    else if (isLineEnd(c)) cls = 2;
    else if (single && c == 0x20) cls = 5;
    else if (single && isOtherWhiteSpace(c)) cls = 6;
    // French spacing looks at the neighbours of a plain space: before "!", ";" or "?" it becomes
    // class 7, and after U+00AB or before U+00BB or ":" class 6. Neighbours outside the range
    // count as 0, so the result depends on where the range is cut. With U+00AB before a space that
    // closes the range, e equals end, so bounds needs an entry there too.
    if (cls == 5 && j->french) {
      const std::uint32_t before = i > first ? store->slots[i - 1].code : 0;
      const std::uint32_t after = e < end ? store->slots[e].code : 0;
      if (after == '!' || after == ';' || after == '?') cls = 7;
      else if (before == 0xAB || after == 0xBB || after == ':') cls = 6;
      // It stays with the punctuation it touches.
      if (cls != 5 && boundaryBreakKind(store->bounds[e]) == 0)
        store->bounds[e].word1 = (store->bounds[e].word1 & ~(3u << 3)) | 1u << 3;
    }
    for (std::int32_t k = i; k < e; ++k) slotSetJustificationClass(store->slots[k], cls);
    i = e;
  }
}

// Line ends and all the white space classes hang, but a tab does not.
bool spaceIsHanging(VQT_Justifier_*, std::int32_t c) { return c == 2 || c == 5 || c == 6 || c == 7; }

// Maps class 5 to rule 1, class 6 to rule 0 and class 7 to rule 2, the same indexes
// spaceJustifierSetRule takes. The pointer leads into the justifier, so it shows later rule
// changes and dies with justifierRelease.
const VQT_SpacingRule_* spaceClassRule(VQT_Justifier_* j, std::int32_t c) {
  return c == 5 ? &j->rules[1] : c == 6 ? &j->rules[0] : c == 7 ? &j->rules[2] : nullptr;
}

// Letter spacing is dropped after a tab or class 6 space and before a tab or line end. The test is
// not symmetric: a class 6 space as the following neighbour still gets the letter rule.
// spaceAllowsTracking repeats the condition, so change both together.
const VQT_SpacingRule_* spacePairRule(VQT_Justifier_* j, std::int32_t c, std::int32_t n, bool) {
  return c == 1 || c == 6 || n == 1 || n == 2 ? nullptr : &j->letterRule;
}

bool spaceAllowsTracking(VQT_Justifier_*, std::int32_t c, std::int32_t n, bool) {
  return !(c == 1 || c == 6 || n == 1 || n == 2);
}

// Returns true to keep the shorter line. A tie goes to it, and so does the case where neither line
// can be adjusted enough, since a line that cannot shrink gets the highest badness of all.
bool leastAdjustment(VQT_Justifier_*, const VQT_LineValues_* fit, std::int32_t, const VQT_LineValues_* over,
                     std::int32_t, std::int32_t width, const VQT_TextStore_*) {
  return lineBadness(over, width) >= lineBadness(fit, width);
}

// A linear search, so the order of kPunctuation does not matter to it.
std::int32_t eastAsianProperty(VQT_Justifier_*, std::uint32_t code, bool vertical) {
  for (const Punctuation& p : kPunctuation)
    if (p.code == code) return vertical ? p.vertical : p.horizontal;
  return 3;
}

// An entry counts only if its bit for the writing direction is set; otherwise the character falls
// back to class 25, the class of ideographs. "!" is class 28 in horizontal text, but its entry
// lacks bit 22, so it becomes 25 in vertical text.
std::int32_t eastAsianClassOf(std::uint32_t code, bool vertical) {
  const std::uint32_t e = ucdLookupRange(kEastAsianClasses, 10, 21, std::size(kEastAsianClasses), code);
  if (e == 0 && code != 0) return 25;
  const bool applies = vertical ? (e & (1u << 22)) != 0 : (e & (1u << 21)) != 0;
  return applies ? std::int32_t(e >> 23 & 0xFF) : 25;
}

void eastAsianClassify(VQT_Justifier_*, VQT_TextStore_* store, std::int32_t first, std::int32_t end) {
  for (std::int32_t i = first; i < end;) {
    const std::int32_t e = clusterEndOf(store, i, end);
    const VQT_Slot_& head = store->slots[i];
    // An odd rotation value selects the vertical classes. Only the first slot of the cluster is
    // asked, and its class is then copied to the rest.
    std::int32_t cls = eastAsianClassOf(head.code, (slotRotation(head) & 1) != 0);
    // Class 29 is the space. With more slots in its cluster it carries something visible, so it
    // takes class 28, that of Latin letters, and no longer hangs.
    if (cls == 29 && e - i > 1) cls = 28;
    for (std::int32_t k = i; k < e; ++k) slotSetJustificationClass(store->slots[k], cls);
    i = e;
  }
}

// Covers line ends (2), the ideographic space U+3000 (21) and the other spaces (29).
bool eastAsianIsHanging(VQT_Justifier_*, std::int32_t c) { return c == 2 || c == 21 || c == 29; }

// East Asian spacing depends on neighbours only, so even a plain space gets its stretch from the
// pair table, where row 16 holds 0x20 in every column.
const VQT_SpacingRule_* noClassRule(VQT_Justifier_*, std::int32_t) { return nullptr; }

// A class outside 0 to 29, such as -1, is handled like an ideograph and uses row 2.
std::uint8_t rowOf(std::int32_t c) { return c >= 0 && c < 30 ? kRowOfClass[c] : 2; }

// c is the character whose space is asked for and n its neighbour. With before set, n stands in
// front, so the indexes swap to keep the preceding class as the row. For U+3001 (class 11, row 5)
// followed by an ideograph the cell is 0x60: the comma gets rule 6 after it, and the ideograph
// nothing before it.
const VQT_SpacingRule_* eastAsianPairRule(VQT_Justifier_*, std::int32_t c, std::int32_t n, bool before) {
  const std::uint8_t v = before ? kPairTable[rowOf(n)][rowOf(c)] & 0x0F : kPairTable[rowOf(c)][rowOf(n)] >> 4;
  return v == 0 ? nullptr : &kEastAsianRules[v];
}

// Class 6 is not excluded as it is in spaceAllowsTracking, because here that number stands for an
// opening bracket and not for a space.
bool eastAsianAllowsTracking(VQT_Justifier_*, std::int32_t c, std::int32_t n, bool) {
  return !(c == 1 || n == 1 || n == 2);
}

// Returns true to break at fitEnd and false to take the longer line. Style 2 compares badness,
// style 1 keeps the fitting line whatever follows, and style 0 goes on to the punctuation test.
bool eastAsianPreferFitting(VQT_Justifier_* j, const VQT_LineValues_* fit, std::int32_t fitEnd,
                            const VQT_LineValues_* over, std::int32_t overEnd, std::int32_t width,
                            const VQT_TextStore_* store) {
  if (j->style == 2) return leastAdjustment(j, fit, fitEnd, over, overEnd, width, store);
  if (j->style == 1) return true;
  // Push in: punctuation that may not start or end a line pulls the break.
  const auto classAt = [&](std::int32_t i) {
    // Positions outside the store give -1, which matches none of the class ranges below, so the
    // end of the text counts as no punctuation.
    return i >= 0 && i < store->count ? slotJustificationClass(store->slots[i]) : -1;
  };
  const std::int32_t after = classAt(fitEnd), last = classAt(overEnd - 1);
  // after is the first slot that would move to the next line, last the final slot of the longer
  // one. If the longer line ends in U+3002 (class 13) or a small kana (class 22), it is preferred.
  const bool kinsoku = (after >= 5 && after <= 7) || last == 22 || (last >= 5 && last <= 18);
  // 0x7FFFFFFF means that the longer line cannot shrink to the width, so the fitting break stands
  // even if punctuation suffers.
  if (kinsoku && lineBadness(over, width) != 0x7FFFFFFF) return false;
  return true;
}

// Common base of both justifiers. It does nothing if an error is already set, and keeps the memory
// pointer because justifierRelease needs it. The callbacks are still unset on return, so each
// caller has to fill them in.
VQT_Justifier_* create(VQT_Memory_* memory, VQT_Error* err) {
  if (*err != 0) return nullptr;
  void* block = engineAllocZeroed(memory, err, sizeof(VQT_Justifier_), kModuleJustifier);
  if (block == nullptr) return nullptr;
  auto* j = new (block) VQT_Justifier_();
  j->memory = memory;
  j->mode = 1;
  return j;
}

// Matches a locale without a region only: "fr" with any region set is not taken as French. A null
// locale matches nothing.
bool localeIs(const LocaleRecord* locale, const char* language) {
  return locale != nullptr && std::strcmp(locale->language, language) == 0 && locale->region[0] == 0;
}

}  // namespace

// Spends the missing or excess width on the priorities in order. Each one used up adds 2048, and
// the last adds the used share of its capacity. With 150 to stretch and capacities of 100 at index
// 0 and 200 at index 2, the result is 2048 plus 50/200 of 2048, or 2560.
std::int32_t lineBadness(const VQT_LineValues_* v, std::int32_t width) {
  // Taken in 64 bits so that the difference of two extreme widths cannot overflow.
  const std::int64_t d = std::int64_t(width) - v->width;
  if (d == 0) return 0;
  const bool stretching = d > 0;
  std::int64_t remaining = stretching ? d : -d;
  std::int64_t total = 0;
  // Only every second priority counts.
  for (std::int32_t p = 0; p < 10; p += 2) {
    const std::int64_t capacity = stretching ? v->stretch[p] : v->shrink[p];
    // The strict comparison also keeps the divisor above zero, as remaining is positive here. A
    // priority without capacity falls through and still costs 2048, which makes lines that need
    // later priorities worse.
    if (capacity > remaining) return std::int32_t(total + fixDiv11(std::int32_t(remaining), std::int32_t(capacity)));
    remaining -= capacity;
    total += 2048;
    if (remaining == 0) return std::int32_t(total);
  }
  // Both results lie far above the largest finite value, 5 * 2048. A line left too short ranks
  // 2048 below one left too long, so the short one wins a comparison.
  return stretching ? 0x7FFFF7FF : 0x7FFFFFFF;
}

// Plain spaces may go from half to one and a half times their optimum, while rules 0 and 2 are
// rigid because minimum, optimum and maximum agree.
VQT_Justifier_* spaceJustifierCreate(VQT_Memory_* memory, VQT_Error* err, const LocaleRecord* locale) {
  VQT_Justifier_* j = create(memory, err);
  if (j == nullptr) return nullptr;
  j->classify = spaceClassify;
  j->isHanging = spaceIsHanging;
  j->classRule = spaceClassRule;
  j->pairRule = spacePairRule;
  j->allowsTracking = spaceAllowsTracking;
  j->preferFitting = leastAdjustment;
  j->french = localeIs(locale, "fr");
  j->rules[0] = {1, 2048, 2048, 2048, 1};
  j->rules[1] = {0, 1024, 2048, 3072, 0};
  j->rules[2] = {1, 1024, 1024, 1024, 1};
  // Only Thai and Lao let letters stretch by default. For other locales the letter rule is all
  // zero, until spaceJustifierSetLetterRule changes it.
  const bool letters = localeIs(locale, "th") || localeIs(locale, "lo");
  j->letterRule = {2, 0, 0, letters ? 2048 : 0, 2};
  return j;
}

// The callbacks set here do not read rules, letterRule or french, so the spaceJustifier setters
// have no effect on their results. The locale is ignored.
VQT_Justifier_* eastAsianJustifierCreate(VQT_Memory_* memory, VQT_Error* err, const LocaleRecord*) {
  VQT_Justifier_* j = create(memory, err);
  if (j == nullptr) return nullptr;
  j->charProperty = eastAsianProperty;
  j->classify = eastAsianClassify;
  j->isHanging = eastAsianIsHanging;
  j->classRule = noClassRule;
  j->pairRule = eastAsianPairRule;
  j->allowsTracking = eastAsianAllowsTracking;
  j->preferFitting = eastAsianPreferFitting;
  return j;
}

// A value outside 0 to 2 is ignored and the former mode stays.
void justifierSetMode(VQT_Justifier_* j, std::int32_t mode) {
  if (j != nullptr && mode >= 0 && mode <= 2) j->mode = mode;
}
// The 0 returned for a null justifier is also a valid mode, so it does not signal an error.
std::int32_t justifierGetMode(const VQT_Justifier_* j) { return j != nullptr ? j->mode : 0; }
// Of the callbacks here only eastAsianPreferFitting reads the style; on a space justifier it
// changes nothing about the choice of breaks.
void eastAsianJustifierSetStyle(VQT_Justifier_* j, std::int32_t style) {
  if (j != nullptr && style >= 0 && style <= 2) j->style = style;
}

void spaceJustifierSetRule(VQT_Justifier_* j, std::int32_t rule, std::int32_t minimum, std::int32_t optimum,
                           std::int32_t maximum) {
  if (j == nullptr || rule < 0 || rule > 2) return;
  // The caller cannot choose the priority: plain spaces (rule 1) stay at 0, ahead of the other two
  // at 1, as in spaceJustifierCreate.
  const std::int32_t priority = rule == 1 ? 0 : 1;
  j->rules[rule] = {priority, minimum, optimum, maximum, priority};
}

void spaceJustifierSetLetterRule(VQT_Justifier_* j, std::int32_t minimum, std::int32_t optimum, std::int32_t maximum) {
  if (j != nullptr) j->letterRule = {2, minimum, optimum, maximum, 2};
}

void justifierRelease(VQT_Justifier_* j) {
  if (j == nullptr) return;
  // The pointer is copied out first because it lives in the block being freed. No destructor runs,
  // so a member that owns something would have to be released here.
  VQT_Memory_* memory = j->memory;
  memory->free(memory, j);
}
