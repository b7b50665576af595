// vm/builtins/math_class.cpp: the class object of Math and its natives.
#include "vm/builtins/math_class.h"

#include <cmath>

#include "gc/vmpi_math.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"

namespace zemplar {

// The random state is seeded here, once per class object, so random can draw from it without a
// check.
MathClass::MathClass(VTable* cvtable) : ClassClosure(cvtable), m_slots{} { MathUtils::initRandom(m_seed); }

MathClass::~MathClass() { m_seed = TRandomFast{}; }

// Math is neither callable nor constructible: both overrides end in raiseError, which does not
// return, so no result is needed.
Atom MathClass::call(std::int32_t, Atom*) { raiseError(core(), toplevel(), ErrorKind::TypeError, 1075); }
Atom MathClass::construct(std::int32_t, Atom*) { raiseError(core(), toplevel(), ErrorKind::TypeError, 1076); }

double MathClass::abs(double x) { return std::fabs(x); }
double MathClass::acos(double x) { return vmpiAcos(x); }
double MathClass::asin(double x) { return vmpiAsin(x); }
double MathClass::atan(double x) { return vmpiAtan(x); }
double MathClass::ceil(double x) { return vmpiCeil(x); }
double MathClass::cos(double x) { return vmpiCos(x); }
double MathClass::exp(double x) { return vmpiExp(x); }
double MathClass::floor(double x) { return vmpiFloor(x); }
double MathClass::log(double x) { return vmpiLog(x); }
double MathClass::sin(double x) { return vmpiSin(x); }
double MathClass::sqrt(double x) { return vmpiSqrt(x); }
double MathClass::tan(double x) { return vmpiTan(x); }
double MathClass::atan2(double y, double x) { return vmpiAtan2(y, x); }
double MathClass::pow(double x, double y) { return MathUtils::pow(x, y); }
double MathClass::round(double x) { return MathUtils::round(x); }

namespace {

// v replaces r in max: greater, or the +0 of two equal zeros.
bool aboveForMax(double v, double r) { return v > r || (v == r && v == 0 && !std::signbit(v)); }
// v replaces r in min: less, or the -0 of two equal zeros.
bool belowForMin(double v, double r) { return v < r || (v == r && v == 0 && std::signbit(v)); }

// The comparison is a template argument, so max and min share the handling of NaN and of extra
// arguments and differ only in what replaces the current result.
template <bool (*Replaces)(double, double)>
double extreme(DudCore* core, double x, double y, const Atom* rest, std::int32_t restCount) {
  // A NaN ends the search at once, so the remaining arguments are not converted and any script
  // code their conversion would run is skipped.
  if (std::isnan(x)) return x;
  if (std::isnan(y)) return y;
  // For max(-0, +0) aboveForMax holds and +0 wins, although the two compare equal.
  double r = Replaces(y, x) ? y : x;
  for (std::int32_t i = 0; i < restCount; ++i) {
    const double v = core->toNumber(rest[i]);
    if (std::isnan(v)) return v;
    if (Replaces(v, r)) r = v;
  }
  return r;
}

}  // namespace

double MathClass::max(double x, double y, const Atom* rest, std::int32_t restCount) {
  return extreme<aboveForMax>(core(), x, y, rest, restCount);
}

double MathClass::min(double x, double y, const Atom* rest, std::int32_t restCount) {
  return extreme<belowForMin>(core(), x, y, rest, restCount);
}

// Only x needs a NaN test: with y NaN the comparison is false and y is returned anyway.
double MathClass::_max(double x, double y) { return x > y || std::isnan(x) ? x : y; }
double MathClass::_min(double x, double y) { return x < y || std::isnan(x) ? x : y; }

double MathClass::random() { return MathUtils::random(m_seed); }

}  // namespace zemplar
