// vm/core/method_info.cpp: method descriptions: construction, first-call
// preparation, binding, activations, signatures and names.
#include "vm/core/method_info.h"

#include "gc/gc_roots.h"
#include "vm/core/abc_cursor.h"
#include "vm/core/declared_scope_epoch.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/pool_object.h"
#include "vm/core/runtime_entries.h"
#include "vm/core/scope_chain.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/core/verifier.h"

namespace zemplar {

namespace {

// First-call entries: prepare the method, give the environment its entry and
// continue the call.
std::uint64_t verifyEnter(MethodEnv* env, std::int32_t argc, ArgSlot* args) {
  // prepareForCalls replaces the method's first-call entry, so implementation() is read again
  // afterwards: that new entry goes into the environment and continues this same call with
  // untouched arguments. Another environment still holding verifyEnter goes through the same steps
  // later and finds the method already prepared.
  MethodInfo* m = env->method();
  m->prepareForCalls(env->toplevel(), env->abcEnv());
  env->setImplementation(m->implementation());
  return m->implementation()(env, argc, args);
}

// The same entry for methods whose result is a Number (the result is a
// double's bit pattern either way).
std::uint64_t verifyEnterNumber(MethodEnv* env, std::int32_t argc, ArgSlot* args) { return verifyEnter(env, argc, args); }

// First call arriving with atoms. The environment still gets the direct entry, so later direct
// calls skip preparation, while this call continues through the invoker that preparation
// installed.
Atom verifyInvoke(MethodEnv* env, std::int32_t argc, Atom* argv) {
  MethodInfo* m = env->method();
  m->prepareForCalls(env->toplevel(), env->abcEnv());
  env->setImplementation(m->implementation());
  return m->invoker()(env, argc, argv);
}

}  // namespace

// The signature starts as the collector's null weak reference rather than a null pointer, so
// m_signature->get() needs no null test before the first build. Both entries stay first-call
// entries even when native info is given; prepareForCalls swaps them.
MethodInfo::MethodInfo(std::int32_t id, PoolObject* pool, std::uint32_t infoPos, std::uint32_t flags,
                       const NativeInfo* native)
    : m_implementation(&verifyEnter),
      m_invoker(&verifyInvoke),
      m_signature(pool->core()->getGC()->nullWeakRef()),
      m_pool(pool),
      m_infoPos(infoPos),
      m_flags(flags),
      m_id(id) {
  if (native != nullptr) setNativeInfo(*native);
}

// An info position of 0 makes buildSignature produce a signature with no parameters and a void
// result, and id -1 keeps findMethodName from looking up a name. kResolved is set at once, yet
// resolveSignature still builds, because it also demands a live signature.
MethodInfo::MethodInfo(Traits* declarer, const NativeInfo* native)
    : m_implementation(&verifyEnter),
      m_invoker(&verifyInvoke),
      m_signature(declarer->core()->getGC()->nullWeakRef()),
      m_declarer(declarer),
      m_pool(declarer->pool()),
      m_infoPos(0),
      m_flags(kResolved),
      m_id(-1) {
  // The assignment replaces the flags setNativeInfo has just added, so kHasNativeInfo and
  // kNeedsDxns do not stay set here. kNative is what later makes prepareForCalls install the
  // thunk.
  if (native != nullptr) {
    setNativeInfo(*native);
    m_flags = kCompiledCode | kNoAbcCode | kResolved | kNative;
  }
}

// Only records the addresses and adds flags. kNative is not among them, so isNative() depends on
// the flags the constructors set.
void MethodInfo::setNativeInfo(const NativeInfo& native) {
  m_handler = native.handler;
  m_thunk = native.thunk;
  m_callEntry = native.callEntry;
  m_flags |= kHasNativeInfo | kNeedsDxns | kNoAbcCode;
}

DudCore* MethodInfo::core() const { return m_pool->core(); }

// Signature and verification errors are raised before the entries are replaced, so a method that
// fails to prepare keeps its first-call entries and the next call tries again.
void MethodInfo::prepareForCalls(Toplevel* toplevel, AbcEnv* abcEnv) {
  resolveSignature(toplevel);
  const Traits* result = getMethodSignature(toplevel)->returnTraits();
  const bool number = result != nullptr && result->builtinType() == BuiltinType::Number;
  // No byte code is ever run: a method without native or compiled code is
  // verified once (its body comes from outside) and then gets the entry
  // that refuses every call.
  if (isNative()) {
    // Compiled methods take this branch too, since kNative is also set for them; their thunk is
    // the compiled invoker.
    m_implementation = m_thunk;
  } else {
    // Early verification may have checked the body already.
    if ((m_implementation == &verifyEnter || m_implementation == &verifyEnterNumber) && !hasFlag(kVerified))
      verifyMethodBody(this, toplevel, abcEnv);
    // Once this entry is in place the test above fails, so preparing the method again does not
    // verify the body a second time.
    m_implementation = number ? &uncompiledMethodEntryNumber : &uncompiledMethodEntry;
  }
  m_invoker = &invokeWithAtoms;
}

void MethodInfo::setExceptions(HandlerTable* table) {
  Vxgc::GC::writeBarrierContainer(core()->getGC(), this, &m_exceptions, table);
}

// kBindingAttempted is set even when binding fails, kBound only when it succeeds. A method made by
// the declarer constructor already has its declarer, so binding it returns false.
bool MethodInfo::makeMethodOf(Traits* traits) {
  m_flags |= kBindingAttempted;
  if (m_declarer == nullptr) {
    Vxgc::GC::writeBarrierContainer(core()->getGC(), this, &m_declarer, traits);
    // declaringScope() reads m_declarer, so whatever depends on declared scopes has to be told of
    // the change.
    noteDeclaredScopeChanged();
    m_flags |= kBound;
    return true;
  }
  if ((m_pool->verboseFlags() & DudCore::kVerboseParse) != 0) {
    PrintWriter& out = core()->console();
    out.writeCString("WARNING: method ").writeString(getMethodName()).writeCString(" was already bound to ");
    out.writeString(m_declarer->name()).writeChar('\n');
  }
  return false;
}

void MethodInfo::setActivation(Traits* traits) {
  Vxgc::GC::writeBarrierContainer(core()->getGC(), this, &m_activation, traits);
}

ScopeTypeChain* MethodInfo::declaringScope() const {
  if (m_functionScope != nullptr) return m_functionScope;
  return m_declarer != nullptr ? m_declarer->declaringScope() : nullptr;
}

Traits* MethodInfo::declaringScopeTraits() const {
  if (m_functionScope != nullptr) return m_functionScope->traits();
  return m_declarer;
}

// m_declarer is left alone, and buildSignature looks only at that field for the receiver, which is
// how the receiver type remains Object.
void MethodInfo::bindNestedFunctionScope(Toplevel* toplevel, ScopeTypeChain* chain) {
  Vxgc::GC::writeBarrierContainer(core()->getGC(), this, &m_functionScope, chain);
  noteDeclaredScopeChanged();
  resolveSignature(toplevel);
}

void MethodInfo::setUpActivation(Toplevel* toplevel) {
  if (!needsActivation()) return;
  Traits* activation = activationTraits();
  if (activation == nullptr) return;
  const CompiledAbcInfo* info = m_pool->compiledInfo();
  // The id indexes the compiled tables. Methods built with id -1 are created without
  // kNeedActivation and so have already returned.
  const auto id = std::uint32_t(m_id);
  const CompiledMethodEntry* const initializer = info != nullptr ? info->activationInitializer(id) : nullptr;
  // Testing init() first means repeated calls install one initialiser at most.
  if (activation->init() == nullptr && initializer != nullptr) {
    NativeInfo native;
    native.handler = initializer->function;
    native.thunk = &invokeCompiledMethod;
    native.callEntry = initializer->call;
    activation->setInit(new (core()->getGC()) MethodInfo(activation, &native));
  }
  resolveActivation(toplevel);
}

// m_activationScope marks the work as done and is stored last, so an error while resolving leaves
// it null and a later call starts over. The declaring scope is captured here, so the method should
// be bound before this runs.
Traits* MethodInfo::resolveActivation(Toplevel* toplevel) {
  Traits* activation = m_activation;
  if (activation == nullptr || m_activationScope != nullptr) return activation;
  Vxgc::GC* gc = core()->getGC();
  ScopeTypeChain* declaring = declaringScope();
  ScopeTypeChain* chain = ScopeTypeChain::make(gc, activation, declaring, nullptr, nullptr);
  activation->resolveSignatures(toplevel);
  activation->setDeclaringScope(chain);
  Vxgc::GC::writeBarrierContainer(gc, this, &m_activationScope, chain);
  return activation;
}

// The pointer is kept, not the bytes copied, so the buffer must stay valid and unchanged. A
// signature that a caller already holds keeps the old sizes.
void MethodInfo::setGeneratedBody(const std::uint8_t* body, std::uint32_t length) {
  Vxgc::GC::writeBarrierContainer(core()->getGC(), this, &m_generatedBody, body);
  m_generatedBodyLength = length;
  // Rebuilt signatures read the frame sizes from the new body.
  Vxgc::GC::writeBarrierContainer(core()->getGC(), this, &m_signature, core()->getGC()->nullWeakRef());
}

// ---- signatures ----

MethodSignature* MethodInfo::existingSignature() const { return m_signature->get<MethodSignature>(); }

// Nothing here keeps the signature alive beyond the weak reference, so a caller must hold the
// returned pointer for as long as it uses it. This path does not set kResolved.
MethodSignature* MethodInfo::getMethodSignature(Toplevel* toplevel) {
  if (auto* s = m_signature->get<MethodSignature>()) return s;
  return buildSignature(toplevel);
}

// Both tests are needed: a resolved method may have lost its signature to the collector, and a
// live signature may have been built by getMethodSignature without a toplevel.
void MethodInfo::resolveSignature(Toplevel* toplevel) {
  if (hasFlag(kResolved) && m_signature->get() != nullptr) return;
  MethodSignature* s = buildSignature(toplevel);
  const Traits* receiver = s->paramTraits(0);
  if (receiver != nullptr && receiver->isInterface()) m_flags |= kNoAbcCode;
  m_flags |= kResolved;
  // Swaps only an untouched first-call entry; when a collected signature is rebuilt for a prepared
  // method, the installed entry must survive.
  if (m_implementation == &verifyEnter && s->returnTraits() != nullptr &&
      s->returnTraits()->builtinType() == BuiltinType::Number)
    m_implementation = &verifyEnterNumber;
}

MethodSignature* MethodInfo::buildSignature(Toplevel* toplevel) {
  DudCore* core = this->core();
  Vxgc::GC* gc = core->getGC();
  Traits* receiver = m_declarer != nullptr ? m_declarer : core->builtinTraits(BuiltinType::Object);
  MethodSignature* s;
  // No method_info to read: one local for the receiver and two stack slots, which the rounding
  // below turns into a frame size of (1 + 0 + 2 + 1) & ~1 = 4.
  if (m_infoPos == 0) {
    s = new (gc, Vxgc::kAllocZeroed | Vxgc::kAllocScanned, MethodSignature::trailingBytes(0, 0)) MethodSignature(0, 0);
    s->m_returnTraits = core->builtinTraits(BuiltinType::Void);
    s->types()[0] = receiver;
    s->m_maxStack = 2;
    s->m_localCount = 1;
  } else {
    AbcCursor in(m_pool->codeStart(), m_pool->codeStart() + m_pool->codeLength(), m_infoPos, raiseCorruptBlock, core);
    const std::uint32_t paramCount = in.readU30();
    const std::uint32_t returnType = in.readU30();
    // The first pass checks every field of the record and finds the option
    // count, which sizes the signature; the parameter types and the options
    // are read a second time from the positions noted here, which the first
    // pass found readable.
    const std::uint32_t paramsAt = in.pos();
    for (std::uint32_t i = 0; i < paramCount; ++i) static_cast<void>(in.readU30());
    static_cast<void>(in.readU30());  // name
    static_cast<void>(in.readU8());   // flags (the method's own are used)
    std::uint32_t optionCount = 0;
    std::uint32_t optionsAt = 0;
    // The method's own flags decide whether options are read, not the flags byte skipped above.
    if (hasFlag(kHasOptional)) {
      optionCount = in.readU30();
      optionsAt = in.pos();
      for (std::uint32_t k = 0; k < optionCount; ++k) {
        static_cast<void>(in.readU30());
        static_cast<void>(in.readU8());
      }
    }
    // Types and defaults lie directly behind the object: 3 parameters and 1 option take four type
    // slots, the receiver's included, and then one default.
    s = new (gc, Vxgc::kAllocZeroed | Vxgc::kAllocScanned,
             MethodSignature::trailingBytes(std::int32_t(paramCount), std::int32_t(optionCount)))
        MethodSignature(std::int32_t(paramCount), std::int32_t(optionCount));
    s->m_returnTraits = m_pool->resolveTypeName(returnType, toplevel, true);
    s->types()[0] = receiver;
    in.setPos(paramsAt);
    for (std::uint32_t i = 0; i < paramCount; ++i)
      s->types()[i + 1] = m_pool->resolveTypeName(in.readU30(), toplevel, false);
    // Without options this moves to 0, which does no harm: the loop does not run and the body
    // branch sets its own position.
    in.setPos(optionsAt);
    for (std::uint32_t k = 0; k < optionCount; ++k) {
      // Options belong to the last parameters. With 3 parameters and 2 options, k = 0 gives slot 2
      // and k = 1 gives slot 3. The types must be filled in first, because each default is checked
      // against its declared type.
      Traits* declared = s->types()[paramCount - optionCount + k + 1];
      const std::uint32_t index = in.readU30();
      const std::uint8_t kind = in.readU8();
      s->defaults()[k] = m_pool->getLegalDefaultValue(toplevel, index, kind, declared);
    }
    // A generated body wins over the block's own. m_codeStart stays 0 in this case, as the code
    // does not lie in the block.
    if (m_generatedBody != nullptr) {
      AbcCursor body(m_generatedBody, m_generatedBody + m_generatedBodyLength, 0, raiseCorruptBlock, core);
      s->m_maxStack = std::int32_t(body.readU30());
      s->m_localCount = std::int32_t(body.readU30());
      // The record holds absolute scope depths, the signature the difference: an initial depth of
      // 1 and a maximum of 4 give 3. A maximum below the initial depth is refused with VerifyError
      // 1107.
      const std::int32_t initScope = std::int32_t(body.readU30());
      s->m_maxScope = std::int32_t(body.readU30()) - initScope;
      if (s->m_maxScope < 0) raiseError(core, toplevel, ErrorKind::VerifyError, 1107);
    } else if (!isNative() && m_bodyPos != 0) {
      // m_bodyPos lies just after the method index, so the next value is max_stack. Once the code
      // length is read, the cursor stands on the first code byte.
      in.setPos(m_bodyPos);
      s->m_maxStack = std::int32_t(in.readU30());
      s->m_localCount = std::int32_t(in.readU30());
      const std::int32_t initScope = std::int32_t(in.readU30());
      s->m_maxScope = std::int32_t(in.readU30()) - initScope;
      static_cast<void>(in.readU30());  // code length
      s->m_codeStart = in.pos();
      if (s->m_maxScope < 0) raiseError(core, toplevel, ErrorKind::VerifyError, 1107);
    }
  }
  s->m_restOffset = 8 * (s->m_paramCount + 1);
  // Rounds the slot total up to an even number: 3 locals, 2 scopes and 4 stack slots make 9 and
  // give 10, while 8 stays 8.
  s->m_frameSize = (s->m_localCount + s->m_maxScope + s->m_maxStack + 1) & ~1;
  s->m_flags = m_flags;
  // Published only when complete, so an error raised above never leaves a half-filled signature to
  // be found.
  Vxgc::GC::writeBarrierContainer(gc, this, &m_signature, gc->getWeakRef(s));
  return s;
}

// ---- names ----

String* MethodInfo::getMethodName() {
  if (String* name = findMethodName()) return name;
  std::string text = "MethodInfo-" + std::to_string(m_id);
  return core()->newStringLatin1(text.c_str(), std::int32_t(text.size()));
}

String* MethodInfo::findMethodName() {
  DudCore* core = this->core();
  String* name = nullptr;
  if (core->recordMethodNames()) {
    if (m_id >= 0) name = m_pool->getMethodInfoName(std::uint32_t(m_id));
    if (name != nullptr && name->length() == 0) name = core->constantString(DudCore::kAnonymous);
    const Traits* d = m_declarer;
    String* cls = d != nullptr && d->name() != nullptr
                      ? Multiname::formatQName(core, d->ns(), d->name(), false, false)
                      : nullptr;
    if (cls != nullptr && core->vectorMethodNames()) {
      static constexpr const char* kVectorNames[][2] = {{"Vector.<Number>", "Vector$double"},
                                                        {"Vector.<int>", "Vector$int"},
                                                        {"Vector.<uint>", "Vector$uint"},
                                                        {"Vector.<*>", "Vector$object"}};
      for (const auto& v : kVectorNames)
        if (cls->equalsLatin1(v[0])) cls = core->newStringLatin1(v[1]);
    }
    // Initialisers are settled before the block's name is considered, so a name stored for one is
    // ignored. An instance initialiser is called by the class name alone.
    if (cls != nullptr && d->init() == this) {
      if (d->posType() == TraitsPosType::Class) return String::appendBuffer(cls, "cinit", 5, String::kWidth8);
      if (d->posType() == TraitsPosType::Script) return String::appendBuffer(cls, "$init", 5, String::kWidth8);
      return cls;
    }
    if (cls != nullptr && name != nullptr) {
      // A getter named size in class Foo becomes "Foo/get size", and a plain method "Foo/size".
      const char* sep = hasFlag(kGetter) ? "/get " : hasFlag(kSetter) ? "/set " : "/";
      return String::append(String::appendBuffer(cls, sep, std::int32_t(std::strlen(sep)), String::kWidth8), name);
    }
    // Without a named declarer the bare name is used. A named declarer with a nameless method
    // falls through to null.
    if (name != nullptr) return name;
  }
  return nullptr;
}

}  // namespace zemplar
