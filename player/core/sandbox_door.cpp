// player/core/sandbox_door.cpp: doors between sandboxes and the copying of
// values across them. Values travel the way the AMF3 encoding carries them:
// primitives as they are, arrays, dates and XML as new ones of the receiver,
// other objects as plain objects of their public variables and read-write
// accessors followed by their dynamic properties, references shared within
// one access kept shared, nested functions dropped. Until the serialisation
// layer exists the copy is made directly, object by object from a work list
// (no recursion), in the receiving toplevel. One access (a door operation,
// or a copy asked for outside one) shares one table of the objects met per
// receiving toplevel with every copy nested in it: a door met while copying
// is enumerated through its own operations, and two doors that lead to each
// other are copied once each instead of without end.
#include "player/core/sandbox_door.h"

#include <memory>
#include <vector>

#include "gc/gc_roots.h"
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
#include "vm/core/namespace.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/core/traits_bindings.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

constexpr std::uint32_t kSecurityClass = 90;

bool isType(Toplevel* toplevel, Atom value, BuiltinType type) {
  DudCore* core = toplevel->core();
  const Traits* t = core->builtinTraits(type);
  return t != nullptr && atom::isNonNull(value, AtomKind::Object) && core->istype(value, t);
}

// Reads every public variable and read-write accessor of the object's class
// and its bases (the members AMF3 writes as sealed ones), base members first,
// and hands each name and value on. Getters run: they may throw, and what
// they allocate may collect the binding tables of the class chain (tables
// are cached, not held): the members are listed first, from tables no
// getter has run under, and only then read. Their names and namespaces
// belong to the classes' pools, which the object's class keeps.
template <typename Visit>
void forEachSealedMember(ScriptObject* source, Visit visit) {
  VTable* vtable = source->vtable();
  Traits* traits = vtable != nullptr ? vtable->traits() : nullptr;
  if (traits == nullptr) return;
  DudCore* core = source->core();
  struct Member {
    Namespace* ns;
    String* name;
    Binding value;
  };
  std::vector<Member> members;
  {
    std::vector<TraitsBindings*> chain;
    for (TraitsBindings* b = traits->getTraitsBindings(); b != nullptr; b = b->base()) chain.push_back(b);
    for (std::size_t k = chain.size(); k-- > 0;) {
      const MultinameHashtable& table = chain[k]->table();
      for (std::uint32_t i = 0; (i = table.next(i)) != 0;) {
        const MultinameHashtable::Entry& e = table.entryAt(i - 1);
        if (e.name == nullptr || e.ns == nullptr || e.value == MultinameHashtable::kAmbiguous) continue;
        if (!e.ns->isPublic() && !core->isVersionedPublicURI(e.ns->getKind(), e.ns->getURI())) continue;
        const std::uint32_t kind = binding::kind(e.value);
        if (kind != binding::kVariable && kind != binding::kGetterSetter) continue;
        members.push_back({e.ns, e.name, e.value});
      }
    }
  }
  for (const Member& m : members) {
    const Multiname name(m.ns, m.name);
    visit(m.name, vtable->toplevel()->getPropertyWithBinding(source->toAtom(), &name, vtable, m.value));
  }
}

}  // namespace

// The shared state of one access between sandboxes: per receiving toplevel,
// the objects met and their copies. Every object made for the access stays
// counted by its table while the access lives, so the copies may sit in
// memory the collector does not see until the access ends. The tables
// themselves are collected objects that outlive the copy that made them
// (a door enumerated within the access copies into the same table many
// times): a root over the list keeps them for the whole access.
class SandboxCrossing {
 public:
  SandboxCrossing() = default;
  ~SandboxCrossing() {
    m_root.reset();
    for (const Visited& v : m_tables) delete v.table;
  }
  SandboxCrossing(const SandboxCrossing&) = delete;
  SandboxCrossing& operator=(const SandboxCrossing&) = delete;

