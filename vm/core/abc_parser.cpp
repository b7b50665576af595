// vm/core/abc_parser.cpp: reading and validating ABC blocks.
#include "vm/core/abc_parser.h"

#include <cassert>
#include <cstring>
#include <string>
#include <string_view>

#include "vm/core/class_closure.h"
#include "vm/core/debugger.h"
#include "vm/core/domain.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/namespace_set.h"
#include "vm/core/native_initializer.h"
#include "vm/core/pool_object.h"
#include "vm/core/script_buffer.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/core/unicode_utils.h"

namespace zemplar {

namespace {

// Trait kinds (low four bits of the kind byte) and attributes.
constexpr std::uint8_t kTraitSlot = 0, kTraitMethod = 1, kTraitGetter = 2, kTraitSetter = 3, kTraitClass = 4,
                       kTraitConst = 6;
// These bits share one byte with the kind: 0x61 is kind 1, a method, with override (0x20) and
// metadata (0x40) set. parseTraits masks with 0x0F before its switch, so an attribute bit never
// changes the case taken.
constexpr std::uint8_t kTraitFinal = 0x10, kTraitOverride = 0x20, kTraitMetadata = 0x40;
// Instance flags.
constexpr std::uint8_t kClassSealed = 0x01, kClassFinal = 0x02, kClassInterface = 0x04, kClassProtectedNs = 0x08;

// Native sizes used where a block gives none: a plain script object, and a
// plain class object.
constexpr std::uint16_t kPlainObjectSize = sizeof(ScriptObject);
// Serves as both the size and the slot offset of a class object, so that declared slots begin
// right behind the native part.
constexpr std::uint16_t kPlainClassSize = sizeof(ClassClosure);

// The interned text of s followed by a suffix (built apart, so the interned
// string never depends on s's buffer). Class names are short 8-bit texts:
// those are looked up as Latin-1 from a buffer on the stack.
String* internWithSuffix(DudCore* core, String* s, std::u16string_view suffix) {
  // The stack buffer is used only when name and suffix together fit in 128 bytes; a longer name,
  // or one that is not 8-bit, goes to the UTF-16 path below.
  char latin1[128];
  const auto length = std::size_t(s->length());
  if (s->is8Bit() && length + suffix.size() <= sizeof latin1) {
    std::memcpy(latin1, s->latin1Units(), length);
    std::size_t n = length;
    for (const char16_t u : suffix) {
      // A suffix unit above 0xFF has no Latin-1 form. Leaving the loop here keeps n short of the
      // full length, so the test below fails and the UTF-16 path builds the whole text again from
      // the start.
      if (u > 0xFF) break;
      latin1[n++] = char(u);
    }
    if (n == length + suffix.size()) {
      String* interned = core->internStringLatin1(latin1, std::int32_t(n));
      // As the UTF-16 path makes it: an ASCII text carries the 7-bit note
      // (shared one-character strings are left as they are).
      if (n > 1 && (interned->flags() & String::k7Bit) == 0 &&
          asciiPrefixLength(reinterpret_cast<const std::uint8_t*>(latin1), std::int32_t(n)) == std::int32_t(n))
        interned->note7Bit();
      return interned;
    }
  }
  std::u16string text;
  text.reserve(std::size_t(s->length()) + suffix.size());
  for (std::int32_t i = 0; i < s->length(); ++i) text += s->codeUnitAt(i);
  text += suffix;
  return core->internStringUTF16(text.data(), std::int32_t(text.size()));
}

// Names of the constant kinds in the listing, by kind byte.
const char* constantKindName(std::uint32_t kind) {
  // Indexed by the kind byte itself, so the order of the rows matters: 3 gives "int" and 29 gives
  // "typename". Kinds 19 and 20 have blank rows that hold the later ones in place, and a kind past
  // the end gives an empty text.
  static constexpr const char* kNames[] = {
      "const-0",   "utf8",     "const-2",     "int",          "uint",       "private",   "double",
      "qname",     "namespace", "multiname",  "false",        "true",       "null",      "@qname",
      "@multiname", "rtqname", "@rtqname",    "rtqnamelate",  "@rtqnamelate", "",        "",
      "namespaceset", "namespace", "internal", "protected",  "explicit",   "staticprotected",
      "multinamelate", "@multinamelate", "typename"};
  return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "";
}

const char* traitKindName(std::uint32_t kind) {
  // Kind 5 is not a trait kind; its blank row keeps "const" at index 6.
  static constexpr const char* kNames[] = {"slot", "method", "getter", "setter", "class", "", "const"};
  return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "";
}

// ASCII (nearly every name of a block) is valid as it is; other text is
// decoded strictly.
bool strictUtf8(const std::uint8_t* bytes, std::uint32_t length) {
  // The strict decoder gets no output buffer: only the sign of its result counts here, and a
  // negative one means the bytes were refused.
  return asciiPrefixLength(bytes, std::int32_t(length)) == std::int32_t(length) ||
         utf8ToUtf16(bytes, std::int32_t(length), nullptr, 0, true) >= 0;
}

// The namespace a qualified name is filed under: the first member of a set
// of two or more, else its one namespace.
Namespace* filingNamespace(const Multiname& name) {
  // An empty set gives null, as a missing set does, so callers have to test the result before they
  // use it.
  if (name.isNsset()) {
    const NamespaceSet* set = name.getNsset();
    return set != nullptr && set->count() > 0 ? set->nsAt(0) : nullptr;
  }
  return name.getNamespace(0);
}

}  // namespace

// Reading starts at position 4, behind the version word, so the block must hold at least four
// bytes; decodeAbc checks that before it makes a parser. The cursor gets this parser as its
// context, which is how a failed read gets back to corrupt().
AbcParser::AbcParser(DudCore* core, ScriptBufferImpl* code, Toplevel* toplevel, Domain* domain,
                     NativeInitializer* natives)
    : m_core(core),
      m_code(code),
      m_toplevel(toplevel),
      m_domain(domain),
      m_natives(natives),
      m_in(code->data(), code->data() + code->length(), 4, &AbcParser::corrupt, this),
      m_instances(core->getGC()) {}

// The cursor takes a plain function pointer, hence the static function with the parser passed as
// an untyped pointer. It must not return: AbcCursor::fail() treats the point after the call as
// unreachable.
void AbcParser::corrupt(void* parser) { static_cast<AbcParser*>(parser)->verifyError(1107); }

// Null means that nothing is listed, and every listing step tests for it. It is also null until
// parseCpool has made the pool, because the flags are read from there.
PrintWriter* AbcParser::listing() const {
  return m_pool != nullptr && (m_pool->verboseFlags() & DudCore::kVerboseParse) != 0 ? &m_core->console() : nullptr;
}

void AbcParser::listTypeName(PrintWriter& out, std::uint32_t index) {
  // Index 0 and indices outside the pool print as '*' and raise nothing. The listing can therefore
  // show the types of a method record, which parseMethodInfos reads without a range check.
  if (index == 0 || index >= m_pool->multinameCount) {
    out.writeChar('*');
    return;
  }
  Multiname name;
  m_pool->parseMultinameIndex(index, name);
  out.writeMultiname(name);
}

PrintWriter& AbcParser::listItem(PrintWriter& out, std::uint32_t sectionStart, std::uint32_t at, const char* pool,
                                 std::uint32_t i, std::uint32_t kind) {
  // Offsets are printed relative to the section's start, which the callers take before they read
  // the count. With a one-byte count, the first int is listed as "1:cpool_int[1]=int".
  out.writeCString("    ").writeUint(at - sectionStart).writeChar(':').writeCString(pool).writeChar('[');
  return out.writeUint(i).writeCString("]=").writeCString(constantKindName(kind)).writeChar(' ');
}

void AbcParser::verifyError(std::int32_t id) { raiseError(m_core, m_toplevel, ErrorKind::VerifyError, id); }
void AbcParser::verifyError(std::int32_t id, std::int64_t a) {
  raiseErrorInts(m_core, m_toplevel, ErrorKind::VerifyError, id, a);
}
void AbcParser::verifyError(std::int32_t id, std::int64_t a, std::int64_t b) {
  raiseErrorInts(m_core, m_toplevel, ErrorKind::VerifyError, id, a, b);
}
void AbcParser::verifyError(std::int32_t id, String* a, String* b) {
  raiseError(m_core, m_toplevel, ErrorKind::VerifyError, id, a, b);
}

// ---- the block and its stub ----

PoolObject* AbcParser::decodeAbc(DudCore* core, ScriptBufferImpl* code, Toplevel* toplevel, Domain* domain,
                                 NativeInitializer* natives, std::uint32_t api) {
  // Checked before the version word is put together, because that reads four bytes directly and
  // not through the bounded cursor.
  if (code->length() < 4) raiseError(core, toplevel, ErrorKind::VerifyError, 1107);
  const std::uint8_t* b = code->data();
  // Little-endian, with the minor version in the low half and the major in the high half: the
  // bytes 16, 0, 46, 0 give major 46 and minor 16.
  const std::uint32_t version = std::uint32_t(b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24);
  if (version != kVersion46_16 && version != 0)
    raiseErrorInts(core, toplevel, ErrorKind::VerifyError, 1042, version >> 16, version & 0xFFFF);
  if ((core->verboseFlags() & DudCore::kVerboseParse) != 0) {
    core->console().writeCString("major=").writeUint(version >> 16).writeCString(" minor=");
    core->console().writeUint(version & 0xFFFF).writeChar('\n');
  }
  // With natives given, the bytes are a real block and are parsed in full. Without them they can
  // only be a stub, handled below, which calls this function again with the natives of the record
  // it names; that second call takes this branch, so the recursion is one level deep.
  if (natives != nullptr) {
    AbcParser parser(core, code, toplevel, domain, natives);
    PoolObject* pool = parser.parse(api);
    if (pool == nullptr) raiseError(core, toplevel, ErrorKind::VerifyError, 1107);
    return pool;
  }
  // Content: only a stub naming a block of this executable is loaded.
  if (version != 0 || code->length() != kStubLength) raiseError(core, toplevel, ErrorKind::VerifyError, 1107);
  const CoreAbcState& state = core->abc();
  // The 20 bytes behind the stub's version word are compared with the digest of each loadable
  // record, and the first match is loaded. The block itself comes from the record's own data, not
  // from the stub; a digest that matches no record ends in error 1107.
  for (std::size_t i = 0; i < state.loadableCount; ++i) {
    const CompiledAbcInfo* record = state.loadableRecords[i];
    if (std::memcmp(record->digest, b + 4, sizeof record->digest) != 0) continue;
    // Lives on this stack frame, which is enough for the nested parse that uses it. The pool is
    // given the record behind it (info()), not this object.
    NativeInitializer recordNatives(core, record, 0, 0);
    auto* bytes = new (core->getGC(), 0) ConstDataScriptBufferImpl(record->abcData, record->abcLength);
    PoolObject* pool = decodeAbc(core, bytes, toplevel, domain, &recordNatives, api);
    attachDebugInfo(core, pool);
    return pool;
  }
  raiseError(core, toplevel, ErrorKind::VerifyError, 1107);
}

// The order is that of the sections in the block, and each step needs the earlier ones: method
// records check names against the pools, instances and classes refer to methods, class traits in
// scripts refer to finished classes, and bodies refer to methods that may already have an owner.
PoolObject* AbcParser::parse(std::uint32_t api) {
  parseCpool(api);
  parseMethodInfos();
  parseMetadataInfos();
  parseInstanceInfos();
  // No Class type is known yet, so this block is the one that defines the builtin types. The
  // answer is kept in a local because takeBuiltinTypes changes what the test looks at.
  const bool builtin = m_core->builtinTraits(BuiltinType::Class) == nullptr;
  // Must come between instances and classes: parseClassInfos uses the builtin Class type as the
  // base of every class object, and the instance types it is taken from exist only after
  // parseInstanceInfos.
  if (builtin) takeBuiltinTypes();
  parseClassInfos();
  if (builtin) m_core->builtinTypes().takeClassTypes(m_pool);
  parseScriptInfos();
  parseMethodBodies();
  return m_pool;
}

// ---- field helpers ----

std::uint32_t AbcParser::readCount(std::uint32_t atLeast) {
  // An entry takes at least one byte, so a count larger than the rest of the block cannot be true.
  // Refusing it here keeps tables from being sized by a false count: 1000 entries with 40 bytes
  // left raise 1107 before anything is reserved. The parameter sets the least number of bytes that
  // must remain even when the count is 0.
  const std::uint32_t n = m_in.readU30();
  if (std::max(n, atLeast) > m_in.left()) verifyError(1107);
  return n;
}

Namespace* AbcParser::readNamespaceRef() {
  // Index 0 stands for no namespace and gives null. Other indices are checked against the count
  // that parseNamespaces stored, so this is of use only after that section has been read.
  const std::uint32_t i = m_in.readU30();
  if (i == 0) return nullptr;
  if (i >= m_pool->namespaceCount) verifyError(1032, i, m_pool->namespaceCount);
  return m_pool->cpool_ns.get(i);
}

String* AbcParser::readStringRef() {
  // Index 0 gives null, not an empty string; parseNamespaces relies on the difference when it
  // meets a namespace without a URI.
  const std::uint32_t i = m_in.readU30();
  if (i == 0) return nullptr;
  if (i >= m_pool->stringCount) verifyError(1032, i, m_pool->stringCount);
  return m_pool->getString(i);
}

std::uint32_t AbcParser::readTypeNameIndex() {
  // Only the range is checked and the name is not decoded. Index 0 passes, and the caller has to
  // handle it as "no type named".
  const std::uint32_t i = m_in.readU30();
  if (i != 0 && i >= m_pool->multinameCount) verifyError(1032, i, m_pool->multinameCount);
  return i;
}

// Gives the name, the namespace it is filed under and the API bits it is visible to. For a set of
// two or more namespaces the bits of all members are joined, so members with bits 1 and 4 give 5;
// otherwise they are those of the single namespace, or 0 when there is none.
std::uint32_t AbcParser::readQName(Multiname& name, Namespace*& ns, std::uint32_t& apiBits) {
  const std::uint32_t index = m_in.readU30();
  m_pool->resolveQName(index, name, m_toplevel);
  ns = filingNamespace(name);
  const NamespaceSet* set = name.getNsset();
  apiBits = 0;
  if (set != nullptr && set->count() >= 2) {
    for (std::uint32_t j = 0; j < set->count(); ++j) apiBits |= set->nsAt(j)->apiBits();
  } else if (ns != nullptr) {
    apiBits = ns->apiBits();
  }
  return index;
}

MethodInfo* AbcParser::readMethodRef() {
  const std::uint32_t i = m_in.readU30();
  const std::uint32_t count = m_pool->methods.length();
  // Unlike the pool references, 0 is an ordinary index here: the first method. The range error is
  // 1027; an index in range whose method was not made raises 1046.
  if (i >= count) verifyError(1027, i, count);
  MethodInfo* m = m_pool->methods.get(i);
  if (m == nullptr) verifyError(1046, i);
  return m;
}

// ---- constant pools ----

void AbcParser::parseCpool(std::uint32_t api) {
  // From here on listing() can answer, and the field helpers can check indices against the pool's
  // counts.
  m_pool = new (m_core->getGC()) PoolObject(m_core, m_code, 4, api);
  PoolObject& p = *m_pool;
  p.setDomain(m_domain);
  // A block counts as builtin when its natives supply at least one native method or class.
  // parseInstanceInfos is less strict with such blocks about extending Function and about
  // interfaces it cannot resolve.
  p.setBuiltin(m_natives->methodCount() != 0 || m_natives->classCount() != 0);
  p.setCompiledInfo(m_natives->info());
  p.setVerboseFlags(m_core->verboseFlags());

  PrintWriter* out = listing();
  std::uint32_t section = m_in.pos();
  std::uint32_t n = readCount();
  p.intCount = n;
  p.cpool_int.ensureCapacity(n);
  // Entry 0 of a constant pool has no record in the block, so reading starts at 1, and a count of
  // 0 or 1 both mean that no entry follows. The other pools below work the same way.
  for (std::uint32_t i = 1; i < n; ++i) {
    const std::uint32_t at = m_in.pos();
    // Integers use all 32 bits, so they are read without the 2^30 limit of readU30: the bytes FF
    // FF FF FF 0F give 0xFFFFFFFF, which is stored as -1, where readU30 would fail.
    p.cpool_int.set(i, std::int32_t(m_in.readVarint()));
    if (out) listItem(*out, section, at, "cpool_int", i, CONSTANT_Int).writeInt(p.cpool_int.get(i)).writeChar('\n');
  }

  section = m_in.pos();
  n = readCount();
  p.uintCount = n;
  p.cpool_uint.ensureCapacity(n);
  for (std::uint32_t i = 1; i < n; ++i) {
    const std::uint32_t at = m_in.pos();
    p.cpool_uint.set(i, m_in.readVarint());
    if (out) listItem(*out, section, at, "cpool_uint", i, CONSTANT_UInt).writeUint(p.cpool_uint.get(i)).writeChar('\n');
  }

  section = m_in.pos();
  n = readCount();
  p.doubleCount = n;
  p.cpool_double.ensureCapacity(n);
  for (std::uint32_t i = 1; i < n; ++i) {
    const std::uint32_t at = m_in.pos();
    const double d = m_in.readD64();
    // The pool keeps a pointer to a double allocated by the core, not the value, so the atom that
    // allocDouble returns is stripped to its pointer first.
    p.cpool_double.set(i, atom::pointer<double>(m_core->allocDouble(d)));
    if (out) listItem(*out, section, at, "cpool_double", i, CONSTANT_Double).writeDouble(d).writeChar('\n');
  }

  // The last four pools build on each other: namespaces name strings, sets name namespaces, and
  // multinames name all three. Each checks its indices against the counts of the pools before it,
  // so the order cannot change.
  parseStrings();
  parseNamespaces();
  parseNamespaceSets();
  parseMultinames();
}

void AbcParser::parseStrings() {
  PoolObject& p = *m_pool;
  PrintWriter* out = listing();
  const std::uint32_t section = m_in.pos();
  const std::uint32_t n = readCount();
  p.setupConstantStrings(n);
  p.stringSectionStart = m_in.pos();
  for (std::uint32_t i = 1; i < n; ++i) {
    const std::uint32_t at = m_in.pos();
    const std::uint32_t length = m_in.readU30();
    const std::uint32_t start = m_in.pos();
    // The bytes must end before the block does, and decode strictly.
    if (std::uint64_t(start) + length >= m_in.size() || !strictUtf8(m_in.at(start), length)) {
      p.clearStrings();
      verifyError(1107);
    }
    // Only the position is recorded, and it is that of the length prefix, not of the first
    // character. The text has been checked by now, so a string can be made later without another
    // check of its bytes.
    p.setStringPosition(i, at);
    if (out) {
      listItem(*out, section, at, "cpool_string", i, CONSTANT_Utf8).write(m_in.at(start), std::int32_t(length));
      out->writeChar('\n');
    }
    m_in.setPos(start + length);
  }
  p.stringSectionEnd = m_in.pos();
}

void AbcParser::parseNamespaces() {
  PoolObject& p = *m_pool;
  PrintWriter* out = listing();
  const std::uint32_t section = m_in.pos();
  const std::uint32_t n = readCount();
  p.namespaceCount = n;
  p.cpool_ns.ensureCapacity(n);
  for (std::uint32_t i = 1; i < n; ++i) {
    const std::uint32_t at = m_in.pos();
    const std::uint8_t kind = m_in.readU8();
    String* uri = readStringRef();
    Namespace* ns = nullptr;
    if (kind == CONSTANT_PrivateNs) {
      // Every private entry gets a new Namespace object and is not interned, so two private
      // entries with the same URI stay different namespaces. The other kinds below go through
      // internNamespace, which lets equal ones be shared.
      ns = new (m_core->getGC()) Namespace(atom::kNullString, uri != nullptr ? uri : m_core->emptyString(),
                                           Namespace::kPrivate);
    } else {
      Namespace::Kind nsKind;
      switch (kind) {
        case CONSTANT_Namespace:
        case CONSTANT_PackageNamespace: nsKind = Namespace::kPublic; break;
        case CONSTANT_PackageInternalNs: nsKind = Namespace::kPackageInternal; break;
        case CONSTANT_ProtectedNamespace: nsKind = Namespace::kProtected; break;
        case CONSTANT_ExplicitNamespace: nsKind = Namespace::kExplicit; break;
        case CONSTANT_StaticProtectedNs: nsKind = Namespace::kStaticProtected; break;
        default: verifyError(1033, i);
      }
      if (uri == nullptr) {
        ns = m_core->internNamespace(m_core->newNamespaceFromAtom(atom::kUndefined, nsKind));
      } else {
        // A marker at the end of the URI decides the API bits. By the scheme in NativeTables.h, a
        // mark for version 662 stands for bit 1 << 2, which is 4. The namespace is then made from
        // the URI without its marker.
        std::uint32_t apiBits = m_core->apiFromMarker(uri);
        if (apiBits != 0) {
          uri = m_core->internURIWithoutMarker(uri);
        } else {
          // No bits came from a marker, so the namespace takes the API of the whole pool. A marker
          // that is present but yields no bits is still cut off, so that it does not become part
          // of the URI.
          apiBits = p.api();
          if (DudCore::hasAPIMarker(uri)) uri = m_core->internURIWithoutMarker(uri);
        }
        ns = m_core->internNamespace(m_core->newNamespace(uri, nsKind, apiBits));
      }
    }
    p.cpool_ns.set(i, ns);
    if (out) listItem(*out, section, at, "cpool_ns", i, kind).writeNamespace(ns).writeChar('\n');
  }
}

void AbcParser::parseNamespaceSets() {
  PoolObject& p = *m_pool;
  PrintWriter* out = listing();
  const std::uint32_t section = m_in.pos();
  const std::uint32_t n = readCount();
  p.namespaceSetCount = n;
  p.cpool_ns_set.ensureCapacity(n);
  for (std::uint32_t i = 1; i < n; ++i) {
    const std::uint32_t at = m_in.pos();
    const std::uint32_t members = readCount();
    NamespaceSet* set = NamespaceSet::allocate(m_core->getGC(), members);
    p.cpool_ns_set.set(i, set);
    for (std::uint32_t j = 0; j < members; ++j) {
      const std::uint32_t index = m_in.readU30();
      // A set lists real namespaces, so the "none" index 0 is an error of its own, 1080, instead
      // of a null member.
      if (index == 0) verifyError(1080);
      if (index >= p.namespaceCount) verifyError(1032, index, p.namespaceCount);
      set->setNsAt(j, p.cpool_ns.get(index));
    }
    // Kind 21 is passed as a number because it is the row "namespaceset" of constantKindName.
    if (out) listItem(*out, section, at, "cpool_ns_set", i, 21).writeString(set->format(m_core)).writeChar('\n');
  }
}

void AbcParser::parseMultinames() {
  PoolObject& p = *m_pool;
  const std::uint32_t n = readCount();
  p.multinameCount = n;
  p.cpool_mn_offsets.ensureCapacity(n);
  std::vector<std::uint32_t> typeNames;
  // Name index 0 is let through, while setIndex below refuses 0: a name may be left open, but a
  // multiname must have a namespace set. Neither lambda keeps the index; they only check it and
  // move past it.
  auto nameIndex = [&] {
    const std::uint32_t i = m_in.readU30();
    if (i != 0 && i >= p.stringCount) verifyError(1032, i, p.stringCount);
  };
  auto setIndex = [&] {
    const std::uint32_t i = m_in.readU30();
    if (i == 0 || i >= p.namespaceSetCount) verifyError(1032, i, p.namespaceSetCount);
  };
  PrintWriter* out = listing();
  std::vector<std::uint8_t> kinds;
  for (std::uint32_t i = 1; i < n; ++i) {
    // Multinames are not decoded here. Their offsets from the start of the block are kept, and
    // parseMultinameIndex decodes an entry when it is needed; this loop checks each record's
    // indices and finds where the next one begins.
    p.cpool_mn_offsets.set(i, m_in.pos() - p.abcStart());
    // The kind byte is read through the bounded reader: a pool may end
    // exactly at the end of the block.
    const std::uint8_t kind = m_in.readU8();
    // Kept for the listing alone, which runs after this loop. Entry 1 is pushed first, hence the
    // kinds[i - 1] there.
    if (out) kinds.push_back(kind);
    switch (kind) {
      case CONSTANT_Qname:
      case CONSTANT_QnameA: {
        const std::uint32_t ns = m_in.readU30();
        if (ns != 0 && ns >= p.namespaceCount) verifyError(1032, ns, p.namespaceCount);
        nameIndex();
        break;
      }
      case CONSTANT_Multiname:
      case CONSTANT_MultinameA:
        nameIndex();
        setIndex();
        break;
      case CONSTANT_RTQname:
      case CONSTANT_RTQnameA: nameIndex(); break;
      case CONSTANT_RTQnameL:
      case CONSTANT_RTQnameLA: break;
      case CONSTANT_MultinameL:
      case CONSTANT_MultinameLA: setIndex(); break;
      case CONSTANT_TypeName: {
        const std::uint32_t base = m_in.readU30();
        if (base == 0 || base >= n) verifyError(1032, base, n);
        // Exactly one type parameter is accepted; any other count is treated as a corrupt block.
        if (m_in.readU30() != 1) verifyError(1107);
        const std::uint32_t param = m_in.readU30();
        if (param >= n) verifyError(1032, param, n);
        // The base may be a later entry whose offset is not known yet, so its kind can be looked
        // at only when the loop has ended.
        typeNames.push_back(base);
        break;
      }
      default: verifyError(1033, i);
    }
  }
  // The base of a type name is a plain name: a type name over a type name
  // could name itself, and decoding it would never end.
  for (std::uint32_t base : typeNames)
    if (*m_in.at(p.abcStart() + p.cpool_mn_offsets.get(base)) == CONSTANT_TypeName) verifyError(1107);
  // Listed once every entry is known: a type name may name a later entry.
  for (std::uint32_t i = 1; out != nullptr && i < n; ++i) {
    Multiname name;
    p.parseMultinameIndex(i, name);
    listItem(*out, 0, p.cpool_mn_offsets.get(i), "cpool_mn", i, kinds[i - 1]).writeMultiname(name).writeChar('\n');
  }
}

// ---- methods and metadata ----

bool AbcParser::returnsNumber(std::uint32_t returnType) {
  // The index comes straight from a method record and has not been checked, so one that is 0 or
  // out of range answers false here and raises nothing.
  if (returnType == 0 || returnType >= m_pool->multinameCount) return false;
  // Methods share few return types: each is decoded once per block.
  if (m_returnsNumber.empty()) m_returnsNumber.resize(m_pool->multinameCount, kNotDecoded);
  // Holds one of three states: kNotDecoded until the first question, then 1 or 0. The reference
  // writes the answer back into the table.
  std::uint8_t& known = m_returnsNumber[returnType];
  if (known == kNotDecoded) {
    Multiname name;
    m_pool->parseMultinameIndex(returnType, name);
    known = m_natives->namesNumber(name) ? 1 : 0;
  }
  return known == 1;
}

void AbcParser::parseMethodInfos() {
  PoolObject& p = *m_pool;
  PrintWriter* out = listing();
  const std::uint32_t section = m_in.pos();
  // The 1 asks for at least one remaining byte even when the method count is 0.
  const std::uint32_t n = readCount(1);
  if (out) out->writeCString("method_count=").writeUint(n).writeChar('\n');
  p.methods.ensureCapacity(std::max(n, 1u));
  const bool names = m_core->recordMethodNames();
  if (names) p.methodNameIndices.ensureCapacity(std::max(n, 1u));
  if (m_core->debugger() != nullptr) {
    p.methodDebugInfo.ensureCapacity(std::max(n, 1u));
    // Methods without a body in the block never get a record, so every entry starts as null;
    // parseMethodBodies fills in the others.
    for (std::uint32_t i = 0; i < n; ++i) p.methodDebugInfo.set(i, nullptr);
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t infoPos = m_in.pos();
    const std::uint32_t paramCount = m_in.readU30();
    const std::uint32_t returnType = m_in.readU30();
    // The types are only stepped over, without a check of their indices. The method gets the
    // position of its record (infoPos) and can read them again from there.
    for (std::uint32_t j = 0; j < paramCount; ++j) static_cast<void>(m_in.readU30());
    const std::uint32_t nameIndex = m_in.readU30();
    std::uint32_t flags = m_in.readU8();
    if (out) {
      out->writeCString("    ").writeUint(infoPos - section).writeCString(":method[").writeUint(i).writeCString("]\n");
      out->writeCString("        returnType=");
      listTypeName(*out, returnType);
      out->writeCString("\n        param_count=").writeUint(paramCount).writeChar('\n');
      // A second cursor goes back to the start of the record to read the parameter types for
      // printing. m_in stays where it is, so switching the listing on does not change how the
      // block is parsed.
      AbcCursor types(m_in.at(0), m_in.at(m_in.size()), infoPos, &AbcParser::corrupt, this);
      static_cast<void>(types.readU30());
      static_cast<void>(types.readU30());
      for (std::uint32_t j = 0; j < paramCount; ++j) {
        out->writeCString("            paramType[").writeUint(j).writeCString("]=");
        listTypeName(*out, types.readU30());
        out->writeChar('\n');
      }
      out->writeCString("        name_index=").writeUint(nameIndex);
      if (nameIndex != 0 && nameIndex < p.stringCount) out->writeCString(" \"").writeString(p.getString(nameIndex)).writeChar('"');
      out->writeCString("\n        flags=").writeUint(flags).writeChar('\n');
    }
    MethodInfo::NativeInfo native;
    bool hasNative = false, compiled = false;
    if ((flags & MethodInfo::kNative) != 0) {
      const NativeMethodEntry* entry = m_natives->getNativeInfo(i);
      // A method the block marks as native must have a row in the native tables, because there is
      // no other code for it to run; without one the block is refused with 1079.
      if (entry == nullptr) verifyError(1079);
      native.handler = entry->handler;
      native.thunk = entry->thunk;
      hasNative = true;
    } else if (m_natives->hasCompiledCode(i)) {
      // The return type matters to the compiled entry only as far as it is Number or not, so it is
      // decoded only for methods that have compiled code.
      m_natives->getCompiledInfo(native, i, returnsNumber(returnType));
      // A compiled method is called like a native one and so gets the same flag, although the
      // block did not set it. kCompiledCode, set further down, is what still tells the two apart.
      flags |= MethodInfo::kNative;
      hasNative = compiled = true;
    }
    if ((flags & MethodInfo::kHasOptional) != 0) {
      const std::uint32_t options = m_in.readU30();
      // The optional parameters are the last ones, so there can be no more of them than
      // parameters: with two parameters, a count of 3 is refused, and so is 0, since the flag
      // promises at least one.
      if (options < 1 || options > paramCount) verifyError(1107);
      for (std::uint32_t j = 0; j < options; ++j) {
        static_cast<void>(m_in.readU30());
        static_cast<void>(m_in.readU8());
      }
    }
    if ((flags & MethodInfo::kHasParamNames) != 0)
      for (std::uint32_t j = 0; j < paramCount; ++j) static_cast<void>(m_in.readU30());
    auto* method = new (m_core->getGC()) MethodInfo(std::int32_t(i), m_pool, infoPos, flags, hasNative ? &native : nullptr);
    if (compiled) method->setFlags(method->flags() | MethodInfo::kCompiledCode);
    p.methods.set(i, method);
    // A positive entry is a string index. parseTraits later replaces it with a negative one, a
    // multiname index, if the method turns out to be a trait.
    if (names) p.methodNameIndices.set(i, std::int32_t(nameIndex));
  }
}

void AbcParser::parseMetadataInfos() {
  PoolObject& p = *m_pool;
  PrintWriter* out = listing();
  const std::uint32_t n = readCount();
  p.metadataCount = n;
  if (out) out->writeCString("metadata_count=").writeUint(n).writeChar('\n');
  if (n == 0) return;
  p.metadataPositions.ensureCapacity(n);
  // Runs parallel to metadataPositions, with the same index in both. parseTraits uses these names
  // to recognise metadata without decoding the records again.
  m_metadataNames.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    p.metadataPositions.set(i, m_in.pos());
    const std::uint32_t name = m_in.readU30();
    if (name == 0 || name >= p.stringCount) verifyError(1032, name, p.stringCount);
    m_metadataNames.push_back(p.getString(name));
    const std::uint32_t items = readCount();
    if (out) out->writeCString("    ").writeString(m_metadataNames.back());
    for (std::uint32_t j = 0; j < items; ++j) {
      const std::uint32_t key = m_in.readU30();
      const std::uint32_t value = m_in.readU30();
      if (out) out->writeCString(j == 0 ? "" : " ").writeChar('(').writeUint(key).writeChar(',').writeUint(value).writeChar(')');
    }
    if (out) out->writeChar('\n');
  }
}

