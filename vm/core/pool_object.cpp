// vm/core/pool_object.cpp: lazy strings, multiname decoding, type names,
// named definitions and default values of a loaded block.
#include "vm/core/pool_object.h"

#include <cassert>
#include <cmath>
#include <string>

#include "gc/arm_numeric.h"
#include "gc/system_alloc.h"
#include "vm/core/abc_cursor.h"
#include "vm/core/domain.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/namespace_set.h"
#include "vm/core/script_buffer.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

// A word of the string table that is not a String yet: the offset of the
// string's length field, shifted and tagged (Strings are 8-byte aligned).
constexpr std::uintptr_t positionWord(std::uint32_t pos) { return (std::uintptr_t(pos) << 1) | 1; }
// A zero word, the state of an entry not yet filled, is not a position either, so loops over the
// table test for it separately.
constexpr bool isPositionWord(std::uintptr_t w) { return (w & 1) != 0; }
// Undoes positionWord: offset 100 is stored as 201, and 201 >> 1 is 100 again.
constexpr std::uint32_t positionOf(std::uintptr_t w) { return std::uint32_t(w >> 1); }

// The flag bits as plain words, so that conditional choices stay unsigned.
struct MultinameFlagWords {
  static constexpr std::uint32_t kAttribute = Multiname::kAttribute, kQualified = Multiname::kQualified,
                                 kRuntimeNamespace = Multiname::kRuntimeNamespace,
                                 kRuntimeName = Multiname::kRuntimeName, kNamespaceSet = Multiname::kNamespaceSet,
                                 kTypeParameter = Multiname::kTypeParameter;
};

}  // namespace

// ---- the string table ----

PoolObject::ConstantStrings::~ConstantStrings() { clear(); }

// Replaces any earlier table with n zeroed words. At least one word is allocated even for n = 0,
// so a table that was set up has a non-null data pointer, which is what clear() tests.
void PoolObject::ConstantStrings::setup(std::uint32_t n) {
  clear();
  data = static_cast<std::uintptr_t*>(Vxgc::systemAlloc(std::size_t(n ? n : 1) * sizeof(std::uintptr_t), Vxgc::kZero));
  count = n;
  set(data, std::size_t(n) * sizeof(std::uintptr_t));
}

void PoolObject::ConstantStrings::clear() {
  if (data == nullptr) return;
  set(nullptr, 0);
  // Strings of a collector being destroyed are freed by its last sweep,
  // whatever their counts (see List::destroy).
  const bool release = getGC() == nullptr || !getGC()->isDestroying();
  for (std::uint32_t i = 1; release && i < count; ++i) {
    const std::uintptr_t w = data[i];
    // Only words that have become Strings carry a reference taken by getString. Zero words and
    // position words own nothing.
    if (w != 0 && !isPositionWord(w)) reinterpret_cast<String*>(w)->decrementRef();
  }
  Vxgc::systemFree(data);
  data = nullptr;
  count = 0;
}

PoolObject::PoolObject(DudCore* core, ScriptBufferImpl* code, std::uint32_t abcStart, std::uint32_t api)
    : cpool_double(core->getGC()),
      cpool_ns(core->getGC()),
      cpool_ns_set(core->getGC()),
      classes(core->getGC()),
      scripts(core->getGC()),
      methods(core->getGC()),
      methodDebugInfo(core->getGC()),
      m_core(core),
      m_code(code),
      m_abcStart(abcStart),
      m_api(api),
      m_intAtoms(core->getGC()),
      m_uintAtoms(core->getGC()),
      m_strings(new ConstantStrings(core->getGC())),
      m_bindingChunks(core->getGC()) {
  m_namedTraits.init(core->getGC(), 8);
  m_privateScripts.init(core->getGC(), 8);
  const std::uint8_t* b = code->data();
  // The version is the first four bytes in little-endian order: 10 00 2E 00 gives 0x002E0010. A
  // shorter block leaves m_version at its initial value.
  if (code->length() >= 4) m_version = std::uint32_t(b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24);
  core->addLivePool(this);
}

PoolObject::~PoolObject() {
  releaseBindingChunks();
  delete m_strings;
  m_strings = nullptr;
}

