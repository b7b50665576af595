// The shader machine: construction and register layout, sets, the run over
// rows and groups, arithmetic, conditional regions, sampling and output.
#include "render/shaders/shader_machine.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "tests/render/shaders/shader_assembler.h"

namespace {

using shader_test::Assembler;
using shaders::SSMIR;
namespace reg = shader_registers;

// A machine set that goes away with the test.
struct Machines {
  ShaderProgram* program = nullptr;
  SSMIR* first = nullptr;
  // A null program leaves first null as well, so tests assert on first before they use the
  // machine. Passing multi as true asks for a whole set of machines instead of a single one.
  explicit Machines(const std::vector<SSMIRInstruction>& records, bool multi = false) {
    program = shader_test::makeProgram(records);
    if (program != nullptr) first = shaders::buildShaderMachines(0, *program, multi);
  }
  // Empties the source so that only one object destroys the machines and releases the program.
  // sampler() returns a Machines by value and depends on this whenever the copy is not elided.
  Machines(Machines&& other) noexcept : program(other.program), first(other.first) {
    other.program = nullptr;
    other.first = nullptr;
  }
  Machines(const Machines&) = delete;
  Machines& operator=(const Machines&) = delete;
  // The machines were built from *program, so they go first, while the reference to it is still
  // held. The first call is also reached with null, after a move or when no program was made.
  ~Machines() {
    shaders::destroyShaderMachines(first);
    if (program != nullptr) program->release();
  }
  SSMIR& operator*() const { return *first; }
  SSMIR* operator->() const { return first; }
};

// Fills the four lanes of one register before a run. The register number is the program's own,
// counted from 0, so tests use the same numbers here as in the assembler calls.
void setLanes(SSMIR& m, std::uint32_t r, float a, float b, float c, float d) {
  const float v[4] = {a, b, c, d};
  for (int l = 0; l < 4; ++l) m.setRegisterFloat(r, l, v[l]);
}
// Integer twin of setLanes. The opcode decides how a register's bits are read, so operands of
// integer opcodes and of conditions have to be stored through this one.
void setLanesInt(SSMIR& m, std::uint32_t r, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  const std::int32_t v[4] = {a, b, c, d};
  for (int l = 0; l < 4; ++l) m.setRegisterInt(r, l, v[l]);
}

TEST(ShaderMachineTest, ConstructionFillsConstantsOriginsAndInputs) {
  Machines m(Assembler(0).nextGroup().finish());
  ASSERT_NE(m.first, nullptr);
  // The base is the number of program registers: the highest register is 0 here, so there is one,
  // and the machine's state registers begin at 1.
  EXPECT_EQ(m->base(), 1);
  const std::uint32_t constants = 1 + reg::kConstants;
  for (int l = 0; l < 4; ++l) {
    EXPECT_EQ(m->registerFloat(constants + reg::kHalf, l), 0.5f);
    // The bits are compared rather than a decimal value because the sampling tests multiply by
    // this same pattern and expect exact equality.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(m->registerFloat(constants + reg::kInv255, l)), 0x3B808081u);
    EXPECT_EQ(m->registerFloat(constants + reg::kTwoTo23, l), 8388608.0f);
  }
  for (const ShaderCoordState& coord : m->m_coords) {
    EXPECT_EQ(coord.m_originX, -0.5f);
    EXPECT_EQ(coord.m_originY, -0.5f);
  }
  // Sixteen is the value before any run. A run counts the descriptors that are really set: the
  // test of the absent input finds 1 here afterwards.
  EXPECT_EQ(m->m_inputCount, 16);
  // Register 0 lies in the block, directly before the machine.
  EXPECT_EQ(m->registerAddress(0) + 16, reinterpret_cast<std::uint8_t*>(m->m_coords));
}

TEST(ShaderMachineTest, EveryRegisterOfEveryMemberIsAligned) {
  // The highest registers give 1, 2, 3, 7 and 38 program registers, both odd and even counts, so
  // that alignment cannot come from one lucky block size.
  for (std::uint32_t highest : {0u, 1u, 2u, 6u, 37u}) {
    Machines m(Assembler(highest).nextGroup().finish(), true);
    ASSERT_NE(m.first, nullptr);
    for (SSMIR* member : m->m_machines) {
      ASSERT_NE(member, nullptr);
      // The bound takes in the state registers behind the program's own, so constants and
      // descriptors are checked as well. A register is four lanes of 4 bytes, hence the 16.
      for (std::uint32_t r = 0; r < highest + 1 + reg::kStateRegisters; ++r) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(member->registerAddress(r)) % 16, 0u) << highest << " " << r;
      }
      // Alignment must not be gained by placing register 0 in front of the memory the member was
      // given.
      EXPECT_GE(member->registerAddress(0), static_cast<std::uint8_t*>(member->m_block));
    }
  }
}

