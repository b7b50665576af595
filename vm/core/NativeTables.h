// vm/core/NativeTables.h: the read-only records that bind one ABC block to its
// compiled functions, native methods and native class factories, in the 64-bit
// in-memory layout of this build, plus the fixed names every block is built with
// (AS3 namespace URI, API-versioned URIs). The build tool tools/declc generates
// these records; the loader consumes them. Plain data, function-pointer types and
// a few constexpr codecs only: no runtime type is defined here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zemplar {

class MethodEnv;
class Traits;
class VTable;
class ClassClosure;

// One value of an argument area or of a compiled argument list: every machine
// form takes exactly one 8-byte slot (a Number too). int and uint live in the low
// 32 bits, Boolean is 0 or 1, a double is its bit pattern, pointers and atoms are
// the pointer-sized word.
using ArgSlot = std::uint64_t;

// Opaque address of a compiled function or of a native handler. Whoever calls it
// casts it back to the exact function type it was made from.
using CodeAddress = void (*)();

// Generic form of every method implementation (native thunks, compiled-method
// invokers): argument count without the receiver, then the argument area (slot 0
// the receiver, then each declared parameter, then extra arguments as atoms).
// The result is the machine form of the declared return type packed like an
// ArgSlot; a method declared void returns the undefined atom (4).
using NativeThunk = std::uint64_t (*)(MethodEnv* env, std::int32_t argc, ArgSlot* args);

// Per-signature call entry: calls `function`, a compiled function of exactly one
// machine signature, with a compiled argument list (slot 0 the receiver, then every
// declared parameter with defaults already filled, then the rest or arguments
// Array when the method takes one). Replaces the device's assembly trampoline.
using CompiledCallEntry = std::uint64_t (*)(CodeAddress function, MethodEnv* env, const ArgSlot* list);

// Creates the class object of a native class from its class vtable.
using NativeClassFactory = ClassClosure* (*)(VTable* classVTable);

// One row of a per-method code table: both null when the method has no compiled
// function (native methods, interface methods, methods that only declare).
struct CompiledMethodEntry {
  CodeAddress function;    // the compiled function, also the method's handler
  CompiledCallEntry call;  // the entry for the function's machine signature
};

// The debug information of one method of a precompiled block (six words).
// String indices are those of the block's string pool; 0 names nothing.
struct MethodDebugRecord {
  std::uintptr_t localCount;
  std::uintptr_t scopeDepth;
  std::uintptr_t fileNameIndex;     // the source file's name
  const std::uint32_t* localNames;  // localCount indices, or null: no local is named
  std::uintptr_t lineCount;
  const std::uint32_t* lines;       // lineCount line numbers, or null
};

// Descriptor of one precompiled block. The writable arrays are zero-filled
// memory of the generated code that the loader fills while reading the block.
struct CompiledAbcInfo {
  std::uint8_t digest[20];                              // SHA-1 of the block's bytes
  const std::uint8_t* abcData;                          // format 46.16, no method code
  std::size_t abcLength;
  const MethodDebugRecord* debugInfo;                   // one per method (compiledMethodCount), or null
  const CompiledMethodEntry* compiledMethods;           // see compiledMethodRows
  std::size_t compiledMethodCount;                      // the block's method count
  Traits** scriptTraits;                                // writable, one per script
  std::size_t scriptCount;
  Traits** activationTraits;                            // writable, one per method
  const CompiledMethodEntry* activationInitializers;     // see activationInitializerRows
  std::size_t activationInitializerCount;               // the block's method count
  // Per method, its row in compiledMethods plus one, 0 when it has no compiled
  // function; null when compiledMethods has a row for every method (then rows
  // may be null). The generated blocks list only the methods with a function:
  // every pointer in a table costs a relocation at each start.
  const std::uint32_t* compiledMethodRows;
  const std::uint32_t* activationInitializerRows;       // the same for activationInitializers

  // The compiled function of method `id`; null when it has none.
  [[nodiscard]] const CompiledMethodEntry* compiledMethod(std::size_t id) const {
    return rowOf(compiledMethods, compiledMethodRows, compiledMethodCount, id);
  }
  // The initialiser of the activation of method `id`; null when it has none.
  [[nodiscard]] const CompiledMethodEntry* activationInitializer(std::size_t id) const {
    return rowOf(activationInitializers, activationInitializerRows, activationInitializerCount, id);
  }

  static const CompiledMethodEntry* rowOf(const CompiledMethodEntry* table, const std::uint32_t* rows,
                                          std::size_t count, std::size_t id) {
    if (table == nullptr || id >= count) return nullptr;
    const CompiledMethodEntry* entry = table + id;
    if (rows != nullptr) {
      if (rows[id] == 0) return nullptr;
      entry = table + (rows[id] - 1);
    }
    return entry->function != nullptr ? entry : nullptr;
  }
};

// One native method. The handler is a plain function (the generated adaptor that
// calls the native member, so virtual members still dispatch); there is no
// pointer-to-member encoding, so a row needs no adjustment of the object
// pointer. A table ends with the row whose methodId is -1.
struct NativeMethodEntry {
  CodeAddress handler;         // null for a pending native
  NativeThunk thunk;           // unboxes the argument area and calls the handler
  std::intptr_t methodId;      // ABC method index, -1 ends the table
};

