// api/display/shader_objects.cpp: the shader natives and the shader
// service of a platform without shader programs.
#include "api/display/shader_objects.h"

#include "gc/gc.h"
#include "render/shaders/shader_program.h"
#include "vm/builtins/vector_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/string.h"

namespace zemplar {

// Storing null gives up the counted reference taken when a program was attached.
ShaderDataObject::~ShaderDataObject() { storeShaderProgram(m_program, nullptr); }

void ShaderDataObject::_setByteCode(ByteArrayObject* code) { playerToplevel()->checkNull(code, "byteCode"); }

void ShaderDataObject::attachProgramForTesting(ShaderProgram* program) { storeShaderProgram(m_program, program); }

String* ShaderObject::get_precisionHint() {
  return playerCore()->internConstantString(m_precision == kPrecisionFast ? "fast" : "full");
}

void ShaderObject::set_precisionHint(String* precision) {
  if (precision != nullptr && precision->equalsLatin1("full")) {
    m_precision = kPrecisionFull;
  } else if (precision != nullptr && precision->equalsLatin1("fast")) {
    m_precision = kPrecisionFast;
  } else {
    // Reached for null and for unknown names; the precision set before stays in force.
    PlayerToplevel* toplevel = playerToplevel();
    playerCore()->throwPlayerError(toplevel->argumentErrorClass(), 2004);
  }
}

void* findShaderProgram(ShaderDataObject*, std::uint8_t) { return nullptr; }

ShaderProgram* compileShaderProgram(ShaderDataObject* data, std::int32_t forJob, std::uint8_t) {
  // A fill or blend (forJob 0) gets null even when a program is attached to the data.
  if (data == nullptr || forJob != 1) return nullptr;
  return data->attachedProgram();
}

// The input is a bare Atom, not a barrier type that releases itself, so it has to be cleared by
// hand.
ShaderInputObject::~ShaderInputObject() { DudCore::clearAtomField(&m_input); }

void ShaderInputObject::set_input(Atom value) {
  PlayerToplevel* toplevel = playerToplevel();
  // The object test must come first: the last test turns the atom into a ScriptObject pointer,
  // which a number or null atom does not hold. The number 5 stops right here.
  const bool accepted = atom::isNonNull(value, AtomKind::Object) &&
                        (toplevel->isPlayerClassInstance(value, ShaderJobObject::kBitmapDataClass) ||
                         toplevel->isPlayerClassInstance(value, ShaderJobObject::kByteArrayClass) ||
                         dynamic_cast<DoubleVectorObject*>(atom::pointer<ScriptObject>(value)) != nullptr);
  if (!accepted) playerCore()->throwPlayerError(toplevel->argumentErrorClass(), 2004);
  // A plain assignment would hide the new reference from the collector. Refused values never get
  // this far, so the former input survives an error.
  DudCore::atomWriteBarrier(Vxgc::GC::getGC(this), this, &m_input, value);
}

ShaderParameterObject::~ShaderParameterObject() { m_value = nullptr; }

// The cast holds because set_value is the only place that stores a value, and it takes an
// ArrayObject; null passes through.
ArrayObject* ShaderParameterObject::get_value() { return static_cast<ArrayObject*>(m_value.get()); }

void ShaderParameterObject::set_value(ArrayObject* value) { m_value = value; }


}  // namespace zemplar