TEST(ShaderMachineTest, MembersOfASet) {
  // Without multi there is one machine: index 0 gives that machine itself, and index 1 gives null
  // instead of falling back to it.
  Machines single(Assembler(3).nextGroup().finish());
  EXPECT_EQ(SSMIR::prepareMember(single.first, 0), single.first);
  EXPECT_EQ(SSMIR::prepareMember(single.first, 1), nullptr);

  Machines set(Assembler(3).nextGroup().finish(), true);
  // The set has a machine in slot 16, yet prepareMember does not hand it out: asking for index 16
  // gives null.
  EXPECT_NE(set->m_machines[16], nullptr);
  EXPECT_EQ(SSMIR::prepareMember(set.first, 16), nullptr);
  // Coordinates, flags, an input and a register are changed on the first machine only, so whatever
  // the third one shows later must have been copied by prepareMember.
  set->m_coords[2].m_dxPerPixel = 7.0f;
  set->m_coordFlags[2] = ShaderCoordState::kInUse;
  std::uint8_t pixel[4] = {};
  set->m_inputs[1].set(1, 1, 4, ShaderInputDesc::kChannels8, 4, pixel);
  set.first->setRegisterFloat(0, 0, 5.0f);
  SSMIR* third = SSMIR::prepareMember(set.first, 3);
  ASSERT_EQ(third, set->m_machines[3]);
  EXPECT_EQ(third->m_coords[2].m_dxPerPixel, 7.0f);
  EXPECT_EQ(third->m_coordFlags[2], ShaderCoordState::kInUse);
  // The descriptor is copied but not the pixels: both machines point at the same local array.
  EXPECT_EQ(third->m_inputs[1].m_data, pixel);
  EXPECT_EQ(third->registerFloat(0, 0), 0.0f);  // registers stay its own
}

TEST(ShaderMachineTest, ThreeLaneAddLeavesTheFourthLane) {
  Machines m(Assembler(2).binary(1, 2, 0).nextGroup().finish());
  setLanes(*m, 0, 2, 2, 2, 2);
  setLanes(*m, 2, 5, 5, 5, 5);
  // The arguments are pixels per row, rows and lanes per group. Three lanes make lanes 0 to 2
  // active, giving 5 + 2 = 7, while lane 3 keeps its old 5. One group then moves m_x on by 3.
  m->run(3, 1, 3);
  EXPECT_EQ(m->registerFloat(2, 0), 7.0f);
  EXPECT_EQ(m->registerFloat(2, 2), 7.0f);
  EXPECT_EQ(m->registerFloat(2, 3), 5.0f);
  EXPECT_EQ(m->m_x, 3);
}

