// platform/ios/player/zr_player.cpp: construction, the input queue and the
// platform answers of ZRPlayer. Host commands, URLs and the system
// description are in zr_player_host.cpp.
#include "platform/ios/player/zr_player.h"

#include "older/older_model_factory.h"
#include "net/rtmp/connection/rtmp_connection_set.h"
#include "platform/ios/player/zr_stage_view_link.h"

#include <cassert>
#include <cstring>
#include <memory>

#include "gc/arm_numeric.h"
#include "gc/system_alloc.h"
#include "net/transport/security/policy_file_manager.h"
#include "net/transport/security/security_context_table.h"
#include "net/transport/discovery/platform_network_detector.h"
#include "platform/host/host_application.h"
#include "player/core/frame_clients.h"
#include "platform/host/run_loop.h"
#include "platform/ios/player/zr_globals.h"
#include "platform/ios/player/zr_player_timer_glue.h"
#include "player/core/display_list_manager.h"
#include "player/core/player_entry_guard.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "text/fields/rich_edit.h"
#include "text/quillet/player_glyph_hooks.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"

// Carries user input from its producers to the movie and answers the core's questions about this
// platform. Producers append heap-made records to a locked linked list, filtered by the current
// input mode; dispatchInputEvents later empties the list into the input view, oldest first. Play
// steps arrive either directly through requestPlay or as a task posted to the application's run
// loop, and both end in the timer glue. The supported input modes are written to the globals'
// shared capability word each time they are asked for. Shutdown stops the timers and closes the
// player, while the destructor frees what is still queued or owned.
const char* const ZRPlayer::kSupportedGestureNames[kSupportedGestureCount] = {
    "gestureZoom", "gesturePan", "gestureRotate", "gestureTwoFingerTap", "gesturePressAndTap", "gestureSwipe"};

// The payload pointers are null for kinds that carry none, so both deletes hold for every record.
ZRPlayer::_InputEvent::~_InputEvent() {
  delete touch;
  delete gesture;
}

// ---- construction ----

ZRPlayerOlderModel::ZRPlayerOlderModel() : m_olderModel(makeOlderScriptModel()) {}
ZRPlayerOlderModel::~ZRPlayerOlderModel() = default;

// The older model is the first base, so m_olderModel is already built when its pointer goes to
// CorePlayer, and it is destroyed after CorePlayer.
ZRPlayer::ZRPlayer(ZRGlobals& globals, Vxgc::GC* gc)
    : CorePlayer(*globals.core().m_asyncManager, gc, m_olderModel.get()), m_globals(globals) {
  assert(globals.core().m_asyncManager != nullptr && "the player joins acquired globals");
  // The stage view brings the OpenGL ES surface; without it nothing is drawn.
  m_renderMode = 1;
  // The result can be dropped: gesture mode 2 shares a bit with the supported 3. The call also
  // stores that 3 in the globals' capability word.
  static_cast<void>(setInputMode(kInputModeGesture));
  createSecurity();
  m_glyphHooks = std::make_unique<quillet::PlayerGlyphHooks>(*this);
  m_glyphTextHooks = m_glyphHooks.get();
  m_richEditFactory = std::make_unique<RichEditFactory>();
  m_textFieldFactory = m_richEditFactory.get();
  m_videoDecoderFactory = &m_videoFactory;
  m_timerGlue = std::make_unique<ZRPlayerTimerGlue>(*this);
  // The detector factory needs the application's run loop, so a player without an application gets
  // none.
  if (HostApplication* application = HostApplication::sharedApplication()) {
    m_networkDetectorFactory = std::make_unique<PlatformNetworkDetectorFactory>(application->runLoop());
    attachNetworkDetectorFactory(m_networkDetectorFactory.get());
  }
}

ZRPlayer::~ZRPlayer() {
  releaseNativeWindow();
  // Events still queued are freed here: the records own copies that nothing
  // else would free.
  while (_InputEvent* event = popInputEvent()) delete event;
  Vxgc::systemFreeIfSet(m_hostString);
  m_hostString = nullptr;
  stopFrameTimerThread();
  destroySecurity();
  // Glyph runs hold bitmaps the hooks gave them and call back to release
  // them: every run is emptied before the hooks go.
  forEachDisplayList(m_displayListManager, [](CoreDisplayList& list) {
    // A list that is not a DisplayList casts to null and is skipped, as is a stage without a root.
    auto* stage = dynamic_cast<DisplayList*>(&list);
    if (stage != nullptr && stage->root() != nullptr) stage->root()->freeRenderCacheTree(false);
  });
  // The CorePlayer base is destroyed after this class's members, so its plain pointers to them are
  // cleared before the owners go; otherwise it could be left holding dangling ones.
  m_glyphTextHooks = nullptr;
  m_glyphHooks.reset();
  m_textFieldFactory = nullptr;
  m_videoDecoderFactory = nullptr;
  m_richEditFactory.reset();
  attachNetworkDetectorFactory(nullptr);
  m_networkDetectorFactory.reset();
}

// ---- input queue ----

