// net/rtmfp/util/object.cpp
#include "net/rtmfp/util/object.h"

namespace RTMFPUtil {

// Drops one reference and touches no member once destroy() has run, since that may free the
// object.
Object* Object::release() {
  --count_;
  if (count_ > 0) return this;
  if (count_ == 0) destroy();
  return nullptr;
}

}  // namespace RTMFPUtil
