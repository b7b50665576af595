// render/filters/filter_support.h: what the filters share around their pixel
// loops: pixel rectangles (right and bottom edges exclusive; no area when a
// max does not exceed its min) with growth that saturates instead of
// wrapping, the rectangle difference, the nearest-even rounding of margins,
// the player's answers for a canvas (SWF version, size rule) and temporary
// canvases. Internal to the filter engine.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"

class Canvas;

namespace filter_support {

// Coordinates stay within +-kCoordinateLimit, so every width and height of a
// rectangle fits 32 bits.
inline constexpr std::int32_t kCoordinateLimit = 0x3FFFFFFF;

// Scaled blur amounts up to this blur nothing.
inline constexpr double kNoBlur = 1.00001;

[[nodiscard]] inline bool hasArea(const SRECT& r) { return r.xmin < r.xmax && r.ymin < r.ymax; }
[[nodiscard]] inline std::int32_t width(const SRECT& r) { return r.xmax - r.xmin; }
[[nodiscard]] inline std::int32_t height(const SRECT& r) { return r.ymax - r.ymin; }
[[nodiscard]] inline bool sameRect(const SRECT& a, const SRECT& b) {
  return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}
// A coordinate brought within the limit.
[[nodiscard]] std::int32_t saturate(std::int64_t v);
// Every coordinate brought within the limit (rectangles from callers, so
// that widths and heights cannot overflow).
[[nodiscard]] inline SRECT sanitize(const SRECT& r) {
  return {saturate(r.xmin), saturate(r.xmax), saturate(r.ymin), saturate(r.ymax)};
}
// The rectangle with its sides moved out by the amounts (negative amounts
// move them in), saturating.
[[nodiscard]] SRECT grow(const SRECT& r, std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);
[[nodiscard]] inline SRECT grow(const SRECT& r, std::int64_t x, std::int64_t y) { return grow(r, x, y, x, y); }
[[nodiscard]] inline SRECT offset(const SRECT& r, std::int64_t dx, std::int64_t dy) {
  return grow(r, -dx, -dy, dx, dy);
}
// The common part; without area when they do not meet.
[[nodiscard]] SRECT intersect(const SRECT& a, const SRECT& b);
// The whole canvas.
[[nodiscard]] SRECT canvasBounds(const Canvas& canvas);
// The parts of `from` outside `hole`: all of `from` when they do not meet,
// else up to four pieces (left and right of the hole over from's height,
// then above and below it between them). Returns how many were written.
std::int32_t subtract(const SRECT& from, const SRECT& hole, SRECT out[4]);

// Nearest integer, ties to even, saturated to 32 bits; NaN gives 0.
[[nodiscard]] std::int32_t roundNearestEven(double v);

// The SWF version of the canvas's player (10 without one).
[[nodiscard]] std::int32_t swfVersionOf(const Canvas& canvas);
// The canvas's player's size rule (the newest content's without one).
[[nodiscard]] bool sizeAllowed(const Canvas& canvas, std::int64_t width, std::int64_t height);
// A memory canvas for intermediate pixels, of the size and format, for the
// view of `like` (the flag 0x100 canvas of the filters); null when the
// player refuses the size or no pixels come. The caller deletes it.
[[nodiscard]] Canvas* createTemporaryCanvas(const Canvas& like, std::int32_t width, std::int32_t height,
                                            std::int32_t format);
// Cuts a rectangle of `from` and its image at `at` in `to` to both canvases
// (clipCopyRects without overflow for rectangles of any size); false when
// nothing is left.
bool clipCopy(const Canvas& from, SRECT& rect, const Canvas& to, SPOINT& at);
// copyPixels of a rectangle of `from` to a point of `to`, replacing (a
// plain copy between premultiplied canvases) or blending.
bool copyRect(Canvas* from, const SRECT& rect, Canvas* to, SPOINT at, bool replace);
// Whether the canvas stores 32-bit words (formats 7 and 8).
[[nodiscard]] bool isWordFormat(std::int32_t format);

// A canvas lock held for a scope.
class ScopedLock {
 public:
  ScopedLock(Canvas* canvas, const SRECT* rect);
  ~ScopedLock();
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;
  [[nodiscard]] bool locked() const { return m_canvas != nullptr; }

 private:
  Canvas* m_canvas;
};

}  // namespace filter_support
