// player/core/script_atom.cpp
#include "player/core/script_atom.h"

#include <cassert>
#include <cstring>

#include "gc/arm_numeric.h"
#include "gc/system_alloc.h"
#include "player/core/player_script_core.h"
#include "player/core/script_object_base.h"
#include "player/core/script_security_context.h"
#include "player/core/sprax_string.h"
#include "player/core/string_rep16.h"

namespace {

// Looks at the outer tag only: a word tagged 7 yields its box, anything else null. Code that must
// tell a bound value from its content starts here, since kind() already reads through the box.
TextField* scriptAtomBox(const ScriptAtom& a) {
  return a.tag() == ScriptAtom::kTagBinding ? static_cast<TextField*>(a.pointer()) : nullptr;
}

// Takes a bare word, not a ScriptAtom, so that the barrier and assign can ask about an old and a
// new word alike. Null means there is no count to adjust. Masking the low three bits works because
// counted objects start at multiples of 8, leaving those bits free for the tag.
Vxgc::RCObject* scriptAtomCounted(std::uintptr_t word) {
  const std::uint32_t tag = std::uint32_t(word & 7);
  if (tag != ScriptAtom::kTagObject && tag != ScriptAtom::kTagBinding) return nullptr;
  return reinterpret_cast<Vxgc::RCObject*>(word & ~std::uintptr_t(7));
}

// One zeroed byte is an empty C string on the system heap, so the caller frees it the same way as
// converted text.
char* scriptAtomEmptyCString() { return static_cast<char*>(Vxgc::systemAlloc(1, Vxgc::kZero)); }

}  // namespace

// ---- reading ----

ScriptAtom ScriptAtom::unwrapped() const {
  // Follows one level only. That is enough because TextField::setValue unwraps what it stores, so
  // a box does not hold another box.
  if (TextField* box = scriptAtomBox(*this)) return box->m_value.get();
  return *this;
}

std::uint32_t ScriptAtom::kind() const {
  const ScriptAtom v = unwrapped();
  const std::uint32_t t = v.tag();
  // Special words share tag 2, so the low five bits tell them apart: null is 10, false is 18, and
  // true is 50, where 50 & 31 = 18. Both booleans thus have kind 18, and booleanValue() separates
  // them by bit 0x20.
  return t == kTagSpecial ? std::uint32_t(v.m_data & 0x1F) : t;
}

// Performs no script conversion: strings, objects, booleans, null and undefined read as 0 here.
double ScriptAtom::doubleValue() const {
  const ScriptAtom v = unwrapped();
  if (v.tag() == kTagInt) return v.intValue();
  if (v.tag() == kTagDouble) return *static_cast<const double*>(v.pointer());
  return 0;
}

StringRep16* ScriptAtom::stringRep() const {
  const ScriptAtom v = unwrapped();
  return v.tag() == kTagString || v.tag() == kTagInternedString ? static_cast<StringRep16*>(v.pointer()) : nullptr;
}

ScriptObjectBase* ScriptAtom::object() const {
  const ScriptAtom v = unwrapped();
  return v.tag() == kTagObject ? static_cast<ScriptObjectBase*>(v.pointer()) : nullptr;
}

ScriptObjectBase* ScriptAtom::referencedObject() const {
  const ScriptAtom v = unwrapped();
  if (v.tag() == kTagObject) return static_cast<ScriptObjectBase*>(v.pointer());
  // A clip word points at a strong handle, not at the object, so it has to be resolved; the result
  // may be null and callers must test it.
  if (v.tag() == kTagClip) return static_cast<ScriptObjectStrongHandle*>(v.pointer())->resolve();
  return nullptr;
}

// Reaches the timeline through the object, so an object without a timeline also gives null.
ScriptThread* ScriptAtom::getThread() const {
  const ScriptAtom v = unwrapped();
  if (v.tag() != kTagClip && v.tag() != kTagObject) return nullptr;
  ScriptObjectBase* object = v.referencedObject();
  return object != nullptr ? object->getThread() : nullptr;
}

