// older/object/script_object.h: ScriptObject, an object of the older script
// model (ActionScript 1 and 2): its table of named slots, its prototype, its
// event-handler bits, its watch table and the stand-ins the player core's
// calls still need (super forwarding, script-defined functions, array
// length). Slots live in one collected array: the used ones at or before
// m_count, with holes left by deletion; a one-entry cache and, from the ninth
// slot on, a hash index (slot_index.h) find them. Names compare under the
// exact or the case-insensitive rule (name_rules.h). ThreadScriptObject is a
// timeline's object. The player core reaches these through ScriptObjectBase;
// the extension record is the base's.
#pragma once

#include <cstdint>
#include <vector>

#include "older/object/slot_index.h"
#include "player/core/player_script_core.h"
#include "player/core/script_object_base.h"

class ScriptThread;
class ScriptWatchHashTable;
class ScopeChain;
struct WatchRecord;

// A slot with these attribute bits is hidden from code of that SWF version
// (any version bit hides it from 5 and older; 6 to 9 each test one bit; 10
// and later see every slot).
[[nodiscard]] bool slotHiddenFromVersion(std::uint16_t flags, std::int32_t version);
// The event bit a property name gives (a name whose folded twin is a
// handler name's), -1 for other names.
[[nodiscard]] std::int32_t olderEventFlagIndex(StringRep16* name, StringRep16Host& host);
// The element index an element name stands for (canonical decimal digits:
// "0", "17", not "017" or "-1"), -1 for other names.
[[nodiscard]] std::int64_t elementIndexOfName(StringRep16* name);

// The slot array: a collected block of slots. It has no destructor: its
// object releases the counted values when it dies (the collector may run the
// object's destructor after the array is out of use, never after it is
// freed).
class alignas(alignof(ScriptSlot)) ScriptSlotTable : public Vxgc::GCObject {
 public:
  explicit ScriptSlotTable(std::int32_t capacity);
  // Capacities that do not fit the collector's 32-bit sizes abort as too large.
  [[nodiscard]] static ScriptSlotTable* make(Vxgc::GC* gc, std::uint32_t capacity);

  std::int32_t m_capacity;
  [[nodiscard]] ScriptSlot* slots() { return reinterpret_cast<ScriptSlot*>(this + 1); }
};

class ScriptObject : public ScriptObjectBase {
 public:
  static constexpr std::uint32_t kMinCapacity = 4;
  // Objects this large get their index at construction.
  static constexpr std::uint32_t kIndexedCapacity = 8;
  // The index made when the ninth slot arrives.
  static constexpr std::uint32_t kFirstIndexCapacity = 16;
  // m_objFlags.
  static constexpr std::uint8_t kHasAccessors = 0x01;
  static constexpr std::uint8_t kNativeAccessorsInstalled = 0x02;
  static constexpr std::uint8_t kResolveIsObject = 0x04;

  // capacity is a hint (at least 4 slots are made).
  ScriptObject(PlayerScriptCore* player, ScriptObjectBase* prototype, std::uint32_t capacity = 0);
  ~ScriptObject() override;

