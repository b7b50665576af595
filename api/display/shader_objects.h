// api/display/shader_objects.h: the native halves of the shader classes of
// sprax.display (Shader, ShaderData, ShaderInput, ShaderParameter,
// ShaderJob) and their class objects. This platform translates no shader
// byte code: a Shader keeps its ShaderData and its precision, a ShaderData
// only checks that it was given byte code (tests attach checked programs to
// it), and the input and parameter objects keep what scripts store in them.
// A ShaderJob runs its shader's program on the job manager's workers
// (api/shaders/shader_job.cpp, shader_job_manager.h); without a program it does not
// start. The fills and blends that would need a program are refused by
// their own natives.
#pragma once

#include <cstdint>

#include <atomic>

#include "api/events/event_dispatcher_class.h"
#include "api/events/event_dispatcher_object.h"
#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"

class ShaderProgram;

namespace zemplar {

class ArrayObject;
class ByteArrayObject;

// The class object of a native instance type made from script with no
// arguments of its own.
template <typename Instance>
class PlainInstanceClass : public PlayerClassClosure {
 public:
  explicit PlainInstanceClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override {
    return new (allocScriptObject(ivtable, sizeof(Instance))) Instance(ivtable, prototype);
  }
};

class ShaderDataObject : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 222;

  ShaderDataObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
  ~ShaderDataObject() override;
  // TypeError 2007 ("byteCode") for null; the byte code is not read.
  void _setByteCode(ByteArrayObject* code);

  // Tests stand in for the missing translator: the program (counted) that
  // compileShaderProgram gives for this data.
  void attachProgramForTesting(ShaderProgram* program);
  [[nodiscard]] ShaderProgram* attachedProgram() const { return m_program; }

 private:
  ShaderProgram* m_program = nullptr;
};
class ShaderDataClass final : public PlainInstanceClass<ShaderDataObject> {
 public:
  using PlainInstanceClass::PlainInstanceClass;
};

class ShaderObject : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 218;
  // The precision byte.
  static constexpr std::uint8_t kPrecisionFull = 0;
  static constexpr std::uint8_t kPrecisionFast = 1;

  ShaderObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
  ~ShaderObject() override { m_data = nullptr; }

  ShaderDataObject* get_data() { return m_data; }
  void set_data(ShaderDataObject* data) { m_data = data; }
  // "full" or "fast".
  String* get_precisionHint();
  // ArgumentError 2004 for anything but "full" and "fast" (null included).
  void set_precisionHint(String* precision);
  [[nodiscard]] std::uint8_t precision() const { return m_precision; }

 private:
  Vxgc::WriteBarrierRC<ShaderDataObject> m_data;
  std::uint8_t m_precision = kPrecisionFull;
};
class ShaderClass final : public PlainInstanceClass<ShaderObject> {
 public:
  using PlainInstanceClass::PlainInstanceClass;
};

// The shader service's program for the shader's data and precision: none
// on this platform, for every shader.
[[nodiscard]] void* findShaderProgram(ShaderDataObject* data, std::uint8_t precision);
// The program of a shader's data for a job or a filter (forJob 1) or a fill
// or blend (0), without a reference for the caller: none on this platform,
// which translates no byte code, unless a test attached one (for jobs and
// filters only). The precision is only passed on.
[[nodiscard]] ShaderProgram* compileShaderProgram(ShaderDataObject* data, std::int32_t forJob, std::uint8_t precision);

class ShaderInputObject : public PlayerScriptObject {
 public:
  ShaderInputObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
  ~ShaderInputObject() override;

  Atom get_input() { return m_input; }
  // A BitmapData, ByteArray or Vector.<Number>; ArgumentError 2004 for
  // anything else, null included.
  void set_input(Atom value);
  std::int32_t get_width() { return m_width; }
  void set_width(std::int32_t value) { m_width = value; }
  std::int32_t get_height() { return m_height; }
  void set_height(std::int32_t value) { m_height = value; }
  // No program describes the input: no channels, index 0.
  std::int32_t get_channels() { return 0; }
  std::int32_t get_index() { return 0; }