// Must test the value itself, not its unwrapped form: unwrapping would lose the box that carries
// the binding.
void ScriptAtom::getBinding(ScriptAtom& out) const {
  TextField* box = scriptAtomBox(*this);
  out = box != nullptr ? box->m_binding.get() : ScriptAtom();
}

bool ScriptAtom::isNonEmptyInternedString() const {
  // The kind test comes first because stringRep() is null for values that are not strings, and
  // length() would then be called on null.
  return kind() == kInternedString && stringRep()->length() != 0;
}

char* ScriptAtom::toNewCString() const {
  StringRep16* s = stringRep();
  // Two cases end in the fallback: the value is not a string, or the conversion returned null.
  // Callers therefore receive a buffer they own either way.
  char* text = s != nullptr ? s->toCString() : nullptr;
  return text != nullptr ? text : scriptAtomEmptyCString();
}

char* ScriptAtom::toNewUTF8() const {
  StringRep16* s = stringRep();
  char* text = s != nullptr ? s->toUTF8() : nullptr;
  return text != nullptr ? text : scriptAtomEmptyCString();
}

// ---- store forms ----

void ScriptAtom::setInt(std::int32_t value, PlayerScriptCore& player) {
  // Multiplying by 8 leaves the low three bits free for tag 0: 5 becomes word 40, and intValue()
  // shifts it back to 5. Values outside the 29-bit range would lose their top bits, so they go to
  // a collected double.
  if (value >= kMinInt && value <= kMaxInt) {
    m_data = std::uintptr_t(std::intptr_t(value) * 8) | kTagInt;
    return;
  }
  setDouble(double(value), player);
}

void ScriptAtom::setDouble(double value, PlayerScriptCore& player) {
  // The saturating truncation, kept to the 29 bits an integer value holds.
  const std::int32_t truncated = vmpi::armToInt32(value);
  // Shifting up and back by 3 sign-extends from bit 28. For 268435456.0 this turns 268435456 into
  // -268435456, which differs from the input, so the value is boxed.
  const std::int32_t narrowed = std::int32_t(std::uint32_t(truncated) << 3) >> 3;
  // The comparison decides whether the integer form is exact. 3.0 becomes word 24; 2.5 truncates
  // to 2 and is boxed; NaN equals nothing and is boxed; negative zero equals 0 and becomes integer
  // 0.
  if (double(narrowed) == value) {
    m_data = std::uintptr_t(std::intptr_t(narrowed) * 8) | kTagInt;
    return;
  }
  // Each boxed double gets its own allocation, so two equal numbers can have different words and
  // compare unequal with operator==.
  auto* box = static_cast<double*>(player.collector()->alloc(sizeof(double), 0));
  *box = value;
  m_data = reinterpret_cast<std::uintptr_t>(box) | kTagDouble;
}

void ScriptAtom::setString(PlayerScriptCore& player, const char* text, std::int32_t swfVersion) {
  // With no text at SWF 5 or below nothing is stored. Called through assignString, which has
  // already released the old value, the result reads as undefined.
  if (swfVersion <= 5 && text == nullptr) return;
  StringRep16* s = StringRep16::newFromCString(player.names(), text, swfVersion);
  setStringRep(s);
}

// Unlike setString it has no early return: a string is stored at any SWF version.
void ScriptAtom::setSpraxString(PlayerScriptCore& player, const SpraxString& text, std::int32_t swfVersion) {
  StringRep16* s = StringRep16::newFromCString(player.names(), text.c_str(), swfVersion);
  setStringRep(s);
}

