// vm/core/vm_error.h: how the core raises a VM error before error objects
// exist: zemplar::VMErrorException carries the error class (as its builtin
// class index), the VM error id, the filled-in message text and the argument
// texts. Every text is UTF-8 held by the exception itself, so nothing in it
// depends on the collector while it unwinds. The toplevel's error classes
// catch it and turn it into an error object thrown as an ActionScript value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zemplar {

// The Error class and its eleven native subclasses, by builtin class index.
enum class ErrorKind : std::uint8_t {
  Error = 17,
  DefinitionError = 18,
  EvalError = 19,
  RangeError = 20,
  ReferenceError = 21,
  SecurityError = 22,
  SyntaxError = 23,
  TypeError = 24,
  URIError = 25,
  VerifyError = 26,
  UninitializedError = 27,
  ArgumentError = 28,
};

// Deliberately not a std::exception: handlers of ordinary C++ errors must
// not swallow an ActionScript error.
struct VMErrorException {
  ErrorKind kind;
  std::int32_t id;
  // The error's message: "Error #" and the id, with a debugger attached
  // followed by ": " and the message with its placeholders filled.
  std::string message;
  // The texts given for %1, %2 and %3 (none for a null argument).
  std::optional<std::string> arguments[3];
};

// One row of a message index: an error id and the row position of its text.
struct MessageIndexEntry {
  std::int32_t id;
  std::int32_t messageNumber;
};

}  // namespace zemplar
