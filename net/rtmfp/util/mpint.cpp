// net/rtmfp/util/mpint.cpp: the integer operations as libcrypto BIGNUM calls.
// Results are computed into a fresh BIGNUM and swapped in only on success,
// so a failure leaves the target as it was; freed numbers are cleared.
#include "net/rtmfp/util/mpint.h"

#include <openssl/bn.h>

#include <memory>

namespace RTMFPUtil {

namespace {

// Does signed big-integer arithmetic, comparison, byte conversion and modular exponentiation on
// integers that each own one BIGNUM. Operations read their operands through valueOf, which lets a
// null or unset integer count as zero, and pass a finished result to install, which replaces the
// target's number. As the target changes only at that point, it may also be one of the operands.
// Both exponentiations share expMod, which can keep its Montgomery setup in a slot the caller owns
// and later frees. Failures come back as kMPI codes, and a failed libcrypto calculation is
// generally reported as an allocation failure.
struct BignumFree {
  void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
struct ContextFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bignum = std::unique_ptr<BIGNUM, BignumFree>;
using Context = std::unique_ptr<BN_CTX, ContextFree>;

const BIGNUM* valueOf(const MPInt* x) {
  // An unset integer reads as zero.
  static const BIGNUM* const zero = [] {
    // Made once, on first use, and shared by all callers from then on, so it must never be
    // modified or freed.
    BIGNUM* z = BN_new();
    if (z != nullptr) BN_zero(z);
    return z;
  }();
  return x != nullptr && x->value != nullptr ? x->value : zero;
}

// The old number is freed only here, after the operands have been read, which is what makes x = x
// + b work. release() hands over ownership, so the caller's Bignum no longer frees the number.
int install(MPInt* x, Bignum& result) {
  BN_clear_free(x->value);
  x->value = result.release();
  return kMPIOk;
}

}  // namespace

// Overwrites the pointer without freeing it, so an integer that already holds a number must go
// through mpiFree instead.
void mpiInit(MPInt* x) { x->value = nullptr; }

void mpiFree(MPInt* x) {
  BN_clear_free(x->value);
  x->value = nullptr;
}

int mpiCopy(MPInt* x, const MPInt* a) {
  if (x == a) return kMPIOk;
  Bignum result(BN_dup(valueOf(a)));
  return result ? install(x, result) : kMPIAllocationFailed;
}

int mpiSetInt(MPInt* x, std::int32_t z) {
  Bignum result(BN_new());
  if (!result) return kMPIAllocationFailed;
  // Widened before the negation, because −2147483648 has no positive counterpart in 32 bits; here
  // it gives 2147483648.
  const std::uint64_t magnitude = z < 0 ? std::uint64_t(-std::int64_t(z)) : std::uint64_t(z);
  if (BN_set_word(result.get(), static_cast<BN_ULONG>(magnitude)) != 1) return kMPIAllocationFailed;
  BN_set_negative(result.get(), z < 0 ? 1 : 0);
  return install(x, result);
}

std::uint32_t mpiBitLength(const MPInt* x) { return std::uint32_t(BN_num_bits(valueOf(x))); }

int mpiShiftLeft(MPInt* x, std::uint32_t bits) {
  Bignum result(BN_new());
  if (!result || BN_lshift(result.get(), valueOf(x), int(bits)) != 1) return kMPIAllocationFailed;
  return install(x, result);
}

// Shifts the magnitude and keeps the sign, so −5 shifted by 1 gives −2, not −3.
int mpiShiftRight(MPInt* x, std::uint32_t bits) {
  Bignum result(BN_new());
  if (!result || BN_rshift(result.get(), valueOf(x), int(bits)) != 1) return kMPIAllocationFailed;
  return install(x, result);
}

int mpiCompareAbs(const MPInt* a, const MPInt* b) { return BN_ucmp(valueOf(a), valueOf(b)); }

int mpiCompare(const MPInt* a, const MPInt* b) {
  const BIGNUM* x = valueOf(a);
  const BIGNUM* y = valueOf(b);
  // Two zeros are equal whatever their sign flags say.
  if (BN_is_zero(x) && BN_is_zero(y)) return 0;
  const int c = BN_cmp(x, y);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int mpiCompareInt(const MPInt* a, std::int32_t z) {
  MPInt other;
  if (mpiSetInt(&other, z) != kMPIOk) return 0;  // no memory for a one-word number
  const int c = mpiCompare(a, &other);
  mpiFree(&other);
  return c;
}

int mpiReadBinary(MPInt* x, const std::uint8_t* bytes, std::uint32_t n) {
  // Stands in for the pointer when n is 0, so that null with no bytes reads as zero.
  static const std::uint8_t kNothing = 0;
  if (n > 0x7FFFFFFF || (bytes == nullptr && n != 0)) return kMPIBadInput;
  Bignum result(BN_bin2bn(n != 0 ? bytes : &kNothing, int(n), nullptr));
  return result ? install(x, result) : kMPIAllocationFailed;
}

// Writes the magnitude big-endian and fills the whole buffer, with zeros in front: 258 into 4
// bytes gives 00 00 01 02. The sign is lost. When the buffer is too small, nothing is written and
// *size becomes the length needed.
int mpiWriteBinary(const MPInt* x, std::uint8_t* buffer, std::uint32_t* size) {
  const std::uint32_t need = std::uint32_t(BN_num_bytes(valueOf(x)));
  if (*size < need) {
    *size = need;
    return kMPIBufferTooSmall;
  }
  // Reached with size 0 only when the value is zero, which needs no bytes; the buffer is not
  // touched.
  if (*size == 0) return kMPIOk;
  return BN_bn2binpad(valueOf(x), buffer, int(*size)) == int(*size) ? kMPIOk : kMPIBufferTooSmall;
}

// Signs are ignored: −3 and 5 give 8.
int mpiAddAbs(MPInt* x, const MPInt* a, const MPInt* b) {
  Bignum result(BN_new());
  if (!result || BN_uadd(result.get(), valueOf(a), valueOf(b)) != 1) return kMPIAllocationFailed;
  return install(x, result);
}

int mpiSubAbs(MPInt* x, const MPInt* a, const MPInt* b) {
  // Checked first so that 3 − 5 is reported as a negative result and not as an allocation failure.
  if (BN_ucmp(valueOf(a), valueOf(b)) < 0) return kMPINegativeResult;
  Bignum result(BN_new());
  if (!result || BN_usub(result.get(), valueOf(a), valueOf(b)) != 1) return kMPIAllocationFailed;
  return install(x, result);
}

int mpiAdd(MPInt* x, const MPInt* a, const MPInt* b) {
  Bignum result(BN_new());
  if (!result || BN_add(result.get(), valueOf(a), valueOf(b)) != 1) return kMPIAllocationFailed;
  return install(x, result);
}

int mpiSub(MPInt* x, const MPInt* a, const MPInt* b) {
  Bignum result(BN_new());
  if (!result || BN_sub(result.get(), valueOf(a), valueOf(b)) != 1) return kMPIAllocationFailed;
  return install(x, result);
}

int mpiMulInt(MPInt* x, const MPInt* a, std::uint32_t b) {
  // BN_mul_word multiplies in place, so it works on a copy and a is left alone.
  Bignum result(BN_dup(valueOf(a)));
  if (!result || BN_mul_word(result.get(), b) != 1) return kMPIAllocationFailed;
  return install(x, result);
}

int mpiMod(MPInt* r, const MPInt* a, const MPInt* n) {
  if (BN_is_zero(valueOf(n))) return kMPIDivisionByZero;
  Bignum result(BN_new());
  Context context(BN_CTX_new());
  // BN_nnmod gives a remainder that is never negative: −3 mod 5 is 2, where BN_mod would give −3.
  if (!result || !context || BN_nnmod(result.get(), valueOf(a), valueOf(n), context.get()) != 1)
    return kMPIAllocationFailed;
  return install(r, result);
}

namespace {

int expMod(MPInt* x, const MPInt* a, const MPInt* e, const MPInt* n, bn_mont_ctx_st** cache, bool secret) {
  const BIGNUM* modulus = valueOf(n);
  // Montgomery reduction needs an odd modulus; this also turns away a modulus of zero.
  if (BN_is_negative(modulus) || !BN_is_odd(modulus) || BN_is_negative(valueOf(e))) return kMPIBadInput;
  Bignum result(BN_new());
  Context context(BN_CTX_new());
  if (!result || !context) return kMPIAllocationFailed;
  BN_MONT_CTX* mont = nullptr;
  if (cache != nullptr) {
    // Filled by the first call and then reused without comparing moduli, so a slot must stay with
    // one n until it is freed.
    if (*cache == nullptr) {
      *cache = BN_MONT_CTX_new();
      if (*cache == nullptr || BN_MONT_CTX_set(*cache, modulus, context.get()) != 1) {
        // Empties the slot again, so a half-built context is not taken for a finished one by the
        // next call.
        mpiFreeMontgomeryCache(cache);
        return kMPIAllocationFailed;
      }
    }
    // Without a cache this stays null and libcrypto builds a context for the one call.
    mont = *cache;
  }
  const BIGNUM* base = valueOf(a);
  int done = 0;
  if (secret) {
    // A secret exponent goes through the fixed-window path whose time and
    // memory accesses do not depend on its bits, whatever the base; the
    // base is reduced first, as that path wants it below the modulus.
    Bignum reduced(BN_new());
    if (!reduced || BN_nnmod(reduced.get(), base, modulus, context.get()) != 1) return kMPIAllocationFailed;
    done = BN_mod_exp_mont_consttime(result.get(), reduced.get(), valueOf(e), modulus, context.get(), mont);
  } else if (BN_num_bits(base) <= BN_BITS2 && !BN_is_negative(base) && BN_ucmp(base, modulus) < 0) {
    // A one-word base (the groups' generator 2) takes libcrypto's word
    // ladder, as BN_mod_exp would; every other base the Montgomery windows.
    done = BN_mod_exp_mont_word(result.get(), BN_get_word(base), valueOf(e), modulus, context.get(), mont);
  } else {
    done = BN_mod_exp_mont(result.get(), base, valueOf(e), modulus, context.get(), mont);
  }
  if (done != 1) return kMPIAllocationFailed;
  return install(x, result);
}

}  // namespace

int mpiExpMod(MPInt* x, const MPInt* a, const MPInt* e, const MPInt* n, bn_mont_ctx_st** cache) {
  // The time taken may depend on the exponent's bits, so this is for exponents that need not stay
  // hidden.
  return expMod(x, a, e, n, cache, false);
}

// May share a cache slot with mpiExpMod as long as the modulus is the same.
int mpiExpModSecret(MPInt* x, const MPInt* a, const MPInt* e, const MPInt* n, bn_mont_ctx_st** cache) {
  return expMod(x, a, e, n, cache, true);
}

// The slot pointer itself must not be null, though the slot may be empty. Afterwards it can serve
// another modulus.
void mpiFreeMontgomeryCache(bn_mont_ctx_st** cache) {
  BN_MONT_CTX_free(*cache);
  *cache = nullptr;
}

}  // namespace RTMFPUtil
