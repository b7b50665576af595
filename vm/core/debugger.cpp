// vm/core/debugger.cpp: the debugger's bookkeeping, the bit sets and the
// attachment of a precompiled block's debug information.
#include "vm/core/debugger.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "gc/system_alloc.h"
#include "gc/vmpi_clock.h"
#include "vm/core/NativeTables.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_info.h"
#include "vm/core/pool_object.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"

namespace zemplar {

// ---- Debugger ----

Debugger::Debugger(DudCore* core, std::int32_t creatorValue)
    : m_creatorValue(creatorValue),
      m_startMillis(vmpiGetTimeMillis()),
      m_core(core),
      m_abcFiles(core->getGC(), kBlockListCapacity) {}

Debugger::~Debugger() {
  m_poolIndex.destroy();
  m_abcFiles.destroy();
  Vxgc::GC::releaseRCField(&m_counted);
  m_traceListener = nullptr;
}

void Debugger::setTraceListener(ScriptObject* listener) { m_traceListener = listener; }

void Debugger::addAbcFile(PoolObject* pool, AbcFile* file) {
  // Must come before the add below, while the length is still the index the file is about to take.
  // The first pool stores 1 for index 0, the second 2 for index 1.
  m_poolIndex.put(pool, reinterpret_cast<const void*>(std::uintptr_t(m_abcFiles.length()) + 1));
  m_abcFiles.add(file);
}

std::int32_t Debugger::indexOfPool(const PoolObject* pool) const {
  // Indices are stored plus one: a value of 0 reads as absent.
  const auto stored = reinterpret_cast<std::uintptr_t>(m_poolIndex.get(pool));
  return stored == 0 ? -1 : std::int32_t(stored - 1);
}

PlayerDudDebugger::PlayerDudDebugger(DudCore* core, std::int32_t creatorValue) : Debugger(core, creatorValue) {}

PlayerDudDebugger::~PlayerDudDebugger() { m_sessions.destroy(); }

// ---- BitSet ----

void* BitSet::operator new(std::size_t size) { return Vxgc::systemAlloc(size, 0); }

void BitSet::operator delete(void* p) { Vxgc::systemFree(p); }

BitSet::~BitSet() {
  // The capacity tells which union member is in use. At four words the storage holds the bits
  // themselves, and freeing it would take those bits for a pointer.
  if (m_capacity > kInlineWords) Vxgc::systemFree(m_outside);
  m_capacity = kInlineWords;
}

// Bit 200 falls in word 6 at position 8. From the initial four words the capacity doubles once to
// 8, and then 1 << 8 is set in word 6.
void BitSet::set(std::uint32_t bit) {
  const std::uint32_t word = bit / 32;
  if (word >= m_capacity) {
    std::uint32_t capacity = m_capacity;
    while (capacity <= word) capacity *= 2;
    // Zeroed memory makes the words beyond the copied ones read as clear bits.
    auto* grown = static_cast<std::uint32_t*>(Vxgc::systemAlloc(std::size_t(capacity) * sizeof(std::uint32_t), Vxgc::kZero));
    // words() chooses the storage by m_capacity, and m_outside overlays the inline words. The copy
    // and the freeing of the old array must therefore both finish before either member is
    // assigned.
    std::memcpy(grown, words(), std::size_t(m_capacity) * sizeof(std::uint32_t));
    if (m_capacity > kInlineWords) Vxgc::systemFree(m_outside);
    m_outside = grown;
    m_capacity = capacity;
  }
  words()[word] |= 1u << (bit % 32);
}

bool BitSet::get(std::uint32_t bit) const {
  const std::uint32_t word = bit / 32;
  // The bound is tested first, so a word outside the storage is never read.
  return word < m_capacity && (words()[word] & (1u << (bit % 32))) != 0;
}

// ---- DebuggerMethodInfo ----

static_assert(sizeof(DebuggerMethodInfo) % sizeof(void*) == 0, "the local names follow the record");

// Allocates the record and its name array as one object: three locals add room for three String
// pointers directly behind the record, where names() finds them. A negative local count is treated
// as zero.
DebuggerMethodInfo* DebuggerMethodInfo::create(DudCore* core, std::int32_t localCount, std::int32_t codeSize,
                                               std::int32_t scopeDepth) {
  const std::int32_t count = localCount > 0 ? localCount : 0;
  auto* info = new (core->getGC(), Vxgc::kAllocZeroed | Vxgc::kAllocScanned, std::size_t(count) * sizeof(String*))
      DebuggerMethodInfo(count, codeSize, scopeDepth);
  String* undefined = core->constantString(DudCore::kUndefined);
  // Each slot needs this exact String, because setRegName recognises an unnamed local by comparing
  // pointers with it. A slot left null could never be named.
  for (std::int32_t i = 0; i < count; ++i) info->storeName(core->getGC(), i, undefined);
  return info;
}

void DebuggerMethodInfo::setFile(AbcInfo* file) { Vxgc::GC::writeBarrier(&m_file, file); }

void DebuggerMethodInfo::storeName(Vxgc::GC* gc, std::int32_t i, String* name) {
  // The names may run past the first page of a large object: the barrier
  // is applied to the whole object.
  Vxgc::GC::writeBarrierContainer(gc, this, &names()[i], name);
}

void DebuggerMethodInfo::setRegName(DudCore* core, std::int32_t i, String* name) {
  if (i < 0 || i >= m_localCount || names()[i] != core->constantString(DudCore::kUndefined)) return;
  storeName(core->getGC(), i, core->internString(name));
}

// The method id is the index into the pool's list. When no information was attached the id lies
// beyond the list's length, and the bounds check turns that into null.
DebuggerMethodInfo* debuggerMethodInfo(const MethodInfo* method) {
  const PoolObject* pool = method->pool();
  const std::int32_t id = method->methodId();
  if (pool == nullptr || id < 0 || std::uint32_t(id) >= pool->methodDebugInfo.length()) return nullptr;
  return pool->methodDebugInfo.get(std::uint32_t(id));
}

// ---- attaching a block's debug information ----

namespace {

// The pool's string of a record's index; null for 0 and for an index the
// pool does not have.
String* recordString(PoolObject* pool, std::uintptr_t index) {
  if (index == 0 || index >= pool->stringCount) return nullptr;
  return pool->getString(std::uint32_t(index));
}

}  // namespace

// Call it after the pool's methods are filled in: record i is paired with method i of the pool,
// and an empty method list yields no method information.
void attachDebugInfo(DudCore* core, PoolObject* pool) {
  Debugger* debugger = core->debugger();
  const CompiledAbcInfo* info = pool->compiledInfo();
  if (debugger == nullptr || info == nullptr || info->debugInfo == nullptr) return;
  Vxgc::GC* gc = core->getGC();
  auto* file = new (gc) AbcFile();
  // The shorter side limits the loop. With 10 records and 8 methods in the pool, only the first 8
  // are visited.
  const std::uint32_t count = std::uint32_t(std::min<std::size_t>(info->compiledMethodCount, pool->methods.length()));
  pool->methodDebugInfo.ensureCapacity(std::max(count, 1u));
  for (std::uint32_t i = 0; i < count; ++i) {
    const MethodDebugRecord& record = info->debugInfo[i];
    auto* method = pool->methods.get(i);
    // The record's code size is not consulted; -1 is stored in its place.
    DebuggerMethodInfo* methodInfo =
        DebuggerMethodInfo::create(core, std::int32_t(record.localCount), -1, std::int32_t(record.scopeDepth));
    // The position has to equal the method's id, since debuggerMethodInfo looks the information up
    // by that id.
    pool->methodDebugInfo.set(i, methodInfo);
    methodInfo->setFile(file);
    SourceFile* source = nullptr;
    if (String* name = recordString(pool, record.fileNameIndex)) {
      source = file->sourceNamed(name);
      // AbcFile answers null to every lookup, so each method whose record names a file gets a
      // SourceFile of its own.
      if (source == nullptr) {
        source = new (gc) SourceFile(name);
        file->addSource(source);
      }
    }
    // A record may come without a name table. A name index of 0, or one past the pool's strings,
    // leaves that local with its "undefined" placeholder.
    for (std::uintptr_t local = 0; record.localNames != nullptr && local < record.localCount; ++local) {
      if (String* name = recordString(pool, record.localNames[local]))
        methodInfo->setRegName(core, std::int32_t(local), name);
    }
    // A method without a usable file name still has a null source, and the condition then skips
    // its lines.
    for (std::uintptr_t line = 0; source != nullptr && record.lines != nullptr && line < record.lineCount; ++line)
      source->addLine(std::int32_t(record.lines[line]), method, 0);
  }
  // The file joins the debugger's list only after the loop, so the pool has no index there while
  // its methods are being processed.
  debugger->addAbcFile(pool, file);
}

}  // namespace zemplar
