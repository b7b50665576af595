// api/net/amf/script_variable_parser.h: VLScriptVariableParser, the AMF0
// encoding of values of the older script model (ActionScript 1 and 2), both
// ways over one VLDataParser: its reader form reads, its writer form writes,
// and each transfer routine takes a value it either writes out or fills in.
// Messages of net connections and streams, remote shared-object changes,
// local shared-object files and local connections go through it; the
// ActionScript 3 bridge (script_variable_bridge.h) derives from it. What the
// model alone knows (registered classes, XML documents) it asks the player's
// OlderScriptModel; shared objects come in as SharedObjectRecord.
//
// Bytes from outside are bounded here: nesting deeper than kMaxNesting stops
// the read with the error flag set, and no count or length allocates before
// the bytes it claims are there. A writer leaves out, as marker 13 with the
// error flag set, a value it cannot express: a reference to an object past
// the first 65,536 (references have 16 bits) or nesting past kMaxNesting.
// Player thread only.
#pragma once

#include <cstdint>

#include "gc/gc_hashtable.h"
#include "gc/gc_object.h"
#include "player/core/script_atom.h"
#include "player/core/vl_data_parser.h"
#include "vm/core/list.h"

class PlayerScriptCore;
class ScriptObjectBase;
struct ScriptSlot;

namespace zemplar {
class ScriptObject;
class String;
}

// One value in transfer with what it carries as a member: its name (an
// interned string value), attributes and sync flags.
struct ScriptVariable {
  ScriptAtom value;
  std::uint32_t attributes = 0;
  ScriptAtom name;
  std::uint8_t syncFlags = 0;
};

// A core shared object as its data codecs see it; the shared-object layer
// implements it.
class SharedObjectRecord {
 public:
  // Flags word: set for a local shared object, clear for a remote one whose
  // members keep their sync flags in its file.
  static constexpr std::uint16_t kLocal = 4;
  // Sync flags of a member: changed, and sent to the server.
  static constexpr std::uint8_t kChanged = 1;
  static constexpr std::uint8_t kSent = 2;

  virtual ~SharedObjectRecord() = default;
  // ---- the older-model side ----
  // The shared object's script object, whose member "data" holds the values.
  [[nodiscard]] virtual ScriptObjectBase* scriptObject() = 0;
  // The 32-bit word written before the members of data.
  [[nodiscard]] virtual std::uint32_t headerWord() = 0;
  virtual void setHeaderWord(std::uint32_t word) = 0;
  [[nodiscard]] virtual std::uint16_t flags() = 0;
  // Loaded members of a remote object were marked changed.
  virtual void markChanged() = 0;
  // The sync flags of a member of data.
  [[nodiscard]] virtual std::uint8_t syncFlags(ScriptSlot& member) = 0;
  virtual void setSyncFlags(ScriptSlot& member, std::uint8_t flags) = 0;

  // ---- the ActionScript 3 side (a shared object of ActionScript 3 content) ----
  // The data object of its ActionScript 3 object; null without one.
  [[nodiscard]] virtual zemplar::ScriptObject* dataObject() { return nullptr; }
  // Its change table: member names with their flags (kChanged while changed).
  [[nodiscard]] virtual std::uint32_t changeCount() { return 0; }
  [[nodiscard]] virtual zemplar::String* changeName(std::uint32_t index) { return nullptr; }
  [[nodiscard]] virtual std::uint8_t changeFlags(std::uint32_t index) { return 0; }
  virtual void setChangeFlags(std::uint32_t index, std::uint8_t flags) {}
};

class VLScriptVariableParser : public Vxgc::GCFinalizedObject, public VLDataParser {
 public:
  // Markers.
  static constexpr std::uint8_t kNumber = 0;
  static constexpr std::uint8_t kBoolean = 1;
  static constexpr std::uint8_t kString = 2;
  static constexpr std::uint8_t kObject = 3;
  static constexpr std::uint8_t kMovieClip = 4;
  static constexpr std::uint8_t kNull = 5;
  static constexpr std::uint8_t kUndefined = 6;
  static constexpr std::uint8_t kReference = 7;
  static constexpr std::uint8_t kEcmaArray = 8;
  static constexpr std::uint8_t kObjectEnd = 9;
  static constexpr std::uint8_t kStrictArray = 10;
  static constexpr std::uint8_t kDate = 11;
  static constexpr std::uint8_t kLongString = 12;
  static constexpr std::uint8_t kUnsupported = 13;
  static constexpr std::uint8_t kRecordSet = 14;
  static constexpr std::uint8_t kXMLDocument = 15;
  static constexpr std::uint8_t kTypedObject = 16;
  static constexpr std::uint8_t kAmf3Value = 17;
  // Shared-object change requests.
  static constexpr std::uint8_t kChangeRequest = 3;
  static constexpr std::uint8_t kRemovalRequest = 10;
  // The kind byte of an XML document of the model.
  static constexpr std::uint8_t kKindXMLDocument = 10;
  // The reference table grows by this many entries.
  static constexpr std::int32_t kReferenceTableStep = 1024;
  // References carry 16 bits.
  static constexpr std::int32_t kMaxReferenceIndex = 65535;
  // Objects inside objects deeper than this are not followed.
  static constexpr std::int32_t kMaxNesting = 512;

