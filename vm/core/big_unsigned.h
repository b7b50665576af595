// vm/core/big_unsigned.h: the exact unsigned integers of the number
// conversions (digit generation of doubles, decimal text of more than a few
// digits). Words are 32 bits, least significant first, always normalised:
// no leading zero word, at least one word (zero is the single word 0).
// The capacity is fixed; every growing operation asserts it, and the callers
// bound their operands (digit counts, powers of ten) so that it always holds.
#pragma once

#include <cassert>
#include <cstdint>

namespace zemplar {

class BigUnsigned {
 public:
  // Room for 4160 bits: the largest operand of the conversions is a
  // 781-digit decimal mantissa shifted against 10^1106 (about 3730 bits).
  static constexpr std::int32_t kMaxWords = 130;

  BigUnsigned() { m_words[0] = 0; }
  explicit BigUnsigned(std::uint64_t value) { setFromInteger(value); }
  // Copies only the words in use: the capacity is large and mostly idle.
  BigUnsigned(const BigUnsigned& other) { *this = other; }
  BigUnsigned& operator=(const BigUnsigned& other);

  void setFromInteger(std::uint64_t value);
  // The exact value of a non-negative integral double (an infinity or NaN is
  // a caller's bug).
  void setFromDouble(double integral);
  // 10^exponent, exponent >= 0.
  void setPowerOfTen(std::int32_t exponent);
  // Takes count words starting at words[first], least significant first.
  void copyFrom(const std::uint32_t* words, std::int32_t first, std::int32_t count);

  // -1, 0 or 1: by word count first, then from the most significant word.
  [[nodiscard]] std::int32_t compare(const BigUnsigned& other) const;

  // this = this * factor + addend, in place.
  void multAndIncrementBy(std::uint32_t factor, std::uint32_t addend);
  // result = this * other; result must be neither operand.
  void multBy(const BigUnsigned& other, BigUnsigned& result) const;
  // result = this << bits or this >> bits; result may be this.
  void lshift(std::int32_t bits, BigUnsigned& result) const;
  void rshift(std::int32_t bits, BigUnsigned& result) const;
  // result = this + other, or (add false) the larger minus the smaller;
  // result may be this or other.
  void addOrSubtract(const BigUnsigned& other, bool add, BigUnsigned& result) const;
  // For a quotient below 10 (the caller's invariant): returns this / divisor
  // and stores this % divisor in remainder, which may be this.
  [[nodiscard]] std::uint32_t quickDivMod(const BigUnsigned& divisor,
                                          BigUnsigned& remainder) const;
  // Sign (-1, 0, 1) of a + b - c, usually decided by the top words alone.
  [[nodiscard]] static std::int32_t compareSum(const BigUnsigned& a, const BigUnsigned& b,
                                               const BigUnsigned& c);
  // quotient = this / divisor; the remainder stays in this. divisor != 0 and
  // quotient must be neither operand.
  void divBy(const BigUnsigned& divisor, BigUnsigned& quotient);
  // this = this / divisor, returning the remainder; divisor != 0.
  std::uint32_t divModSmall(std::uint32_t divisor);

  // Nearest double, ties to even; +Infinity beyond the largest double.
  [[nodiscard]] double toDouble() const;

  [[nodiscard]] bool isZero() const { return m_count == 1 && m_words[0] == 0; }
  [[nodiscard]] std::int32_t wordCount() const { return m_count; }
  [[nodiscard]] std::uint32_t word(std::int32_t index) const {
    assert(index >= 0 && index < m_count && "word index out of range");
    return m_words[index];
  }
  // Number of significant bits; 0 for zero.
  [[nodiscard]] std::int32_t bitLength() const;
  // Bit at position index (0 = least significant); 0 past the top.
  [[nodiscard]] bool bit(std::int32_t index) const;
  // True when any bit below position index is set.
  [[nodiscard]] bool anyBitBelow(std::int32_t index) const;
  // The low 64 bits.
  [[nodiscard]] std::uint64_t low64() const;

 private:
  void trim();
  void divBySmallQuotient(const BigUnsigned& divisor, BigUnsigned& quotient);
  [[nodiscard]] std::uint64_t bitsFrom(std::int32_t shift) const;

  std::int32_t m_count = 1;
  std::uint32_t m_words[kMaxWords];  // words at and above m_count are undefined
};

}  // namespace zemplar
