// api/net/object_io.cpp: the reference tables, TraitsInfo and the member
// rules shared by the AMF3 and AMF0 readers and writers.
#include "api/net/object_io.h"

#include <cmath>

#include "api/net/object_encoding.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_try.h"
#include "vm/builtins/date_value.h"
#include "vm/core/abc_cursor.h"
#include "vm/core/class_closure.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/exception.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/pool_object.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"

namespace zemplar {

namespace {

// Holds the rules by which the AMF readers and writers agree on classes, members and repeated
// values. A writer gets a class description from traitsFor, which has TraitsInfo::forClass build
// it once by walking the class's bindings; a reader builds its own from an alias with
// TraitsInfo::forAlias. Strings, objects and traits go into tables and are referred to by index,
// so both sides must fill the tables in the same order. Nesting bounds the recursion, and ordinary
// script errors from setters are logged while the read goes on.
constexpr std::uint32_t kIExternalizableClass = 236;
constexpr std::uint32_t kMovieClipClass = 417;
constexpr std::uint32_t kXMLDocumentClass = 313;

// A name of the public namespace of the running code.
Multiname publicName(DudCore* core, const char* name) {
  return Multiname(core->findPublicNamespace(), core->internConstantString(name));
}

Traits* externalizableTraits(PlayerToplevel* toplevel) {
  ClassClosure* c = toplevel->playerClass(kIExternalizableClass);
  return c != nullptr ? c->itraits() : nullptr;
}

bool implementsExternalizable(PlayerToplevel* toplevel, Traits* traits) {
  Traits* externalizable = externalizableTraits(toplevel);
  return traits != nullptr && externalizable != nullptr && traits->isSubtypeOf(externalizable);
}

// The name is public, or public in a version the running code sees.
bool isVisiblePublic(DudCore* core, const MultinameHashtable::Entry& e, std::uint32_t api) {
  const Namespace* ns = e.ns;
  if (ns == nullptr || ns->getKind() != Namespace::kPublic) return false;
  if (ns->isPublic()) return true;
  // A versioned namespace counts when the entry and the running code share a version bit: mask 6
  // against api 4 leaves 4 and is visible, against api 1 leaves 0 and is not.
  return core->isVersionedPublicURI(ns->getKind(), ns->getURI()) && (e.apiMask & api) != 0;
}

// Whether the metadata list at position names "Transient".
bool listsTransient(DudCore* core, PoolObject* pool, std::uint32_t position) {
  if (pool == nullptr || position == 0) return false;
  const std::uint8_t* start = pool->codeStart();
  const std::uint8_t* end = start + pool->codeLength();
  // Reading past the code block raises the corrupt-block error. The list is a count followed by
  // metadata indices, and each indexed entry begins with the string index of its name.
  AbcCursor list(start, end, position, &raiseCorruptBlock, core);
  const std::uint32_t count = list.readU30();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t index = list.readU30();
    if (index >= pool->metadataCount) raiseCorruptBlock(core);
    AbcCursor entry(start, end, pool->metadataPositions.get(index), &raiseCorruptBlock, core);
    const std::uint32_t name = entry.readU30();
    if (name < pool->stringCount && pool->getString(name)->equalsLatin1("Transient")) return true;
  }
  return false;
}

bool hasTransientMetadata(DudCore* core, Traits* traits, Binding b) {
  TraitsMetadata* md = traits->getMetadataTable();
  if (md == nullptr) return false;
  const std::uint32_t id = binding::index(b);
  // The position is looked up first: the lookup fills in the pool.
  PoolObject* pool = nullptr;
  if (binding::isSlot(b)) {
    const std::uint32_t position = md->getSlotMetadataPosition(id, pool);
    return listsTransient(core, pool, position);
  }
  // Getter and setter may carry metadata separately, and the mark on either one is enough to leave
  // the property out.
  if (binding::hasGetter(b)) {
    pool = nullptr;
    const std::uint32_t position = md->getMethodMetadataPosition(id, pool);
    if (listsTransient(core, pool, position)) return true;
  }
  if (binding::hasSetter(b)) {
    pool = nullptr;
    // The setter follows its getter in the method table: a pair with index 7 has its getter at 7
    // and its setter at 8, and a lone setter is at 7 itself.
    const std::uint32_t position = md->getMethodMetadataPosition(binding::hasGetter(b) ? id + 1 : id, pool);
    if (listsTransient(core, pool, position)) return true;
  }
  return false;
}

[[noreturn]] void throwNestingTooDeep(Toplevel* toplevel) { toplevel->throwError(1023); }

}  // namespace

