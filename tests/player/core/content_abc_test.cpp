// tests/player/core/content_abc_test.cpp: DoABC blocks of content (stubs of
// compiled blocks run their entry script in the frame's deferred run or, with
// the lazy flag, on first use; blocks without compiled code define their
// names only; blocks that do not read or verify are refused and define
// nothing while the movie goes on), the shared data block under their
// buffers, and SymbolClass links made by class name.
#include <gtest/gtest.h>

#include "player/core/content_abc.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/symbol_class_table.h"
#include "tests/player/core/player_vm_test_support.h"
#include "tests/vm/core/abc_test_support.h"
#include "tools/abcwriter/abc_emitter.h"
#include "vm/core/builtin_loader.h"
#include "vm/core/class_closure.h"
#include "vm/core/domain_env.h"
#include "vm/core/string.h"

namespace content_abc_test {

using namespace zemplar;
using player_vm_test::asCharacter;
using player_vm_test::PlayerCoreHeap;
using player_vm_test::PlayerCoreInstance;
using player_vm_test::TestCharacter;

// The compiled entry script of the fixture blocks: counts its runs.
struct EntryScript {
  // The counter is static because init is a plain function with no object to hold one. It
  // therefore outlives a single test, which is why the fixture's constructor sets it back to zero.
  static inline int runs = 0;
  static Atom init(MethodEnv*, Atom) {
    ++runs;
    return atom::kUndefined;
  }
  // Turns the untyped code address back into a function pointer and hands it the first argument
  // slot as the Atom. The cast must spell init's signature exactly, since calling through another
  // function type is undefined.
  static std::uint64_t call(CodeAddress f, MethodEnv* env, const ArgSlot* list) {
    return reinterpret_cast<Atom (*)(MethodEnv*, Atom)>(f)(env, Atom(list[0]));
  }
};

using vm_test::scriptDefining;

// A block compiled "into the executable": its entry script is EntryScript.
struct CompiledBlock {
  // Emits a block whose script defines the given name and pairs it with EntryScript's address and
  // caller, then takes the stub from that record. The tests load the stub, while the record is
  // what registerBlocks announces to the core.
  explicit CompiledBlock(const char* name)
      : record(abc::emitAbc(scriptDefining({name})).bytes,
               {{reinterpret_cast<CodeAddress>(&EntryScript::init), &EntryScript::call}}),
        stub(record.stub()) {}
  // Must stay declared before stub: members are initialised in declaration order, and stub is made
  // from record.
  vm_test::FixtureRecord record;
  std::vector<std::uint8_t> stub;
};

class ContentAbcTest : public ::testing::Test {
 protected:
  ContentAbcTest() { EntryScript::runs = 0; }
  // Withdraws the records while both the core and m_records are still alive; members are destroyed
  // after this body has run.
  ~ContentAbcTest() override { setLoadableRecords(p.core, nullptr, 0); }
  // Replaces the earlier list with pointers into the given blocks. The blocks are not copied, so
  // they have to stay alive for as long as a load may look them up.
  void registerBlocks(std::initializer_list<const CompiledBlock*> blocks) {
    m_records.clear();
    for (const CompiledBlock* b : blocks) m_records.push_back(&b->record.info);
    setLoadableRecords(p.core, m_records.data(), m_records.size());
  }
  // With runEntry true a compiled entry script is queued for the deferred run; with false it waits
  // for the first use of a name it defines.
  void load(const std::vector<std::uint8_t>& bytes, bool runEntry) {
    p.core->loadContentAbc(bytes.data(), bytes.size(), p.movie.get(), runEntry);
  }
  // Asks the movie's own environment for the name without running the script behind it, so a test
  // can check a definition and still expect zero runs.
  bool defined(const char* name) {
    return p.toplevel->hasDefinition(p.movie->contentEnv(), p.core->newStringLatin1(name));
  }
  // Looks a definition up as code of the movie does.
  void use(const char* name) {
    // The lookup resolves names through the code context on top of the core's stack, so the
    // movie's context has to be in place before the call. The frame lasts until the end of this
    // function.
    auto* context = new (p.gc) PlayerCodeContext(p.movie.get(), &p.context, p.movie->contentEnv());
    const CodeContextFrame frame(p.core, context);
    // The result is dropped because the tests want the side effect: looking a name up runs the
    // script that defines it.
    static_cast<void>(p.toplevel->getDefinitionByName(p.core->newStringLatin1(name)));
  }
  bool consoleHas(const std::string& text) const { return p.consoleHas(text); }

