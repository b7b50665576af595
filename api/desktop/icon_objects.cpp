// api/desktop/icon_objects.cpp: the natives of the dock, tray and window
// icons, the conversions between script arrays and surface lists, and the
// compiled half of InteractiveIcon.
#include "api/desktop/icon_objects.h"

#include <memory>
#include <vector>

#include "api/desktop/menu_model.h"
#include "api/desktop/menu_objects.h"
#include "api/display/bitmap_data_object.h"
#include "api/display/display_compiled_support.h"
#include "gc/system_alloc.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "vm/builtins/compiled_support.h"
#include "vm/core/array_object.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/compiled_frames.h"

namespace zemplar {

namespace {

constexpr std::uint32_t kIconRefusalClass = 0;

// Hands the platform icon the surfaces of the array's elements as a new
// surface list. The length is counted once: an array that grows while it is
// read (a length getter of a subclass) gives at most that many entries, and
// one that shrinks stops at its current end. An element that is neither a
// Bitmap nor a BitmapData with a valid surface throws ArgumentError 2005 and
// the platform icon is handed nothing. The length getter runs script between
// elements, which may drop a BitmapData already read and let the collector
// free it: each surface read is held by a reference until the list is handed
// over.
void handSurfacesTo(PlatformIcon* platformIcon, PlayerToplevel* toplevel, ArrayObject* array) {
  toplevel->checkNull(array, "bitmaps");
  DudCore* core = toplevel->core();
  const auto currentLength = [&] {
    return core->toUint32(toplevel->getPublicProperty(array->toAtom(), core->internConstantString("length")));
  };
  struct HeldSurfaces {
    std::vector<BitmapDataSurface*> surfaces;
    ~HeldSurfaces() {
      for (BitmapDataSurface* surface : surfaces) surface->release(nullptr);
    }
  } held;
  const std::uint32_t counted = currentLength();
  for (std::uint32_t i = 0; i < counted && i < currentLength(); ++i) {
    BitmapDataSurface* surface = toplevel->getBitmapDataSurface(array->getUintProperty(i));
    if (surface == nullptr) continue;
    surface->addRef(nullptr);
    held.surfaces.push_back(surface);
  }
  auto** list = static_cast<BitmapDataSurface**>(
      Vxgc::systemAlloc((held.surfaces.size() + 1) * sizeof(BitmapDataSurface*), Vxgc::kZero));
  for (std::size_t i = 0; i < held.surfaces.size(); ++i) list[i] = held.surfaces[i];
  platformIcon->setBitmaps(list);
}

// A new Array of new BitmapData objects sharing the platform icon's
// surfaces (empty without one); the list is freed.
ArrayObject* bitmapsOf(PlayerToplevel* toplevel, PlatformIcon* platformIcon) {
  ArrayObject* array = toplevel->newArray(0);
  if (platformIcon == nullptr) return array;
  // Freed also when making a BitmapData throws.
  const std::unique_ptr<BitmapDataSurface*, decltype(&Vxgc::systemFree)> list(platformIcon->getBitmaps(),
                                                                             &Vxgc::systemFree);
  if (list == nullptr) return array;
  std::uint32_t next = 0;
  for (BitmapDataSurface** at = list.get(); *at != nullptr; ++at) {
    BitmapDataObject* data = BitmapDataObject::wrapSurface(toplevel, *at);
    if (data != nullptr) array->setUintProperty(next++, data->toAtom());
  }
  return array;
}

Menu* coreMenuOf(MenuObject* menu) { return menu != nullptr ? menu->getMenu() : nullptr; }

template <typename T>
T* constructByRuntime(PlayerToplevel* toplevel, std::uint32_t classId) {
  return static_cast<T*>(
      toplevel->playerCore()->constructInternal<"">(toplevel, toplevel->playerClass(classId)->toAtom()));
}

}  // namespace

// ---- DockIcon ----

DockIconObject* DockIconObject::create(PlayerToplevel* toplevel, PlatformDockIcon* platformIcon) {
  auto* icon = constructByRuntime<DockIconObject>(toplevel, kPlayerClassId);
  icon->m_platformIcon = platformIcon;
  return icon;
}

ArrayObject* DockIconObject::get_bitmaps() { return bitmapsOf(playerToplevel(), m_platformIcon); }

void DockIconObject::set_bitmaps(ArrayObject* bitmaps) {
  if (m_platformIcon == nullptr) return;
  handSurfacesTo(m_platformIcon, playerToplevel(), bitmaps);
}

std::int32_t DockIconObject::get_width() { return m_platformIcon != nullptr ? m_platformIcon->getWidth() : 0; }
std::int32_t DockIconObject::get_height() { return m_platformIcon != nullptr ? m_platformIcon->getHeight() : 0; }

MenuObject* DockIconObject::get_menu() { return m_menu; }

void DockIconObject::set_menu(MenuObject* menu) {
  if (m_platformIcon == nullptr) return;
  m_menu = menu;
  m_platformIcon->setMenu(coreMenuOf(menu));
}

// "critical" is NotificationType.CRITICAL, the player's interned string.
void DockIconObject::bounce(String* priority) {
  if (m_platformIcon == nullptr) return;
  playerToplevel()->checkNull(priority, "value");
  m_platformIcon->bounce(priority == playerCore()->internConstantString("critical"));
}

// ---- SystemTrayIcon ----

SystemTrayIconObject::~SystemTrayIconObject() {
  m_platformIcon.reset();
  m_tooltip = nullptr;
  m_menu = nullptr;
}

SystemTrayIconObject* SystemTrayIconObject::create(PlayerToplevel* toplevel,
                                                   std::unique_ptr<PlatformSystemTrayIcon> platformIcon) {
  auto* icon = constructByRuntime<SystemTrayIconObject>(toplevel, kPlayerClassId);
  icon->m_platformIcon = std::move(platformIcon);
  return icon;
}

ArrayObject* SystemTrayIconObject::get_bitmaps() { return bitmapsOf(playerToplevel(), m_platformIcon.get()); }

void SystemTrayIconObject::set_bitmaps(ArrayObject* bitmaps) {
  if (m_platformIcon == nullptr) return;
  handSurfacesTo(m_platformIcon.get(), playerToplevel(), bitmaps);
}

std::int32_t SystemTrayIconObject::get_width() { return m_platformIcon != nullptr ? m_platformIcon->getWidth() : 0; }
std::int32_t SystemTrayIconObject::get_height() {
  return m_platformIcon != nullptr ? m_platformIcon->getHeight() : 0;
}

// Kept also without a platform icon; MAX_TIP_LENGTH is only published.
void SystemTrayIconObject::set_tooltip(String* tooltip) {
  m_tooltip = tooltip;
  if (m_platformIcon != nullptr) m_platformIcon->setTooltip(tooltip);
}

MenuObject* SystemTrayIconObject::get_menu() { return m_menu; }

void SystemTrayIconObject::set_menu(MenuObject* menu) {
  if (m_platformIcon == nullptr) return;
  m_menu = menu;
  m_platformIcon->setMenu(coreMenuOf(menu));
}

// ---- NativeWindowIcon ----

WindowIconObject* WindowIconObject::create(PlayerToplevel* toplevel, PlatformWindowIcon* platformIcon) {
  auto* icon = constructByRuntime<WindowIconObject>(toplevel, kPlayerClassId);
  icon->m_platformIcon = platformIcon;
  return icon;
}

// Without a platform icon the array is only kept.
void WindowIconObject::set_bitmaps(ArrayObject* bitmaps) {
  m_bitmaps = bitmaps;
  if (m_platformIcon != nullptr) m_platformIcon->setBitmaps(nullptr);
}

std::int32_t WindowIconObject::get_width() { return m_platformIcon != nullptr ? m_platformIcon->getWidth() : 0; }
std::int32_t WindowIconObject::get_height() { return m_platformIcon != nullptr ? m_platformIcon->getHeight() : 0; }

// ---- class objects ----

ScriptObject* IconClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(IconObject))) IconObject(ivtable, prototype);
}