  HeapHashtable* visitedIn(PlayerToplevel* dst) {
    for (const Visited& v : m_tables) {
      if (v.dst == dst) return v.table;
    }
    Vxgc::GC* gc = dst->core()->getGC();
    m_tables.push_back({dst, new (gc) HeapHashtable(gc, 2)});
    if (m_root == nullptr) m_root = std::make_unique<Vxgc::GCRoot>(gc, nullptr, 0);
    m_root->set(m_tables.data(), m_tables.size() * sizeof(Visited));
    return m_tables.back().table;
  }

 private:
  struct Visited {
    PlayerToplevel* dst;
    HeapHashtable* table;
  };
  std::vector<Visited> m_tables;
  std::unique_ptr<Vxgc::GCRoot> m_root;  // covers m_tables
};

namespace {

// Joins the access in progress, or starts one that ends with this scope.
class SandboxAccess {
 public:
  explicit SandboxAccess(DudCore* core) : m_core(static_cast<PlayerDudCore*>(core)) {
    m_crossing = m_core->sandboxCrossing();
    if (m_crossing != nullptr) return;
    m_own = std::make_unique<SandboxCrossing>();
    m_crossing = m_own.get();
    m_core->setSandboxCrossing(m_crossing);
  }
  ~SandboxAccess() {
    if (m_own != nullptr) m_core->setSandboxCrossing(nullptr);
  }
  SandboxAccess(const SandboxAccess&) = delete;
  SandboxAccess& operator=(const SandboxAccess&) = delete;

  [[nodiscard]] SandboxCrossing& crossing() const { return *m_crossing; }

 private:
  PlayerDudCore* m_core;
  SandboxCrossing* m_crossing;
  std::unique_ptr<SandboxCrossing> m_own;
};

// One copy into dst within the access: objects met more than once in the
// access are copied once.
class SandboxCopy {
 public:
  explicit SandboxCopy(PlayerToplevel* dst)
      : m_dst(dst), m_access(dst->core()), m_visited(m_access.crossing().visitedIn(dst)) {}
  SandboxCopy(const SandboxCopy&) = delete;
  SandboxCopy& operator=(const SandboxCopy&) = delete;

  Atom copy(Atom value) {
    const Atom result = copyOne(value);
    finish();
    return result;
  }
  // Keeps a value made outside the copy (a proxy, a rebuilt error) counted
  // as long as the access lives, under the value it stands for.
  void keep(Atom source, Atom made) {
    if (atom::isNonNull(source, AtomKind::Object) && atom::isNonNull(made, AtomKind::Object)) remember(source, made);
  }
  // The sealed and dynamic properties of source onto target (both objects).
  void copyProperties(ScriptObject* source, ScriptObject* target) {
    m_pending.push_back({source, target, true});
    finish();
  }

 private:
  struct Pending {
    ScriptObject* source;  // kept by the visited table, as its key
    ScriptObject* target;  // kept by the visited table
    bool sealed;           // the source's class members go too (not for arrays)
  };

  void finish() {
    while (!m_pending.empty()) {
      const Pending next = m_pending.back();
      m_pending.pop_back();
      if (next.sealed) {
        forEachSealedMember(next.source, [&](String* name, Atom value) {
          m_dst->setPublicProperty(next.target->toAtom(), name, copyOne(value));
        });
      }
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
    bool sealed = true;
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
      sealed = false;
    } else {
      made = m_dst->objectClass()->createPlainInstance()->toAtom();
    }
    remember(value, made);
    if (fill) m_pending.push_back({source, atom::pointer<ScriptObject>(made), sealed});
    return made;
  }

  // A copy maps to itself as well: a door enumerated within the access hands
  // out copies made in dst already, which must not be copied again.
  void remember(Atom source, Atom made) {
    m_visited->add(source, made);
    m_visited->add(made, made);
  }

