// tests/vm/core/late_binding_test_support.h: a block of three classes for the
// late-bound property operations, loaded into the test's toplevel with
// vtables of its own: Base (a variable, a constant, a method, a getter, a
// setter, a getter with setter, a variable holding a function), Derived
// extending it (the same kinds under other names, the method `run` whose
// environment plays the calling compiled method) and the dynamic Dyn. The
// compiled functions of the methods record what they were called with.
// Extra multinames of the block serve the routines that take a pool index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/vm/core/object_model_test_support.h"
#include "tests/vm/core/toplevel_test_support.h"
#include "vm/core/method_env.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/pool_object.h"
#include "vm/core/scope_chain.h"
#include "vm/core/string.h"
#include "vm/core/traits_bindings.h"
#include "vm/core/vtable.h"

namespace vm_test {

// What the recording functions saw last (the receiver in its compiled
// form: the object's address).
struct LateCalls {
  zemplar::Atom receiver = 0;
  zemplar::Atom argument = 0;
  int getterCalls = 0;
  int setterCalls = 0;
  int methodCalls = 0;
};
inline LateCalls g_lateCalls;

// The type of objects whose primitive value a test sets (TestObject): no
// slots, no dynamic table. Static, because those objects die with the core,
// after the fixture's own members.
inline zemplar::Traits g_primitiveTraits{zemplar::BuiltinType::None, nullptr};
inline zemplar::VTable g_primitiveVTable{&g_primitiveTraits};

inline void lateFunction() {}
// Getters give 42; methods give 7; setters record their value.
inline std::uint64_t lateGetterEntry(zemplar::CodeAddress, zemplar::MethodEnv*, const zemplar::ArgSlot* list) {
  g_lateCalls.receiver = zemplar::Atom(list[0]);
  ++g_lateCalls.getterCalls;
  return zemplar::atom::fromInteger(42);
}
inline std::uint64_t lateSetterEntry(zemplar::CodeAddress, zemplar::MethodEnv*, const zemplar::ArgSlot* list) {
  g_lateCalls.receiver = zemplar::Atom(list[0]);
  g_lateCalls.argument = zemplar::Atom(list[1]);
  ++g_lateCalls.setterCalls;
  return zemplar::atom::kUndefined;
}
inline std::uint64_t lateMethodEntry(zemplar::CodeAddress, zemplar::MethodEnv*, const zemplar::ArgSlot* list) {
  g_lateCalls.receiver = zemplar::Atom(list[0]);
  ++g_lateCalls.methodCalls;
  return zemplar::atom::fromInteger(7);
}

class LateFixture : public ToplevelFixture {
 public:
  LateFixture() {
    g_lateCalls = {};
    BlockBuilder& b = builder;
    const auto bound = [&](const char* name, abc::TraitKind kind, std::vector<abc::Trait>& traits,
                           std::vector<std::string> params = {}) {
      const std::uint32_t m = b.method(name, "", params);
      const zemplar::CompiledCallEntry entry = kind == abc::TraitKind::Getter   ? &lateGetterEntry
                                               : kind == abc::TraitKind::Setter ? &lateSetterEntry
                                                                                : &lateMethodEntry;
      b.bind(m, {reinterpret_cast<zemplar::CodeAddress>(&lateFunction), entry});
      traits.push_back(b.methodTrait(name, kind, m));
    };
    std::vector<abc::Trait> base = {slotTrait("bv", ""), slotTrait("bc", "", 0, {}, abc::TraitKind::Const),
                                    slotTrait("fn", "")};
    bound("bm", abc::TraitKind::Method, base);
    bound("bg", abc::TraitKind::Getter, base);
    bound("bs", abc::TraitKind::Setter, base, {""});
    bound("bgs", abc::TraitKind::Getter, base);
    bound("bgs", abc::TraitKind::Setter, base, {""});
    std::vector<abc::Trait> derived = {slotTrait("v", ""), slotTrait("k", "", 0, {}, abc::TraitKind::Const),
                                       slotTrait("n", "Number")};
    bound("run", abc::TraitKind::Method, derived);
    bound("meth", abc::TraitKind::Method, derived);
    bound("ro", abc::TraitKind::Getter, derived);
    bound("wo", abc::TraitKind::Setter, derived, {""});
    b.addClass("Base", "Object", base);
    b.addClass("Derived", "Base", derived);
    b.addClass("Dyn", "Object", {}, 0);
    b.file().extras.multinames = {
        publicName("nowhere"),
        publicName("dyn"),
        publicName("length"),
        publicName("Array"),
        abc::Multiname{abc::MnKind::QNameA, kPublicNs, {}, "attr", {}},
        abc::Multiname{abc::MnKind::MultinameL, std::nullopt, {kPublicNs}, std::nullopt, {}},
        abc::Multiname{abc::MnKind::MultinameLA, std::nullopt, {kPublicNs}, std::nullopt, {}},
        abc::Multiname{abc::MnKind::RTQName, std::nullopt, {}, "x", {}},
    };
    pool = b.load(*this);
    baseVTable = makeVTable(vm_test::instanceTraits(pool, 0), toplevel->objectVTable());
    derivedVTable = makeVTable(vm_test::instanceTraits(pool, 1), baseVTable);
    dynVTable = makeVTable(vm_test::instanceTraits(pool, 2), toplevel->objectVTable());
    object = kept.keep(core->createObject(derivedVTable, nullptr));
    dyn = kept.keep(core->createObject(dynVTable, toplevel->objectPrototype()));
    env = methodEnv(derivedVTable, "run");
  }

