// render/raster/glyph_coverage.cpp: the glyph lists of coverage fills, the
// per-row selection of crossing glyphs and the two coverage blends.
#include "render/raster/glyph_coverage.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "gc/system_alloc.h"
#include "render/raster/blend_modes.h"
#include "render/raster/color_transform_table.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_player.h"
#include "render/raster/rasterizer.h"

namespace {

// Keeps a growable list of placed glyphs, selects those crossing the current row and blends their
// coverage masks into spans. Adding a glyph only marks the order stale; the next prepareRow sorts
// by top, has missing masks rendered and builds an active list ordered by left edge, which the
// span functions walk from a remembered cursor. The active list points into the entry array, so
// whatever moves the entries must also drop it. Rows going down and spans going right reuse
// earlier work; going back restarts the search.
constexpr std::int32_t kGlyphListEnd = 0x7fff;

// No constructors run on this storage and the arrays are moved with memcpy, so T must be a plain,
// trivially copyable type.
template <typename T>
T* glyphArrayAlloc(std::int32_t n) {
  return static_cast<T*>(Vxgc::systemAlloc(sizeof(T) * std::size_t(n), Vxgc::kZero));
}

}  // namespace

void sortKeyPairs(GlyphKeyPair* pairs, std::int32_t first, std::int32_t last) {
  // Sorts in place over an inclusive range. Equal keys may change their order. Taking the middle
  // element as pivot keeps input that is already sorted from becoming the slow case.
  while (first < last) {
    const std::int32_t mid = first + (last - first) / 2;
    std::swap(pairs[mid], pairs[last]);
    const std::int32_t pivot = pairs[last].key;
    // Everything before store has a key below the pivot, so the swap after the loop puts the pivot
    // in its final place. Keys 5, 2, 9, 4 with pivot 2 become 2, 4, 9, 5, and only the last three
    // remain to be sorted.
    std::int32_t store = first;
    for (std::int32_t i = first; i < last; ++i) {
      if (pairs[i].key < pivot) std::swap(pairs[i], pairs[store++]);
    }
    std::swap(pairs[store], pairs[last]);
    // Recurse into the smaller side so the stack stays logarithmic.
    if (store - first < last - store) {
      sortKeyPairs(pairs, first, store - 1);
      first = store + 1;
    } else {
      sortKeyPairs(pairs, store + 1, last);
      last = store - 1;
    }
  }
}

void RDensityInfo::init() {
  // The arrays are created together here and dropped together in clear, so a null test on
  // m_entries or m_styles is enough to decide whether to call this.
  m_entries = glyphArrayAlloc<GlyphEntry>(32);
  m_sorted = glyphArrayAlloc<GlyphKeyPair>(32);
  m_capacity = 32;
  m_count = 0;
  m_activeCapacity = 8;
  m_activeCount = 0;
  // The extra slot, also added in appendActive, holds the end marker that prepareRow writes after
  // the last active glyph.
  m_active = glyphArrayAlloc<GlyphKeyPair>(m_activeCapacity + 1);
  m_glyphRow = kGlyphListEnd;
  m_styleCapacity = 2;
  m_styleCount = 0;
  m_styles = glyphArrayAlloc<Style>(m_styleCapacity);
  for (std::int32_t i = 0; i < m_styleCapacity; ++i) m_styles[i] = {16.0f, nullptr, {0.5f, -0.56f, 1.0f, 0, 0}};
}

void RDensityInfo::grow(std::int32_t n) {
  if (m_capacity >= n) return;
  auto* entries = glyphArrayAlloc<GlyphEntry>(n);
  auto* sorted = glyphArrayAlloc<GlyphKeyPair>(n);
  if (m_count > 0) std::memcpy(entries, m_entries, sizeof(GlyphEntry) * std::size_t(m_count));
  Vxgc::systemFreeIfSet(m_entries);
  Vxgc::systemFreeIfSet(m_sorted);
  m_entries = entries;
  m_sorted = sorted;
  for (std::int32_t i = 0; i < n; ++i) {
    // The pairs must point into the new array, as the old one has just been freed.
    m_sorted[i].entry = &m_entries[i];
    if (i < m_count) {
      m_sorted[i].key = m_entries[i].top;
    } else {
      m_entries[i].coverage = nullptr;
    }
  }
  m_capacity = n;
  // The pairs were rebuilt in entry order.
  m_isSorted = 0;
  m_activeCount = 0;
  // An empty range matches no row, which forces prepareRow to rebuild the active list that was
  // just dropped.
  m_rowFrom = m_rowTo = -0x7fff;
  m_glyphRow = kGlyphListEnd;
}

