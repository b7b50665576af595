// text/quillet/core/font_zones.cpp
#include "text/quillet/core/font_zones.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <memory>

#include "gc/arm_numeric.h"
#include "gc/system_alloc.h"
#include "text/quillet/core/core_context.h"
#include "text/quillet/core/glyph_render.h"
#include "text/quillet/core/normalising_transform.h"
#include "text/quillet/core/packed_hints.h"
#include "text/quillet/core/prepared_outline.h"

namespace quillet {

namespace {

// ---- character classes ----

enum ZoneClass : std::uint8_t {
  // The enumerators before kByScript index kClassRules by position, so a new class needs its rule
  // at the same place in that table.
  kBarMarks,
  kDiagonalCapitals,
  kColonMarks,
  kDoubleBars,
  kTwoStemCapitals,
  kOneStemCapitals,
  kQuoteMarks,
  kTwoStemSmall,
  kUnmeasuredSmall,
  kThreeStems,
  kOneBarMarks,
  kOneStemSmall,
  kByScript,
};

// Rows follow the order of ZoneClass. There is no row for kByScript, so classifyZoneCharacter must
// turn that value away before it indexes here.
constexpr ZoneCharacterClass kClassRules[] = {
    {0, 1, true},   // bar marks
    {0, 0, true},   // diagonal and curved capitals
    {1, 2, true},   // colon marks
    {0, 2, true},   // double bars
    {2, 0, true},   // two-stem capitals
    {1, 0, true},   // one-stem capitals
    {2, 1, true},   // quote marks
    {2, 0, false},  // two-stem small letters
    {0, 0, false},  // unmeasured small letters
    {3, 0, false},  // three stems
    {1, 1, true},   // one-bar marks
    {1, 0, false},  // one-stem small letters
};

// Both ends are included; a single code is written with first equal to last.
struct CodeRange {
  std::uint16_t first;
  std::uint16_t last;
};

struct ClassList {
  ZoneClass zoneClass;
  std::initializer_list<CodeRange> ranges;
};

// The table holds 0x1FF - 0x21 + 1 = 479 entries, reached by code - kTableFirst: 'Z' (0x5A) sits
// at 57. A listed range that strays outside these bounds breaks the constant evaluation instead of
// writing out of range.
constexpr std::uint32_t kTableFirst = 0x21;
constexpr std::uint32_t kTableLast = 0x1FF;

// Codes U+0021 to U+01FF; every code not listed is classified by its script.
constexpr auto kClassTable = [] {
  std::array<std::uint8_t, kTableLast - kTableFirst + 1> table{};
  // Value initialisation leaves 0, which is kBarMarks, so the entries must be set to kByScript
  // before the lists are applied; the duplicate check below relies on it too.
  for (auto& entry : table) entry = kByScript;
  const ClassList lists[] = {
      {kBarMarks, {{0x2D, 0x2D}, {0x5E, 0x5F}, {0x7E, 0x7E}, {0xAD, 0xAD}, {0xAF, 0xAF}}},
      {kDiagonalCapitals,
       {{0x26, 0x27}, {0x2F, 0x2F}, {0x32, 0x33}, {0x36, 0x39}, {0x3C, 0x3C}, {0x3E, 0x3E}, {0x41, 0x41},
        {0x4C, 0x4C}, {0x53, 0x53}, {0x56, 0x58}, {0x5A, 0x5A}, {0x5C, 0x5C}, {0xAA, 0xAB}, {0xB0, 0xB0},
        {0xB2, 0xB3}, {0xB8, 0xB8}, {0xBA, 0xBE}, {0xC0, 0xC5}, {0xD7, 0xD7}, {0x100, 0x100}, {0x102, 0x102},
        {0x104, 0x104}, {0x15A, 0x15A}, {0x15C, 0x15C}, {0x15E, 0x15E}, {0x160, 0x160}, {0x174, 0x174},
        {0x179, 0x179}, {0x17B, 0x17B}, {0x17D, 0x17D}, {0x1CD, 0x1CD}, {0x1FA, 0x1FA}}},
      {kColonMarks, {{0x3A, 0x3B}, {0xB1, 0xB1}}},
      {kDoubleBars, {{0x23, 0x23}, {0x3D, 0x3D}}},
      {kTwoStemCapitals,
       {{0x25, 0x25},   {0x30, 0x30},   {0x42, 0x42},   {0x44, 0x44},   {0x48, 0x48},   {0x4D, 0x4F},
        {0x51, 0x51},   {0x55, 0x55},   {0xA4, 0xA4},   {0xA7, 0xA7},   {0xD0, 0xD6},   {0xD8, 0xDC},
        {0xDF, 0xDF},   {0x10E, 0x10E}, {0x110, 0x110}, {0x124, 0x124}, {0x126, 0x126}, {0x132, 0x132},
        {0x143, 0x143}, {0x145, 0x145}, {0x147, 0x147}, {0x14A, 0x14A}, {0x14C, 0x14C}, {0x14E, 0x14E},
        {0x150, 0x150}, {0x152, 0x152}, {0x168, 0x168}, {0x16A, 0x16A}, {0x16C, 0x16C}, {0x16E, 0x16E},
        {0x170, 0x170}, {0x172, 0x172}, {0x1A0, 0x1A0}, {0x1AF, 0x1AF}, {0x1D1, 0x1D1}, {0x1D3, 0x1D3},
        {0x1D5, 0x1D5}, {0x1D7, 0x1D7}, {0x1D9, 0x1D9}, {0x1DB, 0x1DB}, {0x1FE, 0x1FE}}},
      {kOneStemCapitals,
       {{0x21, 0x21},   {0x24, 0x24},   {0x28, 0x2A},   {0x2C, 0x2C},   {0x2E, 0x2E},   {0x31, 0x31},
        {0x34, 0x35},   {0x3F, 0x40},   {0x43, 0x43},   {0x45, 0x47},   {0x49, 0x4B},   {0x50, 0x50},
        {0x52, 0x52},   {0x54, 0x54},   {0x59, 0x59},   {0x5B, 0x5B},   {0x5D, 0x5D},   {0x7B, 0x7D},
        {0xA1, 0xA1},   {0xA3, 0xA3},   {0xA5, 0xA6},   {0xA9, 0xA9},   {0xAE, 0xAE},   {0xB4, 0xB4},
        {0xB6, 0xB6},   {0xB9, 0xB9},   {0xBF, 0xBF},   {0xC6, 0xCF},   {0xDD, 0xDD},   {0x106, 0x106},
        {0x108, 0x108}, {0x10A, 0x10A}, {0x10C, 0x10C}, {0x112, 0x112}, {0x114, 0x114}, {0x116, 0x116},
        {0x118, 0x118}, {0x11A, 0x11A}, {0x11C, 0x11C}, {0x11E, 0x11E}, {0x120, 0x120}, {0x122, 0x122},
        {0x128, 0x128}, {0x12A, 0x12A}, {0x12C, 0x12C}, {0x12E, 0x12E}, {0x130, 0x130}, {0x134, 0x134},
        {0x136, 0x136}, {0x139, 0x139}, {0x13B, 0x13B}, {0x13D, 0x13D}, {0x13F, 0x13F}, {0x141, 0x141},
        {0x154, 0x154}, {0x156, 0x156}, {0x158, 0x158}, {0x162, 0x162}, {0x164, 0x164}, {0x166, 0x166},
        {0x176, 0x176}, {0x178, 0x178}, {0x18F, 0x18F}, {0x1CF, 0x1CF}, {0x1FC, 0x1FC}}},
      {kQuoteMarks, {{0x22, 0x22}, {0xA8, 0xA8}}},
      {kTwoStemSmall,
       {{0x68, 0x68},   {0x6E, 0x6F},   {0x75, 0x75},   {0xB5, 0xB5},   {0xE6, 0xE6},   {0xF1, 0xF6},
        {0xF8, 0xFC},   {0x125, 0x125}, {0x127, 0x127}, {0x133, 0x133}, {0x144, 0x144}, {0x146, 0x146},
        {0x148, 0x149}, {0x14B, 0x14B}, {0x14D, 0x14D}, {0x14F, 0x14F}, {0x151, 0x151}, {0x153, 0x153},
        {0x169, 0x169}, {0x16B, 0x16B}, {0x16D, 0x16D}, {0x16F, 0x16F}, {0x171, 0x171}, {0x173, 0x173},
        {0x1A1, 0x1A1}, {0x1B0, 0x1B0}, {0x1D2, 0x1D2}, {0x1D4, 0x1D4}, {0x1D6, 0x1D6}, {0x1D8, 0x1D8},
        {0x1DA, 0x1DA}, {0x1DC, 0x1DC}, {0x1FD, 0x1FD}, {0x1FF, 0x1FF}}},
      {kUnmeasuredSmall,
       {{0x6C, 0x6C},   {0x73, 0x73},   {0x76, 0x7A},   {0xFF, 0xFF},   {0x15B, 0x15B}, {0x15D, 0x15D},
        {0x15F, 0x15F}, {0x161, 0x161}, {0x175, 0x175}, {0x177, 0x177}, {0x17A, 0x17A}, {0x17C, 0x17C},
        {0x17E, 0x17E}}},
      {kThreeStems, {{0x6D, 0x6D}}},
      {kOneBarMarks, {{0x2B, 0x2B}, {0x60, 0x60}, {0xAC, 0xAC}, {0xB7, 0xB7}, {0xF7, 0xF7}}},
      {kOneStemSmall,
       {{0x61, 0x67},   {0x69, 0x6B},   {0x70, 0x72},   {0x74, 0x74},   {0xA2, 0xA2},   {0xDE, 0xDE},
        {0xE0, 0xE5},   {0xE7, 0xF0},   {0xFD, 0xFE},   {0x101, 0x101}, {0x103, 0x103}, {0x105, 0x105},
        {0x107, 0x107}, {0x109, 0x109}, {0x10B, 0x10B}, {0x10D, 0x10D}, {0x10F, 0x10F}, {0x111, 0x111},
        {0x113, 0x113}, {0x115, 0x115}, {0x117, 0x117}, {0x119, 0x119}, {0x11B, 0x11B}, {0x11D, 0x11D},
        {0x11F, 0x11F}, {0x121, 0x121}, {0x123, 0x123}, {0x129, 0x129}, {0x12B, 0x12B}, {0x12D, 0x12D},
        {0x12F, 0x12F}, {0x131, 0x131}, {0x135, 0x135}, {0x137, 0x138}, {0x13A, 0x13A}, {0x13C, 0x13C},
        {0x13E, 0x13E}, {0x140, 0x140}, {0x142, 0x142}, {0x155, 0x155}, {0x157, 0x157}, {0x159, 0x159},
        {0x163, 0x163}, {0x165, 0x165}, {0x167, 0x167}, {0x17F, 0x17F}, {0x192, 0x192}, {0x1CE, 0x1CE},
        {0x1D0, 0x1D0}, {0x1FB, 0x1FB}}},
  };
  for (const ClassList& list : lists) {
    for (const CodeRange& range : list.ranges) {
      for (std::uint32_t code = range.first; code <= range.last; ++code) {
        std::uint8_t& entry = table[code - kTableFirst];
        // A code listed twice fails the constant evaluation.
        if (entry != kByScript) throw "a code is in two classes";
        entry = list.zoneClass;
      }
    }
  }
  return table;
}();

bool inRange(std::uint32_t c, std::uint32_t first, std::uint32_t last) { return c >= first && c <= last; }

// The ranges of the script tests do not overlap (Hebrew ends at 0xFB4F, Arabic resumes at 0xFB50),
// so the order in which callers try them does not change the answer.
bool isArabic(std::uint32_t c) {
  return inRange(c, 0x600, 0x6FF) || inRange(c, 0x750, 0x77F) || inRange(c, 0xFB50, 0xFDFF) ||
         inRange(c, 0xFE70, 0xFEFF);
}
bool isDevanagari(std::uint32_t c) { return inRange(c, 0x900, 0x97F); }
bool isHebrew(std::uint32_t c) { return inRange(c, 0x5D0, 0x5F4) || inRange(c, 0xFB1F, 0xFB4F); }
bool isThai(std::uint32_t c) { return inRange(c, 0xE01, 0xE5B); }
// A subset of isThai. Codes left out, such as 0xE31 and 0xE34 to 0xE3F, ask for no stems but still
// take the Thai base and height in hintGlyphFromZones.
bool isStemmedThai(std::uint32_t c) {
  return inRange(c, 0xE01, 0xE30) || c == 0xE32 || c == 0xE33 || inRange(c, 0xE40, 0xE46) ||
         inRange(c, 0xE4F, 0xE5B);
}

// The result becomes the number of vertical edges to search for. With 0 the glyph is not searched
// and keeps the font's reference stem; with 2 a gap between stems can be measured as well.
std::int32_t scriptStems(std::uint32_t c) {
  if (isDevanagari(c)) return 2;
  if (isArabic(c)) return 1;
  if (isHebrew(c)) return 2;
  if (isStemmedThai(c)) return 2;
  return 0;
}

// ---- measuring ----

constexpr float kFieldSpread = 4.0f;
// Compared with the normalised profile, after the scaling by grid size and box extent in
// findProfileEdges, not with raw field samples.
constexpr float kEdgeThreshold = 0.04f;
constexpr float kPeakSeparation = 0.13f;  // of the grid's longer side
constexpr float kSmallestSpan = 0.13f;    // of the unit square
constexpr float kHeightShare = 0.7f;      // a reference height below this share of its glyph is no height

// Deleter for unique_ptr, which carries the context because releasing an outline needs it.
// unique_ptr does not call it for a null outline.
struct ReleasePrepared {
  CoreContext* context;
  void operator()(PreparedOutline* outline) const { releasePreparedOutline(context, outline); }
};

// Cell index of a mapped coordinate: truncated, negative giving 0. Mapped
// coordinates are floats of 16.16 values, so the product is finite.
std::uint32_t cellOf(float grid, float mapped) { return vmpi::armConvert<std::uint32_t>(grid * mapped); }

// The profile edge search of one glyph fetched from the source: the wanted
// number of positions, or fewer (found says how many).
struct Measurement {
  // Stays the guard for the other fields: without a prepared outline the search reports 0 edges
  // and scale remains 0.0, so callers must check found before they divide by scale.
  std::int32_t found = 0;
  float positions[3] = {0.0f, 0.0f, 0.0f};
  float scale = 0.0f;
  float offsetX = 0.0f;
  float offsetY = 0.0f;
  float glyphHeight = 0.0f;  // maximum y - minimum y of the path data
};

// Fetches a glyph, prepares it, searches it and gives it back, returning plain values that outlive
// both. wanted must not exceed 3, the size of Measurement::positions. The search overwrites
// zones.scratch, so that buffer must be set and two measurements on the same zones must not
// overlap.
Measurement measureGlyph(CoreContext* context, FontZones& zones, void* request, std::uint32_t code,
                         GetGlyphFunction getGlyph, ReleaseGlyphFunction releaseGlyph, std::int32_t axis,
                         std::int32_t wanted) {
  void* client = getCoreContextClient(context);
  Measurement m;
  SADFPathData* glyph = getGlyph(client, request, code);
  {
    // The inner scope ends the prepared outline before releaseGlyph hands back the path data it
    // was made from.
    std::unique_ptr<PreparedOutline, ReleasePrepared> prepared(createPreparedOutline(context, glyph),
                                                               ReleasePrepared{context});
    const bool vertical = axis == kVerticalEdges;
    std::int32_t count = wanted;
    // The longer grid side goes along the measured axis: width for vertical edges, height for
    // horizontal ones. findProfileEdges divides its positions by the longer side, so swapping the
    // two would give wrong positions.
    findProfileEdges(context, prepared.get(), axis, vertical ? kZoneGridLong : kZoneGridShort,
                     vertical ? kZoneGridShort : kZoneGridLong, kEdgeThreshold, zones.scratch, &count, m.positions);
    m.found = count;
    if (prepared) {
      m.scale = prepared->scale;
      m.offsetX = prepared->offsetX;
      m.offsetY = prepared->offsetY;
    }
    // Read while the glyph is still held; after the release callback the path data may no longer
    // be touched.
    if (glyph != nullptr) m.glyphHeight = glyph->yMax - glyph->yMin;
  }
  // The callback is optional, and when present it runs even if the fetch returned null.
  if (releaseGlyph != nullptr) releaseGlyph(client, request, code, glyph);
  return m;
}

// A height above base from the wanted-th edge of the glyph; 0.0 unless
// exactly the wanted number came back or when below 0.7 of the glyph.
float referenceHeight(CoreContext* context, FontZones& zones, void* request, std::uint32_t code, float base,
                      std::int32_t wanted, GetGlyphFunction getGlyph, ReleaseGlyphFunction releaseGlyph) {
  const Measurement m = measureGlyph(context, zones, request, code, getGlyph, releaseGlyph, kHorizontalEdges, wanted);
  // The search never reports more than wanted, so this rejects shortages only. A glyph with three
  // peaks still passes a wish of two, with its two largest.
  if (m.found != wanted) return 0.0f;
  // Positions ascend, so the last one is the highest edge. Prepared coordinates are scale * y +
  // offsetY; undoing that and taking off base gives the height in glyph units. With scale 0.5,
  // offsetY 0.1, base 0.2 and a position of 0.6 the height is (0.6 - 0.2) / 0.5 = 0.8, kept for a
  // glyph 1.0 high but turned to 0 for one 1.2 high (limit 0.84).
  const float height = (m.positions[wanted - 1] - (m.scale * base + m.offsetY)) / m.scale;
  return height < kHeightShare * m.glyphHeight ? 0.0f : height;
}

// The x coordinate, in glyph units, of the strongest vertical edge, or 0.0 if none was found. It
// is measured from the glyph's origin, not from another edge.
float referenceStem(CoreContext* context, FontZones& zones, void* request, std::uint32_t code,
                    GetGlyphFunction getGlyph, ReleaseGlyphFunction releaseGlyph) {
  const Measurement m = measureGlyph(context, zones, request, code, getGlyph, releaseGlyph, kVerticalEdges, 1);
  if (m.found != 1) return 0.0f;
  return (m.positions[0] - m.offsetX) / m.scale;
}

// Streams peaks into the kept set: the largest `wanted`, earlier ones
// winning ties, in the order found.
struct PeakSet {
  // The wish is clamped to 0 through kMaxProfileEdges, which keeps every index into the two arrays
  // in bounds.
  explicit PeakSet(std::int32_t wish) : wanted(wish < 0 ? 0 : (wish > kMaxProfileEdges ? kMaxProfileEdges : wish)) {}
  std::int32_t wanted;
  std::int32_t kept = 0;
  std::uint32_t index[kMaxProfileEdges] = {};
  float value[kMaxProfileEdges] = {};

