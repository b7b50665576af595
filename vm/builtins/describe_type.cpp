// vm/builtins/describe_type.cpp: describeTypeJSON and the qualified-name
// natives. The description is read from the traits' bindings (one table per
// type of the chain, the most derived first, so an override shadows what it
// overrides) and from the block's metadata records.
#include "vm/builtins/describe_type.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "vm/builtins/array_class.h"
#include "vm/core/abc_cursor.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_info.h"
#include "vm/core/namespace.h"
#include "vm/core/pool_object.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits.h"
#include "vm/core/traits_bindings.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

namespace flags = describe_flags;

// What is described: the traits, whether they are a class's own (a class
// value), and the traits of the class's instances (for the constructor).
struct Subject {
  Traits* traits = nullptr;
  bool isStatic = false;
};

bool isIntValue(double d) {
  return d >= -2147483648.0 && d <= 2147483647.0 && d == double(std::int32_t(d)) && !(d == 0 && std::signbit(d));
}

// The type of a value: null and undefined have the core's null and void
// types; a class value stands for its class (isStatic).
Subject subjectOf(Toplevel* top, Atom value) {
  DudCore* core = top->core();
  if (atom::isNull(value)) return {core->builtinTraits(BuiltinType::Null), false};
  if (value == atom::kUndefined) return {core->builtinTraits(BuiltinType::Void), false};
  // A number with an integral value in the int range is an int.
  if (atom::is(value, AtomKind::Integer) || (atom::is(value, AtomKind::Double) && isIntValue(atom::doubleValue(value))))
    return {core->builtinTraits(BuiltinType::Int), false};
  Traits* t = top->toTraits(value);
  return {t, t != nullptr && t->posType() == TraitsPosType::Class && t->itraits() != nullptr};
}

// Writes the description; one object per call of describeTypeJSON.
class Describer {
 public:
  Describer(Toplevel* top, std::uint32_t flags) : m_top(top), m_core(top->core()), m_flags(flags) {}

  Atom describe(const Subject& s) {
    Traits* t = s.traits;
    t->resolveSignatures(m_top);
    ScriptObject* o = newObject();
    set(o, "name", typeName(t));
    // Class objects take dynamic properties and cannot be extended.
    set(o, "isDynamic", atom::fromBoolean(s.isStatic || t->isDynamic()));
    set(o, "isFinal", atom::fromBoolean(s.isStatic || t->isFinal() || t->posType() == TraitsPosType::NullOrVoid));
    set(o, "isStatic", atom::fromBoolean(s.isStatic));
    set(o, "traits", has(flags::kIncludeTraits) ? describeTraits(s) : atom::kNullObject);
    return o->toAtom();
  }

 private:
  struct Member {
    String* name;
    Namespace* ns;
    Binding binding;
  };

  bool has(std::uint32_t flag) const { return (m_flags & flag) != 0; }

  String* str(const char* text) { return m_core->internConstantString(text); }
  Atom strAtom(const char* text) { return str(text)->toAtom(); }

  ScriptObject* newObject() { return m_top->objectClass()->createPlainInstance(); }
  ArrayObject* newArray() { return m_top->arrayClass()->newArray(0); }
  void set(ScriptObject* o, const char* key, Atom value) { m_top->setPublicProperty(o->toAtom(), str(key), value); }
  static void push(ArrayObject* a, Atom value) { a->push(&value, 1); }

  // The qualified name of a type ("*" for the any type).
  Atom typeName(Traits* t) {
    if (t == nullptr) return strAtom("*");
    return t->displayName()->toAtom();
  }

