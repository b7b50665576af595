// net/rtmfp/util/object.h: the counted base of every class of the RTMFP
// libraries. Lifetimes are kept by hand with retain and release, never by
// the collector: a new object belongs to its creator with count 1, the
// release that brings the count to 0 destroys it at once, and containers
// keep what they hold alive through their add and remove callbacks.
// Counts are plain integers: the libraries run on one thread.
#pragma once
#include <cstdint>

namespace RTMFPUtil {

class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  // Adds 1 to the count; returns this object.
  Object* retain() {
    ++count_;
    return this;
  }
  // Subtracts 1: above 0 returns this object; at exactly 0 destroys it and
  // returns null; below 0 (a release too many) returns null and does
  // nothing else.
  Object* release();

  // The usual add and remove callbacks of containers: null is passed through.
  static Object* retainIfNotNull(Object* object) { return object != nullptr ? object->retain() : nullptr; }
  static Object* releaseIfNotNull(Object* object) { return object != nullptr ? object->release() : nullptr; }

  [[nodiscard]] std::int32_t retainCount() const { return count_; }

 protected:
  // Returns the object's memory to the general heap; objects that live by
  // value inside others or on the stack are never released to 0.
  virtual void destroy() { delete this; }

 private:
  std::int32_t count_ = 1;
};

// The callbacks containers run as objects enter and leave them.
using ObjectCallback = Object* (*)(Object*);

}  // namespace RTMFPUtil
