// api/system/authoring_classes.h: the native halves of quarn.utils'
// authoring services. CustomActions and XMLUI have static members only and
// refuse every call with IllegalOperationError 2013 (CustomActions after
// its null checks); a ProductManager has nothing running or installed and
// does nothing it is asked, keeping only its shared flag and the path its
// last download asked for.
#pragma once

#include <cstdint>

#include "api/events/event_dispatcher_class.h"
#include "api/events/event_dispatcher_object.h"
#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"
#include "vm/core/atom.h"

namespace zemplar {

class ArrayObject;

class CustomActionsClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 35;
  explicit CustomActionsClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  Atom construct(std::int32_t argc, Atom* argv) override;

  // TypeError 2007 for a null name, then for null data; then 2013.
  void installActions(String* name, String* data);
  void uninstallActions(String* name);
  String* getActions(String* name);
  ArrayObject* get_actionsList();
};

class XMLUIClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 141;
  explicit XMLUIClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  Atom construct(std::int32_t argc, Atom* argv) override;

  // 2013 at once, whatever the arguments.
  String* getProperty(String* name);
  void setProperty(String* name, String* value);
  void accept();
  void cancel();
};

class ProductManagerObject final : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 345;
  ProductManagerObject(VTable* ivtable, ScriptObject* prototype) : EventDispatcherObject(ivtable, prototype) {}
  ~ProductManagerObject() override { m_downloadPath = nullptr; }

  // Keeps the shared flag; the name is not used.
  void ctor(String* name, bool shared) {
    static_cast<void>(name);
    m_shared = shared;
  }
  bool get_running() { return false; }
  bool get_installed() { return false; }
  String* get_installedVersion() { return nullptr; }
  bool launch(String*) { return false; }
  bool doSelfUpgrade(String*) { return false; }
  // Downloads nothing: keeps the path asked for and answers false.
  bool doDownload(String* caption, String* path);

  [[nodiscard]] bool shared() const { return m_shared; }
  // The path the last doDownload asked for (null for none).
  [[nodiscard]] String* downloadPath() const { return m_downloadPath; }

 private:
  Vxgc::WriteBarrierRC<String> m_downloadPath;
  bool m_shared = false;
};

class ProductManagerClass final : public EventDispatcherClass {
 public:
  explicit ProductManagerClass(VTable* cvtable) : EventDispatcherClass(cvtable) {}
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
