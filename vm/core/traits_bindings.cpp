// vm/core/traits_bindings.cpp: building the binding and metadata tables of a
// type from its trait list (slot numbering, override checks, the 64-bit slot
// layout, interface names), and the lookups along the base chain.
#include "vm/core/traits_bindings.h"

#include <cassert>
#include <vector>

#include "gc/gc.h"
#include "gc/gc_roots.h"
#include "vm/core/abc_cursor.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/namespace_set.h"
#include "vm/core/output_stream.h"
#include "vm/core/pool_object.h"
#include "vm/core/string.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

// One trait of the list with its resolved name (and slot number and type).
struct BoundTrait {
  TraitEntry entry;
  String* name = nullptr;
  Namespace* ns = nullptr;
  // Zero-based: the one-based slot number less one. It has a meaning just for slot kinds; methods
  // and accessors leave it 0.
  std::uint32_t slotIndex = 0;
  // Null stands for an untyped slot. It also stays null when the build leaves types out, so it
  // says nothing unless types_ is set.
  Traits* slotType = nullptr;
};

// Accessor kinds match one another freely, so a getter binding satisfies a wanted setter. A wanted
// slot matches nothing.
[[nodiscard]] bool compatibleKinds(Binding found, Binding wanted) {
  if (binding::isMethod(wanted)) return binding::isMethod(found);
  return binding::isAccessor(wanted) && binding::isAccessor(found);
}

// Which trait kinds may follow an inherited binding of kind e, and which need
// the override attribute (bit t set for trait binding kind t).
struct OverrideRule {
  std::uint8_t allowed;
  std::uint8_t needsOverride;
};
constexpr std::uint8_t bit(std::uint32_t k) { return std::uint8_t(1u << k); }
// Indexed by the inherited binding's kind. With a getter inherited (row 5), a further getter needs
// the override attribute, while a setter is legal only without it, because inheritedBinding
// requires the attribute to equal the needsOverride bit. The empty rows for variables and
// constants keep methods and accessors from replacing an inherited slot.
constexpr OverrideRule kOverrideRules[8] = {
    {std::uint8_t(bit(1) | bit(5) | bit(6)), 0},  // none
    {bit(1), bit(1)},                             // method
    {0, 0},                                       // variable
    {0, 0},                                       // constant
    {0, 0},                                       // (not produced)
    {std::uint8_t(bit(5) | bit(6)), bit(5)},      // getter
    {std::uint8_t(bit(5) | bit(6)), bit(6)},      // setter
    {std::uint8_t(bit(5) | bit(6)), std::uint8_t(bit(5) | bit(6))},  // getter and setter
};

}  // namespace

// ---- small pieces ----

SlotStorage slotStorageOf(const Traits* declared) {
  // Null is the any type; like Object, its values keep their own type tag, so both are stored as
  // atoms.
  if (declared == nullptr) return SlotStorage::Atom;
  switch (declared->builtinType()) {
    case BuiltinType::Object: return SlotStorage::Atom;
    case BuiltinType::String: return SlotStorage::String;
    case BuiltinType::Namespace: return SlotStorage::Namespace;
    case BuiltinType::Int: return SlotStorage::Int;
    case BuiltinType::Uint: return SlotStorage::Uint;
    case BuiltinType::Boolean: return SlotStorage::Boolean;
    case BuiltinType::Number: return SlotStorage::Double;
    default: return SlotStorage::Object;
  }
}

// Consumes exactly one entry and leaves the cursor on the next. Fields that the kind doesn't carry
// keep the values they had, so callers pass a fresh entry for each read.
void TraitEntry::read(AbcCursor& in) {
  nameIndex = in.readU30();
  kindByte = in.readU8();
  // The low four bits select the kind. The full byte is kept as well, since the override and
  // metadata attributes are tested on it.
  kind = std::uint8_t(kindByte & 0x0F);
  switch (kind) {
    case kSlot:
    case kConst:
      slotId = in.readU30();
      typeIndex = in.readU30();
      valueIndex = in.readU30();
      // The kind byte is present only behind a nonzero value index. Reading it unconditionally
      // would shift every later field of the list by one byte.
      if (valueIndex != 0) valueKind = in.readU8();
      break;
    case kMethod:
    case kGetter:
    case kSetter:
      static_cast<void>(in.readU30());  // dispatch id: never used
      methodIndex = in.readU30();
      break;
    case kClass:
      slotId = in.readU30();
      classIndex = in.readU30();
      break;
    default:
      break;
  }
  if ((kindByte & kMetadataAttr) != 0) {
    // Records where the count lies, not the first index. The indices themselves are read just to
    // move the cursor past them to the next trait.
    metadataPos = in.pos();
    const std::uint32_t count = in.readU30();
    for (std::uint32_t i = 0; i < count; ++i) static_cast<void>(in.readU30());
  }
}

