// player/core/core_player_globals.cpp: the player's services that tie objects
// of the older script model to their classes: wrapping primitive values,
// prototype links to the classes of the domain's global object, native
// classes, the scope chain of running code, the table of classes registered
// by symbol name, class paths resolved from the global object, and the
// entries to what the model builds itself (the global object, the binding
// of a constructed clip).
#include "player/core/core_player.h"

#include <cstring>
#include <string>

#include "player/core/c_string_utils.h"
#include "player/core/script_domain_state.h"
#include "player/core/script_security_context.h"

namespace {

ScriptAtom globalsObjectValue(ScriptObjectBase* object) {
  return object != nullptr ? ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(object) | ScriptAtom::kTagObject)
                           : ScriptAtom();
}

// A class's kept name is the registered name, compared as the class table
// compares names (case-sensitively from SWF 7).
bool sameRegisteredName(const std::string& kept, const char* name, bool caseSensitive) {
  return caseSensitive ? kept == name : equalsIgnoreCase(kept.c_str(), name);
}

// Member attributes of the built-in links.
constexpr std::uint32_t kGlobalsLinkAttributes = kSlotDontEnum | kSlotDontDelete;  // 3
constexpr std::uint32_t kGlobalsHiddenLinkAttributes = 128;

}  // namespace

// ---- wrapping values ----

bool CorePlayer::toObject(const ScriptAtom& value, ScriptAtom& out) {
  const ScriptAtom v = value.unwrapped();
  const char* className = nullptr;
  switch (v.kind()) {
    case ScriptAtom::kUndefined:
    case ScriptAtom::kNull: out = v; return false;
    case ScriptAtom::kClip:
    case ScriptAtom::kObject: out = v; return true;
    case ScriptAtom::kInt:
    case ScriptAtom::kNumber: className = "Number"; break;
    case ScriptAtom::kString:
    case ScriptAtom::kInternedString: className = "String"; break;
    case ScriptAtom::kBoolean: className = "Boolean"; break;
    default: return false;
  }
  pushScriptArgument(v);
  // The class of that name on the global object constructs a new wrapper:
  // it is called as a function object, so the global is not the object made.
  ScriptObjectBase* global = getGlobalObject(true);
  ScriptSlot* classSlot = global != nullptr ? global->findSlot(names().constant(className), true) : nullptr;
  ScriptObjectBase* classObject = classSlot != nullptr ? classSlot->m_value.get().object() : nullptr;
  if (classObject != nullptr)
    static_cast<void>(callFunctionAndNotify(nullptr, nullptr, nullptr, 1, true, classObject));
  else
    static_cast<void>(stack().pop());  // no class: the argument goes, the stack pops as undefined
  out = stack().pop();
  if (v.tag() == ScriptAtom::kTagInternedString) {
    if (ScriptObjectBase* wrapper = out.object()) wrapper->m_stringValue = v.stringRep();
  }
  return true;
}

ScriptObjectBase* CorePlayer::toScriptObject(const ScriptAtom& value) {
  ScriptAtom v = value.unwrapped();
  if (v.kind() != ScriptAtom::kObject && v.kind() != ScriptAtom::kClip) {
    ScriptAtom wrapped;
    if (!toObject(v, wrapped)) return nullptr;
    v = wrapped;
  }
  if (ScriptObjectBase* object = v.object()) return object;
  if (v.kind() != ScriptAtom::kClip) return nullptr;
  // A clip whose timeline is gone names nothing any more.
  ScriptObjectBase* clip = v.referencedObject();
  return clip != nullptr && clip->getThread() != nullptr ? clip : nullptr;
}

// ---- classes of the global object ----

void CorePlayer::setProtoFromClass(ScriptObjectBase* object, const ScriptAtom& className, bool hidden) {
  if (object == nullptr) return;
  const CurrentSecurityContextScope switcher(*this, object);
  ScriptObjectBase* global = getGlobalObject(true);
  if (global == nullptr) return;
  const bool caseSensitive = getSwfVersion() >= 7;
  ScriptSlot* classSlot = global->findSlot(className, caseSensitive);
  ScriptObjectBase* classObject = classSlot != nullptr ? classSlot->m_value.get().object() : nullptr;
  if (classObject == nullptr) return;
  ScriptSlot* prototypeSlot = classObject->findSlot(m_name.prototype, caseSensitive);
  if (prototypeSlot == nullptr) return;
  const ScriptAtom prototype = prototypeSlot->m_value.get();
  object->setMember(m_name.constructor, globalsObjectValue(classObject), kGlobalsLinkAttributes);
  object->setMember(m_name.proto, prototype, hidden ? kGlobalsHiddenLinkAttributes : 0);
}

void CorePlayer::setProtoFromClassName(ScriptObjectBase* object, const char* className, bool hidden) {
  ScriptAtom name;
  newStringAtom(name, className);
  setProtoFromClass(object, name, hidden);
}

ScriptAtom CorePlayer::newNativeClass(ScriptNativeHandler handler, std::int32_t nativeData,
                                      ScriptObjectBase** constructorOut, ScriptObjectBase** prototypeOut) {
  ScriptObjectBase* constructor = newScriptObject(nullptr);
  ScriptObjectBase* prototype = newScriptObject(nullptr);
  if (constructorOut != nullptr) *constructorOut = constructor;
  if (prototypeOut != nullptr) *prototypeOut = prototype;
  if (constructor == nullptr || prototype == nullptr) return ScriptAtom();
  setProtoFromClassName(prototype, "Object", false);
  prototype->setMember(m_name.constructor, globalsObjectValue(constructor), kGlobalsLinkAttributes);
  constructor->setMember(m_name.prototype, globalsObjectValue(prototype), kGlobalsLinkAttributes);
  constructor->setNativeFunction(handler, nativeData);
  setProtoFromClassName(constructor, "Function", true);
  return globalsObjectValue(constructor);
}

