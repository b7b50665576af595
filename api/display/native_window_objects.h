// api/display/native_window_objects.h: the natives of the window and screen
// classes of sprax.display on a device with one window and one screen:
// zemplar::WindowObject (NativeWindow: bound to the player's platform window
// when it is the first one script makes), zemplar::WindowInitOptionsObject
// (the options record of NativeWindowInitOptions) and zemplar::ScreenObject
// (Screen: the main screen, as the host reports it), with their class
// objects. Every other window member is compiled and answers fixed values.
#pragma once

#include <cstdint>

#include "api/events/event_dispatcher_class.h"
#include "api/events/event_dispatcher_object.h"
#include "gc/write_barrier.h"
#include "player/core/geometry.h"
#include "player/core/player_class_closure.h"
#include "player/core/player_window.h"

namespace zemplar {

class ArrayObject;
class RectangleObject;

class WindowInitOptionsObject : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 151;

  WindowInitOptionsObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}

  // The names of NativeWindowSystemChrome and NativeWindowType; any other
  // value (null included) is ArgumentError 2004.
  String* get_systemChrome();
  void set_systemChrome(String* value);
  String* get_type();
  void set_type(String* value);
  bool get_transparent() { return m_options.transparent; }
  void set_transparent(bool value) { m_options.transparent = value; }
  bool get_minimizable() { return m_options.minimizable; }
  void set_minimizable(bool value) { m_options.minimizable = value; }
  bool get_maximizable() { return m_options.maximizable; }
  void set_maximizable(bool value) { m_options.maximizable = value; }
  bool get_resizable() { return m_options.resizable; }
  void set_resizable(bool value) { m_options.resizable = value; }

  [[nodiscard]] const coreplayer::WindowInitOptions& options() const { return m_options; }

 private:
  coreplayer::WindowInitOptions m_options;
};

class NativeWindowInitOptionsClass final : public PlayerClassClosure {
 public:
  explicit NativeWindowInitOptionsClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class WindowObject : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 357;

  WindowObject(VTable* ivtable, ScriptObject* prototype) : EventDispatcherObject(ivtable, prototype) {}
  ~WindowObject() override { m_window = nullptr; }

  // While the player's platform window has no script object yet, binds
  // this object to it (TypeError 2007 for null options) and applies the
  // options; once it has one (or without a platform window), binds nothing.
  void _init(WindowInitOptionsObject* initOptions, bool initialWindow);
  [[nodiscard]] coreplayer::Window* platformWindow() const { return m_window.get(); }

 private:
  Vxgc::WriteBarrierRC<coreplayer::Window> m_window;
};

class NativeWindowClass final : public EventDispatcherClass {
 public:
  explicit NativeWindowClass(VTable* cvtable) : EventDispatcherClass(cvtable) {}
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class ScreenObject : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 361;

  ScreenObject(VTable* ivtable, ScriptObject* prototype) : EventDispatcherObject(ivtable, prototype) {}

  // Rectangles of the screen's areas (x = xmin, y = ymin); null for a Screen
  // that script made, which stands for no screen.
  RectangleObject* get_bounds();
  RectangleObject* get_visibleBounds();
  // 0 for a Screen that script made.
  std::int32_t get_colorDepth() { return m_colorDepth; }

  // The screen's areas in the bottom-up integer convention, and its depth.
  void setScreen(const SRECT& bounds, const SRECT& visibleBounds, std::int32_t colorDepth);

 private:
  RectangleObject* rectangle(const SRECT& r);

  SRECT m_bounds{0, 0, 0, 0};
  SRECT m_visibleBounds{0, 0, 0, 0};
  std::int32_t m_colorDepth = 0;
  bool m_hasScreen = false;
};

class ScreenClass final : public EventDispatcherClass {
 public:
  explicit ScreenClass(VTable* cvtable) : EventDispatcherClass(cvtable) {}
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // Each asks permission for "screen" first; each answer is a new Screen.
  ArrayObject* get_screens();
  ScreenObject* get_mainScreen();
  // The screens that overlap the rectangle (rounded to whole pixels); an
  // empty Array for one outside every screen. TypeError 2007 for null.
  ArrayObject* getScreensForRectangle(RectangleObject* rect);

 private:
  void checkScreenPermission();
  ScreenObject* newMainScreen();
};

}  // namespace zemplar