// The chunks are raw collector memory without a destructor, so the counted references in their
// entries must be given up by hand before a chunk is freed. The traits field is not counted and
// needs no release.
void PoolObject::releaseBindingChunks() {
  const std::uint32_t n = m_bindingChunks.length();
  for (std::uint32_t i = 0; i < n; ++i) {
    BindingChunk* chunk = m_bindingChunks.get(i);
    // Chunks are made on demand by rememberBinding, so a range of indices that was never looked up
    // has a null here.
    if (chunk == nullptr) continue;
    for (RememberedBinding& e : chunk->entries) {
      Vxgc::GC::releaseRCField(&e.name);
      Vxgc::GC::releaseRCField(&e.interned);
    }
    Vxgc::GC::free(chunk);
  }
  m_bindingChunks.destroy();
}

const std::uint8_t* PoolObject::codeStart() const { return m_code->data(); }
std::uint32_t PoolObject::codeLength() const { return std::uint32_t(m_code->length()); }

void PoolObject::setDomain(Domain* domain) {
  Vxgc::GC::writeBarrierContainer(m_core->getGC(), this, &m_domain, domain);
  // getTraits asks the domain before the pool's own table, so a new domain can change what a name
  // means. Type names kept under the earlier epoch must not be used any more.
  m_core->noteNamedTraitsChanged();
}

void PoolObject::setupConstantStrings(std::uint32_t count) {
  m_strings->setup(count);
  stringCount = count;
  // Entry 0 is the empty string and is filled at once, so getString(0) never decodes a position. A
  // count of 0 leaves the table without any valid entry.
  if (count > 0) {
    m_core->emptyString()->incrementRef();
    m_strings->data[0] = reinterpret_cast<std::uintptr_t>(m_core->emptyString());
  }
}

// The position counts from the start of the code, not from m_abcStart as multiname positions do;
// getString reads it that way. The caller must have set up the table with more than i entries.
void PoolObject::setStringPosition(std::uint32_t i, std::uint32_t pos) { m_strings->data[i] = positionWord(pos); }

void PoolObject::clearStrings() {
  m_strings->clear();
  // Parsed multinames refer to Strings of this table, so they are dropped together with it.
  m_parsedMultinames.reset();
  stringCount = 0;
  // An empty section makes a later dynamicizeStrings return at once.
  stringSectionStart = stringSectionEnd = 0;
}

// Gives Strings that borrow their characters from the block's string section a copy of their own,
// so that they can outlive those bytes. It needs the section bounds and must run while the table
// is still filled, that is, before clearStrings.
void PoolObject::dynamicizeStrings() {
  if (m_strings == nullptr || stringSectionEnd <= stringSectionStart) return;
  const std::uint8_t* section = codeStart() + stringSectionStart;
  const std::size_t size = stringSectionEnd - stringSectionStart;
  for (std::uint32_t i = 1; i < stringCount; ++i) {
    const std::uintptr_t w = m_strings->data[i];
    // An entry that was never asked for has no String that could point into the section.
    if (w == 0 || isPositionWord(w)) continue;
    auto* s = reinterpret_cast<String*>(w);
    if (s->length() > 0) String::detachFromRange(s, section, size);
  }
}

String* PoolObject::getString(std::uint32_t i) {
  assert(i < stringCount && "string index tested by the caller");
  const std::uintptr_t w = m_strings->data[i];
  // After the first call the entry holds the String itself, and decoding is skipped.
  if (!isPositionWord(w)) return reinterpret_cast<String*>(w);
  // First use: the cursor reads the length field at the stored offset and is bounded by the end of
  // the code, so a bad length encoding is reported through raiseCorruptBlock.
  AbcCursor in(codeStart(), codeStart() + codeLength(), positionOf(w), raiseCorruptBlock, m_core);
  const std::uint32_t length = in.readU30();
  // A builtin block's bytes are program data (its compiled library record),
  // so a new ASCII string borrows them rather than copying; should the pool
  // go first, dynamicizeStrings gives the string its own copy. The bytes of
  // other blocks belong to whoever loaded them and may go before the pool is
  // collected: their strings are copies.
  const std::uint8_t* bytes = in.at(in.pos());
  String* s = m_builtin ? m_core->internStringUTF8OverBytes(bytes, std::int32_t(length))
                        : m_core->internStringUTF8(bytes, std::int32_t(length), true);
  assert(s != nullptr && "strings were checked at load");
  // The table's reference keeps the string as long as the pool.
  s->incrementRef();
  // The String replaces the position word, so the entry is decoded once and later calls return the
  // same object.
  m_strings->data[i] = reinterpret_cast<std::uintptr_t>(s);
  return s;
}

// ---- multinames ----

