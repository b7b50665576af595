// player/core/external_callbacks.cpp
#include "player/core/external_callbacks.h"

#include <cassert>

#include "player/core/core_player.h"
#include "player/core/script_security_context.h"

namespace {

// Registers script functions for the host to call and passes requests and scripts from the player
// out to the host. addExternalCallback looks the name up, then pushes the new callback or puts it
// in the old one's place. While a call runs it is counted in m_running; retire and endCall read
// that count to settle which of them deletes the callback. Both list heads sit in the player's
// external-interface state, so an ExternalCallbackList is a short-lived view built wherever one is
// needed.
const char kGlueScript[] =
    "function __sprax__arrayToXML(obj) {\n"
    "\tvar s = \"<array>\";\n"
    "\tfor (var i=0; i<obj.length; i++) {\n"
    "\t\ts += \"<property id=\\\"\" + i + \"\\\">\" + __sprax__toXML(obj[i]) + \"</property>\";\n"
    "\t}\n"
    "\treturn s+\"</array>\";\n"
    "}\n"
    "function __sprax__argumentsToXML(obj,index) {\n"
    "\tvar s = \"<arguments>\";\n"
    "\tfor (var i=index; i<obj.length; i++) {\n"
    "\t\ts += __sprax__toXML(obj[i]);\n"
    "\t}\n"
    "\treturn s+\"</arguments>\";\n"
    "}\n"
    "function __sprax__objectToXML(obj) {\n"
    "\tvar s = \"<object>\";\n"
    "\tfor (var prop in obj) {\n"
    "\t\ts += \"<property id=\\\"\" + prop + \"\\\">\" + __sprax__toXML(obj[prop]) + \"</property>\";\n"
    "\t}\n"
    "\treturn s+\"</object>\";\n"
    "}\n"
    "function __sprax__escapeXML(s) {\n"
    "\treturn s.replace(/&/g, \"&amp;\").replace(/</g, \"&lt;\").replace(/>/g, \"&gt;\").replace(/\"/g, "
    "\"&quot;\").replace(/'/g, \"&apos;\");\n"
    "}\n"
    "function __sprax__toXML(value) {\n"
    "   var type = typeof(value);\n"
    "\tif (type == \"string\") {\n"
    "\t\treturn \"<string>\" + __sprax__escapeXML(value) + \"</string>\";\n"
    "\t} else if (type == \"undefined\") {\n"
    "        return \"<undefined/>\";\n"
    "\t} else if (type == \"number\") {\n"
    "        return \"<number>\" + value + \"</number>\";\n"
    "\t} else if (value == null) {\n"
    "        return \"<null/>\";\n"
    "\t} else if (type == \"boolean\") {\n"
    "        return value ? \"<true/>\" : \"<false/>\";\n"
    "\t} else if (value instanceof Date) {\n"
    "        return \"<date>\" + value.getTime() + \"</date>\";\n"
    "   } else if (value instanceof Array) {\n"
    "       return __sprax__arrayToXML(value);\n"
    "   } else if (type == \"object\") {\n"
    "       return __sprax__objectToXML(value);\n"
    "   } else {\n"
    "\t    return \"<null/>\"; //???\n"
    "\t}\n"
    "}\n";

// The view holds only a reference to the state, so returning it by value copies no callbacks.
ExternalCallbackList callbackListOf(CorePlayer& player) { return ExternalCallbackList(*player.getExternalInterfaceData()); }

}  // namespace

ExternalCallback::ExternalCallback(CorePlayer* player, std::string name, ScriptSecurityContext* context,
                                   ScriptObjectBase* function)
    : Vxgc::GCRoot(player->m_gc), m_player(player), m_name(std::move(name)), m_context(context), m_function(function) {
  // This reference is given back in the destructor; a null function is accepted and skipped in
  // both places.
  if (m_function != nullptr) m_function->incrementRef();
}

ExternalCallback::~ExternalCallback() {
  if (m_function != nullptr) m_function->decrementRef();
}

