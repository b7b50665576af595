// net/rtmfp/util/release_pool.h: a scope's list of objects to release. It
// takes over one reference the caller owned (adding does not retain) and
// releases its objects, first added first, when drained or destroyed. A
// pool is an ordinary local object: there is no current pool.
#pragma once
#include "net/rtmfp/util/list.h"

namespace RTMFPUtil {

class ReleasePool : public List {
 public:
  ReleasePool() : List(nullptr, &Object::releaseIfNotNull) {}

  // Hands `object` to the pool and returns it, so that a creation and its
  // hand-over read as one expression; null is ignored. When the pool cannot
  // grow the object is not in it and keeps the caller's reference.
  template <typename T>
  T* add(T* object) {
    if (object != nullptr) append(object);
    return object;
  }
};

}  // namespace RTMFPUtil
