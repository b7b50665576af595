// player/core/player_view.cpp: the view object and its output side: display
// context, rendering of dirty regions, flushing, canvases and the cursor.
#include "player/core/player_view.h"

#include "gc/gc.h"
#include "player/core/core_player.h"
#include "player/core/display_list_manager.h"
#include "player/core/settings_manager.h"

namespace coreplayer {

namespace {

bool viewHasArea(const SRECT& r) { return !rectIsEmpty(r) && r.xmax > r.xmin && r.ymax > r.ymin; }

}  // namespace

View::View(CorePlayer* player, CoreDisplayList* displayList)
    : m_player(player), m_displayList(displayList), m_client(new ViewClientEmpty(this)) {
  // The player gets the address of m_player, not a copy, so it can null the field when it goes
  // first. The destructor must hand back the same address before this memory is freed.
  if (m_player != nullptr) m_player->addReferrer(&m_player);
  if (m_displayList != nullptr) m_displayList.get()->setCoreView(this);
  rectSetEmpty(m_viewRect);
}

View::~View() {
  // A collector that is being destroyed finalises in no order, and a view
  // another replaced on its stage is not told when the stage goes: the
  // display list may be gone already, and is not read.
  if (Vxgc::GC::getGC(this)->isDestroying()) m_displayList = nullptr;
  // This runs while m_displayList is still set, because releasing the context also detaches it
  // from the list. With the list pointer cleared first, the list would keep a pointer to a deleted
  // context.
  releaseDisplayContext();
  // Another view may have taken over the list since, and its registration must survive, so the
  // back pointer is cleared only while it still names this view.
  if (m_displayList != nullptr && m_displayList.get()->coreView() == this) m_displayList.get()->setCoreView(nullptr);
  m_displayList = nullptr;
  if (m_player != nullptr) m_player->removeReferrer(&m_player);
  m_player = nullptr;
  delete m_client;
  m_client = nullptr;
}

void View::forgetDisplayList() {
  // The context is deleted directly instead of through releaseDisplayContext, which would call
  // back into the display list that is going away.
  delete m_displayContext;
  m_displayContext = nullptr;
  m_displayList = nullptr;
}

void View::setClient(ViewClient* client) {
  // Without this test, passing the current client again would delete it and then store the
  // dangling pointer.
  if (client == m_client) return;
  delete m_client;
  // A null argument becomes an empty client, so m_client stays non-null until the destructor and
  // the rendering code calls it without a check.
  m_client = client != nullptr ? client : new ViewClientEmpty(this);
}

// ---- rendering ----

void View::updateAndRender() {
  if (m_displayList != nullptr) m_displayList.get()->render();
  static_cast<void>(render());
}

bool View::render() {
  if (m_player == nullptr || m_displayList == nullptr || m_player->m_renderSuppressed != 0) return false;
  if (!m_client->skipRender()) {
    // Render listeners run before the dirty rectangles are collected, so what they change on the
    // stage can still be drawn in this pass. The waiters are cleared even when there is no script
    // engine to dispatch to.
    if (m_displayList.get()->hasRenderWaiters()) {
      if (m_player->scriptEngine() != nullptr) m_player->scriptEngine()->dispatchRender(*m_displayList.get());
      m_displayList.get()->clearRenderWaiters();
    }
    SRECT rects[4];
    const std::int32_t count = m_displayList.get()->collectPresentRects(rects);
    if (count > 0) {
      if (m_displayContext != nullptr && !m_displayContext->preservesContent()) m_displayList.get()->invalidateAll();
      bool drawn = false;
      for (std::int32_t i = 0; i < count; ++i) {
        m_player->m_qualityChanged = false;
        if (renderRect(&rects[i], false)) drawn = true;
        // The render may have lost the player (a heap abort) or the list.
        if (m_player == nullptr || m_displayList == nullptr) return false;
      }
      // Every rectangle is drawn with forceFull false, which leaves presenting to this line: three
      // dirty rectangles give three renderArea calls but one present, and none if nothing was
      // drawn.
      if (m_displayContext != nullptr && drawn) m_displayContext->present();
      m_displayList.get()->clearPresentRects();
    }
  }
  return m_client->prepareRender();
}

bool View::renderRect(const SRECT* rect, bool forceFull) {
  if (m_player == nullptr || m_displayList == nullptr) return false;
  if (forceFull && m_displayContext != nullptr && !m_displayContext->preservesContent())
    m_displayList.get()->invalidateAll();
  bool drawn = false;
  // This may create, replace or delete the context, so m_displayContext is tested only afterwards.
  // A context can exist while ready is false, for instance when the client is not ready; then
  // nothing is drawn, and the bitmap path is not taken either.
  const bool ready = prepareDisplayContext(true);
  if (m_displayContext != nullptr) {
    if (ready) {
      DisplaySurface* surface = m_displayContext->getSurface();
      // SRECT lists xmin, xmax, ymin, ymax, while renderArea takes an origin and a size. On an 800
      // by 600 surface, a rectangle spanning x 700 to 900 and y 100 to 200 is cut to x 700 to 800
      // and drawn as renderArea(700, 100, 100, 100).
      SRECT area = {0, surface->width(), 0, surface->height()};
      if (rect != nullptr) rectIntersect(*rect, area, area);
      if (viewHasArea(area)) {
        m_displayContext->renderArea(area.xmin, area.ymin, area.xmax - area.xmin, area.ymax - area.ymin);
        drawn = true;
      }
    }
  } else {
    m_client->presentBitmap(m_displayList.get()->presentationBitmap());
    drawn = true;
  }
  // A forced render presents at once, since no caller's loop is expected to do it; render() passes
  // false and presents after its last rectangle.
  if (forceFull && m_displayContext != nullptr) m_displayContext->present();
  static_cast<void>(m_player->checkCorruptContentQuit());
  return drawn;
}

void View::sizeToUse(const SRECT& bounds, std::int32_t& width, std::int32_t& height) {
  width = bounds.xmax - bounds.xmin;
  height = bounds.ymax - bounds.ymin;
  // In full screen the size comes from the main screen, so it can differ from the view bounds.
  // Both the size check and context creation use this method; if they measured differently, a
  // fresh context would look resized on the next pass.
  if (m_client->isFullScreen() && m_player != nullptr) m_player->getMainScreenSize(width, height);
}

bool View::prepareDisplayContext(bool invalidate) {
  if (m_player == nullptr || m_displayList == nullptr) return false;
  SRECT bounds = {0, 0, 0, 0};
  m_client->getViewBounds(bounds);
  bool attach = false;
  if (m_displayContext != nullptr) {
    if (!m_displayContext->getSurface()->isUsable()) {
      releaseDisplayContext();
    } else {
      // A view without area, such as a collapsed one, keeps its usable context as it is and counts
      // as ready, with no resize and no invalidation.
      if (!viewHasArea(bounds)) return true;
      std::int32_t width = 0, height = 0;
      sizeToUse(bounds, width, height);
      if (m_displayContext->hasSizeChanged(width, height)) {
        if (m_displayContext->resize(width, height)) {
          m_displayList.get()->invalidateAll();
          attach = true;
        } else {
          // A failed resize is not final: releasing the context makes the next block create a new
          // one at the wanted size in the same call.
          releaseDisplayContext();
        }
      }
    }
  }
  if (m_displayContext == nullptr) {
    DisplayContext* context = createDisplayContext(bounds);
    if (context == nullptr) return false;
    if (!context->getSurface()->isUsable()) {
      delete context;
      return false;
    }
    m_displayContext = context;
    attach = true;
  }
  // This comes before the client's readiness is asked, so a new or resized context is already
  // joined to the list when a later call finds the client ready.
  if (attach) attachDisplayContext();
  if (!m_client->isReadyToRender()) return false;
  if (invalidate) m_displayList.get()->invalidateAll();
  return m_client->canRender();
}

void View::attachDisplayContext() {
  m_displayList.get()->setDisplayContext(m_displayContext);
  // The list must know the context before the stage is fitted to the view, and the whole list is
  // invalidated after fitting because earlier dirty regions belong to the old size. Player and
  // list are used unchecked: prepareDisplayContext, the only caller, has tested both.
  m_player->fitStageToView(*this);
  m_displayList.get()->invalidateAll();
  m_displayList.get()->renderPendingArea();
}

DisplayContext* View::createDisplayContext(const SRECT& bounds) {
  if (!viewHasArea(bounds) || m_player == nullptr) return nullptr;
  std::int32_t mode = m_player->m_renderMode;
  // Mode 4 is handled as mode 3 from here on, and the client also receives 3. With
  // "safefullscreen" unset, mode 4 in a window therefore tries hardware and then software; with it
  // set, kindCount stays 1 and only software is tried.
  if (mode == 4) mode = 3;
  const bool fullScreen = m_client->isFullScreen();
  m_safeFullScreenOff = !m_player->settings().getBool("safefullscreen");
  std::int32_t useWidth = 0, useHeight = 0;
  sizeToUse(bounds, useWidth, useHeight);

  std::int32_t kinds[2] = {kContextSoftware, kContextSoftware};
  std::int32_t kindCount = 1;
  if (m_safeFullScreenOff && (mode == 3 || fullScreen)) {
    kinds[0] = kContextHardware;
    kindCount = 2;
  }
  for (std::int32_t i = 0; i < kindCount; ++i) {
    DisplayContext* context = m_client->createDisplayContext(kinds[i], mode, bounds.xmax - bounds.xmin,
                                                             bounds.ymax - bounds.ymin, useWidth, useHeight);
    if (context != nullptr) return context;
  }
  return nullptr;
}

void View::releaseDisplayContext() {
  if (m_displayContext == nullptr) return;
  delete m_displayContext;
  m_displayContext = nullptr;
  // The context is gone either way; without a list there is nobody left to tell.
  if (m_displayList == nullptr) return;
  m_displayList.get()->setDisplayContext(nullptr);
  m_displayList.get()->invalidateAll();
}

void View::flushDirty() {
  if (m_player == nullptr || m_displayList == nullptr) return;
  SRECT rects[4];
  const std::int32_t count = m_displayList.get()->collectPresentRects(rects);
  for (std::int32_t i = 0; i < count; ++i) {
    if (m_player->m_paused) {
      if (!m_player->m_qualityChanged) continue;
      m_player->m_qualityChanged = false;
    }
    m_client->redraw(rects[i]);
  }
  m_displayList.get()->clearPresentRects();
}

Canvas* View::createCanvas(std::int32_t width, std::int32_t height, std::int32_t format, std::uint32_t flags) {
  if (m_displayContext != nullptr) return m_displayContext->createCanvas(width, height, format, flags);
  if ((flags & 0x100) != 0) return m_client->createCanvas(width, height, format, flags);
  return nullptr;
}

// ---- cursor ----

std::int32_t View::updateCursor() {
  if (m_player == nullptr || m_displayList == nullptr) return m_cursorKind;
  CorePlayer& player = *m_player;
  std::int32_t kind = kCursorArrow;
  if (player.m_forcedCursor != 0) {
    kind = player.m_forcedCursor;
  } else {
    // The tracked object is looked up before the hidden-pointer test, and a hidden pointer wins
    // over a button unless the override is set.
    void* tracked = m_displayList.get()->trackedObject(player.getSwfVersion() >= 9);
    if (player.m_pointerHidden && !player.m_showPointerOverride) {
      kind = kCursorHidden;
    } else if (tracked != nullptr) {
      kind = m_displayList.get()->showsButtonCursor(tracked) ? kCursorHand : kCursorArrow;
      if (kind == kCursorHand) {
        // The property is read once per change of object.
        if (tracked != player.m_handCursorObject) {
          // The object and its answer are stored together as a cache, so repeated updates over one
          // button do not query the property again. A change made to the property meanwhile shows
          // only after another object has been tracked.
          player.m_handCursorObject = tracked;
          player.m_handCursorAnswer = m_displayList.get()->useHandCursor(tracked);
        }
        if (!player.m_handCursorAnswer) kind = kCursorArrow;
      }
    } else {
      kind = m_displayList.get()->hasStageDragArea() ? kCursorStageDrag : kCursorArrow;
    }
    // The text state is tested last and overrides what the tracking chose: a link always gives the
    // hand, and selectable text gives the text cursor except in full screen without interaction. A
    // forced cursor skips this step.
    const std::int32_t textState = m_displayList.get()->textCursorState();
    if (textState == kTextCursorLink) kind = kCursorHand;
    if (textState == kTextCursorSelectable)
      kind = m_client->isFullScreen() && !m_client->isFullScreenInteractive() ? kCursorArrow : kCursorText;
  }
  m_cursorKind = kind;
  return kind;
}

}  // namespace coreplayer