std::string ExternalCallback::call(const std::string& request) {
  // The call ends when invoke returns or unwinds (a thrown script value, a
  // heap abort); either way a callback that left the list meanwhile goes.
  struct Running {
    ExternalCallback* self;
    explicit Running(ExternalCallback* callback) : self(callback) { ++self->m_running; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    // The result of invoke is already built when this destructor runs, so endCall may delete the
    // callback here. Nothing in call may touch a member after that.
    ~Running() { self->endCall(); }
  } running(this);
  return invoke(request);
}

void ExternalCallback::endCall() {
  // With two nested calls the inner return takes the count from 2 to 1 and leaves the callback
  // alone; the outer one reaches 0 and frees it, if it has left the list.
  if (--m_running != 0 || m_place == Place::kListed) return;
  if (m_place == Place::kRetired) {
    // The list is the player's; it outlives the callbacks it retired.
    PlayerScriptCore::ExternalInterfaceGlobalData* state = m_player->findExternalInterfaceData();
    assert(state != nullptr);
    ExternalCallbackList(*state).finishRetired(this);
  } else {
    // Detached by clear, so it is on no list: there is nothing to unlink and the player's state is
    // not needed.
    delete this;
  }
}

// Does not look for a duplicate name; addExternalCallback calls find first.
void ExternalCallbackList::push(ExternalCallback* callback) {
  callback->m_next = m_state.m_head;
  m_state.m_head = callback;
}

void ExternalCallbackList::replace(ExternalCallback* old, ExternalCallback* replacement) {
  // link is the address of the pointer that leads to the current callback, so the head is replaced
  // the same way as any later entry.
  for (ExternalCallback** link = &m_state.m_head; *link != nullptr; link = &(*link)->m_next) {
    if (*link != old) continue;
    replacement->m_next = old->m_next;
    *link = replacement;
    // Comes last because retire either deletes old or overwrites its m_next, which the replacement
    // has just copied.
    retire(old);
    return;
  }
}

void ExternalCallbackList::removeOwnedBy(ScriptThread* owner) {
  ExternalCallback** link = &m_state.m_head;
  while (*link != nullptr) {
    ExternalCallback* callback = *link;
    if (callback->isAS3() || callback->owner() != owner) {
      link = &callback->m_next;
      continue;
    }
    *link = callback->m_next;
    // link stays where it is: it already leads to the next callback. With A and B both owned in A,
    // B, C, removing A makes the head B, and the next turn tests B.
    retire(callback);
  }
}

// The caller must have unlinked the callback already, since m_next is reused here for the replaced
// list.
void ExternalCallbackList::retire(ExternalCallback* callback) {
  if (!callback->isRunning()) {
    delete callback;
    return;
  }
  callback->m_place = ExternalCallback::Place::kRetired;
  callback->m_next = m_state.m_replaced;
  m_state.m_replaced = callback;
}

void ExternalCallbackList::finishRetired(ExternalCallback* callback) {
  assert(!callback->isRunning() && callback->m_place == ExternalCallback::Place::kRetired);
  // Only callbacks with a call in progress wait here, so the walk is as
  // short as the nesting of host calls.
  for (ExternalCallback** link = &m_state.m_replaced; *link != nullptr; link = &(*link)->m_next) {
    if (*link != callback) continue;
    *link = callback->m_next;
    break;
  }
  delete callback;
}

// The caller takes over the callback. Its m_place still says kListed, and endCall frees nothing in
// that place, so one that may be running has to go on to retire, as clear does.
ExternalCallback* ExternalCallbackList::popFront() {
  ExternalCallback* first = m_state.m_head;
  if (first != nullptr) {
    m_state.m_head = first->m_next;
    first->m_next = nullptr;
  }
  return first;
}

void ExternalCallbackList::clear() {
  while (ExternalCallback* callback = popFront()) retire(callback);
  // The loop above moved the running callbacks onto this list, so this one handles them together
  // with those retired earlier.
  while (ExternalCallback* callback = m_state.m_replaced) {
    m_state.m_replaced = callback->m_next;
    callback->m_next = nullptr;
    // A running one frees itself when its call returns.
    if (callback->isRunning()) callback->m_place = ExternalCallback::Place::kDetached;
    else delete callback;
  }
}

ExternalCallback* ExternalCallbackList::find(const std::string& name) const {
  for (ExternalCallback* callback = m_state.m_head; callback != nullptr; callback = callback->m_next)
    if (callback->m_name == name) return callback;
  return nullptr;
}

std::optional<std::string> externalCallOut(CorePlayer& player, ScriptSecurityContext* context,
                                           const std::string& request, OutboundScriptingSecurityChecker& checker) {
  // Empty text is turned away before the checker is asked.
  if (request.empty() || !checker.canScriptOut(player, context)) return std::nullopt;
  return player.m_scriptHost.hostCallFunction(request);
}

std::optional<std::string> externalEvaluate(CorePlayer& player, ScriptSecurityContext* context,
                                            const std::string& script, OutboundScriptingSecurityChecker& checker) {
  if (script.empty() || !checker.canScriptOut(player, context)) return std::nullopt;
  return player.m_scriptHost.hostEvaluateScript(script);
}

// The script escapes the ampersand first; done later, it would turn the "&lt;" made from "<" into
// "&amp;lt;". It tests for null before "object", because typeof null is "object" too.
const std::string& externalGlueScript() {
  static const std::string glue(kGlueScript);
  return glue;
}

void externalInstallGlue(CorePlayer& player, ScriptSecurityContext* context, OutboundScriptingSecurityChecker& checker) {
  PlayerScriptCore::ExternalInterfaceGlobalData* state = player.getExternalInterfaceData();
  if (state->m_flag) return;
  static_cast<void>(externalEvaluate(player, context, externalGlueScript(), checker));
  // Offered once, whatever the host made of it.
  player.getExternalInterfaceData()->m_flag = true;
}

AddCallbackResult addExternalCallback(CorePlayer& player, ExternalCallback* callback, std::string* refusedOwnerURL) {
  if (callback == nullptr) return AddCallbackResult::kRefused;
  ExternalCallbackList list = callbackListOf(player);
  if (ExternalCallback* old = list.find(callback->m_name)) {
    ScriptSecurityContext* context = callback->m_context;
    // The access check applies only when the name is taken: a callback without a context can
    // register a new name but cannot replace an existing one.
    if (context == nullptr || !context->canAccess(old->m_context, true)) {
      if (refusedOwnerURL != nullptr)
        *refusedOwnerURL = old->m_context != nullptr && old->m_context->url() != nullptr ? old->m_context->url() : "";
      delete callback;
      return AddCallbackResult::kRefused;
    }
    list.replace(old, callback);
  } else {
    list.push(callback);
  }
  // Reached for a replacement as well as for a new name. The name is read from the new callback,
  // which is on the list by now, as the old one may already be deleted.
  player.m_scriptHost.hostAddCallback(callback->m_name);
  return AddCallbackResult::kAdded;
}

std::optional<std::string> externalHostObjectID(CorePlayer&) { return std::nullopt; }