// ---- builtin types ----

void AbcParser::takeBuiltinTypes() {
  m_core->builtinTypes().takeInstanceTypes(m_pool);
  // void is a type name of code of every API version, so it is entered
  // under the public namespace of each.
  Traits* voidTraits = m_core->builtinTraits(BuiltinType::Void);
  const NamespaceSet* publics = m_core->versionedPublicNamespaces();
  assert(publics != nullptr && "configureAPIs ran");
  for (std::uint32_t i = 0; i < publics->count(); ++i) {
    Namespace* ns = publics->nsAt(i);
    // A namespace that already has a type of this name in the domain keeps it.
    if (m_domain->findTraits(voidTraits->name(), ns, false) == nullptr)
      m_domain->addNamedTraits(voidTraits->name(), ns, voidTraits);
  }
}

// ---- instances, classes and scripts ----

void AbcParser::parseInstanceInfos() {
  PoolObject& p = *m_pool;
  PrintWriter* out = listing();
  const std::uint32_t section = m_in.pos();
  const std::uint32_t n = readCount();
  // Classes carry no count of their own in the block: parseClassInfos reads exactly this many
  // records, and class traits check their index against it.
  m_classCount = n;
  if (out) out->writeCString("class_count=").writeUint(n).writeChar('\n');
  if (n == 0) return;
  p.classes.ensureCapacity(n);
  m_instances.ensureCapacity(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t at = m_in.pos();
    Multiname qname;
    Namespace* ns = nullptr;
    std::uint32_t apiBits = 0;
    readQName(qname, ns, apiBits);
    String* name = qname.getName();
    const std::uint32_t baseIndex = readTypeNameIndex();
    Traits* base = p.resolveTypeName(baseIndex, m_toplevel);
    if (base != nullptr) {
      // Besides types flagged final, Class can never be extended, and Function only by builtin
      // blocks. While the block that defines Class is itself being read, its builtin entry is
      // still null, which no base can equal here.
      const bool finalBase = base->isFinal() || base == m_core->builtinTraits(BuiltinType::Class) ||
                             (base == m_core->builtinTraits(BuiltinType::Function) && !p.isBuiltin());
      if (finalBase) {
        if (out) out->writeString(name).writeCString(" can't extend final class ").writeString(base->name()).writeChar('\n');
        verifyError(1103, name);
      }
      if (base->isInterface()) verifyError(1110, name, base->name());
    }
    const std::uint8_t flags = m_in.readU8();
    Namespace* protectedNs = (flags & kClassProtectedNs) != 0 ? readNamespaceRef() : nullptr;
    const std::uint32_t interfaces = m_in.readU30();
    // Compared with a fixed ceiling, not with the bytes left; a false count below it fails in the
    // loop when the reads reach the end of the block.
    if (interfaces > 0x0FFFFFFF) verifyError(1107);
    std::vector<Traits*> interfaceTraits;
    for (std::uint32_t j = 0; j < interfaces; ++j) {
      Traits* t = p.resolveTypeName(readTypeNameIndex(), m_toplevel);
      // Two cases in one test. A name that resolves to nothing is tolerated in a builtin block and
      // raises 1111 in any other; a name that does resolve must be an interface in both.
      if (t == nullptr ? !p.isBuiltin() : !t->isInterface()) verifyError(1111, name, t != nullptr ? t->name() : nullptr);
      if (out) interfaceTraits.push_back(t);
    }
    // Remembered because readMethodRef returns the method and not its index, which the listing
    // reads again from here.
    const std::uint32_t iinitAt = m_in.pos();
    MethodInfo* iinit = readMethodRef();
    if (out) {
      out->writeChar('\t').writeUint(at - section).writeCString(":instance[").writeUint(i).writeCString("] ");
      out->writeMultiname(qname);
      if (baseIndex != 0) {
        out->writeCString(" extends ");
        listTypeName(*out, baseIndex);
      }
      out->writeCString(" interface_count=").writeUint(interfaces).writeCString(" iinit_index=");
      AbcCursor index(m_in.at(0), m_in.at(m_in.size()), iinitAt, &AbcParser::corrupt, this);
      out->writeUint(index.readU30()).writeChar('\n');
      for (std::uint32_t j = 0; j < interfaceTraits.size(); ++j) {
        out->writeCString("\t\t  interface[").writeUint(j).writeCString("]=");
        out->writeString(interfaceTraits[j] != nullptr ? interfaceTraits[j]->name() : nullptr).writeChar('\n');
      }
    }
    std::uint16_t size = kPlainObjectSize, slots = kPlainObjectSize;
    const NativeClassEntry* record = m_natives->getNativeClassInfo(i);
    if (record != nullptr && record->sizeofInstance != 0) {
      size = record->sizeofInstance;
      slots = record->offsetofSlotsInstance;
    } else {
      // Without a native size of its own, a class takes that of the nearest ancestor larger than a
      // plain object, and its slots start where that ends. If such a base has 96 bytes, size and
      // slot offset are both 96. With no such ancestor both keep the plain size.
      for (Traits* b = base; b != nullptr; b = b->base()) {
        if (b->sizeofInstance() > kPlainObjectSize) {
          size = slots = b->sizeofInstance();
          break;
        }
      }
    }
    const bool isInterface = (flags & kClassInterface) != 0;
    // The last argument is the position of the whole instance record, not of its trait list: a
    // later reader of this type has to find its interfaces, which come before the traits.
    Traits* t = parseTraits(size, slots, base, ns, name, nullptr,
                            isInterface ? TraitsPosType::Interface : TraitsPosType::Instance, protectedNs, at);
    // The first class without a base, met while Object is unknown, becomes Object. This has to
    // happen inside the loop, since the checks for later records and the types of scripts ask for
    // it.
    if (base == nullptr && m_core->builtinTraits(BuiltinType::Object) == nullptr) {
      t->setBuiltinType(BuiltinType::Object);
      m_core->setBuiltinTraits(BuiltinType::Object, t);
    }
    // The block stores the opposite: a set sealed bit means not dynamic.
    t->setFlag(Traits::kDynamic, (flags & kClassSealed) == 0);
    t->setFlag(Traits::kFinal, (flags & kClassFinal) != 0);
    if (isInterface && base != nullptr) verifyError(1110, name, base->name());
    // Each method can be bound as the initialiser of a type only if makeMethodOf accepts it; a
    // refusal means the block is inconsistent and raises 1071.
    if (!iinit->makeMethodOf(t)) verifyError(1071, iinit->getMethodName(), name);
    t->setInit(iinit);
    m_instances.set(i, t);
    // The first type under a name stays, and a repeated one is not entered. Types without a name
    // or namespace cannot be looked up this way, but are still reached by index through
    // m_instances.
    if (name != nullptr && ns != nullptr && p.getTraits(name, ns, false) == nullptr) p.addNamedTraits(name, ns, t);
  }
}

