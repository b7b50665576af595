// tools/decl/model_types.cpp: what declared types mean for the machine: forms,
// C++ spellings, slot groups and the zero state of slots.
#include <bit>
#include <cmath>

#include "tools/decl/model.h"

namespace decl {

namespace {

// The empty package is part of the test, so a class called int inside some package is not taken
// for the built-in one. A null class matches nothing.
bool topLevel(const ClassDef* c, const char* name) { return c && c->package.empty() && c->name == name; }

}  // namespace

// Equality is structural: vectors compare element by element down the nesting. A missing elem
// equals only another missing elem, so it differs from an explicit element of kind Any even though
// str() prints both as Vector.<*>.
bool TypeRef::operator==(const TypeRef& o) const {
  if (kind != o.kind || cls != o.cls) return false;
  if (kind != Kind::Vector) return true;
  if (!elem || !o.elem) return !elem && !o.elem;
  return *elem == *o.elem;
}

std::string TypeRef::str() const {
  switch (kind) {
    case Kind::Any: return "*";
    case Kind::Void: return "void";
    // A reference of kind Class must have cls set, since it is dereferenced without a check.
    case Kind::Class: return cls->qname;
    case Kind::Vector: return "Vector.<" + (elem ? elem->str() : std::string("*")) + ">";
  }
  return "?";
}

// Counts the parameters without a default wherever they stand; (a, b, c = 1) gives 2.
std::size_t MethodDef::requiredCount() const {
  std::size_t n = 0;
  for (const ParamDef& p : params)
    if (!p.optional) ++n;
  return n;
}

std::string MethodDef::displayName() const {
  std::string owner = ownerClass ? ownerClass->qname : "global";
  switch (role) {
    case MethodRole::Constructor: return owner;
    case MethodRole::ClassInit: return owner + "$cinit";
    case MethodRole::ScriptInit: return (ownerScript ? ownerScript->stem : owner) + "$init";
    case MethodRole::Getter: return owner + "/get " + name;
    case MethodRole::Setter: return owner + "/set " + name;
    // Recurses through the enclosing methods, so a closure g inside method f of class Foo reads
    // Foo/f/g.
    case MethodRole::Closure: return (outer ? outer->displayName() : owner) + "/" + name;
    default: return owner + "/" + name;
  }
}

// Climbs the base chain and, at each step, recurses into the interfaces, which covers the
// interfaces those extend. A class counts as its own kind, and a null argument gives false.
bool ClassDef::isA(const ClassDef* other) const {
  for (const ClassDef* c = this; c; c = c->base) {
    if (c == other) return true;
    for (const ClassDef* i : c->interfaces)
      if (i->isA(other)) return true;
  }
  return false;
}

// The search starts at the class itself, so the nearest native type wins over those of more
// distant bases.
const ClassDef* ClassDef::instanceNativeOwner() const {
  for (const ClassDef* c = this; c; c = c->base)
    if (c->hasNativeInstanceType()) return c;
  return nullptr;
}

// An empty result means that no class on the chain has a native type; cppTypeOf relies on this to
// fall back to ScriptObject.
std::string ClassDef::instanceNativeType() const {
  const ClassDef* o = instanceNativeOwner();
  return o ? qualifyNative(o->native.instanceType) : std::string();
}

std::size_t Block::count(Impl impl) const {
  std::size_t n = 0;
  for (const MethodDef* m : methods)
    if (m->impl == impl) ++n;
  return n;
}

std::string qualifyNative(const std::string& name) {
  // A name with any :: in it passes unchanged, so a::B stays as it is while B becomes zemplar::B.
  if (name.find("::") != std::string::npos) return name;
  return "zemplar::" + name;
}

Form formOf(const TypeRef& t) {
  switch (t.kind) {
    case TypeRef::Kind::Any: return Form::Atom;
    case TypeRef::Kind::Void: return Form::Void;
    case TypeRef::Kind::Vector: return Form::Pointer;
    case TypeRef::Kind::Class: break;
  }
  const ClassDef* c = t.cls;
  if (topLevel(c, "Boolean")) return Form::Bool;
  if (topLevel(c, "int")) return Form::Int;
  if (topLevel(c, "uint")) return Form::Uint;
  if (topLevel(c, "Number")) return Form::Double;
  // Object shares the Atom form with *, but its kind is still Class, a difference needsStore
  // depends on.
  if (topLevel(c, "Object")) return Form::Atom;
  return Form::Pointer;
}

std::string cppTypeOf(const TypeRef& t) {
  switch (formOf(t)) {
    case Form::Void: return "void";
    case Form::Bool: return "bool";
    case Form::Int: return "std::int32_t";
    case Form::Uint: return "std::uint32_t";
    case Form::Double: return "double";
    case Form::Atom: return "zemplar::Atom";
    case Form::Pointer: break;
  }
  const ClassDef* c = t.cls;
  if (topLevel(c, "String")) return "zemplar::String*";
  if (topLevel(c, "Namespace")) return "zemplar::Namespace*";
  if (topLevel(c, "Class")) return "zemplar::ClassClosure*";
  // Tested before the native lookup, so an interface is spelled as a plain ScriptObject whatever
  // native type it may carry.
  if (c->isInterface) return "zemplar::ScriptObject*";
  std::string native = c->instanceNativeType();
  return (native.empty() ? std::string("zemplar::ScriptObject") : native) + "*";
}

std::string cppClassObjectType(const ClassDef& c) {
  return c.hasNativeClassType() ? qualifyNative(c.native.classType) + "*" : std::string("zemplar::ClassClosure*");
}

std::string cppReceiverType(const MethodDef& m) {
  switch (m.role) {
    case MethodRole::ScriptInit:
    case MethodRole::Function: return "zemplar::ScriptObject*";
    case MethodRole::Closure: return "zemplar::Atom";
    case MethodRole::ClassInit: return cppClassObjectType(*m.ownerClass);
    default: break;
  }
  // Instance methods, accessors and constructors get here along with static ones. Those that are
  // not static take the spelling of their own class as a value type, so a method of the top-level
  // int receives std::int32_t.
  if (m.isStatic) return cppClassObjectType(*m.ownerClass);
  TypeRef self;
  self.kind = TypeRef::Kind::Class;
  self.cls = m.ownerClass;
  return cppTypeOf(self);
}

SlotGroup groupOf(const TypeRef& t) {
  switch (formOf(t)) {
    case Form::Bool:
    case Form::Int:
    case Form::Uint: return SlotGroup::Word32;
    case Form::Double: return SlotGroup::Double;
    // Atom and Pointer slots share this group, and Void lands here too.
    default: return SlotGroup::Pointer;
  }
}

// Tells whether a slot's starting value differs from all-zero memory and so has to be written
// explicitly.
bool needsStore(const TypeRef& type, const abc::Value& v) {
  using abc::ValueKind;
  Form f = formOf(type);
  if (v.kind == ValueKind::None) {
    // The type's own default: undefined for *, NaN for Number, else zero.
    return f == Form::Double || type.kind == TypeRef::Kind::Any;
  }
  switch (v.kind) {
    case ValueKind::Null: return false;  // every null reads as the zero word
    case ValueKind::False: return false;
    case ValueKind::True: return true;
    case ValueKind::Int: return v.i != 0;
    case ValueKind::UInt: return v.u != 0;
    case ValueKind::Double: {
      double d = v.asDouble();
      return std::isnan(d) || d != 0.0;  // -0.0 counts as zero, as the loader's code does
    }
    default: return true;  // strings, namespaces
  }
}

}  // namespace decl