void PoolObject::parseMultiname(std::uint32_t pos, Multiname& out) {
  // Here pos is relative to m_abcStart, as the entries of cpool_mn_offsets are.
  AbcCursor in(codeStart(), codeStart() + codeLength(), m_abcStart + pos, raiseCorruptBlock, m_core);
  const std::uint8_t kind = in.readU8();
  // Index 0 stands for any name and gives null, not the empty string that getString(0) would
  // return.
  auto name = [&]() -> String* {
    const std::uint32_t i = in.readU30();
    return i != 0 ? getString(i) : nullptr;
  };
  // The flags start from those already in out, so a bit that a case neither sets nor clears
  // survives. Callers that reuse a Multiname must reset it first, as parseAndKeepMultiname does.
  std::uint32_t flags = out.flags();
  auto with = [&](std::uint32_t set, std::uint32_t clear) { flags = (flags | set) & ~clear; };
  using M = MultinameFlagWords;
  constexpr std::uint32_t kNone = 0;
  switch (kind) {
    case CONSTANT_Qname:
    case CONSTANT_QnameA: {
      // The operands must be read in the order they are stored: a qualified name has its namespace
      // before its name, while the multiname case below has its name before the namespace set.
      // Namespace index 0 gives a null namespace.
      const std::uint32_t ns = in.readU30();
      out.setNamespace(ns != 0 ? cpool_ns.get(ns) : nullptr);
      out.setName(name());
      // The attribute bit is set for the A kind and cleared for the plain one, so it ends up right
      // whatever out held before. The other cases follow the same pattern.
      with(M::kQualified | (kind == CONSTANT_QnameA ? M::kAttribute : kNone),
           M::kRuntimeNamespace | M::kRuntimeName | M::kNamespaceSet | (kind == CONSTANT_Qname ? M::kAttribute : kNone));
      break;
    }
    case CONSTANT_Multiname:
    case CONSTANT_MultinameA:
      out.setName(name());
      out.setNsset(cpool_ns_set.get(in.readU30()));
      with(M::kNamespaceSet | (kind == CONSTANT_MultinameA ? M::kAttribute : kNone),
           M::kRuntimeNamespace | M::kRuntimeName | (kind == CONSTANT_Multiname ? M::kAttribute : kNone));
      break;
    case CONSTANT_RTQname:
    case CONSTANT_RTQnameA:
      out.setName(name());
      // The namespace comes from the operand stack at run time, so the entry stores just a name.
      // The L kinds below take the name at run time as well.
      out.setNamespace(nullptr);
      with(M::kQualified | M::kRuntimeNamespace | (kind == CONSTANT_RTQnameA ? M::kAttribute : kNone),
           M::kRuntimeName | M::kNamespaceSet | (kind == CONSTANT_RTQname ? M::kAttribute : kNone));
      break;
    case CONSTANT_RTQnameL:
    case CONSTANT_RTQnameLA:
      out.setName(nullptr);
      out.setNamespace(nullptr);
      with(M::kQualified | M::kRuntimeNamespace | M::kRuntimeName | (kind == CONSTANT_RTQnameLA ? M::kAttribute : kNone),
           M::kNamespaceSet | (kind == CONSTANT_RTQnameL ? M::kAttribute : kNone));
      break;
    case CONSTANT_MultinameL:
    case CONSTANT_MultinameLA:
      out.setName(nullptr);
      out.setNsset(cpool_ns_set.get(in.readU30()));
      with(M::kRuntimeName | M::kNamespaceSet | (kind == CONSTANT_MultinameLA ? M::kAttribute : kNone),
           M::kRuntimeNamespace | (kind == CONSTANT_MultinameL ? M::kAttribute : kNone));
      break;
    case CONSTANT_TypeName: {
      // A parameterized type is its base name plus a parameter. The base is decoded into out by
      // the recursive call, and the index of the parameter's multiname is then added without being
      // resolved.
      const std::uint32_t base = in.readU30();
      parseMultiname(cpool_mn_offsets.get(base), out);
      // The count must still be read, since the parameter index follows it.
      static_cast<void>(in.readU30());  // parameter count, 1 (tested at load)
      out.setTypeParameter(in.readU30());
      // The bit is added to out.flags(), which the recursive call has just set. The local flags
      // were taken before that call, so returning here keeps the setFlags at the end from
      // overwriting the base's flags.
      out.setFlags(out.flags() | M::kTypeParameter);
      return;
    }
    default:
      // An unknown kind leaves out as it was.
      return;
  }
  out.setFlags(flags);
}