GlyphEntry& RDensityInfo::addGlyph(const GlyphEntry& glyph) {
  // The returned reference holds only until the list next grows or is cleared. The argument must
  // not refer to an entry of this list, because grow frees the old array before the copy is made.
  if (m_entries == nullptr) init();
  if (m_count >= m_capacity) grow(m_capacity * 2);
  GlyphEntry& entry = m_entries[m_count];
  entry = glyph;
  // The pair of an entry may sit elsewhere after a sort: find the free one.
  m_sorted[m_count] = {glyph.top, &entry};
  // Reads every top again, so changes made through a reference returned earlier reach the sort
  // keys.
  for (std::int32_t i = 0; i < m_count; ++i) m_sorted[i].key = m_sorted[i].entry->top;
  ++m_count;
  m_isSorted = 0;
  m_glyphRow = kGlyphListEnd;
  m_rowFrom = m_rowTo = -0x7fff;
  return entry;
}

std::uint16_t RDensityInfo::addStyle(const Style& style) {
  if (m_styles == nullptr) init();
  const auto same = [&style](const Style& s) {
    // The values are compared as bytes, so 0.0 and -0.0 count as different styles. A match returns
    // the existing index, and equal styles share one slot.
    return s.size == style.size && s.font == style.font && std::memcmp(s.values, style.values, sizeof s.values) == 0;
  };
  for (std::uint16_t i = 0; i < m_styleCount; ++i) {
    if (same(m_styles[i])) return i;
  }
  if (m_styleCount >= m_styleCapacity) {
    const std::int32_t capacity = std::max(m_styleCapacity * 2, 2);
    auto* styles = glyphArrayAlloc<Style>(capacity);
    if (m_styleCount > 0) std::memcpy(styles, m_styles, sizeof(Style) * m_styleCount);
    Vxgc::systemFreeIfSet(m_styles);
    m_styles = styles;
    m_styleCapacity = capacity;
  }
  m_styles[m_styleCount] = style;
  return m_styleCount++;
}

void RDensityInfo::clear() {
  for (std::int32_t i = 0; i < m_count; ++i) {
    // A mask goes back to the renderer, which must therefore still be alive; rendererData is freed
    // directly, so the list owns it once a glyph has been added.
    if (m_entries[i].coverage != nullptr && m_renderer != nullptr) m_renderer->releaseGlyphCoverage(m_entries[i].coverage);
    m_entries[i].coverage = nullptr;
    Vxgc::systemFreeIfSet(m_entries[i].rendererData);
    m_entries[i].rendererData = nullptr;
  }
  Vxgc::systemFreeIfSet(m_entries);
  Vxgc::systemFreeIfSet(m_sorted);
  Vxgc::systemFreeIfSet(m_active);
  Vxgc::systemFreeIfSet(m_styles);
  m_entries = nullptr;
  m_sorted = nullptr;
  m_active = nullptr;
  m_styles = nullptr;
  m_count = m_capacity = m_activeCount = m_activeCapacity = m_styleCapacity = 0;
  m_styleCount = 0;
  // Together with the null arrays this makes the object reusable: the next use calls init, and the
  // unsorted state resets the scan start and row range.
  m_isSorted = 0;
}

void RDensityInfo::appendActive(GlyphEntry* entry) {
  if (m_activeCount >= m_activeCapacity) {
    const std::int32_t capacity = std::max(m_activeCapacity * 2, 8);
    auto* active = glyphArrayAlloc<GlyphKeyPair>(capacity + 1);
    if (m_activeCount > 0) std::memcpy(active, m_active, sizeof(GlyphKeyPair) * std::size_t(m_activeCount));
    Vxgc::systemFreeIfSet(m_active);
    m_active = active;
    m_activeCapacity = capacity;
  }
  // Signed left half: glyphs left of the target sort first.
  const std::int32_t key = wrapMul(entry->left, 0x10000) | std::uint16_t(entry->right);
  // Left fills the upper 16 bits and right the lower, so ties on left are ordered by right. Left
  // -3 and right 5 give -196603, which sorts before any glyph starting at 0 or later.
  m_active[m_activeCount++] = {key, entry};
}

