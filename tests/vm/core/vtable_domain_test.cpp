// tests/vm/core/vtable_domain_test.cpp: linking vtables (environments made,
// shared with the base, registered with the ABC environment, once), scope
// chains, definitions found through domains, domain environments and their
// global memory, and the bounded caches.
#include "vm/core/vtable.h"

#include <gtest/gtest.h>

#include "tests/vm/core/object_model_test_support.h"
#include "tools/abcwriter/abc_emitter.h"
#include "vm/core/abc_env.h"
#include "vm/core/domain.h"
#include "vm/core/domain_env.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace_set.h"
#include "vm/core/qcache.h"
#include "vm/core/scope_chain.h"
#include "vm/core/script_object.h"
#include "vm/core/traits_bindings.h"

namespace {

using namespace zemplar;

// Three vtables are built, each with the one before as its base, and then linked with Object's
// first, then Base's, then Derived's. Sharing is checked by pointer: a method slot that a type
// leaves alone must hold the very environment of its base, while an overridden or new slot must
// hold another one.
TEST(VTableTest, LinkingMakesSharesAndRegistersEnvironmentsOnce) {
  vm_test::BuiltinCoreFixture f;
  vm_test::KeptObjects kept(f.gc);
  vm_test::BlockBuilder b;
  // This index is kept because the test later asks the ABC environment for Base's f by method
  // index. Derived's f is a separate method with an index of its own.
  const std::uint32_t fIndex = b.method("f");
  const std::uint32_t base = b.addClass("Base", "Object",
                                        {b.methodTrait("f", abc::TraitKind::Method, fIndex),
                                         b.methodTrait("g", abc::TraitKind::Method, b.method("g"))});
  // Derived covers the three cases in one type: it overrides f, inherits g untouched and adds h.
  const std::uint32_t derived = b.addClass("Derived", "Base",
                                           {b.methodTrait("f", abc::TraitKind::Method, b.method("f"), abc::kTraitOverride),
                                            b.methodTrait("h", abc::TraitKind::Method, b.method("h"))});
  PoolObject* pool = kept.keepPlain(b.load(f));
  auto* toplevel = kept.keepPlain(new (f.gc) Toplevel(f.core));
  AbcEnv* abcEnv = kept.keepPlain(AbcEnv::create(f.core, pool, nullptr, nullptr));
  Traits* tb = vm_test::instanceTraits(pool, base);
  Traits* td = vm_test::instanceTraits(pool, derived);
  VTable* vo = kept.keepPlain(f.core->createVTable(f.core->builtinTraits(BuiltinType::Object), nullptr, toplevel));
  VTable* vb = kept.keepPlain(f.core->createVTable(tb, vo, toplevel));
  VTable* vd = kept.keepPlain(f.core->createVTable(td, vb, toplevel));
  // Each call makes a new chain without an outer scope, typed by the vtable's own traits.
  // Derived's chain is therefore held in a variable, since later checks compare against that same
  // object and the second link passes it again.
  auto scopeFor = [&](VTable* v) {
    ScopeTypeChain* types = ScopeTypeChain::make(f.gc, v->traits(), nullptr, nullptr, nullptr);
    return kept.keepPlain(ScopeChain::make(f.gc, v, abcEnv, types, nullptr, nullptr));
  };
  ScopeChain* scope = scopeFor(vd);
  // Bases are linked before the types derived from them, so the environments that vd shares
  // already exist in vo and vb.
  vo->link(nullptr);
  vb->link(scopeFor(vb));
  vd->link(scope);
  EXPECT_TRUE(td->isResolved());
  // The type chain of the scope handed to link is what the traits report as their declaring scope,
  // compared by identity.
  EXPECT_EQ(td->declaringScope(), scope->scopeTypes());
  // Looks a method up in Derived's bindings and returns its slot. The same slot is also used on
  // vb, which works for f and g because an override or an inherited method stays in the slot its
  // base gave it.
  auto id = [&](const char* name) {
    const Binding found = td->getTraitsBindings()->lookupBindingByName(f.core->internStringLatin1(name));
    EXPECT_TRUE(binding::isMethod(found)) << name;
    return binding::index(found);
  };
  const std::uint32_t objectMethods = f.core->builtinTraits(BuiltinType::Object)->getTraitsBindings()->methodCount();
  // The three slots beyond Object's are f, g and h; Derived's override of f takes no new one. The
  // count is asserted, not just expected, because the lines below index the table.
  ASSERT_EQ(vd->methodCount(), objectMethods + 3);
  EXPECT_EQ(vd->methodEnv(0), vo->methodEnv(0)) << "Object's methods are shared";
  EXPECT_NE(vd->methodEnv(id("f")), vb->methodEnv(id("f"))) << "f is overridden";
  EXPECT_EQ(vd->methodEnv(id("g")), vb->methodEnv(id("g"))) << "g is inherited unchanged";
  MethodEnv* h = vd->methodEnv(id("h"));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->scope(), scope);
  EXPECT_EQ(h->toplevel(), toplevel);
  ASSERT_NE(vd->init(), nullptr);
  EXPECT_EQ(vd->init()->method(), td->init());
  EXPECT_EQ(abcEnv->methodEnv(fIndex), vb->methodEnv(id("f"))) << "registered by method index";
  vd->link(scope);
  EXPECT_EQ(vd->methodEnv(id("h")), h) << "linking twice makes nothing new";
  // The size must exceed the bare struct, so storage beyond it is counted too.
  EXPECT_GT(vd->bytesUsed(), sizeof(VTable));
}

