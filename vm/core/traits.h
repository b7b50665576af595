// vm/core/traits.h: zemplar::Traits, the VM's description of one type: the
// instances of a class, a class object, a script's global object, a method's
// activation, a catch scope, an interface, a run-time made Vector type, and
// the pseudo-types null and void. It records the type's identity, its place
// in the hierarchy (a display of up to eight primary supertypes, root first,
// plus a null-terminated list of secondary supertypes: deeper bases and
// interfaces), the layout of its instances and the weak references to its
// lazily built binding and metadata tables (traits_bindings.h).
//
// Invariant: the word selected by a type's supertype selector holds the type
// itself in the record of every subtype whose chain fits the display, so the
// subtype test costs one load and one compare for class chains up to eight
// levels; interfaces and deeper types fall back to the secondary list behind
// a one-entry hit cache and a one-entry miss cache. Resolution
// (traits_resolution.cpp) computes sizes once; bindings come and go.
//
// Kept cheap to include: no collector headers; records come from
// createTraits (collected) or, for tests of the type relation, from the
// standalone constructor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/core/NativeTables.h"

namespace Vxgc {
class GC;
class GCWeakRef;
}  // namespace Vxgc

namespace zemplar {

class DudCore;
class MethodInfo;
class Namespace;
class PoolObject;
class ScopeTypeChain;
class ScriptObject;
class String;
class Toplevel;
class TraitsBindings;
class TraitsMetadata;
class VTable;
struct SlotCodeBuffer;  // traits_bindings.h
struct TraitsWorkList;  // traits_bindings.h

// Where a traits' trait list lies: the kind of object it describes.
enum class TraitsPosType : std::uint8_t {
  Instance = 0,
  Class = 1,
  Script = 2,
  Catch = 3,
  Activation = 4,
  NullOrVoid = 5,
  Parameterized = 6,
  Interface = 7,
};

// Builtin type ids, in the order of the core's builtin type table; None for
// every other type.
enum class BuiltinType : std::uint8_t {
  None = 0,
  Array = 1,
  Boolean = 2,
  Class = 3,
  Date = 4,
  Error = 5,
  Function = 6,
  Int = 7,
  Math = 8,
  MethodClosure = 9,
  Namespace = 10,
  Null = 11,
  Number = 12,
  Object = 13,
  QName = 14,
  RegExp = 15,
  String = 16,
  Uint = 17,
  Vector = 18,
  VectorDouble = 19,
  VectorInt = 20,
  VectorObject = 21,
  VectorUint = 22,
  Void = 23,
  XMLList = 24,
  XML = 25,
};
constexpr std::uint32_t kBuiltinTypeCount = 26;

[[nodiscard]] constexpr std::uint32_t builtinTypeBit(BuiltinType t) { return 1u << std::uint32_t(t); }

class Traits {
 public:
  // Flags byte.
  static constexpr std::uint8_t kDynamic = 0x01;        // instances carry dynamic properties
  static constexpr std::uint8_t kResolved = 0x02;       // resolveSignatures ran (traits_resolution.cpp)
  static constexpr std::uint8_t kFinal = 0x04;          // no type may extend it
  static constexpr std::uint8_t kVerified = 0x08;       // set by the verifier
  static constexpr std::uint8_t kDictionary = 0x10;     // the table word points to a HeapHashtable
  static constexpr std::uint8_t kBuiltinPool = 0x20;    // defined by the builtin block
  static constexpr std::uint8_t kOwnInterfaces = 0x40;  // adds interfaces of its own
  static constexpr std::uint32_t kPrimaryDepth = 8;
  // The miss cache keeps its type with the top bit flipped, so no scan takes
  // it for a reference; this word means "none".
  static constexpr std::uintptr_t kMissFlip = std::uintptr_t(1) << (8 * sizeof(void*) - 1);

  // A type for tests of the type relation and value conversions: not on a
  // collector, no pool. secondaryTypes: a null-terminated list of further
  // supertypes (bases beyond the display and interfaces), or null.
  Traits(BuiltinType type, Traits* base, std::uint8_t flags = 0, Traits* const* secondaryTypes = nullptr,
         TraitsPosType posType = TraitsPosType::Instance);
  Traits(const Traits&) = delete;
  Traits& operator=(const Traits&) = delete;

