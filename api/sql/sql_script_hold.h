// api/sql/sql_script_hold.h: what an SQL operation holds of the script
// while it is queued or running: its sprax.net.Responder and the script
// objects its results go to (the connection and the statement), kept alive
// by a collector root until the operation lets go. The operation may let go
// on a worker thread; the root is then handed back and released on the
// thread that made it, at its next SQL call or delivery. Also the guarded
// call of a responder's result or status function.
#pragma once
#include "api/sql/sql_connection_core.h"
#include "vm/core/atom.h"

namespace zemplar {

class EventDispatcherObject;
class FunctionObject;
class ScriptObject;

// Main thread. Keeps the objects (any may be null) alive while the hold
// lives.
sqlwork::SQLResponder holdScriptObjects(ScriptObject* responder, ScriptObject* first, ScriptObject* second);
// The responder of a hold, or null.
ScriptObject* heldResponder(const sqlwork::SQLResponder& hold);
// Main thread: releases the holds that other threads let go of.
void releaseDeferredScriptHolds();

// The result or status function of a responder; null for a null responder
// or function.
FunctionObject* responderResultFunction(ScriptObject* responder);
FunctionObject* responderStatusFunction(ScriptObject* responder);
// Calls the function with one argument inside an exception frame; a script
// error is reported as uncaught in the target's security context and goes
// no further. Nothing for a null function.
void callResponderFunction(FunctionObject* function, Atom argument, EventDispatcherObject* target);

}  // namespace zemplar
