// text/quillet/core/winding_sign.cpp
#include "text/quillet/core/winding_sign.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "text/quillet/core/device_outline.h"
#include "text/quillet/core/distance_grid.h"
#include "text/quillet/core/fixed_point.h"
#include "text/quillet/core/system_block.h"

namespace quillet {

namespace {

std::int32_t sampleRow(std::int32_t v) { return v >> 16; }

// Negates values[from, to): the samples of an inside run.
void negateRun(std::int32_t* values, std::size_t from, std::size_t to) {
  for (std::size_t k = from; k < to; ++k) values[k] = wrapNeg(values[k]);
}

// One row of the sweep: a running 8-bit sum of the counters from the left,
// values negated wherever it is not 0. Counters are sparse (one per
// crossing): eight at a time are read as one word, and the sum changes only
// at its non-zero bytes; outside runs cost nothing more. A row of counters
// is padded with zeros to a whole number of words.
// The sweep's step at one word of counters, the word at column i.
struct RowSweep {
  std::uint8_t winding = 0;
  std::size_t runStart = 0;

  void word(const std::uint8_t* counters, std::int32_t* values, std::size_t i) {
    std::uint64_t word;
    std::memcpy(&word, counters + i, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    while (word != 0) {
      const int bit = std::countr_zero(word) & ~7;
      const std::size_t at = i + std::size_t(bit >> 3);
      if (winding != 0) negateRun(values, runStart, at);
      winding = std::uint8_t(winding + counters[at]);
      runStart = at;
      word &= ~(std::uint64_t(0xFF) << bit);
    }
  }
  void end(std::int32_t* values, std::size_t columns) const {
    if (winding != 0) negateRun(values, runStart, columns);
  }
};

void sweepRow(const std::uint8_t* counters, std::int32_t* values, std::size_t columns) {
  RowSweep sweep;
  for (std::size_t i = 0; i < columns; i += 8) sweep.word(counters, values, i);
  sweep.end(values, columns);
}

// The same for a row of at most 64 words whose words that were ever counted
// in are the set bits of touched: only those are read, so the many empty
// words of a row cost nothing (nor a branch each).
void sweepTouchedRow(const std::uint8_t* counters, std::int32_t* values, std::size_t columns, std::uint64_t touched) {
  RowSweep sweep;
  while (touched != 0) {
    sweep.word(counters, values, std::size_t(std::countr_zero(touched)) * 8);
    touched &= touched - 1;
  }
  sweep.end(values, columns);
}

// floor(a * b / 65536) without a width limit on the product.
std::int64_t wideProduct(std::int64_t a, std::int64_t b) { return std::int64_t((__int128(a) * b) >> 16); }

class CrossingCounter {
 public:
  // touched: a word per row, bit w set once word w of the row is counted in
  // (null: not kept).
  CrossingCounter(std::uint8_t* counters, std::uint64_t* touched, std::size_t stride, const DistanceGrid& grid)
      : m_counters(counters), m_touched(touched), m_stride(stride), m_columns(grid.columns), m_rows(grid.rows) {}

  // Counts where the segment (x0, y0) -> (x1, y1), in grid units, crosses
  // each sample row: in the first sample right of the crossing, at column 0
  // when that lies left of the grid, nowhere when it lies right of it.
  // Counted on a copy of the counter: the byte stores could otherwise write
  // over its fields, as far as the compiler knows, and it would reload them
  // for every crossing.
  void segment(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) const {
    CrossingCounter(*this).count(x0, y0, x1, y1);
  }