  // A type of a loaded block (or made by the system), on the core's
  // collector. position: the instance record for instance and interface
  // kinds (its interfaces are read from there), else where the trait list
  // starts (0 for none).
  [[nodiscard]] static Traits* createTraits(DudCore* core, PoolObject* pool, Traits* base,
                                            std::uint16_t sizeofInstance, std::uint16_t offsetofSlots,
                                            std::uint32_t position, TraitsPosType posType);
  // The class traits of a run-time made type (Vector.<T>).
  [[nodiscard]] static Traits* newParameterizedClassTraits(Traits* templateClass, String* name, Namespace* ns,
                                                           Traits* base);
  // The resolved one-variable type of a catch block; position: the catch
  // record's type index.
  [[nodiscard]] static Traits* createCatchTraits(DudCore* core, Toplevel* toplevel, PoolObject* pool,
                                                 std::uint32_t position, String* name, Namespace* ns);
  // A zeroed, collected array of n + 1 traits pointers (n entries and the
  // terminating null).
  [[nodiscard]] static Traits** allocTypeList(Vxgc::GC* gc, std::uint32_t n);

  // ---- the type relation ----
  // This type is t or one of its subtypes. t must not be null (the any type
  // accepts everything; callers test for it).
  [[nodiscard]] bool isSubtypeOf(const Traits* t) const;
  // The scan of the secondary list, updating the caches.
  [[nodiscard]] bool isSubtypeOfSecondary(const Traits* t) const;
  // The word isSubtypeOf's first test reads for a type of this selector
  // (supertypeSelector): that type when it is known to be a supertype.
  [[nodiscard]] const Traits* selectedSupertype(std::uint8_t selector) const;
  // Two types (null: *) that share a machine representation.
  [[nodiscard]] static bool isRepresentationCompatible(const Traits* a, const Traits* b);
  // Boolean, int, Number, Object, uint or void (false for *).
  [[nodiscard]] static bool isMachineType(const Traits* t);

  // ---- identity ----
  [[nodiscard]] DudCore* core() const { return m_core; }
  [[nodiscard]] PoolObject* pool() const { return m_pool; }
  [[nodiscard]] BuiltinType builtinType() const { return m_builtinType; }
  void setBuiltinType(BuiltinType type) { m_builtinType = type; }
  [[nodiscard]] TraitsPosType posType() const { return m_posType; }
  [[nodiscard]] bool isInterface() const { return m_posType == TraitsPosType::Interface; }
  [[nodiscard]] std::uint8_t flags() const { return m_flags; }
  void setFlag(std::uint8_t flag, bool on) { m_flags = on ? std::uint8_t(m_flags | flag) : std::uint8_t(m_flags & ~flag); }
  [[nodiscard]] bool isDynamic() const { return (m_flags & kDynamic) != 0; }
  [[nodiscard]] bool isFinal() const { return (m_flags & kFinal) != 0; }
  [[nodiscard]] bool isResolved() const { return (m_flags & kResolved) != 0; }
  [[nodiscard]] bool isDictionary() const { return (m_flags & kDictionary) != 0; }
  [[nodiscard]] Traits* base() const { return m_base; }
  [[nodiscard]] Namespace* ns() const { return m_ns; }
  [[nodiscard]] String* name() const { return m_name; }
  [[nodiscard]] Namespace* protectedNamespace() const { return m_protectedNs; }
  void setName(Namespace* ns, String* name);
  void setProtectedNamespace(Namespace* ns);
  // Start of the record the type was read from (see createTraits); 0 for
  // types the system made.
  [[nodiscard]] std::uint32_t position() const { return m_position; }
  // Where the trait list starts (instance kinds skip the record's header);
  // 0 when the type has none.
  [[nodiscard]] std::uint32_t traitsPos() const;
  [[nodiscard]] std::uint32_t metadataPos() const { return m_metadataPos; }
  void setMetadataPos(std::uint32_t pos) { m_metadataPos = pos; }
  [[nodiscard]] MethodInfo* init() const { return m_init; }
  void setInit(MethodInfo* init);
  // The instance traits of a class traits; null otherwise.
  [[nodiscard]] Traits* itraits() const { return m_itraits; }
  void setItraits(Traits* itraits);
  // The initialiser of the script a script traits belongs to.
  [[nodiscard]] MethodInfo* owningScript() const { return m_owningScript; }
  void setOwningScript(MethodInfo* script);
  [[nodiscard]] NativeClassFactory creator() const { return m_creator; }
  void setCreator(NativeClassFactory creator) { m_creator = creator; }
  // The scope shape recorded when the first vtable of the type was linked.
  [[nodiscard]] ScopeTypeChain* declaringScope() const { return m_declaringScope; }
  void setDeclaringScope(ScopeTypeChain* scope);

