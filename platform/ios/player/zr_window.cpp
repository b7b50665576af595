// platform/ios/player/zr_window.cpp: the platform window's bounds, activation,
// visibility and two-step close.
#include "platform/ios/player/zr_window.h"

#include "api/events/event_dispatcher_object.h"
#include "gc/arm_numeric.h"
#include "gc/gc.h"
#include "platform/host/run_loop.h"
#include "platform/ios/player/zr_player.h"
#include "platform/ios/player/zr_stage_view_link.h"
#include "platform/ios/player/zr_view_client.h"
#include "player/core/player_entry_guard.h"
#include "player/core/player_view.h"
#include "player/core/player_dud_core.h"
#include "player/display/display_list.h"

ZRWindow::ZRWindow(ZRPlayer* player, coreplayer::View* view, RunLoop* runLoop)
    : Window(player, view, 0), m_runLoop(runLoop), m_idleClose(std::make_shared<IdleClose>()) {
  // The plain back pointer lives in a shared object so that a posted close can outlast the window.
  m_idleClose->window = this;
}

ZRWindow::~ZRWindow() {
  // A close still waiting in the run loop keeps its IdleClose alive, finds null here and does
  // nothing.
  if (m_idleClose != nullptr) m_idleClose->window = nullptr;
  m_idleClose.reset();
  m_closed = m_closePending = m_visibilityLocked = false;
  m_stageView = nullptr;
}

void ZRWindow::close() {
  if (m_closed || m_closePending) return;
  // Set before the close is run or posted, so further calls return early and "closing" is not sent
  // twice from here.
  m_closePending = true;
  // During system exit, or without a run loop, a posted task might not get its turn, so the close
  // runs at once.
  if (m_inSystemExit || m_runLoop == nullptr) {
    m_idleClose->close();
    return;
  }
  std::shared_ptr<IdleClose> idle = m_idleClose;
  m_runLoop->post([idle] { idle->close(); });
}

void ZRWindow::IdleClose::close() {
  ZRWindow* target = window;
  if (target == nullptr) return;
  // Keeps the window alive while its events run script.
  target->incrementRef();
  static_cast<void>(PlayerEntryGuard::run(target->player(), [target] {
    // This "closing" cannot be cancelled and its result is ignored; only mayClose lets script
    // refuse.
    static_cast<void>(target->dispatchToScript("closing", false));
    target->closed();
  }));
  target->decrementRef();
}

void ZRWindow::closed() {
  // Set before script and the callback run, so a close() call from either returns at once.
  m_closed = true;
  static_cast<void>(dispatchToScript("close", false));
  if (m_closeCallback) m_closeCallback(*this);
  if (CorePlayer* p = player()) p->m_gc->collect();
}

// A true result from the dispatch counts as a refusal. Without a script object, or with one that
// cannot dispatch events, the window may close.
bool ZRWindow::mayClose() { return scriptObject() == nullptr || !dispatchToScript("closing", true); }

bool ZRWindow::dispatchToScript(const char* type, bool cancelable) {
  auto* target = dynamic_cast<zemplar::EventDispatcherObject*>(scriptObject());
  if (target == nullptr) return false;
  return target->dispatchSimpleEvent(target->playerCore()->internConstantString(type), false, cancelable);
}

void ZRWindow::activateAndShow() {
  if (m_closed || m_closePending || m_stageView == nullptr) return;
  m_stageView->makeWindowKeyAndVisible();
}

bool ZRWindow::isKeyWindow() { return m_stageView != nullptr && m_stageView->isWindowKey(); }

void ZRWindow::getBounds(SRECT& out) {
  double width = 0, height = 0;
  if (m_stageView != nullptr) m_stageView->applicationFrameSize(width, height);
  out = {0, vmpi::armToInt32(width), 0, vmpi::armToInt32(height)};
}

void ZRWindow::attachStageView(void* platformView) {
  // A void pointer loses its type, so the caller must pass one converted from ZRStageViewLink*,
  // not from a derived class pointer.
  m_stageView = static_cast<ZRStageViewLink*>(platformView);
  coreplayer::View* coreView = view();
  if (coreView == nullptr || m_stageView == nullptr) return;
  double width = 0, height = 0;
  m_stageView->contentSize(width, height);
  // The client gets no player, so its createDisplayContext returns null for hardware contexts and
  // can make only memory ones.
  auto* client = new ZRViewClient(coreView, nullptr, dynamic_cast<DisplayList*>(coreView->displayList()),
                                  vmpi::armToInt32(width), vmpi::armToInt32(height));
  // The link is set before the view receives the client, so the view never sees one that answers
  // from its fallback size.
  client->setStageView(m_stageView);
  coreView->setClient(client);
}

void ZRWindow::initialise(const coreplayer::WindowInitOptions& options) {
  // Assigns only the options base of the window, leaving its other state untouched.
  static_cast<coreplayer::WindowInitOptions&>(*this) = options;
  setVisible(true);
}

void ZRWindow::load(const char* url) {
  CorePlayer* p = player();
  if (p == nullptr) return;
  static_cast<void>(p->openRootMovie(url, 1));
  p->m_automaticQuality = false;
}

void ZRWindow::show() {
  // While visibility is locked, show and hide are ignored, not remembered for later.
  if (!m_visibilityLocked) setVisible(true);
}

void ZRWindow::hide() {
  if (!m_visibilityLocked) setVisible(false);
}
