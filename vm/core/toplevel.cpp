// vm/core/toplevel.cpp: toplevels: construction for an ABC environment,
// builtin class resolution, the throwers of the error classes and the value
// services (prototypes, traits, vtables, instanceof, in).
#include "vm/core/toplevel.h"

#include <cassert>

#include "gc/gc.h"
#include "vm/core/abc_cursor.h"
#include "vm/core/abc_env.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/function_class.h"
#include "vm/core/method_env.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/namespace_set.h"
#include "vm/core/pool_object.h"
#include "vm/core/scope_chain.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/core/vm_error.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

// A scope chain of no outer scope over the traits' own (empty) type chain.
ScopeChain* plainScope(DudCore* core, VTable* vtable, AbcEnv* abcEnv, Namespace* dxns) {
  Vxgc::GC* gc = core->getGC();
  Traits* t = vtable->traits();
  // Traits that already have a declaring scope keep it. Otherwise a new type chain serves this
  // scope chain, and this function does not set it on the traits, as the toplevel constructor does
  // for the main script's.
  ScopeTypeChain* types = t->declaringScope();
  if (types == nullptr) types = ScopeTypeChain::make(gc, t, nullptr, nullptr, nullptr);
  return ScopeChain::make(gc, vtable, abcEnv, types, nullptr, dxns);
}

// Counts the builtin class resolutions under way.
class ResolutionScope {
 public:
  // The destructor undoes the increment, so the count also drops when a resolution ends by an
  // exception. Resolutions can nest, since resolving one class may run script that needs another,
  // hence a counter and not a flag.
  explicit ResolutionScope(std::int32_t& counter) : m_counter(counter) { ++m_counter; }
  ~ResolutionScope() { --m_counter; }
  ResolutionScope(const ResolutionScope&) = delete;
  ResolutionScope& operator=(const ResolutionScope&) = delete;

 private:
  std::int32_t& m_counter;
};

// The name a class is defined under: its instance record's, which the
// core's renaming of the typed vector types leaves as the block wrote it.
void definedClassName(PoolObject* pool, const Traits* itraits, Multiname& out) {
  const std::uint8_t* start = pool->codeStart();
  // The instance traits' position is an offset from the start of the pool's code, and the first
  // u30 there is the index of the class name.
  AbcCursor record(start, start + pool->codeLength(), itraits->position(), &raiseCorruptBlock, pool->core());
  const std::uint32_t index = record.readU30();
  // Index 0 names nothing here, and the last valid index is length - 1, so with 10 offsets the
  // indices 1 to 9 pass. The check comes first because parseMultinameIndex is handed the index as
  // read.
  if (index == 0 || index >= pool->cpool_mn_offsets.length()) raiseCorruptBlock(pool->core());
  pool->parseMultinameIndex(index, out);
}

}  // namespace

Toplevel::Toplevel(DudCore* core) : m_core(core) {}

