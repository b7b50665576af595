// vm/core/method_env_creation.cpp: the objects a method environment creates:
// activations, `arguments` arrays, object literals, catch scopes, nested
// functions and classes, with the bootstrap of Object and Class.
#include "gc/gc.h"
#include "vm/core/array_object.h"
#include "vm/core/call_stack.h"
#include "vm/core/class_closure.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/function_class.h"
#include "vm/core/function_object.h"
#include "vm/core/method_env.h"
#include "vm/core/method_info.h"
#include "vm/core/sampler.h"
#include "vm/core/scope_chain.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

// Stores the scope values into the entries of a new chain that lie beyond
// its outer chain.
void fillScopes(Vxgc::GC* gc, ScopeChain* chain, const ScopeChain* outer, const Atom* values) {
  // values[0] belongs to the entry just after the outer chain: with an outer chain of 2 entries
  // and a new chain of 5, values[0..2] fill entries 2 to 4. The array must hold one atom for each
  // new entry.
  const std::int32_t from = outer != nullptr ? outer->size() : 0;
  for (std::int32_t i = from; i < chain->size(); ++i) chain->storeScope(gc, i, values[i - from]);
}

// Sets a not enumerable "constructor" property on a prototype.
void setConstructor(DudCore* core, ScriptObject* prototype, ScriptObject* constructor) {
  const Atom name = core->constantString(DudCore::kConstructor)->toAtom();
  prototype->setAtomProperty(name, constructor->toAtom());
  prototype->setAtomPropertyIsEnumerable(name, false);
}

}  // namespace

// ---- activations, arguments, scope objects ----

ScriptObject* MethodEnv::newActivation() {
  VTable* vtable = getActivationVTable();
  if (vtable == nullptr) raiseError(m_core, toplevel(), ErrorKind::VerifyError, 1107);
  const CallStackNode node(m_core, samplerFakeName(m_core->sampler(), "[activation-object]"));
  ScriptObject* activation = m_core->createObject(vtable, nullptr);
  if (MethodEnv* init = vtable->init()) {
    // argv[0] is the receiver and is not counted, so an initialiser without arguments is called
    // with argc 0. The class initialisers in newClass are called the same way.
    Atom argv[1] = {activation->toAtom()};
    init->invokeAtoms(0, argv);
  }
  return activation;
}

ArrayObject* MethodEnv::createArguments(Atom* atoms, std::int32_t argc) {
  Toplevel* top = toplevel();
  ArrayObject* arguments = top->newArray(std::uint32_t(argc));
  arguments->push(atoms + 1, argc);
  setArgumentsCallee(arguments, atoms[0]);
  return arguments;
}

void MethodEnv::setArgumentsCallee(ArrayObject* arguments, Atom receiver) {
  Atom callee = atom::kNullObject;
  if (m_method->hasFlag(MethodInfo::kBound)) {
    callee = toplevel()->methodClosureClass()->create(this, receiver)->toAtom();
  } else if (isFunctionEnv() && static_cast<FunctionEnv*>(this)->closure() != nullptr) {
    // The cast is valid because it is FunctionEnv's constructor that sets the function mark. The
    // closure test in the condition is needed because the environment has no closure until
    // newFunction stores one; the callee then stays null.
    callee = static_cast<FunctionEnv*>(this)->closure()->toAtom();
  }
  const Atom name = m_core->constantString(DudCore::kCallee)->toAtom();
  arguments->setAtomProperty(name, callee);
  arguments->setAtomPropertyIsEnumerable(name, false);
}

ArrayObject* MethodEnv::scopeObjects() {
  const std::int32_t n = m_scope != nullptr ? m_scope->size() : 0;
  if (n == 0) return nullptr;
  ArrayObject* array = toplevel()->newArray(std::uint32_t(n));
  // Counts down from the last entry: in a chain of 3, array element 0 is entry 2 and element 2 is
  // entry 0, the outermost scope.
  for (std::int32_t i = 0; i < n; ++i) array->setUintProperty(std::uint32_t(i), m_scope->getScope(n - 1 - i));
  return array;
}

