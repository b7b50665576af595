// Tests of the extension record (shared until the first real write), the
// object's handles and scope chains.
#include <gtest/gtest.h>

#include "older/object/scope_chain.h"
#include "player/core/script_object_handle.h"
#include "tests/older/object/object_test_support.h"

namespace {

using object_test::ObjectFixture;

void dropData(ScriptObjectBase*, void*) {}

TEST(ObjectExtensionTest, SharedUntilADifferentValueIsWritten) {
  ObjectFixture f;
  ScriptObject* a = f.object();
  ScriptObject* b = f.object();
  // Writing the values a new record has keeps the shared one.
  a->setNativeData(nullptr);
  a->setReferenceIndex(-1);
  a->setPrimitiveValue(ScriptAtom());
  a->setRegisteredName(nullptr);
  a->m_nativeKind = ScriptObjectBase::kKindArray;
  a->setSoundPosition(5);  // not a sound object: nothing happens
  EXPECT_FALSE(a->hasPrivateExtension());

  int dataA = 0;
  int dataB = 0;
  a->setNativeData(&dataA, dropData);
  b->setNativeData(&dataB);
  ASSERT_TRUE(a->hasPrivateExtension());
  ASSERT_TRUE(b->hasPrivateExtension());
  EXPECT_NE(&a->extension(), &b->extension());
  EXPECT_EQ(a->nativeData(), &dataA);
  EXPECT_EQ(b->nativeData(), &dataB);
  const ScriptObjectExtension& shared = *sharedDefaultExtension();
  EXPECT_EQ(shared.m_nativeData, nullptr);
  EXPECT_EQ(shared.m_nativeDataDestructor, nullptr);
  EXPECT_EQ(shared.m_referenceIndex, -1);

  // The registered name is a copy, replaced when the text pointer changes.
  char name[] = "Widget";
  a->setRegisteredName(name);
  name[0] = 'X';
  EXPECT_STREQ(a->extension().m_registeredName, "Widget");
  a->setRegisteredName("Gadget");
  EXPECT_STREQ(a->extension().m_registeredName, "Gadget");

  ScriptObject* sound = f.object();
  sound->m_nativeKind = ScriptObjectBase::kKindSound;
  sound->setSoundPosition(44100);
  EXPECT_EQ(sound->extension().m_soundPosition, 44100);
}

TEST(ObjectExtensionTest, HandlesAreMadeOnceAndLetGo) {
  ObjectFixture f;
  ScriptObject* o = f.object();
  ScriptObjectHandle* handle = o->getHandle();
  EXPECT_EQ(o->getHandle(), handle);
  ScriptObjectStrongHandle* strong = o->getStrongHandle();
  EXPECT_EQ(o->getStrongHandle(), strong);
  EXPECT_EQ(handle->path(), nullptr) << "a plain object keeps no path";
  EXPECT_EQ(handle->resolve(false), o);
  EXPECT_EQ(strong->resolve(), o);
  // The handles must outlive the object for the test to read them.
  Vxgc::GCRoot keep(f.collector.gc, &handle, sizeof(void*) * 2);
  o = nullptr;
  f.collector.gc->reap(false);
  EXPECT_EQ(handle->resolve(true), nullptr);
  EXPECT_EQ(strong->resolve(), nullptr);
  EXPECT_EQ(strong->resolve(false), nullptr);
}

TEST(ObjectExtensionTest, ScopeChainsStopAtSixteenLinks) {
  ObjectFixture f;
  ScriptObject* scope = f.object();
  scope->incrementRef();  // kept alive by the test
  ScopeChain* chain = nullptr;
  for (std::int32_t i = 0; i < ScopeChain::kMaxLinks; ++i) {
    chain = scope->newScopeChain(chain, 0, 0);
    chain->incrementRef();  // held by the test like a caller's counted field
  }
  EXPECT_EQ(chain->depth(), 16);
  EXPECT_EQ(scope->getRefCount(), 17u);
  EXPECT_EQ(scope->newScopeChain(chain, 0, 0), chain) << "not deepened";
  EXPECT_EQ(scope->getRefCount(), 17u) << "and no count taken";
  EXPECT_EQ(chain->scope()->resolve(), scope);

  // A link that dies gives back its counts on the scope and on its parent.
  ScopeChain* parent = chain->parent();
  const std::uint32_t parentCount = parent->getRefCount();
  chain->decrementRef();
  f.collector.gc->reap(false);
  EXPECT_EQ(scope->getRefCount(), 16u);
  EXPECT_EQ(parent->getRefCount(), parentCount - 1);
}

}  // namespace
