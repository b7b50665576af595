// api/net/proxy_object.cpp: forwarding the property operations of proxy
// instances to their hooks.
#include "api/net/proxy_object.h"

#include "player/core/player_toplevel.h"
#include "gc/gc.h"
#include "gc/gc_heap.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/string.h"
#include "vm/core/vtable.h"
#include "vm/e4x/qname_object.h"

namespace zemplar {

namespace {

// Hooks in the order of ProxyClass::Hook.
constexpr const char* kHookNames[ProxyClass::kHookCount] = {
    "getProperty", "setProperty", "hasProperty", "callProperty", "deleteProperty",
    "getDescendants", "nextNameIndex", "nextValue", "nextName",
};

// The test is identity with one atom, not a conversion to Boolean: a hook that returns 0, null, an
// empty string or nothing at all still makes the delete or presence test report true.
bool isFalse(Atom value) { return value == atom::kFalse; }

}  // namespace

// The bindings are looked up when the first instance is made, because dispatchId reads m_bindings
// without a check and would index from zeroed entries before that. No instance exists earlier, so
// callHook cannot run too soon.
ScriptObject* ProxyClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  if (!m_bindingsResolved) resolveBindings();
  return new (allocScriptObject(ivtable, sizeof(ProxyObject))) ProxyObject(ivtable, prototype, this);
}

// Entry i of kHookNames is stored at index i of m_bindings, so that list and the Hook enum must
// keep the same order: a name inserted in only one of them would send operations to the wrong
// hook.
void ProxyClass::resolveBindings() {
  auto* top = static_cast<PlayerToplevel*>(toplevel());
  DudCore* core = top->core();
  Namespace* ns = core->internNamespace(core->newNamespace(core->internConstantString(kProxyNamespaceURI), Namespace::kPublic));
  Traits* traits = top->playerClass(kPlayerClassId)->ivtable()->traits();
  for (std::uint32_t hook = 0; hook < kHookCount; ++hook) {
    const Multiname name(ns, core->internConstantString(kHookNames[hook]));
    m_bindings[hook] = top->getBinding(traits, &name);
  }
  // Set last, so that a lookup that throws leaves the flag false and the next createInstance
  // starts again.
  m_bindingsResolved = true;
}

// argc leaves out the receiver, so argv must hold argc + 1 atoms; callers put a placeholder 0 in
// slot 0, which is overwritten here. An error thrown by the hook passes through to the code that
// used the property.
Atom ProxyObject::callHook(ProxyClass::Hook hook, std::int32_t argc, Atom* argv) {
  argv[0] = toAtom();
  MethodEnv* env = vtable()->methodEnv(m_proxyClass->dispatchId(hook));
  return env->invokeAtoms(argc, argv);
}

// A QName object is allocated for every operation, so two reads of the same name hand the hook two
// distinct objects.
Atom ProxyObject::qnameOf(const Multiname* name) {
  auto* qnames = static_cast<QNameClass*>(toplevel()->qnameClass());
  return qnames->newQName(*name)->toAtom();
}

// The index is unsigned: 4294967295 reaches the hook as that number's digits, not as -1.
Atom ProxyObject::indexName(std::uint32_t index) { return toplevel()->core()->internUint(index)->toAtom(); }

Atom ProxyObject::getDescendants(const Multiname* name) {
  Atom argv[2] = {0, qnameOf(name)};
  return callHook(ProxyClass::kGetDescendants, 1, argv);
}

Atom ProxyObject::callProperty(const Multiname* name, std::int32_t argc, Atom* argv) {
  // The receiver, the QName, then the call's arguments (argv[0] is the
  // caller's receiver slot).
  Vxgc::GC* gc = toplevel()->core()->getGC();
  // The bound keeps the size computed below from wrapping: 0x3FFFFFFD + 2 is 0x3FFFFFFF, which
  // still fits an int32, and times a 4-byte atom gives 0xFFFFFFFC, which fits 32 bits. A negative
  // count would turn into a huge size.
  if (argc < 0 || argc > 0x3FFFFFFD) gc->getHeap()->signalObjectTooLarge();
  constexpr std::int32_t kLocal = 16;
  // Two slots beyond the arguments, for the receiver and the QName: a call with 16 arguments fills
  // indexes 0 to 17 and needs no scratch memory.
  Atom local[kLocal + 2];
  Vxgc::ScratchMark mark;
  Atom* args = local;
  if (argc > kLocal) args = static_cast<Atom*>(gc->allocaPush(std::size_t(argc + 2) * sizeof(Atom), &mark));
  args[1] = qnameOf(name);
  // Shifts the arguments up by one to make room for the QName: with argc 2, argv[1] and argv[2]
  // land in args[2] and args[3]. The caller's array is left untouched.
  for (std::int32_t i = 0; i < argc; ++i) args[i + 2] = argv[i + 1];
  // The QName counts as an argument and the receiver does not, hence argc + 1.
  const Atom result = callHook(ProxyClass::kCallProperty, argc + 1, args);
  if (mark.gc != nullptr) Vxgc::GC::allocaRelease(mark);
  return result;
}

