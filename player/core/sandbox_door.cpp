// player/core/sandbox_door.cpp: doors between sandboxes and the copying of
// values across them. Values travel the way the AMF3 encoding carries them:
// primitives as they are, arrays, dates and XML as new ones of the receiver,
// other objects as plain objects of their dynamic properties, references
// shared within one crossing kept shared, nested functions dropped. Until
// the serialisation layer exists the copy is made directly, object by
// object from a work list (no recursion), in the receiving toplevel.
#include "player/core/sandbox_door.h"

#include <vector>

#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_try.h"
#include "vm/builtins/date_class.h"
#include "vm/builtins/date_object.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/domain_env.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/heap_hashtable.h"
#include "vm/core/multiname.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

constexpr std::uint32_t kSecurityClass = 90;

bool isType(Toplevel* toplevel, Atom value, BuiltinType type) {
  DudCore* core = toplevel->core();
  const Traits* t = core->builtinTraits(type);
  return t != nullptr && atom::isNonNull(value, AtomKind::Object) && core->istype(value, t);
}

// One crossing from src into dst: objects met more than once are copied once,
// and every object made for the crossing stays counted by its table while
// the crossing lives, so the copies may sit in memory the collector does not
// see until the crossing ends.
class SandboxCopy {
 public:
  SandboxCopy(PlayerToplevel* dst)
      : m_dst(dst), m_visited(new (dst->core()->getGC()) HeapHashtable(dst->core()->getGC(), 2)) {}
  ~SandboxCopy() { delete m_visited; }
  SandboxCopy(const SandboxCopy&) = delete;
  SandboxCopy& operator=(const SandboxCopy&) = delete;

  Atom copy(Atom value) {
    const Atom result = copyOne(value);
    finish();
    return result;
  }
  // Keeps a value made outside the copy (a proxy, a rebuilt error) counted
  // as long as the crossing lives, under the value it stands for.
  void keep(Atom source, Atom made) {
    if (atom::isNonNull(source, AtomKind::Object) && atom::isNonNull(made, AtomKind::Object)) m_visited->add(source, made);
  }
  // The dynamic properties of source onto target (both objects).
  void copyProperties(ScriptObject* source, ScriptObject* target) {
    m_pending.push_back({source, target});
    finish();
  }

 private:
  struct Pending {
    ScriptObject* source;
    ScriptObject* target;  // kept by the visited table
  };

  void finish() {
    while (!m_pending.empty()) {
      const Pending next = m_pending.back();
      m_pending.pop_back();
      for (std::int32_t i = next.source->nextNameIndex(0); i > 0; i = next.source->nextNameIndex(i)) {
        const Atom name = next.source->nextName(i);
        next.target->setAtomProperty(name, copyOne(next.source->nextValue(i)));
      }
    }
  }

  Atom copyOne(Atom value) {
    switch (atom::kind(value)) {
      case AtomKind::Object: break;
      case AtomKind::Namespace: return atom::isNull(value) ? value : atom::kUndefined;
      default: return value;  // strings, numbers, booleans, null and undefined are values
    }
    if (atom::isNull(value)) return value;
    const Atom known = m_visited->get(value);
    if (known != atom::kUndefined) return known;
    auto* source = atom::pointer<ScriptObject>(value);
    DudCore* core = m_dst->core();
    Atom made;
    bool fill = true;
    if (isType(m_dst, value, BuiltinType::Function)) {
      return atom::kUndefined;  // functions cross only as arguments and results, as proxies
    } else if (isType(m_dst, value, BuiltinType::Date)) {
      const double time = atom::pointer<DateObject>(value)->date().time();
      made = static_cast<DateClass*>(m_dst->dateClass())->newDate(DateValue(time))->toAtom();
      fill = false;
    } else if (isType(m_dst, value, BuiltinType::XML) || isType(m_dst, value, BuiltinType::XMLList)) {
      ClassClosure* xmlClass = isType(m_dst, value, BuiltinType::XML) ? m_dst->xmlClass() : m_dst->xmlListClass();
      made = m_dst->constructWithFormat<"S">(xmlClass, core->toXMLString(value))->toAtom();
      fill = false;
    } else if (isType(m_dst, value, BuiltinType::Array)) {
      made = m_dst->newArray(0)->toAtom();
    } else {
      made = m_dst->objectClass()->createPlainInstance()->toAtom();
    }
    m_visited->add(value, made);
    if (fill) m_pending.push_back({source, atom::pointer<ScriptObject>(made)});
    return made;
  }

