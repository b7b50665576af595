// tests/vm/builtins/builtin_calls_test_support.h: calls of the builtin
// classes' methods and prototype functions as ActionScript makes them (a
// property call on a value by AS3 or public name, or a call of a class
// object), atoms from C++ values, and what a call throws.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "tests/vm/core/toplevel_test_support.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/string.h"

namespace vm_test {

class BuiltinCalls {
 public:
  explicit BuiltinCalls(ToplevelFixture& fixture) : f(fixture) {}

  // receiver.AS3::name(args...) and receiver.name(args...).
  zemplar::Atom as3(zemplar::Atom receiver, const char* name, std::vector<zemplar::Atom> args = {}) {
    return callNamed(receiver, zemplar::Multiname(as3Namespace(), intern(name)), std::move(args));
  }
  zemplar::Atom pub(zemplar::Atom receiver, const char* name, std::vector<zemplar::Atom> args = {}) {
    return callNamed(receiver, zemplar::Multiname(publicNamespace(), intern(name)), std::move(args));
  }
  // f.call(thisArg, args...) of a function value.
  zemplar::Atom callFunction(zemplar::Atom function, zemplar::Atom thisArg, std::vector<zemplar::Atom> args = {}) {
    args.insert(args.begin(), thisArg);
    return zemplar::atom::pointer<zemplar::ScriptObject>(function)->call(std::int32_t(args.size() - 1), args.data());
  }
  // Calling and constructing a class object.
  zemplar::Atom callClass(zemplar::ClassClosure* c, std::vector<zemplar::Atom> args = {}) {
    args.insert(args.begin(), zemplar::atom::kNullObject);
    return c->call(std::int32_t(args.size() - 1), args.data());
  }
  zemplar::Atom construct(zemplar::ClassClosure* c, std::vector<zemplar::Atom> args = {}) {
    args.insert(args.begin(), zemplar::atom::kNullObject);
    return c->construct(std::int32_t(args.size() - 1), args.data());
  }
  zemplar::Atom getPublic(zemplar::Atom receiver, const char* name) {
    return f.toplevel->getPublicProperty(receiver, intern(name));
  }

  // ---- values ----
  zemplar::Atom num(double d) { return f.core->doubleToAtom(d); }
  zemplar::Atom str(const char* s) { return f.kept.keep(f.core->newStringLatin1(s))->toAtom(); }
  zemplar::Atom u16(const std::u16string& s) {
    return f.kept.keep(f.core->newStringUTF16(s.data(), std::int32_t(s.size())))->toAtom();
  }
  std::string text(zemplar::Atom a) { return vm_test::text(f.core->atomToString(a)); }
  std::u16string units(zemplar::Atom a) {
    zemplar::String* s = f.core->atomToString(a);
    std::u16string out;
    for (std::int32_t i = 0; i < s->length(); ++i) out.push_back(s->codeUnitAt(i));
    return out;
  }
  double number(zemplar::Atom a) { return f.core->toNumber(a); }

  ThrownError thrown(const std::function<void()>& run) { return thrownBy(f.core, run); }

  // The public namespace of the running API (bindings of the builtin
  // classes are versioned).
  zemplar::Namespace* publicNamespace() {
    zemplar::DudCore* core = f.core;
    return core->versionedPublicNamespaces() != nullptr ? core->findPublicNamespace() : core->publicNamespace();
  }
  zemplar::Namespace* as3Namespace() {
    return f.core->internNamespace(f.core->newNamespace(intern("http://zemplar.invalid/AS3/2024"),
                                                        zemplar::Namespace::kPublic));
  }

  ToplevelFixture& f;

 private:
  zemplar::String* intern(const char* s) { return f.core->internStringLatin1(s); }
  zemplar::Atom callNamed(zemplar::Atom receiver, const zemplar::Multiname& name, std::vector<zemplar::Atom> args) {
    args.insert(args.begin(), receiver);
    return f.toplevel->callProperty(receiver, &name, std::int32_t(args.size() - 1), args.data(),
                                    f.toplevel->toVTable(receiver));
  }
};

}  // namespace vm_test