  // ---- instance layout (final once resolved) ----
  [[nodiscard]] std::uint16_t sizeofInstance() const { return m_sizeofInstance; }
  [[nodiscard]] std::uint16_t offsetofSlots() const { return m_offsetofSlots; }
  // Offset of the dynamic-property table; 0 when instances have none.
  [[nodiscard]] std::uint32_t hashtableOffset() const { return m_hashtableOffset; }
  [[nodiscard]] std::uint32_t totalSize() const { return m_totalSize; }
  // Bytes an instance takes beyond its native part.
  [[nodiscard]] std::uint32_t extraSize() const { return m_totalSize - m_sizeofInstance; }
  // The slot reference map (see traits_resolution.cpp): bit 0 set, the word
  // is the bitmap; else it points to an array of 32-bit bitmap words.
  [[nodiscard]] std::uintptr_t slotReferenceMap() const { return m_slotRefMap; }

  // ---- names for messages and diagnostics ----
  // The qualified name without a trailing "$" (interned, cached).
  [[nodiscard]] String* displayName();
  // The qualified name; non-public namespaces shown only when asked. A type
  // without a name gives "Traits@" and the type's number (never its address).
  [[nodiscard]] String* diagnosticText(DudCore* core, bool showNonPublic);
  // The text of the type in messages (writeTraits): diagnosticText without
  // non-public namespaces.
  [[nodiscard]] String* format(DudCore* core) { return diagnosticText(core, false); }

  // ---- instances ----
  // Releases the counted slot values and the dynamic table of an instance
  // and clears it (all but the object header); the script-object destructor
  // calls it.
  void clearInstance(ScriptObject* object) const;
  // Installs the compiled activation initialisers of the type's methods and
  // resolves their activations.
  void resolveActivations(Toplevel* toplevel);

  // ---- bindings and metadata (traits_bindings.cpp) ----
  [[nodiscard]] TraitsBindings* getTraitsBindings();
  // Builds a new table. With a toplevel the checks raise errors; types and
  // slot layouts are built with a toplevel, for resolved types and during
  // resolution. code: where slot default code goes (resolution), or null.
  TraitsBindings* makeBindings(Toplevel* toplevel, SlotCodeBuffer* code, bool buildTypes = false);
  [[nodiscard]] TraitsMetadata* getMetadataTable();
  TraitsMetadata* makeMetadataTable();
  [[nodiscard]] bool slotIdsTrusted();
  // The layout word (storage + 2 * offset) of a named slot of the vtable's
  // traits; 0 when the name is no slot of that type.
  [[nodiscard]] static std::uint32_t getSlotOffsetByName(const VTable* vtable, const char* name);
  // Position of an instance record's trait list (just past the initializer
  // index that follows the header at `position`).
  [[nodiscard]] std::uint32_t skipInstanceHeader(std::uint32_t position) const;
  // Base-2 exponent of the capacity the last built table needed (0: never built).
  [[nodiscard]] std::uint8_t bindingsCapacityExponent() const { return m_capacityExponent; }

  // ---- resolution (traits_resolution.cpp) ----
  // Resolves the type and its unresolved supertypes, supertypes first; no
  // effect on a resolved type.
  void resolveSignatures(Toplevel* toplevel);
  void resolveSelf(Toplevel* toplevel);
  // Inserts this type before the first element of `list` that is a subtype
  // of it, else appends it.
  void insertBeforeSubtypes(TraitsWorkList& list);
  // Appends the code that stores slot slotIndex's default value into the
  // receiver, unless the value is the slot's zero state.
  void generateDefaultValueCode(std::uint32_t valueIndex, std::uint32_t slotIndex, Toplevel* toplevel,
                                Traits* slotType, std::uint8_t valueKind, SlotCodeBuffer& code);
  // Prepends the slot default code to the initializer (making one when the
  // type has none); nothing when the code is empty.
  void generateInitializerBody(Toplevel* toplevel, SlotCodeBuffer& code);
  // The overriding method's signature matches the virtual method's; writes
  // the mismatch to the console when not.
  [[nodiscard]] static bool checkOverrideSignatures(TraitsBindings* bindings, DudCore* core, MethodInfo* virt,
                                                    MethodInfo* over);
  [[nodiscard]] static bool checkInterfaceSignatures(TraitsBindings* bindings, DudCore* core);
  // The primary supertype display and the secondary list, for tests and
  // diagnostics.
  [[nodiscard]] Traits* primarySupertype(std::uint32_t i) const { return m_primary[i]; }
  [[nodiscard]] Traits* const* secondarySupertypes() const { return m_secondary; }
  // The selector: the byte offset in a subtype's record of the word that
  // holds this type.
  [[nodiscard]] std::uint8_t supertypeSelector() const { return m_selector; }
  [[nodiscard]] bool selectsHitCache() const;
  [[nodiscard]] const Traits* secondaryHitCache() const { return m_secondaryHit; }