TEST(ShaderMachineTest, Arithmetic) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each case runs r1 = r1 op r0, with B placed in r1 and A in r0. Opcodes with one operand take A
  // and only overwrite B, which is why most of those rows leave b at 0.
  struct Case {
    const char* name;
    std::uint8_t op;
    float b, a;  // B the old destination, A the source
    float expected;
  };
  // Modulo takes the sign of the divisor: -1 - 3 * floor(-1 / 3) = 2. Step gives 1 when B >= A, so
  // equality counts. Fraction is measured from the floor: -1.25 + 2 = 0.75. The sign of NaN is 0,
  // not NaN.
  const Case floats[] = {
      {"subtract", 2, 5.0f, 2.0f, 3.0f},   {"divide_by_zero", 4, 1.0f, 0.0f, INFINITY},
      {"minimum", 5, 1.0f, 2.0f, 1.0f},    {"maximum", 6, 1.0f, 2.0f, 2.0f},
      {"modulo", 7, 7.0f, 3.0f, 1.0f},     {"modulo_negative", 7, -1.0f, 3.0f, 2.0f},
      {"power", 8, 2.0f, 10.0f, 1024.0f},  {"step_equal", 9, 1.0f, 1.0f, 1.0f},
      {"step_below", 9, 0.5f, 1.0f, 0.0f}, {"sign_zero", 19, 9.0f, 0.0f, 0.0f},
      {"sign_nan", 19, 9.0f, nan, 0.0f},   {"sign_negative", 19, 9.0f, -3.0f, -1.0f},
      {"reciprocal", 12, 0, 4.0f, 0.25f},  {"square_root", 20, 0, 9.0f, 3.0f},
      {"power_of_two", 23, 0, 3.0f, 8.0f}, {"log2", 25, 0, 8.0f, 3.0f},
      {"floor", 26, 0, -1.5f, -2.0f},      {"ceiling", 27, 0, -1.5f, -1.0f},
      {"fraction", 28, 0, -1.25f, 0.75f},  {"absolute", 11, 0, -2.0f, 2.0f},
  };
  for (const Case& c : floats) {
    Machines m(Assembler(1).binary(c.op, 1, 0).nextGroup().finish());
    setLanes(*m, 0, c.a, c.a, c.a, c.a);
    setLanes(*m, 1, c.b, c.b, c.b, c.b);
    m->run(4, 1, 4);
    // The comparison is exact, so the expected values are ones a float can hold. All lanes carry
    // the same operands, and looking at the last shows that the group was worked on to its end.
    EXPECT_EQ(m->registerFloat(1, 3), c.expected) << c.name;
  }
  struct IntCase {
    const char* name;
    std::uint8_t op;
    std::int32_t b, a;
    std::int32_t expected;
  };
  // Results wrap to 32 bits: 0x10000 * 0x10000 is 2^32, whose low word is 0. Division by zero and
  // INT_MIN / -1 are undefined in C++, so the machine needs fixed answers for them: 0 and INT_MIN.
  // The less-than case would give 0 if -1 were compared as unsigned.
  const IntCase ints[] = {
      {"int_subtract", 49, 2, 5, -3},
      {"int_add_wraps", 48, INT_MAX, 1, INT_MIN},
      {"int_multiply_low_bits", 50, 0x10000, 0x10000, 0},
      {"int_divide_truncates", 51, -7, 2, -3},
      {"int_divide_by_zero", 51, 7, 0, 0},
      {"int_divide_overflow", 51, INT_MIN, -1, INT_MIN},
      {"int_less_signed", 58, -1, 0, 1},
      {"bitwise_xor", 55, 6, 3, 5},
  };
  for (const IntCase& c : ints) {
    Machines m(Assembler(1).binary(c.op, 1, 0).nextGroup().finish());
    setLanesInt(*m, 0, c.a, c.a, c.a, c.a);
    setLanesInt(*m, 1, c.b, c.b, c.b, c.b);
    m->run(4, 1, 4);
    EXPECT_EQ(m->registerInt(1, 0), c.expected) << c.name;
  }
  // Float to integer: nearest with ties to even, saturating, NaN 0.
  Machines convert(Assembler(1).op(shader_op::kFloatToInt, 1, 0).nextGroup().finish());
  setLanes(*convert, 0, 2.5f, 3.5f, nan, 1e10f);
  convert->run(4, 1, 4);
  EXPECT_EQ(convert->registerInt(1, 0), 2);
  EXPECT_EQ(convert->registerInt(1, 1), 4);
  EXPECT_EQ(convert->registerInt(1, 2), 0);
  EXPECT_EQ(convert->registerInt(1, 3), INT_MAX);
  // Select: B where A is 1, else C; comparisons give 1 and 0.
  Machines select(Assembler(4).op(shader_op::kSelect, 3, 0, 1, 2).op(31, 4, 1, 2).nextGroup().finish());
  // The 2 in lane 2 is the telling value: select takes B only for exactly 1, so this lane gets C,
  // whereas a conditional region would accept any non-zero value.
  setLanesInt(*select, 0, 1, 0, 2, 1);
  setLanes(*select, 1, 10, 10, 10, 10);
  setLanes(*select, 2, 20, 20, 20, 20);
  select->run(4, 1, 4);
  EXPECT_EQ(select->registerFloat(3, 0), 10.0f);
  EXPECT_EQ(select->registerFloat(3, 1), 20.0f);
  EXPECT_EQ(select->registerFloat(3, 2), 20.0f);
  // The operands of the comparison are reversed against the order of the call: op(31, 4, 1, 2)
  // asks whether r2 is less than r1.
  EXPECT_EQ(select->registerInt(4, 0), 0);  // 20 < 10 is false
}

