// api/desktop/desktop_compiled.cpp: the compiled halves of ContextMenu and
// ContextMenuClipboardItems. This platform shows no context menus: a
// ContextMenu's clipboard settings read as nothing switched on and ignore
// what is set.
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

}  // namespace aot::player
