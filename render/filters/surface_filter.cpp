// render/filters/surface_filter.cpp: the filters' allocation and the plain
// form of apply.
#include "render/filters/surface_filter.h"

#include "gc/system_alloc.h"
#include "render/filters/filter_support.h"
#include "render/gpu/canvas.h"

// Routes filter allocation through the system allocator and gives filters a simple way to apply
// themselves: applyPlain locks both canvases, then calls the class's applyToSurface with no extra
// canvas.
void* SurfaceFilter::operator new(std::size_t size) { return Vxgc::systemAlloc(size, 0); }

void SurfaceFilter::operator delete(void* p) { Vxgc::systemFree(p); }

bool SurfaceFilter::applyPlain(Canvas* source, const SRECT& sourceRect, Canvas* destination,
                               const SRECT& destinationRect, const SRECT& sourceBounds, const FilterScale& scale) {
  if (source == nullptr || destination == nullptr) return false;
  filter_support::ScopedLock sourceLock(source, &sourceRect);
  if (!sourceLock.locked()) return false;
  // If this lock fails, the return still releases the source's; on the way out the destination is
  // unlocked first.
  filter_support::ScopedLock destinationLock(destination, &destinationRect);
  if (!destinationLock.locked()) return false;
  const SRECT from = sourceRect, to = destinationRect;
  return applyToSurface(source, from, destination, to, sourceBounds, scale, nullptr, nullptr);
}
