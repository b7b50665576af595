// vm/builtins/describe_type_compiled.cpp: the compiled describeType and its
// helpers (package zemplar of the builtin script), which make XML of
// describeTypeJSON's tree, and the making of the twelve element templates
// they copy. The tree is read by public property access, so any object of
// the same shape works; attributes are E4X attribute stores (the value's
// string form); a null list adds nothing.
#include <cstdint>

#include "builtin/builtin_compiled.h"
#include "builtin/builtin_offsets.h"
#include "vm/builtins/describe_type.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/scope_chain.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/e4x/xml_class.h"
#include "vm/e4x/xml_object.h"
#include "vm/runtime/AotRuntime.h"

namespace aot::builtin {

namespace {

using zemplar::ArrayObject;
using zemplar::Atom;
using zemplar::DudCore;
using zemplar::MethodEnv;
using zemplar::MethodFrame;
using zemplar::ScriptObject;
using zemplar::Toplevel;
using zemplar::XMLObject;
using ZString = zemplar::String;
namespace atom = zemplar::atom;

using Frame = zemplar::CompiledFrame;

// The twelve templates: their slots in the builtin script's global object
// and the text each is parsed from.
enum Template : std::uint32_t {
  // The enumerator value is the row number in kTemplates, and makeTemplates casts its loop index
  // straight to Template. A new template therefore goes before kTemplateCount and needs its row at
  // the same position in the table.
  kExtends, kImplements, kConstructor, kConstant, kVariable, kAccessor,
  kMethod, kParameter, kMetadata, kArg, kType, kFactory, kTemplateCount
};
struct TemplateInfo {
  // Distance in bytes from the start of the global object; templateSlot adds it to the object's
  // address.
  std::size_t offset;
  const char* text;
};
// Rows follow the order of the enum. The array length is fixed by kTemplateCount, so a forgotten
// last row still compiles and leaves offset 0 and a null text.
constexpr TemplateInfo kTemplates[kTemplateCount] = {
    {offset::script_builtin_extendsXml, "<extendsClass/>"},
    {offset::script_builtin_implementsXml, "<implementsInterface/>"},
    {offset::script_builtin_constructorXml, "<constructor/>"},
    {offset::script_builtin_constantXml, "<constant/>"},
    {offset::script_builtin_variableXml, "<variable/>"},
    {offset::script_builtin_accessorXml, "<accessor/>"},
    {offset::script_builtin_methodXml, "<method/>"},
    {offset::script_builtin_parameterXml, "<parameter/>"},
    {offset::script_builtin_metadataXml, "<metadata/>"},
    {offset::script_builtin_argXml, "<arg/>"},
    {offset::script_builtin_typeXml, "<type/>"},
    {offset::script_builtin_factoryXml, "<factory/>"},
};

// Gives the address of the slot rather than its content, so that copyOf can read through it and
// makeTemplates can store through it.
XMLObject** templateSlot(ScriptObject* global, Template which) {
  return reinterpret_cast<XMLObject**>(reinterpret_cast<char*>(global) + kTemplates[which].offset);
}

// The global object of the script the function belongs to (the outermost
// scope of its environment), where the templates live.
ScriptObject* scriptGlobal(MethodEnv* env, ScriptObject* self) {
  zemplar::ScopeChain* scope = env->scope();
  // An absent or empty chain, or an outermost value that is no non-null object, falls back to
  // self, which then has to be the global object itself because templateSlot applies the offsets
  // to it.
  if (scope != nullptr && scope->size() > 0 && atom::isNonNull(scope->getScope(0), zemplar::AtomKind::Object))
    return atom::pointer<ScriptObject>(scope->getScope(0));
  return self;
}

// Everything the five functions share: the toplevel, the templates and the
// property access of the tree.
class Writer {
 public:
  Writer(MethodEnv* env, ScriptObject* self)
      : m_env(env), m_top(env->toplevel()), m_core(env->core()), m_global(scriptGlobal(env, self)) {}

