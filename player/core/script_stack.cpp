// player/core/script_stack.cpp: the argument stack, the deferred-call nodes,
// the checked argument push and the deferral branch of callFunction.
#include "player/core/script_stack.h"

#include <cstring>

#include "gc/system_alloc.h"
#include "player/core/player_script_core.h"
#include "player/core/script_security_context.h"

// Passes script values through one growable array that the collector scans through root, and packs
// calls that must wait into nodes. pushScriptArgument() filters a value by access before push()
// stores it. deferCall() moves a call's arguments from the stack into a DoCallFunctionNode, queues
// the node and pushes undefined as the result, so the caller finds one value where its arguments
// were.
ActionScriptStack::ActionScriptStack(Vxgc::GC* gc) : root(gc, nullptr, 0) {}

ActionScriptStack::~ActionScriptStack() {
  // The root goes first, so the collector never scans the freed block. The block starts one word
  // before m_atoms.
  root.destroy();
  if (m_atoms != nullptr) Vxgc::systemFree(reinterpret_cast<std::uintptr_t*>(m_atoms) - 1);
}

void ActionScriptStack::push(const ScriptAtom& value) {
  if (m_iCount + 1 > m_iAllocSize) {
    // Capacity runs 128, 256, 512 and so on. The block has one extra word in front, and its size
    // counts one word for each atom.
    const std::uint32_t capacity = m_iAllocSize == 0 ? kInitialCapacity : m_iAllocSize * 2;
    auto* block = static_cast<std::uintptr_t*>(Vxgc::systemAlloc(sizeof(std::uintptr_t) * (capacity + 1), 0));
    block[0] = capacity;
    auto* atoms = reinterpret_cast<ScriptAtom*>(block + 1);
    // Every entry is made undefined before the root covers the array, since the collector scans
    // the full capacity and not just m_iCount entries.
    for (std::uint32_t i = 0; i < capacity; ++i) atoms[i] = ScriptAtom();
    if (m_atoms != nullptr) std::memcpy(static_cast<void*>(atoms), m_atoms, sizeof(ScriptAtom) * m_iCount);
    // The root moves to the filled copy before the old block is wiped and freed, so the stored
    // values stay reachable throughout.
    root.set(atoms, sizeof(ScriptAtom) * capacity);
    if (m_atoms != nullptr) {
      auto* old = reinterpret_cast<std::uintptr_t*>(m_atoms) - 1;
      for (std::uint32_t i = m_iAllocSize + 1; i-- > 0;) old[i] = 0;
      Vxgc::systemFree(old);
    }
    m_atoms = atoms;
    m_iAllocSize = capacity;
  }
  m_atoms[m_iCount++] = value;
}

ScriptAtom ActionScriptStack::pop() {
  if (m_iCount == 0) return ScriptAtom();
  --m_iCount;
  const ScriptAtom value = m_atoms[m_iCount];
  // Clearing the entry stops the rooted array from keeping the popped value alive.
  m_atoms[m_iCount] = ScriptAtom();
  return value;
}

DoCallFunctionNode::~DoCallFunctionNode() {
  if (m_args != nullptr) {
    // deferCall() stored these with assign(), which took a reference for each; they are given back
    // before the array goes.
    for (std::int32_t i = 0; i < m_argc; ++i) m_args[i].release();
    Vxgc::GC::free(m_args);
    m_args = nullptr;
  }
  m_function = ScriptAtom::fromWord(0);
}

void PlayerScriptCore::pushScriptArgument(const ScriptAtom& value) {
  const std::uint8_t saved[2] = {m_securityTraceFlags[0], m_securityTraceFlags[1]};
  m_securityTraceFlags[0] = m_securityTraceFlags[1] = 0;
  ScriptAtom pushed = value;
  const std::uint32_t kind = value.kind();
  if (kind == ScriptAtom::kClip) {
    if (value.getThread() == nullptr) pushed = ScriptAtom::null();
  } else if (kind == ScriptAtom::kObject) {
    ScriptObjectBase* object = value.object();
    const bool sameContext = m_currentSecurityContext != nullptr &&
                             ScriptSecurityContext::sameOrSameDomain(m_currentSecurityContext,
                                                                     object->getSecurityContext());
    // An object the running code may not access becomes null instead of being skipped, so the
    // argument count stays right.
    if (!sameContext && !mayAccessObject(object, 0)) pushed = ScriptAtom::null();
  }
  stack().push(pushed);
  m_securityTraceFlags[0] = saved[0];
  m_securityTraceFlags[1] = saved[1];
}

bool PlayerScriptCore::deferCall(ScriptObjectBase* thisObject, ScriptThread* thread, const ScriptAtom& function,
                                 std::int32_t argc, bool isConstruct, ScriptObjectBase* functionObject,
                                 std::uint32_t lookupFlags) {
  // False leaves the stack untouched and the caller makes the call itself; true means the
  // arguments are already consumed.
  if (!callsMustWait()) return false;
  ActionScriptStack& args = stack();
  if (m_doLaterQueue.size() >= kMaxDoLaterCalls) {
    // With the queue full the call is dropped, yet the stack stays balanced: three arguments
    // popped and one undefined pushed.
    for (std::int32_t i = 0; i < argc; ++i) args.pop();
    args.push(ScriptAtom());
    return true;
  }
  auto* node = new DoCallFunctionNode(m_gc);
  node->m_thisHandle.reset(thisObject);
  node->m_threadHandle.reset(thread != nullptr && m_model != nullptr ? m_model->clipObject(*this, thread) : nullptr);
  node->m_functionObjectHandle.reset(functionObject);
  node->m_function = function;
  node->m_argc = argc;
  node->m_isConstruct = isConstruct ? 1 : 0;
  node->m_lookupFlags = lookupFlags;
  if (argc > 0) {
    node->m_args = newAtomArray(std::uint32_t(argc));
    // The top of the stack becomes m_args[0], so arguments pushed as c, b, a are stored as a, b,
    // c.
    for (std::int32_t i = 0; i < argc; ++i) node->m_args[i].assign(args.pop());
  }
  addDoLater(node);
  args.push(ScriptAtom());
  return true;
}
