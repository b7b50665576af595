// bench_geometry: batch 3D transforms of 1e5 vertices.
// BM_TransformVectors/ours maps float quadruples (x, y, z, 1) through
// Matrix4x4::transformVectors; its peer BM_TransformVectors/glm multiplies
// each glm::vec4 by the glm::mat4 of the same 16 floats (column-major, so
// the transposed matrix: M^T v is v x M). BM_ProjectVectors/ours and /glm
// add the projection of Utils3D.projectVectors: x / w and y / w in single
// precision and 1 / w in double. BM_TransformVectorsNative/ours and
// BM_ProjectVectorsNative/ours are our own baselines: the Matrix3D and
// Utils3D natives over Vector.<Number> (float conversion in, the batch,
// doubles out). glm is a peer only, never linked into the product.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "api/display/geom/matrix_3d_object.h"
#include "api/display/geom/perspective_projection.h"
#include "render/geom/matrix4x4.h"
#include "tests/support/player_events_runtime.h"
#include "tests/vm/core/core_test_support.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"

namespace {

// Each benchmark handles this many vertices per iteration, and the flat arrays follow from it:
// 200000 elements for x and y pairs, 300000 for triples.
constexpr std::size_t kVertexCount = 100000;

// A perspective-like matrix: a rotation, a scale, a translation and a w
// column that grows with z, so every output element is a full sum.
Matrix4x4 benchMatrix() {
  Matrix4x4 m;
  m.setDiagonal(1.0f);
  m.axisRotation(Matrix4x4::kAxisY, 0.4, true);
  m.axisRotation(Matrix4x4::kAxisX, -0.3, false);
  m.scale(1.5f, 1.25f, 0.75f, false);
  m.translation(12.0f, -7.0f, 300.0f, false);
  // In the row-vector product this element scales z into the output w, and m[3][3] adds a constant
  // 1. Both are written after the rotation, scale and translation, so those calls cannot change
  // them. With z between 0 and 306, w runs from 1 to about 1.612, so the divisions by w further
  // down stay away from zero.
  m.m[2][3] = 0.002f;
  m.m[3][3] = 1.0f;
  return m;
}

// Builds the same vertices on each call, so the peers and the natives work on equal input. Vertex
// 1000, for example, is (-490, -465, 193.5, 1).
std::vector<Vector4> benchVertices() {
  std::vector<Vector4> v(kVertexCount);
  for (std::size_t i = 0; i < kVertexCount; ++i) {
    const float t = float(i);
    // x climbs slowly while y and z wrap at 977 and 613. Both are primes, so a pair of y and z
    // would repeat only after 598901 vertices, more than the batch holds.
    v[i] = {t * 0.01f - 500.0f, float(i % 977) - 488.0f, float(i % 613) * 0.5f, 1.0f};
  }
  return v;
}

void BM_TransformVectors_ours(benchmark::State& state) {
  const Matrix4x4 m = benchMatrix();
  const std::vector<Vector4> in = benchVertices();
  // Allocated before the loop, so the timed part holds the transform alone and writes to the same
  // memory each time.
  std::vector<Vector4> out(kVertexCount);
  for (auto _ : state) {
    m.transformVectors(in.data(), out.data(), kVertexCount);
    // Passing the pointer out makes the buffer visible to the outside, and the clobber then counts
    // as a read of it. Without the pair the compiler could drop stores whose results nobody uses.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Counts vertices rather than calls, so 50 iterations report 5 million items and the rates of
  // the pair compare directly.
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kVertexCount));
}

void BM_TransformVectors_glm(benchmark::State& state) {
  const Matrix4x4 source = benchMatrix();
  // make_mat4 takes the floats in memory order, so a row of source becomes a column here.
  // source.m[2][3] is float 11, which lands in column 2, row 3, and multiplies z into the result's
  // w, as in our product.
  const glm::mat4 m = glm::make_mat4(&source.m[0][0]);
  std::vector<glm::vec4> in(kVertexCount), out(kVertexCount);
  const std::vector<Vector4> vertices = benchVertices();
  // The copy into glm's own type happens before timing starts, so it costs the peer nothing.
  for (std::size_t i = 0; i < kVertexCount; ++i) in[i] = {vertices[i].x, vertices[i].y, vertices[i].z, vertices[i].w};
  for (auto _ : state) {
    for (std::size_t i = 0; i < kVertexCount; ++i) out[i] = m * in[i];
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kVertexCount));
}

void BM_ProjectVectors_ours(benchmark::State& state) {
  const Matrix4x4 m = benchMatrix();
  const std::vector<Vector4> in = benchVertices();
  std::vector<Vector4> out(kVertexCount);
  std::vector<float> projected(2 * kVertexCount);
  std::vector<double> inverseW(kVertexCount);
  for (auto _ : state) {
    // Works in two passes: the whole batch goes to out, then the loop below reads it back to
    // divide. The glm version does both steps per vertex.
    m.transformVectors(in.data(), out.data(), kVertexCount);
    for (std::size_t i = 0; i < kVertexCount; ++i) {
      // Results are interleaved, two floats per vertex: vertex 5 fills elements 10 and 11.
      projected[2 * i] = out[i].x / out[i].w;
      projected[2 * i + 1] = out[i].y / out[i].w;
      // The division is done in double, but w itself carries only float precision. Vertex 612 has
      // z = 306 and w near 1.612, which gives about 0.620.
      inverseW[i] = 1.0 / double(out[i].w);
    }
    benchmark::DoNotOptimize(projected.data());
    benchmark::DoNotOptimize(inverseW.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kVertexCount));
}

