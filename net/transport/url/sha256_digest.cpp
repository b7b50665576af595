// net/transport/url/sha256_digest.cpp: SHA-256 through libcrypto.
#include "net/transport/url/sha256_digest.h"

#include <openssl/sha.h>

void sha256Digest(const void* data, std::size_t length, std::uint8_t out[kSha256DigestBytes]) {
  static const unsigned char kNothing = 0;
  // OpenSSL gets a valid pointer even for no bytes, so null data gives the digest of empty input.
  SHA256(length == 0 ? &kNothing : static_cast<const unsigned char*>(data), length, out);
}
