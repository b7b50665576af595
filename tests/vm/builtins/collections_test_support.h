// tests/vm/builtins/collections_test_support.h: what the tests of the
// compiled halves of Array and the vector classes share: a toplevel with the
// builtin classes, calls by public name (the prototype functions) and by AS3
// name (the methods), construction, values from short literals, and any
// array, vector or other value as text.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vm/builtins/builtin_objects_test_support.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/namespace_set.h"
#include "vm/core/object_class.h"
#include "vm/core/string.h"

namespace collections_test {

using namespace zemplar;

class CollectionsTest : public ::testing::Test {
 public:
  DudCore* core() const { return f.core; }
  Toplevel* top() const { return f.toplevel; }

  // Values of the tables sit in vectors on the heap, which the collector's
  // stack scan does not see: strings, boxed numbers and made objects are
  // kept for the length of the test.
  Atom n(double v) {
    const Atom a = core()->doubleToAtom(v);
    if (atom::isNonNull(a, AtomKind::Double)) f.kept.keepPlain(atom::pointer<void>(a));
    return a;
  }
  Atom s(const char* text) { return f.kept.keep(core()->newStringUTF8CString(text))->toAtom(); }
  String* intern(const char* text) const { return core()->internConstantString(text); }
  Atom array(const std::vector<Atom>& items) {
    std::vector<std::optional<Atom>> held(items.begin(), items.end());
    return vm_test::makeArray(f, held)->toAtom();
  }
  // A plain object with the given properties.
  Atom object(const std::vector<std::pair<const char*, Atom>>& properties) {
    ScriptObject* o = f.kept.keep(top()->objectClass()->createPlainInstance());
    for (const auto& [name, value] : properties) o->setAtomProperty(intern(name)->toAtom(), value);
    return o->toAtom();
  }
  // A function running body(receiver, arguments); kept for the test.
  Atom function(vm_test::NativeFunction::Body body) {
    bodies.push_back(std::make_unique<vm_test::NativeFunction::Body>(std::move(body)));
    return vm_test::NativeFunction::make(f, bodies.back().get())->toAtom();
  }

  Atom construct(ClassClosure* c, std::vector<Atom> args = {}) {
    std::vector<Atom> argv{c->toAtom()};
    argv.insert(argv.end(), args.begin(), args.end());
    const Atom made = c->construct(std::int32_t(args.size()), argv.data());
    if (atom::isNonNull(made, AtomKind::Object)) f.kept.keep(atom::pointer<ScriptObject>(made));
    return made;
  }
  // A call by a public name (prototype functions).
  Atom call(Atom receiver, const char* method, std::vector<Atom> args = {}) const {
    const Multiname m(NamespaceSet::ofOne(f.gc, core()->publicNamespace()), intern(method), false);
    return callBy(receiver, m, std::move(args));
  }
  // A call of the AS3 method.
  Atom callAS3(Atom receiver, const char* method, std::vector<Atom> args = {}) const {
    Namespace* as3 = core()->internNamespace(core()->newNamespace(intern(kAs3NamespaceUri), Namespace::kPublic));
    const Multiname m(as3, intern(method));
    return callBy(receiver, m, std::move(args));
  }
  // A prototype function applied to any receiver: prototype[name].call(receiver, args...).
  Atom apply(ScriptObject* prototype, const char* name, Atom receiver, std::vector<Atom> args = {}) const {
    const Atom fn = top()->getPublicProperty(prototype->toAtom(), intern(name));
    std::vector<Atom> argv{receiver};
    argv.insert(argv.end(), args.begin(), args.end());
    return atom::pointer<ScriptObject>(fn)->call(std::int32_t(args.size()), argv.data());
  }

  // Arrays and vectors as their elements joined by ","; other values as text.
  std::string str(Atom a) const {
    if (atom::isNonNull(a, AtomKind::Object)) {
      auto* o = atom::pointer<ScriptObject>(a);
      if (core()->istype(a, core()->builtinTraits(BuiltinType::Array)))
        return vm_test::contents(core(), static_cast<ArrayObject*>(o));
      if (auto* v = dynamic_cast<VectorBaseObject*>(o)) {
        std::string out;
        for (std::uint32_t i = 0; i < v->length(); ++i)
          out += (i > 0 ? "," : "") + vm_test::text(core()->atomToString(v->getUintProperty(i)));
        return out;
      }
    }
    return vm_test::text(core()->atomToString(a));
  }
  vm_test::ThrownError thrown(const std::function<void()>& run) const { return vm_test::thrownBy(core(), run); }

  // The names a for-in over the object visits.
  std::vector<std::string> enumerated(ScriptObject* o) const {
    std::vector<std::string> names;
    for (std::int32_t i = o->nextNameIndex(0); i > 0; i = o->nextNameIndex(i))
      names.push_back(vm_test::text(core()->atomToString(o->nextName(i))));
    return names;
  }

  vm_test::ToplevelFixture f;
  std::vector<std::unique_ptr<vm_test::NativeFunction::Body>> bodies;

 private:
  Atom callBy(Atom receiver, const Multiname& m, std::vector<Atom> args) const {
    std::vector<Atom> argv{receiver};
    argv.insert(argv.end(), args.begin(), args.end());
    return top()->callProperty(receiver, &m, std::int32_t(args.size()), argv.data(), top()->toVTable(receiver));
  }
};

}  // namespace collections_test
