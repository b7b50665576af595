// tests/vm/builtins/builtin_objects_test_support.h: what the tests of the
// Array and Vector natives share: a function object whose calls run a C++
// callable (compare functions and callbacks), arrays built from atom lists
// with holes, and their contents as text.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/vm/core/toplevel_test_support.h"
#include "vm/builtins/array_class.h"
#include "vm/core/array_object.h"
#include "vm/core/function_object.h"

namespace vm_test {

// A Function whose calls run `body` with (receiver, arguments). The object
// has the layout of every Function (its traits place the slots right after
// the native part), so the callable is found through a table kept by the
// test's process, not a field.
class NativeFunction : public zemplar::FunctionObject {
 public:
  using Body = std::function<zemplar::Atom(zemplar::Atom receiver, const std::vector<zemplar::Atom>& args)>;

  using FunctionObject::FunctionObject;
  zemplar::Atom call(std::int32_t argc, zemplar::Atom* argv) override {
    return (*bodies().at(this))(argv[0], std::vector<zemplar::Atom>(argv + 1, argv + 1 + argc));
  }
  static NativeFunction* make(ToplevelFixture& f, const Body* body) {
    zemplar::ClassClosure* functions = f.toplevel->functionClass();
    zemplar::Atom none[1] = {zemplar::atom::kNullObject};
    auto* empty = zemplar::atom::pointer<zemplar::FunctionObject>(functions->construct(0, none));
    zemplar::VTable* vtable = empty->vtable();
    static_assert(sizeof(NativeFunction) == sizeof(zemplar::FunctionObject));
    void* memory = zemplar::allocClassObject(vtable, sizeof(NativeFunction));
    auto* fn = new (memory) NativeFunction(vtable, empty->callEnv());
    fn->setDelegate(functions->prototypeObject());
    bodies()[fn] = body;
    return f.kept.keep(fn);
  }

 private:
  static std::map<const NativeFunction*, const Body*>& bodies() {
    static std::map<const NativeFunction*, const Body*> table;
    return table;
  }
};

// A hole in an array literal of the tests.
constexpr std::optional<zemplar::Atom> kHole = std::nullopt;

inline zemplar::ArrayObject* makeArray(ToplevelFixture& f, const std::vector<std::optional<zemplar::Atom>>& items) {
  zemplar::ArrayObject* a = f.kept.keep(f.toplevel->arrayClass()->newArray(0));
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].has_value()) a->setUintProperty(std::uint32_t(i), *items[i]);
  }
  a->setLength(std::uint32_t(items.size()));
  return a;
}

// The elements 0 to length - 1 of any object, joined by ",": a missing
// index (own-property test false) as "_", every other value as its text.
inline std::string contents(zemplar::DudCore* core, zemplar::ScriptObject* o, std::uint32_t length) {
  std::string out;
  for (std::uint32_t i = 0; i < length; ++i) {
    if (i > 0) out += ",";
    out += o->hasUintProperty(i) ? text(core->atomToString(o->getUintProperty(i))) : "_";
  }
  return out;
}
inline std::string contents(zemplar::DudCore* core, zemplar::ArrayObject* a) {
  return contents(core, a, a->getLength());
}

}  // namespace vm_test