// r0 the condition; r1 counts the region's runs in the active lane, r2 the
// records after the region; r3 = 1 (integer).
std::vector<SSMIRInstruction> countingRegion() {
  // Opcode 48 is the integer add, so each pass over a record adds r3 to its counter. The counters
  // are not set first and depend on registers starting at 0.
  return Assembler(4)
      .constantInt(3, 1)
      .ifTrue(0)
      .binary(48, 1, 3)
      .endIf()
      .binary(48, 2, 3)
      .nextGroup()
      .finish();
}

TEST(ShaderMachineTest, ConditionalRegionsRunLaneByLane) {
  Machines m(countingRegion());
  setLanesInt(*m, 0, 2, 0, 1, -1);  // 2 and -1 are taken: any non-zero value
  m->run(4, 1, 4);
  const std::int32_t taken[4] = {1, 0, 1, 1};
  for (int l = 0; l < 4; ++l) {
    EXPECT_EQ(m->registerInt(1, l), taken[l]) << l;
    // A value above 1 would mean that the records after the region were repeated for each lane
    // instead of being run once for the whole group.
    EXPECT_EQ(m->registerInt(2, l), 1) << l;  // after the region: once for all lanes
  }
  // The region must leave no trace in the machine's state, or the next group would start with
  // lanes switched off or with a lane range that is too short.
  EXPECT_EQ(m->m_condDepth, 0);
  EXPECT_EQ(m->m_suppressed, 0u);
  EXPECT_EQ(m->m_endLane, 4);
}

TEST(ShaderMachineTest, ElseAndNestedRegions) {
  // if r0 { if r4 { r1 += 1 } } else { r2 += 1 }
  Machines m(Assembler(4)
                 .constantInt(3, 1)
                 .ifTrue(0, 2)
                 .ifTrue(4, 2)
                 .binary(48, 1, 3)
                 .endIf()
                 .orElse()
                 .binary(48, 2, 3)
                 .endIf()
                 .nextGroup()
                 .finish());
  // Lane 0 passes both conditions and counts in r1. Lane 1 passes only the outer one and counts
  // nowhere, as the else belongs to the outer if. Lanes 2 and 3 take the else, and lane 2 shows
  // that a true r4 does not matter once the outer condition has failed.
  setLanesInt(*m, 0, 1, 1, 0, 0);
  setLanesInt(*m, 4, 1, 0, 1, 0);
  m->run(4, 1, 4);
  const std::int32_t inner[4] = {1, 0, 0, 0}, otherwise[4] = {0, 0, 1, 1};
  for (int l = 0; l < 4; ++l) {
    EXPECT_EQ(m->registerInt(1, l), inner[l]) << l;
    EXPECT_EQ(m->registerInt(2, l), otherwise[l]) << l;
  }
}

