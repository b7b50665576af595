// vm/core/pool_object.h: zemplar::PoolObject, the loaded form of one ABC block:
// its constant pools, methods, classes and scripts, and the tables through
// which the block's names and types resolve. The reader (abc_parser.h) fills
// it. Strings are made on first use from their recorded positions and then
// pinned; multinames are decoded from their recorded offsets on every use;
// boxed int and uint constants are cached once made.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>

#include "gc/gc_object.h"
#include "gc/gc_roots.h"
#include "vm/core/NativeTables.h"
#include "vm/core/atom.h"
#include "vm/core/list.h"
#include "vm/core/multiname.h"
#include "vm/core/multiname_hashtable.h"
#include "vm/core/traits.h"

namespace zemplar {

class DebuggerMethodInfo;
class DudCore;
class Domain;
class MethodInfo;
class Multiname;
class Namespace;
class NamespaceSet;
class ScriptBufferImpl;
class String;
class Toplevel;

// ABC constant kinds (value kinds of defaults and the kinds of pool entries).
enum AbcConstantKind : std::uint8_t {
  CONSTANT_Utf8 = 0x01,
  CONSTANT_Int = 0x03,
  CONSTANT_UInt = 0x04,
  CONSTANT_PrivateNs = 0x05,
  CONSTANT_Double = 0x06,
  CONSTANT_Qname = 0x07,
  CONSTANT_Namespace = 0x08,
  CONSTANT_Multiname = 0x09,
  CONSTANT_False = 0x0A,
  CONSTANT_True = 0x0B,
  CONSTANT_Null = 0x0C,
  CONSTANT_QnameA = 0x0D,
  CONSTANT_MultinameA = 0x0E,
  CONSTANT_RTQname = 0x0F,
  CONSTANT_RTQnameA = 0x10,
  CONSTANT_RTQnameL = 0x11,
  CONSTANT_RTQnameLA = 0x12,
  CONSTANT_PackageNamespace = 0x16,
  CONSTANT_PackageInternalNs = 0x17,
  CONSTANT_ProtectedNamespace = 0x18,
  CONSTANT_ExplicitNamespace = 0x19,
  CONSTANT_StaticProtectedNs = 0x1A,
  CONSTANT_MultinameL = 0x1B,
  CONSTANT_MultinameLA = 0x1C,
  CONSTANT_TypeName = 0x1D,
};

class PoolObject : public Vxgc::GCFinalizedObject {
 public:
  // The string table: one word per string, a position in the string section
  // until the string is made, then the pinned String. A root, so the
  // collector sees the strings.
  class ConstantStrings : public Vxgc::GCRoot {
   public:
    explicit ConstantStrings(Vxgc::GC* gc) : GCRoot(gc) {}
    ~ConstantStrings() override;
    void setup(std::uint32_t count);
    void clear();
    std::uintptr_t* data = nullptr;
    std::uint32_t count = 0;
  };

  // Make with new (gc) on the core's collector; enters the core's live pools.
  PoolObject(DudCore* core, ScriptBufferImpl* code, std::uint32_t abcStart, std::uint32_t api);
  ~PoolObject() override;

  [[nodiscard]] DudCore* core() const { return m_core; }
  [[nodiscard]] ScriptBufferImpl* code() const { return m_code; }
  [[nodiscard]] const std::uint8_t* codeStart() const;
  [[nodiscard]] std::uint32_t codeLength() const;
  [[nodiscard]] std::uint32_t abcStart() const { return m_abcStart; }
  [[nodiscard]] Domain* domain() const { return m_domain; }
  void setDomain(Domain* domain);
  [[nodiscard]] std::uint32_t api() const { return m_api; }
  [[nodiscard]] std::uint32_t version() const { return m_version; }
  [[nodiscard]] bool isBuiltin() const { return m_builtin; }
  void setBuiltin(bool builtin) { m_builtin = builtin; }
  [[nodiscard]] std::uint32_t verboseFlags() const { return m_verbose; }
  void setVerboseFlags(std::uint32_t flags) { m_verbose = flags; }
  [[nodiscard]] const CompiledAbcInfo* compiledInfo() const { return m_compiledInfo; }
  void setCompiledInfo(const CompiledAbcInfo* info) { m_compiledInfo = info; }

  // ---- constant pools (counts include entry 0) ----
  List<std::int32_t> cpool_int;
  List<std::uint32_t> cpool_uint;
  List<double*, LIST_GCObjects> cpool_double;
  List<Namespace*, LIST_RCObjects> cpool_ns;
  List<NamespaceSet*, LIST_GCObjects> cpool_ns_set;
  List<std::uint32_t> cpool_mn_offsets;  // from abcStart
  List<std::uint32_t> metadataPositions;
  std::uint32_t metadataCount = 0, intCount = 0, uintCount = 0, doubleCount = 0, stringCount = 0,
                namespaceCount = 0, namespaceSetCount = 0, multinameCount = 0;
  // The string section's bounds (offsets in the code).
  std::uint32_t stringSectionStart = 0, stringSectionEnd = 0;