const Multiname& PoolObject::parseAndKeepMultiname(std::uint32_t index) {
  if (m_parsedMultinames == nullptr)
    m_parsedMultinames = std::make_unique<std::unique_ptr<ParsedMultiname[]>[]>(
        (std::size_t(multinameCount) + kParsedChunkMask) >> kParsedChunkShift);
  // The upper bits of the index choose a chunk and the lower bits an entry in it. Chunks are
  // allocated on first use, so a large pool pays only for the ranges it uses; the chunk count is
  // rounded up to cover a partly filled last chunk.
  std::unique_ptr<ParsedMultiname[]>& chunk = m_parsedMultinames[index >> kParsedChunkShift];
  if (chunk == nullptr) chunk = std::make_unique<ParsedMultiname[]>(std::size_t(kParsedChunkMask) + 1);
  ParsedMultiname& entry = chunk[index & kParsedChunkMask];
  // parseMultiname builds on the flags it finds, so the entry is reset first.
  entry.name = Multiname();
  parseMultinameIndex(index, entry.name);
  // Marked only after decoding, so an entry whose decoding raised an error is not taken for a
  // finished one.
  entry.parsed = true;
  return entry.name;
}

void PoolObject::rememberBinding(std::uint32_t index, Traits* traits, String* name, String* interned,
                                 std::uintptr_t binding) {
  assert(index != 0 && index < multinameCount && traits != nullptr && "a lookup in a type");
  Vxgc::GC* gc = m_core->getGC();
  // The list of chunks is made at the first remembered lookup, with a null for each range of
  // indices. A pool that never remembers a binding allocates none.
  if (m_bindingChunks.length() == 0) {
    const std::uint32_t chunks = (multinameCount + kBindingChunkMask) >> kBindingChunkShift;
    m_bindingChunks.ensureCapacity(chunks);
    m_bindingChunks.extendWithNulls(chunks);
  }
  const std::uint32_t c = index >> kBindingChunkShift;
  BindingChunk* chunk = m_bindingChunks.get(c);
  if (chunk == nullptr) {
    // The chunk holds collector pointers, so it must be scanned. It is zeroed so that the barriers
    // below find null, not garbage, as the old value of a field.
    chunk = static_cast<BindingChunk*>(gc->alloc(sizeof(BindingChunk), Vxgc::kAllocScanned | Vxgc::kAllocZeroed));
    m_bindingChunks.set(c, chunk);
  }
  // The index and the name together pick the slot, and whatever was remembered there is
  // overwritten.
  RememberedBinding& e = chunk->entries[rememberedAt(index, name)];
  // Traits take the plain barrier, while the two Strings are reference counted and take the
  // counting one; releaseBindingChunks relies on this split.
  Vxgc::GC::writeBarrierContainer(gc, chunk, &e.traits, traits);
  Vxgc::GC::writeBarrierRCContainer(gc, chunk, &e.name, name);
  Vxgc::GC::writeBarrierRCContainer(gc, chunk, &e.interned, interned);
  e.binding = binding;
}

void PoolObject::resolveQName(std::uint32_t index, Multiname& out, Toplevel* toplevel) {
  // Index 0 is refused as well: it stands for any name and cannot serve as a qualified one.
  if (index == 0 || index >= multinameCount)
    raiseErrorInts(m_core, toplevel, ErrorKind::VerifyError, 1032, index, multinameCount);
  parseMultinameIndex(index, out);
  // A builtin block is exempt from the kind test but not from the range test above.
  if (!m_builtin && !out.isQName()) raiseErrorInts(m_core, toplevel, ErrorKind::VerifyError, 1033, index);
}

// Applies the same tests and errors as resolveQName without building the name. Only the kind byte
// is read, so no String is created for the entry.
void PoolObject::checkQName(std::uint32_t index, Toplevel* toplevel) {
  if (index == 0 || index >= multinameCount)
    raiseErrorInts(m_core, toplevel, ErrorKind::VerifyError, 1032, index, multinameCount);
  if (m_builtin) return;
  // The entry's kind gives the qualified flag; a type name takes its base's
  // (a plain name: tested at load), as parseMultiname does.
  AbcCursor in(codeStart(), codeStart() + codeLength(), m_abcStart + cpool_mn_offsets.get(index), raiseCorruptBlock,
               m_core);
  std::uint8_t kind = in.readU8();
  // The first operand of a type name is the index of its base, whose own kind byte is read in
  // place of the type name's.
  if (kind == CONSTANT_TypeName) kind = *in.at(m_abcStart + cpool_mn_offsets.get(in.readU30()));
  switch (kind) {
    case CONSTANT_Qname:
    case CONSTANT_QnameA:
    case CONSTANT_RTQname:
    case CONSTANT_RTQnameA:
    case CONSTANT_RTQnameL:
    case CONSTANT_RTQnameLA:
      return;
    default:
      raiseErrorInts(m_core, toplevel, ErrorKind::VerifyError, 1033, index);
  }
}

