// player/core/script_object_handle.h: the handles through which host code
// keeps hold of an object of the older script model. ScriptObjectHandle
// refers to its object weakly and, for a timeline's object, keeps the
// timeline's dotted target path so that the clip that replaces it at that
// path is found again. ScriptObjectStrongHandle adds a traced (not counted)
// pointer: a clip reference value is the strong handle of the clip's object.
// Each object has at most one of each, made by the object (ScriptObjectBase)
// and detached by its destructor. Player thread only.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "gc/write_barrier.h"

namespace Vxgc {
class GCWeakRef;
}
class PlayerScriptCore;
class ScriptObjectBase;
class ScriptSecurityContext;

// Plain collected objects without destructors: an object's destructor may
// still reach its handles while the collector finalises both in one sweep.
class ScriptObjectHandle : public Vxgc::GCObject {
 public:
  explicit ScriptObjectHandle(ScriptObjectBase* object);
  ScriptObjectHandle(const ScriptObjectHandle&) = delete;
  ScriptObjectHandle& operator=(const ScriptObjectHandle&) = delete;

  // The object, or null once it is gone and its path (when it had one)
  // finds nothing, or when the running code may not access it. A clip found
  // again by its path is not checked against the running code, but it must
  // be one the original object's creator could access.
  [[nodiscard]] ScriptObjectBase* resolve(bool skipSecurityCheck);
  void clearObject();
  // 0: the handle answers only its own object, never a replacement.
  void setResolveByPath(std::uint8_t on) { m_resolveByPath = on; }
  // The dotted path kept for a timeline's object; null for other objects.
  [[nodiscard]] const char* path() const { return m_path.get(); }

 private:
  Vxgc::WriteBarrier<Vxgc::GCWeakRef> m_weakRef;
  Vxgc::WriteBarrier<char> m_path;  // collected text
  std::uint8_t m_resolveByPath = 1;
  PlayerScriptCore* m_player;
  ScriptSecurityContext* m_context;  // the object's creator
};

class ScriptObjectStrongHandle : public ScriptObjectHandle {
 public:
  explicit ScriptObjectStrongHandle(ScriptObjectBase* object) : ScriptObjectHandle(object), m_object(object) {}
  using ScriptObjectHandle::resolve;
  // The object itself; null once it has been destroyed.
  [[nodiscard]] ScriptObjectBase* resolve() const { return m_object; }
  // Called by the object's destructor.
  void forget() {
    clearObject();
    m_object = nullptr;
  }

 private:
  ScriptObjectBase* m_object;
};
