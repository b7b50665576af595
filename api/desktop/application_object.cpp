// api/desktop/application_object.cpp: the natives of NativeApplication and
// the application's entries for the platform: opened files, "exiting",
// network changes and the idle mode.
#include "api/desktop/application_object.h"

#include <chrono>
#include <limits>

#include "api/desktop/menu_objects.h"
#include "api/events/event_object.h"
#include "api/events/keyboard_event.h"
#include "player/core/core_player.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "player/player_compiled.h"
#include "vm/core/array_object.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/function_object.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"

namespace zemplar {

namespace {

// Passed to playerClass() in dispatchOpenFiles. The clipboard code uses the same 385 for its File
// checks, so the two must stay equal.
constexpr std::uint32_t kFileClass = 385;
constexpr std::uint32_t kInvokeEventClass = 279;

}  // namespace

// ---- ApplicationObject ----

ApplicationObject::ApplicationObject(VTable* ivtable, ScriptObject* prototype)
    : EventDispatcherObject(ivtable, prototype), m_slots{} {
  m_slots.timers = atom::kNullObject;
}

ApplicationObject::~ApplicationObject() {
  // The shell goes before the closure; left to the members' own destructors, the reverse order of
  // declaration would drop the closure first.
  m_shell.reset();
  m_networkChangeClosure.clear();
}

void ApplicationObject::listenersChanged(String* type) {
  if (type == nullptr || !type->equalsLatin1("networkChange")) return;
  // A change that leaves no listener of this type ends here, so removing the last one does not ask
  // for the detector.
  if (!hasListenerOfType(type, false)) return;
  if (CorePlayer* player = playerCore()->corePlayer()) static_cast<void>(player->getNetworkDetector());
}

String* ApplicationObject::get_runtimeVersion() { return playerCore()->runtimeVersion(); }

std::uint32_t ApplicationObject::get_runtimePatchLevel() { return std::uint32_t(playerCore()->runtimePatch()); }

String* ApplicationObject::get_applicationID() {
  PlayerDudCore* core = playerCore();
  String* id = core->getApplicationId();
  // A missing identifier is reported but not thrown, and nothing remembers the report, so each
  // read of the property writes the console line again.
  if (id == nullptr || id->length() == 0) {
    String* text = core->formatErrorText(2044, core->newConstantStringLatin1("missing appId"));
    core->consoleWriteLine(TempUtf8String(text).c_str());
  }
  return id;
}

String* ApplicationObject::get_publisherID() { return playerCore()->getPublisherId(); }

MenuObject* ApplicationObject::get_menu() { return MenuObject::forMenu(getShell()->getMenu(), this); }

void ApplicationObject::set_menu(MenuObject* menu) { getShell()->setMenu(menu != nullptr ? menu->getMenu() : nullptr); }

void ApplicationObject::checkApplicationSandbox() {
  PlayerDudCore* core = playerCore();
  ScriptSecurityContext* context = playerToplevel()->getCurrentSecurityContext();
  // Having no security context at all is refused just like having the wrong sandbox. Both idle
  // mode accessors run this check before anything else.
  if (context == nullptr || context->sandboxType() != ScriptSecurityContext::kApplication)
    core->throwPlayerError(playerToplevel()->securityErrorClass(), 3205);
}

String* ApplicationObject::get_systemIdleMode() {
  checkApplicationSandbox();
  CorePlayer* player = playerCore()->corePlayer();
  // Only the value 1 reads as "keepAwake"; any other value, or no core player, reads as "normal".
  const bool awake = player != nullptr && player->idleMode() == 1;
  return playerCore()->internConstantString(awake ? "keepAwake" : "normal");
}

void ApplicationObject::set_systemIdleMode(String* mode) {
  checkApplicationSandbox();
  PlayerDudCore* core = playerCore();
  // Must come before the comparisons below, which call through mode.
  playerToplevel()->checkNull(mode, "idleMode");
  std::int32_t value = 0;
  if (mode->equalsLatin1("keepAwake")) {
    value = 1;
  } else if (!mode->equalsLatin1("normal")) {
    core->throwPlayerError(playerToplevel()->argumentErrorClass(), 2008,
                           core->newConstantStringLatin1("systemIdleMode"));
  }
  // Without a core player a valid mode is accepted but stored nowhere, and the getter goes on
  // answering "normal".
  if (CorePlayer* player = core->corePlayer()) player->setIdleMode(value);
}

std::int32_t ApplicationObject::get_timeSinceLastUserInput() {
  // Called only for its effect of creating the shell on first use; the answer is fixed.
  static_cast<void>(getShell());
  return -1;
}

// Whole seconds since 1970 in 64 bits; the difference is clamped to int.
std::int32_t ApplicationObject::_timeSinceLastMouseOrKeyboardEvent() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  // m_lastInputTime is 0 until setLastInputTime is called, so the result is then the whole time
  // since 1970: a clock at 1700000000 gives 1700000000, while one at 3000000000 is clamped to
  // 2147483647. An input time later than the clock gives a negative result, not zero.
  const std::int64_t since = seconds - m_lastInputTime;
  if (since > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (since < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return std::int32_t(since);
}

bool ApplicationObject::performKeyEquivalent(KeyboardEventObject* event) {
  // The shell's refusal leaves the event untouched, so its default action is still open to others.
  if (!getShell()->performKeyEquivalent(event, this)) return false;
  if (event != nullptr) event->preventDefault();  // only a cancelable event takes it
  return true;
}

// menu.performKeyEquivalent(event); anything thrown is swallowed.
bool ApplicationObject::_menuPerformKeyEquivalent(MenuObject* menu, KeyboardEventObject* event) {
  if (menu == nullptr) return false;
  PlayerDudCore* core = playerCore();
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    ScriptObject* method = PlayerScriptObject::getBoundMethod(menu, "performKeyEquivalent");
    Atom answer = atom::kUndefined;
    if (method != nullptr) {
      // argv[0] is the receiver and is not counted in the argument count, hence call(1, ...) with
      // two atoms.
      Atom argv[2] = {menu->toAtom(), event != nullptr ? event->toAtom() : atom::kNullObject};
      answer = method->call(1, argv);
    }
    frame.endTry();
    // Compared with the true atom without coercion: a method answering 1, or a menu without the
    // method (undefined), gives false.
    return answer == atom::kTrue;
  } catch (const ThrownException&) {
    frame.beginCatch();
    return false;
  }
}

void ApplicationObject::exit(std::int32_t errorCode) { playerCore()->applicationExit(errorCode); }

// One closure is held at a time: a second registration replaces the first, and null makes
// notifyNetworkChange do nothing.
void ApplicationObject::registerClosures(FunctionObject* networkChange) { m_networkChangeClosure = networkChange; }

ApplicationShell* ApplicationObject::getShell() {
  // Made on first use and owned by this object; callers borrow the pointer and must not delete it.
  if (!m_shell) m_shell = std::make_unique<ApplicationShell>();
  return m_shell.get();
}

bool ApplicationObject::dispatchOpenFiles(std::int32_t count, const char* const* paths) {
  PlayerDudCore* core = playerCore();
  PlayerToplevel* toplevel = playerToplevel();
  const CodeContextFrame running(core, getCodeContext());
  ArrayObject* arguments = toplevel->newArray(0);
  for (std::int32_t i = 0; i < count; ++i) {
    // A null entry becomes an empty string instead of being skipped, so the array keeps one
    // element per path: three entries with a null second one still give length 3. A count of 0
    // sends the event with an empty array.
    const char* path = paths != nullptr && paths[i] != nullptr ? paths[i] : "";
    arguments->setUintProperty(std::uint32_t(i), core->newStringUTF8CString(path)->toAtom());
  }
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    ScriptObject* directory =
        toplevel->constructWithFormat<"S">(toplevel->playerClass(kFileClass), core->newConstantStringLatin1("/"));
    // The format letters follow the arguments: S the type, b and b for bubbles and cancelable, o
    // and o for the directory and the paths.
    ScriptObject* event = toplevel->constructWithFormat<"Sbboo">(
        toplevel->playerClass(kInvokeEventClass), core->internConstantString("invoke"), false, false, directory,
        arguments);
    static_cast<void>(toplevel->callMethodWithFormat<"o">(toAtom(), core->internConstantString("dispatchEvent"), event));
    const bool prevented = event != nullptr && static_cast<EventObject*>(event)->defaultPrevented();
    frame.endTry();
    return prevented;
  } catch (const ThrownException&) {
    frame.beginCatch();
    // The exception ends here: it is reported, and the platform gets the same false as for an
    // event nobody prevented.
    core->handleUncaughtException(core->frames().exceptionBeingThrown, getSecurityContext(), toplevel);
    return false;
  }
}

