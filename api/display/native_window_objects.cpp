// api/display/native_window_objects.cpp: the window, init-option and screen
// natives. The screens are the host's main screen (the one screen of the
// device), reported in the desktop convention: integer rectangles whose y
// axis is flipped against the height of the main screen.
#include "api/display/native_window_objects.h"

#include <cmath>
#include <cstring>

#include "api/display/geom/geometry_objects.h"
#include "gc/arm_numeric.h"
#include "platform/host/host_screen.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/screen_manager.h"
#include "vm/core/array_object.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"

namespace zemplar {

namespace {

constexpr std::int32_t kScreenColorDepth = 32;

// The option's number for the script's name: the whole text must be the
// name (no NUL inside).
template <typename Parser>
std::optional<std::int32_t> windowOption(String* value, Parser parse) {
  if (value == nullptr) return std::nullopt;
  TempUtf8String text(value);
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
  if (!chrome) playerCore()->throwPlayerError(playerToplevel()->argumentErrorClass(), 2004);
  m_options.systemChrome = *chrome;
}

String* WindowInitOptionsObject::get_type() {
  const char* name = coreplayer::windowTypeName(m_options.type);
  return name != nullptr ? playerCore()->internConstantString(name) : nullptr;
}

void WindowInitOptionsObject::set_type(String* value) {
  const auto type = windowOption(value, coreplayer::windowTypeFromName);
  if (!type) playerCore()->throwPlayerError(playerToplevel()->argumentErrorClass(), 2004);
  m_options.type = *type;
}

ScriptObject* NativeWindowInitOptionsClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(WindowInitOptionsObject))) WindowInitOptionsObject(ivtable, prototype);
}

// ---- windows ----

void WindowObject::_init(WindowInitOptionsObject* initOptions, bool) {
  CorePlayer* player = playerCore()->corePlayer();
  coreplayer::Window* window = player != nullptr ? player->getWindow() : nullptr;
  if (window == nullptr || window->scriptObject() != nullptr) return;
  playerToplevel()->checkNull(initOptions, "initOptions");
  static_cast<coreplayer::WindowInitOptions&>(*window) = initOptions->options();
  window->setScriptObject(this);
  m_window = window;
}

ScriptObject* NativeWindowClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(WindowObject))) WindowObject(ivtable, prototype);
}

// ---- screens ----

void ScreenObject::setScreen(const SRECT& bounds, const SRECT& visibleBounds, std::int32_t colorDepth) {
  m_bounds = bounds;
  m_visibleBounds = visibleBounds;
  m_colorDepth = colorDepth;
  m_hasScreen = true;
}

RectangleObject* ScreenObject::rectangle(const SRECT& r) {
  if (!m_hasScreen) return nullptr;
  return static_cast<RectangleObject*>(playerToplevel()->newRectangle(r.xmin, r.ymin, r.xmax - r.xmin, r.ymax - r.ymin));
}

RectangleObject* ScreenObject::get_bounds() { return rectangle(m_bounds); }

RectangleObject* ScreenObject::get_visibleBounds() { return rectangle(m_visibleBounds); }

ScriptObject* ScreenClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(ScreenObject))) ScreenObject(ivtable, prototype);
}

void ScreenClass::checkScreenPermission() {
  PlayerDudCore* core = playerCore();
  core->checkPermission(core->internConstantString("screen"));
}

ScreenObject* ScreenClass::newMainScreen() {
  const HostScreen screen = HostScreen::mainScreen();
  const float top = screen.bounds.y + screen.bounds.height;
  auto* made = static_cast<ScreenObject*>(playerToplevel()->constructWithFormat<"">(this));
  if (made != nullptr)
    made->setScreen(screenRectFromHost(screen.bounds, top), screenRectFromHost(screen.applicationFrame, top), kScreenColorDepth);
  return made;
}

ScreenObject* ScreenClass::get_mainScreen() {
  checkScreenPermission();
  return newMainScreen();
}

ArrayObject* ScreenClass::get_screens() {
  checkScreenPermission();
  ArrayObject* screens = playerToplevel()->newArray(0);
  if (ScreenObject* main = newMainScreen()) screens->setUintProperty(0, main->toAtom());
  return screens;
}

ArrayObject* ScreenClass::getScreensForRectangle(RectangleObject* rect) {
  checkScreenPermission();
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(rect, "rect");
  const auto pixels = [](double v) { return vmpi::armToInt32(std::nearbyint(v)); };
  const auto& s = rect->m_slots;
  const std::int32_t x = pixels(s.x), y = pixels(s.y), w = pixels(s.width), h = pixels(s.height);
  const SRECT query{x, std::int32_t(std::int64_t(x) + w), y, std::int32_t(std::int64_t(y) + h)};
  // The query in the host's space (y down), against the main screen.
  const HostScreen screen = HostScreen::mainScreen();
  const float top = screen.bounds.y + screen.bounds.height;
  const float qx = float(query.xmin), qy = top - float(query.ymax);
  const float qw = float(query.xmax) - float(query.xmin), qh = float(query.ymax) - float(query.ymin);
  const HostRect& b = screen.bounds;
  const bool overlaps = qx < b.x + b.width && b.x < qx + qw && qy < b.y + b.height && b.y < qy + qh;
  ArrayObject* screens = toplevel->newArray(0);
  if (overlaps) {
    if (ScreenObject* main = newMainScreen()) screens->setUintProperty(0, main->toAtom());
  }
  return screens;
}

}  // namespace zemplar
