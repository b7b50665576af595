// api/desktop/icon_objects.h: the native halves of sprax.desktop's icons.
// Icon keeps its bitmaps in a script slot; InteractiveIcon's subclasses
// forward to a platform icon (platform_icon.h) attached when the runtime
// creates them, and answer fixed values without one. This platform creates
// none; create() is how a platform that has icons makes them.
#pragma once

#include <cstdint>
#include <memory>

#include "api/desktop/platform_icon.h"
#include "api/events/event_dispatcher_class.h"
#include "api/events/event_dispatcher_object.h"
#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"
#include "player/player_slots.h"

namespace zemplar {

class ArrayObject;
class MenuObject;
class PlayerToplevel;

class IconObject : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 362;
  IconObject(VTable* ivtable, ScriptObject* prototype) : EventDispatcherObject(ivtable, prototype) {}

  // _bitmaps. The slot area starts on an 8-byte boundary, as the VM lays it out.
  alignas(8) aot::player::sprax_desktop_Icon_InstanceSlots m_slots{};
};

// The subclasses below derive from it so that Icon's slot keeps its place.
class InteractiveIconObject : public IconObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 397;
  using IconObject::IconObject;
};

class DockIconObject final : public InteractiveIconObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 408;
  using InteractiveIconObject::InteractiveIconObject;
  ~DockIconObject() override { m_menu = nullptr; }

  // A new DockIcon made by the runtime, forwarding to the platform icon
  // (not owned; it must outlive the object).
  static DockIconObject* create(PlayerToplevel* toplevel, PlatformDockIcon* platformIcon);

  ArrayObject* get_bitmaps();
  void set_bitmaps(ArrayObject* bitmaps);
  std::int32_t get_width();
  std::int32_t get_height();
  MenuObject* get_menu();
  void set_menu(MenuObject* menu);
  void bounce(String* priority);

 private:
  PlatformDockIcon* m_platformIcon = nullptr;
  Vxgc::WriteBarrierRC<MenuObject> m_menu;
};

class SystemTrayIconObject final : public InteractiveIconObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 410;
  using InteractiveIconObject::InteractiveIconObject;
  ~SystemTrayIconObject() override;

  // A new SystemTrayIcon made by the runtime; it owns the platform icon.
  static SystemTrayIconObject* create(PlayerToplevel* toplevel, std::unique_ptr<PlatformSystemTrayIcon> platformIcon);

  ArrayObject* get_bitmaps();
  void set_bitmaps(ArrayObject* bitmaps);
  std::int32_t get_width();
  std::int32_t get_height();
  String* get_tooltip() { return m_tooltip; }
  void set_tooltip(String* tooltip);
  MenuObject* get_menu();
  void set_menu(MenuObject* menu);

 private:
  std::unique_ptr<PlatformSystemTrayIcon> m_platformIcon;
  Vxgc::WriteBarrierRC<String> m_tooltip;
  Vxgc::WriteBarrierRC<MenuObject> m_menu;
};

class WindowIconObject final : public InteractiveIconObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 409;
  using InteractiveIconObject::InteractiveIconObject;
  ~WindowIconObject() override { m_bitmaps = nullptr; }

  // A new NativeWindowIcon made by the runtime (the platform icon is not owned).
  static WindowIconObject* create(PlayerToplevel* toplevel, PlatformWindowIcon* platformIcon);

  ArrayObject* get_bitmaps() { return m_bitmaps; }
  // Keeps the array; the platform icon is handed a null list.
  void set_bitmaps(ArrayObject* bitmaps);
  std::int32_t get_width();
  std::int32_t get_height();

 private:
  PlatformWindowIcon* m_platformIcon = nullptr;
  Vxgc::WriteBarrierRC<ArrayObject> m_bitmaps;
};

class IconClass final : public PlayerClassClosure {
 public:
  explicit IconClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class InteractiveIconClass final : public PlayerClassClosure {
 public:
  explicit InteractiveIconClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class DockIconClass final : public EventDispatcherClass {
 public:
  explicit DockIconClass(VTable* cvtable) : EventDispatcherClass(cvtable) {}
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class WindowIconClass final : public EventDispatcherClass {
 public:
  explicit WindowIconClass(VTable* cvtable) : EventDispatcherClass(cvtable) {}
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class SystemTrayIconClass final : public PlayerClassClosure {
 public:
  explicit SystemTrayIconClass(VTable* cvtable) : PlayerClassClosure(cvtable), m_slots{} {
    createDefaultPrototype();
  }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // MAX_TIP_LENGTH.
  aot::player::sprax_desktop_SystemTrayIcon_ClassSlots m_slots;
};

}  // namespace zemplar
