// player/core/script_contexts.cpp: the player's share of the older model's
// life cycle: construction of its names, stacks and roots, the current
// security contexts, object access, allocation of script objects and value
// arrays, the "arguments" object, and the collector hooks (stack pins around
// reaps, weak names and shared objects at sweeps).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gc/gc_heap.h"
#include "gc/system_alloc.h"
#include "player/core/external_callbacks.h"
#include "player/core/player_script_core.h"
#include "player/core/script_domain_state.h"
#include "player/core/script_security_context.h"

// The collector's callbacks, forwarded to the player's hooks.
class PlayerScriptCore::GCInterface : public Vxgc::GCCallback {
 public:
  GCInterface(Vxgc::GC* gc, PlayerScriptCore* player) : Vxgc::GCCallback(gc), player(player) {}
  void presweep() override { player->presweep(); }
  void postsweep() override { player->postsweep(); }
  void prereap() override { player->prereap(); }
  void postreap() override { player->postreap(); }
  // Called for one object about to be reaped, while the other four hooks concern a whole sweep or
  // reap.
  void prereapObject(void* object) override { player->prereapObject(object); }

 private:
  PlayerScriptCore* player;
};

PlayerScriptCore::PlayerScriptCore(Vxgc::GC* gc, OlderScriptModel* model)
    : m_actionsManager(std::make_unique<PlatformDoActionsManager>()), m_gc(gc), m_model(model), m_names(gc, this) {
  m_scriptStacks[0] = std::make_unique<ActionScriptStack>(gc);
  m_scriptStacks[1] = std::make_unique<ActionScriptStack>(gc);
  // The roots let the collector find the atoms and the pointer held in these members. They are
  // registered before the names are made, so each name is reachable from the moment it is stored.
  m_valueRoots[0] = new Vxgc::GCRoot(gc, &m_name, sizeof(m_name));
  m_valueRoots[1] = new Vxgc::GCRoot(gc, m_globalAtoms, sizeof(m_globalAtoms));
  m_valueRoots[2] = new Vxgc::GCRoot(gc, m_argumentsAccessors, sizeof(m_argumentsAccessors));
  // This root covers the pointer field itself, still null here; the record that
  // getExternalInterfaceData makes later is found through it.
  m_valueRoots[3] = new Vxgc::GCRoot(gc, &m_externalInterfaceData, sizeof(m_externalInterfaceData));
  // Names are made once and kept as atoms, so code such as makeArgumentsObject can use them as
  // member keys without building a string on each call.
  m_name.prototype = m_names.constant("prototype");
  m_name.constructor = m_names.constant("constructor");
  m_name.constructorInternal = m_names.constant("__constructor__");
  m_name.proto = m_names.constant("__proto__");
  m_name.resolve = m_names.constant("__resolve");
  m_name.callee = m_names.constant("callee");
  m_name.caller = m_names.constant("caller");
  m_name.arguments = m_names.constant("arguments");
  m_name.thisName = m_names.constant("this");
  m_name.superName = m_names.constant("super");
  m_name.length = m_names.constant("length");
  m_name.scroll = m_names.constant("scroll");
  m_name.maxscroll = m_names.constant("maxscroll");
  m_name.global = m_names.constant("_global");
  m_name.empty = m_names.emptyAtom();
  // Created after the stacks, roots and names, because the hooks walk the stacks and the name
  // table and need them in place.
  m_gcInterface = std::make_unique<GCInterface>(gc, this);
  setCallDepth(0);
}