  // ---- ScriptObjectBase ----
  // The own slot under the rule; null when absent or the running code may
  // not read the object. Never updates the cache.
  // Inline: the hot path of every member access.
  ScriptSlot* findSlot(const ScriptAtom& name, bool caseSensitive) final {
    if (!mayRead()) return nullptr;
    StringRep16* n = olderNames::namePointer(name);
    return n != nullptr ? findOwn(n, caseSensitive) : nullptr;
  }
  // The "__proto__" slot's object when there is such a slot (null when it
  // holds no object or is hidden from the running version); without the
  // slot, the prototype the object was made with or last given.
  ScriptObjectBase* getPrototypeObject() override;
  // setMemberSlot's answer as a boolean. Inline and final: the common
  // assignment (an existing own plain slot, see plainSlotFor) is settled at
  // the call site; every other goes out of line (member_assignment.cpp). A
  // timeline's object notes the variable for its bound text fields after
  // either.
  bool setMember(const ScriptAtom& name, const ScriptAtom& value, std::uint32_t attributes) final {
    ScriptSlot* slot = plainSlotFor(name, value);
    if (slot == nullptr) return assignMemberAnswer(name, value, std::uint16_t(attributes));
    if (!assignPlainSlot(slot, name, value)) return storeCountedAndNote(slot, name, value);
    return true;
  }
  void appendElement(const ScriptAtom& value) override { appendElement(value, 0); }
  // Clears the slot, leaving a hole; false when absent, protected or not
  // accessible (element_operations.cpp).
  bool deleteMember(const ScriptAtom& name) override;
  void setAccessor(const ScriptAtom& name, const ScriptAtom& getter, const ScriptAtom& setter,
                   std::uint32_t attributes) override;
  ScriptObjectBase* forwardingObject() override { return m_forward.get().referencedObject(); }
  const ScriptFunctionDefinition* functionDefinition() const override {
    return m_hasDefinition ? &m_definition : nullptr;
  }
  ScriptAtom functionScope() const override { return m_scope.get(); }
  // Positions 0 .. m_count-1; a hole answers null.
  std::int32_t ownSlotCount() const override { return m_count; }
  ScriptSlot* ownSlotAt(std::int32_t index) override;

  // ---- lookups ----
  // The rule in force for the running code: true selects the exact rule.
  [[nodiscard]] bool caseSensitiveRule() const;
  [[nodiscard]] ScriptSlot* findSlot(const ScriptAtom& name) { return findSlot(name, caseSensitiveRule()); }
  ScriptSlot* findSlotByName(const char* name);
  ScriptSlot* findSlotByNameIgnoringCase(const char* name);
  ScriptSlot* findResolveSlot();
  // The member setter's search: exact rule, no access check; a hit is cached.
  ScriptSlot* findSlotAndCache(const ScriptAtom& name);
  // "length": an integer as it is, a number or other value through ToUint32.
  [[nodiscard]] std::int32_t getLength();
  // The element's value, borrowed; out unchanged when 0 <= index < length
  // fails or the element is absent.
  void getElement(std::int32_t index, ScriptAtom& out);

  // ---- storage ----
  // Takes a slot at m_count for a name known to be absent, compacting or
  // growing the array first when it is full. Pointers to slots taken before
  // may be stale afterwards.
  ScriptSlot* addSlot(const ScriptAtom& name, std::uint16_t flags);
  // A member to add in bulk: its element index and value.
  struct ElementValue {
    std::int32_t index;
    ScriptAtom value;
  };
  // Deletes the members at the given slot positions (used slots) and adds a
  // member with attributes 0 for each element, in the list's order, at the
  // end of the member order: what deleting and adding them one at a time
  // leaves, with the slot array compacted or grown once and the index
  // rebuilt once. The elements' names must be absent once the members at
  // the positions are gone. The object must have its index.
  void replaceElementMembers(const std::vector<std::int32_t>& positions, const std::vector<ElementValue>& elements);
  // Stores a slot's name (the slot array is the barrier's container).
  void setSlotName(ScriptSlot* slot, const ScriptAtom& name);
  // Releases the value and the name of the slot (a hole remains).
  void clearSlot(ScriptSlot* slot);
  // Empties the object in place (a movie reset): slots, prototype, watch
  // table, the extension's value record and links, event bits.
  void clear();
  [[nodiscard]] ScriptSlot* slotArray() { return m_slots.get()->slots(); }
  [[nodiscard]] std::int32_t capacity() const { return m_capacity; }
  [[nodiscard]] std::int32_t slotCount() const { return m_count; }
  [[nodiscard]] ScriptVarIndexNameHashTable* slotIndex() const { return m_index.get(); }
  [[nodiscard]] ScriptSlot* lastSlot() const { return m_lastSlot; }
  // The slot array's identity (compared to notice that it moved).
  [[nodiscard]] const ScriptSlotTable* slotTable() const { return m_slots.get(); }

