// player/core/numeric_utils.cpp: fixed-point trigonometry in degrees, the
// special doubles, roundings, the integer hash and the random generator.
#include "player/core/numeric_utils.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "gc/vmpi_clock.h"
#include "platform/host/clock.h"

namespace {

// floor(2^31 * sin(i/4 degrees)) for i = 0..360, then entry 359 again.
constexpr std::uint32_t kQuarterDegreeSines[362] = {
    0u, 9370135u, 18740092u, 28109692u, 37478757u, 46847108u, 56214568u, 65580957u,
    74946098u, 84309812u, 93671921u, 103032246u, 112390610u, 121746834u, 131100740u, 140452150u,
    149800886u, 159146770u, 168489625u, 177829271u, 187165532u, 196498229u, 205827186u, 215152224u,
    224473165u, 233789833u, 243102050u, 252409639u, 261712422u, 271010222u, 280302863u, 289590167u,
    298871958u, 308148059u, 317418293u, 326682484u, 335940455u, 345192031u, 354437034u, 363675290u,
    372906622u, 382130854u, 391347811u, 400557317u, 409759197u, 418953276u, 428139379u, 437317330u,
    446486956u, 455648081u, 464800531u, 473944132u, 483078710u, 492204091u, 501320101u, 510426567u,
    519523314u, 528610171u, 537686964u, 546753520u, 555809667u, 564855231u, 573890042u, 582913927u,
    591926714u, 600928231u, 609918308u, 618896773u, 627863455u, 636818183u, 645760787u, 654691097u,
    663608942u, 672514153u, 681406561u, 690285995u, 699152288u, 708005269u, 716844771u, 725670626u,
    734482665u, 743280720u, 752064624u, 760834210u, 769589311u, 778329760u, 787055391u, 795766037u,
    804461533u, 813141714u, 821806413u, 830455466u, 839088709u, 847705976u, 856307105u, 864891930u,
    873460290u, 882012019u, 890546957u, 899064940u, 907565806u, 916049393u, 924515540u, 932964086u,
    941394869u, 949807729u, 958202507u, 966579042u, 974937174u, 983276745u, 991597596u, 999899568u,
    1008182504u, 1016446245u, 1024690635u, 1032915516u, 1041120731u, 1049306126u, 1057471543u, 1065616827u,
    1073741824u, 1081846377u, 1089930335u, 1097993541u, 1106035843u, 1114057088u, 1122057123u, 1130035796u,
    1137992954u, 1145928447u, 1153842123u, 1161733831u, 1169603421u, 1177450744u, 1185275650u, 1193077990u,
    1200857616u, 1208614379u, 1216348131u, 1224058727u, 1231746017u, 1239409858u, 1247050101u, 1254666603u,
    1262259217u, 1269827800u, 1277372208u, 1284892295u, 1292387921u, 1299858941u, 1307305214u, 1314726597u,
    1322122950u, 1329494132u, 1336840002u, 1344160421u, 1351455249u, 1358724347u, 1365967576u, 1373184800u,
    1380375880u, 1387540680u, 1394679064u, 1401790894u, 1408876036u, 1415934356u, 1422965718u, 1429969989u,
    1436947035u, 1443896724u, 1450818923u, 1457713501u, 1464580326u, 1471419267u, 1478230195u, 1485012979u,
    1491767491u, 1498493602u, 1505191183u, 1511860108u, 1518500249u, 1525111481u, 1531693676u, 1538246710u,
    1544770458u, 1551264796u, 1557729600u, 1564164747u, 1570570115u, 1576945581u, 1583291024u, 1589606324u,
    1595891360u, 1602146013u, 1608370163u, 1614563692u, 1620726482u, 1626858416u, 1632959376u, 1639029248u,
    1645067915u, 1651075262u, 1657051175u, 1662995540u, 1668908244u, 1674789174u, 1680638219u, 1686455267u,
    1692240207u, 1697992930u, 1703713325u, 1709401284u, 1715056698u, 1720679460u, 1726269463u, 1731826600u,
    1737350766u, 1742841855u, 1748299763u, 1753724385u, 1759115620u, 1764473363u, 1769797513u, 1775087969u,
    1780344630u, 1785567396u, 1790756167u, 1795910844u, 1801031330u, 1806117527u, 1811169338u, 1816186667u,
    1821169419u, 1826117498u, 1831030810u, 1835909262u, 1840752761u, 1845561215u, 1850334532u, 1855072621u,
    1859775393u, 1864442757u, 1869074624u, 1873670908u, 1878231519u, 1882756371u, 1887245379u, 1891698455u,
    1896115517u, 1900496480u, 1904841259u, 1909149774u, 1913421940u, 1917657678u, 1921856907u, 1926019546u,
    1930145517u, 1934234740u, 1938287139u, 1942302635u, 1946281152u, 1950222615u, 1954126949u, 1957994079u,
    1961823931u, 1965616434u, 1969371513u, 1973089099u, 1976769120u, 1980411506u, 1984016188u, 1987583097u,
    1991112166u, 1994603326u, 1998056513u, 2001471659u, 2004848699u, 2008187571u, 2011488209u, 2014750552u,
    2017974537u, 2021160102u, 2024307188u, 2027415733u, 2030485679u, 2033516968u, 2036509542u, 2039463344u,
    2042378317u, 2045254406u, 2048091556u, 2050889714u, 2053648825u, 2056368839u, 2059049702u, 2061691363u,
    2064293773u, 2066856882u, 2069380640u, 2071865001u, 2074309917u, 2076715340u, 2079081226u, 2081407529u,
    2083694205u, 2085941211u, 2088148503u, 2090316040u, 2092443781u, 2094531684u, 2096579710u, 2098587821u,
    2100555977u, 2102484142u, 2104372279u, 2106220351u, 2108028324u, 2109796164u, 2111523835u, 2113211307u,
    2114858546u, 2116465521u, 2118032201u, 2119558557u, 2121044560u, 2122490182u, 2123895394u, 2125260170u,
    2126584484u, 2127868311u, 2129111627u, 2130314408u, 2131476630u, 2132598272u, 2133679313u, 2134719731u,
    2135719507u, 2136678623u, 2137597059u, 2138474798u, 2139311824u, 2140108120u, 2140863672u, 2141578465u,
    2142252485u, 2142885720u, 2143478158u, 2144029786u, 2144540596u, 2145010576u, 2145439719u, 2145828015u,
    2146175458u, 2146482041u, 2146747758u, 2146972605u, 2147156575u, 2147299667u, 2147401878u, 2147463205u,
    2147483648u, 2147463205u};

// Newton-form arctangent polynomial on [0, 1], degrees, 25 fraction bits.
constexpr std::int32_t kAtanKnots[10] = {0,       3355,     16777,    33554,    335544,
                                         3355443, 10066329, 16777216, 23488102, 30198988};
// One more coefficient than knots: the last starts the evaluation, and coefficient i is added
// after the multiplication by the distance from knot i. The two tables must therefore change
// together.
constexpr std::int32_t kAtanCoefficients[11] = {0,         1922527331, -384492,    -640841711,
                                                4459892,   381432251,  -104783335, -174281885,
                                                172290461, -51671014,  -30088283};

// An angle constant held with 20 fraction bits, brought to format F.
constexpr std::int64_t degreesInFormat(std::int64_t degrees, int F) { return (degrees << 20) >> (20 - F); }

// Brings an angle into [0, 360] degrees (format F) by whole turns.
std::int64_t reduceAngle(std::int64_t a, int F) {
  // The conversion shifts right by 20 - F, so the angle format may have at most 20 fraction bits.
  const std::int64_t full = degreesInFormat(360, F);
  if (a >= full) a -= full * (a / full);
  // -90 gains one turn and becomes 270. An exact negative turn gains one too many: -360 becomes
  // 360, not 0, so callers must accept both ends of the range.
  if (a < 0) a += full * ((-a) / full + 1);
  return a;
}

// Gives 90 * 2^C, for example 5898240 for C = 16. The result fits an int32 only up to C = 24.
std::int32_t roundedNinetyDegrees(int C) {
  constexpr std::int64_t ninety = std::int64_t(90) << 20;
  if (C < 20) return static_cast<std::int32_t>((ninety + (std::int64_t(1) << (19 - C))) >> (20 - C));
  return static_cast<std::int32_t>(ninety << (C - 20));
}

// round(numerator / denominator) as the quotient of twice the numerator,
// halved with halves rounded up; saturated to 32 bits.
std::int32_t roundedQuotient(std::int64_t numerator, std::int64_t denominator) {
  // Doubling keeps the half that the division would drop: 7/2 gives q = 7 and then 4, and -7/2
  // gives q = -7 and then -3. The denominator must not be 0, and the doubled numerator must fit 64
  // bits.
  const std::int64_t q = (2 * numerator) / denominator;
  const std::int64_t halved = (q + 1) >> 1;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(halved, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// Sine of an angle from 0 to 90 degrees with F fraction bits, from the quarter-degree table, as a
// value with C fraction bits. With F = C = 16, 30 degrees is 1966080, which gives index 120 and
// remainder 0; the entry is 2^30 and the result 32768, one half.
std::int32_t fixedSinFirstQuadrant(std::int32_t angle, int F, int C) {
  const std::int32_t step = F - 2;
  // A quarter degree is 2^(F-2) units, so the shift gives the table index and F must be at least
  // 2.
  const std::int32_t i = (angle >> step) & 511;
  const std::int64_t r = angle - (std::int64_t(i) << step);
  const std::uint32_t g = kQuarterDegreeSines[std::min(i, 360)];
  // At 90 degrees the index is 360 and this reads entry 361, the reason the table has one entry
  // past the peak.
  const std::uint32_t h = kQuarterDegreeSines[std::min(i, 360) + 1];
  // Entries are unsigned, so the smaller is taken from the larger; h is below g only at the peak.
  const std::int64_t d = h >= g ? std::int64_t(h) - g : std::int64_t(g) - h;
  const std::int64_t term = (d * r + (std::int64_t(1) << (31 - F))) >> (32 - F);
  const std::uint32_t value = h >= g ? std::uint32_t(g + term) : std::uint32_t(g - term);
  // Rounds from 31 fraction bits to C, which may be at most 30. The sum is made in 64 bits because
  // the entry for 90 degrees is already 2^31.
  return static_cast<std::int32_t>((std::uint64_t(value) + (std::uint64_t(1) << (30 - C))) >> (31 - C));
}

// Folds the angle into the first quadrant and restores the sign: 150 degrees becomes 30 with a
// positive result, 210 becomes 30 with a negative one. A reduced angle of 360 folds to 0, so it
// agrees with 0.
std::int32_t fixedSin(std::int32_t angle, int F, int C) {
  const std::int64_t a = reduceAngle(angle, F);
  const std::int64_t half = degreesInFormat(180, F);
  const std::int64_t quarter = degreesInFormat(90, F);
  std::int64_t f = a < half ? a : a - half;
  if (f > quarter) f = half - f;
  const std::int32_t s = fixedSinFirstQuadrant(static_cast<std::int32_t>(f), F, C);
  return a < half ? s : -s;
}

// Takes the sine of the distance to 90 or 270 degrees, whichever lies in the same half turn: 120
// gives minus the sine of 30, and 300 gives plus the sine of 30. Both 0 and the reduced angle 360
// give the sine of 90.
std::int32_t fixedCos(std::int32_t angle, int F, int C) {
  const std::int64_t a = reduceAngle(angle, F);
  const std::int64_t d90 = degreesInFormat(90, F);
  const std::int64_t d180 = degreesInFormat(180, F);
  const std::int64_t d270 = degreesInFormat(270, F);
  if (a < d90) return fixedSinFirstQuadrant(static_cast<std::int32_t>(d90 - a), F, C);
  if (a <= d180) return -fixedSinFirstQuadrant(static_cast<std::int32_t>(a - d90), F, C);
  if (a < d270) return -fixedSinFirstQuadrant(static_cast<std::int32_t>(d270 - a), F, C);
  return fixedSinFirstQuadrant(static_cast<std::int32_t>(a - d270), F, C);
}

// Arctangent in degrees of a ratio from 0 to 1; callers bring larger ratios into that range first.
// F may be at most 25, the precision the polynomial works in.
std::int32_t fixedAtanUnit(std::int32_t x, int F, int C) {
  const std::int32_t X = static_cast<std::int32_t>(static_cast<std::uint32_t>(x) << (25 - F));
  std::int32_t d = kAtanCoefficients[10];
  // Nested evaluation from the highest coefficient down. Each product has 50 fraction bits and is
  // rounded back to 25 before the next coefficient is added. For x = 0 the last step multiplies by
  // 0 and adds coefficient 0, giving exactly 0.
  for (int i = 9; i >= 0; --i) {
    const std::int64_t product = std::int64_t(d) * (std::int64_t(X) - kAtanKnots[i]);
    d = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(kAtanCoefficients[i] + static_cast<std::int32_t>((product + (1 << 24)) >> 25)));
  }
  // Rounds when fraction bits are dropped; the other branch only shifts zeros in.
  if (C < 25) return static_cast<std::int32_t>((std::int64_t(d) + (std::int64_t(1) << (24 - C))) >> (25 - C));
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(d) << (C - 25));
}

// Works on the magnitude and puts the sign back at the end, since arctangent is odd. Ratios above
// 1 use atan(x) = 90 - atan(1/x), which keeps the polynomial inside its range.
std::int32_t fixedAtan(std::int32_t x, int F, int C) {
  const std::int64_t one = std::int64_t(1) << F;
  // The lowest int32 is taken as 2^31-1, so the magnitude always fits a signed 32-bit value.
  const std::int64_t e = x == std::numeric_limits<std::int32_t>::min() ? 0x7FFFFFFF : std::llabs(x);
  std::int32_t angle;
  if (e > one) {
    // The reciprocal in the same format: with F = 16, 2.0 is 131072, and 2^32 / 131072 gives
    // 32768, which is 0.5.
    const std::int32_t h = roundedQuotient(std::int64_t(1) << (2 * F), e);
    angle = roundedNinetyDegrees(C) - fixedAtanUnit(h, F, C);
  } else {
    angle = fixedAtanUnit(static_cast<std::int32_t>(e), F, C);
  }
  return x < 0 ? -angle : angle;
}

// The angle of the point (x, y) in degrees, above -180 and up to 180. Half a turn must fit the
// result, so C may be at most 23.
std::int32_t fixedAtan2(std::int32_t y, std::int32_t x, int F, int C) {
  const std::int32_t ninety = roundedNinetyDegrees(C);
  // Handled first because the quotient below would divide by 0. With y = 0 as well the answer is
  // +90 degrees.
  if (x == 0) return y < 0 ? -ninety : ninety;
  // A ratio beyond 32 bits saturates: its angle is 90 degrees within the precision.
  const std::int32_t q = y == 0 ? 0 : roundedQuotient(std::int64_t(y) << F, x);
  const std::int32_t t = fixedAtan(q, F, C);
  // For x below 0 the ratio alone points into the opposite quadrant, so half a turn is added by
  // the sign of y: (-1, 1) has ratio -1, and -45 becomes 135; (-1, -1) has ratio 1, and 45 becomes
  // -135.
  if (x > 0) return t;
  return y < 0 ? t - 2 * ninety : t + 2 * ninety;
}

// Built from bits, so the NaN has one fixed pattern with its sign bit clear.
double nanValue() { return std::bit_cast<double>(std::uint64_t(0x7FFFFFFFFFFFFFFF)); }
double infinityValue() { return std::bit_cast<double>(std::uint64_t(0x7FF0000000000000)); }

// NaN equals neither infinity, so it answers 0 like a finite number.
int isInfiniteDouble(double x) {
  if (x == infinityValue()) return 1;
  if (x == -infinityValue()) return -1;
  return 0;
}

// An exponent of all ones marks both NaN and the infinities; only NaN has a mantissa other than 0.
bool isNaNDouble(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  return (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (bits & 0x000FFFFFFFFFFFFFull) != 0;
}

// The result takes the sign of x: -5 modulo 3 is -2. A divisor of -0 also counts as 0.
double moduloOrNaN(double x, double y) { return y == 0 ? nanValue() : std::fmod(x, y); }
// Halves go toward positive infinity, so -2.5 gives -2, where roundHalfAway gives -3.
double roundHalfUp(double x) { return std::floor(x + 0.5); }
// NaN fails the comparison and passes through floor unchanged; -2.7 gives -2.
double truncateTowardZero(double x) { return x >= 0 ? std::floor(x) : -std::floor(-x); }

// Depends on nothing but the clock, so calls that read the same tick return the same number. It
// may be negative.
double randomFromClock() { return double(integerNoise(std::int32_t(getMillisecondClock()))); }

// A fixed hash with no state: equal inputs give equal results over the whole int32 range.
std::int32_t integerNoise(std::int32_t x) {
  auto mix = [](std::int32_t v) {
    // The shift left is unsigned so that lost bits are defined; the shift right is signed, so a
    // negative v subtracts a negative number.
    return static_cast<std::int32_t>((std::uint32_t(v) ^ (std::uint32_t(v) << 13)) - std::uint32_t(v >> 21));
  };
  const std::int32_t a = mix(x);
  const std::uint32_t u = std::uint32_t(a);
  // A cubic in u modulo 2^32 with the top bit cleared. Its constant term keeps an input of 0 from
  // staying 0 through the mixing.
  const std::uint32_t t = ((u * u * 15731u + 789221u) * u + 1376312589u) & 0x7FFFFFFFu;
  return mix(static_cast<std::int32_t>(u + t));
}

std::uint32_t nextPowerOfTwoAtLeastTwo(std::uint32_t n) {
  // No 32-bit power of two reaches such an n; p would wrap to 0 and the loop would never end.
  // Below the limit, 0 and 1 give 2, and 5 gives 8.
  if (n > 0x80000000u) return 0;
  std::uint32_t p = 2;
  while (p < n) p *= 2;
  return p;
}

void TRandomFast::seed() {
  // Keeps 31 bits of the time. Should they all be 0, the next call of next() seeds again.
  uValue = static_cast<std::uint32_t>(vmpiGetTimeMillis()) & 0x7FFFFFFFu;
  uXorMask = 0x48000000;
  uSequenceLength = 0x7FFFFFFF;
}

std::int32_t TRandomFast::next() {
  // A state of 0 would shift to 0 for ever, so it serves as the mark of an unseeded generator.
  if (uValue == 0) seed();
  const std::uint32_t old = uValue;
  std::uint32_t v = old >> 1;
  // A shift register step: the bit shifted out decides whether the mask is applied. State 1
  // becomes 0x48000000, then 0x24000000. With the seeded mask the state stays within 31 bits and
  // does not fall to 0.
  if ((old & 1) != 0) v ^= uXorMask;
  uValue = v;
  // Callers get a hash of the state, not the state itself; the final mask drops the sign, giving 0
  // to 2^31-1.
  return integerNoise(static_cast<std::int32_t>(v * 71u)) & 0x7FFFFFFF;
}
