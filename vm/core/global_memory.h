// vm/core/global_memory.h: the seam between a domain environment and the
// objects that can supply its global memory (a byte array is one, once the
// class library has it). A provider records its subscribers weakly and tells
// each of them where its buffer lies whenever that changes; a subscriber
// (DomainEnv) keeps the current base and size. Neither keeps the other alive.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"

namespace zemplar {

class GlobalMemorySubscriber : public Vxgc::GCFinalizedObject {
 public:
  // The provider's buffer moved or changed size.
  virtual void notifyGlobalMemoryChanged(std::uint8_t* base, std::uint32_t size) = 0;
};

class GlobalMemoryProvider {
 public:
  virtual ~GlobalMemoryProvider() = default;
  // Registers the subscriber (once) and tells it the current buffer; false
  // when the provider cannot serve as global memory now.
  virtual bool subscribe(GlobalMemorySubscriber* subscriber) = 0;
  // Drops the subscriber's registration; false when it had none.
  virtual bool unsubscribe(GlobalMemorySubscriber* subscriber) = 0;
};

}  // namespace zemplar
