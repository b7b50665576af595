// render/gpu/display_context.cpp: target selection and the letterbox.
#include "render/gpu/display_context.h"

#include "render/gpu/render_view.h"

bool DisplayContext::sizeDiffers(std::int32_t newWidth, std::int32_t newHeight) {
  Canvas* back = getBackCanvas();
  // Having no back canvas counts as a different size, whatever size is asked for.
  if (back == nullptr) return true;
  return back->width != newWidth || back->height != newHeight;
}

std::int32_t DisplayContext::computeViewport(SRECT& content, SRECT& viewRect, SRECT* borders,
                                             std::int32_t* screenWidth, std::int32_t* screenHeight) {
  const auto writeScreen = [&](std::int32_t w, std::int32_t h) {
    if (screenWidth != nullptr) *screenWidth = w;
    if (screenHeight != nullptr) *screenHeight = h;
  };
  if (view == nullptr || !view->isFullScreen()) {
    Canvas* back = getBackCanvas();
    const std::int32_t w = back != nullptr ? back->width : 0;
    const std::int32_t h = back != nullptr ? back->height : 0;
    // SRECT lists xmin, xmax, ymin, ymax, so this is the rectangle from (0, 0) to (w, h).
    content = viewRect = {0, w, 0, h};
    writeScreen(w, h);
    return 0;
  }
  std::int32_t W = 0;
  std::int32_t H = 0;
  view->getMainScreenSize(W, H);
  writeScreen(W, H);
  SRECT source;
  rectSetEmpty(source);
  if (RenderPlayer* player = view->renderPlayer()) source = player->fullScreenSourceRect();
  if (rectIsEmpty(source)) {
    content = viewRect = {0, W, 0, H};
    return 0;
  }
  const std::int32_t w = wrapSub(source.xmax, source.xmin);
  const std::int32_t h = wrapSub(source.ymax, source.ymin);
  if (w <= 0 || h <= 0) {
    // A source of no area (or a negative one) has no aspect to keep, and its
    // scale would overflow the letterbox: the view shows the whole screen.
    content = viewRect = {0, W, 0, H};
    return 0;
  }
  content = {0, w, 0, h};
  // The smaller scale wins so that the whole source fits. A 400 by 300 source on a 1024 by 600
  // screen gives sx = 2.56 and sy = 2, so the picture is 800 wide, left is 112 and viewRect is
  // {112, 912, 0, 600}, with bands at 0-112 and 912-1024.
  const float sx = static_cast<float>(W) / static_cast<float>(w);
  const float sy = static_cast<float>(H) / static_cast<float>(h);
  const bool tall = sx < sy;  // bands above and below
  if (tall) {
    const std::int32_t scaled = roundToInt32(sx * static_cast<float>(h));
    const std::int32_t top = (H - scaled) / 2;
    viewRect = {0, W, top, top + scaled};
  } else {
    const std::int32_t scaled = roundToInt32(static_cast<float>(w) * sy);
    // The division drops an odd pixel, which then falls to the band after the picture: 5 spare
    // columns split into 2 and 3.
    const std::int32_t left = (W - scaled) / 2;
    viewRect = {left, left + scaled, 0, H};
  }
  if (borders == nullptr) return 0;
  const auto notEmpty = [](const SRECT& r) { return r.xmin < r.xmax && r.ymin < r.ymax; };
  // Both bands start as copies of viewRect, which already spans the screen on the other axis, so
  // only the banded axis needs new edges.
  SRECT before = viewRect;
  SRECT after = viewRect;
  if (tall) {
    before.ymin = 0;
    before.ymax = viewRect.ymin;
    after.ymin = viewRect.ymax;
    after.ymax = H;
  } else {
    before.xmin = 0;
    before.xmax = viewRect.xmin;
    after.xmin = viewRect.xmax;
    after.xmax = W;
  }
  std::int32_t count = 0;
  if (notEmpty(before)) borders[count++] = before;
  // Written before it is tested, so borders needs room for two rectangles even when fewer are
  // reported, and entries at or beyond the returned count mean nothing.
  borders[count] = after;
  if (notEmpty(after)) ++count;
  return count;
}

// Nothing reaches the GPU here; the request waits until applyTarget compares it with the applied
// copy.
void DisplayContext::setTarget(IGPUCompositing* newTarget, std::int32_t newMode, const SRECT* newClip) {
  target = newTarget;
  mode = newMode;
  clipValid = newClip != nullptr;
  if (newClip != nullptr) clip = *newClip;
}

void DisplayContext::applyTarget(bool force) {
  // With the clip off, the rectangle is a leftover from an earlier request, so a difference there
  // must not cause another beginRender.
  const bool clipsAgree = !clipValid || (clip.xmin == appliedClip.xmin && clip.xmax == appliedClip.xmax &&
                                         clip.ymin == appliedClip.ymin && clip.ymax == appliedClip.ymax);
  if (!force && target == appliedTarget && clipValid == appliedClipValid && mode == appliedMode && clipsAgree) {
    return;
  }
  appliedTarget = target;
  appliedClip = clip;
  appliedMode = mode;
  appliedClipValid = clipValid;
  // A null target is recorded as applied without a call, so the next real target differs from it
  // and gets its beginRender.
  if (target != nullptr) target->beginRender(mode, clipValid ? &clip : nullptr);
}