bool isFunctionValue(DudCore* core, Atom value) {
  return atom::isNonNull(value, AtomKind::Object) && core->istype(value, core->builtinTraits(BuiltinType::Function));
}

// Times that are not finite or lie beyond the date range become NaN; the rest are cut toward zero,
// so 1234.9 gives 1234. The comparison with 0 also catches the negative zero left by -0.5 and
// returns plain 0.
double amfTimeValue(double time) {
  if (std::isnan(time) || std::isinf(time) || std::fabs(time) > DateValue::kMaxTime) return std::nan("");
  const double whole = std::trunc(time);
  return whole == 0 ? 0.0 : whole;
}

bool isUnwritableObject(PlayerToplevel* toplevel, Atom value) {
  return isFunctionValue(toplevel->core(), value) || toplevel->isPlayerClassInstance(value, kMovieClipClass);
}

bool isXMLDocument(PlayerToplevel* toplevel, Atom value) {
  // Data services decide when present, otherwise the built-in class does. newXMLDocument makes the
  // same choice, and the two must stay matched so that documents made there are recognised here.
  if (PlayerDataServices* services = toplevel->playerCore()->dataServices())
    return services->isXMLDocument(toplevel, value);
  return toplevel->isPlayerClassInstance(value, kXMLDocumentClass);
}

Atom newXMLDocument(PlayerToplevel* toplevel, String* text) {
  ScriptObject* document;
  if (PlayerDataServices* services = toplevel->playerCore()->dataServices()) {
    document = services->newXMLDocument(toplevel, text);
  } else {
    document = toplevel->constructWithFormat<"S">(toplevel->playerClass(kXMLDocumentClass), text);
  }
  return document != nullptr ? document->toAtom() : atom::kNullObject;
}

String* xmlDocumentText(PlayerToplevel* toplevel, ScriptObject* document) {
  return toplevel->core()->atomToString(document->defaultValueString());
}

// ---- TraitsInfo ----

String* TraitsInfo::sealedName(std::uint32_t index) const { return atom::pointer<String>(m_sealedNames.get(index)); }

void TraitsInfo::addSealedName(String* name) { m_sealedNames.push(atom::fromPointer(name, AtomKind::String)); }

bool TraitsInfo::isSerializableBinding(PlayerToplevel* toplevel, Traits* traits, Binding b) {
  if (b == binding::kAmbiguous) return false;
  // A member must be readable for writing and assignable for reading, so variables and
  // getter-setter pairs pass while constants and lone accessors do not.
  const bool variable = binding::kind(b) == binding::kVariable;
  const bool readWrite = binding::kind(b) == binding::kGetterSetter;
  if (!variable && !readWrite) return false;
  return !hasTransientMetadata(toplevel->core(), traits, b);
}

TraitsInfo* TraitsInfo::forClass(PlayerToplevel* toplevel, Traits* instanceTraits) {
  DudCore* core = toplevel->core();
  auto* info = new (core->getGC()) TraitsInfo;
  info->m_traits = instanceTraits;
  info->m_alias = toplevel->getAliasNameOrEmpty(instanceTraits);
  info->m_dynamic = instanceTraits->isDynamic();
  if (implementsExternalizable(toplevel, instanceTraits)) {
    // The reader finds an externalizable class through its alias, so writing one without an alias
    // is refused with error 2004.
    if (info->m_alias.get() == nullptr || info->m_alias->length() == 0)
      toplevel->playerCore()->throwPlayerError(toplevel->argumentErrorClass(), 2004);
    const Multiname name = publicName(core, "writeExternal");
    info->m_externalMethod = toplevel->getBinding(instanceTraits, &name);
    info->m_externalizable = true;
    return info;
  }
  // Own members first, then each base's; a name met again (an override)
  // keeps its first, most derived, binding.
  Vxgc::GCHashtable seen;
  const std::uint32_t api = core->getAPI();
  for (TraitsBindings* table = instanceTraits->getTraitsBindings(); table != nullptr; table = table->base()) {
    const MultinameHashtable& names = table->table();
    // The call to next gives a one-based position and 0 at the end, which is why the entry is read
    // at i - 1.
    for (std::uint32_t i = 0; (i = names.next(i)) != 0;) {
      const MultinameHashtable::Entry& e = names.entryAt(i - 1);
      if (!isVisiblePublic(core, e, api) || seen.get(e.name) != nullptr) continue;
      // Recorded as seen before the serialisable test: an override marked Transient must also hide
      // the base member of the same name.
      seen.put(e.name, e.name);
      if (isSerializableBinding(toplevel, instanceTraits, e.value)) info->addSealedName(e.name);
    }
  }
  return info;
}