TEST(ScopeChainTest, ChainsCopyOnlyWhatDiffers) {
  vm_test::BuiltinCoreFixture f;
  vm_test::KeptObjects kept(f.gc);
  Traits* object = f.core->builtinTraits(BuiltinType::Object);
  Traits* number = f.core->builtinTraits(BuiltinType::Number);
  Traits* const types[] = {object, number};
  // With 2 entries and 1 as the argument after it, entry 0 is a plain scope and entry 1 a with
  // scope, as the checks below confirm.
  ScopeTypeChain* outer = kept.keepPlain(ScopeTypeChain::makeFromTypes(f.gc, object, nullptr, types, 2, 1, nullptr, nullptr));
  EXPECT_EQ(outer->size(), 2);
  EXPECT_FALSE(outer->isWith(0));
  EXPECT_TRUE(outer->isWith(1));
  EXPECT_EQ(outer->entryTraits(1), number);
  // The outer chain gives entries 0 and 1, the appended object type becomes entry 2, so size is 3.
  // The extra number type sits at index 3, which only fullSize, 4, takes in.
  ScopeTypeChain* inner = kept.keepPlain(ScopeTypeChain::make(f.gc, number, outer, object, number));
  EXPECT_EQ(inner->size(), 3);
  EXPECT_EQ(inner->fullSize(), 4) << "the extra entry is reserved, not counted";
  EXPECT_EQ(inner->entryTraits(3), number);
  // Asking for the traits the chain already has returns the chain itself; other traits give a new
  // chain with the entries carried over, including the extra one.
  EXPECT_EQ(inner->withTraits(f.gc, number), inner);
  ScopeTypeChain* other = inner->withTraits(f.gc, object);
  EXPECT_NE(other, inner);
  EXPECT_EQ(other->entryTraits(3), number);

  VTable* vtable = kept.keepPlain(f.core->createVTable(object, nullptr, nullptr));
  ScopeChain* chain = kept.keepPlain(ScopeChain::make(f.gc, vtable, nullptr, outer, nullptr, nullptr));
  // Fills both entries of the two-entry chain. The 7 is a recognisable value to look for after the
  // copy into the wider chain.
  chain->storeScope(f.gc, 0, atom::kTrue);
  chain->storeScope(f.gc, 1, f.core->intToAtom(7));
  EXPECT_EQ(chain->withVTable(f.gc, vtable, nullptr), chain);
  // The wider chain has three entries, typed by inner. Entries 0 and 1 come from the outer chain's
  // values, and entry 2 has no outer value, so it reads as 0 until something is stored.
  ScopeChain* wider = kept.keepPlain(ScopeChain::make(f.gc, vtable, nullptr, inner, chain, nullptr));
  EXPECT_EQ(wider->getScope(1), f.core->intToAtom(7)) << "outer values are copied to the front";
  EXPECT_EQ(wider->getScope(2), 0u);
}