 private:
  void count(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    if ((y0 < 0 && y1 < 0) || sampleRow(y0) == sampleRow(y1)) return;
    const bool downward = y0 < y1;
    const std::int8_t direction = downward ? 1 : -1;
    const std::int32_t yTop = downward ? y0 : y1;
    const std::int32_t yBottom = downward ? y1 : y0;
    const std::int32_t k0 = yTop < 0 ? 0 : sampleRow(yTop) + 1;
    const std::int32_t k1 = std::min(sampleRow(yBottom), m_rows - 1);
    if (k0 > k1) return;

    if (sampleRow(x0) == sampleRow(x1)) {
      for (std::int32_t k = k0; k <= k1; ++k) add(k, std::int64_t(sampleRow(x0)) + 1, direction);
      return;
    }

    // Steps the crossing column down the rows by additions: e / ay is how
    // far the crossing lies right of column c - 1. Long shallow segments
    // step many columns per row; those steps are taken in one division, so
    // the work stays one step per row. The wide types keep the sums of long
    // segments exact where 32 bits would wrap.
    const std::int32_t xTop = downward ? x0 : x1;
    const std::int32_t xBottom = downward ? x1 : x0;
    std::int64_t c = std::int64_t(sampleRow(xTop)) + 1;
    const std::int64_t ax = std::int64_t(xBottom) > xTop ? std::int64_t(xBottom) - xTop : std::int64_t(xTop) - xBottom;
    const std::int64_t ay = std::int64_t(yBottom) - yTop;
    std::int64_t step;
    std::int64_t e;
    if (xTop < xBottom) {
      step = 1;
      e = wideProduct(xTop & 0xFFFF, ay);
    } else {
      step = -1;
      const std::int64_t f = c * kFixedOne - xTop;
      e = f == kFixedOne ? ay : wideProduct(f, ay);
    }
    const std::int64_t g = std::int64_t(k0) * kFixedOne - yTop;
    e += g == kFixedOne ? ax : wideProduct(g, ax);
    for (std::int32_t k = k0; k <= k1; ++k) {
      if (e > ay) {
        // Subtractions while e > ay: a few for ordinary segments, counted
        // by a division beyond that.
        std::int64_t n;
        if (e <= 4 * ay) {
          n = 1 + (e > 2 * ay) + (e > 3 * ay);
        } else {
          n = (e - 1) / ay;
        }
        e -= n * ay;
        c += step * n;
      }
      add(k, c, direction);
      e += ax;
    }
  }

  void add(std::int32_t row, std::int64_t column, std::int8_t direction) {
    if (column >= m_columns) return;
    if (column < 0) column = 0;
    std::uint8_t& counter = m_counters[std::size_t(row) * m_stride + std::size_t(column)];
    counter = std::uint8_t(counter + std::uint8_t(direction));
    if (m_touched != nullptr) m_touched[row] |= std::uint64_t(1) << (column >> 3);
  }

  std::uint8_t* m_counters;
  std::uint64_t* m_touched;
  std::size_t m_stride;  // counters per row: the columns padded to whole words
  std::int32_t m_columns;
  std::int32_t m_rows;
};

}  // namespace

void applyWindingSign(const CoreContext*, const DeviceOutline& outline, const RenderParams&, DistanceGrid& grid) {
  if (grid.columns <= 0 || grid.rows <= 0) return;
  const std::size_t columns = std::size_t(grid.columns);
  const std::size_t stride = (columns + 7) & ~std::size_t(7);
  const std::size_t bytes = stride * std::size_t(grid.rows);
  // Rows of 3 to 64 words also keep which of their words were counted in,
  // in a word per row behind the counters; rows of one or two words are
  // swept whole for less than keeping that costs per crossing.
  const bool touchedKept = stride > 2 * 8 && stride <= 64 * 8;
  const std::size_t touchedBytes = touchedKept ? std::size_t(grid.rows) * sizeof(std::uint64_t) : 0;
  // A glyph of up to about 56 by 56 samples counts on the stack.
  ScratchBlock<4096> block(bytes + touchedBytes);
  if (!block) return;
  auto* counters = reinterpret_cast<std::uint8_t*>(block.get());
  std::memset(counters, 0, bytes + touchedBytes);
  // bytes is a whole number of words: the row words stay aligned.
  auto* touched = touchedKept ? reinterpret_cast<std::uint64_t*>(block.get() + bytes) : nullptr;

  const CrossingCounter crossings(counters, touched, stride, grid);
  // Held here: the counters' byte stores would make the compiler read them
  // again for every element.
  const std::int32_t inverseWidth = grid.inverseCellWidth;
  const std::int32_t inverseHeight = grid.inverseCellHeight;
  const DeviceElement* const elements = outline.elements;
  const std::int32_t count = outline.count;
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const DeviceElement& e = elements[i];
    const std::int32_t x = toGridUnits(e.x, inverseWidth);
    std::int32_t y = toGridUnits(e.y, inverseHeight);
    // No point lies exactly on a sample row, so a vertex there counts once.
    if ((y & 0xFFFF) == 0) y = wrapSub(y, 1);
    if (e.type != 0) crossings.segment(x0, y0, x, y);
    x0 = x;
    y0 = y;
  }

  std::int32_t* const values = grid.values;
  const std::int32_t rows = grid.rows;
  for (std::int32_t row = 0; row < rows; ++row) {
    const std::uint8_t* rowCounters = counters + std::size_t(row) * stride;
    std::int32_t* rowValues = values + std::size_t(row) * columns;
    if (touched != nullptr) {
      sweepTouchedRow(rowCounters, rowValues, columns, touched[row]);
    } else {
      sweepRow(rowCounters, rowValues, columns);
    }
  }
}

}  // namespace quillet
