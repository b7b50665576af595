// tests/vm/core/debugging_core_test_support.h: a core made as a debugging
// host makes it (a debugger, hence a sampler) with the builtin block loaded
// and its toplevel made, on a heap and collector of its own; the debugger
// records what the core tells it. With debugging off the same core has
// neither.
#pragma once

#include <memory>
#include <vector>

#include "tests/vm/core/core_test_support.h"
#include "vm/core/builtin_loader.h"
#include "vm/core/debugger.h"
#include "vm/core/domain.h"
#include "vm/core/pool_object.h"
#include "vm/core/sampler.h"
#include "vm/core/script_buffer.h"
#include "vm/core/toplevel.h"

namespace vm_test {

class RecordingDebugger : public zemplar::PlayerDudDebugger {
 public:
  using PlayerDudDebugger::PlayerDudDebugger;
  bool filterException(zemplar::Exception*, bool willBeCaught) override {
    ++exceptionNotices;
    lastWillBeCaught = willBeCaught;
    return keepAnnounced;
  }
  void processAbc(zemplar::PoolObject* pool, zemplar::ScriptBufferImpl*) override {
    ++blockNotices;
    lastPool = pool;
  }
  int exceptionNotices = 0;
  bool lastWillBeCaught = false;
  bool keepAnnounced = false;
  int blockNotices = 0;
  zemplar::PoolObject* lastPool = nullptr;
};

class DebuggingCore : public zemplar::DudCore {
 public:
  DebuggingCore(Vxgc::GC* gc, bool debugging) : DudCore(gc), m_debugging(debugging) {}
  zemplar::Debugger* createDebugger() override {
    return m_debugging ? new (getGC()) RecordingDebugger(this, 0) : nullptr;
  }

 private:
  bool m_debugging;
};

class DebuggingCoreFixture {
 public:
  explicit DebuggingCoreFixture(bool debugging = true)
      : frame(std::make_unique<Vxgc::EnterFrame>()),
        gc(new Vxgc::GC(heap.operator->(), Vxgc::CollectorMode::kIncremental)),
        enter(std::make_unique<Vxgc::GCAutoEnter>(gc)),
        core(new DebuggingCore(gc, debugging)),
        kept(std::make_unique<KeptObjects>(gc)) {
    zemplar::configureBuiltinAPIs(core);
    zemplar::initBuiltinPool(core);
    zemplar::Toplevel* made = nullptr;
    static_cast<void>(core->prepareAbcScripts(core->abc().builtinPool, nullptr, made, nullptr));
    toplevel = kept->keepPlain(made);
  }
  ~DebuggingCoreFixture() {
    kept.reset();
    delete core;
    enter.reset();
    delete gc;
    frame.reset();
  }
  DebuggingCoreFixture(const DebuggingCoreFixture&) = delete;
  DebuggingCoreFixture& operator=(const DebuggingCoreFixture&) = delete;

  [[nodiscard]] zemplar::Sampler* sampler() const { return core->sampler(); }
  [[nodiscard]] RecordingDebugger* debugger() const { return static_cast<RecordingDebugger*>(core->debugger()); }
  // A new plain object that nothing counts: the next reap deletes it.
  [[nodiscard]] zemplar::ScriptObject* newObject() const {
    return core->createObject(toplevel->objectVTable(), nullptr);
  }
  // Bytes read as content (no native tables) in a child of the builtin domain.
  zemplar::PoolObject* loadContent(const std::vector<std::uint8_t>& bytes) {
    auto* code = new (gc, 0) zemplar::ConstDataScriptBufferImpl(bytes.data(), bytes.size());
    auto* domain = new (gc) zemplar::Domain(core, core->abc().builtinDomain);
    return zemplar::loadAbcBlock(core, code, nullptr, domain, nullptr, core->currentApi());
  }

  vxgc_test::ScopedHeap heap;
  std::unique_ptr<Vxgc::EnterFrame> frame;
  Vxgc::GC* gc;
  std::unique_ptr<Vxgc::GCAutoEnter> enter;
  DebuggingCore* core;
  std::unique_ptr<KeptObjects> kept;
  zemplar::Toplevel* toplevel = nullptr;
};

// Every record of the sampler's buffer, decoded.
inline std::vector<zemplar::Sampler::Sample> samplesOf(const zemplar::Sampler* sampler) {
  std::uint64_t count = 0;
  const std::uint8_t* cursor = sampler->getSamples(&count);
  std::vector<zemplar::Sampler::Sample> out(count);
  for (auto& sample : out) sampler->readSample(cursor, sample);
  return out;
}

}  // namespace vm_test