  ZString* str(const char* s) { return m_core->internConstantString(s); }
  // A public property of a value (TypeError 1009/1010 for null/undefined).
  Atom get(Atom o, const char* key) { return m_top->getPublicProperty(o, str(key)); }
  // A fresh copy of a template (the `copy` of XML; 1009 when the script has
  // not made the templates).
  XMLObject* copyOf(Template which) {
    // Reads the slot on each call, so a Writer does not depend on the templates having existed
    // when it was constructed.
    XMLObject* t = *templateSlot(m_global, which);
    if (t == nullptr) zemplar::aotThrowNullReference(m_env);
    // Attributes and children are added to the copy only; writing to the template itself would
    // leak them into later descriptions.
    return t->copy();
  }
  // x.@key = value
  void attr(XMLObject* x, const char* key, Atom value) {
    // The final true makes this an attribute name; without it the assignment would address a child
    // element.
    zemplar::Multiname name(m_core->publicNamespace(), str(key), true);
    x->setMultinameProperty(&name, value);
  }
  // Uses one key for both sides, so it fits only where the attribute is named like the tree's
  // property. Differing names, such as base or the factory's type, go through attr.
  void attrFrom(XMLObject* x, const char* key, Atom o) { attr(x, key, get(o, key)); }
  // Appends a finished element as x's last child (x.*[x.*.length()] = e).
  static void append(XMLObject* x, XMLObject* e) { static_cast<void>(x->appendChild(e->toAtom())); }
  // for each (v in list) / for (i in list) over a describeTypeJSON array; a
  // null or undefined list runs zero times.
  template <typename F>
  void each(Atom list, F&& body) {
    if (atom::isNullOrUndefined(list)) return;
    // A primitive value is skipped like a null list instead of raising an error.
    if (!atom::isNonNull(list, zemplar::AtomKind::Object)) return;
    auto* o = atom::pointer<ScriptObject>(list);
    // The length is read once, before the first call of body, so elements added meanwhile are not
    // visited. A length of 3 calls body with 0, 1 and 2.
    const std::uint32_t n = m_core->toUint32(get(list, "length"));
    for (std::uint32_t i = 0; i < n; ++i) body(i, o->getUintProperty(i));
  }
  // Compares with the null atom alone. Undefined does not count as null here, so finishInto would
  // still write an undefined uri as an attribute.
  bool strictNull(Atom a) const { return a == atom::kNullObject; }
  bool isReadonly(Atom access) {
    return m_core->equals(access, str("readonly")->toAtom()) == atom::kTrue;
  }

  MethodEnv* env() const { return m_env; }
  DudCore* core() const { return m_core; }

