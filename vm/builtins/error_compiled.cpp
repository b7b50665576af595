// vm/builtins/error_compiled.cpp: the compiled half of the error classes:
// the constructors (message, id and the name taken from the class's
// prototype), the class initialisers (length, the prototypes' names and
// Error.prototype.toString), the errorID getter's slot and throwError, which
// fills a message template's %1..%6 from its rest arguments.
#include "builtin/builtin_compiled.h"
#include "builtin/builtin_ids.h"
#include "builtin/builtin_offsets.h"
#include "builtin/builtin_tables.h"
#include "vm/builtins/compiled_support.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_class.h"
#include "vm/core/function_object.h"
#include "vm/core/method_env.h"
#include "vm/core/object_class.h"
#include "vm/core/scope_chain.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/regexp/regexp_class.h"
#include "vm/regexp/regexp_object.h"
#include "vm/runtime/AotRuntime.h"

namespace aot::builtin {

namespace {

using zemplar::Atom;
using zemplar::ClassClosure;
using zemplar::DudCore;
using zemplar::MethodEnv;
using zemplar::MethodFrame;
using zemplar::ScriptObject;
using ZString = zemplar::String;
using zemplar::Toplevel;

using Frame = zemplar::CompiledFrame;

ZString* text(MethodEnv* env, const char* s) { return env->core()->internConstantString(s); }

// The class object whose constructor or initialiser runs: the innermost
// value of the environment's scope chain.
ClassClosure* ownClass(MethodEnv* env) {
  // Needs a chain with at least one value, since size() - 1 is used without a check, and the cast
  // relies on that last value being the class.
  zemplar::ScopeChain* scope = env->scope();
  return zemplar::atom::pointer<ClassClosure>(scope->getScope(scope->size() - 1));
}

// A subclass constructor: Error's with the same arguments, then the name of
// the subclass's prototype.
void subclassConstructor(MethodEnv* env, zemplar::ErrorObject* self, Atom message, Atom id) {
  Frame frame(env);
  // Has to come first, because both toAtom and the slot store below go through self.
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The receiver is the first argument and is included in the count of 3, unlike with construct,
  // whose count leaves it out.
  Atom superArgs[3] = {self->toAtom(), message, id};
  zemplar::aotConstructSuper(env, superArgs, 3);
  Toplevel* top = env->toplevel();
  // Must follow the super call, which stores the name found on Error's own prototype. A new
  // RangeError is thus named "Error" for a moment and then "RangeError". As the name is looked up
  // at construction, a changed prototype name affects later errors only.
  const Atom name = top->getPublicProperty(ownClass(env)->prototypeObject()->toAtom(), text(env, "name"));
  zemplar::aotStoreSlotAtom(env, &self->m_slots.name, self, name);
}

// A subclass class initialiser: length, and the prototype's name.
void subclassInitializer(MethodEnv* env, ClassClosure* self, std::int32_t* length, const char* name) {
  // Takes the length slot by pointer because each error class has its own slots type.
  Frame frame(env);
  *length = 1;
  Toplevel* top = env->toplevel();
  // This is the property subclassConstructor reads back through ownClass, so the class has to be
  // initialised before its instances get their proper name.
  top->setPublicProperty(self->prototypeObject()->toAtom(), text(env, "name"), text(env, name)->toAtom());
}

}  // namespace

// ---- Error ----

void Error::iinit(zemplar::MethodEnv* env, zemplar::ErrorObject* self, zemplar::Atom message, zemplar::Atom id) {
  Frame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The defaults go in before the arguments are stored; afterwards they could overwrite message
  // and id.
  iinit_defaults(env, self);
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  // The message is kept as the atom it came as; conversion to a string waits until fn_toString.
  zemplar::aotStoreSlotAtom(env, &self->m_slots.message, self, message);
  // The id is reduced to a 32-bit integer with the usual script rules: undefined gives 0 and 3.7
  // gives 3.
  self->m_slots._errorID = env->core()->toInt32(id);
  Toplevel* top = env->toplevel();
  // The environment is that of Error's constructor even when a subclass instance is being built,
  // so this finds Error's prototype; subclassConstructor replaces the name afterwards.
  const Atom name = top->getPublicProperty(ownClass(env)->prototypeObject()->toAtom(), text(env, "name"));
  zemplar::aotStoreSlotAtom(env, &self->m_slots.name, self, name);
}

void Error::cinit(zemplar::MethodEnv* env, zemplar::ErrorClass* self) {
  Frame frame(env);
  // Runs before the prototype is filled, so the assignments below have the last word.
  cinit_defaults(env, self);
  Toplevel* top = env->toplevel();
  const Atom prototype = self->prototypeObject()->toAtom();
  top->setPublicProperty(prototype, text(env, "name"), text(env, "Error")->toAtom());
  top->setPublicProperty(prototype, text(env, "message"), text(env, "Error")->toAtom());
  zemplar::Traits* cell = nullptr;
  // Created with no scope values, as fn_toString works from its receiver alone and reads nothing
  // from an enclosing scope.
  ScriptObject* toString = zemplar::aotNewFunction(env, &cell, nullptr, 0, 0, nullptr, method::Error_fn_toString);
  top->setPublicProperty(prototype, text(env, "toString"), toString->toAtom());
  // Hides toString from for-in loops over errors, which would otherwise list it through the
  // prototype.
  static_cast<zemplar::ObjectClass*>(top->objectClass())->_setPropertyIsEnumerable(prototype, text(env, "toString"),
                                                                                   false);
}

zemplar::String* Error::fn_toString(zemplar::MethodEnv* env, zemplar::Atom self) {
  Frame frame(env);
  DudCore* core = env->core();
  Toplevel* top = env->toplevel();
  // A receiver that is not an Error fails in the coercion. Null and undefined come through it as
  // null and are caught by the next check, so the cast below sees only error objects.
  const Atom coerced = top->coerce(self, top->errorClass()->itraits());
  if (zemplar::atom::isNull(coerced)) zemplar::aotThrowNullReference(env);
  auto* error = zemplar::atom::pointer<zemplar::ErrorObject>(coerced);
  const Atom message = error->m_slots.message;
  const Atom name = error->m_slots.name;
  // With name "RangeError" and message "bad" the result is "RangeError: bad"; with an empty
  // message it is "RangeError" alone, without the colon. The comparison is strict, so a null
  // message does not count as empty.
  if (core->strictEquals(message, core->emptyString()->toAtom()) == zemplar::atom::kTrue)
    return core->toStringOrNull(name);
  ZString* result = core->concatStrings(core->atomToString(name), text(env, ": "));
  return core->concatStrings(result, core->atomToString(message));
}

// Builds the message by running fn_substitute over the template, then constructs an error of the
// given class and throws it. It leaves only by an exception, hence no return statement.
zemplar::Atom Error::s_throwError(zemplar::MethodEnv* env, zemplar::ErrorClass* self, zemplar::ClassClosure* type,
                                  std::uint32_t index, zemplar::ArrayObject* rest) {
  Frame frame(env);
  DudCore* core = env->core();
  // The activation object carries the locals that the substitute function has to reach:
  // fn_substitute has no parameter for the rest arguments and reads them from here.
  ScriptObject* activation = zemplar::aotNewActivation(env);
  auto slot = [activation](std::size_t offset) { return reinterpret_cast<char*>(activation) + offset; };
  zemplar::aotStoreSlotObj(env, slot(offset::Error_s_throwError_type), activation, type);
  *reinterpret_cast<std::uint32_t*>(slot(offset::Error_s_throwError_index)) = index;
  // Must be stored before replaceFunction runs, as the callback reads this slot at each match.
  zemplar::aotStoreSlotObj(env, slot(offset::Error_s_throwError_rest), activation, rest);
  zemplar::Traits* activationType = activation->traits();
  // The two arrays describe the single captured scope, its type and its value, and have to stay
  // parallel. The activation thereby becomes the innermost scope value of the new function, where
  // fn_substitute looks for it.
  zemplar::Traits** const scopeTypes[1] = {&activationType};
  const Atom scopeValues[1] = {activation->toAtom()};
  zemplar::Traits* cell = nullptr;
  ScriptObject* substitute =
      zemplar::aotNewFunction(env, &cell, scopeTypes, 1, 0, scopeValues, method::Error_fn_substitute);
  zemplar::aotStoreSlotAtom(env, slot(offset::Error_s_throwError_f), activation, substitute->toAtom());

  // template.replace(/%[0-9]/g, f)
  ZString* format = self->getErrorMessage(std::int32_t(index));
  auto* regexps = static_cast<zemplar::RegExpClass*>(env->toplevel()->regexpClass());
  // The g flag makes the replacement cover each placeholder instead of the first alone.
  zemplar::RegExpObject* pattern =
      regexps->newRegExp(zemplar::aotPoolString(env, str::s_0_9), zemplar::aotPoolString(env, str::s_g));
  // Calls substitute once per match. The template "%1 is not %2" with the rest arguments a and b
  // becomes "a is not b".
  ZString* message = pattern->replaceFunction(format, substitute);

  // Checked only after the message is built, so converting the rest arguments to strings, and any
  // error this raises, comes before the error for a null class.
  if (type == nullptr) zemplar::aotThrowNullReference(env);
  // The slot for the receiver is null and the count of 2 covers message and index. For the error
  // classes here the index arrives as the constructor's id and ends up in _errorID.
  Atom argv[3] = {zemplar::atom::kNullObject, message->toAtom(), core->uintToAtom(index)};
  zemplar::aotThrow(env, type->construct(2, argv));
}

zemplar::String* Error::fn_substitute(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom match,
                                      zemplar::Atom offset, zemplar::Atom whole) {
  Frame frame(env);
  DudCore* core = env->core();
  zemplar::ScopeChain* scope = env->scope();
  // Relies on being called as the closure made by s_throwError; only then is the innermost scope
  // value the activation with the rest slot.
  auto* activation = zemplar::atom::pointer<ScriptObject>(scope->getScope(scope->size() - 1));
  // The parameter called offset does not get in the way of the namespace here, since a name before
  // :: is looked up among namespaces and types only.
  auto* rest = *reinterpret_cast<zemplar::ArrayObject**>(reinterpret_cast<char*>(activation) +
                                                          offset::Error_s_throwError_rest);
  ZString* m = core->atomToString(match);
  if (m->length() >= 2) {
    const char16_t digit = m->codeUnitAt(1);
    // Placeholders count from 1 and the array from 0: "%2" needs a length of at least 2 and reads
    // element 1. Because the pattern takes a single digit, "%12" is "%1" followed by a literal 2.
    if (digit >= u'1' && digit <= u'6' && rest != nullptr && rest->getLength() >= std::uint32_t(digit - u'0'))
      return core->atomToString(rest->getUintProperty(std::uint32_t(digit - u'1')));
  }
  // "%0", "%7" to "%9" and placeholders without a matching argument vanish from the message.
  return core->emptyString();
}

// ---- the native error classes ----

void DefinitionError::iinit(zemplar::MethodEnv* env, zemplar::DefinitionErrorObject* self, zemplar::Atom message,
                            zemplar::Atom id) {
  // One helper serves the subclasses because their objects convert to ErrorObject. The environment
  // passed on must be this constructor's own, as the helper finds the class, and so the name,
  // through it.
  subclassConstructor(env, self, message, id);
}
void DefinitionError::cinit(zemplar::MethodEnv* env, zemplar::DefinitionErrorClass* self) {
  // The literal ends up in the instances' name slot and hence in the text of toString, so it has
  // to match the class.
  subclassInitializer(env, self, &self->m_slots.length, "DefinitionError");
}
void EvalError::iinit(zemplar::MethodEnv* env, zemplar::EvalErrorObject* self, zemplar::Atom message, zemplar::Atom id) {
  subclassConstructor(env, self, message, id);
}
void EvalError::cinit(zemplar::MethodEnv* env, zemplar::EvalErrorClass* self) {
  subclassInitializer(env, self, &self->m_slots.length, "EvalError");
}
void RangeError::iinit(zemplar::MethodEnv* env, zemplar::RangeErrorObject* self, zemplar::Atom message,
                       zemplar::Atom id) {
  subclassConstructor(env, self, message, id);
}
void RangeError::cinit(zemplar::MethodEnv* env, zemplar::RangeErrorClass* self) {
  subclassInitializer(env, self, &self->m_slots.length, "RangeError");
}
void ReferenceError::iinit(zemplar::MethodEnv* env, zemplar::ReferenceErrorObject* self, zemplar::Atom message,
                           zemplar::Atom id) {
  subclassConstructor(env, self, message, id);
}
void ReferenceError::cinit(zemplar::MethodEnv* env, zemplar::ReferenceErrorClass* self) {
  subclassInitializer(env, self, &self->m_slots.length, "ReferenceError");
}
void SecurityError::iinit(zemplar::MethodEnv* env, zemplar::SecurityErrorObject* self, zemplar::Atom message,
                          zemplar::Atom id) {
  subclassConstructor(env, self, message, id);
}
void SecurityError::cinit(zemplar::MethodEnv* env, zemplar::SecurityErrorClass* self) {
  subclassInitializer(env, self, &self->m_slots.length, "SecurityError");
}
void SyntaxError::iinit(zemplar::MethodEnv* env, zemplar::SyntaxErrorObject* self, zemplar::Atom message,
                        zemplar::Atom id) {
  subclassConstructor(env, self, message, id);
}
void SyntaxError::cinit(zemplar::MethodEnv* env, zemplar::SyntaxErrorClass* self) {
  subclassInitializer(env, self, &self->m_slots.length, "SyntaxError");
}
void TypeError::iinit(zemplar::MethodEnv* env, zemplar::TypeErrorObject* self, zemplar::Atom message, zemplar::Atom id) {
  // For message "bad" and id 1034 the instance holds that id in _errorID and prints as "TypeError:
  // bad".
  subclassConstructor(env, self, message, id);
}
void TypeError::cinit(zemplar::MethodEnv* env, zemplar::TypeErrorClass* self) {
  subclassInitializer(env, self, &self->m_slots.length, "TypeError");
}
void URIError::iinit(zemplar::MethodEnv* env, zemplar::URIErrorObject* self, zemplar::Atom message, zemplar::Atom id) {
  subclassConstructor(env, self, message, id);
}
void URIError::cinit(zemplar::MethodEnv* env, zemplar::URIErrorClass* self) {
  subclassInitializer(env, self, &self->m_slots.length, "URIError");
}
void VerifyError::iinit(zemplar::MethodEnv* env, zemplar::VerifyErrorObject* self, zemplar::Atom message,
                        zemplar::Atom id) {
  subclassConstructor(env, self, message, id);
}
void VerifyError::cinit(zemplar::MethodEnv* env, zemplar::VerifyErrorClass* self) {
  subclassInitializer(env, self, &self->m_slots.length, "VerifyError");
}
void UninitializedError::iinit(zemplar::MethodEnv* env, zemplar::UninitializedErrorObject* self,
                               zemplar::Atom message, zemplar::Atom id) {
  subclassConstructor(env, self, message, id);
}
void UninitializedError::cinit(zemplar::MethodEnv* env, zemplar::UninitializedErrorClass* self) {
  subclassInitializer(env, self, &self->m_slots.length, "UninitializedError");
}
void ArgumentError::iinit(zemplar::MethodEnv* env, zemplar::ArgumentErrorObject* self, zemplar::Atom message,
                          zemplar::Atom id) {
  // When s_throwError is given ArgumentError as its type, the filled-in message and the template
  // index arrive here as message and id.
  subclassConstructor(env, self, message, id);
}
void ArgumentError::cinit(zemplar::MethodEnv* env, zemplar::ArgumentErrorClass* self) {
  subclassInitializer(env, self, &self->m_slots.length, "ArgumentError");
}

}  // namespace aot::builtin
