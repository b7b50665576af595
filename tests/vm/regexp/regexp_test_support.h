// tests/vm/regexp/regexp_test_support.h: a toplevel with the builtin classes
// and helpers for RegExp and String pattern tests: strings from UTF-8, RegExp
// objects made by the class object as script code makes them, properties read
// through their getters, and values shown as compact UTF-8 text.
#pragma once

#include <cstring>
#include <string>

#include "tests/vm/core/toplevel_test_support.h"
#include "vm/core/array_object.h"
#include "vm/core/method_env.h"
#include "vm/core/string_views.h"
#include "vm/core/traits_bindings.h"
#include "vm/core/vtable.h"
#include "vm/regexp/regexp_class.h"
#include "vm/regexp/regexp_object.h"

namespace vm_test {

class RegExpFixture : public ToplevelFixture {
 public:
  [[nodiscard]] zemplar::RegExpClass* regexps() const {
    return static_cast<zemplar::RegExpClass*>(toplevel->regexpClass());
  }
  [[nodiscard]] zemplar::String* s(const char* utf8) const {
    return core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(utf8), std::int32_t(std::strlen(utf8)));
  }
  [[nodiscard]] zemplar::Atom a(const char* utf8) const { return s(utf8)->toAtom(); }
  // new RegExp(source, flags); a null flags passes no second argument.
  zemplar::RegExpObject* re(const char* source, const char* flags = "") const {
    zemplar::Atom argv[3] = {zemplar::atom::kNullObject, a(source), flags != nullptr ? a(flags) : zemplar::atom::kUndefined};
    return zemplar::atom::pointer<zemplar::RegExpObject>(regexps()->construct(flags != nullptr ? 2 : 1, argv));
  }
  // A public property, getters run.
  [[nodiscard]] zemplar::Atom get(zemplar::Atom object, const char* name) const {
    return toplevel->getPublicProperty(object, core->internConstantString(name));
  }
  void set(zemplar::Atom object, const char* name, zemplar::Atom value) const {
    toplevel->setPublicProperty(object, core->internConstantString(name), value);
  }
  // The method environment of a method of a vtable, by local name.
  [[nodiscard]] zemplar::MethodEnv* env(zemplar::VTable* vtable, const char* name) const {
    const zemplar::Binding b =
        vtable->traits()->getTraitsBindings()->lookupBindingByName(core->internStringLatin1(name));
    return vtable->methodEnv(zemplar::binding::index(b));
  }

  // A value as text: strings as UTF-8, "<undefined>", "<null>", arrays as
  // "[e0|e1|...]" with their elements shown the same way.
  [[nodiscard]] std::string show(zemplar::Atom value) const {
    using namespace zemplar;
    if (value == atom::kUndefined) return "<undefined>";
    if (atom::isNull(value)) return "<null>";
    if (core->istype(value, core->builtinTraits(BuiltinType::Array))) {
      auto* array = atom::pointer<ArrayObject>(value);
      std::string out = "[";
      for (std::uint32_t i = 0; i < array->getLength(); ++i) {
        if (i != 0) out += "|";
        out += show(array->getUintProperty(i));
      }
      return out + "]";
    }
    TempUtf8String text(core->atomToString(value));
    return std::string(text.c_str(), std::size_t(text.length()));
  }
  [[nodiscard]] std::string show(zemplar::ScriptObject* object) const {
    return object != nullptr ? show(object->toAtom()) : "<null>";
  }
  [[nodiscard]] std::string show(zemplar::String* string) const {
    return string != nullptr ? show(string->toAtom()) : "<null>";
  }
};

}  // namespace vm_test
