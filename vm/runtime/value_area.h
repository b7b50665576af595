// vm/runtime/value_area.h: the memory of the argument areas and atom vectors
// that the call, construction and creation routines build for one operation
// (internal to vm/runtime). Up to kStackValues values live on the machine
// stack, reserved by the routine itself with alloca; longer lists live in the
// collector's scratch memory, given back when the routine returns or an
// exception leaves it (the exception frame that catches restores its own
// scratch top as well). Never on the collected heap.
#pragma once

#include <alloca.h>

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "gc/gc.h"
#include "vm/core/NativeTables.h"
#include "vm/core/atom.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/runtime/invocation.h"

namespace zemplar::aot_support {

// 4000 bytes of 32-bit words on the device: counted in values here.
constexpr std::size_t kStackValues = 1000;

// Scratch memory for a list too long for the stack; nothing for a list the
// caller placed on the stack.
class ScratchValues {
 public:
  // stack: the caller's alloca'd memory when the list fits, else null.
  ScratchValues(Vxgc::GC* gc, std::size_t bytes, void* stack) : m_data(stack) {
    if (m_data == nullptr) m_data = gc->allocaPush(bytes, &m_mark);
  }
  ~ScratchValues() {
    if (m_mark.gc != nullptr) Vxgc::GC::allocaRelease(m_mark);
  }
  ScratchValues(const ScratchValues&) = delete;
  ScratchValues& operator=(const ScratchValues&) = delete;

  [[nodiscard]] void* data() const { return m_data; }
  [[nodiscard]] bool onScratch() const { return m_mark.gc != nullptr; }

 private:
  void* m_data;
  Vxgc::ScratchMark m_mark;
};

// The two descriptor forms, so one template serves the word routines and
// their Wide (byte-string) twins.
[[nodiscard]] inline std::uint32_t describedCount(AotArgDescriptor d) { return aotArgDescriptorCount(d); }
[[nodiscard]] inline std::uint32_t describedCount(const std::uint8_t* d) { return aotArgDescriptorStringCount(d); }
inline void describedToAtoms(Atom* out, AotArgDescriptor d, MethodEnv* env, const ArgSlot* words) {
  static_cast<void>(aotArgsToAtoms(out, d, env, words));
}
inline void describedToAtoms(Atom* out, const std::uint8_t* d, MethodEnv* env, const ArgSlot* words) {
  static_cast<void>(aotArgsToAtomsString(out, d, env, words));
}

// Builds the atom vector of the described words (one atom per word, in
// order) and runs body(atoms, count) with it; the vector lives until body
// returns. Kept out of line so that the alloca'd memory belongs to this frame.
template <typename Descriptor, typename Body>
[[gnu::noinline]] decltype(auto) withAtomVector(MethodEnv* env, Descriptor d, const ArgSlot* words, Body&& body) {
  const std::uint32_t n = describedCount(d);
  const std::size_t bytes = std::size_t(n > 0 ? n : 1) * sizeof(Atom);
  void* stack = n <= kStackValues ? alloca(bytes) : nullptr;
  ScratchValues memory(env->core()->getGC(), bytes, stack);
  auto* atoms = static_cast<Atom*>(memory.data());
  describedToAtoms(atoms, d, env, words);
  return body(atoms, n);
}

}  // namespace zemplar::aot_support
