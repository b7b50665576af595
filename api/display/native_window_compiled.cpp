// api/display/native_window_compiled.cpp: the compiled halves of
// NativeWindow and NativeWindowInitOptions. A window binds itself through
// _init and answers its stage; every other member of it answers a fixed
// value and ignores its arguments: the device has one window, which script
// can neither move, size, order nor close.
#include "api/display/native_window_objects.h"
#include "api/display/display_compiled_support.h"
#include "api/display/stage_object.h"
#include "player/player_compiled.h"
#include "vm/builtins/compiled_support.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using namespace zemplar::display_compiled;

using zemplar::MethodEnv;
using zemplar::String;
using zemplar::WindowObject;


// ---- NativeWindow ----

void sprax_display_NativeWindow::iinit(MethodEnv* env, WindowObject* self, zemplar::WindowInitOptionsObject* initOptions) {
  // The frame is a local object, so it covers both calls below and ends when the constructor
  // returns.
  const zemplar::CompiledFrame frame(env);
  // Base construction comes first because _init hands self out: it becomes the platform window's
  // script object and is passed to the main stage.
  constructBase(env, self);
  // Each window made by script passes true here, the second as well as the first. _init leaves
  // that parameter unnamed and tells the first window by the platform window having no script
  // object yet, so the flag decides nothing.
  self->_init(initOptions, true);
}

// The constructor above does not ask this: script that ignores the false answer can still make a
// window, and the first one is bound to the main stage.
bool sprax_display_NativeWindow::s_get_isSupported(MethodEnv* env, zemplar::NativeWindowClass* self) {
  return fixedAnswer(env, self, false);
}
bool sprax_display_NativeWindow::s_get_supportsMenu(MethodEnv* env, zemplar::NativeWindowClass* self) {
  return fixedAnswer(env, self, false);
}
bool sprax_display_NativeWindow::s_get_supportsNotification(MethodEnv* env, zemplar::NativeWindowClass* self) {
  return fixedAnswer(env, self, false);
}
bool sprax_display_NativeWindow::s_get_supportsTransparency(MethodEnv* env, zemplar::NativeWindowClass* self) {
  return fixedAnswer(env, self, false);
}
// The static getters take the class object as self, so they answer before any window exists. The
// result type is spelled out because a bare nullptr names no object class.
zemplar::PointObject* sprax_display_NativeWindow::s_get_systemMinSize(MethodEnv* env, zemplar::NativeWindowClass* self) {
  return fixedAnswer<zemplar::PointObject*>(env, self, nullptr);
}
zemplar::PointObject* sprax_display_NativeWindow::s_get_systemMaxSize(MethodEnv* env, zemplar::NativeWindowClass* self) {
  return fixedAnswer<zemplar::PointObject*>(env, self, nullptr);
}

