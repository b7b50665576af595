// render/shaders/shader_machine.h: shaders::SSMIR, the software machine that
// runs a checked shader program over rows of pixels, four horizontally
// adjacent pixels (lanes) at a time, and the sets of machines built from one
// program.
//
// Each machine lives in one block: the program's registers (16 bytes each)
// directly before the machine object, whose coordinate records, constants
// and input descriptors continue the same register numbering. Every register
// is 16-byte aligned. Beyond what the program checks guarantee, the machine
// reads and writes pixels only inside the extent its descriptors declare
// (rows of rowBytes, width pixels, height rows), whatever a caller sets up.
// A machine is used by one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>

#include "render/shaders/shader_program.h"

namespace shaders {

class SSMIR {
 public:
  static constexpr int kInputs = 16;
  static constexpr int kMembers = 17;

  SSMIR(const SSMIR&) = delete;
  SSMIR& operator=(const SSMIR&) = delete;

  // Runs the program over rows of width pixels, lanes pixels a group (1 to
  // 4; anything else does nothing). The caller has set the coordinate
  // records and descriptors; m_progress and m_cancel when wanted.
  void run(std::int32_t width, std::int32_t rows, std::int32_t lanes);

  // Member n (0 to 15) of a set with the first machine's coordinate records
  // and descriptors copied in (member 0 as it is); null above 15 or for an
  // empty entry.
  [[nodiscard]] static SSMIR* prepareMember(SSMIR* first, std::int32_t n);

  // The 16 bytes of register r (program registers below base, then the
  // state); r must lie within the block.
  [[nodiscard]] std::uint8_t* registerAddress(std::uint32_t r) {
    return reinterpret_cast<std::uint8_t*>(m_coords) + 16 * (std::int64_t(r) - m_base);
  }
  [[nodiscard]] float registerFloat(std::uint32_t r, int lane);
  [[nodiscard]] std::int32_t registerInt(std::uint32_t r, int lane);
  void setRegisterFloat(std::uint32_t r, int lane, float value);
  void setRegisterInt(std::uint32_t r, int lane, std::int32_t value);
  [[nodiscard]] std::int32_t base() const { return m_base; }
  [[nodiscard]] bool hasInstructions() const { return m_instructions != nullptr; }

  alignas(16) ShaderCoordState m_coords[kInputs];
  alignas(16) std::uint32_t m_constants[8][4];
  ShaderInputDesc m_inputs[kInputs];
  std::uint32_t m_coordFlags[kInputs] = {};
  std::int32_t m_width = 0;
  std::int32_t m_rows = 0;
  std::int32_t m_x = 0;
  std::int32_t m_firstLane = 0;
  std::int32_t m_endLane = 0;
  std::int32_t m_lanes = 0;
  SSMIRInstruction* m_instructions = nullptr;
  std::uint32_t m_recordCount = 0;
  void* m_block = nullptr;
  std::int32_t m_base = 0;
  std::int32_t m_inputCount = kInputs;
  std::atomic<std::uint32_t>* m_progress = nullptr;  // once per row when set
  const std::atomic<std::uint8_t>* m_cancel = nullptr;  // non-zero: no further row
  SSMIR* m_machines[kMembers] = {};
  std::uint32_t* m_condStack = nullptr;  // one word per entry: 1 while its branch is not taken
  std::uint32_t m_condCapacity = 0;
  std::int32_t m_condDepth = 0;
  std::uint32_t m_suppressed = 0;

 private:
  friend SSMIR* buildShaderMachines(std::uint32_t context, const ShaderProgram& program, bool multi);
  friend void destroyShaderMachines(SSMIR* first);

  SSMIR(const ShaderProgram& program);
  ~SSMIR();

  struct Lanes;
  // One row; false when a sample of an absent input ended it early.
  bool executeRow();
  void rowEnd();
  void opNextGroup();
  void opIf(const SSMIRInstruction& r);
  void recomputeSuppression();
  // false: the input is absent and the row ends.
  bool opSample(const SSMIRInstruction& r);
  void sampleNearest(const SSMIRInstruction& r, int input);
  void sampleBilinear8(const SSMIRInstruction& r, int input);
  void sampleBilinearFloat(const SSMIRInstruction& r, int input);
  void opSampleDirect(const SSMIRInstruction& r);
  void opCoord(const SSMIRInstruction& r, bool y);
  void opOutput(const SSMIRInstruction& r);
  void execute(const SSMIRInstruction& r);
  // The address of a texel of `bytes` at p when it lies wholly inside the
  // input's declared pixels, else null.
  [[nodiscard]] std::uint8_t* texel(int input, std::uint8_t* p, std::int32_t bytes) const;
};

// A set of one machine (multi false) or 17 for the program; context is kept
// for the callers' bookkeeping only. Null when memory runs out.
[[nodiscard]] SSMIR* buildShaderMachines(std::uint32_t context, const ShaderProgram& program, bool multi);
// Destroys every machine of the set; null is ignored.
void destroyShaderMachines(SSMIR* first);

}  // namespace shaders
