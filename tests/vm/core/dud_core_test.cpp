// Construction of the core (constant strings, intern tables, public
// namespace, configuration defaults), host hooks, cache sizes and QCache.
#include "vm/core/dud_core.h"

#include <gtest/gtest.h>

#include "tests/vm/core/core_test_support.h"
#include "vm/core/namespace.h"
#include "vm/core/qcache.h"

namespace {

using namespace zemplar;
using vm_test::CoreFixture;
using vm_test::text;

TEST(DudCoreTest, ConstructionInternsTheConstantsAndSharedStrings) {
  CoreFixture f;
  DudCore* core = f.core;
  for (std::uint32_t i = 0; i < DudCore::kConstantStringCount; ++i) {
    const auto which = DudCore::ConstantString(i);
    // kAnonymous is the one constant left out of the intern table, so a script string with the
    // same text would be a different object.
    EXPECT_EQ(core->constantString(which)->isInterned(), which != DudCore::kAnonymous) << i;
  }
  EXPECT_EQ(text(core->constantString(DudCore::kAnonymous)), "<anonymous>");
  EXPECT_EQ(text(core->constantString(DudCore::kToLocaleString)), "toLocaleString");
  EXPECT_TRUE(core->constantString(DudCore::kAnonymous)->isStatic());
  EXPECT_TRUE(core->constantString(DudCore::kLength)->isStatic());

  String* a = core->singleCharString(65);
  EXPECT_EQ(text(a), "A");
  EXPECT_TRUE(a->isInterned());
  // Interned strings can be compared by pointer: looking up the text gives the same object as
  // asking by character code.
  EXPECT_EQ(core->internStringLatin1("A"), a);
  // "*" was interned before the one-unit strings: both are one object.
  EXPECT_EQ(core->singleCharString('*'), core->constantString(DudCore::kStar));
  EXPECT_EQ(text(core->booleanString(atom::kFalse)), "false");
  EXPECT_EQ(text(core->booleanString(atom::kTrue)), "true");
  EXPECT_EQ(core->booleanString(atom::kTrue), core->constantString(DudCore::kTrue));
  EXPECT_TRUE(core->emptyString()->isInterned());
  EXPECT_EQ(core->emptyString(), core->constantString(DudCore::kEmpty));
  EXPECT_EQ(core->stringTable().size(), 1024u);
  EXPECT_EQ(core->namespaceTable().size(), 1024u);
  // The one entry is the public namespace, which the core interns during its construction.
  EXPECT_EQ(core->namespaceTable().count(), 1u);

  Namespace* ns = core->publicNamespace();
  EXPECT_TRUE(ns->isPublic());
  EXPECT_EQ(ns->getPrefix(), core->emptyString()->toAtom());
  EXPECT_EQ(ns->apiBits(), 0u);
}

TEST(DudCoreTest, ConfigurationDefaultsAndHooks) {
  CoreFixture f;
  DudCore* core = f.core;
  // Indexed by configuration byte number. The loop runs to kConfigurationByteCount, so a new
  // configuration byte needs an entry here too, or the loop reads past the end of the array.
  const std::uint8_t defaults[] = {1, 1, 0, 1, 5, 0, 0, 0, 0, 0, 0};
  for (std::uint32_t i = 0; i < DudCore::kConfigurationByteCount; ++i) {
    EXPECT_EQ(core->configurationByte(i), defaults[i]) << i;
  }
  EXPECT_FALSE(core->verifyEveryMethod());
  EXPECT_TRUE(core->recordMethodNames());
  EXPECT_TRUE(core->vectorMethodNames());
  EXPECT_EQ(core->runmode(), 0);
  // The index stays at -1 until selectLanguage is called, which returns its choice and also stores
  // it.
  EXPECT_EQ(core->languageIndex(), -1);
  EXPECT_EQ(core->selectLanguage(), 0);
  EXPECT_EQ(core->languageIndex(), 0);
  EXPECT_EQ(f.gc->getCore(), core);

  // A pending interrupt makes the next check fail, whatever limit the host
  // sets meanwhile.
  core->setStackBoundary(0x1000);
  EXPECT_EQ(core->stackLimit(), 0x1000u);
  core->setPendingInterrupt(1);
  core->setStackBoundary(0x2000);
  // The two getters differ while an interrupt waits: the configured limit is the new 0x2000, while
  // the effective one stays at the largest value.
  EXPECT_EQ(core->configuredStackLimit(), 0x2000u);
  EXPECT_EQ(core->stackLimit(), ~std::uintptr_t(0));

  EXPECT_EQ(DudCore::currentToplevel(), nullptr);
  // A made-up address is enough, because the slot only stores the pointer and hands it back. It is
  // cleared afterwards so that no later check follows it.
  auto* toplevel = reinterpret_cast<Toplevel*>(std::uintptr_t(0x1230));
  DudCore::setCurrentCore(toplevel);
  EXPECT_EQ(DudCore::currentToplevel(), toplevel);
  DudCore::setCurrentCore(nullptr);

  try {
    // Without a toplevel there is no script error class to build from, so the error arrives as a
    // C++ exception carrying the kind and the id. Reaching FAIL means that the call returned.
    core->stackOverflow(nullptr);
    FAIL() << "stackOverflow returned";
  } catch (const VMErrorException& e) {
    EXPECT_EQ(e.kind, ErrorKind::Error);
    EXPECT_EQ(e.id, 1023);
  }
}

// A stream that keeps what the console writes.
class CaptureStream : public OutputStream {
 public:
  // Reports the full count, so the writer sees each write as complete.
  std::int32_t write(const void* bytes, std::int32_t count) override {
    text.append(static_cast<const char*>(bytes), std::size_t(count));
    return count;
  }
  std::string text;
};

TEST(DudCoreTest, SetCacheSizeResizesAndReports) {
  CoreFixture f;
  DudCore* core = f.core;
  EXPECT_EQ(core->bindingsCache()->maximum(), 32u);
  EXPECT_EQ(core->metadataCache()->maximum(), 1u);
  EXPECT_EQ(core->methodsCache()->maximum(), 32u);
  CaptureStream console;
  core->setConsoleStream(&console);
  // The sizes are given in the order bindings, metadata, methods. A size of 0 means no bound and
  // is stored as 0xFFFFFFFF.
  core->setCacheSize({0, 4, 7});
  EXPECT_EQ(console.text, "");
  EXPECT_EQ(core->bindingsCache()->maximum(), 0xFFFFFFFFu);
  EXPECT_EQ(core->metadataCache()->maximum(), 4u);
  EXPECT_EQ(core->methodsCache()->maximum(), 7u);
  core->setVerboseFlags(DudCore::kVerboseTraits);
  core->setCacheSize({16, 2, 3});
  // Only the second call reports, as the verbose flag was off for the first. The line leaves out
  // the methods size, 3 here.
  EXPECT_EQ(console.text, "setCacheSize: bindings 16 metadata 2\n");
  core->setConsoleStream(nullptr);
}

class Item : public QCachedItem {};

TEST(QCacheTest, KeepsItsItemsAliveAndEvictsOneAtRandomWhenFull) {
  CoreFixture f;
  vm_test::KeptObjects kept(f.gc);
  auto* cache = kept.keepPlain(new (f.gc) QCache(3, f.gc));
  Vxgc::GCWeakRef* refs[4];
  QCachedItem* evicted = nullptr;
  for (int i = 0; i < 4; ++i) {
    auto* item = new (f.gc) Item();
    // Weak references let the test see which items die without keeping them alive itself.
    refs[i] = kept.keepPlain(f.gc->getWeakRef(item));
    evicted = cache->add(item);
    // The cache holds three items, so the first three calls return null and the fourth returns the
    // item that had to go.
    EXPECT_EQ(evicted == nullptr, i < 3) << i;
  }
  EXPECT_EQ(cache->count(), 3u);
  ASSERT_NE(evicted, nullptr);
  EXPECT_EQ(evicted->cacheNext(), nullptr);
  // The newest item is at the head of the list, so the victim was one of the three older ones.
  EXPECT_EQ(cache->first(), refs[3]->get());
  int linked = 0;
  for (QCachedItem* i = cache->first(); i != nullptr; i = i->cacheNext()) {
    EXPECT_NE(i, evicted);
    ++linked;
  }
  EXPECT_EQ(linked, 3);
  // The local pointer is cleared so that it can't keep the evicted item alive through the
  // collection.
  evicted = nullptr;

  vm_test::collectWithoutStack(f.gc);
  int alive = 0;
  for (auto* ref : refs) alive += ref->isNull() ? 0 : 1;
  // The test counts survivors instead of naming them, because the victim is picked at random:
  // three of four references stay valid whichever item went.
  EXPECT_EQ(alive, 3);

  // An unbounded cache after a flush; the flushed items die.
  cache->setMax(0);
  EXPECT_EQ(cache->count(), 0u);
  EXPECT_EQ(cache->maximum(), 0xFFFFFFFFu);
  vm_test::collectWithoutStack(f.gc);
  for (auto* ref : refs) EXPECT_TRUE(ref->isNull());
}

}  // namespace
