// net/rtmfp/util/random_number_generator.h: random bytes for cryptographic
// use, drawn from OpenSSL's generator. When it cannot deliver, the request
// fails and no bytes come out: there is no fallback to a predictable
// generator for key material.
#pragma once
#include <cstdint>

#include "net/rtmfp/util/object.h"

namespace RTMFPUtil {

class IRandomNumberGenerator : public Object {
 public:
  // Fills `count` bytes; false when they could not be drawn, and then the
  // buffer holds no random bytes (it is zeroed).
  virtual bool getRandomBytes(void* buffer, std::uint32_t count) = 0;
};

class RandomNumberGenerator : public IRandomNumberGenerator {
 public:
  // OpenSSL's RAND_bytes shape: 1 on success.
  using Source = int (*)(unsigned char* buffer, int count);

  RandomNumberGenerator();
  // Draws from `source` instead (tests make it fail).
  explicit RandomNumberGenerator(Source source) : source_(source) {}

  bool getRandomBytes(void* buffer, std::uint32_t count) override;

 private:
  Source source_;
};

}  // namespace RTMFPUtil
