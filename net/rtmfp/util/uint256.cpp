// net/rtmfp/util/uint256.cpp
#include "net/rtmfp/util/uint256.h"

#include <cmath>

namespace RTMFPUtil {

namespace {

// Scaling by a power of two changes only the exponent of a double, so moving from word to word in
// toFraction and setFraction loses no digits by itself.
constexpr double kWordScale = 4294967296.0;  // 2^32

}  // namespace

void UINT256::setWords(const std::uint32_t words[kWords]) {
  for (int i = 0; i < kWords; ++i) words_[i] = words != nullptr ? words[i] : 0;
}

void UINT256::set(const UINT256& other) {
  for (int i = 0; i < kWords; ++i) words_[i] = other.words_[i];
}

void UINT256::setZero() {
  for (std::uint32_t& w : words_) w = 0;
}

void UINT256::setOne() {
  setZero();
  words_[kWords - 1] = 1;
}

void UINT256::setHalf() {
  setZero();
  words_[0] = 0x80000000u;
}

void UINT256::setMax() {
  for (std::uint32_t& w : words_) w = 0xFFFFFFFFu;
}

void UINT256::setBytes(const std::uint8_t bytes[32]) {
  for (int i = 0; i < kWords; ++i) {
    const std::uint8_t* b = bytes + 4 * i;
    words_[i] = std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
  }
}

void UINT256::getBytes(std::uint8_t bytes[32]) const {
  for (int i = 0; i < kWords; ++i) {
    bytes[4 * i] = std::uint8_t(words_[i] >> 24);
    bytes[4 * i + 1] = std::uint8_t(words_[i] >> 16);
    bytes[4 * i + 2] = std::uint8_t(words_[i] >> 8);
    bytes[4 * i + 3] = std::uint8_t(words_[i]);
  }
}

void UINT256::add(const UINT256& other, UINT256& result) const {
  std::uint64_t carry = 0;
  // Runs from the least significant word up, and the carry out of word 0 is dropped, which makes
  // the sum modulo 2^256: the maximum plus 1 gives 0. Both operands' words are read before the
  // same word of the result is written, so the result may be either operand.
  for (int i = kWords - 1; i >= 0; --i) {
    const std::uint64_t sum = std::uint64_t(words_[i]) + other.words_[i] + carry;
    result.words_[i] = std::uint32_t(sum);
    carry = sum >> 32;
  }
}

void UINT256::negate(UINT256& result) const {
  // Two's complement: invert every word, then add this 1. The value 1 becomes 2^256 − 1, and for 0
  // the carry runs through all the words and leaves 0.
  std::uint64_t carry = 1;
  for (int i = kWords - 1; i >= 0; --i) {
    const std::uint64_t sum = std::uint64_t(~words_[i]) + carry;
    result.words_[i] = std::uint32_t(sum);
    carry = sum >> 32;
  }
}

void UINT256::subtract(const UINT256& other, UINT256& result) const {
  // A separate value is needed because result may be this one; negating into it would overwrite
  // the words that add still has to read.
  UINT256 negated;
  other.negate(negated);
  add(negated, result);
}

void UINT256::shiftRightOne(UINT256& result) const {
  std::uint32_t carry = 0;
  for (int i = 0; i < kWords; ++i) {
    const std::uint32_t w = words_[i];
    result.words_[i] = (w >> 1) | carry;
    carry = w << 31;
  }
}

int UINT256::compare(const UINT256& other) const {
  for (int i = 0; i < kWords; ++i) {
    if (words_[i] != other.words_[i]) return words_[i] < other.words_[i] ? -1 : 1;
  }
  return 0;
}

bool UINT256::isZero() const {
  for (std::uint32_t w : words_) {
    if (w != 0) return false;
  }
  return true;
}

void UINT256::ringDistance(const UINT256& a, const UINT256& b, UINT256& result) {
  UINT256 d;
  a.subtract(b, d);
  // A set top bit means a − b is at least 2^255, so the other direction is no longer. For a = 1
  // and b = 3 the difference is 2^256 − 2, and b − a gives 2.
  if (d.words_[0] & 0x80000000u) {
    b.subtract(a, result);
  } else {
    result.set(d);
  }
}

bool UINT256::isOnArc(const UINT256& start, const UINT256& end, const UINT256& x) {
  UINT256 offset;
  UINT256 span;
  // Measuring from start turns an arc that wraps past 0 into a plain comparison. With start =
  // 2^256 − 2 and end = 3 the span is 5: x = 1 has offset 3 and is inside, x = 4 has offset 6 and
  // is not. Equal ends leave a single point.
  x.subtract(start, offset);
  end.subtract(start, span);
  return offset.isLessThanOrEqual(span);
}

double UINT256::toFraction() const {
  // The least significant word goes first. Rounding to a double can reach 1.0, as it does for the
  // maximum, and setFraction turns that back into the maximum.
  double f = words_[kWords - 1] / kWordScale;
  for (int i = kWords - 2; i >= 0; --i) f = (words_[i] + f) / kWordScale;
  return f;
}

void UINT256::setFraction(double f) {
  // Written as a negation so that NaN, which fails every comparison, also gives 0 and never
  // reaches the integer conversion.
  if (!(f > 0)) {
    setZero();
    return;
  }
  if (f >= 1) {
    setMax();
    return;
  }
  double x = f * kWordScale;
  for (std::uint32_t& w : words_) {
    const double whole = std::floor(x);
    w = std::uint32_t(whole);
    x = (x - whole) * kWordScale;
  }
}

}  // namespace RTMFPUtil
