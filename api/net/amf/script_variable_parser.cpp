// api/net/amf/script_variable_parser.cpp: AMF0 of older-model values.
#include "api/net/amf/script_variable_parser.h"

#include <cstring>
#include <memory>

#include "gc/arm_numeric.h"
#include "gc/system_alloc.h"
#include "player/core/player_script_core.h"
#include "player/core/script_object_base.h"
#include "player/core/script_value_basics.h"
#include "player/core/string_rep16.h"
#include "vm/builtins/date_value.h"

namespace {

// Turns values of the older script model into AMF0 bytes and back through shared entry points,
// with isWriter() choosing the direction. A writer picks a marker from the value and then writes
// the body; a reader takes the marker from the data and fills the slot. Members recurse through
// serializeValue, so container depth is counted in m_depth, and a repeated object becomes an index
// into a table kept in order of entry. The shared-object functions wrap the same member encoding
// in change requests, or in a header word and one sync byte per member.
struct SystemFree {
  void operator()(void* block) const { Vxgc::systemFree(block); }
};
using CText = std::unique_ptr<char, SystemFree>;

// The longest text a 16-bit length can announce. Names beyond it are cut, while string values
// switch to the long form.
constexpr std::int32_t kMaxShortText = 65535;

// The tag is ORed into the pointer, so this relies on the pointer's tag bits being clear.
ScriptAtom objectValue(ScriptObjectBase* object) {
  return ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(object) | ScriptAtom::kTagObject);
}

bool isFunction(ScriptObjectBase* object) {
  return object != nullptr && (object->nativeHandler() != nullptr || object->functionDefinition() != nullptr);
}

// Script-defined functions are not matched. As members they are therefore not skipped but written
// with the unsupported marker, whereas native functions are left out.
bool isNativeFunction(const ScriptAtom& value) {
  ScriptObjectBase* object = value.unwrapped().object();
  return object != nullptr && object->nativeHandler() != nullptr;
}

// Counts one level of nesting for a scope.
class Nesting {
 public:
  // Counting by scope restores the depth on early returns too, such as the one that ends a strict
  // array.
  explicit Nesting(std::int32_t& depth) : m_depth(depth) { ++m_depth; }
  ~Nesting() { --m_depth; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;

 private:
  std::int32_t& m_depth;
};

}  // namespace

VLScriptVariableParser::VLScriptVariableParser(const std::uint8_t* bytes, std::int32_t length,
                                               PlayerScriptCore* player, bool denseArrays)
    : VLDataParser(bytes, length), m_player(player), m_refs(player->collector()), m_denseArrays(denseArrays) {}

VLScriptVariableParser::VLScriptVariableParser(PlayerScriptCore* player, bool denseArrays)
    : m_player(player), m_refs(player->collector()), m_denseArrays(denseArrays) {
  initWriter();
}

VLScriptVariableParser::~VLScriptVariableParser() { releaseReferences(); }

bool VLScriptVariableParser::caseSensitiveNames() const { return m_player->getSwfVersion() >= 7; }

void VLScriptVariableParser::newString(ScriptAtom& out, const char* text) {
  out.setString(*m_player, text, m_player->getSwfVersion());
}

// ---- entries ----

std::uint32_t VLScriptVariableParser::serialize(ScriptAtom& value, bool release) {
  // The value is copied in and back out, so a reader's result reaches the caller.
  ScriptVariable slot;
  slot.value = value;
  const std::uint32_t marker = serializeValue(slot, false);
  value = slot.value;
  // Without the release, the table lives on and a later value may refer back to objects of this
  // one.
  if (release) releaseReferences();
  return marker;
}

std::uint32_t VLScriptVariableParser::serializeFlagged(ScriptVariable& slot, bool release) {
  const std::uint32_t marker = serializeValue(slot, true);
  if (release) releaseReferences();
  return marker;
}