  Atom describeTraits(const Subject& s) {
    Traits* t = s.traits;
    ScriptObject* d = newObject();
    set(d, "bases", has(flags::kIncludeBases) ? bases(s) : atom::kNullObject);
    set(d, "interfaces", has(flags::kIncludeInterfaces) ? interfaces(t) : atom::kNullObject);
    set(d, "constructor", has(flags::kIncludeConstructor) && !s.isStatic ? constructor(t) : atom::kNullObject);
    std::vector<Member> members = collectMembers(t);
    ArrayObject* variables = has(flags::kIncludeVariables) ? newArray() : nullptr;
    ArrayObject* accessors = has(flags::kIncludeAccessors) ? newArray() : nullptr;
    ArrayObject* methods = has(flags::kIncludeMethods) ? newArray() : nullptr;
    TraitsBindings* tb = typedBindings(t);
    TraitsMetadata* md = has(flags::kIncludeMetadata) ? metadataTable(t) : nullptr;
    for (const Member& m : members) {
      const std::uint32_t kind = binding::kind(m.binding);
      const std::uint32_t index = binding::index(m.binding);
      if (binding::isSlot(m.binding)) {
        if (variables) push(variables, variable(tb, md, m, kind == binding::kConstant, index));
      } else if (binding::isAccessor(m.binding)) {
        if (accessors) push(accessors, accessor(tb, md, m, index));
      } else if (kind == binding::kMethod) {
        if (methods) push(methods, method(tb, md, m, index));
      }
    }
    set(d, "variables", variables ? variables->toAtom() : atom::kNullObject);
    set(d, "accessors", accessors ? accessors->toAtom() : atom::kNullObject);
    set(d, "methods", methods ? methods->toAtom() : atom::kNullObject);
    Atom typeMetadata = atom::kNullObject;
    if (has(flags::kIncludeMetadata)) {
      // A class's metadata is recorded on its instance traits.
      Traits* owner = s.isStatic ? t->itraits() : t;
      typeMetadata = metadataList(owner->pool(), owner->metadataPos());
      if (typeMetadata == atom::kNullObject) typeMetadata = newArray()->toAtom();
    }
    set(d, "metadata", typeMetadata);
    return d->toAtom();
  }

  // Base classes, nearest first; a class value's are those of Class.
  Atom bases(const Subject& s) {
    ArrayObject* a = newArray();
    Traits* b = s.isStatic ? m_top->classClass()->ivtable()->traits() : s.traits->base();
    for (; b != nullptr; b = b->base()) push(a, typeName(b));
    return a->toAtom();
  }

  Atom interfaces(Traits* t) {
    ArrayObject* a = newArray();
    std::vector<Traits*> seen;
    if (Traits* const* list = t->secondarySupertypes()) {
      for (; *list != nullptr; ++list) {
        Traits* i = *list;
        if (!i->isInterface() || std::find(seen.begin(), seen.end(), i) != seen.end()) continue;
        seen.push_back(i);
        push(a, typeName(i));
      }
    }
    return a->toAtom();
  }

  // The instance initialiser's parameters; null when it declares none.
  Atom constructor(Traits* t) {
    MethodInfo* init = t->init();
    if (init == nullptr) return atom::kNullObject;
    MethodSignature* sig = init->getMethodSignature(m_top);
    if (sig->paramCount() == 0) return atom::kNullObject;
    return parameters(sig);
  }

  Atom parameters(MethodSignature* sig) {
    ArrayObject* a = newArray();
    for (std::int32_t i = 1; i <= sig->paramCount(); ++i) {
      ScriptObject* p = newObject();
      set(p, "type", typeName(sig->paramTraits(i)));
      set(p, "optional", atom::fromBoolean(i > sig->requiredCount()));
      push(a, p->toAtom());
    }
    return a->toAtom();
  }

  // Whether a member's namespace is shown, and with which URI (null: none).
  bool visible(const Namespace* ns, Atom& uri) const {
    uri = atom::kNullObject;
    const Namespace::Kind k = ns->getKind();
    if (k != Namespace::kPublic && k != Namespace::kExplicit) return false;
    String* u = ns->getURI();
    if (u == nullptr || u->length() == 0) return true;
    if (has(flags::kHideNsUriMethods)) return false;
    uri = u->toAtom();
    return true;
  }

