// api/display/older_movie_object.h: zemplar::Dud1MovieObject, the native half
// of sprax.display.DUD1Movie (a loaded movie of the older script model in
// the display list), and its class object. This platform has no channel to
// the older model's movies: no interop is available, and the call natives
// do nothing. (The core's list of these objects is not joined: nothing
// walks it, and a list whose members die in one sweep needs the
// collection-time walk that marks them before they unlink.)
#pragma once

#include <cstdint>

#include "api/display/display_class_objects.h"
#include "api/display/display_object.h"
#include "player/player_slots.h"

namespace zemplar {

class ByteArrayObject;
class FunctionObject;

class Dud1MovieObject : public DisplayObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 387;

  Dud1MovieObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext)
      : DisplayObject(ivtable, prototype, securityContext) {}

  // ---- natives ----
  bool get__interopAvailable() { return false; }
  void _callAS2(String*, ByteArrayObject*) {}
  void _setCallAS3(FunctionObject*) {}

  aot::player::sprax_display_DUD1Movie_InstanceSlots m_slots;
};

class Dud1MovieClass final : public DisplayObjectClassBase {
 public:
  explicit Dud1MovieClass(VTable* cvtable) : DisplayObjectClassBase(cvtable) {}
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