// One value is an optional name, a marker byte and a body. The returned marker is how callers
// reading members notice the end of an object.
std::uint32_t VLScriptVariableParser::serializeValue(ScriptVariable& slot, bool withName) {
  if (isWriter()) {
    const std::uint8_t marker = chooseMarker(slot.value);
    if (withName) {
      CText name(slot.name.toNewCString());
      writeShortText(name.get());
    }
    // This case returns before the marker is written below, so everything after the name is left
    // to serializeAS3Value.
    if (marker == kAmf3Value) {
      serializeAS3Value(slot.value);
      return marker;
    }
    static_cast<void>(writeU8(marker));
    writeBody(marker, slot.value);
    return marker;
  }
  if (withName) {
    CText name(readString(kShortString));
    m_player->names().newStringAtomForVersion(slot.name, name.get(), m_player->getSwfVersion());
  }
  // The end of an object has the same shape as a member: an empty name, then kObjectEnd. readBody
  // does nothing for that marker, and the caller stops on the returned value.
  const std::uint8_t marker = readU8();
  // After a failed read the marker means nothing, so the slot's value is left as it was.
  if (error()) return marker;
  readBody(marker, slot.value);
  return marker;
}

void VLScriptVariableParser::releaseReferences() {
  m_refs.destroy();
  m_indices.destroy();
  m_refCount = 0;
  m_refCapacity = 0;
}

// ---- writing ----

std::uint8_t VLScriptVariableParser::chooseMarker(const ScriptAtom& value) {
  // The value is unwrapped first, so the choice rests on what a wrapper holds. Clips and missing
  // objects go as undefined.
  const ScriptAtom v = value.unwrapped();
  switch (v.tag()) {
    case ScriptAtom::kTagInt:
    case ScriptAtom::kTagDouble:
      return kNumber;
    case ScriptAtom::kTagSpecial:
      switch (v.kind()) {
        case ScriptAtom::kUndefined: return kUndefined;
        case ScriptAtom::kNull: return kNull;
        case ScriptAtom::kBoolean: return kBoolean;
        default: return kUnsupported;
      }
    case ScriptAtom::kTagClip:
      return kUndefined;
    case ScriptAtom::kTagString:
    case ScriptAtom::kTagInternedString: {
      StringRep16* s = v.stringRep();
      // The limit applies to UTF-8 bytes, not characters: 40,000 characters of two bytes each make
      // 80,000 bytes and need the long form.
      CText text(s != nullptr ? s->toUTF8() : nullptr);
      return text != nullptr && std::strlen(text.get()) > std::size_t(kMaxShortText) ? kLongString : kString;
    }
    default:
      break;
  }
  ScriptObjectBase* object = v.object();
  if (object == nullptr) return kUndefined;
  // Looked up before the kind is considered, so an object already in the table is never written
  // out a second time. One whose index is too large to be named fails the write.
  if (const std::int32_t index = indexOf(object); index >= 0) {
    if (index <= kMaxReferenceIndex) return kReference;
    setError();
    return kUnsupported;
  }
  // Only containers are held to the depth limit, by breaking out to the setError below. A date
  // holds no further values, so it can still be written at the deepest level.
  const bool nestingFull = m_depth >= kMaxNesting;
  switch (object->m_nativeKind) {
    case 0:
      if (isFunction(object)) return kUnsupported;
      if (nestingFull) break;
      return typedClassName(object) != nullptr ? kTypedObject : kObject;
    case ScriptObjectBase::kKindArray:
      if (nestingFull) break;
      // An array goes out dense only if the caller allowed it and its visible members are named by
      // digits alone. One extra member such as "x" makes it an ECMA array, which keeps names.
      return m_denseArrays && !hasNonIndexMembers(object) ? kStrictArray : kEcmaArray;
    case ScriptObjectBase::kKindDate:
      return kDate;
    case kKindXMLDocument:
      return kXMLDocument;
    case ScriptObjectBase::kKindHolder:
      return kAmf3Value;
    default:
      return kUnsupported;
  }
  setError();
  return kUnsupported;
}