  // The visible members of the chain, each once, ordered by name then URI.
  std::vector<Member> collectMembers(Traits* t) {
    std::vector<Member> out;
    for (TraitsBindings* b = t->getTraitsBindings(); b != nullptr; b = b->base()) {
      Traits* owner = b->owner();
      if (has(flags::kHideObject) && owner != nullptr && owner->builtinType() == BuiltinType::Object &&
          owner->posType() == TraitsPosType::Instance)
        continue;
      const MultinameHashtable& table = b->table();
      for (std::uint32_t i = 0; (i = table.next(i)) != 0;) {
        const MultinameHashtable::Entry& e = table.entryAt(i - 1);
        Atom uri;
        if (e.name == nullptr || e.ns == nullptr || e.value == binding::kAmbiguous || !visible(e.ns, uri)) continue;
        const bool shadowed = std::any_of(out.begin(), out.end(), [&](const Member& m) {
          return m.name == e.name && m.ns->uriWord() == e.ns->uriWord();
        });
        if (!shadowed) out.push_back({e.name, e.ns, e.value});
      }
    }
    std::sort(out.begin(), out.end(), [](const Member& a, const Member& b) {
      if (const std::int32_t c = String::compare(a.name, b.name); c != 0) return c < 0;
      return String::compare(a.ns->getURI(), b.ns->getURI()) < 0;
    });
    return out;
  }

  TraitsBindings* typedBindings(Traits* t) {
    TraitsBindings* b = t->getTraitsBindings();
    return b->typesValid() ? b : t->makeBindings(m_top, nullptr, true);
  }
  TraitsMetadata* metadataTable(Traits* t) {
    TraitsMetadata* m = t->getMetadataTable();
    return m != nullptr ? m : t->makeMetadataTable();
  }

  // Sets uri and metadata of a member record.
  void finish(ScriptObject* o, const Member& m, Atom metadata) {
    Atom uri;
    static_cast<void>(visible(m.ns, uri));
    set(o, "uri", uri);
    set(o, "metadata", metadata);
  }

  Atom variable(TraitsBindings* tb, TraitsMetadata* md, const Member& m, bool constant, std::uint32_t slot) {
    ScriptObject* o = newObject();
    set(o, "name", m.name->toAtom());
    set(o, "type", typeName(tb->slotType(slot)));
    set(o, "access", strAtom(constant ? "readonly" : "readwrite"));
    Atom metadata = atom::kNullObject;
    if (md != nullptr) {
      PoolObject* pool = nullptr;
      const std::uint32_t pos = md->getSlotMetadataPosition(slot, pool);
      metadata = metadataList(pool, pos);
    }
    finish(o, m, metadata);
    return o->toAtom();
  }

  Atom accessor(TraitsBindings* tb, TraitsMetadata* md, const Member& m, std::uint32_t id) {
    const bool getter = binding::hasGetter(m.binding), setter = binding::hasSetter(m.binding);
    MethodInfo* get = getter ? tb->method(id) : nullptr;
    MethodInfo* put = setter ? tb->method(getter ? id + 1 : id) : nullptr;
    ScriptObject* o = newObject();
    set(o, "name", m.name->toAtom());
    set(o, "access", strAtom(getter && setter ? "readwrite" : getter ? "readonly" : "writeonly"));
    Traits* type = nullptr;
    if (get != nullptr) {
      type = get->getMethodSignature(m_top)->returnTraits();
    } else if (MethodSignature* sig = put->getMethodSignature(m_top); sig->paramCount() >= 1) {
      type = sig->paramTraits(1);
    }
    set(o, "type", typeName(type));
    MethodInfo* declarer = get != nullptr ? get : put;
    set(o, "declaredBy", typeName(declarer->declaringTraits()));
    Atom metadata = atom::kNullObject;
    if (md != nullptr) {
      ArrayObject* list = nullptr;
      for (std::uint32_t k = 0; k < (getter && setter ? 2u : 1u); ++k) {
        PoolObject* pool = nullptr;
        const std::uint32_t pos = md->getMethodMetadataPosition(id + k, pool);
        const Atom part = metadataList(pool, pos);
        if (part == atom::kNullObject) continue;
        if (list == nullptr) {
          list = atom::pointer<ArrayObject>(part);
        } else {
          auto* more = atom::pointer<ArrayObject>(part);
          for (std::uint32_t i = 0; i < more->getLength(); ++i) push(list, more->getUintProperty(i));
        }
      }
      if (list != nullptr) metadata = list->toAtom();
    }
    finish(o, m, metadata);
    return o->toAtom();
  }

