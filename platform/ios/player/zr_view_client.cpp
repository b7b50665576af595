// platform/ios/player/zr_view_client.cpp: the platform view client and the
// display contexts it makes.
#include "platform/ios/player/zr_view_client.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

#include "gc/arm_numeric.h"
#include "platform/ios/player/text_edit_controller.h"
#include "platform/ios/player/zr_player.h"
#include "platform/ios/player/zr_stage_view.h"
#include "platform/ios/player/zr_stage_view_link.h"
#include "player/display/display_list.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "render/gpu/canvas.h"
#include "render/gpu/core_graphics_display_context.h"
#include "render/gpu/opengles_display_context.h"

// ---- the display context ----

ZRViewDisplayContext::ZRViewDisplayContext(std::unique_ptr<::DisplayContext> context, DisplayList* stage)
    : m_context(std::move(context)), m_stage(stage) {}

// The context is used here and throughout the class without a null check, so the constructor must
// be given a real one.
ZRViewDisplayContext::~ZRViewDisplayContext() { m_context->releaseResources(); }

bool ZRViewDisplayContext::isUsable() const {
  const Canvas* back = m_context->getBackCanvas();
  return back != nullptr && back->isValid();
}

// Reports 0 while there is no back canvas, as height does, so callers can ask before the resources
// exist.
std::int32_t ZRViewDisplayContext::width() const {
  const Canvas* back = m_context->getBackCanvas();
  return back != nullptr ? back->width : 0;
}

std::int32_t ZRViewDisplayContext::height() const {
  const Canvas* back = m_context->getBackCanvas();
  return back != nullptr ? back->height : 0;
}

bool ZRViewDisplayContext::hasSizeChanged(std::int32_t width, std::int32_t height) {
  return m_context->sizeDiffers(width, height);
}

// Resources are restored only after a successful resize, and a failure of either step returns
// false.
bool ZRViewDisplayContext::resize(std::int32_t width, std::int32_t height) {
  return m_context->resize(width, height) && m_context->restoreResources();
}

void ZRViewDisplayContext::renderArea(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  Canvas* back = m_context->getBackCanvas();
  // A failed beginRender returns without endRender; the two calls must stay paired.
  if (back == nullptr || !m_context->beginRender(1)) return;
  // Without a stage the initial background colour is used. The rectangle lists both x edges before
  // both y edges: an area at (10, 20) of 30 by 40 becomes {10, 40, 20, 60}.
  const std::uint32_t background = m_stage != nullptr ? m_stage->backgroundColor() : DisplayList::kInitialBackground;
  // The back canvas is opaque: the background shows at full alpha.
  canvasFillRect(back, {x, x + width, y, y + height}, background | 0xFF000000u);
  m_context->endRender();
}

Canvas* ZRViewDisplayContext::createCanvas(std::int32_t width, std::int32_t height, std::int32_t format,
                                           std::uint32_t flags) {
  return m_context->createCanvas(width, height, format, flags);
}

// ---- the client ----

ZRViewClient::ZRViewClient(coreplayer::View* view, RenderPlayer* player, DisplayList* stage, std::int32_t width,
                           std::int32_t height)
    : ViewClient(view), m_player(player), m_stage(stage), m_width(width), m_height(height) {}

ZRViewClient::~ZRViewClient() = default;

// Stores the link without owning it, so whoever destroys the stage view must first pass null or
// another link here.
void ZRViewClient::setStageView(ZRStageViewLink* stageView) {
  m_stageView = stageView;
  // The editors live on the stage view and observe the keyboard: the old
  // controller goes first, and none is made without a stage view to hold
  // its editors.
  m_textEditController.reset();
  // The cast gives null for a null link and for one that is not a ZRStageView. In both cases no
  // editor is made, and the forwarding methods below do nothing.
  auto* platformView = dynamic_cast<ZRStageView*>(stageView);
  if (coreplayer::View* v = view(); v != nullptr && platformView != nullptr)
    m_textEditController = std::make_unique<TextEditController>(platformView, v);
}

void ZRViewClient::onFocusEditText(bool focused) {
  if (m_textEditController != nullptr) m_textEditController->onFocusEditText(focused);
}

void ZRViewClient::onEditTextGlobalBoundsChanged(const SPOINT& topLeft, const SPOINT& bottomRight) {
  if (m_textEditController == nullptr) return;
  // Pixels to twips, saturating: the corners come from any transform.
  const auto twips = [](std::int32_t pixels) {
    // The product is formed in 64 bits and then clamped: 100 pixels become 2000 twips, while
    // 107374183 pixels would give 2147483660 and are held at INT32_MAX. Multiplying in 32 bits
    // would overflow before the clamp could act.
    return std::int32_t(std::clamp<std::int64_t>(std::int64_t(pixels) * 20, INT32_MIN, INT32_MAX));
  };
  // SRECT takes both x values first and then both y values, so the corners are interleaved rather
  // than passed one after the other.
  const SRECT bounds{twips(topLeft.x), twips(bottomRight.x), twips(topLeft.y), twips(bottomRight.y)};
  m_textEditController->onEditTextGlobalBoundsChanged(m_textEditController->focusedEditText(), bounds);
}

void ZRViewClient::onEditTextSelectionChanged(bool inEditText) {
  if (m_textEditController != nullptr) m_textEditController->onEditTextSelectionChanged(inEditText);
}

bool ZRViewClient::isKeyboardActive() {
  return m_textEditController != nullptr && m_textEditController->isKeyboardActive();
}

// Only records the size, which getContentSize reports when there is no stage view; nothing is
// resized or redrawn here.
void ZRViewClient::setSize(std::int32_t width, std::int32_t height) {
  m_width = width;
  m_height = height;
}

