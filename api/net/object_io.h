// api/net/object_io.h: the framework under the AMF3 and AMF0 readers and
// writers of ActionScript 3 values: zemplar::ObjectInput and
// zemplar::ObjectOutput, data streams that hold the reference tables of one
// serialisation; zemplar::TraitsInfo, the record that describes a class on
// the wire; which members of an instance travel, how instances are made on
// arrival, and the two script-side hooks (externalizable classes, the
// dynamic-property writer). The byte formats are amf3.h and amf0.h.
//
// A reader or writer serves one top-level value and all it holds; its tables
// start empty and are dropped with it. They live in the collector and count
// every string and object they hold, so what a getter or hook made for the
// value cannot die and have its address taken by another object while the
// serialisation lasts. Nesting deeper than kMaxObjectNesting raises Error
// 1023 instead of exhausting the machine stack. Main thread only.
#pragma once

#include <cstdint>

#include "api/net/data_io.h"
#include "gc/gc_hashtable.h"
#include "gc/gc_object.h"
#include "gc/write_barrier.h"
#include "vm/core/atom_list.h"
#include "vm/core/list.h"
#include "vm/core/traits_bindings.h"

namespace zemplar {

class ClassClosure;
class DudCore;
class PlayerToplevel;
class ScriptObject;
class String;
class Traits;

// Values inside values deeper than this are refused (Error 1023) by every
// reader and writer of ActionScript 3 values.
inline constexpr std::uint32_t kMaxObjectNesting = 512;

// One class on the wire. Made with new (gc).
class TraitsInfo : public Vxgc::GCFinalizedObject {
 public:
  // The writer's record of a class's instance traits: its alias ("" without
  // one), its dynamic flag, and either its writeExternal binding
  // (externalizable; ArgumentError 2004 when it has no alias) or its sealed
  // names: its own serializable members first, then each base's.
  [[nodiscard]] static TraitsInfo* forClass(PlayerToplevel* toplevel, Traits* instanceTraits);
  // The reader's record of an alias: the class registered for it (Object
  // when none) and, when externalizable, its readExternal binding
  // (ArgumentError 2173 naming the alias when the class does not implement
  // IExternalizable). The reader adds the sealed names.
  [[nodiscard]] static TraitsInfo* forAlias(PlayerToplevel* toplevel, String* alias, bool dynamic,
                                            bool externalizable);

  [[nodiscard]] Traits* instanceTraits() const { return m_traits; }
  [[nodiscard]] String* alias() const { return m_alias; }
  [[nodiscard]] bool isDynamic() const { return m_dynamic; }
  // The binding of readExternal (reader) or writeExternal (writer) of an
  // externalizable class; 0 when there is none.
  [[nodiscard]] Binding externalMethod() const { return m_externalMethod; }
  [[nodiscard]] bool isExternalizable() const { return m_externalizable; }
  [[nodiscard]] ClassClosure* classObject() const { return m_class; }
  [[nodiscard]] std::uint32_t sealedCount() const { return m_sealedNames.length(); }
  [[nodiscard]] String* sealedName(std::uint32_t index) const;
  void addSealedName(String* name);

  // A member travels when its name is public and visible to the running
  // code's API, it is a variable or a read-write accessor, and none of its
  // parts carries the "Transient" metadata.
  [[nodiscard]] static bool isSerializableBinding(PlayerToplevel* toplevel, Traits* traits, Binding binding);

 private:
  Traits* m_traits = nullptr;  // writer; kept by its class
  Vxgc::WriteBarrierRC<String> m_alias;
  Vxgc::WriteBarrierRC<ClassClosure> m_class;  // reader
  Binding m_externalMethod = 0;
  bool m_externalizable = false;
  bool m_dynamic = false;
  AtomList m_sealedNames;
};

// The collected storage of one serialisation's tables. Made with new (gc).
class ObjectTables : public Vxgc::GCFinalizedObject {
 public:
  explicit ObjectTables(Vxgc::GC* gc) : traits(gc) {}
  AtomList strings;
  AtomList objects;
  List<TraitsInfo*, LIST_GCObjects> traits;
};

class ObjectInput : public DataInput {
 public:
  explicit ObjectInput(Vxgc::GC* gc);