// ---- TraitsBindings ----

TraitsBindings::TraitsBindings(Traits* owner, TraitsBindings* base, std::uint32_t slotCount, std::uint32_t methodCount,
                               bool typesValid)
    : m_owner(owner), m_base(base), m_slotCount(slotCount), m_methodCount(methodCount), m_typesValid(typesValid) {}

TraitsBindings* TraitsBindings::create(Vxgc::GC* gc, Traits* owner, TraitsBindings* base, std::uint32_t slotCount,
                                       std::uint32_t methodCount, bool typesValid) {
  // The slot and method arrays share the table's allocation. An untyped table gets no room for
  // them although it still reports its counts, so typesValid() must hold before a slot or method
  // is touched. Zeroed memory also lets layOutSlots recognise slots that no trait has filled.
  const std::size_t extra =
      typesValid ? std::size_t(slotCount) * sizeof(SlotInfo) + std::size_t(methodCount) * sizeof(MethodInfo*) : 0;
  return new (gc, Vxgc::kAllocZeroed | Vxgc::kAllocScanned, extra)
      TraitsBindings(owner, base, slotCount, methodCount, typesValid);
}

void TraitsBindings::setSlot(std::uint32_t i, Traits* type, std::uint32_t layout) {
  assert(m_typesValid && i < m_slotCount && "a slot of a typed table");
  // The type is a collected pointer inside a collected table, so it is stored through the barrier
  // with the table as its container. The layout is a plain number and needs none.
  Vxgc::GC::writeBarrierContainer(Vxgc::GC::getGC(this), this, &slots()[i].type, type);
  slots()[i].layout = layout;
}

void TraitsBindings::setMethod(std::uint32_t id, MethodInfo* method) {
  assert(m_typesValid && id < m_methodCount && "a dispatch id of a typed table");
  Vxgc::GC::writeBarrierContainer(Vxgc::GC::getGC(this), this, &methods()[id], method);
}

// Each table holds just the names bound at its own level, so the walk goes from the derived type
// towards the root and the nearest binding hides those above it. A binding of 0 means nothing was
// found.
Binding TraitsBindings::lookupBinding(const String* name, const Namespace* ns) const {
  for (const TraitsBindings* b = this; b != nullptr; b = b->m_base) {
    if (const Binding found = b->m_table.get(name, ns)) return found;
  }
  return binding::kNone;
}

// The whole set is tried at one level before the walk goes up, so a derived match under any
// namespace of the set wins over a base match under another.
Binding TraitsBindings::lookupBindingInSet(const String* name, const NamespaceSet* set) const {
  for (const TraitsBindings* b = this; b != nullptr; b = b->m_base) {
    if (const Binding found = b->m_table.lookupInSet(name, set).value) return found;
  }
  return binding::kNone;
}

Binding TraitsBindings::lookupBindingByName(const String* name) const {
  for (const TraitsBindings* b = this; b != nullptr; b = b->m_base) {
    if (const Binding found = b->m_table.lookupAnyNamespace(name)) return found;
  }
  return binding::kNone;
}

Binding TraitsBindings::findBinding(const Multiname& name) const {
  if (name.isNsset()) return lookupBindingInSet(name.getName(), name.getNsset());
  const Namespace* ns = name.getNamespace(0);
  return ns != nullptr ? lookupBinding(name.getName(), ns) : Binding(binding::kNone);
}

// Names with a part supplied at run time, attribute names and incomplete names give no binding
// here. declarer is null whenever the result is none.
Binding TraitsBindings::lookupBindingAndDeclarer(const Multiname& name, Traits*& declarer) const {
  declarer = nullptr;
  if (name.isAttr() || name.isRtname() || name.isRtns() || name.getName() == nullptr || name.namespaceCount() == 0)
    return binding::kNone;
  for (const TraitsBindings* b = this; b != nullptr; b = b->m_base) {
    Namespace* found = nullptr;
    const Binding hit = b->m_table.lookupMultiname(name, found);
    if (hit == binding::kNone) continue;
    Traits* owner = b->m_owner;
    // A protected name is declared by the first base that bound it.
    while (found != nullptr && found == owner->protectedNamespace() && owner->base() != nullptr) {
      // copyProtectedAliases files inherited protected names again under the derived type's own
      // namespace, so a hit may be an alias. While the base binds the name to the same value, it
      // is the same slot or dispatch id and the search moves up. If A declares protected x and C
      // extends B extends A, a hit in C's table steps to B and then to A. An override that keeps
      // its dispatch id is passed over in the same way.
      Traits* up = owner->base();
      Namespace* upProtected = up->protectedNamespace();
      if (upProtected == nullptr) break;
      TraitsBindings* upBindings = up->getTraitsBindings();
      if (upBindings->lookupBinding(name.getName(), upProtected) != hit) break;
      owner = up;
      found = upProtected;
    }
    declarer = owner;
    return hit;
  }
  return binding::kNone;
}

