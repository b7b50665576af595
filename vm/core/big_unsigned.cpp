// vm/core/big_unsigned.cpp: arithmetic of BigUnsigned. Every operation
// leaves its result normalised; the growing ones assert the capacity.
#include "vm/core/big_unsigned.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gc/vmpi_math.h"

namespace zemplar {

namespace {

constexpr std::uint32_t kSmallPowersOfTen[10] = {
    1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u};

}  // namespace

BigUnsigned& BigUnsigned::operator=(const BigUnsigned& other) {
  if (this == &other) return *this;
  m_count = other.m_count;
  std::memcpy(m_words, other.m_words, sizeof(std::uint32_t) * static_cast<std::size_t>(m_count));
  return *this;
}

void BigUnsigned::trim() {
  while (m_count > 1 && m_words[m_count - 1] == 0) --m_count;
}

void BigUnsigned::setFromInteger(std::uint64_t value) {
  m_words[0] = static_cast<std::uint32_t>(value);
  m_words[1] = static_cast<std::uint32_t>(value >> 32);
  m_count = m_words[1] != 0 ? 2 : 1;
}

void BigUnsigned::setFromDouble(double integral) {
  assert(integral >= 0 && std::isfinite(integral) && integral == std::floor(integral) &&
         "a non-negative integral double");
  std::int32_t exponent = 0;
  const std::uint64_t mantissa = vmpiFrexpMantissa(integral, &exponent);
  if (exponent >= 0) {
    setFromInteger(mantissa);
    lshift(exponent, *this);
  } else {
    // Integral, so the bits shifted out are zero.
    setFromInteger(exponent <= -64 ? 0 : mantissa >> -exponent);
  }
}

namespace {

// 10^(32 j) for the exponents the conversions reach (up to 10^1120), built
// once on first use and read-only afterwards: a power of ten then costs one
// copy and at most four short multiplications instead of one pass per nine
// decimal places.
constexpr std::int32_t kTableStep = 32;
constexpr std::int32_t kTableEntries = 36;

struct PowerOfTenTable {
  BigUnsigned powers[kTableEntries];