// ---- literals and catch scopes ----

ScriptObject* MethodEnv::newObject(const Atom* top, std::int32_t count) {
  Toplevel* t = toplevel();
  ScriptObject* object = m_core->createObject(t->objectVTable(), t->objectPrototype(), 2 * count + 1);
  for (std::int32_t i = 0; i < count; ++i) {
    // Each value lies above its name, so pair 0 is top[0] with the name top[-1], and pair 1 is
    // top[-2] with top[-3]. Walking down means that for a repeated name the lowest pair is written
    // last.
    const Atom value = top[-2 * i];
    const Atom name = m_core->internAtom(top[-2 * i - 1])->toAtom();
    object->setAtomProperty(name, value);
  }
  return object;
}

ScriptObject* MethodEnv::newCatch(Traits* traits) {
  Toplevel* top = toplevel();
  if (traits == m_core->builtinTraits(BuiltinType::Object)) return top->objectClass()->createPlainInstance();
  Vxgc::GC* gc = m_core->getGC();
  VTable* vtable = m_core->createVTable(traits, nullptr, top);
  ScopeChain* scope = m_scope != nullptr ? m_scope->withVTable(gc, vtable, m_abcEnv) : nullptr;
  vtable->link(scope);
  return m_core->createObject(vtable, nullptr);
}

// ---- nested functions ----

FunctionObject* MethodEnv::newFunction(MethodInfo* function, ScopeChain* outer, const Atom* scopeValues) {
  Toplevel* top = toplevel();
  Vxgc::GC* gc = m_core->getGC();
  ClassClosure* functionClass = top->functionClass();
  VTable* fvtable = functionClass->ivtable();
  fvtable->setIvtable(top->objectVTable());
  Namespace* dxns = m_scope != nullptr ? m_scope->defaultXmlNamespace() : m_core->publicNamespace();
  ScopeChain* chain = ScopeChain::make(gc, fvtable, m_abcEnv, function->declaringScope(), outer, dxns);
  fillScopes(gc, chain, outer, scopeValues);
  // The environment and the function object refer to each other. The environment is made first
  // because the function's constructor takes it, and setClosure closes the loop once the function
  // exists.
  auto* env = new (gc) FunctionEnv(function, chain);
  void* memory = allocClassObject(fvtable, sizeof(FunctionObject));
  auto* fn = new (memory) FunctionObject(fvtable, env);
  fn->setDelegate(functionClass->prototypeObject());
  fn->createDefaultPrototype();
  setConstructor(m_core, fn->prototypeObject(), fn);
  env->setClosure(fn);
  return fn;
}

// ---- classes ----

