// render/shaders/shader_program.h: the instruction format of the shader
// machine (SSMIRInstruction records with numbered registers), the input
// descriptors and coordinate records it works on, and ShaderProgram, the
// counted holder of a checked record list and its input table.
//
// Invariant: every ShaderProgram holds a record list that validateShaderProgram
// accepted, so a machine built from it never reads or writes outside its
// registers or state, keeps its condition stack within the depth found here,
// and finishes every row. Records come from outside (a translator reading
// script byte code, or a fuzzer): the validator is the only gate. Running
// programs is shader_machine.h's; building them from script byte code is no
// one's on this platform.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One record of a program: 20 bytes, also the encoded form (little-endian
// words) that decodeShaderProgram reads.
struct SSMIRInstruction {
  std::uint8_t op = 0;
  std::uint8_t filter = 0;  // opcode 132: bit 0 bilinear
  std::uint8_t mask = 0;    // opcodes 132, 135: bit 3 red, 2 green, 1 blue, 0 alpha
  std::uint8_t input = 0;   // opcodes 132 to 134: input index
  std::uint32_t dst = 0;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;      // third source, or the constant's bits (opcode 131)
};
static_assert(sizeof(SSMIRInstruction) == 20, "records are 20 bytes");

namespace shader_op {
// The opcodes with a name of their own; 1 to 33 and 48 to 61 are the
// arithmetic of shader_machine.cpp, every other value does nothing.
enum : std::uint8_t {
  kMove = 0,
  kFloatToInt = 33,
  kIntAdd = 48,
  kIntDivide = 51,
  kIntToFloat = 60,
  kClearWhereZero = 61,
  kHeader = 129,
  kNextGroup = 130,
  kConstant = 131,
  kSample = 132,
  kCoordX = 133,
  kCoordY = 134,
  kOutput = 135,
  kSelect = 136,
  kIf = 137,
  kElse = 138,
  kEndIf = 139,
};
}  // namespace shader_op

// One input of a machine; index 0 is the output.
struct ShaderInputDesc {
  // Channel types of the format's low nibble.
  static constexpr std::uint8_t kChannels8 = 0;
  static constexpr std::uint8_t kChannels16 = 1;
  static constexpr std::uint8_t kChannelsFloat = 2;

  std::uint16_t m_width = 0;       // pixels; samplers read it as signed 16 bits
  std::uint16_t m_height = 0;
  std::uint32_t m_formatAndRowBytes = 0;  // low byte the format, then 24 bits of row bytes
  std::uint8_t* m_data = nullptr;  // first pixel of the first row; null: absent

  [[nodiscard]] std::uint8_t format() const { return std::uint8_t(m_formatAndRowBytes); }
  [[nodiscard]] std::uint32_t rowBytes() const { return m_formatAndRowBytes >> 8; }
  // The high nibble, signed.
  [[nodiscard]] std::int32_t channels() const { return std::int32_t(std::int8_t(format())) >> 4; }
  [[nodiscard]] std::int32_t channelType() const { return format() & 0xF; }
  // Describes an image; rowBytes above 24 bits is a caller fault.
  void set(std::int32_t width, std::int32_t height, std::int32_t channels, std::int32_t type,
           std::uint32_t rowBytes, std::uint8_t* data);
};

// The coordinates of one input (record 0: the output pixels) for the four
// lanes of a group. 112 bytes, seven registers; the flags word of the record
// lives beside the records in the machine (our pointers are 8 bytes).
struct ShaderCoordState {
  // Flags (SSMIR::m_coordFlags).
  static constexpr std::uint32_t kInUse = 1;     // coordinates read by the program
  static constexpr std::uint32_t kOnGrid = 2;    // the input lies on the output grid
  static constexpr std::uint32_t kStays = 4;     // the pointer stays in place
  static constexpr std::uint32_t kAdvances = 8;  // the pointer moves with each group

  float m_x[4];
  float m_y[4];
  float m_rowX[4];
  float m_rowY[4];
  float m_dxPerPixel;
  float m_dyPerPixel;
  float m_dxPerRow;
  float m_dyPerRow;
  float m_groupStepX;
  float m_groupStepY;
  float m_originX;
  float m_originY;
  std::uint8_t* m_pointer;
  std::int32_t m_pixelBytes;
  std::int32_t m_rowSkip;