// ---- TraitsMetadata ----

std::uint32_t TraitsMetadata::getSlotMetadataPosition(std::uint32_t slot, PoolObject*& pool) const {
  // Slot counts include inherited slots, so they don't grow towards the root: once the slot is
  // outside a table's count, no base further up can hold it. pool is written only on success,
  // because a position has a meaning only within the code of the pool that declared it.
  for (const TraitsMetadata* m = this; m != nullptr && slot < m->m_slotCount; m = m->m_base) {
    if (const std::uint32_t pos = m->positions()[slot]) {
      pool = m->m_pool;
      return pos;
    }
  }
  return 0;
}

std::uint32_t TraitsMetadata::getMethodMetadataPosition(std::uint32_t id, PoolObject*& pool) const {
  for (const TraitsMetadata* m = this; m != nullptr && id < m->m_methodCount; m = m->m_base) {
    // Method positions follow the slot positions in one array, so the offset must use the count of
    // the table being read. With 3 slots, dispatch id 2 is read from entry 5.
    if (const std::uint32_t pos = m->positions()[m->m_slotCount + id]) {
      pool = m->m_pool;
      return pos;
    }
  }
  return 0;
}

// ---- building (Traits) ----

class TraitsBindingsBuilder {
 public:
  TraitsBindingsBuilder(Traits* traits, Toplevel* toplevel, SlotCodeBuffer* code, bool buildTypes)
      : t_(traits),
        core_(traits->core()),
        pool_(traits->pool()),
        toplevel_(toplevel),
        code_(code),
        types_(buildTypes || toplevel != nullptr || traits->isResolved()),
        verbose_(traits->pool() != nullptr && (traits->pool()->verboseFlags() & DudCore::kVerboseTraits) != 0) {}

  TraitsBindings* build();

 private:
  // A catch scope's position points to a type index and not to a trait list, so reading it as a
  // list would misinterpret the block. Types without a pool have no code to read at all.
  [[nodiscard]] bool hasTraitList() const {
    switch (t_->posType()) {
      case TraitsPosType::Catch:
      case TraitsPosType::NullOrVoid:
      case TraitsPosType::Parameterized:
        return false;
      default:
        return pool_ != nullptr && t_->traitsPos() != 0;
    }
  }
  void copyProtectedAliases(MultinameHashtable& table);
  void bindTraitList(MultinameHashtable& table);
  Binding inheritedBinding(const BoundTrait& bt, std::uint32_t traitKind, const Multiname& qname);
  std::uint32_t layOutSlots(TraitsBindings* b);
  void bindInterfaceNames(TraitsBindings* b);
  TraitsBindings* buildCatch(MultinameHashtable& table);
  // An index past the pool's classes gives null instead of failing. layOutSlots still stores a
  // class trait as an object pointer, whatever type comes back.
  [[nodiscard]] Traits* slotTypeOf(const TraitEntry& e) {
    if (e.kind == TraitEntry::kClass)
      return e.classIndex < pool_->classes.length() ? pool_->classes.get(e.classIndex) : nullptr;
    return pool_->resolveTypeName(e.typeIndex, toplevel_);
  }
  [[noreturn]] void verifyError(std::int32_t id, String* a = nullptr, String* b = nullptr) {
    raiseError(core_, toplevel_, ErrorKind::VerifyError, id, a, b);
  }

  Traits* t_;
  DudCore* core_;
  PoolObject* pool_;
  Toplevel* toplevel_;
  SlotCodeBuffer* code_;
  bool types_;
  bool verbose_;
  TraitsBindings* base_ = nullptr;
  std::vector<BoundTrait> traits_;
  std::uint32_t traitCount_ = 0;
  std::uint32_t slotCount_ = 0;
  // Also the next free dispatch id: it starts at the base's count and grows as bindTraitList meets
  // new methods.
  std::uint32_t methodCount_ = 0;
  // Counts of this type's own 32-bit and double slots. Pointer-sized slots aren't counted;
  // layOutSlots derives them by subtraction.
  std::uint32_t c32_ = 0, c64_ = 0;
};

