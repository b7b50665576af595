// api/display/shader_objects.h: the native halves of the shader classes of
// sprax.display (Shader, ShaderData, ShaderInput, ShaderParameter,
// ShaderJob) and their class objects. This platform's shader service has
// no programs: a Shader only keeps its ShaderData and its precision, a
// ShaderData only checks that it was given byte code, and the input,
// parameter and job objects only keep what scripts store in them. Nothing
// here runs a shader; the fills and blends that would need a program are
// refused by their own natives.
#pragma once

#include <cstdint>

#include "api/events/event_dispatcher_class.h"
#include "api/events/event_dispatcher_object.h"
#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"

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
  // TypeError 2007 ("byteCode") for null; the byte code is not read.
  void _setByteCode(ByteArrayObject* code);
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

class ShaderInputObject : public PlayerScriptObject {
 public:
  ShaderInputObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
  ~ShaderInputObject() override;

  Atom get_input() { return m_input; }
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

class ShaderJobObject : public EventDispatcherObject {
 public:
  ShaderJobObject(VTable* ivtable, ScriptObject* prototype) : EventDispatcherObject(ivtable, prototype) {}
  ~ShaderJobObject() override;

  // Without shader programs a job has nothing to run: start and cancel do
  // nothing and the progress stays 0.
  void start(bool) {}
  void cancel() {}
  double get_progress() { return 0; }
  ShaderObject* get_shader() { return m_shader; }
  void set_shader(ShaderObject* shader) { m_shader = shader; }
  Atom get_target() { return m_target; }
  void set_target(Atom target);
  std::int32_t get_width() { return m_width; }
  void set_width(std::int32_t value) { m_width = value; }
  std::int32_t get_height() { return m_height; }
  void set_height(std::int32_t value) { m_height = value; }

 private:
  Vxgc::WriteBarrierRC<ShaderObject> m_shader;
  Atom m_target = atom::kNullObject;
  std::int32_t m_width = 0;
  std::int32_t m_height = 0;
};

class ShaderJobClass final : public EventDispatcherClass {
 public:
  explicit ShaderJobClass(VTable* cvtable) : EventDispatcherClass(cvtable) {}
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override {
    return new (allocScriptObject(ivtable, sizeof(ShaderJobObject))) ShaderJobObject(ivtable, prototype);
  }
};

}  // namespace zemplar