void CorePlayer::buildGlobalObject() {
  if (!m_buildingGlobals && model() != nullptr) model()->buildGlobalObject(*this);
}

void CorePlayer::bindScriptClass(ScriptThread* timeline) {
  if (timeline != nullptr && model() != nullptr) model()->bindScriptClass(*this, timeline);
}

// ---- the scope chain ----

void CorePlayer::buildScopeChain(ScriptThread* timeline, ScriptObjectBase** out) {
  ScriptThread* thread = timeline != nullptr ? timeline : m_rootClip;
  if (thread == nullptr && m_movies != nullptr) thread = m_movies->levelRoot(0);
  ScriptObjectBase* own = thread != nullptr && model() != nullptr ? model()->clipObject(*this, thread) : nullptr;
  std::int32_t n = 0;
  auto add = [&](ScriptObjectBase* object) {
    if (object != nullptr && n < kScopeChainCapacity - 1) out[n++] = object;
  };
  const ActionContext* context = m_currentActionContext;
  if (context != nullptr && runsSwf4Code()) {
    add(own);
  } else if (context != nullptr && context->m_scopeCount > 0) {
    const std::int32_t count = std::min(context->m_scopeCount, ActionContext::kMaxScopeEntries);
    for (std::int32_t i = 0; i < count; ++i) {
      ScriptObjectStrongHandle* handle = context->m_scopeList[i];
      ScriptObjectBase* entry = handle != nullptr ? handle->resolve() : nullptr;
      add(entry != nullptr ? entry : getGlobalObject(true));
    }
    // The timeline's own object stands in the place of the enclosing clip
    // (the next-to-last entry), except for the builder of a global object.
    if (n >= 3 && own != nullptr && out[n - 2]->getThread() != thread && thread != m_globalBuilder) out[n - 2] = own;
  } else {
    add(own);
    add(getGlobalObject(true));
  }
  out[n] = nullptr;
}

// ---- registered classes ----

std::int32_t CorePlayer::registerClass(const char* name, ScriptObjectBase* classObject) {
  ScriptDomainState* state = domainState(m_currentSecurityContext, true);
  if (state == nullptr || name == nullptr) return 0;
  ScriptAtom key;
  newStringAtom(key, name);
  ScriptObjectBase* table = state->classTable();
  if (table != nullptr) {
    if (ScriptSlot* slot = table->findSlot(key, usesSwf7Rules())) {
      // The class loses the name only while it is the one it keeps: a
      // class registered under another name since keeps that one.
      ScriptObjectBase* registered = slot->m_value.get().object();
      if (registered != nullptr && sameRegisteredName(registered->m_registeredName, name, usesSwf7Rules()))
        registered->m_registeredName.clear();
      static_cast<void>(table->deleteMember(slot->m_name.get()));
    }
  }
  if (classObject == nullptr) return 1;
  if (table == nullptr) {
    table = newScriptObject(nullptr);
    if (table == nullptr) return 0;
    state->setClassTable(table);
  }
  table->setMember(key, globalsObjectValue(classObject), 0);
  classObject->m_registeredName = name;
  return 1;
}

ScriptObjectBase* CorePlayer::findRegisteredClass(const char* name) {
  ScriptDomainState* state = domainState(m_currentSecurityContext, false);
  ScriptObjectBase* table = state != nullptr ? state->classTable() : nullptr;
  if (table == nullptr || name == nullptr) return nullptr;
  ScriptAtom key;
  newStringAtom(key, name);
  ScriptSlot* slot = table->findSlot(key, usesSwf7Rules());
  return slot != nullptr ? slot->m_value.get().object() : nullptr;
}

bool CorePlayer::resolveClassPath(ScriptSecurityContext* context, const char* path, ScriptAtom& out) {
  out = ScriptAtom();
  if (path == nullptr) return false;
  const CurrentSecurityContextScope switcher(*this, context);
  ScriptObjectBase* object = getGlobalObject(true);
  const char* part = path;
  while (object != nullptr) {
    const char* dot = std::strchr(part, '.');
    const std::string name = dot != nullptr ? std::string(part, dot) : std::string(part);
    if (name.empty()) return false;
    ScriptAtom key;
    newStringAtom(key, name.c_str());
    ScriptAtom value;
    if (!getMember(object, key, value, 0, nullptr) || value.isUndefined()) return false;
    if (dot == nullptr) {
      out = value;
      return true;
    }
    object = value.referencedObject();
    part = dot + 1;
  }
  return false;
}

bool CorePlayer::mayReachStageOwner(ScriptSecurityContext* context) {
  ScriptSecurityContext* owner = m_rootSecurityContext;
  if (context == nullptr || owner == nullptr) return true;
  return ScriptSecurityContext::sameOrSameDomain(context, owner) || context->canAccess(owner, false);
}

// ---- lookup by version ----

// The member reader already hides members of later SWF versions from the
// running code (none without an action context) and answers the special
// names of clips through the model.
bool CorePlayer::getMemberByVersion(ScriptObjectBase* object, const ScriptAtom& name, ScriptAtom& out) {
  return getMember(object, name, out, 0, nullptr);
}

void CorePlayer::refreshBoundTextFields() {
  services().refreshBoundTextFields();
  if (m_editTextSerial != 0 || model() == nullptr) return;
  ++m_editTextSerial;
  model()->refreshBoundTextFields(*this);
  --m_editTextSerial;
}