Toplevel::Toplevel(AbcEnv* abcEnv) : m_core(abcEnv->pool()->core()) {
  DudCore* core = m_core;
  Vxgc::GC* gc = core->getGC();
  m_abcEnv = abcEnv;
  PoolObject* builtin = core->abc().builtinPool;
  m_builtinClassCount = builtin != nullptr ? builtin->classes.length() : 0;
  // At least one word is allocated even with no builtin classes, so m_builtinClasses is set for
  // every toplevel of an ABC environment.
  const std::size_t words = m_builtinClassCount > 0 ? m_builtinClassCount : 1;
  // The array must start zeroed, since a null entry means that the class is not resolved yet, and
  // it must be scanned so that the collector sees the class pointers in it.
  m_builtinClasses = static_cast<ClassClosure**>(gc->alloc(words * sizeof(ClassClosure*),
                                                           Vxgc::kAllocZeroed | Vxgc::kAllocScanned));
  PoolObject* pool = abcEnv->pool();
  Traits* mainTraits = pool->scripts.get(pool->scripts.length() - 1);
  Namespace* dxns = core->getPublicNamespace(core->getDefaultAPI());

  // The Object vtable is built first because the main script's vtable and the Class vtable below
  // both take it as their base.
  VTable* objectVTable = core->createVTable(core->builtinTraits(BuiltinType::Object), nullptr, this);
  objectVTable->link(plainScope(core, objectVTable, abcEnv, dxns));
  m_objectVTable = objectVTable;

  VTable* mainVTable = core->createVTable(mainTraits, objectVTable, this);
  // The script scope is built from the declaring scope, so the main traits must have one before
  // createScriptScope runs.
  if (mainTraits->declaringScope() == nullptr)
    mainTraits->setDeclaringScope(ScopeTypeChain::make(gc, mainTraits, nullptr, nullptr, nullptr));
  ScopeChain* globalScope = createScriptScope(mainTraits->declaringScope(), mainVTable, abcEnv);
  m_globalScope = globalScope;
  // These steps depend on one another in this order: the environment needs the scope, the vtable
  // needs the environment as its initialiser, and the global object needs the linked vtable. The
  // environment learns its global object last, by setGlobal, because it exists before that object.
  auto* env = new (gc) ScriptEnv(mainTraits->init(), globalScope);
  mainVTable->setInit(env);
  mainVTable->link(globalScope);
  ScriptObject* global = core->createObject(mainVTable, nullptr);
  m_global = global;
  env->setGlobal(global);

  VTable* classVTable = core->createVTable(core->builtinTraits(BuiltinType::Class), objectVTable, this);
  classVTable->link(plainScope(core, classVTable, abcEnv, dxns));
  m_classVTable = classVTable;

  core->exportDefinitions(mainTraits, env);
}

Toplevel::~Toplevel() {
  // Counted references are dropped here one by one, while the fields set to null below are plain
  // collector pointers.
  for (std::uint32_t i = std::uint32_t(CoreClass::kCount); i-- > 0;) m_coreClasses[i].clear();
  m_objectVTable = nullptr;
  m_classVTable = nullptr;
  m_objectClassScope = nullptr;
  m_vectorClassScope = nullptr;
  m_vectorInstanceScope = nullptr;
  m_globalScope = nullptr;
  m_global.clear();
  // The entries are raw pointers in a collector array, so no field destructor gives back their
  // counts and each one is released by hand. This has to happen before m_builtinClasses is
  // cleared. A toplevel made for a core alone has no array and skips the loop.
  if (ClassClosure** classes = m_builtinClasses) {
    for (std::uint32_t i = 0; i < m_builtinClassCount; ++i) Vxgc::GC::releaseRCField(&classes[i]);
  }
  m_abcEnv = nullptr;
  m_builtinClasses = nullptr;
}

ClassClosure* Toplevel::getClassByIndex(std::uint32_t) { return nullptr; }

bool Toplevel::allowsSampling() { return true; }

ScriptEnv* Toplevel::mainScriptEnv() const {
  ScriptObject* global = m_global;
  // The cast holds because the constructor installs a ScriptEnv as the initialiser of the global
  // object's vtable. A toplevel without a global object gives null.
  return global != nullptr ? static_cast<ScriptEnv*>(global->vtable()->init()) : nullptr;
}

void Toplevel::setVectorObjectScopes(ScopeChain* classScope, ScopeChain* instanceScope) {
  m_vectorClassScope = classScope;
  m_vectorInstanceScope = instanceScope;
}

ArrayClass* Toplevel::arrayClass() {
  // The result is dropped because the lookup matters for its effect: the Array class's constructor
  // calls setArrayClass, which fills both fields. While a resolution is under way no second one is
  // started from here, so a caller can get null at that time.
  if (coreClass(CoreClass::Array) == nullptr && m_abcEnv != nullptr && m_resolving == 0)
    static_cast<void>(getBuiltinClass(kArrayIndex));
  // The counted field decides, not m_arrayClass, which is a raw pointer that is valid just as long
  // as the class object in m_coreClasses lives.
  return coreClass(CoreClass::Array) != nullptr ? m_arrayClass : nullptr;
}