// The main stage for the first window; no stage for any later one.
zemplar::StageObject* sprax_display_NativeWindow::get_stage(MethodEnv* env, WindowObject* self) {
  const zemplar::CompiledFrame frame(env);
  // The receiver is checked before getStage, which reads a field of self.
  checkReceiver(env, self);
  // m_stage is held as a plain ScriptObject and this cast does not test it, so whatever is passed
  // to setStage must be a StageObject or null. Null stays null through the cast, which is how an
  // unbound window answers.
  return static_cast<zemplar::StageObject*>(self->getStage());
}
// Null even for the window bound to the main stage, so script has to test the result before it
// reads a field. The size in numbers comes from get_width and get_height, which answer 0.
zemplar::RectangleObject* sprax_display_NativeWindow::get_bounds(MethodEnv* env, WindowObject* self) {
  return fixedAnswer<zemplar::RectangleObject*>(env, self, nullptr);
}
// The rectangle parameter has no name because nothing reads it: after script assigns a 100 by 50
// rectangle, bounds is still null and width still 0.
void sprax_display_NativeWindow::set_bounds(MethodEnv* env, WindowObject* self, zemplar::RectangleObject*) {
  ignoreRequest(env, self);
}
zemplar::PointObject* sprax_display_NativeWindow::get_minSize(MethodEnv* env, WindowObject* self) {
  return fixedAnswer<zemplar::PointObject*>(env, self, nullptr);
}
void sprax_display_NativeWindow::set_minSize(MethodEnv* env, WindowObject* self, zemplar::PointObject*) {
  ignoreRequest(env, self);
}
zemplar::PointObject* sprax_display_NativeWindow::get_maxSize(MethodEnv* env, WindowObject* self) {
  return fixedAnswer<zemplar::PointObject*>(env, self, nullptr);
}
void sprax_display_NativeWindow::set_maxSize(MethodEnv* env, WindowObject* self, zemplar::PointObject*) {
  ignoreRequest(env, self);
}
zemplar::MenuObject* sprax_display_NativeWindow::get_menu(MethodEnv* env, WindowObject* self) {
  return fixedAnswer<zemplar::MenuObject*>(env, self, nullptr);
}
void sprax_display_NativeWindow::set_menu(MethodEnv* env, WindowObject* self, zemplar::MenuObject*) {
  ignoreRequest(env, self);
}
// Null and not an empty string, also after set_title, which keeps no copy of the text.
String* sprax_display_NativeWindow::get_title(MethodEnv* env, WindowObject* self) {
  return fixedAnswer<String*>(env, self, nullptr);
}
void sprax_display_NativeWindow::set_title(MethodEnv* env, WindowObject* self, String*) { ignoreRequest(env, self); }
String* sprax_display_NativeWindow::get_displayState(MethodEnv* env, WindowObject* self) {
  return fixedAnswer<String*>(env, self, nullptr);
}
// Not connected to the init options: with systemChrome "standard" in the options, _init copies
// that setting into the platform window, yet this getter still answers null. The same holds for
// type and transparent below.
String* sprax_display_NativeWindow::get_systemChrome(MethodEnv* env, WindowObject* self) {
  return fixedAnswer<String*>(env, self, nullptr);
}
String* sprax_display_NativeWindow::get_type(MethodEnv* env, WindowObject* self) {
  return fixedAnswer<String*>(env, self, nullptr);
}
// Agrees with close, which ignores the request: a window that script has closed still reports
// false here.
bool sprax_display_NativeWindow::get_closed(MethodEnv* env, WindowObject* self) { return fixedAnswer(env, self, false); }
// False for the bound window too, and setting visible to true does not change it, so script cannot
// use this to learn whether its content shows.
bool sprax_display_NativeWindow::get_visible(MethodEnv* env, WindowObject* self) { return fixedAnswer(env, self, false); }
void sprax_display_NativeWindow::set_visible(MethodEnv* env, WindowObject* self, bool) { ignoreRequest(env, self); }
bool sprax_display_NativeWindow::get_transparent(MethodEnv* env, WindowObject* self) {
  return fixedAnswer(env, self, false);
}
// The init options start with minimizable, maximizable and resizable true, but these three getters
// do not consult the platform window that received them.
bool sprax_display_NativeWindow::get_minimizable(MethodEnv* env, WindowObject* self) {
  return fixedAnswer(env, self, false);
}
bool sprax_display_NativeWindow::get_maximizable(MethodEnv* env, WindowObject* self) {
  return fixedAnswer(env, self, false);
}
bool sprax_display_NativeWindow::get_resizable(MethodEnv* env, WindowObject* self) { return fixedAnswer(env, self, false); }
bool sprax_display_NativeWindow::get_alwaysInFront(MethodEnv* env, WindowObject* self) {
  return fixedAnswer(env, self, false);
}
void sprax_display_NativeWindow::set_alwaysInFront(MethodEnv* env, WindowObject* self, bool) { ignoreRequest(env, self); }
bool sprax_display_NativeWindow::get_active(MethodEnv* env, WindowObject* self) { return fixedAnswer(env, self, false); }
// The literal is 0.0 because the answer's type follows from the argument: a double here, as false
// gives a bool elsewhere.
double sprax_display_NativeWindow::get_width(MethodEnv* env, WindowObject* self) { return fixedAnswer(env, self, 0.0); }
void sprax_display_NativeWindow::set_width(MethodEnv* env, WindowObject* self, double) { ignoreRequest(env, self); }
double sprax_display_NativeWindow::get_height(MethodEnv* env, WindowObject* self) { return fixedAnswer(env, self, 0.0); }
void sprax_display_NativeWindow::set_height(MethodEnv* env, WindowObject* self, double) { ignoreRequest(env, self); }
double sprax_display_NativeWindow::get_x(MethodEnv* env, WindowObject* self) { return fixedAnswer(env, self, 0.0); }
void sprax_display_NativeWindow::set_x(MethodEnv* env, WindowObject* self, double) { ignoreRequest(env, self); }
double sprax_display_NativeWindow::get_y(MethodEnv* env, WindowObject* self) { return fixedAnswer(env, self, 0.0); }
void sprax_display_NativeWindow::set_y(MethodEnv* env, WindowObject* self, double) { ignoreRequest(env, self); }

