// api/desktop/application_object.h: the native half of
// sprax.desktop.NativeApplication, one per player, made by the player core
// at start-up. zemplar::ApplicationObject answers the identity and version,
// exit, the system idle mode, the menu and key equivalents (through the
// platform shell, ApplicationShell) and the desktop facilities this
// platform lacks (fixed answers); it is the door through which the platform
// delivers opened files ("invoke"), network changes and the question whether
// the application may exit ("exiting"). The script class's variables follow
// its fields (m_slots); its compiled half is
// native_application_compiled.cpp.
#pragma once

#include <cstdint>
#include <memory>

#include "api/events/event_dispatcher_class.h"
#include "api/events/event_dispatcher_object.h"
#include "gc/write_barrier.h"
#include "player/core/player_dud_core.h"
#include "player/player_slots.h"

class Menu;

namespace zemplar {

class ArrayObject;
class EventObject;
class FunctionObject;
class KeyboardEventObject;
class MenuObject;
class WindowObject;
class XMLObject;

// The platform shell of the application: its menu and the key equivalents
// it handles. This platform's shell has no menu and handles no key.
class ApplicationShell {
 public:
  virtual ~ApplicationShell() = default;
  [[nodiscard]] virtual Menu* getMenu() { return nullptr; }
  virtual void setMenu(Menu*) {}
  virtual bool performKeyEquivalent(KeyboardEventObject*, ScriptObject*) { return false; }
};

class ApplicationObject : public EventDispatcherObject, public NativeApplicationHooks {
 public:
  static constexpr std::uint32_t kPlayerClassId = 359;
  // The five edit commands of the default edit menu.
  static constexpr std::int32_t kCommandCopy = 10;
  static constexpr std::int32_t kCommandCut = 9;
  static constexpr std::int32_t kCommandPaste = 11;
  static constexpr std::int32_t kCommandClear = 6;
  static constexpr std::int32_t kCommandSelectAll = 12;

  // Runs the core's instantiability check: script cannot construct one.
  ApplicationObject(VTable* ivtable, ScriptObject* prototype);
  ~ApplicationObject() override;

  // A "networkChange" listener starts the player's network detector (it is
  // never stopped).
  void listenersChanged(String* type) override;

  // ---- natives ----
  String* get_runtimeVersion();
  std::uint32_t get_runtimePatchLevel();
  // A missing (null or empty) identifier writes error 2044 with "missing
  // appId" to the console and is returned as it is.
  String* get_applicationID();
  String* get_publisherID();
  // This platform's descriptor is a property list the shell reads: null.
  XMLObject* get_applicationDescriptor() { return nullptr; }
  MenuObject* get_menu();
  void set_menu(MenuObject* menu);
  bool get_autoExit() { return true; }
  void set_autoExit(bool) {}
  Atom get_icon() { return atom::kNullObject; }
  // Application content only (SecurityError 3205); "normal" or "keepAwake".
  String* get_systemIdleMode();
  void set_systemIdleMode(String* mode);
  bool get_startAtLogin() { return false; }
  void set_startAtLogin(bool) {}
  WindowObject* get_activeWindow() { return nullptr; }
  ArrayObject* get_openedWindows() { return nullptr; }
  std::int32_t get_timeSinceLastUserInput();
  std::int32_t _timeSinceLastMouseOrKeyboardEvent();
  void _activate(WindowObject*) {}
  bool performKeyEquivalent(KeyboardEventObject* event);
  bool _menuPerformKeyEquivalent(MenuObject* menu, KeyboardEventObject* event);
  bool copy() { return sendEditCommand(kCommandCopy); }
  bool cut() { return sendEditCommand(kCommandCut); }
  bool paste() { return sendEditCommand(kCommandPaste); }
  bool clear() { return sendEditCommand(kCommandClear); }
  bool selectAll() { return sendEditCommand(kCommandSelectAll); }
  // Through the runtime's exit routine, as asked by script: no "exiting".
  void exit(std::int32_t errorCode);
  void registerClosures(FunctionObject* networkChange);
  String* _getDefaultApplication(String*) { return nullptr; }
  bool _isSetAsDefaultApplication(String*, String*, String*) { return false; }
  void _setAsDefaultApplication(String*, String*, String*, ArrayObject*) {}
  void _removeAsDefaultApplication(String*, String*, String*, ArrayObject*) {}

  // ---- for the platform and the player ----
  ApplicationShell* getShell();
  // Files the system asks the application to open (UTF-8 paths, invalid
  // sequences replaced): one "invoke" through the script's dispatchEvent,
  // with currentDirectory File("/"). Answers whether a listener prevented
  // it (never: the event is not cancelable); a listener's exception goes to
  // the uncaught-exception report.
  bool dispatchOpenFiles(std::int32_t count, const char* const* paths);
  // "exiting" (cancelable) when anything listens; true when prevented.
  bool dispatchExiting();
  // Calls the script's network-change closure.
  void notifyNetworkChange() override;
  // The active window's view would take the command; this platform has
  // none, so nothing is sent.
  bool sendEditCommand(std::int32_t command);

  // The last user input, seconds since 1970 (64-bit: beyond 2038).
  [[nodiscard]] std::int64_t lastInputTime() const { return m_lastInputTime; }
  void setLastInputTime(std::int64_t seconds) { m_lastInputTime = seconds; }

  // The slot area starts on an 8-byte boundary, as the VM lays it out.
  alignas(8) aot::player::sprax_desktop_NativeApplication_InstanceSlots m_slots;

 private:
  void checkApplicationSandbox();

  std::int64_t m_lastInputTime = 0;
  std::unique_ptr<ApplicationShell> m_shell;
  Vxgc::WriteBarrierRC<ScriptObject> m_networkChangeClosure;
};

class ApplicationClass final : public EventDispatcherClass {
 public:
  explicit ApplicationClass(VTable* cvtable) : EventDispatcherClass(cvtable), m_slots{} {}
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // ---- static natives ----
  // Stores the object the player core made into _instance.
  void _createSingleton();
  bool initSupportsMenu() { return false; }
  bool initSupportsDockIcon() { return false; }
  bool initSupportsSystemTrayIcon() { return false; }
  bool get_supportsDefaultApplication() { return true; }
  bool get_supportsStartAtLogin() { return true; }
  // The application bundle's directory, from the host's security callout.
  String* initThisApplicationPath();
  bool _hasBundleIdentifier() { return false; }

  aot::player::sprax_desktop_NativeApplication_ClassSlots m_slots;
};

}  // namespace zemplar
