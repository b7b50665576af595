// net/rtmfp/util/mpint.h: the multi-precision integers under the
// Diffie-Hellman context, kept in libcrypto BIGNUMs. The operations answer
// the libraries' numeric codes (0 for success) and leave a failed result
// as it was; modular exponentiation is libcrypto's Montgomery ladder of
// sliding windows.
#pragma once
#include <cstdint>

struct bignum_st;
struct bn_mont_ctx_st;

namespace RTMFPUtil {

enum MPIError : int {
  kMPIOk = 0,
  kMPIAllocationFailed = 1,
  kMPIBadInput = 4,        // exponentiation modulus negative or even
  kMPIBufferTooSmall = 6,  // the needed size is reported
  kMPINegativeResult = 8,  // a magnitude subtraction would go negative
  kMPIDivisionByZero = 10,
};

// Holds no number until first set; mpiFree clears and returns the storage.
struct MPInt {
  bignum_st* value = nullptr;
};

void mpiInit(MPInt* x);
void mpiFree(MPInt* x);

int mpiCopy(MPInt* x, const MPInt* a);
int mpiSetInt(MPInt* x, std::int32_t z);
// Significant bits; 0 for zero or an unset integer.
[[nodiscard]] std::uint32_t mpiBitLength(const MPInt* x);
int mpiShiftLeft(MPInt* x, std::uint32_t bits);
int mpiShiftRight(MPInt* x, std::uint32_t bits);
// -1, 0 or 1; zero equals zero whatever its sign.
[[nodiscard]] int mpiCompareAbs(const MPInt* a, const MPInt* b);
[[nodiscard]] int mpiCompare(const MPInt* a, const MPInt* b);
[[nodiscard]] int mpiCompareInt(const MPInt* a, std::int32_t z);

// Unsigned big-endian bytes, leading zeros skipped.
int mpiReadBinary(MPInt* x, const std::uint8_t* bytes, std::uint32_t n);
// Right-aligned big-endian into a zero-filled buffer of *size bytes; when
// the buffer is too small, *size becomes the bytes needed and the result is
// kMPIBufferTooSmall.
int mpiWriteBinary(const MPInt* x, std::uint8_t* buffer, std::uint32_t* size);

int mpiAddAbs(MPInt* x, const MPInt* a, const MPInt* b);
// kMPINegativeResult when |a| < |b|.
int mpiSubAbs(MPInt* x, const MPInt* a, const MPInt* b);
int mpiAdd(MPInt* x, const MPInt* a, const MPInt* b);
int mpiSub(MPInt* x, const MPInt* a, const MPInt* b);
int mpiMulInt(MPInt* x, const MPInt* a, std::uint32_t b);
// 0 ≤ r < n for n > 0; kMPIDivisionByZero for n = 0.
int mpiMod(MPInt* r, const MPInt* a, const MPInt* n);
// x = a^e mod n for an odd positive n (else kMPIBadInput). `cache`, when
// given, keeps the Montgomery form of n for later calls with the same n;
// the caller frees it with mpiFreeMontgomeryCache.
int mpiExpMod(MPInt* x, const MPInt* a, const MPInt* e, const MPInt* n, bn_mont_ctx_st** cache = nullptr);
// The same for a secret exponent (a private key): libcrypto's constant-time
// exponentiation, whose time and memory accesses do not depend on e's bits.
int mpiExpModSecret(MPInt* x, const MPInt* a, const MPInt* e, const MPInt* n, bn_mont_ctx_st** cache = nullptr);
void mpiFreeMontgomeryCache(bn_mont_ctx_st** cache);

}  // namespace RTMFPUtil