  // Lane i at (x0 + 0.5 + i * dx, y0 + 0.5), also as the row start; steps
  // dx per pixel and dy per row.
  void start(float x0, float y0, float dx, float dyPerRow);
};
static_assert(sizeof(ShaderCoordState) == 112, "a coordinate record is seven registers");

// A checked program. Counted: holders call addRef and release, the last
// release deletes it. The count is atomic because worker threads may hold a
// job's program while the main thread drops others.
class ShaderProgram {
 public:
  static constexpr std::size_t kInputs = 16;
  // Register numbers a program may use (header b below this): 16 bytes each,
  // before every machine.
  static constexpr std::uint32_t kMaxRegisters = 16384;

  // A program of these records and input table (16 entries, or none for an
  // all-absent table), or null with the reason in *error when the validator
  // refuses them. The new program has no reference yet.
  [[nodiscard]] static ShaderProgram* create(std::span<const SSMIRInstruction> records,
                                             const ShaderInputDesc* inputs, std::string* error);

  void addRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
  void release();
  [[nodiscard]] std::int32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

  [[nodiscard]] const SSMIRInstruction* instructions() const { return m_instructions.data(); }
  [[nodiscard]] std::uint32_t recordCount() const { return std::uint32_t(m_instructions.size()); }
  [[nodiscard]] const ShaderInputDesc* inputs() const { return m_inputs; }
  // Float components per pixel the program writes into float outputs.
  [[nodiscard]] std::uint32_t outputChannels() const { return m_instructions[0].a; }
  // Header b + 1: the registers before the machine.
  [[nodiscard]] std::uint32_t registerCount() const { return m_instructions[0].b + 1; }
  // The deepest nesting of conditional regions.
  [[nodiscard]] std::uint32_t conditionDepth() const { return m_conditionDepth; }

 private:
  ShaderProgram() = default;
  ~ShaderProgram() = default;

  std::atomic<std::int32_t> m_refCount{0};
  std::vector<SSMIRInstruction> m_instructions;
  ShaderInputDesc m_inputs[kInputs];
  std::uint32_t m_conditionDepth = 0;
};

// Stores a program in a counted field: the new one gains its reference
// before the old one loses its own.
void storeShaderProgram(ShaderProgram*& field, ShaderProgram* next);

// Checks a record list (its header's count decides how many records count;
// later records are ignored). Null when accepted, else the reason. Refused:
// no header record first; a count of 0 or past the records given; more
// registers than kMaxRegisters; float outputs of more than 4 components; a
// pass without exactly one opcode 130 outside conditional regions; more than
// one output, or an output inside a conditional region; if, else and end if
// unbalanced, two elses in one region, or nesting deeper than the outermost
// if's a allows; a register read past the constants or of the address words
// of a coordinate record; a write outside the program's registers; an input
// above 15. On acceptance *depth (when given) receives the deepest nesting.
[[nodiscard]] const char* validateShaderProgram(std::span<const SSMIRInstruction> records,
                                                std::uint32_t* depth = nullptr);

// Reads records from their encoded form: 20 bytes each (op, filter, mask,
// input, then dst, a, b, c as little-endian 32-bit words). Trailing bytes
// that do not fill a record are ignored.
[[nodiscard]] std::vector<SSMIRInstruction> decodeShaderProgram(std::span<const std::uint8_t> bytes);
// The encoded form of records.
[[nodiscard]] std::vector<std::uint8_t> encodeShaderProgram(std::span<const SSMIRInstruction> records);

// The state registers that follow a program's registers: base + 0 the
// coordinate records, then the constants, then the input descriptors.
namespace shader_registers {
constexpr std::uint32_t kCoordRecord = sizeof(ShaderCoordState) / 16;  // 7 registers each
constexpr std::uint32_t kCoordinates = 0;
constexpr std::uint32_t kConstants = 16 * kCoordRecord;  // 112
// Offsets from kConstants of the eight constants.
enum : std::uint32_t {
  kInv255 = 0, k256 = 1, k255 = 2, kOne = 3, kMinusOne = 4, kHalf = 5, kThree = 6, kTwoTo23 = 7,
};
constexpr std::uint32_t kInputs = kConstants + 8;  // 120
constexpr std::uint32_t kStateRegisters = kInputs + 16 * sizeof(ShaderInputDesc) / 16;
static_assert(sizeof(ShaderInputDesc) % 16 == 0, "descriptors fill whole registers");
}  // namespace shader_registers
