// vm/runtime/compiled_frames.h: the protocol every compiled method follows to
// enter and leave, and the exception routines of compiled code.
//
// Entry and exit: a compiled method links a MethodFrame onto the core's list
// with aotEnterFrame first and unlinks it with aotExitFrame before every
// return. aotEnterFrame checks the stack before it links the frame: a method
// entered below the core's stack limit raises Error 1023 (or the pending
// interrupt) without having entered. A method without try blocks does nothing else: an exception passes
// through it without running any of its code (its frame record is dropped
// when the catching site restores the method-frame list).
//
// Try blocks: a compiled method with try blocks keeps one exception frame for
// its whole body and one record on the process-wide chain of compiled
// handlers, both owned by a CompiledTryScope; its try blocks are C++ try
// blocks that catch ThrownException:
//
//   MethodFrame frame;  aotEnterFrame(env, &frame);
//   CompiledTryScope handlers(env);
//   try { ...body... }
//   catch (const ThrownException&) {
//     handlers.beginCatch();                  // core state back to this method's
//     Atom e = aotCaughtExceptionAtom(env);
//     if (!clauseMatches(e)) aotRethrow(env);
//     handlers.reopen();                      // the rest stays covered
//     ...handler body...
//   }
//   handlers.close();                         // before every normal return
//   aotExitFrame(env, &frame);
//
// On a way out by exception the scope's destructor closes it.
//
// A throw whose innermost exception frame is compiled goes through
// aotThrowToHandler, which requires a record on the handler chain and aborts
// the process when there is none (an inconsistency of the protocol).
#pragma once

#include <cstdint>

#include "vm/core/atom.h"
#include "vm/core/exception_frame.h"
#include "vm/core/method_frame.h"
#include "vm/core/runtime_entries.h"

namespace zemplar {

class Exception;
class MethodEnv;
class ScriptObject;

// ---- frames ----
void aotEnterFrame(MethodEnv* env, MethodFrame* frame);
void aotExitFrame(MethodEnv* env, MethodFrame* frame);

// A compiled body's frame for the length of a C++ scope: entered on
// construction and left on every way out, exceptions included (the form the
// hand-written compiled halves of the builtin classes use).
class CompiledFrame {
 public:
  explicit CompiledFrame(MethodEnv* env) : m_env(env) { aotEnterFrame(env, &m_frame); }
  ~CompiledFrame() { aotExitFrame(m_env, &m_frame); }
  CompiledFrame(const CompiledFrame&) = delete;
  CompiledFrame& operator=(const CompiledFrame&) = delete;

 private:
  MethodEnv* m_env;
  MethodFrame m_frame;
};

// ---- the chain of compiled handlers ----
// One record per running compiled method with try blocks, innermost first.
struct CompiledHandler {
  CompiledHandler* previous = nullptr;
};
// The chain's cell: the innermost record, or null. Process-wide; only the
// thread that runs ActionScript touches it.
[[nodiscard]] CompiledHandler* compiledHandlerChain();
void setCompiledHandlerChain(CompiledHandler* handler);

// aotThrowToHandler, the throw through a compiled frame, is declared in
// vm/core/runtime_entries.h.

// ---- exceptions ----
void aotBeginTry(MethodEnv* env, ExceptionFrame* frame);
void aotEndTry(MethodEnv* env, ExceptionFrame* frame);
void aotBeginCatch(MethodEnv* env, ExceptionFrame* frame);
// The value of the exception being handled, as an atom / as an object pointer.
[[nodiscard]] Atom aotCaughtExceptionAtom(MethodEnv* env);
[[nodiscard]] ScriptObject* aotCaughtExceptionObj(MethodEnv* env);
[[noreturn]] void aotRethrow(MethodEnv* env);
[[noreturn]] void aotThrow(MethodEnv* env, Atom value);
// TypeError 1009.
[[noreturn]] void aotThrowNullReference(MethodEnv* env);
// Returns for atoms above 4; TypeError 1010 for undefined, 1009 for a null.
void aotCheckAtomNotNull(MethodEnv* env, Atom value);
// Writes the message to the debug log and ends the process.
[[noreturn]] void aotAssertFail(const char* message);

// The exception frame and handler record of one compiled method with try
// blocks. Opens both at construction; the destructor (every way out, normal or
// an exception passed on) closes the frame and puts the chain back.
class CompiledTryScope {
 public:
  explicit CompiledTryScope(MethodEnv* env);
  ~CompiledTryScope();
  CompiledTryScope(const CompiledTryScope&) = delete;
  CompiledTryScope& operator=(const CompiledTryScope&) = delete;

  // First step of a catch clause: restores the exception-frame chain, the call
  // stack, the method-frame list and the scratch top saved at entry, and makes
  // this method's record the innermost compiled handler again.
  void beginCatch();
  // Opens the method's exception frame again after a clause has matched.
  void reopen();
  // Normal exit, before aotExitFrame: closes the frame (restoring the scratch
  // top and method-frame list it saved) and puts the chain back.
  void close();

  [[nodiscard]] ExceptionFrame& frame() { return m_frame; }

 private:
  MethodEnv* m_env;
  ExceptionFrame m_frame;
  CompiledHandler m_handler;
  CompiledHandler* m_savedChain;
  bool m_closed = false;
};

}  // namespace zemplar