  PlayerToplevel* m_dst;
  HeapHashtable* m_visited;
  std::vector<Pending> m_pending;
};

}  // namespace

// ---- copying ----

Atom createSandboxBridgeProxy(Atom function, Atom thisValue, PlayerToplevel* src, PlayerToplevel* dst) {
  if (!isType(dst, function, BuiltinType::Function)) return atom::kNullObject;
  ClassClosure* security = dst->findPlayerClass(kSecurityClass);
  ScriptObject* maker = security != nullptr
                            ? PlayerScriptObject::getMethodClosure(security, "createSandboxBridgeProxyFunction")
                            : nullptr;
  if (maker == nullptr) return atom::kNullObject;
  Atom proxy = atom::kNullObject;
  static_cast<void>(tryScript(
      dst->core(),
      [&] {
        Atom argv[5] = {atom::kNullObject, function, thisValue, src->global()->toAtom(), dst->global()->toAtom()};
        proxy = maker->call(4, argv);
      },
      [](Exception*) {}));
  return proxy;
}

namespace {

void copyValuesWith(SandboxCopy& crossing, std::int32_t n, const Atom* in, PlayerToplevel* src, PlayerToplevel* dst,
                    Atom* out) {
  for (std::int32_t i = 0; i < n; ++i) {
    const Atom value = in[i];
    if (isType(dst, value, BuiltinType::Function)) {
      out[i] = createSandboxBridgeProxy(value, atom::kNullObject, src, dst);
      crossing.keep(value, out[i]);
    } else if (isType(dst, value, BuiltinType::Error) || isType(dst, value, BuiltinType::RegExp)) {
      ClassClosure* cls = isType(dst, value, BuiltinType::Error) ? dst->errorClass() : dst->regexpClass();
      ScriptObject* made = dst->constructWithFormat<"">(cls);
      out[i] = made != nullptr ? made->toAtom() : atom::kNullObject;
      crossing.keep(value, out[i]);
      if (made != nullptr) crossing.copyProperties(atom::pointer<ScriptObject>(value), made);
    } else {
      out[i] = crossing.copy(value);
    }
  }
}

}  // namespace

void copyAcrossSandboxes(std::int32_t n, const Atom* in, PlayerToplevel* src, PlayerToplevel* dst, Atom* out) {
  SandboxCopy crossing(dst);
  copyValuesWith(crossing, n, in, src, dst, out);
}

Atom copyValueAcrossSandboxes(Atom value, PlayerToplevel* src, PlayerToplevel* dst) {
  Atom out = atom::kUndefined;
  copyAcrossSandboxes(1, &value, src, dst, &out);
  return out;
}

ArrayObject* copyArgumentsAcrossSandboxes(Atom function, ArrayObject* args, PlayerToplevel* caller) {
  if (!atom::isNonNull(function, AtomKind::Object) || args == nullptr) return nullptr;
  auto* target = static_cast<PlayerToplevel*>(atom::pointer<ScriptObject>(function)->toplevel());
  const std::uint32_t n = args->getLength();
  std::vector<Atom> values(n), copies(n);
  for (std::uint32_t i = 0; i < n; ++i) values[i] = args->getUintProperty(i);
  SandboxCopy crossing(target);
  copyValuesWith(crossing, std::int32_t(n), values.data(), caller, target, copies.data());
  ArrayObject* result = target->newArray(0);
  for (std::uint32_t i = 0; i < n; ++i) result->setUintProperty(i, copies[i]);
  return result;
}

Atom copyResultAcrossSandboxes(Atom function, Atom value, PlayerToplevel* caller) {
  if (!atom::isNonNull(function, AtomKind::Object)) return atom::kNullObject;
  auto* source = static_cast<PlayerToplevel*>(atom::pointer<ScriptObject>(function)->toplevel());
  return copyValueAcrossSandboxes(value, source, caller);
}

Exception* copyExceptionAcrossSandboxes(Exception* exception, PlayerToplevel* src, PlayerToplevel* dst) {
  const Atom value = copyValueAcrossSandboxes(exception->atom(), src, dst);
  return new (dst->core()->getGC()) Exception(dst->core(), value, nullptr);
}