void AbcParser::parseClassInfos() {
  PoolObject& p = *m_pool;
  PrintWriter* out = listing();
  const std::uint32_t section = m_in.pos();
  for (std::uint32_t i = 0; i < m_classCount; ++i) {
    // Class record i belongs to instance record i. The two lists have the same length and order,
    // so the pairing needs no index in the block.
    Traits* itraits = m_instances.get(i);
    const std::uint32_t at = m_in.pos();
    MethodInfo* cinit = readMethodRef();
    if (out) {
      out->writeCString("    ").writeUint(at - section).writeCString(":class[").writeUint(i).writeCString("] ");
      out->writeNamespace(itraits->ns()).writeCString("::").writeString(itraits->name());
      out->writeCString(" cinit_index=").writeInt(cinit->methodId()).writeChar('\n');
    }
    std::uint16_t size = kPlainClassSize, slots = kPlainClassSize;
    const NativeClassEntry* record = m_natives->getNativeClassInfo(i);
    if (record != nullptr && record->sizeofClass != 0) {
      size = record->sizeofClass;
      slots = record->offsetofSlotsClass;
    }
    String* name = itraits->name();
    // The class object's type is named after the instance type: "Foo" gives "Foo$".
    if (name != nullptr) name = internWithSuffix(m_core, name, u"$");
    Traits* ctraits = parseTraits(size, slots, m_core->builtinTraits(BuiltinType::Class), itraits->ns(), name,
                                  nullptr, TraitsPosType::Class, itraits->protectedNamespace());
    // Null for a class without a native record. The size and the factory are independent: a record
    // with sizeofClass 0 keeps the plain size but still supplies its factory.
    ctraits->setCreator(record != nullptr ? record->factory : nullptr);
    if (!cinit->makeMethodOf(ctraits)) verifyError(1071, cinit->getMethodName(), name);
    ctraits->setInit(cinit);
    ctraits->setItraits(itraits);
    ctraits->setFlag(Traits::kDynamic, true);
    ctraits->setFlag(Traits::kFinal, true);
    // Entered only after its own traits have been read. A class trait that names this class or a
    // later one from inside a class therefore finds no entry yet and is refused with 1059.
    p.classes.set(i, ctraits);
  }
}