TraitsInfo* TraitsInfo::forAlias(PlayerToplevel* toplevel, String* alias, bool dynamic, bool externalizable) {
  DudCore* core = toplevel->core();
  auto* info = new (core->getGC()) TraitsInfo;
  info->m_alias = alias;
  info->m_dynamic = dynamic;
  // An unknown alias gives a null class. That passes for an ordinary object, but an externalizable
  // one ends in error 2173 below.
  ClassClosure* c = toplevel->getClassForAlias(alias);
  info->m_class = c;
  if (externalizable) {
    Traits* traits = c != nullptr ? c->itraits() : nullptr;
    if (!implementsExternalizable(toplevel, traits))
      toplevel->playerCore()->throwPlayerError(toplevel->argumentErrorClass(), 2173, alias);
    const Multiname name = publicName(core, "readExternal");
    info->m_externalMethod = toplevel->getBinding(traits, &name);
    info->m_externalizable = true;
  }
  return info;
}

// ---- ObjectInput ----

ObjectInput::ObjectInput(Vxgc::GC* gc) : m_tables(new (gc) ObjectTables(gc)) {}

ObjectInput::Nesting::Nesting(ObjectInput& input) : m_depth(input.m_depth) {
  // Both checks come before the increment. If one throws, the constructor does not finish and no
  // destructor runs, so a count already raised would stay too high.
  if (m_depth >= kMaxObjectNesting) throwNestingTooDeep(input.toplevel());
  // Each level recurses natively, and readers of custom classes run script.
  input.toplevel()->core()->checkStack(input.toplevel());
  ++m_depth;
}

PlayerToplevel* ObjectInput::playerToplevel() { return static_cast<PlayerToplevel*>(toplevel()); }

String* ObjectInput::getString(std::uint32_t index) {
  if (index >= m_tables->strings.length()) throwIndexOutOfBounds(toplevel());
  return atom::pointer<String>(m_tables->strings.get(index));
}

Atom ObjectInput::getObject(std::uint32_t index) {
  if (index >= m_tables->objects.length()) throwIndexOutOfBounds(toplevel());
  return m_tables->objects.get(index);
}

TraitsInfo* ObjectInput::getTraits(std::uint32_t index) {
  if (index >= m_tables->traits.length()) throwIndexOutOfBounds(toplevel());
  return m_tables->traits.get(index);
}

void ObjectInput::checkCount(std::uint64_t count, std::uint32_t itemSize) {
  // The product is formed in 64 bits: 0x40000000 items of 4 bytes come to 4294967296 and are
  // refused, where 32 bits would have wrapped to 0.
  if (count * itemSize > available()) throwEndOfFile(toplevel());
}

void ObjectInput::assignMember(Atom object, String* name, Atom value) {
  PlayerToplevel* top = playerToplevel();
  DudCore* core = top->core();
  // A setter that throws an ordinary error costs just this member: the error is printed to the
  // console and the read can continue.
  static_cast<void>(tryScript(
      core, [&] { top->setPublicProperty(object, name, value); },
      [&](Exception* e) {
        // What no script may catch (the end of a script that ran out of
        // time) ends the whole read: reporting it and going on would run
        // every later setter into the same time-out.
        if ((e->flags() & Exception::kNotCatchable) != 0) throwException(core, e);
        const Atom error = e->atom();
        String* text = nullptr;
        // Turning the error into text can run script and throw again, so it gets a guard of its
        // own; a failure there is dropped.
        static_cast<void>(tryScript(core, [&] { text = core->atomToString(error); }, [](Exception*) {}));
        core->console().writeString(text).writeChar('\n');
      }));
}