void VLScriptVariableParser::writeShortText(const char* text) {
  const std::size_t length = text != nullptr ? std::strlen(text) : 0;
  // A name of 70,000 bytes keeps its first 65,535. A null text is written as an empty one.
  const auto kept = std::int32_t(length > std::size_t(kMaxShortText) ? kMaxShortText : length);
  // Room for the length and the text is reserved together, so a length is not written without its
  // bytes.
  if (reserve(2 + kept) == 0) return;
  static_cast<void>(writeU16(std::uint32_t(kept)));
  static_cast<void>(writeBytes(text, kept));
}

void VLScriptVariableParser::writeBody(std::uint8_t marker, ScriptAtom& value) {
  const ScriptAtom v = value.unwrapped();
  switch (marker) {
    case kNumber:
      // Integers are widened, since AMF0 has a single number type, an eight-byte double.
      static_cast<void>(writeDouble(v.tag() == ScriptAtom::kTagInt ? double(v.intValue()) : v.doubleValue()));
      return;
    case kBoolean:
      static_cast<void>(writeU8(v.booleanValue() ? 1 : 0));
      return;
    case kString:
    case kLongString: {
      CText text(v.toNewUTF8());
      static_cast<void>(writeString(text.get(), marker == kString ? kShortString : kLongString));
      return;
    }
    case kObject:
    case kEcmaArray:
    case kStrictArray:
      serializeObject(value, marker);
      return;
    case kReference:
      static_cast<void>(writeU16(std::uint32_t(indexOf(v.object())) & 0xFFFF));
      return;
    case kDate:
      writeDate(v.object());
      return;
    case kXMLDocument:
      serializeXML(value);
      return;
    case kTypedObject:
      serializeTypedObject(value);
      return;
    // Null, undefined and unsupported values consist of the marker alone.
    default:
      return;
  }
}

void VLScriptVariableParser::serializeTypedObject(ScriptAtom& value) { serializeObject(value, kTypedObject); }

void VLScriptVariableParser::serializeObject(ScriptAtom& value, std::uint8_t marker) {
  if (isWriter()) {
    writeObject(value.unwrapped().object(), marker);
  } else {
    readObject(value, marker);
  }
}

// Finds the name under which the object's constructor is registered, or null for a plain object.
// The name must also lead back to a registered class, because a reader looks the class up by that
// name.
const char* VLScriptVariableParser::typedClassName(ScriptObjectBase* object) {
  OlderScriptModel* model = m_player->model();
  if (model == nullptr) return nullptr;
  const bool caseSensitive = caseSensitiveNames();
  ScriptSlot* slot = object->findSlot(m_player->m_name.constructor, caseSensitive);
  if (slot == nullptr) slot = object->findSlot(m_player->m_name.constructorInternal, caseSensitive);
  if (slot == nullptr) return nullptr;
  ScriptObjectBase* constructor = slot->m_value.get().unwrapped().referencedObject();
  if (constructor == nullptr) return nullptr;
  const char* name = model->registeredClassName(constructor);
  if (name == nullptr || model->findRegisteredClass(*m_player, name) == nullptr) return nullptr;
  return name;
}

void VLScriptVariableParser::writeObject(ScriptObjectBase* object, std::uint8_t marker) {
  const Nesting level(m_depth);
  // Entered before the members are written, so a member pointing back at this object becomes a
  // reference instead of recursing. The index must also precede those of nested objects, as it
  // does in readObject.
  addReference(object);
  const bool isArray = marker == kEcmaArray || marker == kStrictArray;
  std::uint32_t length = 0;
  if (isArray) {
    ScriptSlot* slot = object->findSlot(m_player->m_name.length, true);
    // A missing length counts as 0, and a negative one turns into a huge unsigned count: -1
    // becomes 4294967295.
    if (slot != nullptr) length = std::uint32_t(vmpi::armToInt32(scriptAtomNumberValue(slot->m_value.get())));
    static_cast<void>(writeU32(length));
  }
  if (marker == kTypedObject) writeShortText(typedClassName(object));
  if (marker == kStrictArray) {
    // Holes and hidden members go as undefined; a write that finds no room
    // ends the loop (a huge length must not spin on).
    for (std::uint32_t i = 0; i < length; ++i) {
      ScriptAtom name;
      m_player->names().indexName(name, std::int32_t(i));
      ScriptSlot* element = object->findSlot(name, true);
      ScriptVariable slot;
      if (element != nullptr && (element->m_attributes & kSlotDontEnum) == 0 &&
          !isNativeFunction(element->m_value.get()))
        slot.value = element->m_value.get();
      const std::int32_t before = position();
      static_cast<void>(serializeValue(slot, false));
      if (position() == before) break;
    }
    return;
  }
  writeMembers(object);
  // An empty name and the end marker close the object, three bytes in all. Strict arrays need no
  // end, as their count tells the reader when to stop.
  static_cast<void>(writeU16(0));
  static_cast<void>(writeU8(kObjectEnd));
}