void AbcParser::parseScriptInfos() {
  PoolObject& p = *m_pool;
  PrintWriter* out = listing();
  const std::uint32_t section = m_in.pos();
  const std::uint32_t n = readCount();
  if (out) out->writeCString("script_count=").writeUint(n).writeChar('\n');
  if (n == 0) return;
  p.scripts.ensureCapacity(n);
  const CompiledAbcInfo* info = p.compiledInfo();
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t at = m_in.pos();
    MethodInfo* init = readMethodRef();
    if (out) {
      out->writeCString("    ").writeUint(at - section).writeCString(":script[").writeUint(i);
      out->writeCString("] init_index=").writeInt(init->methodId()).writeChar('\n');
    }
    // A script's type is a plain object derived from Object and named by the "global" constant.
    // The initialiser is passed in as the owning script, and under it parseTraits enters the
    // script's definitions in the pool or the domain.
    Traits* t = parseTraits(kPlainObjectSize, kPlainObjectSize, m_core->builtinTraits(BuiltinType::Object),
                            m_core->publicNamespace(), m_core->constantString(DudCore::kGlobal), init,
                            TraitsPosType::Script, nullptr);
    t->setFlag(Traits::kDynamic, true);
    t->setFlag(Traits::kFinal, true);
    if (!init->makeMethodOf(t)) verifyError(1071, init->getMethodName(), init->declaringTraits()->name());
    t->setInit(init);
    p.scripts.set(i, t);
    // The compiled code's table has room for scriptCount entries only, so the index is checked
    // against that and not against the count read from the block.
    if (info != nullptr && i < info->scriptCount) info->scriptTraits[i] = t;
  }
}

