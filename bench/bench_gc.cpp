// Memory manager benchmarks. BM_FixedMalloc compares the fixed-size malloc
// with the C library's on the same churn: a window of live allocations of 8 to
// 2048 bytes in which each step frees the oldest and allocates a new one.
// BM_SmallAlloc and BM_BinaryTrees compare the collector with glibc malloc
// and free and with the Boehm collector (libgc, a reference peer only);
// BM_IncrementalPause reports the longest marking increment on a 100 MB
// live heap, in the thread's CPU time (what the increment costs the program,
// whatever else the machine runs) and in wall time. The heap runs its default configuration, in which a sweep
// decommits the free pages that stayed free through the two sweeps before;
// VXGC_BENCH_KEEP_PAGES=1 turns decommitting off to show the collector
// without any of that cost.
#include <benchmark/benchmark.h>

#include <array>
#include <ctime>
#include <cstdlib>
#include <vector>

#include "gc/fixed_malloc.h"
#include "gc/gc_heap.h"
#include "gc/vmpi_clock.h"
#include "gc/vxgc.h"

// libgc (the Boehm collector). Its header includes <gc/gc.h>, which this
// project's include path resolves to our own collector, so the two entry
// points used are declared here.
extern "C" {
void GC_init(void);
void* GC_malloc(std::size_t bytes);
}

