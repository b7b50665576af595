// player/core/function_call.cpp: callFunction, the one entry through which
// the player and its natives call a function of the older script model. The
// caller pushes the arguments (last first, so the first is on top); the call
// finds the function, checks the depth, takes the arguments off the stack
// and runs a native at once or sets up an action context for a script-defined
// function. Whatever happens (aborted scripts, depth limit, deferral, a value
// that is no function), the arguments leave the stack and exactly one result
// takes their place, so every caller pops one value.
#include <cstring>
#include <vector>

#include "player/core/player_script_core.h"
#include "player/core/script_security_context.h"

namespace {

// Makes a context current for the duration of a call and restores the
// previous one on every way out.
class FunctionCallContextSwitch {
 public:
  // A null function leaves active false, so the destructor then does nothing. For a function
  // without a context of its own the current one stays in force, but it is still saved, so a
  // change made during the call is undone as well.
  FunctionCallContextSwitch(PlayerScriptCore& player, ScriptObjectBase* function) : player(player) {
    if (function == nullptr) return;
    saved = player.m_currentSecurityContext;
    active = true;
    if (function->getSecurityContext() != nullptr) player.setCurrentSecurityContext(function->getSecurityContext());
  }
  ~FunctionCallContextSwitch() {
    if (active) player.setCurrentSecurityContext(saved);
  }
  FunctionCallContextSwitch(const FunctionCallContextSwitch&) = delete;
  FunctionCallContextSwitch& operator=(const FunctionCallContextSwitch&) = delete;

 private:
  PlayerScriptCore& player;
  ScriptSecurityContext* saved = nullptr;
  bool active = false;
};

// Clears the player's two security-trace flags for a scope.
class FunctionCallTraceQuiet {
 public:
  // Both flags are copied into saved before the body clears them, and the destructor writes the
  // copies back. The flags pointer refers to the player's own array and is not owned here.
  explicit FunctionCallTraceQuiet(std::uint8_t* flags) : flags(flags), saved{flags[0], flags[1]} {
    flags[0] = flags[1] = 0;
  }
  ~FunctionCallTraceQuiet() {
    flags[0] = saved[0];
    flags[1] = saved[1];
  }
  FunctionCallTraceQuiet(const FunctionCallTraceQuiet&) = delete;
  FunctionCallTraceQuiet& operator=(const FunctionCallTraceQuiet&) = delete;

 private:
  std::uint8_t* flags;
  std::uint8_t saved[2];
};

// Scratch space on the collector's scanned scratch stack for an argument array.
class FunctionCallArguments {
 public:
  FunctionCallArguments(Vxgc::GC* gc, std::int32_t count) {
    // At least one atom is requested, so a call with no arguments still has a valid array pointer.
    // The mark filled in here is what the destructor releases.
    atoms = static_cast<ScriptAtom*>(gc->allocaPush(sizeof(ScriptAtom) * std::size_t(count > 0 ? count : 1), &mark));
    // The collector scans this memory, so each slot must hold a proper atom before anything else
    // can run. The real arguments are stored over these later.
    for (std::int32_t i = 0; i < count; ++i) atoms[i] = ScriptAtom();
  }
  ~FunctionCallArguments() { Vxgc::GC::allocaRelease(mark); }
  FunctionCallArguments(const FunctionCallArguments&) = delete;
  FunctionCallArguments& operator=(const FunctionCallArguments&) = delete;

  ScriptAtom* atoms;

 private:
  Vxgc::ScratchMark mark;
};

// A bounds-checked reader of a function definition.
struct FunctionDefinitionReader {
  const std::uint8_t* code;
  std::uint32_t length;
  std::uint32_t at = 0;
  bool failed = false;

