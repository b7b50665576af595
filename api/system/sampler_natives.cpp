// api/system/sampler_natives.cpp: the sampler and trace natives, the sample
// objects made from the sampler's records, and the two iterators that
// getSamples and getMemberNames hand out.
#include "api/system/sampler_natives.h"

#include <vector>

#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "vm/core/array_object.h"
#include "vm/core/debugger.h"
#include "vm/core/dud_core.h"
#include "vm/core/function_object.h"
#include "vm/core/method_env.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/sampler.h"
#include "vm/core/scope_chain.h"
#include "vm/core/scriptable_object.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits.h"
#include "vm/core/traits_bindings.h"
#include "vm/core/vtable.h"
#include "vm/e4x/qname_object.h"

namespace zemplar {

namespace {

// Opens the core's sampler to script: it switches sampling, turns buffered records into sample
// objects, and answers questions about sizes, bindings and scopes. Functions that change sampling,
// or hand out samples or member names, need both a sampler and the kLocalTrusted sandbox.
// getSamples returns an iterator whose nextValue reads one record and builds its object through
// sampleObjectOf and stackOf. Making those objects can run script that clears or frees the buffer,
// so live() is asked again after such steps and before record data is used.
PlayerToplevel* samplerToplevelOf(ScriptObject* global) { return static_cast<PlayerToplevel*>(global->toplevel()); }

// A script object with a type of its own, without name, base or slots: the
// iterators below answer only the enumeration operations.
template <typename T, typename... Args>
T* newSamplerIterator(PlayerToplevel* toplevel, Args&&... args) {
  DudCore* core = toplevel->core();
  Traits* traits = Traits::createTraits(core, nullptr, nullptr, sizeof(T), sizeof(T), 0, TraitsPosType::Instance);
  traits->resolveSignatures(toplevel);
  VTable* vtable = core->createVTable(traits, nullptr, toplevel);
  // The block is requested as scanned memory because the iterators hold plain pointers, such as
  // SlotIterator's m_traits, that the collector has to find.
  return new (core->getGC(), Vxgc::kAllocZeroed | Vxgc::kAllocScanned) T(vtable, std::forward<Args>(args)...);
}

// The class of a new object's record: its class when the object is still
// there (its prototype's constructor), Class for a class, Function for a
// function, else Object.
ClassClosure* classOfSample(PlayerToplevel* toplevel, ScriptObject* object) {
  if (object == nullptr) return toplevel->objectClass();
  // Classes and functions are recognised by their C++ type first; only other objects depend on the
  // constructor property of their prototype.
  if (dynamic_cast<ClassClosure*>(object) != nullptr) return toplevel->classClass();
  if (dynamic_cast<FunctionObject*>(object) != nullptr) return toplevel->functionClass();
  ScriptObject* prototype = object->getDelegate();
  if (prototype != nullptr) {
    const Atom constructor = toplevel->getPublicProperty(prototype->toAtom(), toplevel->core()->internConstantString("constructor"));
    // The property can hold any value, so it counts only when it really is a class; otherwise the
    // answer falls back to Object.
    if (atom::isNonNull(constructor, AtomKind::Object)) {
      if (auto* cls = dynamic_cast<ClassClosure*>(atom::pointer<ScriptObject>(constructor))) return cls;
    }
  }
  return toplevel->objectClass();
}

void storeSampleString(ScriptObject* owner, String** field, String* value) {
  static_cast<void>(owner);
  // The barrier counts the reference that the field takes; the destructor of StackFrameObject
  // gives it back with releaseRCField.
  Vxgc::GC::writeBarrierRC(field, value);
}

// The Array of StackFrames of a record's stack (null for an empty stack) in
// *out; false when the sampler's records went meanwhile. The entries lie in
// the sampler's buffer, and the objects made here are sampled themselves: a
// callback run by their records may stop sampling (freeing the buffer) or
// clear it, so the entries are copied first and the records checked after.
template <typename Live>
bool stackOf(PlayerToplevel* toplevel, const Sampler::Sample& sample, const Live& live, ArrayObject** out) {
  *out = nullptr;
  const std::uint32_t depth = sample.stack.depth;
  // An empty stack is a success with *out left null, so the sample's stack property is null and
  // not an empty Array.
  if (depth == 0 || sample.stack.entries == nullptr) return true;
  const std::vector<Sampler::StackEntry> entries(sample.stack.entries, sample.stack.entries + depth);
  ClassClosure* frameClass = toplevel->playerClass(StackFrameObject::kPlayerClassId);
  ArrayObject* frames = toplevel->newArray(depth);
  for (const Sampler::StackEntry& entry : entries) {
    auto* frame = static_cast<StackFrameObject*>(frameClass->newInstance());
    // The copied entries still point to strings and methods outside the copy, so these are used
    // only after the check that follows each new instance.
    if (!live()) return false;
    frame->m_slots.line = std::uint32_t(entry.line);
    // A method word of 1 is a marker and not a pointer: the next word is then a number for
    // scriptID, and name and file are left alone. Treating the marker as a MethodInfo would read
    // from address 1.
    if (entry.method == 1) {
      frame->m_slots.scriptID = double(entry.nameOrWord1);
    } else {
      String* name = reinterpret_cast<String*>(entry.nameOrWord1);
      // A recorded name wins over the method's own. With neither a name nor a method the field is
      // null, which toString prints as "null".
      if (name == nullptr && entry.method != 0) name = reinterpret_cast<MethodInfo*>(entry.method)->getMethodName();
      storeSampleString(frame, &frame->m_slots.name, name);
      storeSampleString(frame, &frame->m_slots.file, reinterpret_cast<String*>(entry.fileOrWord2));
      frame->m_slots.scriptID = 0;
    }
    const Atom value = frame->toAtom();
    frames->push(&value, 1);
  }
  // Catches records lost after the last check in the loop; *out is still null then, so no caller
  // sees a partly valid stack.
  if (!live()) return false;
  *out = frames;
  return true;
}

// The sample object of a record, or null for a kind that has none or when
// the sampler's records went while it was being made (live() turned false).
template <typename Live>
ScriptObject* sampleObjectOf(PlayerToplevel* toplevel, const Sampler::Sample& sample, const Live& live) {
  switch (sample.kind) {
    case Sampler::Kind::kStack: {
      auto* s = static_cast<SampleObject*>(toplevel->playerClass(SampleObject::kPlayerClassId)->newInstance());
      ArrayObject* stack = nullptr;
      // live() has to come first: newInstance may have run script, and stackOf starts by reading
      // entries inside the sampler's buffer.
      if (!live() || !stackOf(toplevel, sample, live, &stack)) return nullptr;
      s->m_slots.time = double(sample.time);
      Vxgc::GC::writeBarrierRC(&s->m_slots.stack, stack);
      return s;
    }
    case Sampler::Kind::kNewObject:
    case Sampler::Kind::kAllocation: {
      auto* s = static_cast<NewObjectSampleObject*>(
          toplevel->playerClass(NewObjectSampleObject::kPlayerClassId)->newInstance());
      // The record's object is kept only while the record is in the buffer.
      ArrayObject* stack = nullptr;
      if (!live() || !stackOf(toplevel, sample, live, &stack)) return nullptr;
      // The qualification is needed because the derived class has an m_slots of its own, which
      // hides the one with time and stack.
      s->SampleObject::m_slots.time = double(sample.time);
      Vxgc::GC::writeBarrierRC(&s->SampleObject::m_slots.stack, stack);
      s->m_slots.id = double(sample.id);
      s->setRecordedSize(sample.size);
      // A plain allocation record has no script object, so its sample keeps only id, size, time
      // and stack, and its object property reads as undefined.
      if (sample.kind == Sampler::Kind::kNewObject) {
        auto* object = static_cast<ScriptObject*>(sample.object);
        s->setSampledObject(object);
        Vxgc::GC::writeBarrierRC(&s->m_slots.type, classOfSample(toplevel, object));
      }
      return s;
    }
    // Only numbers already copied into the record are used here, so no check is needed before
    // filling the object; nextValue still makes one before handing it out.
    case Sampler::Kind::kDeallocation: {
      auto* s = static_cast<DeleteObjectSampleObject*>(
          toplevel->playerClass(DeleteObjectSampleObject::kPlayerClassId)->newInstance());
      s->SampleObject::m_slots.time = double(sample.time);
      s->m_slots.id = double(sample.id);
      s->m_slots.size = double(sample.deallocatedSize);
      return s;
    }
  }
  return nullptr;
}

// Walks the sampler's records of one generation; a stop or a clear (a new
// generation) ends it.
class SampleIterator final : public ScriptObject {
 public:
  SampleIterator(VTable* vtable, Sampler* sampler, PlayerToplevel* toplevel)
      : ScriptObject(vtable, nullptr), m_sampler(sampler), m_toplevel(toplevel) {
    // The generation is noted together with the cursor, since the cursor points into the buffer
    // only while that generation lasts.
    m_generation = sampler->generation();
    m_cursor = sampler->getSamples(&m_remaining);
  }

