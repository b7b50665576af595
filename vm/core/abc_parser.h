// vm/core/abc_parser.h: zemplar::AbcParser, the reader of ABC blocks (format
// 46.16). It validates every index, count and length it meets and raises a
// VerifyError for anything malformed; it never looks at byte code. Every
// method is bound while its method_info is read: a native method to its
// native record, a compiled method to its function and invoker; any other
// method keeps the entries that raise 1107 when it is first called.
//
// Only blocks compiled into the executable are read. A block that arrives as
// content (no native table set) must be a 24-byte stub: version word 0 and
// the 20-byte digest of one of the core's loadable records, whose block is
// then read instead; anything else is refused with 1107.
#pragma once

#include <cstdint>
#include <vector>

#include "vm/core/abc_cursor.h"
#include "vm/core/list.h"

namespace zemplar {

class Domain;
class DudCore;
class MethodInfo;
class Multiname;
class Namespace;
class NamespaceSet;
class NativeInitializer;
class PoolObject;
class PrintWriter;
class ScriptBufferImpl;
class String;
class Toplevel;
class Traits;
enum class TraitsPosType : std::uint8_t;

class AbcParser {
 public:
  static constexpr std::uint32_t kVersion46_16 = 0x002E0010;
  static constexpr std::uint32_t kStubLength = 24;

  // Reads one block into a new pool in `domain`. natives: the block's native
  // table set, or null for content (which must be a stub). api: the API bits
  // the pool is created with.
  static PoolObject* decodeAbc(DudCore* core, ScriptBufferImpl* code, Toplevel* toplevel, Domain* domain,
                               NativeInitializer* natives, std::uint32_t api);

 private:
  AbcParser(DudCore* core, ScriptBufferImpl* code, Toplevel* toplevel, Domain* domain, NativeInitializer* natives);

  PoolObject* parse(std::uint32_t api);
  void parseCpool(std::uint32_t api);
  void parseStrings();
  void parseNamespaces();
  void parseNamespaceSets();
  void parseMultinames();
  void parseMethodInfos();
  void parseMetadataInfos();
  void parseInstanceInfos();
  void parseClassInfos();
  void parseScriptInfos();
  void parseMethodBodies();
  Traits* parseTraits(std::uint16_t sizeofInstance, std::uint16_t offsetofSlots, Traits* base, Namespace* ns,
                      String* name, MethodInfo* script, TraitsPosType posType, Namespace* protectedNs,
                      std::uint32_t recordPos = 0);
  void takeBuiltinTypes();

  // ---- field helpers (each read is bounds-checked) ----
  // A count that must not exceed the bytes left.
  std::uint32_t readCount(std::uint32_t atLeast = 0);
  Namespace* readNamespaceRef();
  String* readStringRef();
  // A type name: index 0 (any) or below the multiname count; not resolved.
  std::uint32_t readTypeNameIndex();
  // A qualified name of a trait or class: its index, the name and namespace,
  // and the API bits of the namespaces it was given with (all of a set's).
  std::uint32_t readQName(Multiname& name, Namespace*& ns, std::uint32_t& apiBits);
  MethodInfo* readMethodRef();
  // Whether a method's return type (a multiname index, 0 for any) names the
  // Number traits, which gives its compiled code the Number invoker.
  bool returnsNumber(std::uint32_t returnType);

  // The console when the pool's verbose flags ask for the listing, else null.
  PrintWriter* listing() const;
  void listTypeName(PrintWriter& out, std::uint32_t index);
  // "    off:pool[i]=kind " of a pool entry, off counted from the section.
  PrintWriter& listItem(PrintWriter& out, std::uint32_t sectionStart, std::uint32_t at, const char* pool,
                        std::uint32_t i, std::uint32_t kind);

  [[noreturn]] void verifyError(std::int32_t id);
  [[noreturn]] void verifyError(std::int32_t id, std::int64_t a);
  [[noreturn]] void verifyError(std::int32_t id, std::int64_t a, std::int64_t b);
  [[noreturn]] void verifyError(std::int32_t id, String* a, String* b = nullptr);
  static void corrupt(void* parser);

  DudCore* m_core;
  ScriptBufferImpl* m_code;
  Toplevel* m_toplevel;
  Domain* m_domain;
  NativeInitializer* m_natives;
  PoolObject* m_pool = nullptr;
  AbcCursor m_in;
  std::uint32_t m_classCount = 0;
  // The instance traits in class order (collected storage, reached from this
  // parser on the stack); the metadata entries' names (pinned by the pool).
  List<Traits*, LIST_GCObjects> m_instances;
  std::vector<String*> m_metadataNames;
  // Per multiname index, once a return type asked: 1 when it names Number,
  // 0 when not, kNotDecoded before.
  static constexpr std::uint8_t kNotDecoded = 2;
  std::vector<std::uint8_t> m_returnsNumber;
};

}  // namespace zemplar
