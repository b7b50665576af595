// vm/core/opcode_table.cpp: the opcode information table, the bounded operand
// decoder and the instruction printer.
#include "vm/core/opcode_table.h"

#include "vm/core/dud_core.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/output_stream.h"
#include "vm/core/pool_object.h"
#include "vm/core/string.h"

namespace zemplar {

// The row number is the opcode byte itself, so rows must keep their places, and 256 of them let
// any byte index the table without a range check. The first column counts operands, not bytes:
// debug has 4, made of a byte, a u30, a byte and a u30, and lookupswitch has 2, with its case
// offsets left out. A count of -1 marks a byte for which formatOpcode prints the name alone and
// decodes nothing.
const OpcodeInfo kOpcodeInfo[256] = {
    {-1, false, 0, "OP_0x00"},
    {0, false, 0, "OP_0x01"},  // 0x01
    {0, false, 0, "nop"},  // 0x02
    {0, true, -1, "throw"},  // 0x03
    {1, true, 0, "getsuper"},  // 0x04
    {1, true, -2, "setsuper"},  // 0x05
    {1, true, 0, "dxns"},  // 0x06
    {0, true, -1, "dxnslate"},  // 0x07
    {1, false, 0, "kill"},  // 0x08
    {0, false, 0, "label"},  // 0x09
    {-1, false, 0, "OP_0x0A"},
    {-1, false, 0, "OP_0x0B"},
    {1, true, -2, "ifnlt"},  // 0x0C
    {1, true, -2, "ifnle"},  // 0x0D
    {1, true, -2, "ifngt"},  // 0x0E
    {1, true, -2, "ifnge"},  // 0x0F
    {1, false, 0, "jump"},  // 0x10
    {1, false, -1, "iftrue"},  // 0x11
    {1, false, -1, "iffalse"},  // 0x12
    {1, true, -2, "ifeq"},  // 0x13
    {1, true, -2, "ifne"},  // 0x14
    {1, true, -2, "iflt"},  // 0x15
    {1, true, -2, "ifle"},  // 0x16
    {1, true, -2, "ifgt"},  // 0x17
    {1, true, -2, "ifge"},  // 0x18
    {1, false, -2, "ifstricteq"},  // 0x19
    {1, false, -2, "ifstrictne"},  // 0x1A
    {2, false, -1, "lookupswitch"},  // 0x1B
    {0, false, -1, "pushwith"},  // 0x1C
    {0, false, 0, "popscope"},  // 0x1D
    {0, true, -1, "nextname"},  // 0x1E
    {0, true, -1, "hasnext"},  // 0x1F
    {0, false, 1, "pushnull"},  // 0x20
    {0, false, 1, "pushundefined"},  // 0x21
    {-1, false, 0, "OP_0x22"},
    {0, true, -1, "nextvalue"},  // 0x23
    {1, false, 1, "pushbyte"},  // 0x24
    {1, false, 1, "pushshort"},  // 0x25
    {0, false, 1, "pushtrue"},  // 0x26
    {0, false, 1, "pushfalse"},  // 0x27
    {0, false, 1, "pushnan"},  // 0x28
    {0, false, -1, "pop"},  // 0x29
    {0, false, 1, "dup"},  // 0x2A
    {0, false, 0, "swap"},  // 0x2B
    {1, false, 1, "pushstring"},  // 0x2C
    {1, false, 1, "pushint"},  // 0x2D
    {1, false, 1, "pushuint"},  // 0x2E
    {1, false, 1, "pushdouble"},  // 0x2F
    {0, false, -1, "pushscope"},  // 0x30
    {1, false, 1, "pushnamespace"},  // 0x31
    {2, true, 1, "hasnext2"},  // 0x32
    {0, true, 0, "lix8"},  // 0x33
    {0, true, 0, "lix16"},  // 0x34
    {0, true, 0, "li8"},  // 0x35
    {0, true, 0, "li16"},  // 0x36
    {0, true, 0, "li32"},  // 0x37
    {0, true, 0, "lf32"},  // 0x38
    {0, true, 0, "lf64"},  // 0x39
    {0, true, -2, "si8"},  // 0x3A
    {0, true, -2, "si16"},  // 0x3B
    {0, true, -2, "si32"},  // 0x3C
    {0, true, -2, "sf32"},  // 0x3D
    {0, true, -2, "sf64"},  // 0x3E
    {-1, false, 0, "OP_0x3F"},
    {1, true, 1, "newfunction"},  // 0x40
    {1, true, -1, "call"},  // 0x41
    {1, true, 0, "construct"},  // 0x42
    {2, true, 0, "callmethod"},  // 0x43
    {2, true, 0, "callstatic"},  // 0x44
    {2, true, 0, "callsuper"},  // 0x45
    {2, true, 0, "callproperty"},  // 0x46
    {0, false, 0, "returnvoid"},  // 0x47
    {0, false, -1, "returnvalue"},  // 0x48
    {1, true, -1, "constructsuper"},  // 0x49
    {2, true, 0, "constructprop"},  // 0x4A
    {-1, false, 0, "callsuperid"},
    {2, true, 0, "callproplex"},  // 0x4C
    {-1, false, 0, "callinterface"},
    {2, true, -1, "callsupervoid"},  // 0x4E
    {2, true, -1, "callpropvoid"},  // 0x4F
    {0, false, 0, "sxi1"},  // 0x50
    {0, false, 0, "sxi8"},  // 0x51
    {0, false, 0, "sxi16"},  // 0x52
    {1, true, 0, "applytype"},  // 0x53
    {-1, false, 0, "OP_0x54"},
    {1, true, 1, "newobject"},  // 0x55
    {1, true, 1, "newarray"},  // 0x56
    {0, true, 1, "newactivation"},  // 0x57
    {1, true, 0, "newclass"},  // 0x58
    {1, true, 0, "getdescendants"},  // 0x59
    {1, true, 1, "newcatch"},  // 0x5A
    {1, true, 0, "findpropglobalstrict"},  // 0x5B
    {1, true, 0, "findpropglobal"},  // 0x5C
    {1, true, 1, "findpropstrict"},  // 0x5D
    {1, true, 1, "findproperty"},  // 0x5E
    {1, true, 1, "finddef"},  // 0x5F
    {1, true, 1, "getlex"},  // 0x60
    {1, true, -2, "setproperty"},  // 0x61
    {1, false, 1, "getlocal"},  // 0x62
    {1, false, -1, "setlocal"},  // 0x63
    {0, false, 1, "getglobalscope"},  // 0x64
    {1, false, 1, "getscopeobject"},  // 0x65
    {1, true, 0, "getproperty"},  // 0x66
    {1, false, 1, "getouterscope"},  // 0x67
    {1, true, -2, "initproperty"},  // 0x68
    {-1, false, 0, "OP_0x69"},
    {1, true, 0, "deleteproperty"},  // 0x6A
    {-1, false, 0, "OP_0x6B"},
    {1, true, 0, "getslot"},  // 0x6C
    {1, true, -2, "setslot"},  // 0x6D
    {1, false, 1, "getglobalslot"},  // 0x6E
    {1, false, -1, "setglobalslot"},  // 0x6F
    {0, true, 0, "convert_s"},  // 0x70
    {0, true, 0, "esc_xelem"},  // 0x71
    {0, true, 0, "esc_xattr"},  // 0x72
    {0, true, 0, "convert_i"},  // 0x73
    {0, true, 0, "convert_u"},  // 0x74
    {0, true, 0, "convert_d"},  // 0x75
    {0, true, 0, "convert_b"},  // 0x76
    {0, true, 0, "convert_o"},  // 0x77
    {0, true, 0, "checkfilter"},  // 0x78
    {-1, false, 0, "OP_0x79"},
    {-1, false, 0, "OP_0x7A"},
    {-1, false, 0, "OP_0x7B"},
    {-1, false, 0, "OP_0x7C"},
    {-1, false, 0, "OP_0x7D"},
    {-1, false, 0, "OP_0x7E"},
    {-1, false, 0, "OP_0x7F"},
    {1, true, 0, "coerce"},  // 0x80
    {0, true, 0, "coerce_b"},  // 0x81
    {0, true, 0, "coerce_a"},  // 0x82
    {0, true, 0, "coerce_i"},  // 0x83
    {0, true, 0, "coerce_d"},  // 0x84
    {0, true, 0, "coerce_s"},  // 0x85
    {1, true, 0, "astype"},  // 0x86
    {0, true, -1, "astypelate"},  // 0x87
    {0, true, 0, "coerce_u"},  // 0x88
    {0, true, 0, "coerce_o"},  // 0x89
    {-1, false, 0, "OP_0x8A"},
    {-1, false, 0, "OP_0x8B"},
    {-1, false, 0, "OP_0x8C"},
    {-1, false, 0, "OP_0x8D"},
    {-1, false, 0, "OP_0x8E"},
    {-1, false, 0, "OP_0x8F"},
    {0, true, 0, "negate"},  // 0x90
    {0, true, 0, "increment"},  // 0x91
    {1, true, 0, "inclocal"},  // 0x92
    {0, true, 0, "decrement"},  // 0x93
    {1, true, 0, "declocal"},  // 0x94
    {0, false, 0, "typeof"},  // 0x95
    {0, false, 0, "not"},  // 0x96
    {0, true, 0, "bitnot"},  // 0x97
    {-1, false, 0, "OP_0x98"},
    {-1, false, 0, "OP_0x99"},
    {-1, false, 0, "OP_0x9A"},
    {-1, false, 0, "OP_0x9B"},
    {-1, false, 0, "OP_0x9C"},
    {-1, false, 0, "OP_0x9D"},
    {-1, false, 0, "OP_0x9E"},
    {-1, false, 0, "OP_0x9F"},
    {0, true, -1, "add"},  // 0xA0
    {0, true, -1, "subtract"},  // 0xA1
    {0, true, -1, "multiply"},  // 0xA2
    {0, true, -1, "divide"},  // 0xA3
    {0, true, -1, "modulo"},  // 0xA4
    {0, true, -1, "lshift"},  // 0xA5
    {0, true, -1, "rshift"},  // 0xA6
    {0, true, -1, "urshift"},  // 0xA7
    {0, true, -1, "bitand"},  // 0xA8
    {0, true, -1, "bitor"},  // 0xA9
    {0, true, -1, "bitxor"},  // 0xAA
    {0, true, -1, "equals"},  // 0xAB
    {0, true, -1, "strictequals"},  // 0xAC
    {0, true, -1, "lessthan"},  // 0xAD
    {0, true, -1, "lessequals"},  // 0xAE
    {0, true, -1, "greaterthan"},  // 0xAF
    {0, true, -1, "greaterequals"},  // 0xB0
    {0, true, -1, "instanceof"},  // 0xB1
    {1, true, 0, "istype"},  // 0xB2
    {0, true, -1, "istypelate"},  // 0xB3
    {0, true, -1, "in"},  // 0xB4
    {-1, false, 0, "OP_0xB5"},
    {-1, false, 0, "OP_0xB6"},
    {-1, false, 0, "OP_0xB7"},
    {-1, false, 0, "OP_0xB8"},
    {-1, false, 0, "OP_0xB9"},
    {-1, false, 0, "OP_0xBA"},
    {-1, false, 0, "OP_0xBB"},
    {-1, false, 0, "OP_0xBC"},
    {-1, false, 0, "OP_0xBD"},
    {-1, false, 0, "OP_0xBE"},
    {-1, false, 0, "OP_0xBF"},
    {0, true, 0, "increment_i"},  // 0xC0
    {0, true, 0, "decrement_i"},  // 0xC1
    {1, true, 0, "inclocal_i"},  // 0xC2
    {1, true, 0, "declocal_i"},  // 0xC3
    {0, true, 0, "negate_i"},  // 0xC4
    {0, true, -1, "add_i"},  // 0xC5
    {0, true, -1, "subtract_i"},  // 0xC6
    {0, true, -1, "multiply_i"},  // 0xC7
    {-1, false, 0, "OP_0xC8"},
    {-1, false, 0, "OP_0xC9"},
    {-1, false, 0, "OP_0xCA"},
    {-1, false, 0, "OP_0xCB"},
    {-1, false, 0, "OP_0xCC"},
    {-1, false, 0, "OP_0xCD"},
    {-1, false, 0, "OP_0xCE"},
    {-1, false, 0, "OP_0xCF"},
    {0, false, 1, "getlocal0"},  // 0xD0
    {0, false, 1, "getlocal1"},  // 0xD1
    {0, false, 1, "getlocal2"},  // 0xD2
    {0, false, 1, "getlocal3"},  // 0xD3
    {0, false, -1, "setlocal0"},  // 0xD4
    {0, false, -1, "setlocal1"},  // 0xD5
    {0, false, -1, "setlocal2"},  // 0xD6
    {0, false, -1, "setlocal3"},  // 0xD7
    {-1, false, 0, "OP_0xD8"},
    {-1, false, 0, "OP_0xD9"},
    {-1, false, 0, "OP_0xDA"},
    {-1, false, 0, "OP_0xDB"},
    {-1, false, 0, "OP_0xDC"},
    {-1, false, 0, "OP_0xDD"},
    {-1, false, 0, "OP_0xDE"},
    {-1, false, 0, "OP_0xDF"},
    {-1, false, 0, "OP_0xE0"},
    {-1, false, 0, "OP_0xE1"},
    {-1, false, 0, "OP_0xE2"},
    {-1, false, 0, "OP_0xE3"},
    {-1, false, 0, "OP_0xE4"},
    {-1, false, 0, "OP_0xE5"},
    {-1, false, 0, "OP_0xE6"},
    {-1, false, 0, "OP_0xE7"},
    {-1, false, 0, "OP_0xE8"},
    {-1, false, 0, "OP_0xE9"},
    {-1, false, 0, "OP_0xEA"},
    {-1, false, 0, "OP_0xEB"},
    {-1, false, 0, "OP_0xEC"},
    {-1, false, 0, "OP_0xED"},
    {2, false, 0, "abs_jump"},  // 0xEE
    {4, true, 0, "debug"},  // 0xEF
    {1, true, 0, "debugline"},  // 0xF0
    {1, true, 0, "debugfile"},  // 0xF1
    {1, false, 0, "OP_0xF2"},  // 0xF2
    {0, false, 0, "timestamp"},  // 0xF3
    {-1, false, 0, "OP_0xF4"},
    {-1, false, 0, "OP_0xF5"},
    {-1, false, 0, "OP_0xF6"},
    {-1, false, 0, "OP_0xF7"},
    {-1, false, 0, "OP_0xF8"},
    {-1, false, 0, "OP_0xF9"},
    {-1, false, 0, "OP_0xFA"},
    {-1, false, 0, "OP_0xFB"},
    {-1, false, 0, "OP_0xFC"},
    {-1, false, 0, "OP_0xFD"},
    {-1, false, 0, "OP_0xFE"},
    {-1, false, 0, "OP_0xFF"},
};

namespace {

// A u30 within [p, end): false when it runs past end. Every bit read is kept
// in `wide` so values of 2^30 or more are seen.
bool readBoundedU30(const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t& value, bool& tooLarge) {
  // Five bytes can carry 36 bits, more than the 32-bit result holds, hence the 64-bit accumulator.
  std::uint64_t wide = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    // On failure p stays behind the bytes already read and value is left untouched.
    if (p >= end) return false;
    const std::uint8_t b = *p++;
    // Each of the first four bytes gives its low seven bits, least significant group first, and
    // the fifth gives all eight. The bytes AC 02 give 44 + (2 << 7) = 300.
    wide |= std::uint64_t(b & (shift == 28 ? 0xFF : 0x7F)) << shift;
    // The fifth byte ends the number even if its high bit is set, so at most five bytes are
    // consumed.
    if (shift == 28 || (b & 0x80) == 0) break;
  }
  value = std::uint32_t(wide);
  // The test uses the wide value because the narrowed one can look small: 80 80 80 80 10 is 2^32,
  // which narrows to 0. The flag is only ever raised here, so the caller must clear it first.
  if (wide >= 0x40000000u) tooLarge = true;
  return true;
}

// Depends on the branch opcodes being neighbours, from ifnlt at 0x0C to lookupswitch at 0x1B. What
// they share is a first operand of three signed bytes. The abs_jump row lies outside this range,
// so its operands are read as two u30 values.
bool isBranchOpcode(std::uint8_t opcode) { return opcode >= op::kIfNlt && opcode <= op::kLookupSwitch; }

}  // namespace

