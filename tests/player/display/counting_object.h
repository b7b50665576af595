// tests/player/display/counting_object.h: a display object that counts how
// often it is drawn itself (to tell a draw from a cache from a new render).
#pragma once

#include "player/display/s_object.h"

namespace display_test {

class CountingObject : public SObject {
 public:
  using SObject::SObject;
  void render(RRasterizer& raster, RenderTransform& t, RColor* clip, const Scale9Mapping* scale9) override {
    ++draws;
    SObject::render(raster, t, clip, scale9);
  }
  int draws = 0;
};

}  // namespace display_test