ClassClosure* MethodEnv::newClass(Traits* ctraits, ClassClosure* base, ScopeChain* outer, const Atom* scopeValues) {
  const CallStackNode node(m_core, samplerFakeName(m_core->sampler(), "[newclass]"));
  Toplevel* top = toplevel();
  Vxgc::GC* gc = m_core->getGC();
  Traits* itraits = ctraits->itraits();
  Traits* ibase = itraits->base();
  if (base == nullptr && ibase != nullptr) raiseError(m_core, top, ErrorKind::TypeError, 1009);
  // The base class object has to be the one whose instances have exactly the base traits of the
  // new type; the class of a more distant ancestor also fails with 1108.
  const bool matches = (base == nullptr && ibase == nullptr) ||
                       (base != nullptr && base->ivtable() != nullptr && base->ivtable()->traits() == ibase);
  if (!matches) raiseError(m_core, top, ErrorKind::VerifyError, 1108);

  Traits* classTraits = m_core->builtinTraits(BuiltinType::Class);
  Traits* objectTraits = m_core->builtinTraits(BuiltinType::Object);
  VTable* ivtable = m_core->createVTable(itraits, base != nullptr ? base->ivtable() : nullptr, top);
  // Class objects take the toplevel's Class vtable as their base. While Class itself is being
  // made, that base is the instance vtable created just above, so the instance vtable has to come
  // first.
  VTable* cvtable = m_core->createVTable(ctraits, itraits == classTraits ? ivtable : top->classVTable(), top);
  Namespace* dxns = m_scope != nullptr ? m_scope->defaultXmlNamespace() : m_core->publicNamespace();
  ScopeTypeChain* ctypes = ctraits->declaringScope();
  ScopeTypeChain* itypes = itraits->declaringScope();
  if (ctypes == nullptr || itypes == nullptr) raiseError(m_core, top, ErrorKind::VerifyError, 1107);
  ScopeChain* cscope = ScopeChain::make(gc, cvtable, m_abcEnv, ctypes, outer, dxns);
  fillScopes(gc, cscope, outer, scopeValues);
  // The instance scope extends the class scope, and k is the first entry past it: with 3 class
  // scope entries, k is 3. It is filled with the class object only once that exists, further down.
  const std::int32_t k = cscope->size();
  ScopeChain* iscope = ScopeChain::make(gc, ivtable, m_abcEnv, itypes, cscope, dxns);

  ivtable->link(iscope);
  // Object is made before Class, so its class vtable has no base to link against yet. The Class
  // branch below sets the base, links the vtable and runs the initialiser held back at the end of
  // this method.
  if (itraits != objectTraits) cvtable->link(cscope);
  cvtable->setIvtable(ivtable);

  if (itraits == classTraits) {
    top->setClassVTable(ivtable);
    ClassClosure* objectClass = top->objectClass();
    VTable* objectCVTable = objectClass->vtable();
    objectCVTable->setBase(ivtable);
    // Uses the scope that the Object branch saved with setObjectClassScope, so Object must have
    // gone through newClass before Class does.
    objectCVTable->link(top->objectClassScope());
    if (MethodEnv* init = objectCVTable->init()) {
      Atom argv[1] = {objectClass->toAtom()};
      init->invokeAtoms(0, argv);
    }
  } else if (itraits == m_core->builtinTraits(BuiltinType::VectorObject)) {
    top->setVectorObjectScopes(cscope, iscope);
  } else if (itraits == objectTraits) {
    top->setObjectVTable(ivtable);
    top->setObjectClassScope(cscope);
    if (ScriptObject* global = top->global()) {
      VTable* gv = global->vtable();
      gv->setBase(ivtable);
      // The global object already has a vtable before Object's instance vtable exists. That vtable
      // gets the new base and is linked a second time, for which its linked state is cleared
      // first.
      gv->clearLinked();
      gv->link(top->globalScope());
    }
  }

  ClassClosure* cc;
  if (NativeClassFactory factory = ctraits->creator()) {
    cc = factory(cvtable);
  } else {
    cc = new (allocClassObject(cvtable, sizeof(ClassClosure))) ClassClosure(cvtable);
    cc->createDefaultPrototype();
  }
  if (ScriptObject* prototype = cc->prototypeObject()) {
    if (base != nullptr) prototype->setDelegate(base->prototypeObject());
    setConstructor(m_core, prototype, cc);
  }
  // Code in the instance scope reaches the class through this entry, so it is set before the
  // initialiser runs. Class itself gets no such entry.
  if (itraits != classTraits) iscope->storeScope(gc, k, cc->toAtom());
  if (ClassClosure* classClass = top->classClass()) cc->setDelegate(classClass->prototypeObject());
  if (itraits != objectTraits) {
    // This is the last step because the initialiser may already use the class object, its
    // prototype chain and its scope entry.
    if (MethodEnv* init = cvtable->init()) {
      Atom argv[1] = {cc->toAtom()};
      init->invokeAtoms(0, argv);
    }
  }
  return cc;
}

}  // namespace zemplar