  PlayerToplevel* m_dst;
  SandboxAccess m_access;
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
  auto* copy = new (dst->core()->getGC()) Exception(dst->core(), value, nullptr);
  // The end of the scripts stays what no script may catch on the other side.
  copy->setFlags(exception->flags() & Exception::kNotCatchable);
  return copy;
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

namespace {

// Runs the owner's side of a door operation (the owner's code, and copies
// that run the owner's getters) inside an exception frame: what it throws
// reaches the caller as a copy made in the caller's toplevel, never as the
// owner's own object. When copying the thrown value throws too, the caller
// gets undefined thrown. Either keeps the mark that no script may catch
// it (the end of the scripts that ran out of time on the owner's side).
template <typename Work>
void runForCaller(DudCore* core, PlayerToplevel* owner, PlayerToplevel* caller, Work&& work) {
  Exception* failure = nullptr;
  static_cast<void>(tryScript(core, work, [&](Exception* e) { failure = e; }));
  if (failure == nullptr) return;
  Exception* copied = nullptr;
  static_cast<void>(tryScript(
      core, [&] { copied = copyExceptionAcrossSandboxes(failure, owner, caller); }, [](Exception*) {}));
  if (copied == nullptr) {
    copied = new (core->getGC()) Exception(core, atom::kUndefined, nullptr);
    copied->setFlags(failure->flags() & Exception::kNotCatchable);
  }
  throwException(core, copied);
}

}  // namespace

Atom DoorObject::getMultinameProperty(const Multiname* name) {
  PlayerToplevel* owner = targetToplevel();
  PlayerToplevel* caller = callerToplevel();
  Atom result = atom::kUndefined;
  runForCaller(core(), owner, caller, [&] {
    const Atom value = owner->getProperty(m_target->toAtom(), name, m_target->vtable());
    result = isType(owner, value, BuiltinType::Function) ? createSandboxBridgeProxy(value, m_target->toAtom(), owner, caller)
                                                         : copyValueAcrossSandboxes(value, owner, caller);
  });
  return result;
}

Atom DoorObject::getAtomProperty(Atom name) {
  const Multiname multiname(core()->publicNamespace(), core()->internAtom(name));
  return getMultinameProperty(&multiname);
}

bool DoorObject::hasMultinameProperty(const Multiname* name) {
  PlayerToplevel* owner = targetToplevel();
  bool found = false;
  runForCaller(core(), owner, callerToplevel(),
               [&] { found = owner->hasProperty(m_target->toAtom(), name, m_target->vtable()); });
  return found;
}

bool DoorObject::hasAtomProperty(Atom name) {
  const Multiname multiname(core()->publicNamespace(), core()->internAtom(name));
  return hasMultinameProperty(&multiname);
}

Atom DoorObject::callProperty(const Multiname* name, std::int32_t argc, Atom* argv) {
  PlayerToplevel* owner = targetToplevel();
  PlayerToplevel* caller = callerToplevel();
  // The arguments are copied into the owner's toplevel (what the caller's
  // own getters throw stays the caller's); the receiver is the target itself.
  SandboxCopy crossing(owner);
  std::vector<Atom> copied(std::size_t(argc) + 1);
  copied[0] = m_target->toAtom();
  if (argc > 0) copyValuesWith(crossing, argc, argv + 1, caller, owner, copied.data() + 1);
  Atom result = atom::kUndefined;
  runForCaller(core(), owner, caller, [&] {
    const Atom value = owner->callProperty(m_target->toAtom(), name, argc, copied.data(), m_target->vtable());
    result = copyValueAcrossSandboxes(value, owner, caller);
  });
  return result;
}

// Enumeration goes by the target's indices; names and values are copied
// like every other value that leaves the target's sandbox.
std::int32_t DoorObject::nextNameIndex(std::int32_t index) {
  std::int32_t next = 0;
  runForCaller(core(), targetToplevel(), callerToplevel(), [&] { next = m_target->nextNameIndex(index); });
  return next;
}

Atom DoorObject::nextName(std::int32_t index) {
  PlayerToplevel* owner = targetToplevel();
  PlayerToplevel* caller = callerToplevel();
  Atom name = atom::kUndefined;
  runForCaller(core(), owner, caller,
               [&] { name = copyValueAcrossSandboxes(m_target->nextName(index), owner, caller); });
  return name;
}

Atom DoorObject::nextValue(std::int32_t index) {
  PlayerToplevel* owner = targetToplevel();
  PlayerToplevel* caller = callerToplevel();
  Atom value = atom::kUndefined;
  runForCaller(core(), owner, caller,
               [&] { value = copyValueAcrossSandboxes(m_target->nextValue(index), owner, caller); });
  return value;
}

}  // namespace zemplar