void ZRPlayer::appendInputEvent(_InputEvent* event) {
  CriticalSectionScope guard(m_inputLock);
  // Walking the address of each link, not the node, makes the empty list no special case: tail
  // then points at m_inputEvents itself. Each append walks the whole queue under the lock.
  _InputEvent** tail = &m_inputEvents;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = event;
}

void ZRPlayer::queueMouseEvent(std::int32_t kind, float x, float y) {
  assert(kind >= _InputEvent::kMouseDown && kind <= _InputEvent::kMouseMove && "a mouse kind");
  appendInputEvent(new _InputEvent(kind, x, y));
}

void ZRPlayer::queueKeyEvent(std::int32_t keyCode) {
  auto* event = new _InputEvent(_InputEvent::kKeyPress, 0, 0);
  event->key.keyCode = keyCode;
  appendInputEvent(event);
}

void ZRPlayer::queueTouchEvent(const TouchEventData& touch) {
  if (m_inputMode != kInputModeTouchPoint) return;
  auto* event = new _InputEvent(_InputEvent::kTouch, touch.x, touch.y);
  // The record owns a copy, so the caller's data may go as soon as this returns.
  event->touch = new TouchEventData(touch);
  appendInputEvent(event);
}

void ZRPlayer::queueGestureEvent(GestureEventData& gesture) {
  if (m_inputMode != kInputModeGesture) return;
  // Set before the copy below, so the queued record carries the mark as well as the caller's.
  if (gesture.phase != GestureEventData::kPhaseBegin && gesture.phase != GestureEventData::kPhaseAll)
    gesture.isContinuing = true;
  auto* event = new _InputEvent(_InputEvent::kGesture, float(gesture.x), float(gesture.y));
  event->gesture = new GestureEventData(gesture);
  appendInputEvent(event);
}

// The lock covers only the unlinking. The returned event belongs to the caller, and its next link
// is cleared so it no longer points into the queue.
ZRPlayer::_InputEvent* ZRPlayer::popInputEvent() {
  CriticalSectionScope guard(m_inputLock);
  _InputEvent* head = m_inputEvents;
  if (head != nullptr) {
    m_inputEvents = head->next;
    head->next = nullptr;
  }
  return head;
}

std::int32_t ZRPlayer::queuedInputCount() {
  CriticalSectionScope guard(m_inputLock);
  std::int32_t count = 0;
  for (_InputEvent* e = m_inputEvents; e != nullptr; e = e->next) ++count;
  return count;
}

// Events are popped one at a time and the lock is free while the view handles each, so a handler
// may queue more input; that input is delivered in this same call.
std::int32_t ZRPlayer::dispatchInputEvents() {
  std::int32_t count = 0;
  while (_InputEvent* event = popInputEvent()) {
    // Deleted on every way out, a script error in a listener included.
    std::unique_ptr<_InputEvent> owned(event);
    // Counted before the view is checked, so events dropped for want of a view are included.
    ++count;
    // Read again for every event, because a handler may change or clear the view.
    ZRInputView* view = m_inputView;
    if (view == nullptr) continue;
    // Positions are whole pixels; out-of-range floats saturate.
    const std::int32_t x = vmpi::armToInt32(double(event->x));
    const std::int32_t y = vmpi::armToInt32(double(event->y));
    // Only the mouse kinds use x and y; touch and gesture handlers take their positions from the
    // payload.
    switch (event->kind) {
      case _InputEvent::kMouseDown:
        view->onMouseDown(x, y, -1);
        break;
      case _InputEvent::kMouseUp:
        view->onMouseUp(x, y, -1);
        break;
      case _InputEvent::kMouseMove:
        view->onMouseMove(x, y, 0);
        break;
      // One queued key press becomes a full stroke: down, text, then up.
      case _InputEvent::kKeyPress:
        view->onKeyDown(event->key, 0);
        view->onKeyText(event->key, 0, 0);
        view->onKeyUp(event->key);
        break;
      case _InputEvent::kTouch:
        view->onTouchEvent(*event->touch);
        break;
      case _InputEvent::kGesture:
        view->onGestureEvent(*event->gesture);
        break;
      default:
        break;
    }
  }
  return count;
}

// ---- platform answers ----

std::int32_t ZRPlayer::getSupportedInputModes() {
  constexpr std::int32_t kSupported = kInputModeTouchPoint | kInputModeGesture;
  m_globals.core().m_inputCapabilities = kSupported;
  return kSupported;
}

bool ZRPlayer::setInputMode(std::int32_t mode) {
  // Mode 0 needs its own test because it shares no bit with any mask. With 3 supported, mode 2
  // gives 2 & 3 = 2 and is accepted, while mode 4 gives 0 and is refused, leaving the old mode in
  // place.
  if (mode != kInputModeNone && (mode & getSupportedInputModes()) == 0) return false;
  m_inputMode = mode;
  return true;
}

zemplar::ObjectVectorObject* ZRPlayer::supportedGestureList(zemplar::Toplevel* toplevel) {
  // A null toplevel builds nothing, so the answer stays null and a later call with a toplevel can
  // still build the list.
  if (m_supportedGestures == nullptr && (getSupportedInputModes() & kInputModeGesture) != 0)
    initSupportedGestures(toplevel);
  return m_supportedGestures;
}

