// tests/player/swf/movie_code_test.cpp: SWF files written by the SWF writer,
// with DoABC blocks written by the ABC writer, played by the player's movies
// into the real script core: blocks of a frame load in stream order before
// its SymbolClass entries bind, a seek back loads nothing again, a class
// named for a character type that cannot link raises Error 2136, and a
// block without compiled code is loaded for its declarations only, over
// bytes that outlive the movie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "api/player_library_block.h"
#include "platform/host/async_manager.h"
#include "platform/host/clock.h"
#include "player/core/core_player_vm_host.h"
#include "player/core/player_toplevel.h"
#include "player/core/symbol_class_table.h"
#include "player/display/player_raster_host.h"
#include "player/swf/player_movies.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "tests/player/core/player_vm_test_support.h"
#include "tests/player/swf/headless_player.h"
#include "tests/vm/core/abc_test_support.h"
#include "tools/abcwriter/abc_emitter.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"
#include "vm/core/builtin_loader.h"
#include "vm/core/class_closure.h"
#include "vm/core/domain_env.h"
#include "vm/core/method_env.h"
#include "vm/core/sampler.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace movie_code_test {

using namespace zemplar;

constexpr std::uint32_t kMovieClipClass = 417;

// The compiled entry scripts of the fixture blocks: each records its run and
// stores its number in the global "shared"; the second also stores the
// MovieClip class in "Linked".
std::vector<int> entryRuns;
template <int N>
Atom movieCodeEntry(MethodEnv* env, Atom global) {
  entryRuns.push_back(N);
  auto* object = atom::pointer<ScriptObject>(global);
  object->setSlotAtom(0, atom::fromInteger(N));
  if (N == 2) object->setSlotAtom(1, static_cast<PlayerToplevel*>(env->toplevel())->playerClass(kMovieClipClass)->toAtom());
  return atom::kUndefined;
}
std::uint64_t movieCodeCall(CodeAddress f, MethodEnv* env, const ArgSlot* list) {
  return reinterpret_cast<Atom (*)(MethodEnv*, Atom)>(f)(env, Atom(list[0]));
}

template <int N>
struct CompiledMovieBlock {
  explicit CompiledMovieBlock(std::initializer_list<const char*> names)
      : record(abc::emitAbc(vm_test::scriptDefining(names)).bytes,
               {{reinterpret_cast<CodeAddress>(&movieCodeEntry<N>), &movieCodeCall}}) {}
  vm_test::FixtureRecord record;
};

// A player with its movies and its VM host, which makes the core over the
// real class library; the test's compiled blocks are registered with it.
struct MovieCodeFixture {
  player_vm_test::PlayerCoreHeap heap;
  Vxgc::GC* gc = new Vxgc::GC(Vxgc::GCHeap::getInstance(), Vxgc::CollectorMode::kIncremental);
  std::unique_ptr<Vxgc::GCAutoEnter> enter = std::make_unique<Vxgc::GCAutoEnter>(gc);
  VirtualClock clock{10000 * 1000};
  ScopedHostClock useClock{clock};
  ASyncManager async;
  HeadlessPlayer* player = new HeadlessPlayer(async, gc);
  std::unique_ptr<CorePlayerVmHost> vmHost = std::make_unique<CorePlayerVmHost>(*player, nullptr);
  std::unique_ptr<CorePlayerMovies> movies = std::make_unique<CorePlayerMovies>(*player);
  std::vector<std::string> lines;
  std::vector<const CompiledAbcInfo*> records;

  explicit MovieCodeFixture(std::initializer_list<const vm_test::FixtureRecord*> blocks) {
    entryRuns.clear();
    vmHost->setTraceSink([this](const char* line) { lines.emplace_back(line); });
    movies->attachScriptCore(vmHost.get(), playerLibraryBlock(), true);
    for (const vm_test::FixtureRecord* b : blocks) records.push_back(&b->info);
    setLoadableRecords(core(), records.data(), records.size());
  }
  ~MovieCodeFixture() {
    setLoadableRecords(core(), nullptr, 0);
    movies.reset();
    vmHost.reset();
    delete player;
    enter.reset();
    delete gc;
  }
  MovieCodeFixture(const MovieCodeFixture&) = delete;
  MovieCodeFixture& operator=(const MovieCodeFixture&) = delete;