void Toplevel::setArrayClass(ArrayClass* typed, ClassClosure* asClass) {
  m_arrayClass = typed;
  setCoreClass(CoreClass::Array, asClass);
}

ArrayObject* Toplevel::newArray(std::uint32_t capacity) {
  // Called so that the Array class is resolved if it can be; the class object is then read from
  // its field.
  static_cast<void>(arrayClass());
  ClassClosure* arrays = coreClass(CoreClass::Array);
  assert(arrays != nullptr && "arrays are made once the builtin classes exist");
  return ArrayObject::create(arrays, capacity);
}

MethodClosureClass* Toplevel::methodClosureClass() const {
  return static_cast<MethodClosureClass*>(coreClass(CoreClass::MethodClosure));
}

ScriptObject* Toplevel::prototypeOf(CoreClass which) const {
  // Reads the field without resolving anything, so the prototype is null until the class's
  // constructor has registered it.
  ClassClosure* c = coreClass(which);
  return c != nullptr ? c->prototypeObject() : nullptr;
}

ScriptObject* Toplevel::objectPrototype() const { return prototypeOf(CoreClass::Object); }

// ---- builtin classes ----

ClassClosure* Toplevel::getBuiltinClass(std::uint32_t index) {
  assert(index < m_builtinClassCount && "a class of the builtin block");
  if (ClassClosure* c = m_builtinClasses[index]) return c;
  // The entry is written after the resolution has succeeded. If it throws, the entry stays null
  // and a later call tries again.
  ClassClosure* c = resolveBuiltinClass(index);
  ClassClosure** classes = m_builtinClasses;
  // The slot lies inside the array, so the barrier gets the array's start as the container along
  // with the slot's address. It also counts the reference that the destructor later releases.
  Vxgc::GC::writeBarrierRCContainer(m_core->getGC(), classes, &classes[index], c);
  return c;
}

ClassClosure* Toplevel::resolveBuiltinClass(std::uint32_t index) {
  return resolvePoolClass(index, m_core->abc().builtinPool);
}

ClassClosure* Toplevel::resolvePoolClass(std::uint32_t index, PoolObject* pool) {
  // Counted from here on, so that arrayClass and errorClassIfAvailable do not start another
  // resolution from code that runs inside this one.
  ResolutionScope resolving(m_resolving);
  Multiname name;
  definedClassName(pool, pool->classes.get(index)->itraits(), name);
  ScriptEnv* main = mainScriptEnv();
  if (main == nullptr) raise(ErrorKind::VerifyError, 1107);
  // The class is reached by name, not by index: the main script's environment finds the object
  // that defines the name, and the class is then read from it as an ordinary property. A value
  // that is null or no object means that the class does not exist yet and gives VerifyError 1107.
  ScriptObject* definer = main->findDefinition(name);
  const Atom value = getProperty(definer->toAtom(), &name, definer->vtable());
  if (!atom::isNonNull(value, AtomKind::Object)) raise(ErrorKind::VerifyError, 1107);
  return atom::pointer<ClassClosure>(value);
}

ClassClosure* Toplevel::errorClassIfAvailable(std::uint32_t index) {
  if (m_abcEnv == nullptr || index >= m_builtinClassCount) return nullptr;
  // A cached class is usable even during a resolution, so this test comes before the one on
  // m_resolving.
  if (ClassClosure* c = m_builtinClasses[index]) return c;
  // An error raised while a class is being resolved would otherwise ask for its error class, start
  // a new resolution, and could fail the same way again without end.
  if (m_resolving > 0) return nullptr;
  // Resolution runs the error script the first time; an error it raises
  // leaves the class unavailable instead of hiding the error being raised.
  ExceptionFrame frame;
  frame.beginTry(m_core);
  try {
    ClassClosure* c = getBuiltinClass(index);
    frame.endTry();
    return c;
  } catch (const ThrownException&) {
    frame.beginCatch();
    return nullptr;
  } catch (const VMErrorException&) {
    return nullptr;
  }
}