void AbcParser::parseMethodBodies() {
  PoolObject& p = *m_pool;
  PrintWriter* out = listing();
  const std::uint32_t section = m_in.pos();
  const std::uint32_t n = readCount();
  if (out) out->writeCString("bodies_count=").writeUint(n).writeChar('\n');
  const CompiledAbcInfo* info = p.compiledInfo();
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t at = m_in.pos();
    MethodInfo* m = readMethodRef();
    const std::uint32_t bodyPos = m_in.pos();
    std::uint32_t sizes[4];
    for (std::uint32_t& v : sizes) v = m_in.readU30();  // max stack, locals, scope depths
    const std::uint32_t codeLength = m_in.readU30();
    // A body without code is acceptable only for a method that needs an activation, where the body
    // is there for the activation's trait list.
    if (codeLength < 1 && !m->needsActivation()) verifyError(1043, codeLength);
    // The instructions are not examined, only stepped over; skip() fails if they would run past
    // the end of the block.
    m_in.skip(codeLength);
    const std::uint32_t exceptions = readCount();
    if (out) {
      out->writeCString("    ").writeUint(at - section).writeCString(":method[").writeInt(m->methodId());
      out->writeCString("] max_stack=").writeUint(sizes[0]).writeCString(" local_count=").writeUint(sizes[1]);
      out->writeCString(" init_scope_depth=").writeUint(sizes[2]).writeCString(" max_scope_depth=").writeUint(sizes[3]);
      out->writeCString(" code_length=").writeUint(codeLength).writeCString(" exception_count=").writeUint(exceptions);
      out->writeChar('\n');
    }
    // Set as soon as the table is known not to be empty, so that later users of the method need
    // not read the body to find out.
    if (exceptions != 0) m->setFlags(m->flags() | MethodInfo::kHasExceptions);
    for (std::uint32_t j = 0; j < exceptions; ++j) {
      std::uint32_t range[3];
      for (std::uint32_t& v : range) v = m_in.readU30();  // from, to, target
      const std::uint32_t type = readTypeNameIndex();
      const std::uint32_t name = m_in.readU30();
      if (name != 0 && name >= p.multinameCount) verifyError(1032, name, p.multinameCount);
      if (out) {
        out->writeCString("            exception[").writeUint(j).writeCString("] from=").writeUint(range[0]);
        out->writeCString(" to=").writeUint(range[1]).writeCString(" target=").writeUint(range[2]).writeCString(" type=");
        listTypeName(*out, type);
        out->writeCString(" name=");
        if (name != 0) {
          listTypeName(*out, name);
        } else {
          out->writeCString("(none)");
        }
        out->writeChar('\n');
      }
    }
    // A traits name is interned, which keeps it: a name made here (of a
    // method named by a qualified name) would otherwise have no holder.
    String* activationName = m_core->recordMethodNames() ? m_core->internString(m->getMethodName()) : nullptr;
    // Reads a trait list at the cursor's position, so it may run only once the exception table has
    // been consumed. The type has no base, and is stored both in the method and, when the index is
    // inside it, in the table of the compiled code.
    auto activation = [&] {
      Traits* t = parseTraits(kPlainObjectSize, kPlainObjectSize, nullptr, m_core->publicNamespace(), activationName,
                              nullptr, TraitsPosType::Activation, nullptr);
      t->setFlag(Traits::kFinal, true);
      m->setActivation(t);
      const auto id = std::uint32_t(m->methodId());
      if (info != nullptr && id < info->compiledMethodCount) info->activationTraits[id] = t;
    };
    // A native or compiled method has no use for bytecode, so its body may be there only to
    // describe an activation. The branch leaves before setBodyPos, so such a method never gets a
    // body position, and a repeated body for it does not reach the 1121 check.
    if (m->hasFlag(MethodInfo::kHasNativeInfo)) {
      if (!m->needsActivation()) verifyError(1067, m->getMethodName());
      activation();
      continue;
    }
    const Traits* declarer = m->declaringTraits();
    if (declarer != nullptr && declarer->isInterface()) verifyError(1122, m->getMethodName());
    const auto methodIndex = std::uint32_t(m->methodId());
    // The scope depth is the difference of the two stored values: an initial depth of 3 and a
    // maximum of 7 give 4.
    if (m_core->debugger() != nullptr && methodIndex < p.methodDebugInfo.length()) {
      p.methodDebugInfo.set(methodIndex, DebuggerMethodInfo::create(m_core, std::int32_t(sizes[1]), std::int32_t(codeLength),
                                                           std::int32_t(sizes[3] - sizes[2])));
    }
    // Position 0 can serve as "no body yet" because reading starts at 4. A method that already has
    // a position is being given a second body.
    if (m->bodyPos() != 0) verifyError(1121, m->getMethodName());
    m->setBodyPos(bodyPos);
    const std::uint32_t traitsAt = m_in.pos();
    const std::uint32_t traitCount = m_in.readU30();
    // The count is only peeked at. parseTraits reads it itself, so the cursor goes back to it;
    // without the step back, the first trait would be taken for the count.
    m_in.setPos(traitsAt);
    if (m->needsActivation() || traitCount != 0) {
      activation();
    } else {
      static_cast<void>(m_in.readU30());
    }
  }
  // Bytes after the last body are ignored.
}