TEST(ShaderMachineTest, CancelProgressAndRowsOfGroups) {
  // Counts passes in r1 (lane 0): a row of 10 pixels in 4 lanes is 3 passes.
  Machines m(Assembler(3).constantInt(3, 1).binary(48, 1, 3).nextGroup().finish());
  std::atomic<std::uint32_t> progress{0};
  std::atomic<std::uint8_t> cancel{0};
  // The machine keeps plain pointers to these two atomics, so they have to outlive its runs.
  m->m_progress = &progress;
  m->m_cancel = &cancel;
  m->run(10, 2, 4);
  // Registers keep their values from group to group and from row to row, so two rows of three
  // passes add up to 6. Progress counts rows, not passes, and therefore stands at 2.
  EXPECT_EQ(m->registerInt(1, 0), 6);
  EXPECT_EQ(progress.load(), 2u);
  cancel = 1;
  // With the flag already set the run does no pass and reports no row, so both counters stay where
  // the first run left them.
  m->run(10, 2, 4);
  EXPECT_EQ(m->registerInt(1, 0), 6);
  EXPECT_EQ(progress.load(), 2u);
  // Lane counts outside 1..4 do nothing.
  cancel = 0;
  // Cancel is cleared first, so that only the lane count can be what keeps these runs from doing
  // anything.
  m->run(10, 2, 0);
  m->run(10, 2, 5);
  EXPECT_EQ(progress.load(), 2u);
}

// An image of 8-bit pixels (blue, green, red, alpha in memory).
struct Image8 {
  std::int32_t width, height;
  std::vector<std::uint8_t> bytes;
  // The pixels start as zeros and the rows follow each other without padding, which is why pixel()
  // and the row pitch in describe() both use the plain width.
  Image8(std::int32_t w, std::int32_t h) : width(w), height(h), bytes(std::size_t(w) * h * 4) {}
  std::uint8_t* pixel(std::int32_t x, std::int32_t y) { return &bytes[(std::size_t(y) * width + x) * 4]; }
  // The descriptor receives a raw pointer into the vector, so the image must live until the last
  // run that uses it.
  void describe(ShaderInputDesc& desc) {
    desc.set(width, height, 4, ShaderInputDesc::kChannels8, std::uint32_t(width) * 4, bytes.data());
  }
};

// Samples input 1 at the coordinates in r4 (x) and r5 (y) into r0..r3.
// Descriptor 0 holds a dummy output so that input 1 counts.
Machines sampler(bool bilinear, std::uint8_t mask = 0xF) {
  // Static because the descriptor still points here after the function has returned. The sampler
  // program has no output record, so sharing the array between machines does no harm.
  static std::uint8_t unused[16];
  Machines m(Assembler(7).sample(0, 4, 5, 1, bilinear, mask).nextGroup().finish());
  m->m_inputs[0].set(4, 1, 4, ShaderInputDesc::kChannels8, 16, unused);
  return m;
}

TEST(ShaderMachineTest, NearestSamplingClampsToTheEdges) {
  Image8 image(5, 1);
  for (int x = 0; x < 5; ++x) image.pixel(x, 0)[2] = std::uint8_t(10 * (x + 1));  // red 10, 20, ...
  Machines m = sampler(false);
  image.describe(m->m_inputs[1]);
  // A coordinate is cut down to its column, not rounded: 2.6 gives column 2 with red 30, where
  // rounding would give column 3 and 40. Outside the image it is clamped, so -3 reads red 10 and
  // 10 reads red 50.
  setLanes(*m, 4, 0.0f, -3.0f, 10.0f, 2.6f);  // column 0, 0, the last, 2
  setLanes(*m, 5, 0.5f, 0.5f, 0.5f, 0.5f);
  m->run(4, 1, 4);
  const float red[4] = {10, 10, 50, 30};
  for (int l = 0; l < 4; ++l) EXPECT_FLOAT_EQ(m->registerFloat(0, l) * 255.0f, red[l]) << l;
}