  std::int32_t nextNameIndex(std::int32_t index) override {
    if (!live()) {
      m_remaining = 0;
      return 0;
    }
    // The index is just a running number, as the position lies in m_cursor and m_remaining. With
    // two records the answers are 1, 2 and then 0, provided that nextValue is called in between.
    return m_remaining > 0 ? index + 1 : 0;
  }
  Atom nextName(std::int32_t) override {
    // The records have no names, so asking for one ends the walk.
    m_remaining = 0;
    return atom::kUndefined;
  }
  Atom nextValue(std::int32_t) override {
    // The index is ignored: each successful call uses up a record, so asking twice with the same
    // index does not give the same sample twice.
    if (!live() || m_remaining == 0) return atom::kUndefined;
    Sampler::Sample sample{};
    m_sampler->readSample(m_cursor, sample);
    // Counted off before the object is made, so script that runs meanwhile and reaches this
    // iterator finds the right number left.
    --m_remaining;
    ScriptObject* made = sampleObjectOf(m_toplevel, sample, [this] { return live(); });
    // The sampler's buffer went while the sample was being made.
    if (made == nullptr || !live()) {
      m_remaining = 0;
      return atom::kUndefined;
    }
    return made->toAtom();
  }

 private:
  // The sampler still has the records this iterator started on.
  [[nodiscard]] bool live() const {
    // The pointers are compared first because the generation is read through m_sampler, which must
    // still be the core's sampler for that. The generation then tells a cleared buffer from the
    // one the walk began with.
    return m_toplevel->core()->sampler() == m_sampler && m_sampler->generation() == m_generation;
  }

