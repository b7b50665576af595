// vm/core/opcode_table.h: the ABC instruction set as the verifier and the
// instruction printer see it: one entry per opcode (operand count, -1 for an
// unassigned opcode; whether it can throw; its stored stack effect; its
// name), the operand decoder and the printer of one instruction.
//
// Method bodies come from outside: the decoder is bounded by the end of the
// code and reports an instruction that does not fit instead of reading on.
#pragma once

#include <cstdint>

namespace zemplar {

class PoolObject;
class PrintWriter;

struct OpcodeInfo {
  std::int8_t operandCount;  // -1: unassigned
  bool canThrow;             // adds edges to the handlers covering it
  std::int8_t stackEffect;   // pushed minus popped for the fixed part; not read by the verifier
  const char* name;
};

// Indexed by opcode. Unassigned opcodes are named "OP_0x" and two upper-case
// hex digits, except callsuperid and callinterface, which keep their names.
extern const OpcodeInfo kOpcodeInfo[256];

// The opcodes the verifier treats by name.
namespace op {
enum : std::uint8_t {
  kNop = 0x02, kThrow = 0x03, kGetSuper = 0x04, kSetSuper = 0x05, kDxns = 0x06, kDxnsLate = 0x07, kKill = 0x08,
  kLabel = 0x09, kIfNlt = 0x0C, kIfNle = 0x0D, kIfNgt = 0x0E, kIfNge = 0x0F, kJump = 0x10, kIfTrue = 0x11,
  kIfFalse = 0x12, kIfEq = 0x13, kIfNe = 0x14, kIfLt = 0x15, kIfLe = 0x16, kIfGt = 0x17, kIfGe = 0x18,
  kIfStrictEq = 0x19, kIfStrictNe = 0x1A, kLookupSwitch = 0x1B, kPushWith = 0x1C, kPopScope = 0x1D,
  kNextName = 0x1E, kHasNext = 0x1F, kPushNull = 0x20, kPushUndefined = 0x21, kNextValue = 0x23,
  kPushByte = 0x24, kPushShort = 0x25, kPushTrue = 0x26, kPushFalse = 0x27, kPushNaN = 0x28, kPop = 0x29,
  kDup = 0x2A, kSwap = 0x2B, kPushString = 0x2C, kPushInt = 0x2D, kPushUint = 0x2E, kPushDouble = 0x2F,
  kPushScope = 0x30, kPushNamespace = 0x31, kHasNext2 = 0x32, kLix8 = 0x33, kLix16 = 0x34, kLi8 = 0x35,
  kLi16 = 0x36, kLi32 = 0x37, kLf32 = 0x38, kLf64 = 0x39, kSi8 = 0x3A, kSi16 = 0x3B, kSi32 = 0x3C,
  kSf32 = 0x3D, kSf64 = 0x3E, kNewFunction = 0x40, kCall = 0x41, kConstruct = 0x42, kCallMethod = 0x43,
  kCallStatic = 0x44, kCallSuper = 0x45, kCallProperty = 0x46, kReturnVoid = 0x47, kReturnValue = 0x48,
  kConstructSuper = 0x49, kConstructProp = 0x4A, kCallPropLex = 0x4C, kCallSuperVoid = 0x4E,
  kCallPropVoid = 0x4F, kSxi1 = 0x50, kSxi8 = 0x51, kSxi16 = 0x52, kApplyType = 0x53, kNewObject = 0x55,
  kNewArray = 0x56, kNewActivation = 0x57, kNewClass = 0x58, kGetDescendants = 0x59, kNewCatch = 0x5A,
  kFindPropGlobalStrict = 0x5B, kFindPropGlobal = 0x5C, kFindPropStrict = 0x5D, kFindProperty = 0x5E,
  kFindDef = 0x5F, kGetLex = 0x60, kSetProperty = 0x61, kGetLocal = 0x62, kSetLocal = 0x63,
  kGetGlobalScope = 0x64, kGetScopeObject = 0x65, kGetProperty = 0x66, kGetOuterScope = 0x67,
  kInitProperty = 0x68, kDeleteProperty = 0x6A, kGetSlot = 0x6C, kSetSlot = 0x6D, kGetGlobalSlot = 0x6E,
  kSetGlobalSlot = 0x6F, kConvertS = 0x70, kEscXElem = 0x71, kEscXAttr = 0x72, kConvertI = 0x73,
  kConvertU = 0x74, kConvertD = 0x75, kConvertB = 0x76, kConvertO = 0x77, kCheckFilter = 0x78, kCoerce = 0x80,
  kCoerceB = 0x81, kCoerceA = 0x82, kCoerceI = 0x83, kCoerceD = 0x84, kCoerceS = 0x85, kAsType = 0x86,
  kAsTypeLate = 0x87, kCoerceU = 0x88, kCoerceO = 0x89, kNegate = 0x90, kIncrement = 0x91, kIncLocal = 0x92,
  kDecrement = 0x93, kDecLocal = 0x94, kTypeOf = 0x95, kNot = 0x96, kBitNot = 0x97, kAdd = 0xA0,
  kSubtract = 0xA1, kMultiply = 0xA2, kDivide = 0xA3, kModulo = 0xA4, kLShift = 0xA5, kRShift = 0xA6,
  kURShift = 0xA7, kBitAnd = 0xA8, kBitOr = 0xA9, kBitXor = 0xAA, kEquals = 0xAB, kStrictEquals = 0xAC,
  kLessThan = 0xAD, kLessEquals = 0xAE, kGreaterThan = 0xAF, kGreaterEquals = 0xB0, kInstanceOf = 0xB1,
  kIsType = 0xB2, kIsTypeLate = 0xB3, kIn = 0xB4, kIncrementI = 0xC0, kDecrementI = 0xC1, kIncLocalI = 0xC2,
  kDecLocalI = 0xC3, kNegateI = 0xC4, kAddI = 0xC5, kSubtractI = 0xC6, kMultiplyI = 0xC7, kGetLocal0 = 0xD0,
  kGetLocal1 = 0xD1, kGetLocal2 = 0xD2, kGetLocal3 = 0xD3, kSetLocal0 = 0xD4, kSetLocal1 = 0xD5, kSetLocal2 = 0xD6, kSetLocal3 = 0xD7, kAbsJump = 0xEE, kDebug = 0xEF, kDebugLine = 0xF0,
  kDebugFile = 0xF1, kTimestamp = 0xF3,
};
}  // namespace op

[[nodiscard]] inline bool isAssignedOpcode(std::uint8_t opcode) { return kOpcodeInfo[opcode].operandCount >= 0; }

// The operands of one instruction. A u30 operand keeps every bit read (up
// to 35), so the caller can refuse values of 2^30 or more.
struct InstructionOperands {
  std::uint32_t first = 0;     // first u30 operand
  std::int32_t offset = 0;     // branch offset (opcodes 0x0C to 0x1B)
  std::uint32_t second = 0;    // second u30 operand
  std::uint8_t byteAfter = 0;  // the byte after the opcode (pushbyte, debug, getscopeobject)
  bool firstTooLarge = false;  // the first u30 operand is 2^30 or more
  bool secondTooLarge = false;
};

// Decodes the operands of the instruction whose opcode is at *pc (an
// assigned one) and moves *pc past them; the byte after the opcode is
// returned as it is. False when the instruction does not end at or before
// `end` (*pc is then unspecified); nothing at or past `end` is read.
[[nodiscard]] bool readOperands(const std::uint8_t*& pc, const std::uint8_t* end, InstructionOperands& out);

// readOperands with its most common case inline: an instruction without
// operands (same results).
[[nodiscard]] inline bool decodeOperands(const std::uint8_t*& pc, const std::uint8_t* end, InstructionOperands& out) {
  const std::uint8_t opcode = *pc;
  if (kOpcodeInfo[opcode].operandCount != 0 || opcode == op::kPushByte || opcode == op::kDebug)
    return readOperands(pc, end, out);
  out = {};
  ++pc;
  if (pc < end) out.byteAfter = *pc;
  return pc <= end;
}

// A signed 24-bit little-endian value at p (three bytes, checked by the caller).
[[nodiscard]] inline std::int32_t readS24(const std::uint8_t* p) {
  const std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
  return std::int32_t(v << 8) >> 8;
}

// Writes the text of the instruction at pc (opcode and operands) for the
// verifier's trace; offset is its position in the code. Operands are decoded
// within [pc, end); pool indices outside their pool are shown without a value.
void formatOpcode(PrintWriter& out, const std::uint8_t* pc, const std::uint8_t* end, std::uint32_t offset,
                  PoolObject* pool);

}  // namespace zemplar
