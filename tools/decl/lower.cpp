// tools/decl/lower.cpp: model -> symbolic ABC.
#include "tools/decl/lower.h"

#include <algorithm>
#include <map>

#include "tools/decl/model.h"

namespace decl {

namespace {

using abc::Multiname;
using abc::Ns;

// The URI with the API mark of one version as its last character.
std::string markedUri(const std::string& uri, std::uint32_t version) {
  // Version v maps to code point 0xE000 + v, written as three UTF-8 bytes. Version 10 gives
  // 0xE00A, that is EE 80 8A. The three-byte form holds only up to 0xFFFF.
  std::uint32_t cp = 0xE000 + version;
  std::string r = uri;
  r += static_cast<char>(0xE0 | (cp >> 12));
  r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  r += static_cast<char>(0x80 | (cp & 0x3F));
  return r;
}

// A definition's name: a plain QName, one marked namespace, or the set of the
// marked namespaces of every version it belongs to.
Multiname definitionName(const Ns& ns, const std::string& name, const std::vector<std::uint32_t>& api) {
  if (api.empty()) return abc::qname(ns, name);
  if (api.size() == 1) return abc::qname(Ns{ns.kind, markedUri(ns.uri, api[0])}, name);
  abc::NsSet set;
  for (std::uint32_t v : api) set.push_back(Ns{ns.kind, markedUri(ns.uri, v)});
  return abc::multiname(std::move(set), name);
}

class Lowering {
 public:
  explicit Lowering(const Block& b) : b_(b) {}

  abc::AbcFile run() {
    // Methods go out in list order, while traits, initialisers and bodies refer to them by
    // abcIndex, so the two must agree. The same holds for b_.classes and the class id used in
    // script traits.
    for (const MethodDef* m : b_.methods) f_.methods.push_back(method(*m));
    for (const ClassDef* c : b_.classes) {
      f_.instances.push_back(instance(*c));
      abc::Class cl;
      cl.cinit = c->cinit->abcIndex;
      // A placeholder still emits its instance and class entries, which keeps the positions of
      // later classes, but it contributes no traits.
      if (!c->placeholder) {
        for (const SlotDef& s : c->staticSlots) cl.traits.push_back(slot(s));
        for (const MethodDef* m : c->staticMethods) cl.traits.push_back(methodTrait(*m));
      }
      f_.classes.push_back(std::move(cl));
    }
    for (const ScriptDef* s : b_.scripts) f_.scripts.push_back(script(*s));
    // Only methods with an activation get a body here; it carries the activation slots as traits.
    for (const MethodDef* m : b_.methods)
      if (m->needsActivation) f_.bodies.push_back(body(*m));
    extras();
    // The move empties f_, so run() can be called only once per object.
    return std::move(f_);
  }

 private:
  // Returns indices into the file-wide metadata table. Equal entries are shared: two members with
  // the same tag and arguments get the same index.
  std::vector<std::uint32_t> metadata(const std::vector<MetaTag>& tags) {
    std::vector<std::uint32_t> out;
    for (const MetaTag& t : tags) {
      abc::Metadata md;
      md.name = t.name;
      for (const MetaArg& a : t.args) md.items.emplace_back(a.key, a.value);
      auto it = std::find(f_.metadata.begin(), f_.metadata.end(), md);
      if (it == f_.metadata.end()) {
        f_.metadata.push_back(md);
        // The iterator is taken anew because push_back may have invalidated the old one.
        it = f_.metadata.end() - 1;
      }
      out.push_back(static_cast<std::uint32_t>(it - f_.metadata.begin()));
    }
    return out;
  }

