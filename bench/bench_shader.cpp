// The shader machine against the same arithmetic as a plain C++ loop: a
// 512 x 512 premultiplied image sampled (nearest, on pixel centres), run
// through a colour matrix (4 x 4 plus offsets, in float) and written back as
// 8-bit pixels clamped to their alpha and rounded to nearest even, the
// machine's output rule. "ours" runs a program of 53 records in four lanes
// (the machine built once); "loop" is the same per pixel in C++. Report the
// ratio of the two times in the same run (our own baseline, no peer).
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "render/shaders/shader_machine.h"
#include "tests/render/shaders/shader_assembler.h"

namespace {

constexpr std::int32_t kSide = 512;

const float kMatrix[4][4] = {
    {0.393f, 0.769f, 0.189f, 0.0f},
    {0.349f, 0.686f, 0.168f, 0.0f},
    {0.272f, 0.534f, 0.131f, 0.0f},
    {0.0f, 0.0f, 0.0f, 1.0f},
};
const float kOffset[4] = {0.01f, 0.02f, 0.0f, 0.0f};

std::vector<std::uint8_t> image() {
  std::mt19937 random(75);
  std::vector<std::uint8_t> bytes(std::size_t(kSide) * kSide * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t r = random(), a = r >> 24;
    bytes[i + 3] = std::uint8_t(a);
    for (int k = 0; k < 3; ++k) bytes[i + k] = std::uint8_t(((r >> (8 * k)) & 0xFF) * a / 255);
  }
  return bytes;
}

// r0..r3 the sample, r4 r5 the coordinates, r8..r23 the matrix, r24..r27
// the offsets, r28..r31 the result, r32 a temporary.
std::vector<SSMIRInstruction> colourProgram() {
  shader_test::Assembler a(32);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) a.constant(8 + 4 * i + j, kMatrix[i][j]);
    a.constant(24 + i, kOffset[i]);
  }
  a.coordX(4).coordY(5).sample(0, 4, 5, 1);
  for (std::uint32_t i = 0; i < 4; ++i) {
    const std::uint32_t out = 28 + i;
    a.op(shader_op::kMove, out, 0).binary(3, out, 8 + 4 * i);
    for (std::uint32_t j = 1; j < 4; ++j) a.op(shader_op::kMove, 32, j).binary(3, 32, 8 + 4 * i + j).binary(1, out, 32);
    a.binary(1, out, 24 + i);
  }
  return a.output(28).nextGroup().finish();
}

void colourLoop(const std::vector<std::uint8_t>& source, std::vector<std::uint8_t>& destination);

void BM_ShaderColourOurs(benchmark::State& state) {
  std::vector<std::uint8_t> source = image(), destination(source.size());
  ShaderProgram* program = shader_test::makeProgram(colourProgram());
  shaders::SSMIR* machine = shaders::buildShaderMachines(0, *program, false);
  for (auto _ : state) {
    machine->m_inputs[0].set(kSide, kSide, 4, ShaderInputDesc::kChannels8, kSide * 4, destination.data());
    machine->m_inputs[1].set(kSide, kSide, 4, ShaderInputDesc::kChannels8, kSide * 4, source.data());
    machine->m_coords[0].start(0, 0, 1, 1);
    machine->run(kSide, kSide, 4);
    benchmark::DoNotOptimize(destination.data());
  }
  shaders::destroyShaderMachines(machine);
  program->release();
  std::vector<std::uint8_t> expected(source.size());
  colourLoop(source, expected);
  if (expected != destination) state.SkipWithError("the machine and the loop disagree");
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

std::uint8_t channel(float v, float hi) {
  if (v > hi) v = hi;
  if (v < 0) v = 0;
  return std::uint8_t(std::nearbyint(v * 255.0f));
}

void colourLoop(const std::vector<std::uint8_t>& source, std::vector<std::uint8_t>& destination) {
  const float inv255 = std::bit_cast<float>(0x3B808081u);
  for (std::size_t p = 0; p < source.size(); p += 4) {
      const float c[4] = {source[p + 2] * inv255, source[p + 1] * inv255, source[p] * inv255, source[p + 3] * inv255};
      float out[4];
      for (int i = 0; i < 4; ++i) {
        float sum = c[0] * kMatrix[i][0];
        for (int j = 1; j < 4; ++j) sum = sum + c[j] * kMatrix[i][j];
        out[i] = sum + kOffset[i];
      }
      const float alpha = out[3] > 1.0f ? 1.0f : out[3] < 0 ? 0.0f : out[3];
      destination[p + 3] = channel(alpha, 1.0f);
      destination[p + 2] = channel(out[0], alpha);
      destination[p + 1] = channel(out[1], alpha);
      destination[p] = channel(out[2], alpha);
  }
}

void BM_ShaderColourLoop(benchmark::State& state) {
  std::vector<std::uint8_t> source = image(), destination(source.size());
  for (auto _ : state) {
    colourLoop(source, destination);
    benchmark::DoNotOptimize(destination.data());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

}  // namespace

BENCHMARK(BM_ShaderColourOurs)->Name("BM_ShaderColour/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShaderColourLoop)->Name("BM_ShaderColour/loop")->Unit(benchmark::kMillisecond);
