// render/shaders/shader_program.cpp: the program checks and the counted
// program holder.
#include "render/shaders/shader_program.h"

#include <algorithm>
#include <cstring>

// Describes images and starting coordinates for the shader machine, and turns record lists into
// checked, counted programs. Encoded bytes pass through decodeShaderProgram unchecked;
// ShaderProgram::create then runs validateShaderProgram and copies the records only if it finds no
// reason to refuse them. The validator walks the records once, tracking open conditional regions,
// and asks accessOf which registers a record touches and readable which of those it may read. A
// new program starts with a count of zero, so a holder has to take a reference, for example
// through storeShaderProgram, before release is called.
void ShaderInputDesc::set(std::int32_t width, std::int32_t height, std::int32_t channels, std::int32_t type,
                          std::uint32_t rowBytes, std::uint8_t* data) {
  m_width = std::uint16_t(width);
  m_height = std::uint16_t(height);
  const std::uint32_t format = (std::uint32_t(channels) << 4 | std::uint32_t(type)) & 0xFF;
  // The shift leaves 24 bits for the row size. For 4 channels of type 0 and rows of 256 bytes the
  // format is 0x40 and the word 0x00010040.
  m_formatAndRowBytes = rowBytes << 8 | format;
  m_data = data;
}

// Only the lane positions, row starts and per-pixel and per-row steps are set; group steps,
// origin, pointer and byte counts keep their old values.
void ShaderCoordState::start(float x0, float y0, float dx, float dyPerRow) {
  for (int lane = 0; lane < 4; ++lane) {
    // The half puts samples at pixel centres: x0 = 0 and dx = 1 give lanes at 0.5, 1.5, 2.5 and
    // 3.5.
    m_x[lane] = m_rowX[lane] = x0 + 0.5f + float(lane) * dx;
    m_y[lane] = m_rowY[lane] = y0 + 0.5f;
  }
  m_dxPerPixel = dx;
  m_dyPerPixel = 0;
  m_dxPerRow = 0;
  m_dyPerRow = dyPerRow;
}

ShaderProgram* ShaderProgram::create(std::span<const SSMIRInstruction> records, const ShaderInputDesc* inputs,
                                     std::string* error) {
  std::uint32_t depth = 0;
  if (const char* refusal = validateShaderProgram(records, &depth)) {
    if (error != nullptr) *error = refusal;
    return nullptr;
  }
  auto* program = new ShaderProgram;
  // The header is copied too, as record 0, because registerCount and outputChannels read it there.
  // Taking dst records is in range only because the validator has compared that count with the
  // span.
  program->m_instructions.assign(records.begin(), records.begin() + records[0].dst);
  if (inputs != nullptr) std::copy(inputs, inputs + kInputs, program->m_inputs);
  program->m_conditionDepth = depth;
  return program;
}