  Atom method(TraitsBindings* tb, TraitsMetadata* md, const Member& m, std::uint32_t id) {
    MethodInfo* info = tb->method(id);
    MethodSignature* sig = info->getMethodSignature(m_top);
    ScriptObject* o = newObject();
    set(o, "name", m.name->toAtom());
    set(o, "declaredBy", typeName(info->declaringTraits()));
    Traits* ret = sig->returnTraits();
    set(o, "returnType", ret != nullptr && ret->builtinType() == BuiltinType::Void ? strAtom("void") : typeName(ret));
    set(o, "parameters", parameters(sig));
    Atom metadata = atom::kNullObject;
    if (md != nullptr) {
      PoolObject* pool = nullptr;
      const std::uint32_t pos = md->getMethodMetadataPosition(id, pool);
      metadata = metadataList(pool, pos);
    }
    finish(o, m, metadata);
    return o->toAtom();
  }

  [[noreturn]] static void corrupt(void* top) { static_cast<Toplevel*>(top)->throwVerifyError(1107); }

  // The metadata list at pos (a count, then indices of metadata records) as
  // an array of {name, value: [{key, value}]}; null for none.
  Atom metadataList(PoolObject* pool, std::uint32_t pos) {
    if (pool == nullptr || pos == 0) return atom::kNullObject;
    const std::uint8_t* start = pool->codeStart();
    AbcCursor in(start, start + pool->codeLength(), pos, &corrupt, m_top);
    const std::uint32_t count = in.readU30();
    if (count == 0) return atom::kNullObject;
    ArrayObject* list = newArray();
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t index = in.readU30();
      if (index >= pool->metadataCount) corrupt(m_top);
      AbcCursor entry(start, start + pool->codeLength(), pool->metadataPositions.get(index), &corrupt, m_top);
      ScriptObject* record = newObject();
      set(record, "name", poolString(pool, entry.readU30()));
      const std::uint32_t items = entry.readU30();
      std::vector<std::uint32_t> keys(items);
      for (std::uint32_t k = 0; k < items; ++k) keys[k] = entry.readU30();
      ArrayObject* values = newArray();
      for (std::uint32_t k = 0; k < items; ++k) {
        ScriptObject* item = newObject();
        set(item, "key", poolString(pool, keys[k]));
        set(item, "value", poolString(pool, entry.readU30()));
        push(values, item->toAtom());
      }
      set(record, "value", values->toAtom());
      push(list, record->toAtom());
    }
    return list->toAtom();
  }

  // String i of the pool; "" for 0; VerifyError 1107 past the table.
  Atom poolString(PoolObject* pool, std::uint32_t i) {
    if (i >= pool->stringCount && i != 0) corrupt(m_top);
    return pool->getString(i)->toAtom();
  }

  Toplevel* m_top;
  DudCore* m_core;
  std::uint32_t m_flags;
};

Toplevel* toplevelOf(ScriptObject* global) { return global->vtable()->toplevel(); }

}  // namespace

Atom DescribeType::describeTypeJSON(ScriptObject* global, Atom value, std::uint32_t flags) {
  Toplevel* top = toplevelOf(global);
  Subject s = subjectOf(top, value);
  if ((flags & flags::kUseItraits) != 0) {
    if (!s.isStatic) return atom::kNullObject;
    s = {s.traits->itraits(), false};
  }
  if (s.traits == nullptr) return atom::kNullObject;
  return Describer(top, flags).describe(s);
}

String* DescribeType::getQualifiedClassName(ScriptObject* global, Atom value) {
  Toplevel* top = toplevelOf(global);
  const Subject s = subjectOf(top, value);
  if (s.traits == nullptr) return top->core()->internConstantString("*");
  return s.traits->displayName();
}

String* DescribeType::getQualifiedSuperclassName(ScriptObject* global, Atom value) {
  if (atom::isNullOrUndefined(value)) return nullptr;
  Toplevel* top = toplevelOf(global);
  const Subject s = subjectOf(top, value);
  Traits* t = s.isStatic ? s.traits->itraits() : s.traits;
  Traits* base = t != nullptr ? t->base() : nullptr;
  return base != nullptr ? base->displayName() : nullptr;
}

}  // namespace zemplar