  Sampler* m_sampler;
  PlayerToplevel* m_toplevel;
  std::uint64_t m_generation = 0;
  std::uint64_t m_remaining = 0;
  const std::uint8_t* m_cursor = nullptr;
};

// Walks the bindings of a type and then of each of its bases; each value is
// a QName of the binding's namespace and name.
class SlotIterator final : public ScriptObject {
 public:
  SlotIterator(VTable* vtable, Traits* traits, PlayerToplevel* toplevel)
      : ScriptObject(vtable, nullptr), m_traits(traits), m_toplevel(toplevel) {}

  std::int32_t nextNameIndex(std::int32_t index) override {
    // Index 0 means the start of a table, so it is reset on each move to a base type. The walk
    // changes m_traits, which means that an index belongs to the type current when it was
    // returned.
    while (m_traits != nullptr) {
      TraitsBindings* bindings = m_traits->getTraitsBindings();
      const std::uint32_t next = bindings != nullptr ? bindings->table().next(std::uint32_t(index)) : 0;
      if (next != 0) return std::int32_t(next);
      m_traits = m_traits->base();
      index = 0;
    }
    return 0;
  }
  Atom nextName(std::int32_t) override {
    m_traits = nullptr;
    return atom::kUndefined;
  }
  Atom nextValue(std::int32_t index) override {
    if (m_traits == nullptr || index <= 0) return atom::kUndefined;
    TraitsBindings* bindings = m_traits->getTraitsBindings();
    if (bindings == nullptr) return atom::kUndefined;
    // Table indexes start at 1 so that 0 can mean the end; entryAt counts from 0.
    const auto& entry = bindings->table().entryAt(std::uint32_t(index - 1));
    auto* qnames = static_cast<QNameClass*>(m_toplevel->qnameClass());
    return qnames->newQName(Multiname(entry.ns, entry.name))->toAtom();
  }