// Flattens the prototype chain: visible inherited members are written as if they were the object's
// own, and the nearest one wins. An object with a=1 whose prototype has a=2 and b=3 yields a=1 and
// b=3. Before SWF 7 a nearer "Foo" also shuts out a further "foo".
void VLScriptVariableParser::writeMembers(ScriptObjectBase* object) {
  // Names already written, compared the way the running movie compares
  // names (folded to one case before SWF 7).
  Vxgc::GCHashtable written;
  const bool caseSensitive = caseSensitiveNames();
  std::int32_t steps = 0;
  // The step limit ends the walk on a prototype chain that loops.
  for (ScriptObjectBase* current = object; current != nullptr && steps < PlayerScriptCore::kMaxPrototypeSteps;
       current = current->getPrototypeObject(), ++steps) {
    const std::int32_t count = current->ownSlotCount();
    for (std::int32_t i = 0; i < count; ++i) {
      ScriptSlot* slot = current->ownSlotAt(i);
      if (slot == nullptr || (slot->m_attributes & kSlotDontEnum) != 0) continue;
      StringRep16* name = slot->m_name.get().stringRep();
      if (name == nullptr) continue;
      StringRep16* key = caseSensitive ? name : name->internFolded(m_player->names());
      if (written.get(key) != nullptr) continue;
      ScriptVariable member;
      member.name = slot->m_name.get();
      if (slot->m_accessor.get() != nullptr) {
        // The read starts from the object being written rather than the prototype that holds the
        // accessor, so a value is asked of the right object.
        static_cast<void>(m_player->getMember(object, member.name, member.value, 0, nullptr));
      } else {
        member.value = slot->m_value.get();
      }
      // Skipped before the name is recorded, so a native function does not shut out a member of
      // the same name further up the chain.
      if (isNativeFunction(member.value)) continue;
      written.put(key, key);
      static_cast<void>(serializeValue(member, true));
    }
  }
}

void VLScriptVariableParser::writeDate(ScriptObjectBase* date) {
  double time = 0;
  // A missing object or one without a date value is written as time 0.
  if (date == nullptr || !date->dateValue(time)) time = 0;
  static_cast<void>(writeDouble(time));
  // Minutes local time lies behind UTC; zones east of UTC (negative) and NaN
  // write 0.
  const double minutes = zemplar::DateValue::timezoneOffsetOf(time);
  static_cast<void>(writeU16(vmpi::armToUint32(minutes) & 0xFFFF));
}

void VLScriptVariableParser::serializeXML(ScriptAtom& value) {
  if (isWriter()) {
    ScriptObjectBase* document = value.unwrapped().object();
    addReference(document);
    OlderScriptModel* model = m_player->model();
    CText text(model != nullptr ? model->xmlDocumentText(*m_player, document) : nullptr);
    // A missing text still goes out as an empty long string, so the body keeps its length field.
    static_cast<void>(writeString(text != nullptr ? text.get() : "", kLongString));
    return;
  }
  CText text(readString(kLongString));
  ScriptObjectBase* document = m_player->newScriptObject(nullptr);
  if (document == nullptr) return;
  OlderScriptModel* model = m_player->model();
  if (model != nullptr) {
    model->setProtoFromClassName(*m_player, document, "XML");
    model->attachXMLDocument(*m_player, document, text.get());
  }
  value = objectValue(document);
}

// ---- reading ----

