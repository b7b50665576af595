// player/display/swept_raster_release.cpp: the deferred deletion of a swept
// stage's rasteriser and raster host.
#include "player/display/swept_raster_release.h"

#include "player/display/player_raster_host.h"
#include "render/raster/rasterizer.h"

void SweptRasterRelease::defer(Vxgc::GC* gc, std::unique_ptr<RRasterizer> raster,
                               std::unique_ptr<PlayerRasterHost> host) {
  // Linked into the collector's callbacks; deletes itself after the sweep.
  new SweptRasterRelease(gc, std::move(raster), std::move(host));
}

SweptRasterRelease::SweptRasterRelease(Vxgc::GC* gc, std::unique_ptr<RRasterizer> raster,
                                       std::unique_ptr<PlayerRasterHost> host)
    : Vxgc::GCCallback(gc), m_raster(std::move(raster)), m_host(std::move(host)) {}

SweptRasterRelease::~SweptRasterRelease() {
  // The rasteriser reads its host while it goes.
  m_raster.reset();
  m_host.reset();
}

void SweptRasterRelease::postsweep() {
  // The sweep's loop has already read the next callback: deleting this one
  // (which unlinks it) is safe.
  delete this;
}
