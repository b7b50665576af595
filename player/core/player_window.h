// player/core/player_window.h: coreplayer::Window, the player's abstraction of
// one top-level window: it ties the player to the view that shows its display
// list, to the window's script object and menu, and holds the creation
// options (WindowInitOptions, whose option names are converted here). The
// platform derives from it and implements the window operations; the base
// gives the bounds helpers and the activation entry. A reference-counted
// object of the player's collector; the player pointer it keeps is cleared
// when the player goes first. Player thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "gc/gc_object.h"
#include "gc/write_barrier.h"
#include "player/core/geometry.h"

class CorePlayer;
namespace zemplar {
class ScriptObject;
}

namespace coreplayer {

class View;

struct WindowInitOptions {
  // type: 0 "normal", 1 "lightweight", 2 "utility", 3 "modal".
  std::int32_t type = 0;
  // systemChrome: 0 "standard", 1 "alternate", 2 "utility", 3 "none".
  std::int32_t systemChrome = 0;
  bool transparent = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
};

// The option names of NativeWindowInitOptions. The setters' parsers answer
// nothing for a name outside the table (the script gets ArgumentError 2004);
// the chrome getter answers "standard" for any unknown value, and the type
// getter "lightweight" for a modal window.
[[nodiscard]] std::optional<std::int32_t> windowTypeFromName(const char* name);
[[nodiscard]] const char* windowTypeName(std::int32_t type);
[[nodiscard]] std::optional<std::int32_t> systemChromeFromName(const char* name);
[[nodiscard]] const char* systemChromeName(std::int32_t chrome);

class Window : public Vxgc::RCObject, public WindowInitOptions {
 public:
  // creatorWord is kept unchanged for the creator.
  Window(CorePlayer* player, View* view, std::intptr_t creatorWord);
  ~Window() override;

  // ---- platform operations ----
  virtual void close() = 0;
  virtual void activateAndShow() = 0;
  [[nodiscard]] virtual bool isKeyWindow() = 0;
  virtual void bringToFront() = 0;
  [[nodiscard]] virtual bool getWindowFlag() { return m_flag; }
  virtual void setWindowFlag(bool flag) { m_flag = flag; }
  // Pixels.
  virtual void getBounds(SRECT& out) = 0;
  virtual void setBounds(const SRECT& bounds) = 0;
  virtual void spareWindowOperation1() {}
  // Move the bounds to a new left or top edge keeping the size, or set the
  // width or height keeping the left and top edges.
  virtual void setX(std::int32_t x);
  virtual void setY(std::int32_t y);
  virtual void setWidth(std::int32_t width);
  virtual void setHeight(std::int32_t height);
  virtual void attachStageView(void* platformView) = 0;
  [[nodiscard]] virtual Vxgc::RCObject* getMenu() { return m_menu.get(); }
  virtual void setMenu(Vxgc::RCObject* menu) { m_menu = menu; }
  // The platform's entry when the window gains or loses activation: a
  // guarded entry into the player that makes this window the active one,
  // dispatches "activate" or "deactivate" to the script object and tells the
  // platform. Nothing once the player is gone.
  virtual void activate(bool active);
  // Told of an activation change by activate.
  virtual void notifyActivation(bool active, bool fromPlayer) = 0;
  virtual void spareWindowOperation2() {}
  // Whether the window reports its moves ("move" and "moving" listeners of
  // its script object want them).
  virtual void setMoveNotification(bool wanted) { m_moveNotification = wanted; }
  [[nodiscard]] bool moveNotification() const { return m_moveNotification; }
  // The platform suspended drawing into the window (renders skip its view).
  [[nodiscard]] virtual bool isDrawingSuspended() { return false; }

  [[nodiscard]] CorePlayer* player() const { return m_player; }
  [[nodiscard]] View* view() const { return m_view.get(); }
  [[nodiscard]] zemplar::ScriptObject* scriptObject() const { return m_scriptObject.get(); }
  void setScriptObject(zemplar::ScriptObject* object);
  [[nodiscard]] std::intptr_t creatorWord() const { return m_creatorWord; }

 private:
  // The guarded part of activate.
  void activateEntered(bool active);
  // Reads the bounds, lets change edit them, writes them back.
  template <typename Change>
  void updateBounds(Change change) {
    SRECT bounds = {0, 0, 0, 0};
    getBounds(bounds);
    change(bounds);
    setBounds(bounds);
  }

  CorePlayer* m_player;  // not counted; cleared by the player when it goes
  Vxgc::WriteBarrierRC<View> m_view;
  Vxgc::WriteBarrierRC<zemplar::ScriptObject> m_scriptObject;
  std::intptr_t m_creatorWord;
  std::int32_t m_value = 0;
  Vxgc::WriteBarrierRC<Vxgc::RCObject> m_menu;
  bool m_flag = true;
  bool m_moveNotification = false;
};

}  // namespace coreplayer