  // A read past the end returns 0 and sets failed. Because fail() also moves at to length, later
  // reads fail too, and a caller can parse a whole group of fields and test failed once.
  std::uint32_t u8() {
    if (at >= length) return fail();
    return code[at++];
  }
  std::uint32_t u16() {
    // The low byte is read in its own statement because the operands of | have no fixed evaluation
    // order. Bytes 0x34, 0x12 give 0x34 | 0x12 << 8 = 0x1234.
    const std::uint32_t low = u8();
    return low | u8() << 8;
  }
  const char* string() {
    // The search for the terminator stops at the end of the definition. The returned text points
    // into the definition's bytes and is not copied, so it lives only as long as they do. A
    // missing terminator yields "" and sets failed.
    const void* end = at < length ? std::memchr(code + at, 0, length - at) : nullptr;
    if (end == nullptr) {
      fail();
      return "";
    }
    const char* text = reinterpret_cast<const char*>(code + at);
    at = std::uint32_t(static_cast<const std::uint8_t*>(end) - code) + 1;
    return text;
  }
  std::uint32_t fail() {
    failed = true;
    at = length;
    return 0;
  }
};

// DefineFunction2 flag bits.
enum FunctionFlags : std::uint32_t {
  // In callScriptFunction a suppress bit wins over the preload bit of the same value. The last
  // three have no suppress bit.
  kPreloadThis = 0x1, kSuppressThis = 0x2, kPreloadArguments = 0x4, kSuppressArguments = 0x8,
  kPreloadSuper = 0x10, kSuppressSuper = 0x20, kPreloadRoot = 0x40, kPreloadParent = 0x80, kPreloadGlobal = 0x100,
};

}  // namespace

void PlayerScriptCore::dropArguments(std::int32_t argc) {
  for (std::int32_t i = 0; i < argc; ++i) stack().pop();
}

// Completes a call that runs nothing: the arguments go and one undefined takes their place. The 0
// contrasts with the 1 that callNative and callScriptFunction return once they have gone ahead. A
// caller that has already popped the arguments passes 0 for argc.
int PlayerScriptCore::callWithoutRunning(std::int32_t argc) {
  dropArguments(argc);
  stack().push(ScriptAtom());
  return 0;
}

// Resolves the callee in one of three ways. Without a usable name, thisObject itself is the
// function and this is undefined. With a name but no object, the name is looked up as a variable
// from thread. With both, it is looked up as a member of thisObject, which becomes this. On false,
// function may still hold what a lookup left there, so the caller must go by the return value.
bool PlayerScriptCore::findFunction(ScriptObjectBase* thisObject, ScriptThread* thread, const ScriptAtom* name,
                                    std::uint32_t lookupFlags, ScriptAtom& function, ScriptAtom& thisValue) {
  if (name == nullptr || !name->isNonEmptyInternedString()) {
    function = thisObject != nullptr ? ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(thisObject) |
                                                            ScriptAtom::kTagObject)
                                     : ScriptAtom();
    thisValue = ScriptAtom();
    return thisObject != nullptr;
  }
  if (thisObject == nullptr) {
    thisValue = ScriptAtom();
    return getVariable(thread, *name, function, nullptr, lookupFlags);
  }
  thisValue = ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(thisObject) | ScriptAtom::kTagObject);
  {
    // The flags are cleared for the first lookup only. This scope closes before the second
    // attempt, which runs with the flags restored.
    FunctionCallTraceQuiet quiet(m_securityTraceFlags);
    if (getMember(thisObject, *name, function, lookupFlags, nullptr)) return true;
  }
  ScriptSecurityContext* context = thisObject->getSecurityContext();
  if (context == nullptr || !context->retriesFailedLookup()) return false;
  // The second lookup runs with no active movie. Both fields are put back straight after it,
  // before the result is judged, so nothing later sees them cleared.
  const void* savedMovie = m_activeMovie;
  const std::int32_t savedVersion = m_activeMovieVersion;
  m_activeMovie = nullptr;
  m_activeMovieVersion = 0;
  const bool found = getMember(thisObject, *name, function, lookupFlags, nullptr);
  m_activeMovie = savedMovie;
  m_activeMovieVersion = savedVersion;
  // A member found on the second attempt counts only if it is an object whose own security context
  // accepts such a lookup. Any other value is treated as not found.
  ScriptObjectBase* object = found ? function.object() : nullptr;
  return object != nullptr && object->getSecurityContext() != nullptr &&
         object->getSecurityContext()->acceptsRetriedLookup();
}

