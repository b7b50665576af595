// The debugger hooks: what a core made for debugging creates and keeps of a
// block's debug information, what it announces of thrown exceptions, and
// the bit sets of its source files.
#include "vm/core/debugger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/vm/core/abc_test_support.h"
#include "tests/vm/core/debugging_core_test_support.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/method_info.h"

namespace {

using zemplar::DebuggerMethodInfo;
using zemplar::Exception;
using zemplar::PoolObject;

// A block of one script (method 0) whose pool holds the names the debug
// table refers to, with its record, and the record's debug table.
struct DebugBlock {
  explicit DebugBlock(std::vector<std::uint8_t> code = {})
      : result(abc::emitAbc(vm_test::scriptDefining({"Main.as", "count"}, std::move(code)))), record(result.bytes) {}
  [[nodiscard]] std::uint32_t stringIndex(const std::string& s) const {
    const auto& strings = result.pools.strings;
    return std::uint32_t(std::find(strings.begin(), strings.end(), s) - strings.begin());
  }
  // Method 0: two locals (the second named), scope depth 1, two lines.
  void addDebugTable() {
    localNames = {0, stringIndex("count")};
    table = {{2, 1, stringIndex("Main.as"), localNames.data(), lines.size(), lines.data()}};
    record.info.debugInfo = table.data();
  }
  abc::EmitResult result;
  vm_test::FixtureRecord record;
  std::vector<std::uint32_t> localNames;
  std::vector<std::uint32_t> lines{3, 4};
  std::vector<zemplar::MethodDebugRecord> table;
};

PoolObject* loadRecord(vm_test::DebuggingCoreFixture& f, const DebugBlock& block) {
  const zemplar::CompiledAbcInfo* records[] = {&block.record.info};
  zemplar::setLoadableRecords(f.core, records, 1);
  PoolObject* pool = f.loadContent(block.record.stub());
  zemplar::setLoadableRecords(f.core, nullptr, 0);
  return pool;
}

TEST(DebuggerTest, WithoutDebuggingABlocksDebugInformationRecordsNothing) {
  vm_test::DebuggingCoreFixture f(false);
  EXPECT_EQ(f.core->debugger(), nullptr);
  EXPECT_EQ(f.core->sampler(), nullptr);
  DebugBlock block;
  block.addDebugTable();
  PoolObject* pool = loadRecord(f, block);
  EXPECT_EQ(pool->methodDebugInfo.length(), 0u);
  EXPECT_EQ(zemplar::debuggerMethodInfo(pool->methods.get(0)), nullptr);
}

TEST(DebuggerTest, WithDebuggingABlocksInformationIsAttachedAndTheBlockAnnounced) {
  vm_test::DebuggingCoreFixture f;
  vm_test::RecordingDebugger* debugger = f.debugger();
  ASSERT_NE(debugger, nullptr);
  const std::uint32_t blocksBefore = debugger->abcFileCount();
  DebugBlock block;
  block.addDebugTable();
  PoolObject* pool = loadRecord(f, block);

  EXPECT_EQ(debugger->blockNotices, 1);
  EXPECT_EQ(debugger->lastPool, pool);
  ASSERT_EQ(debugger->abcFileCount(), blocksBefore + 1);
  EXPECT_EQ(debugger->indexOfPool(pool), std::int32_t(blocksBefore));
  DebuggerMethodInfo* info = zemplar::debuggerMethodInfo(pool->methods.get(0));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->localCount(), 2);
  EXPECT_EQ(info->codeSize(), -1);
  EXPECT_EQ(info->scopeDepth(), 1);
  EXPECT_EQ(info->file(), debugger->abcFileAt(blocksBefore));
  EXPECT_EQ(vm_test::text(info->localName(0)), "undefined") << "an unnamed local keeps the default";
  EXPECT_EQ(vm_test::text(info->localName(1)), "count");
  info->setRegName(f.core, 1, f.core->internStringLatin1("other"));
  info->setRegName(f.core, 2, f.core->internStringLatin1("beyond"));
  EXPECT_EQ(vm_test::text(info->localName(1)), "count") << "the first name given wins";
  EXPECT_EQ(info->file()->sourceCount(), 0) << "no source is kept";
}

TEST(DebuggerTest, AMethodBodyReadUnderADebuggerGetsItsInformation) {
  vm_test::DebuggingCoreFixture f;
  const std::vector<std::uint8_t> code{0xD0, 0x30, 0x47};  // getlocal0, pushscope, returnvoid
  DebugBlock block(code);
  PoolObject* pool = loadRecord(f, block);
  DebuggerMethodInfo* info = zemplar::debuggerMethodInfo(pool->methods.get(0));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->codeSize(), std::int32_t(code.size()));
  EXPECT_EQ(info->localCount(), 1);
  EXPECT_EQ(info->scopeDepth(), 1);
  EXPECT_EQ(info->file(), nullptr);
}

// Throws the record inside a frame of its own and catches it.
void throwAndCatch(zemplar::DudCore* core, Exception* record) {
  zemplar::ExceptionFrame frame;
  frame.beginTry(core);
  try {
    zemplar::throwException(core, record);
  } catch (const zemplar::ThrownException&) {
    frame.beginCatch();
  }
}

TEST(DebuggerTest, AnExceptionIsAnnouncedAgainOnRethrowOnlyAfterAFalseAnswer) {
  for (const bool keep : {false, true}) {
    vm_test::DebuggingCoreFixture f;
    vm_test::RecordingDebugger* debugger = f.debugger();
    debugger->keepAnnounced = keep;
    auto* record = new (f.gc) Exception(f.core, f.core->intToAtom(5), nullptr);
    f.kept->keepPlain(record);
    throwAndCatch(f.core, record);
    EXPECT_EQ(debugger->exceptionNotices, 1) << keep;
    EXPECT_FALSE(debugger->lastWillBeCaught) << "no tracked handler on the call stack";
    EXPECT_EQ((record->flags() & Exception::kDebuggerNotified) != 0, keep);
    throwAndCatch(f.core, record);  // the handler rethrows the same record
    EXPECT_EQ(debugger->exceptionNotices, keep ? 1 : 2) << keep;
    EXPECT_EQ(f.core->frames().innermostTryFrame, nullptr);
  }
}

TEST(DebuggerTest, ABitSetFreesOnlyAnArrayItGrewInto) {
  auto inPlace = std::make_unique<zemplar::BitSet>();
  // Every bit of the four words in place set: were they taken for an
  // outside array, the destruction would free a wild pointer.
  for (std::uint32_t bit = 0; bit < 128; ++bit) inPlace->set(bit);
  EXPECT_EQ(inPlace->capacity(), zemplar::BitSet::kInlineWords);
  EXPECT_TRUE(inPlace->get(127));
  EXPECT_FALSE(inPlace->get(128));
  inPlace.reset();

  auto grown = std::make_unique<zemplar::BitSet>();
  grown->set(3);
  grown->set(200);
  EXPECT_EQ(grown->capacity(), 8u);
  EXPECT_TRUE(grown->get(3)) << "bits in place move to the array";
  EXPECT_TRUE(grown->get(200));
  EXPECT_FALSE(grown->get(199));
  EXPECT_FALSE(grown->get(5000));
  grown.reset();  // the array is freed (a leak check would report it otherwise)
}

}  // namespace
