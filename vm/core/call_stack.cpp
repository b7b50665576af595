// vm/core/call_stack.cpp: call-stack nodes, capture of stack traces and the
// display form of source file names.
#include "vm/core/call_stack.h"

#include <cassert>
#include <vector>

#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/sampler.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"

namespace zemplar {

// Keeps the chain of active call-stack nodes, copies it into a StackTrace, and turns source file
// names into their display form. Nodes push themselves in their constructors and pop in exit, both
// through the core's callStack pointer, so they must leave in reverse order of entry.
// captureStackTrace walks the same chain and relies on the depth that push maintains. The entries
// start directly behind the StackTrace object, so its size must be a multiple of eight to keep
// their words aligned.
static_assert(sizeof(StackTrace) % 8 == 0, "entries follow the trace header");

CallStackNode::CallStackNode(DudCore* core, String* fakeName) : m_fakeName(fakeName) {
  if (fakeName != nullptr) push(core);
}

CallStackNode::CallStackNode(MethodEnv* env, std::uintptr_t frame1, std::uintptr_t frame2, std::uintptr_t frame3)
    : m_env(env), m_method(env->method()), m_frame3(frame3), m_frame1(frame1), m_frame2(frame2) {
  push(env->core());
}

CallStackNode::CallStackNode(MethodInfo* method) : m_method(method) {}

CallStackNode::~CallStackNode() {
  // A node left by an exception is dropped by the catching frame, which
  // restores the saved call stack; only the innermost node pops itself.
  if (m_linked && m_core->frames().callStack == this) exit();
}

void CallStackNode::push(DudCore* core) {
  CoreFrames& f = core->frames();
  m_core = core;
  m_next = f.callStack;
  // The outermost node gets depth 1 and the next one 2, so the depth of the innermost node equals
  // the length of the chain. captureStackTrace sizes its allocation from it.
  m_depth = m_next != nullptr ? m_next->m_depth + 1 : 1;
  f.callStack = this;
  m_linked = true;
}

void CallStackNode::exit() {
  // Makes a repeated exit harmless, such as an explicit call followed by the destructor, and
  // covers nodes that were never pushed and have no core.
  if (!m_linked) return;
  // Held in a local because m_core is cleared before the sampler is consulted. By then the node is
  // unlinked, so a sample taken here starts at the caller's node.
  DudCore* core = m_core;
  core->frames().callStack = m_next;
  m_linked = false;
  m_core = nullptr;
  m_next = nullptr;
  // Exits run in destructors: the sampler's callback must not run here.
  if (Sampler* sampler = core->sampler(); sampler != nullptr && sampler->sampleDue())
    sampler->takeSampleWithoutCallback();
}

StackTrace::StackTrace(std::int32_t depth) : m_depth(depth) {}

StackTrace::~StackTrace() { m_text.clear(); }

StackTrace* captureStackTrace(DudCore* core) {
  CallStackNode* top = core->frames().callStack;
  const std::int32_t depth = top != nullptr ? top->depth() : 0;
  auto* trace = new (core->getGC(), Vxgc::kAllocZeroed | Vxgc::kAllocScanned,
                     std::size_t(depth) * sizeof(StackTrace::Entry)) StackTrace(depth);
  StackTrace::Entry* e = trace->entries();
  // Stops at the end of the chain or after depth entries, whichever comes first, so the copy
  // cannot run past the allocated space.
  for (CallStackNode* n = top; n != nullptr && e < trace->entries() + depth; n = n->next(), ++e) {
    // Either native word being non-zero selects the native form, marked by 1 in the method field;
    // the node's method, fake name and file name are then not recorded.
    if (n->nativeWord(0) != 0 || n->nativeWord(1) != 0) {
      *e = {1, n->line(), n->nativeWord(0), n->nativeWord(1)};
    } else {
      *e = {reinterpret_cast<std::uintptr_t>(n->method()), n->line(), reinterpret_cast<std::uintptr_t>(n->fakeName()),
            reinterpret_cast<std::uintptr_t>(n->fileName())};
    }
  }
  return trace;
}

String* displayFileName(DudCore* core, String* fileName) {
  TempUtf8String in(fileName);
  const char* s = in.c_str();
  bool backslash = false;
  // The whole name is scanned first because a backslash anywhere decides the separator, even for
  // an earlier ";": "a;b\c" becomes "a\b\c".
  for (const char* p = s; *p != 0; ++p) backslash = backslash || *p == '\\';
  const char separator = backslash ? '\\' : '/';
  std::vector<char> out;
  bool afterSeparator = false;
  for (const char* p = s; *p != 0; ++p) {
    const char c = *p;
    if (c == ';') {
      // With "/" in use, "a;b/;c" becomes "a/b/c": the first ";" is replaced, the second follows a
      // "/" and is dropped. A run such as "a;;b" gives a single separator, and a leading ";" still
      // yields one.
      if (!afterSeparator) out.push_back(separator);
      afterSeparator = true;
      continue;
    }
    out.push_back(c);
    afterSeparator = c == '/' || c == '\\';
  }
  return String::createUTF8(core, reinterpret_cast<const std::uint8_t*>(out.data()), std::int32_t(out.size()));
}

}  // namespace zemplar