  // Peaks must arrive in ascending cell order: the set does not sort, and users of the positions
  // take the first as lowest and the last as highest.
  void add(std::uint32_t at, float v) {
    // A wish of none keeps none: there is no smallest kept peak to replace.
    if (wanted == 0) return;
    if (kept < wanted) {
      index[kept] = at;
      value[kept++] = v;
      return;
    }
    // The smallest kept value, the latest of equal ones.
    std::int32_t smallest = 0;
    for (std::int32_t i = 1; i < kept; ++i) {
      if (value[i] <= value[smallest]) smallest = i;
    }
    // An equal value is refused, so the earlier peak stays; the negated form also refuses a NaN.
    if (!(v > value[smallest])) return;
    // Closing the hole and appending keeps the cells ascending. With two wanted, 0.3 at cell 10
    // and 0.5 at cell 40 kept, a peak of 0.4 at cell 80 drops cell 10, moves 40 to the front and
    // puts 80 last.
    for (std::int32_t i = smallest; i + 1 < kept; ++i) {
      index[i] = index[i + 1];
      value[i] = value[i + 1];
    }
    index[kept - 1] = at;
    value[kept - 1] = v;
  }
};

}  // namespace

// Listed codes take their class rule: 'm' gives {3, 0, false}. Anything else, inside or outside
// the table, counts as capital-like with no horizontal search and the stem count of its script, 0
// for an unlisted Latin code.
ZoneCharacterClass classifyZoneCharacter(std::uint32_t code) {
  if (code >= kTableFirst && code <= kTableLast) {
    const std::uint8_t zoneClass = kClassTable[code - kTableFirst];
    if (zoneClass != kByScript) return kClassRules[zoneClass];
  }
  return {scriptStems(code), 0, true};
}

// Sums edge strength over the sampled field into one profile value per column (vertical edges) or
// row (horizontal edges), then picks peaks. count goes in as the wish and comes out as the number
// written to positions. buffer must hold w * h samples plus max(w, h) profile cells, and the side
// along the measured axis must be the longer one.
void findProfileEdges(CoreContext* context, const PreparedOutline* prepared, std::int32_t axis, std::uint16_t w,
                      std::uint16_t h, float threshold, float* buffer, std::int32_t* count, float* positions) {
  const std::uint32_t longSide = w < h ? h : w;
  if (prepared == nullptr || (axis != kVerticalEdges && axis != kHorizontalEdges) || w == 0 || h == 0) {
    *count = 0;
    return;
  }
  float* samples = buffer;
  float* profile = buffer + std::size_t(w) * h;
  // The buffer is reused between calls and the peak scan reads the whole profile, including cells
  // outside the outline's box that nothing below writes.
  for (std::uint32_t i = 0; i < longSide; ++i) profile[i] = 0.0f;

  // The outline's cells widened by two on each side, kept one cell inside
  // the grid so that every neighbour read below exists.
  const std::uint32_t x0 = cellOf(float(w), prepared->xMin), x1 = cellOf(float(w), prepared->xMax);
  const std::uint32_t y0 = cellOf(float(h), prepared->yMin), y1 = cellOf(float(h), prepared->yMax);
  // Signed 64-bit bounds: subtracting 2 from an unsigned cell 0 or 1 would wrap to a huge index.
  const std::int64_t xa = x0 < 2 ? 0 : std::int64_t(x0) - 2;
  // For w = 64, x1 = 60 gives 62, while 61 and anything above give 63, the last column. The loops
  // stop before xb, so x + 1 stays inside the grid.
  const std::int64_t xb = std::int64_t(x1) > std::int64_t(w) - 3 ? std::int64_t(w) - 1 : std::int64_t(x1) + 2;
  const std::int64_t ya = y0 < 2 ? 0 : std::int64_t(y0) - 2;
  const std::int64_t yb = std::int64_t(y1) > std::int64_t(h) - 3 ? std::int64_t(h) - 1 : std::int64_t(y1) + 2;

  sampleDistanceField(context, prepared, kFieldSpread, samples, w, h);
  const auto d = [&](std::int64_t x, std::int64_t y) { return samples[std::size_t(y) * w + std::size_t(x)]; };

  if (axis == kVerticalEdges) {
    for (std::int64_t x = xa + 1; x < xb; ++x) {
      for (std::int64_t y = ya + 1; y < yb; ++y) {
        // A cell counts only when its two neighbours have strictly opposite signs, that is when
        // the field crosses zero between them.
        if (!(d(x - 1, y) * d(x + 1, y) < 0.0f)) continue;
        // Only a field rising with x scores, so the opposite side of a stroke adds nothing. The
        // centre term favours the cell nearest the crossing: neighbours -0.2 and 0.3 with a centre
        // of 0.05 give 0.5 - 0.15 = 0.35, while a centre of 0.2 gives -0.1 and is dropped.
        const float g = d(x + 1, y) - d(x - 1, y) - 3.0f * std::fabs(d(x, y));
        if (g > 0.0f) profile[x] += g;
      }
    }
    const std::int64_t across = yb - ya + 1;
    // An outline lying wholly beyond the grid can leave an empty or reversed box; the loops then
    // do nothing and this keeps the division away from zero.
    if (across > 0) {
      // Turns the sum into a mean slope per grid width: 2 for the two-cell difference, across for
      // the rows of the box, w for cells per unit. That lets one threshold serve glyphs of
      // different heights. With w = 64 and across = 16 the factor is 2.
      const float factor = float(w) / float(2 * across);
      for (std::int64_t x = xa + 1; x < xb; ++x) profile[x] *= factor;
    }
  } else {
    for (std::int64_t y = ya + 1; y < yb; ++y) {
      for (std::int64_t x = xa + 1; x < xb; ++x) {
        if (!(d(x, y - 1) * d(x, y + 1) < 0.0f)) continue;
        // The operands are the other way round from the vertical case: here a field falling as y
        // grows scores, so of a bar's two sides the one crossed in that direction is marked.
        const float g = d(x, y - 1) - d(x, y + 1) - 3.0f * std::fabs(d(x, y));
        if (g > 0.0f) profile[y] += g;
      }
    }
    const std::int64_t across = xb - xa + 1;
    if (across > 0) {
      const float factor = float(h) / float(2 * across);
      for (std::int64_t y = ya + 1; y < yb; ++y) profile[y] *= factor;
    }
  }

  // Peaks: a run opens above the threshold and closes once its maximum lies
  // more than 0.13 of the grid behind.
  PeakSet peaks(*count);
  // Counts closed runs including those PeakSet refuses, so it must be capped by the wish before it
  // is returned.
  std::int32_t found = 0;
  bool open = false;
  float maximum = 0.0f;
  std::uint32_t at = 0;
  for (std::uint32_t i = 0; i < longSide; ++i) {
    const float v = profile[i];
    if (!open) {
      if (v > threshold) {
        open = true;
        maximum = v;
        at = i;
      }
    } else if (v >= maximum) {
      // An equal value moves the peak on, so a flat top reports its last cell.
      maximum = v;
      at = i;
    } else if (float(i - at) / float(longSide) > kPeakSeparation) {
      // Falling below the threshold does not end a run; distance from the maximum does. On 64
      // cells a maximum at 10 closes at 19 (9 / 64 = 0.141, while 8 / 64 = 0.125 is too near), and
      // a new run can open at 20 at the earliest. Smaller bumps in between are absorbed.
      peaks.add(at, maximum);
      ++found;
      open = false;
      maximum = 0.0f;
    }
  }
  // A peak near the far end never gets the distance it needs to close, so it is added here.
  if (open) {
    peaks.add(at, maximum);
    ++found;
  }
  *count = found < peaks.wanted ? found : peaks.wanted;
  // Cell over longer side puts the position in the same coordinates as scale and offset, which
  // lets callers map it back to glyph units.
  for (std::int32_t j = 0; j < *count; ++j) positions[j] = float(peaks.index[j]) / float(longSide);
}

// For kind 1 the painted bottom lies half a stroke width below the path's lowest point: yMin 0
// with a width of 80 gives -40. Other kinds and a null glyph give 0.0.
float probeStrokeBaseline(void* client, void* request, std::uint32_t code, GetGlyphFunction getGlyph,
                          ReleaseGlyphFunction releaseGlyph) {
  SADFPathData* glyph = getGlyph(client, request, code);
  float base = 0.0f;
  if (glyph != nullptr && glyph->kind == 1) base = glyph->yMin - 0.5f * glyph->strokeWidth;
  if (releaseGlyph != nullptr) releaseGlyph(client, request, code, glyph);
  return base;
}

FontZones* createFontZones(CoreContext* context, void* request, void*, GetGlyphFunction getGlyph,
                           ReleaseGlyphFunction releaseGlyph) {
  // One block holds the zones and, straight after them, the scratch floats, so they share a
  // lifetime and need one check and one free.
  auto* zones = static_cast<FontZones*>(
      Vxgc::systemAlloc(sizeof(FontZones) + sizeof(float) * std::size_t(kZoneScratchFloats), 0));
  if (zones == nullptr) return nullptr;
  // Must precede the reference measurements below, which sample into this buffer.
  zones->scratch = reinterpret_cast<float*>(zones + 1);
  void* client = getCoreContextClient(context);
  // The bases come first because the reference heights below are measured from them.
  zones->latinBase = probeStrokeBaseline(client, request, 'Z', getGlyph, releaseGlyph);
  zones->arabicBase = probeStrokeBaseline(client, request, 0x637, getGlyph, releaseGlyph);
  zones->hebrewBase = probeStrokeBaseline(client, request, 0x5D1, getGlyph, releaseGlyph);
  zones->thaiBase = probeStrokeBaseline(client, request, 0xE1A, getGlyph, releaseGlyph);
  // No glyph is probed for this script; its heights are measured from 0.
  zones->devanagariBase = 0.0f;
  // Two edges are asked for and the upper one is used, which for 'Z' is the top bar. The scripts
  // measured with a wish of one take their strongest edge instead.
  zones->capHeight = referenceHeight(context, *zones, request, 'Z', zones->latinBase, 2, getGlyph, releaseGlyph);
  zones->headline = referenceHeight(context, *zones, request, 0x915, zones->devanagariBase, 1, getGlyph, releaseGlyph);
  zones->hebrewHeight = referenceHeight(context, *zones, request, 0x5D3, zones->hebrewBase, 1, getGlyph, releaseGlyph);
  zones->thaiHeight = referenceHeight(context, *zones, request, 0xE1E, zones->thaiBase, 1, getGlyph, releaseGlyph);
  zones->xHeight = referenceHeight(context, *zones, request, 'z', zones->latinBase, 2, getGlyph, releaseGlyph);
  // 'L' supplies the default stem for capital-like characters and 'l' the one for the rest.
  zones->upperStem = referenceStem(context, *zones, request, 'L', getGlyph, releaseGlyph);
  zones->lowerStem = referenceStem(context, *zones, request, 'l', getGlyph, releaseGlyph);
  return zones;
}

// The scratch buffer lies in the same block, so it must not be freed separately.
void destroyFontZones(CoreContext*, FontZones* zones) { Vxgc::systemFreeIfSet(zones); }

// Starts from the font's reference values, replaces those the character's class asks to measure on
// the glyph itself, and packs the result. It uses zones->scratch, so calls sharing the same zones
// must not run at the same time.
void hintGlyphFromZones(CoreContext* context, FontZones* zones, SADFPathData* pathData) {
  if (pathData == nullptr) return;
  if (zones == nullptr) {
    pathData->zoneMask = 0;
    return;
  }
  const std::uint32_t c = pathData->code;
  const ZoneCharacterClass rule = classifyZoneCharacter(c);
  // Serves every code that none of the script tests below claims, punctuation included.
  float base = zones->latinBase;
  if (isArabic(c)) {
    base = zones->arabicBase;
  } else if (isDevanagari(c)) {
    base = zones->devanagariBase;
  } else if (isHebrew(c)) {
    base = zones->hebrewBase;
  } else if (isThai(c)) {
    base = zones->thaiBase;
  }

  std::unique_ptr<PreparedOutline, ReleasePrepared> outline(createPreparedOutline(context, pathData),
                                                            ReleasePrepared{context});
  if (!outline) {
    pathData->zoneMask = 0;
    return;
  }
  const float s = outline->scale;
  const float tx = outline->offsetX;
  const float ty = outline->offsetY;

  // The font's value stands unless the search below finds an edge.
  float stem = rule.capitalLike ? zones->upperStem : zones->lowerStem;
  float gap = 0.0f;
  if (rule.xWant > 0) {
    float positions[kMaxProfileEdges];
    std::int32_t count = rule.xWant;
    findProfileEdges(context, outline.get(), kVerticalEdges, kZoneGridLong, kZoneGridShort, kEdgeThreshold,
                     zones->scratch, &count, positions);
    if (count >= 1) {
      // The leftmost kept edge, not the strongest, since positions ascend.
      stem = (positions[0] - tx) / s;
      if (count >= 2) {
        // Uses the first two edges even when three were asked for. Asking for three matters for
        // 'm': with a wish of two, a weak middle stem could be dropped and the gap would span from
        // the first stem to the last.
        gap = (positions[1] - positions[0]) / s;
        if (s * gap < kSmallestSpan) gap = 0.0f;
      }
    }
  }

  float height;
  if (rule.capitalLike) {
    // Arabic codes have a base of their own but no height here, so they take capHeight.
    height = isDevanagari(c) ? zones->headline
             : isHebrew(c)   ? zones->hebrewHeight
             : isThai(c)     ? zones->thaiHeight
                             : zones->capHeight;
  } else {
    height = zones->xHeight;
  }
  if (rule.yWant > 0) {
    float positions[kMaxProfileEdges];
    std::int32_t count = rule.yWant;
    findProfileEdges(context, outline.get(), kHorizontalEdges, kZoneGridShort, kZoneGridLong, kEdgeThreshold,
                     zones->scratch, &count, positions);
    if (count >= 1) {
      // Measured from the base to the highest kept edge. The absolute value keeps the height
      // positive for an edge below the base.
      height = std::fabs((positions[count - 1] - (s * base + ty)) / s);
      // s * height brings the height back to the unit square: at s = 0.01 a height of 5 is 0.05,
      // below 0.13, and becomes 0. The underscore is exempt and keeps its small height.
      if (s * height < kSmallestSpan && c != '_') height = 0.0f;
    }
  }

  // Dividing by the em size makes the hints independent of the font's units: a stem of 90 in an em
  // of 1000 becomes 0.09. emSize must not be 0.
  const float em = pathData->emSize;
  outline->hintValues[0] = stem / em;
  outline->hintValues[1] = base / em;
  outline->hintValues[2] = gap / em;
  outline->hintValues[3] = height / em;
  // Both directions are flagged even when the gap or height is 0. The word and the four values
  // must be in place before packHints is called, while the outline is still alive.
  outline->hintWord = kHorizontalHint | kVerticalHint;
  packHints(*outline, *pathData);
}

}  // namespace quillet