// The order of steps matters: deferral, lookup, depth check, context switch, construction,
// clamping of argc, then dispatch. Up to the dispatch the arguments stay on the stack, so each
// early exit after the deferral can hand argc to callWithoutRunning to keep the stack balanced.
int PlayerScriptCore::callFunction(ScriptObjectBase* thisObject, ScriptThread* thread, const ScriptAtom* name,
                                   std::int32_t argc, bool isConstruct, ScriptObjectBase* functionObject,
                                   std::uint32_t lookupFlags, bool constructsClip) {
  if (argc < 0) argc = 0;
  if (m_scriptsAborted) return callWithoutRunning(argc);
  const ScriptAtom noName;
  // When the call is deferred this function returns without touching the stack, so deferCall
  // itself has to have exchanged the arguments for one result.
  if (deferCall(thisObject, thread, name != nullptr ? *name : noName, argc, isConstruct, functionObject, lookupFlags))
    return 0;

  ScriptAtom function;
  ScriptAtom thisValue;
  bool found;
  // A function object given by the caller skips the lookup, and thisObject then serves purely as
  // the this value.
  if (functionObject != nullptr) {
    function = ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(functionObject) | ScriptAtom::kTagObject);
    thisValue = thisObject != nullptr
                    ? ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(thisObject) | ScriptAtom::kTagObject)
                    : ScriptAtom();
    found = true;
  } else {
    found = findFunction(thisObject, thread, name, lookupFlags, function, thisValue);
  }
  // Tested a second time because the deferral attempt and the lookup lie between this point and
  // the first test.
  if (m_scriptsAborted) return callWithoutRunning(argc);
  // Either counter reaching the limit stops all scripts, not just this call. With a limit of 10, a
  // depth of 9 passes and a depth of 10 aborts.
  if (m_actionNesting >= m_callDepthLimit || m_callDepth >= m_callDepthLimit) {
    abortScripts();
    return callWithoutRunning(argc);
  }
  // Null when nothing was found or the value refers to no object. The context switch and the
  // construction then do nothing, and control falls through to the last line, which answers
  // undefined.
  ScriptObjectBase* callee = found ? function.referencedObject() : nullptr;
  FunctionCallContextSwitch contextSwitch(*this, callee);

  ScriptObjectBase* constructed = nullptr;
  if (isConstruct && callee != nullptr) {
    // A caller may supply the object to be constructed as thisObject; otherwise a new one is made.
    // If none can be made, the call goes on like a plain one, and its own result is returned.
    constructed = thisObject != nullptr ? thisObject : newScriptObject(nullptr);
    if (constructed != nullptr) {
      ScriptAtom prototype;
      if (getMember(callee, m_name.prototype, prototype, 0, nullptr)) constructed->setMember(m_name.proto, prototype, kSlotDontEnum);
      // The plain constructor member is set only for versions below 7, while the internal one is
      // set for each constructed object. Both are kept out of enumeration.
      if (getSwfVersion() < 7) constructed->setMember(m_name.constructor, function, kSlotDontEnum | kSlotSwf5Down);
      constructed->setMember(m_name.constructorInternal, function, kSlotDontEnum | kSlotSwf6Up);
      if (constructsClip && thread != nullptr && m_model != nullptr) {
        // Noted before the preparation runs, because afterwards a lost link could not be told from
        // an object that never named this thread.
        const bool namesThread = constructed->getThread() == thread;
        m_model->prepareClipConstruction(*this, thread, constructed);
        // Script the preparation ran may have removed the clip, freeing its
        // timeline: the object then names it no more and the call gets none.
        if (namesThread && constructed->getThread() != thread) thread = nullptr;
      }
      // Both forms of this are replaced, so the native and the script path receive the new object
      // alike.
      thisObject = constructed;
      thisValue = ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(constructed) | ScriptAtom::kTagObject);
    }
  }

  // The callees pop argc values without checking, so the count is first cut to what the stack
  // holds: argc 3 with two values present becomes 2.
  if (std::uint32_t(argc) > stack().count()) argc = std::int32_t(stack().count());
  // Keeps the byte size of an argument array within 32 bits. If an atom takes 8 bytes, 536,870,912
  // arguments are the first count refused.
  if (std::uint64_t(argc) * sizeof(ScriptAtom) > 0xFFFFFFFFu) {
    m_corruptContent = true;
    return callWithoutRunning(argc);
  }

  // The native handler is tested first, so an object that has both a handler and a definition runs
  // the handler.
  if (callee != nullptr && callee->nativeHandler() != nullptr)
    return callNative(callee, thisObject, thread, argc, isConstruct, constructed);
  if (callee != nullptr && callee->functionDefinition() != nullptr)
    return callScriptFunction(callee, thisObject, thisValue, thread, argc, isConstruct, constructed);
  return callWithoutRunning(argc);
}