  PowerOfTenTable() {
    powers[0].setFromInteger(1);
    for (std::int32_t j = 1; j < kTableEntries; ++j) {
      powers[j] = powers[j - 1];
      for (std::int32_t step = 0; step < kTableStep; step += 8)
        powers[j].multAndIncrementBy(kSmallPowersOfTen[8], 0);
    }
  }
};

const PowerOfTenTable& powerOfTenTable() {
  static const PowerOfTenTable table;
  return table;
}

}  // namespace

void BigUnsigned::setPowerOfTen(std::int32_t exponent) {
  assert(exponent >= 0 && "non-negative power");
  const std::int32_t entry = std::min(exponent / kTableStep, kTableEntries - 1);
  *this = powerOfTenTable().powers[entry];
  exponent -= entry * kTableStep;
  for (; exponent >= 9; exponent -= 9) multAndIncrementBy(kSmallPowersOfTen[9], 0);
  if (exponent > 0) multAndIncrementBy(kSmallPowersOfTen[exponent], 0);
}

void BigUnsigned::copyFrom(const std::uint32_t* words, std::int32_t first, std::int32_t count) {
  assert(count >= 0 && count <= kMaxWords && "word count within capacity");
  if (count == 0) {
    setFromInteger(0);
    return;
  }
  std::memcpy(m_words, words + first, sizeof(std::uint32_t) * static_cast<std::size_t>(count));
  m_count = count;
  trim();
}

std::int32_t BigUnsigned::compare(const BigUnsigned& other) const {
  if (m_count != other.m_count) return m_count < other.m_count ? -1 : 1;
  for (std::int32_t i = m_count - 1; i >= 0; --i) {
    if (m_words[i] != other.m_words[i]) return m_words[i] < other.m_words[i] ? -1 : 1;
  }
  return 0;
}

void BigUnsigned::multAndIncrementBy(std::uint32_t factor, std::uint32_t addend) {
  std::uint64_t carry = addend;
  for (std::int32_t i = 0; i < m_count; ++i) {
    const std::uint64_t product = static_cast<std::uint64_t>(m_words[i]) * factor + carry;
    m_words[i] = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) {
    assert(m_count < kMaxWords && "BigUnsigned capacity");
    m_words[m_count++] = static_cast<std::uint32_t>(carry);
  }
  trim();
}

void BigUnsigned::multBy(const BigUnsigned& other, BigUnsigned& result) const {
  assert(&result != this && &result != &other && "product must not alias an operand");
  const std::int32_t total = m_count + other.m_count;
  assert(total <= kMaxWords && "BigUnsigned capacity");
  std::memset(result.m_words, 0, sizeof(std::uint32_t) * static_cast<std::size_t>(total));
  for (std::int32_t i = 0; i < m_count; ++i) {
    const std::uint64_t factor = m_words[i];
    if (factor == 0) continue;
    std::uint64_t carry = 0;
    for (std::int32_t j = 0; j < other.m_count; ++j) {
      const std::uint64_t sum = factor * other.m_words[j] + result.m_words[i + j] + carry;
      result.m_words[i + j] = static_cast<std::uint32_t>(sum);
      carry = sum >> 32;
    }
    result.m_words[i + other.m_count] = static_cast<std::uint32_t>(carry);
  }
  result.m_count = total;
  result.trim();
}

void BigUnsigned::lshift(std::int32_t bits, BigUnsigned& result) const {
  assert(bits >= 0 && "shift count");
  if (isZero()) {
    result.setFromInteger(0);
    return;
  }
  const std::int32_t wordShift = bits / 32;
  const std::int32_t bitShift = bits % 32;
  // Top down, so that result may be this: each step reads only lower words.
  std::int32_t count = m_count + wordShift;
  if (bitShift == 0) {
    assert(count <= kMaxWords && "BigUnsigned capacity");
    for (std::int32_t i = m_count - 1; i >= 0; --i) result.m_words[i + wordShift] = m_words[i];
  } else {
    const std::uint32_t top = m_words[m_count - 1] >> (32 - bitShift);
    if (top != 0) ++count;
    assert(count <= kMaxWords && "BigUnsigned capacity");
    if (top != 0) result.m_words[count - 1] = top;
    for (std::int32_t i = m_count - 1; i >= 0; --i) {
      const std::uint32_t below = i > 0 ? m_words[i - 1] >> (32 - bitShift) : 0;
      result.m_words[i + wordShift] = (m_words[i] << bitShift) | below;
    }
  }
  for (std::int32_t i = 0; i < wordShift; ++i) result.m_words[i] = 0;
  result.m_count = count;
}

void BigUnsigned::rshift(std::int32_t bits, BigUnsigned& result) const {
  assert(bits >= 0 && "shift count");
  const std::int32_t wordShift = bits / 32;
  const std::int32_t bitShift = bits % 32;
  if (wordShift >= m_count) {
    result.setFromInteger(0);
    return;
  }
  const std::int32_t count = m_count - wordShift;
  // Bottom up, so that result may be this: each step reads only higher words.
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t low = m_words[i + wordShift];
    if (bitShift == 0) {
      result.m_words[i] = low;
      continue;
    }
    const std::uint32_t high = i + 1 < count ? m_words[i + wordShift + 1] : 0;
    result.m_words[i] = (low >> bitShift) | (high << (32 - bitShift));
  }
  result.m_count = count;
  result.trim();
}

void BigUnsigned::addOrSubtract(const BigUnsigned& other, bool add, BigUnsigned& result) const {
  if (add) {
    const BigUnsigned& longer = m_count >= other.m_count ? *this : other;
    const BigUnsigned& shorter = m_count >= other.m_count ? other : *this;
    std::uint64_t carry = 0;
    const std::int32_t count = longer.m_count;
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint64_t sum = static_cast<std::uint64_t>(longer.m_words[i]) +
                                (i < shorter.m_count ? shorter.m_words[i] : 0) + carry;
      result.m_words[i] = static_cast<std::uint32_t>(sum);
      carry = sum >> 32;
    }
    result.m_count = count;
    if (carry != 0) {
      assert(count < kMaxWords && "BigUnsigned capacity");
      result.m_words[result.m_count++] = static_cast<std::uint32_t>(carry);
    }
    return;
  }
  const bool thisLarger = compare(other) >= 0;
  const BigUnsigned& larger = thisLarger ? *this : other;
  const BigUnsigned& smaller = thisLarger ? other : *this;
  std::uint64_t borrow = 0;
  const std::int32_t count = larger.m_count;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint64_t difference = static_cast<std::uint64_t>(larger.m_words[i]) -
                                     (i < smaller.m_count ? smaller.m_words[i] : 0) - borrow;
    result.m_words[i] = static_cast<std::uint32_t>(difference);
    borrow = (difference >> 32) != 0 ? 1 : 0;
  }
  result.m_count = count;
  result.trim();
}

