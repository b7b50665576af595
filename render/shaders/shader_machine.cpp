// render/shaders/shader_machine.cpp: construction of machines and sets, the
// run over rows and groups, the arithmetic, conditional regions, sampling
// and pixel output.
#include "render/shaders/shader_machine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "gc/arm_numeric.h"
#include "gc/system_alloc.h"
#include "vm/core/math_utils.h"

namespace shaders {

namespace {

using namespace shader_op;

constexpr std::uint32_t kInv255Bits = 0x3B808081;  // the float nearest 1/255
// The factor takes 255 to exactly 1.0: the product in full precision is 1 + 127/2^31, just under
// the half step of 128/2^31, so it rounds down to 1.0f.
const float kInv255 = std::bit_cast<float>(kInv255Bits);

// Nearest integer, ties to even; NaN gives 0 and the ends saturate, as the
// device's conversion does.
// (In range, lrint rounds by the current mode, ties to even by default.)
std::int32_t roundToInt(double v) {
  // The upper bound is exclusive because 2147483647.5 would round to 2147483648, which does not
  // fit in 32 bits. NaN fails both comparisons and so leaves by the second return.
  if (v > -2147483648.5 && v < 2147483647.5) return std::int32_t(std::lrint(v));
  return vmpi::armToInt32(v);
}

float toFloat(double v) { return float(v); }

// The j-th selected component (0 red to 3 alpha) of a mask, for j below the
// number of set bits, found from bit 3 down.
int selectedComponent(std::uint8_t mask, int j) {
  for (int component = 0; component < 4; ++component) {
    if ((mask & (8 >> component)) == 0) continue;
    // j counts down over the set bits. Mask 1010 selects red and blue, so j = 0 returns 0 and j =
    // 1 passes over green and returns 2. A j past the last set bit falls out of the loop and gives
    // -1.
    if (j-- == 0) return component;
  }
  return -1;
}

// The bits above the low four are cut off, so the count stays in 0 to 4 and agrees with the bits
// selectedComponent looks at.
int selectedCount(std::uint8_t mask) { return std::popcount(unsigned(mask & 0xF)); }

std::int32_t bytesPerChannel(std::int32_t type) {
  if (type == ShaderInputDesc::kChannels16) return 2;
  if (type == ShaderInputDesc::kChannelsFloat) return 4;
  return 1;
}

std::uintptr_t addressOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

// Lane access to one register: loads and stores go through memcpy, because
// state registers overlay records of other types.
struct SSMIR::Lanes {
  // Start of the register's 16 bytes; lane n lies at byte 4 * n, for n from 0 to 3. The setters
  // are const because they change the register and not this pointer.
  std::uint8_t* p;
  [[nodiscard]] float f(int lane) const {
    float v;
    std::memcpy(&v, p + 4 * lane, 4);
    return v;
  }
  [[nodiscard]] std::int32_t i(int lane) const {
    std::int32_t v;
    std::memcpy(&v, p + 4 * lane, 4);
    return v;
  }
  void setF(int lane, float v) const { std::memcpy(p + 4 * lane, &v, 4); }
  void setI(int lane, std::int32_t v) const { std::memcpy(p + 4 * lane, &v, 4); }
};

float SSMIR::registerFloat(std::uint32_t r, int lane) { return Lanes{registerAddress(r)}.f(lane); }
std::int32_t SSMIR::registerInt(std::uint32_t r, int lane) { return Lanes{registerAddress(r)}.i(lane); }
void SSMIR::setRegisterFloat(std::uint32_t r, int lane, float value) { Lanes{registerAddress(r)}.setF(lane, value); }
void SSMIR::setRegisterInt(std::uint32_t r, int lane, std::int32_t value) {
  Lanes{registerAddress(r)}.setI(lane, value);
}

// ---- construction ----

SSMIR::SSMIR(const ShaderProgram& program) {
  std::memset(static_cast<void*>(m_coords), 0, sizeof m_coords);
  // With an origin of -0.5 a coordinate names pixel centres: 2.5 becomes 2.0, which bilinear
  // sampling reads as pixel 2 with weight 0. nearestIndex adds the half back and also arrives at
  // pixel 2.
  for (ShaderCoordState& coord : m_coords) {
    coord.m_originX = -0.5f;
    coord.m_originY = -0.5f;
  }
  std::copy(program.inputs(), program.inputs() + kInputs, m_inputs);
  const std::uint32_t count = program.recordCount();
  m_instructions = static_cast<SSMIRInstruction*>(Vxgc::systemAlloc(count * sizeof(SSMIRInstruction), Vxgc::kCanFail));
  // When the allocation fails the record count is not set here, and buildShaderMachines gives up
  // on the whole set once hasInstructions says no.
  if (m_instructions != nullptr) {
    std::copy(program.instructions(), program.instructions() + count, m_instructions);
    m_recordCount = count;
  }
  m_base = std::int32_t(program.registerCount());
  m_condCapacity = program.conditionDepth();
  const float constants[8] = {kInv255, 256.0f, 255.0f, 1.0f, -1.0f, 0.5f, 3.0f, 8388608.0f};
  for (int k = 0; k < 8; ++k) {
    for (int lane = 0; lane < 4; ++lane) std::memcpy(&m_constants[k][lane], &constants[k], 4);
  }
}

// The condition stack exists only if some opIf has run, so it may still be null here. The block
// that holds this object and its registers is not freed here: destroyShaderMachines does that
// after the destructor.
SSMIR::~SSMIR() {
  Vxgc::systemFreeIfSet(m_condStack);
  Vxgc::systemFreeIfSet(m_instructions);
}

// Makes one machine, or kMembers of them when multi is set, and returns the first, whose
// m_machines lists all of them. The set is whole or absent: a failure at any member destroys those
// already built and returns null.
SSMIR* buildShaderMachines(std::uint32_t /*context*/, const ShaderProgram& program, bool multi) {
  const std::size_t registers = std::size_t(program.registerCount()) * 16;
  // The 15 spare bytes pay for rounding the machine's address up to a multiple of 16. With 3
  // registers and a block at 0x1008, the sum 0x1008 + 48 + 15 = 0x1047 is cut to 0x1040, so the
  // registers start at 0x1010, still inside the block.
  const std::size_t blockSize = registers + sizeof(SSMIR) + 15;
  SSMIR* first = nullptr;
  const int members = multi ? SSMIR::kMembers : 1;
  for (int n = 0; n < members; ++n) {
    void* block = Vxgc::systemAlloc(blockSize, Vxgc::kZero | Vxgc::kCanFail);
    if (block == nullptr) {
      destroyShaderMachines(first);
      return nullptr;
    }
    // Registers end where the machine begins, on a 16-byte boundary.
    const std::uintptr_t at = (addressOf(block) + registers + 15) & ~std::uintptr_t(15);
    // Placement new puts the machine inside the raw block, so it must be ended by an explicit
    // destructor call and a free of m_block, not by delete.
    auto* machine = new (reinterpret_cast<void*>(at)) SSMIR(program);
    machine->m_block = block;
    if (first == nullptr) first = machine;
    first->m_machines[n] = machine;
    // This test comes after the machine has been entered in the first one's table, so that
    // destroyShaderMachines finds it and frees its block too.
    if (!machine->hasInstructions()) {
      destroyShaderMachines(first);
      return nullptr;
    }
  }
  return first;
}

// Takes the first machine of a set, since only its table is read; null is allowed, as are null
// entries left by a set that was only partly built.
void destroyShaderMachines(SSMIR* first) {
  if (first == nullptr) return;
  // The order runs down to 0 because the table being walked lives inside machine 0: freeing that
  // one earlier would take the remaining entries with it.
  for (int n = SSMIR::kMembers - 1; n >= 0; --n) {
    SSMIR* machine = first->m_machines[n];
    if (machine == nullptr) continue;
    // Read before the destructor runs, as the pointer is a field of the object about to end.
    void* block = machine->m_block;
    machine->~SSMIR();
    Vxgc::systemFree(block);
  }
}

// Gives member n the coordinates, flags and inputs the first machine has now, so those must be set
// on the first before the call. Member 0 is the first itself and is returned as it is. An index
// outside 0 to 15 or an unbuilt member gives null.
SSMIR* SSMIR::prepareMember(SSMIR* first, std::int32_t n) {
  if (first == nullptr || n < 0 || n > 15) return nullptr;
  SSMIR* member = first->m_machines[n];
  if (member == nullptr || n == 0) return member;
  std::memcpy(static_cast<void*>(member->m_coords), first->m_coords, sizeof m_coords);
  std::copy(first->m_coordFlags, first->m_coordFlags + kInputs, member->m_coordFlags);
  std::copy(first->m_inputs, first->m_inputs + kInputs, member->m_inputs);
  return member;
}

// ---- the run ----

void SSMIR::run(std::int32_t width, std::int32_t rows, std::int32_t lanes) {
  // A register holds four lanes, so a wider group would run over into the next register.
  if (m_instructions == nullptr || lanes < 1 || lanes > 4) return;
  // Instructions work on the lanes from m_firstLane up to but not including m_endLane. That is the
  // whole group here; executeRow narrows it to one lane inside conditional regions.
  m_lanes = m_endLane = lanes;
  m_firstLane = 0;
  m_width = width;
  m_rows = rows;
  // Input 0 is the image opOutput writes to. The first input without pixels cuts the count to
  // those before it, and the shorter count stays in the machine after the run; a sample from a
  // dropped input then ends its row in opSample.
  for (int k = 0; k < m_inputCount; ++k) {
    const ShaderInputDesc& desc = m_inputs[k];
    if (desc.m_data == nullptr) {
      m_inputCount = k;
      break;
    }
    ShaderCoordState& coord = m_coords[k];
    coord.m_groupStepX = 4 * coord.m_dxPerPixel;
    coord.m_groupStepY = 4 * coord.m_dyPerPixel;
    coord.m_pointer = desc.m_data;
    if (k == 0 || (m_coordFlags[k] & ShaderCoordState::kOnGrid) != 0) {
      const std::int32_t pixelBytes = desc.channels() * bytesPerChannel(desc.channelType());
      // Bytes from the end of one row's pixels to the start of the next: rows of 64 bytes with 10
      // pixels of 4 bytes give 64 - 40 = 24. rowEnd adds this to a pointer that has already walked
      // the row. The product is taken in 64 bits so that it cannot overflow before the
      // subtraction.
      coord.m_rowSkip = std::int32_t(desc.rowBytes()) - std::int32_t(std::int64_t(pixelBytes) * width);
      // With a step of 0, opNextGroup leaves the pointer where it is and each lane in
      // opSampleDirect reads the same pixel.
      coord.m_pixelBytes = (m_coordFlags[k] & ShaderCoordState::kStays) != 0 ? 0 : pixelBytes;
    } else {
      coord.m_pixelBytes = 0;
      coord.m_rowSkip = 0;
    }
  }
  // Constants are stored once, ahead of the first row, and executeRow passes over their records.
  // They last for the whole run only while no other instruction writes to the same register.
  for (std::uint32_t i = 0; i < m_recordCount; ++i) {
    const SSMIRInstruction& r = m_instructions[i];
    if (r.op != kConstant) continue;
    std::uint8_t* p = registerAddress(r.dst);
    // The field c is copied bit for bit, so the same record serves for float and integer
    // constants.
    for (int lane = 0; lane < 4; ++lane) std::memcpy(p + 4 * lane, &r.c, 4);
  }
  for (std::int32_t row = 0; row < rows; ++row) {
    // Cancelling takes effect between rows: a row that has begun is finished, and the rows already
    // written stay. Relaxed order is enough because the flag carries no other data with it.
    if (m_cancel != nullptr && m_cancel->load(std::memory_order_relaxed) != 0) break;
    // Counts rows begun, so the last one counted may still be in progress.
    if (m_progress != nullptr) m_progress->fetch_add(1, std::memory_order_relaxed);
    if (executeRow()) rowEnd();
  }
}

// Runs the whole program once for each group of m_lanes pixels. m_x moves only in opNextGroup, so
// the loop ends only if the program holds a kNextGroup that is reached. The result is false when a
// sample met an absent input, and run then leaves out rowEnd.
bool SSMIR::executeRow() {
  m_x = 0;
  if (m_width <= 0) return true;
  std::int32_t lane = 0;      // the lane a conditional region runs for
  std::uint32_t regionStart = 0;
  do {
    for (std::uint32_t i = 0; i < m_recordCount; ++i) {
      const SSMIRInstruction& r = m_instructions[i];
      switch (r.op) {
        case kIf:
          // Suppression is one flag for all active lanes, so lanes that disagree on a condition
          // cannot share a pass. The outermost region therefore runs once per lane: with its if at
          // record 5, its end at 9 and four lanes, records 5 to 9 run four times. Nested ifs keep
          // the lane the outer one chose.
          if (m_condDepth == 0) {
            m_firstLane = lane;
            m_endLane = lane + 1;
            if (lane == 0) regionStart = i;
          }
          opIf(r);
          break;
        case kElse:
          // Flips only the innermost level. If an enclosing level is suppressed, its own entry is
          // still 1 and keeps both branches quiet.
          m_condStack[m_condDepth - 1] ^= 1;
          recomputeSuppression();
          break;
        case kEndIf:
          // The entry is zeroed before the suppression is worked out, because m_condDepth still
          // counts this level at that moment.
          m_condStack[m_condDepth - 1] = 0;
          recomputeSuppression();
          if (--m_condDepth == 0) {
            // Going back sets i one below the if so that the loop's own increment lands on it. If
            // the if is record 0, the unsigned value wraps round and the increment brings it back
            // to 0.
            if (++lane < m_lanes) {
              // The region runs again, from its if, for the next lane.
              i = regionStart - 1;
            } else {
              // The last lane has had its turn, so the instructions after the region work on the
              // whole group again, and the next region starts from lane 0.
              m_firstLane = 0;
              m_endLane = m_lanes;
              lane = 0;
            }
          }
          break;
        case kConstant:
        case kHeader:
          break;
        case kSample:
          if (!opSample(r)) {
            // An absent input ends the row; regions left open close.
            m_condDepth = 0;
            m_suppressed = 0;
            m_firstLane = 0;
            m_endLane = m_lanes;
            return false;
          }
          break;
        default:
          execute(r);
          break;
      }
    }
  } while (m_x < m_width);
  return true;
}

// Moves pointers and coordinates from the end of one row to the start of the next. It relies on
// the pointers having been stepped over the whole row, by opOutput and opNextGroup, since
// m_rowSkip is only the distance left.
void SSMIR::rowEnd() {
  for (int k = 0; k < m_inputCount; ++k) {
    ShaderCoordState& coord = m_coords[k];
    const std::uint32_t flags = m_coordFlags[k];
    if (k == 0 || (flags & ShaderCoordState::kOnGrid) != 0) {
      coord.m_pointer = reinterpret_cast<std::uint8_t*>(addressOf(coord.m_pointer) + std::intptr_t(coord.m_rowSkip));
    }
    if ((flags & ShaderCoordState::kInUse) == 0) continue;
    for (int lane = 0; lane < 4; ++lane) {
      // On the grid x returns to the start of the row and only y moves on. Off the grid a row step
      // may change both, so the row's start is moved first and then becomes the current position.
      if ((flags & ShaderCoordState::kOnGrid) != 0) {
        coord.m_x[lane] = coord.m_rowX[lane];
        coord.m_y[lane] += 4 * coord.m_dyPerRow;
      } else {
        coord.m_rowX[lane] += 4 * coord.m_dxPerRow;
        coord.m_rowY[lane] += coord.m_dyPerRow;
        coord.m_x[lane] = coord.m_rowX[lane];
        coord.m_y[lane] = coord.m_rowY[lane];
      }
    }
  }
}

// Steps m_x, the pointers of directly sampled inputs and the coordinates in use to the next group.
// It has to run after the group's samples and coordinate reads, which use the position before the
// step.
void SSMIR::opNextGroup() {
  m_x += m_lanes;
  for (int k = 0; k < m_inputCount; ++k) {
    ShaderCoordState& coord = m_coords[k];
    const std::uint32_t flags = m_coordFlags[k];
    // The flag is set by opSampleDirect, so an input that is not read that way stays put. opOutput
    // moves the pointer of input 0 itself, pixel by pixel.
    if ((flags & ShaderCoordState::kAdvances) != 0) {
      coord.m_pointer = reinterpret_cast<std::uint8_t*>(addressOf(coord.m_pointer) +
                                                        std::intptr_t(m_lanes) * coord.m_pixelBytes);
    }
    if ((flags & ShaderCoordState::kInUse) == 0) continue;
    for (int lane = 0; lane < m_lanes; ++lane) {
      coord.m_x[lane] += coord.m_groupStepX;
      // Along a row of the grid y is constant; rowEnd changes it.
      if ((flags & ShaderCoordState::kOnGrid) == 0) coord.m_y[lane] += coord.m_groupStepY;
    }
  }
}

void SSMIR::opIf(const SSMIRInstruction& r) {
  // Allocated at the first if, so a program without conditions needs no stack. The size follows
  // m_condCapacity, with at least one level.
  if (m_condStack == nullptr) {
    m_condStack = static_cast<std::uint32_t*>(
        Vxgc::systemAlloc(std::size_t(std::max<std::uint32_t>(m_condCapacity, 1)) * 16, Vxgc::kZero));
  }
  // The checks bound the nesting by the capacity; a stack that is full
  // means the program was not checked.
  if (std::uint32_t(m_condDepth) >= std::max<std::uint32_t>(m_condCapacity, 1)) return;
  // The condition sits in the register named by dst and is read as an integer, for the one lane
  // the region is running for. Any nonzero value takes the branch.
  const std::int32_t condition = Lanes{registerAddress(r.dst)}.i(m_firstLane);
  // An entry of 1 means suppressed, the reverse of the condition, so that the levels can be
  // combined with a plain or.
  m_condStack[m_condDepth++] = condition == 0 ? 1 : 0;
  recomputeSuppression();
}

// One suppressed level is enough to suppress everything inside it: entries 1, 0 give 1, although
// the inner condition held.
void SSMIR::recomputeSuppression() {
  std::uint32_t suppressed = 0;
  for (std::int32_t k = 0; k < m_condDepth; ++k) suppressed |= m_condStack[k];
  m_suppressed = suppressed;
}

// ---- arithmetic ----

void SSMIR::execute(const SSMIRInstruction& r) {
  // The group step, coordinates and output come before the test of m_suppressed because part or
  // all of their work must happen even in a suppressed region: the step itself, the in-use flag of
  // opCoord, and the pointer movement of opOutput.
  if (r.op == kNextGroup) {
    opNextGroup();
    return;
  }
  if (r.op == kCoordX || r.op == kCoordY) {
    opCoord(r, r.op == kCoordY);
    return;
  }
  if (r.op == kOutput) {
    opOutput(r);
    return;
  }
  if (m_suppressed != 0) return;
  // Operation codes outside these ranges do nothing, and are turned away before any operand's
  // register address is formed.
  const bool arithmetic = r.op <= kFloatToInt || (r.op >= kIntAdd && r.op <= kClearWhereZero) || r.op == kSelect;
  if (!arithmetic) return;
  const Lanes d{registerAddress(r.dst)};
  const Lanes a{registerAddress(r.a)};
  const std::int32_t first = m_firstLane, end = m_endLane;
  // Only an integer 1, as the comparisons write it, picks B; any other value, 2 included, picks C.
  // This differs from opIf, where every nonzero value counts as true. The field c names a register
  // here, whereas for kConstant it holds the value itself.
  if (r.op == kSelect) {
    const Lanes b{registerAddress(r.b)};
    const Lanes c{registerAddress(r.c)};
    for (int l = first; l < end; ++l) d.setI(l, a.i(l) == 1 ? b.i(l) : c.i(l));
    return;
  }
  // Only the two-operand forms read B; the checks cover b for them alone.
  const bool twoOperands = (r.op >= 1 && r.op <= 10) || (r.op >= 29 && r.op <= 32) || (r.op >= kIntAdd && r.op <= 51) ||
                           (r.op >= 53 && r.op <= 59);
  // For one-operand forms b is made to point at A, so the loops below may load both operands
  // without touching a register that was not checked.
  const Lanes b{registerAddress(twoOperands ? r.b : r.a)};
  // One loop over the active lanes per operation, the operation chosen once;
  // a whole group in a loop of fixed length, which the compiler vectorises.
  const bool wholeGroup = first == 0 && end == 4;
  // The function receives B first and A second, so the non-commutative forms read as B op A:
  // subtraction with A = 2 and B = 5 gives 3. The whole group is loaded before anything is stored,
  // which lets dst be the same register as A or B.
  auto floats = [&](auto f) {
    if (wholeGroup) {
      float x[4], y[4], z[4];
      std::memcpy(x, a.p, 16);
      std::memcpy(y, b.p, 16);
      for (int l = 0; l < 4; ++l) z[l] = f(y[l], x[l]);
      std::memcpy(d.p, z, 16);
      return;
    }
    for (int l = first; l < end; ++l) d.setF(l, f(b.f(l), a.f(l)));
  };
  auto ints = [&](auto f) {
    if (wholeGroup) {
      std::int32_t x[4], y[4], z[4];
      std::memcpy(x, a.p, 16);
      std::memcpy(y, b.p, 16);
      for (int l = 0; l < 4; ++l) z[l] = f(y[l], x[l]);
      std::memcpy(d.p, z, 16);
      return;
    }
    for (int l = first; l < end; ++l) d.setI(l, f(b.i(l), a.i(l)));
  };
  // Results are the integers 1 and 0, the form kSelect and opIf read. With a NaN operand each
  // comparison gives 0 except "not equal", which gives 1.
  auto compare = [&](auto f) {
    for (int l = first; l < end; ++l) d.setI(l, f(b.f(l), a.f(l)) ? 1 : 0);
  };
  auto unary = [&](auto f) {
    for (int l = first; l < end; ++l) d.setF(l, f(a.f(l)));
  };
  // The function is evaluated in double and the result rounded once to float.
  auto viaDouble = [&](double (*f)(double)) {
    for (int l = first; l < end; ++l) d.setF(l, toFloat(f(double(a.f(l)))));
  };
  using U = std::uint32_t;
  using I = std::int32_t;
  switch (r.op) {
    // Moves go through the integer loop so that the bits arrive unchanged, whether the register
    // holds floats, integers or a NaN.
    case kMove: ints([](I, I x) { return x; }); break;
    case 1: floats([](float y, float x) { return y + x; }); break;
    case 2: floats([](float y, float x) { return y - x; }); break;
    case 3: floats([](float y, float x) { return y * x; }); break;
    case 4: floats([](float y, float x) { return y / x; }); break;
    // If either operand is NaN the comparison is false and A is the result; the maximum below
    // behaves the same way.
    case 5: floats([](float y, float x) { return y < x ? y : x; }); break;
    case 6: floats([](float y, float x) { return y > x ? y : x; }); break;
    case 7:
      floats([](float y, float x) {
        // Because of the floor the result follows the sign of the divisor: -1 by 4 gives a
        // quotient of -0.25, floored to -1, and so -1 + 4 = 3. A zero divisor ends in NaN.
        const float quotient = y / x;
        return y - x * toFloat(std::floor(double(quotient)));
      });
      break;
    case 8: floats([](float y, float x) { return toFloat(zemplar::MathUtils::pow(y, x)); }); break;
    // Gives 1 where B is at least A. The test is written as "less than gives 0", so a NaN also
    // yields 1.
    case 9: floats([](float y, float x) { return y < x ? 0.0f : 1.0f; }); break;
    case 10: floats([](float y, float x) { return toFloat(std::atan2(double(y), double(x))); }); break;
    case 11: viaDouble([](double x) { return std::fabs(x); }); break;
    case 12: unary([](float x) { return 1.0f / x; }); break;
    case 13: viaDouble([](double x) { return std::sin(x); }); break;
    case 14: viaDouble([](double x) { return std::cos(x); }); break;
    case 15: viaDouble([](double x) { return std::tan(x); }); break;
    case 16: viaDouble([](double x) { return std::asin(x); }); break;
    case 17: viaDouble([](double x) { return std::acos(x); }); break;
    case 18: viaDouble([](double x) { return std::atan(x); }); break;
    // Both zeros and NaN fail the two comparisons and give 0.
    case 19: unary([](float x) { return x < 0 ? -1.0f : x > 0 ? 1.0f : 0.0f; }); break;
    case 20: viaDouble([](double x) { return std::sqrt(x); }); break;
    case 21: unary([](float x) { return 1.0f / toFloat(std::sqrt(double(x))); }); break;
    case 22: viaDouble([](double x) { return std::exp(x); }); break;
    case 23: viaDouble([](double x) { return zemplar::MathUtils::pow(2.0, x); }); break;
    case 24: viaDouble([](double x) { return std::log(x); }); break;
    // Both logarithms are rounded to float before the division, so the result for a power of two
    // may miss the whole number by a rounding step.
    case 25: unary([](float x) { return toFloat(std::log(double(x))) / toFloat(std::log(2.0)); }); break;
    case 26: viaDouble([](double x) { return std::floor(x); }); break;
    case 27: viaDouble([](double x) { return std::ceil(x); }); break;
    // The result is measured from the floor and not from zero: -0.25 gives 0.75.
    case 28: unary([](float x) { return x - toFloat(std::floor(double(x))); }); break;
    case 29: compare([](float y, float x) { return y == x; }); break;
    case 30: compare([](float y, float x) { return y != x; }); break;
    case 31: compare([](float y, float x) { return y < x; }); break;
    case 32: compare([](float y, float x) { return y <= x; }); break;
    // This rounds to nearest instead of cutting off the fraction: 2.5 gives 2 and 3.5 gives 4.
    case kFloatToInt:
      for (int l = first; l < end; ++l) d.setI(l, roundToInt(a.f(l)));
      break;
    // The sum is formed in unsigned arithmetic so that overflow wraps, 2147483647 + 1 giving
    // -2147483648; the same sum on signed integers would be undefined. The next two operations do
    // likewise.
    case kIntAdd: ints([](I y, I x) { return I(U(y) + U(x)); }); break;
    case 49: ints([](I y, I x) { return I(U(y) - U(x)); }); break;
    case 50: ints([](I y, I x) { return I(U(y) * U(x)); }); break;
    // A plain division would be undefined for a zero divisor and for the smallest integer divided
    // by -1, so the quotient is left to armDiv.
    case kIntDivide: ints([](I y, I x) { return vmpi::armDiv(y, x); }); break;
    case 52: ints([](I, I x) { return ~x; }); break;
    case 53: ints([](I y, I x) { return y | x; }); break;
    case 54: ints([](I y, I x) { return y & x; }); break;
    case 55: ints([](I y, I x) { return y ^ x; }); break;
    case 56: ints([](I y, I x) { return I(y == x); }); break;
    case 57: ints([](I y, I x) { return I(y != x); }); break;
    case 58: ints([](I y, I x) { return I(y < x); }); break;
    case 59: ints([](I y, I x) { return I(y <= x); }); break;
    case kIntToFloat:
      for (int l = first; l < end; ++l) d.setF(l, float(a.i(l)));
      break;
    // Lanes where A is nonzero keep what dst held, so dst is an input here as well as the result.
    case kClearWhereZero:
      for (int l = first; l < end; ++l) {
        if (a.i(l) == 0) d.setI(l, 0);
      }
      break;
    default: break;
  }
}

// ---- pixels ----

std::uint8_t* SSMIR::texel(int input, std::uint8_t* p, std::int32_t bytes) const {
  // Returns p if the given number of bytes from it lie inside the input's image, and null
  // otherwise. Callers may have stepped their pointers past the image, so this check must come
  // before each access; on null they leave out the lane.
  const ShaderInputDesc& desc = m_inputs[input];
  // The sizes are read as signed 16-bit values, so a stored 32768 or more turns negative and the
  // input counts as empty.
  const std::int32_t width = std::int16_t(desc.m_width), height = std::int16_t(desc.m_height);
  if (desc.m_data == nullptr || width <= 0 || height <= 0 || bytes <= 0) return nullptr;
  const std::int32_t type = desc.channelType();
  const std::int64_t pixelBytes = type == ShaderInputDesc::kChannelsFloat ? std::int64_t(desc.channels()) * 4
                                  : type == ShaderInputDesc::kChannels16 ? 8 : 4;
  // The last row counts only its pixels and not its padding: 3 rows of 64 bytes with 10 pixels of
  // 4 bytes make 64 * 2 + 40 = 168 bytes.
  const std::uint64_t extent = std::uint64_t(desc.rowBytes()) * std::uint64_t(height - 1) +
                               std::uint64_t(std::max<std::int64_t>(pixelBytes, 0)) * std::uint64_t(width);
  const std::uintptr_t start = addressOf(desc.m_data), at = addressOf(p);
  // The order of the tests keeps the unsigned subtractions from wrapping: each difference is
  // formed only after the larger side is known. With an extent of 168, four bytes at offset 164
  // just fit and at 165 they are refused.
  if (at < start || at - start > extent || extent - (at - start) < std::uint64_t(bytes)) return nullptr;
  return p;
}

bool SSMIR::opSample(const SSMIRInstruction& r) {
  const int input = r.input;
  // A false result makes executeRow abandon the row. This is tested before suppression, so an
  // absent input ends the row even from a branch not taken.
  if (input > 15 || input >= m_inputCount || m_inputs[input].m_data == nullptr) return false;
  // Grid inputs go ahead of the suppression test because opSampleDirect has a flag to set in
  // either case.
  if ((m_coordFlags[input] & ShaderCoordState::kOnGrid) != 0) {
    opSampleDirect(r);
    return true;
  }
  if (m_suppressed != 0) return true;
  const std::int32_t type = m_inputs[input].channelType();
  if ((r.filter & 1) == 0) {
    sampleNearest(r, input);
  } else if (type == ShaderInputDesc::kChannels8) {
    sampleBilinear8(r, input);
  } else if (type == ShaderInputDesc::kChannelsFloat) {
    sampleBilinearFloat(r, input);
  }
  return true;
}

namespace {

// The texel index of a coordinate along an axis of `size` pixels, for
// nearest sampling.
std::int32_t nearestIndex(float coordinate, std::int32_t size) {
  // Works in 256ths of a pixel: 2.5 becomes 640, and 640 >> 8 is 2. A coordinate less than 1/512
  // below a pixel's edge rounds up into that pixel. Positions outside the image take the nearest
  // edge pixel.
  std::int32_t i = roundToInt(double((coordinate + 0.5f) * 256.0f)) >> 8;
  if (i < 0) i = 0;
  return std::min(i, size - 1);
}

// The 8-bit fraction and the index of a coordinate, for bilinear sampling.
void bilinearIndex(float coordinate, std::int32_t size, std::int32_t& index, std::int32_t& weight) {
  // A coordinate of 2.25 becomes 576, which splits into index 2 and weight 64, a quarter. Negative
  // positions become index 0 with weight 0. Past the far end the weight is kept, but the callers
  // then use the edge pixel as its own neighbour, so it has no effect.
  std::int32_t fixed = roundToInt(double(coordinate * 256.0f));
  if (fixed < 0) fixed = 0;
  weight = fixed & 0xFF;
  index = std::min(fixed >> 8, size - 1);
}

// The product is formed before the shift, and the shift rounds down for negative differences as
// well: from 10 to 5 with weight 64 it is 10 + (-320 >> 8) = 10 - 2 = 8.
std::int32_t lerp8(std::int32_t a, std::int32_t b, std::int32_t w) { return a + ((b - a) * w >> 8); }

}  // namespace

void SSMIR::sampleNearest(const SSMIRInstruction& r, int input) {
  const ShaderInputDesc& desc = m_inputs[input];
  const ShaderCoordState& coord = m_coords[input];
  const std::int32_t width = std::int16_t(desc.m_width), height = std::int16_t(desc.m_height);
  if (width <= 0 || height <= 0) return;
  const std::int32_t type = desc.channelType();
  const Lanes xs{registerAddress(r.a)}, ys{registerAddress(r.b)};
  const int selected = selectedCount(r.mask);
  for (int l = m_firstLane; l < m_endLane; ++l) {
    const std::int32_t ix = nearestIndex(xs.f(l) + coord.m_originX, width);
    const std::int32_t iy = nearestIndex(ys.f(l) + coord.m_originY, height);
    std::uint8_t* row = desc.m_data + std::size_t(iy) * desc.rowBytes();
    if (type == ShaderInputDesc::kChannelsFloat) {
      const std::int32_t channels = desc.channels();
      // Float channels are packed into the selected components in order, unlike the 8- and 16-bit
      // formats, where each component has its own fixed channel. With mask 1010 and two channels,
      // channel 0 goes to register dst and channel 1 to dst + 2.
      const int n = std::min(channels, selected);
      std::uint8_t* p = texel(input, row + std::size_t(ix) * std::size_t(std::max(channels, 0)) * 4, n * 4);
      // A refused lane keeps whatever its destination registers held before.
      if (p == nullptr) continue;
      for (int j = 0; j < n; ++j) {
        float v;
        std::memcpy(&v, p + 4 * j, 4);
        Lanes{registerAddress(r.dst + std::uint32_t(selectedComponent(r.mask, j)))}.setF(l, v);
      }
      continue;
    }
    float values[4];
    if (type == ShaderInputDesc::kChannels16) {
      std::uint8_t* p = texel(input, row + std::size_t(ix) * 8, 8);
      if (p == nullptr) continue;
      std::uint16_t v[4];
      std::memcpy(v, p, 8);
      // Pixels are stored as blue, green, red, alpha, so the first and third are exchanged to give
      // red first. The 16-bit channels are scaled by 1/255 as well: 255 stands for 1.0, and 510
      // reads as 2.0.
      values[0] = float(v[2]), values[1] = float(v[1]), values[2] = float(v[0]), values[3] = float(v[3]);
    } else {
      std::uint8_t* p = texel(input, row + std::size_t(ix) * 4, 4);
      if (p == nullptr) continue;
      values[0] = float(p[2]), values[1] = float(p[1]), values[2] = float(p[0]), values[3] = float(p[3]);
    }
    for (int component = 0; component < 4; ++component) {
      if ((r.mask & (8 >> component)) == 0) continue;
      Lanes{registerAddress(r.dst + std::uint32_t(component))}.setF(l, values[component] * kInv255);
    }
  }
}

void SSMIR::sampleBilinear8(const SSMIRInstruction& r, int input) {
  const ShaderInputDesc& desc = m_inputs[input];
  const ShaderCoordState& coord = m_coords[input];
  const std::int32_t width = std::int16_t(desc.m_width), height = std::int16_t(desc.m_height);
  if (width <= 0 || height <= 0) return;
  const Lanes xs{registerAddress(r.a)}, ys{registerAddress(r.b)};
  const std::size_t rowBytes = desc.rowBytes();
  for (int l = m_firstLane; l < m_endLane; ++l) {
    std::int32_t ix, ax, iy, ay;
    bilinearIndex(xs.f(l) + coord.m_originX, width, ix, ax);
    bilinearIndex(ys.f(l) + coord.m_originY, height, iy, ay);
    // At the last column and the last row the neighbour is the pixel itself, so the blend there
    // repeats the edge and does not read beyond it.
    const std::int32_t ix1 = ix < width - 1 ? ix + 1 : ix;
    const std::int32_t iy1 = iy < height - 1 ? iy + 1 : iy;
    const std::uint8_t* p00 = texel(input, desc.m_data + iy * rowBytes + std::size_t(ix) * 4, 4);
    const std::uint8_t* p10 = texel(input, desc.m_data + iy * rowBytes + std::size_t(ix1) * 4, 4);
    const std::uint8_t* p01 = texel(input, desc.m_data + iy1 * rowBytes + std::size_t(ix) * 4, 4);
    const std::uint8_t* p11 = texel(input, desc.m_data + iy1 * rowBytes + std::size_t(ix1) * 4, 4);
    if (p00 == nullptr || p10 == nullptr || p01 == nullptr || p11 == nullptr) continue;
    // Red, green, blue and alpha are bytes 2, 1, 0 and 3.
    static constexpr int kByte[4] = {2, 1, 0, 3};
    for (int component = 0; component < 4; ++component) {
      if ((r.mask & (8 >> component)) == 0) continue;
      const int k = kByte[component];
      // Two blends along x and one along y, in integers with 8-bit weights; each rounds down, and
      // the result stays between the smallest and largest of the four bytes.
      const std::int32_t top = lerp8(p00[k], p10[k], ax);
      const std::int32_t bottom = lerp8(p01[k], p11[k], ax);
      const std::int32_t value = lerp8(top, bottom, ay);
      Lanes{registerAddress(r.dst + std::uint32_t(component))}.setF(l, float(value) * kInv255);
    }
  }
}

void SSMIR::sampleBilinearFloat(const SSMIRInstruction& r, int input) {
  const ShaderInputDesc& desc = m_inputs[input];
  const ShaderCoordState& coord = m_coords[input];
  const std::int32_t width = std::int16_t(desc.m_width), height = std::int16_t(desc.m_height);
  const std::int32_t channels = desc.channels();
  // Only as many channels are read as the mask has places for. A count of zero or less ends the
  // sample below, before pixelBytes is formed from the channel number.
  const int n = std::min(channels, selectedCount(r.mask));
  if (width <= 0 || height <= 0 || n <= 0) return;
  const Lanes xs{registerAddress(r.a)}, ys{registerAddress(r.b)};
  const std::size_t rowBytes = desc.rowBytes(), pixelBytes = std::size_t(channels) * 4;
  for (int l = m_firstLane; l < m_endLane; ++l) {
    std::int32_t ix, ax, iy, ay;
    bilinearIndex(xs.f(l) + coord.m_originX, width, ix, ax);
    bilinearIndex(ys.f(l) + coord.m_originY, height, iy, ay);
    const std::int32_t ix1 = ix < width - 1 ? ix + 1 : ix;
    const std::int32_t iy1 = iy < height - 1 ? iy + 1 : iy;
    const std::uint8_t* p00 = texel(input, desc.m_data + iy * rowBytes + ix * pixelBytes, n * 4);
    const std::uint8_t* p10 = texel(input, desc.m_data + iy * rowBytes + ix1 * pixelBytes, n * 4);
    const std::uint8_t* p01 = texel(input, desc.m_data + iy1 * rowBytes + ix * pixelBytes, n * 4);
    const std::uint8_t* p11 = texel(input, desc.m_data + iy1 * rowBytes + ix1 * pixelBytes, n * 4);
    if (p00 == nullptr || p10 == nullptr || p01 == nullptr || p11 == nullptr) continue;
    // The values are blended in float, but the weights still move in steps of 1/256, as
    // bilinearIndex delivers them: 64 becomes 0.25.
    const float wx = float(ax) / 256.0f, wy = float(ay) / 256.0f;
    for (int j = 0; j < n; ++j) {
      float v00, v10, v01, v11;
      std::memcpy(&v00, p00 + 4 * j, 4);
      std::memcpy(&v10, p10 + 4 * j, 4);
      std::memcpy(&v01, p01 + 4 * j, 4);
      std::memcpy(&v11, p11 + 4 * j, 4);
      const float top = v00 + (v10 - v00) * wx;
      const float bottom = v01 + (v11 - v01) * wx;
      Lanes{registerAddress(r.dst + std::uint32_t(selectedComponent(r.mask, j)))}.setF(l, top + (bottom - top) * wy);
    }
  }
}

void SSMIR::opSampleDirect(const SSMIRInstruction& r) {
  const int input = r.input;
  // Set even when the region is suppressed. If it waited for the first sample really taken, the
  // groups before that one would not have moved the pointer, and the input would lag behind the
  // target.
  m_coordFlags[input] |= ShaderCoordState::kAdvances;
  if (m_suppressed != 0) return;
  const ShaderInputDesc& desc = m_inputs[input];
  const ShaderCoordState& coord = m_coords[input];
  const std::int32_t type = desc.channelType();
  for (int l = m_firstLane; l < m_endLane; ++l) {
    // Lane l reads l pixels beyond the group's first. The address is formed as an integer because
    // it may lie past the image; texel decides before anything is read.
    auto* at = reinterpret_cast<std::uint8_t*>(addressOf(coord.m_pointer) + std::intptr_t(l) * coord.m_pixelBytes);
    float values[4];
    if (type == ShaderInputDesc::kChannelsFloat) {
      std::uint8_t* p = texel(input, at, 16);
      if (p == nullptr) continue;
      std::memcpy(values, p, 16);
    } else if (type == ShaderInputDesc::kChannels16) {
      std::uint8_t* p = texel(input, at, 8);
      if (p == nullptr) continue;
      std::uint16_t v[4];
      std::memcpy(v, p, 8);
      values[0] = v[2] * kInv255, values[1] = v[1] * kInv255, values[2] = v[0] * kInv255, values[3] = v[3] * kInv255;
    } else {
      std::uint8_t* p = texel(input, at, 4);
      if (p == nullptr) continue;
      values[0] = p[2] * kInv255, values[1] = p[1] * kInv255, values[2] = p[0] * kInv255, values[3] = p[3] * kInv255;
    }
    for (int component = 0; component < 4; ++component) {
      if ((r.mask & (8 >> component)) != 0) {
        Lanes{registerAddress(r.dst + std::uint32_t(component))}.setF(l, values[component]);
      }
    }
  }
}

void SSMIR::opCoord(const SSMIRInstruction& r, bool y) {
  // The mask keeps the index in 0 to 15, whatever the record holds.
  const int input = r.input & 0xF;
  // As in opSampleDirect, the flag is set before the suppression test: opNextGroup and rowEnd move
  // only coordinates in use, and one first read in a later group must already have kept step.
  m_coordFlags[input] |= ShaderCoordState::kInUse;
  if (m_suppressed != 0) return;
  const ShaderCoordState& coord = m_coords[input];
  const Lanes d{registerAddress(r.dst)};
  for (int l = m_firstLane; l < m_endLane; ++l) d.setF(l, y ? coord.m_y[l] : coord.m_x[l]);
}

namespace {

// Clamps to [lo, hi]; NaN passes.
float clampTo(float v, float lo, float hi) {
  if (v > hi) return hi;
  if (v < lo) return lo;
  return v;
}

// 0.5 gives 127.5, which rounds to the even 128. The clamp is made on the integer, so a NaN that
// passed clampTo has already become 0.
std::uint32_t channelValue(float v) { return std::uint32_t(std::clamp(roundToInt(double(v * 255.0f)), 0, 255)); }

}  // namespace

// Writes all m_lanes pixels whatever m_firstLane, m_endLane and m_suppressed say, and moves the
// target pointer past them. It therefore belongs outside conditional regions: inside one it would
// run once per lane and move on by a whole group each time.
void SSMIR::opOutput(const SSMIRInstruction& r) {
  ShaderCoordState& coord = m_coords[0];
  const ShaderInputDesc& desc = m_inputs[0];
  const std::int32_t type = desc.channelType();
  if (type == ShaderInputDesc::kChannelsFloat) {
    const std::int32_t channels = std::max(desc.channels(), 0);
    const std::int32_t pixelBytes = channels * 4;
    for (int l = 0; l < m_lanes; ++l) {
      std::uint8_t* p = texel(0, coord.m_pointer, pixelBytes);
      for (int k = 0; k < std::min(channels, 4) && p != nullptr; ++k) {
        // Float targets keep their old content in channels the mask leaves out, and the values are
        // stored without clamping. The integer formats below fill such channels with 0, or 255 for
        // alpha.
        if ((r.mask & (8 >> k)) == 0) continue;
        const float v = Lanes{registerAddress(r.dst + std::uint32_t(k))}.f(l);
        std::memcpy(p + 4 * k, &v, 4);
      }
      // The pointer moves on even where texel refused the pixel, so that later pixels and the row
      // skip still fall in the right place.
      coord.m_pointer = reinterpret_cast<std::uint8_t*>(addressOf(coord.m_pointer) + std::uintptr_t(pixelBytes));
    }
    return;
  }
  if (type != ShaderInputDesc::kChannels8 && type != ShaderInputDesc::kChannels16) return;
  const std::int32_t pixelBytes = type == ShaderInputDesc::kChannels8 ? 4 : 8;
  const Lanes red{registerAddress(r.dst)}, green{registerAddress(r.dst + 1)}, blue{registerAddress(r.dst + 2)},
      alpha{registerAddress(r.dst + 3)};
  for (int l = 0; l < m_lanes; ++l) {
    float a = 1.0f;
    std::uint32_t bytes[4];  // blue, green, red, alpha
    if ((r.mask & 1) != 0) {
      // Alpha comes first because it is the upper limit for the colours, which are written as
      // premultiplied. With alpha 0.5 a red of 0.8 is cut to 0.5, and both are stored as 128.
      a = clampTo(alpha.f(l), 0.0f, 1.0f);
      bytes[3] = channelValue(a);
    } else {
      bytes[3] = 255;
      // The 1.0 is also stored in the alpha register, so later instructions of this group read an
      // opaque alpha.
      alpha.setF(l, 1.0f);
    }
    bytes[0] = (r.mask & 2) != 0 ? channelValue(clampTo(blue.f(l), 0.0f, a)) : 0;
    bytes[1] = (r.mask & 4) != 0 ? channelValue(clampTo(green.f(l), 0.0f, a)) : 0;
    bytes[2] = (r.mask & 8) != 0 ? channelValue(clampTo(red.f(l), 0.0f, a)) : 0;
    if (std::uint8_t* p = texel(0, coord.m_pointer, pixelBytes)) {
      if (type == ShaderInputDesc::kChannels8) {
        for (int k = 0; k < 4; ++k) p[k] = std::uint8_t(bytes[k]);
      } else {
        // The 16-bit format stores the same 0 to 255 values in wider channels, matching the 1/255
        // scale the samplers apply when reading it.
        const std::uint16_t v[4] = {std::uint16_t(bytes[0]), std::uint16_t(bytes[1]), std::uint16_t(bytes[2]),
                                    std::uint16_t(bytes[3])};
        std::memcpy(p, v, 8);
      }
    }
    coord.m_pointer = reinterpret_cast<std::uint8_t*>(addressOf(coord.m_pointer) + std::uintptr_t(pixelBytes));
  }
}

}  // namespace shaders
