// api/sql/sql_error_dispatch.h: a failed SQL operation as the script sees
// it: an sprax.errors.SQLError made from the operation's report, handed to
// the responder's status function, thrown out of the script call
// (synchronous connections) or dispatched as an SQLErrorEvent on the
// connection or statement, reported on the console when nobody listens.
#pragma once
#include "api/events/event_dispatcher_object.h"
#include "api/sql/sql_records.h"

namespace zemplar {

class PlayerToplevel;

// Main thread. `responder`: the operation's sprax.net.Responder, or null;
// with one, only its status function hears of the failure. Throws the error
// only for a synchronous connection without a responder; a failure to
// build the error is reported as uncaught and ends the report.
void dispatchSQLError(EventDispatcherObject* target, const sqlwork::SQLErrorReport& report, bool synchronous,
                      ScriptObject* responder);

// The SQLError of a report, as dispatchSQLError builds it (may throw).
ScriptObject* makeSQLError(PlayerToplevel* toplevel, const sqlwork::SQLErrorReport& report);

}  // namespace zemplar
