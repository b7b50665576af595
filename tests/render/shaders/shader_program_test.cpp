// The program checks: each refusal with a program that shows it, the limits
// of nesting and registers, and the encoded form.
#include "render/shaders/shader_program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/render/shaders/shader_assembler.h"

namespace {

using shader_test::Assembler;
namespace reg = shader_registers;

// Highest register 7: base 8, constants from 8 + 112, descriptors from 128.
constexpr std::uint32_t kBase = 8;

// Four records with the header, which counts itself. The tests below change single header fields
// of this program, so everything else about it has to stay valid.
std::vector<SSMIRInstruction> minimal() { return Assembler(7).coordX(0).nextGroup().output(0).finish(); }

TEST(ShaderProgramTest, ValidatorRefusesMalformedPrograms) {
  struct Case {
    const char* name;
    std::vector<SSMIRInstruction> records;
    const char* reason;  // a word of the refusal
  };
  std::vector<SSMIRInstruction> noHeader = minimal();
  noHeader[0].op = 0;
  std::vector<SSMIRInstruction> zeroCount = minimal();
  zeroCount[0].dst = 0;
  std::vector<SSMIRInstruction> countPast = minimal();
  // One more than the four records present.
  countPast[0].dst = 5;
  std::vector<SSMIRInstruction> tooManyRegisters = minimal();
  // Field b of the header carries the register limit, and kMaxRegisters itself is already too
  // much.
  tooManyRegisters[0].b = ShaderProgram::kMaxRegisters;
  std::vector<SSMIRInstruction> fiveComponents = minimal();
  fiveComponents[0].a = 5;
  // Reads and writes have different limits: constants and some state may be read, but only program
  // registers may be written. Sample and output touch four registers, so from 5 or 6 they run into
  // the state at 8. From 0xFFFFFFFE the last register wraps round to 1, which a check of the plain
  // sum would let through. Inputs end at 15. The second argument of ifTrue is the nesting allowed,
  // counting that if itself.
  const Case cases[] = {
      {"empty", {}, "header"},
      {"no_header", noHeader, "header"},
      {"count_zero", zeroCount, "no records"},
      {"count_past_records", countPast, "past"},
      {"too_many_registers", tooManyRegisters, "registers"},
      {"five_float_components", fiveComponents, "four"},
      {"no_next_group", Assembler(7).output(0).finish(), "exactly one"},
      {"two_next_groups", Assembler(7).nextGroup().nextGroup().finish(), "exactly one"},
      {"next_group_in_region", Assembler(7).ifTrue(0).nextGroup().endIf().finish(), "next-group"},
      {"two_outputs", Assembler(7).nextGroup().output(0).output(0).finish(), "more than one output"},
      {"output_in_region", Assembler(7).nextGroup().ifTrue(0).output(0).endIf().finish(), "output"},
      {"if_without_end", Assembler(7).nextGroup().ifTrue(0).finish(), "without its end"},
      {"end_without_if", Assembler(7).nextGroup().endIf().finish(), "end if outside"},
      {"else_without_if", Assembler(7).nextGroup().orElse().finish(), "else outside"},
      {"two_elses", Assembler(7).nextGroup().ifTrue(0).orElse().orElse().endIf().finish(), "two elses"},
      {"if_depth_zero", Assembler(7).nextGroup().ifTrue(0, 0).endIf().finish(), "deeper"},
      {"nested_past_depth", Assembler(7).nextGroup().ifTrue(0, 1).ifTrue(1, 1).endIf().endIf().finish(), "deeper"},
      {"read_descriptor", Assembler(7).nextGroup().op(0, 1, kBase + reg::kInputs).finish(), "read"},
      {"read_pointer_word", Assembler(7).nextGroup().op(0, 1, kBase + 6).finish(), "read"},
      {"read_far", Assembler(7).nextGroup().op(1, 1, 0xFFFFFFFF).finish(), "read"},
      {"if_on_descriptor", Assembler(7).nextGroup().ifTrue(kBase + 130).endIf().finish(), "read"},
      {"write_state", Assembler(7).nextGroup().op(0, kBase, 1).finish(), "write"},
      {"constant_into_state", Assembler(7).nextGroup().constant(kBase + 112, 2.0f).finish(), "write"},
      {"sample_spills", Assembler(7).nextGroup().sample(5, 0, 1, 1).finish(), "write"},
      {"output_spills", Assembler(7).nextGroup().output(6).finish(), "write"},
      {"write_wraps", Assembler(7).nextGroup().sample(0xFFFFFFFE, 0, 1, 1).finish(), "write"},
      {"sample_input_16", Assembler(7).nextGroup().sample(0, 4, 5, 16).finish(), "input"},
      {"coord_input_16", Assembler(7).nextGroup().coordY(0, 16).finish(), "input"},
      {"second_header", Assembler(7).nextGroup().op(shader_op::kHeader, 1, 1, 1).finish(), "header"},
  };
  for (const Case& c : cases) {
    const char* reason = validateShaderProgram(c.records);
    // Must stop the test, since the next line builds a string from reason.
    ASSERT_NE(reason, nullptr) << c.name;
    // Only a word is looked for, so a refusal can be reworded as long as it still names its cause.
    EXPECT_NE(std::string(reason).find(c.reason), std::string::npos) << c.name << ": " << reason;
    std::string error;
    // Creation has to apply the same check and pass on the same text, so that no refused program
    // ever becomes an object.
    EXPECT_EQ(ShaderProgram::create(c.records, nullptr, &error), nullptr) << c.name;
    EXPECT_EQ(error, reason) << c.name;
  }
}

TEST(ShaderProgramTest, ValidatorAcceptsWhatMachinesMayRun) {
  struct Case {
    const char* name;
    std::vector<SSMIRInstruction> records;
    std::uint32_t depth;
  };
  // These sit just inside the limits of the refusals: a sample into registers 4 to 7, input 15,
  // state word 5 where word 6 is refused. Depth is the deepest nesting, not the last: the single
  // if after the nested pair leaves it at 2. Unknown opcodes pass with any register numbers.
  const Case cases[] = {
      {"minimal", minimal(), 0},
      {"constants_and_coordinates",
       Assembler(7).op(0, 1, kBase + reg::kConstants + reg::kHalf).op(0, 2, kBase + 5).nextGroup().finish(), 0},
      {"nested_to_the_if_depth",
       Assembler(7).nextGroup().ifTrue(0, 2).ifTrue(1, 2).orElse().endIf().orElse().endIf().ifTrue(0, 1).endIf().finish(),
       2},
      {"sample_into_last_four", Assembler(7).sample(4, 0, 1, 15).nextGroup().finish(), 0},
      {"unknown_opcodes_do_nothing", Assembler(7).op(40, 0xFFFFFFFF, 0xFFFFFFFF).op(200, 99, 99).nextGroup().finish(), 0},
      {"highest_register_zero", Assembler(0).nextGroup().op(1, 0, 0, 0).finish(), 0},
  };
  for (const Case& c : cases) {
    // A value no case expects, so a validator that leaves depth unwritten is noticed even where 0
    // is the right answer.
    std::uint32_t depth = 99;
    EXPECT_EQ(validateShaderProgram(c.records, &depth), nullptr) << c.name;
    EXPECT_EQ(depth, c.depth) << c.name;
  }
}

TEST(ShaderProgramTest, TrailingRecordsPastTheCountAreIgnored) {
  std::vector<SSMIRInstruction> records = minimal();
  records.push_back(SSMIRInstruction{});  // an unfinished pass would be refused if counted
  ShaderProgram* program = shader_test::makeProgram(records);
  ASSERT_NE(program, nullptr);
  // Five records were handed over, but the header's count of 4 decides. The highest register 7
  // gives 8 registers, as numbering starts at 0.
  EXPECT_EQ(program->recordCount(), 4u);
  EXPECT_EQ(program->registerCount(), 8u);
  EXPECT_EQ(program->outputChannels(), 4u);
  // makeProgram hands over a counted reference, so the test gives it back itself.
  program->release();
}

TEST(ShaderProgramTest, EncodedFormRoundTripsAndDropsAPartialRecord) {
  const std::vector<SSMIRInstruction> records = Assembler(7).sample(0, 4, 5, 3, true, 0xB).nextGroup().finish();
  std::vector<std::uint8_t> bytes = encodeShaderProgram(records);
  // Three records of 20 bytes each, the header among them.
  ASSERT_EQ(bytes.size(), 60u);
  EXPECT_EQ(bytes[0], shader_op::kHeader);
  EXPECT_EQ(bytes[4], 3);  // the count, little-endian
  // The 61st byte begins a record that is not complete; decoding must drop it and still return the
  // three whole ones.
  bytes.push_back(0xAA);
  const std::vector<SSMIRInstruction> back = decodeShaderProgram(bytes);
  ASSERT_EQ(back.size(), records.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(std::memcmp(&back[i], &records[i], sizeof(SSMIRInstruction)), 0) << i;
  }
}

TEST(ShaderProgramTest, CountedStoreKeepsTheProgramWhileHeld) {
  // A new program starts with a count of 0, as two stores bring it to 2. Until the first store
  // nothing holds it.
  ShaderProgram* program = ShaderProgram::create(minimal(), nullptr, nullptr);
  ASSERT_NE(program, nullptr);
  // Both start as null because a store also lets go of what the variable held before.
  ShaderProgram* first = nullptr;
  ShaderProgram* second = nullptr;
  storeShaderProgram(first, program);
  storeShaderProgram(second, program);
  EXPECT_EQ(program->refCount(), 2);
  storeShaderProgram(first, program);  // storing the held value is harmless
  EXPECT_EQ(program->refCount(), 2);
  // Storing null is how a holder lets go; the program lives on because second still counts.
  storeShaderProgram(first, nullptr);
  EXPECT_EQ(program->refCount(), 1);
  // The count reaches 0 here, so program dangles from this point and must not be used again.
  storeShaderProgram(second, nullptr);  // deletes it (ASan reports a leak otherwise)
}

}  // namespace
