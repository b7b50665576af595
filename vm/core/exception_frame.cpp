// vm/core/exception_frame.cpp: opening, closing and catching through
// exception frames, the core's throw, and the search of a method's handler
// table.
#include "vm/core/exception_frame.h"

#include <cassert>

#include "vm/core/call_stack.h"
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

void throwException(DudCore* core, Exception* exception) {
  CoreFrames& f = core->frames();
  f.exceptionBeingThrown = exception;
  // Debugger notification goes here once the core has a debugger.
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
