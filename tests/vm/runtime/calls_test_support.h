// tests/vm/runtime/calls_test_support.h: a block of three classes made the
// way compiled code makes them, for the tests of calls, construction and
// creation. The block is written with the ABC writer; its script's
// environment creates the classes with aotNewClass, as a script initialiser
// would, and serves as the calling code.
//
//   class Base { var v:*; function twice(a:int):int;          (compiled: 2a)
//                function join(a:int, b:String = "d", ...rest):String;  (compiled)
//                function half(a:Number):Number;               (compiled: a/2)
//                static function count():int; }                (compiled)
//   class Sub extends Base { override function twice(a:int):int;  (compiled: 3a)
//                            function extra():*; }
//   class Gen { u():uint; flag():Boolean; big():int; nothing():void;
//               pair(a:int, b:int):int; many(...rest):int     (no code: test thunks)
//               vectors(a:Vector.<Base>, b:Vector.<Sub>, c:Vector.<Object>,
//                       d:Vector.<int>):int                   (no code: the argument count)
//               static var toString, toUpperCase }
//   function nested():*  (a nested function ignoring extra arguments, compiled:
//                        its innermost scope value)
// The block is content of the core's current API (void among its types).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/vm/core/object_model_test_support.h"
#include "tests/vm/core/toplevel_test_support.h"
#include "vm/core/abc_env.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/domain_env.h"
#include "vm/core/method_env.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/pool_object.h"
#include "vm/core/scope_chain.h"
#include "vm/core/string.h"
#include "vm/core/traits_bindings.h"
#include "vm/core/vtable.h"
#include "vm/runtime/AotRuntime.h"