// Names are collected in a local table first, because the slot and method counts that size the
// final allocation are known only after the trait list has been read. The final record then adopts
// that table.
TraitsBindings* TraitsBindingsBuilder::build() {
  Vxgc::GC* gc = core_->getGC();
  PrintWriter& out = core_->console();
  if (verbose_) out.writeCString("Generate TraitsBindings for ").writeTraits(t_).writeChar('\n');
  const std::uint32_t exponent = t_->bindingsCapacityExponent();
  // A first build starts small and lets the table grow; later builds start at the capacity
  // recorded then, so an exponent of 5 gives 32 entries at once.
  MultinameHashtable table(gc, exponent == 0 ? 2 : 1u << exponent);
  TraitsBindings* b = nullptr;
  if (t_->posType() == TraitsPosType::Catch) {
    b = buildCatch(table);
  } else {
    if (Traits* base = t_->base()) {
      base_ = base->getTraitsBindings();
      // A typed table copies slot types, layouts and methods from its base, so an untyped base
      // table has to be rebuilt with types first. No code buffer is passed, so the base's default
      // values aren't added to this type's initializer code.
      if (types_ && !base_->typesValid()) base_ = base->makeBindings(toplevel_, nullptr, true);
    }
    // Must come before bindTraitList, which looks in this table for clashes and existing accessors
    // and so sees inherited protected names under this type's own namespace.
    copyProtectedAliases(table);
    slotCount_ = base_ != nullptr ? base_->slotCount() : 0;
    methodCount_ = base_ != nullptr ? base_->methodCount() : 0;
    if (hasTraitList()) bindTraitList(table);
    b = TraitsBindings::create(gc, t_, base_, slotCount_, methodCount_, types_);
    b->m_table.adopt(table);
    if (types_ && base_ != nullptr) {
      // Typed tables are flat: inherited entries are copied at the same indices, so access by
      // index needs no walk up the chain. This has to precede layOutSlots, which replaces the
      // methods that this type overrides.
      for (std::uint32_t i = 0; i < base_->slotCount(); ++i) b->setSlot(i, base_->slotType(i), base_->slotLayout(i));
      for (std::uint32_t i = 0; i < base_->methodCount(); ++i) b->setMethod(i, base_->method(i));
    }
    if (types_) b->m_slotAreaSize = layOutSlots(b) + (base_ != nullptr ? base_->slotAreaSize() : 0);
    // Runs after the class's own names are bound, since it only points interface names at bindings
    // that already exist. Interfaces the base already has were handled in the base's table.
    if (!t_->isInterface() && (t_->flags() & Traits::kOwnInterfaces) != 0) bindInterfaceNames(b);
  }
  b->m_slotAreaSize = alignSlotArea(b->m_slotAreaSize);
  if (exponent == 0) {
    // Measured after the interface names went in, as they may have enlarged the table. The result
    // is the smallest exponent that covers the capacity, and at least 1: a capacity of 16 gives 4.
    const std::uint32_t capacity = b->m_table.capacity();
    std::uint8_t k = 1;
    if (capacity > 2) {
      k = 2;
      while ((1u << k) < capacity) ++k;
    }
    t_->setCapacityExponent(k);
  }
  if (verbose_) {
    out.writeTraits(t_).writeCString(" bindings\n");
    const MultinameHashtable& own = b->m_table;
    for (std::uint32_t i = 0; (i = own.next(i)) != 0;) {
      const MultinameHashtable::Entry& e = own.entryAt(i - 1);
      out.writeString(e.name).writeChar(':').writeUint(std::uint32_t(e.value)).writeChar('\n');
    }
    out.writeTraits(t_).writeCString(" end bindings \n");
  }
  // The type holds its table weakly, so the collector may reclaim it and getTraitsBindings then
  // builds another. Code must therefore not expect two calls to return the same table.
  t_->setBindingsRef(gc->getWeakRef(b));
  core_->bindingsCache()->add(b);
  return b;
}

// One level is enough: the base's table received the aliases of its own base when it was built.
// Without a protected namespace on both types there is nothing to translate.
void TraitsBindingsBuilder::copyProtectedAliases(MultinameHashtable& table) {
  Traits* base = t_->base();
  if (base_ == nullptr || base->protectedNamespace() == nullptr || t_->protectedNamespace() == nullptr) return;
  const MultinameHashtable& from = base_->table();
  // next() yields one-based positions and 0 at the end, hence the i - 1 in entryAt.
  for (std::uint32_t i = 0; (i = from.next(i)) != 0;) {
    const MultinameHashtable::Entry& e = from.entryAt(i - 1);
    if (e.ns == base->protectedNamespace()) table.put(e.name, t_->protectedNamespace(), e.value);
  }
}