TEST(DomainTest, DefinitionsOfAParentDomainWin) {
  vm_test::CoreFixture f;
  vm_test::KeptObjects kept(f.gc);
  auto* parent = kept.keepPlain(new (f.gc) Domain(f.core, nullptr));
  auto* child = kept.keepPlain(new (f.gc) Domain(f.core, parent));
  String* name = f.core->internStringLatin1("Thing");
  Namespace* ns = f.core->publicNamespace();
  Traits* mine = kept.keepPlain(Traits::createTraits(f.core, nullptr, nullptr, 32, 32, 0, TraitsPosType::Instance));
  Traits* theirs = kept.keepPlain(Traits::createTraits(f.core, nullptr, nullptr, 32, 32, 0, TraitsPosType::Instance));
  // The child's definition is entered and found first, so the later change of answer can only come
  // from the parent's entry.
  child->addNamedTraits(name, ns, mine);
  EXPECT_EQ(child->findTraits(name, ns), mine);
  parent->addNamedTraits(name, ns, theirs);
  EXPECT_EQ(child->findTraits(name, ns), theirs);
  // Passing false leaves the parent out of the search, so the child's own definition is still
  // reachable although the parent's hides it.
  EXPECT_EQ(child->findTraits(name, ns, false), mine);
  EXPECT_EQ(parent->findTraits(f.core->internStringLatin1("Other"), ns), nullptr);
}

// A pool keeps the type names it resolved, and a name resolves anew once a
// definition was entered anywhere: here a parent domain's, which wins.
TEST(DomainTest, ResolvedTypeNamesFollowLaterDefinitions) {
  vm_test::BuiltinCoreFixture f;
  vm_test::BlockBuilder b;
  // These two methods use A and void as types, so that the pool has multinames for both.
  b.method("a", "A");
  b.method("nothing", "void");
  const std::uint32_t a = b.addClass("A", "Object", {});
  const std::uint32_t other = b.addClass("Other", "Object", {});
  PoolObject* pool = b.load(f);
  // The block is emitted again only for its name indices, which serve for the loaded pool because
  // both come from the same builder.
  const abc::AbcPools pools = abc::emitAbc(b.file()).pools;
  const std::uint32_t aName = pools.multinameIndex(vm_test::publicName("A"));
  const std::uint32_t voidName = pools.multinameIndex(vm_test::publicName("void"));
  Traits* ta = vm_test::instanceTraits(pool, a);
  Traits* tOther = vm_test::instanceTraits(pool, other);
  Traits* voidTraits = f.core->builtinTraits(BuiltinType::Void);

  EXPECT_EQ(pool->resolveTypeName(aName, nullptr), ta);
  EXPECT_EQ(pool->resolveTypeName(aName, nullptr), ta) << "kept";
  // void is refused where it is not allowed, also when the name was kept.
  EXPECT_EQ(pool->resolveTypeName(voidName, nullptr, true), voidTraits);
  EXPECT_EQ(vm_test::errorOf([&] { static_cast<void>(pool->resolveTypeName(voidName, nullptr, false)); }).id, 1022);

  // Other's traits are entered under A's name and namespace, so a stale kept answer would show as
  // ta, and a fresh resolution as tOther.
  f.core->abc().builtinDomain->addNamedTraits(ta->name(), ta->ns(), tOther);
  EXPECT_EQ(pool->resolveTypeName(aName, nullptr), tOther) << "the parent's definition, entered after";
}

// A provider that serves as global memory from 1024 bytes on, like a byte array.
class TestProvider : public ScriptObject, public GlobalMemoryProvider {
 public:
  TestProvider(VTable* vtable, std::uint32_t length) : ScriptObject(vtable), bytes(length) {}
  GlobalMemoryProvider* getGlobalMemoryProvider() override { return this; }
  // Refuses when the block is smaller than the default size, leaving the subscriber unset.
  // Otherwise it notifies before returning, which hands over the address and size. That address
  // points into the vector, so resizing it later without another notification would leave the
  // subscriber with an old pointer.
  bool subscribe(GlobalMemorySubscriber* s) override {
    if (bytes.size() < DomainEnv::kDefaultGlobalMemorySize) return false;
    subscriber = s;
    s->notifyGlobalMemoryChanged(bytes.data(), std::uint32_t(bytes.size()));
    return true;
  }
  // Only the current subscriber can detach; for another one the call returns false and changes
  // nothing.
  bool unsubscribe(GlobalMemorySubscriber* s) override {
    if (subscriber != s) return false;
    subscriber = nullptr;
    return true;
  }
  std::vector<std::uint8_t> bytes;
  GlobalMemorySubscriber* subscriber = nullptr;
};