// Decodes one instruction and moves pc past its operands. On false, pc may stand in the middle of
// the instruction and out may be partly filled, so neither should be used. For lookupswitch pc
// stops at the first case offset; the caller has to step over the case table itself.
bool readOperands(const std::uint8_t*& pc, const std::uint8_t* end, InstructionOperands& out) {
  // The opcode byte is read without a bounds check, so pc must be below end on entry.
  const std::uint8_t opcode = *pc++;
  // The reset is needed because the too-large flags are raised by the u30 reader but never
  // lowered.
  out = {};
  int n = kOpcodeInfo[opcode].operandCount;
  // Holds whatever byte follows the opcode, whether or not it is an operand. It means something
  // only for opcodes that start with a raw byte, such as pushbyte and debug.
  if (pc < end) out.byteAfter = *pc;
  // These two begin with a raw byte instead of a u30. Its value is already in byteAfter, so it is
  // only stepped over. For pushbyte that brings n to 0 and nothing more is read.
  if (opcode == op::kPushByte || opcode == op::kDebug) {
    if (pc >= end) return false;
    ++pc;
    --n;
  }
  if (n > 0) {
    if (isBranchOpcode(opcode)) {
      // Comparing the distance left avoids forming a pointer beyond the end of the code.
      if (end - pc < 3) return false;
      out.offset = readS24(pc);
      pc += 3;
    } else if (!readBoundedU30(pc, end, out.first, out.firstTooLarge)) {
      return false;
    }
    // Debug has another raw byte between its two u30 values, and it is skipped without being kept.
    // The count goes from 4 to 3 at the leading byte and to 2 here, so the test below still reads
    // the last u30 into second.
    if (opcode == op::kDebug) {
      if (pc >= end) return false;
      ++pc;
      --n;
    }
  }
  // For lookupswitch this is the highest case number, for the call opcodes the argument count.
  if (n > 1 && !readBoundedU30(pc, end, out.second, out.secondTooLarge)) return false;
  return pc <= end;
}