void TraitsBindingsBuilder::bindTraitList(MultinameHashtable& table) {
  AbcCursor in(pool_->codeStart(), pool_->codeStart() + pool_->codeLength(), t_->traitsPos(), raiseCorruptBlock, core_);
  traitCount_ = in.readU30();
  const bool trusted = t_->slotIdsTrusted();
  const std::uint32_t baseSlots = slotCount_;
  // Holds the highest slot number given out so far. With 2 inherited slots and trusted ids 0, 5, 0
  // in a list of at least five traits, the numbers become 3, 5 and 6, and number 4 remains a gap
  // that layOutSlots fills. makeMetadataTable repeats this numbering, so a change here must be
  // made there too.
  std::uint32_t counter = slotCount_;
  traits_.reserve(traitCount_);
  for (std::uint32_t i = 0; i < traitCount_; ++i) {
    BoundTrait bt;
    bt.entry.read(in);
    const TraitEntry& e = bt.entry;
    Multiname qname;
    pool_->resolveQName(e.nameIndex, qname, toplevel_);
    bt.name = qname.getName();
    // Filed under its first namespace, versioned to the API of every namespace of the name.
    Namespace* ns = qname.getNamespace(0);
    std::uint32_t apiBits = 0;
    for (std::uint32_t j = 0; j < qname.namespaceCount(); ++j) apiBits |= qname.getNamespace(j)->apiBits();
    bt.ns = ns != nullptr ? core_->versionedNamespaceFor(ns, apiBits) : nullptr;
    // Raised even without a toplevel, unlike the checks below, because the trait can't be filed
    // without both a name and a namespace.
    if (bt.name == nullptr || bt.ns == nullptr) verifyError(1107);
    if (e.isSlotKind()) {
      // A declared id beyond the list is never used, with or without a toplevel.
      const bool declared = e.slotId != 0 && trusted && e.slotId <= traitCount_;
      if (toplevel_ != nullptr && e.slotId > traitCount_) verifyError(1107);
      std::uint32_t number;
      if (declared) {
        number = e.slotId;
        if (counter < number) counter = number;
      } else {
        number = ++counter;
      }
      bt.slotIndex = number - 1;
      if (toplevel_ != nullptr) {
        // A number taken from the counter lies past the inherited slots, but a declared one can
        // fall among them and would then redefine a base slot.
        if (bt.slotIndex < baseSlots)
          verifyError(1053, core_->multinameToString(&qname), t_->base() != nullptr ? t_->base()->name() : nullptr);
        if (table.get(bt.name, bt.ns) != 0) verifyError(1107);
        if (t_->isInterface()) verifyError(1057, t_->name());
      }
      const auto kind = e.kind == TraitEntry::kSlot ? binding::kVariable : binding::kConstant;
      table.put(bt.name, bt.ns, binding::make(bt.slotIndex, kind));
      if (types_) {
        bt.slotType = slotTypeOf(e);
        const SlotGroup group = e.kind == TraitEntry::kClass ? SlotGroup::Pointer : slotGroupOf(slotStorageOf(bt.slotType));
        if (group == SlotGroup::Word32) ++c32_;
        if (group == SlotGroup::Double) ++c64_;
      }
    } else if (e.kind == TraitEntry::kMethod) {
      // An override gets the inherited binding back and so keeps its dispatch id, which makes
      // layOutSlots replace the base's method at that index. A method with nothing to override
      // takes the next free id.
      Binding b = inheritedBinding(bt, binding::kMethod, qname);
      if (b == binding::kNone) {
        b = binding::make(methodCount_++, binding::kMethod);
      } else if (!binding::isMethod(b)) {
        if (toplevel_ != nullptr) verifyError(1107);
        b = binding::make(methodCount_++, binding::kMethod);
      }
      table.put(bt.name, bt.ns, b);
    } else if (e.kind == TraitEntry::kGetter || e.kind == TraitEntry::kSetter) {
      const auto kind = e.kind == TraitEntry::kGetter ? binding::kGetter : binding::kSetter;
      // This type's own table is asked first so that the second half of a pair joins the first.
      // With methodCount_ at 4, a getter takes id 4 and the count becomes 6; the setter then finds
      // it, and the binding becomes getter-and-setter, still with index 4.
      Binding b = table.get(bt.name, bt.ns);
      if (b == binding::kNone) b = inheritedBinding(bt, kind, qname);
      if (b == binding::kNone) {
        b = binding::make(methodCount_, kind);
        // Two ids are reserved even for a lone accessor: the getter sits at the index and the
        // setter at index + 1. A subclass can thus add the other half without renumbering.
        methodCount_ += 2;
      } else if (!binding::isAccessor(b)) {
        if (toplevel_ != nullptr) verifyError(1107);
        b = binding::make(methodCount_, kind);
        methodCount_ += 2;
      } else if (binding::kind(b) != kind) {
        b = binding::make(binding::index(b), binding::kGetterSetter);
      }
      table.put(bt.name, bt.ns, b);
    }
    traits_.push_back(bt);
  }
  // The highest number and not the number of slot traits, so gaps between declared ids are
  // included.
  slotCount_ = counter;
}