void ZRViewClient::setFullScreen(bool fullScreen, bool interactive) {
  // Compares with the stage view's own state when there is one, so a change made outside this
  // client is noticed. m_fullScreen keeps the last requested change and is what isFullScreen falls
  // back on without a stage view.
  if (fullScreen != isFullScreen()) {
    if (m_stageView != nullptr) m_stageView->setFullScreen(fullScreen);
    m_fullScreen = fullScreen;
  }
  m_interactive = interactive;
}

bool ZRViewClient::isFullScreen() { return m_stageView != nullptr ? m_stageView->isFullScreen() : m_fullScreen; }

namespace {

// Platform values by name; value 0 is "unknown".
constexpr const char* kOrientationNames[] = {"unknown", "default", "upsideDown", "rotatedRight", "rotatedLeft"};

}  // namespace

std::int32_t ZRViewClient::orientationValue(const char* name) {
  if (name == nullptr) return 0;
  // The index in the table is the platform value. The search skips entry 0, but the name "unknown"
  // still gives 0 through the final return. Matching is case-sensitive.
  for (std::int32_t value = 1; value < std::int32_t(std::size(kOrientationNames)); ++value)
    if (std::strcmp(name, kOrientationNames[value]) == 0) return value;
  return 0;
}

const char* ZRViewClient::orientationName(std::int32_t value) {
  // The two directions are not exact inverses: an unrecognised name becomes 0, but an out-of-range
  // value such as 5 reads back as "default", not "unknown". The check also keeps the table index
  // in bounds.
  if (value < 0 || value >= std::int32_t(std::size(kOrientationNames))) return "default";
  return kOrientationNames[value];
}

std::int32_t ZRViewClient::aspectRatioValue(const char* name) {
  return name != nullptr && std::strcmp(name, "landscape") == 0 ? 3 : 1;
}

const char* ZRViewClient::getOrientation() {
  return orientationName(m_stageView != nullptr ? m_stageView->orientation() : 1);
}

void ZRViewClient::setOrientation(const char* orientation) {
  // An unrecognised or null name is still passed on, as 0; it is not filtered out here.
  if (m_stageView != nullptr) m_stageView->setOrientation(orientationValue(orientation));
}

void ZRViewClient::setAspectRatio(const char* aspect) {
  // Aspect ratios share the orientation setter. "landscape" arrives as 3, the same number as
  // "rotatedRight", and everything else as 1, the same as "default", so the stage view cannot tell
  // the two requests apart.
  if (m_stageView != nullptr) m_stageView->setOrientation(aspectRatioValue(aspect));
}

const char* ZRViewClient::getDeviceOrientation() {
  return orientationName(m_stageView != nullptr ? m_stageView->deviceOrientation() : 1);
}

bool ZRViewClient::getAutoOrients() { return m_stageView != nullptr && m_stageView->autoOrients(); }

bool ZRViewClient::firstRequest() {
  const bool first = !m_firstRequestDone;
  m_firstRequestDone = true;
  return first;
}

void ZRViewClient::getContentSize(SRECT& out) {
  if (m_stageView == nullptr) {
    out = {0, m_width, 0, m_height};
    return;
  }
  double width = 0, height = 0;
  m_stageView->contentSize(width, height);
  // Fractions are dropped, not rounded: a width of 320.7 gives 320.
  out = {0, vmpi::armToInt32(width), 0, vmpi::armToInt32(height)};
}

// The rectangle is ignored; the stage view's layer is marked for redrawing as a whole.
void ZRViewClient::redraw(const SRECT&) {
  if (m_stageView != nullptr) m_stageView->setNeedsDisplay();
}

std::int32_t ZRViewClient::setRenderingActive(bool active) {
  m_renderingActive = active;
  return 1;
}

coreplayer::DisplayContext* ZRViewClient::createDisplayContext(std::int32_t kind, std::int32_t, std::int32_t,
                                                               std::int32_t, std::int32_t useWidth,
                                                               std::int32_t useHeight) {
  // Only the last two sizes are used; the render mode and the other width and height are ignored.
  // An empty or negative size gives null before anything is allocated.
  if (useWidth <= 0 || useHeight <= 0) return nullptr;
  std::unique_ptr<::DisplayContext> context;
  if (kind == coreplayer::kContextHardware) {
    // A hardware request without an EAGL context fails rather than falling back to a memory
    // context, so the caller has to ask again with another kind.
    if (m_player == nullptr || m_player->eaglContext() == nullptr) return nullptr;
    context = std::make_unique<OpenGLESDisplayContext>(this, useWidth, useHeight);
  } else {
    context = std::make_unique<ZRCoreGraphicsDisplayContext>(this, useWidth, useHeight, kCanvasArgb32Premultiplied);
  }
  // On failure the unique_ptr destroys the half-made context. On success the wrapper takes it
  // over, and the caller receives the wrapper as a plain pointer from new.
  if (!context->restoreResources()) return nullptr;
  return new ZRViewDisplayContext(std::move(context), m_stage);
}

Canvas* ZRViewClient::createCanvas(std::int32_t width, std::int32_t height, std::int32_t format,
                                   std::uint32_t flags) {
  // The local context serves only to make the canvas and is gone on return. kCanvasMemory is added
  // whatever flags the caller passes.
  ZRDisplayContext memory(this);
  return memory.createCanvas(width, height, format, flags | kCanvasMemory);
}

void ZRViewClient::getMainScreenSize(std::int32_t& width, std::int32_t& height) const {
  ::getMainScreenSize(width, height);
}