void VLScriptVariableParser::readBody(std::uint8_t marker, ScriptAtom& value) {
  switch (marker) {
    case kNumber: {
      const double number = readDouble();
      value.setDouble(number, *m_player);
      return;
    }
    case kBoolean:
      value = ScriptAtom(readU8() != 0);
      return;
    case kString:
    case kLongString:
    // A clip marker in the data is read as a short string and yields text. The writer does not
    // produce it, as chooseMarker sends clips as undefined.
    case kMovieClip: {
      CText text(readString(marker == kLongString ? kLongString : kShortString));
      newString(value, text.get());
      return;
    }
    case kObject:
    case kEcmaArray:
    case kStrictArray:
      serializeObject(value, marker);
      return;
    case kNull:
      value = ScriptAtom::null();
      return;
    case kUndefined:
    case kUnsupported:
      value = ScriptAtom();
      return;
    case kReference: {
      const std::int32_t index = readU16();
      // An index beyond the table's capacity leaves the value as it was. One within the capacity
      // that no object has taken yet gives undefined.
      if (error() || index >= m_refCapacity) return;
      ScriptObjectBase* object = index < std::int32_t(m_refs.length()) ? m_refs.get(std::uint32_t(index)) : nullptr;
      value = object != nullptr ? objectValue(object) : ScriptAtom();
      return;
    }
    case kDate:
      readDate(value);
      return;
    case kXMLDocument:
      serializeXML(value);
      return;
    case kTypedObject:
      serializeTypedObject(value);
      return;
    case kAmf3Value:
      serializeAS3Value(value);
      return;
    default:
      return;
  }
}

// Builds the object, enters it in the reference table, fills in its members and, for a registered
// class, runs the constructor last.
void VLScriptVariableParser::readObject(ScriptAtom& value, std::uint8_t marker) {
  if (m_depth >= kMaxNesting) {
    // Deeper than any message this runtime writes: the data is refused.
    setError();
    value = ScriptAtom();
    return;
  }
  const Nesting level(m_depth);
  OlderScriptModel* model = m_player->model();
  ScriptObjectBase* object;
  ScriptObjectBase* constructor = nullptr;
  std::uint32_t count = 0;
  if (marker == kEcmaArray || marker == kStrictArray) {
    object = m_player->newArrayObject();
    if (object == nullptr) return;
    // The count only sets the length member here, so a large one reserves nothing. For an ECMA
    // array it has no other use, since the members run until the end marker.
    count = readU32();
    ScriptAtom length;
    length.setDouble(double(count), *m_player);
    object->setMember(m_player->m_name.length, length, kSlotDontEnum);
  } else {
    object = m_player->newScriptObject(nullptr);
    if (object == nullptr) return;
    if (marker == kObject) {
      if (model != nullptr) model->setProtoFromClassName(*m_player, object, "Object");
    } else {
      CText className(readString(kShortString));
      constructor = model != nullptr ? model->findRegisteredClass(*m_player, className.get()) : nullptr;
      if (constructor != nullptr) {
        ScriptAtom constructorValue = objectValue(constructor);
        // Stored hidden, so it does not show up among the data members, yet typedClassName still
        // finds it when the object is written again.
        object->setMember(m_player->m_name.constructor, constructorValue, kSlotDontEnum | kSlotDontDelete);
        ScriptObjectBase* prototype = constructor->getPrototypeObject();
        object->setMember(m_player->m_name.proto, prototype != nullptr ? objectValue(prototype) : ScriptAtom(),
                          kSlotDontEnum);
      } else if (m_player->getSwfVersion() >= 8 && model != nullptr) {
        model->setProtoFromClassName(*m_player, object, "Object");
      }
    }
  }
  value = objectValue(object);
  // Entered before any member is read, so members may refer to it.
  addReference(object);

  if (marker == kStrictArray) {
    // Each element takes at least its marker byte: a count beyond the bytes
    // left ends at the first failed read, having made nothing large.
    for (std::uint32_t i = 0; i < count && !error(); ++i) {
      ScriptVariable element;
      static_cast<void>(serializeValue(element, false));
      ScriptAtom name;
      m_player->names().indexName(name, std::int32_t(i));
      object->setMember(name, element.value, 0);
    }
    return;
  }
  while (!error()) {
    ScriptVariable member;
    // Stops at the end marker, while the loop condition covers data that runs out without one.
    if (serializeValue(member, true) == kObjectEnd) break;
    if (member.name.stringRep() != nullptr) object->setMember(member.name, member.value, member.attributes);
  }
  // The constructor runs only after every member has been read, so it sees them in place, and it
  // does not run on an object cut short by an error.
  if (constructor != nullptr && !error()) {
    // The constructor gives the object its prototype and constructor
    // members; work it deferred runs now, as after any handler.
    static_cast<void>(construct(object, nullptr, constructor));
    static_cast<void>(m_player->runDoLaterQueue());
  }
}

