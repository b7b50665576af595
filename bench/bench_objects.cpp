// Script objects: BM_GetSlot reads a declared slot of an object through its
// traits' slot layout (getSlotAtom, an int slot and a String slot of the
// builtin global object); BM_GetDynamic reads a dynamic property of a plain
// Object by interned name (an own property among 16, and one found on the
// prototype); BM_CallMethod calls a native method through its method
// environment with atoms (String.substring(1, 3): argument checks, the
// unboxing thunk and the boxed result), and as compiled code calls a compiled
// method `twice(a:int):int` of a class it made: BM_CallMethod/by_index through
// the call-by-index routine (the method table entry, the typed invocation of
// the compiled callee), BM_CallMethod/by_name through the call-by-name routine
// (multiname decoded, binding looked up in the receiver's type, which
// overrides the method) and BM_CallMethod/by_index_direct the plain machine
// call compiled code makes to a compiled callee it knows by index (its
// environment from the method table, then the function itself);
// BM_GetPropByName and BM_SetPropByName
// read and write a dynamic property of a plain Object among 16 the way
// compiled code does when it cannot bind the name: by the multiname index of
// its pool (decoded on every call, the binding looked up in the receiver's
// type, then the dynamic table) and by a run-time String name (interned
// first). All in ns per operation, our own baseline for later changes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_runtime.h"
#include "tools/abcwriter/abc_emitter.h"
#include "tools/abcwriter/sha1.h"
#include "vm/core/abc_env.h"
#include "vm/core/builtin_loader.h"
#include "vm/core/class_closure.h"
#include "vm/core/domain.h"
#include "vm/core/domain_env.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/script_buffer.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/core/traits_bindings.h"
#include "vm/core/vtable.h"
#include "vm/runtime/AotRuntime.h"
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

// The compiled function of Base.twice and of Sub's override, with the call
// entry of their machine signature.
std::int32_t baseTwice(MethodEnv*, ScriptObject*, std::int32_t a) { return 2 * a; }
std::int32_t subTwice(MethodEnv*, ScriptObject*, std::int32_t a) { return 3 * a; }
using TwiceFunction = std::int32_t (*)(MethodEnv*, ScriptObject*, std::int32_t);
std::uint64_t twiceEntry(CodeAddress f, MethodEnv* env, const ArgSlot* list) {
  return slotFromInt32(reinterpret_cast<TwiceFunction>(f)(env, slotToPointer<ScriptObject>(list[0]), slotToInt32(list[1])));
}
void noCode() {}
std::uint64_t noCodeEntry(CodeAddress, MethodEnv*, const ArgSlot*) { return atom::kUndefined; }

// A block "compiled into the executable": class Base { function twice(a:int):int }
// and class Sub extends Base { override function twice(a:int):int }, created by
// its script's environment as the script initialiser would; an instance of Sub.
struct CompiledCalls {
  static constexpr std::uint32_t kBaseTwice = 3, kSubTwice = 6;
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> stub;  // names the record: version 0, the digest
  std::vector<CompiledMethodEntry> methods;
  std::vector<Traits*> scriptTraits{1}, activationTraits;
  std::vector<CompiledMethodEntry> initializers;
  CompiledAbcInfo info{};
  void* kept[4] = {};
  std::unique_ptr<Vxgc::GCRoot> root;
  ScriptEnv* script = nullptr;
  ScriptObject* object = nullptr;
  std::uint32_t twiceName = 0;

