// api/sql/sql_error_dispatch.cpp: report to SQLError, and its delivery.
#include "api/sql/sql_error_dispatch.h"

#include <string>

#include "api/sql/sql_error_codes.h"
#include "api/sql/sql_script_hold.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

// Builds a script error object from an operation's report and sends it along at most one of three
// routes. A responder takes precedence, then a throw for a synchronous connection, and otherwise
// an error event goes to the target together with a prepared text. The object is built inside a
// try, so a failure there ends the delivery before a route is chosen. The error id is derived from
// the result code both for the object and for the text, so the two agree.
constexpr std::uint32_t kSQLErrorClass = 92;
constexpr std::uint32_t kSQLErrorOperationClass = 93;

String* utf8String(PlayerDudCore* core, const std::string& text) {
  return core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text.data()), std::int32_t(text.size()));
}

}  // namespace

ScriptObject* makeSQLError(PlayerToplevel* toplevel, const sqlwork::SQLErrorReport& report) {
  auto* core = static_cast<PlayerDudCore*>(toplevel->core());
  const std::int32_t errorId = sqlwork::sqlResultCodeToErrorId(report.resultCode);
  ArrayObject* arguments = toplevel->newArray(std::uint32_t(report.detailArguments.size()));
  for (std::size_t i = 0; i < report.detailArguments.size(); ++i)
    arguments->setUintProperty(std::uint32_t(i), utf8String(core, report.detailArguments[i])->toAtom());
  // The report's operation name, such as "OPEN", serves as the name of a public property of the
  // class, and the value found there goes into the error.
  const Atom operation = toplevel->getPublicProperty(toplevel->playerClass(kSQLErrorOperationClass)->toAtom(),
                                                     core->internConstantString(report.operationName));
  String* message = core->formatErrorText(errorId);
  // Absent details become null, which differs from details that are present but empty.
  const Atom details = report.details ? utf8String(core, *report.details)->toAtom() : atom::kNullString;
  // The format has one letter for each constructor argument, six here, so the two must be changed
  // together.
  return toplevel->constructWithFormat<"aaSiio">(toplevel->playerClass(kSQLErrorClass), operation, details, message,
                                                 errorId, report.detailId, static_cast<ScriptObject*>(arguments));
}

void dispatchSQLError(EventDispatcherObject* target, const sqlwork::SQLErrorReport& report, bool synchronous,
                      ScriptObject* responder) {
  PlayerDudCore* core = target->playerCore();
  PlayerToplevel* toplevel = target->playerToplevel();
  ScriptObject* error = nullptr;
  {
    // The frame lives in its own block and is closed before the routes below, so the throwAtom
    // further down is not caught here and reaches the script's caller.
    ExceptionFrame frame;
    frame.beginTry(core);
    try {
      error = makeSQLError(toplevel, report);
      frame.endTry();
    } catch (const ThrownException&) {
      frame.beginCatch();
      core->handleUncaughtException(core->frames().exceptionBeingThrown, target->getSecurityContext(), toplevel);
      return;
    }
  }
  if (error == nullptr) return;
  if (responder != nullptr) {
    callResponderFunction(responderStatusFunction(responder), error->toAtom(), target);
    return;
  }
  // throwAtom leaves the function, so the text and event below serve only asynchronous connections
  // without a responder.
  if (synchronous) throwAtom(core, error->toAtom());
  // "Unhandled SQLErrorEvent:. errorID=<id>, operation=<op> , message=<m>
  // , details=<d>": the blanks before the commas are part of the line.
  const std::int32_t errorId = sqlwork::sqlResultCodeToErrorId(report.resultCode);
  // Read back from the finished error, so the text shows the operation as the object holds it.
  const Atom operation = toplevel->getPublicProperty(error->toAtom(), core->internConstantString("operation"));
  std::string tail = " errorID=" + std::to_string(errorId) + ", operation=";
  String* text = core->concatStrings(core->formatErrorText(2044, core->newConstantStringLatin1("SQLErrorEvent")),
                                     utf8String(core, tail));
  text = core->concatStrings(text, core->atomToString(operation));
  text = core->concatStrings(text, core->newConstantStringLatin1(" , message="));
  text = core->concatStrings(text, core->formatErrorText(errorId));
  text = core->concatStrings(text, core->newConstantStringLatin1(" , details="));
  // Without details the line simply ends after "details=".
  if (report.details) text = core->concatStrings(text, utf8String(core, *report.details));
  static_cast<void>(target->dispatchSQLErrorEvent(error, text));
}

}  // namespace zemplar