// ---- doors ----

DoorObject::DoorObject(VTable* vtable, ScriptObject* target) : PlayerScriptObject(vtable, nullptr) {
  m_target = target;
}

DoorObject::~DoorObject() { m_target = nullptr; }

DoorObject* DoorObject::create(PlayerToplevel* receiver, ScriptObject* target) {
  DudCore* core = receiver->core();
  // A traits of its own, without name, base or slots: every access goes
  // through the door's operations.
  Traits* traits = Traits::createTraits(core, nullptr, nullptr, sizeof(DoorObject), sizeof(DoorObject), 0,
                                        TraitsPosType::Instance);
  traits->resolveSignatures(receiver);
  VTable* vtable = core->createVTable(traits, nullptr, receiver);
  return new (core->getGC(), Vxgc::kAllocZeroed | Vxgc::kAllocScanned) DoorObject(vtable, target);
}

PlayerToplevel* DoorObject::targetToplevel() const { return static_cast<PlayerToplevel*>(m_target->toplevel()); }

PlayerToplevel* DoorObject::callerToplevel() const {
  PlayerCodeContext* context = playerCore()->currentCodeContext();
  Toplevel* caller = context != nullptr && context->domainEnv() != nullptr ? context->domainEnv()->toplevel() : nullptr;
  return static_cast<PlayerToplevel*>(caller != nullptr ? caller : toplevel());
}

Atom DoorObject::getMultinameProperty(const Multiname* name) {
  PlayerToplevel* owner = targetToplevel();
  PlayerToplevel* caller = callerToplevel();
  Atom value = atom::kUndefined;
  Exception* failure = nullptr;
  static_cast<void>(tryScript(
      core(), [&] { value = owner->getProperty(m_target->toAtom(), name, m_target->vtable()); },
      [&](Exception* e) { failure = e; }));
  if (failure != nullptr) throwException(core(), copyExceptionAcrossSandboxes(failure, owner, caller));
  if (isType(owner, value, BuiltinType::Function)) return createSandboxBridgeProxy(value, m_target->toAtom(), owner, caller);
  return copyValueAcrossSandboxes(value, owner, caller);
}

Atom DoorObject::getAtomProperty(Atom name) {
  const Multiname multiname(core()->publicNamespace(), core()->internAtom(name));
  return getMultinameProperty(&multiname);
}

bool DoorObject::hasMultinameProperty(const Multiname* name) {
  return targetToplevel()->hasProperty(m_target->toAtom(), name, m_target->vtable());
}

bool DoorObject::hasAtomProperty(Atom name) {
  const Multiname multiname(core()->publicNamespace(), core()->internAtom(name));
  return hasMultinameProperty(&multiname);
}

Atom DoorObject::callProperty(const Multiname* name, std::int32_t argc, Atom* argv) {
  PlayerToplevel* owner = targetToplevel();
  PlayerToplevel* caller = callerToplevel();
  // The arguments are copied into the owner's toplevel; the receiver is the
  // target itself.
  SandboxCopy crossing(owner);
  std::vector<Atom> copied(std::size_t(argc) + 1);
  copied[0] = m_target->toAtom();
  if (argc > 0) copyValuesWith(crossing, argc, argv + 1, caller, owner, copied.data() + 1);
  Atom result = atom::kUndefined;
  Exception* failure = nullptr;
  static_cast<void>(tryScript(
      core(), [&] { result = owner->callProperty(m_target->toAtom(), name, argc, copied.data(), m_target->vtable()); },
      [&](Exception* e) { failure = e; }));
  if (failure != nullptr) throwException(core(), copyExceptionAcrossSandboxes(failure, owner, caller));
  return copyValueAcrossSandboxes(result, owner, caller);
}

// Enumeration goes by the target's indices; names and values are copied
// like every other value that leaves the target's sandbox.
std::int32_t DoorObject::nextNameIndex(std::int32_t index) { return m_target->nextNameIndex(index); }

Atom DoorObject::nextName(std::int32_t index) {
  return copyValueAcrossSandboxes(m_target->nextName(index), targetToplevel(), callerToplevel());
}

Atom DoorObject::nextValue(std::int32_t index) {
  return copyValueAcrossSandboxes(m_target->nextValue(index), targetToplevel(), callerToplevel());
}

}  // namespace zemplar