  // ---- member assignment (member_assignment.cpp) ----
  // Flag bits that act on the assignment itself.
  static constexpr std::uint16_t kIgnoreReadOnly = 0x40;  // never stored in a slot
  static constexpr std::uint16_t kNoInheritedSetter = 0x200;
  // The only writer of slots: read-only and version rules, inherited
  // setters, watches, array lengths, event bits, the prototype and
  // "__resolve" links. The slot that holds the value (or whose inherited
  // setter ran), null when refused or when the slot or the timeline went
  // away while a callback ran.
  ScriptSlot* setMemberSlot(const ScriptAtom& name, const ScriptAtom& value, std::uint16_t flags);
  bool setMemberByName(const char* name, const ScriptAtom& value, std::uint32_t attributes);
  bool setBoolMember(const char* name, bool value);
  bool setNumberMember(const char* name, double value);
  bool setStringMember(const ScriptAtom& name, const char* text);
  bool setStringMemberByName(const char* name, const char* value);
  bool setProto(const ScriptAtom& value, std::uint8_t flags);
  // Stores into the slot keeping the text-field binding its value carries.
  void storeValue(ScriptSlot* slot, const ScriptAtom& value);

  // ---- deletion and elements (element_operations.cpp) ----
  // "length" becomes n; an array loses its elements from max(n, 0) on.
  // Without a "length" slot nothing happens unless create.
  void setLength(std::int32_t n, bool create);
  void setElement(std::int32_t index, const ScriptAtom& value);
  void appendElement(const ScriptAtom& value, std::uint16_t flags);
  void popElement(ScriptAtom& out);
  void moveElement(std::int32_t from, std::int32_t to);
  void shiftElements(std::int32_t n);
  // Deletes an element; members of a shared object's data (a shared-object
  // link, or kind 20 when kindCounts) go through the shared-object code.
  bool deleteElement(const ScriptAtom& name, bool kindCounts);

  // ---- getter/setter properties (accessor_properties.cpp) ----
  // The getter must be callable; the setter null or callable.
  bool addProperty(const ScriptAtom& name, const ScriptAtom& getter, const ScriptAtom& setter, std::uint16_t flags);
  bool addNativeProperty(const ScriptAtom& name, ScriptNativeHandler handler, std::int32_t getterData,
                         std::int32_t setterData, std::uint16_t flags);
  bool addNativePropertyByName(const char* name, ScriptNativeHandler handler, std::int32_t getterData,
                               std::int32_t setterData, std::uint16_t flags);
  // Names: NUL-ended names, the list ended by an empty one. The k-th name
  // becomes a native property of this object served by the handler with
  // getter data first + 2k and setter data first + 2k + 1.
  void addNativeProperties(const char* names, ScriptNativeHandler handler, std::int32_t first);
  // The same pairs installed on the prototype once; false when there is no
  // prototype or it already has them.
  bool installNativeAccessors(const char* names, ScriptNativeHandler handler, std::int32_t first);
  // "arguments" of an activation object: the player's two accessors.
  bool addArgumentsProperty();

  // ---- the model's own side ----
  void setPrototype(const ScriptAtom& prototype);
  void setForwarding(ScriptObjectBase* target);
  void setFunctionDefinition(const ScriptFunctionDefinition& definition, const ScriptAtom& scope);
  void setResolveFunction(bool on) { m_hasResolve = on; }

