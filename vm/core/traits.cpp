// vm/core/traits.cpp: creation of traits, the supertype display and the
// secondary list, the subtype test's slow path, representation
// compatibility, names, instance clearing and activation preparation.
#include "vm/core/traits.h"

#include <cassert>
#include <cstring>

#include "gc/gc.h"
#include "gc/gc_roots.h"
#include "vm/core/abc_cursor.h"
#include "vm/core/declared_scope_epoch.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/heap_hashtable.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/pool_object.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/core/traits_bindings.h"

namespace zemplar {

namespace {

// The secondary list of standalone types without one.
Traits* const kNoTypes[1] = {nullptr};

// The selector is the byte offset of a display entry within Traits, not an index: with eight-byte
// pointers depth 2 gives kPrimary + 16. The sum has to fit in eight bits.
[[nodiscard]] std::uint8_t primarySelector(std::uint32_t depth) {
  return std::uint8_t(TraitsLayoutAccess::kPrimary + depth * sizeof(Traits*));
}

}  // namespace

// Types allocated by the collector must write their pointer fields through the barrier; standalone
// types have no collector and write plainly. m_gc therefore has to be set before the first store.
template <typename T>
void Traits::store(T** field, T* value) {
  if (m_gc != nullptr)
    Vxgc::GC::writeBarrierContainer(m_gc, this, field, value);
  else
    *field = value;
}

// ---- creation ----

Traits::Traits(BuiltinType type, Traits* base, std::uint8_t flags, Traits* const* secondaryTypes,
               TraitsPosType posType)
    : m_base(base), m_builtinType(type), m_posType(posType), m_flags(flags) {
  // Copies the base's display, so a standalone base has to be constructed before its subtypes.
  initPrimarySupertypes();
  // The list is kept by address, not copied, and must outlive this type. Without one the base's
  // list is shared, or kNoTypes, so that readers find a terminated list.
  m_secondary = secondaryTypes != nullptr ? secondaryTypes : (base != nullptr ? base->m_secondary : kNoTypes);
  // An inherited list does not set the flag; only a given list with at least one entry does.
  if (secondaryTypes != nullptr && secondaryTypes[0] != nullptr) m_flags |= kOwnInterfaces;
}

Traits* Traits::createTraits(DudCore* core, PoolObject* pool, Traits* base, std::uint16_t sizeofInstance,
                             std::uint16_t offsetofSlots, std::uint32_t position, TraitsPosType posType) {
  Vxgc::GC* gc = core->getGC();
  void* memory = gc->alloc(sizeof(Traits), Vxgc::kAllocZeroed | Vxgc::kAllocScanned);
  auto* t = ::new (memory) Traits();
  // Comes ahead of the init calls below, which store through the barrier and allocate lists with
  // this collector.
  t->m_gc = gc;
  t->m_core = core;
  t->m_base = base;
  t->m_pool = pool;
  t->m_position = position;
  t->m_sizeofInstance = sizeofInstance;
  t->m_offsetofSlots = offsetofSlots;
  // There are no slots or table yet, so the total starts out equal to the native instance size.
  t->m_totalSize = sizeofInstance;
  t->m_posType = posType;
  t->m_bindingsRef = gc->nullWeakRef();
  t->m_metadataRef = gc->nullWeakRef();
  if (pool != nullptr && pool->isBuiltin()) t->m_flags |= kBuiltinPool;
  // Both init calls read fields assigned above: the base and position kind for the display; the
  // pool, position and core for the interface list.
  t->initPrimarySupertypes();
  t->initSecondarySupertypes();
  return t;
}

Traits* Traits::newParameterizedClassTraits(Traits* templateClass, String* name, Namespace* ns, Traits* base) {
  // Position 0 means that no interfaces are read from the block for this type; its layout and its
  // dynamic flag come from the template class.
  Traits* t = createTraits(templateClass->m_core, templateClass->m_pool, base, templateClass->m_sizeofInstance,
                           templateClass->m_offsetofSlots, 0, TraitsPosType::Parameterized);
  t->setFlag(kDynamic, templateClass->isDynamic());
  t->setName(ns, name);
  return t;
}

Traits* Traits::createCatchTraits(DudCore* core, Toplevel* toplevel, PoolObject* pool, std::uint32_t position,
                                  String* name, Namespace* ns) {
  constexpr auto kSize = std::uint16_t(sizeof(ScriptObject));
  // The native part is a bare ScriptObject, so the slots start right after it and both sizes are
  // equal.
  Traits* t = createTraits(core, pool, nullptr, kSize, kSize, position, TraitsPosType::Catch);
  t->setFlag(kFinal, true);
  t->setName(ns, name);
  t->resolveSignatures(toplevel);
  return t;
}

// Allocates one entry more than asked, and zeroed memory makes it the terminator: n = 3 gives four
// pointers with list[3] null.
Traits** Traits::allocTypeList(Vxgc::GC* gc, std::uint32_t n) {
  return static_cast<Traits**>(gc->alloc((std::size_t(n) + 1) * sizeof(Traits*), Vxgc::kAllocZeroed | Vxgc::kAllocScanned));
}

// The display lists the ancestors from the root down to this type, so an ancestor with a place in
// it can be found at a fixed offset. Interfaces and types too deep for the display select the hit
// cache instead and depend on the secondary list.
void Traits::initPrimarySupertypes() {
  if (m_base == nullptr) {
    store(&m_primary[0], this);
    m_selector = isInterface() ? std::uint8_t(TraitsLayoutAccess::kHitCache) : primarySelector(0);
    return;
  }
  for (std::uint32_t i = 0; i < kPrimaryDepth; ++i) store(&m_primary[i], m_base->m_primary[i]);
  // Once the base holds the last display entry, or has none itself, there is no place left for
  // this type. The copied display still serves tests against the shallower ancestors.
  if (m_base->selectsHitCache() || m_base->m_selector == primarySelector(kPrimaryDepth - 1)) {
    m_selector = std::uint8_t(TraitsLayoutAccess::kHitCache);
    return;
  }
  m_selector = std::uint8_t(m_base->m_selector + sizeof(Traits*));
  // Turns the byte offset back into an index: a base at depth 2 puts this type at depth 3, in
  // m_primary[3].
  const std::uint32_t depth = (m_selector - TraitsLayoutAccess::kPrimary) / sizeof(Traits*);
  store(&m_primary[depth], this);
}

// Builds the null-terminated list of supertypes that the display cannot answer for: interfaces and
// deep bases. A type that adds nothing shares an existing list instead of allocating one.
void Traits::initSecondarySupertypes() {
  TraitsWorkList added(m_gc);
  if ((m_posType == TraitsPosType::Instance || m_posType == TraitsPosType::Interface) && m_pool != nullptr &&
      m_position != 0)
    collectAddedInterfaces(added);
  Traits* const* baseList = m_base != nullptr ? m_base->m_secondary : nullptr;
  // A base without a display entry must appear in its subtypes' lists, or they would not be
  // recognised as its subtypes. If its own list already starts with it, the base needs no second
  // entry.
  const bool baseNeedsItself = m_base != nullptr && m_base->selectsHitCache() && baseList[0] != m_base;
  auto count = [](Traits* const* list) {
    std::uint32_t n = 0;
    while (list != nullptr && list[n] != nullptr) ++n;
    return n;
  };
  if (added.length() == 0) {
    if (m_base == nullptr) {
      store(&m_secondary, static_cast<Traits* const*>(m_core->emptyTypeList()));
    } else if (baseNeedsItself) {
      // Subtypes of a deep type share one list that starts with it.
      const std::uint32_t n = count(baseList);
      Traits** list = allocTypeList(m_gc, n + 1);
      list[0] = m_base;
      for (std::uint32_t i = 0; i < n; ++i) list[i + 1] = baseList[i];
      // The base takes the new list as well, so its next subtype finds baseList[0] == m_base and
      // can share the list without allocating.
      m_base->store(&m_base->m_secondary, static_cast<Traits* const*>(list));
      store(&m_secondary, static_cast<Traits* const*>(list));
    } else {
      store(&m_secondary, baseList);
    }
    return;
  }
  m_flags |= kOwnInterfaces;
  // The deep base is appended after the interfaces. With two entries in the base's list and two
  // new interfaces, n is 2 and added holds 3, so five entries are written and the base lands at
  // index 4.
  if (baseNeedsItself) added.add(m_base);
  const std::uint32_t n = count(baseList);
  Traits** list = allocTypeList(m_gc, n + added.length());
  for (std::uint32_t i = 0; i < n; ++i) list[i] = baseList[i];
  for (std::uint32_t i = 0; i < added.length(); ++i) list[n + i] = added.get(i);
  store(&m_secondary, static_cast<Traits* const*>(list));
}

// Decodes the header of s up to its interface names. The fields vary in length, so each must be
// read in order even when its value is dropped. Names are resolved in the pool of s, because an
// interface may come from another pool with its own indices.
void Traits::readInterfaces(const Traits* s, TraitsWorkList& out) const {
  PoolObject* pool = s->m_pool;
  AbcCursor in(pool->codeStart(), pool->codeStart() + pool->codeLength(), s->m_position, raiseCorruptBlock, m_core);
  static_cast<void>(in.readU30());  // name
  static_cast<void>(in.readU30());  // super name
  const std::uint8_t flags = in.readU8();
  if ((flags & 0x08) != 0) static_cast<void>(in.readU30());  // protected namespace
  const std::uint32_t count = in.readU30();
  for (std::uint32_t i = 0; i < count; ++i) out.add(pool->resolveTypeName(in.readU30(), nullptr));
}

// Collects the interfaces this type adds, including those inherited through other interfaces. If
// it names A and B, and A extends C, out becomes A, B, then C.
void Traits::collectAddedInterfaces(TraitsWorkList& out) const {
  // This type first, then the interfaces found, last found first; the work
  // list is only filled when this type names interfaces.
  TraitsWorkList work(m_gc);
  TraitsWorkList found(m_gc);
  for (const Traits* s = this;;) {
    if (s->m_pool != nullptr && s->m_position != 0) {
      found.clear();
      readInterfaces(s, found);
      for (std::uint32_t i = 0; i < found.length(); ++i) {
        Traits* iface = found.get(i);
        if (iface == nullptr) continue;
        // Whatever the base already satisfies is in its display or list, so it is left out here.
        // This test needs the base to be fully initialised.
        if (m_base != nullptr && m_base->isSubtypeOf(iface)) continue;
        bool held = false;
        for (std::uint32_t j = 0; j < out.length() && !held; ++j) held = out.get(j) == iface;
        if (held) continue;
        out.add(iface);
        // An interface joins the work list only along with its first entry in out, so one reached
        // by several paths, or in a circle, is expanded once and the loop ends.
        work.add(iface);
      }
    }
    if (work.length() == 0) break;
    s = work.get(work.length() - 1);
    work.removeLast();
  }
}

// ---- the type relation ----

bool Traits::isSubtypeOfSecondary(const Traits* t) const {
  // Scans the list linearly and records the outcome either way: a match in m_secondaryHit, a
  // failure through storeMissCache. These caches are written even though the method is const.
  for (Traits* const* s = m_secondary; s != nullptr && *s != nullptr; ++s) {
    if (*s != t) continue;
    if (m_gc != nullptr)
      Vxgc::GC::writeBarrierContainer(m_gc, this, &m_secondaryHit, t);
    else
      m_secondaryHit = t;
    return true;
  }
  storeMissCache(t);
  return false;
}

// Tells whether a value of one type can stand as the other without conversion. Untyped, Object and
// Void agree with each other, and so do any two types that are not machine types. Thus int and
// Number differ, as do Object and String.
bool Traits::isRepresentationCompatible(const Traits* a, const Traits* b) {
  if (a == b) return true;
  auto loose = [](const Traits* t) {
    return t == nullptr || t->m_builtinType == BuiltinType::Object || t->m_builtinType == BuiltinType::Void;
  };
  if (loose(a) && loose(b)) return true;
  // A null type is not a machine type according to isMachineType, so without this line untyped
  // would count as compatible with String.
  if (a == nullptr || b == nullptr) return false;
  return !isMachineType(a) && !isMachineType(b);
}

bool Traits::isMachineType(const Traits* t) {
  if (t == nullptr) return false;
  switch (t->m_builtinType) {
    case BuiltinType::Boolean:
    case BuiltinType::Int:
    case BuiltinType::Number:
    case BuiltinType::Object:
    case BuiltinType::Uint:
    case BuiltinType::Void:
      return true;
    default:
      return false;
  }
}

// ---- identity ----

std::uint32_t Traits::traitsPos() const {
  switch (m_posType) {
    case TraitsPosType::Instance:
    case TraitsPosType::Interface:
      // Instance and interface positions point at the header, which must be skipped to reach the
      // trait count; class, script and activation positions are already there. Zero means there
      // are no traits to read.
      return m_position != 0 ? skipInstanceHeader(m_position) : 0;
    case TraitsPosType::Class:
    case TraitsPosType::Script:
    case TraitsPosType::Activation:
      return m_position;
    default:
      return 0;
  }
}

// Follows the same field order as readInterfaces, and both must change together. It goes on past
// the initializer index, where the trait count begins.
std::uint32_t Traits::skipInstanceHeader(std::uint32_t position) const {
  AbcCursor in(m_pool->codeStart(), m_pool->codeStart() + m_pool->codeLength(), position, raiseCorruptBlock, m_core);
  static_cast<void>(in.readU30());  // name
  static_cast<void>(in.readU30());  // super name
  const std::uint8_t flags = in.readU8();
  if ((flags & 0x08) != 0) static_cast<void>(in.readU30());
  const std::uint32_t count = in.readU30();
  for (std::uint32_t i = 0; i < count; ++i) static_cast<void>(in.readU30());
  static_cast<void>(in.readU30());  // initializer index
  return in.pos();
}

// Names must be set before the first displayName call, whose cached text is not reset here.
void Traits::setName(Namespace* ns, String* name) {
  store(&m_ns, ns);
  store(&m_name, name);
}
void Traits::setProtectedNamespace(Namespace* ns) { store(&m_protectedNs, ns); }
void Traits::setInit(MethodInfo* init) { store(&m_init, init); }
void Traits::setItraits(Traits* itraits) { store(&m_itraits, itraits); }
void Traits::setOwningScript(MethodInfo* script) { store(&m_owningScript, script); }
void Traits::setDeclaringScope(ScopeTypeChain* scope) {
  store(&m_declaringScope, scope);
  // Announced after the store, so that anything recomputed in response sees the new scope.
  noteDeclaredScopeChanged();
}
void Traits::setBindingsRef(Vxgc::GCWeakRef* ref) { store(&m_bindingsRef, ref); }
void Traits::setMetadataRef(Vxgc::GCWeakRef* ref) { store(&m_metadataRef, ref); }
void Traits::setSlotReferenceMap(std::uintptr_t map) {
  // An odd map carries its bits in the word itself and is stored plainly; an even one is a pointer
  // and goes through the barrier.
  if (m_gc != nullptr && (map & 1) == 0)
    Vxgc::GC::writeBarrierContainer(m_gc, this, &m_slotRefMap, reinterpret_cast<const void*>(map));
  else
    m_slotRefMap = map;
}

// ---- names ----

String* Traits::displayName() {
  if (m_displayName != nullptr) return m_displayName;
  DudCore* core = m_core;
  // The fallback text is not cached as the display name, so a name set later still takes effect.
  if (m_name == nullptr) return diagnosticText(core, false);
  String* text = Multiname(m_ns, m_name).format(core, Multiname::kModeFull);
  const std::int32_t n = text->length();
  // A trailing dollar sign is dropped: "Foo$" is shown as "Foo".
  if (n > 0 && text->codeUnitAt(n - 1) == u'$') text = String::substrByCount(text, 0, n - 1);
  String* interned = core->internString(text);
  store(&m_displayName, interned);
  return interned;
}

String* Traits::diagnosticText(DudCore* core, bool showNonPublic) {
  if (m_name != nullptr) return Multiname::formatQName(core, m_ns, m_name, false, !showNonPublic);
  // Messages that content can read show this text; a number stands for the
  // type instead of its address.
  if (m_number == 0) m_number = core->nextDiagnosticNumber();
  return String::append(core->newStringLatin1("Traits@"), core->intToHexString(m_number));
}

// ---- instances ----

void Traits::clearInstance(ScriptObject* object) const {
  auto* bytes = reinterpret_cast<char*>(object);
  const Traits* own = object->traits();
  InlineHashtable* table = nullptr;
  if (m_hashtableOffset != 0) {
    // A dictionary keeps a pointer to a separate table at this offset, possibly null, whereas
    // other types have the table itself there.
    if (own != nullptr && own->isDictionary()) {
      auto* heapTable = *reinterpret_cast<HeapHashtable**>(bytes + m_hashtableOffset);
      if (heapTable != nullptr) table = &heapTable->table();
    } else {
      table = reinterpret_cast<InlineHashtable*>(bytes + m_hashtableOffset);
    }
  }
  constexpr std::size_t kHeader = sizeof(Vxgc::RCObject);
  const std::uint32_t tableSize = m_hashtableOffset != 0 ? std::uint32_t(sizeof(InlineHashtable)) : 0;
  // The last sweep of a collector being destroyed frees every object
  // whatever its count: the counts of slots and table entries are left.
  const bool releaseCounts = !Vxgc::GC::getGC(object)->isDestroying();
  if (releaseCounts && (m_slotRefMap & 2) != 0) {
    // The slots lie between the native part and the table: a total of 96 with 48 native bytes and
    // a 16-byte table leaves 32 bytes, or eight units of four bytes.
    const std::uint32_t areaBytes = m_totalSize - m_sizeofInstance - tableSize;
    char* area = bytes + m_sizeofInstance;
    const bool inlineMap = (m_slotRefMap & 1) != 0;
    const auto* words = reinterpret_cast<const std::uint32_t*>(m_slotRefMap);
    for (std::uint32_t k = 0; k < areaBytes / 4; ++k) {
      // The map's first two bits are not slot bits, so unit k has bit 2 + k: unit 3 is bit 5. For
      // a pointer-sized slot the bit marks its first unit.
      const std::uint32_t bit = 2 + k;
      const bool counted = inlineMap ? ((m_slotRefMap >> bit) & 1) != 0 : ((words[bit / 32] >> (bit % 32)) & 1) != 0;
      if (!counted) continue;
      assert(4 * k + sizeof(std::uintptr_t) <= areaBytes && "a counted slot is a whole pointer-sized word");
      auto* field = reinterpret_cast<std::uintptr_t*>(area + 4 * k);
      const std::uintptr_t word = *field;
      *field = 0;
      // The low three bits are the atom's tag. Only tags 0 to 3 with a non-zero remainder are
      // released: 0x1001 is, while 0x1006 and a bare 2 are not. The field is emptied beforehand,
      // so nothing run by the release finds the old reference.
      if ((word & 7) <= 3 && (word & ~std::uintptr_t(7)) != 0) Vxgc::GC::decrementRef(word);
    }
  }
  // Must come before the memset, which wipes the inline table or the pointer to the separate one.
  if (table != nullptr) table->destroy(releaseCounts);
  // Everything after the object header: the native part (whose C++ members
  // are destroyed by now), the slots and the table words.
  const std::size_t end = m_totalSize;
  if (end > kHeader) std::memset(bytes + kHeader, 0, end - kHeader);
}

void Traits::resolveActivations(Toplevel* toplevel) {
  auto prepare = [&](MethodInfo* m) {
    if (m != nullptr) m->setUpActivation(toplevel);
  };
  // Done before the position test, so a type without traits in the block still gets its
  // initializer prepared.
  prepare(m_init);
  const std::uint32_t pos = traitsPos();
  if (m_pool == nullptr || pos == 0) return;
  AbcCursor in(m_pool->codeStart(), m_pool->codeStart() + m_pool->codeLength(), pos, raiseCorruptBlock, m_core);
  const std::uint32_t count = in.readU30();
  for (std::uint32_t i = 0; i < count; ++i) {
    TraitEntry e;
    // Entries vary in length, so those that are not methods must be decoded too in order to reach
    // the next one.
    e.read(in);
    // An index beyond the pool's method list is skipped, and prepare ignores null entries.
    if (e.isMethodKind() && e.methodIndex < m_pool->methods.length()) prepare(m_pool->methods.get(e.methodIndex));
  }
}

}  // namespace zemplar
