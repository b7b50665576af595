// tests/api/display/ime_fixture/ime_fixture_compiled.cpp: the compiled
// methods of the input-method tests' Composer: each logs its call and
// answers from the running test's script, or throws when told to.
#include <string>

#include "api/display/geom/geometry_objects.h"
#include "imefix/imefix_compiled.h"
#include "player/core/player_toplevel.h"
#include "tests/api/display/ime_fixture/ime_fixture_state.h"
#include "tests/vm/core/core_test_support.h"
#include "vm/core/method_env.h"
#include "vm/runtime/compiled_frames.h"

namespace ime_test {

// The script is a function-local static, built on first use and shared by the whole process.
// Callers get a reference, so what a test writes here is what the Composer methods read. Values
// stay until something overwrites them, so a test has to set or reset what it relies on.
ComposerScript& composerScript() {
  static ComposerScript script;
  return script;
}

}  // namespace ime_test

namespace {

using zemplar::MethodEnv;
using zemplar::ScriptObject;
using ime_test::composerScript;

// Logs the call; Error 1001 when the test made this member throw.
void enter(MethodEnv* env, const std::string& name, const std::string& arguments = "") {
  // The call is logged before the throw check, so a call that throws still shows up in the log.
  // throwIn must equal the bare name without parentheses, and an empty throwIn matches no member
  // because each caller passes a name.
  composerScript().calls.push_back(name + "(" + arguments + ")");
  if (composerScript().throwIn == name) zemplar::aotThrowNotImplemented(env, name.c_str());
}

std::string text(const zemplar::String* s) { return s != nullptr ? vm_test::text(s) : "null"; }
std::string pair(std::int32_t a, std::int32_t b) { return std::to_string(a) + "," + std::to_string(b); }

}  // namespace

namespace aot::imefix {

// The parameter hides the helper of the same name, which is why the body writes ::text. Text "ab"
// with null attributes and the range 0 to 2 logs as "updateComposition(ab,null,0,2)".
void imefix_Composer::updateComposition(MethodEnv* env, ScriptObject*, zemplar::String* text,
                                        zemplar::ObjectVectorObject* attributes,
                                        std::int32_t start, std::int32_t end) {
  const zemplar::CompiledFrame frame(env);
  enter(env, "updateComposition",
        ::text(text) + "," + (attributes == nullptr ? "null" : "attributes") + "," + pair(start, end));
  // Reached only when enter did not throw. Calling an empty std::function would throw, so the hook
  // is tested first.
  if (composerScript().onUpdate) composerScript().onUpdate();
}

void imefix_Composer::confirmComposition(MethodEnv* env, ScriptObject*, zemplar::String* text, bool preserveSelection) {
  const zemplar::CompiledFrame frame(env);
  enter(env, "confirmComposition", ::text(text) + (preserveSelection ? ",true" : ",false"));
}

zemplar::RectangleObject* imefix_Composer::getTextBounds(MethodEnv* env, ScriptObject*, std::int32_t start,
                                                         std::int32_t end) {
  const zemplar::CompiledFrame frame(env);
  enter(env, "getTextBounds", pair(start, end));
  // The call is already logged at this point, so a test can script a null answer and still check
  // the range asked for.
  if (!composerScript().hasBounds) return nullptr;
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  const double* b = composerScript().bounds;
  // Makes a new Rectangle from the four scripted numbers in the order x, y, width, height.
  return static_cast<zemplar::RectangleObject*>(
      toplevel->constructWithFormat<"nnnn">(toplevel->playerClass(86), b[0], b[1], b[2], b[3]));
}

void imefix_Composer::selectRange(MethodEnv* env, ScriptObject*, std::int32_t anchor, std::int32_t active) {
  const zemplar::CompiledFrame frame(env);
  enter(env, "selectRange", pair(anchor, active));
}

zemplar::String* imefix_Composer::getTextInRange(MethodEnv* env, ScriptObject*, std::int32_t start, std::int32_t end) {
  const zemplar::CompiledFrame frame(env);
  enter(env, "getTextInRange", pair(start, end));
  // The range is only logged and does not cut the scripted text. Passing c_str() ends the text at
  // its first zero byte.
  return env->core()->newStringUTF8CString(composerScript().textInRange.c_str());
}

// The getters log the property name without "get_", so throwIn has to be "compositionStartIndex"
// to make this one throw.
std::int32_t imefix_Composer::get_compositionStartIndex(MethodEnv* env, ScriptObject*) {
  const zemplar::CompiledFrame frame(env);
  enter(env, "compositionStartIndex");
  return composerScript().compositionStart;
}

std::int32_t imefix_Composer::get_compositionEndIndex(MethodEnv* env, ScriptObject*) {
  const zemplar::CompiledFrame frame(env);
  enter(env, "compositionEndIndex");
  return composerScript().compositionEnd;
}

bool imefix_Composer::get_verticalTextLayout(MethodEnv* env, ScriptObject*) {
  const zemplar::CompiledFrame frame(env);
  enter(env, "verticalTextLayout");
  return composerScript().vertical;
}

std::int32_t imefix_Composer::get_selectionAnchorIndex(MethodEnv* env, ScriptObject*) {
  const zemplar::CompiledFrame frame(env);
  enter(env, "selectionAnchorIndex");
  return composerScript().anchor;
}

std::int32_t imefix_Composer::get_selectionActiveIndex(MethodEnv* env, ScriptObject*) {
  const zemplar::CompiledFrame frame(env);
  enter(env, "selectionActiveIndex");
  return composerScript().active;
}

}  // namespace aot::imefix
