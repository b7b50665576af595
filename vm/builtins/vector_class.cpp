// vm/builtins/vector_class.cpp: the class objects of the vector classes:
// type application with its cache, the conversion call, instance creation
// and the static natives.
#include "vm/builtins/vector_class.h"

#include <string>

#include "vm/builtins/array_class.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/heap_hashtable.h"
#include "vm/core/namespace.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

// Allocates sizeof(T) bytes for the instance and constructs it in place. It fits the numeric
// vectors, whose constructors take just these two arguments; ObjectVectorObject also needs its
// element type and is built separately.
template <typename T>
T* newVectorObject(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(T))) T(ivtable, prototype);
}

}  // namespace

// ---- Vector ----

VectorClass::VectorClass(VTable* cvtable) : ClassClosure(cvtable) {
  Vxgc::GC* gc = core()->getGC();
  // Maps an element class to the vector class made for it. It keeps class identity: applying the
  // same type twice must give the same class object, or instances of one would fail the type test
  // of the other.
  m_cache = new (gc) HeapHashtable(gc, 2);
  toplevel()->setCoreClass(Toplevel::CoreClass::Vector, this);
  createDefaultPrototype();
}

// Vector without a type argument has no instances, so this refuses. raiseError does not return,
// which is why no value is returned.
ScriptObject* VectorClass::createInstance(VTable*, ScriptObject*) {
  raiseError(core(), toplevel(), ErrorKind::TypeError, 1007);
}

String* VectorClass::parameterizedName(DudCore* core, Traits* elementTraits) {
  // The name is gathered as UTF-16, so class names with wide characters survive. Element traits
  // that print as "String" give "Vector.<String>", which is interned at the end.
  std::u16string text = u"Vector.<";
  auto append = [&text](const String* s) {
    for (std::int32_t i = 0; i < s->length(); ++i) text += s->codeUnitAt(i);
  };
  append(core->traitsToString(elementTraits));
  text += u'>';
  return core->internStringUTF16(text.data(), std::int32_t(text.size()));
}

Atom VectorClass::applyTypeArgs(std::int32_t argc, Atom* argv) {
  DudCore* core = this->core();
  Toplevel* top = toplevel();
  // Here argc counts the type arguments and argv[0] is the first of them; there is no receiver
  // slot as in call.
  if (argc != 1)
    raiseError(core, top, ErrorKind::TypeError, 1128, core->traitsToString(itraits()), core->intToString(1),
               core->intToString(argc));
  const Atom type = argv[0];
  // A null type argument stands for the untyped element, so the answer is the class registered as
  // VectorObject.
  if (atom::isNull(type)) return top->coreClass(Toplevel::CoreClass::VectorObject)->toAtom();
  if (!atom::is(type, AtomKind::Object)) raiseError(core, top, ErrorKind::VerifyError, 1107);
  // The three numeric types are recognised by the identity of their class objects and have vector
  // classes of their own, which do not enter the cache. Those classes must be registered before
  // this runs; their constructors do that.
  if (type == top->coreClass(Toplevel::CoreClass::Int)->toAtom())
    return top->coreClass(Toplevel::CoreClass::VectorInt)->toAtom();
  if (type == top->coreClass(Toplevel::CoreClass::Number)->toAtom())
    return top->coreClass(Toplevel::CoreClass::VectorDouble)->toAtom();
  if (type == top->coreClass(Toplevel::CoreClass::Uint)->toAtom())
    return top->coreClass(Toplevel::CoreClass::VectorUint)->toAtom();
  HeapHashtable* cache = m_cache;
  const Atom cached = cache->get(type);
  // undefined marks a missing entry. It cannot be confused with a stored value, since the values
  // added below are class objects.
  if (cached != atom::kUndefined) return cached;
  auto* elementClass = atom::pointer<ClassClosure>(type);
  Traits* elementTraits = elementClass->itraits();
  if (elementTraits == nullptr) raiseError(core, top, ErrorKind::VerifyError, 1107);
  VTable* cvtable = vtable()->instantiateVectorType(elementTraits, parameterizedName(core, elementTraits));
  auto* vectorClass = new (allocClassObject(cvtable, sizeof(ObjectVectorClass))) ObjectVectorClass(cvtable);
  vectorClass->setElementType(elementClass);
  ClassClosure* any = top->coreClass(Toplevel::CoreClass::VectorObject);
  // The new class takes over the prototype of the VectorObject class, so a function added to that
  // prototype is seen by vectors of each object type. The ObjectVectorClass constructor makes no
  // prototype here because the VectorObject slot is already filled.
  vectorClass->setPrototypeObject(any->prototypeObject());
  if (ClassClosure* classClass = top->classClass()) vectorClass->setDelegate(classClass->prototypeObject());
  // The class is cached after it is fully set up, so an error raised in an earlier step leaves no
  // half-made entry behind.
  cache->add(type, vectorClass->toAtom());
  return vectorClass->toAtom();
}

