// player/core/script_object_handle.cpp
#include "player/core/script_object_handle.h"

#include <cstring>
#include <string>

#include "gc/gc_roots.h"
#include "player/core/player_script_core.h"
#include "player/core/script_security_context.h"

// Keeps a weak grip on an older-model object and finds it, or its replacement, again. The
// constructor stores a weak reference, the creator's security context and, for an object with a
// thread, a collected copy of the clip's dotted path. resolve() tries the weak reference first and
// turns to the path only when that gives nothing; each route has its own access check.
// clearObject() drops the weak reference alone, so the path can still answer afterwards.
ScriptObjectHandle::ScriptObjectHandle(ScriptObjectBase* object)
    : m_player(object->player()), m_context(object->getSecurityContext()) {
  m_weakRef = Vxgc::GC::getGC(this)->getWeakRef(object);
  ScriptThread* thread = object->getThread();
  // Leaving here keeps m_path null, so the handle answers null for good once its object is gone.
  if (m_player == nullptr || thread == nullptr || m_player->model() == nullptr) return;
  std::string path;
  static_cast<void>(m_player->model()->clipTargetPath(*m_player, thread, '.', path));
  auto* copy = static_cast<char*>(Vxgc::GC::getGC(this)->alloc(path.size() + 1, 0));
  std::memcpy(copy, path.c_str(), path.size() + 1);
  m_path = copy;
}

void ScriptObjectHandle::clearObject() { m_weakRef = nullptr; }

ScriptObjectBase* ScriptObjectHandle::resolve(bool skipSecurityCheck) {
  Vxgc::GCWeakRef* ref = m_weakRef.get();
  ScriptObjectBase* target = ref != nullptr ? ref->get<ScriptObjectBase>() : nullptr;
  if (target == nullptr) {
    if (m_resolveByPath == 0 || m_path.get() == nullptr || m_player == nullptr || m_player->m_rootClip == nullptr)
      return nullptr;
    OlderScriptModel* model = m_player->model();
    ScriptObjectBase* start = model != nullptr ? model->clipObject(*m_player, m_player->m_rootClip) : nullptr;
    if (start == nullptr) return nullptr;
    ScriptObjectBase* found;
    {
      // The path is followed without the running code's access rules...
      CurrentSecurityContextScope unchecked(*m_player, static_cast<ScriptSecurityContext*>(nullptr));
      found = model->resolvePathFrom(*m_player, start, m_path.get(), nullptr);
    }
    // ...but a clip that replaced the original must be one the original's
    // creator could reach: a handle must not become a way into content its
    // holder may not access.
    if (found == nullptr || m_context == nullptr) return found;
    // The creator's context is asked with reporting off, so a refusal shows only as null.
    ScriptSecurityContext* other = found->getSecurityContext();
    if (ScriptSecurityContext::sameOrSameDomain(m_context, other) || m_context->canAccess(other, false)) return found;
    return nullptr;
  }
  // The flag matters only for a live object; the path route has already returned.
  if (skipSecurityCheck || m_player == nullptr) return target;
  ScriptSecurityContext* current = m_player->m_currentSecurityContext;
  if (current != nullptr && ScriptSecurityContext::sameOrSameDomain(target->getSecurityContext(), current))
    return target;
  if (!m_player->mayAccessObject(target, 0)) return nullptr;
  // Read again because the access check may have run in between: a reference cleared meanwhile
  // gives null, not the earlier pointer.
  ref = m_weakRef.get();
  return ref != nullptr ? ref->get<ScriptObjectBase>() : nullptr;
}
