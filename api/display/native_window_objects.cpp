// api/display/native_window_objects.cpp: the window, init-option and screen
// natives. The screens are those of the player's screen manager (on this
// device the host's one screen), reported in the desktop convention:
// integer rectangles whose y axis is flipped against the height of the
// main screen.
#include "api/display/native_window_objects.h"

#include <cmath>
#include <cstring>

#include "api/display/geom/geometry_objects.h"
#include "api/display/stage_object.h"
#include "gc/arm_numeric.h"
#include "gc/gc_roots.h"
#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/core/array_object.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"

namespace zemplar {

namespace {


// The option's number for the script's name: the whole text must be the
// name (no NUL inside).
template <typename Parser>
std::optional<std::int32_t> windowOption(String* value, Parser parse) {
  // Null counts as no option, so both setters answer it with the same error as an unknown name.
  if (value == nullptr) return std::nullopt;
  TempUtf8String text(value);
  // The parser gets only a pointer and would stop at the first NUL. "standard", a NUL and "x" have
  // length 10 but strlen 8, so the text is refused instead of passing as "standard".
  if (std::strlen(text.c_str()) != std::size_t(text.length())) return std::nullopt;
  return parse(text.c_str());
}

}  // namespace

// ---- init options ----

String* WindowInitOptionsObject::get_systemChrome() {
  return playerCore()->internConstantString(coreplayer::systemChromeName(m_options.systemChrome));
}

void WindowInitOptionsObject::set_systemChrome(String* value) {
  const auto chrome = windowOption(value, coreplayer::systemChromeFromName);
  // The throw must not return, since the next line reads the optional without another test. A
  // refused name leaves the former setting in place.
  if (!chrome) playerCore()->throwPlayerError(playerToplevel()->argumentErrorClass(), 2004);
  m_options.systemChrome = *chrome;
}

String* WindowInitOptionsObject::get_type() {
  const char* name = coreplayer::windowTypeName(m_options.type);
  // A type number without a name gives script null; the null pointer is kept away from the string
  // interning.
  return name != nullptr ? playerCore()->internConstantString(name) : nullptr;
}

void WindowInitOptionsObject::set_type(String* value) {
  const auto type = windowOption(value, coreplayer::windowTypeFromName);
  if (!type) playerCore()->throwPlayerError(playerToplevel()->argumentErrorClass(), 2004);
  m_options.type = *type;
}

ScriptObject* NativeWindowInitOptionsClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // The size and the constructed class must name the same type, because the constructor runs in
  // exactly this memory.
  return new (allocScriptObject(ivtable, sizeof(WindowInitOptionsObject))) WindowInitOptionsObject(ivtable, prototype);
}

// ---- windows ----

void WindowObject::_init(WindowInitOptionsObject* initOptions, bool) {
  CorePlayer* player = playerCore()->corePlayer();
  coreplayer::Window* window = player != nullptr ? player->getWindow() : nullptr;
  // The single test for the first window. It stands before the null check, so a later window made
  // with null options raises no error and just stays unbound.
  if (window == nullptr || window->scriptObject() != nullptr) return;
  // Checked before anything is bound: after this error the platform window still has no script
  // object, and the next window made can take it.
  playerToplevel()->checkNull(initOptions, "initOptions");
  // Assigns only the options base of the platform window and leaves its other fields alone. It is
  // a copy, with no link back to the script's options object.
  static_cast<coreplayer::WindowInitOptions&>(*window) = initOptions->options();
  // From here on every other window's _init returns early.
  window->setScriptObject(this);
  m_window = window;
  // The main stage shows in this window: the stage is given it (which
  // stores the stage here too).
  ScriptObject* stage = playerCore()->getStage();
  if (stage != nullptr) static_cast<StageObject*>(stage)->setNativeWindow(this);
  m_stage = stage;
}

void WindowObject::listenersChanged(String* type) {
  coreplayer::Window* window = m_window.get();
  // Only the bound window has a platform window to notify, and other event types cannot change the
  // result.
  if (window == nullptr || type == nullptr || !(type->equalsLatin1("move") || type->equalsLatin1("moving"))) return;
  PlayerDudCore* core = playerCore();
  // Both names are asked again whichever one changed: when the last "move" listener goes while a
  // "moving" listener remains, the notification must stay on.
  window->setMoveNotification(hasListenerOfType(core->internConstantString("move"), false) ||
                              hasListenerOfType(core->internConstantString("moving"), false));
}

ScriptObject* NativeWindowClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(WindowObject))) WindowObject(ivtable, prototype);
}

// ---- screens ----