// True for an object that has neither a handler nor a definition, and for a script function when
// no model is there to run actions. Null answers false, so false does not mean that the value can
// be called.
bool PlayerScriptCore::callRunsNothing(ScriptObjectBase* function) const {
  if (function == nullptr || function->nativeHandler() != nullptr) return false;
  return function->functionDefinition() == nullptr || m_model == nullptr || !m_model->runsActions();
}

// Requires argc to be no more than the stack count, as callFunction ensures. The arguments move
// into scratch space that is released on return, so a handler must not keep argv beyond the call.
int PlayerScriptCore::callNative(ScriptObjectBase* function, ScriptObjectBase* thisObject, ScriptThread* thread,
                                 std::int32_t argc, bool isConstruct, ScriptObjectBase* constructed) {
  FunctionCallArguments args(m_gc, argc);
  // The first argument is on top of the stack, so popping in ascending order puts it at index 0.
  for (std::int32_t i = 0; i < argc; ++i) args.atoms[i] = stack().pop();
  // An object that stands for another (a super reference) passes the last of its chain.
  ScriptObjectBase* receiver = thisObject;
  // The step limit ends the walk even if the forwarding links form a cycle.
  for (std::int32_t guard = 0; receiver != nullptr && receiver->forwardingObject() != nullptr && guard < kMaxPrototypeSteps;
       ++guard)
    receiver = receiver->forwardingObject();

  const std::uint16_t depth = m_callDepth;
  setCallDepth(std::uint32_t(depth) + 1);
  if (m_scriptsAborted) {
    // Aborted meanwhile (or by this depth): the depth stays as it was, since
    // scripts run again after the frame. The arguments are already taken.
    m_callDepth = depth;
    // Passes 0 because the arguments were popped above; only the undefined result is still owed.
    return callWithoutRunning(0);
  }
  NativeCallInfo info{this, thread, argc, args.atoms, std::uint8_t(isConstruct ? 1 : 0), ScriptAtom(), receiver,
                      function->methodIndex()};
  function->nativeHandler()(info);
  // Steps down from the depth as the handler left it, not from the saved one, and stops at 0. A
  // call made at depth 5 runs at 6 and returns to 5; if the handler left 0, it stays 0.
  setCallDepth(m_callDepth > 0 ? std::uint32_t(m_callDepth) - 1 : 0);
  // A construction answers with the object itself, and whatever the handler put in info.result is
  // dropped.
  if (isConstruct && constructed != nullptr)
    stack().push(ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(constructed) | ScriptAtom::kTagObject));
  else
    stack().push(info.result);
  return 1;
}