  // The vtable of a traits of the block in the test's toplevel; its scope
  // chain names the toplevel's ABC environment, so definitions resolve.
  zemplar::VTable* makeVTable(zemplar::Traits* t, zemplar::VTable* base) {
    t->resolveSignatures(toplevel);
    zemplar::VTable* v = kept.keepPlain(core->createVTable(t, base, toplevel));
    zemplar::ScopeTypeChain* types = zemplar::ScopeTypeChain::make(gc, t, nullptr, nullptr, nullptr);
    v->link(zemplar::ScopeChain::make(gc, v, toplevel->abcEnv(), types, nullptr, core->publicNamespace()));
    return v;
  }
  zemplar::Binding bindingOf(zemplar::VTable* v, const char* name) {
    return v->traits()->getTraitsBindings()->lookupBindingByName(core->internStringLatin1(name));
  }
  zemplar::MethodEnv* methodEnv(zemplar::VTable* v, const char* name) {
    return v->methodEnv(zemplar::binding::index(bindingOf(v, name)));
  }
  // The pool index of a multiname of the block: a name (null for run-time
  // names) with the given flags among attribute, run-time name, run-time
  // namespace and namespace set.
  std::uint32_t index(const char* name, std::uint32_t flags = 0) {
    constexpr std::uint32_t kMask = zemplar::Multiname::kAttribute | zemplar::Multiname::kRuntimeName |
                                    zemplar::Multiname::kRuntimeNamespace | zemplar::Multiname::kNamespaceSet;
    for (std::uint32_t i = 1; i < pool->cpool_mn_offsets.length(); ++i) {
      zemplar::Multiname m;
      pool->parseMultinameIndex(i, m);
      const bool sameName =
          name == nullptr ? m.getName() == nullptr : m.getName() != nullptr && m.getName()->equalsLatin1(name);
      if (sameName && (m.flags() & kMask) == flags) return i;
    }
    ADD_FAILURE() << "no multiname " << (name != nullptr ? name : "(run-time)");
    return 0;
  }
  zemplar::Multiname multiname(const char* name, std::uint32_t flags = 0) {
    zemplar::Multiname m;
    pool->parseMultinameIndex(index(name, flags), m);
    return m;
  }
  // An object whose default value (either hint) is `primitive`, kept with
  // it (the object does not count the primitive it holds).
  TestObject* primitiveObject(zemplar::Atom primitive) {
    if (zemplar::atom::isNonNull(primitive, zemplar::AtomKind::String)) kept.keep(zemplar::atom::pointer<zemplar::String>(primitive));
    return kept.keep(new (gc) TestObject(&g_primitiveVTable, primitive));
  }
  zemplar::Atom slot(zemplar::ScriptObject* o, const char* name) {
    return o->getSlotAtom(zemplar::binding::index(bindingOf(o->vtable(), name)));
  }

  BlockBuilder builder;  // owns the block's bytes, which the pool reads
  zemplar::PoolObject* pool = nullptr;
  zemplar::VTable* baseVTable = nullptr;
  zemplar::VTable* derivedVTable = nullptr;
  zemplar::VTable* dynVTable = nullptr;
  zemplar::ScriptObject* object = nullptr;  // a Derived
  zemplar::ScriptObject* dyn = nullptr;     // a Dyn, its prototype Object.prototype
  zemplar::MethodEnv* env = nullptr;        // Derived's `run`
};

}  // namespace vm_test