 private:
  Traits* m_traits;
  PlayerToplevel* m_toplevel;
};

}  // namespace

// ---- sample classes ----

StackFrameObject::~StackFrameObject() {
  Vxgc::GC::releaseRCField(&m_slots.name);
  Vxgc::GC::releaseRCField(&m_slots.file);
}

ScriptObject* StackFrameClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(StackFrameObject))) StackFrameObject(ivtable, prototype);
}

SampleObject::~SampleObject() { Vxgc::GC::releaseRCField(&m_slots.stack); }

ScriptObject* SampleClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(SampleObject))) SampleObject(ivtable, prototype);
}

NewObjectSampleObject::~NewObjectSampleObject() {
  Vxgc::GC::releaseRCField(&m_slots.type);
  m_object = nullptr;
}

Atom NewObjectSampleObject::get_object() {
  ScriptObject* object = m_object;
  return object != nullptr ? object->toAtom() : atom::kUndefined;
}

double NewObjectSampleObject::get_size() {
  // A recorded size wins. Only when it is 0 is the object measured, as it is now and not as it was
  // when sampled.
  if (m_size != 0) return double(m_size);
  ScriptObject* object = m_object;
  return SamplerFunctions::sizeOf(object != nullptr ? object->toAtom() : atom::kUndefined);
}

ScriptObject* NewObjectSampleClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(NewObjectSampleObject))) NewObjectSampleObject(ivtable, prototype);
}

ScriptObject* DeleteObjectSampleClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(DeleteObjectSampleObject)))
      DeleteObjectSampleObject(ivtable, prototype);
}

// ---- Trace ----

Atom TraceClass::setLevel(std::int32_t level, std::int32_t target) {
  if (Debugger* debugger = core()->debugger()) {
    // Targets up to 1, including 0 and negative numbers, mean the trace file; anything larger
    // means the listener. getLevel splits them the same way, so a level is read back under the
    // target it was set with.
    if (target <= 1) {
      debugger->setFileTraceLevel(level);
    } else {
      debugger->setListenerTraceLevel(level);
    }
  }
  return atom::kUndefined;
}

std::int32_t TraceClass::getLevel(std::int32_t target) {
  Debugger* debugger = core()->debugger();
  if (debugger == nullptr) return 0;
  return target <= 1 ? debugger->fileTraceLevel() : debugger->listenerTraceLevel();
}

Atom TraceClass::setListener(FunctionObject* listener) {
  // The parameter's type has already turned away anything but a Function.
  if (Debugger* debugger = core()->debugger()) debugger->setTraceListener(listener);
  return atom::kUndefined;
}

FunctionObject* TraceClass::getListener() {
  Debugger* debugger = core()->debugger();
  // The cast relies on setListener having stored a FunctionObject.
  return debugger != nullptr ? static_cast<FunctionObject*>(debugger->traceListener()) : nullptr;
}

// ---- package functions ----

Sampler* SamplerFunctions::samplerOf(ScriptObject* global) { return global->core()->sampler(); }

bool SamplerFunctions::trusted(ScriptObject* global) {
  ScriptSecurityContext* context = samplerToplevelOf(global)->getCurrentSecurityContext();
  // Without a current security context the answer is false, so the functions that ask here stay
  // closed.
  return context != nullptr && context->sandboxType() == ScriptSecurityContext::kLocalTrusted;
}

double SamplerFunctions::sizeOf(Atom value) {
  switch (atom::kind(value)) {
    case AtomKind::Object:
    case AtomKind::String:
    case AtomKind::Namespace:
      // A null of these kinds has no object to ask for bytesUsed, so it counts 4 like the kinds
      // handled by the default.
      if (atom::isNull(value)) return 4;
      return double(atom::pointer<ZemplarScriptableObject>(value)->bytesUsed());
    case AtomKind::Double:
      return 8;
    default:
      return 4;
  }
}

