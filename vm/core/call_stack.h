// vm/core/call_stack.h: the core's call stack of tracked activations and the
// stack traces captured from it.
//
// A CallStackNode lives on the machine stack: one per method activation that
// a debugger tracks and one per VM activity with a fake name ("[verify]",
// "[newclass]"). Nodes link from the innermost outwards through the core's
// CoreFrames::callStack. When an exception is caught, the catching frame
// restores the call stack it saved; nodes above it are dropped, never exited.
// A StackTrace is the collected copy of the call stack that an error keeps.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "gc/write_barrier.h"

namespace zemplar {

class DudCore;
class MethodEnv;
class MethodInfo;
class String;

class CallStackNode {
 public:
  // With a fake name the node is pushed; with null it is inert.
  CallStackNode(DudCore* core, String* fakeName);
  // A method activation, pushed; the three frame words come from the
  // debugger entry of the environment.
  CallStackNode(MethodEnv* env, std::uintptr_t frame1, std::uintptr_t frame2, std::uintptr_t frame3);
  // An unlinked node that only names a method (used while verifying).
  explicit CallStackNode(MethodInfo* method);
  // Pops the node when it is still the innermost.
  ~CallStackNode();
  CallStackNode(const CallStackNode&) = delete;
  CallStackNode& operator=(const CallStackNode&) = delete;

  // Pops a linked node: the core's innermost node becomes the caller's.
  void exit();

  [[nodiscard]] DudCore* core() const { return m_core; }
  [[nodiscard]] MethodEnv* env() const { return m_env; }
  [[nodiscard]] MethodInfo* method() const { return m_method; }
  [[nodiscard]] CallStackNode* next() const { return m_next; }
  [[nodiscard]] String* fakeName() const { return m_fakeName; }
  [[nodiscard]] std::int32_t depth() const { return m_depth; }
  [[nodiscard]] std::uintptr_t nativeWord(int i) const { return m_native[i]; }
  // The three frame words the debugger entry supplied (0 to 2).
  [[nodiscard]] std::uintptr_t frameWord(int i) const { return i == 0 ? m_frame1 : i == 1 ? m_frame2 : m_frame3; }
  [[nodiscard]] String* fileName() const { return m_fileName; }
  [[nodiscard]] std::int32_t line() const { return m_line; }
  // Set by the debugger's line tracking.
  void setPosition(String* file, std::int32_t line) {
    m_fileName = file;
    m_line = line;
  }
  void setNativeWords(std::uintptr_t a, std::uintptr_t b) {
    m_native[0] = a;
    m_native[1] = b;
  }

 private:
  void push(DudCore* core);

  std::uintptr_t m_native[2] = {0, 0};
  DudCore* m_core = nullptr;
  MethodEnv* m_env = nullptr;
  MethodInfo* m_method = nullptr;
  CallStackNode* m_next = nullptr;
  String* m_fakeName = nullptr;
  std::uintptr_t m_frame3 = 0;
  String* m_fileName = nullptr;
  std::uintptr_t m_frame1 = 0;
  std::uintptr_t m_frame2 = 0;
  std::int32_t m_line = 0;
  std::int32_t m_depth = 0;
  bool m_linked = false;
};

class StackTrace : public Vxgc::GCFinalizedObject {
 public:
  // One captured node: a method (or 1 for a node with native words, 0 for a
  // fake-name node), its line, then the fake name or file name (or the two
  // native words).
  struct Entry {
    std::uintptr_t method;
    std::int32_t line;
    std::uintptr_t nameOrWord1;
    std::uintptr_t fileOrWord2;
  };
  // At most this many entries are printed.
  static constexpr std::int32_t kMaxPrinted = 64;

  // Make with new (gc, kAllocZeroed | kAllocScanned, depth * sizeof(Entry)).
  explicit StackTrace(std::int32_t depth);
  ~StackTrace() override;

  [[nodiscard]] std::int32_t depth() const { return m_depth; }
  [[nodiscard]] Entry* entries() { return reinterpret_cast<Entry*>(this + 1); }
  [[nodiscard]] const Entry* entries() const { return reinterpret_cast<const Entry*>(this + 1); }

  // The text of the trace: one "\tat " line per method entry, innermost first,
  // at most 64, separated by newlines; cached after the first call.
  [[nodiscard]] String* format(DudCore* core);

 private:
  std::int32_t m_depth;
  Vxgc::WriteBarrierRC<String> m_text;
};

// Copies the core's call stack (an empty trace without nodes).
[[nodiscard]] StackTrace* captureStackTrace(DudCore* core);

// The display form of a source file name: ";" separators become the
// separator in use ("\" when the name has one, else "/"), dropped right after
// a separator.
[[nodiscard]] String* displayFileName(DudCore* core, String* fileName);

}  // namespace zemplar
