// vm/core/double_digits.cpp: set-up and digit steps of DoubleDigits, in
// 128-bit integers when the operands fit and in BigUnsigned otherwise.
#include "vm/core/double_digits.h"

#include <cassert>
#include <algorithm>
#include <cmath>

#include "gc/arm_numeric.h"
#include "gc/vmpi_math.h"
#include "vm/core/powers_of_ten.h"

namespace zemplar {

namespace {

constexpr std::int32_t kSmallestExponent = -1074;  // exponent of the least subnormal
constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << 52;

// The fast operands stay below 2^122, so r + m+ (below 20 s) never wraps.
constexpr std::int32_t kFastLimitBits = 122;

using Fast = unsigned __int128;

// x *= 10^exponent; false when the product leaves 128 bits.
[[nodiscard]] bool multiplyByPowerOfTen(Fast& x, std::int32_t exponent) {
  while (exponent > 0) {
    const std::int32_t step = exponent > 19 ? 19 : exponent;
    if (__builtin_mul_overflow(x, static_cast<Fast>(kPowersOfTen64[step]), &x)) return false;
    exponent -= step;
  }
  return true;
}

std::int32_t trailingZeroBits(const BigUnsigned& x) {
  std::int32_t bits = 0;
  for (std::int32_t i = 0; i < x.wordCount(); ++i) {
    if (x.word(i) != 0) return bits + __builtin_ctz(x.word(i));
    bits += 32;
  }
  return bits;
}

[[nodiscard]] bool fitsFast(Fast x) { return (x >> kFastLimitBits) == 0; }

void multiplyBig(BigUnsigned& x, const BigUnsigned& factor) {
  BigUnsigned product;
  x.multBy(factor, product);
  x = product;
}

// Shift counts of the initial r, s, m+ and m-: value = r / s, m+ and m- the
// half-distances to the neighbouring doubles on the same scale.
struct InitialShifts {
  std::int32_t r;
  std::int32_t s;
  std::int32_t mPlus;
  std::int32_t mMinus;
};

InitialShifts initialShifts(std::int32_t e, bool boundary) {
  const std::int32_t extra = boundary ? 2 : 1;
  if (e >= 0) return {e + extra, extra, e + (boundary ? 1 : 0), e};
  return {extra, extra - e, boundary ? 1 : 0, 0};
}

}  // namespace

DoubleDigits::DoubleDigits(double value, std::int32_t mode, std::int32_t requiredDigits)
    : m_requiredDigits(mode == 0 ? 0 : requiredDigits) {
  assert(std::isfinite(value) && value >= 0 && "finite, not negative");
  assert(mode >= 0 && mode <= 3 && requiredDigits >= 0 && requiredDigits <= 21 &&
         "mode and precision");
  if (value == 0) {
    // One digit 0; the generator below needs a non-zero mantissa.
    m_fast = true;
    m_fastS = 1;
    m_decimalExponent = 1;
    m_lowOk = true;
    return;
  }
  m_mantissa = vmpiFrexpMantissa(value, &m_binaryExponent);
  // frexp normalises subnormals to 53 bits; bring them back to the fixed
  // exponent of their format, so that f's parity and the margins (which are
  // the spacing of subnormals) are right. The bits shifted out are zero.
  if (m_binaryExponent < kSmallestExponent) {
    m_mantissa >>= kSmallestExponent - m_binaryExponent;
    m_binaryExponent = kSmallestExponent;
  }
  m_mantissaBits = 64 - __builtin_clzll(m_mantissa);
  // The smallest mantissa of a binade has a neighbour below at half the
  // distance, except at the bottom of the normal range, where the subnormals
  // below keep the same spacing.
  const bool boundary = m_mantissa == kHiddenBit && m_binaryExponent > kSmallestExponent;
  const bool even = (m_mantissa & 1) == 0;
  m_lowOk = mode != 0 || even;
  m_highOk = m_lowOk;
  m_marginsEqual = !boundary;
  // The formatting modes narrow the window relative to the spacing of
  // doubles. A subnormal's spacing is coarse next to its value (half of
  // it for the least one), so its window is narrowed further by the bits its
  // mantissa lacks: toExponential(3) of 5e-324 must see the digits of
  // 4.9406..., not stop at 4.940.
  if (mode != 0) m_extraScaleBits = 53 - m_mantissaBits;

  m_fast = setUpFast(boundary);
  if (!m_fast) setUpBig(boundary);
}

bool DoubleDigits::setUpFast(bool boundary) {
  const InitialShifts shifts = initialShifts(m_binaryExponent, boundary);
  if (shifts.r + 53 >= kFastLimitBits || shifts.s >= kFastLimitBits) return false;
  Fast r = static_cast<Fast>(m_mantissa) << shifts.r;
  Fast s = static_cast<Fast>(1) << shifts.s;
  Fast mPlus = static_cast<Fast>(1) << shifts.mPlus;
  Fast mMinus = static_cast<Fast>(1) << shifts.mMinus;
  if (!multiplyByPowerOfTen(r, m_requiredDigits) || !multiplyByPowerOfTen(s, m_requiredDigits))
    return false;
  if (m_extraScaleBits > 0) {
    if ((r >> (127 - m_extraScaleBits)) != 0 || (s >> (127 - m_extraScaleBits)) != 0) return false;
    r <<= m_extraScaleBits;
    s <<= m_extraScaleBits;
  }

  const std::int32_t k = static_cast<std::int32_t>(
      std::ceil((m_binaryExponent + m_mantissaBits - 1) * 0.3010299956639812 - 1e-10));
  if (k < 0) {
    if (!multiplyByPowerOfTen(r, -k) || !multiplyByPowerOfTen(mPlus, -k) ||
        !multiplyByPowerOfTen(mMinus, -k))
      return false;
  } else if (!multiplyByPowerOfTen(s, k)) {
    return false;
  }
  if (!fitsFast(s) || !fitsFast(r)) return false;

  // fixupExponent: r / s lies in [0.1, 10) here; make it [1, 10).
  const Fast upper = r + mPlus;
  if (m_highOk ? upper >= s : upper > s) {
    m_decimalExponent = k + 1;
  } else {
    r *= 10;
    mPlus *= 10;
    mMinus *= 10;
    m_decimalExponent = k;
  }
  m_fastR = r;
  m_fastS = s;
  const std::int32_t sBits = 128 - (static_cast<std::uint64_t>(s >> 64) != 0
                                         ? __builtin_clzll(static_cast<std::uint64_t>(s >> 64))
                                         : 64 + __builtin_clzll(static_cast<std::uint64_t>(s)));
  m_fastShift = std::max(sBits - 60, 0);
  m_fastTopS = static_cast<std::uint64_t>(s >> m_fastShift);
  m_fastMPlus = mPlus;
  m_fastMMinus = mMinus;
  return true;
}

void DoubleDigits::setUpBig(bool boundary) {
  const InitialShifts shifts = initialShifts(m_binaryExponent, boundary);
  m_r.setFromInteger(m_mantissa);
  m_r.lshift(shifts.r, m_r);
  m_s.setFromInteger(1);
  m_s.lshift(shifts.s, m_s);
  m_mPlus.setFromInteger(1);
  m_mPlus.lshift(shifts.mPlus, m_mPlus);
  if (!m_marginsEqual) {
    m_mMinus.setFromInteger(1);
    m_mMinus.lshift(shifts.mMinus, m_mMinus);
  }
  if (m_requiredDigits > 0) {
    BigUnsigned power;
    power.setPowerOfTen(m_requiredDigits);
    multiplyBig(m_r, power);
    multiplyBig(m_s, power);
  }
  m_r.lshift(m_extraScaleBits, m_r);
  m_s.lshift(m_extraScaleBits, m_s);
  const std::int32_t k = static_cast<std::int32_t>(
      std::ceil((m_binaryExponent + m_mantissaBits - 1) * 0.3010299956639812 - 1e-10));
  scaleBig(k);
  removeCommonTwos();
  fixupExponentBig(k);
}

void DoubleDigits::removeCommonTwos() {
  // r, s, m+ and m- share a power of two (the 2^e of a large value meets the
  // 2^k inside 10^k; the 10^-k of a small one meets s = 2^(1-e)). Dividing it
  // out keeps every comparison and shortens each digit step by up to a third.
  std::int32_t common = m_r.isZero() ? 0 : trailingZeroBits(m_r);
  common = std::min(common, trailingZeroBits(m_s));
  common = std::min(common, trailingZeroBits(m_mPlus));
  if (!m_marginsEqual) common = std::min(common, trailingZeroBits(m_mMinus));
  if (common == 0) return;
  m_r.rshift(common, m_r);
  m_s.rshift(common, m_s);
  m_mPlus.rshift(common, m_mPlus);
  if (!m_marginsEqual) m_mMinus.rshift(common, m_mMinus);
}

void DoubleDigits::scaleBig(std::int32_t k) {
  BigUnsigned power;
  power.setPowerOfTen(k < 0 ? -k : k);
  if (k >= 0) {
    multiplyBig(m_s, power);
    return;
  }
  multiplyBig(m_r, power);
  multiplyBig(m_mPlus, power);
  if (!m_marginsEqual) multiplyBig(m_mMinus, power);
}

void DoubleDigits::fixupExponentBig(std::int32_t k) {
  const std::int32_t order = BigUnsigned::compareSum(m_r, m_mPlus, m_s);
  if (m_highOk ? order >= 0 : order > 0) {
    m_decimalExponent = k + 1;
    return;
  }
  m_r.multAndIncrementBy(10, 0);
  m_mPlus.multAndIncrementBy(10, 0);
  if (!m_marginsEqual) m_mMinus.multAndIncrementBy(10, 0);
  m_decimalExponent = k;
}

std::int32_t DoubleDigits::nextDigit() {
  if (m_finished) return -1;
  return m_fast ? nextDigitFast() : nextDigitBig();
}

std::int32_t DoubleDigits::nextDigitFast() {
  // The quotient is below 10: estimate it from the top 60 bits of s and the
  // same bits of r in one hardware division (128-bit division is a slow
  // library call), then correct the estimate with exact products.
  Fast quotient = static_cast<std::uint64_t>(m_fastR >> m_fastShift) / m_fastTopS;
  while (quotient > 0 && quotient * m_fastS > m_fastR) --quotient;
  while ((quotient + 1) * m_fastS <= m_fastR) ++quotient;
  assert(quotient < 10 && "digit out of range: scaling is wrong");
  const std::int32_t digit = static_cast<std::int32_t>(quotient);
  m_fastR -= quotient * m_fastS;
  const Fast mMinus = m_marginsEqual ? m_fastMPlus : m_fastMMinus;
  const bool low = m_lowOk ? m_fastR <= mMinus : m_fastR < mMinus;
  const Fast upper = m_fastR + m_fastMPlus;
  const bool high = m_highOk ? upper >= m_fastS : upper > m_fastS;
  if (!low && !high) {
    m_fastR *= 10;
    m_fastMPlus *= 10;
    m_fastMMinus *= 10;
    return digit;
  }
  m_finished = true;
  if (low && !high) return digit;
  if (high && !low) return digit + 1;
  return 2 * m_fastR < m_fastS ? digit : digit + 1;
}

std::int32_t DoubleDigits::nextDigitBig() {
  const std::int32_t digit = static_cast<std::int32_t>(m_r.quickDivMod(m_s, m_r));
  const BigUnsigned& mMinus = m_marginsEqual ? m_mPlus : m_mMinus;
  const std::int32_t lowOrder = m_r.compare(mMinus);
  const bool low = m_lowOk ? lowOrder <= 0 : lowOrder < 0;
  const std::int32_t highOrder = BigUnsigned::compareSum(m_r, m_mPlus, m_s);
  const bool high = m_highOk ? highOrder >= 0 : highOrder > 0;
  if (!low && !high) {
    m_r.multAndIncrementBy(10, 0);
    m_mPlus.multAndIncrementBy(10, 0);
    if (!m_marginsEqual) m_mMinus.multAndIncrementBy(10, 0);
    return digit;
  }
  m_finished = true;
  if (low && !high) return digit;
  if (high && !low) return digit + 1;
  return BigUnsigned::compareSum(m_r, m_r, m_s) < 0 ? digit : digit + 1;
}

}  // namespace zemplar
