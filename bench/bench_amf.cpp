// bench_amf: AMF3 through a byte array (our own baseline; Debian has no C or
// C++ AMF library to compare with). The graph: an Array of 10,000 Objects,
// each with an integer, a Number, a string from a small set (so string
// references occur), a small Array of integers and a reference to another
// object of the graph (so object references occur). BM_Amf3Encode writes the
// whole graph with writeObject into an emptied byte array; BM_Amf3Decode reads
// it back with readObject from the encoded bytes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "api/net/byte_array_object.h"
#include "tests/support/player_events_runtime.h"
#include "tests/vm/core/core_test_support.h"
#include "vm/core/array_object.h"
#include "vm/core/string.h"

namespace {

using events_support::PlayerEventsRuntime;
using namespace zemplar;

constexpr std::uint32_t kObjects = 10000;

PlayerEventsRuntime& benchRuntime() {
  static PlayerEventsRuntime runtime;
  return runtime;
}

ByteArrayObject* newByteArray(PlayerEventsRuntime& rt, vm_test::KeptObjects& kept) {
  ScriptObject* made = rt.toplevel->constructWithFormat<"">(rt.toplevel->playerClass(ByteArrayObject::kPlayerClassId));
  return kept.keep(static_cast<ByteArrayObject*>(made));
}

// The graph, kept for the process.
ArrayObject* sampleGraph(PlayerEventsRuntime& rt, vm_test::KeptObjects& kept) {
  PlayerToplevel* top = rt.toplevel;
  DudCore* core = rt.core;
  ArrayObject* root = kept.keep(top->newArray(kObjects));
  String* names[] = {core->internConstantString("id"), core->internConstantString("value"),
                     core->internConstantString("label"), core->internConstantString("tags"),
                     core->internConstantString("link")};
  static const char* const kLabels[] = {"alpha", "beta", "gamma", "delta", "stage", "frame", "movie", "sprite"};
  std::vector<Atom> objects;
  std::uint32_t state = 12345;
  for (std::uint32_t i = 0; i < kObjects; ++i) {
    ScriptObject* o = top->constructWithFormat<"">(top->objectClass());
    const Atom a = o->toAtom();
    static_cast<void>(root->push(&a, 1));
    objects.push_back(a);
    state = state * 1103515245u + 12345u;
    top->setPublicProperty(a, names[0], core->intToAtom(std::int32_t(i)));
    top->setPublicProperty(a, names[1], core->doubleToAtom(double(state % 100000) / 7.0));
    top->setPublicProperty(a, names[2], core->internConstantString(kLabels[(state >> 16) % 8])->toAtom());
    ArrayObject* tags = top->newArray(2);
    const Atom tagValues[2] = {core->intToAtom(std::int32_t(state % 300)), core->intToAtom(std::int32_t(i % 17))};
    static_cast<void>(tags->push(tagValues, 2));
    top->setPublicProperty(a, names[3], tags->toAtom());
  }
  for (std::uint32_t i = 0; i < kObjects; ++i) {
    state = state * 1103515245u + 12345u;
    top->setPublicProperty(objects[i], names[4], objects[(state >> 8) % kObjects]);
  }
  return root;
}

struct Sample {
  Sample() : kept(benchRuntime().gc), graph(sampleGraph(benchRuntime(), kept)) {}
  vm_test::KeptObjects kept;
  ArrayObject* graph;
};

Sample& sample() {
  static Sample s;
  return s;
}

void BM_Amf3Encode(benchmark::State& state) {
  PlayerEventsRuntime& rt = benchRuntime();
  Sample& s = sample();
  vm_test::KeptObjects kept(rt.gc);
  ByteArrayObject* out = newByteArray(rt, kept);
  for (auto _ : state) {
    out->file().setLength(0);
    writeObject(out->file(), s.graph->toAtom());
    benchmark::DoNotOptimize(out->get_length());
  }
  state.counters["bytes"] = double(out->get_length());
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kObjects);
}

void BM_Amf3Decode(benchmark::State& state) {
  PlayerEventsRuntime& rt = benchRuntime();
  Sample& s = sample();
  vm_test::KeptObjects kept(rt.gc);
  ByteArrayObject* bytes = newByteArray(rt, kept);
  writeObject(bytes->file(), s.graph->toAtom());
  for (auto _ : state) {
    bytes->set_position(0);
    benchmark::DoNotOptimize(readObject(bytes->file()));
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kObjects);
}

BENCHMARK(BM_Amf3Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Amf3Decode)->Unit(benchmark::kMillisecond);

}  // namespace
