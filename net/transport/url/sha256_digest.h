// net/transport/url/sha256_digest.h: the SHA-256 digest the transport's
// users ask for (group specifier digests), over OpenSSL's libcrypto.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kSha256DigestBytes = 32;

// Writes the 32-byte digest of length bytes at data into out (data may be
// null when length is 0).
void sha256Digest(const void* data, std::size_t length, std::uint8_t out[kSha256DigestBytes]);
