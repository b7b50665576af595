// vm/builtins/math_class.h: zemplar::MathClass, the class object of Math: the
// static natives (each argument already a Number) and the state of the
// random generator, seeded from the millisecond clock when the class object
// is made, one per toplevel. Math has no instances: calling or constructing
// the class object raises TypeError 1075 / 1076.
#pragma once

#include <cstdint>

#include "builtin/builtin_slots.h"
#include "vm/core/class_closure.h"
#include "vm/core/math_utils.h"

namespace zemplar {

class MathClass final : public ClassClosure {
 public:
  explicit MathClass(VTable* cvtable);
  // The generator state holds no reference; it is cleared with the object.
  ~MathClass() override;

  // TypeError 1075 "Math is not a function." / 1076 "Math is not a constructor.".
  Atom call(std::int32_t argc, Atom* argv) override;
  Atom construct(std::int32_t argc, Atom* argv) override;

  // ---- natives ----
  // x with its sign bit cleared.
  double abs(double x);
  // The C library's functions, results unchanged.
  double acos(double x);
  double asin(double x);
  double atan(double x);
  double ceil(double x);
  double cos(double x);
  double exp(double x);
  double floor(double x);
  double log(double x);
  double sin(double x);
  double sqrt(double x);
  double tan(double x);
  // The first argument is the ordinate.
  double atan2(double y, double x);
  double pow(double x, double y);
  double round(double x);
  // The greatest / least of the values: a NaN wins at once (later rest
  // arguments are not converted); +0 counts above -0.
  double max(double x, double y, const Atom* rest, std::int32_t restCount);
  double min(double x, double y, const Atom* rest, std::int32_t restCount);
  // Two values without ordering the zeros: x when x > y (x < y) or x is
  // NaN, else y.
  double _max(double x, double y);
  double _min(double x, double y);
  // In [0, 1), a whole multiple of 2^-31.
  double random();

  [[nodiscard]] const TRandomFast& seed() const { return m_seed; }

  aot::builtin::Math_ClassSlots m_slots;

 private:
  TRandomFast m_seed;
};

}  // namespace zemplar
