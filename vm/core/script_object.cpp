// vm/core/script_object.cpp: the default protocol of script objects: slots,
// dynamic properties and the prototype chain, conversion to primitives,
// enumeration, instance creation and message texts.
#include "vm/core/script_object.h"

#include <cassert>

#include "gc/gc.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/heap_hashtable.h"
#include "vm/core/inline_hashtable.h"
#include "vm/core/managed_size.h"
#include "vm/core/method_env.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/namespace_set.h"
#include "vm/core/sampler.h"
#include "vm/core/scope_chain.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits_bindings.h"

namespace zemplar {

namespace {

// A name with a public namespace (or a set holding one) that is neither an
// attribute nor known only at run time.
[[nodiscard]] bool isPublicSingleName(const Multiname* name) {
  // Run-time names and namespaces are refused because the name and namespace held here would not
  // yet be the ones to look up. Attributes are refused because dynamic properties are keyed by
  // plain name.
  if (name->getName() == nullptr || name->isAttr() || name->isRtname() || name->isRtns()) return false;
  if (name->isNsset()) return name->getNsset() != nullptr && name->getNsset()->containsAnyPublicNamespace();
  const Namespace* ns = name->getNamespace(0);
  return ns != nullptr && ns->isPublic();
}

template <typename T>
T& field(ScriptObject* object, std::uint32_t offset) {
  // The offset counts bytes from the start of the object, and T must match the storage the traits
  // laid out there; nothing checks either.
  return *reinterpret_cast<T*>(reinterpret_cast<char*>(object) + offset);
}

// Where a dynamic table's embedded array starts: behind the instance area,
// at a word boundary.
std::size_t embeddedTableOffset(const Traits* t) {
  // Rounds up to a multiple of the atom size. With 8-byte atoms a totalSize of 52 gives (52 + 7) &
  // ~7 = 56, while 56 stays 56.
  return (std::size_t(t->totalSize()) + sizeof(Atom) - 1) & ~(sizeof(Atom) - 1);
}

}  // namespace

void* allocScriptObject(VTable* vtable, std::size_t fixedSize) {
  Traits* t = vtable->traits();
  // Signatures are resolved first because the instance sizes read below depend on the resolved
  // layout.
  t->resolveSignatures(vtable->toplevel());
  // fixedSize covers the C++ part; extra adds only what the traits need beyond sizeofInstance. The
  // comparison keeps the unsigned subtraction from wrapping when totalSize is the smaller.
  const std::size_t extra = t->totalSize() > t->sizeofInstance() ? t->totalSize() - t->sizeofInstance() : 0;
  constexpr std::uint32_t kFlags =
      Vxgc::kAllocZeroed | Vxgc::kAllocScanned | Vxgc::kAllocFinalized | Vxgc::kAllocRefCounted;
  return t->core()->getGC()->allocExtra(fixedSize, extra, kFlags);
}

// ---- construction and destruction ----

ScriptObject::ScriptObject(VTable* vtable, ScriptObject* delegate) : m_vtable(vtable) {
  // The reference is counted by hand and the pointer stored directly, as the field has no earlier
  // value to release. The destructor gives this count back.
  if (delegate != nullptr) {
    delegate->incrementRef();
    m_delegate = delegate;
  }
  // Only the virtual machine's sampler attaches itself to a collector.
  if (Vxgc::GCSampler* attached = Vxgc::GC::getGC(this)->getSampler()) {
    auto* sampler = static_cast<Sampler*>(attached);
    if (sampler->isEnabled() && sampler->isSampling())
      sampler->recordNewObject(this, reinterpret_cast<std::uintptr_t>(vtable));
  }
#ifndef NDEBUG
  const Traits* t = traits();
  if (t != nullptr && t->isResolved())
    assert(managedUsableSize(this) >= t->totalSize() && "allocated with the traits' extra size");
#endif
}

ScriptObject::ScriptObject(VTable* vtable, ScriptObject* delegate, std::int32_t capacity)
    : ScriptObject(vtable, delegate) {
  const Traits* t = traits();
  // Returning here leaves the table unset, and getTable makes an inline one on first use.
  // Dictionaries are excluded because their field holds a pointer to a heap table, not the table
  // itself.
  if (t == nullptr || !t->isDynamic() || capacity <= 0 || t->isDictionary() || t->hashtableOffset() == 0) return;
  InlineHashtable* table = &field<InlineHashtable>(this, t->hashtableOffset());
  table->setDontEnumSupport();
  // Made with room behind the instance area (DudCore::createObject), the
  // table's array lies there: one allocation for the object and its
  // properties. Without the room it is allocated on its own.
  const std::uint32_t words = InlineHashtable::wordsForCapacity(std::uint32_t(capacity));
  // This offset has to agree with the one used when the object's room was computed. The usable
  // size is then tested against offset plus the whole array, so a block that is too small falls
  // back to a separate array.
  const std::size_t offset = embeddedTableOffset(t);
  if (managedUsableSize(this) >= offset + std::size_t(words) * sizeof(Atom))
    table->initializeEmbedded(reinterpret_cast<Atom*>(reinterpret_cast<char*>(this) + offset), words);
  else
    table->initialize(Vxgc::GC::getGC(this), std::uint32_t(capacity));
}

ScriptObject::~ScriptObject() {
  const Traits* t = traits();
  // The field is cleared before the count is dropped, so this object no longer points at the
  // delegate if that release destroys it. The traits are fetched first and clear the remaining
  // instance fields last.
  ScriptObject* delegate = m_delegate;
  m_delegate = nullptr;
  if (delegate != nullptr) delegate->decrementRef();
  if (t != nullptr) t->clearInstance(this);
}

DudCore* ScriptObject::core() const { return Vxgc::GC::getGC(this)->getCore(); }

void ScriptObject::setDelegate(ScriptObject* delegate) {
  Vxgc::GC::writeBarrierRC(&m_delegate, delegate);
}

std::uint32_t ScriptObject::bytesUsed() const {
  const Traits* t = traits();
  // A totalSize of zero falls back to the bare C++ size.
  std::uint32_t bytes = t != nullptr && t->totalSize() != 0 ? t->totalSize() : std::uint32_t(sizeof(ScriptObject));
  if (t != nullptr && t->isDynamic() && t->hashtableOffset() != 0) {
    // getTable is not const because it may set up an inline table on first use, so even this query
    // can allocate one.
    const InlineHashtable* table = const_cast<ScriptObject*>(this)->getTable();
    // Each property takes two atoms, key and value: a count of 3 with 8-byte atoms adds 48 bytes.
    // Unused places in the array are not included.
    bytes += table->count() * 2 * std::uint32_t(sizeof(Atom));
  }
  return bytes;
}

// ---- slots ----

Atom ScriptObject::getSlotAtom(std::uint32_t i) {
  TraitsBindings* b = traits()->getTraitsBindings();
  assert(b->typesValid() && i < b->slotCount() && "a slot of a resolved type");
  const std::uint32_t layout = b->slotLayout(i);
  const std::uint32_t offset = layoutOffset(layout);
  // The storage kind decides both how wide the field is and how it is boxed. Pointer fields are
  // tagged with their own kind even when null, which is why readers test with isNonNull before
  // following a pointer.
  switch (layoutStorage(layout)) {
    case SlotStorage::Atom: return field<Atom>(this, offset);
    case SlotStorage::String: return atom::fromPointer(field<String*>(this, offset), AtomKind::String);
    case SlotStorage::Namespace: return atom::fromPointer(field<Namespace*>(this, offset), AtomKind::Namespace);
    case SlotStorage::Object: return atom::fromPointer(field<ScriptObject*>(this, offset), AtomKind::Object);
    case SlotStorage::Int: return core()->intToAtom(field<std::int32_t>(this, offset));
    case SlotStorage::Uint: return core()->uintToAtom(field<std::uint32_t>(this, offset));
    // Booleans occupy a full 32-bit field; setSlotAtom writes the same width.
    case SlotStorage::Boolean: return atom::fromBoolean(field<std::uint32_t>(this, offset) != 0);
    case SlotStorage::Double: return core()->doubleToAtom(field<double>(this, offset));
  }
  return atom::kUndefined;
}

void ScriptObject::setSlotAtom(std::uint32_t i, Atom value) {
  TraitsBindings* b = traits()->getTraitsBindings();
  assert(b->typesValid() && i < b->slotCount() && "a slot of a resolved type");
  const std::uint32_t layout = b->slotLayout(i);
  const std::uint32_t offset = layoutOffset(layout);
  Traits* declared = b->slotType(i);
  DudCore* core = this->core();
  Vxgc::GC* gc = core->getGC();
  // raiseError does not return here. The cases below rely on that: after a failed check they would
  // go on to treat an atom of the wrong kind as a pointer.
  auto coercionFailed = [&]() {
    raiseError(core, toplevel(), ErrorKind::TypeError, 1034, core->toErrorString(value),
               declared != nullptr ? declared->format(core) : core->constantString(DudCore::kStar));
  };
  switch (layoutStorage(layout)) {
    case SlotStorage::Atom:
      // Only an untyped slot can hold undefined. A slot with a declared type that is stored as an
      // atom turns it into null.
      if (value == atom::kUndefined && declared != nullptr) value = atom::kNullObject;
      DudCore::atomWriteBarrier(gc, this, &field<Atom>(this, offset), value);
      return;
    case SlotStorage::String: {
      // Null and undefined become a null pointer instead of being converted to text.
      String* s = atom::isNullOrUndefined(value) ? nullptr : core->atomToString(value);
      Vxgc::GC::writeBarrierRCContainer(gc, this, &field<String*>(this, offset), s);
      return;
    }
    case SlotStorage::Namespace: {
      // No conversion is attempted for namespaces: anything but a namespace, null or undefined
      // raises error 1034.
      if (!atom::isNullOrUndefined(value) && !atom::is(value, AtomKind::Namespace)) coercionFailed();
      Vxgc::GC::writeBarrierRCContainer(gc, this, &field<Namespace*>(this, offset),
                                        atom::isNullOrUndefined(value) ? nullptr : atom::pointer<Namespace>(value));
      return;
    }
    case SlotStorage::Object: {
      ScriptObject* object = nullptr;
      if (!atom::isNullOrUndefined(value)) {
        if (!atom::is(value, AtomKind::Object)) coercionFailed();
        object = atom::pointer<ScriptObject>(value);
        const Traits* own = object->traits();
        // The kind check alone is not enough, since the object must also be of the declared type
        // or a subtype. An object without traits fails against any declared type.
        if (declared != nullptr && (own == nullptr || !own->isSubtypeOf(declared))) coercionFailed();
      }
      Vxgc::GC::writeBarrierRCContainer(gc, this, &field<ScriptObject*>(this, offset), object);
      return;
    }
    case SlotStorage::Int:
    // One store serves both kinds, as the 32 bits are the same. 4294967295 is stored as -1, and
    // getSlotAtom reads a Uint field back unsigned as 4294967295.
    case SlotStorage::Uint: field<std::int32_t>(this, offset) = core->toInt32(value); return;
    case SlotStorage::Boolean: field<std::uint32_t>(this, offset) = core->toBoolean(value) ? 1 : 0; return;
    case SlotStorage::Double: field<double>(this, offset) = core->toNumber(value); return;
  }
}

ScriptObject* ScriptObject::getSlotObject(std::uint32_t i) {
  TraitsBindings* b = traits()->getTraitsBindings();
  const std::uint32_t layout = b->slotLayout(i);
  const std::uint32_t offset = layoutOffset(layout);
  // Never converts or raises: a slot stored as some other kind, or an atom that is not a non-null
  // object, gives null.
  switch (layoutStorage(layout)) {
    case SlotStorage::Object: return field<ScriptObject*>(this, offset);
    case SlotStorage::Atom: {
      const Atom a = field<Atom>(this, offset);
      return atom::isNonNull(a, AtomKind::Object) ? atom::pointer<ScriptObject>(a) : nullptr;
    }
    default: return nullptr;
  }
}

// ---- dynamic properties ----

InlineHashtable* ScriptObject::getTable() {
  const Traits* t = traits();
  assert(t != nullptr && t->hashtableOffset() != 0 && "only resolved dynamic types have a table");
  // A dictionary's field points to a separate heap table, which must exist already; only the
  // inline form is created on demand.
  if (t->isDictionary()) return &field<HeapHashtable*>(this, t->hashtableOffset())->table();
  InlineHashtable* table = &field<InlineHashtable>(this, t->hashtableOffset());
  // Reached when the constructor made no table. Don't-enum support is switched on before
  // initialize, in the same order as in the constructor, and the table starts at capacity 2.
  if (!table->isInitialized()) {
    table->setDontEnumSupport();
    table->initialize(Vxgc::GC::getGC(this), 2);
  }
  return table;
}

Atom ScriptObject::propertyKey(Atom name) {
  if (atom::isNonNull(name, AtomKind::String)) {
    // A string that spells an index is replaced by its integer atom, so "7" and setUintProperty(7)
    // reach the same entry. getIntAtom gives 0 for other strings, which then stay their own key.
    if (const Atom index = atom::pointer<String>(name)->getIntAtom()) return index;
  }
  return name;
}

bool ScriptObject::findInChain(ScriptObject* start, Atom key, Atom& value) {
  // Starts with the given object itself and follows the delegates. The key must already have gone
  // through propertyKey. On a miss value is left untouched, so callers either test the result or
  // set value beforehand.
  for (ScriptObject* o = start; o != nullptr; o = o->m_delegate) {
    const Traits* t = o->traits();
    // An object without a table is skipped, not taken as the end: its prototypes may still hold
    // the key.
    if (t == nullptr || t->hashtableOffset() == 0) continue;
    InlineHashtable* table = o->getTable();
    const Atom* atoms = table->getAtoms();
    // find gives the position of a key, with its value in the next atom: for i = 6 the pair is
    // atoms[6] and atoms[7]. A zero key marks a free place, so the search goes on to the next
    // delegate.
    const std::uint32_t i = table->find(key, atoms, table->length());
    if (atoms[i] != 0) {
      value = atoms[i + 1];
      return true;
    }
  }
  return false;
}

void ScriptObject::referenceError(std::int32_t id, String* name) {
  DudCore* core = this->core();
  const Traits* t = traits();
  String* type = t != nullptr ? const_cast<Traits*>(t)->format(core) : core->constantString(DudCore::kObject);
  // Does not return; callers with a result to give, such as getMultinameProperty, end in this call
  // without a return statement.
  raiseError(core, toplevel(), ErrorKind::ReferenceError, id, name, type);
}

Atom ScriptObject::getAtomProperty(Atom name) {
  Traits* t = traits();
  // The two cases differ on a miss. A dynamic object gives undefined, while a sealed one, whose
  // search starts at the delegate as it has no table of its own, raises error 1069.
  if (t == nullptr || !t->isDynamic()) return getAtomPropertyFromProtoChain(name, m_delegate, t);
  Atom value;
  return findInChain(this, propertyKey(name), value) ? value : atom::kUndefined;
}

Atom ScriptObject::getAtomPropertyFromProtoChain(Atom name, ScriptObject* start, Traits* traits) {
  Atom value;
  if (start != nullptr && findInChain(start, propertyKey(name), value)) return value;
  // The error names the type the lookup was made for (a primitive's own).
  DudCore* core = this->core();
  // Ends the call when there are no traits, so traits is never null in the line below.
  if (traits == nullptr) referenceError(1069, core->atomToString(name));
  raiseError(core, toplevel(), ErrorKind::ReferenceError, 1069, core->atomToString(name), traits->format(core));
}

void ScriptObject::setAtomProperty(Atom name, Atom value) {
  const Traits* t = traits();
  if (t == nullptr || !t->isDynamic()) referenceError(1056, core()->atomToString(name));
  // Writes go to this object's own table only. A property of the same name on a prototype is
  // hidden by the new one, not changed.
  getTable()->add(propertyKey(name), value);
}

bool ScriptObject::deleteAtomProperty(Atom name) {
  const Traits* t = traits();
  if (t == nullptr || !t->isDynamic()) return false;
  // The result of the removal is not looked at: a dynamic object answers true even if it had no
  // such property, and false is kept for types that are not dynamic.
  getTable()->remove(propertyKey(name));
  return true;
}

bool ScriptObject::hasAtomProperty(Atom name) {
  const Traits* t = traits();
  // Looks at the own table only, so a property that getAtomProperty would find on a prototype
  // counts as absent here.
  return t != nullptr && t->isDynamic() && getTable()->contains(propertyKey(name));
}

bool ScriptObject::getAtomPropertyIsEnumerable(Atom name) {
  const Traits* t = traits();
  return t != nullptr && t->isDynamic() && getTable()->propertyIsEnumerable(propertyKey(name));
}

void ScriptObject::setAtomPropertyIsEnumerable(Atom name, bool enumerable) {
  const Traits* t = traits();
  // Unlike the query above, which answers false, changing the flag on an object that is not
  // dynamic raises error 1056.
  if (t == nullptr || !t->isDynamic()) referenceError(1056, core()->atomToString(name));
  getTable()->setPropertyIsEnumerable(propertyKey(name), enumerable);
}

// ---- by multiname ----

Atom ScriptObject::getMultinameProperty(const Multiname* name) {
  if (isPublicSingleName(name)) return getAtomProperty(name->getName()->toAtom());
  // A name with a namespace set is reported as 1081, any other as 1069. The object's own type is
  // not consulted for names that are not public, even when it is dynamic.
  referenceError(name->isNsset() ? 1081 : 1069, core()->multinameToString(name));
}

void ScriptObject::setMultinameProperty(const Multiname* name, Atom value) {
  const Traits* t = traits();
  // A name that is not public raises even on a dynamic object, because dynamic properties carry no
  // namespace under which it could be stored.
  if (t != nullptr && t->isDynamic() && isPublicSingleName(name)) {
    setAtomProperty(name->getName()->toAtom(), value);
    return;
  }
  referenceError(1056, core()->multinameToString(name));
}

bool ScriptObject::deleteMultinameProperty(const Multiname* name) {
  const Traits* t = traits();
  return t != nullptr && t->isDynamic() && isPublicSingleName(name) && deleteAtomProperty(name->getName()->toAtom());
}

bool ScriptObject::hasMultinameProperty(const Multiname* name) {
  const Traits* t = traits();
  return t != nullptr && t->isDynamic() && isPublicSingleName(name) && hasAtomProperty(name->getName()->toAtom());
}

// ---- by index ----

Atom ScriptObject::getUintProperty(std::uint32_t index) {
  // Indexes from the limit on are looked up by their decimal string; smaller ones are used
  // directly as integer atoms, without making a string. The setter, the deletion and the query
  // split at the same limit, so they agree on the key.
  if (index >= kIntegerKeyLimit) return getAtomProperty(core()->internUint(index)->toAtom());
  Traits* t = traits();
  if (t == nullptr || !t->isDynamic())
    return getAtomPropertyFromProtoChain(core()->internUint(index)->toAtom(), m_delegate, t);
  Atom value;
  return findInChain(this, atom::fromInteger(std::int32_t(index)), value) ? value : atom::kUndefined;
}

void ScriptObject::setUintProperty(std::uint32_t index, Atom value) {
  if (index >= kIntegerKeyLimit) {
    setAtomProperty(core()->internUint(index)->toAtom(), value);
    return;
  }
  const Traits* t = traits();
  if (t == nullptr || !t->isDynamic()) referenceError(1056, core()->uintToString(index));
  // The same key that propertyKey yields for the index written as a string, so both ways of naming
  // the property share one entry.
  getTable()->add(atom::fromInteger(std::int32_t(index)), value);
}

bool ScriptObject::delUintProperty(std::uint32_t index) {
  if (index >= kIntegerKeyLimit) return deleteAtomProperty(core()->internUint(index)->toAtom());
  const Traits* t = traits();
  if (t == nullptr || !t->isDynamic()) return false;
  getTable()->remove(atom::fromInteger(std::int32_t(index)));
  return true;
}

bool ScriptObject::hasUintProperty(std::uint32_t index) {
  if (index >= kIntegerKeyLimit) return hasAtomProperty(core()->internUint(index)->toAtom());
  const Traits* t = traits();
  return t != nullptr && t->isDynamic() && getTable()->contains(atom::fromInteger(std::int32_t(index)));
}

// ---- calls and conversions ----

Atom ScriptObject::callPublic(String* name) {
  DudCore* core = this->core();
  Namespace* ns = core->versionedPublicNamespaces() != nullptr ? core->findPublicNamespace() : core->publicNamespace();
  // Slot 0 carries the receiver and is not counted in argc, so this is a call with no arguments.
  Atom argv[1] = {toAtom()};
  // With a global scope the call is the toplevel's property call; a
  // toplevel without one (no classes yet) resolves the name here.
  if (Toplevel* top = toplevel(); top != nullptr && top->global() != nullptr) {
    const Multiname m(ns, name);
    return top->callProperty(toAtom(), &m, 0, argv, m_vtable);
  }
  Atom fn = atom::kUndefined;
  bool found = false;
  if (Traits* t = traits(); t != nullptr && t->pool() != nullptr) {
    const Binding b = t->getTraitsBindings()->lookupBinding(name, ns);
    auto invoke = [&](std::uint32_t id) {
      MethodEnv* env = m_vtable->methodEnv(id);
      // A missing method environment gives undefined, so a getter without one ends in error 1006
      // below.
      return env != nullptr ? env->method()->invoker()(env, 0, argv) : atom::kUndefined;
    };
    // A method binding whose environment is missing is not called; it falls through to the
    // property search below.
    if (binding::isMethod(b) && m_vtable->methodEnv(binding::index(b)) != nullptr) return invoke(binding::index(b));
    if (binding::isSlot(b)) {
      fn = getSlotAtom(binding::index(b));
      // Set even if the slot holds undefined or null: a declared member hides dynamic and
      // prototype properties of the same name, and the call then fails instead of searching on.
      found = true;
    } else if (binding::hasGetter(b)) {
      fn = invoke(binding::index(b));
      found = true;
    }
  }
  if (!found) {
    const Traits* t = traits();
    const Atom key = propertyKey(name->toAtom());
    // The object's own table is searched only for dynamic types; others begin at the prototype. On
    // a miss fn keeps its undefined and the error below is raised.
    ScriptObject* start = t != nullptr && t->isDynamic() ? this : m_delegate;
    static_cast<void>(findInChain(start, key, fn));
  }
  if (atom::isNonNull(fn, AtomKind::Object)) return atom::pointer<ScriptObject>(fn)->call(0, argv);
  raiseError(core, toplevel(), ErrorKind::TypeError, 1006, name);
}

Atom ScriptObject::defaultValue() {
  DudCore* core = this->core();
  const Atom first = callPublic(core->constantString(DudCore::kValueOf));
  // Anything but a non-null object is accepted as a primitive, null and undefined included.
  // toString is therefore called only if valueOf gave an object, and two objects in a row raise
  // error 1050.
  if (!atom::isNonNull(first, AtomKind::Object)) return first;
  const Atom second = callPublic(core->constantString(DudCore::kToString));
  if (!atom::isNonNull(second, AtomKind::Object)) return second;
  raiseError(core, toplevel(), ErrorKind::TypeError, 1050, format(core));
}

Atom ScriptObject::defaultValueString() {
  DudCore* core = this->core();
  // The order is the reverse of defaultValue: toString first, valueOf only if that gives an
  // object. The accepted result is then converted, so a number comes back as its string.
  Atom result = callPublic(core->constantString(DudCore::kToString));
  if (atom::isNonNull(result, AtomKind::Object)) {
    result = callPublic(core->constantString(DudCore::kValueOf));
    if (atom::isNonNull(result, AtomKind::Object))
      raiseError(core, toplevel(), ErrorKind::TypeError, 1050, format(core));
  }
  return core->atomToString(result)->toAtom();
}

Atom ScriptObject::getDescendants(const Multiname*) {
  DudCore* core = this->core();
  Traits* t = traits();
  raiseError(core, toplevel(), ErrorKind::TypeError, 1016, t != nullptr ? t->format(core) : nullptr);
}

Atom ScriptObject::callProperty(const Multiname* name, std::int32_t argc, Atom* argv) {
  const Atom value = getMultinameProperty(name);
  // Overwrites the caller's slot 0 with this object as receiver, so argv needs room for it even
  // when argc is 0. The property is read first, and a getter error leaves argv as it was.
  argv[0] = toAtom();
  if (atom::isNonNull(value, AtomKind::Object)) return atom::pointer<ScriptObject>(value)->call(argc, argv);
  DudCore* core = this->core();
  raiseError(core, toplevel(), ErrorKind::TypeError, 1006, core->multinameToString(name));
}

Atom ScriptObject::constructProperty(const Multiname* name, std::int32_t argc, Atom* argv) {
  const Atom value = getMultinameProperty(name);
  // The receiver slot is set as in callProperty, but the value is constructed, and a value that is
  // not an object raises 1007 instead of 1006.
  argv[0] = toAtom();
  if (atom::isNonNull(value, AtomKind::Object)) return atom::pointer<ScriptObject>(value)->construct(argc, argv);
  raiseError(core(), toplevel(), ErrorKind::TypeError, 1007);
}

Atom ScriptObject::call(std::int32_t, Atom*) {
  DudCore* core = this->core();
  // The name used by the caller is not known at this point, so the message carries the fixed word
  // "value".
  raiseError(core, toplevel(), ErrorKind::TypeError, 1006, core->internStringLatin1("value"));
}

Atom ScriptObject::construct(std::int32_t, Atom*) { raiseError(core(), toplevel(), ErrorKind::TypeError, 1007); }

Atom ScriptObject::applyTypeArgs(std::int32_t, Atom*) { raiseError(core(), toplevel(), ErrorKind::TypeError, 1127); }

// ---- enumeration ----

Atom ScriptObject::nextName(std::int32_t index) {
  const Traits* t = traits();
  // Enumeration indexes start at 1; 0 stands for the start and the end.
  if (index <= 0 || t == nullptr || t->hashtableOffset() == 0) return atom::kNullString;
  InlineHashtable* table = getTable();
  // length counts atoms, two for each entry: with a length of 8 the valid indexes are 1 to 4.
  if (std::uint32_t(index) > table->length() / 2) return atom::kNullString;
  const Atom key = table->keyAt(index);
  // Free and deleted places hold no name. Deleting a property during an enumeration can leave the
  // current index on such a place.
  if (key == 0 || key == InlineHashtable::kDeletedKey) return atom::kNullString;
  // In a table with don't-enum support the low bit of a stored key is the flag, and must be
  // cleared to get the name atom back.
  return table->hasDontEnumSupport() ? key & ~Atom(1) : key;
}

Atom ScriptObject::nextValue(std::int32_t index) {
  const Traits* t = traits();
  // Keeps the same bounds and empty-place checks as nextName, so an index without a name has no
  // value either; the answer is undefined instead of the null string.
  if (index <= 0 || t == nullptr || t->hashtableOffset() == 0) return atom::kUndefined;
  InlineHashtable* table = getTable();
  if (std::uint32_t(index) > table->length() / 2) return atom::kUndefined;
  const Atom key = table->keyAt(index);
  if (key == 0 || key == InlineHashtable::kDeletedKey) return atom::kUndefined;
  return table->valueAt(index);
}

std::int32_t ScriptObject::nextNameIndex(std::int32_t index) {
  const Traits* t = traits();
  // 0 ends the enumeration, so an object that is not dynamic has nothing to enumerate.
  if (t == nullptr || !t->isDynamic() || t->hashtableOffset() == 0) return 0;
  return getTable()->next(index);
}

// ---- instances and texts ----

ScriptObject* ScriptObject::createInstance(VTable* ivtable, ScriptObject* prototype) {
  MethodEnv* init = m_vtable != nullptr ? m_vtable->init() : nullptr;
  ScopeChain* scope = init != nullptr ? init->scope() : nullptr;
  if (ivtable->base() != nullptr && scope != nullptr && scope->size() > 0) {
    // The innermost scope of the class initializer holds the base class: with three scopes it is
    // getScope(2). The request is passed on with ivtable unchanged, so the base class makes the
    // instance, but with the layout of the type asked for.
    const Atom baseClass = scope->getScope(scope->size() - 1);
    // A null or a primitive in that scope cannot create instances and raises error 1107.
    if (!atom::isNonNull(baseClass, AtomKind::Object))
      raiseError(core(), toplevel(), ErrorKind::VerifyError, 1107);
    return atom::pointer<ScriptObject>(baseClass)->createInstance(ivtable, prototype);
  }
  Traits* t = ivtable->traits();
  // Must precede extraSize, which depends on the resolved layout.
  t->resolveSignatures(ivtable->toplevel());
  // The allocation below makes a plain ScriptObject plus extra room, which fits only types whose
  // C++ part is exactly that class.
  assert(t->sizeofInstance() == sizeof(ScriptObject) && "native instances come from their native class");
  Vxgc::GC* gc = Vxgc::GC::getGC(this);
  return new (gc, Vxgc::kAllocZeroed | Vxgc::kAllocScanned, t->extraSize()) ScriptObject(ivtable, prototype);
}

String* ScriptObject::defaultToString() {
  DudCore* core = this->core();
  Traits* t = traits();
  // Uses the bare type name, or the core's object name when the type has none, giving texts like
  // "[object Point]".
  String* name = t != nullptr && t->name() != nullptr ? t->name() : core->constantString(DudCore::kObject);
  String* text = String::append(core->newStringLatin1("[object "), name);
  return String::appendBuffer(text, "]", 1, String::kWidth8);
}

String* ScriptObject::format(DudCore* core) {
  Traits* t = traits();
  String* prefix = t != nullptr && t->name() != nullptr ? String::appendBuffer(t->format(core), "@", 1, String::kWidth8)
                                                          : core->newStringLatin1("{}@");
  // The number tells objects of one type apart. An object without a type name gets "{}@" before
  // it.
  return String::append(prefix, core->intToHexString(core->objectNumber(toAtom())));
}

}  // namespace zemplar