Binding TraitsBindingsBuilder::inheritedBinding(const BoundTrait& bt, std::uint32_t traitKind, const Multiname& qname) {
  Binding found = binding::kNone;
  if (base_ != nullptr) {
    const Namespace* ns = bt.ns;
    Traits* base = t_->base();
    // The base filed its protected names under its own protected namespace, so a lookup with this
    // type's namespace would miss them.
    if (ns == t_->protectedNamespace() && base->protectedNamespace() != nullptr) ns = base->protectedNamespace();
    found = base_->lookupBinding(bt.name, ns);
  }
  const OverrideRule rule = kOverrideRules[binding::kind(found)];
  const bool overrides = (bt.entry.kindByte & TraitEntry::kOverrideAttr) != 0;
  const bool allowed = (rule.allowed & bit(traitKind)) != 0;
  const bool needs = (rule.needsOverride & bit(traitKind)) != 0;
  // The attribute must be present exactly when it is needed. Marking a method as an override when
  // nothing is inherited fails just as leaving the mark off a real override does. Without a
  // toplevel a failure returns none, and the caller allots fresh ids.
  if (allowed && overrides == needs) return found;
  if (verbose_) {
    core_->console().writeCString("illegal override in ").writeTraits(t_).writeCString(": ").writeMultiname(qname);
    core_->console().writeChar('\n');
  }
  if (toplevel_ != nullptr) verifyError(1053, core_->multinameToString(&qname), t_->name());
  return binding::kNone;
}

std::uint32_t TraitsBindingsBuilder::layOutSlots(TraitsBindings* b) {
  std::uint32_t c32 = c32_, c64 = c64_;
  const std::uint32_t baseSlots = base_ != nullptr ? base_->slotCount() : 0;
  // Everything that is neither 32-bit nor double, including numbers that no trait declared. Five
  // own numbers with one int and one Number slot leave 3 pointer-sized slots.
  const std::uint32_t cp = (slotCount_ - baseSlots) - c32 - c64;
  std::uint32_t start = t_->sizeofInstance();
  Traits* base = t_->base();
  if (base != nullptr && c32 + cp + 2 * c64 != 0) {
    // With an equal native part the new slots continue where the base's end; if the base has a
    // dynamic-property table, they start at the offset of its word, not behind it. A different
    // native part moves the slots to this type's own offset. The base's sizes are read here, so
    // they must have been computed before.
    if (t_->sizeofInstance() == base->sizeofInstance())
      start = base->hashtableOffset() != 0 ? base->hashtableOffset() : base->totalSize();
    else
      start = t_->offsetofSlots();
  }
  assert((start % kSlotAreaAlignment == 0 || cp + c64 == 0) && "pointer and double slots start aligned");
  const SlotAreaPlan plan = planSlotArea(c32, cp, c64);
  std::uint32_t word32 = start + plan.word32, pointer = start + plan.pointer, doubles = start + plan.doubles;
  for (const BoundTrait& bt : traits_) {
    const TraitEntry& e = bt.entry;
    if (e.isSlotKind()) {
      const SlotStorage storage = e.kind == TraitEntry::kClass ? SlotStorage::Object : slotStorageOf(bt.slotType);
      const SlotGroup group = slotGroupOf(storage);
      // A reference, so that the advance below moves the cursor of the slot's own group and leaves
      // the other two alone.
      std::uint32_t& cursor = group == SlotGroup::Word32 ? word32 : group == SlotGroup::Pointer ? pointer : doubles;
      b->setSlot(bt.slotIndex, bt.slotType, makeLayoutWord(storage, cursor));
      cursor += slotGroupSize(group);
      if (code_ != nullptr && e.kind != TraitEntry::kClass)
        t_->generateDefaultValueCode(e.valueIndex, bt.slotIndex, toplevel_, bt.slotType, e.valueKind, *code_);
    } else if (e.isMethodKind()) {
      const Binding bound = b->m_table.get(bt.name, bt.ns);
      // Without a toplevel a clash isn't raised, so a later slot trait may have taken over the
      // name. Such a binding holds a slot index, which must not be used as a dispatch id.
      if (!binding::isMethod(bound) && !binding::isAccessor(bound)) continue;
      const std::uint32_t id = binding::index(bound) + (e.kind == TraitEntry::kSetter ? 1 : 0);
      // When either index is out of range the entry keeps what it had: the inherited method, or
      // null for a new id.
      if (id < b->methodCount() && e.methodIndex < pool_->methods.length()) b->setMethod(id, pool_->methods.get(e.methodIndex));
    }
  }
  // Ids that no trait declared hold untyped values.
  for (std::uint32_t i = baseSlots; i < slotCount_; ++i) {
    if (isLaidOut(b->slotLayout(i))) continue;
    b->setSlot(i, nullptr, makeLayoutWord(SlotStorage::Atom, pointer));
    // These slots were counted in cp, so the plan already has room for them in the pointer group.
    pointer += 8;
    if (verbose_) {
      core_->console().writeCString("WARNING: slot ").writeUint(i + 1).writeCString(" on ").writeTraits(t_);
      core_->console().writeCString(" not defined by compiler.  Using *\n");
    }
  }
  return plan.size;
}

