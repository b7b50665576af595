// render/gpu/canvas.cpp: the canvas lock protocol and clearing.
#include "render/gpu/canvas.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "gc/vmpi_spin_lock.h"
#include "render/bitmap/sbitmap_core.h"
#include "render/gpu/render_view.h"

namespace {

// One lock for the counts and rectangles of every canvas in the process.
vmpi_spin_lock_t& canvasLockCountsSpinLock() {
  // A function-local static is constructed on first use, so canvases created during static
  // initialisation find it ready.
  static vmpi_spin_lock_t lock;
  return lock;
}

// Releases on every return path. Canvas::lock and Canvas::unlock call lockPixels and unlockPixels
// while holding it, so those run under the process-wide lock.
class CanvasSpinLockGuard {
 public:
  CanvasSpinLockGuard() { vmpiLockAcquire(&canvasLockCountsSpinLock()); }
  ~CanvasSpinLockGuard() { vmpiLockRelease(&canvasLockCountsSpinLock()); }
  CanvasSpinLockGuard(const CanvasSpinLockGuard&) = delete;
  CanvasSpinLockGuard& operator=(const CanvasSpinLockGuard&) = delete;
};

// Relaxed order is enough in the constructor: ids need only differ, and they order no other data.
std::atomic<std::int32_t> canvasNextId{0};

}  // namespace

std::int32_t canvasBitsPerPixel(std::int32_t format) {
  static constexpr std::int32_t kBits[11] = {1, 2, 4, 8, 16, 16, 24, 32, 32, 32, 32};
  // Unknown formats give 0, which clearRect treats as not clearable.
  return format >= 0 && format <= 10 ? kBits[format] : 0;
}

Canvas::Canvas(RenderView* view, std::int32_t width, std::int32_t height, std::int32_t pixelFormat,
               std::uint32_t flags)
    : id(canvasNextId.fetch_add(1, std::memory_order_relaxed)),
      height(height),
      width(width),
      pixelFormat(pixelFormat),
      view(view),
      player(view != nullptr ? view->renderPlayer() : nullptr),
      flags(flags) {}

Canvas::~Canvas() { delete counterItem; }

std::uint64_t Canvas::getByteSize() const {
  // Negative dimensions count as 0, and widening before the multiplication keeps large products
  // from overflowing 32 bits.
  return static_cast<std::uint64_t>(std::max(rowBytes, 0)) * static_cast<std::uint64_t>(std::max(height, 0));
}

bool Canvas::lock(const SRECT* rect) {
  CanvasSpinLockGuard guard;
  // A nested lock ignores its rect: lockedRect stays as the outermost lock set it.
  if (lockCount != 0) {
    ++lockCount;
    return true;
  }
  if (rect != nullptr) {
    // Clipped to the canvas: columns 90..150 on a width of 100 become 90..100.
    lockedRect = {std::max(rect->xmin, 0), std::min(rect->xmax, width), std::max(rect->ymin, 0),
                  std::min(rect->ymax, height)};
  } else {
    lockedRect = {0, width, 0, height};
  }
  const bool hasArea = lockedRect.xmin < lockedRect.xmax && lockedRect.ymin < lockedRect.ymax;
  // On failure the count stays 0, so a failed lock must not be paired with unlock.
  if (!hasArea || !lockPixels()) return false;
  lockCount = 1;
  return true;
}

bool Canvas::unlock(bool changed) {
  CanvasSpinLockGuard guard;
  if (lockCount <= 0) return false;
  // Only the outermost unlock releases the pixels, and only its changed value is passed on.
  if (--lockCount == 0) unlockPixels(changed);
  return true;
}

std::uint8_t* Canvas::getBaseAddress() {
  CanvasSpinLockGuard guard;
  // The address is handed out only while a lock is held; otherwise the result is null.
  return lockCount >= 1 ? pixels : nullptr;
}

bool Canvas::getBitmapInfo(SBitmapCore& bitmap) {
  if (!lock(nullptr)) return false;
  std::uint8_t* base = getBaseAddress();
  std::int32_t stride = rowBytes;
  // Presents the rows top first by starting at the last stored row and stepping backwards: height
  // 4 and stride 100 give base + 300 and stride -100.
  if (isBottomUp() && base != nullptr) {
    base += std::ptrdiff_t(height - 1) * stride;
    stride = -stride;
  }
  bitmap.m_baseAddr = base;
  bitmap.m_format = pixelFormat == kCanvasRgb555 || pixelFormat == kCanvasRgb565 ? kBitmapRgb555 : kBitmapArgb32;
  bitmap.m_rowBytes = stride;
  unlock(false);
  return true;
}

void Canvas::clearRect(const SRECT* rect) {
  if (!lock(rect)) return;
  const std::int32_t bits = canvasBitsPerPixel(pixelFormat);
  std::uint8_t* base = getBaseAddress();
  // Pixels smaller than a byte can't be cleared by whole bytes. The lock is already held here, so
  // this exit must release it.
  if (bits < 8 || base == nullptr) {
    unlock(false);
    return;
  }
  SRECT area = lockedRect;
  // Under a nested lock lockedRect may be larger than rect, so the two are intersected again.
  if (rect != nullptr) rectIntersect(lockedRect, *rect, area);
  if (!rectIsEmpty(area) && area.xmin < area.xmax) {
    std::int32_t top = area.ymin;
    std::int32_t bottom = area.ymax;
    if (isBottomUp()) {
      // Rows are mirrored into storage order: with height 100, rows 10..30 are stored at 70..90.
      top = height - area.ymax;
      bottom = height - area.ymin;
    }
    const std::int32_t bytesPerPixel = bits / 8;
    const std::size_t rowLength = std::size_t(area.xmax - area.xmin) * bytesPerPixel;
    for (std::int32_t y = top; y < bottom; ++y) {
      // Cleared row by row, leaving the bytes outside the area untouched; the offsets are widened
      // before multiplying.
      std::memset(base + std::ptrdiff_t(y) * rowBytes + std::ptrdiff_t(area.xmin) * bytesPerPixel, 0, rowLength);
    }
  }
  unlock(false);
}