ObjectVectorObject* VectorClass::newVector(ClassClosure* elementType, std::uint32_t length) {
  // A null elementType becomes the null atom, which applyTypeArgs answers with the VectorObject
  // class.
  Atom argv[1] = {elementType != nullptr ? elementType->toAtom() : atom::kNullObject};
  const Atom c = applyTypeArgs(1, argv);
  // The cast holds for null and for ordinary element classes. int, uint and Number must not be
  // passed, because applyTypeArgs returns classes of other types for them; those have their own
  // newVector.
  return atom::pointer<ObjectVectorClass>(c)->newVector(length);
}

// ---- the element classes ----

Atom VectorElementClass::call(std::int32_t argc, Atom* argv) {
  DudCore* core = this->core();
  Toplevel* top = toplevel();
  if (argc != 1) raiseError(core, top, ErrorKind::ArgumentError, 1112, core->intToString(argc));
  // argv[0] is the receiver, so the value to convert is argv[1].
  const Atom value = argv[1];
  Traits* instanceTraits = itraits();
  // A value that already has this vector type is returned itself, so the caller shares it and gets
  // no copy.
  if (atom::isNonNull(value, AtomKind::Object) && core->istype(value, instanceTraits)) return value;
  if (!atom::isNonNull(value, AtomKind::Object))
    raiseError(core, top, ErrorKind::TypeError, 1034, core->toErrorString(value), core->traitsToString(instanceTraits));
  // createInstance is virtual, so this one conversion serves the object, int, uint and Number
  // vectors, each building its own kind of object.
  auto* result = static_cast<VectorBaseObject*>(createInstance(ivtable(), prototypeObject()));
  ScriptObject* source = atom::pointer<ScriptObject>(value);
  // The length is read as a public property, so the source need not be a vector; an Array works
  // too. A length of undefined converts to 0 and gives an empty vector.
  const std::uint32_t length =
      core->toUint32(top->getPublicProperty(value, core->constantString(DudCore::kLength)));
  // The order must be ascending: the new vector starts empty, and each store lands just at its end
  // and lengthens it by one.
  for (std::uint32_t i = 0; i < length; ++i) result->setUintProperty(i, source->getUintProperty(i));
  return result->toAtom();
}

bool VectorElementClass::_every(Atom o, FunctionObject* callback, Atom thisObject) {
  // The callback methods and sort share their implementation with Array, which takes the vector as
  // a plain atom.
  return arraynatives::every(toplevel(), o, callback, thisObject);
}

void VectorElementClass::_forEach(Atom o, FunctionObject* callback, Atom thisObject) {
  arraynatives::forEach(toplevel(), o, callback, thisObject);
}

bool VectorElementClass::_some(Atom o, FunctionObject* callback, Atom thisObject) {
  return arraynatives::some(toplevel(), o, callback, thisObject);
}

Atom VectorElementClass::_sort(Atom o, ArrayObject* args) { return arraynatives::sort(toplevel(), o, args); }