// ---- ObjectOutput ----

ObjectOutput::ObjectOutput(Vxgc::GC* gc) : m_tables(new (gc) ObjectTables(gc)) {}

ObjectOutput::Nesting::Nesting(ObjectOutput& output) : m_depth(output.m_depth) {
  if (m_depth >= kMaxObjectNesting) throwNestingTooDeep(output.toplevel());
  output.toplevel()->core()->checkStack(output.toplevel());
  ++m_depth;
}

PlayerToplevel* ObjectOutput::playerToplevel() { return static_cast<PlayerToplevel*>(toplevel()); }

// Indices are stored plus one, so that index 0 differs from the null of a missing key: 0 is kept
// as 1 and comes back as 0, while an absent key gives -1.
std::int32_t ObjectOutput::find(const Vxgc::GCHashtable& map, const void* key) {
  const void* found = map.get(key);
  return found != nullptr ? std::int32_t(reinterpret_cast<std::uintptr_t>(found) - 1) : -1;
}

std::uint32_t ObjectOutput::addString(String* s) {
  // The key count matches the next table position as long as callers add each string once, after
  // find has returned -1. Adding one again would lengthen the table but not the key count, and
  // later indices would be off.
  const std::uint32_t index = m_stringIndex.liveCount();
  m_tables->strings.push(atom::fromPointer(s, AtomKind::String));
  m_stringIndex.put(s, reinterpret_cast<const void*>(std::uintptr_t(index) + 1));
  return index;
}

std::uint32_t ObjectOutput::addObject(Atom object) {
  const std::uint32_t index = m_objectIndex.liveCount();
  m_tables->objects.push(object);
  m_objectIndex.put(reinterpret_cast<const void*>(object), reinterpret_cast<const void*>(std::uintptr_t(index) + 1));
  return index;
}

TraitsInfo* ObjectOutput::traitsFor(Traits* instanceTraits, std::uint32_t& index, bool& isNew) {
  const std::int32_t found = find(m_traitsIndex, instanceTraits);
  if (found >= 0) {
    index = std::uint32_t(found);
    isNew = false;
    return m_tables->traits.get(index);
  }
  // This can throw, and it runs before the tables change, so a refused class leaves no entry
  // behind.
  TraitsInfo* info = TraitsInfo::forClass(playerToplevel(), instanceTraits);
  index = m_tables->traits.length();
  m_tables->traits.add(info);
  m_traitsIndex.put(instanceTraits, reinterpret_cast<const void*>(std::uintptr_t(index) + 1));
  isNew = true;
  return info;
}

// Names from script pass through here for the null test; writeDynamicMembers makes its own strings
// and calls writeDynamicProperty directly.
void ObjectOutput::writeDynamicPropertyChecked(String* name, Atom value) {
  playerToplevel()->checkNull(name, "name");
  writeDynamicProperty(name, value);
}

void ObjectOutput::writeDynamicMembers(ScriptObject* object, bool skipEmptyNames) {
  PlayerToplevel* top = playerToplevel();
  DudCore* core = top->core();
  // A writer set by script takes the whole job: the skipping of functions and empty names below
  // does not apply to what it writes.
  if (ScriptObject* writer = dynamicPropertyWriter(top)) {
    callDynamicPropertyWriter(*this, writer, object);
    return;
  }
  // Index 0 both starts and ends the enumeration.
  for (std::int32_t i = 0; (i = object->nextNameIndex(i)) != 0;) {
    const Atom value = object->nextValue(i);
    if (isFunctionValue(core, value)) continue;
    // Keys need not be strings; a numeric key 5 is written as the text 5.
    String* name = core->internString(core->atomToString(object->nextName(i)));
    if (skipEmptyNames && name->length() == 0) continue;
    writeDynamicProperty(name, value);
  }
}

}  // namespace zemplar
