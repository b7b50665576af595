// player/display/direct_composite.h: the question the planning walk
// (SObject::planDirectComposite) asks before a stage rectangle renders onto
// a GPU canvas: can an object be drawn straight onto the GPU target with its
// blend mode and colour transform? The GPU canvas's compositor answers it
// for the render pass; tests answer it themselves.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"

class IGPUCompositing;
class SObject;

class DirectCompositeVisitor {
 public:
  virtual ~DirectCompositeVisitor() = default;
  // Whether the object can be composited directly with the blend mode and
  // the colour transform it would be drawn with.
  [[nodiscard]] virtual bool canDrawDirect(SObject& object, std::int32_t blendMode,
                                           const ColorTransform& transform) = 0;
};

// The GPU canvas decides: its compositor must blend the mode with the
// transform (fades only, a few modes).
class GpuDirectCompositeVisitor final : public DirectCompositeVisitor {
 public:
  explicit GpuDirectCompositeVisitor(IGPUCompositing& compositor) : m_compositor(&compositor) {}
  [[nodiscard]] bool canDrawDirect(SObject& object, std::int32_t blendMode, const ColorTransform& transform) override;

 private:
  IGPUCompositing* m_compositor;
};
