// vm/core/exception_frame.h: the catch sites of ActionScript exceptions and
// the per-core state they save and restore.
//
// An ExceptionFrame lives on the machine stack of the code that catches
// ActionScript errors. Opening it links it as the core's innermost frame and
// saves the core's method-frame list, the collector's scratch top and the call
// stack. A throw stores the record as the core's current exception and throws
// ThrownException; the C++ catch clause that pairs with the innermost frame
// calls beginCatch(), which unlinks the frame and restores what it saved.
// Frames unwound without catching unlink themselves in their destructors, so
// the innermost-frame pointer always names the latest open frame. Frames
// opened by compiled code carry the compiled flag: a throw through such a
// frame needs a compiled handler on the process-wide handler chain
// (vm/runtime/compiled_frames.h), and aborts the process when there is none.
// DudCore::findCatchHandler looks up a method's handler table.
//
// Usage:
//   ExceptionFrame frame;
//   frame.beginTry(core);
//   try { ...; frame.endTry(); }
//   catch (const ThrownException&) { frame.beginCatch(); use core->frames().exceptionBeingThrown; }
#pragma once

#include <cstdint>

#include "vm/core/atom.h"

namespace zemplar {

class CallStackNode;
class DudCore;
class Exception;
class ExceptionFrame;
struct MethodFrame;

// The frame and exception state of a core's running code (a field of the
// core, which is a root: these pointers need no barriers).
struct CoreFrames {
  MethodFrame* methodFrames = nullptr;        // innermost running compiled method
  ExceptionFrame* innermostTryFrame = nullptr;
  Exception* exceptionBeingThrown = nullptr;  // the record a throw delivers
  CallStackNode* callStack = nullptr;         // innermost tracked activation
};

class ExceptionFrame {
 public:
  // The catch kind of an open frame, read when a debugger asks whether a
  // throw will be caught: the frames of running code are kind 4; the host's
  // region around a block's main script (DudCore::runAbcBlock) is kind 3.
  static constexpr std::int32_t kCatchKindHost = 3;
  static constexpr std::int32_t kCatchKindOpen = 4;

  ExceptionFrame() = default;
  ~ExceptionFrame() { endTry(); }
  ExceptionFrame(const ExceptionFrame&) = delete;
  ExceptionFrame& operator=(const ExceptionFrame&) = delete;

  // Opens a frame of native code (compiled flag 0).
  void beginTry(DudCore* core, std::int32_t catchKind = kCatchKindOpen) { open(core, false, catchKind); }
  // Opens a frame of compiled code (compiled flag 1).
  void beginCompiledTry(DudCore* core) { open(core, true, kCatchKindOpen); }
  // In the catch clause, before the exception is inspected: unlinks the frame
  // and restores the call stack, the method-frame list and the scratch top.
  void beginCatch();
  // Normal exit (also the destructor's): nothing for a frame that is not open;
  // else unlinks it and restores the scratch top and the method-frame list.
  void endTry();

  [[nodiscard]] bool isOpen() const { return m_core != nullptr; }
  [[nodiscard]] bool isCompiled() const { return m_compiled; }
  [[nodiscard]] DudCore* core() const { return m_core; }
  [[nodiscard]] ExceptionFrame* previous() const { return m_previous; }
  [[nodiscard]] std::int32_t catchKind() const { return m_catchKind; }
  [[nodiscard]] MethodFrame* savedMethodFrames() const { return m_savedMethodFrames; }
  [[nodiscard]] char* savedScratchTop() const { return m_savedScratchTop; }

 private:
  void open(DudCore* core, bool compiled, std::int32_t catchKind);
  void restoreScratchTop() const;

  DudCore* m_core = nullptr;
  ExceptionFrame* m_previous = nullptr;
  MethodFrame* m_savedMethodFrames = nullptr;
  char* m_savedScratchTop = nullptr;
  CallStackNode* m_savedCallStack = nullptr;
  std::int32_t m_catchKind = 0;
  bool m_compiled = false;
};

// Makes the record the core's current exception and throws it to the
// innermost catch site. Never returns.
[[noreturn]] void throwException(DudCore* core, Exception* exception);
// Wraps the atom in a new record (with the stack trace of an error object, or
// one captured now) and throws it.
[[noreturn]] void throwAtom(DudCore* core, Atom atom);

}  // namespace zemplar
