// vm/core/code_writer.h: the receivers of the verifier's decisions. The
// verifier reports each instruction it accepts, each coercion it inserts,
// each early-bound form it chooses and the start and end of every block and
// of the method to a zemplar::CodeWriter; nothing in this system translates
// code, so the writers here only observe. zemplar::NullWriter forwards every
// call to the next writer of a chain; zemplar::VerifyallWriter is such a
// forwarder that also queues the methods and types a method creates, so that
// verify-everything mode reaches them.
#pragma once

#include <cstdint>

namespace zemplar {

class MethodInfo;
class PoolObject;
class PrintWriter;
class Traits;
struct FrameState;
struct FrameValue;

class CodeWriter {
 public:
  CodeWriter() = default;
  virtual ~CodeWriter() = default;
  CodeWriter(const CodeWriter&) = delete;
  CodeWriter& operator=(const CodeWriter&) = delete;

  // type: the type the instruction produces or works on, null for none. The
  // opcode is sometimes not the instruction's own: an early-bound access is
  // reported as the opcode that stands for it.
  virtual void emitOp(FrameState* state, const std::uint8_t* pc, std::uint32_t opcode, Traits* type) {}
  virtual void emitOp1(FrameState* state, const std::uint8_t* pc, std::uint32_t opcode, std::int32_t operand,
                       Traits* type) {}
  virtual void emitOp2(FrameState* state, const std::uint8_t* pc, std::uint32_t opcode, std::int32_t operand1,
                       std::int32_t operand2, Traits* type) {}
  // An early-bound call of an interface method; key: the method's
  // interface-dispatch key.
  virtual void emitInterfaceCall(FrameState* state, const std::uint8_t* pc, std::uint32_t opcode, std::uintptr_t key,
                                 std::int32_t argc, Traits* result) {}
  // Drops the value below the top (a call of a class made a conversion).
  virtual void emitNip(FrameState* state, const std::uint8_t* pc) {}
  virtual void emitAux(std::uintptr_t a, std::uintptr_t b) {}
  // Value `index` of the frame is coerced to the type (null: *).
  virtual void emitCoerce(FrameState* state, std::int32_t index, Traits* type) {}
  virtual void beginMethod(FrameState* state, const std::uint8_t* codeStart) {}
  virtual void endMethod(FrameState* state) {}
  virtual void beginBlock(FrameState* state) {}
  virtual void opcodeDone(FrameState* state, const std::uint8_t* pc, std::uint32_t opcode) {}
  virtual void beforeOpcode(FrameState* state, const std::uint8_t* pc) {}
  // After each value the verbose trace prints; may add text.
  virtual void formatValue(PrintWriter& out, const FrameValue& value) {}
  // Called by the first-call path after a successful verification.
  virtual void finish() {}
};

class NullWriter : public CodeWriter {
 public:
  explicit NullWriter(CodeWriter* next) : m_next(next) {}

  void emitOp(FrameState* state, const std::uint8_t* pc, std::uint32_t opcode, Traits* type) override {
    m_next->emitOp(state, pc, opcode, type);
  }
  void emitOp1(FrameState* state, const std::uint8_t* pc, std::uint32_t opcode, std::int32_t operand,
               Traits* type) override {
    m_next->emitOp1(state, pc, opcode, operand, type);
  }
  void emitOp2(FrameState* state, const std::uint8_t* pc, std::uint32_t opcode, std::int32_t operand1,
               std::int32_t operand2, Traits* type) override {
    m_next->emitOp2(state, pc, opcode, operand1, operand2, type);
  }
  void emitInterfaceCall(FrameState* state, const std::uint8_t* pc, std::uint32_t opcode, std::uintptr_t key,
                         std::int32_t argc, Traits* result) override {
    m_next->emitInterfaceCall(state, pc, opcode, key, argc, result);
  }
  void emitNip(FrameState* state, const std::uint8_t* pc) override { m_next->emitNip(state, pc); }
  void emitAux(std::uintptr_t a, std::uintptr_t b) override { m_next->emitAux(a, b); }
  void emitCoerce(FrameState* state, std::int32_t index, Traits* type) override {
    m_next->emitCoerce(state, index, type);
  }
  void beginMethod(FrameState* state, const std::uint8_t* codeStart) override { m_next->beginMethod(state, codeStart); }
  void endMethod(FrameState* state) override { m_next->endMethod(state); }
  void beginBlock(FrameState* state) override { m_next->beginBlock(state); }
  void opcodeDone(FrameState* state, const std::uint8_t* pc, std::uint32_t opcode) override {
    m_next->opcodeDone(state, pc, opcode);
  }
  void beforeOpcode(FrameState* state, const std::uint8_t* pc) override { m_next->beforeOpcode(state, pc); }
  void formatValue(PrintWriter& out, const FrameValue& value) override { m_next->formatValue(out, value); }
  void finish() override { m_next->finish(); }

 private:
  CodeWriter* m_next;
};

// Where verify-everything mode collects the methods and types that verified
// code creates (the core's verification queue implements it).
class VerifyQueue {
 public:
  virtual void queueMethodForVerify(MethodInfo* method) = 0;
  virtual void queueTraitsForVerify(Traits* traits) = 0;

 protected:
  ~VerifyQueue() = default;
};

class VerifyallWriter : public NullWriter {
 public:
  VerifyallWriter(CodeWriter* next, MethodInfo* method, VerifyQueue* queue)
      : NullWriter(next), m_method(method), m_queue(queue) {}

  // newactivation queues the activation type.
  void emitOp(FrameState* state, const std::uint8_t* pc, std::uint32_t opcode, Traits* type) override;
  // newclass queues the class type, then its instance type; newfunction the
  // function's method, then its type.
  void emitOp1(FrameState* state, const std::uint8_t* pc, std::uint32_t opcode, std::int32_t operand,
               Traits* type) override;

 private:
  MethodInfo* m_method;
  VerifyQueue* m_queue;
};

}  // namespace zemplar