ObjectVectorClass::ObjectVectorClass(VTable* cvtable) : VectorElementClass(cvtable) {
  Toplevel* top = toplevel();
  // The first ObjectVectorClass constructed becomes the VectorObject class and gets the shared
  // prototype. Later ones, made by applyTypeArgs, find the slot filled and are given that
  // prototype there. The untyped class must therefore exist before another object type is applied.
  if (top->coreClass(Toplevel::CoreClass::VectorObject) == nullptr) {
    top->setCoreClass(Toplevel::CoreClass::VectorObject, this);
    createDefaultPrototype();
  }
}

ObjectVectorClass::~ObjectVectorClass() { DudCore::clearAtomField(&m_type); }

ClassClosure* ObjectVectorClass::elementType() const {
  // A field of 0 means that no element type was set, as for a class on which setElementType was
  // not called.
  return m_type != 0 ? atom::pointer<ClassClosure>(m_type) : nullptr;
}

void ObjectVectorClass::setElementType(ClassClosure* type) {
  // The store goes through the write barrier so that the collector learns of the reference from
  // this object to the element class. A plain assignment to m_type would bypass that.
  DudCore::atomWriteBarrier(Vxgc::GC::getGC(this), this, &m_type, type != nullptr ? type->toAtom() : 0);
}

ScriptObject* ObjectVectorClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // The element type is handed over at construction, so setElementType must run before the first
  // instance is made, as applyTypeArgs does.
  return new (allocScriptObject(ivtable, sizeof(ObjectVectorObject)))
      ObjectVectorObject(ivtable, prototype, elementType());
}

ObjectVectorObject* ObjectVectorClass::newVector(std::uint32_t length) {
  auto* v = static_cast<ObjectVectorObject*>(createInstance(ivtable(), prototypeObject()));
  v->set_length(length);
  return v;
}

IntVectorClass::IntVectorClass(VTable* cvtable) : VectorElementClass(cvtable) {
  // This slot is what applyTypeArgs returns for the element type int. Unlike the object vectors,
  // each numeric vector class has a prototype of its own.
  toplevel()->setCoreClass(Toplevel::CoreClass::VectorInt, this);
  createDefaultPrototype();
}

ScriptObject* IntVectorClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return newVectorObject<IntVectorObject>(ivtable, prototype);
}

IntVectorObject* IntVectorClass::newVector(std::uint32_t length) {
  // Calling the template directly yields the exact type, so no cast is needed as in
  // ObjectVectorClass::newVector.
  auto* v = newVectorObject<IntVectorObject>(ivtable(), prototypeObject());
  v->initLength(length);
  return v;
}

UIntVectorClass::UIntVectorClass(VTable* cvtable) : VectorElementClass(cvtable) {
  // applyTypeArgs returns the class in this slot for the element type uint.
  toplevel()->setCoreClass(Toplevel::CoreClass::VectorUint, this);
  createDefaultPrototype();
}

ScriptObject* UIntVectorClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return newVectorObject<UIntVectorObject>(ivtable, prototype);
}

UIntVectorObject* UIntVectorClass::newVector(std::uint32_t length) {
  auto* v = newVectorObject<UIntVectorObject>(ivtable(), prototypeObject());
  v->initLength(length);
  return v;
}

DoubleVectorClass::DoubleVectorClass(VTable* cvtable) : VectorElementClass(cvtable) {
  // The slot is named for the double storage; applyTypeArgs returns it for the element type
  // Number.
  toplevel()->setCoreClass(Toplevel::CoreClass::VectorDouble, this);
  createDefaultPrototype();
}

ScriptObject* DoubleVectorClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return newVectorObject<DoubleVectorObject>(ivtable, prototype);
}

DoubleVectorObject* DoubleVectorClass::newVector(std::uint32_t length) {
  auto* v = newVectorObject<DoubleVectorObject>(ivtable(), prototypeObject());
  // createInstance leaves the length alone; newVector sets it here, once, on the fresh object
  // before anyone else can see it.
  v->initLength(length);
  return v;
}

}  // namespace zemplar
