/*
 * Pins down the arithmetic and error recording of the font engine: division and multiplication
 * that clamp instead of overflowing, an error word that keeps its first failure, and the
 * conversion of em fractions to font units. The operations are called directly on plain integers,
 * so the tests share no state and need no font.
 */
#include "text/engine/font/engine_services.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int32_t kMax = 0x7FFFFFFF;
constexpr std::int32_t kMin = static_cast<std::int32_t>(0x80000000u);

TEST(EngineServicesTest, FixedPointSaturatesAndRounds) {
  struct Case {
    const char* name;
    std::int32_t (*op)(std::int32_t, std::int32_t);
    std::int32_t a, b, expected;
  };
  // For fixDiv and fixMul the value one is 0x10000, for the 11 variants it is 2048: 1 / 3 gives
  // 2048 / 3 = 682.67, rounded to 683.
  const Case cases[] = {
      {"div_positive_by_zero", fixDiv, 1, 0, kMax},
      {"div_zero_by_zero", fixDiv, 0, 0, kMax},
      {"div_negative_by_zero", fixDiv, -1, 0, kMin},
      {"div_half", fixDiv, 1, 2, 0x8000},
      {"div_overflow", fixDiv, 0x40000000, 1, kMax},
      {"div_negative_overflow", fixDiv, -0x40000000, 1, kMin},
      {"div_half_unit_up", fixDiv, 1, 0x20000, 1},     // 0.5 of a unit rounds up
      {"div_negative_half_unit", fixDiv, -1, 0x20000, 0},  // -0.5 rounds toward +infinity
      {"mul_saturates", fixMul, 0x7FFF0000, 0x20000, kMax},
      {"mul_negative_saturates", fixMul, -0x7FFF0000, 0x20000, kMin},
      {"mul_rounds", fixMul, 1, 0x8000, 1},
      {"mul11_one", fixMul11, 3, 2048, 3},
      {"mul11_saturates", fixMul11, 0x7FFF0000, 4096, kMax},
      {"div11_by_zero", fixDiv11, -5, 0, kMin},
      {"div11_third", fixDiv11, 1, 3, 683},
  };
  for (const Case& c : cases) EXPECT_EQ(c.op(c.a, c.b), c.expected) << c.name;
  EXPECT_EQ(fixMulDiv(10, 10, 0), kMax);
  EXPECT_EQ(fixMulDiv(-10, 10, 0), kMin);
  EXPECT_EQ(fixMulDiv(7, 3, 2), 11);  // 10.5 rounds up
  EXPECT_EQ(fixMulDiv(0x7FFFFFFF, 4, 2), kMax);
}

TEST(EngineServicesTest, FirstErrorStays) {
  VQT_Error err = 0;
  // The second failure differs in kind, module and number, so an overwrite of any part would show.
  engineFail(&err, kEngineInvalidFont, kModuleFont, 3);
  engineFail(&err, kEngineReadPastEnd, kModuleTables, 9);
  EXPECT_EQ(engineErrorKind(err), kEngineInvalidFont);
  EXPECT_EQ(err, engineErrorCode(kEngineInvalidFont, kModuleFont, 3));
}

TEST(EngineServicesTest, EmFractionsRoundToNearestFontUnits) {
  // The fraction counts 2048ths of an em, so a 2048-unit font returns it unchanged.
  EXPECT_EQ(emFractionToUnits(2048, 1481), 1481);
  EXPECT_EQ(emFractionToUnits(2048, -558), -558);
  EXPECT_EQ(emFractionToUnits(1000, 1481), 723);  // 723.14
  EXPECT_EQ(emFractionToUnits(1000, -558), -272);  // -272.46
}

}  // namespace