  // ---- definitions ----
  List<Traits*, LIST_GCObjects> classes;
  List<Traits*, LIST_GCObjects> scripts;
  List<MethodInfo*, LIST_GCObjects> methods;
  // Per method: a string index (>= 0), or the negated multiname index of the
  // trait naming it; filled when the core records method names.
  List<std::int32_t> methodNameIndices;
  // Per method: its debug information (debugger.h) or null; one entry per
  // method only while the core has a debugger.
  List<DebuggerMethodInfo*, LIST_GCObjects> methodDebugInfo;

  void setupConstantStrings(std::uint32_t count);
  // Records the position (offset of the u30 length) of string i.
  void setStringPosition(std::uint32_t i, std::uint32_t pos);
  // Forgets every string position (a bad string was found).
  void clearStrings();
  // The String of index i (0 < i < stringCount, tested by the caller); the
  // empty string for 0. Made over the block's bytes, interned and pinned on
  // first use.
  [[nodiscard]] String* getString(std::uint32_t i);
  // Before the pool dies while its strings may live on: every string made
  // that borrows units from the block's bytes (or depends on another string)
  // takes its own copy. Called by the core's presweep.
  void dynamicizeStrings();

  // Decodes the multiname entry at `pos` (from abcStart) into a cleared
  // record; indices were tested at load.
  void parseMultiname(std::uint32_t pos, Multiname& out);
  void parseMultinameIndex(std::uint32_t index, Multiname& out) { parseMultiname(cpool_mn_offsets.get(index), out); }
  // The multiname of entry `index` (0 < index < multinameCount) as
  // parseMultinameIndex decodes it, decoded on first use and kept: compiled
  // code names the properties it cannot bind by entry, on every access. The
  // name and namespaces it points to belong to the pool.
  [[nodiscard]] const Multiname& parsedMultiname(std::uint32_t index) {
    assert(index != 0 && index < multinameCount && "a multiname of this pool");
    if (m_parsedMultinames != nullptr) {
      const ParsedMultiname* chunk = m_parsedMultinames[index >> kParsedChunkShift].get();
      if (chunk != nullptr && chunk[index & kParsedChunkMask].parsed) return chunk[index & kParsedChunkMask].name;
    }
    return parseAndKeepMultiname(index);
  }
  // The binding compiled code last found for entry `index` (a multiname of
  // this pool) in the given traits; for an entry with a run-time name, with
  // that name given as the String `name` (then `interned` is its interned
  // twin; null otherwise). False when the last lookup was another. The
  // remembered traits and strings are held, so that no other object can take
  // their place at the same address.
  // Lookups with and without a run-time name are remembered apart.
  [[nodiscard]] bool rememberedBinding(std::uint32_t index, const Traits* traits, const String* name,
                                       std::uintptr_t& binding, String*& interned) const {
    const std::uint32_t chunk = index >> kBindingChunkShift;
    if (chunk >= m_bindingChunks.length()) return false;
    const BindingChunk* entries = m_bindingChunks.data()[chunk];
    if (entries == nullptr) return false;
    const RememberedBinding& e = entries->entries[rememberedAt(index, name)];
    if (e.traits != traits || e.name != name) return false;
    binding = e.binding;
    interned = e.interned;
    return true;
  }
  void rememberBinding(std::uint32_t index, Traits* traits, String* name, String* interned, std::uintptr_t binding);
  // A qualified name: 1032 for an index of 0 or past the pool, 1033 when the
  // pool is not builtin and the name is not qualified.
  void resolveQName(std::uint32_t index, Multiname& out, Toplevel* toplevel);
  // The checks of resolveQName, with the same errors, without decoding the
  // name (its string is not made).
  void checkQName(std::uint32_t index, Toplevel* toplevel);
  // The traits a type name names; null for index 0 (the any type). 1014 when
  // none is found and 1022 for void where it is not allowed (with a toplevel;
  // without one a missing type only writes "class not found" to the console).
  Traits* resolveTypeName(std::uint32_t index, Toplevel* toplevel, bool allowVoid = false);

  [[nodiscard]] Traits* getTraits(const String* name, const Namespace* ns, bool recursive = true) const;
  [[nodiscard]] Traits* getTraits(const Multiname& name, Toplevel* toplevel, bool recursive = true);
  // The instance traits of Vector.<param> for an object element type: the
  // traits of that name in the parameter's pool, made on first use (a type
  // of no slots or methods of its own extending Vector.<*>, entered in the
  // parameter pool's domain).
  [[nodiscard]] Traits* vectorTypeFor(Traits* param, Toplevel* toplevel);
  // The first traits of the block with that name in any namespace.
  [[nodiscard]] Traits* getBuiltinTraits(const String* name) const;
  void addNamedTraits(String* name, Namespace* ns, Traits* traits);
  void addPrivateNamedScript(String* name, Namespace* ns, MethodInfo* script);
  [[nodiscard]] MethodInfo* getNamedScript(const Multiname& name) const;

