// tests/api/display/geom/geom_test_support.h: a player core with the
// player's class library and code running, and the script-side moves the
// geometry tests make: construct a class by id, call a method, read and write
// a property, run code that may throw, and Vector.<Number> values.
#pragma once

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "api/display/geom/geometry_objects.h"
#include "api/display/geom/matrix_3d_object.h"
#include "api/display/geom/perspective_projection.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "tests/player/core/player_vm_test_support.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/multiname.h"
#include "vm/core/toplevel.h"

namespace geom_test {

using namespace zemplar;

// Boots a player core, enters the toplevel's own code context and drives classes through property
// names and atoms. A test builds objects with make, makeNumbers or numbers, works on them with
// call, get and set, and turns the resulting atoms back into C++ values with number, text, object
// or elements. What make and numbers return is put on the core's kept list, so the raw pointers
// stay usable across collections. Members are built in the order heap, core instance, toplevel
// pointer, code context, and are torn down in reverse.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr std::uint32_t kPoint = PointClass::kPlayerClassId;
inline constexpr std::uint32_t kRectangle = RectangleClass::kPlayerClassId;
inline constexpr std::uint32_t kMatrix = MatrixClass::kPlayerClassId;
inline constexpr std::uint32_t kColorTransform = ColorTransformClass::kPlayerClassId;
inline constexpr std::uint32_t kVector3D = Vector3DClass::kPlayerClassId;
inline constexpr std::uint32_t kMatrix3D = Matrix3DObject::kPlayerClassId;
inline constexpr std::uint32_t kProjection = PerspectiveProjectionObject::kPlayerClassId;

class GeomFixture {
 public:
  GeomFixture() : runningCode(std::make_unique<CodeContextFrame>(p.core, top->ownCodeContext())) {}
  // The frame refers to the core and its toplevel, so it is dropped here, while both still stand.
  ~GeomFixture() { runningCode.reset(); }
  GeomFixture(const GeomFixture&) = delete;
  GeomFixture& operator=(const GeomFixture&) = delete;

  String* str(const char* text) { return p.core->internConstantString(text); }
  Atom num(double v) { return p.core->doubleToAtom(v); }
  double number(Atom a) { return p.core->toNumber(a); }
  std::string text(Atom a) { return vm_test::text(p.core->atomToString(a)); }

  ClassClosure* cls(std::uint32_t id) { return top->playerClass(id); }
  // new C(args) of the player class id; kept across collections.
  ScriptObject* make(std::uint32_t id, std::vector<Atom> args = {}) {
    // Slot 0 is the receiver's place, which a constructor call has nothing to put in yet. The
    // count passed to construct leaves it out: two arguments make an argv of three atoms and a
    // count of 2.
    std::vector<Atom> argv{atom::kNullObject};
    argv.insert(argv.end(), args.begin(), args.end());
    const Atom made = cls(id)->construct(std::int32_t(args.size()), argv.data());
    return p.kept->keep(atom::pointer<ScriptObject>(made));
  }
  ScriptObject* makeNumbers(std::uint32_t id, std::initializer_list<double> values) {
    std::vector<Atom> args;
    for (double v : values) args.push_back(num(v));
    return make(id, args);
  }
  // receiver.name(args) as script calls it.
  Atom call(Atom receiver, const char* name, std::vector<Atom> args = {}) {
    const Multiname m(p.core->findPublicNamespace(), str(name));
    // Slot 0 carries the real receiver here. For a static method that is the class closure's own
    // atom, as in call(cls(kPoint)->toAtom(), "distance", ...).
    std::vector<Atom> argv{receiver};
    argv.insert(argv.end(), args.begin(), args.end());
    return top->callProperty(receiver, &m, std::int32_t(args.size()), argv.data(), top->toVTable(receiver));
  }
  Atom call(ScriptObject* receiver, const char* name, std::vector<Atom> args = {}) {
    return call(receiver->toAtom(), name, std::move(args));
  }
  Atom get(ScriptObject* o, const char* name) { return top->getPublicProperty(o->toAtom(), str(name)); }
  double getNumber(ScriptObject* o, const char* name) { return number(get(o, name)); }
  void set(ScriptObject* o, const char* name, Atom value) { top->setPublicProperty(o->toAtom(), str(name), value); }
  // A null object, or an atom of another kind such as a number, gives nullptr instead of a pointer
  // taken from the wrong kind of atom.
  ScriptObject* object(Atom a) { return atom::isNonNull(a, AtomKind::Object) ? atom::pointer<ScriptObject>(a) : nullptr; }

  DoubleVectorObject* numbers(const std::vector<double>& values, bool fixed = false) {
    auto* c = static_cast<DoubleVectorClass*>(top->coreClass(Toplevel::CoreClass::VectorDouble));
    DoubleVectorObject* v = p.kept->keep(c->newVector(std::uint32_t(values.size())));
    for (std::uint32_t i = 0; i < values.size(); ++i) v->setElementAt(i, values[i]);
    // Fixing comes last, once the vector has its full length and its elements. A fixed vector then
    // refuses to grow.
    v->set_fixed(fixed);
    return v;
  }
  std::vector<double> elements(Atom vector) {
    // The atom's kind is not checked here, so the caller must pass a Vector.<Number>, such as the
    // value of rawData.
    auto* v = atom::pointer<DoubleVectorObject>(vector);
    std::vector<double> out;
    for (std::uint32_t i = 0; i < v->length(); ++i) out.push_back(v->elementAt(i));
    return out;
  }

  vm_test::ThrownError thrownBy(const std::function<void()>& f) { return p.thrownBy(f); }

  // Declaration order matters from here on: top is read out of p, and the constructor's frame
  // needs both.
  player_vm_test::PlayerCoreHeap heap;
  player_vm_test::PlayerCoreInstance p;
  PlayerToplevel* top = p.toplevel;
  std::unique_ptr<CodeContextFrame> runningCode;
};

}  // namespace geom_test