RectangleObject* ScreenObject::rectangle(const SRECT& r) {
  // Turns edges into origin and size: xmin 10, xmax 110, ymin 20, ymax 70 become x 10, y 20, width
  // 100, height 50.
  return static_cast<RectangleObject*>(playerToplevel()->newRectangle(r.xmin, r.ymin, r.xmax - r.xmin, r.ymax - r.ymin));
}

RectangleObject* ScreenObject::get_bounds() {
  coreplayer::Screen* screen = m_platformScreen;
  return screen != nullptr ? rectangle(screen->getBounds()) : nullptr;
}

RectangleObject* ScreenObject::get_visibleBounds() {
  coreplayer::Screen* screen = m_platformScreen;
  return screen != nullptr ? rectangle(screen->getVisibleBounds()) : nullptr;
}

std::int32_t ScreenObject::get_colorDepth() {
  coreplayer::Screen* screen = m_platformScreen;
  return screen != nullptr ? screen->getColorDepth() : 0;
}

ScriptObject* ScreenClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  playerCore()->checkInstantiable(toplevel(), traits());
  return new (allocScriptObject(ivtable, sizeof(ScreenObject))) ScreenObject(ivtable, prototype);
}

void ScreenClass::checkScreenPermission() {
  PlayerDudCore* core = playerCore();
  core->checkPermission(core->internConstantString("screen"));
}

ScreenManager* ScreenClass::screenManager() {
  // Only a manager that was found is kept. While there is no player the field stays null, and the
  // next call looks again.
  if (m_screenManager == nullptr) {
    CorePlayer* player = playerCore()->corePlayer();
    m_screenManager = player != nullptr ? player->screenManager() : nullptr;
  }
  return m_screenManager;
}

ScreenObject* ScreenClass::newScreen(coreplayer::Screen* platformScreen) {
  auto* made =
      static_cast<ScreenObject*>(playerCore()->constructInternal<"">(playerToplevel(), toAtom()));
  // The constructor has no parameter for the platform screen, so it is set afterwards; until then
  // the getters answer null or 0.
  if (made != nullptr) made->setPlatformScreen(platformScreen);
  return made;
}

ArrayObject* ScreenClass::screensOf(ScreenList list) {
  if (list == nullptr) return nullptr;
  // The list is unmanaged memory: it is a root while the Screens made
  // below allocate (and may collect), or its later screens would be freed.
  std::size_t count = 0;
  while (list[count] != nullptr) ++count;
  // The root covers the entries without the closing null, and must exist before newArray, the
  // first allocation.
  Vxgc::GCRoot pinned(playerCore()->getGC(), list, count * sizeof(coreplayer::Screen*));
  ArrayObject* screens = playerToplevel()->newArray(0);
  std::uint32_t index = 0;
  for (ScreenList entry = list; *entry != nullptr; ++entry) {
    // The index moves only when a Screen was made, so a failed one leaves no hole in the Array.
    if (ScreenObject* made = newScreen(*entry)) screens->setUintProperty(index++, made->toAtom());
  }
  // The root goes before the memory it covers; in the other order the collector could still scan a
  // freed list.
  pinned.destroy();
  Vxgc::systemFree(list);
  return screens;
}

ScreenObject* ScreenClass::get_mainScreen() {
  checkScreenPermission();
  ScreenManager* manager = screenManager();
  return manager != nullptr ? newScreen(manager->getMainScreen(toplevel())) : nullptr;
}

ArrayObject* ScreenClass::get_screens() {
  checkScreenPermission();
  ScreenManager* manager = screenManager();
  return manager != nullptr ? screensOf(manager->getScreens(toplevel())) : nullptr;
}

ArrayObject* ScreenClass::getScreensForRectangle(RectangleObject* rect) {
  checkScreenPermission();
  playerToplevel()->checkNull(rect, "rect");
  // With the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
  const auto pixels = [](double v) { return vmpi::armToInt32(std::nearbyint(v)); };
  const auto& s = rect->m_slots;
  const std::int32_t x = pixels(s.x), y = pixels(s.y), w = pixels(s.width), h = pixels(s.height);
  // SRECT takes xmin, xmax, ymin, ymax, so x 10 and width 100 give the edges 10 and 110. The sums
  // are made in 64 bits because overflow of a signed 32-bit sum is undefined.
  const SRECT query{x, std::int32_t(std::int64_t(x) + w), y, std::int32_t(std::int64_t(y) + h)};
  ScreenManager* manager = screenManager();
  return manager != nullptr ? screensOf(manager->getScreensForRectangle(query, toplevel())) : nullptr;
}

}  // namespace zemplar
