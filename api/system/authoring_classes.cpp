// api/system/authoring_classes.cpp: the natives of CustomActions, XMLUI and
// ProductManager, and ProductManager's compiled half (the download path and
// the check of its parts).
#include "api/system/authoring_classes.h"

#include <string_view>

#include "api/display/display_compiled_support.h"
#include "api/system/system_class.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/core/array_object.h"
#include "vm/core/exception_frame.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/compiled_frames.h"

namespace zemplar {

namespace {

constexpr std::uint32_t kAuthoringRefusalClass = 0;

// IllegalOperationError 2013: "Feature can only be used in Sprax Authoring."
[[noreturn]] void refuseAuthoringFeature(PlayerClassClosure* classObject) {
  PlayerToplevel* toplevel = classObject->playerToplevel();
  // Must not return: functions with a result, such as getActions, end in this refusal without a
  // return statement and rely on [[noreturn]].
  classObject->playerCore()->throwPlayerError(toplevel->playerClass(kAuthoringRefusalClass), 2013);
}

}  // namespace

// ---- CustomActions ----

Atom CustomActionsClass::construct(std::int32_t, Atom*) { throwSystemClassNotInstantiable(this); }

void CustomActionsClass::installActions(String* name, String* data) {
  // The checks only decide which error is raised, as no path returns normally. A null name is
  // reported even if data is null too.
  playerToplevel()->checkNull(name, "name");
  playerToplevel()->checkNull(data, "data");
  refuseAuthoringFeature(this);
}

void CustomActionsClass::uninstallActions(String* name) {
  playerToplevel()->checkNull(name, "name");
  refuseAuthoringFeature(this);
}

String* CustomActionsClass::getActions(String* name) {
  playerToplevel()->checkNull(name, "name");
  refuseAuthoringFeature(this);
}

ArrayObject* CustomActionsClass::get_actionsList() { refuseAuthoringFeature(this); }

// ---- XMLUI ----

Atom XMLUIClass::construct(std::int32_t, Atom*) { throwSystemClassNotInstantiable(this); }
String* XMLUIClass::getProperty(String*) { refuseAuthoringFeature(this); }
void XMLUIClass::setProperty(String*, String*) { refuseAuthoringFeature(this); }
void XMLUIClass::accept() { refuseAuthoringFeature(this); }
void XMLUIClass::cancel() { refuseAuthoringFeature(this); }

// ---- ProductManager ----

bool ProductManagerObject::doDownload(String*, String* path) {
  // Replaces the path of the previous call, also with null when download had no file name. The
  // false becomes download's result.
  m_downloadPath = path;
  return false;
}

ScriptObject* ProductManagerClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // The size must be that of ProductManagerObject, whose path and flag lie behind the dispatcher's
  // fields.
  return new (allocScriptObject(ivtable, sizeof(ProductManagerObject))) ProductManagerObject(ivtable, prototype);
}

}  // namespace zemplar

namespace aot::player {

using namespace zemplar::display_compiled;
using zemplar::MethodEnv;
using zemplar::ProductManagerObject;
using zemplar::String;

void quarn_utils_ProductManager::iinit(MethodEnv* env, ProductManagerObject* self, String* name, bool shared) {
  const zemplar::CompiledFrame frame(env);
  // The base constructor runs before ctor stores the shared flag.
  constructBase(env, self);
  self->ctor(name, shared);
}

// fileName under pathElements, "/" after each element; null without a file
// name. Each part goes through validate first, so a refused part stops the
// download before the native is asked.
bool quarn_utils_ProductManager::download(MethodEnv* env, ProductManagerObject* self, String* caption,
                                          String* fileName, zemplar::ArrayObject* pathElements) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  zemplar::DudCore* core = env->core();
  // Stays null without a file name; pathElements is then not read at all, so bad elements go
  // unnoticed.
  String* path = nullptr;
  if (fileName != nullptr) {
    path = core->emptyString();
    if (pathElements != nullptr) {
      // The count is taken once, before the loop, and converted to an unsigned number; later
      // changes to the array's length do not alter it.
      const std::uint32_t count = core->toUint32(
          env->toplevel()->getPublicProperty(pathElements->toAtom(), core->internConstantString("length")));
      String* slash = core->internConstantString("/");
      for (std::uint32_t i = 0; i < count; ++i) {
        String* part = core->toStringOrNull(pathElements->getUintProperty(i));
        // For elements "x", "y" and file name "f" the path grows "x/", "x/y/", then "x/y/f". An
        // empty element passes and adds just its slash.
        path = core->concatStrings(core->concatStrings(path, p_validate(env, self, part)), slash);
      }
    }
    // The file name obeys the same rule as the elements, so "a.b" is refused for its dot.
    path = core->concatStrings(path, p_validate(env, self, fileName));
  }
  return self->doDownload(caption, path);
}

// Letters, digits, "-" and "_" only; the empty part passes. A null part
// fails as reading its length would (TypeError 1009).
String* quarn_utils_ProductManager::p_validate(MethodEnv* env, ProductManagerObject* self, String* part) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  // Needed before the loop, which reads part's length.
  if (part == nullptr) zemplar::aotThrowNullReference(env);
  // Neither "." nor "/" is listed, so a part cannot name a parent directory or bring in a
  // separator of its own.
  constexpr std::string_view kAllowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890-_";
  for (std::int32_t i = 0; i < part->length(); ++i) {
    const char16_t unit = part->codeUnitAt(i);
    // The range test comes first because the cast to char drops the high bits: U+0161 would turn
    // into 0x61, the letter "a", and pass.
    if (unit > 0x7f || kAllowed.find(char(unit)) == std::string_view::npos) {
      auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
      // The first refused unit ends the check. As this leaves download before doDownload, the path
      // kept from an earlier call stays.
      zemplar::throwAtom(env->core(), toplevel->constructWithFormat<"">(toplevel->argumentErrorClass())->toAtom());
    }
  }
  // The same string comes back unchanged, which lets download nest the check inside its
  // concatenation.
  return part;
}

}  // namespace aot::player