  CompiledCalls() {
    DudCore* core = runtime().core;
    Toplevel* toplevel = runtime().builtinToplevel();
    const abc::Ns pub{abc::NsKind::Package, ""};
    abc::AbcFile file;
    auto method = [&](const char* name, bool typed) {
      abc::MethodInfo m;
      m.name = name;
      if (typed) {
        m.returnType = abc::qname(pub, "int");
        m.paramTypes.push_back(abc::qname(pub, "int"));
      }
      file.methods.push_back(m);
    };
    auto addClass = [&](const char* name, const char* super, std::uint32_t first) {
      abc::Instance i;
      i.name = abc::qname(pub, name);
      i.super = abc::qname(pub, super);
      i.flags = abc::kClassSealed;
      i.iinit = first;
      abc::Trait twice;
      twice.name = abc::qname(pub, "twice");
      twice.kind = abc::TraitKind::Method;
      twice.index = first + 2;
      if (std::string(super) != "Object") twice.attrs = abc::kTraitOverride;
      i.traits.push_back(twice);
      abc::Class c;
      c.cinit = first + 1;
      file.instances.push_back(i);
      file.classes.push_back(c);
    };
    method("", false);  // the script's initialiser
    method("Base", false), method("Base$cinit", false), method("twice", true);
    method("Sub", false), method("Sub$cinit", false), method("twice", true);
    addClass("Base", "Object", 1);
    addClass("Sub", "Base", 4);
    abc::Script script0;
    for (std::uint32_t c = 0; c < 2; ++c) {
      abc::Trait def;
      def.name = file.instances[c].name;
      def.kind = abc::TraitKind::Class;
      def.index = c;
      script0.traits.push_back(def);
    }
    file.scripts = {script0};
    bytes = abc::emitAbc(file).bytes;
    methods.assign(file.methods.size(), {reinterpret_cast<CodeAddress>(&noCode), &noCodeEntry});
    methods[kBaseTwice] = {reinterpret_cast<CodeAddress>(&baseTwice), &twiceEntry};
    methods[kSubTwice] = {reinterpret_cast<CodeAddress>(&subTwice), &twiceEntry};
    activationTraits.resize(methods.size());
    initializers.resize(methods.size());
    const abc::Sha1Digest digest = abc::sha1(bytes);
    std::copy(digest.begin(), digest.end(), info.digest);
    info.abcData = bytes.data();
    info.abcLength = bytes.size();
    info.compiledMethods = methods.data();
    info.compiledMethodCount = methods.size();
    info.scriptTraits = scriptTraits.data();
    info.scriptCount = 1;
    info.activationTraits = activationTraits.data();
    info.activationInitializers = initializers.data();
    info.activationInitializerCount = initializers.size();

    // Loaded through its 24-byte stub into a child of the builtin domain.
    Vxgc::GC* gc = core->getGC();
    root = std::make_unique<Vxgc::GCRoot>(gc, kept, sizeof kept);
    stub.assign(4, 0);
    stub.insert(stub.end(), info.digest, info.digest + 20);
    const CompiledAbcInfo* records[] = {&info};
    setLoadableRecords(core, records, 1);
    auto* code = new (gc, 0) ConstDataScriptBufferImpl(stub.data(), stub.size());
    auto* domain = new (gc) Domain(core, core->abc().builtinDomain);
    PoolObject* pool = loadAbcBlock(core, code, nullptr, domain, nullptr, core->currentApi());
    setLoadableRecords(core, nullptr, 0);
    auto* domainEnv = new (gc) DomainEnv(core, domain, toplevel->abcEnv()->domainEnv());
    script = core->prepareAbcScripts(pool, domainEnv, toplevel, nullptr);
    kept[0] = script;
    ScriptObject* global = script->initGlobal();
    kept[1] = global;

    ClassClosure* objectClass = toplevel->objectClass();
    Traits* scriptType = global->traits();
    Traits* objectType = objectClass->vtable()->traits();
    Traits* cells[4] = {};
    Traits** const baseScope[2] = {&scriptType, &objectType};
    const Atom baseValues[2] = {global->toAtom(), objectClass->toAtom()};
    ClassClosure* base = aotNewClass(script, &cells[0], &cells[1], baseScope, 2, 0, baseValues, objectClass, 0);
    kept[2] = base;
    Traits* baseType = base->vtable()->traits();
    Traits** const subScope[3] = {&scriptType, &objectType, &baseType};
    const Atom subValues[3] = {global->toAtom(), objectClass->toAtom(), base->toAtom()};
    ClassClosure* sub = aotNewClass(script, &cells[2], &cells[3], subScope, 3, 0, subValues, base, 1);
    const ArgSlot receiverPosition[1] = {0};
    object = aotUnboxObj(script, aotConstructObj(script, sub, AotArgDescriptor(AotArgType::Object) << 28, receiverPosition));
    kept[3] = object;
    object->incrementRef();
    for (std::uint32_t i = 1; i < pool->cpool_mn_offsets.length() && twiceName == 0; ++i) {
      Multiname m;
      pool->parseMultinameIndex(i, m);
      if (m.getName() != nullptr && m.getName()->equalsLatin1("twice")) twiceName = i;
    }
  }
};

CompiledCalls& compiledCalls() {
  static CompiledCalls calls;
  return calls;
}

// (receiver: Object, a: int)
constexpr AotArgDescriptor kTwiceArgs = AotArgDescriptor(AotArgType::Object) << 28 | AotArgDescriptor(AotArgType::Int) << 24;

void BM_CallMethodByIndex(benchmark::State& state) {
  bench::BenchEntry entry;
  CompiledCalls& calls = compiledCalls();
  const ArgSlot words[2] = {slotFromPointer(calls.object), slotFromInt32(7)};
  for (auto _ : state)
    benchmark::DoNotOptimize(aotCallMethodToInt(calls.script, CompiledCalls::kBaseTwice, kTwiceArgs, words));
  state.SetItemsProcessed(state.iterations());
  state.counters["ns/op"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CallMethodByIndex)->Name("BM_CallMethod/by_index");

void BM_CallMethodByName(benchmark::State& state) {
  bench::BenchEntry entry;
  CompiledCalls& calls = compiledCalls();
  const ArgSlot words[2] = {slotFromPointer(calls.object), slotFromInt32(7)};
  for (auto _ : state)
    benchmark::DoNotOptimize(aotCallPropObjToInt(calls.script, calls.twiceName, calls.object, kTwiceArgs, words));
  state.SetItemsProcessed(state.iterations());
  state.counters["ns/op"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CallMethodByName)->Name("BM_CallMethod/by_name");

void BM_CallMethodByIndexDirect(benchmark::State& state) {
  bench::BenchEntry entry;
  CompiledCalls& calls = compiledCalls();
  for (auto _ : state) {
    MethodEnv* callee = aotMethodEnvByIndex(calls.script, CompiledCalls::kBaseTwice);
    benchmark::DoNotOptimize(baseTwice(callee, calls.object, 7));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["ns/op"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CallMethodByIndexDirect)->Name("BM_CallMethod/by_index_direct");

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