// Like the switches that follow, this returns silently when there is no sampler or the sandbox
// does not allow it; script gets no error to tell the two apart.
void SamplerFunctions::clearSamples(ScriptObject* global) {
  if (Sampler* sampler = samplerOf(global); sampler != nullptr && trusted(global)) sampler->clearSamples();
}

void SamplerFunctions::startSampling(ScriptObject* global) {
  if (Sampler* sampler = samplerOf(global); sampler != nullptr && trusted(global)) sampler->startSampling();
}

void SamplerFunctions::stopSampling(ScriptObject* global) {
  if (Sampler* sampler = samplerOf(global); sampler != nullptr && trusted(global)) sampler->stopSampling();
}

void SamplerFunctions::pauseSampling(ScriptObject* global) {
  if (Sampler* sampler = samplerOf(global); sampler != nullptr && trusted(global)) sampler->pauseSampling();
}

void SamplerFunctions::sampleInternalAllocs(ScriptObject* global, bool on) {
  if (Sampler* sampler = samplerOf(global); sampler != nullptr && trusted(global)) sampler->setRecordAllAllocations(on);
}

void SamplerFunctions::_setSamplerCallback(ScriptObject* global, FunctionObject* callback) {
  if (Sampler* sampler = samplerOf(global); sampler != nullptr && trusted(global)) sampler->setCallback(callback);
}

double SamplerFunctions::getSize(ScriptObject* global, Atom value) {
  return samplerOf(global) != nullptr ? sizeOf(value) : 0;
}

double SamplerFunctions::getSampleCount(ScriptObject* global) {
  Sampler* sampler = samplerOf(global);
  // -1 tells a missing sampler from one that has recorded nothing yet, which gives 0.
  return sampler != nullptr ? double(sampler->sampleCount()) : -1;
}

Atom SamplerFunctions::getSamples(ScriptObject* global) {
  Sampler* sampler = samplerOf(global);
  // Script gets undefined and not an empty iterator when there is nothing to walk, so callers have
  // to expect both.
  if (sampler == nullptr || !sampler->isEnabled() || sampler->sampleCount() == 0 || !trusted(global)) {
    return atom::kUndefined;
  }
  PlayerToplevel* toplevel = samplerToplevelOf(global);
  // The iterator fixes its number of records when it is made, so samples added during the walk,
  // such as those for the objects it creates, are not visited.
  return newSamplerIterator<SampleIterator>(toplevel, sampler, toplevel)->toAtom();
}

Atom SamplerFunctions::getMemberNames(ScriptObject* global, Atom object, bool instanceNames) {
  if (samplerOf(global) == nullptr || !trusted(global) || !atom::isNonNull(object, AtomKind::Object)) {
    return atom::kUndefined;
  }
  ScriptObject* o = atom::pointer<ScriptObject>(object);
  Traits* traits = o->traits();
  // For a class, instanceNames chooses the type of its instances over that of the class object
  // itself. For other objects the flag changes nothing.
  if (auto* cls = dynamic_cast<ClassClosure*>(o); cls != nullptr && instanceNames && cls->itraits() != nullptr) {
    traits = cls->itraits();
  }
  PlayerToplevel* toplevel = samplerToplevelOf(global);
  return newSamplerIterator<SlotIterator>(toplevel, traits, toplevel)->toAtom();
}

bool SamplerFunctions::isGetterSetter(ScriptObject* global, Atom object, QNameObject* name) {
  // Answered before the arguments are checked, so without a sampler a null name gives false and
  // not an error.
  if (samplerOf(global) == nullptr) return false;
  PlayerToplevel* toplevel = samplerToplevelOf(global);
  if (!atom::isNonNull(object, AtomKind::Object)) toplevel->throwArgumentError(1508, "object");
  if (name == nullptr) toplevel->throwArgumentError(1508, "");
  const Multiname& m = name->getMultiname();
  // The search goes from the object's own type towards its bases, and the first binding found
  // decides, even when a base declares the name differently.
  for (VTable* vtable = toplevel->toVTable(object); vtable != nullptr; vtable = vtable->base()) {
    const Binding b = toplevel->getBinding(vtable->traits(), &m);
    if (binding::kind(b) == binding::kNone) continue;
    return binding::isAccessor(b);
  }
  return false;
}

