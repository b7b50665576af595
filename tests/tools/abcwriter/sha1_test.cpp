// tests/tools/abcwriter/sha1_test.cpp: the tool's SHA-1 against an independent
// implementation (libgcrypt, used by the tests only) around the padding
// boundaries, and the published digest of "abc".
#include "tools/abcwriter/sha1.h"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Sha1Test, KnownDigest) {
  const std::uint8_t abcText[] = {'a', 'b', 'c'};
  abc::Sha1Digest expected = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                              0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
  EXPECT_EQ(abc::sha1(abcText), expected);
}

TEST(Sha1Test, AgreesWithLibgcryptAcrossBlockBoundaries) {
  ASSERT_NE(gcry_check_version(nullptr), nullptr);
  for (std::size_t n : {0, 1, 55, 56, 63, 64, 65, 119, 120, 1000, 4099}) {
    std::vector<std::uint8_t> data(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    abc::Sha1Digest oracle;
    gcry_md_hash_buffer(GCRY_MD_SHA1, oracle.data(), data.data(), data.size());
    EXPECT_EQ(abc::sha1(data), oracle) << n << " bytes";
  }
}

}  // namespace