namespace {

void writeMultinameOperand(PrintWriter& out, PoolObject* pool, std::uint32_t index) {
  // Entry 0 names nothing a body may use, so it is refused along with indexes past the pool. The
  // test must come before the parse, and a bad index becomes text so that the printer can go on
  // with malformed code.
  if (index == 0 || index >= pool->multinameCount) {
    out.writeCString("invalid multiname index ").writeUint(index);
    return;
  }
  Multiname name;
  pool->parseMultinameIndex(index, name);
  out.writeMultiname(name);
}

// The caller has already written the number, so this adds only the method itself or a note. Index
// 0 is valid here, unlike in the constant pools.
void writeMethodOperand(PrintWriter& out, PoolObject* pool, std::uint32_t index) {
  if (index >= pool->methods.length()) {
    out.writeCString(" (no such method)");
    return;
  }
  out.writeChar(' ').writeMethod(pool->methods.get(index));
}

}  // namespace

// Prints one instruction. The pointer must stand on an opcode byte below end, and offset is that
// byte's position in the body, used to turn relative branches into absolute positions. The
// caller's pointer does not move, so the caller has to work out the instruction's length on its
// own.
void formatOpcode(PrintWriter& out, const std::uint8_t* pc, const std::uint8_t* end, std::uint32_t offset,
                  PoolObject* pool) {
  const std::uint8_t opcode = *pc;
  const OpcodeInfo& info = kOpcodeInfo[opcode];
  const std::uint8_t* after = pc;
  InstructionOperands ops;
  // The count is tested first, so an undefined opcode is never decoded. An instruction cut off by
  // the end of the code gets the same output, its bare name.
  if (info.operandCount < 0 || !readOperands(after, end, ops)) {
    out.writeCString(info.name);
    return;
  }
  // Handled before the name is written because an index outside the class list prints nothing at
  // all, not even the opcode name.
  if (opcode == op::kNewClass) {
    if (ops.first >= pool->classes.length()) return;
    out.writeCString(info.name).writeChar(' ').writeTraits(pool->classes.get(ops.first));
    return;
  }
  out.writeCString(info.name);
  // The position of the following instruction, since after now stands behind the operands. The
  // branches at the end of this function count from here.
  const auto next = std::uint32_t(offset + (after - pc));
  switch (opcode) {
    case op::kLookupSwitch: {
      // Unlike the other branches, lookupswitch offsets count from the instruction's own position:
      // at 10 with an offset of 20 the default target is 30.
      out.writeCString(" default:").writeUint(std::uint32_t(offset + ops.offset));
      out.writeCString(" maxcase:").writeUint(ops.second);
      const std::uint8_t* cases = after;
      // There is one more case offset than the stored number, so maxcase 2 prints three targets.
      // The 64-bit counter lets the loop end even when that number is the largest 32-bit value,
      // and the distance test stops it where the code runs out.
      for (std::uint64_t i = 0; i <= ops.second && end - cases >= 3; ++i, cases += 3)
        out.writeChar(' ').writeUint(std::uint32_t(offset + readS24(cases)));
      return;
    }
    // The raw byte is a signed value, so 0xFF prints as -1.
    case op::kPushByte: out.writeChar(' ').writeInt(std::int8_t(ops.byteAfter)); return;
    case op::kPushString:
    case op::kDebugFile:
      out.writeChar(' ');
      // An index outside the string pool leaves only the space written above, without the
      // invalid_index note the numeric pools give.
      if (ops.first < pool->stringCount) out.writeString(pool->core()->formatAtom(pool->getString(ops.first)->toAtom()));
      return;
    // Entry 0 of the constant pools is implicit: no body may name it, and
    // a pool of only that entry holds nothing to show.
    case op::kPushInt:
      // The pool's count includes the implicit entry: a count of 5 accepts indexes 1 to 4.
      if (ops.first > 0 && ops.first < pool->intCount)
        out.writeChar(' ').writeInt(pool->cpool_int.get(ops.first));
      else
        out.writeCString(" invalid_index=").writeUint(ops.first);
      return;
    case op::kPushUint:
      if (ops.first > 0 && ops.first < pool->uintCount)
        out.writeChar(' ').writeUint(pool->cpool_uint.get(ops.first));
      else
        out.writeCString(" invalid_index=").writeUint(ops.first);
      return;
    case op::kPushDouble:
      // Doubles are held in the pool through pointers, unlike the integer pools, hence the
      // dereference.
      if (ops.first > 0 && ops.first < pool->doubleCount)
        out.writeChar(' ').writeDouble(*pool->cpool_double.get(ops.first));
      else
        out.writeCString(" invalid_index=").writeUint(ops.first);
      return;
    case op::kPushNamespace:
      if (ops.first > 0 && ops.first < pool->namespaceCount)
        out.writeChar(' ').writeNamespace(pool->cpool_ns.get(ops.first));
      else
        out.writeCString(" invalid_index=").writeUint(ops.first);
      return;
    // For these opcodes the single operand is an index into the multiname pool. Opcodes missing
    // from the list, such as getlex, fall to the general case below and show the bare index.
    case op::kGetSuper: case op::kSetSuper: case op::kFindPropStrict: case op::kFindProperty: case op::kFindDef:
    case op::kSetProperty: case op::kGetProperty: case op::kInitProperty: case op::kDeleteProperty:
    case op::kCoerce: case op::kAsType: case op::kIsType:
      out.writeChar(' ');
      writeMultinameOperand(out, pool, ops.first);
      return;
    // The name comes first and then the argument count. The constructprop opcode has the same two
    // operands but is not listed, so it prints both as plain numbers.
    case op::kCallSuper: case op::kCallProperty: case op::kCallPropLex: case op::kCallSuperVoid:
    case op::kCallPropVoid:
      out.writeChar(' ');
      writeMultinameOperand(out, pool, ops.first);
      out.writeChar(' ').writeUint(ops.second);
      return;
    case op::kNewFunction:
    case op::kCallStatic:
      out.writeCString(" method_id=").writeUint(ops.first);
      // Only callstatic carries a second operand; newfunction has the method index alone.
      if (opcode == op::kCallStatic) out.writeCString(" argc=").writeUint(ops.second);
      writeMethodOperand(out, pool, ops.first);
      return;
    default: break;
  }
  // lookupswitch also counts as a branch opcode but has already returned, so one relative target
  // is left to print.
  if (isBranchOpcode(opcode)) {
    // The sum is signed so that backward branches work: a four-byte ifeq at 10 has next 14, and an
    // offset of -6 prints 8.
    out.writeChar(' ').writeInt(std::int32_t(next) + ops.offset);
  } else if (info.operandCount == 1) {
    out.writeChar(' ').writeUint(ops.first);
  } else if (info.operandCount >= 2) {
    out.writeChar(' ').writeUint(ops.first).writeChar(' ').writeUint(ops.second);
  }
}

}  // namespace zemplar
