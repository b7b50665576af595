// api/display/shader_objects.cpp: the shader natives and the shader
// service of a platform without shader programs.
#include "api/display/shader_objects.h"

#include "gc/gc.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/string.h"

namespace zemplar {

void ShaderDataObject::_setByteCode(ByteArrayObject* code) { playerToplevel()->checkNull(code, "byteCode"); }

String* ShaderObject::get_precisionHint() {
  return playerCore()->internConstantString(m_precision == kPrecisionFast ? "fast" : "full");
}

void ShaderObject::set_precisionHint(String* precision) {
  if (precision != nullptr && precision->equalsLatin1("full")) {
    m_precision = kPrecisionFull;
  } else if (precision != nullptr && precision->equalsLatin1("fast")) {
    m_precision = kPrecisionFast;
  } else {
    PlayerToplevel* toplevel = playerToplevel();
    playerCore()->throwPlayerError(toplevel->argumentErrorClass(), 2004);
  }
}

void* findShaderProgram(ShaderDataObject*, std::uint8_t) { return nullptr; }

ShaderInputObject::~ShaderInputObject() { DudCore::clearAtomField(&m_input); }

void ShaderInputObject::set_input(Atom value) { DudCore::atomWriteBarrier(Vxgc::GC::getGC(this), this, &m_input, value); }

ShaderParameterObject::~ShaderParameterObject() { m_value = nullptr; }

ArrayObject* ShaderParameterObject::get_value() { return static_cast<ArrayObject*>(m_value.get()); }

void ShaderParameterObject::set_value(ArrayObject* value) { m_value = value; }

ShaderJobObject::~ShaderJobObject() {
  m_shader = nullptr;
  DudCore::clearAtomField(&m_target);
}

void ShaderJobObject::set_target(Atom target) {
  DudCore::atomWriteBarrier(Vxgc::GC::getGC(this), this, &m_target, target);
}

}  // namespace zemplar