PlayerScriptCore::~PlayerScriptCore() {
  // Callbacks hold their functions: they go while the objects still live.
  if (m_externalInterfaceData != nullptr) ExternalCallbackList(*m_externalInterfaceData).clear();
  // The forwarder goes before the state its hooks use is taken apart, so no collector event
  // reaches a half-dismantled player through it.
  m_gcInterface.reset();
  releaseDomainStates();
  // The queue stores untyped pointers, so each node must be cast back to DoLaterNode for its
  // destructor to run.
  for (std::int32_t i = 0; i < m_doLaterQueue.size(); ++i) delete static_cast<DoLaterNode*>(m_doLaterQueue.get(i));
  m_doLaterQueue.clear();
  // Gives back the reference that addNamedObject took for each entry.
  for (ScriptObjectBase* object : m_namedObjects) object->decrementRef();
  // Storing undefined drops the counts these atoms hold. Null collector and container are passed
  // because these fields lie in the player, so there is no collected container to rescan. The
  // roots are deleted only afterwards.
  for (RCScriptAtom& atom : m_globalAtoms) RCScriptAtom::writeBarrier(nullptr, nullptr, &atom, ScriptAtom());
  for (RCScriptAtom& atom : m_argumentsAccessors) RCScriptAtom::writeBarrier(nullptr, nullptr, &atom, ScriptAtom());
  for (Vxgc::GCRoot* root : m_valueRoots) delete root;
  Vxgc::systemFreeIfSet(m_pendingCommand);
  Vxgc::systemFreeIfSet(m_pendingCommandArgs);
}

// ---- security contexts ----

namespace {
void scriptContextsApply(RCScriptAtom* globals, ScriptSecurityContext* context, bool second) {
  for (int i = 0; i < 2; ++i) {
    // object() gives null for anything but an object value, so slots that are still undefined, as
    // before the globals are built, are skipped.
    ScriptObjectBase* object = globals[i].get().object();
    if (object == nullptr) continue;
    if (second)
      object->setSecondSecurityContext(context);
    else
      object->setSecurityContext(context);
  }
}
}  // namespace

// A change of context also restamps the two global objects, so later access checks on them use the
// new context. An unchanged context returns at once and skips that work.
void PlayerScriptCore::setCurrentSecurityContext(ScriptSecurityContext* context) {
  if (context == m_currentSecurityContext) return;
  m_currentSecurityContext = context;
  scriptContextsApply(m_globalAtoms, context, false);
}

void PlayerScriptCore::setSecondSecurityContext(ScriptSecurityContext* context) {
  if (context == m_secondSecurityContext) return;
  m_secondSecurityContext = context;
  // Same restamping as for the current context, but through the second-context setter.
  scriptContextsApply(m_globalAtoms, context, true);
}

// The tests run from most to least permissive, and the first match wins. Mode 2 skips all checks,
// mode 0 adds the exception for an object's own root timeline, and mode 1, used by canReadObject,
// goes without it.
bool PlayerScriptCore::mayAccessObject(ScriptObjectBase* object, int mode) {
  if (mode == 2) return true;
  // Version 0 does not count as SWF 5 or lower. Code of version 5 reaches an object of version 4
  // here, but for an object of version 6 or 0 it goes on to the context check below.
  if (m_currentActionContext != nullptr && m_currentActionContext->m_swfVersion != 0 &&
      m_currentActionContext->m_swfVersion <= 5) {
    if (object == nullptr) return true;
    const std::int32_t version = object->threadSwfVersion();
    if (version != 0 && version <= 5) return true;
  }
  if (object == nullptr) return true;
  if (mode == 0 && object->isOwnRootTimeline()) return true;
  // With no current context there is nothing to compare against, so access is granted.
  if (m_currentSecurityContext == nullptr) return true;
  return m_currentSecurityContext->canAccess(object->getSecurityContext(), true);
}

bool PlayerScriptCore::canReadObject(ScriptObjectBase* object) {
  if (m_currentSecurityContext == nullptr) return true;
  if (ScriptSecurityContext::sameOrSameDomain(m_currentSecurityContext, object->getSecurityContext())) return true;
  // Mode 1 leaves out the own-root-timeline exception that setObject gets with mode 0.
  return mayAccessObject(object, 1);
}

bool PlayerScriptCore::contextForbidsLevels(ScriptSecurityContext* context) {
  // A null argument means the context in force: the second context if set, else that of the active
  // movie. With neither, levels are not forbidden.
  if (context == nullptr) context = m_secondSecurityContext != nullptr ? m_secondSecurityContext : m_activeMovieContext;
  return context != nullptr && context->forbidsLevels();
}