namespace calls_test {

using namespace zemplar;

// ---- what the compiled functions and test thunks saw ----
struct Seen {
  ScriptObject* receiver = nullptr;
  std::vector<ArgSlot> list;        // the compiled argument list after the receiver
  std::int32_t argc = -1;           // a thunk's argument count
  char* scratchTopInCall = nullptr; // the collector's scratch top inside the callee
  int cinitRuns = 0;
  bool throwInCall = false;         // the thunk of many() raises TypeError 1009
  Atom thisAtom = 0;                // the receiver of the nested function
};
inline Seen g_seen;

inline char* scratchTop(MethodEnv* env) { return env->core()->getGC()->getScratchTop(); }

// ---- compiled functions and their call entries ----
inline std::int32_t baseTwice(MethodEnv*, ScriptObject* self, std::int32_t a) {
  g_seen.receiver = self;
  return 2 * a;
}
inline std::int32_t subTwice(MethodEnv*, ScriptObject* self, std::int32_t a) {
  g_seen.receiver = self;
  return 3 * a;
}
inline std::uint64_t entryObjIntToInt(CodeAddress f, MethodEnv* env, const ArgSlot* list) {
  using Fn = std::int32_t (*)(MethodEnv*, ScriptObject*, std::int32_t);
  return slotFromInt32(reinterpret_cast<Fn>(f)(env, slotToPointer<ScriptObject>(list[0]), slotToInt32(list[1])));
}

inline String* baseJoin(MethodEnv* env, ScriptObject* self, std::int32_t a, String* b, ArrayObject* rest) {
  g_seen.receiver = self;
  g_seen.scratchTopInCall = scratchTop(env);
  g_seen.list = {slotFromInt32(a), slotFromPointer(b), slotFromPointer(rest)};
  return env->core()->newStringLatin1((std::to_string(a) + vm_test::text(b) + std::to_string(rest->getLength())).c_str());
}
inline std::uint64_t entryJoin(CodeAddress f, MethodEnv* env, const ArgSlot* list) {
  using Fn = String* (*)(MethodEnv*, ScriptObject*, std::int32_t, String*, ArrayObject*);
  return slotFromPointer(reinterpret_cast<Fn>(f)(env, slotToPointer<ScriptObject>(list[0]), slotToInt32(list[1]),
                                                 slotToPointer<String>(list[2]), slotToPointer<ArrayObject>(list[3])));
}

inline double baseHalf(MethodEnv*, ScriptObject*, double a) { return a / 2; }
inline std::uint64_t entryHalf(CodeAddress f, MethodEnv* env, const ArgSlot* list) {
  using Fn = double (*)(MethodEnv*, ScriptObject*, double);
  return slotFromDouble(reinterpret_cast<Fn>(f)(env, slotToPointer<ScriptObject>(list[0]), slotToDouble(list[1])));
}

inline std::int32_t baseCount(MethodEnv*, ScriptObject*) { return g_seen.cinitRuns; }
inline std::uint64_t entryObjToInt(CodeAddress f, MethodEnv* env, const ArgSlot* list) {
  using Fn = std::int32_t (*)(MethodEnv*, ScriptObject*);
  return slotFromInt32(reinterpret_cast<Fn>(f)(env, slotToPointer<ScriptObject>(list[0])));
}

inline void baseCinit(MethodEnv*, ScriptObject*) { ++g_seen.cinitRuns; }
inline std::uint64_t entryObjToVoid(CodeAddress f, MethodEnv* env, const ArgSlot* list) {
  using Fn = void (*)(MethodEnv*, ScriptObject*);
  reinterpret_cast<Fn>(f)(env, slotToPointer<ScriptObject>(list[0]));
  return atom::kUndefined;
}

// The nested function answers the innermost value of its scope chain.
inline Atom nestedFunction(MethodEnv* env, Atom receiver) {
  g_seen.thisAtom = receiver;
  const ScopeChain* scope = env->scope();
  return scope->getScope(scope->size() - 1);
}
inline std::uint64_t entryAtomToAtom(CodeAddress f, MethodEnv* env, const ArgSlot* list) {
  using Fn = Atom (*)(MethodEnv*, Atom);
  return reinterpret_cast<Fn>(f)(env, Atom(list[0]));
}

template <typename Fn>
CompiledMethodEntry compiled(Fn* function, CompiledCallEntry entry) {
  return {reinterpret_cast<CodeAddress>(function), entry};
}

// ---- thunks of the methods without code (the generic path) ----
inline std::uint64_t thunkUintMax(MethodEnv*, std::int32_t argc, ArgSlot*) {
  g_seen.argc = argc;
  return slotFromUint32(0xFFFFFFFFu);
}
inline std::uint64_t thunkTrue(MethodEnv*, std::int32_t argc, ArgSlot*) {
  g_seen.argc = argc;
  return slotFromBool(true);
}
inline std::uint64_t thunkBigInt(MethodEnv*, std::int32_t argc, ArgSlot*) {
  g_seen.argc = argc;
  return slotFromInt32(1 << 28);
}
inline std::uint64_t thunkVoid(MethodEnv*, std::int32_t argc, ArgSlot*) {
  g_seen.argc = argc;
  return atom::kUndefined;
}
inline std::uint64_t thunkPair(MethodEnv*, std::int32_t argc, ArgSlot* args) {
  g_seen.argc = argc;
  return slotFromInt32(slotToInt32(args[1]) + slotToInt32(args[2]));
}
inline std::uint64_t thunkVectors(MethodEnv*, std::int32_t argc, ArgSlot*) { return slotFromInt32(argc); }
inline std::uint64_t thunkMany(MethodEnv* env, std::int32_t argc, ArgSlot*) {
  g_seen.argc = argc;
  g_seen.scratchTopInCall = scratchTop(env);
  if (g_seen.throwInCall) env->toplevel()->throwTypeError(1009);
  return slotFromInt32(argc);
}

// ---- descriptors ----
// A word descriptor of up to eight codes.
inline AotArgDescriptor word(std::initializer_list<AotArgType> codes) {
  AotArgDescriptor d = 0;
  int shift = 28;
  for (AotArgType c : codes) {
    d |= AotArgDescriptor(c) << shift;
    shift -= 4;
  }
  return d;
}
// A byte-string descriptor: the receiver's code, then `count` times `code`.
inline std::vector<std::uint8_t> wide(AotArgType receiver, AotArgType code, std::size_t count) {
  std::vector<std::uint8_t> nibbles{std::uint8_t(receiver)};
  nibbles.insert(nibbles.end(), count, std::uint8_t(code));
  nibbles.push_back(0);
  if (nibbles.size() % 2 != 0) nibbles.push_back(0);
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < nibbles.size(); i += 2) bytes.push_back(std::uint8_t(nibbles[i] << 4 | nibbles[i + 1]));
  return bytes;
}
inline ArgSlot objWord(ScriptObject* o) { return slotFromPointer(o); }

