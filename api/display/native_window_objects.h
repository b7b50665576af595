// api/display/native_window_objects.h: the natives of the window and screen
// classes of sprax.display on a device with one window and one screen:
// zemplar::WindowObject (NativeWindow: bound to the player's platform window
// and main stage when it is the first one script makes),
// zemplar::WindowInitOptionsObject (the options record of
// NativeWindowInitOptions) and zemplar::ScreenObject (Screen: one platform
// screen of the player's screen manager), with their class objects. Every
// other window member is compiled and answers fixed values.
#pragma once

#include <cstdint>

#include "api/events/event_dispatcher_class.h"
#include "api/events/event_dispatcher_object.h"
#include "gc/write_barrier.h"
#include "player/core/geometry.h"
#include "player/core/player_class_closure.h"
#include "player/core/player_window.h"
#include "player/core/screen_manager.h"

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
  ~WindowObject() override {
    m_window = nullptr;
    m_stage = nullptr;
  }

  // The first "move" or "moving" listener turns the platform window's move
  // notification on; removing the last of both turns it off.
  void listenersChanged(String* type) override;

  // While the player's platform window has no script object yet, binds
  // this object to it and to the player's main stage (TypeError 2007 for
  // null options) and applies the options; once it has one (or without a
  // platform window), binds nothing: such a window has no stage.
  void _init(WindowInitOptionsObject* initOptions, bool initialWindow);
  [[nodiscard]] coreplayer::Window* platformWindow() const { return m_window.get(); }
  [[nodiscard]] ScriptObject* getStage() const { return m_stage.get(); }
  void setStage(ScriptObject* stage) { m_stage = stage; }

 private:
  Vxgc::WriteBarrierRC<coreplayer::Window> m_window;
  Vxgc::WriteBarrierRC<ScriptObject> m_stage;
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
  ~ScreenObject() override { m_platformScreen = nullptr; }

  // Rectangles of the screen's areas (x = xmin, y = ymin).
  RectangleObject* get_bounds();
  RectangleObject* get_visibleBounds();
  std::int32_t get_colorDepth();

  void setPlatformScreen(coreplayer::Screen* screen) { m_platformScreen = screen; }
  [[nodiscard]] coreplayer::Screen* platformScreen() const { return m_platformScreen; }

 private:
  RectangleObject* rectangle(const SRECT& r);

  Vxgc::WriteBarrier<coreplayer::Screen> m_platformScreen;
};

class ScreenClass final : public EventDispatcherClass {
 public:
  explicit ScreenClass(VTable* cvtable) : EventDispatcherClass(cvtable) {}
  ~ScreenClass() override { m_screenManager = nullptr; }
  // Only the runtime makes screens: script gets ArgumentError 2012.
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // Each asks permission for "screen" first; each answer is new Screens.
  ArrayObject* get_screens();
  ScreenObject* get_mainScreen();
  // The screens meeting the rectangle, its fields rounded to whole pixels
  // (ties to even). TypeError 2007 for null.
  ArrayObject* getScreensForRectangle(RectangleObject* rect);

 private:
  void checkScreenPermission();
  ScreenManager* screenManager();
  ScreenObject* newScreen(coreplayer::Screen* platformScreen);
  // The Array of a platform list (which it frees); null for none.
  ArrayObject* screensOf(ScreenList list);

  ScreenManager* m_screenManager = nullptr;  // the player's; made on first use
};

}  // namespace zemplar