// The word is shared by every player on these globals, and the next getSupportedInputModes call
// writes 3 over whatever was stored through this pointer.
std::uint32_t* ZRPlayer::inputCapabilityWord() { return &m_globals.core().m_inputCapabilities; }

void ZRPlayer::initSupportedGestures(zemplar::Toplevel* toplevel) {
  if (toplevel == nullptr || m_supportedGestures != nullptr) return;
  if ((getSupportedInputModes() & kInputModeGesture) == 0) return;
  auto* vectorClass = static_cast<zemplar::VectorClass*>(toplevel->coreClass(zemplar::Toplevel::CoreClass::Vector));
  zemplar::ClassClosure* stringClass = toplevel->coreClass(zemplar::Toplevel::CoreClass::String);
  zemplar::ObjectVectorObject* list = vectorClass->newVector(stringClass, 0);
  // The player keeps a plain pointer to the list across calls, so it takes its own reference.
  list->incrementRef();
  m_supportedGestures = list;
  zemplar::DudCore* core = toplevel->core();
  // The vector starts at length 0 and grows by one push per name, so script sees the names in the
  // table's order.
  for (const char* name : kSupportedGestureNames) {
    const zemplar::Atom atom = core->internStringLatin1(name)->toAtom();
    list->push(&atom, 1);
  }
}

std::uintptr_t ZRPlayer::getStackLimit() const {
  // The address of this local stands for the current stack position. The limit therefore depends
  // on the depth of the call: a marker at 0x200000 gives 0x200000 - 0x80000 = 0x180000.
  const char marker = 0;
  return reinterpret_cast<std::uintptr_t>(&marker) - kStackAllowance;
}

void ZRPlayer::applySystemIdleMode(std::int32_t mode) {
  HostApplication* application = HostApplication::sharedApplication();
  if (application == nullptr) return;
  application->setIdleTimerDisabled(false);
  if (mode == 1) application->setIdleTimerDisabled(true);
}

void ZRPlayer::setHostString(const char* text) {
  // The old string goes first, so a null text simply clears it.
  releaseHostString();
  if (text == nullptr) return;
  const std::size_t length = std::strlen(text);
  // One byte more than the length holds the terminating NUL: "abc" takes 4 bytes. The block must
  // be freed with systemFreeIfSet, as releaseHostString does.
  m_hostString = static_cast<char*>(Vxgc::systemAlloc(length + 1, 0));
  std::memcpy(m_hostString, text, length + 1);
}

void ZRPlayer::releaseHostString() {
  Vxgc::systemFreeIfSet(m_hostString);
  m_hostString = nullptr;
}

void ZRPlayer::setContentSize(std::int32_t width, std::int32_t height) {
  m_contentWidth = width;
  m_contentHeight = height;
}

void ZRPlayer::notifyStageViewLoaded() {
  // A call without a stage view leaves the flag unset, so the notice is still owed to a view
  // attached later.
  if (m_didLoadSent || m_stageView == nullptr) return;
  // Set before the call, so a didLoad that leads back here sends nothing twice.
  m_didLoadSent = true;
  m_stageView->didLoad();
}

// ---- timers and play ----

void ZRPlayer::requestPlay() {
  if (m_closing) return;
  // Queued input runs scripts: inside the player's entry, as the player
  // timer's step delivers it.
  m_timerGlue->doPlay();
}

void ZRPlayer::requestFrame(TThreadWait*) {
  HostApplication* application = HostApplication::sharedApplication();
  if (application == nullptr) return;
  application->runLoop().post([this] { requestPlay(); });
}

bool ZRPlayer::startPlatformTimer(std::int32_t periodMs, std::int32_t) {
  // The atomic is loaded once, so the pointer tested is the pointer called even if the host is
  // changed meanwhile.
  ZRPlayerTimerHost* host = m_timerHost.load();
  if (host == nullptr) return false;
  // Periods of 0 or less become 1 ms.
  host->startPlayerTimer(periodMs < 1 ? 1 : periodMs);
  return true;
}

void ZRPlayer::stopPlatformTimer() {
  if (ZRPlayerTimerHost* host = m_timerHost.load()) host->stopPlayerTimer();
}

void ZRPlayer::shutdown() {
  if (m_shutDown) return;
  m_timerGlue->killTimers();
  m_shutDown = true;
  // From here requestPlay returns at once, so a step that requestFrame already posted does not
  // play into a closing player.
  m_closing = true;
  stopFrameTimer();
  stopPlatformTimer();
  releaseHostString();
  m_asyncManager->shutdownPlayer(this);
  close();
}

// Takes the same steps as applySystemIdleMode, so a change to one belongs in the other too.
void ZRPlayer::applyIdleMode(std::int32_t mode) {
  HostApplication* application = HostApplication::sharedApplication();
  if (application == nullptr) return;
  application->setIdleTimerDisabled(false);
  if (mode == 1) application->setIdleTimerDisabled(true);
}
