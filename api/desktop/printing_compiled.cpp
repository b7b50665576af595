// api/desktop/printing_compiled.cpp: the compiled halves of PrintJob and
// PrintJobOptions. This platform cannot print: a job answers fixed values
// and the operations that would start, feed or send it throw without
// looking at their arguments.
#include "api/display/display_compiled_support.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "player/player_offsets.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using namespace zemplar::display_compiled;

namespace {

// An id that refuse hands to playerClass(), not an error number. Zero names a real class here and
// does not mean "none".
constexpr std::uint32_t kPrintIllegalOperationClass = 0;
constexpr std::uint32_t kPrintIOErrorClass = 1;

// Shared by refuse and set_printMethod, which need the player's own toplevel for playerCore(). The
// downcast is unchecked and relies on the environment belonging to a player toplevel.
zemplar::PlayerToplevel* printToplevel(zemplar::MethodEnv* env) {
  return static_cast<zemplar::PlayerToplevel*>(env->toplevel());
}

// The cast to char* makes the offset count in bytes instead of whole objects. Nothing checks the
// offset, so it must be one that belongs to the class of self, like the offset constant
// set_printMethod passes.
void* printSlot(zemplar::ScriptObject* self, std::size_t at) { return reinterpret_cast<char*>(self) + at; }

// The player error of the class with the id and no arguments.
[[noreturn]] void refuse(zemplar::MethodEnv* env, const void* self, std::uint32_t errorClassId, std::int32_t id) {
  // Callers such as start and send open no frame of their own; this one covers the receiver check
  // and the throw for them. A caller that did other work first would need its own frame.
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  zemplar::PlayerToplevel* toplevel = printToplevel(env);
  // The class id picks the type script can catch and the second id picks the error, so the two
  // vary independently: start and send share a class but differ in the error, 2055 against 2056.
  toplevel->playerCore()->throwPlayerError(toplevel->playerClass(errorClassId), id);
}

}  // namespace

// ---- PrintJob ----

std::int32_t sprax_printing_PrintJob::get_paperHeight(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  // The paper and page sizes are all 0, so layout code that divides by them or scales to them has
  // to handle zero.
  return fixedAnswer(env, self, 0);
}

std::int32_t sprax_printing_PrintJob::get_paperWidth(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer(env, self, 0);
}

std::int32_t sprax_printing_PrintJob::get_pageHeight(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer(env, self, 0);
}

std::int32_t sprax_printing_PrintJob::get_pageWidth(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer(env, self, 0);
}

// Null, not a default orientation word, so a comparison with any orientation string fails.
zemplar::String* sprax_printing_PrintJob::get_orientation(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer<zemplar::String*>(env, self, nullptr);
}

zemplar::String* sprax_printing_PrintJob::get_printer(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer<zemplar::String*>(env, self, nullptr);
}

zemplar::String* sprax_printing_PrintJob::get_jobName(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer<zemplar::String*>(env, self, nullptr);
}

// Null instead of an empty rectangle: the area cannot be read for a width, although paperWidth
// itself answers 0.
zemplar::RectangleObject* sprax_printing_PrintJob::get_paperArea(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer<zemplar::RectangleObject*>(env, self, nullptr);
}

zemplar::RectangleObject* sprax_printing_PrintJob::get_printableArea(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer<zemplar::RectangleObject*>(env, self, nullptr);
}

// The integer 0 becomes 0.0 on return, since the result is a double.
double sprax_printing_PrintJob::get_maxPixelsPerInch(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer(env, self, 0);
}

bool sprax_printing_PrintJob::get_isColor(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer(env, self, false);
}

std::int32_t sprax_printing_PrintJob::get_firstPage(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer(env, self, 0);
}

// The same 0 as firstPage, so the two do not describe an empty range: counting pages as last -
// first + 1 gives 0 - 0 + 1 = 1.
std::int32_t sprax_printing_PrintJob::get_lastPage(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer(env, self, 0);
}

std::int32_t sprax_printing_PrintJob::get_copies(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  return fixedAnswer(env, self, 0);
}

bool sprax_printing_PrintJob::showPageSetupDialog(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  // No return statement is needed because refuse is declared noreturn; without that a bool
  // function could not end here. This is the one refusal that uses the illegal operation class, so
  // a handler for the I/O class alone does not catch it.
  refuse(env, self, kPrintIllegalOperationClass, 2037);
}

bool sprax_printing_PrintJob::start(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  // The refusal arrives as a thrown error and not as the result false, so script that only tests
  // the result still needs a catch.
  refuse(env, self, kPrintIOErrorClass, 2055);
}

bool sprax_printing_PrintJob::start2(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self, zemplar::ScriptObject*, bool) {
  // Same class and error as start, so one handler serves both forms.
  refuse(env, self, kPrintIOErrorClass, 2055);
}

void sprax_printing_PrintJob::send(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  // No job state is kept or consulted: send is refused the same way whether or not start was tried
  // before.
  refuse(env, self, kPrintIOErrorClass, 2056);
}

void sprax_printing_PrintJob::addPage(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self, zemplar::SpriteObject*, zemplar::RectangleObject*, zemplar::ScriptObject*, std::int32_t) {
  // A null sprite ends in 2057 like a valid one, because no argument is checked before the
  // refusal.
  refuse(env, self, kPrintIOErrorClass, 2057);
}

bool sprax_printing_PrintJob::s_get_isSupported(zemplar::MethodEnv* env, zemplar::ClassClosure* self) {
  return fixedAnswer(env, self, false);
}

// Goes with showPageSetupDialog, which throws: script that asks here first can avoid the error.
bool sprax_printing_PrintJob::s_get_supportsPageSetupDialog(zemplar::MethodEnv* env, zemplar::ClassClosure* self) {
  return fixedAnswer(env, self, false);
}

bool sprax_printing_PrintJob::s_get_active(zemplar::MethodEnv* env, zemplar::ClassClosure* self) {
  return fixedAnswer(env, self, false);
}

// Null, not an empty list, so a loop over the printers needs a null test before it reads the
// length.
zemplar::ObjectVectorObject* sprax_printing_PrintJob::s_get_printers(zemplar::MethodEnv* env, zemplar::ClassClosure* self) {
  return fixedAnswer<zemplar::ObjectVectorObject*>(env, self, nullptr);
}

// ---- PrintJobOptions ----

// Stores the value first: a refused one stays, and the getter returns it.
void sprax_printing_PrintJobOptions::set_printMethod(zemplar::MethodEnv* env, zemplar::ScriptObject* self, zemplar::String* value) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  // The helper is given the slot's address and also the object that owns the slot, which a plain
  // pointer assignment would not pass on.
  zemplar::aotStoreSlotStr(env, printSlot(self, offset::sprax_printing_PrintJobOptions_p__printMethod), self, value);
  // "vector" fails the first two comparisons and returns on the third; "raster" fails all three
  // and goes on to the throw, with the slot already holding "raster". Null skips each comparison
  // and is refused in the same way.
  for (const char* accepted : {"auto", "bitmap", "vector"})
    if (value != nullptr && value->equalsLatin1(accepted)) return;
  auto* toplevel = printToplevel(env);
  // The error's argument is the name of the property, not the refused value.
  toplevel->playerCore()->throwPlayerError(toplevel->argumentErrorClass(), 2008,
                                           env->core()->internConstantString("printMethod"));
}

}  // namespace aot::player
