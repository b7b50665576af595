// vm/core/debugger.h: the debugger hooks of the virtual machine and the
// records of debug information they keep. This runtime has no debugger
// session: a core made for debugging owns a PlayerDudDebugger whose hooks
// answer 0 and do nothing, so callers behave exactly as with a debugger
// attached (error texts, stack traces, sampling), and the bookkeeping that
// does happen is kept: each block's debug information becomes an AbcFile in
// the debugger's block list, and each method with information gets a
// DebuggerMethodInfo in its pool's list.
//
// Without a debugger none of these objects is ever made. The managed ones
// (Debugger, AbcFile, SourceFile, DebuggerMethodInfo) live on the core's
// collector; BitSet is plain memory. What a real debugger would do (the
// remote protocol, breakpoints, line tables) is not part of this runtime.
#pragma once

#include <cstdint>

#include "gc/gc_hashtable.h"
#include "gc/gc_object.h"
#include "gc/write_barrier.h"
#include "vm/core/list.h"

class PlayerDebugger;

namespace zemplar {

class AbcFile;
class DudCore;
class Exception;
class MethodInfo;
class PoolObject;
class ScriptBufferImpl;
class ScriptObject;
class SourceFile;
class String;

class Debugger : public Vxgc::GCFinalizedObject {
 public:
  static constexpr std::uint32_t kBlockListCapacity = 128;
  static constexpr std::uint32_t kBlockTableCapacityWords = 32;

  // Make with new (gc) on the core's collector (zeroed, scanned, finalised).
  Debugger(DudCore* core, std::int32_t creatorValue);
  ~Debugger() override;

  // A break into the debugger; the virtual machine never calls it.
  virtual void enterDebugger() = 0;
  // An exception is being thrown (willBeCaught: a handler will catch it).
  // True keeps the exception marked as announced, so a rethrow of it is
  // not announced again.
  virtual bool filterException(Exception* exception, bool willBeCaught) = 0;
  // A source line is reached; the virtual machine never calls it.
  virtual void traceLine(std::int32_t line) {}
  // A block from content was read into the pool.
  virtual void processAbc(PoolObject* pool, ScriptBufferImpl* code) {}
  // Whether a break is pending; the virtual machine never calls it.
  [[nodiscard]] virtual std::int32_t breakRequested() = 0;

  // The block's file joins the block list; the pool maps to its index.
  void addAbcFile(PoolObject* pool, AbcFile* file);
  [[nodiscard]] std::uint32_t abcFileCount() const { return m_abcFiles.length(); }
  [[nodiscard]] AbcFile* abcFileAt(std::uint32_t i) const { return m_abcFiles.get(i); }
  // The pool's index in the block list, or -1.
  [[nodiscard]] std::int32_t indexOfPool(const PoolObject* pool) const;
  [[nodiscard]] DudCore* core() const { return m_core; }
  [[nodiscard]] std::int32_t creatorValue() const { return m_creatorValue; }
  [[nodiscard]] std::int64_t startMillis() const { return m_startMillis; }

  // A position a debugger follows (a line, a file); the empty hooks never
  // move it from its start, -1 and 0.
  struct Position {
    std::int32_t index = -1;
    std::int32_t flag = 0;
  };
  [[nodiscard]] Position lastLine() const { return m_lastLine; }
  [[nodiscard]] Position lastFile() const { return m_lastFile; }

  // The trace settings scripts set (sprax.trace.Trace): the level of the
  // trace file, the level of the listener, and the listener function.
  [[nodiscard]] std::int32_t fileTraceLevel() const { return m_fileTraceLevel; }
  [[nodiscard]] std::int32_t listenerTraceLevel() const { return m_listenerTraceLevel; }
  void setFileTraceLevel(std::int32_t level) { m_fileTraceLevel = level; }
  void setListenerTraceLevel(std::int32_t level) { m_listenerTraceLevel = level; }
  [[nodiscard]] ScriptObject* traceListener() const { return m_traceListener; }
  void setTraceListener(ScriptObject* listener);

 private:
  std::int32_t m_creatorValue;
  Vxgc::RCObject* m_counted = nullptr;  // never set here; released on destruction
  std::int64_t m_startMillis;
  DudCore* m_core;
  Position m_lastLine;
  Position m_lastFile;
  std::int32_t m_fileTraceLevel = 0;
  std::int32_t m_listenerTraceLevel = 0;
  Vxgc::WriteBarrierRC<ScriptObject> m_traceListener;
  List<AbcFile*, LIST_GCObjects> m_abcFiles;
  // Pool -> index in m_abcFiles.
  Vxgc::GCHashtable m_poolIndex{kBlockTableCapacityWords};
};

// The debugger of the player's core. Its hooks answer 0 and do nothing.
class PlayerDudDebugger : public Debugger {
 public:
  static constexpr std::uint32_t kListCapacity = 128;

  PlayerDudDebugger(DudCore* core, std::int32_t creatorValue);
  ~PlayerDudDebugger() override;

  void enterDebugger() override {}
  bool filterException(Exception*, bool) override { return false; }
  void traceLine(std::int32_t) override {}
  void processAbc(PoolObject*, ScriptBufferImpl*) override {}
  std::int32_t breakRequested() override { return 0; }

  // The player's debugger record: nothing is kept, so the getter answers
  // null and the setter does nothing.
  [[nodiscard]] PlayerDebugger* playerDebugger() const { return nullptr; }
  void setPlayerDebugger(PlayerDebugger*) {}

 private:
  List<void*> m_sessions{nullptr, kListCapacity};
};

// A growable set of bits: four words in place, then a plain array.
class BitSet {
 public:
  static constexpr std::uint32_t kInlineWords = 4;