void ShaderProgram::release() {
  // fetch_sub returns the count before the decrement, so 1 marks the last holder. Acquire-release
  // ordering makes the other holders' earlier writes visible to the thread that deletes.
  if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void storeShaderProgram(ShaderProgram*& field, ShaderProgram* next) {
  // Storing the program the field already holds, at count 1, goes 1, 2, 1; releasing first would
  // delete it while it is still being stored.
  if (next != nullptr) next->addRef();
  ShaderProgram* old = field;
  field = next;
  if (old != nullptr) old->release();
}

namespace {

using namespace shader_op;

// What a record reads and writes, for the register checks.
struct Access {
  std::uint32_t reads[4];
  int readCount = 0;
  std::uint32_t firstWrite = 0;
  int writeCount = 0;  // registers firstWrite .. firstWrite + writeCount - 1
  std::uint32_t readSpan = 0;  // for the output: dst .. dst + 3 are read
};

// Opcode 52 lies between two of these ranges but has one source, so isUnary takes it.
bool isBinary(std::uint8_t op) {
  return (op >= 1 && op <= 10) || (op >= 29 && op <= 32) || (op >= 48 && op <= 51) || (op >= 53 && op <= 59);
}
bool isUnary(std::uint8_t op) {
  return (op >= 11 && op <= 28) || op == kFloatToInt || op == 52 || op == kIntToFloat;
}

// Registers of a record; false for opcodes that touch none.
bool accessOf(const SSMIRInstruction& r, Access& access) {
  auto read = [&](std::uint32_t reg) { access.reads[access.readCount++] = reg; };
  auto write = [&](std::uint32_t first, int count) {
    access.firstWrite = first;
    access.writeCount = count;
  };
  const std::uint8_t op = r.op;
  if (op == kMove || isUnary(op)) {
    read(r.a);
    write(r.dst, 1);
  } else if (isBinary(op)) {
    read(r.a);
    read(r.b);
    write(r.dst, 1);
  } else if (op == kClearWhereZero) {
    read(r.a);
    // The target is also a source here, so it must pass both the read and the write check.
    read(r.dst);
    write(r.dst, 1);
  } else if (op == kConstant || op == kCoordX || op == kCoordY) {
    write(r.dst, 1);
  } else if (op == kSample) {
    read(r.a);
    read(r.b);
    write(r.dst, 4);
  } else if (op == kOutput) {
    access.readSpan = 4;
    write(r.dst, 4);  // the alpha register is written when alpha is not output
  } else if (op == kSelect) {
    read(r.a);
    read(r.b);
    read(r.c);
    write(r.dst, 1);
  } else if (op == kIf) {
    // The condition register is in dst; a holds the nesting limit, not a register number, and must
    // not be checked as one.
    read(r.dst);
  } else {
    return false;
  }
  return true;
}

// A program may read its registers, the coordinate records (but not the
// word holding a record's pixel address) and the constants; the input
// descriptors hold addresses too and are not for programs.
bool readable(std::uint64_t reg, std::uint64_t base) {
  if (reg < base) return true;
  const std::uint64_t state = reg - base;
  if (state >= shader_registers::kInputs) return false;
  if (state < shader_registers::kConstants) {
    // The last of a record's seven registers holds the address. With base 10, record 0 covers
    // registers 10 to 16 and 16 is refused; the constants at 122 to 129 are readable, and 130
    // onward is not.
    return state % shader_registers::kCoordRecord != shader_registers::kCoordRecord - 1;
  }
  return true;
}

}  // namespace

const char* validateShaderProgram(std::span<const SSMIRInstruction> records, std::uint32_t* depthOut) {
  if (records.empty() || records[0].op != kHeader) return "the program has no header record";
  const SSMIRInstruction& header = records[0];
  // The count includes the header itself, so a count of 1 passes here and is refused later for
  // lacking a next-group record.
  if (header.dst == 0) return "the program has no records";
  if (header.dst > records.size()) return "the record count runs past the records given";
  if (header.b >= ShaderProgram::kMaxRegisters) return "the program uses too many registers";
  if (header.a > 4) return "the program writes more than four float components";
  const std::uint64_t base = std::uint64_t(header.b) + 1;

  std::uint32_t nextGroups = 0, outputs = 0, depth = 0, deepest = 0, allowed = 0;
  // One bit per open region: it has had its else.
  std::vector<bool> elseSeen;
  for (std::uint32_t i = 1; i < header.dst; ++i) {
    const SSMIRInstruction& r = records[i];
    switch (r.op) {
      case kHeader:
        return "a header record inside the program";
      case kNextGroup:
        if (depth != 0) return "a next-group record inside a conditional region";
        ++nextGroups;
        break;
      case kOutput:
        if (depth != 0) return "an output record inside a conditional region";
        ++outputs;
        break;
      case kIf:
        // Only the outermost if sets the limit; a on inner ones is ignored. With a = 2 one if may
        // sit inside another, and a third level is refused.
        if (depth == 0) allowed = r.a;
        if (depth + 1 > allowed) return "conditional regions nest deeper than the if allows";
        ++depth;
        deepest = std::max(deepest, depth);
        elseSeen.push_back(false);
        break;
      case kElse:
        if (depth == 0) return "an else outside a conditional region";
        // elseSeen grows and shrinks with depth, so the depth test above guarantees that back()
        // has an element.
        if (elseSeen.back()) return "two elses in one conditional region";
        elseSeen.back() = true;
        break;
      case kEndIf:
        if (depth == 0) return "an end if outside a conditional region";
        --depth;
        elseSeen.pop_back();
        break;
      default:
        break;
    }
    if ((r.op == kSample || r.op == kCoordX || r.op == kCoordY) && r.input > 15) return "an input above 15";
    Access access;
    // Else, end if, next group and unknown opcodes touch no registers and need no further check.
    if (!accessOf(r, access)) continue;
    for (int k = 0; k < access.readCount; ++k) {
      if (!readable(access.reads[k], base)) return "a register read past the machine's state";
    }
    for (std::uint32_t k = 0; k < access.readSpan; ++k) {
      // The sum is 64-bit because a dst near the 32-bit limit would otherwise wrap round to a low,
      // readable register.
      if (!readable(std::uint64_t(r.dst) + k, base)) return "a register read past the machine's state";
    }
    // The sum is one past the last register written. With base 10, a four-register write at 6 ends
    // at 10 and passes; at 7 it gives 11 and is refused.
    if (access.writeCount > 0 && std::uint64_t(access.firstWrite) + std::uint64_t(access.writeCount) > base) {
      return "a write outside the program's registers";
    }
  }
  if (depth != 0) return "a conditional region without its end if";
  if (nextGroups != 1) return "a pass without exactly one next-group record";
  if (outputs > 1) return "more than one output record";
  if (depthOut != nullptr) *depthOut = deepest;
  return nullptr;
}

namespace {
// Assembling the word from single bytes works at any alignment and host byte order; bytes 1, 2, 0,
// 0 give 513.
std::uint32_t readWord(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
void writeWord(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
}  // namespace

std::vector<SSMIRInstruction> decodeShaderProgram(std::span<const std::uint8_t> bytes) {
  // The division rounds down, so 45 bytes give two records and the last five are never read.
  std::vector<SSMIRInstruction> records(bytes.size() / sizeof(SSMIRInstruction));
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::uint8_t* p = bytes.data() + i * sizeof(SSMIRInstruction);
    SSMIRInstruction& r = records[i];
    r.op = p[0];
    r.filter = p[1];
    r.mask = p[2];
    r.input = p[3];
    r.dst = readWord(p + 4);
    r.a = readWord(p + 8);
    r.b = readWord(p + 12);
    r.c = readWord(p + 16);
  }
  return records;
}

// Field offsets must match decodeShaderProgram, so that decoding the result gives the same records
// back.
std::vector<std::uint8_t> encodeShaderProgram(std::span<const SSMIRInstruction> records) {
  std::vector<std::uint8_t> bytes(records.size() * sizeof(SSMIRInstruction));
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::uint8_t* p = bytes.data() + i * sizeof(SSMIRInstruction);
    const SSMIRInstruction& r = records[i];
    p[0] = r.op;
    p[1] = r.filter;
    p[2] = r.mask;
    p[3] = r.input;
    writeWord(p + 4, r.dst);
    writeWord(p + 8, r.a);
    writeWord(p + 12, r.b);
    writeWord(p + 16, r.c);
  }
  return bytes;
}