// ---- throwers ----

void Toplevel::raise(ErrorKind kind, std::int32_t id, String* a1, String* a2, String* a3) {
  raiseError(m_core, this, kind, id, a1, a2, a3);
}

void Toplevel::throwError(std::int32_t id) { raise(ErrorKind::Error, id); }
void Toplevel::throwErrorArg(std::int32_t id, String* arg) { raise(ErrorKind::Error, id, arg); }
void Toplevel::throwRangeError(std::int32_t id) { raise(ErrorKind::RangeError, id); }
void Toplevel::throwRangeErrorArg(std::int32_t id, String* arg) { raise(ErrorKind::RangeError, id, arg); }
void Toplevel::throwRangeErrorArgs(std::int32_t id, String* a1, String* a2) { raise(ErrorKind::RangeError, id, a1, a2); }
void Toplevel::throwRangeErrorArgs3(std::int32_t id, String* a1, String* a2, String* a3) {
  raise(ErrorKind::RangeError, id, a1, a2, a3);
}
void Toplevel::throwReferenceErrorName(std::int32_t id, const Multiname* name) {
  raise(ErrorKind::ReferenceError, id, m_core->multinameToString(name));
}
void Toplevel::throwReferenceError(std::int32_t id, const Multiname* name, Traits* traits) {
  // Null traits stand for the untyped *, and are printed that way.
  raise(ErrorKind::ReferenceError, id, m_core->multinameToString(name),
        traits != nullptr ? traits->format(m_core) : m_core->constantString(DudCore::kStar));
}
void Toplevel::throwTypeError(std::int32_t id) { raise(ErrorKind::TypeError, id); }
void Toplevel::throwTypeErrorArg(std::int32_t id, String* arg) { raise(ErrorKind::TypeError, id, arg); }
void Toplevel::throwTypeErrorArgs(std::int32_t id, String* a1, String* a2) { raise(ErrorKind::TypeError, id, a1, a2); }
void Toplevel::throwTypeErrorName(std::int32_t id, const char* name) {
  // The plain name is wrapped as a public multiname so that the message shows it in the same form
  // as names that come from script.
  Multiname m(m_core->findPublicNamespace(), m_core->internStringLatin1(name));
  raise(ErrorKind::TypeError, id, m_core->multinameToString(&m));
}
void Toplevel::throwVerifyError(std::int32_t id) { raise(ErrorKind::VerifyError, id); }
void Toplevel::throwVerifyErrorArg(std::int32_t id, String* arg) { raise(ErrorKind::VerifyError, id, arg); }
void Toplevel::throwVerifyErrorArgs(std::int32_t id, String* a1, String* a2) {
  raise(ErrorKind::VerifyError, id, a1, a2);
}
void Toplevel::throwArgumentError(std::int32_t id, const char* utf8) {
  raise(ErrorKind::ArgumentError, id, m_core->newStringUTF8CString(utf8));
}
void Toplevel::throwArgumentErrorString(std::int32_t id, String* arg) { raise(ErrorKind::ArgumentError, id, arg); }

// ---- values ----

