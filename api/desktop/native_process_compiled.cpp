// api/desktop/native_process_compiled.cpp: the compiled halves of
// NativeProcess and NativeProcessStartupInfo. This platform starts no
// processes: start throws Error 3219 without looking at its argument, the
// rest answers fixed values and the startup record keeps nothing.
#include "api/display/display_compiled_support.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/core/method_env.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using namespace zemplar::display_compiled;

// ---- NativeProcess ----

void sprax_desktop_NativeProcess::start(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self, zemplar::ScriptObject*) {
  // The frame is the first object made and lives to the end of the function, so the receiver
  // check, the interning of the message and the throw all run inside it.
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  // The environment hands out the toplevel by its general type; the cast is what gives access to
  // playerCore(). A static_cast tests nothing at run time, so this holds only while the
  // environment belongs to a PlayerToplevel.
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  toplevel->playerCore()->throwPlayerError(toplevel->errorClass(), 3219,
                                           env->core()->internConstantString("Not supported in current profile."));
}

// Agrees with start, which throws before anything could be running.
bool sprax_desktop_NativeProcess::get_running(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer(env, self, false);
}

// Null rather than an empty stream object, so script has to test the result before using it. The
// pointer type is spelled out because a bare nullptr names no object type.
zemplar::ScriptObject* sprax_desktop_NativeProcess::get_standardInput(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer<zemplar::ScriptObject*>(env, self, nullptr);
}

zemplar::ScriptObject* sprax_desktop_NativeProcess::get_standardOutput(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer<zemplar::ScriptObject*>(env, self, nullptr);
}

zemplar::ScriptObject* sprax_desktop_NativeProcess::get_standardError(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer<zemplar::ScriptObject*>(env, self, nullptr);
}

// The receiver is the class closure, not an instance, so script can ask this before it constructs
// a process and runs into the throw in start.
bool sprax_desktop_NativeProcess::s_get_isSupported(zemplar::MethodEnv* env, zemplar::ClassClosure* self) {
  return fixedAnswer(env, self, false);
}

// ---- NativeProcessStartupInfo ----

zemplar::FileObject* sprax_desktop_NativeProcessStartupInfo::get_executable(zemplar::MethodEnv* env, zemplar::ScriptObject* self) {
  // Reads no slot of self, so an executable assigned earlier does not show up here.
  return fixedAnswer<zemplar::FileObject*>(env, self, nullptr);
}

zemplar::FileObject* sprax_desktop_NativeProcessStartupInfo::get_workingDirectory(zemplar::MethodEnv* env, zemplar::ScriptObject* self) {
  return fixedAnswer<zemplar::FileObject*>(env, self, nullptr);
}

zemplar::ObjectVectorObject* sprax_desktop_NativeProcessStartupInfo::get_arguments(zemplar::MethodEnv* env, zemplar::ScriptObject* self) {
  // Null, not an empty vector: a caller that goes straight for the length must test for null
  // first.
  return fixedAnswer<zemplar::ObjectVectorObject*>(env, self, nullptr);
}

}  // namespace aot::player
