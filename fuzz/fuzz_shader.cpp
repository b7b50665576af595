// Arbitrary program bytes through the shader program checks; every program
// accepted then runs on small images: an 8-bit output or a float output
// (picked by the input), an 8-bit, a float and a 16-bit input, coordinates
// and sizes taken from the input, in groups of 4 lanes and then the rest,
// and once more as a member of a set of 17. A refusal must name a reason;
// an accepted program must finish (the run has no time limit of its own, so
// a hang shows as a fuzzer time-out) and stay inside its images (ASan).
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "render/shaders/shader_machine.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Reads settings from the front of the input.
struct Settings {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t next() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
};

constexpr int kSide = 9;

struct Images {
  std::uint8_t output8[kSide * kSide * 4];
  float outputFloat[kSide * kSide * 4];
  std::uint8_t input8[kSide * kSide * 4];
  float inputFloat[kSide * kSide * 3];
  std::uint16_t input16[kSide * kSide * 4];
};

void setUp(shaders::SSMIR& machine, Images& images, Settings& settings, std::int32_t width, std::int32_t rows,
           bool floatOutput, std::int32_t firstColumn) {
  const std::int32_t channels = floatOutput ? std::int32_t(settings.next() % 5) : 4;
  if (floatOutput) {
    machine.m_inputs[0].set(width, rows, channels, ShaderInputDesc::kChannelsFloat, std::uint32_t(kSide * channels * 4),
                            reinterpret_cast<std::uint8_t*>(images.outputFloat) + firstColumn * channels * 4);
  } else {
    machine.m_inputs[0].set(width, rows, 4, ShaderInputDesc::kChannels8, kSide * 4, images.output8 + firstColumn * 4);
  }
  const std::int32_t w = 1 + settings.next() % kSide, h = 1 + settings.next() % kSide;
  machine.m_inputs[1].set(w, h, 4, ShaderInputDesc::kChannels8, kSide * 4, images.input8);
  machine.m_inputs[2].set(w, h, 3, ShaderInputDesc::kChannelsFloat, kSide * 12,
                          reinterpret_cast<std::uint8_t*>(images.inputFloat));
  machine.m_inputs[3].set(w, h, 4, ShaderInputDesc::kChannels16, kSide * 8,
                          reinterpret_cast<std::uint8_t*>(images.input16));
  for (int k = 0; k < 4; ++k) {
    ShaderCoordState& coord = machine.m_coords[k];
    coord.start(float(std::int8_t(settings.next())) / 4.0f + float(firstColumn), float(std::int8_t(settings.next())) / 4.0f,
                float(std::int8_t(settings.next())) / 16.0f, 1.0f);
    machine.m_coordFlags[k] = settings.next() & 0xF;
  }
  machine.m_coordFlags[0] &= ~ShaderCoordState::kOnGrid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Settings settings{data, size};
  const std::int32_t width = 1 + settings.next() % kSide;
  const std::int32_t rows = 1 + settings.next() % kSide;
  const bool floatOutput = (settings.next() & 1) != 0;
  Settings machineSettings{settings.data, std::min<std::size_t>(settings.size, 20)};
  settings.data += machineSettings.size;
  settings.size -= machineSettings.size;

  const std::vector<SSMIRInstruction> records = decodeShaderProgram({settings.data, settings.size});
  std::string error;
  ShaderProgram* program = ShaderProgram::create(records, nullptr, &error);
  if (program == nullptr) {
    check(!error.empty());
    return 0;
  }
  program->addRef();
  static Images images;
  for (int i = 0; i < kSide * kSide * 4; ++i) {
    images.input8[i] = std::uint8_t(i * 37);
    images.input16[i] = std::uint16_t(i * 5 % 256);
  }
  for (int i = 0; i < kSide * kSide * 3; ++i) images.inputFloat[i] = float(i) / 7.0f;
  for (bool multi : {false, true}) {
    shaders::SSMIR* first = shaders::buildShaderMachines(0, *program, multi);
    check(first != nullptr);
    shaders::SSMIR* machine = multi ? shaders::SSMIR::prepareMember(first, 15) : first;
    check(machine != nullptr);
    Settings local = machineSettings;
    const std::int32_t wide = width & ~3, rest = width - wide;
    if (wide > 0) {
      setUp(*machine, images, local, wide, rows, floatOutput, 0);
      machine->run(wide, rows, 4);
    }
    if (rest > 0) {
      Settings again = machineSettings;
      setUp(*machine, images, again, rest, rows, floatOutput, wide);
      machine->run(rest, rows, rest);
    }
    shaders::destroyShaderMachines(first);
  }
  program->release();
  return 0;
}
