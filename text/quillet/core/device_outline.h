// text/quillet/core/device_outline.h: a prepared outline mapped into device
// pixels through the render parameters' matrix, hinted when they ask for
// outline hinting, with every quadratic curve flattened into lines for an
// error of about a tenth of a pixel. One block per render, header and
// elements together, released whole (releaseDeviceOutline) or kept in the
// caller's frame (DeviceOutlineStore); the distance stages read it and
// nothing else keeps it.
#pragma once
#include <cstdint>

#include "text/quillet/core/system_block.h"

namespace quillet {

struct CoreContext;
struct PreparedOutline;
struct RenderParams;

// One element in 16.16 device pixels, the 20-byte layout of outline elements.
struct DeviceElement {
  std::int32_t type;  // 0 move to, 1 line to, 2 quadratic curve to (before flattening)
  std::int32_t x;     // end point
  std::int32_t y;
  std::int32_t cx;  // control point of a curve
  std::int32_t cy;
};
static_assert(sizeof(DeviceElement) == 20, "elements are five 32-bit fields");

inline constexpr std::int32_t kStrokedCentreLine = 1;  // outline kind

// Outlines of more elements are drawn unhinted. Both hinters compare
// stems, contours and edges pairwise (work grows with the square of the
// elements: 450,000 took 42 seconds, and the render holds the glyph lock);
// at this size the worst outline takes tens of milliseconds, while the most
// complex glyphs of real fonts have a few thousand elements at most.
inline constexpr std::int32_t kMaxHintedElements = 4096;

struct DeviceOutline {
  std::int32_t kind;         // 1: stroked centre line; anything else filled
  std::int32_t strokeWidth;  // 16.16 device pixels after the matrix and snapping; 0 when filled
  std::int32_t count;
  DeviceElement* elements;  // directly behind the header

  // Moves and lines only, plus elements of unknown types copied as they
  // came (every stage ignores them). Control fields are 0.
};

// The device outline of outline under params, owned by the caller; null when
// a hinting stage refuses the outline or the flattened form would hold more
// than 2^31 - 1 elements. Hinting is skipped above kMaxHintedElements.
// outline must be a whole prepared outline (its magic checked by the
// caller). A heap abort during the call unwinds through it without leaking
// its working arrays.
DeviceOutline* buildDeviceOutline(CoreContext* context, const PreparedOutline* outline, const RenderParams& params);

// Room for one device outline in the caller's frame: up to about 200
// elements (a small glyph's, curves flattened) it takes no allocation.
using DeviceOutlineStore = ScratchBlock<4096>;

// The same device outline built into store, which owns it (never released
// with releaseDeviceOutline); null in the same cases, and when store cannot
// have the room.
DeviceOutline* buildDeviceOutline(CoreContext* context, const PreparedOutline* outline, const RenderParams& params,
                                  DeviceOutlineStore& store);

}  // namespace quillet