TEST(ShaderMachineTest, Bilinear8Interpolation) {
  struct Case {
    const char* name;
    std::uint8_t left, right;
    float x;  // coordinate; weight = (x - 0.5) * 256 - 0 for column 0
    std::int32_t expected;
  };
  // With weight w the result is (left * (256 - w) + right * w) / 256. At 255 that is 255 * 255 /
  // 256 = 254.004, so 254: full right is never quite reached. In the last column the right
  // neighbour is the column itself, so 90 comes out whatever the weight.
  const Case cases[] = {
      {"ten_to_zero_half", 10, 0, 1.0f, 5},
      {"zero_to_ten_half", 0, 10, 1.0f, 5},
      {"zero_to_full_at_255", 0, 255, 0.5f + 255.0f / 256.0f, 254},
      {"at_the_centre", 77, 200, 0.5f, 77},
      {"last_column_twice", 3, 90, 1.75f, 90},
  };
  for (const Case& c : cases) {
    Image8 image(2, 1);
    image.pixel(0, 0)[2] = c.left;
    image.pixel(1, 0)[2] = c.right;
    image.pixel(0, 0)[3] = image.pixel(1, 0)[3] = 255;
    // The mask bits are 8 red, 4 green, 2 blue and 1 alpha, so only r0 may be written.
    Machines m = sampler(true, 0x8);
    image.describe(m->m_inputs[1]);
    setLanes(*m, 4, c.x, c.x, c.x, c.x);
    setLanes(*m, 5, 0.5f, 0.5f, 0.5f, 0.5f);
    setLanes(*m, 3, -1, -1, -1, -1);
    m->run(4, 1, 4);
    // Exact equality holds only if the blend ends in a whole 8-bit value before it is scaled by
    // 1/255.
    EXPECT_EQ(m->registerFloat(0, 0), float(c.expected) * std::bit_cast<float>(0x3B808081u)) << c.name;
    EXPECT_EQ(m->registerFloat(3, 0), -1.0f) << c.name;  // alpha not selected
  }
}

TEST(ShaderMachineTest, FloatInputFillsSelectedComponentsInOrder) {
  float pixels[2] = {0.25f, 0.75f};  // one pixel of two channels
  Machines m = sampler(false, 0xF);
  m->m_inputs[1].set(1, 1, 2, ShaderInputDesc::kChannelsFloat, 8, reinterpret_cast<std::uint8_t*>(pixels));
  // The mask selects four components but the pixel has two channels. The -1 shows whether a
  // component left without a channel is overwritten.
  setLanes(*m, 2, -1, -1, -1, -1);
  m->run(1, 1, 1);
  EXPECT_EQ(m->registerFloat(0, 0), 0.25f);
  EXPECT_EQ(m->registerFloat(1, 0), 0.75f);
  EXPECT_EQ(m->registerFloat(2, 0), -1.0f);
  // Mask red and blue: the two channels go to red and blue.
  Machines rb = sampler(false, 0xA);
  // Copies the descriptor with its pointer, so both machines read the same two floats. The second
  // channel lands in r2 because r1, green, is not selected.
  rb->m_inputs[1] = m->m_inputs[1];
  rb->run(1, 1, 1);
  EXPECT_EQ(rb->registerFloat(0, 0), 0.25f);
  EXPECT_EQ(rb->registerFloat(2, 0), 0.75f);
}

TEST(ShaderMachineTest, SampleOfAnAbsentInputEndsTheRow) {
  // The output after the sample is never reached.
  Machines m(Assembler(7).sample(0, 4, 5, 3).output(0).nextGroup().finish());
  std::uint8_t out[16];
  // The fill value differs from anything the zeroed registers would produce, so a single output
  // write would show.
  std::memset(out, 0xEE, sizeof out);
  m->m_inputs[0].set(4, 1, 4, ShaderInputDesc::kChannels8, 16, out);
  m->run(4, 1, 4);
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(m->m_inputCount, 1);
}

