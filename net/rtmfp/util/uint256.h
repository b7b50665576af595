// net/rtmfp/util/uint256.h: 256-bit unsigned values (eight 32-bit words,
// most significant first) for positions on the ring of peer and group
// identifiers: sums and differences modulo 2^256, distances, arcs and
// fractions of the ring. Results go to an explicit result value, which may
// be this one.
#pragma once
#include <cstdint>

#include "net/rtmfp/util/object.h"

namespace RTMFPUtil {

class UINT256 : public Object {
 public:
  static constexpr int kWords = 8;

  UINT256() = default;
  explicit UINT256(const std::uint32_t words[kWords]) { setWords(words); }
  UINT256(const UINT256& other) : Object() { set(other); }
  UINT256& operator=(const UINT256& other) {
    set(other);
    return *this;
  }

  // Null gives 0.
  void setWords(const std::uint32_t words[kWords]);
  void set(const UINT256& other);
  void setZero();
  void setOne();
  void setHalf();  // 2^255
  void setMax();   // 2^256 − 1
  // 32 bytes, big-endian.
  void setBytes(const std::uint8_t bytes[32]);
  void getBytes(std::uint8_t bytes[32]) const;
  [[nodiscard]] std::uint32_t word(int i) const { return words_[i]; }

  void add(const UINT256& other, UINT256& result) const;
  void subtract(const UINT256& other, UINT256& result) const;
  void negate(UINT256& result) const;
  void shiftRightOne(UINT256& result) const;

  [[nodiscard]] int compare(const UINT256& other) const;
  [[nodiscard]] bool isLessThan(const UINT256& other) const { return compare(other) < 0; }
  [[nodiscard]] bool isLessThanOrEqual(const UINT256& other) const { return compare(other) <= 0; }
  [[nodiscard]] bool isEqual(const UINT256& other) const { return compare(other) == 0; }
  [[nodiscard]] bool isNotEqual(const UINT256& other) const { return compare(other) != 0; }
  [[nodiscard]] bool isZero() const;

  // The short way round the ring between a and b (at most 2^255).
  static void ringDistance(const UINT256& a, const UINT256& b, UINT256& result);
  // Whether x lies on the arc running upwards from start to end, both included.
  static bool isOnArc(const UINT256& start, const UINT256& end, const UINT256& x);

  // value / 2^256, and back (f ≤ 0 gives 0, f ≥ 1 the maximum).
  [[nodiscard]] double toFraction() const;
  void setFraction(double f);

 private:
  std::uint32_t words_[kWords] = {};
};

}  // namespace RTMFPUtil
