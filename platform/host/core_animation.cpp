// platform/host/core_animation.cpp: layer contents and redraw requests.
#include "platform/host/core_animation.h"

// Owns one reference to the contents image; retaining before releasing keeps an image alive when
// it is set again.
CALayer::~CALayer() { CGImageRelease(m_contents); }

void CALayer::setNeedsDisplay() {
  ++displayCount;
  if (delegate != nullptr) delegate->displayLayer(this);
}

void CALayer::setContents(CGImageRef image) {
  CGImageRetain(image);
  CGImageRelease(m_contents);
  m_contents = image;
}