  // ---- watches (watch_records.cpp) ----
  // False (and no table made) for a name that is not a non-empty interned
  // string or a callback that is not callable.
  bool watch(const ScriptAtom& name, const ScriptAtom& callback, const ScriptAtom& userData, bool caseSensitive);
  // False without a record, or when the name has a getter (the watch stays).
  bool unwatch(const ScriptAtom& name);
  // A deleted property loses its accessors; its watch stays.
  void removeWatchOnDelete(const ScriptAtom& name);
  [[nodiscard]] WatchRecord* findWatchRecord(const ScriptAtom& name);
  // Runs the record's callback on an assignment: value becomes its result.
  void callWatch(WatchRecord* record, ScriptSlot* slot, ScriptAtom& value, bool searchPrototypes);
  void callWatchForSlot(ScriptSlot* slot, ScriptAtom& value, bool searchPrototypes);
  // Runs the record's setter with the value (the guards of recursion apply).
  void callSetter(WatchRecord* record, const ScriptAtom& value);
  [[nodiscard]] bool isCallable(const ScriptAtom& value);

  // ---- event-handler bits (event_flags.cpp) ----
  [[nodiscard]] std::uint32_t getEventFlags();
  [[nodiscard]] std::uint32_t computeEventFlags();
  std::uint32_t refreshEventFlags();
  // Sets or clears the bit a handler name has (none for other names).
  void noteEventHandler(const ScriptAtom& name, bool present);

  // ---- support operations ----
  // A new scope link over this object; the parent itself when its chain
  // already has 16 or more links.
  ScopeChain* newScopeChain(ScopeChain* parent, std::uint32_t a, std::uint32_t b);

  // The native class kind is the base's m_nativeKind (37 colour transform,
  // 15 connection, ...).
  bool m_isArray = false;
  std::int32_t m_length = 0;
  std::uint8_t m_objFlags = 0;
  std::uint32_t m_eventFlags = 0;
  // Counts the slots made for a name (assignment, element moves): a walk
  // that keeps a list of the names knows from it that no name came since.
  std::uint32_t m_namesAdded = 0;
  std::uint8_t m_assignmentMark = 0;  // stores get attribute 0x20 while set
  ScriptAtom m_globalName;            // the global member naming this object (not counted)
  std::intptr_t m_debugId;            // identity for the debugger hooks