TEST(DomainTest, GlobalMemoryFollowsTheAttachedProvider) {
  // The objects' type outlives the core, which destroys them last.
  Traits plain{BuiltinType::None, nullptr};
  VTable vtable{&plain};
  vm_test::CoreFixture f;
  vm_test::KeptObjects kept(f.gc);
  auto* domain = kept.keepPlain(new (f.gc) Domain(f.core, nullptr));
  auto* env = kept.keepPlain(new (f.gc) DomainEnv(f.core, domain, nullptr));
  // The child environment gets no toplevel of its own, only env as its base, so the lookup below
  // has to go through env.
  auto* child = kept.keepPlain(new (f.gc) DomainEnv(f.core, domain, env));
  auto* toplevel = kept.keepPlain(new (f.gc) Toplevel(f.core));
  env->setToplevel(toplevel);
  EXPECT_EQ(child->toplevel(), toplevel) << "found along the base chain";

  // The address is remembered so that both a refusal and a detachment can be checked to leave the
  // environment on this same block.
  std::uint8_t* defaultBlock = env->globalMemoryBase();
  EXPECT_EQ(env->globalMemorySize(), DomainEnv::kDefaultGlobalMemorySize);
  // Three candidates: an object that is no provider, one whose 512 bytes are below the minimum,
  // and one whose 4096 bytes are enough.
  auto* noProvider = kept.keep(new (f.gc) ScriptObject(&vtable));
  auto* small = kept.keep(new (f.gc) TestProvider(&vtable, 512));
  auto* big = kept.keep(new (f.gc) TestProvider(&vtable, 4096));
  EXPECT_FALSE(env->attachGlobalMemory(noProvider));
  EXPECT_FALSE(env->attachGlobalMemory(small));
  EXPECT_EQ(env->globalMemoryBase(), defaultBlock) << "a refusal changes nothing";
  EXPECT_TRUE(env->attachGlobalMemory(big));
  EXPECT_EQ(env->globalMemoryBase(), big->bytes.data());
  EXPECT_EQ(env->globalMemorySize(), 4096u);
  EXPECT_EQ(env->globalMemoryObject(), big);
  // Attaching null detaches the current provider, which must be told through unsubscribe, and
  // brings the default block back.
  EXPECT_TRUE(env->attachGlobalMemory(nullptr));
  EXPECT_EQ(big->subscriber, nullptr) << "unsubscribed";
  EXPECT_EQ(env->globalMemoryBase(), defaultBlock);
  EXPECT_EQ(env->globalMemorySize(), DomainEnv::kDefaultGlobalMemorySize);
  EXPECT_EQ(env->globalMemoryObject(), nullptr);
}

// A capacity of 0 means no limit. Each add returns the entry it pushed out, so null on all 40
// rounds, together with a final count of 40, shows that every table stayed.
TEST(QCacheTest, AnUnboundedCacheNeverEvicts) {
  vm_test::CoreFixture f;
  vm_test::KeptObjects kept(f.gc);
  auto* cache = kept.keepPlain(new (f.gc) QCache(0, f.gc));
  std::vector<Traits*> types;
  for (int i = 0; i < 40; ++i) {
    Traits* t = kept.keepPlain(Traits::createTraits(f.core, nullptr, nullptr, 32, 32, 0, TraitsPosType::Instance));
    // A table of a type without a trait list, added to this cache.
    TraitsBindings* b = t->getTraitsBindings();
    // The core's own bindings cache is emptied before the table goes into the cache under test.
    f.core->bindingsCache()->flush();
    EXPECT_EQ(cache->add(b), nullptr);
  }
  EXPECT_EQ(cache->count(), 40u);
}

}  // namespace
