// vm/core/traits_resolution.cpp: resolving a type once: supertypes first,
// typed bindings and slot layout, the generated slot-default code in front of
// the initializer, instance and table sizes, method signatures, override and
// interface signature checks, and the slot reference map.
#include <cassert>
#include <cstring>
#include <string>

#include "gc/gc.h"
#include "vm/core/abc_cursor.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/inline_hashtable.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/output_stream.h"
#include "vm/core/pool_object.h"
#include "vm/core/traits.h"
#include "vm/core/traits_bindings.h"

namespace zemplar {

namespace {

// Opcodes of the generated initializer code.
constexpr std::uint8_t kGetLocal0 = 0xD0, kSetSlot = 0x6D, kPushNull = 0x20, kPushUndefined = 0x21,
                       kPushTrue = 0x26, kPushNaN = 0x28, kReturnVoid = 0x47, kConstructSuper = 0x49,
                       kJumpAbsolute = 0xEE;

// The push opcode of a constant kind, and whether it takes an operand.
std::uint8_t pushOpcodeOf(std::uint8_t kind) {
  switch (kind) {
    case CONSTANT_Utf8: return 0x2C;
    case CONSTANT_Int: return 0x2D;
    case CONSTANT_UInt: return 0x2E;
    case CONSTANT_Double: return 0x2F;
    case CONSTANT_PrivateNs:
    case CONSTANT_Namespace:
    case CONSTANT_PackageNamespace:
    case CONSTANT_PackageInternalNs:
    case CONSTANT_ProtectedNamespace:
    case CONSTANT_ExplicitNamespace:
    case CONSTANT_StaticProtectedNs: return 0x31;
    case CONSTANT_False: return 0x27;
    case CONSTANT_True: return 0x26;
    case CONSTANT_Null: return 0x20;
    default: return 0;
  }
}
bool takesOperand(std::uint8_t opcode) { return opcode >= 0x2C && opcode <= 0x31 && opcode != 0x30; }

// A wanted accessor is met by any accessor kind, so a getter passes here even when a setter was
// wanted; checkInterfaceSignatures tests the getter and setter halves itself. A wanted slot
// matches nothing, and neither does a lookup that found nothing or was ambiguous.
bool resolutionKindsCompatible(Binding found, Binding wanted) {
  if (binding::isMethod(wanted)) return binding::isMethod(found);
  return binding::isAccessor(wanted) && binding::isAccessor(found);
}

// checkOverrideSignatures refuses to let owners of these types override a method whose receiver is
// declared Object; other owners may do so with a flag on the method.
bool isPrimitiveReceiver(const Traits* t) {
  switch (t->builtinType()) {
    case BuiltinType::Boolean:
    case BuiltinType::Int:
    case BuiltinType::Number:
    case BuiltinType::Uint:
    case BuiltinType::Void:
      return true;
    default:
      return false;
  }
}

void mismatchHeader(PrintWriter& out, const char* what) { out.writeChar('\n').writeCString(what).writeChar('\n'); }

}  // namespace

// ---- order ----

void Traits::resolveSignatures(Toplevel* toplevel) {
  if (isResolved()) return;
  // Supertypes are gathered before any is resolved, because computeSizes and checkSignatures read
  // the tables and sizes of the base types.
  TraitsWorkList list(m_gc);
  for (Traits* p : m_primary) {
    if (p == nullptr || p == this) break;
    if (!p->isResolved()) list.add(p);
  }
  // The secondary array ends with a null entry and may be absent altogether. Its types are merged
  // into the list by subtype order instead of being appended.
  for (Traits* const* s = m_secondary; s != nullptr && *s != nullptr; ++s) {
    if (*s != this && !(*s)->isResolved()) (*s)->insertBeforeSubtypes(list);
  }
  for (std::uint32_t i = 0; i < list.length(); ++i) {
    // Tested again because an entry can have been resolved since it was listed, for instance when
    // the list holds it twice.
    if (!list.get(i)->isResolved()) list.get(i)->resolveSelf(toplevel);
  }
  resolveSelf(toplevel);
}

void Traits::insertBeforeSubtypes(TraitsWorkList& list) {
  for (std::uint32_t i = 0; i < list.length(); ++i) {
    if (list.get(i)->isSubtypeOf(this)) {
      list.insert(i, this);
      return;
    }
  }
  list.add(this);
}

// ---- one type ----

void Traits::resolveSelf(Toplevel* toplevel) {
  assert(m_gc != nullptr && "types of the collector resolve");
  if (isResolved()) return;
  // No byte code runs: an initializer with native or compiled code stores
  // its own defaults, so code is generated only for the others.
  const bool generate = m_init == nullptr || !m_init->isNative();
  // Stays empty when no code is to be generated, and generateInitializerBody then returns at once
  // and leaves the initializer alone.
  SlotCodeBuffer code;
  // Lets go of a table built earlier, which may lack the slot and method arrays that the steps
  // below index.
  setBindingsRef(m_gc->nullWeakRef());
  TraitsBindings* bindings = makeBindings(toplevel, generate ? &code : nullptr, true);
  // Has to precede the resolving of m_init below, since it may create the initializer or raise its
  // stack depth.
  generateInitializerBody(toplevel, code);
  // Sets the own slot count, total size and hashtable offset that buildSlotReferenceMap works
  // from.
  computeSizes(bindings);
  // Dispatch ids can have gaps, hence the null test. Signatures are resolved here so that
  // checkSignatures compares resolved ones.
  for (std::uint32_t id = 0; id < bindings->methodCount(); ++id) {
    if (MethodInfo* m = bindings->method(id)) m->resolveSignature(toplevel);
  }
  if (m_init != nullptr) m_init->resolveSignature(toplevel);
  // With a null toplevel a mismatch raises no error and the type still ends up resolved.
  if (!checkSignatures(bindings) && toplevel != nullptr) {
    Multiname qname(m_ns, m_name);
    raiseError(m_core, toplevel, ErrorKind::VerifyError, 1053, m_core->multinameToString(&qname), m_name);
  }
  buildSlotReferenceMap(bindings);
  // Set last, so a type whose resolution stops with an error is not taken for resolved.
  m_flags |= kResolved;
}

void Traits::computeSizes(TraitsBindings* bindings) {
  m_ownSlotCount = 0;
  std::uint32_t ownBytes = 0;
  switch (m_posType) {
    case TraitsPosType::NullOrVoid:
    case TraitsPosType::Parameterized:
      // These types get no slot area and no dynamic table, so the total equals the native instance
      // size.
      setSizes(m_sizeofInstance, 0);
      return;
    default:
      break;
  }
  // Moves down the chain while the base's owner has the same native instance size. Reaching the
  // root makes the whole slot area count as own; stopping earlier subtracts the area of the table
  // reached, so 24 bytes here and 8 there leave 16.
  TraitsBindings* last = bindings;
  while (last->base() != nullptr && last->base()->owner()->m_sizeofInstance == m_sizeofInstance) last = last->base();
  if (last->base() == nullptr) {
    ownBytes = bindings->slotAreaSize();
    m_ownSlotCount = bindings->slotCount();
  } else if (last != bindings) {
    ownBytes = bindings->slotAreaSize() - last->slotAreaSize();
    m_ownSlotCount = bindings->slotCount() - last->slotCount();
  }
  std::uint32_t total = m_sizeofInstance + ownBytes;
  std::uint32_t tableOffset = 0;
  // A table is inherited only from a base that itself has a base, so the root type never passes
  // one on.
  const bool inheritsTable = m_base != nullptr && m_base->m_base != nullptr && m_base->m_hashtableOffset != 0;
  if ((isDynamic() || inheritsTable) && m_builtinType != BuiltinType::XMLList && m_builtinType != BuiltinType::XML) {
    // The table follows the slots at an aligned offset, so the total must be raised to that offset
    // before the table's size is added. An offset of 0 means the type has no table.
    tableOffset = alignSlotArea(total);
    total = tableOffset + std::uint32_t(sizeof(InlineHashtable));
  }
  setSizes(total, tableOffset);
}

void Traits::buildSlotReferenceMap(TraitsBindings* bindings) {
  // Any padding placed before the hashtable is counted too, which only adds bits that stay clear.
  const std::uint32_t ownBytes = m_totalSize - m_sizeofInstance - (m_hashtableOffset != 0 ? sizeof(InlineHashtable) : 0);
  // One bit stands for each 4 bytes of own slots, after two marker bits. With 64-bit words, 244
  // bytes need 2 + 61 = 63 bits and fit inline, while 248 bytes need 64 and go to an allocated
  // array.
  const std::uint32_t bits = 2 + ownBytes / 4;
  const bool inlineMap = bits < 8 * sizeof(std::uintptr_t);
  // Bit 0 marks an inline map. A pointer to the allocated words has that bit clear through its
  // alignment, which tells the two forms apart.
  std::uintptr_t map = 1;
  std::uint32_t* words = nullptr;
  if (!inlineMap) {
    const std::uint32_t count = bits / 32 + 1;
    words = static_cast<std::uint32_t*>(m_gc->alloc(count * sizeof(std::uint32_t), Vxgc::kAllocZeroed));
  }
  bool anyCounted = false;
  // Inherited slots come first in the table, so the own ones are the last m_ownSlotCount entries.
  for (std::uint32_t i = bindings->slotCount() - m_ownSlotCount; i < bindings->slotCount(); ++i) {
    const std::uint32_t layout = bindings->slotLayout(i);
    if (!slotStorageIsCounted(layoutStorage(layout))) continue;
    // Own slots start at the native instance size: a reference 8 bytes past it gets bit 2 + 8 / 4
    // = 4.
    const std::uint32_t bit = 2 + (layoutOffset(layout) - m_sizeofInstance) / 4;
    anyCounted = true;
    if (inlineMap)
      map |= std::uintptr_t(1) << bit;
    else
      words[bit / 32] |= 1u << (bit % 32);
  }
  if (!anyCounted) {
    if (words != nullptr) Vxgc::GC::free(words);
    // The bare inline mark, with bit 1 clear, says that the instance has no counted slots of its
    // own.
    setSlotReferenceMap(1);
    return;
  }
  if (inlineMap) {
    // Bit 1 records that at least one counted slot exists. A single reference at the start of the
    // area gives 1 + 4 + 2 = 7.
    setSlotReferenceMap(map | 2);
  } else {
    words[0] |= 2;
    setSlotReferenceMap(reinterpret_cast<std::uintptr_t>(words));
  }
}

bool Traits::checkSignatures(TraitsBindings* bindings) {
  TraitsBindings* base = bindings->base();
  if (base != nullptr && base->typesValid()) {
    // An override takes the dispatch id of the method it replaces, so comparing both tables id by
    // id finds the overrides. Equal pointers are inherited methods and need no check.
    for (std::uint32_t id = 0; id < base->methodCount(); ++id) {
      MethodInfo* virt = base->method(id);
      MethodInfo* over = bindings->method(id);
      if (virt == nullptr || virt == over) continue;
      if (over == nullptr || !checkOverrideSignatures(bindings, m_core, virt, over)) return false;
    }
  }
  // An interface has no implementations to compare, so only other types are checked against their
  // interfaces.
  return isInterface() || checkInterfaceSignatures(bindings, m_core);
}

// ---- generated code ----

void Traits::generateDefaultValueCode(std::uint32_t valueIndex, std::uint32_t slotIndex, Toplevel* toplevel,
                                      Traits* slotType, std::uint8_t valueKind, SlotCodeBuffer& code) {
  const Atom value = m_pool->getLegalDefaultValue(toplevel, valueIndex, valueKind, slotType);
  // The any type (null) and Object hold atoms; other class types pointers.
  const BuiltinType type = slotType != nullptr ? slotType->builtinType() : BuiltinType::Object;
  // Decides whether the default equals what a zeroed slot already reads as, which depends on the
  // storage: false is zero for a Boolean slot but not for an Object slot, where it is a non-zero
  // atom.
  bool zero;
  switch (type) {
    case BuiltinType::Object: zero = value == 0; break;
    case BuiltinType::Boolean: zero = value == atom::kFalse; break;
    case BuiltinType::Int:
    case BuiltinType::Uint: zero = value == atom::kZero; break;
    case BuiltinType::Number:
      // A Number default may arrive as an integer or a double atom, so both forms are tested.
      zero = atom::is(value, AtomKind::Integer) ? atom::toInteger(value) == 0
             : atom::is(value, AtomKind::Double) ? atom::doubleValue(value) == 0.0
                                                 : false;
      break;
    // Atoms below 4 have only tag bits set, so they are null whatever their kind.
    default: zero = value < 4; break;
  }
  // No code is emitted here, so the slot must already be zero when the initializer runs.
  if (zero) return;
  code.add(kGetLocal0);
  // Undefined, null, NaN and true are recognized by value and need no operand; the remaining
  // values are pushed by constant kind.
  if (value == atom::kUndefined) {
    code.add(kPushUndefined);
  } else if (value < 4) {
    code.add(kPushNull);
  } else if (value == m_core->nanAtom()) {
    code.add(kPushNaN);
  } else if (value == atom::kTrue) {
    code.add(kPushTrue);
  } else {
    const std::uint8_t op = pushOpcodeOf(valueKind);
    code.add(op);
    // The operand is the constant's pool index, not its value. False, for example in an Object
    // slot, takes no operand.
    if (takesOperand(op)) writeU30(code, valueIndex);
  }
  code.add(kSetSlot);
  // Slot operands count from 1. An Int slot with index 2 and a non-zero constant at pool index 5
  // yields D0 2D 05 6D 03.
  writeU30(code, slotIndex + 1);
}

void Traits::generateInitializerBody(Toplevel* toplevel, SlotCodeBuffer& code) {
  if (code.length() == 0) return;
  List<std::uint8_t> header(nullptr, code.length() + 16);
  List<std::uint8_t> prefix(nullptr, 8);
  std::uint32_t existingPos = 0, existingLength = 0;
  bool jump = false;
  if (m_init != nullptr) {
    if (m_init->bodyPos() == 0) raiseError(m_core, toplevel, ErrorKind::VerifyError, 1107);
    AbcCursor in(m_pool->codeStart(), m_pool->codeStart() + m_pool->codeLength(), m_init->bodyPos(), raiseCorruptBlock,
                 m_core);
    const std::uint32_t declaredStack = in.readU30();
    // The generated code holds the receiver and the value on the stack together, so a depth of at
    // least 2 is needed.
    const std::uint32_t maxStack = declaredStack < 2 ? 2 : declaredStack;
    writeU30(header, maxStack);
    for (int i = 0; i < 3; ++i) writeU30(header, in.readU30());  // locals, scope depths
    existingLength = in.readU30();
    existingPos = in.pos();
    if (existingLength > in.left()) raiseCorruptBlock(m_core);
    // A leading super call is moved ahead of the defaults, and the position and length are
    // adjusted so that the jump does not run it again. A body at 500 of length 40 is then entered
    // at 501 with 39 bytes left.
    if (existingLength > 0 && *in.at(existingPos) == kConstructSuper) {
      prefix.add(kConstructSuper);
      ++existingPos;
      --existingLength;
    }
    jump = true;
    // A signature made earlier carries its own copy of the stack depth and must be raised along
    // with the header.
    if (MethodSignature* s = m_init->existingSignature()) s->setMaxStack(std::int32_t(maxStack));
  } else {
    // Without an initializer, one is made just to hold the defaults; it ends with a return instead
    // of a jump.
    auto* init = new (m_gc) MethodInfo(this, nullptr);
    setInit(init);
    for (std::uint32_t v : {2u, 1u, 1u, 1u}) writeU30(header, v);
  }
  // Assembled apart from the header, because its length must be written in front of it.
  List<std::uint8_t> body(nullptr, code.length() + 16);
  for (std::uint32_t i = 0; i < prefix.length(); ++i) body.add(prefix.get(i));
  for (std::uint32_t i = 0; i < code.length(); ++i) body.add(code.get(i));
  if (jump) {
    // The existing code is not copied: the jump names its position in the pool's code and its
    // length.
    body.add(kJumpAbsolute);
    writeU30(body, existingPos);
    writeU30(body, existingLength);
  } else {
    body.add(kReturnVoid);
  }
  writeU30(header, body.length());
  for (std::uint32_t i = 0; i < body.length(); ++i) header.add(body.get(i));
  writeU30(header, 0);  // no exceptions
  // The working lists use system memory and end with this call, so the finished body is copied
  // into a collector block that the initializer keeps.
  auto* block = static_cast<std::uint8_t*>(m_gc->alloc(header.length(), 0));
  std::memcpy(block, header.data(), header.length());
  m_init->setGeneratedBody(block, header.length());
}

// ---- signature checks ----

bool Traits::checkOverrideSignatures(TraitsBindings* bindings, DudCore* core, MethodInfo* virt, MethodInfo* over) {
  if (virt == over) return true;
  MethodSignature* vs = virt->getMethodSignature();
  MethodSignature* os = over->getMethodSignature();
  PrintWriter& out = core->console();
  auto lines = [&](const char* what, Traits* vt, Traits* ot) {
    mismatchHeader(out, what);
    out.writeCString("   virt ").writeTraits(vt).writeChar(' ').writeMethod(virt).writeChar('\n');
    out.writeCString("   over ").writeTraits(ot).writeChar(' ').writeMethod(over).writeChar('\n');
    return false;
  };
  // Return types must be the same traits; a subtype is not accepted.
  if (vs->returnTraits() != os->returnTraits()) return lines("return types dont match", vs->returnTraits(), os->returnTraits());
  if (vs->paramCount() != os->paramCount() || vs->optionalCount() != os->optionalCount()) {
    mismatchHeader(out, "param count mismatch");
    out.writeCString("   virt params=").writeInt(vs->paramCount()).writeCString(" optional=").writeInt(vs->optionalCount());
    out.writeChar(' ').writeMethod(virt).writeChar('\n');
    out.writeCString("   over params=").writeInt(os->paramCount()).writeCString(" optional=").writeInt(os->optionalCount());
    out.writeChar(' ').writeMethod(over).writeChar('\n');
    return false;
  }
  // Parameter 0 is the receiver. It may differ from the owner as long as the owner is a subtype
  // with the same representation, and a null type accepts every owner.
  Traits* receiver = vs->paramTraits(0);
  Traits* owner = bindings->owner();
  if (receiver != nullptr && !(owner->isSubtypeOf(receiver) && isRepresentationCompatible(owner, receiver))) {
    if (!isPrimitiveReceiver(owner) && receiver == core->builtinTraits(BuiltinType::Object))
      over->setFlags(over->flags() | MethodInfo::kObjectReceiver);
    else
      return lines("param 0 incompatible", receiver, owner);
  }
  for (std::int32_t i = 1; i <= vs->paramCount(); ++i) {
    if (vs->paramTraits(i) == os->paramTraits(i)) continue;
    const std::string what = "param " + std::to_string(i) + " incompatible";
    return lines(what.c_str(), vs->paramTraits(i), os->paramTraits(i));
  }
  if (virt->hasFlag(MethodInfo::kObjectReceiver)) over->setFlags(over->flags() | MethodInfo::kObjectReceiver);
  return true;
}

bool Traits::checkInterfaceSignatures(TraitsBindings* bindings, DudCore* core) {
  Traits* owner = bindings->owner();
  Traits* base = owner->base();
  PoolObject* pool = owner->pool();
  Namespace* publicNs = core->versionedPublicNamespaces() != nullptr && pool != nullptr
                            ? core->getPublicNamespace(pool->api())
                            : core->publicNamespace();
  for (Traits* const* s = owner->secondarySupertypes(); s != nullptr && *s != nullptr; ++s) {
    Traits* iface = *s;
    if (!iface->isInterface() || (base != nullptr && base->isSubtypeOf(iface))) continue;
    TraitsBindings* ib = iface->getTraitsBindings();
    if (!ib->typesValid()) ib = iface->makeBindings(nullptr, nullptr, true);
    const MultinameHashtable& table = ib->table();
    for (std::uint32_t i = 0; (i = table.next(i)) != 0;) {
      const MultinameHashtable::Entry& e = table.entryAt(i - 1);
      const Binding b = e.value;
      Binding v = bindings->lookupBinding(e.name, e.ns);
      if (!resolutionKindsCompatible(v, b)) v = bindings->lookupBinding(e.name, publicNs);
      if (v == b) continue;
      if (!resolutionKindsCompatible(v, b)) return false;
      auto check = [&](std::uint32_t ifaceId, std::uint32_t implId) {
        MethodInfo* virt = ifaceId < ib->methodCount() ? ib->method(ifaceId) : nullptr;
        MethodInfo* over = implId < bindings->methodCount() ? bindings->method(implId) : nullptr;
        return virt != nullptr && over != nullptr && checkOverrideSignatures(bindings, core, virt, over);
      };
      if (binding::isMethod(b)) {
        if (!check(binding::index(b), binding::index(v))) return false;
        continue;
      }
      if (binding::hasGetter(b) && (!binding::hasGetter(v) || !check(binding::index(b), binding::index(v)))) return false;
      if (binding::hasSetter(b) &&
          (!binding::hasSetter(v) || !check(binding::index(b) + 1, binding::index(v) + 1)))
        return false;
    }
  }
  return true;
}

}  // namespace zemplar