constexpr AotArgType kObj = AotArgType::Object;
constexpr AotArgType kInt = AotArgType::Int;
constexpr AotArgType kUint = AotArgType::Uint;
constexpr AotArgType kNum = AotArgType::Number;
constexpr AotArgType kStr = AotArgType::String;
constexpr AotArgType kAny = AotArgType::Any;
constexpr AotArgType kBool = AotArgType::Boolean;

class CallsFixture : public vm_test::ToplevelFixture {
 public:
  CallsFixture() {
    g_seen = Seen{};
    vm_test::BlockBuilder& b = builder;
    abc::AbcFile& file = b.file();
    // Base
    const std::uint32_t twice = b.method("twice", "int", {"int"});
    b.bind(twice, compiled(&baseTwice, &entryObjIntToInt));
    const std::uint32_t join = b.method("join", "String", {"int", "String"});
    file.methods[join].flags |= abc::kHasOptional | abc::kNeedRest;
    file.methods[join].optionals = {abc::Value::utf8("d")};
    b.bind(join, compiled(&baseJoin, &entryJoin));
    const std::uint32_t half = b.method("half", "Number", {"Number"});
    b.bind(half, compiled(&baseHalf, &entryHalf));
    const std::uint32_t count = b.method("count", "int");
    b.bind(count, compiled(&baseCount, &entryObjToInt));
    baseIndex = b.addClass("Base", "Object",
                           {vm_test::slotTrait("v", "", 0), b.methodTrait("twice", abc::TraitKind::Method, twice),
                            b.methodTrait("join", abc::TraitKind::Method, join),
                            b.methodTrait("half", abc::TraitKind::Method, half)},
                           abc::kClassSealed, {}, {b.methodTrait("count", abc::TraitKind::Method, count)});
    b.bind(file.classes[baseIndex].cinit, compiled(&baseCinit, &entryObjToVoid));
    baseTwiceIndex = twice;
    // Sub
    const std::uint32_t subTwiceMethod = b.method("twice", "int", {"int"});
    b.bind(subTwiceMethod, compiled(&subTwice, &entryObjIntToInt));
    const std::uint32_t extra = b.method("extra");
    subIndex = b.addClass("Sub", "Base",
                          {b.methodTrait("twice", abc::TraitKind::Method, subTwiceMethod, abc::kTraitOverride),
                           b.methodTrait("extra", abc::TraitKind::Method, extra)});
    // Gen
    std::vector<abc::Trait> gen;
    auto generic = [&](const char* name, const char* type, std::vector<std::string> params, std::uint8_t flags,
                       NativeThunk thunk) {
      const std::uint32_t m = b.method(name, type, params);
      file.methods[m].flags |= flags;
      b.withoutCode(m);
      gen.push_back(b.methodTrait(name, abc::TraitKind::Method, m));
      methodIndex[name] = m;
      thunks.emplace_back(name, thunk);
    };
    generic("u", "uint", {}, 0, &thunkUintMax);
    generic("flag", "Boolean", {}, 0, &thunkTrue);
    generic("big", "int", {}, 0, &thunkBigInt);
    generic("nothing", "void", {}, 0, &thunkVoid);
    generic("pair", "int", {"int", "int"}, 0, &thunkPair);
    generic("many", "int", {}, abc::kNeedRest, &thunkMany);
    generic("vectors", "int", {"", "", "", ""}, 0, &thunkVectors);
    {
      const abc::Multiname vector = abc::qname(abc::Ns{abc::NsKind::Package, "__AS3__.vec"}, "Vector");
      std::vector<std::optional<abc::Multiname>>& types = file.methods[methodIndex["vectors"]].paramTypes;
      types[0] = abc::typeName(vector, vm_test::publicName("Base"));
      types[1] = abc::typeName(vector, vm_test::publicName("Sub"));
      types[2] = abc::typeName(vector, vm_test::publicName("Object"));
      types[3] = abc::typeName(vector, vm_test::publicName("int"));
    }
    // Gen's two static slots put the names the tests call on values of the
    // builtin classes into the block's multiname pool.
    genIndex = b.addClass("Gen", "Object", gen, abc::kClassSealed, {},
                          {vm_test::slotTrait("toString", "", 0), vm_test::slotTrait("toUpperCase", "", 0)});
    // the nested function
    nestedIndex = b.method("nested");
    file.methods[nestedIndex].flags |= abc::kIgnoreRest;
    b.bind(nestedIndex, compiled(&nestedFunction, &entryAtomToAtom));

    pool = b.load(*this);
    auto* domainEnv = new (gc) DomainEnv(core, pool->domain(), toplevel->abcEnv()->domainEnv());
    kept.keepPlain(domainEnv);
    script = core->prepareAbcScripts(pool, domainEnv, toplevel, nullptr);
    kept.keepPlain(script);
    global = kept.keep(script->initGlobal());

    // The script initialiser's class definitions: scope stack [global, Object$, (Base$)].
    scriptType = global->traits();
    objectType = toplevel->objectClass()->vtable()->traits();
    baseClass = createClass(baseIndex, toplevel->objectClass(), baseCells);
    baseType = baseClass->vtable()->traits();
    subClass = createClass(subIndex, baseClass, subCells);
    genClass = createClass(genIndex, toplevel->objectClass(), genCells);
    for (auto& [name, thunk] : thunks) genEnv(name.c_str())->setImplementation(thunk);
  }

