/*
 * Checks the big-number helpers and the Diffie-Hellman context against small hand-worked values,
 * libcrypto's published primes and libcrypto's own exponentiation. A context is used in order:
 * generator and prime (or a numbered group) first, then a private key, then the public key and the
 * secret computed from the far side's public key. Two libcrypto exponentiation functions are
 * defined again here, so calls that bind to them pass a counter before they reach the real ones.
 * The last test switches that counter on around one side's key operations only.
 */
#include "net/rtmfp/util/diffie_hellman.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstdlib>

#include <random>
#include <vector>

#include "net/rtmfp/util/mpint.h"
#include "net/rtmfp/util/random_number_generator.h"
#include "tests/net/rtmfp/rtmfp_test_support.h"

// libcrypto's exponentiations, seen from this binary: the ones whose time
// depends on the exponent's bits are counted while a test watches, then
// handed to libcrypto's own.
namespace {

// Shared by the two wrappers and the last test, which sets the count to zero before it starts
// watching.
int variableTimeExponentiations = 0;
bool watchingExponentiations = false;

// RTLD_NEXT starts the search after the object that holds this call. A default lookup could return
// the wrapper of the same name, which would then call itself without end.
template <typename Function>
Function realFunction(const char* name) {
  void* found = dlsym(RTLD_NEXT, name);
  // The wrappers call the result without checking it, so a missing symbol has to end the process
  // here.
  if (found == nullptr) std::abort();
  return reinterpret_cast<Function>(found);
}

// libcrypto chooses its constant-time path by a flag on the exponent, so an exponent without
// BN_FLG_CONSTTIME counts as variable-time whatever its value. Calls outside the watched window
// are ignored, which keeps setup work and other tests out of the count.
void noteExponent(const BIGNUM* exponent) {
  if (watchingExponentiations && BN_get_flags(exponent, BN_FLG_CONSTTIME) == 0) ++variableTimeExponentiations;
}

}  // namespace

// C linkage gives the wrapper the plain symbol name that libcrypto exports; a mangled C++ name
// could not take its place.
extern "C" int BN_mod_exp_mont(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx,
                               BN_MONT_CTX* mont) {
  // Resolved on the first call and kept, so later exponentiations need no symbol search.
  static const auto real = realFunction<decltype(&BN_mod_exp_mont)>("BN_mod_exp_mont");
  noteExponent(p);
  return real(r, a, p, m, ctx, mont);
}

// A base that fits in one word, such as the generator 2, can take this route, which a count on the
// general function alone would miss.
extern "C" int BN_mod_exp_mont_word(BIGNUM* r, BN_ULONG a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx,
                                    BN_MONT_CTX* mont) {
  static const auto real = realFunction<decltype(&BN_mod_exp_mont_word)>("BN_mod_exp_mont_word");
  noteExponent(p);
  return real(r, a, p, m, ctx, mont);
}