 private:
  Atom m_input = atom::kNullObject;
  std::int32_t m_width = 0;
  std::int32_t m_height = 0;
};
class ShaderInputClass final : public PlainInstanceClass<ShaderInputObject> {
 public:
  using PlainInstanceClass::PlainInstanceClass;
};

class ShaderParameterObject : public PlayerScriptObject {
 public:
  ShaderParameterObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
  ~ShaderParameterObject() override;

  ArrayObject* get_value();
  void set_value(ArrayObject* value);
  // No program describes the parameter: no type, index 0.
  String* get_type() { return nullptr; }
  std::int32_t get_index() { return 0; }

 private:
  Vxgc::WriteBarrierRC<ScriptObject> m_value;
};
class ShaderParameterClass final : public PlainInstanceClass<ShaderParameterObject> {
 public:
  using PlainInstanceClass::PlainInstanceClass;
};

class ShaderJobManager;

class ShaderJobObject : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kBitmapDataClass = 249;
  static constexpr std::uint32_t kByteArrayClass = 304;
  // Sides a machine's descriptors can hold.
  static constexpr std::int32_t kMaxSide = 32767;

  ShaderJobObject(VTable* ivtable, ScriptObject* prototype) : EventDispatcherObject(ivtable, prototype) {}
  ~ShaderJobObject() override;

  // Checks the job and queues it with the player's manager; with
  // waitForCompletion every queued job completes before it returns, without
  // events. Errors: 2172 started before, 2007 no shader or target, 2171 no
  // byte code, 2004 a target of another kind, sizes below 1 (or above
  // kMaxSide) or no program, 1000 no memory for the result.
  void start(bool waitForCompletion);
  // Rows not yet begun are skipped and the result is discarded.
  void cancel() { m_cancelled.store(1, std::memory_order_relaxed); }
  // Rows done / height (NaN before the first start: 0 / 0).
  double get_progress();
  ShaderObject* get_shader() { return m_shader; }
  void set_shader(ShaderObject* shader) { m_shader = shader; }
  Atom get_target() { return m_target; }
  void set_target(Atom target);
  std::int32_t get_width() { return m_width; }
  void set_width(std::int32_t value) { m_width = value; }
  std::int32_t get_height() { return m_height; }
  void set_height(std::int32_t value) { m_height = value; }
  // One bit for each worker that has done its band.
  [[nodiscard]] std::uint32_t doneMask() const { return m_doneMask.load(std::memory_order_acquire); }

 private:
  friend class ShaderJobManager;

  // The rows of the result (16-byte aligned), from an allocation of its own.
  void freeOutput();
  // Copies the result into the target and, with dispatch, sends "complete";
  // runs on the main thread once every worker has done its band.
  void complete(bool dispatch);

  Vxgc::WriteBarrierRC<ShaderObject> m_shader;
  Atom m_target = atom::kNullObject;
  ShaderProgram* m_program = nullptr;  // counted
  Vxgc::WriteBarrierRC<ShaderJobObject> m_next;  // the manager's queue
  Vxgc::WriteBarrierRC<ScriptObject> m_byteArrayTarget;
  Vxgc::WriteBarrierRC<ScriptObject> m_bitmapDataTarget;
  Vxgc::WriteBarrierRC<ScriptObject> m_vectorTarget;
  std::atomic<std::uint8_t> m_cancelled{0};
  bool m_started = false;
  std::int32_t m_width = 0;
  std::int32_t m_height = 0;
  std::int32_t m_rowBytes = 0;
  std::int32_t m_channels = 0;  // float components a pixel (not for BitmapData)
  std::uint8_t* m_output = nullptr;
  void* m_outputBlock = nullptr;
  std::atomic<std::uint32_t> m_doneMask{0};
  std::atomic<std::uint32_t> m_progressRows{0};
};

class ShaderJobClass final : public EventDispatcherClass {
 public:
  explicit ShaderJobClass(VTable* cvtable) : EventDispatcherClass(cvtable) {}
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override {
    return new (allocScriptObject(ivtable, sizeof(ShaderJobObject))) ShaderJobObject(ivtable, prototype);
  }
};

}  // namespace zemplar