void TraitsBindingsBuilder::bindInterfaceNames(TraitsBindings* b) {
  Traits* base = t_->base();
  Namespace* publicNs = core_->versionedPublicNamespaces() != nullptr ? core_->getPublicNamespace(pool_->api())
                                                                     : core_->publicNamespace();
  // The secondary list may also hold deep base classes, so entries that aren't interfaces are
  // passed over.
  for (Traits* const* s = t_->secondarySupertypes(); *s != nullptr; ++s) {
    Traits* iface = *s;
    if (!iface->isInterface() || (base != nullptr && base->isSubtypeOf(iface))) continue;
    TraitsBindings* ib = iface->getTraitsBindings();
    const MultinameHashtable& table = ib->table();
    for (std::uint32_t i = 0; (i = table.next(i)) != 0;) {
      const MultinameHashtable::Entry& e = table.entryAt(i - 1);
      // If the interface's own namespace already leads to a fitting binding, it is kept. Otherwise
      // the class's public member of that name is bound under the interface's namespace as well,
      // with the same value, so both names reach one dispatch id. A missing or unfitting member is
      // left unbound and raises nothing here.
      if (compatibleKinds(b->lookupBinding(e.name, e.ns), e.value)) continue;
      const Binding v = b->lookupBinding(e.name, publicNs);
      if (compatibleKinds(v, e.value)) b->m_table.put(e.name, e.ns, v);
    }
  }
}

TraitsBindings* TraitsBindingsBuilder::buildCatch(MultinameHashtable& table) {
  // Position 0: no catch record describes the variable; it takes any value.
  Traits* type = nullptr;
  if (t_->position() != 0) {
    AbcCursor in(pool_->codeStart(), pool_->codeStart() + pool_->codeLength(), t_->position(), raiseCorruptBlock, core_);
    type = pool_->resolveTypeName(in.readU30(), toplevel_);
  }
  Namespace* ns = core_->versionedNamespaceFor(t_->ns(), t_->ns()->apiBits());
  table.put(t_->name(), ns, binding::make(0, binding::kVariable));
  // A catch scope has one slot, no methods and no base table, and its table is typed even if the
  // builder wasn't asked for types. The slot can be placed directly after the native part without
  // a layout plan.
  TraitsBindings* b = TraitsBindings::create(core_->getGC(), t_, nullptr, 1, 0, true);
  b->m_table.adopt(table);
  const SlotStorage storage = slotStorageOf(type);
  b->setSlot(0, type, makeLayoutWord(storage, t_->sizeofInstance()));
  b->m_slotAreaSize = slotGroupSize(slotGroupOf(storage));
  return b;
}

// A rebuild from here has no toplevel, so it is typed only if the type is already resolved.
// Callers that need slot types or layouts have to test typesValid().
TraitsBindings* Traits::getTraitsBindings() {
  if (auto* b = m_bindingsRef->get<TraitsBindings>()) return b;
  return makeBindings(nullptr, nullptr);
}

TraitsBindings* Traits::makeBindings(Toplevel* toplevel, SlotCodeBuffer* code, bool buildTypes) {
  return TraitsBindingsBuilder(this, toplevel, code, buildTypes).build();
}