 private:
  MethodEnv* m_env;
  Toplevel* m_top;
  DudCore* m_core;
  ScriptObject* m_global;
};

// Turns each entry into a metadata element whose arg children carry its key and value pairs. An
// entry named Event with the pair name and click gives an element named Event holding one arg with
// key "name" and value "click".
void describeMetadataInto(Writer& w, XMLObject* x, Atom md) {
  w.each(md, [&](std::uint32_t, Atom m) {
    XMLObject* e = w.copyOf(kMetadata);
    w.attrFrom(e, "name", m);
    w.each(w.get(m, "value"), [&](std::uint32_t, Atom a) {
      XMLObject* arg = w.copyOf(kArg);
      w.attrFrom(arg, "key", a);
      w.attrFrom(arg, "value", a);
      Writer::append(e, arg);
    });
    Writer::append(x, e);
  });
}

void describeParamsInto(Writer& w, XMLObject* x, Atom params) {
  w.each(params, [&](std::uint32_t i, Atom p) {
    XMLObject* e = w.copyOf(kParameter);
    // Positions in the XML count from 1 while the list counts from 0, so the first parameter gets
    // index 1.
    w.attr(e, "index", w.core()->uintToAtom(i + 1));
    w.attrFrom(e, "type", p);
    w.attrFrom(e, "optional", p);
    Writer::append(x, e);
  });
}

// Shared tail of variables, accessors and methods: uri and metadata are optional, and a null one
// leaves no trace in the element.
void finishInto(Writer& w, XMLObject* e, Atom member) {
  const Atom uri = w.get(member, "uri");
  if (!w.strictNull(uri)) w.attr(e, "uri", uri);
  const Atom md = w.get(member, "metadata");
  if (!w.strictNull(md)) describeMetadataInto(w, e, md);
}

// Serves both the type element and its factory. The order of the blocks is the order of the
// children in the XML: bases, interfaces, constructor, variables, accessors, methods, then the
// metadata of the type itself.
void describeTraitsInto(Writer& w, XMLObject* x, Atom t) {
  w.each(w.get(t, "bases"), [&](std::uint32_t, Atom b) {
    XMLObject* e = w.copyOf(kExtends);
    w.attr(e, "type", w.core()->atomToString(b)->toAtom());
    Writer::append(x, e);
  });
  w.each(w.get(t, "interfaces"), [&](std::uint32_t, Atom i) {
    XMLObject* e = w.copyOf(kImplements);
    w.attr(e, "type", w.core()->atomToString(i)->toAtom());
    Writer::append(x, e);
  });
  const Atom ctor = w.get(t, "constructor");
  // The constructor property is itself the parameter list. Null gives no element, whereas an empty
  // list still gives a constructor element without children.
  if (!w.strictNull(ctor)) {
    XMLObject* e = w.copyOf(kConstructor);
    describeParamsInto(w, e, ctor);
    Writer::append(x, e);
  }
  w.each(w.get(t, "variables"), [&](std::uint32_t, Atom v) {
    // The access value only selects the element name here, "readonly" giving constant and the rest
    // variable; for accessors below it is written out as an attribute.
    XMLObject* e = w.copyOf(w.isReadonly(w.get(v, "access")) ? kConstant : kVariable);
    w.attrFrom(e, "name", v);
    w.attrFrom(e, "type", v);
    finishInto(w, e, v);
    Writer::append(x, e);
  });
  w.each(w.get(t, "accessors"), [&](std::uint32_t, Atom a) {
    XMLObject* e = w.copyOf(kAccessor);
    for (const char* key : {"name", "access", "type", "declaredBy"}) w.attrFrom(e, key, a);
    finishInto(w, e, a);
    Writer::append(x, e);
  });
  w.each(w.get(t, "methods"), [&](std::uint32_t, Atom m) {
    XMLObject* e = w.copyOf(kMethod);
    for (const char* key : {"name", "declaredBy", "returnType"}) w.attrFrom(e, key, m);
    // Parameters are added before finishInto so that they precede the method's metadata elements.
    describeParamsInto(w, e, w.get(m, "parameters"));
    finishInto(w, e, m);
    Writer::append(x, e);
  });
  describeMetadataInto(w, x, w.get(t, "metadata"));
}

// Guards the entry points that receive their element from the caller. It runs while the helper's
// arguments are evaluated, so a null element raises before anything is read from the tree.
XMLObject* checked(MethodEnv* env, XMLObject* x) {
  if (x == nullptr) zemplar::aotThrowNullReference(env);
  return x;
}

}  // namespace

// Describes the value twice: first as it is, for the type element, then with kUseItraits for the
// instances of a class value, which become the nested factory element.
zemplar::XMLObject* script_builtin::describeType(MethodEnv* env, ScriptObject* self, Atom value, std::uint32_t flags) {
  Frame frame(env);
  Writer w(env, self);
  ScriptObject* global = env->toplevel()->global();
  const Atom o = zemplar::DescribeType::describeTypeJSON(global, value, flags);
  XMLObject* x = w.copyOf(kType);
  w.attrFrom(x, "name", o);
  const Atom traits = w.get(o, "traits");
  const Atom bases = w.get(traits, "bases");
  // A length of 0 is false, so a type without bases gets no base attribute; otherwise the first
  // entry of the list is used.
  if (w.core()->toBoolean(w.get(bases, "length"))) {
    w.attr(x, "base", w.get(bases, "0"));
  }
  for (const char* key : {"isDynamic", "isFinal", "isStatic"}) w.attrFrom(x, key, o);
  describeTraitsInto(w, x, traits);
  // The caller's flags are kept and kUseItraits is added, so the factory shows the same selection
  // of members as the outer element. Null means the value is no class, and the factory is left
  // out.
  const Atom oi = zemplar::DescribeType::describeTypeJSON(global, value, flags | zemplar::describe_flags::kUseItraits);
  if (!w.strictNull(oi)) {
    XMLObject* f = w.copyOf(kFactory);
    w.attr(f, "type", w.get(oi, "name"));
    describeTraitsInto(w, f, w.get(oi, "traits"));
    static_cast<void>(x->appendChild(f->toAtom()));
  }
  return x;
}

void script_builtin::describeTraits(MethodEnv* env, ScriptObject* self, XMLObject* x, Atom traits) {
  Frame frame(env);
  Writer w(env, self);
  describeTraitsInto(w, checked(env, x), traits);
}

void script_builtin::describeParams(MethodEnv* env, ScriptObject* self, XMLObject* x, Atom parameters) {
  Frame frame(env);
  Writer w(env, self);
  describeParamsInto(w, checked(env, x), parameters);
}

void script_builtin::describeMetadata(MethodEnv* env, ScriptObject* self, XMLObject* x, ArrayObject* metadata) {
  Frame frame(env);
  Writer w(env, self);
  // A null array becomes the null atom, which each treats as an empty list.
  describeMetadataInto(w, checked(env, x), metadata != nullptr ? metadata->toAtom() : atom::kNullObject);
}

void script_builtin::finish(MethodEnv* env, ScriptObject* self, XMLObject* e, Atom member) {
  Frame frame(env);
  Writer w(env, self);
  finishInto(w, checked(env, e), member);
}

}  // namespace aot::builtin

namespace zemplar {

void DescribeType::makeTemplates(MethodEnv* env, ScriptObject* global) {
  Toplevel* top = env->toplevel();
  ClassClosure* xml = top->xmlClass();
  for (std::uint32_t i = 0; i < aot::builtin::kTemplateCount; ++i) {
    const auto which = aot::builtin::Template(i);
    // The first entry is the receiver's place and stays null; the count of 1 passed to construct
    // covers the text alone.
    Atom argv[2] = {atom::kNullObject, env->core()->internConstantString(aot::builtin::kTemplates[i].text)->toAtom()};
    // Coercing to the instance type of XML ensures that the slot holds what templateSlot's cast to
    // XMLObject expects.
    const Atom made = top->coerce(xml->construct(1, argv), xml->itraits());
    aotStoreSlotObj(env, aot::builtin::templateSlot(global, which), global, atom::pointer<ScriptObject>(made));
  }
}

}  // namespace zemplar