TEST(ShaderMachineTest, OutputRoundsClampsAndAdvances) {
  struct Case {
    const char* name;
    std::uint8_t mask;
    float r, g, b, a;
    std::uint8_t expected[4];  // blue, green, red, alpha
  };
  // Colour is limited to alpha, not multiplied by it: red 0.8 becomes 0.5, and 127.5 rounds to
  // 128, while green 0.2 stays at 51. Without the alpha bit the 0.1 in r3 is ignored and the limit
  // is 1. Unselected green and blue are written as 0 although their registers hold 0.5.
  const Case cases[] = {
      {"red_at_half_alpha", 0xF, 0.8f, 0.2f, 0.0f, 0.5f, {0, 51, 128, 128}},
      {"no_alpha_is_opaque", 0xE, 1.5f, -1.0f, 0.5f, 0.1f, {128, 0, 255, 255}},
      {"unselected_are_zero", 0x9, 0.5f, 0.5f, 0.5f, 1.0f, {0, 0, 128, 255}},
  };
  for (const Case& c : cases) {
    Machines m(Assembler(3).output(0, c.mask).nextGroup().finish());
    std::uint8_t out[16] = {};
    m->m_inputs[0].set(4, 1, 4, ShaderInputDesc::kChannels8, 16, out);
    setLanes(*m, 0, c.r, c.r, c.r, c.r);
    setLanes(*m, 1, c.g, c.g, c.g, c.g);
    setLanes(*m, 2, c.b, c.b, c.b, c.b);
    setLanes(*m, 3, c.a, c.a, c.a, c.a);
    m->run(4, 1, 4);
    for (int lane = 0; lane < 4; ++lane) {
      for (int k = 0; k < 4; ++k) EXPECT_EQ(out[lane * 4 + k], c.expected[k]) << c.name << " " << lane << " " << k;
    }
    if ((c.mask & 1) == 0) {
      // The output record writes back into its registers: an unselected alpha reads as 1
      // afterwards. Output is therefore also checked as a write when a program is validated.
      EXPECT_EQ(m->registerFloat(3, 0), 1.0f) << c.name;
    }
  }
  // Float output of three channels: 12 bytes a pixel, unclamped.
  Machines f(Assembler(3).output(0).nextGroup().finish());
  // Two pixels of three floats fill six entries; the seventh is a guard that must keep its -9.
  float out[7] = {-9, -9, -9, -9, -9, -9, -9};
  f->m_inputs[0].set(2, 1, 3, ShaderInputDesc::kChannelsFloat, 24, reinterpret_cast<std::uint8_t*>(out));
  setLanes(*f, 0, 2.0f, 3.0f, 0, 0);
  setLanes(*f, 1, -1.0f, -2.0f, 0, 0);
  f->run(2, 1, 2);
  EXPECT_EQ(out[0], 2.0f);
  EXPECT_EQ(out[1], -1.0f);
  EXPECT_EQ(out[3], 3.0f);
  EXPECT_EQ(out[4], -2.0f);
  EXPECT_EQ(out[6], -9.0f);
  // After the row the pointer stands behind the last pixel, 2 * 12 = 24 bytes from the start.
  EXPECT_EQ(f->m_coords[0].m_pointer, reinterpret_cast<std::uint8_t*>(out) + 24);
}

// The whole path: output pixel = input pixel at the output coordinates.
TEST(ShaderMachineTest, CopyProgramOverRowsOfSevenPixels) {
  Image8 source(7, 3), destination(7, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 7; ++x) {
      // Blue tells the column and green the row, up to 180 and 160 without overflowing a byte, so
      // a misplaced pixel shows. Alpha is 255 because a smaller value would limit the colours and
      // the copy would no longer be exact.
      std::uint8_t* p = source.pixel(x, y);
      p[0] = std::uint8_t(x * 30), p[1] = std::uint8_t(y * 80), p[2] = 7, p[3] = 255;
    }
  }
  const std::vector<SSMIRInstruction> program =
      Assembler(7).coordX(4).coordY(5).sample(0, 4, 5, 1).output(0).nextGroup().finish();
  Machines m(program);
  source.describe(m->m_inputs[1]);
  destination.describe(m->m_inputs[0]);
  m->m_coords[0].start(0, 0, 1, 1);
  m->run(4, 3, 4);
  // The remaining three columns, as the callers run them.
  Machines rest(program);
  source.describe(rest->m_inputs[1]);
  destination.describe(rest->m_inputs[0]);
  // Replaces the descriptor set just above: three columns starting at column 4, but still with the
  // row pitch of the whole image, 7 * 4 = 28 bytes.
  rest->m_inputs[0].set(3, 3, 4, ShaderInputDesc::kChannels8, 28, destination.pixel(4, 0));
  // The coordinates have to start at column 4 too, or the strip would be filled from source
  // columns 0 to 2.
  rest->m_coords[0].start(4, 0, 1, 1);
  rest->run(3, 3, 3);
  EXPECT_EQ(source.bytes, destination.bytes);
}

}  // namespace