std::uint32_t BigUnsigned::quickDivMod(const BigUnsigned& divisor, BigUnsigned& remainder) const {
  assert(!divisor.isZero() && "division by zero");
  if (compare(divisor) < 0) {
    remainder = *this;
    return 0;
  }
  // Estimate from the top 60 bits of the divisor and the same bits of this
  // (below 2^64, as the quotient is below 10): within one of the quotient.
  const std::int32_t shift = std::max(divisor.bitLength() - 60, 0);
  std::uint32_t quotient =
      static_cast<std::uint32_t>(bitsFrom(shift) / std::max<std::uint64_t>(divisor.bitsFrom(shift), 1));

  // remainder = this - quotient * divisor in one pass, modulo 2^(32 count).
  // this >= divisor, so the divisor has at most as many words.
  const std::int32_t count = m_count;
  const std::int32_t divisorCount = divisor.m_count;
  std::uint64_t carry = 0;
  std::uint64_t borrow = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint64_t factor = i < divisorCount ? divisor.m_words[i] : 0;
    const std::uint64_t product = factor * quotient + carry;
    carry = product >> 32;
    const std::uint64_t difference =
        static_cast<std::uint64_t>(m_words[i]) - static_cast<std::uint32_t>(product) - borrow;
    remainder.m_words[i] = static_cast<std::uint32_t>(difference);
    borrow = difference >> 63;
  }
  remainder.m_count = count;
  if (carry != 0 || borrow != 0) {
    // The estimate was one too large: the difference wrapped below zero, and
    // adding the divisor back wraps it to the true remainder.
    std::uint64_t sum = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      sum += static_cast<std::uint64_t>(remainder.m_words[i]) +
             (i < divisor.m_count ? divisor.m_words[i] : 0);
      remainder.m_words[i] = static_cast<std::uint32_t>(sum);
      sum >>= 32;
    }
    --quotient;
  }
  remainder.trim();
  while (remainder.compare(divisor) >= 0) {
    remainder.addOrSubtract(divisor, false, remainder);
    ++quotient;
  }
  assert(quotient < 10 && "quickDivMod needs a quotient below 10");
  return quotient;
}

std::int32_t BigUnsigned::compareSum(const BigUnsigned& a, const BigUnsigned& b,
                                     const BigUnsigned& c) {
  // From the top word down, difference holds a + b - c over the words seen,
  // in units of the current word. The words below add something in (-1, 2)
  // units, so 1 or more decides "above" and -2 or less "below".
  const std::int32_t count = std::max({a.m_count, b.m_count, c.m_count});
  std::int64_t difference = 0;
  for (std::int32_t i = count - 1; i >= 0; --i) {
    difference = difference * 4294967296LL + (i < a.m_count ? a.m_words[i] : 0) +
                 (i < b.m_count ? b.m_words[i] : 0) - (i < c.m_count ? c.m_words[i] : 0);
    if (difference >= 1) return 1;
    if (difference <= -2) return -1;
  }
  return difference == 0 ? 0 : -1;
}

std::uint64_t BigUnsigned::bitsFrom(std::int32_t shift) const {
  // At most 64 bits from position shift up (the caller knows they fit).
  const std::int32_t wordIndex = shift / 32;
  const std::int32_t bitShift = shift % 32;
  unsigned __int128 value = 0;
  for (std::int32_t i = std::min(wordIndex + 2, m_count - 1); i >= wordIndex; --i)
    value = (value << 32) | m_words[i];
  return static_cast<std::uint64_t>(value >> bitShift);
}

void BigUnsigned::divBy(const BigUnsigned& divisor, BigUnsigned& quotient) {
  assert(!divisor.isZero() && "division by zero");
  assert(&quotient != this && &quotient != &divisor && "quotient must not alias an operand");
  quotient.setFromInteger(0);
  if (compare(divisor) < 0) return;
  const std::int32_t quotientBits = bitLength() - divisor.bitLength() + 1;
  if (quotientBits <= 64) {
    divBySmallQuotient(divisor, quotient);
    return;
  }
  // Binary long division: one compare and subtract per quotient bit.
  BigUnsigned shifted;
  divisor.lshift(quotientBits - 1, shifted);
  const std::int32_t quotientWords = (quotientBits + 31) / 32;
  assert(quotientWords <= kMaxWords && "BigUnsigned capacity");
  std::memset(quotient.m_words, 0, sizeof(std::uint32_t) * static_cast<std::size_t>(quotientWords));
  for (std::int32_t bitIndex = quotientBits - 1; bitIndex >= 0; --bitIndex) {
    if (compare(shifted) >= 0) {
      addOrSubtract(shifted, false, *this);
      quotient.m_words[bitIndex / 32] |= 1u << (bitIndex % 32);
    }
    if (bitIndex > 0) shifted.rshift(1, shifted);
  }
  quotient.m_count = quotientWords;
  quotient.trim();
}

