// api/system/sampler_natives.h: the native halves of sprax.sampler and
// sprax.trace. The package functions read and control the virtual
// machine's sampler (vm/core/sampler.h), which exists only in a core made
// with a debugger; without one each answers a neutral value (a count of -1,
// a size of 0, undefined for the iterators). Reading samples, member names
// and invocation counts and controlling sampling need content the player
// trusts for it (local-trusted). The sample classes hold their members as
// constants the natives fill; a NewObjectSample also keeps the sampled object
// (while its record still named it) and the recorded size. Trace keeps its
// levels and listener in the core's debugger.
#pragma once

#include <cstdint>

#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"
#include "player/player_slots.h"
#include "vm/core/atom.h"

namespace zemplar {

class ArrayObject;
class FunctionObject;
class PlayerToplevel;
class QNameObject;
class Sampler;

class StackFrameObject final : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 143;
  StackFrameObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
  ~StackFrameObject() override;

  alignas(8) aot::player::sprax_sampler_StackFrame_InstanceSlots m_slots{};
};

class StackFrameClass final : public PlayerClassClosure {
 public:
  explicit StackFrameClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class SampleObject : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 144;
  SampleObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
  ~SampleObject() override;

  alignas(8) aot::player::sprax_sampler_Sample_InstanceSlots m_slots{};
};

class SampleClass final : public PlayerClassClosure {
 public:
  explicit SampleClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class NewObjectSampleObject final : public SampleObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 145;
  NewObjectSampleObject(VTable* ivtable, ScriptObject* prototype) : SampleObject(ivtable, prototype) {}
  ~NewObjectSampleObject() override;

  // ---- natives ----
  // The sampled object, or undefined when the sample holds none.
  Atom get_object();
  // The recorded size, else the size of the object as getSize gives it.
  double get_size();

  void setSampledObject(ScriptObject* object) { m_object = object; }
  void setRecordedSize(std::uint64_t size) { m_size = size; }

  alignas(8) aot::player::sprax_sampler_NewObjectSample_InstanceSlots m_slots{};

 private:
  Vxgc::WriteBarrierRC<ScriptObject> m_object;
  std::uint64_t m_size = 0;
};

class NewObjectSampleClass final : public PlayerClassClosure {
 public:
  explicit NewObjectSampleClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class DeleteObjectSampleObject final : public SampleObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 146;
  DeleteObjectSampleObject(VTable* ivtable, ScriptObject* prototype) : SampleObject(ivtable, prototype) {}

  alignas(8) aot::player::sprax_sampler_DeleteObjectSample_InstanceSlots m_slots{};
};

class DeleteObjectSampleClass final : public PlayerClassClosure {
 public:
  explicit DeleteObjectSampleClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class TraceClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 147;
  explicit TraceClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }

  // ---- natives ----
  // Target 1 or less: the file level; any other: the listener level.
  Atom setLevel(std::int32_t level, std::int32_t target);
  std::int32_t getLevel(std::int32_t target);
  // Null clears the listener.
  Atom setListener(FunctionObject* listener);
  FunctionObject* getListener();

  aot::player::sprax_trace_Trace_ClassSlots m_slots{};
};

// The package functions of sprax.sampler; each gets the global object of
// the calling script first.
struct SamplerFunctions {
  static void clearSamples(ScriptObject* global);
  static void startSampling(ScriptObject* global);
  static void stopSampling(ScriptObject* global);
  static void pauseSampling(ScriptObject* global);
  static void sampleInternalAllocs(ScriptObject* global, bool on);
  static void _setSamplerCallback(ScriptObject* global, FunctionObject* callback);
  static double getSize(ScriptObject* global, Atom value);
  static Atom getMemberNames(ScriptObject* global, Atom object, bool instanceNames);
  static Atom getSamples(ScriptObject* global);
  static double getSampleCount(ScriptObject* global);
  static double _getInvocationCount(ScriptObject* global, Atom object, QNameObject* name, std::uint32_t type);
  static bool isGetterSetter(ScriptObject* global, Atom object, QNameObject* name);
  static ArrayObject* getLexicalScopes(ScriptObject* global, FunctionObject* function);
  static Atom getSavedThis(ScriptObject* global, FunctionObject* function);

  // The core's sampler, or null.
  [[nodiscard]] static Sampler* samplerOf(ScriptObject* global);
  // The calling code may read and control the sampler: the player's
  // toplevel trusts local-trusted content only.
  [[nodiscard]] static bool trusted(ScriptObject* global);
  // The size of a value in bytes: an object's, string's or namespace's own
  // size, 8 for a double, 4 for anything else.
  [[nodiscard]] static double sizeOf(Atom value);
};

}  // namespace zemplar