ScriptObject* Toplevel::toPrototype(Atom a) {
  // Past this test the atom is neither undefined nor a null of any kind, so the Object case can
  // follow its pointer.
  if (atom::isNullOrUndefined(a)) throwTypeError(a == atom::kUndefined ? 1010 : 1009);
  switch (atom::kind(a)) {
    case AtomKind::Object: return atom::pointer<ScriptObject>(a)->getDelegate();
    case AtomKind::String: return prototypeOf(CoreClass::String);
    case AtomKind::Boolean: return prototypeOf(CoreClass::Boolean);
    case AtomKind::Integer:
    // Integer and Double atoms are two forms of one script type, so 3 and 3.5 both get Number's
    // prototype, although Int and Uint have class objects of their own.
    case AtomKind::Double: return prototypeOf(CoreClass::Number);
    // Every kind not listed is treated as a namespace here, whereas toTraits and toVTable name
    // that kind and give null for the rest.
    default: return prototypeOf(CoreClass::Namespace);
  }
}

Traits* Toplevel::toTraits(Atom a) {
  if (atom::isNullOrUndefined(a)) throwTypeError(a == atom::kUndefined ? 1010 : 1009);
  switch (atom::kind(a)) {
    case AtomKind::Object: return atom::pointer<ScriptObject>(a)->traits();
    case AtomKind::String: return m_core->builtinTraits(BuiltinType::String);
    case AtomKind::Namespace: return m_core->builtinTraits(BuiltinType::Namespace);
    case AtomKind::Boolean: return m_core->builtinTraits(BuiltinType::Boolean);
    case AtomKind::Integer:
    case AtomKind::Double: return m_core->builtinTraits(BuiltinType::Number);
    default: return nullptr;
  }
}

VTable* Toplevel::toVTable(Atom a) {
  if (atom::isNullOrUndefined(a)) throwTypeError(a == atom::kUndefined ? 1010 : 1009);
  CoreClass which;
  switch (atom::kind(a)) {
    case AtomKind::Object: return atom::pointer<ScriptObject>(a)->vtable();
    case AtomKind::String: which = CoreClass::String; break;
    case AtomKind::Namespace: which = CoreClass::Namespace; break;
    case AtomKind::Boolean: which = CoreClass::Boolean; break;
    case AtomKind::Integer:
    case AtomKind::Double: which = CoreClass::Number; break;
    default: return nullptr;
  }
  // A primitive has no vtable of its own, so it borrows the instance vtable of its class. The
  // result is null while that class is not registered.
  ClassClosure* c = coreClass(which);
  return c != nullptr ? c->ivtable() : nullptr;
}

Traits* Toplevel::toClassITraits(Atom a) {
  // One test covers undefined, nulls and primitives: undefined gives 1010, and all the others, a
  // number such as 5 included, give 1009. An object that is no class gets past it and fails below
  // with 1041, for lack of instance traits.
  if (!atom::isNonNull(a, AtomKind::Object)) throwTypeError(a == atom::kUndefined ? 1010 : 1009);
  Traits* t = atom::pointer<ScriptObject>(a)->traits();
  Traits* itraits = t != nullptr ? t->itraits() : nullptr;
  if (itraits == nullptr) throwTypeError(1041);
  return itraits;
}

Atom Toplevel::instanceOf(Atom value, Atom type) {
  const bool callable = atom::isNonNull(type, AtomKind::Object) &&
                        (m_core->istype(type, m_core->builtinTraits(BuiltinType::Function)) ||
                         m_core->istype(type, m_core->builtinTraits(BuiltinType::Class)));
  // The type is checked before the value, so null instanceof 5 raises 1040 instead of giving
  // false.
  if (!callable) throwTypeError(1040);
  if (atom::isNull(value)) return atom::kFalse;
  ScriptObject* prototype = atom::pointer<ClassClosure>(type)->prototypeObject();
  // The walk begins at the value's delegate and not at the value, so a class's prototype object
  // does not count as an instance of that class. Undefined is not caught by the null test above
  // and raises 1010 in toPrototype.
  ScriptObject* o = atom::is(value, AtomKind::Object) ? atom::pointer<ScriptObject>(value)->getDelegate()
                                                       : toPrototype(value);
  for (; o != nullptr; o = o->getDelegate())
    if (o == prototype) return atom::kTrue;
  return atom::kFalse;
}