  // The value of a default (kind, index) for a declared type (1032, 1102 or
  // 1107 with a toplevel; undefined without one).
  Atom getLegalDefaultValue(Toplevel* toplevel, std::uint32_t index, std::uint8_t kind, Traits* declared);
  [[nodiscard]] static bool isLegalDefaultValue(BuiltinType type, Atom value);

  // The name of method i (a string index or a trait name), or null.
  [[nodiscard]] String* getMethodInfoName(std::uint32_t i);

  [[nodiscard]] const MultinameHashtable& namedTraits() const { return m_namedTraits; }
  [[nodiscard]] const MultinameHashtable& privateScripts() const { return m_privateScripts; }

 private:
  [[nodiscard]] Atom cachedNumberAtom(List<double*, LIST_GCObjects>& cache, std::uint32_t count,
                                      std::uint32_t index, double value);
  [[nodiscard]] Traits* parameterizedType(Traits* base, Traits* param, Toplevel* toplevel);
  // Type parameters nest at most this deep (Vector.<Vector.<...>>); deeper
  // nesting can only come from type names that name each other.
  static constexpr std::uint32_t kMaxTypeNameDepth = 32;
  Traits* resolveTypeNameAt(std::uint32_t index, Toplevel* toplevel, bool allowVoid, std::uint32_t depth);
  const Multiname& parseAndKeepMultiname(std::uint32_t index);
  // A type name resolved by name lookup (one namespace, no parameter), kept
  // with the core's named-traits epoch of the lookup: while the epoch holds,
  // the definitions it was found among are as they were. The traits stays
  // entered in those tables, which never drop an entry.
  struct ResolvedTypeName {
    Traits* traits = nullptr;
    std::uint64_t epoch = 0;
  };
  [[nodiscard]] Traits* keptTypeName(std::uint32_t index) const;
  void keepTypeName(std::uint32_t index, Traits* traits);
  // A remembered binding (rememberBinding); the names are counted.
  struct RememberedBinding {
    Traits* traits;
    String* name;
    String* interned;
    std::uintptr_t binding;
  };
  // The remembered bindings of 8 consecutive multinames, two each (without
  // and with a run-time name): collected storage, scanned, made when one of
  // its entries is first remembered, so that the memo's memory follows what
  // is remembered rather than the pool's size.
  static constexpr std::uint32_t kBindingChunkShift = 3;
  static constexpr std::uint32_t kBindingChunkMask = (1u << kBindingChunkShift) - 1;
  struct BindingChunk {
    RememberedBinding entries[2 * (kBindingChunkMask + 1)];
  };
  [[nodiscard]] static std::uint32_t rememberedAt(std::uint32_t index, const String* name) {
    return 2 * (index & kBindingChunkMask) + (name != nullptr ? 1 : 0);
  }
  void releaseBindingChunks();

  struct ParsedMultiname {
    Multiname name;
    bool parsed = false;
  };
  // Kept in chunks of 64 entries, each made when one of its entries is first
  // asked for: a program names few of a large library's multinames, and a
  // whole table would be written (and its memory touched) at the first.
  // Entries never move once made.
  static constexpr std::uint32_t kParsedChunkShift = 6;
  static constexpr std::uint32_t kParsedChunkMask = (1u << kParsedChunkShift) - 1;

  DudCore* m_core;
  ScriptBufferImpl* m_code;
  Domain* m_domain = nullptr;
  std::uint32_t m_abcStart;
  std::uint32_t m_version = 0;
  std::uint32_t m_api;
  std::uint32_t m_verbose = 0;
  bool m_builtin = false;
  const CompiledAbcInfo* m_compiledInfo = nullptr;
  // Boxes of the int and uint constants that need one, made on first use.
  List<double*, LIST_GCObjects> m_intAtoms;
  List<double*, LIST_GCObjects> m_uintAtoms;
  MultinameHashtable m_namedTraits;
  MultinameHashtable m_privateScripts;
  ConstantStrings* m_strings;
  // One chunk pointer per 64 multinames once one is asked for
  // (parsedMultiname); a chunk is null until one of its entries is asked for.
  std::unique_ptr<std::unique_ptr<ParsedMultiname[]>[]> m_parsedMultinames;
  // One chunk pointer per 64 multinames once a type name is kept; a chunk
  // is null until one of its entries is kept.
  std::unique_ptr<std::unique_ptr<ResolvedTypeName[]>[]> m_resolvedTypeNames;
  // One chunk pointer per 8 multinames once a binding is remembered; a
  // chunk is null until one of its entries is remembered.
  List<BindingChunk*, LIST_GCObjects> m_bindingChunks;
};

}  // namespace zemplar