bool ApplicationObject::dispatchExiting() {
  PlayerDudCore* core = playerCore();
  String* type = core->internConstantString("exiting");
  // Without a listener no event is built, and false lets the exit go on.
  if (!hasListenerOfType(type, false)) return false;
  bool prevented = false;
  // Unlike "invoke", the second flag is true, so preventDefault takes effect and comes back
  // through prevented.
  static_cast<void>(dispatchNewEvent<"Sbb">(nullptr, &prevented, EventClass::kPlayerClassId, type, false, true));
  return prevented;
}

void ApplicationObject::notifyNetworkChange() {
  ScriptObject* closure = m_networkChangeClosure.get();
  if (closure == nullptr) return;
  const CodeContextFrame running(playerCore(), getCodeContext());
  // The closure gets this application as its receiver and no arguments. There is no try here, so
  // what it throws passes to the caller.
  Atom argv[1] = {toAtom()};
  static_cast<void>(closure->call(0, argv));
}

// The active window is always null here: nothing takes the command.
bool ApplicationObject::sendEditCommand(std::int32_t) { return false; }

// ---- ApplicationClass ----

ScriptObject* ApplicationClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // Runs before the allocation, so a refused construction leaves no half-made object.
  playerCore()->checkInstantiable(toplevel(), traits());
  return new (allocScriptObject(ivtable, sizeof(ApplicationObject))) ApplicationObject(ivtable, prototype);
}

void ApplicationClass::_createSingleton() {
  // The cast is unchecked: the player core must already hold its application, and it must be an
  // ApplicationObject.
  auto* application = static_cast<ApplicationObject*>(playerCore()->getNativeApplication());
  // The slot holds a counted reference inside a collected object, so it is written through the
  // barrier; a plain assignment would bypass the collector's bookkeeping.
  Vxgc::GC::writeBarrierRCContainer(playerCore()->getGC(), this, &m_slots._instance, application);
}

String* ApplicationClass::initThisApplicationPath() {
  const Atom directory = playerCore()->getAppResourceDir();
  // The host may answer something other than a string; the test must precede the pointer cast, and
  // script then sees null.
  if (!atom::isNonNull(directory, AtomKind::String)) return nullptr;
  return atom::pointer<String>(directory);
}

}  // namespace zemplar