ScriptThread* PlayerScriptCore::getContextRootClip(bool fallbackToRoot, ScriptSecurityContext* context) {
  if (context == nullptr) context = m_secondSecurityContext != nullptr ? m_secondSecurityContext : m_activeMovieContext;
  if (context != nullptr && context->rootClip() != nullptr) return context->rootClip();
  // Reached when there is no context or it has no root clip. Callers that pass false must handle
  // null.
  return fallbackToRoot ? m_rootClip : nullptr;
}

void* PlayerScriptCore::getCurrentContextOwner() const {
  return m_currentSecurityContext != nullptr ? m_currentSecurityContext->owner() : nullptr;
}

void PlayerScriptCore::getContextTargets(ScriptObjectBase* object, ScriptThread** outRoot, ScriptThread** outTarget,
                                         ScriptSecurityContext* context, bool fallbackToRoot) {
  ScriptThread* root = getContextRootClip(fallbackToRoot, context);
  if (outRoot != nullptr) *outRoot = root;
  if (outTarget == nullptr) return;
  // The target is the root only when the root clip has a parent. Otherwise the object's own
  // timeline is used, which may be null, and without an object the root is used again. Either out
  // pointer may be null when the caller does not want that result.
  const bool rootStands = root != nullptr && m_model != nullptr && m_model->clipHasParent(*this, root);
  *outTarget = !rootStands && object != nullptr ? object->getThread() : root;
}

PlayerScriptCore::ExternalInterfaceGlobalData* PlayerScriptCore::getExternalInterfaceData() {
  // Made on first use and kept for the player's life, so later calls return the same record.
  if (m_externalInterfaceData == nullptr) {
    m_externalInterfaceData = new (m_gc) ExternalInterfaceGlobalData();
    m_externalInterfaceData->m_player = this;
  }
  return m_externalInterfaceData;
}

// ---- global objects of the security domains ----

ScriptDomainState* PlayerScriptCore::domainState(ScriptSecurityContext* context, bool create) {
  if (context == nullptr) return nullptr;
  ScriptDomainState* state = context->scriptDomainState();
  if (state != nullptr || !create) return state;
  // The context keeps a raw pointer to this record. Owning each one through a unique_ptr keeps its
  // address fixed when the vector grows, and entries are not removed while the player lives.
  m_domainStates.push_back(std::make_unique<ScriptDomainState>(m_gc));
  state = m_domainStates.back().get();
  context->setScriptDomainState(state);
  return state;
}

void PlayerScriptCore::setDomainGlobal(ScriptSecurityContext* context, ScriptObjectBase* global) {
  // A null context yields no state, so the call then does nothing.
  if (ScriptDomainState* state = domainState(context, true)) state->setGlobal(global);
}

ScriptObjectBase* PlayerScriptCore::getGlobalObject(bool create) {
  ScriptSecurityContext* context = m_currentSecurityContext;
  if (context == nullptr) return nullptr;
  ScriptDomainState* state = context->scriptDomainState();
  if (state != nullptr && state->global() != nullptr) return state->global();
  // The flag stops recursion: code that asks for the global object while the globals are being
  // built gets null instead of starting a second build.
  if (!create || m_buildingGlobals || m_model == nullptr) return nullptr;
  m_model->buildGlobalObject(*this);
  // Read again because the state may not have existed before the build. It can still lack a global
  // afterwards, so callers must accept null even with create set.
  state = context->scriptDomainState();
  return state != nullptr ? state->global() : nullptr;
}

void PlayerScriptCore::setDomainBuiltin(ScriptSecurityContext* context, const char* name,
                                         ScriptObjectBase* constructor) {
  ScriptDomainState* state = domainState(context, true);
  if (state == nullptr || name == nullptr || constructor == nullptr) return;
  ScriptObjectBase* table = state->builtinTable();
  if (table == nullptr) {
    // The table is an ordinary script object made at the first registration, so builtins are
    // stored and looked up like members.
    table = newScriptObject(nullptr);
    if (table == nullptr) return;
    state->setBuiltinTable(table);
  }
  ScriptAtom key;
  newStringAtom(key, name);
  ScriptAtom value;
  // setObject applies its access rule here too: a refused constructor is stored as undefined, and
  // getDomainBuiltin then returns null for that name.
  value.setObject(constructor);
  table->setMember(key, value, 0);
}

