// vm/core/method_frame.h: zemplar::MethodFrame, the record that running code
// links onto the core's list of current method frames. Compiled methods push
// one holding their method environment for the length of each call; native
// code may push one holding a code context (bit 0 set) or carrying a default
// XML namespace (bit 1 set, namespace in the third word). The core reads the
// list to find the API version and the code context of the running code. The
// list is restored, never unwound frame by frame, when an exception is caught.
#pragma once

#include <cstdint>

namespace zemplar {

class MethodEnv;
class Namespace;

struct MethodFrame {
  static constexpr std::uintptr_t kCodeContextBit = 1;
  static constexpr std::uintptr_t kDxnsBit = 2;

  MethodFrame* previous = nullptr;
  // A MethodEnv* (both low bits clear), or a CodeContext* with kCodeContextBit;
  // kDxnsBit marks a frame whose dxns word holds a default XML namespace.
  std::uintptr_t word = 0;
  Namespace* dxns = nullptr;

  [[nodiscard]] MethodEnv* env() const {
    return (word & (kCodeContextBit | kDxnsBit)) == 0 ? reinterpret_cast<MethodEnv*>(word) : nullptr;
  }
};

}  // namespace zemplar
