// api/display/accessibility_compiled.cpp: the compiled half of
// AccessibilityImplementation: a base whose queries answer nothing. The
// role and state queries must be overridden: the defaults throw Error 2143
// and 2144.
#include "api/display/display_compiled_support.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"

namespace aot::player {

using namespace zemplar::display_compiled;
using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::ScriptObject;
using zemplar::String;

namespace {

// Opens no frame itself, so each caller must have one in place before the call. The receiver is
// checked before the error is raised, and the error is of the plain Error class with no arguments
// besides its id.
[[noreturn]] void mustBeOverridden(MethodEnv* env, ScriptObject* self, std::int32_t id) {
  checkReceiver(env, self);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  toplevel->playerCore()->throwPlayerError(toplevel->errorClass(), id);
}

}  // namespace

std::uint32_t sprax_accessibility_AccessibilityImplementation::get_accRole(MethodEnv* env, ScriptObject* self,
                                                                          std::uint32_t) {
  // Needed here because mustBeOverridden checks the receiver and throws without making a frame.
  const zemplar::CompiledFrame frame(env);
  // The helper is noreturn, which is why no value follows. The unnamed argument is not passed on,
  // so the error is the same for every number.
  mustBeOverridden(env, self, 2143);
}

std::uint32_t sprax_accessibility_AccessibilityImplementation::get_accState(MethodEnv* env, ScriptObject* self,
                                                                           std::uint32_t) {
  const zemplar::CompiledFrame frame(env);
  // An id different from the role's, so the error tells which of the two overrides is absent.
  mustBeOverridden(env, self, 2144);
}

// Unlike role and state, a name is optional: a subclass that does not override this yields null
// instead of an error.
String* sprax_accessibility_AccessibilityImplementation::get_accName(MethodEnv* env, ScriptObject* self,
                                                                    std::uint32_t) {
  return fixedAnswer<String*>(env, self, nullptr);
}

String* sprax_accessibility_AccessibilityImplementation::get_accValue(MethodEnv* env, ScriptObject* self,
                                                                     std::uint32_t) {
  return fixedAnswer<String*>(env, self, nullptr);
}

String* sprax_accessibility_AccessibilityImplementation::get_accDefaultAction(MethodEnv* env, ScriptObject* self,
                                                                             std::uint32_t) {
  return fixedAnswer<String*>(env, self, nullptr);
}

// Accepts the call quietly where role and state throw. Only the environment and receiver are
// passed on, so the number has no effect.
void sprax_accessibility_AccessibilityImplementation::accDoDefaultAction(MethodEnv* env, ScriptObject* self,
                                                                         std::uint32_t) {
  ignoreRequest(env, self);
}

// The rectangle is unnamed and never touched, so null is as good as any other.
bool sprax_accessibility_AccessibilityImplementation::isLabeledBy(MethodEnv* env, ScriptObject* self,
                                                                  zemplar::RectangleObject*) {
  return fixedAnswer(env, self, false);
}

// Null, not an empty array, so a caller must test it before reading a length.
zemplar::ArrayObject* sprax_accessibility_AccessibilityImplementation::getChildIDArray(MethodEnv* env,
                                                                                      ScriptObject* self) {
  return fixedAnswer<zemplar::ArrayObject*>(env, self, nullptr);
}

// The result is an Atom, not a typed pointer, so "no location" has to be the null object atom; a
// nullptr would not be a tagged value.
Atom sprax_accessibility_AccessibilityImplementation::accLocation(MethodEnv* env, ScriptObject* self, std::uint32_t) {
  return fixedAnswer(env, self, zemplar::atom::kNullObject);
}

zemplar::ArrayObject* sprax_accessibility_AccessibilityImplementation::get_accSelection(MethodEnv* env,
                                                                                       ScriptObject* self) {
  return fixedAnswer<zemplar::ArrayObject*>(env, self, nullptr);
}

// The 0 is written as an unsigned 32-bit value to match the result type exactly. A caller cannot
// tell it from an override that answers 0.
std::uint32_t sprax_accessibility_AccessibilityImplementation::get_accFocus(MethodEnv* env, ScriptObject* self) {
  return fixedAnswer(env, self, std::uint32_t(0));
}

// Both numbers are dropped, so a request leaves get_accSelection and get_accFocus answering as
// before.
void sprax_accessibility_AccessibilityImplementation::accSelect(MethodEnv* env, ScriptObject* self, std::uint32_t,
                                                                std::uint32_t) {
  ignoreRequest(env, self);
}

}  // namespace aot::player