ScriptObjectBase* PlayerScriptCore::getDomainBuiltin(const char* name, bool create) {
  // With create set, the global object is built first, since the build may be what fills the
  // table. If no global results, the lookup ends here.
  if (name == nullptr || (create && getGlobalObject(true) == nullptr)) return nullptr;
  // Looks in the current context's state, while setDomainBuiltin writes to the context it is
  // given, so the two meet only when those share a state.
  ScriptDomainState* state = domainState(m_currentSecurityContext, false);
  ScriptObjectBase* table = state != nullptr ? state->builtinTable() : nullptr;
  if (table == nullptr) return nullptr;
  ScriptAtom key;
  newStringAtom(key, name);
  ScriptSlot* slot = table->findSlot(key, true);
  // A slot holding anything but a plain object gives null, the same answer as a missing slot.
  return slot != nullptr ? slot->m_value.get().object() : nullptr;
}

void PlayerScriptCore::releaseDomainStates() {
  // The records stay (contexts may still point at them); only what they
  // hold goes.
  for (auto& state : m_domainStates) {
    state->setGlobal(nullptr);
    state->setClassTable(nullptr);
    state->setBuiltinTable(nullptr);
  }
}

// ---- objects and arrays ----

ScriptObjectBase* PlayerScriptCore::newScriptObject(ScriptObjectBase* prototype) {
  // No model means no script objects, so callers such as setDomainBuiltin test for null.
  if (m_model == nullptr) return nullptr;
  ScriptObjectBase* object = m_model->createScriptObject(*this, prototype);
  // Stamps the new object with the contexts in force at creation; access checks later read this
  // context back through getSecurityContext().
  object->setSecurityContext(m_currentSecurityContext);
  object->setSecondSecurityContext(m_secondSecurityContext);
  return object;
}

ScriptObjectBase* PlayerScriptCore::newArrayObject() {
  if (m_model == nullptr) return nullptr;
  ScriptObjectBase* array = m_model->createArrayObject(*this);
  // Arrays get the same two stamps as plain objects, so both are judged alike.
  array->setSecurityContext(m_currentSecurityContext);
  array->setSecondSecurityContext(m_secondSecurityContext);
  return array;
}

ScriptAtom* PlayerScriptCore::newAtomArray(std::uint32_t count) {
  // The limit is checked before the byte size is computed from the count.
  if (count > kMaxAtomArray) Vxgc::GCHeap::getInstance()->signalObjectTooLarge();
  // A count of 0 still allocates one element, so the caller gets a real pointer. The memory is
  // scanned, which lets the collector find what the atoms point at.
  auto* atoms = static_cast<ScriptAtom*>(
      m_gc->alloc(sizeof(ScriptAtom) * std::max<std::uint32_t>(count, 1), Vxgc::kAllocZeroed | Vxgc::kAllocScanned));
  // Zeroed memory would read as integer 0, since undefined is word 2, so each requested element is
  // set explicitly.
  for (std::uint32_t i = 0; i < count; ++i) atoms[i] = ScriptAtom();
  return atoms;
}

void PlayerScriptCore::makeArgumentsObject(ActionContext* context, ScriptAtom& out) {
  // Uses a store form, so out's old word is overwritten without releasing a count; the caller must
  // pass a value that holds none.
  out.setNewArray(*this);
  ScriptObjectBase* arguments = out.object();
  // Without a model out stays undefined and there is nothing to fill.
  if (arguments == nullptr) return;
  ScriptAtom callee;
  // Goes through setObject, so a function the running code may not access appears as undefined in
  // callee.
  callee.setObject(context->m_function.referencedObject());
  arguments->setMember(m_name.callee, callee, kSlotDontEnum | kSlotDontDelete);
  // caller is null at the outermost level, or when the enclosing context runs no function, as in
  // plain timeline code.
  ScriptAtom caller = ScriptAtom::null();
  if (context->m_enclosing != nullptr && context->m_enclosing->m_function.referencedObject() != nullptr)
    caller = context->m_enclosing->m_function;
  arguments->setMember(m_name.caller, caller, kSlotDontEnum | kSlotDontDelete);
  // Elements follow the two hidden members in call order: for f(7, 8), 7 is appended first and 8
  // second.
  for (std::int32_t i = 0; i < context->m_argc; ++i) arguments->appendElement(context->m_args[i]);
}