bool Traits::slotIdsTrusted() {
  for (Traits* b = m_base; b != nullptr; b = b->m_base) {
    // Counts include inherited slots, so a base with none has no slots above it either and the
    // walk can stop. A base with slots from another pool makes the declared ids untrusted, and
    // bindTraitList then numbers every slot by its counter.
    if (b->getTraitsBindings()->slotCount() == 0) break;
    if (b->m_pool != m_pool) return false;
  }
  return true;
}

std::uint32_t Traits::getSlotOffsetByName(const VTable* vtable, const char* name) {
  Traits* t = vtable->traits();
  String* interned = t->m_core->internStringLatin1(name);
  TraitsBindings* b = t->getTraitsBindings();
  const Binding found = b->lookupBindingByName(interned);
  // An untyped table has no layout words to read, so 0 is also returned for a slot that exists but
  // hasn't been laid out.
  if (!binding::isSlot(found) || !b->typesValid()) return 0;
  return b->slotLayout(binding::index(found));
}

TraitsMetadata* Traits::getMetadataTable() {
  if (auto* m = m_metadataRef->get<TraitsMetadata>()) return m;
  return makeMetadataTable();
}

TraitsMetadata* Traits::makeMetadataTable() {
  DudCore* core = m_core;
  Vxgc::GC* gc = m_gc;
  const bool verbose = m_pool != nullptr && (m_pool->verboseFlags() & DudCore::kVerboseTraits) != 0;
  if (verbose) core->console().writeCString("Generate TraitsMetadata for ").writeTraits(this).writeChar('\n');
  // Supplies the counts that size the position array and the dispatch ids that method traits are
  // filed under, so it is needed before the list is read.
  TraitsBindings* b = getTraitsBindings();
  TraitsMetadata* base = m_base != nullptr ? m_base->getMetadataTable() : nullptr;
  // One 32-bit position for each slot and each dispatch id, inherited ones included. The zeroed
  // entries mean that this type has no metadata there, and lookups then go on to the base.
  const std::size_t extra = (std::size_t(b->slotCount()) + b->methodCount()) * sizeof(std::uint32_t);
  auto* m = new (gc, Vxgc::kAllocZeroed | Vxgc::kAllocScanned, extra)
      TraitsMetadata(base, m_pool, b->slotCount(), b->methodCount(), m_metadataPos);
  const std::uint32_t pos = traitsPos();
  const bool hasList = m_pool != nullptr && pos != 0 && m_posType != TraitsPosType::Catch &&
                       m_posType != TraitsPosType::NullOrVoid && m_posType != TraitsPosType::Parameterized;
  if (hasList) {
    AbcCursor in(m_pool->codeStart(), m_pool->codeStart() + m_pool->codeLength(), pos, raiseCorruptBlock, core);
    const std::uint32_t count = in.readU30();
    const bool trusted = slotIdsTrusted();
    std::uint32_t counter = base != nullptr ? m_base->getTraitsBindings()->slotCount() : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      TraitEntry e;
      e.read(in);
      if (e.isSlotKind()) {
        std::uint32_t number;
        if (e.slotId != 0 && trusted && e.slotId <= count) {
          number = e.slotId;
          if (counter < number) counter = number;
        } else {
          number = ++counter;
        }
        if (e.metadataPos != 0 && number - 1 < m->m_slotCount) m->positions()[number - 1] = e.metadataPos;
      } else if (e.isMethodKind() && e.metadataPos != 0) {
        Multiname qname;
        m_pool->resolveQName(e.nameIndex, qname, nullptr);
        Namespace* ns = qname.getNamespace(0);
        std::uint32_t apiBits = 0;
        for (std::uint32_t j = 0; j < qname.namespaceCount(); ++j) apiBits |= qname.getNamespace(j)->apiBits();
        if (ns == nullptr) continue;
        // The versioned namespace must be derived exactly as in bindTraitList, or the name won't
        // be found and its metadata would be dropped silently.
        const Binding bound = b->table().get(qname.getName(), core->versionedNamespaceFor(ns, apiBits));
        if (!binding::isMethod(bound) && !binding::isAccessor(bound)) continue;
        const std::uint32_t id = binding::index(bound) + (e.kind == TraitEntry::kSetter ? 1 : 0);
        if (id < m->m_methodCount) m->positions()[m->m_slotCount + id] = e.metadataPos;
      }
    }
  }
  setMetadataRef(gc->getWeakRef(m));
  core->metadataCache()->add(m);
  return m;
}

}  // namespace zemplar
