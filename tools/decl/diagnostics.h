// tools/decl/diagnostics.h: source positions and the error type of the
// declaration compiler. Every error names a file and a line, so a failing build
// points at the declaration or registry line to fix.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace decl {

struct Loc {
  std::string file;
  int line = 0;
  std::string str() const { return file + ":" + std::to_string(line); }
};

// One error; what() is "file:line: error: message".
class DeclError : public std::runtime_error {
 public:
  DeclError(Loc loc, const std::string& message)
      : std::runtime_error(loc.str() + ": error: " + message), loc_(std::move(loc)), message_(message) {}
  const Loc& loc() const { return loc_; }
  const std::string& message() const { return message_; }

 private:
  Loc loc_;
  std::string message_;
};

// Collects errors of one phase so that a run reports all of them; the phase
// ends with check(), which throws the first when there are any.
class Diagnostics {
 public:
  void error(const Loc& loc, const std::string& message) { errors_.emplace_back(loc, message); }
  bool empty() const { return errors_.empty(); }
  const std::vector<DeclError>& errors() const { return errors_; }
  // Throws a DeclError whose text lists every collected error, one per line.
  void check() const;

 private:
  std::vector<DeclError> errors_;
};

}  // namespace decl