void ScriptAtom::setObject(ScriptObjectBase* object) {
  if (object == nullptr) {
    m_data = kUndefinedWord;
    return;
  }
  PlayerScriptCore* player = object->player();
  ScriptSecurityContext* current = player != nullptr ? player->m_currentSecurityContext : nullptr;
  // The cheap domain comparison runs first, and mayAccessObject is asked only when it fails. With
  // no player or no current context the object is stored without a check. A refusal shows up as
  // undefined, not as an error.
  if (current != nullptr && !ScriptSecurityContext::sameOrSameDomain(current, object->getSecurityContext()) &&
      !player->mayAccessObject(object, 0)) {
    m_data = kUndefinedWord;
    return;
  }
  // An object with a timeline is stored as a handle word, which is not counted; assignObject
  // relies on the resulting tag to decide whether its reference stays.
  if (object->getThread() != nullptr) {
    m_data = reinterpret_cast<std::uintptr_t>(object->getStrongHandle()) | kTagClip;
    return;
  }
  m_data = reinterpret_cast<std::uintptr_t>(object) | kTagObject;
}

// Stores the clip's handle without the access check that setObject makes. A missing model or clip
// object gives undefined.
void ScriptAtom::setClip(ScriptThread* thread, PlayerScriptCore& player) {
  ScriptObjectBase* object = player.model() != nullptr ? player.model()->clipObject(player, thread) : nullptr;
  m_data = object != nullptr ? reinterpret_cast<std::uintptr_t>(object->getStrongHandle()) | kTagClip : kUndefinedWord;
}

// Without a model newScriptObject returns null, which setObject turns into undefined.
void ScriptAtom::setNewObject(PlayerScriptCore& player) { setObject(player.newScriptObject(nullptr)); }
void ScriptAtom::setNewArray(PlayerScriptCore& player) { setObject(player.newArrayObject()); }

// ---- replace forms ----

void ScriptAtom::release() {
  // The word is overwritten right after the count is dropped, so a second release() finds
  // undefined and does not drop the count twice.
  if (Vxgc::RCObject* counted = scriptAtomCounted(m_data)) counted->decrementRef();
  m_data = kUndefinedWord;
}

// The set forms overwrite blindly, so the old count must be dropped first or it would be lost with
// the word. The other assign forms keep the same order.
void ScriptAtom::assignStringRep(StringRep16* const& s) {
  release();
  setStringRep(s);
}
void ScriptAtom::assignInt(std::int32_t value, PlayerScriptCore& player) {
  release();
  setInt(value, player);
}
void ScriptAtom::assignDouble(double value, PlayerScriptCore& player) {
  release();
  setDouble(value, player);
}
void ScriptAtom::assignString(PlayerScriptCore& player, const char* text, std::int32_t swfVersion) {
  release();
  setString(player, text, swfVersion);
}
void ScriptAtom::assignSpraxString(PlayerScriptCore& player, const SpraxString& text, std::int32_t swfVersion) {
  release();
  setSpraxString(player, text, swfVersion);
}

void ScriptAtom::assignObject(ScriptObjectBase* object) {
  release();
  if (object == nullptr) return;
  // The reference is taken before setObject, because only the tag it leaves behind shows whether
  // the word really holds the object.
  object->incrementRef();
  setObject(object);
  // A refused or clip value holds no reference to the object itself.
  if (tag() != kTagObject) object->decrementRef();
}

void ScriptAtom::assignNewObject(PlayerScriptCore& player) { assignObject(player.newScriptObject(nullptr)); }
void ScriptAtom::assignNewArray(PlayerScriptCore& player) { assignObject(player.newArrayObject()); }

void ScriptAtom::assign(const ScriptAtom& other) {
  if (&other == this) return;
  const std::uintptr_t word = other.m_data;
  // Counting the new value before releasing the old one matters when both words name the same
  // object: a count of 1 goes to 2 and back to 1 instead of touching 0. The word was copied
  // earlier, so other is not read after the release.
  if (Vxgc::RCObject* counted = scriptAtomCounted(word)) counted->incrementRef();
  release();
  m_data = word;
}

// ---- binding ----