 private:
  // The access test of every lookup: the running code may read the object.
  // Without a current context every object may be read.
  // The object is a shared object's data object or linked into its graph.
  [[nodiscard]] bool isSharedObjectData() const {
    return m_nativeKind == kKindSharedObjectData || extension().m_sharedObjectLinks != nullptr;
  }
  [[nodiscard]] bool mayRead() { return player()->m_currentSecurityContext == nullptr || mayReadChecked(); }
  [[nodiscard]] bool mayReadChecked();
  // setMemberSlot's common case, an existing own plain slot (inline, below
  // the class), and the general path (member_assignment.cpp). The store of
  // a counted value, the general path's answer as a boolean and the
  // timeline's note are out of line, keeping the inline part small.
  // assignPlainSlot stores an uncounted value over an uncounted one itself
  // and answers true; otherwise (a counted value, or a timeline's object
  // whose assignment is noted) it leaves the store to storeCounted and
  // answers false. Calls out of the common case are its last act, so the
  // inline part keeps no registers across a call.
  ScriptSlot* plainSlotFor(const ScriptAtom& name, const ScriptAtom& value);
  bool assignPlainSlot(ScriptSlot* slot, const ScriptAtom& name, const ScriptAtom& value);
  void storeCounted(ScriptSlot* slot, const ScriptAtom& value);
  // storeCounted, then the timeline's note; answers true.
  [[gnu::noinline]] bool storeCountedAndNote(ScriptSlot* slot, const ScriptAtom& name, const ScriptAtom& value);
  [[gnu::noinline]] bool assignMemberAnswer(const ScriptAtom& name, const ScriptAtom& value, std::uint16_t flags);
  // A variable of a timeline's object changed: while text fields are bound,
  // the player notes its qualified name for the next bound-text refresh.
  void noteTimelineVariable(const ScriptAtom& name);
  ScriptSlot* assignMember(const ScriptAtom& name, const ScriptAtom& value, std::uint16_t flags);
  [[nodiscard]] ScriptSlot* scan(StringRep16* name, bool caseSensitive);
  // The own slot of a name (not null) under the rule, without the access
  // check: the lookup under findSlot, setMember and findSlotAndCache. The
  // name's slot hint is tried before the index: a slot holding the name
  // itself is the answer under either rule (the exact name wins).
  [[nodiscard]] ScriptSlot* findOwn(StringRep16* name, bool caseSensitive) {
    if (name == m_lastSlotName) return m_lastSlot;
    ScriptSlot* slots = slotArray();
    if (ScriptSlot* hinted = hintedSlot(slots, name)) return hinted;
    ScriptVarIndexNameHashTable* index = m_index.get();
    if (index == nullptr) return scan(name, caseSensitive);
    return indexedSlot(index, slots, name, caseSensitive);
  }
  // findOwn under the exact rule, calling nothing: a small object's slots
  // are compared in place.
  [[nodiscard]] ScriptSlot* findExact(StringRep16* name) {
    if (name == m_lastSlotName) return m_lastSlot;
    ScriptSlot* slots = slotArray();
    if (ScriptSlot* hinted = hintedSlot(slots, name)) return hinted;
    if (ScriptVarIndexNameHashTable* index = m_index.get()) return indexedSlot(index, slots, name, true);
    const std::uintptr_t word = reinterpret_cast<std::uintptr_t>(name) | ScriptAtom::kTagInternedString;
    for (std::int32_t i = 0; i < m_count; ++i)
      if (slots[i].m_name.get().word() == word) return &slots[i];
    return nullptr;
  }
  // The slot at the name's hint when it holds the name, else null.
  [[nodiscard]] ScriptSlot* hintedSlot(ScriptSlot* slots, StringRep16* name) const {
    const std::int32_t hint = name->slotHint();
    const std::uintptr_t word = reinterpret_cast<std::uintptr_t>(name) | ScriptAtom::kTagInternedString;
    if (std::uint32_t(hint) < std::uint32_t(m_count) && slots[hint].m_name.get().word() == word) return &slots[hint];
    return nullptr;
  }
  // The index's answer; a slot holding the name itself becomes its hint.
  [[nodiscard]] static ScriptSlot* indexedSlot(ScriptVarIndexNameHashTable* index, ScriptSlot* slots,
                                               StringRep16* name, bool caseSensitive) {
    std::int32_t position = 0;
    if (!index->findName(slots, name, position, caseSensitive)) return nullptr;
    if (slots[position].m_name.get().pointer() == name) name->setSlotHint(position);
    return &slots[position];
  }
  void makeRoom();
  void setLastSlot(ScriptSlot* slot) {
    m_lastSlot = slot;
    m_lastSlotName = slot != nullptr && slot->isUsed() ? static_cast<StringRep16*>(slot->m_name.get().pointer()) : nullptr;
  }
  void rebuildIndex();
  [[nodiscard]] std::vector<std::int64_t> shiftSources(std::int64_t n, std::int64_t first, std::int64_t end);
  // The record of the name's accessor (made with the watch table when
  // absent) holding getter and setter; the slot points at it.
  WatchRecord* accessorRecord(const ScriptAtom& name, ScriptSlot* slot, const ScriptAtom& getter,
                              const ScriptAtom& setter);
  void store(RCScriptAtom& field, const ScriptAtom& value);

  Vxgc::WriteBarrier<ScriptSlotTable> m_slots;
  std::int32_t m_count = 0;     // slots in use at the front, holes included
  std::int32_t m_capacity = 0;  // slots allocated
  ScriptSlot* m_lastSlot = nullptr;
  StringRep16* m_lastSlotName = nullptr;  // m_lastSlot's name, compared without reading the slot
  Vxgc::WriteBarrier<ScriptVarIndexNameHashTable> m_index;
  RCScriptAtom m_prototype;
  RCScriptAtom m_forward;
  RCScriptAtom m_scope;
  ScriptFunctionDefinition m_definition;
  bool m_hasDefinition = false;