void BigUnsigned::divBySmallQuotient(const BigUnsigned& divisor, BigUnsigned& quotient) {
  // Estimate from the divisor's top 64 bits and the same bits of this: with
  // the divisor's top bit set the estimate is within one of the quotient.
  const std::int32_t shift = std::max(divisor.bitLength() - 64, 0);
  BigUnsigned top;
  rshift(shift, top);
  BigUnsigned divisorTop;
  divisor.rshift(shift, divisorTop);
  assert(top.m_count <= 4 && "quotient of at most 64 bits");
  unsigned __int128 numerator = 0;
  for (std::int32_t i = top.m_count - 1; i >= 0; --i)
    numerator = (numerator << 32) | top.m_words[i];
  unsigned __int128 estimate = numerator / divisorTop.low64();
  if (estimate > 0 && shift > 0) --estimate;  // at or below the quotient
  assert((estimate >> 64) == 0 && "quotient of at most 64 bits");
  std::uint64_t value = static_cast<std::uint64_t>(estimate);
  BigUnsigned product;
  divisor.multBy(BigUnsigned(value), product);
  addOrSubtract(product, false, *this);
  while (compare(divisor) >= 0) {
    addOrSubtract(divisor, false, *this);
    ++value;
  }
  quotient.setFromInteger(value);
}

std::uint32_t BigUnsigned::divModSmall(std::uint32_t divisor) {
  assert(divisor != 0 && "division by zero");
  std::uint64_t remainder = 0;
  for (std::int32_t i = m_count - 1; i >= 0; --i) {
    const std::uint64_t current = (remainder << 32) | m_words[i];
    m_words[i] = static_cast<std::uint32_t>(current / divisor);
    remainder = current % divisor;
  }
  trim();
  return static_cast<std::uint32_t>(remainder);
}

std::int32_t BigUnsigned::bitLength() const {
  const std::uint32_t top = m_words[m_count - 1];
  if (top == 0) return 0;  // only zero has a zero top word
  return 32 * (m_count - 1) + (32 - __builtin_clz(top));
}

bool BigUnsigned::bit(std::int32_t index) const {
  assert(index >= 0 && "bit index");
  const std::int32_t wordIndex = index / 32;
  if (wordIndex >= m_count) return false;
  return ((m_words[wordIndex] >> (index % 32)) & 1u) != 0;
}

bool BigUnsigned::anyBitBelow(std::int32_t index) const {
  if (index <= 0) return false;
  const std::int32_t fullWords = std::min(index / 32, m_count);
  for (std::int32_t i = 0; i < fullWords; ++i) {
    if (m_words[i] != 0) return true;
  }
  if (fullWords == m_count || index % 32 == 0) return false;
  return (m_words[fullWords] & ((1u << (index % 32)) - 1)) != 0;
}

std::uint64_t BigUnsigned::low64() const {
  std::uint64_t value = m_words[0];
  if (m_count > 1) value |= static_cast<std::uint64_t>(m_words[1]) << 32;
  return value;
}

double BigUnsigned::toDouble() const {
  const std::int32_t length = bitLength();
  if (length <= 64) return static_cast<double>(low64());  // rounds to nearest, ties to even
  // The top 53 bits, then the next bit and everything below it decide.
  const std::int32_t dropped = length - 53;
  std::uint64_t mantissa = 0;
  for (std::int32_t i = length - 1; i >= dropped; --i) mantissa = (mantissa << 1) | (bit(i) ? 1 : 0);
  const bool half = bit(dropped - 1);
  const bool rest = anyBitBelow(dropped - 1);
  if (half && (rest || (mantissa & 1) != 0)) ++mantissa;
  // ldexp is exact here, and gives +Infinity past the largest double.
  return std::ldexp(static_cast<double>(mantissa), dropped);
}

}  // namespace zemplar