Atom ProxyObject::getAtomProperty(Atom name) {
  Atom argv[2] = {0, name};
  return callHook(ProxyClass::kGetProperty, 1, argv);
}

void ProxyObject::setAtomProperty(Atom name, Atom value) {
  Atom argv[3] = {0, name, value};
  // Whatever the hook returns is dropped, as an assignment has no use for it.
  static_cast<void>(callHook(ProxyClass::kSetProperty, 2, argv));
}

bool ProxyObject::deleteAtomProperty(Atom name) {
  Atom argv[2] = {0, name};
  return !isFalse(callHook(ProxyClass::kDeleteProperty, 1, argv));
}

bool ProxyObject::hasAtomProperty(Atom name) {
  Atom argv[2] = {0, name};
  return !isFalse(callHook(ProxyClass::kHasProperty, 1, argv));
}

Atom ProxyObject::getMultinameProperty(const Multiname* name) {
  Atom argv[2] = {0, qnameOf(name)};
  return callHook(ProxyClass::kGetProperty, 1, argv);
}

void ProxyObject::setMultinameProperty(const Multiname* name, Atom value) {
  Atom argv[3] = {0, qnameOf(name), value};
  static_cast<void>(callHook(ProxyClass::kSetProperty, 2, argv));
}

bool ProxyObject::deleteMultinameProperty(const Multiname* name) {
  Atom argv[2] = {0, qnameOf(name)};
  return !isFalse(callHook(ProxyClass::kDeleteProperty, 1, argv));
}

bool ProxyObject::hasMultinameProperty(const Multiname* name) {
  Atom argv[2] = {0, qnameOf(name)};
  return !isFalse(callHook(ProxyClass::kHasProperty, 1, argv));
}

Atom ProxyObject::getUintProperty(std::uint32_t index) {
  Atom argv[2] = {0, indexName(index)};
  return callHook(ProxyClass::kGetProperty, 1, argv);
}

void ProxyObject::setUintProperty(std::uint32_t index, Atom value) {
  Atom argv[3] = {0, indexName(index), value};
  static_cast<void>(callHook(ProxyClass::kSetProperty, 2, argv));
}

bool ProxyObject::delUintProperty(std::uint32_t index) {
  Atom argv[2] = {0, indexName(index)};
  return !isFalse(callHook(ProxyClass::kDeleteProperty, 1, argv));
}

Atom ProxyObject::nextName(std::int32_t index) {
  Atom argv[2] = {0, toplevel()->core()->intToAtom(index)};
  return callHook(ProxyClass::kNextName, 1, argv);
}

Atom ProxyObject::nextValue(std::int32_t index) {
  Atom argv[2] = {0, toplevel()->core()->intToAtom(index)};
  return callHook(ProxyClass::kNextValue, 1, argv);
}

// The hook's answer goes through toInt32, so undefined or a non-numeric string becomes 0, the
// index that ends an enumeration.
std::int32_t ProxyObject::nextNameIndex(std::int32_t index) {
  Atom argv[2] = {0, toplevel()->core()->intToAtom(index)};
  return toplevel()->core()->toInt32(callHook(ProxyClass::kNextNameIndex, 1, argv));
}

bool ProxyObject::isAttribute(Atom name) {
  // The kind is tested before the atom is read as a pointer; the dynamic_cast then turns away
  // objects that are not QNames.
  if (!atom::isNonNull(name, AtomKind::Object)) return false;
  auto* qname = dynamic_cast<QNameObject*>(atom::pointer<ScriptObject>(name));
  return qname != nullptr && qname->isAttribute();
}

}  // namespace zemplar