Atom Toplevel::inOperator(Atom name, Atom object) {
  // Runs first for its check as well: a null or undefined object raises before the name is
  // converted.
  Traits* t = toTraits(object);
  // A dictionary can be keyed by an object's identity, so such a key stays as it is. Any other
  // name becomes an interned string, so that 3 in o asks for "3".
  const bool objectKey = atom::isNonNull(name, AtomKind::Object) && DudCore::isDictionaryObject(object);
  Atom key = name;
  if (!objectKey) {
    key = m_core->internAtom(name)->toAtom();
    // Members declared by the type in the public namespace count as present, and are looked up in
    // the traits because they are not dynamic properties.
    if (t != nullptr &&
        t->getTraitsBindings()->lookupBinding(atom::pointer<String>(key), m_core->findPublicNamespace()) !=
            binding::kNone)
      return atom::kTrue;
  }
  ScriptObject* o = atom::isNonNull(object, AtomKind::Object) ? atom::pointer<ScriptObject>(object) : toPrototype(object);
  for (bool first = true; o != nullptr; o = o->getDelegate(), first = false) {
    // An object key has meaning just for the dictionary itself. From its first delegate on, the
    // key is replaced by its string form, and once it is a string it is not converted again.
    if (!first && !atom::is(key, AtomKind::String)) key = m_core->internAtom(key)->toAtom();
    if (o->hasAtomProperty(key)) return atom::kTrue;
  }
  return atom::kFalse;
}

bool Toplevel::hasProperty(Atom object, const Multiname* name, VTable* vtable) {
  const Binding b = vtable != nullptr && vtable->traits() != nullptr ? getBinding(vtable->traits(), name) : 0;
  // A declared binding settles the answer with no look at dynamic properties; one of kind 4 gives
  // false even if a dynamic property has the same name.
  if (b != binding::kNone) return binding::kind(b) != 4;
  // Dynamic properties are public, so the search goes on for a complete name that is no attribute
  // and whose namespace, or one of its set, is public. Other names give false without a walk of
  // the prototype chain.
  const bool dynamicName = !name->isAttr() && !name->isRtname() && !name->isRtns() && name->getName() != nullptr &&
                           (name->isNsset() ? name->getNsset() != nullptr && name->getNsset()->containsAnyPublicNamespace()
                                            : name->getNamespace() != nullptr && name->getNamespace()->isPublic());
  if (!dynamicName) return false;
  ScriptObject* o = atom::isNonNull(object, AtomKind::Object) ? atom::pointer<ScriptObject>(object) : toPrototype(object);
  for (; o != nullptr; o = o->getDelegate())
    if (o->hasMultinameProperty(name)) return true;
  return false;
}

Namespace* Toplevel::getDefaultNamespace() {
  Namespace* ns = m_core->findDefaultXmlNamespace();
  if (ns == nullptr) throwTypeError(1082);
  return ns;
}

std::uint32_t Toplevel::readU30(const std::uint8_t*& position) {
  std::uint64_t value = 0;
  // Each byte gives seven bits, lowest first, and a clear top bit ends the number: AC 02 gives
  // 0x2C + (2 << 7) = 44 + 256 = 300. At most five bytes are read, even if the fifth has its top
  // bit set. The pointer carries no end, so the caller must make sure that the number lies in
  // readable memory.
  for (std::uint32_t shift = 0; shift <= 28; shift += 7) {
    const std::uint8_t b = *position++;
    value |= std::uint64_t(b & 0x7F) << shift;
    if ((b & 0x80) == 0) break;
  }
  // Five bytes can carry 35 bits, which the 64-bit sum holds without loss. FF FF FF FF 0F
  // therefore arrives as 2^32 - 1 and is refused, not cut down to a smaller number. The position
  // has already moved past the bytes when this raises.
  if (value >= (std::uint64_t(1) << 30)) throwVerifyError(1107);
  return std::uint32_t(value);
}

}  // namespace zemplar