namespace {

constexpr std::size_t kWindow = 256;
constexpr std::size_t kSizes = 4096;

const std::array<std::uint32_t, kSizes>& requestSizes() {
  static const std::array<std::uint32_t, kSizes> sizes = [] {
    std::array<std::uint32_t, kSizes> table{};
    std::uint32_t seed = 12345;
    for (std::uint32_t& size : table) {
      seed = seed * 1664525 + 1013904223;
      size = 8 + (seed >> 8) % (2048 - 8 + 1);
    }
    return table;
  }();
  return sizes;
}

template <typename Alloc, typename Free>
void churn(benchmark::State& state, Alloc alloc, Free release) {
  const auto& sizes = requestSizes();
  std::array<void*, kWindow> live{};
  for (std::size_t i = 0; i < kWindow; ++i) live[i] = alloc(sizes[i]);
  std::size_t step = 0;
  for (auto _ : state) {
    const std::size_t slot = step % kWindow;
    release(live[slot]);
    void* item = alloc(sizes[step % kSizes]);
    static_cast<char*>(item)[0] = 1;
    live[slot] = item;
    benchmark::DoNotOptimize(item);
    ++step;
  }
  for (void* item : live) release(item);
  state.SetItemsProcessed(state.iterations());
}

Vxgc::GCHeap* pageHeap() {
  static Vxgc::GCHeap* instance = [] {
    Vxgc::GCHeapConfig config;
    Vxgc::GCHeap::defaultConfig(config);
    if (std::getenv("VXGC_BENCH_KEEP_PAGES") != nullptr) config.decommitFreePages = false;
    Vxgc::GCHeap::init(config);
    return Vxgc::GCHeap::getInstance();
  }();
  return instance;
}

Vxgc::FixedMalloc& fixedMalloc() { return pageHeap()->getFixedMalloc(); }

void fixedMallocOurs(benchmark::State& state) {
  Vxgc::FixedMalloc& malloc = fixedMalloc();
  churn(state, [&malloc](std::size_t size) { return malloc.alloc(size); },
        [&malloc](void* item) { malloc.free(item); });
}

void fixedMallocGlibc(benchmark::State& state) {
  churn(state, [](std::size_t size) { return std::malloc(size); }, [](void* item) { std::free(item); });
}

// ---- small objects: 8 to 256 bytes, all garbage at once ----

constexpr std::size_t kSmallSizes = 1024;

const std::array<std::uint32_t, kSmallSizes>& smallSizes() {
  static const std::array<std::uint32_t, kSmallSizes> sizes = [] {
    std::array<std::uint32_t, kSmallSizes> table{};
    std::uint32_t seed = 777;
    for (std::uint32_t& size : table) {
      seed = seed * 1664525 + 1013904223;
      size = 8 + (seed >> 8) % (256 - 8 + 1);
    }
    return table;
  }();
  return sizes;
}

void initBoehm() {
  static const bool done = [] {
    GC_init();
    return true;
  }();
  (void)done;
}

void smallAllocOurs(benchmark::State& state) {
  Vxgc::GC* gc = new Vxgc::GC(pageHeap(), Vxgc::CollectorMode::kIncremental);
  {
    Vxgc::GCAutoEnter enter(gc);
    const auto& sizes = smallSizes();
    std::size_t step = 0;
    for (auto _ : state) {
      void* item = gc->alloc(sizes[step++ % kSmallSizes], Vxgc::kAllocZeroed | Vxgc::kAllocScanned);
      benchmark::DoNotOptimize(item);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["collections"] = double(gc->getSweeps());
  }
  delete gc;
}

void smallAllocMalloc(benchmark::State& state) {
  const auto& sizes = smallSizes();
  std::size_t step = 0;
  for (auto _ : state) {
    void* item = std::calloc(1, sizes[step++ % kSmallSizes]);
    benchmark::DoNotOptimize(item);
    std::free(item);
  }
  state.SetItemsProcessed(state.iterations());
}

void smallAllocBoehm(benchmark::State& state) {
  initBoehm();
  const auto& sizes = smallSizes();
  std::size_t step = 0;
  for (auto _ : state) {
    void* item = GC_malloc(sizes[step++ % kSmallSizes]);
    benchmark::DoNotOptimize(item);
  }
  state.SetItemsProcessed(state.iterations());
}

// ---- binary trees ----
// The usual allocation benchmark: a stretch tree, a long-lived tree, and
// many short-lived trees of growing depth, each walked once.

constexpr int kMinDepth = 4;

struct OurNode : Vxgc::GCObject {
  OurNode(OurNode* l, OurNode* r) : left(l), right(r) {}
  Vxgc::WriteBarrier<OurNode> left;
  Vxgc::WriteBarrier<OurNode> right;
};

OurNode* buildOurs(Vxgc::GC* gc, int depth) {
  if (depth == 0) return new (gc) OurNode(nullptr, nullptr);
  OurNode* left = buildOurs(gc, depth - 1);
  OurNode* right = buildOurs(gc, depth - 1);
  return new (gc) OurNode(left, right);
}

template <typename Node>
long checkTree(const Node* node) {
  if (node->left == nullptr) return 1;
  return 1 + checkTree<Node>(node->left) + checkTree<Node>(node->right);
}

struct PlainNode {
  PlainNode* left;
  PlainNode* right;
};

PlainNode* buildMalloc(int depth) {
  auto* node = new PlainNode{nullptr, nullptr};
  if (depth > 0) {
    node->left = buildMalloc(depth - 1);
    node->right = buildMalloc(depth - 1);
  }
  return node;
}

void freeMalloc(PlainNode* node) {
  if (node->left != nullptr) {
    freeMalloc(node->left);
    freeMalloc(node->right);
  }
  delete node;
}

PlainNode* buildBoehm(int depth) {
  auto* node = static_cast<PlainNode*>(GC_malloc(sizeof(PlainNode)));
  if (depth > 0) {
    node->left = buildBoehm(depth - 1);
    node->right = buildBoehm(depth - 1);
  }
  return node;
}

template <typename Build, typename Release>
long binaryTrees(int maxDepth, Build build, Release release) {
  long checks = 0;
  auto* stretch = build(maxDepth + 1);
  checks += checkTree(stretch);
  release(stretch);
  auto* longLived = build(maxDepth);
  for (int depth = kMinDepth; depth <= maxDepth; depth += 2) {
    const int iterations = 1 << (maxDepth - depth + kMinDepth);
    for (int i = 0; i < iterations; ++i) {
      auto* tree = build(depth);
      checks += checkTree(tree);
      release(tree);
    }
  }
  checks += checkTree(longLived);
  release(longLived);
  return checks;
}

void binaryTreesOurs(benchmark::State& state) {
  Vxgc::GC* gc = new Vxgc::GC(pageHeap(), Vxgc::CollectorMode::kIncremental);
  {
    Vxgc::GCAutoEnter enter(gc);
    for (auto _ : state) {
      const long checks = binaryTrees(int(state.range(0)), [gc](int depth) { return buildOurs(gc, depth); },
                                      [](OurNode*) {});
      benchmark::DoNotOptimize(checks);
    }
    state.counters["collections"] = double(gc->getSweeps());
    state.counters["peak MB"] = double(gc->getPolicy().maxPagesInUse) * Vxgc::kBlockSize / 1048576.0;
  }
  delete gc;
}

void binaryTreesMalloc(benchmark::State& state) {
  for (auto _ : state) {
    const long checks = binaryTrees(int(state.range(0)), buildMalloc, freeMalloc);
    benchmark::DoNotOptimize(checks);
  }
}

void binaryTreesBoehm(benchmark::State& state) {
  initBoehm();
  for (auto _ : state) {
    const long checks = binaryTrees(int(state.range(0)), buildBoehm, [](PlainNode*) {});
    benchmark::DoNotOptimize(checks);
  }
}

// ---- incremental pause ----
// A live heap of about 100 MB: a root array of chains of 64-byte objects.
// Each benchmark iteration runs one whole collection in increments driven by
// allocation, and reports the longest increment.

double threadCpuMillis() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

struct LiveObject : Vxgc::GCObject {
  Vxgc::WriteBarrier<LiveObject> next;
  char payload[48];
};

void incrementalPause(benchmark::State& state) {
  constexpr std::size_t kLiveBytes = std::size_t(100) << 20;
  constexpr std::size_t kChains = 4096;
  Vxgc::GC* gc = new Vxgc::GC(pageHeap(), Vxgc::CollectorMode::kIncremental);
  {
    Vxgc::GCAutoEnter enter(gc);
    auto** chains = static_cast<LiveObject**>(gc->alloc(kChains * sizeof(LiveObject*), Vxgc::kAllocScanned | Vxgc::kAllocZeroed));
    Vxgc::GCRoot root(gc, &chains, sizeof chains);
    const std::size_t objects = kLiveBytes / sizeof(LiveObject);
    for (std::size_t i = 0; i < objects; ++i) {
      auto* object = new (gc) LiveObject;
      object->next = chains[i % kChains];
      Vxgc::GC::writeBarrierContainer(gc, chains, &chains[i % kChains], object);
    }
    gc->collect(true);  // ends the collections the build started
    double longest = 0;
    double longestCpu = 0;
    std::uint64_t increments = 0;
    const double ticksPerMs = double(vmpiGetPerformanceFrequency()) / 1000.0;
    const Vxgc::CollectionPolicy& policy = gc->getPolicy();
    for (auto _ : state) {
      const std::uint32_t sweeps = gc->getSweeps();
      const std::uint64_t before = policy.phaseCount[1];
      gc->startMarking();
      while (gc->getSweeps() == sweeps) {
        // Only an allocation that exhausts the budget does collection work:
        // an increment, or the final phase and the sweep (not an increment).
        if (policy.incrementBudgetLeft >= 64) {
          benchmark::DoNotOptimize(gc->alloc(64, Vxgc::kAllocScanned));
          continue;
        }
        const std::uint64_t incrementsBefore = policy.phaseCount[1];
        const double started = threadCpuMillis();
        benchmark::DoNotOptimize(gc->alloc(64, Vxgc::kAllocScanned));
        const double cpu = threadCpuMillis() - started;
        if (policy.phaseCount[1] != incrementsBefore && gc->getSweeps() == sweeps && cpu > longestCpu) longestCpu = cpu;
      }
      increments += policy.phaseCount[1] - before;
      const double pause = double(policy.maxPauseThisCollection[1]) / ticksPerMs;
      if (pause > longest) longest = pause;
    }
    state.counters["longest increment cpu ms"] = longestCpu;
    state.counters["longest increment wall ms"] = longest;
    state.counters["increments per collection"] = double(increments) / double(state.iterations());
    state.counters["live MB"] = double(kLiveBytes) / 1048576.0;
  }
  delete gc;
}

const bool registered = [] {
  benchmark::RegisterBenchmark("BM_FixedMalloc/ours", fixedMallocOurs);
  benchmark::RegisterBenchmark("BM_FixedMalloc/glibc", fixedMallocGlibc);
  benchmark::RegisterBenchmark("BM_SmallAlloc/ours", smallAllocOurs);
  benchmark::RegisterBenchmark("BM_SmallAlloc/malloc", smallAllocMalloc);
  benchmark::RegisterBenchmark("BM_SmallAlloc/boehm", smallAllocBoehm);
  benchmark::RegisterBenchmark("BM_BinaryTrees/ours", binaryTreesOurs)->Arg(16)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_BinaryTrees/malloc", binaryTreesMalloc)->Arg(16)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_BinaryTrees/boehm", binaryTreesBoehm)->Arg(16)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_IncrementalPause", incrementalPause)->Iterations(3)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