// ---- traits lists ----

Traits* AbcParser::parseTraits(std::uint16_t sizeofInstance, std::uint16_t offsetofSlots, Traits* base, Namespace* ns,
                               String* name, MethodInfo* script, TraitsPosType posType, Namespace* protectedNs,
                               std::uint32_t recordPos) {
  // Shared by instances, classes, scripts and activations. The cursor must stand on the trait
  // count, and ends behind the last trait. Owners are bound and definitions published while
  // reading, so a script trait can name only classes that parseClassInfos has finished.
  PoolObject& p = *m_pool;
  PrintWriter* out = listing();
  const std::uint32_t traitsPos = m_in.pos();
  const std::uint32_t n = readCount();
  if (out) out->writeCString("        trait_count=").writeUint(n).writeChar('\n');
  // Instance types are found by their record (their interfaces are read
  // from it); the others by their trait list.
  const bool instanceKind = posType == TraitsPosType::Instance || posType == TraitsPosType::Interface;
  Traits* t = Traits::createTraits(m_core, m_pool, base, sizeofInstance, offsetofSlots,
                                   instanceKind ? recordPos : traitsPos, posType);
  t->setName(ns, name);
  t->setProtectedNamespace(protectedNs);
  if (script != nullptr) t->setOwningScript(script);
  // Only a script's trait names are used here (and by the listing); the
  // others are checked alone, so that their strings are made when the
  // type's bindings need them, if ever.
  const bool namesUsed = posType == TraitsPosType::Script || out != nullptr;
  for (std::uint32_t i = 0; i < n; ++i) {
    Multiname qname;
    Namespace* traitNs = nullptr;
    std::uint32_t apiBits = 0;
    std::uint32_t nameIndex;
    if (namesUsed) {
      nameIndex = readQName(qname, traitNs, apiBits);
    } else {
      // The index is checked without making a name, so qname stays empty and traitName and traitNs
      // are of no use for these types. The loop's later steps that need them run only for scripts.
      nameIndex = m_in.readU30();
      m_pool->checkQName(nameIndex, m_toplevel);
    }
    String* traitName = qname.getName();
    const std::uint8_t kindByte = m_in.readU8();
    const std::uint8_t kind = kindByte & 0x0F;
    MethodInfo* method = nullptr;
    Traits* classTraits = nullptr;
    switch (kind) {
      case kTraitSlot:
      case kTraitConst: {
        const std::uint32_t slotId = m_in.readU30();
        const std::uint32_t type = readTypeNameIndex();
        const std::uint32_t value = m_in.readU30();
        // The kind byte of a default value is in the block only when the value index is not 0.
        // Reading it always, or never, would shift every field behind it.
        if (value != 0) static_cast<void>(m_in.readU8());
        if (out) {
          out->writeCString("            ").writeCString(traitKindName(kind)).writeCString(" name=").writeMultiname(qname);
          out->writeCString(" slot_id=").writeUint(slotId).writeCString(" value_index=").writeUint(value).writeCString(" type=");
          listTypeName(*out, type);
          out->writeChar('\n');
        }
        break;
      }
      case kTraitMethod:
      case kTraitGetter:
      case kTraitSetter: {
        const std::uint32_t dispId = m_in.readU30();  // ignored
        method = readMethodRef();
        if (out) {
          out->writeCString("            ").writeCString(traitKindName(kind)).writeCString(" name=").writeMultiname(qname);
          out->writeCString(" disp_id=").writeUint(dispId).writeCString(" (ignored) method_index=").writeInt(method->methodId());
          out->writeCString(" attr=").writeCString((kindByte & kTraitFinal) != 0 ? "final" : "virtual");
          out->writeCString((kindByte & kTraitOverride) != 0 ? "|override\n" : "\n");
        }
        // The negative sign marks a multiname index, the name of the trait, and replaces the
        // string index from the method record: a method bound under multiname 12 gets -12.
        if (m_core->recordMethodNames() && std::uint32_t(method->methodId()) < p.methodNameIndices.length())
          p.methodNameIndices.set(std::uint32_t(method->methodId()), -std::int32_t(nameIndex));
        if (!method->makeMethodOf(t)) verifyError(1107);
        // Getter, setter, final and override come from the trait and not from the method record,
        // so they are added to the flags the method already has.
        std::uint32_t flags = method->flags();
        if (kind == kTraitGetter) flags |= MethodInfo::kGetter;
        if (kind == kTraitSetter) flags |= MethodInfo::kSetter;
        if ((kindByte & kTraitFinal) != 0) flags |= MethodInfo::kFinal;
        if ((kindByte & kTraitOverride) != 0) flags |= MethodInfo::kOverride;
        method->setFlags(flags);
        break;
      }
      case kTraitClass: {
        static_cast<void>(m_in.readU30());  // slot id, ignored
        const std::uint32_t c = m_in.readU30();
        if (c >= m_classCount) verifyError(1060, c, m_classCount);
        // In range but not read yet: this happens when a class's own trait list refers to a class
        // whose record comes later. Scripts are parsed after all classes and do not meet it.
        if (c >= p.classes.length() || p.classes.get(c) == nullptr) verifyError(1059, c);
        classTraits = p.classes.get(c);
        if (out) {
          out->writeCString("            ").writeCString(traitKindName(kind)).writeCString(" name=").writeMultiname(qname);
          out->writeCString(" slot_id=0 type=").writeString(classTraits->name()).writeChar('\n');
        }
        break;
      }
      default: verifyError(1045, kind);
    }
    if ((kindByte & kTraitMetadata) != 0) {
      // Taken before the count, so that whoever reads the metadata again from this position starts
      // with the number of entries.
      const std::uint32_t metadataPos = m_in.pos();
      const std::uint32_t count = readCount();
      for (std::uint32_t j = 0; j < count; ++j) {
        const std::uint32_t index = m_in.readU30();
        if (index >= p.metadataCount || index >= m_metadataNames.size()) verifyError(1107);
        if (out) out->writeCString("            [").writeString(m_metadataNames[index]).writeCString("]\n");
        // Compared by pointer, not by characters. The flag applies only to method traits; on slots
        // and classes the entry has no effect here.
        if (method != nullptr && m_metadataNames[index] == m_core->constantString(DudCore::kNeedsDxns))
          method->setFlags(method->flags() | MethodInfo::kNeedsDxns);
      }
      if (classTraits != nullptr) {
        // Metadata on a class trait of a script is kept with the instance type, elsewhere with the
        // class type itself.
        Traits* owner = posType == TraitsPosType::Script ? classTraits->itraits() : classTraits;
        owner->setMetadataPos(metadataPos);
      }
    }
    if (posType != TraitsPosType::Script || traitNs == nullptr || traitName == nullptr) continue;
    // A script's definitions: private names stay in the block; the others
    // enter the domain, versioned to every API of their name's namespaces.
    if (traitNs->getKind() == Namespace::kPrivate) {
      // Entered in this block's pool only, so code of other blocks does not find the name through
      // the domain.
      p.addPrivateNamedScript(traitName, traitNs, script);
      continue;
    }
    // The first script to define a name keeps it. A later definition is skipped as a whole, its
    // type included, and raises no error.
    if (m_domain->findScript(traitName, traitNs) != nullptr) continue;
    Namespace* versioned = m_core->versionedNamespaceFor(traitNs, apiBits);
    // What is entered is the script that defines the name. For a class, the instance type is
    // entered too, under the same versioned namespace, so the name also works as a type; there
    // again a type already present is left alone.
    m_domain->addNamedScript(traitName, versioned, script);
    if (classTraits != nullptr && classTraits->itraits() != nullptr &&
        m_domain->findTraits(traitName, versioned, false) == nullptr)
      m_domain->addNamedTraits(traitName, versioned, classTraits->itraits());
  }
  return t;
}

}  // namespace zemplar