 private:
  friend class TraitsBindings;
  friend class TraitsBindingsBuilder;
  friend struct TraitsLayoutAccess;
  Traits() = default;

  void initPrimarySupertypes();
  void initSecondarySupertypes();
  // The interfaces this type adds beyond its base's, read from the block.
  void collectAddedInterfaces(TraitsWorkList& out) const;
  // Appends the interface traits of s's instance record to `out`.
  void readInterfaces(const Traits* s, TraitsWorkList& out) const;
  template <typename T>
  void store(T** field, T* value);
  void storeMissCache(const Traits* t) const {
    m_secondaryMiss = reinterpret_cast<std::uintptr_t>(t) ^ kMissFlip;
  }
  void setSizes(std::uint32_t total, std::uint32_t hashtableOffset) {
    m_totalSize = total;
    m_hashtableOffset = hashtableOffset;
  }
  void setSlotReferenceMap(std::uintptr_t map);
  void setBindingsRef(Vxgc::GCWeakRef* ref);
  void setMetadataRef(Vxgc::GCWeakRef* ref);
  void setCapacityExponent(std::uint8_t e) { m_capacityExponent = e; }
  // resolveSelf's steps.
  void computeSizes(TraitsBindings* bindings);
  [[nodiscard]] bool checkSignatures(TraitsBindings* bindings);
  void buildSlotReferenceMap(TraitsBindings* bindings);

  // The words a selector may point at come first (offsets below 256).
  DudCore* m_core = nullptr;
  Traits* m_base = nullptr;
  mutable const Traits* m_secondaryHit = nullptr;
  mutable std::uintptr_t m_secondaryMiss = kMissFlip;
  Traits* m_primary[kPrimaryDepth] = {};
  Traits* const* m_secondary = nullptr;  // null-terminated, collected (or the caller's)
  Vxgc::GC* m_gc = nullptr;              // null for standalone records
  PoolObject* m_pool = nullptr;
  Traits* m_itraits = nullptr;
  Namespace* m_ns = nullptr;  // interned, or held by the pool
  String* m_name = nullptr;   // interned
  Namespace* m_protectedNs = nullptr;
  MethodInfo* m_init = nullptr;
  MethodInfo* m_owningScript = nullptr;
  NativeClassFactory m_creator = nullptr;
  ScopeTypeChain* m_declaringScope = nullptr;
  String* m_displayName = nullptr;  // interned
  Vxgc::GCWeakRef* m_bindingsRef = nullptr;
  Vxgc::GCWeakRef* m_metadataRef = nullptr;
  std::uintptr_t m_slotRefMap = 1;
  std::uint32_t m_position = 0;
  std::uint32_t m_metadataPos = 0;
  std::uint32_t m_hashtableOffset = 0;
  std::uint32_t m_totalSize = 0;
  std::uint32_t m_ownSlotCount = 0;  // slots stored after the native part (resolution)
  std::uint32_t m_number = 0;        // assigned when a nameless type is first shown
  std::uint16_t m_sizeofInstance = 0;
  std::uint16_t m_offsetofSlots = 0;
  BuiltinType m_builtinType = BuiltinType::None;
  TraitsPosType m_posType = TraitsPosType::Instance;
  std::uint8_t m_capacityExponent = 0;
  std::uint8_t m_selector = 0;
  std::uint8_t m_flags = 0;
};

// Selector values: the byte offsets of the hit cache and of primary entry i.
struct TraitsLayoutAccess {
  static constexpr std::size_t kHitCache = offsetof(Traits, m_secondaryHit);
  static constexpr std::size_t kPrimary = offsetof(Traits, m_primary);
};
static_assert(TraitsLayoutAccess::kPrimary + 8 * sizeof(Traits*) < 256, "selectors fit a byte");

inline bool Traits::selectsHitCache() const { return m_selector == TraitsLayoutAccess::kHitCache; }

inline const Traits* Traits::selectedSupertype(std::uint8_t selector) const {
  return *reinterpret_cast<const Traits* const*>(reinterpret_cast<const char*>(this) + selector);
}
// No selector is 0 (the words it names lie past the start of the record).
static_assert(TraitsLayoutAccess::kHitCache > 0 && TraitsLayoutAccess::kPrimary > 0);

inline bool Traits::isSubtypeOf(const Traits* t) const {
  const auto* word = reinterpret_cast<const Traits* const*>(reinterpret_cast<const char*>(this) + t->m_selector);
  if (*word == t) return true;
  if (!t->selectsHitCache()) return false;
  if (m_secondaryMiss == (reinterpret_cast<std::uintptr_t>(t) ^ kMissFlip)) return false;
  if (this == t) return true;
  return isSubtypeOfSecondary(t);
}

}  // namespace zemplar
