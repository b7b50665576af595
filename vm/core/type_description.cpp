// vm/core/type_description.cpp: the description of a type as a tree of
// plain objects and arrays (see type_description.h). Members come from the
// bindings tables of the type's chain, collected root first into one table
// so that a derived binding replaces what it overrides; metadata is read
// from the block's metadata records.
#include "vm/core/type_description.h"

#include <algorithm>
#include <vector>

#include "vm/core/abc_cursor.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname_hashtable.h"
#include "vm/core/namespace.h"
#include "vm/core/pool_object.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits.h"
#include "vm/core/traits_bindings.h"

namespace zemplar {

namespace {

namespace flags = describe_flags;

// Indexed by the Key enum of the header, so the texts must stand in exactly the enum's order:
// entry 2 is "*" for kAny, entry 6 is "" for kEmpty. A new key needs an entry at the same place in
// both lists.
constexpr const char* kTypeDescriptionKeys[] = {
    "access", "accessors", "*",       "bases",    "constructor", "declaredBy", "",           "interfaces",
    "isDynamic", "isFinal", "isStatic", "key",    "metadata",    "method",     "methods",    "name",
    "native",   "optional", "parameters", "readonly", "readwrite", "returnType", "traits",   "type",
    "uri",      "value",    "variables",  "writeonly",
};

}  // namespace

TypeDescriptionBuilder::TypeDescriptionBuilder(Toplevel* toplevel) : m_toplevel(toplevel), m_core(toplevel->core()) {
  // Compares the number of entries only. Two texts in swapped places would still compile and put
  // values under the wrong property names.
  static_assert(sizeof kTypeDescriptionKeys / sizeof kTypeDescriptionKeys[0] == kKeyCount, "one text per key");
}

// Interns a key's text on first use and keeps the String in m_keys, so describing many members
// interns each name once per builder.
String* TypeDescriptionBuilder::key(Key k) {
  if (m_keys[k] == nullptr) m_keys[k] = m_core->internStringLatin1(kTypeDescriptionKeys[k]);
  return m_keys[k];
}

ScriptObject* TypeDescriptionBuilder::newObject() { return m_toplevel->objectClass()->createPlainInstance(); }
ArrayObject* TypeDescriptionBuilder::newArray() { return m_toplevel->newArray(0); }
void TypeDescriptionBuilder::set(ScriptObject* o, Key k, Atom value) { o->setAtomProperty(key(k)->toAtom(), value); }
// A null array is written as a null property rather than left out, so the property exists whether
// or not the part was asked for.
void TypeDescriptionBuilder::setArray(ScriptObject* o, Key k, ArrayObject* a) {
  set(o, k, a != nullptr ? a->toAtom() : atom::kNullObject);
}
void TypeDescriptionBuilder::append(ArrayObject* a, Atom value) { a->push(&value, 1); }
// The array is taken by reference because the first member creates it: the caller's MemberArrays
// field then points to the new array. A kind without members keeps its null.
void TypeDescriptionBuilder::appendMember(ArrayObject*& array, ScriptObject* member) {
  if (array == nullptr) array = newArray();
  append(array, member->toAtom());
}

Atom TypeDescriptionBuilder::typeName(Traits* t) { return t != nullptr ? t->displayName()->toAtom() : key(kAny)->toAtom(); }

// Undefined, null and integer atoms are answered from the builtin types first; only other values
// reach toTraits, which may raise.
Traits* TypeDescriptionBuilder::typeOf(Atom value) {
  if (value == atom::kUndefined) return m_core->builtinTraits(BuiltinType::Void);
  if (atom::isNull(value)) return m_core->builtinTraits(BuiltinType::Null);
  if (atom::is(value, AtomKind::Integer)) return m_core->builtinTraits(BuiltinType::Int);
  return m_toplevel->toTraits(value);
}

// ---- the type ----

ScriptObject* TypeDescriptionBuilder::makeTypeObject(Atom value, std::uint32_t flags) {
  Traits* t = typeOf(value);
  // A type without an instance type turns into null here, so with kUseItraits a value that is not
  // a class gives no description at all.
  if ((flags & flags::kUseItraits) != 0 && t != nullptr) t = t->itraits();
  if (t == nullptr) return nullptr;
  t->resolveSignatures(m_toplevel);
  ScriptObject* o = newObject();
  set(o, kName, t->displayName()->toAtom());
  set(o, kIsDynamic, atom::fromBoolean(t->isDynamic()));
  set(o, kIsFinal, atom::fromBoolean(t->isFinal()));
  set(o, kIsStatic, atom::fromBoolean(t->itraits() != nullptr));
  // The name and the three booleans above are set whatever the flags are; the flags only shape
  // this traits part.
  ScriptObject* traits = makeTraitsObject(t, flags);
  set(o, kTraits, traits != nullptr ? traits->toAtom() : atom::kNullObject);
  return o;
}

ScriptObject* TypeDescriptionBuilder::makeTraitsObject(Traits* t, std::uint32_t flags) {
  // Without kIncludeTraits the other include flags have no effect, since all the parts they select
  // hang below this object.
  if ((flags & flags::kIncludeTraits) == 0) return nullptr;
  // The metadata, bases and interfaces arrays tell "not asked for" from "none": null without the
  // flag, an empty array when the flag is set and nothing is found.
  ArrayObject* metadata = nullptr;
  if ((flags & flags::kIncludeMetadata) != 0) {
    metadata = newArray();
    appendMetadataEntries(metadata, t->pool(), t->metadataPos());
  }
  ArrayObject* bases = nullptr;
  if ((flags & flags::kIncludeBases) != 0) {
    bases = newArray();
    // Lists the nearest base first and the root last; the type itself is not in the list.
    for (Traits* b = t->base(); b != nullptr; b = b->base()) append(bases, typeName(b));
  }
  ArrayObject* interfaces = nullptr;
  if ((flags & flags::kIncludeInterfaces) != 0) {
    interfaces = newArray();
    // The list ends with a null pointer and may itself be null. It can hold types that are not
    // interfaces, which are skipped.
    for (Traits* const* s = t->secondarySupertypes(); s != nullptr && *s != nullptr; ++s) {
      if ((*s)->isInterface()) append(interfaces, typeName(*s));
    }
  }
  ArrayObject* constructor = nullptr;
  // The constructor part stays null for a type without an initializer and also for one whose
  // initializer takes no parameters, so null does not mean that the flag was missing.
  if ((flags & flags::kIncludeConstructor) != 0 && t->init() != nullptr) {
    MethodSignature* sig = t->init()->getMethodSignature(m_toplevel);
    if (sig->paramCount() > 0) constructor = makeParameterArray(t->init(), sig);
  }
  MemberArrays members;
  if ((flags & (flags::kIncludeVariables | flags::kIncludeAccessors | flags::kIncludeMethods)) != 0)
    describeMembers(t, flags, members);
  ScriptObject* o = newObject();
  // These calls fix the property creation order given in the header, which differs from the order
  // in which the parts were computed above.
  setArray(o, kBases, bases);
  setArray(o, kInterfaces, interfaces);
  setArray(o, kMetadata, metadata);
  setArray(o, kAccessors, members.accessors);
  setArray(o, kMethods, members.methods);
  setArray(o, kVariables, members.variables);
  setArray(o, kConstructor, constructor);
  return o;
}

ArrayObject* TypeDescriptionBuilder::makeParameterArray(MethodInfo*, MethodSignature* signature) {
  ArrayObject* a = newArray();
  const std::int32_t count = signature->paramCount();
  // Parameters count from 1, and the optional ones are the last. With 3 parameters of which 1 is
  // optional, i > 3 - 1 holds for parameter 3 only.
  for (std::int32_t i = 1; i <= count; ++i) {
    ScriptObject* p = newObject();
    set(p, kType, typeName(signature->paramTraits(i)));
    set(p, kOptional, atom::fromBoolean(i > count - signature->optionalCount()));
    append(a, p->toAtom());
  }
  return a;
}

// ---- members ----

void TypeDescriptionBuilder::describeMembers(Traits* t, std::uint32_t flags, MemberArrays& out) {
  TraitsBindings* tb = t->getTraitsBindings();
  // The slot types read for variables below come from this table, so bindings whose types are not
  // yet valid are replaced by ones made with them.
  if (!tb->typesValid()) tb = t->makeBindings(m_toplevel, nullptr, true);
  TraitsMetadata* md = t->getMetadataTable();
  // The type's own table first, the root's last.
  std::vector<TraitsBindings*> chain;
  for (TraitsBindings* b = tb; b != nullptr; b = b->base()) chain.push_back(b);

  MultinameHashtable collected(m_core->getGC(), 8);
  Traits* root = chain.back()->owner();
  // The root is the last table of the chain. When the described type is itself the root and not an
  // interface, its own table is the one left out.
  const bool hideRoot = (flags & flags::kHideObject) != 0 && root != nullptr && !root->isInterface();
  const std::uint32_t api = m_core->getAPI();
  // Walks from the root down to the type, so a later put replaces the base's binding of the same
  // name and namespace. With three tables, k runs 2, 1, 0.
  for (std::size_t k = chain.size(); k-- > 0;) {
    if (hideRoot && k == chain.size() - 1) continue;
    const MultinameHashtable& table = chain[k]->table();
    // next returns a position one above the entry's index and 0 at the end, hence entryAt(i - 1)
    // here and in the loops below.
    for (std::uint32_t i = 0; (i = table.next(i)) != 0;) {
      const MultinameHashtable::Entry& e = table.entryAt(i - 1);
      if (e.ns == nullptr) continue;
      // An entry in a versioned public URI counts only if its mask shares a bit with the current
      // API. One dropped here does not replace the base's binding either.
      if (m_core->isVersionedPublicURI(e.ns->getKind(), e.ns->getURI()) && (e.apiMask & api) == 0) continue;
      collected.put(e.name, e.ns, e.value);
    }
  }
  // The aliases of implemented interface members are not described.
  for (Traits* const* s = t->secondarySupertypes(); s != nullptr && *s != nullptr; ++s) {
    if (!(*s)->isInterface()) continue;
    const MultinameHashtable& table = (*s)->getTraitsBindings()->table();
    for (std::uint32_t i = 0; (i = table.next(i)) != 0;) {
      const MultinameHashtable::Entry& e = table.entryAt(i - 1);
      // Overwrites the collected binding with 0, which the switch below drops through its default
      // case. This has to run after the chain has been collected, or the real bindings would
      // overwrite the zeros.
      if (e.ns != nullptr) collected.put(e.name, e.ns, 0);
    }
  }
  std::vector<Atom> hiddenUris;
  if ((flags & flags::kHideNsUriMethods) != 0) {
    // Starts at 1 to leave out the type's own table: only URIs used by a base are hidden. A member
    // the type itself declares in such a URI is then hidden too.
    for (std::size_t k = 1; k < chain.size(); ++k) {
      const MultinameHashtable& table = chain[k]->table();
      for (std::uint32_t i = 0; (i = table.next(i)) != 0;) {
        const Namespace* ns = table.entryAt(i - 1).ns;
        // The empty URI is never collected, so members in a public namespace without a URI stay
        // visible.
        if (ns == nullptr || ns->getURI() == nullptr || ns->getURI()->length() == 0) continue;
        if (std::find(hiddenUris.begin(), hiddenUris.end(), ns->uriWord()) == hiddenUris.end())
          hiddenUris.push_back(ns->uriWord());
      }
    }
  }

  const bool wantVariables = (flags & flags::kIncludeVariables) != 0;
  const bool wantAccessors = (flags & flags::kIncludeAccessors) != 0;
  const bool wantMethods = (flags & flags::kIncludeMethods) != 0;
  for (std::uint32_t i = 0; (i = collected.next(i)) != 0;) {
    const MultinameHashtable::Entry& e = collected.entryAt(i - 1);
    if (e.ns->getKind() != Namespace::kPublic) continue;
    if (std::find(hiddenUris.begin(), hiddenUris.end(), e.ns->uriWord()) != hiddenUris.end()) continue;
    // The ambiguity marker is not a real binding and must be dropped before its kind and index are
    // decoded.
    if (e.value == MultinameHashtable::kAmbiguous) continue;
    const Binding b = e.value;
    const std::uint32_t id = binding::index(b);
    ScriptObject* member = nullptr;
    Atom metadata = atom::kNullObject;
    // A case that breaks has set member and goes on to the shared name, uri and metadata below;
    // each continue skips the member entirely.
    switch (binding::kind(b)) {
      case binding::kMethod: {
        if (!wantMethods) continue;
        MethodInfo* m = tb->method(id);
        MethodSignature* sig = m->getMethodSignature(m_toplevel);
        member = newObject();
        set(member, kDeclaredBy, typeName(m->declaringTraits()));
        set(member, kReturnType, typeName(sig->returnTraits()));
        set(member, kParameters, makeParameterArray(m, sig)->toAtom());
        PoolObject* pool = nullptr;
        // The call fills in pool as well as returning the position, so it stands as its own
        // statement: inside the argument list below, pool might be read before it was set.
        const std::uint32_t pos = md->getMethodMetadataPosition(id, pool);
        metadata = memberMetadata(flags, pool, pos, nullptr, 0);
        // The member goes into its array before its name, uri and metadata are set; the array
        // refers to the same object, so they still show up there.
        appendMember(out.methods, member);
        break;
      }
      case binding::kVariable:
      case binding::kConstant: {
        if (!wantVariables) continue;
        member = newObject();
        set(member, kAccess, key(binding::kind(b) == binding::kConstant ? kReadonly : kReadwrite)->toAtom());
        set(member, kType, typeName(tb->slotType(id)));
        PoolObject* pool = nullptr;
        const std::uint32_t pos = md->getSlotMetadataPosition(id, pool);
        metadata = memberMetadata(flags, pool, pos, nullptr, 0);
        appendMember(out.variables, member);
        break;
      }
      case binding::kGetter:
      case binding::kSetter:
      case binding::kGetterSetter: {
        if (!wantAccessors) continue;
        const bool getter = binding::hasGetter(b), setter = binding::hasSetter(b);
        // The bindings keep an accessor pair's getter at its index and the
        // setter one above, whichever of the two exists.
        MethodInfo* get = getter ? tb->method(id) : nullptr;
        // For a binding index of 6 the getter is method 6 and the setter method 7, even when only
        // the setter exists.
        const std::uint32_t setId = id + 1;
        MethodInfo* put = setter ? tb->method(setId) : nullptr;
        Traits* type = nullptr;
        // The getter's return type decides the accessor's type; a lone setter gives its first
        // parameter's type. Without either, type stays null and is written "*".
        if (get != nullptr) {
          type = get->getMethodSignature(m_toplevel)->returnTraits();
        } else if (MethodSignature* sig = put->getMethodSignature(m_toplevel); sig->paramCount() >= 1) {
          type = sig->paramTraits(1);
        }
        member = newObject();
        set(member, kDeclaredBy, typeName((get != nullptr ? get : put)->declaringTraits()));
        set(member, kAccess, key(getter && setter ? kReadwrite : getter ? kReadonly : kWriteonly)->toAtom());
        set(member, kType, typeName(type));
        PoolObject* getPool = nullptr;
        PoolObject* setPool = nullptr;
        // A missing half keeps position 0 and a null pool, which appendMetadataEntries ignores.
        const std::uint32_t getPos = getter ? md->getMethodMetadataPosition(id, getPool) : 0;
        const std::uint32_t setPos = setter ? md->getMethodMetadataPosition(setId, setPool) : 0;
        metadata = memberMetadata(flags, getPool, getPos, setPool, setPos);
        appendMember(out.accessors, member);
        break;
      }
      default:
        continue;
    }
    set(member, kName, e.name->toAtom());
    String* uri = e.ns->getURI();
    set(member, kUri, uri != nullptr && uri->length() > 0 ? uri->toAtom() : atom::kNullObject);
    set(member, kMetadata, metadata);
  }
}

Atom TypeDescriptionBuilder::memberMetadata(std::uint32_t flags, PoolObject* pool, std::uint32_t pos,
                                            PoolObject* pool2, std::uint32_t pos2) {
  // Null means that no list exists. A list whose entries are all left out by makeMetadataEntry
  // still gives an empty array.
  if ((flags & flags::kIncludeMetadata) == 0 || (pos == 0 && pos2 == 0)) return atom::kNullObject;
  ArrayObject* a = newArray();
  appendMetadataEntries(a, pool, pos);
  appendMetadataEntries(a, pool2, pos2);
  return a->toAtom();
}

// ---- metadata ----

void TypeDescriptionBuilder::appendMetadataEntries(ArrayObject* array, PoolObject* pool, std::uint32_t position) {
  if (pool == nullptr || position == 0) return;
  const std::uint8_t* start = pool->codeStart();
  AbcCursor in(start, start + pool->codeLength(), position, &raiseCorruptBlock, m_core);
  const std::uint32_t count = in.readU30();
  for (std::uint32_t i = 0; i < count; ++i) {
    // Entries that come back null are skipped, so the array can be shorter than the count read.
    if (ScriptObject* entry = makeMetadataEntry(pool, in.readU30())) append(array, entry->toAtom());
  }
}

ScriptObject* TypeDescriptionBuilder::makeMetadataEntry(PoolObject* pool, std::uint32_t index) {
  // The reader checked the indices of every metadata list it accepted.
  if (index >= pool->metadataCount) raiseCorruptBlock(m_core);
  const std::uint8_t* start = pool->codeStart();
  AbcCursor in(start, start + pool->codeLength(), pool->metadataPositions.get(index), &raiseCorruptBlock, m_core);
  // A string index out of range reads as the empty string instead of raising, unlike the metadata
  // index checked above.
  const auto text = [&](std::uint32_t i) { return i < pool->stringCount ? pool->getString(i) : key(kEmpty); };
  String* name = text(in.readU30());
  // Only the builtin block's entries are dropped; other blocks keep entries of these names.
  // Returning before the items are read is harmless, as the cursor is local to this entry.
  if (pool->isBuiltin() && (name->equalsLatin1("Version") || name == key(kNative))) return nullptr;
  const std::uint32_t items = in.readU30();
  std::vector<std::uint32_t> keys(items);
  // The record holds all keys first and then all values, so the keys are buffered to pair them up:
  // for two items the order k0 k1 v0 v1 becomes {k0, v0}, {k1, v1}.
  for (std::uint32_t k = 0; k < items; ++k) keys[k] = in.readU30();
  ArrayObject* values = newArray();
  for (std::uint32_t k = 0; k < items; ++k) {
    ScriptObject* item = newObject();
    set(item, kKey, text(keys[k])->toAtom());
    set(item, kValue, text(in.readU30())->toAtom());
    append(values, item->toAtom());
  }
  ScriptObject* entry = newObject();
  set(entry, kName, name->toAtom());
  set(entry, kValue, values->toAtom());
  return entry;
}

// ---- qualified names ----

String* TypeDescriptionBuilder::qualifiedClassName(Atom value) {
  // A class value is named by its own type here; unlike qualifiedSuperclassName, there is no step
  // to the instance type.
  Traits* t = typeOf(value);
  return t != nullptr ? t->displayName() : nullptr;
}

String* TypeDescriptionBuilder::qualifiedSuperclassName(Atom value) {
  Traits* t = typeOf(value);
  if (t == nullptr) return nullptr;
  // For a class, the base wanted is that of its instances, so the step to the instance type comes
  // before base() is read.
  if (t->itraits() != nullptr) t = t->itraits();
  Traits* base = t->base();
  if (base == nullptr || base == m_core->builtinTraits(BuiltinType::Class)) return nullptr;
  return base->displayName();
}

}  // namespace zemplar
