// vm/core/exception_frame.cpp: opening, closing and catching through
// exception frames, the core's throw, and the search of a method's handler
// table.
#include "vm/core/exception_frame.h"

#include <cassert>

#include "vm/core/call_stack.h"
#include "vm/core/debugger.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_class.h"
#include "vm/core/exception.h"
#include "vm/core/method_info.h"
#include "vm/core/verifier.h"
#include "vm/core/runtime_entries.h"

namespace zemplar {

void ExceptionFrame::open(DudCore* core, bool compiled, std::int32_t catchKind) {
  assert(m_core == nullptr && "a frame is opened once at a time");
  CoreFrames& f = core->frames();
  m_core = core;
  m_previous = f.innermostTryFrame;
  if (m_previous == nullptr) core->outermostTryHook();
  f.innermostTryFrame = this;
  m_savedMethodFrames = f.methodFrames;
  m_savedScratchTop = core->getGC()->getScratchTop();
  m_savedCallStack = f.callStack;
  m_catchKind = catchKind;
  m_compiled = compiled;
}

void ExceptionFrame::restoreScratchTop() const {
  Vxgc::GC::allocaRelease(Vxgc::ScratchMark{m_core->getGC(), m_savedScratchTop});
}

void ExceptionFrame::beginCatch() {
  assert(m_core != nullptr && "catching through a frame that is not open");
  CoreFrames& f = m_core->frames();
  f.innermostTryFrame = m_previous;
  f.callStack = m_savedCallStack;
  f.methodFrames = m_savedMethodFrames;
  restoreScratchTop();
  m_core = nullptr;
}

void ExceptionFrame::endTry() {
  if (m_core == nullptr) return;
  CoreFrames& f = m_core->frames();
  assert(f.innermostTryFrame == this && "exception frames nest strictly");
  f.innermostTryFrame = m_previous;
  restoreScratchTop();
  f.methodFrames = m_savedMethodFrames;
  m_core = nullptr;
}

const ExceptionHandler* DudCore::findCatchHandler(MethodInfo* method, std::int32_t position, Exception* exception) {
  if ((exception->flags() & Exception::kNotCatchable) != 0) return nullptr;
  const HandlerTable* table = method->exceptions();
  if (table == nullptr) return nullptr;
  for (std::int32_t i = 0; i < table->count; ++i) {
    const ExceptionHandler& h = table->handlers[i];
    if (position < h.from || position >= h.to || !istype(exception->atom(), h.type)) continue;
    if (m_verboseFlags != 0) {
      m_console.writeCString("enter ").writeString(methodNameToString(method)).writeCString(" catch ");
      m_console.writeString(traitsToString(h.type)).writeChar('\n');
    }
    return &h;
  }
  return nullptr;
}

namespace {

// The position word a tracked method's frame words point to (first word),
// 0 when the node carries none.
std::int32_t codePositionOf(const CallStackNode* node) {
  const std::uintptr_t word = node->frameWord(0);
  return word != 0 ? *reinterpret_cast<const std::int32_t*>(word) : 0;
}

// Whether a handler will catch the exception: the innermost frame that
// decides, from the innermost outwards. A frame of running code (kind 4)
// catches when some tracked method on the call stack has a handler for it.
bool willBeCaught(DudCore* core, Exception* exception) {
  const CoreFrames& f = core->frames();
  for (const ExceptionFrame* frame = f.innermostTryFrame; frame != nullptr; frame = frame->previous()) {
    switch (frame->catchKind()) {
      case 0:
      case 1: return true;
      case 2: return false;
      case ExceptionFrame::kCatchKindOpen:
        for (const CallStackNode* node = f.callStack; node != nullptr; node = node->next()) {
          MethodInfo* method = node->method();
          if (method == nullptr) continue;
          if (method->hasFlag(MethodInfo::kCompiledCode) && node->frameWord(0) != 0) return true;
          if (method->hasFlag(MethodInfo::kNative) || method->exceptions() == nullptr) continue;
          const std::int32_t position = codePositionOf(node);
          if (position != 0 && core->findCatchHandler(method, position, exception) != nullptr) return true;
        }
        break;
      default: break;
    }
  }
  return false;
}

// Tells the debugger once per exception: the announced flag stays while the
// debugger's answer is true, so a rethrow is announced again only after a
// false answer. A caught exception is announced only when the core asks for
// caught ones too.
void notifyDebugger(DudCore* core, Debugger* debugger, Exception* exception) {
  const std::uint32_t flags = exception->flags();
  if ((flags & Exception::kDebuggerNotified) != 0) return;
  exception->setFlags(flags | Exception::kDebuggerNotified);
  const bool caught = willBeCaught(core, exception);
  const bool keep = (!caught || core->notifyCaughtExceptions()) && debugger->filterException(exception, caught);
  if (!keep) exception->setFlags(exception->flags() & ~Exception::kDebuggerNotified);
}

}  // namespace

void throwException(DudCore* core, Exception* exception) {
  CoreFrames& f = core->frames();
  f.exceptionBeingThrown = exception;
  if (Debugger* debugger = core->debugger()) notifyDebugger(core, debugger, exception);
  if (f.innermostTryFrame != nullptr && f.innermostTryFrame->isCompiled()) aotThrowToHandler(exception);
  throw ThrownException(exception);
}

void throwAtom(DudCore* core, Atom atom) {
  // An error object carries the trace captured when it was made; any other
  // value gets one captured now (empty without a debugger).
  StackTrace* trace = nullptr;
  Traits* errorTraits = core->builtinTraits(BuiltinType::Error);
  if (errorTraits != nullptr && atom::isNonNull(atom, AtomKind::Object) && core->istype(atom, errorTraits))
    trace = atom::pointer<ErrorObject>(atom)->stackTrace();
  if (trace == nullptr) trace = captureStackTrace(core);
  auto* record = new (core->getGC()) Exception(core, atom, trace);
  throwException(core, record);
}

}  // namespace zemplar
