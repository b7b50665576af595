// api/desktop/native_drag_compiled.cpp: the compiled half of
// NativeDragOptions. This phone drags nothing natively; the options are a
// plain record of three switches.
#include <string>

#include "api/display/display_compiled_support.h"
#include "player/player_compiled.h"
#include "vm/builtins/compiled_support.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

// "[NativeDragOptions allowCopy=true,allowMove=true,allowLink=true]", each
// switch read through its public property.
zemplar::String* sprax_desktop_NativeDragOptions::toString(zemplar::MethodEnv* env, zemplar::ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  zemplar::display_compiled::checkReceiver(env, self);
  std::string text = "[NativeDragOptions";
  const char* separator = " ";
  for (const char* name : {"allowCopy", "allowMove", "allowLink"}) {
    const bool on = env->core()->toBoolean(zemplar::compiled::getPublic(env, self->toAtom(), name));
    text += separator;
    text += name;
    text += on ? "=true" : "=false";
    separator = ",";
  }
  text += "]";
  return env->core()->newStringLatin1(text.c_str());
}

}  // namespace aot::player
