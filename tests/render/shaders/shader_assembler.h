// tests/render/shaders/shader_assembler.h: a small writer of shader machine
// programs for tests, fuzz seeds and benchmarks. Registers are numbered by
// the caller; finish() puts the header first with the record count, the
// float output components and the highest register.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "render/shaders/shader_program.h"

namespace shader_test {

class Assembler {
 public:
  explicit Assembler(std::uint32_t highestRegister, std::uint32_t floatComponents = 4)
      : m_highest(highestRegister), m_components(floatComponents) {}

  Assembler& op(std::uint8_t code, std::uint32_t dst, std::uint32_t a = 0, std::uint32_t b = 0, std::uint32_t c = 0) {
    SSMIRInstruction r;
    r.op = code;
    r.dst = dst;
    r.a = a;
    r.b = b;
    r.c = c;
    m_records.push_back(r);
    return *this;
  }
  // dst = dst op a, the two-operand form (B is the old destination).
  Assembler& binary(std::uint8_t code, std::uint32_t dst, std::uint32_t a) { return op(code, dst, a, dst); }
  Assembler& constant(std::uint32_t dst, float value) {
    return op(shader_op::kConstant, dst, 0, 0, std::bit_cast<std::uint32_t>(value));
  }
  Assembler& constantInt(std::uint32_t dst, std::int32_t value) {
    return op(shader_op::kConstant, dst, 0, 0, std::uint32_t(value));
  }
  Assembler& coordX(std::uint32_t dst, std::uint8_t input = 0) { return withInput(shader_op::kCoordX, dst, input); }
  Assembler& coordY(std::uint32_t dst, std::uint8_t input = 0) { return withInput(shader_op::kCoordY, dst, input); }
  Assembler& sample(std::uint32_t dst, std::uint32_t x, std::uint32_t y, std::uint8_t input, bool bilinear = false,
                    std::uint8_t mask = 0xF) {
    op(shader_op::kSample, dst, x, y);
    m_records.back().input = input;
    m_records.back().filter = bilinear ? 1 : 0;
    m_records.back().mask = mask;
    return *this;
  }
  Assembler& output(std::uint32_t dst, std::uint8_t mask = 0xF) {
    op(shader_op::kOutput, dst);
    m_records.back().mask = mask;
    return *this;
  }
  Assembler& ifTrue(std::uint32_t condition, std::uint32_t depth = 1) { return op(shader_op::kIf, condition, depth); }
  Assembler& orElse() { return op(shader_op::kElse, 0); }
  Assembler& endIf() { return op(shader_op::kEndIf, 0); }
  Assembler& nextGroup() { return op(shader_op::kNextGroup, 0); }

  [[nodiscard]] std::vector<SSMIRInstruction> finish() const {
    std::vector<SSMIRInstruction> out;
    SSMIRInstruction header;
    header.op = shader_op::kHeader;
    header.dst = std::uint32_t(m_records.size() + 1);
    header.a = m_components;
    header.b = m_highest;
    out.push_back(header);
    out.insert(out.end(), m_records.begin(), m_records.end());
    return out;
  }

 private:
  Assembler& withInput(std::uint8_t code, std::uint32_t dst, std::uint8_t input) {
    op(code, dst);
    m_records.back().input = input;
    return *this;
  }

  std::uint32_t m_highest;
  std::uint32_t m_components;
  std::vector<SSMIRInstruction> m_records;
};

// A counted program of the records (with an all-absent input table), with
// one reference taken for the caller; null when refused.
inline ShaderProgram* makeProgram(const std::vector<SSMIRInstruction>& records) {
  ShaderProgram* program = ShaderProgram::create(records, nullptr, nullptr);
  if (program != nullptr) program->addRef();
  return program;
}

}  // namespace shader_test