  // Reader over length bytes (not copied; they outlive the parser). Make
  // with new (gc), the player's collector.
  VLScriptVariableParser(const std::uint8_t* bytes, std::int32_t length, PlayerScriptCore* player,
                         bool denseArrays);
  // Writer; with denseArrays, arrays of index members only go as strict arrays.
  VLScriptVariableParser(PlayerScriptCore* player, bool denseArrays);
  // Releases the reference table, then the buffer.
  ~VLScriptVariableParser() override;

  [[nodiscard]] PlayerScriptCore* player() const { return m_player; }
  [[nodiscard]] bool denseArrays() const { return m_denseArrays; }
  [[nodiscard]] std::int32_t referenceCount() const { return m_refCount; }
  // A value's script (a setter of an ActionScript 3 value) was ended by the
  // script time limit: the read stops there with the error flag, and what
  // asked for the values runs no script with them (no client method; a call
  // is answered as failed).
  void endScripts() {
    setError();
    m_scriptsEnded = true;
  }
  [[nodiscard]] bool scriptsEnded() const { return m_scriptsEnded; }

  // One value, written from or read into value (a value the read leaves
  // alone keeps what it held); with release the reference table is released
  // afterwards. Returns the marker.
  std::uint32_t serialize(ScriptAtom& value, bool release);
  // The same with the member's name before the value.
  std::uint32_t serializeFlagged(ScriptVariable& slot, bool release);
  // One value, its name first when withName is set; the marker written or
  // read (9 ends a member list, 14 and markers above 17 read nothing).
  std::uint32_t serializeValue(ScriptVariable& slot, bool withName);
  // Forgets every index given out and drops the table's references; callers
  // release between independent messages.
  void releaseReferences();

  // Remote shared-object change requests: one per member of data that is
  // changed and not yet sent (a removal for null and undefined); true when
  // it wrote at least one.
  virtual bool serializeSharedObjectData(SharedObjectRecord& shared, bool releaseAfterEach);
  // The data part of a local shared-object file: the header word, then each
  // member of data with name, value and sync byte; true when it wrote one.
  bool writeSharedObjectData(SharedObjectRecord& shared, bool releaseAtEnd);
  // Its inverse, up to endPosition: true when the members were read to the
  // end (or the end marker); false when an error stopped the read (a value
  // cut short is not stored) or the record has no data object.
  [[nodiscard]] bool readSharedObjectData(SharedObjectRecord& shared, std::int32_t endPosition, bool releaseAtEnd);

  // Whether an array has an enumerable member (not a native function) whose
  // name holds anything but digits.
  [[nodiscard]] bool hasNonIndexMembers(ScriptObjectBase* array);

 protected:
  // An ActionScript 3 value: writing, a value of kind 39 (marker 17 and what
  // follows); reading, what follows marker 17. The base writes and reads
  // nothing (a read leaves the value as it was).
  virtual void serializeAS3Value(ScriptAtom& value) {}
  // Marker 16, a typed object; the base reads the older model's.
  virtual void serializeTypedObject(ScriptAtom& value);
  // Marker 15, an XML document.
  virtual void serializeXML(ScriptAtom& value);
  // Markers 3, 8, 10 and 16.
  void serializeObject(ScriptAtom& value, std::uint8_t marker);

  // Writes a member name or class name with a 16-bit length (longer texts
  // are cut at 65,535 bytes, so the list stays readable).
  void writeShortText(const char* text);

 private:
  std::uint8_t chooseMarker(const ScriptAtom& value);
  void writeBody(std::uint8_t marker, ScriptAtom& value);
  void readBody(std::uint8_t marker, ScriptAtom& value);
  void writeObject(ScriptObjectBase* object, std::uint8_t marker);
  void readObject(ScriptAtom& value, std::uint8_t marker);
  void writeMembers(ScriptObjectBase* object);
  void writeDate(ScriptObjectBase* date);
  void readDate(ScriptAtom& value);
  // The registered class name of a plain object that is typed, else null.
  [[nodiscard]] const char* typedClassName(ScriptObjectBase* object);
  // Takes the next index for the object and keeps a counted reference.
  void addReference(ScriptObjectBase* object);
  void storeReference(ScriptObjectBase* object, std::int32_t index);
  [[nodiscard]] std::int32_t indexOf(ScriptObjectBase* object) const;
  // A new string value of the text, decoded by the running SWF version.
  void newString(ScriptAtom& out, const char* text);
  // Runs a function found by name (null: the given one) as a constructor;
  // the value it leaves on the player's stack, undefined when none.
  ScriptAtom construct(ScriptObjectBase* thisObject, const ScriptAtom* name, ScriptObjectBase* function);
  [[nodiscard]] bool caseSensitiveNames() const;

  PlayerScriptCore* m_player;
  // The table of one message: counted references by index.
  zemplar::List<ScriptObjectBase*, zemplar::LIST_RCObjects> m_refs;
  std::int32_t m_refCount = 0;
  std::int32_t m_refCapacity = 0;
  // Writer: each written object's index + 1 (this parser's only, so two
  // writers never see each other's indices).
  Vxgc::GCHashtable m_indices;
  std::int32_t m_depth = 0;
  bool m_denseArrays;
  bool m_scriptsEnded = false;
};