void RDensityInfo::prepareRow(std::int32_t y, RasterPlayer* player) {
  if (m_entries == nullptr) init();
  if (!m_isSorted) {
    if (m_count > 1) sortKeyPairs(m_sorted, 0, m_count - 1);
    m_isSorted = 1;
    // Without an owner or a player there is no renderer, and glyphs that have no mask yet are left
    // out of the row.
    if (m_owner == nullptr || player == nullptr) {
      m_renderer = nullptr;
    } else {
      m_renderer = player->glyphRenderer();
    }
    m_rowFrom = m_rowTo = -0x7fff;
    m_scanStart = 0;
  }
  // Further spans on the same row keep both the active list and the cursor.
  if (y == m_glyphRow) return;
  // The scan start only moves forward, so a row above the last one has to search from the first
  // glyph again.
  if (y < m_glyphRow) {
    m_scanStart = 0;
    m_rowFrom = m_rowTo = -0x7fff;
  }
  m_glyphRow = y;
  // Inside this range the same glyphs cross the row. The list is kept and only the cursor goes
  // back to the left end.
  if (y >= m_rowFrom && y < m_rowTo) {
    m_spanCursor = 0;
    return;
  }
  m_activeCount = 0;
  while (m_scanStart < m_count && m_sorted[m_scanStart].entry->bottom < y) ++m_scanStart;
  // Starts after the leading glyphs that ended above y. A tall glyph stops that skipping, so
  // shorter ones behind it may have ended already and are tested in the loop.
  std::int32_t i = m_scanStart;
  for (; i < m_count && m_sorted[i].entry->top <= y; ++i) {
    GlyphEntry* entry = m_sorted[i].entry;
    if (entry->bottom < y) continue;
    // Masks are rendered when a glyph first crosses a requested row, so glyphs that are never
    // reached cost nothing.
    if (entry->coverage == nullptr && m_renderer != nullptr) m_renderer->renderGlyphCoverage(*this, *entry);
    if (entry->coverage != nullptr) appendActive(entry);
  }
  m_rowFrom = m_scanStart < m_count ? m_sorted[m_scanStart].entry->top : kGlyphListEnd;
  // The list holds until the next glyph starts or an active one ends. For glyphs on rows 10 to 20
  // and 15 to 30, the list built at row 10 lasts through row 14, and the one built at row 15
  // through row 20.
  m_rowTo = i < m_count ? m_sorted[i].entry->top : kGlyphListEnd;
  // The set of crossing glyphs changes also where one of them ends.
  for (std::int32_t k = 0; k < m_activeCount; ++k) m_rowTo = std::min<std::int32_t>(m_rowTo, m_active[k].entry->bottom + 1);
  if (m_activeCount > 1) sortKeyPairs(m_active, 0, m_activeCount - 1);
  m_active[m_activeCount] = {kGlyphListEnd, nullptr};
  m_spanCursor = 0;
}

namespace {

// Blends one channel by coverage f of a glyph channel c with alpha ga.
inline std::uint16_t coverageBlend(std::int32_t d, std::int32_t c, std::int32_t ga, std::int32_t f) {
  // The glyph channel must already be multiplied by its alpha, as only d is weighted by ga here.
  // With d = 200, c = 100 and both ga and f at 255, the result is 101.
  return std::uint16_t(d + ((f * (c - ((ga * d) >> 8))) >> 8));
}

// Walks the glyphs crossing the row within [x0, x1) and calls blendColumns
// (glyph, row data index, first column, end column) for each.
template <typename Blend>
void forEachGlyphSpan(RDensityInfo& info, RColor& fill, std::int32_t x0, std::int32_t x1, Blend blendColumns) {
  if (x0 > 32766) return;
  RRasterizer* raster = fill.m_raster;
  const std::int32_t y = raster->m_rowY;
  // Must run before the active count is read, since it may rebuild the list and reset the cursor.
  info.prepareRow(y, raster->m_player);
  if (info.m_activeCount == 0) return;
  // The cursor is the first glyph that may reach m_spanX or right of it.
  // A span left of that x (a row asked for again, as by a second repaint
  // area starting on the row where the first ended) searches from the first
  // glyph, and the cursor starts there too: were no glyph found, one kept
  // for the x further right would skip glyphs reaching the spans that follow.
  if (x0 < info.m_spanX) info.m_spanCursor = 0;
  std::int32_t index = info.m_spanCursor;
  // A repeated call at the same x keeps a cursor that was already found.
  const bool moveCursor = x0 != info.m_spanX || info.m_spanCursor == 0;
  if (moveCursor) info.m_spanX = x0;
  bool first = true;
  for (; index < info.m_activeCount; ++index) {
    GlyphEntry* glyph = info.m_active[index].entry;
    if (glyph->right < x0) continue;
    // The list is ordered by left edge, so no later glyph can reach the span. Right edges are not
    // ordered, which is why the test above skips a glyph instead of stopping.
    if (glyph->left > x1) break;
    if (first && moveCursor) info.m_spanCursor = index;
    first = false;
    const GlyphCoverage* coverage = glyph->coverage;
    const std::int32_t row = y - glyph->top;
    // The mask may be shorter than the glyph's top to bottom range, so rows outside it are
    // skipped.
    if (row < 0 || row >= coverage->height) continue;
    const std::int32_t from = std::max<std::int32_t>(glyph->left, x0);
    // The mask's width, not the glyph's right edge, bounds the columns read.
    const std::int32_t to = std::min<std::int32_t>(glyph->left + coverage->width, x1);
    if (from >= to) continue;
    // Mask rows are stored bottom first: in a mask 10 high, the glyph's top row starts at 9 *
    // width.
    blendColumns(*glyph, (coverage->height - 1 - row) * coverage->width, from, to);
  }
}

}  // namespace

