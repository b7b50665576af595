// player/display/render_transform.cpp: copying and freeing a render
// transform's layer records.
#include "player/display/render_transform.h"

#include <algorithm>

#include "gc/system_alloc.h"

void RenderTransform::copyFrom(const RenderTransform& source) {
  // Self-copy would null each transforms entry before reading it, losing the records.
  if (this == &source) return;
  matrix = source.matrix;
  colorTransform = source.colorTransform;
  // Read before the count is overwritten: going from 5 layers to 2, the tail loop clears entries 2
  // to 4.
  const std::int32_t oldCount = layers.count;
  const std::int32_t count = std::min<std::int32_t>(source.layers.count, ClipLayerList::kMaxLevels);
  layers.count = std::uint8_t(count);
  layers.start = source.layers.start;
  for (std::int32_t i = 0; i < count; ++i) {
    layers.ids[i] = source.layers.ids[i];
    layers.blendModes[i] = source.layers.blendModes[i];
    layers.shaders[i] = source.layers.shaders[i];
    layers.transforms[i] = nullptr;
    if (const LayerTransform* from = source.layers.transforms[i]) {
      // Zeroed memory leaves table null and only transform is copied, so the copy never shares a
      // table that freeLayerRecords would then free twice.
      auto* record = static_cast<LayerTransform*>(Vxgc::systemAlloc(sizeof(LayerTransform), Vxgc::kZero));
      record->transform = from->transform;
      layers.transforms[i] = record;
    }
  }
  for (std::int32_t i = count; i < std::max(oldCount, count); ++i) {
    layers.ids[i] = 0;
    layers.blendModes[i] = 0;
    layers.transforms[i] = nullptr;
    layers.shaders[i] = nullptr;
  }
}

void RenderTransform::freeLayerRecords() {
  // Walks every slot, not just those below count; nulling each freed pointer lets a second call
  // find nothing to free.
  for (LayerTransform*& record : layers.transforms) {
    if (record == nullptr) continue;
    Vxgc::systemFree(record->table);
    Vxgc::systemFree(record);
    record = nullptr;
  }
}
