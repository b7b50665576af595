// vm/runtime/compiled_frames.cpp: method frames, the chain of compiled
// handlers and the exception routines of compiled code.
#include "vm/runtime/compiled_frames.h"

#include <cassert>
#include <cstdlib>

#include "gc/vmpi_diagnostics.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/exception.h"
#include "vm/core/method_env.h"
#include "vm/core/profiler.h"
#include "vm/core/sampler.h"

namespace zemplar {

namespace {

// The process-wide cell of the compiled handler chain.
CompiledHandler* g_handlerChain = nullptr;

// The core's profiler when method entries and exits go to it: it wants
// profiling data and no sampler is enabled.
Profiler* methodProfiler(DudCore* core) {
  Profiler* profiler = core->profiler();
  if (profiler == nullptr || !profiler->profilingDataWanted) return nullptr;
  const Sampler* sampler = core->sampler();
  return sampler != nullptr && sampler->isEnabled() ? nullptr : profiler;
}

}  // namespace

void aotEnterFrame(MethodEnv* env, MethodFrame* frame) {
  DudCore* core = env->core();
  // The stack check of every compiled method, before its frame is linked:
  // deep recursion raises Error 1023 in the caller's frame (and a pending
  // interrupt is delivered here) instead of running off the machine stack.
  if (core->stackExhaustedAt(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)))) {
    core->signalStackOverflow(env->toplevel());
  }
  CoreFrames& f = core->frames();
  frame->previous = f.methodFrames;
  frame->word = reinterpret_cast<std::uintptr_t>(env);
  f.methodFrames = frame;
  if (Profiler* profiler = methodProfiler(core)) profiler->methodEntry(env->method());
}

void aotExitFrame(MethodEnv* env, MethodFrame* frame) {
  DudCore* core = env->core();
  core->frames().methodFrames = frame->previous;
  if (Profiler* profiler = methodProfiler(core)) profiler->methodExit();
}

CompiledHandler* compiledHandlerChain() { return g_handlerChain; }
void setCompiledHandlerChain(CompiledHandler* handler) { g_handlerChain = handler; }

void aotThrowToHandler(Exception* exception) {
  // A compiled exception frame without a compiled handler breaks the protocol
  // of compiled code: nothing could restore what the frame saved.
  if (g_handlerChain == nullptr) std::abort();
  throw ThrownException(exception);
}

void aotBeginTry(MethodEnv* env, ExceptionFrame* frame) { frame->beginCompiledTry(env->core()); }

void aotEndTry(MethodEnv* env, ExceptionFrame* frame) {
  static_cast<void>(env);
  frame->endTry();
}

void aotBeginCatch(MethodEnv* env, ExceptionFrame* frame) {
  static_cast<void>(env);
  frame->beginCatch();
}

Atom aotCaughtExceptionAtom(MethodEnv* env) {
  Exception* e = env->core()->frames().exceptionBeingThrown;
  assert(e != nullptr && "no exception is being handled");
  return e->atom();
}

ScriptObject* aotCaughtExceptionObj(MethodEnv* env) { return atom::pointer<ScriptObject>(aotCaughtExceptionAtom(env)); }

void aotRethrow(MethodEnv* env) { throwAtom(env->core(), aotCaughtExceptionAtom(env)); }

void aotThrow(MethodEnv* env, Atom value) { throwAtom(env->core(), value); }

void aotThrowNullReference(MethodEnv* env) { raiseError(env->core(), env->toplevel(), ErrorKind::TypeError, 1009); }

void aotCheckAtomNotNull(MethodEnv* env, Atom value) {
  if (value > atom::kUndefined) return;
  raiseError(env->core(), env->toplevel(), ErrorKind::TypeError, value == atom::kUndefined ? 1010 : 1009);
}

void aotAssertFail(const char* message) {
  ::vmpiDebugLog(message);
  std::abort();
}

CompiledTryScope::CompiledTryScope(MethodEnv* env) : m_env(env), m_savedChain(g_handlerChain) {
  aotBeginTry(env, &m_frame);
  m_handler.previous = m_savedChain;
  g_handlerChain = &m_handler;
}

CompiledTryScope::~CompiledTryScope() { close(); }

void CompiledTryScope::close() {
  if (m_closed) return;
  m_closed = true;
  aotEndTry(m_env, &m_frame);
  g_handlerChain = m_savedChain;
}

void CompiledTryScope::beginCatch() {
  aotBeginCatch(m_env, &m_frame);
  if (Profiler* profiler = m_env->core()->profiler(); profiler != nullptr && profiler->profilingDataWanted) {
    profiler->exceptionCaught(m_env->method());
  }
  // Handlers of the methods the exception left put the cell back on their way
  // out; this one is the innermost again.
  g_handlerChain = &m_handler;
}

void CompiledTryScope::reopen() { aotBeginTry(m_env, &m_frame); }

}  // namespace zemplar
