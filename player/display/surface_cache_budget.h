// player/display/surface_cache_budget.h: the bytes the canvases of cached
// surfaces may hold together in one player. A few hundred bytes of content
// can ask for caches of any size, nested without end; past the budget a
// cache is drawn directly, as one too large for a bitmap is.
#pragma once

#include <cstdint>

// Object and filter canvases at their allocated sizes, as the player's
// bitmap cache counts them (kinds kCacheKindSurfaceAlternate and
// kCacheKindSurface).
inline constexpr std::uint64_t kSurfaceCacheBudgetBytes = std::uint64_t(128) << 20;