 protected:
  bool m_isTimeline = false;  // a ThreadScriptObject
};

// The object of a timeline (a movie clip or a movie's root).
class ThreadScriptObject : public ScriptObject {
 public:
  ThreadScriptObject(PlayerScriptCore* player, ScriptThread* thread, std::int32_t swfVersion, bool isRoot)
      : ScriptObject(player, nullptr), m_thread(thread), m_swfVersion(swfVersion), m_isRoot(isRoot) {
    m_isTimeline = true;
  }
  ScriptThread* getThread() const override { return m_thread; }
  std::int32_t threadSwfVersion() const override { return m_swfVersion; }
  // A movie's object made before its header was read learns the version.
  void setThreadSwfVersion(std::int32_t version) { m_swfVersion = version; }
  // A variable of the clip was deleted: while text fields are bound, the
  // fields bound to it are emptied at the next bound-text refresh.
  bool deleteMember(const ScriptAtom& name) override;
  bool isOwnRootTimeline() const override { return m_isRoot; }
  // The timeline went away: the object no longer stands for a clip.
  void detachThread() { m_thread = nullptr; }

 private:
  ScriptThread* m_thread;
  std::int32_t m_swfVersion;
  bool m_isRoot;
};

// The assignment to an existing own slot under the exact rule, with no
// access check in force, of a slot whose name means nothing further to the
// object (m_plainName) and that has none of the bits the general path reads
// or changes (watch, read-only, version bits), of an object that is no
// array, when neither the slot's value nor the new one is shown in a text
// field: the slot, having changed nothing; null for every other assignment,
// which the general path settles. The slot is found first, so the player's
// state is read only for a hit. Nothing here calls out.
[[gnu::always_inline]] inline ScriptSlot* ScriptObject::plainSlotFor(const ScriptAtom& name, const ScriptAtom& value) {
  constexpr std::uint32_t kGeneralBits = kSlotWatched | kSlotReadOnly | kSlotSwf5Down | kSlotSwf6Up | kSlotSwf7Up |
                                         kSlotSwf8Up | kSlotSwf9Up | kSlotSwf10Up;
  if (name.tag() != ScriptAtom::kTagInternedString) return nullptr;
  ScriptSlot* slot = findExact(static_cast<StringRep16*>(name.pointer()));
  if (slot == nullptr || (slot->m_attributes & kGeneralBits) != 0 || slot->m_plainName == 0) return nullptr;
  if (m_nativeKind == kKindArray || isSharedObjectData()) return nullptr;
  if (value.tag() == ScriptAtom::kTagBinding || slot->m_value.get().tag() == ScriptAtom::kTagBinding) return nullptr;
  const PlayerScriptCore* core = player();
  if (core->m_currentSecurityContext != nullptr || core->getSwfVersion() < 7) return nullptr;
  return slot;
}

// What the general path does to a plain slot found by plainSlotFor, in
// effect: the slot becomes the cached one, is marked while the assignment
// mark is set, and takes the value (the version bits it would clear are
// absent).
[[gnu::always_inline]] inline bool ScriptObject::assignPlainSlot(ScriptSlot* slot, const ScriptAtom& name,
                                                                 const ScriptAtom& value) {
  m_lastSlot = slot;
  m_lastSlotName = static_cast<StringRep16*>(name.pointer());
  if (m_assignmentMark != 0 && !player()->m_buildingGlobals) slot->m_attributes |= kSlotAssigned;
  constexpr std::uint32_t kPlainTags = 1u << ScriptAtom::kTagInt | 1u << ScriptAtom::kTagSpecial;
  if ((kPlainTags >> value.tag() & 1) == 0 || slot->m_value.get().isCounted() || m_isTimeline) return false;
  slot->m_value.m_atom = value;
  return true;
}