// The window commands from here to notifyUser return nothing, so script gets no sign that the
// request had no effect. The move, size and order requests after them report false instead.
void sprax_display_NativeWindow::minimize(MethodEnv* env, WindowObject* self) { ignoreRequest(env, self); }
void sprax_display_NativeWindow::maximize(MethodEnv* env, WindowObject* self) { ignoreRequest(env, self); }
void sprax_display_NativeWindow::restore(MethodEnv* env, WindowObject* self) { ignoreRequest(env, self); }
void sprax_display_NativeWindow::close(MethodEnv* env, WindowObject* self) { ignoreRequest(env, self); }
void sprax_display_NativeWindow::activate(MethodEnv* env, WindowObject* self) { ignoreRequest(env, self); }
void sprax_display_NativeWindow::notifyUser(MethodEnv* env, WindowObject* self, String*) { ignoreRequest(env, self); }
bool sprax_display_NativeWindow::startMove(MethodEnv* env, WindowObject* self) { return fixedAnswer(env, self, false); }
bool sprax_display_NativeWindow::startResize(MethodEnv* env, WindowObject* self, String*) {
  return fixedAnswer(env, self, false);
}
bool sprax_display_NativeWindow::orderToFront(MethodEnv* env, WindowObject* self) { return fixedAnswer(env, self, false); }
bool sprax_display_NativeWindow::orderToBack(MethodEnv* env, WindowObject* self) { return fixedAnswer(env, self, false); }
// The other window is never looked at, so null or the window itself gets the same false as a real
// neighbour.
bool sprax_display_NativeWindow::orderInFrontOf(MethodEnv* env, WindowObject* self, WindowObject*) {
  return fixedAnswer(env, self, false);
}
bool sprax_display_NativeWindow::orderInBackOf(MethodEnv* env, WindowObject* self, WindowObject*) {
  return fixedAnswer(env, self, false);
}
// No conversion takes place and the point is not handed back either: callers get null and must
// test for it before reading x or y.
zemplar::PointObject* sprax_display_NativeWindow::globalToScreen(MethodEnv* env, WindowObject* self,
                                                                  zemplar::PointObject*) {
  return fixedAnswer<zemplar::PointObject*>(env, self, nullptr);
}

// ---- NativeWindowInitOptions ----

// The defaults through the setters, in this order; type keeps the record's
// start value.
void sprax_display_NativeWindowInitOptions::iinit(MethodEnv* env, zemplar::WindowInitOptionsObject* self) {
  const zemplar::CompiledFrame frame(env);
  constructBase(env, self);
  // The setters are reached by public name on this atom, not by writing the options record
  // directly, so base construction has to be finished first.
  const zemplar::Atom receiver = self->toAtom();
  // The text passes through set_systemChrome, which looks the name up and raises ArgumentError
  // 2004 for one it does not know. A changed default must therefore be a name that
  // systemChromeFromName accepts, or every construction fails.
  zemplar::compiled::setPublic(env, receiver, "systemChrome", env->core()->internConstantString("standard")->toAtom());
  zemplar::compiled::setPublic(env, receiver, "transparent", zemplar::atom::kFalse);
  // These three are on unless script turns them off before it makes the window: _init copies the
  // record at that moment, and later changes to this object do not reach the window.
  zemplar::compiled::setPublic(env, receiver, "resizable", zemplar::atom::kTrue);
  zemplar::compiled::setPublic(env, receiver, "maximizable", zemplar::atom::kTrue);
  zemplar::compiled::setPublic(env, receiver, "minimizable", zemplar::atom::kTrue);
}

}  // namespace aot::player