// ---- traits by name ----

Traits* PoolObject::getTraits(const String* name, const Namespace* ns, bool recursive) const {
  // The domain has priority: the pool's own table is used only when the domain has no such
  // definition.
  if (m_domain != nullptr) {
    if (Traits* t = m_domain->findTraits(name, ns, recursive)) return t;
  }
  return reinterpret_cast<Traits*>(m_namedTraits.get(name, ns));
}

Traits* PoolObject::getTraits(const Multiname& name, Toplevel* toplevel, bool recursive) {
  // A type must be fully known here. An attribute, a part supplied at run time, or the any name
  // cannot denote one.
  if (name.isAttr() || name.isRtns() || name.isRtname() || name.getName() == nullptr) return nullptr;
  const std::uint32_t n = name.namespaceCount();
  Traits* found = nullptr;
  for (std::uint32_t i = 0; i < n; ++i) {
    const Namespace* ns = name.getNamespace(i);
    if (ns == nullptr) continue;
    Traits* t = getTraits(name.getName(), ns, recursive);
    if (t == nullptr) continue;
    // Without checks the first traits found wins; with them, two different
    // traits for one name are ambiguous.
    if (toplevel == nullptr && m_builtin) return t;
    if (found != nullptr && found != t)
      raiseError(m_core, toplevel, ErrorKind::ReferenceError, 1008, m_core->multinameToString(&name));
    found = t;
  }
  return found;
}

// Looks by name alone in this pool's table; neither the namespace nor the domain takes part.
Traits* PoolObject::getBuiltinTraits(const String* name) const {
  return reinterpret_cast<Traits*>(m_namedTraits.lookupAnyNamespace(name));
}

void PoolObject::addNamedTraits(String* name, Namespace* ns, Traits* traits) {
  m_namedTraits.put(name, ns, reinterpret_cast<std::uintptr_t>(traits));
  // A new definition can change the answer for a type name that was already resolved, so kept
  // answers are made stale.
  m_core->noteNamedTraitsChanged();
}

void PoolObject::addPrivateNamedScript(String* name, Namespace* ns, MethodInfo* script) {
  m_privateScripts.put(name, ns, reinterpret_cast<std::uintptr_t>(script));
}

// The first match wins, in the order of the name's namespaces, and for each of them the domain
// comes before the pool's private scripts. Unlike getTraits, this does not look for ambiguity.
MethodInfo* PoolObject::getNamedScript(const Multiname& name) const {
  const std::uint32_t n = name.namespaceCount();
  for (std::uint32_t i = 0; i < n; ++i) {
    const Namespace* ns = name.getNamespace(i);
    if (ns == nullptr) continue;
    if (m_domain != nullptr) {
      if (MethodInfo* m = m_domain->findScript(name.getName(), ns)) return m;
    }
    if (auto* m = reinterpret_cast<MethodInfo*>(m_privateScripts.get(name.getName(), ns))) return m;
  }
  return nullptr;
}

// ---- type names ----

Traits* PoolObject::parameterizedType(Traits* base, Traits* param, Toplevel* toplevel) {
  DudCore* core = m_core;
  // Vector is the one type that takes a parameter. For any other base the null makes
  // resolveTypeNameAt treat the type as not found.
  if (base != core->builtinTraits(BuiltinType::Vector)) return nullptr;
  // Only the any type (no traits) gives Vector.<*>. Every class of its own,
  // user and player classes included (their builtin type is None), gets its
  // own instantiation: Vector.<A> and Vector.<B> are distinct types.
  if (param == nullptr) return core->builtinTraits(BuiltinType::VectorObject);
  // These three element types have vector types of their own among the builtins; everything else
  // goes through vectorTypeFor.
  switch (param->builtinType()) {
    case BuiltinType::Int: return core->builtinTraits(BuiltinType::VectorInt);
    case BuiltinType::Number: return core->builtinTraits(BuiltinType::VectorDouble);
    case BuiltinType::Uint: return core->builtinTraits(BuiltinType::VectorUint);
    default: break;
  }
  return vectorTypeFor(param, toplevel);
}