double SamplerFunctions::_getInvocationCount(ScriptObject* global, Atom object, QNameObject* name,
                                             std::uint32_t type) {
  if (samplerOf(global) == nullptr || !trusted(global)) return -1;
  PlayerToplevel* toplevel = samplerToplevelOf(global);
  // The count of a function's call environment; methods keep no counter of
  // their own here, so a method that exists counts 0.
  auto countOf = [](ScriptObject* function) -> double {
    return function != nullptr && function->getCallMethodEnv() != nullptr ? 0 : -1;
  };
  // Anything but a real object is replaced by the global object, so a name can then be looked up
  // among the global's own functions.
  if (!atom::isNonNull(object, AtomKind::Object)) object = global->toAtom();
  ScriptObject* o = atom::pointer<ScriptObject>(object);
  // Without a name the object itself has to be the function.
  if (name == nullptr) return dynamic_cast<FunctionObject*>(o) != nullptr ? countOf(o) : -1;
  const Multiname& m = name->getMultiname();
  VTable* own = toplevel->toVTable(object);
  for (VTable* vtable = own; vtable != nullptr; vtable = vtable->base()) {
    const Binding b = toplevel->getBinding(vtable->traits(), &m);
    switch (binding::kind(b)) {
      case binding::kNone: {
        // No declared binding at this level, so the object is asked for the property by name. A
        // value that is an object decides the answer at once; otherwise the search moves on to the
        // next base.
        const Atom value = o->getMultinameProperty(&m);
        if (atom::isNonNull(value, AtomKind::Object)) return countOf(atom::pointer<ScriptObject>(value));
        continue;
      }
      case binding::kMethod:
        return 0;
      case binding::kVariable:
      case binding::kConstant: {
        // The slot is read only when the object's own type gave the binding; one first met on a
        // base answers -1.
        if (vtable != own) return -1;
        const Atom value = toplevel->getPropertyWithBinding(object, &m, vtable, b);
        return atom::isNonNull(value, AtomKind::Object) ? countOf(atom::pointer<ScriptObject>(value)) : -1;
      }
      default:
        // An accessor with only a getter gives 0 for type 1 and -1 for type 2; type 0 gives -1 for
        // accessors of either sort.
        if (type == 1) return binding::hasGetter(b) ? 0 : -1;
        if (type == 2) return binding::hasSetter(b) ? 0 : -1;
        return -1;
    }
  }
  return -1;
}

ArrayObject* SamplerFunctions::getLexicalScopes(ScriptObject* global, FunctionObject* function) {
  if (function == nullptr) return nullptr;
  MethodEnv* env = function->getCallMethodEnv();
  ScopeChain* scope = env != nullptr ? env->scope() : nullptr;
  // A function without a call environment or without captured scopes gives null, so callers never
  // get an empty Array.
  if (scope == nullptr || scope->size() == 0) return nullptr;
  ArrayObject* scopes = samplerToplevelOf(global)->newArray(std::uint32_t(scope->size()));
  // Runs from the top of the chain down, so the innermost scope is pushed first: three scopes are
  // taken as 2, 1, 0.
  for (std::int32_t i = scope->size() - 1; i >= 0; --i) {
    const Atom value = scope->getScope(i);
    scopes->push(&value, 1);
  }
  return scopes;
}

Atom SamplerFunctions::getSavedThis(ScriptObject* global, FunctionObject* function) {
  static_cast<void>(global);
  // Only a method closure carries a bound receiver. The cast also gives null for a null function,
  // so both that and a plain function answer undefined.
  auto* closure = dynamic_cast<MethodClosure*>(function);
  return closure != nullptr ? closure->savedReceiver() : atom::kUndefined;
}

}  // namespace zemplar