  BitSet() = default;
  // Frees an outside array; capacity back to kInlineWords.
  virtual ~BitSet();
  BitSet(const BitSet&) = delete;
  BitSet& operator=(const BitSet&) = delete;
  static void* operator new(std::size_t size);
  static void operator delete(void* p);

  // Grows to hold the bit (aborting when memory is exhausted).
  void set(std::uint32_t bit);
  // False beyond the capacity.
  [[nodiscard]] bool get(std::uint32_t bit) const;
  // In 32-bit words.
  [[nodiscard]] std::uint32_t capacity() const { return m_capacity; }

 private:
  [[nodiscard]] std::uint32_t* words() { return m_capacity > kInlineWords ? m_outside : m_inline; }
  [[nodiscard]] const std::uint32_t* words() const { return m_capacity > kInlineWords ? m_outside : m_inline; }

  std::uint32_t m_capacity = kInlineWords;
  union {
    std::uint32_t m_inline[kInlineWords] = {};
    std::uint32_t* m_outside;
  };
};

// The debug information of one block.
class AbcInfo : public Vxgc::GCFinalizedObject {
 public:
  [[nodiscard]] virtual std::int32_t sourceCount() = 0;
  [[nodiscard]] virtual SourceFile* sourceAt(std::int32_t index) = 0;
  [[nodiscard]] virtual std::int32_t byteCount() = 0;
};

class AbcFile : public AbcInfo {
 public:
  static constexpr std::uint32_t kListCapacity = 128;

  // Make with new (gc) on the core's collector.
  AbcFile() = default;
  ~AbcFile() override = default;

  std::int32_t sourceCount() override { return 0; }
  SourceFile* sourceAt(std::int32_t) override { return nullptr; }
  std::int32_t byteCount() override { return 0; }
  // No source is kept: a lookup finds none and an addition keeps nothing.
  [[nodiscard]] SourceFile* sourceNamed(String*) { return nullptr; }
  void addSource(SourceFile*) {}

 private:
  List<SourceFile*> m_sources{nullptr, kListCapacity};
};

// The debug information of one source file.
class SourceInfo : public Vxgc::GCFinalizedObject {
 public:
  [[nodiscard]] virtual String* name() = 0;
  [[nodiscard]] virtual std::int32_t functionCount() = 0;
  [[nodiscard]] virtual MethodInfo* functionAt(std::int32_t index) = 0;
  [[nodiscard]] virtual std::int32_t lineCount() = 0;
  [[nodiscard]] virtual bool isValidLine(std::int32_t line) = 0;
  [[nodiscard]] virtual bool hasBreakpoint(std::int32_t line) = 0;
};

class SourceFile : public SourceInfo {
 public:
  static constexpr std::uint32_t kListCapacity = 128;

  // Make with new (gc) on the core's collector.
  explicit SourceFile(String* name) : m_name(name) {}
  ~SourceFile() override = default;

  String* name() override { return nullptr; }
  std::int32_t functionCount() override { return 0; }
  MethodInfo* functionAt(std::int32_t) override { return nullptr; }
  std::int32_t lineCount() override { return 0; }
  bool isValidLine(std::int32_t) override { return false; }
  bool hasBreakpoint(std::int32_t) override { return false; }
  // No line table is kept.
  void addLine(std::int32_t line, MethodInfo* method, std::int32_t offset) {}
  // The name the file was made with (the queries above answer none).
  [[nodiscard]] String* fileName() const { return m_name; }

 private:
  String* m_name;
  List<MethodInfo*> m_functions{nullptr, kListCapacity};
  BitSet m_lines;
  BitSet m_breakpoints;
};

// The debug information of one method: its file, code size, local count,
// scope depth and one name per local (the core's "undefined" String until
// named). Entry i of its pool's methodDebugInfo list. Our own layout: the
// words no part of this runtime reads are left out.
class DebuggerMethodInfo : public Vxgc::GCObject {
 public:
  // Made zeroed and scanned with room for the locals' names.
  [[nodiscard]] static DebuggerMethodInfo* create(DudCore* core, std::int32_t localCount, std::int32_t codeSize,
                                                  std::int32_t scopeDepth);

  [[nodiscard]] AbcInfo* file() const { return m_file; }
  [[nodiscard]] std::int32_t codeSize() const { return m_codeSize; }
  [[nodiscard]] std::int32_t localCount() const { return m_localCount; }
  [[nodiscard]] std::int32_t scopeDepth() const { return m_scopeDepth; }
  [[nodiscard]] String* localName(std::int32_t i) const { return names()[i]; }
  void setFile(AbcInfo* file);
  // Names local i (interned) when it is within the count and still unnamed:
  // the first name given wins.
  void setRegName(DudCore* core, std::int32_t i, String* name);

 private:
  DebuggerMethodInfo(std::int32_t localCount, std::int32_t codeSize, std::int32_t scopeDepth)
      : m_codeSize(codeSize), m_localCount(localCount), m_scopeDepth(scopeDepth) {}
  [[nodiscard]] String** names() const { return reinterpret_cast<String**>(const_cast<DebuggerMethodInfo*>(this) + 1); }
  void storeName(Vxgc::GC* gc, std::int32_t i, String* name);

  AbcInfo* m_file = nullptr;
  std::int32_t m_codeSize;
  std::int32_t m_localCount;
  std::int32_t m_scopeDepth;
};

// The method's debug information, or null (no debugger, or none read).
[[nodiscard]] DebuggerMethodInfo* debuggerMethodInfo(const MethodInfo* method);

// Attaches the debug information of the pool's precompiled record (its
// table of MethodDebugRecord): only when the core has a debugger and the
// record has the table. Makes the block's AbcFile, each method's
// information with its file and local names, and the source files named.
void attachDebugInfo(DudCore* core, PoolObject* pool);

}  // namespace zemplar