namespace {

using RTMFPUtil::DiffieHellmanContext;
using RTMFPUtil::MPInt;
using Bytes = std::vector<std::uint8_t>;

// Null becomes an empty vector, so a refused key shows as a failed comparison and not as a read
// through null.
Bytes bytesOf(const std::uint8_t* bytes, std::uint32_t n) { return bytes != nullptr ? Bytes(bytes, bytes + n) : Bytes{}; }

TEST(RtmfpMpiTest, BinaryFormsAndErrorCodes) {
  MPInt x, a, e, n;
  const std::uint8_t value[] = {0x00, 0x00, 0x12, 0x34};
  ASSERT_EQ(RTMFPUtil::mpiReadBinary(&x, value, sizeof value), RTMFPUtil::kMPIOk);
  // Leading zero bytes do not count: 0x1234 has its top set bit at position 12, which makes 13
  // bits.
  EXPECT_EQ(RTMFPUtil::mpiBitLength(&x), 13u);
  std::uint8_t small[1];
  std::uint32_t size = 1;
  // The size argument works both ways: it goes in as the room available and comes back as the 2
  // bytes the value needs.
  EXPECT_EQ(RTMFPUtil::mpiWriteBinary(&x, small, &size), RTMFPUtil::kMPIBufferTooSmall);
  EXPECT_EQ(size, 2u);
  std::uint8_t wide[4] = {9, 9, 9, 9};
  // With room to spare the number is right-aligned and padded with zeros over the whole buffer, so
  // none of the 9s may survive.
  size = 4;
  ASSERT_EQ(RTMFPUtil::mpiWriteBinary(&x, wide, &size), RTMFPUtil::kMPIOk);
  EXPECT_EQ(Bytes(wide, wide + 4), (Bytes{0x00, 0x00, 0x12, 0x34}));

  RTMFPUtil::mpiSetInt(&a, 3);
  RTMFPUtil::mpiSetInt(&e, 5);
  RTMFPUtil::mpiSetInt(&n, 22);
  EXPECT_EQ(RTMFPUtil::mpiExpMod(&x, &a, &e, &n), RTMFPUtil::kMPIBadInput);  // even modulus
  // An odd but negative modulus is refused as well, so oddness alone is not enough.
  RTMFPUtil::mpiSetInt(&n, -23);
  EXPECT_EQ(RTMFPUtil::mpiExpMod(&x, &a, &e, &n), RTMFPUtil::kMPIBadInput);
  RTMFPUtil::mpiSetInt(&n, 0);
  EXPECT_EQ(RTMFPUtil::mpiMod(&x, &a, &n), RTMFPUtil::kMPIDivisionByZero);
  // 3 - 5 would fall below zero, which this subtraction reports as an error.
  EXPECT_EQ(RTMFPUtil::mpiSubAbs(&x, &a, &e), RTMFPUtil::kMPINegativeResult);
  RTMFPUtil::mpiSetInt(&n, 23);
  ASSERT_EQ(RTMFPUtil::mpiExpMod(&x, &a, &e, &n), RTMFPUtil::kMPIOk);
  // 3^5 = 243 = 10 * 23 + 13, so the expected result is 13.
  EXPECT_EQ(RTMFPUtil::mpiCompareInt(&x, 243 % 23), 0);
  RTMFPUtil::mpiSetInt(&a, -5);
  ASSERT_EQ(RTMFPUtil::mpiMod(&x, &a, &n), RTMFPUtil::kMPIOk);
  // The remainder takes the range 0 to 22 even for a negative input: -5 + 23 = 18.
  EXPECT_EQ(RTMFPUtil::mpiCompareInt(&x, 18), 0);
  for (MPInt* m : {&x, &a, &e, &n}) RTMFPUtil::mpiFree(m);
}

TEST(RtmfpDiffieHellmanTest, SmallGroupExample) {
  DiffieHellmanContext dh;
  const std::uint8_t prime[] = {23}, privateKey[] = {6};
  ASSERT_TRUE(dh.setGenerator(5));
  ASSERT_TRUE(dh.setPrime(prime, 1));
  EXPECT_EQ(dh.getPublicKey(nullptr), nullptr);  // no private key yet
  ASSERT_TRUE(dh.setPrivateKey(privateKey, 1));
  std::uint32_t length = 0;
  const std::uint8_t* publicKey = dh.getPublicKey(&length);
  // 5^6 = 15625 = 679 * 23 + 8.
  EXPECT_EQ(bytesOf(publicKey, length), Bytes{8});
  const std::uint8_t far[] = {19};
  ASSERT_TRUE(dh.computeSharedSecret(far, 1));
  // 19 is -4 mod 23, and 4^6 = 4096 = 178 * 23 + 2, so the secret is 2.
  EXPECT_EQ(bytesOf(dh.getSharedSecret(&length), length), Bytes{2});
  // A new generator recomputes the public key: 2^6 mod 23 = 18.
  ASSERT_TRUE(dh.setGenerator(2));
  // The old secret belonged to the former generator, so changing the generator must drop it.
  EXPECT_EQ(dh.getSharedSecret(nullptr), nullptr);
  publicKey = dh.getPublicKey(&length);
  EXPECT_EQ(bytesOf(publicKey, length), Bytes{18});
  // Refused settings must leave the context as it was: the public key checked below is still 18,
  // from generator 2 and private key 6.
  EXPECT_FALSE(dh.setGenerator(1));
  EXPECT_FALSE(dh.setPrivateKey(privateKey, 0));
  EXPECT_EQ(bytesOf(dh.getPublicKey(&length), length), Bytes{18});
}

TEST(RtmfpDiffieHellmanTest, FarKeysOutsideTheGroupFail) {
  DiffieHellmanContext dh;
  ASSERT_TRUE(DiffieHellmanContext::setGroup(&dh, 2, nullptr));
  const std::uint8_t privateKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // The private key has to be in place first; without one, the refusals below could come from its
  // absence and not from the far key.
  ASSERT_TRUE(dh.setPrivateKey(privateKey, sizeof privateKey));
  const RTMFPUtil::DHGroup* group = RTMFPUtil::findDHGroup(2);
  Bytes p(group->prime, group->prime + group->primeLength);
  Bytes pMinusOne = p;
  // An odd prime ends in a byte of at least 1, so subtracting 1 needs no borrow from the bytes
  // before it.
  pMinusOne.back() -= 1;  // the prime is odd
  // Powers of 0, 1 and p - 1 stay within {0}, {1} and {1, p - 1}, so a secret made from them would
  // be guessable; p itself is 0 modulo p. The entry {0, 0, 1} shows that the value is judged and
  // not the byte count.
  const Bytes refused[] = {{0}, {1}, {0, 0, 1}, pMinusOne, p};
  for (const Bytes& far : refused) {
    SCOPED_TRACE(far.size());
    EXPECT_FALSE(dh.computeSharedSecret(far.data(), std::uint32_t(far.size())));
    EXPECT_EQ(dh.getSharedSecret(nullptr), nullptr);
  }
  // 2 is the smallest far key the context takes, right above the refused 1.
  const Bytes two{2};
  EXPECT_TRUE(dh.computeSharedSecret(two.data(), 1));
  EXPECT_FALSE(dh.computeSharedSecret(nullptr, 1));
}

TEST(RtmfpDiffieHellmanTest, GroupTableHoldsThePublishedPrimes) {
  struct Case {
    std::int32_t id;
    BIGNUM* (*published)(BIGNUM*);
    std::int32_t primeLength;
    std::int32_t privateKeyLength;
  };
  // Prime lengths are in bytes: 1024, 1536 and 2048 bits give 128, 192 and 256. The last column is
  // the private key length that setGroup reports for the group.
  const Case cases[] = {
      {2, &BN_get_rfc2409_prime_1024, 128, 16},
      {5, &BN_get_rfc3526_prime_1536, 192, 32},
      {14, &BN_get_rfc3526_prime_2048, 256, 48},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.id);
    DiffieHellmanContext dh;
    std::int32_t privateKeyLength = 0;
    ASSERT_TRUE(DiffieHellmanContext::setGroup(&dh, row.id, &privateKeyLength));
    EXPECT_EQ(privateKeyLength, row.privateKeyLength);
    const RTMFPUtil::DHGroup* group = RTMFPUtil::findDHGroup(row.id);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->generator, 2);
    ASSERT_EQ(group->primeLength, row.primeLength);
    // Given null, the libcrypto getter allocates a new BIGNUM, which the caller owns and frees
    // below.
    BIGNUM* published = row.published(nullptr);
    Bytes expected(std::size_t(BN_num_bytes(published)));
    BN_bn2bin(published, expected.data());
    BN_free(published);
    EXPECT_EQ(Bytes(group->prime, group->prime + group->primeLength), expected);
  }
  for (const std::int32_t unknown : {1, 15, -1, 0}) {
    DiffieHellmanContext dh;
    EXPECT_FALSE(DiffieHellmanContext::setGroup(&dh, unknown, nullptr)) << unknown;
  }
  EXPECT_FALSE(DiffieHellmanContext::setGroup(nullptr, 2, nullptr));
}

