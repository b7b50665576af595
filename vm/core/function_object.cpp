// vm/core/function_object.cpp: function values and bound methods.
#include "vm/core/function_object.h"

#include "vm/core/abc_env.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/method_env.h"
#include "vm/core/method_info.h"
#include "vm/core/scope_chain.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits.h"

namespace zemplar {

// Function values run through the method environment they hold, and a call first passes its
// receiver through the virtual coerceReceiver. The call overloads and apply differ in how the
// arguments arrive, while construct skips the coercion because it supplies a fresh instance as the
// receiver. A bound method inherits these call paths but overrides coerceReceiver to answer its
// saved receiver, so the one a caller passes is ignored.
FunctionObject::FunctionObject(VTable* vtable, MethodEnv* callEnv) : ClassClosure(vtable) {
  m_callEnv = callEnv;
}

Atom FunctionObject::coerceReceiver(Atom receiver) {
  MethodEnv* env = m_callEnv;
  // One numeric comparison takes in the null forms. They become scope entry 0, or undefined when
  // the function has no scope or an empty one. The declared type is applied afterwards, so the
  // substitute is coerced too.
  if (receiver < atom::kFalse) {
    ScopeChain* scope = env->scope();
    receiver = scope != nullptr && scope->size() > 0 ? scope->getScope(0) : atom::kUndefined;
  }
  Traits* declared = env->method()->getMethodSignature(env->toplevel())->paramTraits(0);
  if (declared == nullptr || core()->istype(receiver, declared)) return receiver;
  return toplevel()->coerce(receiver, declared);
}

Atom FunctionObject::call(std::int32_t argc, Atom* argv) {
  argv[0] = coerceReceiver(argv[0]);
  return m_callEnv->invokeAtoms(argc, argv);
}

Atom FunctionObject::construct(std::int32_t argc, Atom* argv) {
  ScriptObject* instance = newInstance();
  argv[0] = instance->toAtom();
  const Atom result = m_callEnv->invokeAtoms(argc, argv);
  // Just a non-null object result replaces the instance: a function that returns 5, null or
  // undefined yields the new instance.
  return atom::isNonNull(result, AtomKind::Object) ? result : instance->toAtom();
}

String* FunctionObject::defaultToString() {
  DudCore* core = this->core();
  String* text = String::append(core->newStringLatin1("[object Function-"),
                                core->intToString(m_callEnv->method()->methodId()));
  return String::appendBuffer(text, "]", 1, String::kWidth8);
}

CodeContext* FunctionObject::getFunctionCodeContext() {
  ScopeChain* scope = m_callEnv->scope();
  // The method environment's own ABC environment is used when there is no scope; a null one gives
  // a null context.
  AbcEnv* abcEnv = scope != nullptr ? scope->abcEnv() : m_callEnv->abcEnv();
  return abcEnv != nullptr ? abcEnv->codeContext() : nullptr;
}

void FunctionObject::set_prototype(Atom value) {
  if (atom::isNullOrUndefined(value)) {
    setPrototypeObject(nullptr);
    return;
  }
  if (!atom::is(value, AtomKind::Object)) raiseError(core(), toplevel(), ErrorKind::TypeError, 1049);
  setPrototypeObject(atom::pointer<ScriptObject>(value));
}

std::int32_t FunctionObject::get_length() {
  return m_callEnv->method()->getMethodSignature(m_callEnv->toplevel())->paramCount();
}

Atom FunctionObject::call(Atom thisArg, const Atom* args, std::int32_t argc) {
  return m_callEnv->invokeWithReceiver(coerceReceiver(thisArg), argc, args);
}

Atom FunctionObject::apply(Atom thisArg, Atom argArray) {
  // The receiver is coerced before argArray is looked at, so a failing coercion is raised ahead of
  // error 1116. A null or undefined argArray means a call with no arguments.
  const Atom receiver = coerceReceiver(thisArg);
  if (atom::isNullOrUndefined(argArray)) return m_callEnv->invokeWithReceiver(receiver, 0, nullptr);
  DudCore* core = this->core();
  if (!core->istype(argArray, core->builtinTraits(BuiltinType::Array)))
    raiseError(core, toplevel(), ErrorKind::TypeError, 1116);
  return m_callEnv->invokeWithArray(receiver, atom::pointer<ArrayObject>(argArray));
}

// ---- bound methods ----

MethodClosure::MethodClosure(VTable* vtable, MethodEnv* env, Atom receiver) : FunctionObject(vtable, env) {
  DudCore::atomWriteBarrierInit(Vxgc::GC::getGC(this), this, &m_savedThis, receiver);
}

// Gives back the reference that the constructor took on the receiver.
MethodClosure::~MethodClosure() { DudCore::clearAtomField(&m_savedThis); }

Atom MethodClosure::construct(std::int32_t, Atom*) {
  raiseError(core(), toplevel(), ErrorKind::TypeError, 1064, callEnv()->method()->getMethodName());
}

Atom MethodClosure::coerceReceiver(Atom) { return m_savedThis; }

String* MethodClosure::format(DudCore* core) {
  String* text = core->newStringLatin1("MC{");
  text = String::append(text, core->formatAtom(m_savedThis));
  text = String::appendBuffer(text, " ", 1, String::kWidth8);
  text = String::append(text, callEnv()->method()->getMethodName());
  text = String::appendBuffer(text, "}@", 2, String::kWidth8);
  // Never the address: content reads these texts in error messages.
  return String::append(text, core->intToHexString(core->objectNumber(toAtom())));
}

}  // namespace zemplar
