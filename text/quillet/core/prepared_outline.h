// text/quillet/core/prepared_outline.h: the prepared outline, one
// self-contained block that carries a glyph's elements mapped into the unit
// square, the mapping, the stroke width, the mapped bounds and the unpacked
// hint values. Nothing in it is a pointer, so the glyph cache can keep,
// measure and free it as a unit. Built from path data by prepareOutline; the
// null-checking entry and the release live in normalising_transform.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "text/quillet/sadf_path_data.h"

namespace quillet {

struct CoreContext;

// Elements keep the path's 20-byte layout; the control point of a move or
// line element is not written.
using OutlineElement = SADFPathElement;

inline constexpr std::uint32_t kPreparedOutlineMagic = 0x494D5031;  // 'IMP1'

// Header of the block, machine byte order, then elementCount elements.
//  OFFSET SIZE  FIELD
//       0    4  magic 0x494D5031
//       4    4  total size: 80 + 20 * element count
//       8    4  offset of the first element: 80
//      12    4  element count
//      16    4  character code
//      20    4  scale of the normalising transform (float)
//      24    4  em size in normalised units (float)
//      28    4  kind: 1 stroked centre line, else filled
//      32    4  stroke width in normalised units (float; 0.0 unless kind 1)
//      36    4  horizontal offset of the normalising transform (float)
//      40    4  vertical offset of the normalising transform (float)
//      44   16  mapped bounds xMin, yMin, xMax, yMax (floats)
//      60   16  hint values 1 to 4 (floats)
//      76    4  hint word
//      80       elements
struct PreparedOutline {
  std::uint32_t magic;
  std::uint32_t totalSize;
  std::uint32_t elementOffset;
  std::uint32_t elementCount;
  std::uint32_t code;
  float scale;
  float emSize;
  std::int32_t kind;
  float strokeWidth;
  float offsetX;
  float offsetY;
  float xMin;
  float yMin;
  float xMax;
  float yMax;
  // Hint values 1 to 4: horizontal position, vertical position, horizontal
  // span, vertical span, in ems (see packed_hints.h).
  float hintValues[4];
  std::uint32_t hintWord;  // bit 0: horizontal hint present; bit 1: vertical

  OutlineElement* elements() {
    return reinterpret_cast<OutlineElement*>(reinterpret_cast<std::byte*>(this) + elementOffset);
  }
  const OutlineElement* elements() const {
    return reinterpret_cast<const OutlineElement*>(reinterpret_cast<const std::byte*>(this) + elementOffset);
  }
};
static_assert(sizeof(PreparedOutline) == 80, "the header is 80 bytes");
static_assert(offsetof(PreparedOutline, scale) == 20 && offsetof(PreparedOutline, kind) == 28 &&
                  offsetof(PreparedOutline, xMin) == 44 && offsetof(PreparedOutline, hintValues) == 60 &&
                  offsetof(PreparedOutline, hintWord) == 76,
              "header offsets as the block layout gives them");

inline constexpr std::uint32_t kPreparedOutlineHeaderSize = sizeof(PreparedOutline);

// A new prepared outline of pathData, owned by the caller and released whole
// (releasePreparedOutline or Vxgc::systemFree); context is not read. Null for
// null path data, for a negative element count, for a count whose block size
// does not fit 32 bits, and for elements missing while the count is not 0.
// Element types are copied without validation; coordinates of 32768 units or
// more do not fit 16.16 and map to wrapped values.
PreparedOutline* prepareOutline(CoreContext* context, const SADFPathData* pathData);

}  // namespace quillet
