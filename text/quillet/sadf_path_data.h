// text/quillet/sadf_path_data.h: the outline of one glyph as the glyph path
// hands it to the distance-field core: contours of moves, lines and quadratic
// curves in an em square of 1024 units, y up, with the glyph's bounds and its
// packed alignment-zone words. The builders that fill it from SWF fonts and
// from the font engine live with the path object, not here.
#pragma once
#include <cstdint>

namespace quillet {

// One step of an outline: 20 bytes, the layout the prepared outline copies.
struct SADFPathElement {
  std::int32_t type;  // 0 move to, 1 line to, 2 quadratic curve to
  float x;            // end point, em units
  float y;
  float cx;  // control point; meaningful for type 2 only
  float cy;
};
static_assert(sizeof(SADFPathElement) == 20, "path elements are 20 bytes");

// The path data record. Allocated zero-filled with Vxgc::systemAlloc; the
// element array is a separate systemAlloc block of elementCount elements.
// Both are released with Vxgc::systemFree by whoever owns them.
struct SADFPathData {
  std::int32_t kind;    // 0 filled outline, 1 stroked centre line
  float strokeWidth;    // width of a stroked centre line, em units
  float xMin;           // bounds of the outline, em units, y up
  float yMin;
  float xMax;
  float yMax;
  float emSize;                // units per em (1024.0 for glyph paths)
  std::uint32_t code;          // the glyph's character code
  std::int32_t contourCount;   // number of move elements
  std::int32_t elementCount;   // number of elements in `elements`
  SADFPathElement* elements;   // elementCount elements (may be null when 0)
  std::uint32_t zoneWord0;     // packed hint values 1 (low half) and 2 (high half)
  std::uint32_t zoneWord1;     // packed hint values 3 (low half) and 4 (high half)
  std::uint32_t zoneMask;      // the hint word; 0: the glyph has no alignment zones
};

}  // namespace quillet