// Dates enter the reference table neither here nor in writeDate, so they do not shift the
// numbering and a repeated date is written in full each time.
void VLScriptVariableParser::readDate(ScriptAtom& value) {
  const double time = readDouble();
  static_cast<void>(readU16());  // the writer's zone, not used
  const ScriptAtom name = m_player->names().constant("Date");
  const ScriptAtom made = construct(nullptr, &name, nullptr);
  ScriptObjectBase* date = made.object();
  // The constructor is called by name, so what comes back need not be a date. The kind is checked
  // before the time is set, and the result is returned either way.
  if (date != nullptr && date->m_nativeKind == ScriptObjectBase::kKindDate) date->setDateValue(time);
  value = made;
}

// Calls a constructor given by name or as a function object and takes its result from the script
// stack.
ScriptAtom VLScriptVariableParser::construct(ScriptObjectBase* thisObject, const ScriptAtom* name,
                                             ScriptObjectBase* function) {
  ActionScriptStack& stack = m_player->stack();
  const std::uint32_t before = stack.count();
  static_cast<void>(m_player->callFunction(thisObject, nullptr, name, 0, true, function, 0));
  // The count from before the call shows whether a result was left. Popping without that test
  // could take an entry belonging to the caller.
  return stack.count() > before ? stack.pop() : ScriptAtom();
}

// ---- the reference table ----

void VLScriptVariableParser::addReference(ScriptObjectBase* object) {
  // Numbers follow the order of entry from 0, and a null object uses one up too. Both directions
  // keep the list from index to object; only a writer also needs the map from object to index.
  const std::int32_t index = m_refCount++;
  storeReference(object, index);
  // The index is stored plus one, because the map answers null for an absent object. The first
  // object, index 0, is stored as 1, and indexOf takes the one off again.
  if (isWriter() && object != nullptr)
    m_indices.put(object, reinterpret_cast<const void*>(std::uintptr_t(index) + 1));
}

void VLScriptVariableParser::storeReference(ScriptObjectBase* object, std::int32_t index) {
  // One step is enough, since addReference raises the index by one at a time.
  if (index >= m_refCapacity) {
    m_refCapacity += kReferenceTableStep;
    m_refs.ensureCapacity(std::uint32_t(m_refCapacity));
  }
  m_refs.set(std::uint32_t(index), object);
}

// Gives -1 for an object not yet entered. Only writers fill this map.
std::int32_t VLScriptVariableParser::indexOf(ScriptObjectBase* object) const {
  const void* found = m_indices.get(object);
  return found != nullptr ? std::int32_t(reinterpret_cast<std::uintptr_t>(found) - 1) : -1;
}

// ---- arrays ----

bool VLScriptVariableParser::hasNonIndexMembers(ScriptObjectBase* array) {
  // Looks at the array's own visible members and tests each name digit by digit: "10" passes as an
  // index, while "x1" and "-1" count as other names. Members that pass are what a strict array can
  // carry without names.
  const std::int32_t count = array->ownSlotCount();
  for (std::int32_t i = 0; i < count; ++i) {
    ScriptSlot* slot = array->ownSlotAt(i);
    if (slot == nullptr || (slot->m_attributes & kSlotDontEnum) != 0) continue;
    if (isNativeFunction(slot->m_value.get())) continue;
    CText name(slot->m_name.get().toNewCString());
    for (const char* c = name.get(); *c != 0; ++c)
      if (*c < '0' || *c > '9') return true;
  }
  return false;
}

