// api/desktop/desktop_compiled.cpp: the compiled halves of ContextMenu,
// ContextMenuClipboardItems and the part of NativeApplication the default
// edit menu reaches. This platform shows no context menus and handles no
// edit commands sent to the application: a ContextMenu's clipboard settings
// read as nothing switched on and ignore what is set, and the commands
// answer false.
#include "api/display/display_compiled_support.h"
#include "api/events/event_dispatcher_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "player/player_compiled.h"
#include "vm/builtins/compiled_support.h"
#include "vm/core/exception_frame.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using namespace zemplar::display_compiled;

using zemplar::Atom;
using zemplar::EventDispatcherObject;
using zemplar::MethodEnv;
using zemplar::ScriptObject;

namespace {

constexpr std::uint32_t kClipboardItemsClass = 172;
constexpr const char* kClipboardSwitches[] = {"cut", "copy", "paste", "clear", "selectAll"};

ScriptObject* newClipboardItems(MethodEnv* env) {
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  return toplevel->constructWithFormat<"">(toplevel->playerClass(kClipboardItemsClass));
}

}  // namespace

// ---- ContextMenuClipboardItems ----

// A new record (its constructor switches selectAll on), then each switch
// copied through the public properties.
ScriptObject* sprax_ui_ContextMenuClipboardItems::clone(MethodEnv* env, ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  ScriptObject* copy = newClipboardItems(env);
  for (const char* name : kClipboardSwitches)
    zemplar::compiled::setPublic(env, copy->toAtom(), name, zemplar::compiled::getPublic(env, self->toAtom(), name));
  return copy;
}

// ---- ContextMenu ----

zemplar::URLRequestObject* sprax_ui_ContextMenu::get_link(MethodEnv* env, zemplar::MenuObject* self) {
  return fixedAnswer<zemplar::URLRequestObject*>(env, self, nullptr);
}
void sprax_ui_ContextMenu::set_link(MethodEnv* env, zemplar::MenuObject* self, zemplar::URLRequestObject*) {
  ignoreRequest(env, self);
}

bool sprax_ui_ContextMenu::get_clipboardMenu(MethodEnv* env, zemplar::MenuObject* self) {
  return fixedAnswer(env, self, false);
}
void sprax_ui_ContextMenu::set_clipboardMenu(MethodEnv* env, zemplar::MenuObject* self, bool) {
  ignoreRequest(env, self);
}

// A new record with every switch off, selectAll included.
ScriptObject* sprax_ui_ContextMenu::get_clipboardItems(MethodEnv* env, zemplar::MenuObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  ScriptObject* items = newClipboardItems(env);
  zemplar::compiled::setPublic(env, items->toAtom(), "selectAll", zemplar::atom::kFalse);
  return items;
}
void sprax_ui_ContextMenu::set_clipboardItems(MethodEnv* env, zemplar::MenuObject* self, ScriptObject*) {
  ignoreRequest(env, self);
}

// ---- NativeApplication ----

// The application's own constructor work (invoke replay, key equivalents,
// network-change closures) comes with the rest of the class.
void sprax_desktop_NativeApplication::iinit(MethodEnv* env, EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  constructBase(env, self);
}

// Only application and runtime content may reach the application object:
// others get an Error (id 0) saying so. The object is the one the player
// core made at start-up (null when it made none).
EventDispatcherObject* sprax_desktop_NativeApplication::s_get_nativeApplication(MethodEnv* env,
                                                                               zemplar::ClassClosure* self) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  ScriptSecurityContext* context = toplevel->getCurrentSecurityContext();
  const int sandbox = context != nullptr ? context->sandboxType() : ScriptSecurityContext::kRemote;
  if (sandbox != ScriptSecurityContext::kApplication && sandbox != ScriptSecurityContext::kRuntime) {
    zemplar::DudCore* core = env->core();
    zemplar::String* message =
        core->newConstantStringLatin1("Only Application content can access the NativeApplication object.");
    const Atom error = toplevel->constructWithFormat<"S">(toplevel->errorClass(), message)->toAtom();
    zemplar::throwAtom(core, error);
  }
  auto* playerCore = static_cast<zemplar::PlayerDudCore*>(env->core());
  return static_cast<EventDispatcherObject*>(playerCore->getNativeApplication());
}

bool sprax_desktop_NativeApplication::copy(MethodEnv* env, EventDispatcherObject* self) {
  return fixedAnswer(env, self, false);
}
bool sprax_desktop_NativeApplication::cut(MethodEnv* env, EventDispatcherObject* self) {
  return fixedAnswer(env, self, false);
}
bool sprax_desktop_NativeApplication::paste(MethodEnv* env, EventDispatcherObject* self) {
  return fixedAnswer(env, self, false);
}
bool sprax_desktop_NativeApplication::clear(MethodEnv* env, EventDispatcherObject* self) {
  return fixedAnswer(env, self, false);
}
bool sprax_desktop_NativeApplication::selectAll(MethodEnv* env, EventDispatcherObject* self) {
  return fixedAnswer(env, self, false);
}

// The request ends the main run loop; the application then terminates and
// the process ends with the code. The call itself returns.
void sprax_desktop_NativeApplication::exit(MethodEnv* env, EventDispatcherObject* self, std::int32_t errorCode) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  static_cast<zemplar::PlayerDudCore*>(env->core())->systemExit(errorCode);
}

}  // namespace aot::player