  // ---- the tables; RangeError 2006 for an index at or past the count ----
  [[nodiscard]] String* getString(std::uint32_t index);
  [[nodiscard]] Atom getObject(std::uint32_t index);
  [[nodiscard]] TraitsInfo* getTraits(std::uint32_t index);
  void addString(String* s) { m_tables->strings.push(atom::fromPointer(s, AtomKind::String)); }
  void addObject(Atom object) { m_tables->objects.push(object); }
  void addTraits(TraitsInfo* traits) { m_tables->traits.add(traits); }
  [[nodiscard]] std::uint32_t objectCount() const { return m_tables->objects.length(); }

  // Sets the public member inside a try region: when the store throws, the
  // error's text goes to the console and reading goes on without it.
  void assignMember(Atom object, String* name, Atom value);
  // EOFError 2030 unless count items of at least itemSize bytes each can
  // still follow: a count from the data is checked before anything is made
  // for it.
  void checkCount(std::uint64_t count, std::uint32_t itemSize);
  [[nodiscard]] PlayerToplevel* playerToplevel();

 protected:
  // One level of nesting for the scope of a value; Error 1023 past the bound.
  class Nesting {
   public:
    explicit Nesting(ObjectInput& input);
    ~Nesting() { --m_depth; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    std::uint32_t& m_depth;
  };

 private:
  ObjectTables* m_tables;  // set once, at construction
  std::uint32_t m_depth = 0;
};

class ObjectOutput : public DataOutput {
 public:
  explicit ObjectOutput(Vxgc::GC* gc);

  // The native behind DynamicPropertyOutput.writeDynamicProperty: TypeError
  // 2007 ("name") for a null name, then the format's own member form.
  void writeDynamicPropertyChecked(String* name, Atom value);
  // One member in the writer's format: its name, then the value.
  virtual void writeDynamicProperty(String* name, Atom value) = 0;

  // ---- the maps: an index, or -1 when absent; add gives the next index ----
  [[nodiscard]] std::int32_t findString(String* s) const { return find(m_stringIndex, s); }
  std::uint32_t addString(String* s);
  [[nodiscard]] std::int32_t findObject(Atom object) const {
    return find(m_objectIndex, reinterpret_cast<const void*>(object));
  }
  std::uint32_t addObject(Atom object);
  // The TraitsInfo of the class, built and entered when first met; isNew
  // tells which, index is its place in the list.
  TraitsInfo* traitsFor(Traits* instanceTraits, std::uint32_t& index, bool& isNew);

  // The dynamic members of an object: the dynamic-property writer's, when
  // one is set, else every enumerable one whose value is not a function
  // (without those of empty name when skipEmptyNames), each through
  // writeDynamicProperty. The caller writes the end mark.
  void writeDynamicMembers(ScriptObject* object, bool skipEmptyNames);
  [[nodiscard]] PlayerToplevel* playerToplevel();

 protected:
  class Nesting {
   public:
    explicit Nesting(ObjectOutput& output);
    ~Nesting() { --m_depth; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    std::uint32_t& m_depth;
  };

 private:
  [[nodiscard]] static std::int32_t find(const Vxgc::GCHashtable& map, const void* key);

  ObjectTables* m_tables;  // keeps what the maps name alive
  Vxgc::GCHashtable m_stringIndex;  // interned String -> index + 1
  Vxgc::GCHashtable m_objectIndex;  // object atom -> index + 1
  Vxgc::GCHashtable m_traitsIndex;  // instance traits -> index + 1
  std::uint32_t m_depth = 0;
};

// A Function (a closure, a method closure).
[[nodiscard]] bool isFunctionValue(DudCore* core, Atom value);
// The time of a date read from AMF: NaN for NaN, the infinities and
// magnitudes past the range of dates, else truncated toward zero (never -0).
[[nodiscard]] double amfTimeValue(double time);

// The class of a value is a function or a MovieClip: neither format carries
// it (written as undefined, never entered in the object map).
[[nodiscard]] bool isUnwritableObject(PlayerToplevel* toplevel, Atom value);

// sprax.xml.XMLDocument, through the core's data services when installed,
// else through the class library's own class: the test, a new document
// parsed from text (the class's errors propagate), and a document's text (its
// default value as a String).
[[nodiscard]] bool isXMLDocument(PlayerToplevel* toplevel, Atom value);
[[nodiscard]] Atom newXMLDocument(PlayerToplevel* toplevel, String* text);
[[nodiscard]] String* xmlDocumentText(PlayerToplevel* toplevel, ScriptObject* document);

}  // namespace zemplar
