// Script objects: BM_GetSlot reads a declared slot of an object through its
// traits' slot layout (getSlotAtom, an int slot and a String slot of the
// builtin global object); BM_GetDynamic reads a dynamic property of a plain
// Object by interned name (an own property among 16, and one found on the
// prototype); BM_CallMethod calls a native method through its method
// environment with atoms (String.substring(1, 3): argument checks, the
// unboxing thunk and the boxed result); BM_GetPropByName and BM_SetPropByName
// read and write a dynamic property of a plain Object among 16 the way
// compiled code does when it cannot bind the name: by the multiname index of
// its pool (decoded on every call, the binding looked up in the receiver's
// type, then the dynamic table) and by a run-time String name (interned
// first). All in ns per operation, our own baseline for later changes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_runtime.h"
#include "vm/builtins/string.h"
#include "vm/core/class_closure.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/script_object.h"
#include "vm/core/traits_bindings.h"
#include "vm/core/vtable.h"
#include "vm/runtime/property_access.h"
#include "vm/runtime/runtime_names.h"

namespace {

using namespace zemplar;
using bench::runtime;

// A counted object that stays alive for the benchmark.
ScriptObject* makeObject(Traits* traits, ScriptObject* proto) {
  DudCore* core = runtime().core;
  auto* toplevel = new (core->getGC()) Toplevel(core);
  traits->resolveSignatures(toplevel);
  VTable* vtable = core->createVTable(traits, nullptr, toplevel);
  vtable->link(nullptr);
  auto* o = new (core->getGC(), Vxgc::kAllocZeroed | Vxgc::kAllocScanned, traits->extraSize()) ScriptObject(vtable, proto);
  o->incrementRef();
  return o;
}

void BM_GetSlot(benchmark::State& state) {
  Vxgc::EnterFrame frame;
  Vxgc::GCAutoEnter enter(runtime().gc);
  DudCore* core = runtime().core;
  PoolObject* pool = core->abc().builtinPool;
  Traits* global = pool->scripts.get(pool->scripts.length() - 1);
  ScriptObject* o = makeObject(global, nullptr);
  TraitsBindings* b = global->getTraitsBindings();
  const auto slot = [&](const char* name) {
    return binding::index(b->lookupBindingByName(core->internStringLatin1(name)));
  };
  const std::uint32_t flags = slot("INCLUDE_TRAITS");
  const std::uint32_t text = slot("AS3");
  o->setSlotAtom(flags, core->intToAtom(256));
  for (auto _ : state) {
    benchmark::DoNotOptimize(o->getSlotAtom(flags));
    benchmark::DoNotOptimize(o->getSlotAtom(text));
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["ns/op"] = benchmark::Counter(double(state.iterations()) * 2,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GetSlot);

void BM_GetDynamic(benchmark::State& state) {
  Vxgc::EnterFrame frame;
  Vxgc::GCAutoEnter enter(runtime().gc);
  DudCore* core = runtime().core;
  Traits* object = core->builtinTraits(BuiltinType::Object);
  ScriptObject* proto = makeObject(object, nullptr);
  ScriptObject* o = makeObject(object, proto);
  std::vector<Atom> names;
  for (int i = 0; i < 16; ++i)
    names.push_back(core->internStringLatin1(("property" + std::to_string(i)).c_str())->toAtom());
  for (int i = 0; i < 16; ++i) o->setAtomProperty(names[i], core->intToAtom(i));
  const Atom inherited = core->internStringLatin1("inherited")->toAtom();
  proto->setAtomProperty(inherited, atom::kTrue);
  for (auto _ : state) {
    benchmark::DoNotOptimize(o->getAtomProperty(names[7]));
    benchmark::DoNotOptimize(o->getAtomProperty(inherited));
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["ns/op"] = benchmark::Counter(double(state.iterations()) * 2,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GetDynamic);

void BM_CallMethod(benchmark::State& state) {
  bench::BenchEntry entry;
  DudCore* core = runtime().core;
  Toplevel* toplevel = runtime().builtinToplevel();
  VTable* strings = toplevel->coreClass(Toplevel::CoreClass::String)->ivtable();
  const Binding b = strings->traits()->getTraitsBindings()->lookupBindingByName(core->internStringLatin1("substring"));
  MethodEnv* substring = strings->methodEnv(binding::index(b));
  String* receiver = core->internStringLatin1("hello, world");
  for (auto _ : state) {
    Atom argv[3] = {receiver->toAtom(), atom::fromInteger(1), atom::fromInteger(3)};
    benchmark::DoNotOptimize(substring->invokeAtoms(2, argv));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["ns/op"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CallMethod);

// What the by-name benchmarks share: a plain Object of the builtin toplevel
// with 16 dynamic properties, "length" among them, and the environment of a
// builtin method (whose pool names "length") as the calling method.
struct NamedAccess {
  DudCore* core = runtime().core;
  Toplevel* toplevel = runtime().builtinToplevel();
  MethodEnv* env = nullptr;
  ScriptObject* object = nullptr;
  std::uint32_t length = 0;  // the pool's public QName "length"
  String* lengthName = nullptr;

  NamedAccess() {
    VTable* strings = toplevel->coreClass(Toplevel::CoreClass::String)->ivtable();
    const Binding b = strings->traits()->getTraitsBindings()->lookupBindingByName(core->internStringLatin1("substring"));
    env = strings->methodEnv(binding::index(b));
    object = toplevel->objectClass()->createPlainInstance();
    object->incrementRef();
    for (int i = 0; i < 15; ++i)
      object->setAtomProperty(core->internStringLatin1(("property" + std::to_string(i)).c_str())->toAtom(),
                              core->intToAtom(i));
    lengthName = core->newStringLatin1("length");
    lengthName->incrementRef();
    object->setAtomProperty(core->internString(lengthName)->toAtom(), atom::fromInteger(16));
    PoolObject* pool = core->abc().builtinPool;
    for (std::uint32_t i = 1; i < pool->cpool_mn_offsets.length() && length == 0; ++i) {
      Multiname m;
      pool->parseMultinameIndex(i, m);
      if (m.isQName() && !m.isAttr() && m.getName() != nullptr && m.getName()->equalsLatin1("length") &&
          m.containsAnyPublicNamespace())
        length = i;
    }
  }
};

void BM_GetPropByName(benchmark::State& state) {
  bench::BenchEntry entry;
  NamedAccess a;
  for (auto _ : state) {
    benchmark::DoNotOptimize(aotGetPropObjToAtom(a.env, a.length, a.object));
    benchmark::DoNotOptimize(aotGetPropObjByStrToAtom(a.env, a.length, a.lengthName, a.object));
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["ns/op"] = benchmark::Counter(double(state.iterations()) * 2,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GetPropByName);

void BM_SetPropByName(benchmark::State& state) {
  bench::BenchEntry entry;
  NamedAccess a;
  std::int32_t i = 0;
  for (auto _ : state) {
    aotSetPropObjInt(a.env, a.length, a.object, i++ & 0xFFFF);
    aotSetPropObjByStrAtom(a.env, a.length, a.lengthName, a.object, atom::fromInteger(i & 0xFFFF));
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["ns/op"] = benchmark::Counter(double(state.iterations()) * 2,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SetPropByName);

}  // namespace