ScriptObject* InteractiveIconClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(InteractiveIconObject))) InteractiveIconObject(ivtable, prototype);
}

ScriptObject* DockIconClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(DockIconObject))) DockIconObject(ivtable, prototype);
}

ScriptObject* WindowIconClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(WindowIconObject))) WindowIconObject(ivtable, prototype);
}

ScriptObject* SystemTrayIconClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(SystemTrayIconObject))) SystemTrayIconObject(ivtable, prototype);
}

}  // namespace zemplar

namespace aot::player {

using namespace zemplar::display_compiled;
using zemplar::InteractiveIconObject;
using zemplar::MethodEnv;

namespace {

constexpr std::uint32_t kSystemClass = 16;

[[noreturn]] void throwNotAnInteractiveIconMember(MethodEnv* env, InteractiveIconObject* self) {
  checkReceiver(env, self);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  self->playerCore()->throwPlayerError(toplevel->playerClass(zemplar::kIconRefusalClass), 2071);
}

}  // namespace

// Icon's constructor, then the guard of classes only the runtime constructs.
void sprax_desktop_InteractiveIcon::iinit(MethodEnv* env, InteractiveIconObject* self) {
  const zemplar::CompiledFrame frame(env);
  constructBase(env, self);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  const zemplar::Atom object = self->toAtom();
  static_cast<void>(zemplar::compiled::callPublic(env, toplevel->playerClass(kSystemClass)->toAtom(),
                                                  "nativeConstructionOnly", 1, &object));
}

zemplar::ArrayObject* sprax_desktop_InteractiveIcon::get_bitmaps(MethodEnv* env, InteractiveIconObject* self) {
  const zemplar::CompiledFrame frame(env);
  throwNotAnInteractiveIconMember(env, self);
}
void sprax_desktop_InteractiveIcon::set_bitmaps(MethodEnv* env, InteractiveIconObject* self, zemplar::ArrayObject*) {
  const zemplar::CompiledFrame frame(env);
  throwNotAnInteractiveIconMember(env, self);
}
std::int32_t sprax_desktop_InteractiveIcon::get_width(MethodEnv* env, InteractiveIconObject* self) {
  const zemplar::CompiledFrame frame(env);
  throwNotAnInteractiveIconMember(env, self);
}
std::int32_t sprax_desktop_InteractiveIcon::get_height(MethodEnv* env, InteractiveIconObject* self) {
  const zemplar::CompiledFrame frame(env);
  throwNotAnInteractiveIconMember(env, self);
}

}  // namespace aot::player
