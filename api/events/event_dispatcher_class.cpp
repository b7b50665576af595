// api/events/event_dispatcher_class.cpp: the EventDispatcher class object
// and the HTTP status entry of the natives.
#include "api/events/event_dispatcher_class.h"

#include "api/events/event_dispatcher_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/core/dud_core.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/string.h"

namespace zemplar {

// The allocation size is fixed to EventDispatcherObject, so a class object whose instances have a
// larger native type must override this method; otherwise the constructor of that type would write
// past the block.
ScriptObject* EventDispatcherClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(EventDispatcherObject))) EventDispatcherObject(ivtable, prototype);
}

void EventDispatcherClass::invokeDispatchHttpStatusEvent(EventDispatcherObject* dispatcher, String*, bool, bool,
                                                         std::uint32_t status, String* responseURL,
                                                         String* headers) {
  PlayerDudCore* core = dispatcher->playerCore();
  // The method is looked up by name on the instance. Without a closure the status is dropped
  // silently, before any exception frame is set up.
  ScriptObject* method = PlayerScriptObject::getMethodClosure(dispatcher, "dispatchHttpStatusEvent");
  if (method == nullptr) return;
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    // The context is declared inside the try block, so its scope has ended before the catch body
    // runs, also when the call throws.
    const CodeContextFrame context(core, DudCore::functionCodeContext(method));
    // The first slot is the receiver, and call takes the number of arguments without it: four
    // slots, count 3. Null strings are passed as null String atoms.
    Atom argv[4] = {dispatcher->toAtom(), core->uintToAtom(status),
                    responseURL != nullptr ? responseURL->toAtom() : atom::kNullString,
                    headers != nullptr ? headers->toAtom() : atom::kNullString};
    static_cast<void>(method->call(3, argv));
    frame.endTry();
  } catch (const ThrownException&) {
    frame.beginCatch();
  }
}

// Null is passed through. For " a b" followed by a tab, start moves to 1 and end from 5 to 4,
// leaving "a b". In text made only of blanks, start reaches end and the result is the empty range.
String* trimHeaderValue(DudCore* core, String* s) {
  if (s == nullptr) return nullptr;
  const auto blank = [&](std::int32_t i) {
    const char16_t c = s->codeUnitAt(i);
    return c == u' ' || c == u'\t';
  };
  std::int32_t start = 0;
  std::int32_t end = s->length();
  while (start < end && blank(start)) ++start;
  while (end > start && blank(end - 1)) --end;
  return String::substringRange(s, start, end);
}

}  // namespace zemplar
