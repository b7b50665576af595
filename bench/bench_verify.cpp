// bench_verify: the verifier over a generated block of thousands of method
// bodies (BM_Verify/ours), against a walk that only decodes every
// instruction of the same bodies (BM_Verify/decode_only), the floor any
// verifier pays. Bytes processed are bytes of byte code.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/bench_runtime.h"
#include "bench/verify_block.h"
#include "tools/abcwriter/sha1.h"
#include "vm/core/NativeTables.h"
#include "vm/core/builtin_loader.h"
#include "vm/core/code_writer.h"
#include "vm/core/domain.h"
#include "vm/core/method_info.h"
#include "vm/core/opcode_table.h"
#include "vm/core/script_buffer.h"
#include "vm/core/traits.h"
#include "vm/core/verifier.h"

namespace {

using namespace zemplar;

constexpr std::uint32_t kMethods = 4000;

// The record points into the block's bytes, so the block has to live as long as the record is
// used.
struct Loaded {
  bench::VerifyBlock block;
  CompiledAbcInfo record{};
  PoolObject* pool = nullptr;
  Toplevel* toplevel = nullptr;
  std::unique_ptr<Vxgc::GCRoot> root;
};

// Loads the generated block once, for both benchmarks; each calls this before its loop, so loading
// is not timed.
Loaded& loaded() {
  static Loaded l = [] {
    Loaded x;
    x.block = bench::makeVerifyBlock(kMethods, 3);
    bench::Runtime& rt = bench::runtime();
    x.toplevel = rt.builtinToplevel();
    Vxgc::EnterFrame frame;
    Vxgc::GCAutoEnter enter(rt.gc);
    const abc::Sha1Digest digest = abc::sha1(x.block.bytes);
    std::memcpy(x.record.digest, digest.data(), digest.size());
    x.record.abcData = x.block.bytes.data();
    x.record.abcLength = x.block.bytes.size();
    const CompiledAbcInfo* records[] = {&x.record};
    // The records are registered only around the load: both this array and the record it points to
    // are locals of the lambda, so the list is cleared before they go.
    setLoadableRecords(rt.core, records, 1);
    std::uint8_t stub[24] = {};
    // The stub is four zero bytes and the 20-byte SHA-1 digest, the same digest the record
    // carries. The byte code itself is reached through the record, not the stub.
    std::memcpy(stub + 4, digest.data(), digest.size());
    auto* code = new (rt.gc, 0) ConstDataScriptBufferImpl(stub, sizeof stub);
    auto* domain = new (rt.gc) Domain(rt.core, rt.core->abc().builtinDomain);
    x.pool = loadAbcBlock(rt.core, code, nullptr, domain, nullptr, rt.core->currentApi());
    setLoadableRecords(rt.core, nullptr, 0);
    return x;
  }();
  return l;
}

void BM_VerifyOurs(benchmark::State& state) {
  Loaded& l = loaded();
  bench::BenchEntry entry;
  CodeWriter writer;
  for (auto _ : state) {
    for (std::uint32_t i = 0; i < l.pool->scripts.length(); ++i) {
      // Each pass verifies every script's init method afresh with a new Verifier, while one
      // CodeWriter serves them all.
      Verifier v(l.pool->scripts.get(i)->init(), l.toplevel, nullptr);
      v.verify(&writer);
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(l.block.codeBytes));
}
BENCHMARK(BM_VerifyOurs)->Name("BM_Verify/ours")->Unit(benchmark::kMillisecond);

void BM_DecodeOnly(benchmark::State& state) {
  Loaded& l = loaded();
  bench::BenchEntry entry;
  for (auto _ : state) {
    std::uint64_t count = 0;
    for (std::uint32_t i = 0; i < l.pool->scripts.length(); ++i) {
      MethodInfo* m = l.pool->scripts.get(i)->init();
      const std::uint8_t* p = l.pool->codeStart() + m->bodyPos();
      // Steps over four variable-length numbers before the code length; a set high bit means
      // another byte follows. This relies on a well-formed body, as there is no end check.
      for (int k = 0; k < 4; ++k) while (*p++ & 0x80) {}
      std::uint32_t length = 0;
      // Seven bits per byte, lowest first: 0x85 0x01 gives 5 + (1 << 7) = 133. Afterwards p stands
      // on the first instruction.
      for (int shift = 0;; shift += 7) {
        length |= std::uint32_t(*p & 0x7F) << shift;
        if ((*p++ & 0x80) == 0) break;
      }
      const std::uint8_t* end = p + length;
      InstructionOperands ops;
      while (p < end && readOperands(p, end, ops)) ++count;
    }
    // Using the count keeps the decoding loop from being optimised away.
    benchmark::DoNotOptimize(count);
  }
  // The same byte total as BM_VerifyOurs, so the two rates compare directly.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(l.block.codeBytes));
}
BENCHMARK(BM_DecodeOnly)->Name("BM_Verify/decode_only")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
