// net/rtmfp/util/random_number_generator.cpp
#include "net/rtmfp/util/random_number_generator.h"

#include <openssl/rand.h>

#include <climits>
#include <cstring>

namespace RTMFPUtil {

RandomNumberGenerator::RandomNumberGenerator() : source_(&RAND_bytes) {}

bool RandomNumberGenerator::getRandomBytes(void* buffer, std::uint32_t count) {
  if (count == 0) return true;
  if (buffer == nullptr) return false;
  auto* out = static_cast<unsigned char*>(buffer);
  // Drawn in pieces the source's int count can hold; a failed piece voids
  // the whole request, so that no partial output is mistaken for a key.
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t piece = count - done < std::uint32_t(INT_MAX) ? count - done : std::uint32_t(INT_MAX);
    if (source_(out + done, int(piece)) != 1) {
      std::memset(out, 0, count);
      return false;
    }
    done += piece;
  }
  return true;
}

}  // namespace RTMFPUtil