// Finds or creates the type for one element type. The type is identified by its text, so a
// parameter written as Foo is looked up as "Vector.<Foo>" in the namespace of Vector.
Traits* PoolObject::vectorTypeFor(Traits* param, Toplevel* toplevel) {
  static_cast<void>(toplevel);
  DudCore* core = m_core;
  Traits* any = core->builtinTraits(BuiltinType::VectorObject);
  Traits* vector = core->builtinTraits(BuiltinType::Vector);
  std::u16string text = u"Vector.<";
  String* full = core->traitsToString(param);
  for (std::int32_t i = 0; i < full->length(); ++i) text += full->codeUnitAt(i);
  text += u'>';
  String* name = core->internStringUTF16(text.data(), std::int32_t(text.size()));
  Namespace* ns = vector->ns();
  // The search and the registration use the pool that defines the parameter, so different pools
  // asking for a vector of the same class find one shared type. A parameter without a pool falls
  // back to this one.
  PoolObject* home = param->pool() != nullptr ? param->pool() : this;
  if (Traits* found = home->getTraits(name, ns)) return found;
  // Vector.<T> shares Vector.<*>'s methods and layout: a type with no traits
  // of its own over it, so values of it are also values of Vector.<*>.
  Traits* t = Traits::createTraits(core, any->pool(), any, any->sizeofInstance(), any->offsetofSlots(), 0,
                                   TraitsPosType::Instance);
  // The type carries the same name and namespace it is registered under below, so later calls find
  // it instead of creating a second one.
  t->setName(ns, name);
  t->setFlag(Traits::kDynamic, any->isDynamic());
  t->setFlag(Traits::kFinal, any->isFinal());
  // A home pool without a domain registers the type in the builtin domain, if there is one.
  Domain* domain = home->domain() != nullptr ? home->domain() : core->abc().builtinDomain;
  if (domain != nullptr) domain->addNamedTraits(name, ns, t);
  home->addNamedTraits(name, ns, t);
  return t;
}

Traits* PoolObject::resolveTypeName(std::uint32_t index, Toplevel* toplevel, bool allowVoid) {
  return resolveTypeNameAt(index, toplevel, allowVoid, 0);
}

Traits* PoolObject::resolveTypeNameAt(std::uint32_t index, Toplevel* toplevel, bool allowVoid, std::uint32_t depth) {
  // Index 0 is the any type, which has no traits, so null is a valid answer here. In unchecked
  // mode null can also mean that the name was not found.
  if (index == 0) return nullptr;
  // Type names whose parameters name each other would never end.
  if (depth > kMaxTypeNameDepth) raiseError(m_core, toplevel, ErrorKind::VerifyError, 1107);
  // Only a builtin pool without a toplevel is unchecked. Failures to find a name then give null
  // instead of raising an error.
  const bool checked = toplevel != nullptr || !m_builtin;
  if (index >= multinameCount) {
    if (checked) raiseErrorInts(m_core, toplevel, ErrorKind::VerifyError, 1032, index, multinameCount);
    return nullptr;
  }
  Traits* t = keptTypeName(index);
  if (t != nullptr) {
    // The void test is repeated for a kept answer, because the entry was stored without regard to
    // allowVoid and another caller may have permitted void.
    if (!allowVoid && t == m_core->builtinTraits(BuiltinType::Void) && checked)
      raiseError(m_core, toplevel, ErrorKind::VerifyError, 1022);
    return t;
  }
  Multiname name;
  parseMultinameIndex(index, name);
  // For a parameterized name this finds the base, since parseMultiname put the base's name and
  // namespaces into it.
  t = getTraits(name, toplevel);
  if (name.isParameterizedType()) {
    // The parameter may itself be parameterized, hence the recursion with a greater depth. Void is
    // never allowed as a parameter, and index 0 gives null, which parameterizedType turns into
    // Vector.<*>. The result is not kept by index; vectorTypeFor finds it again by its text.
    Traits* param = resolveTypeNameAt(name.typeParameter(), toplevel, false, depth + 1);
    t = t != nullptr ? parameterizedType(t, param, toplevel) : nullptr;
  } else if (t != nullptr && !name.isNsset()) {
    // One namespace: no other definition can make the name ambiguous, so
    // the answer holds with or without a toplevel.
    keepTypeName(index, t);
  }
  if (t == nullptr) {
    if (!checked) {
      m_core->console().writeCString("class not found: ").writeMultiname(name).writeCString(" index=");
      m_core->console().writeUint(index).writeChar('\n');
      return nullptr;
    }
    raiseError(m_core, toplevel, ErrorKind::VerifyError, 1014, m_core->multinameToString(&name));
  }
  if (!allowVoid && t == m_core->builtinTraits(BuiltinType::Void) && checked)
    raiseError(m_core, toplevel, ErrorKind::VerifyError, 1022);
  return t;
}

