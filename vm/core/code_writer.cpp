// vm/core/code_writer.cpp: the verify-all writer's queueing.
#include "vm/core/code_writer.h"

#include "vm/core/method_info.h"
#include "vm/core/opcode_table.h"
#include "vm/core/pool_object.h"
#include "vm/core/traits.h"

namespace zemplar {

// Watches the verifier's calls for opcodes that create activations, classes or functions, queues
// the types and methods involved, then passes the call unchanged to the next writer. A function's
// method is found through the pool of the method being verified.
void VerifyallWriter::emitOp(FrameState* state, const std::uint8_t* pc, std::uint32_t opcode, Traits* type) {
  if (opcode == op::kNewActivation && type != nullptr) m_queue->queueTraitsForVerify(type);
  NullWriter::emitOp(state, pc, opcode, type);
}

void VerifyallWriter::emitOp1(FrameState* state, const std::uint8_t* pc, std::uint32_t opcode, std::int32_t operand,
                              Traits* type) {
  if (opcode == op::kNewClass && type != nullptr) {
    m_queue->queueTraitsForVerify(type);
    if (type->itraits() != nullptr) m_queue->queueTraitsForVerify(type->itraits());
  } else if (opcode == op::kNewFunction) {
    PoolObject* pool = m_method->pool();
    // The cast makes a negative operand a huge index, so one comparison rejects both ends of the
    // range.
    if (std::uint32_t(operand) < pool->methods.length()) m_queue->queueMethodForVerify(pool->methods.get(std::uint32_t(operand)));
    if (type != nullptr) m_queue->queueTraitsForVerify(type);
  }
  NullWriter::emitOp1(state, pc, opcode, operand, type);
}

}  // namespace zemplar