void PlayerScriptCore::addNamedObject(ScriptObjectBase* object) {
  // The list holds raw pointers, so this count is what keeps the object; the destructor gives it
  // back. Adding an object twice takes two counts and makes two entries, which balance.
  object->incrementRef();
  m_namedObjects.push_back(object);
}

// ---- collector hooks ----

void PlayerScriptCore::presweep() {
  // Runs once marking has settled which objects live: names that were not marked are dropped
  // before the sweep frees their strings and leaves the table with dangling entries.
  m_names.dropUnmarked();
  for (std::size_t i = 0; i < m_sharedObjects.size();) {
    ScriptSharedObject* shared = m_sharedObjects[i];
    void* owner = shared->ownerObject();
    void* second = shared->secondObject();
    // One dead partner is enough: if either the owner or the second object was not marked, the
    // entry goes before the sweep frees that object. A null partner does not count as dead.
    if ((owner != nullptr && !m_gc->isMarked(owner)) || (second != nullptr && !m_gc->isMarked(second))) {
      // Removed from the list before release(), so the list does not name an object that may be
      // gone. The index stays put because the next entry has moved into this place.
      m_sharedObjects.erase(m_sharedObjects.begin() + std::ptrdiff_t(i));
      shared->release();
      continue;
    }
    ++i;
  }
}

namespace {
void scriptContextsPin(const ScriptAtom& value, bool pin) {
  // Reads through a binding box, so the object inside it gets the pin, not the box.
  ScriptObjectBase* object = value.unwrapped().tag() == ScriptAtom::kTagObject ? value.object() : nullptr;
  if (object == nullptr) return;
  std::uint32_t& word = Vxgc::RCObject::countWordOf(object);
  // A zero count word is left alone, because setting the pin bit would make it look like a word in
  // use.
  if (word == 0) return;
  word = pin ? word | Vxgc::RCObject::kPinned : word & ~Vxgc::RCObject::kPinned;
}
}  // namespace

// Atoms on the script stacks and in arguments and registers hold no counts, so an object known
// only from there looks unreferenced to a reap. Pins stand in for the missing counts, across both
// stacks and each enclosing action context.
void PlayerScriptCore::pinValues(bool pin) {
  for (const auto& stack : m_scriptStacks)
    for (std::uint32_t i = 0; i < stack->count(); ++i) scriptContextsPin(stack->at(i), pin);
  for (ActionContext* c = m_currentActionContext; c != nullptr; c = c->m_enclosing) {
    for (std::int32_t i = 0; i < c->m_argc; ++i) scriptContextsPin(c->m_args[i], pin);
    for (std::int32_t i = 0; i < c->m_registerCount; ++i) scriptContextsPin(c->m_registers[i], pin);
  }
}

void PlayerScriptCore::prereap() {
  pinValues(true);
  // Named objects are pinned as well. postreap clears only the pins of stack, argument and
  // register values; a named object that was also among those loses its pin there and gets it back
  // at the next reap.
  for (ScriptObjectBase* object : m_namedObjects) {
    std::uint32_t& word = Vxgc::RCObject::countWordOf(object);
    if (word != 0) word |= Vxgc::RCObject::kPinned;
  }
}

// Walks the same stacks and contexts as prereap did, so they must not change during the reap or a
// pin would stay behind.
void PlayerScriptCore::postreap() { pinValues(false); }

// A reap frees single objects by their counts, without a marking pass, so the mark test in
// presweep cannot catch them. Here entries are matched by address instead, and one object may
// remove several.
void PlayerScriptCore::prereapObject(void* object) {
  for (std::size_t i = 0; i < m_sharedObjects.size();) {
    ScriptSharedObject* shared = m_sharedObjects[i];
    if (shared->ownerObject() == object || shared->secondObject() == object) {
      m_sharedObjects.erase(m_sharedObjects.begin() + std::ptrdiff_t(i));
      shared->release();
      continue;
    }
    ++i;
  }
}