namespace {

// The word a target becomes when bound (a new box) or unbound (its value).
std::uintptr_t scriptAtomBindWord(PlayerScriptCore& player, const ScriptAtom& target, const ScriptAtom& binding) {
  // Binding a value that is already bound makes a fresh box around its current content, so boxes
  // do not nest.
  if (binding.kind() == ScriptAtom::kInternedString) {
    auto* box = new (player.collector()) TextField();
    TextField::setValue(box, target.unwrapped());
    const ScriptAtom name = binding.unwrapped();
    if (!(box->m_binding.get().unwrapped() == name)) box->m_binding.set(box, name);
    return reinterpret_cast<std::uintptr_t>(box) | ScriptAtom::kTagBinding;
  }
  // Unbinding hands back the content's word without adding a count; the caller's way of storing it
  // decides that.
  return target.unwrapped().word();
}

}  // namespace

void ScriptAtom::setBinding(PlayerScriptCore& player, const ScriptAtom& binding) {
  // Only a bound value can be unbound, so a binding of another kind leaves an unboxed value as it
  // is.
  if (binding.kind() != kInternedString && tag() != kTagBinding) return;
  const std::uintptr_t word = scriptAtomBindWord(player, *this, binding);
  // The value held a count on its box (or its object) through the fields
  // that hold it; a plain stack value holds none, so only the word changes.
  m_data = word;
}

// Goes through set(), unlike the ScriptAtom form, so the new box or object gains a count and the
// old one loses its own.
void RCScriptAtom::setBinding(const void* owner, PlayerScriptCore& player, const ScriptAtom& binding) {
  if (binding.kind() != ScriptAtom::kInternedString && m_atom.tag() != ScriptAtom::kTagBinding) return;
  set(owner, ScriptAtom::fromWord(scriptAtomBindWord(player, m_atom, binding)));
}

// ---- values in collected objects ----

void RCScriptAtom::writeBarrierSlow(Vxgc::GC* gc, const void* container, RCScriptAtom* field,
                                    const ScriptAtom& value) {
  const std::uintptr_t old = field->m_atom.m_data;
  const std::uintptr_t word = value.m_data;
  const std::uint32_t tag = std::uint32_t(word & 7);
  // Increment before decrement, so storing the object that the field already holds cannot take its
  // count through 0.
  if (Vxgc::RCObject* counted = scriptAtomCounted(word)) counted->incrementRef();
  if (Vxgc::RCObject* counted = scriptAtomCounted(old)) counted->decrementRef();
  if (tag == ScriptAtom::kTagDouble || tag == ScriptAtom::kTagString || tag == ScriptAtom::kTagInternedString ||
      tag == ScriptAtom::kTagObject || tag == ScriptAtom::kTagBinding) {
    // During marking, a container that was already marked might not be looked at again, and a
    // pointer stored into it now could be missed. Rescanning it closes that gap; null gc or
    // container skips this and leaves only the counting.
    if (gc != nullptr && container != nullptr && gc->isMarking()) Vxgc::GC::rescanIfMarked(gc, container);
  }
  field->m_atom.m_data = word;
}

void RCScriptAtom::set(const void* owner, const ScriptAtom& value) {
  Vxgc::GC* gc = Vxgc::GC::getGC(owner);
  // The owner must be the start of the collected object, since the barrier passes it on as the
  // container to rescan.
  assert(gc->findObjectStart(this) == owner && "the field lies in its owner");
  writeBarrier(gc, owner, this, value);
}

RCScriptAtom::~RCScriptAtom() {
  // Storing undefined drops the old count; no marking barrier is needed.
  if (!m_atom.isUndefined()) {
    if (Vxgc::RCObject* counted = scriptAtomCounted(m_atom.m_data)) counted->decrementRef();
  }
  // Zero reads as integer 0, so the dead field holds neither a pointer nor a count.
  m_atom.m_data = 0;
}

void TextField::setValue(TextField* box, const ScriptAtom& value) {
  const ScriptAtom v = value.unwrapped();
  // Compares words, so an equal number in another double allocation still counts as a change and
  // is stored.
  if (box->m_value.get() == v) return;
  RCScriptAtom::writeBarrier(Vxgc::GC::getGC(box), box, &box->m_value, v);
}