  ClassClosure* createClass(std::uint32_t index, ClassClosure* base, Traits** cells) {
    Traits** const scopeTypes[3] = {&scriptType, &objectType, &baseType};
    const Atom values[3] = {global->toAtom(), toplevel->objectClass()->toAtom(),
                            baseClass != nullptr ? baseClass->toAtom() : atom::kNullObject};
    const std::int32_t depth = base == toplevel->objectClass() ? 2 : 3;
    return kept.keep(aotNewClass(script, &cells[0], &cells[1], scopeTypes, depth, 0, values, base, index));
  }

  // The multiname index of a public name of the block.
  std::uint32_t mn(const char* name) {
    for (std::uint32_t i = 1; i < pool->cpool_mn_offsets.length(); ++i) {
      Multiname m;
      pool->parseMultinameIndex(i, m);
      if (m.getName() != nullptr && vm_test::text(m.getName()) == name && !m.isAttr() && !m.isRtname()) return i;
    }
    ADD_FAILURE() << "no multiname " << name;
    return 0;
  }

  // A new instance, made by the construct routine.
  ScriptObject* make(ClassClosure* c) {
    const ArgSlot words[1] = {0};
    return kept.keep(aotUnboxObj(script, aotConstructObj(script, c, word({kObj}), words)));
  }

  MethodEnv* methodEnv(ClassClosure* c, const char* name) {
    VTable* v = c->ivtable();
    const Binding bnd = v->traits()->getTraitsBindings()->lookupBindingByName(core->internStringLatin1(name));
    return v->methodEnv(binding::index(bnd));
  }
  MethodEnv* genEnv(const char* name) { return methodEnv(genClass, name); }

  // A new function object of the nested function whose one scope value is v.
  ScriptObject* function(Atom v) {
    Traits** const scopeTypes[1] = {nullptr};
    const Atom values[1] = {v};
    return kept.keep(aotNewFunction(script, &functionCell, scopeTypes, 1, 0, values, nestedIndex));
  }
  // A plain object with one dynamic property.
  ScriptObject* objectWith(const char* name, Atom value) {
    const ArgSlot words[2] = {slotFromPointer(core->internStringLatin1(name)), ArgSlot(value)};
    return kept.keep(aotUnboxObj(script, aotNewObject(script, word({kStr, kAny}), words)));
  }
  void setPublic(ScriptObject* o, const char* name, Atom value) {
    toplevel->setPublicProperty(o->toAtom(), core->internStringLatin1(name), value);
  }

  std::vector<std::pair<std::string, NativeThunk>> thunks;
  std::map<std::string, std::uint32_t> methodIndex;  // the ABC index of each method of Gen
  vm_test::BlockBuilder builder;  // keeps the block's bytes
  PoolObject* pool = nullptr;
  ScriptEnv* script = nullptr;
  ScriptObject* global = nullptr;
  Traits* scriptType = nullptr;
  Traits* objectType = nullptr;
  Traits* baseType = nullptr;
  Traits* baseCells[2] = {};
  Traits* subCells[2] = {};
  Traits* genCells[2] = {};
  Traits* functionCell = nullptr;
  ClassClosure* baseClass = nullptr;
  ClassClosure* subClass = nullptr;
  ClassClosure* genClass = nullptr;
  std::uint32_t baseIndex = 0, subIndex = 0, genIndex = 0, nestedIndex = 0, baseTwiceIndex = 0;
};

}  // namespace calls_test