void coverageSpan8(RDensityInfo& info, RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* out) {
  forEachGlyphSpan(info, fill, x0, x1, [&](const GlyphEntry& g, std::int32_t rowStart, std::int32_t from, std::int32_t to) {
    const auto* data = static_cast<const std::uint8_t*>(g.coverage->data) + rowStart;
    const std::int32_t ga = std::int32_t(g.color >> 24), gr = (g.color >> 16) & 0xff, gg = (g.color >> 8) & 0xff,
                       gb = g.color & 0xff;
    for (std::int32_t x = from; x < to; ++x) {
      const std::int32_t f = data[x - g.left];
      if (f == 0) continue;
      RGBI& d = out[x - x0];
      d.red = coverageBlend(d.red, gr, ga, f);
      d.green = coverageBlend(d.green, gg, ga, f);
      d.blue = coverageBlend(d.blue, gb, ga, f);
      // Alpha is blended as a channel whose source value is ga itself, so it builds up by the same
      // rule as the colours.
      d.alpha = coverageBlend(d.alpha, ga, ga, f);
    }
  });
}

void coverageSpanSubpixel(RDensityInfo& info, RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* out) {
  forEachGlyphSpan(info, fill, x0, x1, [&](const GlyphEntry& g, std::int32_t rowStart, std::int32_t from, std::int32_t to) {
    const auto* data = static_cast<const std::uint32_t*>(g.coverage->data) + rowStart;
    const std::int32_t ga = std::int32_t(g.color >> 24), gr = (g.color >> 16) & 0xff, gg = (g.color >> 8) & 0xff,
                       gb = g.color & 0xff;
    for (std::int32_t x = from; x < to;) {
      const std::uint32_t m = data[x - g.left];
      // A zero top byte marks a word with separate red, green and blue coverage. Otherwise the
      // byte counts further columns to skip: 0x05000000 advances by 6. A span can begin at any
      // column, so each word inside a run must be valid as a starting point. Destination alpha is
      // not changed.
      if ((m >> 24) == 0) {
        RGBI& d = out[x - x0];
        d.red = coverageBlend(d.red, gr, ga, std::int32_t((m >> 16) & 0xff));
        d.green = coverageBlend(d.green, gg, ga, std::int32_t((m >> 8) & 0xff));
        d.blue = coverageBlend(d.blue, gb, ga, std::int32_t(m & 0xff));
      }
      x += std::int32_t(m >> 24) + 1;
    }
  });
}

void glyph8BlendSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* dst) {
  RDensityInfo* info = fill.densityInfo();
  if (info == nullptr) return;
  // Up to normal mode the glyphs blend straight into the destination, and no buffer or layer table
  // is involved.
  if (fill.m_blendMode <= kBlendNormal) {
    coverageSpan8(*info, fill, x0, x1, dst);
    return;
  }
  // coverageSpan8 reads what it blends onto, so the buffer must start out transparent. Spans
  // longer than kMaxSpan are cut.
  alignas(16) RGBI buffer[kMaxSpan] = {};
  const std::int32_t n = std::min(x1 - x0, kMaxSpan);
  coverageSpan8(*info, fill, x0, x0 + n, buffer);
  if (fill.m_layers != nullptr) {
    std::int32_t cursor = 0;
    while (ColorTransformTable* table = nextLayerTransformTable(*fill.m_layers, &cursor)) {
      applyColorTransformTable(*table, buffer, n);
    }
  }
  blendSpan(buffer, dst, n, fill.m_blendMode, false, fill.m_blendShader);
}

void glyphSubpixelBlendSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* dst) {
  RDensityInfo* info = fill.densityInfo();
  // Blends directly into dst without looking at the blend mode.
  if (info != nullptr) coverageSpanSubpixel(*info, fill, x0, x1, dst);
}

void glyphPixelColor(RColor& fill, std::int32_t x) {
  // Coverage is blended over the value already present, so a colour left from an earlier call
  // would show through if it were not cleared.
  fill.m_rgb = {0, 0, 0, 0};
  RDensityInfo* info = fill.densityInfo();
  if (info == nullptr) return;
  if (fill.m_type == kColorGlyphSubpixel) {
    coverageSpanSubpixel(*info, fill, x, x + 1, &fill.m_rgb);
  } else {
    coverageSpan8(*info, fill, x, x + 1, &fill.m_rgb);
  }
}