// ---- shared objects ----

namespace {

// The member "data" of the shared object's script object, when an object.
ScriptObjectBase* sharedData(PlayerScriptCore& player, SharedObjectRecord& shared) {
  ScriptObjectBase* object = shared.scriptObject();
  if (object == nullptr) return nullptr;
  ScriptSlot* slot = object->findSlot(player.names().constant("data"), true);
  return slot != nullptr ? slot->m_value.get().unwrapped().object() : nullptr;
}

// A member the data codecs consider: hidden ones only when deleted
// (undefined), never native functions.
bool isDataMember(ScriptSlot* slot) {
  if (slot == nullptr || slot->m_name.get().stringRep() == nullptr) return false;
  if ((slot->m_attributes & kSlotDontEnum) != 0 && !slot->m_value.get().isUndefined()) return false;
  return !isNativeFunction(slot->m_value.get());
}

// Where the member named `name` is after script may have run (a getter
// reached while its value was written): its slot, null when it is gone.
// `index` is where the member was; when script moved the slots there
// (deleted or re-added members), it becomes -1: the walk starts over,
// skipping the members it has handled by their names.
ScriptSlot* slotAfterScript(ScriptObjectBase* data, const ScriptAtom& name, std::int32_t& index) {
  // Names are compared by StringRep16 pointer, not by text, which relies on the slot and the
  // copied name sharing one representation.
  StringRep16* wanted = name.stringRep();
  ScriptSlot* slot = data->ownSlotAt(index);
  if (slot != nullptr && slot->m_name.get().stringRep() == wanted) return slot;
  // The caller's loop adds one before its next test, so -1 resumes the walk at slot 0.
  index = -1;
  const std::int32_t count = data->ownSlotCount();
  for (std::int32_t i = 0; i < count; ++i) {
    slot = data->ownSlotAt(i);
    if (slot != nullptr && slot->m_name.get().stringRep() == wanted) return slot;
  }
  return nullptr;
}

}  // namespace

// Writes one request for each member that is changed and not yet sent: a kind byte, a four-byte
// length and the body. Returns whether any went out, so false can mean either no data object or
// nothing to send.
bool VLScriptVariableParser::serializeSharedObjectData(SharedObjectRecord& shared, bool releaseAfterEach) {
  ScriptObjectBase* data = sharedData(*m_player, shared);
  if (data == nullptr) return false;
  bool wrote = false;
  // Members that script adds meanwhile wait for the next call.
  std::int32_t left = data->ownSlotCount();
  Vxgc::GCHashtable done;
  for (std::int32_t i = 0; i < data->ownSlotCount() && left > 0; ++i) {
    ScriptSlot* slot = data->ownSlotAt(i);
    if (!isDataMember(slot) || done.get(slot->m_name.get().stringRep()) != nullptr) continue;
    const std::uint8_t flags = shared.syncFlags(*slot);
    if ((flags & SharedObjectRecord::kChanged) == 0 || (flags & SharedObjectRecord::kSent) != 0) continue;
    --left;
    done.put(slot->m_name.get().stringRep(), slot->m_name.get().stringRep());
    // Marked as sent before the value is written, because getters run by that write may move the
    // slots and leave this pointer stale. Name and value are copied next for the same reason.
    shared.setSyncFlags(*slot, SharedObjectRecord::kSent);
    ScriptVariable member;
    member.name = slot->m_name.get();
    member.value = slot->m_value.get();
    // A member set to null is sent as a removal, just like a deleted one, and its request carries
    // only the name.
    const bool removal = member.value.isNull() || member.value.isUndefined();
    static_cast<void>(writeU8(removal ? kRemovalRequest : kChangeRequest));
    // The length is not known yet, so zero holds its place until the body is written.
    const std::int32_t lengthField = position();
    static_cast<void>(writeU32(0));
    if (removal) {
      CText name(member.name.toNewCString());
      writeShortText(name.get());
    } else {
      static_cast<void>(serializeValue(member, true));
      // Only the effect on i matters here: if script moved the slots, the walk starts over.
      static_cast<void>(slotAfterScript(data, member.name, i));
    }
    // The length leaves out its own four bytes: with the field at 1 and the end at 25, it is 20.
    // The test skips the patch when the field itself found no room.
    if (position() >= lengthField + 4) patchU32(lengthField, std::uint32_t(position() - lengthField - 4));
    // With a fresh table each time, no request refers to an object written in an earlier one.
    if (releaseAfterEach) releaseReferences();
    wrote = true;
  }
  return wrote;
}

