// player/display/swept_raster_release.h: frees the rasteriser of a stage
// that a collector sweep took. The stage's objects are finalised in the same
// sweep, in no fixed order, and their fills still name the rasteriser (and
// its host's gradient-ramp cache) when they go; so the two are handed to a
// one-shot collector callback that deletes them, and itself, once the sweep
// has run every finaliser.
#pragma once

#include <memory>

#include "gc/gc_roots.h"

class PlayerRasterHost;
class RRasterizer;

class SweptRasterRelease final : public Vxgc::GCCallback {
 public:
  // Takes both; registers with the collector that is sweeping.
  static void defer(Vxgc::GC* gc, std::unique_ptr<RRasterizer> raster, std::unique_ptr<PlayerRasterHost> host);
  ~SweptRasterRelease() override;

  void postsweep() override;

 private:
  SweptRasterRelease(Vxgc::GC* gc, std::unique_ptr<RRasterizer> raster, std::unique_ptr<PlayerRasterHost> host);

  std::unique_ptr<RRasterizer> m_raster;
  std::unique_ptr<PlayerRasterHost> m_host;
};