  PlayerDudCore* core() { return movies->ensureDudCore(); }
  ScriptPlayer& movie() { return movies->rootPlayer(); }
  void load(const std::vector<std::uint8_t>& file) {
    movie().pushSwfData(file.data(), std::int32_t(file.size()));
    movie().processData();
  }
  Atom definition(const char* name) {
    PlayerToplevel* toplevel = movie().ensureToplevel();
    return toplevel->getDefinitionInDomain(movie().contentEnv(), core()->newStringLatin1(name));
  }
  ClassClosure* classOf(std::uint16_t id) {
    SymbolClassTable* table = movie().symbolClassTable();
    return table != nullptr ? table->getClassForSymbol(movie().findCharacter(id)) : nullptr;
  }
  bool consoleHas(const std::string& text) const {
    for (const std::string& line : lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

swfw::MovieHeader movieCodeHeader() {
  swfw::MovieHeader header;
  header.version = 10;
  return header;
}

std::vector<std::uint8_t> movieCodeBytes(const char* text) { return {text, text + std::strlen(text)}; }

TEST(MovieCodeTest, BlocksLoadInStreamOrderBeforeSymbolsBindAndOnlyOnce) {
  CompiledMovieBlock<1> first({"shared"});
  CompiledMovieBlock<2> second({"shared", "Linked"});
  MovieCodeFixture f({&first.record, &second.record});
  swfw::TagStream sprite;
  sprite.add(swfw::showFrame());
  swfw::TagStream tags;
  tags.add(swfw::fileAttributes(swfw::kActionScript3));
  tags.add(swfw::defineSprite(7, sprite));
  // The symbol table comes first in the stream and names a class of the
  // second block: it binds only because the frame's blocks load before it.
  tags.add(swfw::symbolClass({{7, "Linked"}, {9, "Missing"}}));
  tags.add(swfw::doAbc(0, "first", first.record.stub()));
  tags.add(swfw::doAbcOld(second.record.stub()));
  tags.add(swfw::showFrame()).add(swfw::showFrame()).add(swfw::endTag());
  f.load(swfw::writeSwf(movieCodeHeader(), tags));

  ASSERT_TRUE(f.movie().m_isActionScript3);
  EXPECT_EQ(f.classOf(7), f.movie().ensureToplevel()->playerClass(kMovieClipClass));
  EXPECT_FALSE(f.consoleHas("Error")) << (f.lines.empty() ? "" : f.lines[0]);
  // The binding's lookup ran the second block's script; the frame's end ran
  // the first block's, and no script ran twice.
  EXPECT_EQ(entryRuns, (std::vector<int>{2, 1}));
  EXPECT_EQ(f.core()->deferredScriptCount(), 0u);
  // Of one name defined by both blocks, the first block loaded wins.
  EXPECT_EQ(f.definition("shared"), atom::fromInteger(1));

  f.movie().advanceFrame(1, false);
  f.movie().gotoFrame(0, true);
  f.movie().advanceFrame(1, false);
  EXPECT_EQ(entryRuns, (std::vector<int>{2, 1})) << "a frame read again loads nothing";
  EXPECT_EQ(f.core()->deferredScriptCount(), 0u);
  EXPECT_FALSE(f.consoleHas("Error"));
}

TEST(MovieCodeTest, ACharacterTypeThatCannotLinkRaises2136AndAbandonsTheTable) {
  CompiledMovieBlock<2> block({"shared", "Linked"});
  MovieCodeFixture f({&block.record});
  swfw::TagStream sprite;
  sprite.add(swfw::showFrame());
  swfw::TagStream tags;
  tags.add(swfw::fileAttributes(swfw::kActionScript3));
  tags.add(swfw::defineSprite(3, sprite)).add(swfw::defineSprite(4, sprite));
  tags.add(swfw::doAbc(0, "block", block.record.stub())).add(swfw::showFrame());
  tags.add(swfw::symbolClass({{3, "Linked"}, {4, "Linked"}})).add(swfw::showFrame()).add(swfw::endTag());
  f.load(swfw::writeSwf(movieCodeHeader(), tags));
  f.movie().findCharacter(3)->type = 8;  // no tag defines this type: classes cannot link to it
  f.movie().m_url.text = "app:/code.swf";
  f.movie().advanceFrame(1, false);
  EXPECT_TRUE(f.consoleHas("Error: Error #2136: The SWF file app:/code.swf contains invalid data."))
      << (f.lines.empty() ? "" : f.lines[0]);
  EXPECT_EQ(f.classOf(3), nullptr);
  EXPECT_EQ(f.classOf(4), nullptr) << "the rest of the table is abandoned";
  EXPECT_EQ(f.movie().findCharacter(3)->flags & SCharacter::kInSymbolTable, 0);
}

// A freed character leaves its movie's symbol table with every entry that
// names it: its own class, and traits linked to it by a class bound after
// it already had one. A definition made again under its id starts unbound.
TEST(MovieCodeTest, AFreedCharacterLeavesTheSymbolTable) {
  CompiledMovieBlock<2> block({"shared", "Linked"});
  MovieCodeFixture f({&block.record});
  swfw::TagStream sprite;
  sprite.add(swfw::showFrame());
  swfw::TagStream tags;
  tags.add(swfw::fileAttributes(swfw::kActionScript3));
  tags.add(swfw::defineSprite(7, sprite)).add(swfw::defineSprite(8, sprite));
  tags.add(swfw::doAbc(0, "block", block.record.stub()));
  tags.add(swfw::symbolClass({{7, "Linked"}})).add(swfw::showFrame());
  tags.add(swfw::freeCharacter(7)).add(swfw::freeCharacter(8));
  tags.add(swfw::defineSprite(7, sprite)).add(swfw::showFrame()).add(swfw::endTag());
  f.load(swfw::writeSwf(movieCodeHeader(), tags));
  PlayerToplevel* toplevel = f.movie().ensureToplevel();
  ClassClosure* movieClip = toplevel->playerClass(kMovieClipClass);
  ASSERT_EQ(f.classOf(7), movieClip);
  // Character 8 gets a class, then a second class links its traits to it.
  ClassClosure* sprite8 = toplevel->playerClass(PlayerDudCore::kSpriteClass);
  ClassClosure* error8 = toplevel->playerClass(PlayerDudCore::kInvalidSWFErrorClass);
  SymbolClassTable* table = f.movie().symbolClassTable();
  table->bindClass(f.movie().findCharacter(8), sprite8);
  table->bindClass(f.movie().findCharacter(8), error8);
  ASSERT_EQ(toplevel->findSymbolForClass(error8->ivtable()->traits(), SymbolClassTable::kAnyKind),
            f.movie().findCharacter(8));

  f.movie().advanceFrame(1, false);
  ASSERT_NE(f.movie().findCharacter(7), nullptr) << "defined again";
  EXPECT_EQ(f.movie().findCharacter(8), nullptr);
  EXPECT_EQ(f.classOf(7), nullptr);
  EXPECT_EQ(f.movie().findCharacter(7)->flags & SCharacter::kInSymbolTable, 0);
  for (ClassClosure* c : {movieClip, sprite8, error8})
    EXPECT_EQ(toplevel->findSymbolForClass(c->ivtable()->traits(), SymbolClassTable::kAnyKind), nullptr);
}

// The parameter object is counted: the zero-count reap, which deletes a
// counted object that nothing counts, leaves it to the movie.
TEST(MovieCodeTest, TheParameterObjectOutlivesAZeroCountReap) {
  MovieCodeFixture f({});
  swfw::TagStream tags;
  tags.add(swfw::fileAttributes(swfw::kActionScript3)).add(swfw::showFrame()).add(swfw::endTag());
  f.load(swfw::writeSwf(movieCodeHeader(), tags));
  ScriptObject* parameters = f.movie().getParameters();
  ASSERT_NE(parameters, nullptr);
  Vxgc::GCWeakRef* watch = f.gc->getWeakRef(parameters);
  f.gc->reap(false);
  EXPECT_EQ(watch->get(), parameters);
  EXPECT_EQ(f.movie().getParameters(), parameters);
  EXPECT_EQ(parameters->getRefCount(), 1u);
}

TEST(MovieCodeTest, ABlockWithoutCompiledCodeIsLoadedForItsDeclarationsOnly) {
  MovieCodeFixture f({});
  // getlocal0, pushscope, returnvoid
  const auto foreign = abc::emitAbc(vm_test::scriptDefining({"declared"}, {0xD0, 0x30, 0x47})).bytes;
  swfw::TagStream tags;
  tags.add(swfw::fileAttributes(swfw::kActionScript3));
  tags.add(swfw::doAbc(0, "foreign", foreign)).add(swfw::showFrame()).add(swfw::endTag());
  f.load(swfw::writeSwf(movieCodeHeader(), tags));
  EXPECT_TRUE(f.consoleHas("carries no compiled code"));
  EXPECT_FALSE(f.core()->verifyFailed()) << "it verified";
  EXPECT_TRUE(f.movie().ensureToplevel()->hasDefinition(f.movie().contentEnv(), f.core()->newStringLatin1("declared")));
  const vm_test::ThrownError e = vm_test::thrownBy(f.core(), [&] { static_cast<void>(f.definition("declared")); });
  EXPECT_EQ(e.className, "VerifyError");
  EXPECT_EQ(e.id, 1107);

  // The block's buffer holds a share of the movie's bytes: they outlive the
  // movie's own buffer until the last share goes.
  const std::uint8_t* bytes = f.movie().buffer();
  DataBlockShare* share = f.movie().dataBlockShare();
  ASSERT_NE(share, nullptr);
  share->take();
  f.movie().reset();
  EXPECT_EQ(f.movie().buffer(), nullptr);
  EXPECT_EQ(bytes[0], 'F');
  share->drop();
}

// An entry script that asks the core's sampler for a sample and then
// allocates: the allocation is a take-sample point.
Atom samplingEntry(MethodEnv* env, Atom) {
  env->core()->sampler()->requestSample();
  static_cast<void>(env->core()->newStringLatin1("sampled"));
  return atom::kUndefined;
}

// The names of a stack sample's frames, innermost first.
std::vector<std::string> framesOf(const Sampler::Sample& sample) {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < sample.stack.depth; ++i) {
    const auto* name = reinterpret_cast<const String*>(sample.stack.entries[i].nameOrWord1);
    out.push_back(name != nullptr ? vm_test::text(name) : "");
  }
  return out;
}

std::vector<std::vector<std::string>> stackSamples(const Sampler* sampler) {
  std::uint64_t count = 0;
  const std::uint8_t* cursor = sampler->getSamples(&count);
  std::vector<std::vector<std::string>> out;
  for (std::uint64_t i = 0; i < count; ++i) {
    Sampler::Sample sample{};
    sampler->readSample(cursor, sample);
    if (sample.kind == Sampler::Kind::kStack) out.push_back(framesOf(sample));
  }
  return out;
}

// The player's core is made for debugging: its sampler sees the decode of a
// frame's blocks and a render pass as frames of their own.
TEST(MovieCodeTest, TheCoresSamplerSeesTheDecodeAndTheRenderAsFrames) {
  vm_test::FixtureRecord block(abc::emitAbc(vm_test::scriptDefining({"shared"})).bytes,
                               {{reinterpret_cast<CodeAddress>(&samplingEntry), &movieCodeCall}});
  MovieCodeFixture f({&block});
  Sampler* sampler = f.core()->sampler();
  ASSERT_NE(sampler, nullptr);
  sampler->setInitialBufferSize(256 * 1024);
  sampler->startSampling();
  swfw::TagStream tags;
  tags.add(swfw::fileAttributes(swfw::kActionScript3));
  tags.add(swfw::doAbc(0, "block", block.stub())).add(swfw::showFrame()).add(swfw::endTag());
  f.load(swfw::writeSwf(movieCodeHeader(), tags));
  bool inDecode = false;
  for (const std::vector<std::string>& frames : stackSamples(sampler)) {
    inDecode = inDecode || std::find(frames.begin(), frames.end(), "[abc-decode]") != frames.end();
  }
  EXPECT_TRUE(inDecode) << "the entry script ran inside the decode's frame";
  EXPECT_EQ(f.core()->frames().callStack, nullptr);

  f.player->attachScriptEngine(f.core()->frameScripts());
  {
    PlayerRasterHost raster(*f.player);
    raster.enterRenderSample();
    raster.enterRenderSample();  // a nested pass adds no frame
    sampler->clearSamples();
    sampler->requestSample();
    static_cast<void>(f.core()->newStringLatin1("rendering"));
    raster.leaveRenderSample();
    ASSERT_NE(f.core()->frames().callStack, nullptr) << "the outer pass still runs";
    raster.leaveRenderSample();
    EXPECT_EQ(f.core()->frames().callStack, nullptr);
  }
  f.player->attachScriptEngine(nullptr);
  const std::vector<std::vector<std::string>> samples = stackSamples(sampler);
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(samples[0], std::vector<std::string>{"[render]"});
  sampler->stopSampling();
}

}  // namespace movie_code_test