// Writes the whole data object: the header word, then every data member as name, value and one
// sync byte. No end marker follows, so a reader needs the end position.
bool VLScriptVariableParser::writeSharedObjectData(SharedObjectRecord& shared, bool releaseAtEnd) {
  ScriptObjectBase* data = sharedData(*m_player, shared);
  if (data == nullptr) return false;
  static_cast<void>(writeU32(shared.headerWord()));
  // The data object takes an index before its members, so a member that points back at it becomes
  // a reference. The reader enters it at the same point.
  addReference(data);
  const bool local = (shared.flags() & SharedObjectRecord::kLocal) != 0;
  bool wrote = false;
  // Members that script adds meanwhile are not written: the walk ends.
  std::int32_t left = data->ownSlotCount();
  Vxgc::GCHashtable done;
  for (std::int32_t i = 0; i < data->ownSlotCount() && left > 0; ++i) {
    ScriptSlot* slot = data->ownSlotAt(i);
    if (!isDataMember(slot) || done.get(slot->m_name.get().stringRep()) != nullptr) continue;
    --left;
    done.put(slot->m_name.get().stringRep(), slot->m_name.get().stringRep());
    ScriptVariable member;
    member.name = slot->m_name.get();
    member.value = slot->m_value.get();
    static_cast<void>(serializeValue(member, true));
    // Getters of the value may have moved or cleared the slots.
    slot = slotAfterScript(data, member.name, i);
    // The byte is written even for a local object or a member that script has removed, as 0,
    // because the reader expects one after every value.
    static_cast<void>(writeU8(local || slot == nullptr ? 0 : shared.syncFlags(*slot)));
    wrote = true;
  }
  if (releaseAtEnd) releaseReferences();
  return wrote;
}

// Reads what writeSharedObjectData wrote, up to endPosition or an end marker. False means there
// was no data object or the data was faulty; members stored before an error stay.
bool VLScriptVariableParser::readSharedObjectData(SharedObjectRecord& shared, std::int32_t endPosition,
                                                  bool releaseAtEnd) {
  ScriptObjectBase* data = sharedData(*m_player, shared);
  if (data == nullptr) return false;
  shared.setHeaderWord(readU32());
  addReference(data);
  const bool local = (shared.flags() & SharedObjectRecord::kLocal) != 0;
  while (position() < endPosition && !error()) {
    ScriptVariable member;
    if (serializeValue(member, true) == kObjectEnd) break;
    const std::uint8_t syncByte = readU8();
    // A value cut short (past the end, nested too deep) is not stored.
    if (error()) break;
    // One changed member marks the whole shared object as changed, unless it is local.
    if (!local && (syncByte & SharedObjectRecord::kChanged) != 0) shared.markChanged();
    // Tested only after the value and its sync byte have been read, so a member without a name is
    // passed over and the next one starts at the right place.
    if (member.name.stringRep() == nullptr) continue;
    data->setMember(member.name, member.value, member.attributes);
    // The slot is looked up after setMember, which may have just created it. Its flags become 1
    // when either the changed or the sent bit came in, otherwise 0.
    if (ScriptSlot* slot = data->findSlot(member.name, true))
      shared.setSyncFlags(*slot, (syncByte & (SharedObjectRecord::kChanged | SharedObjectRecord::kSent)) != 0 ? 1 : 0);
  }
  const bool whole = !error();
  if (releaseAtEnd) releaseReferences();
  return whole;
}