Traits* PoolObject::keptTypeName(std::uint32_t index) const {
  if (m_resolvedTypeNames == nullptr) return nullptr;
  const ResolvedTypeName* chunk = m_resolvedTypeNames[index >> kParsedChunkShift].get();
  if (chunk == nullptr) return nullptr;
  const ResolvedTypeName& kept = chunk[index & kParsedChunkMask];
  // An entry counts only while the epoch it was stored under is current. After a change of named
  // traits the name is resolved again, so nothing has to be erased.
  return kept.traits != nullptr && kept.epoch == m_core->namedTraitsEpoch() ? kept.traits : nullptr;
}

void PoolObject::keepTypeName(std::uint32_t index, Traits* traits) {
  if (m_resolvedTypeNames == nullptr)
    m_resolvedTypeNames = std::make_unique<std::unique_ptr<ResolvedTypeName[]>[]>(
        (std::size_t(multinameCount) + kParsedChunkMask) >> kParsedChunkShift);
  std::unique_ptr<ResolvedTypeName[]>& chunk = m_resolvedTypeNames[index >> kParsedChunkShift];
  if (chunk == nullptr) chunk = std::make_unique<ResolvedTypeName[]>(std::size_t(kParsedChunkMask) + 1);
  // Overwrites an entry left from an earlier epoch and stamps it with the present one.
  chunk[index & kParsedChunkMask] = {traits, m_core->namedTraitsEpoch()};
}

// ---- default values ----

Atom PoolObject::cachedNumberAtom(List<double*, LIST_GCObjects>& cache, std::uint32_t count, std::uint32_t index,
                                  double value) {
  // The cache is filled with nulls on first use, one place for each constant of the pool.
  if (cache.length() == 0) {
    cache.ensureCapacity(count);
    for (std::uint32_t i = 0; i < count; ++i) cache.set(i, nullptr);
  }
  double* box = cache.get(index);
  // The box is allocated once for each constant, so repeated requests for the same default value
  // return the same atom instead of a new double.
  if (box == nullptr) {
    box = atom::pointer<double>(m_core->allocDouble(value));
    cache.set(index, box);
  }
  return atom::fromPointer(box, AtomKind::Double);
}

Atom PoolObject::getLegalDefaultValue(Toplevel* toplevel, std::uint32_t index, std::uint8_t kind, Traits* declared) {
  // The same rule as in resolveTypeNameAt: an unchecked call answers undefined where a checked one
  // raises an error.
  const bool checked = toplevel != nullptr || !m_builtin;
  // A missing declared type counts as None, which accepts every value.
  const BuiltinType type = declared != nullptr ? declared->builtinType() : BuiltinType::None;
  auto outOfRange = [&](std::uint32_t count) -> Atom {
    if (checked) raiseErrorInts(m_core, toplevel, ErrorKind::VerifyError, 1032, index, count);
    return atom::kUndefined;
  };
  Atom value = atom::kUndefined;
  bool legalKind = true;
  if (index != 0) {
    switch (kind) {
      case CONSTANT_Utf8:
        // The range is tested here because getString only asserts it. The numeric and namespace
        // cases below test their own pools in the same way.
        if (index >= stringCount) return outOfRange(stringCount);
        value = getString(index)->toAtom();
        break;
      case CONSTANT_Int: {
        if (index >= intCount) return outOfRange(intCount);
        const std::int32_t v = cpool_int.get(index);
        // An integer that does not fit the integer atom becomes a boxed double;
        // isLegalDefaultValue therefore accepts doubles with integral values for int and uint.
        value = atom::fitsInteger(v) ? atom::fromInteger(v) : cachedNumberAtom(m_intAtoms, intCount, index, v);
        break;
      }
      case CONSTANT_UInt: {
        if (index >= uintCount) return outOfRange(uintCount);
        const std::uint32_t v = cpool_uint.get(index);
        // The comparison is unsigned, so 4000000000 goes to the boxed double and is not turned
        // into a negative integer by the cast.
        value = v <= std::uint32_t(atom::kIntegerMax) ? atom::fromInteger(std::int32_t(v))
                                                      : cachedNumberAtom(m_uintAtoms, uintCount, index, v);
        break;
      }
      case CONSTANT_Double:
        if (index >= doubleCount) return outOfRange(doubleCount);
        // The atom points to the pool's own double, so nothing is allocated.
        value = atom::fromPointer(cpool_double.get(index), AtomKind::Double);
        break;
      case CONSTANT_PrivateNs:
      case CONSTANT_Namespace:
      case CONSTANT_PackageNamespace:
      case CONSTANT_PackageInternalNs:
      case CONSTANT_ProtectedNamespace:
      case CONSTANT_ExplicitNamespace:
      case CONSTANT_StaticProtectedNs:
        // All the namespace kinds index the same pool; the kind does not affect the value.
        if (index >= namespaceCount) return outOfRange(namespaceCount);
        value = cpool_ns.get(index)->toAtom();
        break;
      // For these three kinds the index only has to be nonzero; the kind alone gives the value.
      case CONSTANT_False: value = atom::kFalse; break;
      case CONSTANT_True: value = atom::kTrue; break;
      case CONSTANT_Null: value = atom::kNullObject; break;
      default: legalKind = false; break;
    }
  } else {
    // Index 0 means that no constant was given, so the value follows from the declared type: 0 for
    // int and uint, NaN for Number, false for Boolean. Each value chosen here passes
    // isLegalDefaultValue.
    switch (type) {
      case BuiltinType::None: value = atom::kUndefined; break;
      case BuiltinType::Boolean: value = atom::kFalse; break;
      case BuiltinType::Int:
      case BuiltinType::Uint: value = atom::fromInteger(0); break;
      case BuiltinType::Namespace: value = atom::kNullNamespace; break;
      case BuiltinType::Number: value = m_core->nanAtom(); break;
      case BuiltinType::String: value = atom::kNullString; break;
      default: value = atom::kNullObject; break;
    }
  }
  if (legalKind && isLegalDefaultValue(type, value)) return value;
  if (!checked) return atom::kUndefined;
  // Error 1102 reports the name of the declared type, so a type without one gets the general error
  // 1107.
  if (declared == nullptr || declared->name() == nullptr) raiseError(m_core, toplevel, ErrorKind::VerifyError, 1107);
  raiseError(m_core, toplevel, ErrorKind::VerifyError, 1102, declared->name());
}

