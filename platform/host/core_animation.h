// platform/host/core_animation.h: the host's stand-in for the phone's layers:
// a CALayer that shows an image as its contents and asks its delegate to
// redraw when marked, and the CAEAGLLayer whose drawable backs a GL
// renderbuffer (eagl_context.h). Headless: what a layer shows is kept in it
// (its contents image, or, when asked for, the last presented frame of a GL
// layer) for snapshots and tests. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host/affine_transform.h"
#include "platform/host/core_graphics.h"

class CALayer;

// The stage view's side of a layer: redraws it when it was marked.
class CALayerDelegate {
 public:
  virtual void displayLayer(CALayer* layer) = 0;

 protected:
  ~CALayerDelegate() = default;
};

class CALayer {
 public:
  CALayer() = default;
  virtual ~CALayer();
  CALayer(const CALayer&) = delete;
  CALayer& operator=(const CALayer&) = delete;

  // Marks the layer for redrawing. The host has no display cycle to wait
  // for, so the delegate redraws it at once.
  void setNeedsDisplay();
  // Retains the new image and releases the old one.
  void setContents(CGImageRef image);
  [[nodiscard]] CGImageRef contents() const { return m_contents; }

  CALayerDelegate* delegate = nullptr;
  bool opaque = false;
  // Geometry in the owning view's points: the layer's own bounds, where its
  // centre sits in the view, and the transform about that centre.
  CGRect bounds{};
  CGPoint position{};
  CATransform3D transform = CATransform3DIdentity;
  std::int32_t displayCount = 0;  // redraws so far

 private:
  CGImageRef m_contents = nullptr;
};

// Drawable properties of a GL layer.
enum class EAGLColorFormat { kRGBA8, kRGB565 };

class CAEAGLLayer : public CALayer {
 public:
  CAEAGLLayer() : CAEAGLLayer(0, 0) {}
  CAEAGLLayer(std::int32_t width, std::int32_t height) : drawableWidth(width), drawableHeight(height) {}

  // Size of the renderbuffer storage made from this layer, in pixels.
  std::int32_t drawableWidth;
  std::int32_t drawableHeight;
  bool retainedBacking = false;
  EAGLColorFormat colorFormat = EAGLColorFormat::kRGBA8;

  // Whether presenting reads the frame back into presentedPixels. The host
  // has no screen a GL layer shows on, so by default a present only submits
  // the frame; a reader of the frames (a test, a benchmark's check) turns
  // this on before the present it wants to see.
  bool keepsPresentedPixels = false;
  // The frame shown by the last present while keepsPresentedPixels was on:
  // words 0xAARRGGBB, top row first, drawableWidth by drawableHeight; empty
  // before such a present and after a present without it.
  std::vector<std::uint32_t> presentedPixels;
  std::int32_t presentCount = 0;
};

// Groups layer changes. The host applies every change at once and animates
// nothing, so a transaction and its actions switch have nothing to do.
class CATransaction {
 public:
  static void begin() {}
  static void commit() {}
  static void setDisableActions(bool /*disable*/) {}
};
