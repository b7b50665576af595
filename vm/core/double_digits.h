// vm/core/double_digits.h: decimal digits of a positive double, one at a
// time, by the free-format method of Burger and Dybvig: value = r / s, and the
// digits stop as soon as they identify the double (m+ and m- are the
// half-distances to its neighbours on the scale of r). In mode 0 that gives
// the shortest digits that read back to the same double; modes 1-3 scale r
// and s by 10^required digits first, which narrows the window so that the
// digits run well past the shortest form.
//
// Arithmetic is exact throughout: a fast mode in 128-bit integers when every
// operand provably fits, exact big integers otherwise. Both give the same
// digits. One object serves one conversion and lives on the caller's stack
// (about 2 KB); should stack use matter, Vxgc::systemAlloc plugs in here.
#pragma once

#include <cstdint>

#include "vm/core/big_unsigned.h"

namespace zemplar {

class DoubleDigits {
 public:
  // value is finite and not negative; mode is 0 (shortest) or one of the
  // formatting modes 1-3, requiredDigits their precision (0-21). Zero gives
  // the single digit 0 with decimal exponent 1.
  DoubleDigits(double value, std::int32_t mode, std::int32_t requiredDigits);

  DoubleDigits(const DoubleDigits&) = delete;
  DoubleDigits& operator=(const DoubleDigits&) = delete;

  // The next digit 0-9, or -1 once the last digit has been produced.
  [[nodiscard]] std::int32_t nextDigit();

  // k with value = 0.d1d2d3... x 10^k.
  [[nodiscard]] std::int32_t decimalExponent() const { return m_decimalExponent; }
  [[nodiscard]] bool isFinished() const { return m_finished; }
  [[nodiscard]] bool isFast() const { return m_fast; }

 private:
  using Fast = unsigned __int128;

  [[nodiscard]] bool setUpFast(bool boundary);
  void setUpBig(bool boundary);
  void scaleBig(std::int32_t k);
  void removeCommonTwos();
  void fixupExponentBig(std::int32_t k);
  [[nodiscard]] std::int32_t nextDigitFast();
  [[nodiscard]] std::int32_t nextDigitBig();

  std::int32_t m_binaryExponent = 0;  // e: value = f x 2^e, e >= -1074
  std::uint64_t m_mantissa = 0;       // f, below 2^53
  std::int32_t m_mantissaBits = 1;    // bit length of f, 1 to 53
  std::int32_t m_decimalExponent = 0;
  bool m_finished = false;
  bool m_fast = false;
  std::int32_t m_requiredDigits;  // 0 in mode 0
  std::int32_t m_extraScaleBits = 0;  // modes 1-3 on subnormals: 53 - mantissa bits
  bool m_lowOk = false;   // the low test accepts equality
  bool m_highOk = false;  // the high test accepts equality
  bool m_marginsEqual = true;  // m- == m+ (every mantissa but a binade's smallest)

  BigUnsigned m_r;
  BigUnsigned m_s;
  BigUnsigned m_mPlus;
  BigUnsigned m_mMinus;  // used only when the margins differ

  Fast m_fastR = 0;
  Fast m_fastS = 0;
  Fast m_fastMPlus = 0;
  Fast m_fastMMinus = 0;
  // s >> m_fastShift keeps the top 60 bits of s, for estimating digits.
  std::int32_t m_fastShift = 0;
  std::uint64_t m_fastTopS = 1;
};

}  // namespace zemplar
