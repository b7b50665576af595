// api/system/system_updater_compiled.cpp: the compiled half of
// sprax.system.SystemUpdater: it drives a quarn.utils.ProductManager and
// turns the manager's events into the updater's own. The natives are
// api/desktop/system_updater.cpp's.
#include "api/desktop/system_updater.h"
#include "api/display/display_compiled_support.h"
#include "api/events/event_object.h"
#include "api/system/authoring_classes.h"
#include "api/system/capabilities_class.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "player/player_offsets.h"
#include "vm/builtins/compiled_support.h"
#include "vm/core/exception.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace aot::player {

using namespace zemplar::display_compiled;
using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::SystemUpdaterObject;

namespace {

// The index playerClass takes to find the event class built for a failed update.
constexpr std::uint32_t kIOErrorEventClass = 399;
// The product manager's event types the updater listens to, in order.
constexpr const char* kProductManagerEvents[] = {"cancel", "complete", "networkError", "diskError", "verifyError",
                                                 "error"};

// The downcast is unchecked: the environment must belong to a PlayerToplevel.
zemplar::PlayerToplevel* updaterToplevel(MethodEnv* env) { return static_cast<zemplar::PlayerToplevel*>(env->toplevel()); }

}  // namespace

void sprax_system_SystemUpdater::iinit(MethodEnv* env, SystemUpdaterObject* self) {
  const zemplar::CompiledFrame frame(env);
  constructBase(env, self);
  zemplar::PlayerToplevel* toplevel = updaterToplevel(env);
  zemplar::ScriptObject* manager =
      toplevel->constructWithFormat<"">(toplevel->playerClass(zemplar::ProductManagerObject::kPlayerClassId));
  // Stored before the listeners are added, so that the handler finds the manager in its slot
  // whenever an event arrives. The other methods read it back as m_slots._pm.
  zemplar::aotStoreSlotObj(env, reinterpret_cast<char*>(self) + offset::sprax_system_SystemUpdater_p__pm, self,
                           manager);
  // The method is bound to this updater, so the manager can call it like a plain function and the
  // handler still receives the right receiver. One bound method serves all the registrations.
  const Atom listener = zemplar::PlayerScriptObject::getBoundMethod(self, "onProductManagerEvent")->toAtom();
  for (const char* type : kProductManagerEvents) {
    const Atom args[2] = {zemplar::compiled::text(env, type)->toAtom(), listener};
    // Only the type and the listener are passed; the remaining parameters keep their defaults.
    static_cast<void>(zemplar::compiled::callPublic(env, manager->toAtom(), "addEventListener", 2, args));
  }
}

// An Error thrown by the request or the upgrade cancels the update, then
// goes on to the caller; other thrown values pass without the cancel.
void sprax_system_SystemUpdater::update(MethodEnv* env, SystemUpdaterObject* self, zemplar::String* type) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  // Pairs with the C++ try below: the scope is closed on the normal way out, and the catch block
  // announces itself with beginCatch before it touches the exception.
  zemplar::CompiledTryScope handlers(env);
  try {
    zemplar::ProductManagerObject* manager = self->m_slots._pm;
    // The result decides whether the upgrade is started here; on false the method ends with
    // nothing more to do.
    if (self->_update(type, manager)) {
      // The manager is tested only now because _update is handed it as it is, null or not.
      if (manager == nullptr) zemplar::aotThrowNullReference(env);
      zemplar::PlayerToplevel* toplevel = updaterToplevel(env);
      zemplar::ClassClosure* capabilities = toplevel->playerClass(zemplar::CapabilitiesClass::kPlayerClassId);
      // Read as a public property of the Capabilities class object, the way a script would read
      // it.
      zemplar::String* os =
          env->core()->toStringOrNull(zemplar::compiled::getPublic(env, capabilities->toAtom(), "os"));
      static_cast<void>(manager->doSelfUpgrade(os));
    }
  } catch (const zemplar::ThrownException&) {
    handlers.beginCatch();
    const Atom caught = zemplar::aotCaughtExceptionAtom(env);
    // The test is against the traits of Error's instances, so subclasses of Error match too. A
    // thrown string, for example, does not match and is rethrown at this point, before _cancel.
    if (!env->core()->istype(caught, updaterToplevel(env)->errorClass()->itraits())) zemplar::aotRethrow(env);
    handlers.reopen();
    // False marks a cancel that the updater does on its own account, here and in the event
    // handler; only the public cancel method passes true.
    self->_cancel(false, self->m_slots._pm);
    // Throws the very value that was caught, so the caller sees the same Error object. It was
    // saved in a local before the scope was reopened.
    zemplar::aotThrow(env, caught);
  }
  // Reached only when nothing was thrown, as both ways through the catch block leave by throwing.
  handlers.close();
}

void sprax_system_SystemUpdater::cancel(MethodEnv* env, SystemUpdaterObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  self->_cancel(true, self->m_slots._pm);
}

// The failures become an IOErrorEvent IO_ERROR (not bubbling, not
// cancelable, null text and id); "cancel" and "complete" cancel and go on
// as clones; any other type goes on as a clone.
void sprax_system_SystemUpdater::p_onProductManagerEvent(MethodEnv* env, SystemUpdaterObject* self,
                                                         zemplar::EventObject* event) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  if (event == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::String* type = event->type();
  // An event with a null type matches no name, so it takes the clone branch without a cancel.
  const auto is = [&](const char* name) { return type != nullptr && type->equalsLatin1(name); };
  const bool failure = is("networkError") || is("diskError") || is("verifyError") || is("error");
  // Together with the failures this covers all six registered types, so the clone without a cancel
  // is left for an event of another type handed to this method.
  const bool ending = is("cancel") || is("complete");
  Atom redispatched;
  if (failure) {
    // The cancel comes before the dispatch at the end, so a listener that calls update again from
    // its handler does not have the new update cancelled behind it.
    self->_cancel(false, self->m_slots._pm);
    zemplar::PlayerToplevel* toplevel = updaterToplevel(env);
    zemplar::ClassClosure* ioErrorEvent = toplevel->playerClass(kIOErrorEventClass);
    // The event's type string is taken from the class's own constant rather than spelled out here.
    const Atom ioError = zemplar::compiled::getPublic(env, ioErrorEvent->toAtom(), "IO_ERROR");
    redispatched = toplevel
                       ->constructWithFormat<"aaaaa">(ioErrorEvent, ioError, zemplar::atom::kFalse,
                                                      zemplar::atom::kFalse, zemplar::atom::kNullObject,
                                                      zemplar::atom::kNullObject)
                       ->toAtom();
  } else {
    if (ending) self->_cancel(false, self->m_slots._pm);
    // Calls the event's own clone method, so a subclass of the event can supply its own copy; the
    // updater dispatches that copy and not the event the manager is still handling.
    redispatched = zemplar::compiled::callPublic(env, event->toAtom(), "clone", 0, nullptr);
  }
  // Goes through the public method, so an override of dispatchEvent in a subclass of the updater
  // is honoured. Its result is ignored.
  static_cast<void>(zemplar::compiled::callPublic(env, self->toAtom(), "dispatchEvent", 1, &redispatched));
}

}  // namespace aot::player