// One native class. Sizes are bytes of the native C++ types (checked below 64K by
// the generated code); a size of 0 leaves that half to the loader's defaults. A
// slot offset of 0 means the native type lays out no declared slots of that side.
// A table ends with the row whose classIndex is -1.
struct NativeClassEntry {
  NativeClassFactory factory;
  std::intptr_t classIndex;
  std::uint16_t sizeofClass;
  std::uint16_t offsetofSlotsClass;
  std::uint16_t sizeofInstance;
  std::uint16_t offsetofSlotsInstance;
};

// ---- Argument slots -------------------------------------------------------

constexpr ArgSlot slotFromBool(bool v) { return v ? 1 : 0; }
constexpr ArgSlot slotFromInt32(std::int32_t v) { return static_cast<std::uint32_t>(v); }
constexpr ArgSlot slotFromUint32(std::uint32_t v) { return v; }
inline ArgSlot slotFromDouble(double v) {
  ArgSlot s;
  std::memcpy(&s, &v, sizeof s);
  return s;
}
inline ArgSlot slotFromPointer(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Any non-zero word is true, as the device's Boolean parameters are.
constexpr bool slotToBool(ArgSlot s) { return s != 0; }
constexpr std::int32_t slotToInt32(ArgSlot s) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(s)); }
constexpr std::uint32_t slotToUint32(ArgSlot s) { return static_cast<std::uint32_t>(s); }
inline double slotToDouble(ArgSlot s) {
  double v;
  std::memcpy(&v, &s, sizeof v);
  return v;
}
template <class T>
inline T* slotToPointer(ArgSlot s) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(s));
}

// ---- Argument descriptors ---------------------------------------------------

// Type codes of an argument descriptor: one 4-bit code per machine word that
// compiled code passes to a support routine, receiver first; 0 ends a list.
enum class AotArgType : std::uint8_t {
  End = 0,
  Object = 1,      // Object or a class type without its own code: atom or untagged pointer
  Class = 2,
  Function = 3,
  Array = 4,
  String = 5,
  Number = 6,
  Int = 7,
  Uint = 8,
  Boolean = 9,
  Any = 10,
  Namespace = 11,
  VectorInt = 12,
  VectorUint = 13,
  VectorDouble = 14,
  VectorObject = 15,
};

// Word form: up to eight codes, the first in bits 28-31.
using AotArgDescriptor = std::uint32_t;

// Number of arguments of a word-form descriptor: the non-zero codes before the
// first zero code (a word below 2^28 describes none).
constexpr std::uint32_t aotArgDescriptorCount(AotArgDescriptor d) {
  std::uint32_t n = 0;
  for (; n < 8 && (d >> 28) != 0; ++n) d <<= 4;
  return n;
}

// Number of arguments of a byte-string descriptor: two codes per byte, high half
// first; the list ends at the first zero code.
constexpr std::uint32_t aotArgDescriptorStringCount(const std::uint8_t* d) {
  std::uint32_t n = 0;
  for (;; ++d) {
    if ((*d >> 4) == 0) return n;
    ++n;
    if ((*d & 0x0F) == 0) return n;
    ++n;
  }
}

// ---- Names every block is built with --------------------------------------

// Our own URI of the AS3 namespace (kind namespace, not versioned).
inline constexpr char kAs3NamespaceUri[] = "http://zemplar.invalid/AS3/2024";

// API versions: version v has API bit 1 << (v - kFirstApiVersion); a versioned
// URI carries the mark U+E000 + v as its last character.
inline constexpr std::uint32_t kFirstApiVersion = 660;
inline constexpr std::uint32_t kApiVersionCount = 11;

// For each version from kFirstApiVersion on, the API bits of the versions
// whose names it sees (the player's configuration for versions 660 to 670).
inline constexpr std::uint32_t kApiCompatibility[kApiVersionCount] = {2047, 1370, 2044, 1368, 1360, 2016,
                                                                      1344, 1920, 1280, 1536, 1024};

// The versioned URIs, ascending by byte value (lookups search this order).
inline constexpr const char* kVersionedUris[] = {
    "",
    "__AS3__.vec",
    "quarn.utils",
    "sprax.accessibility",
    "sprax.automation",
    "sprax.data",
    "sprax.debugger",
    "sprax.desktop",
    "sprax.display",
    "sprax.errors",
    "sprax.events",
    "sprax.external",
    "sprax.filesystem",
    "sprax.filters",
    "sprax.geom",
    "sprax.globalization",
    "sprax.html",
    "sprax.html.script",
    "sprax.media",
    "sprax.net",
    "sprax.net.dns",
    "sprax.net.drm",
    "sprax.printing",
    "sprax.profiler",
    "sprax.sampler",
    "sprax.security",
    "sprax.sensors",
    "sprax.system",
    "sprax.text",
    "sprax.text.engine",
    "sprax.text.ime",
    "sprax.ui",
    "sprax.utils",
    "sprax.xml",
    "zemplar",
};
static_assert(sizeof kVersionedUris / sizeof kVersionedUris[0] == 35);

}  // namespace zemplar