void BM_ProjectVectors_glm(benchmark::State& state) {
  const Matrix4x4 source = benchMatrix();
  const glm::mat4 m = glm::make_mat4(&source.m[0][0]);
  std::vector<glm::vec4> in(kVertexCount);
  const std::vector<Vector4> vertices = benchVertices();
  for (std::size_t i = 0; i < kVertexCount; ++i) in[i] = {vertices[i].x, vertices[i].y, vertices[i].z, vertices[i].w};
  std::vector<float> projected(2 * kVertexCount);
  std::vector<double> inverseW(kVertexCount);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kVertexCount; ++i) {
      // The transformed vertex lives only in this local, so the peer writes no intermediate array.
      const glm::vec4 r = m * in[i];
      projected[2 * i] = r.x / r.w;
      projected[2 * i + 1] = r.y / r.w;
      inverseW[i] = 1.0 / double(r.w);
    }
    // Both result arrays have to escape; otherwise the work for the one left out could be removed.
    benchmark::DoNotOptimize(projected.data());
    benchmark::DoNotOptimize(inverseW.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kVertexCount));
}

// ---- the natives over Vector.<Number> ----

events_support::PlayerEventsRuntime& benchGeometryRuntime() {
  // Built on the first call and shared by both native benchmarks, so its start-up falls outside
  // their timed loops.
  static events_support::PlayerEventsRuntime runtime;
  return runtime;
}

// Makes a vector of the given length and passes it through kept. With vertices set, it writes
// three elements for each of the kVertexCount vertices without looking at length, so such a caller
// must ask for 3 * kVertexCount.
zemplar::DoubleVectorObject* benchNumbers(events_support::PlayerEventsRuntime& rt, vm_test::KeptObjects& kept,
                                          std::size_t length, bool vertices) {
  auto* c = static_cast<zemplar::DoubleVectorClass*>(
      rt.toplevel->coreClass(zemplar::Toplevel::CoreClass::VectorDouble));
  zemplar::DoubleVectorObject* v = kept.keep(c->newVector(std::uint32_t(length)));
  if (vertices) {
    const std::vector<Vector4> source = benchVertices();
    for (std::size_t i = 0; i < kVertexCount; ++i) {
      // Packs triples and leaves out w, which is 1 in the source: vertex 2 goes to elements 6, 7
      // and 8.
      v->setElementAt(std::uint32_t(3 * i), source[i].x);
      v->setElementAt(std::uint32_t(3 * i + 1), source[i].y);
      v->setElementAt(std::uint32_t(3 * i + 2), source[i].z);
    }
  }
  return v;
}

// Wraps the same matrix the raw benchmarks use, so the difference between the two rates reflects
// the native path rather than other numbers.
zemplar::Matrix3DObject* benchMatrix3D(events_support::PlayerEventsRuntime& rt, vm_test::KeptObjects& kept) {
  return kept.keep(zemplar::Matrix3DClass::newMatrix3D(rt.toplevel, benchMatrix()));
}

void BM_TransformVectorsNative_ours(benchmark::State& state) {
  events_support::PlayerEventsRuntime& rt = benchGeometryRuntime();
  // Declared ahead of the objects that pass through it and alive until the function returns, so it
  // spans the whole timed loop.
  vm_test::KeptObjects kept(rt.gc);
  zemplar::Matrix3DObject* m = benchMatrix3D(rt, kept);
  zemplar::DoubleVectorObject* vin = benchNumbers(rt, kept, 3 * kVertexCount, true);
  // Handed over at its full 300000 elements and reused by each iteration.
  zemplar::DoubleVectorObject* vout = benchNumbers(rt, kept, 3 * kVertexCount, false);
  for (auto _ : state) {
    m->transformVectors(vin, vout);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kVertexCount));
}

void BM_ProjectVectorsNative_ours(benchmark::State& state) {
  events_support::PlayerEventsRuntime& rt = benchGeometryRuntime();
  vm_test::KeptObjects kept(rt.gc);
  zemplar::Matrix3DObject* m = benchMatrix3D(rt, kept);
  zemplar::DoubleVectorObject* verts = benchNumbers(rt, kept, 3 * kVertexCount, true);
  // Two elements per vertex here, against three in verts and uvts.
  zemplar::DoubleVectorObject* projected = benchNumbers(rt, kept, 2 * kVertexCount, false);
  zemplar::DoubleVectorObject* uvts = benchNumbers(rt, kept, 3 * kVertexCount, false);
  // Looked up once, outside the timing. The cast is unchecked, so the class id must stay the one
  // that belongs to Utils3DClass.
  auto* utils = static_cast<zemplar::Utils3DClass*>(rt.toplevel->playerClass(zemplar::Utils3DClass::kPlayerClassId));
  for (auto _ : state) {
    utils->projectVectors(m, verts, projected, uvts);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kVertexCount));
}

}  // namespace

// The names put the peers under a common prefix, so a filter such as BM_TransformVectors/ selects
// ours and glm but leaves out the Native baseline.
BENCHMARK(BM_TransformVectors_ours)->Name("BM_TransformVectors/ours");
BENCHMARK(BM_TransformVectors_glm)->Name("BM_TransformVectors/glm");
BENCHMARK(BM_ProjectVectors_ours)->Name("BM_ProjectVectors/ours");
BENCHMARK(BM_ProjectVectors_glm)->Name("BM_ProjectVectors/glm");
BENCHMARK(BM_TransformVectorsNative_ours)->Name("BM_TransformVectorsNative/ours");
BENCHMARK(BM_ProjectVectorsNative_ours)->Name("BM_ProjectVectorsNative/ours");