// Parses the definition's header, builds an action context with arguments, registers and locals,
// and hands the body to the model's action queue. The header is the parameter count, then for the
// second form a register count and flags, then the parameters, then the body length, with the body
// right after it.
int PlayerScriptCore::callScriptFunction(ScriptObjectBase* function, ScriptObjectBase* thisObject,
                                         const ScriptAtom& thisValue, ScriptThread* thread, std::int32_t argc,
                                         bool isConstruct, ScriptObjectBase* constructed) {
  const ScriptFunctionDefinition& definition = *function->functionDefinition();
  FunctionDefinitionReader reader{definition.code, definition.length};
  const std::uint32_t parameterCount = reader.u16();
  std::uint32_t registerCount = 4;
  std::uint32_t flags = 0;
  if (definition.isFunction2) {
    registerCount = reader.u8();
    flags = reader.u16();
  }
  struct Parameter {
    // Register 0 means that the parameter has no register and becomes a named local instead.
    std::uint32_t reg;
    const char* name;
  };
  std::vector<Parameter> parameters;
  // Testing failed on each round keeps a huge count in a short definition from growing the list:
  // the loop ends at the first read that runs out.
  for (std::uint32_t i = 0; i < parameterCount && !reader.failed; ++i) {
    const std::uint32_t reg = definition.isFunction2 ? reader.u8() : 0;
    parameters.push_back({reg, reader.string()});
  }
  const std::uint32_t bodyLength = reader.u16();
  // Since at never exceeds length, the subtraction cannot wrap. With 20 bytes and at 15, a body of
  // 5 is accepted and one of 6 marks the content corrupt. The arguments are still on the stack
  // here, so they are dropped with argc.
  if (reader.failed || bodyLength > reader.length - reader.at) {
    m_corruptContent = true;
    return callWithoutRunning(argc);
  }

  // The context is deleted below only if the model does not queue it; once queued, it is no longer
  // this function's to free.
  auto* context = new ActionContext(m_gc);
  context->m_function = ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(function) | ScriptAtom::kTagObject);
  context->m_scope = function->functionScope();
  context->m_swfVersion = definition.swfVersion;
  context->m_registerCount = std::int32_t(registerCount);
  context->m_registers = newAtomArray(registerCount);
  context->m_argc = argc;
  context->m_args = newAtomArray(std::uint32_t(argc));
  for (std::int32_t i = 0; i < argc; ++i) context->m_args[i] = stack().pop();
  context->m_constructMarker = isConstruct ? 2 : 1;
  // Below version 6 the timeline comes from the this value, then from the calling thread, then
  // from the defining clip. From version 6 on it is the defining clip, whoever calls.
  if (definition.swfVersion < 6) {
    context->m_thread = m_model != nullptr ? m_model->threadOfValue(*this, thisValue) : thisValue.getThread();
    if (context->m_thread == nullptr) context->m_thread = thread != nullptr ? thread : definition.definingClip;
  } else {
    context->m_thread = definition.definingClip;
  }
  context->m_locals.assignObject(newScriptObject(nullptr));
  pushActionContext(context);

  ScriptObjectBase* locals = context->m_locals.object();
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    // Parameters without an argument become undefined. Surplus arguments get no name or register,
    // but stay in m_args.
    const ScriptAtom value = std::int32_t(i) < argc ? context->m_args[i] : ScriptAtom();
    // With 4 registers, a parameter naming register 3 goes there, while one naming 0 or 4 becomes
    // a local.
    if (parameters[i].reg != 0 && parameters[i].reg < registerCount) {
      context->m_registers[parameters[i].reg] = value;
    } else if (locals != nullptr) {
      ScriptAtom name;
      newStringAtomForVersion(name, parameters[i].name, definition.swfVersion);
      locals->setMember(name, value, 0);
    }
  }

  // Preloads fill registers from 1 upwards in the order this, arguments, super, _root, _parent,
  // _global. Flags 0x141 put this in 1, _root in 2 and _global in 3. They run after the
  // parameters, so a preload overwrites a parameter given the same register.
  std::uint32_t next = 1;
  auto preload = [&](const ScriptAtom& value) {
    if (next < registerCount) context->m_registers[next] = value;
    // Advances even when the register does not exist, so the numbering depends on the flags alone.
    ++next;
  };
  const ScriptAtom thisAtom =
      thisObject != nullptr ? ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(thisObject) | ScriptAtom::kTagObject)
                            : thisValue;
  if (definition.isFunction2) {
    if ((flags & kPreloadThis) && !(flags & kSuppressThis)) preload(thisAtom);
    if ((flags & kPreloadArguments) && !(flags & kSuppressArguments)) {
      ScriptAtom arguments;
      makeArgumentsObject(context, arguments);
      context->m_arguments.assign(arguments);
      preload(arguments);
    }
    if ((flags & kPreloadSuper) && !(flags & kSuppressSuper)) {
      ScriptObjectBase* proto = thisObject != nullptr ? thisObject->getPrototypeObject() : nullptr;
      // An object without a prototype still uses up a register, with undefined in it, so the
      // values that follow keep their places.
      preload(proto != nullptr ? ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(proto) | ScriptAtom::kTagObject)
                               : ScriptAtom());
    }
    for (const char* clipName : {"_root", "_parent", "_global"}) {
      const std::uint32_t bit = clipName[1] == 'r' ? kPreloadRoot : clipName[1] == 'p' ? kPreloadParent : kPreloadGlobal;
      if (!(flags & bit)) continue;
      ScriptAtom value;
      ScriptAtom name = m_names.constant(clipName);
      getVariable(context->m_thread, name, value, nullptr, 0);
      preload(value);
    }
  } else if (locals != nullptr) {
    locals->setMember(m_name.thisName, thisAtom, 0);
  }
  const bool argumentsPreloaded = definition.isFunction2 && (flags & kPreloadArguments);
  // The named arguments local is left out if either flag is set. Otherwise it is an accessor, so
  // the arguments object is built only when script reads it.
  if (!(definition.isFunction2 && (flags & kSuppressArguments)) && !argumentsPreloaded && locals != nullptr) {
    // One getter and one setter serve all calls of this player. They hold no context of their own
    // and find the current one when invoked. The write barrier is needed because the stored
    // objects are collected.
    if (m_argumentsAccessors[0].get().isUndefined() && m_model != nullptr) {
      for (std::int32_t method = 0; method < 2; ++method) {
        ScriptObjectBase* accessor = m_model->createScriptObject(*this, nullptr);
        accessor->setNativeFunction(&PlayerScriptCore::argumentsAccessor, method);
        RCScriptAtom::writeBarrier(nullptr, nullptr, &m_argumentsAccessors[method],
                                   ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(accessor) | ScriptAtom::kTagObject));
      }
    }
    locals->setAccessor(m_name.arguments, m_argumentsAccessors[0].get(), m_argumentsAccessors[1].get(), kSlotDontEnum);
  }

  const std::uint8_t* body = reader.code + reader.at;
  // The body pointer leads into the function's definition and is not copied here.
  const bool queued = m_model != nullptr && m_model->queueActions(*this, context, body, bodyLength);
  if (queued) ++m_queuedActionCalls;
  if (!queued) {
    popActionContext();
    delete context;
  }
  // A construction knows its result already and pushes it, queued or not. A queued plain call
  // pushes nothing here, because its one result has to come from running the body.
  if (isConstruct && constructed != nullptr)
    stack().push(ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(constructed) | ScriptAtom::kTagObject));
  else if (!queued)
    stack().push(ScriptAtom());  // the body cannot run: the call answers undefined
  return 1;
}

// Method 1 is the setter, anything else the getter. The getter builds the object on first read and
// keeps it in the context, so later reads see the same one. Storing undefined or null makes the
// next read build a new one.
void PlayerScriptCore::argumentsAccessor(NativeCallInfo& info) {
  PlayerScriptCore& player = *info.player;
  ActionContext* context = player.m_currentActionContext;
  if (context == nullptr) return;
  if (info.methodIndex == 1) {
    context->m_arguments.assign(info.argc > 0 ? info.argv[0] : ScriptAtom());
  } else if (context->m_arguments.isUndefined() || context->m_arguments.isNull()) {
    ScriptAtom arguments;
    player.makeArgumentsObject(context, arguments);
    context->m_arguments.assign(arguments);
  }
  info.result = context->m_arguments;
}