bool PoolObject::isLegalDefaultValue(BuiltinType type, Atom value) {
  switch (type) {
    case BuiltinType::None: return true;
    case BuiltinType::Boolean: return atom::is(value, AtomKind::Boolean);
    case BuiltinType::Int:
      if (atom::is(value, AtomKind::Integer)) return true;
      if (atom::is(value, AtomKind::Double)) {
        const double d = atom::doubleValue(value);
        // A double is legal for int if converting it to int32 and back gives the same number. 7.0
        // passes; 3.5 loses its fraction, and 2147483648.0 has no int32 equal to it.
        return !std::isnan(d) && double(vmpi::armToInt32(d)) == d;
      }
      return false;
    case BuiltinType::Uint:
      // An integer atom is signed, so a negative value has to be refused for uint.
      if (atom::is(value, AtomKind::Integer)) return atom::toInteger(value) >= 0;
      if (atom::is(value, AtomKind::Double)) {
        const double d = atom::doubleValue(value);
        return !std::isnan(d) && double(vmpi::armToUint32(d)) == d;
      }
      return false;
    case BuiltinType::Number: return atom::isNumber(value);
    // Object accepts null and every other value except undefined, which belongs to the any type.
    case BuiltinType::Object: return value != atom::kUndefined;
    case BuiltinType::Namespace: return atom::is(value, AtomKind::Namespace) || atom::isNull(value);
    case BuiltinType::String: return atom::is(value, AtomKind::String) || atom::isNull(value);
    // The remaining types have no constants of their own, so null is their only legal default.
    default: return atom::isNull(value);
  }
}

// ---- method names ----

String* PoolObject::getMethodInfoName(std::uint32_t i) {
  if (!m_core->recordMethodNames() || i >= methodNameIndices.length()) return nullptr;
  const std::int32_t v = methodNameIndices.get(i);
  // The sign tells the two encodings apart. A value of 0 or more is a string index, with 0 meaning
  // no name; a negative value is a negated multiname index, so -5 refers to multiname 5.
  if (v >= 0) return std::uint32_t(v) < stringCount && v != 0 ? getString(std::uint32_t(v)) : nullptr;
  const std::uint32_t mn = std::uint32_t(-v);
  if (mn >= multinameCount) return nullptr;
  Multiname name;
  parseMultinameIndex(mn, name);
  // For a name with several namespaces only the first one goes into the text.
  return Multiname::formatQName(m_core, name.getNamespace(0), name.getName(), name.isAttr(), false);
}

}  // namespace zemplar
