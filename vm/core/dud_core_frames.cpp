// vm/core/dud_core_frames.cpp: what the core reads from the running code's
// frames: the code context the host decides security by, the stack check of
// native code without a method frame, and the delivery of interrupts.
#include <cstdlib>
#include <limits>

#include "vm/core/abc_env.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/method_frame.h"
#include "vm/core/method_info.h"
#include "vm/core/pool_object.h"
#include "vm/core/script_object.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

// A stack limit no stack position lies above.
constexpr std::uintptr_t kStackLimitThatAlwaysFails = std::numeric_limits<std::uintptr_t>::max();

// The toplevel of native code running without a method frame, per thread.
thread_local Toplevel* currentNativeToplevel = nullptr;

// The innermost running method, null when none.
MethodEnv* innermostMethodEnv(DudCore* core) {
  for (const MethodFrame* f = core->frames().methodFrames; f != nullptr; f = f->previous) {
    if (MethodEnv* env = f->env()) return env;
  }
  return nullptr;
}

}  // namespace

// ---- stack limit and interrupts ----

void DudCore::setStackBoundary(std::uintptr_t limit) {
  m_configuredStackLimit = limit;
  if (pendingInterrupt() == 0) setStackLimit(limit);
}

void DudCore::setPendingInterrupt(std::int32_t kind) {
  // Sequentially consistent with the delivery below: an interrupt requested
  // while another is being delivered still makes a later check fail.
  m_pendingInterrupt.store(kind);
  // No stack position lies above the highest address: the next check fails.
  if (kind != 0) m_stackLimit.store(kStackLimitThatAlwaysFails);
}

void DudCore::withdrawInterrupt(std::int32_t kind) {
  std::int32_t expected = kind;
  if (kind == 0 || !m_pendingInterrupt.compare_exchange_strong(expected, 0)) return;
  m_stackLimit.store(m_configuredStackLimit);
  if (m_pendingInterrupt.load() != 0) m_stackLimit.store(kStackLimitThatAlwaysFails);
}

void DudCore::setCurrentCore(Toplevel* toplevel) { currentNativeToplevel = toplevel; }

Toplevel* DudCore::currentToplevel() { return currentNativeToplevel; }

void DudCore::stackCheck() {
  Toplevel* toplevel = currentNativeToplevel;
  if (toplevel == nullptr) return;
  DudCore* core = toplevel->core();
  // The frame address follows the machine stack even where ASan moves
  // locals to its fake stacks.
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (!core->stackExhaustedAt(here)) return;
  core->signalStackOverflow(toplevel);
}

void DudCore::checkStack(Toplevel* toplevel) {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (!stackExhaustedAt(here)) return;
  signalStackOverflow(toplevel);
}

void DudCore::signalStackOverflow(Toplevel* toplevel) {
  MethodEnv* env = innermostMethodEnv(this);
  // With no method running (a compiled method checks before it links its
  // frame), the host raises through the given toplevel.
  struct NativeToplevelScope {
    Toplevel* saved = currentNativeToplevel;
    explicit NativeToplevelScope(Toplevel* given) {
      if (saved == nullptr) currentNativeToplevel = given;
    }
    ~NativeToplevelScope() { currentNativeToplevel = saved; }
  } scope(toplevel);
  struct RaisingScope {
    std::int32_t& depth;
    explicit RaisingScope(std::int32_t& d) : depth(d) { ++depth; }
    ~RaisingScope() { --depth; }
  } raising(m_raisingStackError);
  const std::int32_t kind = m_pendingInterrupt.exchange(0);
  if (kind != 0) {
    // Delivered once: later checks measure the stack again, unless the host
    // asked for another interrupt meanwhile.
    m_stackLimit.store(m_configuredStackLimit);
    if (m_pendingInterrupt.load() != 0) m_stackLimit.store(kStackLimitThatAlwaysFails);
    interrupt(env, kind);
  }
  stackOverflow(env);
  // A host's stackOverflow must raise; the call through the vtable does not
  // tell the compiler so.
  std::abort();
}

// ---- code contexts ----

CodeContext* DudCore::codeContext() const {
  for (const MethodFrame* f = m_frames.methodFrames; f != nullptr; f = f->previous) {
    if ((f->word & MethodFrame::kCodeContextBit) != 0) {
      auto* context = reinterpret_cast<CodeContext*>(f->word & ~(MethodFrame::kCodeContextBit | MethodFrame::kDxnsBit));
      if (context != nullptr) return context;
      continue;
    }
    const MethodEnv* env = f->env();
    if (env == nullptr || env->method() == nullptr) continue;
    // Builtin code runs on behalf of its caller.
    if (env->method()->pool()->isBuiltin()) continue;
    return env->abcEnv() != nullptr ? env->abcEnv()->codeContext() : nullptr;
  }
  return nullptr;
}

CodeContext* DudCore::codeContextOf(ScriptObject* object) const {
  if (object == nullptr || isCallableObject(object)) return nullptr;
  const TraitsPosType kind = object->traits()->posType();
  if (kind == TraitsPosType::Catch || kind == TraitsPosType::Activation) return nullptr;
  const MethodEnv* init = object->vtable()->init();
  if (init == nullptr || init->abcEnv() == nullptr) return nullptr;
  return init->abcEnv()->codeContext();
}

bool DudCore::isCallableObject(ScriptObject* object) const {
  const Traits* function = builtinTraits(BuiltinType::Function);
  return object != nullptr && function != nullptr && istype(object->toAtom(), function);
}

CodeContext* DudCore::functionCodeContext(ScriptObject* object) {
  return object != nullptr ? object->getFunctionCodeContext() : nullptr;
}

}  // namespace zemplar