  abc::MethodInfo method(const MethodDef& m) {
    abc::MethodInfo mi;
    for (const ParamDef& p : m.params) {
      mi.paramTypes.push_back(typeMultiname(p.type));
      // Default values are stored without their parameter's position. ABC matches them to the last
      // parameters, so optional ones must come after all required ones.
      if (p.optional) mi.optionals.push_back(p.value);
    }
    mi.returnType = typeMultiname(m.returnType);
    // Class initialisers are left without a name even when the model gives them one.
    if (!m.name.empty() && m.role != MethodRole::ClassInit) mi.name = m.name;
    // A pending native method is flagged like a finished one, so the ABC does not tell them apart.
    if (m.impl == Impl::Native || m.impl == Impl::PendingNative) mi.flags |= abc::kNative;
    if (m.needsActivation) mi.flags |= abc::kNeedActivation;
    if (m.hasRest) mi.flags |= abc::kNeedRest;
    if (m.needsArguments) mi.flags |= abc::kNeedArguments;
    if (!mi.optionals.empty()) mi.flags |= abc::kHasOptional;
    return mi;
  }

  abc::Trait slot(const SlotDef& s) {
    abc::Trait t;
    t.name = definitionName(s.ns, s.name, s.api);
    t.kind = s.isConst ? abc::TraitKind::Const : abc::TraitKind::Slot;
    t.type = typeMultiname(s.type);
    t.value = s.value;
    t.metadata = metadata(s.meta);
    return t;
  }

  abc::Trait methodTrait(const MethodDef& m) {
    abc::Trait t;
    t.name = definitionName(m.ns, m.name, m.api);
    t.kind = m.role == MethodRole::Getter   ? abc::TraitKind::Getter
             : m.role == MethodRole::Setter ? abc::TraitKind::Setter
                                            : abc::TraitKind::Method;
    t.index = m.abcIndex;
    if (m.isFinal) t.attrs |= abc::kTraitFinal;
    if (m.isOverride) t.attrs |= abc::kTraitOverride;
    std::vector<MetaTag> meta = m.meta;
    t.metadata = metadata(meta);
    return t;
  }

  abc::Instance instance(const ClassDef& c) {
    abc::Instance in;
    in.name = definitionName(c.ns, c.name, c.api);
    // A class without a base leaves super unset.
    if (c.base) in.super = classMultiname(*c.base);
    if (!c.isDynamic) in.flags |= abc::kClassSealed;
    if (c.isFinal) in.flags |= abc::kClassFinal;
    if (c.isInterface) in.flags |= abc::kClassInterface;
    // Interfaces and placeholders get no protected namespace. For the others its URI is
    // package:name, so class C in package a.b uses "a.b:C", and a class without a package uses its
    // bare name.
    if (!c.isInterface && !c.placeholder) {
      in.flags |= abc::kClassProtectedNs;
      in.protectedNs = Ns{abc::NsKind::Protected, c.package.empty() ? c.name : c.package + ":" + c.name};
    }
    for (const ClassDef* i : c.interfaces) in.interfaces.push_back(classMultiname(*i));
    in.iinit = c.iinit->abcIndex;
    if (!c.placeholder) {
      for (const SlotDef& s : c.instanceSlots) in.traits.push_back(slot(s));
      for (const MethodDef* m : c.instanceMethods) in.traits.push_back(methodTrait(*m));
    }
    return in;
  }

  abc::Script script(const ScriptDef& s) {
    abc::Script sc;
    sc.init = s.init->abcIndex;
    for (const SlotDef& sl : s.slots) {
      // A slot that defines a class becomes a Class trait pointing at the class by id; its name,
      // API versions and metadata come from the class and not from the slot. Traits keep the slot
      // order, and functions follow after them.
      if (!sl.definesClass) {
        sc.traits.push_back(slot(sl));
        continue;
      }
      const ClassDef* c = sl.definesClass;
      abc::Trait t;
      t.name = definitionName(c->ns, c->name, c->api);
      t.kind = abc::TraitKind::Class;
      t.index = c->id;
      t.metadata = metadata(c->meta);
      sc.traits.push_back(std::move(t));
    }
    for (const MethodDef* m : s.functions) sc.traits.push_back(methodTrait(*m));
    return sc;
  }