  // Declared before the player instance, so it is built first and destroyed last.
  PlayerCoreHeap heap;
  PlayerCoreInstance p;
  std::vector<const CompiledAbcInfo*> m_records;
};

TEST_F(ContentAbcTest, EntryScriptsRunInTheDeferredRunOnce) {
  CompiledBlock block("eager");
  registerBlocks({&block});
  load(block.stub, true);
  EXPECT_TRUE(defined("eager"));
  EXPECT_EQ(EntryScript::runs, 0) << "prepared, not run";
  EXPECT_EQ(p.core->deferredScriptCount(), 1u);
  p.core->runDeferredScripts();
  EXPECT_EQ(EntryScript::runs, 1);
  EXPECT_EQ(p.core->deferredScriptCount(), 0u);
  // The queue is empty by now, so a second run must leave the count at 1.
  p.core->runDeferredScripts();
  EXPECT_EQ(EntryScript::runs, 1);
}

TEST_F(ContentAbcTest, ALazyBlockRunsOnFirstUse) {
  CompiledBlock block("lazy");
  registerBlocks({&block});
  // Loaded with the lazy flag, the block adds nothing to the queue, and the deferred run below has
  // nothing to start.
  load(block.stub, false);
  EXPECT_EQ(p.core->deferredScriptCount(), 0u);
  p.core->runDeferredScripts();
  EXPECT_EQ(EntryScript::runs, 0);
  use("lazy");
  EXPECT_EQ(EntryScript::runs, 1);
  use("lazy");
  EXPECT_EQ(EntryScript::runs, 1);
}

// Here the lookup reaches the script before the deferred run does. The later run must notice that
// the script has already run, or the count would be 2.
TEST_F(ContentAbcTest, AnEntryScriptRunByALookupIsNotRunAgain) {
  CompiledBlock block("early");
  registerBlocks({&block});
  load(block.stub, true);
  use("early");
  EXPECT_EQ(EntryScript::runs, 1);
  p.core->runDeferredScripts();
  EXPECT_EQ(EntryScript::runs, 1);
}

TEST_F(ContentAbcTest, ABlockWithoutCompiledCodeDefinesItsNamesOnly) {
  // getlocal0, pushscope, returnvoid
  const auto bytes = abc::emitAbc(scriptDefining({"declared"}, {0xD0, 0x30, 0x47})).bytes;
  // No record is registered and the raw block is passed instead of a stub, so there is no compiled
  // body to pair with its script.
  load(bytes, true);
  EXPECT_TRUE(defined("declared"));
  EXPECT_EQ(p.core->deferredScriptCount(), 0u) << "its code cannot run";
  EXPECT_TRUE(consoleHas("carries no compiled code"));
  // Lacking compiled code is reported on the console but does not count as a verify failure,
  // unlike the refusals in the next test.
  EXPECT_FALSE(p.core->verifyFailed());
  // Its code, run on use, is refused as code without a compiled body.
  const auto e = p.thrownBy([&] { use("declared"); });
  EXPECT_EQ(e.id, 1107);
}

TEST_F(ContentAbcTest, BlocksThatDoNotReadOrVerifyAreRefusedAndTheMovieGoesOn) {
  CompiledBlock later("later");
  // Registered before the bad blocks load, so the same registration has to serve the good block
  // after four refusals.
  registerBlocks({&later});
  struct Case {
    const char* label;
    std::vector<std::uint8_t> bytes;
    const char* report;
  };
  const std::vector<std::uint8_t> unknownStub(24, 0);
  const Case cases[] = {
      // pop on an empty stack, then returnvoid
      {"verify", abc::emitAbc(scriptDefining({"refused"}, {0x29, 0x47})).bytes, "VerifyError: Error #1024"},
      {"unknown stub", unknownStub, "VerifyError: Error #1107"},
      {"short", {0x10, 0x00}, "VerifyError: Error #1107"},
      {"version", {0x11, 0x00, 0x2F, 0x00, 0x00}, "VerifyError: Error #1042"},
  };
  for (const Case& c : cases) {
    // Cleared for each case, since two of them expect the same report and an earlier line would
    // satisfy the later check.
    p.host.lines.clear();
    load(c.bytes, true);
    EXPECT_TRUE(consoleHas(c.report)) << c.label;
    // The first case alone carries this name. In the other cases the check shows that the earlier
    // refusal still holds.
    EXPECT_FALSE(defined("refused")) << c.label;
    EXPECT_EQ(p.core->deferredScriptCount(), 0u) << c.label;
    // A refused block must not leave methods waiting for verification either.
    EXPECT_EQ(p.core->pendingVerifyMethodCount(), 0u) << c.label;
  }
  // The uncaught VerifyError stops the frame scripts for good.
  EXPECT_TRUE(p.core->verifyFailed());
  // The movie goes on: a later block loads and runs.
  load(later.stub, true);
  EXPECT_TRUE(defined("later"));
  p.core->runDeferredScripts();
  EXPECT_EQ(EntryScript::runs, 1);
}

TEST_F(ContentAbcTest, BuffersKeepTheMoviesDataBlockUntilTheLastShare) {
  struct Freed {
    static void block(void* flag) { *static_cast<bool*>(flag) = true; }
  };
  bool freed = false;
  auto* block = new SharedDataBlock(&freed, &Freed::block);
  auto* first = new (p.gc, 0) PlayerScriptBufferImpl(nullptr, 0, block);
  EXPECT_EQ(block->shareCount(), 2) << "the first share counts the movie's too";
  auto* second = new (p.gc, 0) PlayerScriptBufferImpl(nullptr, 0, block);
  EXPECT_EQ(block->shareCount(), 3);
  // The count goes from 3 to 2 here, to 1 with the first buffer and to 0 with the second, and the
  // callback runs at 0. Dropping the movie's share first shows that the buffers alone keep the
  // block alive.
  block->drop();  // the movie goes
  delete first;
  EXPECT_FALSE(freed);
  delete second;
  EXPECT_TRUE(freed);

  // Never shared: the movie's drop frees the block at once.
  bool alone = false;
  (new SharedDataBlock(&alone, &Freed::block))->drop();
  EXPECT_TRUE(alone);
}

TEST_F(ContentAbcTest, SymbolClassesAreBoundByName) {
  // The number in braces is the character's type, which decides whether a class may be linked to
  // it: 6 and 3 are accepted below, 8 and 11 are refused.
  TestCharacter sprite{6};
  TestCharacter font{3};
  TestCharacter morphEnd{8};
  TestCharacter unknown{11};
  p.core->bindSymbolClass(p.movie.get(), asCharacter(sprite), "sprax.display.MovieClip");
  // The class name may separate its package with a double colon as well as with a dot, as in the
  // line above.
  p.core->bindSymbolClass(p.movie.get(), asCharacter(font), "sprax.errors::IOError");
  // A null character stands for the movie's root, as the lookup of p.movie->root below confirms.
  p.core->bindSymbolClass(p.movie.get(), nullptr, "sprax.display.Sprite");
  SymbolClassTable* table = p.movie->symbolClassTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(p.toplevel->scriptPlayerAt(p.toplevel->scriptPlayerCount() - 1), p.movie.get());
  EXPECT_EQ(table->getClassForSymbol(asCharacter(sprite)), p.toplevel->playerClass(417));
  EXPECT_EQ(table->getClassForSymbol(asCharacter(font)), p.toplevel->playerClass(1));
  EXPECT_EQ(table->getClassForSymbol(asCharacter(p.movie->root)), p.toplevel->playerClass(411));
  EXPECT_EQ(sprite.flags, 2);
  // Successful links print nothing, so any line here would mean that one of the three was refused.
  EXPECT_TRUE(p.host.lines.empty());

  struct Case {
    const char* label;
    TestCharacter* character;
    const char* className;
    const char* report;
  };
  const Case cases[] = {
      {"type 8", &morphEnd, "sprax.display.Sprite",
       "Error: Error #2136: The SWF file app:/content.swf contains invalid data."},
      {"type 11", &unknown, "sprax.display.Sprite", "Error #2136"},
      {"root not a Sprite", nullptr, "sprax.errors.IOError",
       "TypeError: Error #2023: Class sprax.errors.IOError must inherit from Sprite to link to the root."},
      {"unknown class", &sprite, "nope.Missing", "ReferenceError: Error #1065"},
  };
  for (const Case& c : cases) {
    p.host.lines.clear();
    p.core->bindSymbolClass(p.movie.get(), c.character != nullptr ? asCharacter(*c.character) : nullptr,
                            c.className);
    EXPECT_TRUE(consoleHas(c.report)) << c.label << ": " << (p.host.lines.empty() ? "" : p.host.lines[0]);
  }
  // The flags are touched by an accepted link only: sprite ended with 2, while this refused
  // character keeps 0.
  EXPECT_EQ(morphEnd.flags, 0);
  EXPECT_EQ(table->getClassForSymbol(asCharacter(p.movie->root)), p.toplevel->playerClass(411)) << "kept";
}

}  // namespace content_abc_test