TEST(RtmfpDiffieHellmanTest, BothSidesAgreeAndMatchLibcrypto) {
  RTMFPUtil::RandomNumberGenerator random;
  for (const std::int32_t id : {2, 5, 14}) {
    SCOPED_TRACE(id);
    DiffieHellmanContext alice, bob;
    std::int32_t n = 0;
    ASSERT_TRUE(DiffieHellmanContext::setGroup(&alice, id, &n));
    ASSERT_TRUE(DiffieHellmanContext::setGroup(&bob, id, nullptr));
    ASSERT_TRUE(alice.generatePrivateKey(std::uint32_t(n), &random));
    ASSERT_TRUE(bob.generatePrivateKey(std::uint32_t(n), &random));
    std::uint32_t aLength = 0, bLength = 0;
    const std::uint8_t* aKey = alice.getPublicKey(&aLength);
    const std::uint8_t* bKey = bob.getPublicKey(&bLength);
    ASSERT_NE(aKey, nullptr);
    ASSERT_NE(bKey, nullptr);
    // A leading zero byte would mean the key was padded to the length of the prime.
    EXPECT_NE(aKey[0], 0);  // minimal length
    ASSERT_TRUE(alice.computeSharedSecret(bKey, bLength));
    ASSERT_TRUE(bob.computeSharedSecret(aKey, aLength));
    std::uint32_t s1 = 0, s2 = 0;
    const Bytes secret = bytesOf(alice.getSharedSecret(&s1), s1);
    EXPECT_EQ(secret, bytesOf(bob.getSharedSecret(&s2), s2));

    // libcrypto computes the same public key.
    const RTMFPUtil::DHGroup* group = RTMFPUtil::findDHGroup(id);
    BIGNUM* p = BN_bin2bn(group->prime, group->primeLength, nullptr);
    BIGNUM* g = BN_new();
    BN_set_word(g, 2);
    BN_CTX* context = BN_CTX_new();
    BIGNUM* y = BN_new();
    // A fixed private key makes the public key repeatable, so the context and BN_mod_exp can be
    // given the same exponent and compared byte for byte.
    const std::uint8_t fixed[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    BIGNUM* x = BN_bin2bn(fixed, sizeof fixed, nullptr);
    BN_mod_exp(y, g, x, p, context);
    Bytes expected(std::size_t(BN_num_bytes(y)));
    BN_bn2bin(y, expected.data());
    DiffieHellmanContext check;
    ASSERT_TRUE(DiffieHellmanContext::setGroup(&check, id, nullptr));
    ASSERT_TRUE(check.setPrivateKey(fixed, sizeof fixed));
    std::uint32_t length = 0;
    const std::uint8_t* publicKey = check.getPublicKey(&length);
    EXPECT_EQ(bytesOf(publicKey, length), expected);
    for (BIGNUM* b : {p, g, y, x}) BN_free(b);
    BN_CTX_free(context);
  }
}

// In static-key mode the private key outlives every handshake and meets a
// base the peer picks: its exponentiations must not take a time that
// depends on its bits.
TEST(RtmfpDiffieHellmanTest, ThePrivateKeyOnlyGoesThroughConstantTimeExponentiation) {
  DiffieHellmanContext far, near;
  ASSERT_TRUE(DiffieHellmanContext::setGroup(&far, 2, nullptr));
  ASSERT_TRUE(DiffieHellmanContext::setGroup(&near, 2, nullptr));
  // The bytes not listed are zero. The first byte of each key is nonzero, so both numbers keep
  // their full 16-byte length.
  const std::uint8_t farKey[16] = {0x42, 1, 2, 3}, nearKey[16] = {0x17, 9, 8, 7, 6};
  ASSERT_TRUE(far.setPrivateKey(farKey, sizeof farKey));
  ASSERT_TRUE(near.setPrivateKey(nearKey, sizeof nearKey));
  std::uint32_t farLength = 0;
  const std::uint8_t* farPublic = far.getPublicKey(&farLength);
  ASSERT_NE(farPublic, nullptr);
  const Bytes farPublicKey = bytesOf(farPublic, farLength);

  // Only the near side's calls fall inside the window; the far side's public key was fetched
  // before it opened.
  variableTimeExponentiations = 0;
  watchingExponentiations = true;
  std::uint32_t nearLength = 0;
  const std::uint8_t* nearPublic = near.getPublicKey(&nearLength);
  const bool agreed = near.computeSharedSecret(farPublicKey.data(), std::uint32_t(farPublicKey.size()));
  // Closed before the assertions, because a failing ASSERT leaves the test at once and would
  // otherwise keep the counter running for later tests.
  watchingExponentiations = false;
  ASSERT_NE(nearPublic, nullptr);
  ASSERT_TRUE(agreed);
  EXPECT_EQ(variableTimeExponentiations, 0);

  // Still the same agreement: the far side computes the same secret.
  ASSERT_TRUE(far.computeSharedSecret(nearPublic, nearLength));
  std::uint32_t s1 = 0, s2 = 0;
  EXPECT_EQ(bytesOf(near.getSharedSecret(&s1), s1), bytesOf(far.getSharedSecret(&s2), s2));
}

}  // namespace