  abc::MethodBody body(const MethodDef& m) {
    abc::MethodBody b;
    b.method = m.abcIndex;
    // One local for the receiver, one per parameter, and a single one shared by the rest array or
    // the arguments object. Two parameters plus rest make 2 + 1 + 1 = 4.
    b.localCount = static_cast<std::uint32_t>(m.params.size() + 1 + (m.hasRest || m.needsArguments ? 1 : 0));
    for (const SlotDef& s : m.activationSlots) b.traits.push_back(slot(s));
    return b;
  }

  // Adds constants that no declaration needs to mention but that must still be in the pools.
  void extras() {
    for (const PoolConstant& p : b_.pool) {
      switch (p.kind) {
        case PoolConstant::Kind::String: f_.extras.strings.push_back(p.str); break;
        case PoolConstant::Kind::Int: f_.extras.ints.push_back(p.i); break;
        case PoolConstant::Kind::Uint: f_.extras.uints.push_back(p.u); break;
        // Doubles are handed over as bit patterns, which keep 0 and -0 distinct where comparing
        // the numbers would not.
        case PoolConstant::Kind::Double: f_.extras.doubleBits.push_back(abc::Value::number(p.d).dbits); break;
        case PoolConstant::Kind::Name: f_.extras.multinames.push_back(p.mn); break;
      }
    }
    // The script initialiser finds each class's whole base chain by name; a
    // chain that reaches into an imported block names classes the block's
    // own declarations do not.
    for (const ClassDef* c : b_.classes) {
      // External classes are skipped as starting points, yet they are still named when they appear
      // in the base chain of one of the block's own classes.
      if (c == nullptr || c->external) continue;
      for (const ClassDef* base = c->base; base != nullptr; base = base->base)
        f_.extras.multinames.push_back(classMultiname(*base));
    }
    // Strings the generated code names (messages of pending methods need none:
    // they are C++ literals); class names are already in the pools. The
    // clone and call recipes name public properties and constant strings.
    for (const MethodDef* m : b_.methods) {
      if (m->impl != Impl::Generated) continue;
      if (m->recipe != Recipe::CloneFrom && m->recipe != Recipe::CallWithNames) continue;
      const std::vector<std::string> words = recipeWords(m->recipeArg);
      // With CloneFrom every word is a property name. With CallWithNames only the first is: words
      // f, a, b add the name f and the strings a and b.
      for (std::size_t i = 0; i < words.size(); ++i) {
        if (m->recipe == Recipe::CloneFrom || i == 0) f_.extras.multinames.push_back(publicName(words[i]));
        else f_.extras.strings.push_back(words[i]);
      }
    }
  }

  const Block& b_;
  abc::AbcFile f_;
};

}  // namespace

// References use the plain name without API marks; definitionName() adds those only where
// something is defined.
abc::Multiname classMultiname(const ClassDef& c) { return abc::qname(c.ns, c.name); }

abc::Multiname publicName(const std::string& name) { return abc::qname(Ns{abc::NsKind::Package, ""}, name); }

// The untyped "any" has no name and is returned as an empty optional, unlike void, which is a real
// name. Vector types recurse through their element, so a vector of vectors yields nested type
// names.
std::optional<abc::Multiname> typeMultiname(const TypeRef& t) {
  switch (t.kind) {
    case TypeRef::Kind::Any: return std::nullopt;
    case TypeRef::Kind::Void: return abc::qname(Ns{abc::NsKind::Package, ""}, "void");
    case TypeRef::Kind::Class: return classMultiname(*t.cls);
    case TypeRef::Kind::Vector: return abc::typeName(classMultiname(*t.generic), *typeMultiname(*t.elem));
  }
  return std::nullopt;
}

abc::AbcFile lowerBlock(const Block& block) { return Lowering(block).run(); }

}  // namespace decl
